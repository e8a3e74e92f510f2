// The library account: the data folder and its settings file, the library and patron as the
// service describes them, and the catalogue and patron-list models.

#include "digitallibrary.h"
#include "digitallibrary_p.h"

#include "bookcoveraccess.h"
#include "category.h"
#include "channels.h"
#include "korvaneaccess.h"
#include "korvaneinterface.h"
#include "librarylogging.h"
#include "loaneddocuments.h"
#include "mybooks.h"
#include "outsidetext.h"
#include "queuelistdocuments.h"
#include "screen.h"
#include "searchmodel.h"
#include "sslwarnings.h"
#include "wsuserservices.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Keys of the settings file; on disk, so never translated.
const QString CategoriesFilterKey = QStringLiteral("Categories/Filter");

// Used when the application object gives no CacheDirectoryName property; it is appended to the
// base path as it stands.
const char FallbackFolderName[] = "VelloxDigitalLibrary/";
const char SettingsFileName[] = "DigitalLibrary.ini";

// Defaults that the static setters change. pinKeyStorage is read only when the account is built,
// so setPinKeyStorage() must come before the first instance() call; refreshIntervalSeconds is read
// on every refresh().
QString defaultNature = QStringLiteral("nimbo-us");
QString firmCompanyKey = QStringLiteral("nimbo");
PinStore::KeyStorage pinKeyStorage = PinStore::KeyringOrFile;
int refreshIntervalSeconds = 60;

// A base counts only if it is an existing folder that is both readable and writable; an empty path
// never does.
bool usableBase(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.isDir() && info.isReadable() && info.isWritable();
}

// Creates the folder with its missing parents. The folders made below the base, and the data
// folder itself, are for this user only; the base and what lies above it are not ours to change.
void makePrivateFolder(const QString &path, const QString &base)
{
    // ours() is true only for paths that start with the base and are longer than it, so the base
    // itself is never changed.
    const QString cleanBase = QDir::cleanPath(QDir(base).absolutePath());
    const auto ours = [&cleanBase](const QString &folder) {
        return folder.startsWith(cleanBase) && folder.size() > cleanBase.size();
    };
    QStringList folders;
    // Walks upward from the data folder to the first entry that exists, collecting the missing
    // folders below the base. Prepending puts parents first: with /b existing and path /b/x/y, the
    // list is /b/x, /b/x/y.
    for (QFileInfo info(QDir::cleanPath(QDir(path).absolutePath())); !info.exists();
         info = QFileInfo(info.absolutePath())) {
        if (ours(info.absoluteFilePath()))
            folders.prepend(info.absoluteFilePath());
        // At the filesystem root a path is its own parent, so the walk stops there.
        if (info.absoluteFilePath() == info.absolutePath())
            break;
    }
    // If the folders cannot be made, nothing is chmodded and the account goes on with a folder
    // that may not exist.
    if (!QDir().mkpath(path)) {
        qCWarning(lcLibrary) << "Cannot create the data folder" << path;
        return;
    }
    // A data folder left by an older version is tightened as well.
    const QString folder = QDir::cleanPath(QDir(path).absolutePath());
    if (ours(folder) && !folders.contains(folder))
        folders << folder;
    // S_IRWXU leaves read, write and search for the owner only, mode 0700.
    for (const QString &f : std::as_const(folders))
        ::chmod(QFile::encodeName(f).constData(), S_IRWXU);
}

// The settings file holds the saved sign-in: it is made readable by this user only before
// QSettings first writes it (QSettings keeps the mode of an existing file).
// Anything but a regular file at its name (a pipe that would block the start, a link to a device
// or to another file) counts as missing: it goes, and a fresh file takes its place.
void makePrivateFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat entry
    {
    };
    // lstat does not follow links, so a link is seen as itself. A folder at that name is left in
    // place and the function gives up; any other non-regular entry is removed, and a failed
    // removal also ends the function.
    if (::lstat(name.constData(), &entry) == 0 && !S_ISREG(entry.st_mode)) {
        qCWarning(lcLibrary) << "The settings file is not a regular file; starting afresh:" << path;
        if (S_ISDIR(entry.st_mode) || ::unlink(name.constData()) != 0)
            return;
    }
    // O_EXCL creates the file only when nothing is there, already with mode 0600; O_NOFOLLOW
    // refuses a link put there in between.
    int fd = ::open(
        name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st
    {
    };
    // Only a regular file owned by this user with any group or other permission bit set is
    // narrowed to 0600.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid()
        && (st.st_mode & 077) != 0) {
        ::fchmod(fd, S_IRUSR | S_IWUSR);
    }
    ::close(fd);
}

} // namespace

