#include "bookcoveraccess.h"

#include "digitallibrary.h"
#include "korvaneaccess.h"
#include "librarylogging.h"
#include "networkaccessmanager.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QUrl>
#include <QUrlQuery>

#include <utility>

namespace {

BookCoverAccess *theCoverAccess = nullptr;
BookCoverImageAccess *theImageAccess = nullptr;

} // namespace

// BookCoverAccess

BookCoverAccess *BookCoverAccess::instance()
{
    if (!theCoverAccess) {
        theCoverAccess = new BookCoverAccess;
        qAddPostRoutine([] {
            delete theCoverAccess;
            theCoverAccess = nullptr;
        });
    }
    return theCoverAccess;
}

QString BookCoverAccess::coverUrl(const QString &documentId, int size) const
{
    QUrl url = KorvaneAccess::instance()->serverUrl();
    url.setPath(QStringLiteral("/delivery/img"));
    // QUrlQuery encodes "&", "=" and "#" inside values, so an id cannot add items of its own.
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("documentID"), documentId);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("DOCUMENTIMAGE"));
    switch (size) {
    case Large:
        query.addQueryItem(QStringLiteral("size"), QStringLiteral("LARGE"));
        break;
    case Normal:
        query.addQueryItem(QStringLiteral("size"), QStringLiteral("NORMAL"));
        break;
    case Small:
        query.addQueryItem(QStringLiteral("size"), QStringLiteral("SMALL"));
        break;
    default:
        break;
    }
    url.setQuery(query);
    return url.toString();
}

QString BookCoverAccess::bigCover(const QString &documentId) const
{
    return coverUrl(documentId, Large);
}

QString BookCoverAccess::mediumCover(const QString &documentId) const
{
    return coverUrl(documentId, Normal);
}

QString BookCoverAccess::smallCover(const QString &documentId) const
{
    return coverUrl(documentId, Small);
}

// BookCoverImageAccess

BookCoverImageAccess *BookCoverImageAccess::instance()
{
    if (!theImageAccess) {
        theImageAccess = new BookCoverImageAccess;
        qAddPostRoutine([] { delete theImageAccess; });
    }
    return theImageAccess;
}

BookCoverImageAccess::BookCoverImageAccess()
{
    QDir dir = DigitalLibrary::instance()->dataDirectory();
    if (dir.cd(QStringLiteral("cache"))
        || (dir.mkdir(QStringLiteral("cache")) && dir.cd(QStringLiteral("cache")))) {
        m_cacheDir = dir;
        m_cacheValid = true;
    } else {
        // Covers are then fetched every time; nothing goes elsewhere in the data folder.
        qCWarning(lcLibrary) << "Cannot make the cover cache folder in" << dir.absolutePath();
        m_cacheDir = QDir(QString());
    }
    m_writer.setMaxThreadCount(1);
}

BookCoverImageAccess::~BookCoverImageAccess()
{
    // The covers under way reach the disk whole before the program ends.
    waitForCoversWritten();
    // Downloaders must not reach back into a cache that is half gone.
    theImageAccess = nullptr;
    QList<BookCoverImageDownloader *> downloaders;
    {
        QMutexLocker locker(&m_registryMutex);
        downloaders.swap(m_downloaders);
    }
    qDeleteAll(downloaders);
}

