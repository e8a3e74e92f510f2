#include "fileaccess.h"

#include "deviceslog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace devices {

namespace {

void reportTooLarge(const QString &path, qint64 size)
{
    qCWarning(lcDevices).noquote() << "file over the size limit of small files, not read:" << path
                                   << QStringLiteral("(%1 bytes)").arg(size);
}

// Reads the regular file open at fd to its end, when it holds no more than the limit, into
// `bytes` (in the room it has, when it is not shared: a buffer used again is not allocated
// again). Left as they were when it is not a regular file or its size is over the limit;
// emptied when the read fails midway.
bool readOpenFile(
    int fd, const QString &path, QByteArray *bytes, qint64 limit = FileAccess::kSmallFileLimit)
{
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (st.st_size > limit) {
        reportTooLarge(path, st.st_size);
        return false;
    }
    QByteArray &read = *bytes;
    // One byte more than the file holds, so that its end shows without growing the array.
    read.resize(qsizetype(st.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        // A file that grew meanwhile is read on to its new end, up to one byte past the limit.
        if (got == read.size()) {
            if (got > limit) {
                reportTooLarge(path, got);
                read.truncate(0);
                return false;
            }
            read.resize(qMin<qint64>(got + 4096, limit + 1));
        }
        const ssize_t n = ::read(fd, read.data() + got, size_t(read.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            read.truncate(0);
            return false;
        }
        if (n == 0)
            break;
        got += n;
    }
    if (got > limit) {
        reportTooLarge(path, got);
        read.truncate(0);
        return false;
    }
    read.truncate(got);
    return true;
}

} // namespace

FileAccess::~FileAccess() = default;

bool FileAccess::isWriteProtected(const QString &path)
{
    QString existing = path;
    for (;;) {
        struct statvfs volume
        {
        };
        if (::statvfs(QFile::encodeName(existing).constData(), &volume) == 0)
            return (volume.f_flag & ST_RDONLY) != 0;
        const qsizetype slash = existing.lastIndexOf(QLatin1Char('/'));
        if (errno != ENOENT || slash < 0 || existing == QLatin1String("/"))
            return false;
        existing = slash == 0 ? QStringLiteral("/") : existing.left(slash);
    }
}

bool FileAccess::statEntry(const QString &path, struct stat *status)
{
    return ::lstat(QFile::encodeName(path).constData(), status) == 0;
}

bool FileAccess::isOwnPlainFile(const QString &path)
{
    struct stat status
    {
    };
    return statEntry(path, &status) && S_ISREG(status.st_mode) && status.st_uid == ::geteuid();
}

long FileAccess::nameMax(const QString &folder)
{
    const long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    return limit > 0 ? limit : 0;
}

qint64 FileAccess::freeSpace(const QString &path)
{
    struct statvfs volume
    {
    };
    if (::statvfs(QFile::encodeName(path).constData(), &volume) != 0)
        return -1;
    return qint64(volume.f_bavail) * qint64(volume.f_frsize);
}

bool FileAccess::readWhole(const QString &path, QByteArray *bytes)
{
    const std::unique_ptr<QIODevice> device = openRead(path);
    if (!device)
        return false;
    // A file is read from its handle, past the device's read buffer.
    auto *file = qobject_cast<QFileDevice *>(device.get());
    if (file && file->handle() >= 0)
        return readOpenFile(file->handle(), path, bytes);
    if (!device->isSequential() && device->size() > kSmallFileLimit) {
        reportTooLarge(path, device->size());
        return false;
    }
    QByteArray read = device->read(kSmallFileLimit + 1);
    if (file && file->error() != QFileDevice::NoError)
        return false;
    if (read.size() > kSmallFileLimit) {
        reportTooLarge(path, read.size());
        return false;
    }
    *bytes = std::move(read);
    return true;
}

namespace {

// Whether what stands at the name in the folder is what a write may replace: nothing, what is
// neither a plain file nor a folder (a link among them), or a plain file whose bytes `unchanged`
// takes. A folder is never replaced.
bool holdsUnchanged(
    int folder, const QByteArray &name, const QString &path, const FileAccess::Unchanged &unchanged)
{
    struct stat st
    {
    };
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode))
        return !S_ISDIR(st.st_mode);
    const int fd
        = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Records are written one after another on one thread: read into the same buffer.
    thread_local QByteArray bytes;
    const bool same = readOpenFile(fd, path, &bytes) && unchanged(bytes);
    ::close(fd);
    return same;
}

} // namespace

