// The updater's own files, read and written as plain files at their names only.
#include "ownfiles.h"

#include "updaterlog.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vellox::ownfiles {

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISLNK(mode))
        return QStringLiteral("a link");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    return QStringLiteral("a device");
}

// The first free name of "path.damaged", "path.damaged-2" ... that what stands at the path was
// renamed to; empty when it could not be. Nothing set aside before is written over. The program
// sets its own files aside under the same names (the updater shares no code with it).
QString moveAside(const QString &path)
{
    const QByteArray from = QFile::encodeName(path);
    for (int number = 1; number <= 100; ++number) {
        const QString aside = number == 1 ? path + QStringLiteral(".damaged")
                                          : path + QStringLiteral(".damaged-%1").arg(number);
        const QByteArray to = QFile::encodeName(aside);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE)
            == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return QString();
        // A file system that cannot rename without replacing.
        struct stat entry
        {
        };
        if (::lstat(to.constData(), &entry) == 0)
            continue;
        return errno == ENOENT && ::rename(from.constData(), to.constData()) == 0 ? aside
                                                                                  : QString();
    }
    return QString();
}

} // namespace

bool writeAll(int fd, const QByteArray &data)
{
    const char *at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, at, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

int openPlain(const QString &path)
{
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

QByteArray read(const QString &path, qint64 limit, Read *status)
{
    Read result = Read::Failed;
    QByteArray data;
    const int fd = openPlain(path);
    if (fd >= 0) {
        QFile file;
        if (file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
            data = file.read(limit);
            if (file.error() == QFileDevice::NoError)
                result = Read::Done;
            else
                data.clear();
        }
        file.close();
        ::close(fd);
    } else {
        struct stat entry
        {
        };
        if (::lstat(QFile::encodeName(path).constData(), &entry) != 0) {
            if (errno == ENOENT)
                result = Read::Missing;
        } else if (!S_ISREG(entry.st_mode)) {
            setAsideUnlessPlain(path);
            result = Read::NotPlain;
        }
    }
    if (status)
        *status = result;
    return data;
}

bool setAsideUnlessPlain(const QString &path)
{
    struct stat entry
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return errno == ENOENT;
    if (S_ISREG(entry.st_mode))
        return true;
    const QString aside = moveAside(path);
    if (aside.isEmpty()) {
        logWarning(
            QStringLiteral("%1 is %2, not a plain file of the updater's own, and cannot be "
                           "set aside: %3.")
                .arg(path, kindOf(entry.st_mode), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    logWarning(QStringLiteral("%1 is %2, not a plain file of the updater's own; set aside as %3.")
                   .arg(path, kindOf(entry.st_mode), aside));
    return true;
}

bool isPlainFile(const QString &path)
{
    struct stat entry
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISREG(entry.st_mode);
}

bool clear(const QString &path)
{
    return setAsideUnlessPlain(path)
        && (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT);
}

bool write(const QString &path, const QByteArray &data)
{
    if (!setAsideUnlessPlain(path))
        return false;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QString folder = slash < 0 ? QStringLiteral(".") : path.left(qMax<qsizetype>(slash, 1));
    const QString name = path.mid(slash + 1);
    // A new file of its own under a hidden name, renamed over the name once it is whole: what
    // stands at the name then is replaced, never written through.
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(
            QStringLiteral("%1/.%2.vellox-new-%3")
                .arg(folder, name)
                .arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0')));
        fd = ::open(
            temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool written = writeAll(fd, data) && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written && ::rename(temporary.constData(), QFile::encodeName(path).constData()) == 0)
        return true;
    ::unlink(temporary.constData());
    return false;
}

} // namespace vellox::ownfiles
