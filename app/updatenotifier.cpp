#include "updatenotifier.h"

#include "applogging.h"
#include "fileaccess.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimerEvent>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vellox {

namespace {

using devices::LocalFileAccess;

// The notes and markers of the update folder are a few lines; a file far larger is none of them.
constexpr qint64 kNoteLimit = 64 * 1024;
// The signed description beside a prepared update, as large as the updater fetches one.
constexpr qint64 kDescriptionLimit = 16 * 1024 * 1024;

// Starts the program in a session of its own, not as a child of ours (the system reaps it), in the
// folder given and at the lowest CPU priority: the download-mode updater works in the background
// and must not take the processor from the program while it starts and draws its first screens.
// False when the program could not be started.
bool startInBackground(const QString &program, const QStringList &arguments, const QString &folder)
{
    // Everything the new processes need is made before the fork: between fork and exec only
    // async-signal-safe calls are allowed in a program with threads.
    std::vector<QByteArray> texts { QFile::encodeName(program) };
    for (const QString &argument : arguments)
        texts.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    const QByteArray directory = QFile::encodeName(folder);

    // The updater's process writes the error of a failed start here; a clean close is success.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        const pid_t updater = ::fork();
        if (updater == 0) {
            // Ignored signals stay ignored across exec: the updater gets the default back.
            struct sigaction standard = {};
            standard.sa_handler = SIG_DFL;
            ::sigaction(SIGPIPE, &standard, nullptr);
            ::setpriority(PRIO_PROCESS, 0, 19);
            // Where the kernel shares the processor between sessions first, a session of its
            // own would get as much as the program's whole session: lower the session's share
            // too.
            const int group = ::open("/proc/self/autogroup", O_WRONLY | O_CLOEXEC);
            if (group >= 0) {
                [[maybe_unused]] const ssize_t written = ::write(group, "19", 2);
                ::close(group);
            }
            if (directory.isEmpty() || ::chdir(directory.constData()) == 0)
                ::execv(argv[0], argv.data());
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        if (updater < 0) {
            const int error = errno;
            [[maybe_unused]] const ssize_t written = ::write(report[1], &error, sizeof error);
        }
        ::_exit(0);
    }
    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    int error = 0;
    ssize_t got = 0;
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    return got == 0;
}

// True while an install runs from the updater's copy in this folder: it holds the copy's lock.
bool copyInUse(const QString &folder)
{
    QLockFile running(QDir(folder).filePath(QStringLiteral("VelloxUpdater.running")));
    running.setStaleLockTime(0);
    if (!running.tryLock(0))
        return true;
    running.unlock();
    return false;
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result();
}

// The notes and markers of the update folder are the program's and the updater's own files, read
// and written as the program's other own files are: never through a link, never waiting on a
// pipe. What else stands at such a name is none of theirs: it is moved aside and logged.
void setAsideNote(const QString &path, const QString &why)
{
    const QString aside = LocalFileAccess::setAside(path);
    qCWarning(lcApp).noquote() << QStringLiteral("%1 is none of the update folder's notes (%2); %3")
                                      .arg(path, why,
                                          aside.isEmpty()
                                              ? QStringLiteral("it could not be set aside")
                                              : QStringLiteral("set aside as %1").arg(aside));
}

// True when a plain file is at the name; anything else there is set aside.
bool plainNoteAt(const QString &path)
{
    struct stat entry
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return false;
    if (S_ISREG(entry.st_mode))
        return true;
    setAsideNote(path, QStringLiteral("it is not a plain file"));
    return false;
}

enum class Note { Read, Missing, Unknown };

// Unknown when something is at the name whose content is not known: a file that cannot be read,
// or something else (set aside).
Note readNote(const QString &path, QByteArray *bytes, qint64 limit = kNoteLimit)
{
    switch (LocalFileAccess::readOwnFile(path, limit, bytes)) {
    case LocalFileAccess::OwnFile::Read:
        return Note::Read;
    case LocalFileAccess::OwnFile::Missing:
        return Note::Missing;
    case LocalFileAccess::OwnFile::NotPlain:
        plainNoteAt(path);
        return Note::Unknown;
    case LocalFileAccess::OwnFile::Unreadable:
        break;
    }
    struct stat entry
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISREG(entry.st_mode)
        && entry.st_size > limit)
        setAsideNote(path, QStringLiteral("it is far larger than any"));
    return Note::Unknown;
}

