// Signing the patron in and out, the saved sign-in, and the choice of a library before it.

#include "digitallibrary.h"
#include "digitallibrary_p.h"

#include "librarylogging.h"
#include "mybooks.h"
#include "screen.h"
#include "wslibraryservices.h"

#include <QSettings>

#include <algorithm>

namespace {

// Keys of the settings file; on disk, so never translated.
const QString LoginLibraryIdKey = QStringLiteral("login/libraryID");
const QString LoginUserNameKey = QStringLiteral("login/userName");
const QString LoginPasswordKey = QStringLiteral("login/password");
const QString LoginNatureKey = QStringLiteral("login/nature");

} // namespace

// ---- sign-in and sign-out ------------------------------------------------------------------

bool DigitalLibrary::hasSavedLogin() const
{
    // An unset nature falls back to defaultNatureId(), so a saved sign-in counts as complete with
    // only the library id and user name stored, unless that default is itself empty. The saved PIN
    // is not checked: an empty one still counts.
    QString nature = d->settings->value(LoginNatureKey).toString();
    if (nature.isEmpty())
        nature = defaultNatureId();
    return !d->settings->value(LoginLibraryIdKey).toString().isEmpty()
        && !d->settings->value(LoginUserNameKey).toString().isEmpty() && !nature.isEmpty();
}

void DigitalLibrary::clearLogin()
{
    // Writes empty strings rather than removing the keys. The readers in this file test for empty
    // values, so this reads as no saved sign-in; sync() writes it to disk at once.
    d->settings->setValue(LoginLibraryIdKey, QString());
    d->settings->setValue(LoginUserNameKey, QString());
    d->settings->setValue(LoginPasswordKey, QString());
    d->settings->setValue(LoginNatureKey, QString());
    d->settings->sync();
}

QString DigitalLibrary::password() const
{
    return d->password;
}

void DigitalLibrary::setNatureName(const QString &natureName)
{
    if (natureName == d->natureName)
        return;
    d->natureName = natureName;
    emit natureNameChanged();
}

void DigitalLibrary::setAutoSaveLogin(bool autoSave)
{
    // Fixed for the run once accepted, and only before anything could have relied on it: no
    // model exists yet and nobody is signed in.
    if (d->autoSaveLoginLocked || isSignedIn() || d->channels || d->rootCategory || d->searchEngine
        || d->myBooks)
        return;
    // The first call that gets past the test locks the choice, and any later call returns without
    // effect, even one with the same value.
    d->autoSaveLogin = autoSave;
    d->autoSaveLoginLocked = true;
}

void DigitalLibrary::writeSavedLogin(
    const QString &libraryId, const QString &userName, const QString &pin)
{
    // The stored PIN is only ever the form sealed by the pin store. An empty sealed form still
    // overwrites any earlier stored PIN below, so an earlier PIN is dropped rather than kept.
    const QString sealed = d->pinStore->protect(pin);
    if (sealed.isEmpty() && !pin.isEmpty()) {
        // Better no saved PIN than one in the clear; the next start asks for it.
        qCWarning(lcLibrary) << "The PIN cannot be saved protected; it is not saved";
    }
    d->settings->setValue(LoginLibraryIdKey, libraryId);
    d->settings->setValue(LoginUserNameKey, userName);
    d->settings->setValue(LoginPasswordKey, sealed);
    // Stores the nature in force now; login() restores it before reusing the saved sign-in.
    d->settings->setValue(LoginNatureKey, d->natureName);
    d->settings->sync();
}

void DigitalLibrary::showLoginMessage(const QString &text)
{
    qCInfo(lcLibrary).noquote() << "Sign-in failed:" << text;
    Screen::instance()->information(tr("Unable to Login"), text);
}

