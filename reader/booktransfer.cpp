#include "booktransfer.h"

#include "devicemanager.h"
#include "fileaccess.h"
#include "readerlog.h"
#include "urlpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr qint64 kChunkSize = 256 * 1024;

BookTransfer::AccessFactory &accessFactory()
{
    static BookTransfer::AccessFactory factory;
    return factory;
}

} // namespace

const QList<QChar> &BookTransfer::forbiddenCharacters()
{
    static const QList<QChar> list { QChar(0x2F), QChar(0x5C), QChar(0x3F), QChar(0x25),
        QChar(0x2A), QChar(0x3A), QChar(0x7C), QChar(0x22), QChar(0x3C), QChar(0x3E), QChar(0x23),
        QChar(0x2C), QChar(0x7E), QChar(0x60), QChar(0x21), QChar(0x24), QChar(0x40), QChar(0x3B),
        QChar(0x27) };
    return list;
}

QString BookTransfer::sanitizeFileName(const QString &name)
{
    const QList<QChar> &forbidden = forbiddenCharacters();
    QString result = name;
    for (qsizetype i = result.size() - 1; i >= 0; --i) {
        if (forbidden.contains(result.at(i)))
            result.remove(i, 1);
    }
    return result;
}

QString BookTransfer::targetFileName(const QString &title, const QString &localFile)
{
    const QFileInfo local(localFile);
    if (title.isEmpty())
        return sanitizeFileName(local.fileName());
    return sanitizeFileName(title + QLatin1Char('.') + local.suffix());
}

void BookTransfer::setAccessFactory(AccessFactory factory)
{
    accessFactory() = std::move(factory);
}

std::unique_ptr<devices::FileAccess> BookTransfer::accessFor(const QString &root)
{
    if (accessFactory())
        return accessFactory()(root);
    return std::make_unique<devices::ConfinedFileAccess>(root);
}

bool BookTransfer::folders(Device *device, QString *root, QString *folder)
{
    if (!device)
        return false;
    const DevicePartition partition = device->partition(0);
    if (!partition.valid)
        return false;
    const devices::NativePath rootPath = devices::nativePathForUrl(partition.rootUrl);
    const devices::NativePath folderPath = devices::nativePathForUrl(partition.docFolderUrl);
    if (rootPath.kind != devices::NativePath::Local || folderPath.kind != devices::NativePath::Local
        || rootPath.path.isEmpty() || folderPath.path.isEmpty())
        return false;
    *root = rootPath.path;
    *folder = QDir::cleanPath(folderPath.path);
    return true;
}

QString BookTransfer::targetPath(Device *device, const QString &fileName)
{
    QString root;
    QString folder;
    if (fileName.isEmpty() || !folders(device, &root, &folder))
        return QString();
    const QString target = folder + QLatin1Char('/') + fileName;
    // The folder a device names for its books must lie on the device.
    std::unique_ptr<devices::FileAccess> access = accessFor(root);
    if (!access->makeParentFolders(target)) {
        qCWarning(lcReader) << "No document folder on the device:" << folder;
        return QString();
    }
    return target;
}

bool BookTransfer::copyToDevice(
    Device *device, const QString &localFile, const QString &target, QString *error)
{
    QString root;
    QString folder;
    if (!folders(device, &root, &folder)) {
        *error = tr("The device has no storage for books.");
        return false;
    }
    std::unique_ptr<devices::FileAccess> access = accessFor(root);
    return copyFile(localFile, access.get(), target, error);
}

bool BookTransfer::copyFile(
    const QString &localFile, devices::FileAccess *access, const QString &target, QString *error)
{
    QFile source(localFile);
    if (!source.open(QIODevice::ReadOnly)) {
        *error = tr("The book cannot be read: %1").arg(source.errorString());
        return false;
    }
    std::unique_ptr<QIODevice> out = access->openReplace(target);
    if (!out) {
        *error = tr("The book cannot be written to the device.");
        return false;
    }
    QByteArray chunk;
    while (!source.atEnd()) {
        chunk = source.read(kChunkSize);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            *error = tr("The book cannot be read: %1").arg(source.errorString());
            access->finishWrite(out.get(), false);
            return false;
        }
        if (out->write(chunk) != chunk.size()) {
            *error = tr("The copy on the device could not be written: %1").arg(out->errorString());
            access->finishWrite(out.get(), false);
            return false;
        }
    }
    if (!access->finishWrite(out.get(), true)) {
        const QString reason = out->errorString();
        *error = reason.isEmpty() || reason == QLatin1String("Unknown error")
            ? tr("The copy on the device could not be completed.")
            : tr("The copy on the device could not be completed: %1").arg(reason);
        return false;
    }
    return true;
}
