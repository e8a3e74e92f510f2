// The access to a reader's volume: everything below its root, reached from the root held open,
// and the roots noted as the volumes were noticed.

#include "fileaccess.h"

#include "deviceslog.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace devices {

namespace {

// Reads the device and inode of `path`, taken relative to the open folder `folder`. An empty path
// makes statx describe the folder itself (AT_EMPTY_PATH). Whether the entry is a mount root comes
// from STATX_ATTR_MOUNT_ROOT. If statx fails, the result keeps seen false.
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

// Guards the map of noted roots. Every reader and writer of notedRoots() locks it first.
QMutex &notedRootsLock()
{
    static QMutex lock;
    return lock;
}

// Maps a cleaned root path to the VolumeRoot recorded when the volume was noticed. It is shared by
// all ConfinedFileAccess objects in the process.
QHash<QString, VolumeRoot> &notedRoots()
{
    static QHash<QString, VolumeRoot> roots;
    return roots;
}

// A root's place as it is noted: the copy's root is the volume list's path as it comes back
// through the volume's URL, without a trailing slash or "." steps.
QString notedPlace(const QString &root)
{
    // For example, "/media/r/./" and "/media/r/" both become "/media/r", so noting and looking up
    // agree on one key.
    return QDir::cleanPath(root);
}

// Whether the folder open at `held` may be the volume noticed at the root's path.
bool isNotedRoot(const QString &root, int held)
{
    // Only the lookup holds the lock; the statx on the held folder runs after it is released. A
    // root with no note counts as a match.
    VolumeRoot noted;
    {
        const QMutexLocker locker(&notedRootsLock());
        const auto found = notedRoots().constFind(notedPlace(root));
        if (found == notedRoots().constEnd())
            return true;
        noted = *found;
    }
    const VolumeRoot now = volumeRootOf(held, "");
    // If the note says the root was a mount point, the held folder only has to be a mount root
    // too; device and inode are not compared.
    if (noted.mounted)
        return now.mounted;
    return now.device == noted.device && now.inode == noted.inode;
}

} // namespace

// An absolute root ignores AT_FDCWD; a relative one is taken from the working folder.
VolumeRoot volumeRootAt(const QString &root)
{
    return volumeRootOf(AT_FDCWD, QFile::encodeName(root).constData());
}

// A record that was not seen removes any older note. Later holds are then not judged against a
// stale device and inode.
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

// Trailing slashes are stripped but a lone "/" is kept, so "/media/r//" becomes "/media/r".
// split() relies on this form.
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

// This is idempotent. The first call opens the root and records its fstat in m_heldRoot. It then
// checks the folder against the noted root. A failure is cached in m_holdError and makes every
// later call fail.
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
        // errno is mapped to EIO when it reads 0, so the cached error is always nonzero and later
        // checks see it as set.
        m_holdError = errno ? errno : EIO;
        if (root >= 0)
            ::close(root);
        return false;
    }
    m_held = root;
    m_heldElsewhere = !isNotedRoot(m_root, root);
    return true;
}

// This is true when the volume could not be held for a missing-path or disconnect reason, when the
// held folder did not match the noted root, or when the path now names another folder. A volume
// that was never held counts as not gone.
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
    // The current stat of the root path is compared with the held one. A failed stat or a
    // different device/inode pair means the folder at the path is no longer the held one.
    return ::stat(QFile::encodeName(m_root).constData(), &now) != 0
        || now.st_dev != m_heldRoot.st_dev || now.st_ino != m_heldRoot.st_ino;
}

// This is the gate before every write. A cached hold error is passed on in errno as it was. A
// volume that went is reported as ENODEV.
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

// The name is the original name with a leading dot, then the mark, then the number as 8 lowercase
// hex digits. For example, "book.epub" with 255 ends in "000000ff". A quint32 never needs more
// than 8 digits, so nothing is cut.
QByteArray ConfinedFileAccess::temporaryName(const QByteArray &name, quint32 number)
{
    return '.' + name + '.' + kTemporaryMark
        + QByteArray::number(number, 16).rightJustified(8, '0');
}