DigitalLibrary *DigitalLibrary::instance()
{
    // A function-local static: built on the first call, and destroyed after the application object
    // is gone.
    static DigitalLibrary library;
    // The lambda runs once, on the first call, so the post routine and the settings provider are
    // registered once.
    static const bool wired = [] {
        // The account itself outlives the application object. Requests its models still have
        // on their way must end while the application can run the clean-up they post;
        // afterwards that clean-up would never run.
        qAddPostRoutine([] {
            library.releaseModels();
            // Runs the deferred deletions that releasing the models has just posted.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        // Certificates the patron chose not to be warned about again live in this account's
        // settings file.
        SslWarnings::setSettingsProvider([] { return library.settings(); });
        return true;
    }();
    Q_UNUSED(wired);
    return &library;
}

DigitalLibrary::DigitalLibrary()
    : d(std::make_unique<Private>())
{
    QString folderName = QString::fromLatin1(FallbackFolderName);
    if (QCoreApplication *app = QCoreApplication::instance()) {
        const QVariant name = app->property("CacheDirectoryName");
        if (name.isValid())
            folderName = name.toString();
    }
    // APPDATA is tried first; when it is missing or unusable the platform's generic data location
    // is used.
    QString base = qEnvironmentVariable("APPDATA");
    if (!usableBase(base))
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // The name brings its own leading separator, if any.
    const QString path = base + folderName;
    // The folder must exist before the settings file is made in it.
    makePrivateFolder(path, base);
    d->dataDirectory = QDir(path);

    const QString settingsPath = d->dataDirectory.absoluteFilePath(QLatin1String(SettingsFileName));
    // Runs before QSettings opens the file, so the file's mode is already set when QSettings first
    // writes it.
    makePrivateFile(settingsPath);
    d->settings = new QSettings(settingsPath, QSettings::IniFormat, this);
    // The key storage value is taken as it stands now; a later setPinKeyStorage() does not reach
    // this store.
    d->pinStore = std::make_unique<PinStore>(d->dataDirectory.absolutePath(), pinKeyStorage);
}

DigitalLibrary::~DigitalLibrary()
{
    // The models go while the account they read is whole.
    releaseModels();
}

QString DigitalLibrary::defaultNatureId()
{
    return defaultNature;
}

void DigitalLibrary::setDefaultNatureId(const QString &natureId)
{
    defaultNature = natureId;
}

QString DigitalLibrary::companyKey()
{
    return firmCompanyKey;
}

void DigitalLibrary::setCompanyKey(const QString &key)
{
    firmCompanyKey = key;
}

void DigitalLibrary::setPinKeyStorage(PinStore::KeyStorage storage)
{
    pinKeyStorage = storage;
}

void DigitalLibrary::setRefreshInterval(int seconds)
{
    refreshIntervalSeconds = seconds;
}

// ---- plain accessors ----------------------------------------------------------------------

QDir DigitalLibrary::dataDirectory() const
{
    return d->dataDirectory;
}

QSettings *DigitalLibrary::settings() const
{
    return d->settings;
}

bool DigitalLibrary::isSignedIn() const
{
    // Signed in means holding a non-empty patron token.
    return !d->patronAuthResult.token.isEmpty();
}

QString DigitalLibrary::serviceLocation() const
{
    return KorvaneAccess::instance()->korvaneLocation();
}

QStringList DigitalLibrary::shelvesSearchSources() const
{
    return d->library.shelvesSearchSources();
}

QStringList DigitalLibrary::categoriesSearchSources() const
{
    return d->library.categoriesSearchSources();
}

QStringList DigitalLibrary::searchSearchSources() const
{
    return d->library.searchSearchSources();
}

QStringList DigitalLibrary::vaultSearchSources() const
{
    return d->library.vaultSearchSources();
}

void DigitalLibrary::clearCategoriesFilter()
{
    d->settings->setValue(CategoriesFilterKey, QString());
}

WSTPatronAuthResult DigitalLibrary::patronAuthResult() const
{
    return d->patronAuthResult;
}

WSTLibrary DigitalLibrary::library() const
{
    return d->library;
}

WSTUser DigitalLibrary::user() const
{
    return d->user;
}

// ---- properties ----------------------------------------------------------------------------

bool DigitalLibrary::autoSaveLogin() const
{
    return d->autoSaveLogin;
}

QString DigitalLibrary::userName() const
{
    return d->userName;
}

QString DigitalLibrary::authenticatedUserName() const
{
    return d->patronAuthResult.authenticatedUserName;
}

QString DigitalLibrary::patronToken() const
{
    return d->patronAuthResult.token;
}

QString DigitalLibrary::libraryID() const
{
    return d->library.ID();
}

QString DigitalLibrary::libraryToken() const
{
    // With no library record the default nature is the token; otherwise natureName "n" and library
    // ID "42" give "n:libraryID:42".
    if (d->library.isEmpty())
        return defaultNature;
    return QStringLiteral("%1:libraryID:%2").arg(d->natureName, d->library.ID());
}

QString DigitalLibrary::token() const
{
    // Requests carry the patron's token when signed in and the library's token otherwise.
    return isSignedIn() ? patronToken() : libraryToken();
}

bool DigitalLibrary::hasLogoImage() const
{
    return d->library.hasImage();
}

QString DigitalLibrary::logoImageURL() const
{
    // Keeps the server's scheme and host, replaces the path, and adds type and libraryID to the
    // query the URL already has.
    QUrl url = KorvaneAccess::instance()->serverUrl();
    url.setPath(QStringLiteral("/delivery/img"));
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("library"));
    query.addQueryItem(QStringLiteral("libraryID"), libraryID());
    url.setQuery(query);
    return url.toString();
}

QString DigitalLibrary::libraryUrl() const
{
    return d->library.url();
}

QString DigitalLibrary::libraryUrlName() const
{
    return d->library.urlName();
}

QString DigitalLibrary::librarySupportUrl() const
{
    return d->library.supportUrl();
}

QString DigitalLibrary::librarySupportEMail() const
{
    return d->library.supportEmail();
}

QString DigitalLibrary::name() const
{
    return d->library.name();
}

QString DigitalLibrary::state() const
{
    return d->library.address().state();
}

QString DigitalLibrary::city() const
{
    return d->library.address().city();
}

QString DigitalLibrary::countryCode() const
{
    return d->library.address().countryCode();
}

QString DigitalLibrary::countryName() const
{
    // With no library record, the interface is not asked and the name is empty.
    if (d->library.isEmpty())
        return QString();
    return KorvaneInterface::instance()->countryName(countryCode());
}

int DigitalLibrary::maxHeldDocuments() const
{
    return d->library.maxHeldDocuments();
}

int DigitalLibrary::maxHoldReservationTime() const
{
    return d->library.maxHoldReservationTime();
}

int DigitalLibrary::maxLoanTime() const
{
    return d->library.maxLoanTime();
}

int DigitalLibrary::maxLoanedDocuments() const
{
    return d->library.maxLoanedDocuments();
}

QString DigitalLibrary::twitterFeedID() const
{
    return d->library.twitterFeedID();
}

bool DigitalLibrary::requiresPatronPin() const
{
    return d->library.patronPin();
}

bool DigitalLibrary::isAllowDocumentSale() const
{
    return d->library.allowDocumentSale();
}

bool DigitalLibrary::isAllowGlobalCatalogSearch() const
{
    return d->library.allowGlobalCatalogSearch();
}

bool DigitalLibrary::isAllowPhysicalDocumentSearch() const
{
    return d->library.allowPhysicalDocumentSearch();
}

QDateTime DigitalLibrary::creationDate() const
{
    if (d->library.isEmpty())
        return QDateTime();
    return d->library.created();
}

int DigitalLibrary::creationYear() const
{
    const QDateTime created = creationDate();
    // An unknown creation date gives year 0.
    return created.isValid() ? created.date().year() : 0;
}

int DigitalLibrary::numberOfVotes() const
{
    return m_bookActions.numberOfVotes;
}

int DigitalLibrary::ratingCount() const
{
    return m_bookActions.ratingCount;
}

QString DigitalLibrary::natureName() const
{
    return d->natureName;
}

bool DigitalLibrary::isEmailVerified() const
{
    return d->user.emailVerified();
}

QString DigitalLibrary::userEmail() const
{
    return d->user.email();
}

bool DigitalLibrary::notificatonStatus() const
{
    return d->user.notifyOnReservationCreated();
}

bool DigitalLibrary::isUserNotified() const
{
    return d->user.hasReservationCreatedSetting();
}

QString DigitalLibrary::notificationEmail() const
{
    return d->user.notificationEmail();
}

// ---- invokables of the account -------------------------------------------------------------

void DigitalLibrary::updateUserInformation()
{
    // A local service object whose getUser() returns the record directly.
    WSUserMgmt service;
    const QString token = patronToken();
    const WSTUser user = service.getUser(token);
    // A read that failed keeps what this patron's record said; another patron's never stays.
    if (token.isEmpty() || service.lastCallSucceeded() || token != d->userToken) {
        d->user = user;
        d->userToken = token;
    }
    emit userInfoChanged();
}

bool DigitalLibrary::supportsLoanHistory() const
{
    return !d->library.isEmpty() && d->library.supportsLoanHistory();
}

QString DigitalLibrary::bigCover(const QString &bookId) const
{
    return BookCoverAccess::instance()->bigCover(bookId);
}

QString DigitalLibrary::mediumCover(const QString &bookId) const
{
    return BookCoverAccess::instance()->mediumCover(bookId);
}

QString DigitalLibrary::smallCover(const QString &bookId) const
{
    return BookCoverAccess::instance()->smallCover(bookId);
}

QString DigitalLibrary::rightElideClip(const QString &text, int nrCharacters) const
{
    // A negative length or one at least the text's size gives the text unchanged. Otherwise the
    // last three of the allowed characters become "...": "Library" with 5 gives "Li...".
    if (nrCharacters < 0 || nrCharacters >= text.size())
        return text;
    if (nrCharacters < 3)
        return text + QLatin1String("...");
    return text.left(nrCharacters - 3) + QLatin1String("...");
}

QString DigitalLibrary::plainText(const QString &markup) const
{
    return outsidePlainText(markup);
}

QString DigitalLibrary::plainTextLine(const QString &markup) const
{
    return outsideTextLine(markup);
}

bool DigitalLibrary::refresh()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Refreshes at most once per interval: with 60 seconds, a call 30 seconds after the last
    // refresh gives false and does nothing.
    if (d->lastRefresh.secsTo(now) < refreshIntervalSeconds)
        return false;
    d->lastRefresh = now;
    // Only the models made so far are reloaded; none is made here.
    if (d->myBooks)
        d->myBooks->reload(QStringList());
    if (d->channels)
        d->channels->reload();
    if (d->rootCategory) {
        // The filter is reset without its own reload, so the tree reloads once, in the next line.
        d->rootCategory->setFilterWithoutReload(QStringLiteral("All Titles"));
        d->rootCategory->reload();
    }
    if (d->searchEngine) {
        // The search goes back to all titles and its results are emptied.
        d->searchEngine->setSearchFilter(QStringList { QStringLiteral("All Titles") });
        d->searchEngine->clear();
    }
    return true;
}

