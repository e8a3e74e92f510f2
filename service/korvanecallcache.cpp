/*
 * Keeps a process-wide offline store of reply bodies, each keyed by the 16-byte MD5 digest of its
 * exact request body. instance() builds the store lazily from the access point's work folder and
 * server location, and registers a post routine that calls release() to save and free it at exit.
 * The constructor discards the old file when the network is up, reads only a regular file, and
 * removes a link or special file found at that path. save() writes through serialize() into a
 * QSaveFile, and the constructor reads back through deserialize(), which checks the count and
 * every key before it fills the map.
 */
#include "korvanecallcache.h"

#include "korvaneaccess.h"
#include "networkaccessmanager.h"
#include "servicelogging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The byte length of an MD5 digest, the only key length keyOf() produces. deserialize() refuses a
// stream holding a key of any other length.
constexpr int KeyLength = 16;
constexpr const char *CacheFolder = "call_cache";

// A function-local static so the owner exists on first use. release() resets it, and the next
// instance() fills it again.
std::unique_ptr<KorvaneCallCache> &processCache()
{
    static std::unique_ptr<KorvaneCallCache> cache;
    return cache;
}

void saveAtExit()
{
    KorvaneCallCache::release();
}

// Cached replies are the patron's own data: keep them away from other users.
void makePrivateFolder(const QString &path)
{
    // mkpath() leaves an existing folder as it is, so the owner-only rights are applied every
    // time. This also tightens a folder that was made earlier with wider rights.
    QDir().mkpath(path);
    QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

KorvaneCallCache *KorvaneCallCache::instance()
{
    std::unique_ptr<KorvaneCallCache> &cache = processCache();
    if (!cache) {
        KorvaneAccess *access = KorvaneAccess::instance();
        const bool online = NetworkAccessManager::instance()->isNetworkAvailable();
        cache.reset(new KorvaneCallCache(
            access->directory().absolutePath(), access->korvaneLocation(), online));
        // After release(), a later instance() builds a new cache, but the exit routine is
        // registered only once. At exit, release() saves whichever cache exists then.
        static bool routineAdded = false;
        if (!routineAdded) {
            qAddPostRoutine(saveAtExit);
            routineAdded = true;
        }
    }
    return cache.get();
}

void KorvaneCallCache::release()
{
    std::unique_ptr<KorvaneCallCache> &cache = processCache();
    if (!cache)
        return;
    cache->save();
    cache.reset();
}

bool KorvaneCallCache::isCacheable(const QString &service, const QString &method)
{
    if (service.isEmpty() || method.isEmpty())
        return false;
    // Searches are reads even though their names do not say so: the first creates the result
    // set, the second pages through it.
    static const QStringList searches = { QStringLiteral("WSSearchDocument.createBlockingSearch"),
        QStringLiteral("WSSearchDocument.getResultsBySearchID") };
    if (searches.contains(service + QLatin1Char('.') + method))
        return true;
    // For example, "getUser" is cacheable. "get" is too short, "getaway" has a lower-case fourth
    // letter, and "setUser" does not start with "get", so none of these three is cacheable.
    return method.size() > 3 && method.startsWith(QLatin1String("get")) && method.at(3).isUpper();
}

QString KorvaneCallCache::methodOfRequest(const QByteArray &request)
{
    // A body that does not parse, or that is not a JSON object, gives an empty string. A missing
    // or non-string "method" value also gives an empty string.
    const QJsonDocument doc = QJsonDocument::fromJson(request);
    if (!doc.isObject())
        return QString();
    return doc.object().value(QLatin1String("method")).toString();
}

QString KorvaneCallCache::fileNameFor(const QString &location)
{
    const QByteArray digest
        = QCryptographicHash::hash(location.toLatin1(), QCryptographicHash::Md5);
    return QStringLiteral("%1.cache").arg(QString::fromLatin1(digest.toHex()));
}

KorvaneCallCache::KorvaneCallCache(
    const QString &folder, const QString &location, bool networkAvailable)
{
    const QString work = QDir(folder).absolutePath();
    if (!QDir(work).exists())
        QDir().mkpath(work);
    const QString cacheFolder = QDir(work).filePath(QLatin1String(CacheFolder));
    const bool existed = QDir(cacheFolder).exists();
    makePrivateFolder(cacheFolder);
    m_path = QDir(cacheFolder).absoluteFilePath(fileNameFor(location));
    // A folder created just now cannot hold an old file. With the network up, the run is answered
    // by the server, so stale replies are not kept.
    if (existed && networkAvailable)
        QFile::remove(m_path);

    // A pipe would block the start and a link to a device would be read without end: only a
    // regular file is read; anything else counts as missing and goes, so a file can take its place.
    const QByteArray name = QFile::encodeName(m_path);
    // O_NOFOLLOW makes open() fail with ELOOP when the name is a symbolic link. O_NONBLOCK keeps
    // open() from waiting on a FIFO that has no writer.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Only a link is removed at this point. Any other open failure, such as a missing file or
        // refused access, leaves the cache empty and the path untouched.
        if (errno == ELOOP) {
            qCWarning(lcService) << "Removing a reply cache that is a link" << m_path;
            ::unlink(name.constData());
        }
        return;
    }
    struct stat st
    {
    };
    // st starts zeroed, so a failed fstat() reads as mode zero and the name is unlinked. A
    // directory is only logged, because unlink() does not remove directories.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        qCWarning(lcService) << "Removing a reply cache that is not a regular file" << m_path;
        if (!S_ISDIR(st.st_mode))
            ::unlink(name.constData());
        return;
    }
    QFile file;
    // The QFile takes over the descriptor and closes it when it is destroyed. If open() fails, it
    // has not taken the descriptor, which is then closed by hand.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    // A damaged file leaves m_replies empty, so the store starts with no replies and save()
    // overwrites the file at exit.
    if (!deserialize(file.readAll(), &m_replies))
        qCWarning(lcService) << "Dropping damaged reply cache" << m_path;
}

