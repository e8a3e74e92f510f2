#include "fileaccess.h"

#include "deviceslog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

} // namespace devices
