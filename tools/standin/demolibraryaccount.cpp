// The demo library's company, natures and libraries, the patrons' sign-in, and their accounts:
// e-mail address, settings and messages.

#include "demolibrary.h"
#include "demolibrary_p.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>

using namespace demo;

namespace {

// An address waiting for confirmation lives in the patron's own settings map under this key.
// changeUserEmail writes it, confirmPendingEmail moves it into the e-mail field, and the in-use
// check reads it from other patrons, so two patrons cannot both have the same address pending.
const QString PendingEmailKey = QStringLiteral("patron.email.pending");

QString newToken()
{
    // Four 32-bit words from the system generator, each written as 8 zero-padded hex digits, give
    // a token of "tok-" plus 32 hex digits; a word of 0x1a becomes "0000001a".
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    QString token = QStringLiteral("tok-");
    for (quint32 w : words)
        token += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    return token;
}

} // namespace

// ---- company, natures, libraries -------------------------------------------------------------

DemoLibrary::Outcome DemoLibrary::getCompany(const QVariantList &p)
{
    const QString key = text(p, 0);
    if (key != m_data.companyKey)
        return Outcome::fail(NotFound, QStringLiteral("no company with the key %1").arg(key));
    QVariantList natures;
    // Each nature is reported with its id under the key "name".
    for (const Nature &n : m_data.natures) {
        natures << QVariantMap { { QStringLiteral("name"), n.id },
            { QStringLiteral("homeCountry"), n.homeCountry },
            { QStringLiteral("displayName"), n.displayName } };
    }
    return { QVariantMap { { QStringLiteral("key"), m_data.companyKey },
        { QStringLiteral("name"), m_data.companyName }, { QStringLiteral("natures"), natures } } };
}

DemoLibrary::Outcome DemoLibrary::getStates(const QVariantList &p)
{
    const QString nature = text(p, 0);
    // The nature is checked before filtering, so an unknown nature fails with NotFound while a
    // known nature without states gives an empty list.
    const Nature *n = m_data.nature(nature);
    if (!n)
        return Outcome::fail(NotFound, QStringLiteral("no nature with the id %1").arg(nature));
    QVariantList states;
    for (const State &s : m_data.states) {
        if (s.natureId == nature) {
            // The country comes from the nature's home country, not from the state record.
            states << QVariantMap { { QStringLiteral("abbreviation"), s.abbreviation },
                { QStringLiteral("name"), s.name }, { QStringLiteral("country"), n->homeCountry } };
        }
    }
    return { states };
}

DemoLibrary::Outcome DemoLibrary::getLibraryBranchesByState(const QVariantList &p)
{
    const QString nature = text(p, 0);
    const QString state = text(p, 1);
    // Only the nature is checked; an unknown state just yields no branches.
    if (!m_data.nature(nature))
        return Outcome::fail(NotFound, QStringLiteral("no nature with the id %1").arg(nature));
    QVariantList branches;
    for (const Library &l : m_data.libraries) {
        if (l.natureId == nature && l.state == state) {
            branches << QVariantMap { { QStringLiteral("name"), l.name },
                { QStringLiteral("libraryID"), l.id }, { QStringLiteral("city"), l.city } };
        }
    }
    return { branches };
}

DemoLibrary::Outcome DemoLibrary::getLibraryByID(const QVariantList &p)
{
    const QString nature = text(p, 0);
    const QString id = text(p, 1);
    const int i = m_data.libraryIndex(id);
    // A library that exists under another nature is refused the same way as an unknown id.
    if (i < 0 || m_data.libraries.at(i).natureId != nature) {
        return Outcome::fail(
            NotFound, QStringLiteral("no library with the id %1 in %2").arg(id, nature));
    }
    return { libraryMap(m_data.libraries.at(i)) };
}

// ---- sign-in -----------------------------------------------------------------------------------