QByteArray noteHash(const QString &path)
{
    QByteArray bytes;
    return readNote(path, &bytes, kDescriptionLimit) == Note::Read
        ? QCryptographicHash::hash(bytes, QCryptographicHash::Sha256)
        : QByteArray();
}

// A new file renamed over the name: a link there is never written through. (A QSaveFile writes
// through a link to the file it leads to, and on a full disk keeps what it could write of the file
// and says that it saved it.)
bool writeNote(const QString &path, const QByteArray &data)
{
    plainNoteAt(path);
    LocalFileAccess *access = LocalFileAccess::instance();
    const std::unique_ptr<QIODevice> out = access->openReplace(path);
    const bool written = out && out->write(data) == data.size();
    if (out && access->finishWrite(out.get(), written))
        return true;
    qCWarning(lcApp) << "Cannot write" << path;
    return false;
}

// True when the program's own note was there, and is gone.
bool removeNote(const QString &path)
{
    return plainNoteAt(path) && QFile::remove(path);
}

} // namespace

UpdateNotifier::UpdateNotifier(const QString &updateUrl, const QString &platform, QObject *parent)
    : QObject(parent)
    , updateUrl(updateUrl)
    , platform(platform)
{ }

UpdateNotifier::~UpdateNotifier()
{
    pollTimer.stop();
    recheckTimer.stop();
}

QString UpdateNotifier::versionNumber(const QString &version)
{
    if (version.isEmpty())
        return QStringLiteral("1.0");
    qsizetype first = 0;
    qsizetype last = version.size();
    while (first < last && !version.at(first).isDigit())
        ++first;
    while (last > first && !version.at(last - 1).isDigit())
        --last;
    return version.mid(first, last - first);
}

QString UpdateNotifier::updaterFileName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("VelloxUpdater.exe");
#else
    return QStringLiteral("VelloxUpdater");
#endif
}

void UpdateNotifier::setIntervals(int pollMilliseconds, int recheckMilliseconds)
{
    m_pollInterval = pollMilliseconds;
    m_recheckInterval = recheckMilliseconds;
}

void UpdateNotifier::setIntervalsFromEnvironment()
{
    bool ok = false;
    const int poll = qEnvironmentVariableIntValue("VELLOX_UPDATE_POLL_MS", &ok);
    if (ok && poll > 0)
        m_pollInterval = poll;
    const int recheck = qEnvironmentVariableIntValue("VELLOX_UPDATE_RECHECK_MS", &ok);
    if (ok && recheck > 0)
        m_recheckInterval = recheck;
}

QString UpdateNotifier::programFolder() const
{
    return m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
}

// The absolute path: the updater asks the installed program for its version and starts it
// again, which a bare name found through PATH would not allow.
QString UpdateNotifier::programPath() const
{
    return m_programPath.isEmpty() ? QCoreApplication::applicationFilePath() : m_programPath;
}

QString UpdateNotifier::temporaryFolder() const
{
    return m_temporaryFolder.isEmpty() ? QDir::tempPath() : m_temporaryFolder;
}

QDir UpdateNotifier::availableFolder() const
{
    return QDir(QDir(updateDir).filePath(QStringLiteral("available")));
}

QString UpdateNotifier::triesFile() const
{
    return QDir(updateDir).filePath(QStringLiteral("install-tries"));
}

// What the count of install tries is about: the prepared update (its markers and the signed
// description beside it, which differ for another release) and the installation folder's owner
// and permissions (a folder the patron could not write may have become writable). Tries never
// change either, so a failing install is not tried for ever.
QByteArray UpdateNotifier::installKey() const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QDir available = availableFolder();
    for (const QString &name :
        { QStringLiteral("COPY"), QStringLiteral("EXEC"), QStringLiteral("VelloxUpdates.xml") }) {
        hash.addData(name.toUtf8() + '\0');
        hash.addData(noteHash(available.filePath(name)) + '\0');
    }
    hash.addData(folderKey());
    return hash.result().toHex();
}