bool BookCoverImageAccess::isSafeFileName(const QString &id)
{
    if (id.isEmpty() || id.size() > 200 || id.contains(QLatin1String("..")))
        return false;
    for (const QChar c : id) {
        const ushort u = c.unicode();
        const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '.' || u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}

QString BookCoverImageAccess::sizeWord(int sizeClass)
{
    switch (sizeClass) {
    case SmallClass:
        return QStringLiteral("small");
    case MediumClass:
        return QStringLiteral("medium");
    default:
        return QStringLiteral("big");
    }
}

QString BookCoverImageAccess::cacheFilePath(const QString &bookId, int sizeClass) const
{
    if (!m_cacheValid)
        return QString();
    QString suffix;
    switch (sizeClass) {
    case MediumClass:
        suffix = QStringLiteral("medium.png");
        break;
    case BigClass:
        suffix = QStringLiteral("big.png");
        break;
    default:
        suffix = QStringLiteral("small.png");
        break;
    }
    // "+" never occurs in a safe name, so a hashed name cannot meet a plain one.
    const QString stem = isSafeFileName(bookId) ? bookId
                                                : QLatin1Char('+')
            + QString::fromLatin1(
                QCryptographicHash::hash(bookId.toUtf8(), QCryptographicHash::Sha256).toHex());
    return m_cacheDir.absoluteFilePath(QStringLiteral("%1_%2").arg(stem, suffix));
}

QString BookCoverImageAccess::coverUrl(const QString &bookId, int sizeClass) const
{
    BookCoverAccess *access = BookCoverAccess::instance();
    switch (sizeClass) {
    case SmallClass:
        return access->smallCover(bookId);
    case BigClass:
        return access->bigCover(bookId);
    default:
        return access->mediumCover(bookId);
    }
}

QSize BookCoverImageAccess::coverSize(int sizeClass)
{
    switch (sizeClass) {
    case SmallClass:
        return QSize(50, 69);
    case BigClass:
        return QSize(160, 224);
    default:
        return QSize(86, 131);
    }
}

bool BookCoverImageAccess::isWithinDays(const QDateTime &fileTime, const QDateTime &now)
{
    const qint64 days = fileTime.toLocalTime().date().daysTo(now.toLocalTime().date());
    return days >= -1 && days <= 1;
}

bool BookCoverImageAccess::isOnePixelFresh(const QDateTime &fileTime, const QDateTime &now)
{
    const qint64 secs = fileTime.secsTo(now);
    return secs >= -OnePixelLifetimeSecs && secs <= OnePixelLifetimeSecs;
}

bool BookCoverImageAccess::isInsideCache(const QString &path) const
{
    if (!m_cacheValid || path.isEmpty())
        return false;
    const QString cacheRoot = QFileInfo(m_cacheDir.absolutePath()).canonicalFilePath();
    const QString parent = QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath();
    return !cacheRoot.isEmpty() && parent == cacheRoot;
}

bool BookCoverImageAccess::removeCacheFile(const QString &path) const
{
    if (!isInsideCache(path))
        return false;
    return QFile::remove(path);
}

void BookCoverImageAccess::saveCover(const QString &path, const QImage &image)
{
    if (image.isNull() || !isInsideCache(path))
        return;
    quint64 serial = 0;
    {
        const QMutexLocker locker(&m_writingLock);
        serial = ++m_writeSerial;
        m_writing.insert(path, Writing { image, serial });
    }
    m_writer.start([this, path, image, serial] {
        if (!writeCover(path, image))
            qCWarning(lcLibrary) << "The cover could not be stored in" << path;
        const QMutexLocker locker(&m_writingLock);
        // A newer cover of the path waits its turn, and is served meanwhile.
        const auto it = m_writing.constFind(path);
        if (it != m_writing.cend() && it->serial == serial)
            m_writing.erase(it);
    });
}

bool BookCoverImageAccess::writeCover(const QString &path, const QImage &image)
{
    // QSaveFile writes through a link to its target, which may lie anywhere: the link goes and
    // the cover takes its place.
    if (QFileInfo(path).isSymLink() && !QFile::remove(path))
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG"))
        return false;
    return file.commit();
}

QImage BookCoverImageAccess::coverBeingWritten(const QString &path) const
{
    const QMutexLocker locker(&m_writingLock);
    return m_writing.value(path).image;
}

void BookCoverImageAccess::waitForCoversWritten()
{
    m_writer.waitForDone();
}

QImage BookCoverImageAccess::cachedCover(const QString &bookId, int sizeClass)
{
    const QString path = cacheFilePath(bookId, sizeClass);
    if (path.isEmpty())
        return QImage();
    // Just fetched: its file is not whole yet.
    const QImage writing = coverBeingWritten(path);
    if (!writing.isNull())
        return writing;
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return QImage();

    // Linux keeps no reliable creation time; the file is rewritten whole on every download, so
    // its modification time is when the cover was fetched.
    const QDateTime written = info.lastModified();
    const QDateTime now = QDateTime::currentDateTime();
    if (!isWithinDays(written, now)) {
        removeCacheFile(path);
        return QImage();
    }
    const QImage image(path);
    if (image.isNull())
        return QImage();
    if (image.size() == QSize(1, 1) && !isOnePixelFresh(written, now)) {
        removeCacheFile(path);
        return QImage();
    }
    return image;
}

void BookCoverImageAccess::requestCover(
    const QString &bookId, int sizeClass, QObject *receiver, const char *slot)
{
    QMutexLocker locker(&m_registryMutex);
    BookCoverImageDownloader *downloader = nullptr;
    for (BookCoverImageDownloader *d : std::as_const(m_downloaders)) {
        if (d->bookId() == bookId && d->sizeClass() == sizeClass) {
            downloader = d;
            break;
        }
    }
    if (!downloader) {
        // The cache owns every downloader, so a receiver that goes away cannot take the answer
        // from the others that joined.
        downloader = new BookCoverImageDownloader(bookId, sizeClass, this);
        m_downloaders.append(downloader);
    }
    if (receiver && slot) {
        // clang-format off
        connect(downloader, SIGNAL(coverDownloaded(QString,int,QImage)), receiver, slot);
        // clang-format on
    }
}

void BookCoverImageAccess::unregisterDownloader(BookCoverImageDownloader *downloader)
{
    QMutexLocker locker(&m_registryMutex);
    m_downloaders.removeAll(downloader);
}

// BookCoverImageDownloader

BookCoverImageDownloader::BookCoverImageDownloader(
    const QString &bookId, int sizeClass, QObject *parent)
    : QObject(parent)
    , m_bookId(bookId)
    , m_sizeClass(sizeClass)
{
    BookCoverImageAccess *cache = BookCoverImageAccess::instance();
    m_coverImage = cache->cachedCover(bookId, sizeClass);
    if (!m_coverImage.isNull()) {
        // Answers only from the event loop, so the receiver is connected first.
        QMetaObject::invokeMethod(
            this, &BookCoverImageDownloader::coverAvailable, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(QUrl(cache->coverUrl(bookId, sizeClass)));
    const QCoreApplication *app = QCoreApplication::instance();
    request.setRawHeader(
        "User-Agent", app ? app->property("ApplicationTitle").toByteArray() : QByteArray());
    m_reply = NetworkAccessManager::instance()->get(request);
    m_reply->setParent(this);
    // Bytes are counted as they are read, however the server cuts them: a reply that only waited
    // in the reply's buffer would stop the reading below the bound, and with it the transfer.
    m_reply->setReadBufferSize(ReadBufferBytes);
    connect(m_reply, &QNetworkReply::readyRead, this, &BookCoverImageDownloader::readCoverBytes);
    // A redirect's body is never the cover.
    connect(m_reply, &QNetworkReply::redirected, this, [this] { m_body.clear(); });
    connect(
        m_reply, &QNetworkReply::finished, this, &BookCoverImageDownloader::coverRequestFinished);
    connect(
        m_reply, &QNetworkReply::downloadProgress, this, &BookCoverImageDownloader::checkReplySize);
    // A redirect's own body reports no progress, yet is read whole before the redirect is taken:
    // its announced length is all there is to go by.
    connect(m_reply, &QNetworkReply::metaDataChanged, this,
        &BookCoverImageDownloader::checkAnnouncedSize);
}

BookCoverImageDownloader::~BookCoverImageDownloader()
{
    if (theImageAccess)
        theImageAccess->unregisterDownloader(this);
}

void BookCoverImageDownloader::connectNotify(const QMetaMethod &signal)
{
    if (m_reply && signal == QMetaMethod::fromSignal(&BookCoverImageDownloader::coverDownloaded))
        ++m_receiverCount;
}

void BookCoverImageDownloader::disconnectNotify(const QMetaMethod &signal)
{
    if (!m_reply)
        return;
    if (signal == QMetaMethod::fromSignal(&BookCoverImageDownloader::coverDownloaded))
        --m_receiverCount;
    if (m_receiverCount > 0)
        return;
    // Nobody waits any more: drop the transfer. Its finished() must not answer. This runs with
    // a connection lock held (a receiver may be in its destructor), so nothing here may
    // disconnect or emit: deleting the reply later aborts it, and a finished() before that is
    // ignored because the reply is no longer ours.
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    m_answered = true;
    reply->deleteLater();
    if (theImageAccess)
        theImageAccess->unregisterDownloader(this);
    deleteLater();
}

void BookCoverImageDownloader::coverAvailable()
{
    answer(m_coverImage);
}

void BookCoverImageDownloader::coverRequestFinished()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != m_reply || !takeBytes(reply))
        return;
    m_reply = nullptr;

    // Status errors are not looked at: an error page or an empty body does not decode as an
    // image. A transfer that failed (aborted, given up for making no progress, or closed before
    // its end) is cut short, and the front of a picture may decode as a picture.
    QByteArray body = std::exchange(m_body, QByteArray());
    const int error = int(reply->error());
    if (error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError)
        body.clear();
    QImage image = QImage::fromData(body);
    for (const char *format : { "JPG", "JPEG", "PNG", "BMP" }) {
        if (!image.isNull())
            break;
        image = QImage::fromData(body, format);
    }

    QImage answerImage;
    if (image.isNull()) {
        qCDebug(lcLibrary).noquote()
            << QStringLiteral("Server did not provide cover art for %1/%2(%3x%4)")
                   .arg(m_bookId, BookCoverImageAccess::sizeWord(m_sizeClass))
                   .arg(image.width())
                   .arg(image.height());
        qCDebug(lcLibrary).noquote() << "   URL: " + reply->request().url().toString();
    } else if (image.size() == QSize(1, 1)) {
        // The service's "no cover" mark stays 1 x 1, so that it is known as such when read back
        // and asked for again after a while.
        answerImage = image;
    } else {
        answerImage = image.scaled(BookCoverImageAccess::coverSize(m_sizeClass),
            Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    if (!answerImage.isNull() && theImageAccess) {
        theImageAccess->saveCover(
            theImageAccess->cacheFilePath(m_bookId, m_sizeClass), answerImage);
    }
    reply->deleteLater();
    answer(answerImage);
}

void BookCoverImageDownloader::readCoverBytes()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (reply && reply == m_reply)
        takeBytes(reply);
}

bool BookCoverImageDownloader::takeBytes(QNetworkReply *reply)
{
    const QByteArray piece = reply->readAll();
    if (m_body.size() + piece.size() > MaxCoverBytes) {
        dropOversized(reply);
        return false;
    }
    m_body += piece;
    return true;
}

void BookCoverImageDownloader::checkReplySize(qint64 received, qint64 total)
{
    if (received <= MaxCoverBytes && total <= MaxCoverBytes)
        return;
    dropOversized(qobject_cast<QNetworkReply *>(sender()));
}

void BookCoverImageDownloader::checkAnnouncedSize()
{
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (reply && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > MaxCoverBytes)
        dropOversized(reply);
}

void BookCoverImageDownloader::dropOversized(QNetworkReply *reply)
{
    if (!reply || reply != m_reply)
        return;
    // No longer ours: the finished() of the abort must not decode what came so far.
    m_reply = nullptr;
    m_body.clear();
    qCWarning(lcLibrary).noquote()
        << QStringLiteral("Cover of %1/%2: the reply is larger than %3 bytes; not taken (%4)")
               .arg(m_bookId, BookCoverImageAccess::sizeWord(m_sizeClass))
               .arg(MaxCoverBytes)
               .arg(reply->url().toString());
    reply->abort();
    reply->deleteLater();
    answer(QImage());
}

void BookCoverImageDownloader::answer(const QImage &image)
{
    if (m_answered)
        return;
    m_answered = true;
    if (theImageAccess)
        theImageAccess->unregisterDownloader(this);
    emit coverDownloaded(m_bookId, m_sizeClass, image);
    deleteLater();
}
