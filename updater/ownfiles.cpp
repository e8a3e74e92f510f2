// The updater's own files, read and written as plain files at their names only.
#include "ownfiles.h"

#include "updaterlog.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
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

const QLatin1String kNewMark(".vellox-new-");
constexpr int kNewDigits = 8;

// The hidden name a file is written under before it is renamed to its own.
QString newFileName(const QString &name)
{
    return QLatin1Char('.') + name + kNewMark
        + QStringLiteral("%1").arg(
            QRandomGenerator::system()->generate(), kNewDigits, 16, QLatin1Char('0'));
}

// A write of the file that was cut off (the run killed before its rename) leaves its new file
// under the hidden name: the next write of the same file clears it away. No two runs write the
// same file at once, so none of these is still being written. Only plain files of this user under
// exactly that name are removed.
void removeCutOffWrites(const QString &folder, const QString &name)
{
    const QString prefix = QLatin1Char('.') + name + kNewMark;
    const QStringList entries
        = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        const QString digits = entry.mid(prefix.size());
        if (!entry.startsWith(prefix) || digits.size() != kNewDigits
            || !std::all_of(digits.cbegin(), digits.cend(),
                [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); }))
            continue;
        const QByteArray native = QFile::encodeName(folder + QLatin1Char('/') + entry);
        struct stat info
        {
        };
        if (::lstat(native.constData(), &info) == 0 && S_ISREG(info.st_mode)
            && info.st_uid == ::getuid() && ::unlink(native.constData()) == 0)
            logLine(QStringLiteral("Removed %1, left by a write that was cut off")
                        .arg(QFile::decodeName(native)));
    }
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
    QString told;
    const bool free = setAsideUnlessPlain(path, &told);
    if (!told.isEmpty())
        logWarning(told);
    return free;
}

bool setAsideUnlessPlain(const QString &path, QString *told)
{
    told->clear();
    struct stat entry
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &entry) != 0)
        return errno == ENOENT;
    if (S_ISREG(entry.st_mode))
        return true;
    return setAside(path,
        kindOf(entry.st_mode) + QStringLiteral(", not a plain file of the updater's own"), told);
}

bool setAside(const QString &path, const QString &what, QString *told)
{
    const QString aside = moveAside(path);
    if (aside.isEmpty()) {
        *told = QStringLiteral("%1 is %2, and cannot be set aside: %3.")
                    .arg(path, what, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    *told = QStringLiteral("%1 is %2; set aside as %3.").arg(path, what, aside);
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
    removeCutOffWrites(folder, name);
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = QFile::encodeName(folder + QLatin1Char('/') + newFileName(name));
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