void DigitalLibrary::refreshMyBooks(const QStringList &except)
{
    if (d->myBooks)
        d->myBooks->reload(except);
}

void DigitalLibrary::releaseModels()
{
    // Each pointer is nulled after deletion, so a later accessor call builds a fresh model and a
    // second release deletes nothing twice.
    delete d->myBooks;
    d->myBooks = nullptr;
    delete d->searchEngine;
    d->searchEngine = nullptr;
    delete d->rootCategory;
    d->rootCategory = nullptr;
    delete d->channels;
    d->channels = nullptr;
}

MyBooks *DigitalLibrary::myBooks() const
{
    // Built lazily on first use with the account as parent; the const accessor needs a non-const
    // account for the parent and the connections.
    if (!d->myBooks) {
        auto *self = const_cast<DigitalLibrary *>(this);
        d->myBooks = new MyBooks(self, self);
        // The loan and reservation list signals are forwarded as the account's own signals.
        connect(d->myBooks->loanedDocuments(), &LoanedDocuments::canLoanMoreBooksChanged, self,
            &DigitalLibrary::canLoanMoreBooksChanged);
        connect(d->myBooks->queueListDocuments(), &QueueListDocuments::canQueueMoreBooksChanged,
            self, &DigitalLibrary::canQueueMoreBooksChanged);
        connect(d->myBooks->queueListDocuments(),
            &QueueListDocuments::numberOfBooksInReservedListChanged, self,
            &DigitalLibrary::reservedListModified);
        connect(d->myBooks->loanedDocuments(), &LoanedDocuments::numberOfBooksInLoanedListChanged,
            self, &DigitalLibrary::loanedListModified);
        self->connectBookActions(d->myBooks);
    }
    return d->myBooks;
}

