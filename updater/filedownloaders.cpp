/*
 * Copies one file from a local path, an HTTP(S) URL or an FTP URL into a new, exclusively locked
 * file in a target folder, reporting start, progress, completion or abortion through signals.
 * createDownloader picks the subclass by scheme; the caller sets URL, time-out, size limit and
 * folder before start(). Each subclass writes into the file made by createTarget, and on success
 * passes it to keepTarget. keepTarget keeps a duplicated descriptor open, so the lock outlives the
 * temporary-file object. removeUnfinishedDownloads deletes files of that name shape that no
 * running download holds locked, plus old unlocked ".part" files in the temporary folder.
 */
#include "filedownloaders.h"

#include "updaterlog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>
#include <QTimer>
#include <QTimerEvent>

#include <curl/curl.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellox {

namespace {

// Used by the FTP downloader when a transfer ends without error but the number of bytes received
// differs from the size the server announced.
const char networkErrorText[] = "Download was aborted due to network errors.";

// The file of a download at work: a name no person writes, its six letters or digits chosen
// when it is made.
const QLatin1String kTargetPrefix("VelloxUpdater-");
// createTarget names its files prefix + six template characters + this suffix. hasTargetShape
// accepts exactly that shape, so clean-up never touches other names.
const QLatin1String kTargetSuffix(".vellox-part");
// Updaters of an earlier version wrote their downloads into the temporary folder under this
// suffix, and never locked them.
const QLatin1String kEarlierSuffix(".part");
// A download at work writes far more often than this (it fails when its data stop for the
// time-out); an earlier version's file untouched for so long is no longer written.
constexpr qint64 kEarlierUntouchedSeconds = 3600;
// New files that another run's clean-up may take before this run locks one.
constexpr int kTargetAttempts = 5;

// Checks the length first. With kTargetSuffix the name must be 14 + 6 + 12 = 32 characters. Each
// of the six middle characters must then be an ASCII letter or digit; anything else rejects the
// name.
bool hasTargetShape(const QString &name, QLatin1String suffix)
{
    if (name.size() != kTargetPrefix.size() + 6 + suffix.size() || !name.startsWith(kTargetPrefix)
        || !name.endsWith(suffix))
        return false;
    for (qsizetype i = kTargetPrefix.size(); i < kTargetPrefix.size() + 6; ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

// A plain file of this user, not a link, still at the path: open, or -1.
int openOwnFile(const QByteArray &path, struct stat *info)
{
    // lstat judges the path itself, so a symbolic link fails the regular-file test instead of
    // being judged by its target.
    struct stat there
    {
    };
    if (::lstat(path.constData(), &there) != 0 || !S_ISREG(there.st_mode)
        || there.st_uid != ::getuid())
        return -1;
    // O_NOFOLLOW refuses a link put in place after the lstat. O_NONBLOCK keeps the open from
    // waiting if a FIFO was swapped in.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // The inode and device of the opened file must match the lstat result. A file replaced between
    // the two calls is closed and skipped.
    if (::fstat(fd, info) != 0 || !S_ISREG(info->st_mode) || there.st_ino != info->st_ino
        || there.st_dev != info->st_dev) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Each plain file of this user in the folder under a download's name with this suffix, open
// while it is given to `act` with what it is.
template <typename Act>
void forEachDownloadFile(const QString &folder, QLatin1String suffix, Act act)
{
    // Hidden and system entries are included so that no matching name is missed. Directories are
    // not listed.
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        if (!hasTargetShape(entry.fileName(), suffix))
            continue;
        struct stat info
        {
        };
        const int fd = openOwnFile(QFile::encodeName(entry.absoluteFilePath()), &info);
        if (fd < 0)
            continue;
        // The descriptor lives only for the call to act. Closing it afterwards also releases any
        // flock that act took through it.
        act(entry.absoluteFilePath(), fd, info);
        ::close(fd);
    }
}

void removeUnfinished(const QString &path)
{
    // A failed unlink, for example a file another run removed first, is silent. Only actual
    // removals are logged.
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        logLine(
            QStringLiteral("Removed %1, a download that an earlier run did not finish").arg(path));
}

void initCurlOnce()
{
    // The function-local static makes curl_global_init run once per process. Its result is stored
    // but not acted on.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(initialised)
}

} // namespace

// ---------------------------------------------------------------------------------------------

AbstractFileDownloader::AbstractFileDownloader(QObject *parent)
    : QObject(parent)
{ }

AbstractFileDownloader::~AbstractFileDownloader() = default;

bool AbstractFileDownloader::isSourceAvailable() const
{
    return false;
}

bool AbstractFileDownloader::isFinished() const
{
    return m_finished;
}

bool AbstractFileDownloader::isRunning() const
{
    return false;
}

void AbstractFileDownloader::start() { }

QString AbstractFileDownloader::downloadedFileName() const
{
    // Stays empty until a download has finished, even though keepTarget records the name first.
    return m_finished ? m_downloadedFileName : QString();
}

void AbstractFileDownloader::setUrl(const QUrl &url)
{
    // An invalid URL is stored as an empty QUrl. Each subclass's start() then aborts on it: the
    // local one because it is empty, the others for its missing scheme.
    m_url = url.isValid() ? url : QUrl();
}

QUrl AbstractFileDownloader::url() const
{
    return m_url;
}

void AbstractFileDownloader::setTimeout(int milliseconds)
{
    // Clamped to at least 1 ms, so a zero or negative value becomes 1.
    m_timeout = qMax(1, milliseconds);
}

int AbstractFileDownloader::timeout() const
{
    return m_timeout;
}

void AbstractFileDownloader::setMaximumSize(qint64 bytes)
{
    // A negative value or anything above HardMaximumSize becomes HardMaximumSize, so the limit is
    // never unbounded.
    m_maximumSize = bytes < 0 || bytes > HardMaximumSize ? HardMaximumSize : bytes;
}

qint64 AbstractFileDownloader::maximumSize() const
{
    return m_maximumSize;
}

bool AbstractFileDownloader::withinMaximumSize(qint64 bytes) const
{
    // Inclusive: a file of exactly maximumSize bytes is accepted.
    return bytes <= m_maximumSize;
}

QString AbstractFileDownloader::tooLargeReason() const
{
    return QStringLiteral("Download is larger than the %1 bytes expected.").arg(m_maximumSize);
}

void AbstractFileDownloader::setTargetFolder(const QString &folder)
{
    m_targetFolder = folder;
}

QString AbstractFileDownloader::targetFolder() const
{
    // An empty folder setting means the system temporary folder, which is also where
    // removeUnfinishedDownloads looks for ".part" files.
    return m_targetFolder.isEmpty() ? QDir::tempPath() : m_targetFolder;
}

QTemporaryFile *AbstractFileDownloader::createTarget(QObject *parent) const
{
    // Makes at most kTargetAttempts new files. Each file whose lock is held by someone else is
    // dropped and another name is tried; after the last attempt the result is nullptr.
    for (int attempt = 0; attempt < kTargetAttempts; ++attempt) {
        auto *target = new QTemporaryFile(
            QDir(targetFolder()).filePath(kTargetPrefix + QStringLiteral("XXXXXX") + kTargetSuffix),
            parent);
        // Auto-remove is off so that closing the file in keepTarget leaves the finished download
        // on disk. discardTarget turns it back on.
        target->setAutoRemove(false);
        // A file that cannot be created is not retried with another name: the folder itself is
        // unusable.
        if (!target->open()) {
            delete target;
            return nullptr;
        }
        // Held until the file is closed, also by a run that is killed: the system lets go then.
        if (::flock(target->handle(), LOCK_EX | LOCK_NB) == 0)
            return target;
        // EWOULDBLOCK means another process holds the lock. Any other flock error leaves the file
        // unlocked, so it is removed at once.
        if (errno != EWOULDBLOCK) {
            // Unlocked, any run's clean-up could take it half-way.
            discardTarget(target);
            return nullptr;
        }
        // Another run's clean-up took it the moment it was made and removes it.
        delete target;
    }
    return nullptr;
}

void AbstractFileDownloader::removeUnfinishedDownloads(const QString &folder)
{
    // A download at work holds its file locked.
    forEachDownloadFile(
        folder, kTargetSuffix, [](const QString &path, int fd, const struct stat &) {
            // The lock can be taken only when no running download holds the file. A download still
            // at work keeps its file, because this flock fails.
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
                removeUnfinished(path);
        });
    // Files with the ".part" suffix are looked for only in the temporary folder, whatever folder
    // was passed.
    forEachDownloadFile(
        QDir::tempPath(), kEarlierSuffix, [](const QString &path, int, const struct stat &info) {
            // These files carry no lock, so their age decides. Last modified 3601 s ago means
            // removed; 3600 s ago means kept.
            if (std::time(nullptr) - info.st_mtime > kEarlierUntouchedSeconds)
                removeUnfinished(path);
        });
}

void AbstractFileDownloader::discardTarget(QTemporaryFile *&target)
{
    // A null target is a no-op, so destructors and fail paths may call this whether or not a file
    // exists.
    if (!target)
        return;
    target->setAutoRemove(true);
    target->close();
    // Removes the file from disk after closing it, then deletes the object. The caller's pointer
    // is nulled through the reference.
    target->remove();
    delete target;
    target = nullptr;
}

std::unique_ptr<QFile> AbstractFileDownloader::takeDownloadedFile()
{
    // Moves ownership out. A second call, or a call when keepTarget could not reopen the file,
    // returns null.
    return std::move(m_downloadedFile);
}

void AbstractFileDownloader::keepTarget(QTemporaryFile *&target)
{
    m_downloadedFileName = target->fileName();
    // The lock belongs to the open file, which a second handle keeps open after this one closes.
    const int handle = ::fcntl(target->handle(), F_DUPFD_CLOEXEC, 0);
    auto file = std::make_unique<QFile>(m_downloadedFileName);
    // If duplicating or opening fails, m_downloadedFile stays null. The name is still recorded and
    // m_finished still set, but the lock ends when the target closes.
    if (handle >= 0 && file->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        m_downloadedFile = std::move(file);
    else if (handle >= 0)
        ::close(handle);
    target->close();
    delete target;
    target = nullptr;
    // Set last, so downloadedFileName reports the name only once the file is in its final state.
    m_finished = true;
}

// ---------------------------------------------------------------------------------------------

LocalFileDownloader::LocalFileDownloader(QObject *parent)
    : AbstractFileDownloader(parent)
{ }

LocalFileDownloader::~LocalFileDownloader()
{
    // Destroying a downloader mid-copy removes the partial file.
    discardTarget(m_target);
    delete m_source;
}

QString LocalFileDownloader::localPath(const QUrl &url)
{
    // A "file" URL gives its local file. Any other scheme gives the path part as it stands, e.g.
    // "local:/tmp/a.bin" gives "/tmp/a.bin".
    if (url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0)
        return url.toLocalFile();
    return url.path();
}

bool LocalFileDownloader::isSourceAvailable() const
{
    const QFileInfo info(localPath(url()));
    return info.isFile() && info.isReadable();
}

bool LocalFileDownloader::isRunning() const
{
    return m_source != nullptr;
}

void LocalFileDownloader::start()
{
    // A finished downloader cannot be restarted, and one already copying ignores a second start.
    if (isFinished() || m_copyTimerId != -1 || m_source)
        return;
    m_source = new QFile(localPath(url()));
    if (url().isEmpty() || QFileInfo(m_source->fileName()).isDir()
        || !m_source->open(QIODevice::ReadOnly)) {
        delete m_source;
        m_source = nullptr;
        emit downloadAborted(QStringLiteral("Cannot open source file for reading."));
        return;
    }
    m_target = createTarget(nullptr);
    if (!m_target) {
        delete m_source;
        m_source = nullptr;
        emit downloadAborted(QStringLiteral("Cannot open destination file for writing."));
        return;
    }
    m_sourceSize = m_source->size();
    // The size at opening is checked here; each chunk re-checks the read position in case the file
    // grows.
    if (!withinMaximumSize(m_sourceSize)) {
        fail(tooLargeReason());
        return;
    }
    // A zero-interval timer copies one chunk per event-loop pass, so the loop keeps running during
    // large copies.
    m_copyTimerId = startTimer(0);
    emit downloadStarted();
    emit downloadProgress(0);
}

void LocalFileDownloader::fail(const QString &reason)
{
    if (m_copyTimerId != -1)
        killTimer(m_copyTimerId);
    m_copyTimerId = -1;
    discardTarget(m_target);
    delete m_source;
    m_source = nullptr;
    emit downloadAborted(reason);
}

void LocalFileDownloader::timerEvent(QTimerEvent *event)
{
    // Timer events other than the copy timer, or any arriving after a failure, go to the base
    // class.
    if (event->timerId() != m_copyTimerId || !m_source || !m_target) {
        AbstractFileDownloader::timerEvent(event);
        return;
    }
    // At most 32768 bytes per pass. An empty chunk means end of file and skips the write below.
    const QByteArray chunk = m_source->read(32768);
    if (m_source->error() != QFileDevice::NoError) {
        fail(QStringLiteral("Cannot read source file."));
        return;
    }
    if (!withinMaximumSize(m_source->pos())) {
        fail(tooLargeReason()); // the file grew after it was opened
        return;
    }
    if (!chunk.isEmpty() && m_target->write(chunk) != chunk.size()) {
        fail(QStringLiteral("Cannot open destination file for writing."));
        return;
    }
    // Progress uses the size at opening. For example, position 65536 of 262144 gives 25. Nothing
    // is emitted for an empty source file.
    if (!m_source->atEnd() && !chunk.isEmpty()) {
        if (m_sourceSize > 0)
            emit downloadProgress(int(m_source->pos() * 100 / m_sourceSize));
        return;
    }
    // The file shrinking under us, or a short final write, is a truncated copy.
    if (!m_target->flush() || m_target->size() != m_source->pos()
        || m_source->pos() < m_sourceSize) {
        // Reached when the target's size differs from the bytes read, or when fewer bytes were
        // read than the file held at opening.
        fail(QStringLiteral("Cannot read source file."));
        return;
    }
    killTimer(m_copyTimerId);
    m_copyTimerId = -1;
    // The file is kept before the source is closed and the signals are emitted, so receivers of
    // downloadCompleted can already take the file.
    keepTarget(m_target);
    delete m_source;
    m_source = nullptr;
    emit downloadProgress(100);
    emit downloadCompleted();
}

// ---------------------------------------------------------------------------------------------

HttpFileDownloader::HttpFileDownloader(QObject *parent)
    : AbstractFileDownloader(parent)
{ }

HttpFileDownloader::~HttpFileDownloader()
{
    release();
    discardTarget(m_target);
}

bool HttpFileDownloader::isSourceAvailable() const
{
    // Checks only that a URL is set. The scheme is checked in start().
    return url().isValid() && !url().isEmpty();
}

bool HttpFileDownloader::isRunning() const
{
    return m_manager != nullptr;
}

void HttpFileDownloader::start()
{
    if (isFinished() || m_manager)
        return;
    const QString scheme = url().scheme().toLower();
    // The scheme is compared in lower case, so "HTTPS" is accepted.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        emit downloadAborted(QStringLiteral("Unsupported URL: %1").arg(url().toString()));
        return;
    }
    m_target = createTarget(nullptr);
    if (!m_target) {
        emit downloadAborted(QStringLiteral("Cannot open destination file for writing."));
        return;
    }
    // Per-download state is reset before the request, since these flags decide the outcome in
    // httpDownloadFinished.
    m_written = 0;
    m_writeFailed = false;
    m_tooLarge = false;
    m_complete = false;
    // A new manager per download. Its presence is what isRunning reports, and release() clears it.
    m_manager = new QNetworkAccessManager(this);
    QNetworkRequest request(url());
    // A redirect is followed only within the same scheme.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    // The transfer is aborted when no data arrives for timeout() ms. Qt reports that as
    // OperationCanceledError, which httpDownloadFinished words as a time-out.
    request.setTransferTimeout(timeout());
    if (QCoreApplication::instance()) {
        // Uses the application's dynamic "ApplicationTitle" property as User-Agent when it is set;
        // otherwise Qt's default header stays.
        const QByteArray agent
            = QCoreApplication::instance()->property("ApplicationTitle").toByteArray();
        if (!agent.isEmpty())
            request.setRawHeader("User-Agent", agent);
    }
    connect(m_manager, &QNetworkAccessManager::finished, this,
        &HttpFileDownloader::httpDownloadFinished);
    m_reply = m_manager->get(request);
    const QString originalScheme = scheme;
    // Captured by value so the handlers keep working on this reply after release() has nulled
    // m_reply.
    QNetworkReply *reply = m_reply;
    m_redirectRefused = false;
    connect(reply, &QNetworkReply::redirected, this, [this, reply, originalScheme](const QUrl &to) {
        // For example, http to http is allowed. https to http is refused: the flag is set before
        // the abort, so the finish reports the refusal and not a cancellation.
        if (to.scheme().toLower() == originalScheme) {
            emit reply->redirectAllowed();
        } else {
            m_redirectRefused = true;
            reply->abort();
        }
    });
    connect(
        reply, &QNetworkReply::downloadProgress, this, &HttpFileDownloader::httpDownloadProgress);
    connect(reply, &QNetworkReply::readyRead, this, &HttpFileDownloader::httpReadyRead);
    // Without a bound the network layer keeps reading into memory however slowly the data is
    // written out; a promised length beyond the limit ends the download before any data.
    reply->setReadBufferSize(ReadBufferSize);
    // Checked on every metadata change. The flag keeps a second change from aborting the reply
    // twice.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && !withinMaximumSize(length.toLongLong()) && !m_tooLarge) {
            m_tooLarge = true;
            reply->abort();
        }
    });
}