QByteArray UpdateNotifier::folderKey() const
{
    const QFileInfo folder(programFolder());
    return QByteArray::number(int(folder.permissions())) + ' '
        + QByteArray::number(folder.ownerId()) + ' ' + QByteArray::number(folder.groupId());
}

QString UpdateNotifier::deferredFile() const
{
    return QDir(updateDir).filePath(QStringLiteral("install-deferred"));
}

QString UpdateNotifier::givenUpFile() const
{
    return QDir(updateDir).filePath(QStringLiteral("given-up"));
}

// The file of an update that is no longer tried only takes room (it may be hundreds of MB). Its
// markers and signed description stay: the tries still count for them, and the updater knows the
// update again and does not fetch it anew.
void UpdateNotifier::freeGivenUpUpdate()
{
    // An install still at work reads the file; a later start frees it.
    if (isInstallRunning()) {
        qCInfo(lcApp) << "An install is at work; the update that is no longer tried is freed later";
        return;
    }
    const QDir available = availableFolder();
    const QString folder = QFileInfo(available.absolutePath()).canonicalFilePath();
    QString freed;
    for (const QString &marker : { QStringLiteral("COPY"), QStringLiteral("EXEC") }) {
        QByteArray text;
        if (readNote(available.filePath(marker), &text) != Note::Read)
            continue;
        const QString name = QString::fromLatin1(text.left(256));
        // Only a file of the folder itself that the updater could have prepared there.
        static const QStringList own
            = { QStringLiteral("COPY"), QStringLiteral("EXEC"), QStringLiteral("VelloxUpdates.xml"),
                  QStringLiteral("VelloxUpdates.xml.sig"), QStringLiteral("VelloxUpdates.url") };
        if (name.isEmpty() || name.startsWith(QLatin1Char('.')) || name.contains(QLatin1Char('/'))
            || name.contains(QChar(0)) || own.contains(name))
            continue;
        const QFileInfo update(available.filePath(name));
        freed = name;
        if (folder.isEmpty() || update.isSymLink() || !update.isFile()
            || update.canonicalFilePath() != QDir(folder).filePath(name))
            continue;
        if (QFile::remove(update.filePath()))
            qCInfo(lcApp).noquote() << QStringLiteral("Removed %1: the update is no longer tried")
                                           .arg(update.filePath());
        else
            qCWarning(lcApp) << "Cannot remove the update that is no longer tried"
                             << update.filePath();
    }
    if (freed.isEmpty())
        return;
    writeNote(givenUpFile(), freed.toUtf8() + '\n' + folderKey() + '\n');
}

// The file holds the count and, on its second line, the key it counts for; a count made for
// another key is no count. A file without a key (written before keys were) counts as it is.
std::optional<int> UpdateNotifier::installTries() const
{
    QByteArray text;
    switch (readNote(triesFile(), &text)) {
    case Note::Read:
        break;
    case Note::Missing:
        return 0;
    case Note::Unknown:
        return std::nullopt;
    }
    const QList<QByteArray> lines = text.left(1024).split('\n');
    const QByteArray key = lines.value(1).trimmed();
    if (!key.isEmpty() && key != installKey())
        return 0;
    return qMax(0, lines.value(0).trimmed().toInt());
}

bool UpdateNotifier::setInstallTries(int tries)
{
    if (tries == 0) {
        removeNote(triesFile());
        return !QFileInfo::exists(triesFile());
    }
    return writeNote(triesFile(), QByteArray::number(tries) + '\n' + installKey() + '\n');
}

bool UpdateNotifier::isUpdateDownloaded() const
{
    if (updateDir.isEmpty())
        return false;
    const QDir available = availableFolder();
    // Both looked at, so that whatever stands at either name is set aside.
    const bool copy = plainNoteAt(available.filePath(QStringLiteral("COPY")));
    const bool exec = plainNoteAt(available.filePath(QStringLiteral("EXEC")));
    return copy || exec;
}