Channels *DigitalLibrary::channels() const
{
    if (!d->channels) {
        auto *self = const_cast<DigitalLibrary *>(this);
        // Built lazily on first use, owned by the account.
        d->channels = new Channels(self, self);
    }
    return d->channels;
}

Category *DigitalLibrary::rootCategory() const
{
    if (!d->rootCategory) {
        auto *self = const_cast<DigitalLibrary *>(this);
        // The root of the category tree, built lazily with this account.
        d->rootCategory = new Category(self, self);
    }
    return d->rootCategory;
}

SearchModel *DigitalLibrary::searchEngine() const
{
    if (!d->searchEngine) {
        auto *self = const_cast<DigitalLibrary *>(this);
        // Built lazily on first use, owned by the account.
        d->searchEngine = new SearchModel(self, self);
    }
    return d->searchEngine;
}

// QObject forms of the model accessors, each building its model on first use.
QObject *DigitalLibrary::channelsObject() const
{
    return channels();
}

QObject *DigitalLibrary::rootCategoryObject() const
{
    return rootCategory();
}

QObject *DigitalLibrary::searchEngineObject() const
{
    return searchEngine();
}

QObject *DigitalLibrary::myBooksObject() const
{
    return myBooks();
}

void DigitalLibrary::refreshMyBooks()
{
    // An empty exception list reloads all of the patron's books.
    refreshMyBooks(QStringList());
}