void HttpFileDownloader::httpReadyRead()
{
    if (!m_reply || !m_target || !m_reply->isOpen())
        return;
    // Read even when it will be dropped, so the bounded read buffer keeps draining and the aborted
    // reply can reach its finish.
    const QByteArray data = m_reply->readAll();
    if (m_writeFailed || m_tooLarge || data.isEmpty())
        return;
    // For example, with a limit of 1000, 900 bytes written and 200 arriving, 1100 exceeds the
    // limit and the reply is aborted before writing.
    if (!withinMaximumSize(m_written + data.size())) {
        m_tooLarge = true;
        m_reply->abort();
        return;
    }
    if (m_target->write(data) != data.size()) {
        m_writeFailed = true;
        m_reply->abort();
        return;
    }
    m_written += data.size();
}

void HttpFileDownloader::httpDownloadProgress(qint64 received, qint64 total)
{
    // downloadStarted may be emitted more than once, for each progress report with nothing
    // received or a zero total.
    if (received == 0 || total == 0)
        emit downloadStarted();
    else
        m_complete = received == total;
    // An unknown total (-1) gives no percentage.
    if (total > 0)
        emit downloadProgress(int(received * 100 / total));
}

void HttpFileDownloader::httpDownloadFinished(QNetworkReply *reply)
{
    // Finishes from a previous reply or after release() are ignored.
    if (reply != m_reply || !m_manager)
        return;
    // Drains whatever is still buffered, so the last bytes count in m_written before the checks.
    httpReadyRead();
    QString reason;
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // The own flags come first because each of their aborts also yields OperationCanceledError,
    // which would otherwise read as a time-out. Then come network errors, any status outside 200
    // to 299, a Content-Length differing from the bytes written, and a failed flush.
    if (m_writeFailed)
        reason = QStringLiteral("Cannot open destination file for writing.");
    else if (m_tooLarge)
        reason = tooLargeReason();
    else if (m_redirectRefused)
        reason = QStringLiteral("Redirect to another scheme refused.");
    else if (reply->error() == QNetworkReply::OperationCanceledError)
        reason = QStringLiteral("Download timed out: no data for %1 ms.").arg(timeout());
    else if (reply->error() != QNetworkReply::NoError)
        reason = reply->errorString();
    else if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 != 2)
        reason = QStringLiteral("Unexpected HTTP status %1")
                     .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
    else if (length.isValid() && length.toLongLong() != m_written)
        reason = QStringLiteral("Download was truncated after %1 of %2 bytes.")
                     .arg(m_written)
                     .arg(length.toLongLong());
    else if (!m_target->flush())
        reason = QStringLiteral("Cannot open destination file for writing.");

    // On failure the partial file is removed, then downloadCancelled and downloadAborted are
    // emitted in that order.
    if (!reason.isEmpty()) {
        discardTarget(m_target);
        release();
        emit downloadCancelled();
        emit downloadAborted(reason);
        return;
    }
    keepTarget(m_target);
    release();
    emit downloadCompleted();
    emit downloadProgress(100);
}