QString UpdateNotifier::updaterPath(bool installed)
{
    const QString original = QDir(programFolder()).filePath(updaterFileName());
    if (installed)
        return original;

    removeTemporaryUpdater();
    // A folder of our own (QTemporaryDir makes it 0700): nobody else can put a program of theirs
    // where the install-mode updater is started from.
    QTemporaryDir folder(
        QDir(temporaryFolder()).filePath(QStringLiteral("VelloxUpdater_%1-XXXXXX").arg(platform)));
    if (!folder.isValid())
        return QString();
    folder.setAutoRemove(false);
    m_temporaryCopyFolder = folder.path();
    const QString copy = QDir(folder.path())
                             .filePath(QStringLiteral("VelloxUpdater_%1").arg(platform)
                                 + updaterFileName().mid(QStringLiteral("VelloxUpdater").size()));
    const QByteArray expected = fileHash(original);
    if (expected.isEmpty() || !QFile::copy(original, copy) || fileHash(copy) != expected) {
        removeTemporaryUpdater();
        return QString();
    }
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return copy;
}

// Only folders of this user, never one reached through a link.
QStringList UpdateNotifier::updaterCopyFolders() const
{
    const QString pattern = QStringLiteral("VelloxUpdater_%1-*").arg(platform);
    const QFileInfoList entries
        = QDir(temporaryFolder())
              .entryInfoList(
                  { pattern }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks);
    QStringList folders;
    for (const QFileInfo &entry : entries) {
        if (!entry.isSymLink() && entry.ownerId() == ::getuid())
            folders << entry.absoluteFilePath();
    }
    return folders;
}

bool UpdateNotifier::isInstallRunning() const
{
    const QStringList folders = updaterCopyFolders();
    return std::any_of(folders.cbegin(), folders.cend(), copyInUse);
}

void UpdateNotifier::removeTemporaryUpdater()
{
    // Never the copy that an install still runs from (it holds the lock while it works; another
    // start of the program may come meanwhile).
    for (const QString &folder : updaterCopyFolders()) {
        if (!copyInUse(folder))
            QDir(folder).removeRecursively();
    }
    m_temporaryCopyFolder.clear();
}

bool UpdateNotifier::takeInstallFailureNotice()
{
    const bool notice = m_installFailureNotice;
    m_installFailureNotice = false;
    return notice;
}

QString UpdateNotifier::installFailureText()
{
    return tr("An update could not be installed. Please install the latest version of the "
              "program yourself.");
}

bool UpdateNotifier::startInstall()
{
    const QString copy = updaterPath(false);
    // The program's own command line follows "--": the updater starts it again with it.
    const QStringList arguments
        = QStringList { QStringLiteral("--app"), programPath(), QStringLiteral("--updateDir"),
              updateDir, QStringLiteral("--installUpdates"), programFolder(), QStringLiteral("--") }
        + m_programArguments.value_or(QCoreApplication::arguments().mid(1));
    m_lastArguments = arguments;
    if (copy.isEmpty()) {
        qCWarning(lcApp) << "Could not make a checked copy of the updater" << updaterPath(true);
        return false;
    }
    qDebug().nospace() << "For installing we are using: \"" << qUtf8Printable(copy) << "\" "
                       << arguments;
    if (!QProcess::startDetached(copy, arguments, programFolder())) {
        qCWarning(lcApp) << "Could not launch" << copy;
        removeTemporaryUpdater();
        return false;
    }
    ++m_updaterStarts;
    return true;
}

void UpdateNotifier::startDownload()
{
    const QString updater = updaterPath(true);
    QString name = QCoreApplication::applicationName();
    if (name.isEmpty())
        name = QCoreApplication::arguments().value(0);
    // The program names its own file, as to an install: what an install cut off left beside it
    // is settled on that file alone.
    const QStringList arguments
        = { QStringLiteral("--appName"), name, QStringLiteral("--updateUrl"), updateUrl,
              QStringLiteral("--appVersion"), versionNumber(QCoreApplication::applicationVersion()),
              QStringLiteral("--updateDir"), updateDir, QStringLiteral("--app"), programPath() };
    m_lastArguments = arguments;
    qDebug() << "For downloading we are using:" << updater << arguments;
    if (startInBackground(updater, arguments, programFolder()))
        ++m_updaterStarts;
    else
        qDebug("Could not launch %s", qUtf8Printable(updater));
}