QByteArray KorvaneCallCache::keyOf(const QByteArray &request)
{
    return QCryptographicHash::hash(request, QCryptographicHash::Md5);
}

QByteArray &KorvaneCallCache::reply(const QByteArray &request)
{
    // operator[] inserts a null entry for an unknown request. Calling this only to look grows both
    // the map and the saved file, so plain reads use storedReply() or contains().
    return m_replies[keyOf(request)];
}

QByteArray KorvaneCallCache::storedReply(const QByteArray &request) const
{
    return m_replies.value(keyOf(request));
}

bool KorvaneCallCache::contains(const QByteArray &request) const
{
    return m_replies.contains(keyOf(request));
}

bool KorvaneCallCache::save() const
{
    if (m_path.isEmpty())
        return false;
    // Recreated with owner-only rights in case the folder was removed or its rights were widened
    // while the process ran.
    makePrivateFolder(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The temporary file is restricted before any reply is written, so the data is never readable
    // by others. The rights are set again on the final name after commit().
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(serialize(m_replies));
    if (!file.commit())
        return false;
    QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

QByteArray KorvaneCallCache::serialize(const QMap<QByteArray, QByteArray> &replies)
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // A fixed stream version keeps the file readable by any Qt version that supports that format.
    out.setVersion(QDataStream::Qt_4_8);
    out << qint32(replies.size());
    for (auto it = replies.cbegin(); it != replies.cend(); ++it)
        out << it.key() << it.value();
    return data;
}

bool KorvaneCallCache::deserialize(const QByteArray &data, QMap<QByteArray, QByteArray> *replies)
{
    replies->clear();
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_4_8);
    qint32 count = 0;
    in >> count;
    // Each entry takes at least a 16-byte key and two length fields, so a count the file
    // cannot hold is refused before any reading.
    const qint64 minimumEntry = 4 + KeyLength + 4;
    // minimumEntry is 24 bytes: a key length field, 16 key bytes and a value length field. For
    // example, a 52-byte stream can hold at most (52 − 4) / 24 = 2 entries, so a count of 3 is
    // refused at once. A 4-byte stream allows none.
    if (in.status() != QDataStream::Ok || count < 0
        || qint64(count) > (qint64(data.size()) - 4) / minimumEntry)
        return false;
    // Entries are gathered in a local map and handed over only after all of them have been read.
    // On any failure, replies stays as cleared above.
    QMap<QByteArray, QByteArray> read;
    for (qint32 i = 0; i < count; ++i) {
        QByteArray key;
        QByteArray value;
        in >> key >> value;
        if (in.status() != QDataStream::Ok || key.size() != KeyLength)
            return false;
        // A repeated key replaces the earlier value, so the last entry in the stream wins.
        read.insert(key, value);
    }
    *replies = read;
    return true;
}