bool DigitalLibrary::login(
    const QString &libraryID, const QString &authenticatedUserName, const QString &password)
{
    // When already signed in, no new call is made; the answer only says whether the current
    // session is this library and user. The stored name carries the library id as a prefix:
    // library "12" and user "ann" match "12:ann".
    if (isSignedIn()) {
        return d->library.ID() == libraryID
            && d->patronAuthResult.authenticatedUserName
            == QStringLiteral("%1:%2").arg(libraryID, authenticatedUserName);
    }

    QString id = libraryID;
    QString user = authenticatedUserName;
    QString pin = password;
    // The saved sign-in is read only when both id and user are empty and auto-save is on. A call
    // with just one of them falls to the emptiness test below and returns false.
    if (id.isEmpty() && user.isEmpty() && d->autoSaveLogin) {
        id = d->settings->value(LoginLibraryIdKey).toString();
        user = d->settings->value(LoginUserNameKey).toString();
        bool opened = true;
        pin = d->pinStore->unprotect(d->settings->value(LoginPasswordKey).toString(), &opened);
        if (!opened) {
            // A PIN that cannot be read any more would only be refused by the library and
            // count against the card; the patron signs in by hand instead.
            return false;
        }
        QString nature = d->settings->value(LoginNatureKey).toString();
        if (nature.isEmpty())
            nature = defaultNatureId();
        // Set before authenticating, because the service call below sends d->natureName.
        setNatureName(nature);
    }
    if (id.isEmpty() || user.isEmpty())
        return false;

    WSAuthNimbo service;
    // A synchronous call. Its result replaces the previous one even when refused, which is why a
    // refusal clears the token below.
    d->patronAuthResult = service.authenticatePatron(id, user, pin, d->natureName, true);
    const bool callSucceeded = service.lastCallSucceeded();
    const WSTPatronAuthResult::PatronAuthResultCode code = d->patronAuthResult.patronAuthResultCode;

    // The order of tests matters. An explicit success wins; then the two known failure codes show
    // their own message; then a completed call with any code but UNEXPECTED_ERROR is accepted even
    // without success set. Everything else gets the generic retry message.
    bool accepted = false;
    if (callSucceeded && d->patronAuthResult.success) {
        accepted = true;
    } else if (code == WSTPatronAuthResult::AUTHENTICATION_FAILURE) {
        showLoginMessage(tr("Invalid id or Password."));
    } else if (code == WSTPatronAuthResult::ILS_SERVICE_DOWN) {
        showLoginMessage(tr("Library server currently not available."));
    } else if (callSucceeded && code != WSTPatronAuthResult::UNEXPECTED_ERROR) {
        accepted = true;
    } else {
        showLoginMessage(tr("Please try again."));
    }
    if (!accepted) {
        // A refused answer never signs the patron in, whatever token it carries.
        d->patronAuthResult.token.clear();
        return false;
    }

    // Acceptance alone does not sign in: isSignedIn() decides. patronInfoChanged is emitted either
    // way.
    const bool signedIn = isSignedIn();
    if (signedIn) {
        if (d->autoSaveLogin)
            writeSavedLogin(id, user, pin);
        const QString &name = d->patronAuthResult.authenticatedUserName;
        // The authenticated name has the form library:user, and the part after the first colon
        // becomes the user name. For example, "12:ann" gives "ann"; a name without a colon gives
        // an empty one.
        const int colon = name.indexOf(QLatin1Char(':'));
        d->userName = colon < 0 ? QString() : name.mid(colon + 1);
        d->password = pin;
        // These run before loggedIn is emitted, so its receivers find the library, loans and user
        // details already requested.
        connectToLibrary(d->natureName, id);
        refreshMyBooks();
        updateUserInformation();
        emit loggedIn();
    }
    emit patronInfoChanged();
    return signedIn;
}

bool DigitalLibrary::login(const QString &libraryID, const QString &authenticatedUserName)
{
    return login(libraryID, authenticatedUserName, QString());
}

bool DigitalLibrary::login(const QString &libraryID)
{
    return login(libraryID, QString(), QString());
}

bool DigitalLibrary::login()
{
    return login(QString(), QString(), QString());
}