void HttpFileDownloader::release()
{
    if (m_reply) {
        // Disconnects before deleteLater, so the reply and manager send nothing more into this
        // object. The nulled members mark it as not running.
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }
    m_reply = nullptr;
    if (m_manager) {
        m_manager->disconnect(this);
        m_manager->deleteLater();
    }
    m_manager = nullptr;
}

// ---------------------------------------------------------------------------------------------

FtpFileDownloader::FtpFileDownloader(QObject *parent)
    : AbstractFileDownloader(parent)
{ }

FtpFileDownloader::~FtpFileDownloader()
{
    release();
    discardTarget(m_target);
}

bool FtpFileDownloader::isSourceAvailable() const
{
    // Always true; an FTP source is known to exist only once the transfer runs.
    return true;
}

bool FtpFileDownloader::isRunning() const
{
    return m_easy != nullptr;
}

void FtpFileDownloader::start()
{
    if (isFinished() || m_easy)
        return;
    if (url().scheme().toLower() != QLatin1String("ftp") || url().host().isEmpty()) {
        emit downloadAborted(QStringLiteral("Unsupported URL: %1").arg(url().toString()));
        return;
    }
    initCurlOnce();
    m_target = createTarget(nullptr);
    if (!m_target) {
        emit downloadAborted(QStringLiteral("Cannot open destination file for writing."));
        return;
    }
    m_total = 0;
    m_received = 0;
    m_lastProgress = -1;
    m_complete = false;
    m_writeFailed = false;
    m_tooLarge = false;
    // libcurl writes its error text into this buffer. It must keep its address for as long as the
    // easy handle exists, so it is not touched again until the next start().
    m_errorBuffer = QByteArray(CURL_ERROR_SIZE + 1, '\0');

    // Anonymous log-in always: credentials in the URL are not used.
    QUrl address = url();
    // Dropping the user info means libcurl logs in anonymously; port 21 is written out when the
    // URL names none.
    address.setUserInfo(QString());
    if (address.port() == -1)
        address.setPort(21);
    const QByteArray encoded = address.toEncoded();

    CURL *easy = curl_easy_init();
    CURLM *multi = curl_multi_init();
    if (!easy || !multi) {
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        discardTarget(m_target);
        emit downloadAborted(QStringLiteral("Cannot start the FTP client."));
        return;
    }
    // Milliseconds rounded up to whole seconds, at least 1. For example, 1500 ms gives 2 s and 1
    // ms gives 1 s.
    const long seconds = qMax(1L, long((timeout() + 999) / 1000));
    curl_easy_setopt(easy, CURLOPT_URL, encoded.constData());
    // Only FTP is allowed, both for the request and for any redirect.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "ftp");
    // Stops libcurl from using signals for its time-outs, which matters in a program with other
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, m_errorBuffer.data());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &FtpFileDownloader::writeCallback);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    // Progress reporting must be switched on for the transfer-info callback to be called.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &FtpFileDownloader::progressCallback);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(timeout()));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, seconds);
    // The transfer is aborted when it runs slower than 1 byte per second for the rounded-up
    // time-out, that is, when no data arrives for that long.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, seconds);
    curl_multi_add_handle(multi, easy);
    m_easy = easy;
    m_multi = multi;

    m_timer = new QTimer(this);
    // A 5 ms timer polls the multi handle through drive(); no socket notifiers are used.
    m_timer->setInterval(5);
    connect(m_timer, &QTimer::timeout, this, &FtpFileDownloader::drive);
    m_timer->start();
    emit downloadStarted();
    emit downloadProgress(0);
}