DemoLibrary::Outcome DemoLibrary::authenticatePatron(const QVariantList &p)
{
    const QString libraryId = text(p, 0);
    // The card is trimmed so surrounding spaces still match, but the PIN is compared exactly as
    // given.
    const QString card = text(p, 1).trimmed();
    const QString pin = text(p, 2);
    const QString nature = text(p, 3);
    const bool sticky = flag(p, 4);

    const int i = m_data.libraryIndex(libraryId);
    // An empty nature skips the nature check, so the library is then found by its id alone.
    if (i < 0 || (!nature.isEmpty() && m_data.libraries.at(i).natureId != nature)) {
        return Outcome::fail(
            NotFound, QStringLiteral("no library with the id %1 in %2").arg(libraryId, nature));
    }
    const Library &library = m_data.libraries.at(i);
    QVariantMap result;
    result.insert(QStringLiteral("timestamp"), now());
    // Libraries in Quebec, Canada get fr_CA; every other library gets "en_" plus its country code,
    // so a library with the code US gets en_US.
    result.insert(QStringLiteral("locale"),
        library.countryCode == QLatin1String("CA") && library.state == QLatin1String("QC")
            ? QStringLiteral("fr_CA")
            : QStringLiteral("en_%1").arg(library.countryCode));
    // Failures fill the same result map, which already holds the timestamp and locale, so a
    // refused sign-in still carries both and only adds FAILURE and the reason.
    const auto failure = [&](const char *code) {
        result.insert(QStringLiteral("resultCode"), nameMap(QStringLiteral("FAILURE")));
        result.insert(QStringLiteral("patronAuthResultCode"), nameMap(QString::fromLatin1(code)));
        return Outcome { result };
    };
    // A library marked down refuses before the patron is looked up, so even correct credentials
    // get ILS_SERVICE_DOWN.
    if (m_downLibraries.contains(libraryId))
        return failure("ILS_SERVICE_DOWN");

    const Patron *found = nullptr;
    // The loop does not stop at the first match, so when two patrons share a card the last one is
    // used.
    for (const Patron &candidate : library.patrons) {
        if (candidate.card == card)
            found = &candidate;
    }
    // The PIN is only checked when the library has patronPin set; otherwise the card alone signs
    // the patron in.
    if (!found || (library.patronPin && found->pin != pin))
        return failure("AUTHENTICATION_FAILURE");

    // The patron key has the form "library:card"; library "lib7" and card "1234" give "lib7:1234".
    // Other methods rebuild keys in the same form to find a patron's state.
    const QString patronKey = QStringLiteral("%1:%2").arg(libraryId, card);
    Session session;
    session.patronKey = patronKey;
    // sticky picks m_stickyTokenLifetime instead of m_tokenLifetime, counted from now.
    session.expires = now() + (sticky ? m_stickyTokenLifetime : m_tokenLifetime);
    const QString token = newToken();
    m_sessions.insert(token, session);
    state(patronKey);

    result.insert(QStringLiteral("authenticatedUserName"), patronKey);
    result.insert(QStringLiteral("resultCode"), nameMap(QStringLiteral("SUCCESS")));
    result.insert(QStringLiteral("patronAuthResultCode"), nameMap(QStringLiteral("SUCCESS")));
    result.insert(QStringLiteral("token"), token);
    return { result };
}

DemoLibrary::Outcome DemoLibrary::deAuthenticate(const QVariantList &p)
{
    // The token is validated first, so an unknown or expired token gets the refusal and no session
    // is touched.
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    // Sessions are keyed by the token text itself, which is why the raw parameter is removed.
    m_sessions.remove(text(p, 0));
    return { true };
}

// ---- user and messages -----------------------------------------------------------------------

DemoLibrary::Outcome DemoLibrary::getUser(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const PatronState &s = state(c.patronKey);
    // The patron can be missing from the data while state still exists; the names are then empty,
    // but the e-mail and settings still come from the state.
    const Patron *who = patron(c.patronKey);
    return { QVariantMap { { QStringLiteral("userName"), c.patronKey },
        { QStringLiteral("firstName"), who ? who->firstName : QString() },
        { QStringLiteral("lastName"), who ? who->lastName : QString() },
        { QStringLiteral("EMail"), s.email }, { QStringLiteral("emailVerified"), s.emailVerified },
        { QStringLiteral("settings"), s.settings } } };
}

