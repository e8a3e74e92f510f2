#include "singleinstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellox {

namespace {

// Nobody but root or this user can change what the folder holds; in a sticky folder (such as
// /tmp) nobody can move or remove what is not theirs.
bool trustedAbove(const struct stat &info)
{
    return S_ISDIR(info.st_mode) && (info.st_uid == 0 || info.st_uid == ::getuid())
        && (!(info.st_mode & (S_IWGRP | S_IWOTH)) || (info.st_mode & S_ISVTX));
}

// Where the folder open as `fd` really lies, with no link on the way.
QString realPath(int fd)
{
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof(buffer) - 1);
    if (n <= 0 || buffer[0] != '/')
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

// The folder, when it is a folder (not a link) of this user alone and every folder above where
// it lies is root's or this user's and closed to others: where it really lies. Else empty.
QString privateFolder(const QString &path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return QString();
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return QString();
    struct stat info
    {
    };
    QString real;
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        real = realPath(fd);
    ::close(fd);
    for (QString above = QFileInfo(real).path(); !real.isEmpty(); above = QFileInfo(above).path()) {
        struct stat up
        {
        };
        if (::lstat(QFile::encodeName(above).constData(), &up) != 0 || !trustedAbove(up))
            return QString();
        if (above == QLatin1String("/"))
            break;
    }
    return real;
}

// Makes the folder and its missing parents, each for this user alone.
void makeFolders(const QString &path)
{
    QStringList missing;
    for (QString folder = QDir::cleanPath(path); folder != QLatin1String("/");
         folder = QFileInfo(folder).path()) {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(folder).constData(), &info) == 0)
            break;
        missing.prepend(folder);
    }
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return;
    }
}

// The updater's "run" folder below the given data folder, made for this user alone when missing;
// empty when it is not a private folder (the data folder is open to others, say).
QString privateRunFolder(const QString &data)
{
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        return QString();
    const QString folder = data + QStringLiteral("/VelloxUpdater/run");
    makeFolders(folder);
    return privateFolder(folder);
}

QString lockFolder()
{
    if (const QString runtime = privateFolder(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        !runtime.isEmpty())
        return runtime;
    // The program's data folder, which it hands down to the updater as "APPDATA", when that names
    // a usable folder (as the program decides) where the lock can be private; else the user's data
    // folder.
    const QString appData = qEnvironmentVariable("APPDATA");
    const QFileInfo appDataInfo(appData);
    if (!appData.isEmpty() && QDir::isAbsolutePath(appData) && appDataInfo.isDir()
        && appDataInfo.isReadable() && appDataInfo.isWritable()) {
        if (const QString folder = privateRunFolder(appData); !folder.isEmpty())
            return folder;
    }
    return privateRunFolder(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
}

} // namespace

SingleInstance::SingleInstance(const QString &keyPath)
{
    QString canonical = QFileInfo(keyPath).canonicalFilePath();
    if (canonical.isEmpty())
        canonical = QFileInfo(keyPath).absoluteFilePath();
    const QString folder = lockFolder();
    if (folder.isEmpty()) {
        qWarning("No private folder for the updater's lock: runs are not kept apart");
        return;
    }
    const QByteArray key
        = QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    m_path = QDir(folder).filePath(
        QStringLiteral("VelloxUpdater-%1.lock").arg(QString::fromLatin1(key)));
    m_lock = std::make_unique<QLockFile>(m_path);
    // Held as long as its process lives, however long a download or an install takes.
    m_lock->setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryLock(int waitMilliseconds)
{
    if (!m_lock)
        return true;
    // Asked every tenth of a second: the lock file's own waiting sleeps longer and longer.
    const QDeadlineTimer deadline(waitMilliseconds);
    while (!m_lock->tryLock(0)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(quint64(qBound(qint64(1), deadline.remainingTime(), qint64(100))));
    }
    return true;
}

void SingleInstance::unlock()
{
    if (m_lock)
        m_lock->unlock();
}

} // namespace vellox