// A new file beside the one it replaces; renamed over it when kept, removed otherwise. One made
// without a name (no temporary given) is given a hidden name of its own only when it is kept.
class FileAccess::ReplacingFile : public QFile
{
public:
    ReplacingFile(FileAccess *access, int folder, const QByteArray &temporary,
        const QByteArray &name, const QString &path)
        : m_access(access)
        , m_folder(folder)
        , m_temporary(temporary)
        , m_name(name)
        , m_path(path)
    { }
    ~ReplacingFile() override
    {
        if (!m_finished)
            finish(false);
        ::close(m_folder);
    }

    // Renamed over the name when kept; with `unchanged`, only over what it takes
    // (finishWriteOver()).
    Finished finish(bool keep, const Unchanged *unchanged = nullptr)
    {
        if (m_finished)
            return Finished::Failed;
        m_finished = true;
        bool ok = keep && flush() && ::fsync(handle()) == 0;
        if (ok && m_temporary.isEmpty())
            ok = giveName();
        close();
        Finished result = Finished::Failed;
        if (ok) {
            m_access->nameTakenSoon(m_path);
            result = unchanged ? takeNameOver(*unchanged)
                : takeName()   ? Finished::Written
                               : Finished::Failed;
        }
        if (result != Finished::Written && !m_temporary.isEmpty())
            ::unlinkat(m_folder, m_temporary.constData(), 0);
        return result;
    }

private:
    bool takeName()
    {
        return ::renameat(m_folder, m_temporary.constData(), m_folder, m_name.constData()) == 0;
    }

    Finished takeNameOver(const Unchanged &unchanged)
    {
        const int error = m_access->swapNames(m_folder, m_temporary, m_name);
        if (error == 0) {
            // The new file has the name, what it displaced the temporary one.
            if (holdsUnchanged(m_folder, m_temporary, m_path, unchanged)) {
                ::unlinkat(m_folder, m_temporary.constData(), 0);
                return Finished::Written;
            }
            // Another program's (a folder too): swapped back, the new file going; renamed back
            // where the new file's name went meanwhile.
            const int back = m_access->swapNames(m_folder, m_temporary, m_name);
            if (back == 0 || (back == ENOENT && takeName()))
                return Finished::ChangedMeanwhile;
            keepAside();
            return Finished::Written;
        }
        // Nothing at the name, or a file system that cannot swap: what is there is looked at
        // once more, right before the rename.
        if (error != ENOENT && !holdsUnchanged(m_folder, m_name, m_path, unchanged))
            return Finished::ChangedMeanwhile;
        return takeName() ? Finished::Written : Finished::Failed;
    }