DemoLibrary::Outcome DemoLibrary::changeUserEmail(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    // The password arrives as the hex SHA-1 of its Latin-1 bytes, which is the form the hex lambda
    // produces for comparison.
    const QString digest = text(p, 1);
    const QString email = text(p, 2).trimmed();
    PatronState &s = state(c.patronKey);
    const Patron *who = patron(c.patronKey);

    const auto hex = [](const QString &password) {
        return QString::fromLatin1(
            QCryptographicHash::hash(password.toLatin1(), QCryptographicHash::Sha1).toHex());
    };
    QString code;
    // The checks run in a fixed order: an empty address, then the password, then whether the
    // address is in use, then whether it is already the verified one.
    if (email.isEmpty()) {
        code = QStringLiteral("EMAIL_CANNOT_BE_DELETED");
    } else if (digest != hex(QString()) && (!who || digest != hex(who->pin))) {
        // The account sends the digest of an empty password for its own settings changes; a
        // password that is given must be the patron's.
        code = QStringLiteral("PASSWORD_MISMATCH");
    } else {
        // The first pass covers patrons that already have state. It compares both their current
        // and their pending address case-insensitively and skips the caller.
        bool inUse = false;
        for (auto it = m_patrons.cbegin(); it != m_patrons.cend(); ++it) {
            if (it.key() == c.patronKey)
                continue;
            inUse = inUse || it->email.compare(email, Qt::CaseInsensitive) == 0
                || it->settings.value(PendingEmailKey)
                        .toString()
                        .compare(email, Qt::CaseInsensitive)
                    == 0;
        }
        for (const Library &l : m_data.libraries) {
            for (const Patron &other : l.patrons) {
                const QString key = QStringLiteral("%1:%2").arg(l.id, other.card);
                // The second pass covers patrons from the data that have no state yet. Once a
                // patron has state, that state's address counts instead of the one in the data.
                if (key != c.patronKey && !m_patrons.contains(key)
                    && other.email.compare(email, Qt::CaseInsensitive) == 0)
                    inUse = true;
            }
        }
        if (inUse) {
            code = QStringLiteral("EMAIL_IN_USE");
        } else if (s.emailVerified && s.email.compare(email, Qt::CaseInsensitive) == 0) {
            s.settings.remove(PendingEmailKey);
            code = QStringLiteral("SUCCESS");
        } else {
            // Any other new address is only stored as pending; the current address stays until
            // confirmPendingEmail.
            s.settings.insert(PendingEmailKey, email);
            code = QStringLiteral("SUCCESS_PENDING_CONFIRMATION");
        }
    }
    // Service version 1.36.0 gave the code as a plain name.
    if (m_version == QLatin1String("1.36.0"))
        return { QVariantMap { { QStringLiteral("resultCode"), code } } };
    // Other service versions wrap the code as {name: code}.
    return { QVariantMap { { QStringLiteral("resultCode"), nameMap(code) } } };
}

// This takes the library id and card directly rather than a token. It is false when the patron is
// unknown or nothing is pending; otherwise the pending address becomes the verified address.
bool DemoLibrary::confirmPendingEmail(const QString &libraryId, const QString &card)
{
    const QString key = QStringLiteral("%1:%2").arg(libraryId, card);
    if (!patron(key))
        return false;
    PatronState &s = state(key);
    const QString pending = s.settings.value(PendingEmailKey).toString();
    if (pending.isEmpty())
        return false;
    s.settings.remove(PendingEmailKey);
    s.email = pending;
    s.emailVerified = true;
    return true;
}