size_t FtpFileDownloader::writeCallback(char *data, size_t size, size_t count, void *self)
{
    auto *d = static_cast<FtpFileDownloader *>(self);
    const qint64 length = qint64(size * count);
    if (!d->withinMaximumSize(d->m_received + length)) {
        d->m_tooLarge = true;
        // Returning fewer bytes than given makes libcurl end the transfer with a write error. The
        // flag tells drive() the real reason.
        return 0;
    }
    if (!d->m_target || d->m_target->write(data, length) != length) {
        d->m_writeFailed = true;
        return 0;
    }
    d->m_received += length;
    return size_t(length);
}

int FtpFileDownloader::progressCallback(void *self, qint64 total, qint64 now, qint64, qint64)
{
    auto *d = static_cast<FtpFileDownloader *>(self);
    // The total stays 0 until the server announces a size, and drive() uses it only when it is
    // positive.
    d->m_total = total;
    Q_UNUSED(now)
    return 0;
}

void FtpFileDownloader::drive()
{
    if (!m_multi || !m_easy)
        return;
    int running = 0;
    // One non-blocking step of the transfer; any write and progress callbacks run inside this
    // call.
    curl_multi_perform(static_cast<CURLM *>(m_multi), &running);

    // Signals are emitted here, outside libcurl's callbacks, as a receiver may delete us.
    if (m_total > 0) {
        m_complete = m_received == m_total;
        // For example, 300 of 1200 gives 25. The bar below 100 keeps 100 for completion only.
        const int percent = int(m_received * 100 / m_total);
        if (percent != m_lastProgress && percent < 100) {
            m_lastProgress = percent;
            emit downloadProgress(percent);
            // A receiver of the signal may have stopped the download. A null m_easy shows that
            // release() ran, and nothing more may be read.
            if (!m_easy)
                return;
        }
    }

    int queued = 0;
    while (CURLMsg *message = curl_multi_info_read(static_cast<CURLM *>(m_multi), &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        const CURLcode result = message->data.result;
        // The size stays -1 when the server announced none, and then no size comparison is made.
        curl_off_t expected = -1;
        curl_easy_getinfo(
            static_cast<CURL *>(m_easy), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
        // The flags come before the result, because their zero return from writeCallback also
        // makes libcurl report a failure.
        if (m_tooLarge) {
            fail(tooLargeReason());
        } else if (m_writeFailed) {
            fail(QStringLiteral("Cannot open destination file for writing."));
        } else if (result != CURLE_OK) {
            const QString detail = QString::fromLocal8Bit(m_errorBuffer.constData());
            // Prefers libcurl's detailed text in the error buffer and falls back to the generic
            // message for the code.
            fail(detail.isEmpty() ? QString::fromLatin1(curl_easy_strerror(result)) : detail);
        } else if (expected >= 0 && expected != m_received) {
            fail(QString::fromLatin1(networkErrorText));
        } else if (!m_target->flush()) {
            fail(QStringLiteral("Cannot open destination file for writing."));
        } else {
            keepTarget(m_target);
            release();
            emit downloadProgress(100);
            emit downloadCompleted();
        }
        // There is a single easy handle, so the first finished message settles the download.
        return;
    }
}

void FtpFileDownloader::fail(const QString &reason)
{
    // Stops and frees the transfer before the target goes, so no later callback can write into a
    // discarded file.
    release();
    discardTarget(m_target);
    emit downloadAborted(reason);
}

void FtpFileDownloader::release()
{
    if (m_timer) {
        m_timer->stop();
        // deleteLater, because release() can run from drive(), which is itself called from this
        // timer's timeout signal.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    // The easy handle is taken off the multi handle before either is cleaned up.
    if (m_multi && m_easy)
        curl_multi_remove_handle(static_cast<CURLM *>(m_multi), static_cast<CURL *>(m_easy));
    if (m_easy)
        curl_easy_cleanup(static_cast<CURL *>(m_easy));
    if (m_multi)
        curl_multi_cleanup(static_cast<CURLM *>(m_multi));
    m_easy = nullptr;
    m_multi = nullptr;
}

// ---------------------------------------------------------------------------------------------

AbstractFileDownloader *createDownloader(const QString &scheme, QObject *parent)
{
    // The scheme is trimmed and lowered, so " HTTPS " gives an HTTP downloader. An unknown scheme
    // gives nullptr.
    const QString name = scheme.trimmed().toLower();
    if (name == QLatin1String("ftp"))
        return new FtpFileDownloader(parent);
    if (name == QLatin1String("http") || name == QLatin1String("https"))
        return new HttpFileDownloader(parent);
    if (name == QLatin1String("local") || name == QLatin1String("file"))
        return new LocalFileDownloader(parent);
    return nullptr;
}

} // namespace vellox