// The file of a given-up update was removed; once the installation folder changes (made writable,
// say) the update is fetched again and tried anew. Its markers go with the note, so it is neither
// offered nor installed before the updater has prepared its file again.
bool UpdateNotifier::dropFreedUpdateIfFolderChanged()
{
    QByteArray note;
    if (readNote(givenUpFile(), &note) != Note::Read
        || note.left(1024).split('\n').value(1) == folderKey())
        return false;
    qCInfo(lcApp) << "The installation folder changed; a given-up update is fetched again";
    QFile::remove(givenUpFile());
    availableFolder().remove(QStringLiteral("COPY"));
    availableFolder().remove(QStringLiteral("EXEC"));
    return true;
}

bool UpdateNotifier::startUpdater(const QString &folder)
{
    removeTemporaryUpdater();
    updateDir = folder.isEmpty() ? programFolder() + QStringLiteral("/updates") : folder;

    dropFreedUpdateIfFolderChanged();

    // Left by an install that found the installation folder in use and started this program
    // instead: handing over again now would only wait for the folder once more.
    const bool deferred = removeNote(deferredFile());
    if (isUpdateDownloaded() && deferred) {
        qCInfo(lcApp).noquote() << QStringLiteral("The installation folder was in use; the update "
                                                  "in %1 is installed at a later start.")
                                       .arg(updateDir);
    } else if (isUpdateDownloaded()) {
        const std::optional<int> counted = installTries();
        const int tries = counted.value_or(0);
        if (!counted || (tries < MaxInstallTries && !setInstallTries(tries + 1))) {
            // Not made: a try that is not counted would come again at every start, and an install
            // that does not take starts the program again at once.
            qCWarning(lcApp).noquote()
                << QStringLiteral("The update in %1 is not installed at this start: its try "
                                  "cannot be counted in %2.")
                       .arg(updateDir, triesFile());
        } else if (tries < MaxInstallTries) {
            // Counted before the updater starts: one that never gets to install (the
            // installation folder stays in use) takes its try back. A try counts only when the
            // updater really started.
            if (startInstall())
                return true;
            setInstallTries(tries);
        } else if (tries == MaxInstallTries) {
            qCWarning(lcApp).noquote()
                << QStringLiteral("The update in %1 could not be installed after %2 tries; it is "
                                  "no longer tried at start.")
                       .arg(updateDir)
                       .arg(tries);
            m_installFailureNotice = true;
            freeGivenUpUpdate();
            setInstallTries(tries + 1);
        } else {
            // Given up: the count now names what it was given up for (an older file may not).
            freeGivenUpUpdate();
            setInstallTries(tries);
        }
    } else {
        setInstallTries(0);
    }

    startDownload();
    if (!pollTimer.isActive())
        pollTimer.start(m_pollInterval, this);
    if (!recheckTimer.isActive())
        recheckTimer.start(m_recheckInterval, this);
    return false;
}

void UpdateNotifier::announce()
{
    pollTimer.stop();
    recheckTimer.stop();
    qCInfo(lcApp) << "Update Available";
    emit updateIsAvailable();
}

void UpdateNotifier::timerEvent(QTimerEvent *event)
{
    if ((event->timerId() == pollTimer.timerId() || event->timerId() == recheckTimer.timerId())
        && dropFreedUpdateIfFolderChanged()) {
        startUpdater(updateDir);
        return;
    }
    const bool givenUp = installTries().value_or(0) > MaxInstallTries;
    if (event->timerId() == pollTimer.timerId()) {
        if (isUpdateDownloaded() && !givenUp)
            announce();
    } else if (event->timerId() == recheckTimer.timerId()) {
        if (isUpdateDownloaded() && !givenUp)
            announce();
        else
            startUpdater(updateDir);
    } else {
        QObject::timerEvent(event);
    }
}

} // namespace vellox
