#include "fileaccess.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace devices {

FileAccess::~FileAccess() = default;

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
    auto file = std::make_unique<QFile>(path);
    if (QFileInfo(path).isDir() || !file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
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
    if (QFileInfo(path).isDir())
        return nullptr;
    auto file = std::make_unique<QSaveFile>(path);
    // QSaveFile keeps the permissions of the file it replaces.
    if (!file->open(QIODevice::WriteOnly))
        return nullptr;
    return file;
}

bool LocalFileAccess::finishWrite(QIODevice *device, bool keep)
{
    auto *file = qobject_cast<QSaveFile *>(device);
    if (!file)
        return false;
    if (!keep) {
        file->cancelWriting();
        file->commit(); // discards the temporary file
        return false;
    }
    return file->commit();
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