DemoLibrary::Outcome DemoLibrary::requestEmailVerification(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const PatronState &s = state(c.patronKey);
    // A pending address is enough to pass; the call only checks and changes no state.
    if (s.email.isEmpty() && s.settings.value(PendingEmailKey).toString().isEmpty()) {
        return Outcome::fail(
            RuleViolation, QStringLiteral("the patron has no e-mail address to verify"));
    }
    return { true };
}

DemoLibrary::Outcome DemoLibrary::changeUserSettingsWithValidation(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QVariantMap settings = arg(p, 1).toMap();
    if (settings.isEmpty())
        return Outcome::fail(BadParameters, QStringLiteral("no settings to change"));
    // Only the notify-email setting is checked, and only for an '@'. A bad value returns an
    // ordinary INVALID reply, not a failure, and stores none of the given settings.
    const QString notify = settings.value(NotifyEmailKey).toString();
    if (!notify.isEmpty() && !notify.contains(QLatin1Char('@')))
        return { QVariantMap {
            { QStringLiteral("resultCode"), nameMap(QStringLiteral("INVALID")) } } };
    PatronState &s = state(c.patronKey);
    // The given keys overwrite stored ones and the other stored settings stay; the reply carries
    // the whole merged map.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        s.settings.insert(it.key(), it.value());
    return { QVariantMap { { QStringLiteral("resultCode"), nameMap(QStringLiteral("SUCCESS")) },
        { QStringLiteral("settings"), s.settings } } };
}

DemoLibrary::Outcome DemoLibrary::getMessages(const QVariantList &p)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const bool unreadOnly = flag(p, 1);
    const bool withArchived = flag(p, 2);
    const int first = std::max(number(p, 3, 0), 0);
    const int count = number(p, 4, -1);
    QVariantList messages;
    int index = 0;
    for (const Message &m : state(c.patronKey).messages) {
        // Filtering comes before paging, so first counts only messages that pass. With first 2 and
        // count 1 among five passing messages, the third one is returned.
        if ((unreadOnly && m.read) || (!withArchived && m.archived))
            continue;
        if (index++ < first)
            continue;
        // A negative count means no limit.
        if (count >= 0 && messages.size() >= count)
            break;
        QVariantMap properties;
        // Properties hold only what is set: a document id, and an expiration when it is above
        // zero.
        if (!m.documentId.isEmpty())
            properties.insert(QStringLiteral("documents"), m.documentId);
        if (m.expiration > 0)
            properties.insert(QStringLiteral("expirationDate"), m.expiration);
        messages << QVariantMap { { QStringLiteral("ID"), m.id },
            { QStringLiteral("subject"), m.subject }, { QStringLiteral("text"), m.text },
            { QStringLiteral("type"), m.type }, { QStringLiteral("read"), m.read },
            { QStringLiteral("archived"), m.archived },
            { QStringLiteral("creationDate"), timeMap(m.created) },
            { QStringLiteral("properties"), properties } };
    }
    return { QVariantMap { { QStringLiteral("messages"), messages } } };
}

DemoLibrary::Outcome DemoLibrary::markMessages(const QVariantList &p, bool archive)
{
    const Caller c = resolvePatron(arg(p, 0));
    if (c.kind == Caller::Invalid)
        return c.refusal;
    const QStringList ids = texts(arg(p, 1));
    const bool value = flag(p, 2);
    QList<Message> &messages = state(c.patronKey).messages;
    // Check every id first, so a bad one changes nothing.
    QList<int> hits;
    for (const QString &id : ids) {
        if (id.isEmpty())
            continue;
        // With duplicate ids, the last matching message is the one marked.
        int found = -1;
        for (int i = 0; i < messages.size(); ++i)
            found = messages.at(i).id == id ? i : found;
        // An unknown id fails here, before the second loop, so no message has been changed yet.
        if (found < 0)
            return Outcome::fail(NotFound, QStringLiteral("no message with the id %1").arg(id));
        hits << found;
    }
    for (int i : hits) {
        if (archive)
            messages[i].archived = value;
        else
            messages[i].read = value;
    }
    return { true };
}