bool DigitalLibrary::close(bool doDeAuthenicate)
{
    if (!isSignedIn())
        return false;
    if (doDeAuthenicate) {
        WSAuth service;
        // A failed de-authentication returns false with the session and all local state left as
        // they were.
        if (!service.deAuthenticate(patronToken())) {
            Screen::instance()->information(tr("Unable to Logout"),
                tr("The library service could not end your session. Please try again."));
            return false;
        }
    }
    d->userName.clear();
    d->password.clear();
    if (d->myBooks)
        d->myBooks->clear();
    // Resetting the auth result to its default drops its token with the rest. d->library and the
    // saved sign-in in the settings stay.
    d->patronAuthResult = WSTPatronAuthResult();
    emit patronInfoChanged();
    return true;
}

bool DigitalLibrary::close()
{
    return close(true);
}

bool DigitalLibrary::logout()
{
    // Only a successful close emits loggedOut. refreshMyBooks then runs with the patron gone.
    const bool closed = close(true);
    if (closed) {
        emit loggedOut();
        refreshMyBooks();
    }
    return closed;
}

bool DigitalLibrary::connectToLibrary(const QString &nature, const QString &libraryID)
{
    // If the same library is already loaded, there is no service call and no signal. The nature is
    // not compared, so a request for the same id under another nature reuses it.
    if (!d->library.isEmpty() && d->library.ID() == libraryID)
        return true;
    const bool hadLibrary = !d->library.isEmpty();
    WSLibraryMgmt service;
    // A failed look-up leaves an empty library in place of the old one.
    d->library = service.getLibraryByID(nature, libraryID);
    // Bindings must also learn that the library they show is gone.
    if (!d->library.isEmpty() || hadLibrary)
        emit libraryInfoChanged();
    return !d->library.isEmpty();
}

bool DigitalLibrary::requestCompany(const QString &companyKey)
{
    if (companyKey.isEmpty())
        return false;
    // The wrapper matches the slot text as written: no blanks in the signature.
    // clang-format off
    auto *service = new WSKorvaneMgmt(this, SLOT(onGetCompanyDone(bool,WSTCompany)));
    // clang-format on
    if (!service->getCompany(companyKey)) {
        // The call could not start, so no answer will come and the wrapper is deleted here. A
        // started call returns true at once and answers later in onGetCompanyDone.
        delete service;
        return false;
    }
    return true;
}

void DigitalLibrary::onGetCompanyDone(bool success, const WSTCompany &company)
{
    // A failed answer emits nothing, so listeners keep the previous nature list.
    if (success)
        emit countryNatureListChanged(company.natures());
}

QStringList DigitalLibrary::stateCodes(const QString &countryNature)
{
    WSLibraryMgmt service;
    QStringList codes;
    const QList<WSTState> states = service.getStates(countryNature);
    for (const WSTState &state : states)
        codes << state.abbreviation();
    return codes;
}

QList<QPair<QString, QString>> DigitalLibrary::librariesInState(const QString &stateCode)
{
    WSLibraryMgmt service;
    // Uses the nature currently set, not a parameter, so setNatureName must come first.
    QList<WSTLibraryBranch> branches = service.getLibraryBranchesByState(d->natureName, stateCode);
    // Compares upper-cased names, so the order ignores case. Being stable, it keeps branches whose
    // names differ only in case in the order the service gave them.
    std::stable_sort(
        branches.begin(), branches.end(), [](const WSTLibraryBranch &a, const WSTLibraryBranch &b) {
            return a.name().toUpper() < b.name().toUpper();
        });
    QList<QPair<QString, QString>> libraries;
    for (const WSTLibraryBranch &branch : std::as_const(branches))
        libraries.append({ branch.name(), branch.libraryID() });
    return libraries;
}

QVariant DigitalLibrary::stateLibraries(const QVariant &stateCode)
{
    const QString code = stateCode.toString();
    // An empty code gives a null variant rather than an empty list.
    if (code.isEmpty())
        return QVariant::fromValue(nullptr);
    QVariantList libraries;
    const auto pairs = librariesInState(code);
    for (const auto &pair : pairs) {
        // Each library becomes a map with keys id and name, taken from the pair's second and first
        // members.
        libraries.append(QVariantMap {
            { QStringLiteral("id"), pair.second }, { QStringLiteral("name"), pair.first } });
    }
    return libraries;
}
