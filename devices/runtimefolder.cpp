/*
 * Checks, makes and opens folders for this user's runtime state, and tells whether a socket file
 * or a connected peer belongs to this user. PrivateFolder can make the missing folders, then opens
 * the folder without following a final link and checks the open descriptor's type, owner and mode.
 * It then walks up from the real path the kernel reports, checking each folder above with
 * folderTrustRefusal. The descriptor is kept only when every check passed, and entryPath builds
 * entry names from it. userRuntimeFolder tries $XDG_RUNTIME_DIR first, then a folder it makes
 * under the user's data location.
 */
#include "runtimefolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devices {

namespace {

// A folder above runtime state.
QString ancestorRefusal(const QString &path, const struct stat &info)
{
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    const QString why = folderTrustRefusal(info.st_mode, info.st_uid);
    // An empty reason means the folder is trusted and is passed on unchanged; otherwise the path
    // is put in front, as in "/home is writable by others".
    return why.isEmpty() ? why : path + QLatin1Char(' ') + why;
}

// Makes the missing folders of the path, each for the user alone.
void makeFolders(const QString &path)
{
    QStringList missing;
    QString current = QDir::cleanPath(path);
    // The walk stops at the first name that exists (lstat succeeds, even on a link or a file) or
    // at "/". For "/a/b/c" with only /a present, missing becomes [/a/b, /a/b/c], so each parent is
    // made before its child.
    while (!current.isEmpty() && current != QLatin1String("/")) {
        struct stat info
        {
        };
        if (::lstat(QFile::encodeName(current).constData(), &info) == 0)
            break;
        missing.prepend(current);
        current = QFileInfo(current).path();
    }
    for (const QString &folder : std::as_const(missing)) {
        // EEXIST is tolerated because the folder may have been made in the meantime. Any other
        // failure stops here, and the open in the constructor then reports the error.
        if (::mkdir(QFile::encodeName(folder).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return;
    }
}

// The real path of an open file, from the kernel.
QString openPath(int fd)
{
    char buffer[PATH_MAX + 1];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    // readlink writes no terminator, so n is used as the length. One byte of the buffer is held
    // back.
    const ssize_t n = ::readlink(link.constData(), buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return QString();
    return QFile::decodeName(QByteArray(buffer, int(n)));
}

} // namespace

QString folderTrustRefusal(quint32 mode, quint32 owner)
{
    // Owner 0 (root) is accepted alongside this user.
    if (owner != 0 && owner != quint32(::getuid()))
        return QStringLiteral("belongs to another user");
    // A folder that group or others can write passes only with the sticky bit set, as /tmp does
    // with mode 01777.
    if ((mode & (S_IWGRP | S_IWOTH)) && !(mode & S_ISVTX))
        return QStringLiteral("is writable by others");
    return QString();
}

PrivateFolder::PrivateFolder(const QString &path, bool create)
    : m_path(QDir::cleanPath(path))
{
    // The given path is tested, not the cleaned one. m_path is set either way.
    if (path.isEmpty() || !QDir::isAbsolutePath(path)) {
        m_refusal = QStringLiteral("not an absolute path");
        return;
    }
    if (create)
        makeFolders(m_path);
    // O_NOFOLLOW makes a final link fail with ELOOP, and O_DIRECTORY makes a non-folder fail with
    // ENOTDIR. Folders earlier in the path can still be links, which is why the walk over the
    // folders above starts from the real path.
    const int fd = ::open(
        QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        m_refusal = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("not a folder (or a link)")
                                                       : QString::fromLocal8Bit(::strerror(errno));
        return;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) {
        m_refusal = QStringLiteral("not a folder");
    } else if (info.st_uid != ::getuid()) {
        m_refusal = QStringLiteral("belongs to another user");
    } else if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        m_refusal = QStringLiteral("open to group or others");
    } else {
        // Every folder above the one really opened.
        const QString real = openPath(fd);
        if (real.isEmpty() || !real.startsWith(QLatin1Char('/')))
            m_refusal = QStringLiteral("its place cannot be told");
        else
            m_realPath = real;
        // The loop runs only while there is no refusal, so an unknown real path never enters it.
        // The break at "/" ends the walk: for "/run/user/1000/app" it checks /run/user/1000,
        // /run/user, /run and then /.
        for (QString above = QFileInfo(real).path(); m_refusal.isEmpty();
             above = QFileInfo(above).path()) {
            struct stat up
            {
            };
            if (::lstat(QFile::encodeName(above).constData(), &up) != 0)
                m_refusal = QStringLiteral("%1 cannot be looked at").arg(above);
            else
                m_refusal = ancestorRefusal(above, up);
            if (above == QLatin1String("/"))
                break;
        }
    }
    // On refusal the descriptor is closed and m_fd stays -1, so isValid() is false.
    if (!m_refusal.isEmpty()) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

PrivateFolder::~PrivateFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

PrivateFolder::PrivateFolder(PrivateFolder &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_realPath(std::move(other.m_realPath))
    , m_refusal(std::move(other.m_refusal))
    , m_fd(other.m_fd)
{
    // The moved-from object gives up the descriptor, so only one object ever closes it.
    other.m_fd = -1;
}

PrivateFolder &PrivateFolder::operator=(PrivateFolder &&other) noexcept
{
    if (this != &other) {
        // The descriptor held now is closed before the other's is taken, so it does not leak.
        if (m_fd >= 0)
            ::close(m_fd);
        m_path = std::move(other.m_path);
        m_realPath = std::move(other.m_realPath);
        m_refusal = std::move(other.m_refusal);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

QString PrivateFolder::entryPath(const QString &name) const
{
    if (m_fd < 0)
        return QString();
    // The folders checked are those above where the folder really is: the path it was given
    // may pass through others (links), which could lead elsewhere by the time it is used.
    const QString direct = m_realPath + QLatin1Char('/') + name;
    // The limit applies to the encoded byte length. The longer /proc/self/fd form works only in
    // this process and only while m_fd stays open.
    if (QFile::encodeName(direct).size() <= kMaxSocketPath)
        return direct;
    return QStringLiteral("/proc/self/fd/%1/%2").arg(m_fd).arg(name);
}

QString privateFolderRefusal(const QString &path)
{
    // With create false, checking never makes a folder, and the temporary closes its descriptor on
    // return.
    return PrivateFolder(path, false).refusal();
}

QString userRuntimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // $XDG_RUNTIME_DIR is only checked, never made; a value that fails the checks falls through to
    // the data folder.
    if (!runtime.isEmpty() && privateFolderRefusal(runtime).isEmpty())
        return QDir::cleanPath(runtime);
    QString base = qEnvironmentVariable("APPDATA");
    const QFileInfo baseInfo(base);
    // $APPDATA is used only when it names an existing, writable folder.
    if (base.isEmpty() || !baseInfo.isDir() || !baseInfo.isWritable())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return QString();
    // create defaults to true, so the folder is made and must then pass every check; otherwise the
    // result is empty.
    const PrivateFolder folder(base + QStringLiteral("/NimboSkyshelf/PC/run"));
    return folder.isValid() ? folder.path() : QString();
}

bool isOwnSocket(const QString &path)
{
    struct stat info
    {
    };
    // lstat is used, so a link that points to a socket does not count.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISSOCK(info.st_mode)
        && info.st_uid == ::getuid();
}

bool peerIsThisUser(qintptr socketDescriptor)
{
    struct ucred credentials
    {
    };
    socklen_t size = sizeof(credentials);
    const int fd = int(socketDescriptor);
    // SO_PEERCRED reports the peer's credentials for this connection. A bad descriptor or a
    // failing call counts as another user.
    if (fd < 0 || ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == ::getuid();
}

} // namespace devices