    // What another program saved, left at the temporary name when it could not be put back,
    // goes under a name of its own beside the record, which nothing here reads or removes (a
    // temporary one is removed as a leftover when the folder is next read).
    void keepAside()
    {
        QByteArray kept;
        int error = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            kept = m_name + ".kept-"
                + QByteArray::number(QRandomGenerator::global()->generate(), 16)
                      .rightJustified(8, '0');
            error = ::renameat2(m_folder, m_temporary.constData(), m_folder, kept.constData(),
                        RENAME_NOREPLACE)
                    == 0
                ? 0
                : errno;
            if (error != EEXIST)
                break;
        }
        const QString folder = m_path.left(m_path.lastIndexOf(QLatin1Char('/')) + 1);
        if (error == 0) {
            qCWarning(lcDevices).noquote()
                << "a file saved by another program as it was written "
                   "could not be put back, kept as"
                << folder + QFile::decodeName(kept) << "beside" << m_path;
        } else {
            qCWarning(lcDevices).noquote()
                << "a file saved by another program as it was written could not be put back "
                   "nor kept under a name of its own, it is left as"
                << folder + QFile::decodeName(m_temporary) << "beside" << m_path << "-"
                << qt_error_string(error);
        }
        // Never removed with the new file's temporary name.
        m_temporary.clear();
    }

    // Links the open file under a new hidden name in the folder, made exclusively.
    bool giveName()
    {
        const QByteArray open = "/proc/self/fd/" + QByteArray::number(handle());
        for (int attempt = 0; attempt < 100; ++attempt) {
            const QByteArray temporary
                = ConfinedFileAccess::temporaryName(m_name, QRandomGenerator::global()->generate());
            if (::linkat(
                    AT_FDCWD, open.constData(), m_folder, temporary.constData(), AT_SYMLINK_FOLLOW)
                == 0) {
                m_temporary = temporary;
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    FileAccess *m_access;
    int m_folder;
    QByteArray m_temporary;
    QByteArray m_name;
    QString m_path;
    bool m_finished = false;
};

// The open file as the device of a ReplacingFile; null (the file and the folder closed, a
// temporary removed) when it cannot be.
std::unique_ptr<QIODevice> FileAccess::replacingDevice(
    int folder, int fd, const QByteArray &temporary, const QByteArray &name, const QString &path)
{
    auto file = std::make_unique<ReplacingFile>(this, folder, temporary, name, path);
    if (!file->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr; // the file's destructor removes the temporary and closes the folder
    }
    return file;
}

std::unique_ptr<QIODevice> FileAccess::replaceIn(
    int folder, const QByteArray &name, const QString &path, mode_t mode, bool unnamed)
{
    struct stat old
    {
    };
    const bool exists = ::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        ::close(folder);
        return nullptr;
    }
    nameLookedAt(path);
    // A file replaced keeps its permissions, as a saved file does.
    const auto keepMode = [&](int fd) {
        if (exists && S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 07777);
    };
    // Where the system makes files without a name (and can name them later, through /proc),
    // a write cut short, the program killed among it, leaves nothing behind.
    if (unnamed && ::access("/proc/self/fd", X_OK) == 0) {
        const int fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        if (fd >= 0) {
            keepMode(fd);
            return replacingDevice(folder, fd, QByteArray(), name, path);
        }
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary
            = ConfinedFileAccess::temporaryName(name, QRandomGenerator::global()->generate());
        const int fd = ::openat(folder, temporary.constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        keepMode(fd);
        return replacingDevice(folder, fd, temporary, name, path);
    }
    ::close(folder);
    return nullptr;
}

int FileAccess::swapNames(int folder, const QByteArray &first, const QByteArray &second)
{
    return ::renameat2(folder, first.constData(), folder, second.constData(), RENAME_EXCHANGE) == 0
        ? 0
        : errno;
}

bool FileAccess::finishReplacing(QIODevice *device, bool keep)
{
    auto *file = dynamic_cast<ReplacingFile *>(device);
    return file && file->finish(keep) == Finished::Written && keep;
}

FileAccess::Finished FileAccess::finishWriteOver(QIODevice *device, const Unchanged &unchanged)
{
    if (auto *file = dynamic_cast<ReplacingFile *>(device))
        return file->finish(true, &unchanged);
    return finishWrite(device, true) ? Finished::Written : Finished::Failed;
}

LocalFileAccess *LocalFileAccess::instance()
{
    static LocalFileAccess access;
    return &access;
}

bool LocalFileAccess::isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

bool LocalFileAccess::listFolder(const QString &path, QList<Entry> *entries)
{
    QDir dir(path);
    if (!dir.exists() || !dir.isReadable())
        return false;
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries->append(Entry { info.fileName(), info.isDir() });
    }
    return true;
}

std::unique_ptr<QIODevice> LocalFileAccess::openRead(const QString &path)
{
    // Non-blocking, so that a pipe named like a book cannot hold the program; only regular
    // files are read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st
    {
    };
    auto file = std::make_unique<QFile>(path);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

bool LocalFileAccess::readWhole(const QString &path, QByteArray *bytes)
{
    // Non-blocking, so that a pipe cannot hold the program; only regular files are read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = readOpenFile(fd, path, bytes);
    ::close(fd);
    return ok;
}

LocalFileAccess::OwnFile LocalFileAccess::readOwnFile(
    const QString &path, qint64 limit, QByteArray *bytes)
{
    // Never through a link, and non-blocking, so that a pipe or a device at the name cannot hold
    // the start.
    const int fd = ::open(
        QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return OwnFile::Missing;
        struct stat entry
        {
        };
        return ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && !S_ISREG(entry.st_mode)
            ? OwnFile::NotPlain
            : OwnFile::Unreadable;
    }
    struct stat st
    {
    };
    OwnFile result = OwnFile::Unreadable;
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode))
        result = OwnFile::NotPlain;
    else if (readOpenFile(fd, path, bytes, limit))
        result = OwnFile::Read;
    ::close(fd);
    return result;
}