// The pattern accepts exactly the shape temporaryName() builds, lowercase hex only. The greedy
// group keeps dots inside the name, so the captured text is the original name.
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

// This only checks the path's text against the root; nothing on disk is touched.
bool ConfinedFileAccess::holds(const QString &path) const
{
    QList<QByteArray> names;
    return split(path, &names);
}

bool ConfinedFileAccess::rootHolds(const QString &root, const QString &path)
{
    return ConfinedFileAccess(root).holds(path);
}

// Take root "/media/r": "/media/r/a//b" gives ["a","b"], and "/media/r" gives no names.
// "/media/rx" is refused because the rest lacks a leading '/'. With root "/", "/a" passes. Any "."
// or ".." step refuses the whole path.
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

// Each of the first `count` names is opened relative to the folder before it, with O_NOFOLLOW, so
// a link below the root stops the walk. Each parent is closed once its child is open. The result
// is -1 on failure, with errno from the failing openat.
int ConfinedFileAccess::openFolder(
    const QList<QByteArray> &names, qsizetype count, bool create) const
{
    // The root itself may be reached through links (where the system mounts volumes); nothing
    // below it is. A root held is opened anew, so that a listing has its own place in it.
    int folder = m_held >= 0
        ? ::openat(m_held, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
        : ::open(QFile::encodeName(m_root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; i < count && folder >= 0; ++i) {
        // The mkdirat result is ignored: a folder that already exists is fine, and the following
        // openat decides whether the step succeeds.
        if (create)
            ::mkdirat(folder, names.at(i).constData(), 0777);
        const int next = ::openat(
            folder, names.at(i).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close() may overwrite errno, so the openat error is saved and restored for the caller.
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

// fdopendir takes over the folder descriptor, so closedir releases it. Entries come in readdir
// order.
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
        // On file systems that leave d_type unknown, fstatat is used without following links. A
        // link to a folder is then listed as not a folder, matching what d_type reports.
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

// The parent folders are walked, then the last name is opened without following links. Non-folder
// types other than regular files are refused after opening. The returned QFile owns the
// descriptor.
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

// O_CREAT|O_EXCL makes an existing name, including a link, report Exists rather than be opened.
// The new file is left empty and closed.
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
    // errno is saved before close() so the EEXIST check sees the openat error.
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
    // The parent folder descriptor opened here is passed to replaceIn along with the last name and
    // the full path.
    return replaceIn(folder, names.constLast(), path, 0644, false);
}

// When keep is asked but the volume went, the written data is discarded and the result is false
// whatever finishReplacing reports.
bool ConfinedFileAccess::finishWrite(QIODevice *device, bool keep)
{
    // A file written onto a volume that went is not given its name there.
    if (keep && !mayMake()) {
        finishReplacing(device, false);
        return false;
    }
    return finishReplacing(device, keep);
}

// This returns 0 or an errno code. A path outside the root, or the root itself, gives EINVAL.
// Flags of 0 make unlinkat refuse folders.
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

// The root itself is statted through its path, following links. Entries below the root are statted
// without following links, so a link reports itself.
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

// These error codes mark a failed removal as one that may succeed when tried again.
bool ConfinedFileAccess::isTransientRemoveError(int code) const
{
    return code == EACCES || code == EBUSY || code == EPERM;
}

// All parents of the last name are created and walked in turn; the last name itself is never made.
// Folders get mode 0777, narrowed by the umask.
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

// This holds the replaceable factory; an empty one means ConfinedFileAccess is used.
VolumeAccessMaker &maker()
{
    static VolumeAccessMaker made;
    return made;
}

} // namespace

std::unique_ptr<FileAccess> volumeAccess(const QString &root)
{
    // The factory is copied under the lock and called after the lock is released. A factory may
    // then call setVolumeAccessMaker without locking the non-recursive mutex twice.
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