QString LocalFileAccess::setAside(const QString &path)
{
    const QByteArray from = QFile::encodeName(path);
    for (int number = 1; number <= 100; ++number) {
        const QString aside = number == 1 ? path + QStringLiteral(".damaged")
                                          : path + QStringLiteral(".damaged-%1").arg(number);
        const QByteArray to = QFile::encodeName(aside);
        // Nothing set aside before is ever written over.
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

FileAccess::CreateResult LocalFileAccess::createNew(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return errno == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    ::close(fd);
    return CreateResult::Created;
}

std::unique_ptr<QIODevice> LocalFileAccess::openReplace(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QByteArray name = QFile::encodeName(path.mid(slash + 1));
    if (slash < 0 || name.isEmpty() || name == "." || name == "..")
        return nullptr;
    // The folder may be reached through links (a documents folder often is); the name in it is
    // never followed.
    const QString folderPath = slash == 0 ? QStringLiteral("/") : path.left(slash);
    const int folder
        = ::open(QFile::encodeName(folderPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return nullptr;
    // A file made read-only stays as it is, as a saved file leaves it.
    struct stat old
    {
    };
    if (::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode)
        && ::faccessat(folder, name.constData(), W_OK, 0) != 0) {
        ::close(folder);
        return nullptr;
    }
    // New files are made as a saved file makes them: for everyone to read and write, as the
    // user's file mode lets them.
    return replaceIn(folder, name, path, 0666, true);
}

bool LocalFileAccess::finishWrite(QIODevice *device, bool keep)
{
    return finishReplacing(device, keep);
}

int LocalFileAccess::removeFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) == 0)
        return 0;
    return errno ? errno : EIO;
}

bool LocalFileAccess::isTransientRemoveError(int code) const
{
    return code == EACCES || code == EBUSY || code == EPERM;
}

bool LocalFileAccess::makeParentFolders(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0)
        return true;
    return QDir().mkpath(path.left(slash));
}

namespace {

VolumeRoot volumeRootOf(int folder, const char *path)
{
    struct statx status
    {
    };
    VolumeRoot root;
    if (::statx(folder, path, *path ? 0 : AT_EMPTY_PATH, STATX_INO, &status) != 0)
        return root;
    root.seen = true;
    root.device = ::makedev(status.stx_dev_major, status.stx_dev_minor);
    root.inode = status.stx_ino;
    root.mounted = (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return root;
}

QMutex &notedRootsLock()
{
    static QMutex lock;
    return lock;
}

QHash<QString, VolumeRoot> &notedRoots()
{
    static QHash<QString, VolumeRoot> roots;
    return roots;
}

// A root's place as it is noted: the copy's root is the volume list's path as it comes back
// through the volume's URL, without a trailing slash or "." steps.
QString notedPlace(const QString &root)
{
    return QDir::cleanPath(root);
}

// Whether the folder open at `held` may be the volume noticed at the root's path.
bool isNotedRoot(const QString &root, int held)
{
    VolumeRoot noted;
    {
        const QMutexLocker locker(&notedRootsLock());
        const auto found = notedRoots().constFind(notedPlace(root));
        if (found == notedRoots().constEnd())
            return true;
        noted = *found;
    }
    const VolumeRoot now = volumeRootOf(held, "");
    if (noted.mounted)
        return now.mounted;
    return now.device == noted.device && now.inode == noted.inode;
}

} // namespace

VolumeRoot volumeRootAt(const QString &root)
{
    return volumeRootOf(AT_FDCWD, QFile::encodeName(root).constData());
}

void noteVolumeRoot(const QString &root, const VolumeRoot &noted)
{
    const QMutexLocker locker(&notedRootsLock());
    if (noted.seen)
        notedRoots().insert(notedPlace(root), noted);
    else
        notedRoots().remove(notedPlace(root));
}

void forgetVolumeRoot(const QString &root)
{
    const QMutexLocker locker(&notedRootsLock());
    notedRoots().remove(notedPlace(root));
}

ConfinedFileAccess::ConfinedFileAccess(const QString &rootPath)
    : m_root(rootPath)
{
    while (m_root.size() > 1 && m_root.endsWith(QLatin1Char('/')))
        m_root.chop(1);
}

ConfinedFileAccess::~ConfinedFileAccess()
{
    if (m_held >= 0)
        ::close(m_held);
}

bool ConfinedFileAccess::holdVolume()
{
    if (m_held >= 0)
        return true;
    // Tried once: a root that could not be held is never reached by its path later either,
    // where something else may stand by then.
    if (m_holdError)
        return false;
    const int root
        = ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0 || ::fstat(root, &m_heldRoot) != 0) {
        m_holdError = errno ? errno : EIO;
        if (root >= 0)
            ::close(root);
        return false;
    }
    m_held = root;
    m_heldElsewhere = !isNotedRoot(m_root, root);
    return true;
}

bool ConfinedFileAccess::volumeWent()
{
    // Nothing at the root's place as the copy began, or a file system no longer connected.
    if (m_holdError)
        return m_holdError == ENOENT || m_holdError == ENOTDIR || m_holdError == ENOTCONN
            || m_holdError == ENODEV;
    if (m_held < 0)
        return false;
    if (m_heldElsewhere)
        return true;
    // An unmounted volume leaves the folder below its mount point at the path; a folder moved
    // away leaves nothing, or another one.
    struct stat now
    {
    };
    return ::stat(QFile::encodeName(m_root).constData(), &now) != 0
        || now.st_dev != m_heldRoot.st_dev || now.st_ino != m_heldRoot.st_ino;
}

bool ConfinedFileAccess::mayMake()
{
    if (m_holdError) {
        errno = m_holdError;
        return false;
    }
    if (!volumeWent())
        return true;
    errno = ENODEV;
    return false;
}

namespace {

const char kTemporaryMark[] = "vellox-copy-";

} // namespace

QByteArray ConfinedFileAccess::temporaryName(const QByteArray &name, quint32 number)
{
    return '.' + name + '.' + kTemporaryMark
        + QByteArray::number(number, 16).rightJustified(8, '0');
}

bool ConfinedFileAccess::isTemporaryName(const QString &fileName, QString *name)
{
    static const QRegularExpression shape(
        QStringLiteral("^\\.(.+)\\.%1[0-9a-f]{8}$").arg(QLatin1String(kTemporaryMark)));
    const QRegularExpressionMatch match = shape.match(fileName);
    if (!match.hasMatch())
        return false;
    if (name)
        *name = match.captured(1);
    return true;
}

bool ConfinedFileAccess::holds(const QString &path) const
{
    QList<QByteArray> names;
    return split(path, &names);
}

bool ConfinedFileAccess::rootHolds(const QString &root, const QString &path)
{
    return ConfinedFileAccess(root).holds(path);
}

bool ConfinedFileAccess::split(const QString &path, QList<QByteArray> *names) const
{
    if (m_root.isEmpty() || !path.startsWith(m_root))
        return false;
    const QString rest = path.mid(m_root.size());
    if (!rest.isEmpty() && !rest.startsWith(QLatin1Char('/')) && m_root != QLatin1String("/"))
        return false;
    for (const QString &name : rest.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            return false;
        names->append(QFile::encodeName(name));
    }
    return true;
}

int ConfinedFileAccess::openFolder(
    const QList<QByteArray> &names, qsizetype count, bool create) const
{
    // The root itself may be reached through links (where the system mounts volumes); nothing
    // below it is. A root held is opened anew, so that a listing has its own place in it.
    int folder = m_held >= 0
        ? ::openat(m_held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
        : ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; i < count && folder >= 0; ++i) {
        if (create)
            ::mkdirat(folder, names.at(i).constData(), 0777);
        const int next = ::openat(
            folder, names.at(i).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        ::close(folder);
        errno = error;
        folder = next;
    }
    return folder;
}

bool ConfinedFileAccess::isFolder(const QString &path)
{
    QList<QByteArray> names;
    if (!split(path, &names))
        return false;
    const int folder = openFolder(names, names.size(), false);
    if (folder < 0)
        return false;
    ::close(folder);
    return true;
}

bool ConfinedFileAccess::listFolder(const QString &path, QList<Entry> *entries)
{
    QList<QByteArray> names;
    if (!split(path, &names))
        return false;
    const int folder = openFolder(names, names.size(), false);
    if (folder < 0)
        return false;
    DIR *dir = ::fdopendir(folder);
    if (!dir) {
        ::close(folder);
        return false;
    }
    while (const dirent *entry = ::readdir(dir)) {
        if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
            continue;
        bool isDir = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st
            {
            };
            isDir = ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0
                && S_ISDIR(st.st_mode);
        }
        entries->append(Entry { QFile::decodeName(entry->d_name), isDir });
    }
    ::closedir(dir);
    return true;
}

std::unique_ptr<QIODevice> ConfinedFileAccess::openRead(const QString &path)
{
    QList<QByteArray> names;
    if (!split(path, &names) || names.isEmpty())
        return nullptr;
    const int folder = openFolder(names, names.size() - 1, false);
    if (folder < 0)
        return nullptr;
    // Non-blocking, so that a pipe on the volume cannot hold the program; only files are read.
    const int fd = ::openat(
        folder, names.constLast().constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ::close(folder);
    if (fd < 0)
        return nullptr;
    struct stat st
    {
    };
    auto file = std::make_unique<QFile>();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || !file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

FileAccess::CreateResult ConfinedFileAccess::createNew(const QString &path)
{
    QList<QByteArray> names;
    if (!split(path, &names) || names.isEmpty() || !mayMake())
        return CreateResult::Failed;
    const int folder = openFolder(names, names.size() - 1, false);
    if (folder < 0)
        return CreateResult::Failed;
    const int fd = ::openat(folder, names.constLast().constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    const int error = errno;
    ::close(folder);
    if (fd < 0)
        return error == EEXIST ? CreateResult::Exists : CreateResult::Failed;
    ::close(fd);
    return CreateResult::Created;
}

std::unique_ptr<QIODevice> ConfinedFileAccess::openReplace(const QString &path)
{
    QList<QByteArray> names;
    if (!split(path, &names) || names.isEmpty() || !mayMake())
        return nullptr;
    const int folder = openFolder(names, names.size() - 1, false);
    if (folder < 0)
        return nullptr;
    return replaceIn(folder, names.constLast(), path, 0644, false);
}

bool ConfinedFileAccess::finishWrite(QIODevice *device, bool keep)
{
    // A file written onto a volume that went is not given its name there.
    if (keep && !mayMake()) {
        finishReplacing(device, false);
        return false;
    }
    return finishReplacing(device, keep);
}

int ConfinedFileAccess::removeFile(const QString &path)
{
    QList<QByteArray> names;
    if (!split(path, &names) || names.isEmpty())
        return EINVAL;
    const int folder = openFolder(names, names.size() - 1, false);
    if (folder < 0)
        return errno ? errno : EIO;
    // A link goes itself; what it points at stays.
    const int result = ::unlinkat(folder, names.constLast().constData(), 0);
    const int error = errno;
    ::close(folder);
    if (result == 0)
        return 0;
    return error ? error : EIO;
}

bool ConfinedFileAccess::statEntry(const QString &path, struct stat *status)
{
    QList<QByteArray> names;
    if (!split(path, &names))
        return false;
    if (names.isEmpty())
        return ::stat(QFile::encodeName(m_root).constData(), status) == 0;
    const int folder = openFolder(names, names.size() - 1, false);
    if (folder < 0)
        return false;
    const bool found
        = ::fstatat(folder, names.constLast().constData(), status, AT_SYMLINK_NOFOLLOW) == 0;
    ::close(folder);
    return found;
}

bool ConfinedFileAccess::isTransientRemoveError(int code) const
{
    return code == EACCES || code == EBUSY || code == EPERM;
}

bool ConfinedFileAccess::makeParentFolders(const QString &path)
{
    QList<QByteArray> names;
    if (!split(path, &names) || names.isEmpty() || !mayMake())
        return false;
    const int folder = openFolder(names, names.size() - 1, true);
    if (folder < 0)
        return false;
    ::close(folder);
    return true;
}

namespace {

QMutex &makerLock()
{
    static QMutex lock;
    return lock;
}

VolumeAccessMaker &maker()
{
    static VolumeAccessMaker made;
    return made;
}

} // namespace

std::unique_ptr<FileAccess> volumeAccess(const QString &root)
{
    VolumeAccessMaker make;
    {
        const QMutexLocker locker(&makerLock());
        make = maker();
    }
    if (make)
        return make(root);
    return std::make_unique<ConfinedFileAccess>(root);
}

void setVolumeAccessMaker(VolumeAccessMaker made)
{
    const QMutexLocker locker(&makerLock());
    maker() = std::move(made);
}

} // namespace devices
