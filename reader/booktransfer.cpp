#include "booktransfer.h"

#include "devicemanager.h"
#include "fileaccess.h"
#include "readerlog.h"
#include "urlpaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/statvfs.h>
#include <unistd.h>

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

namespace {

// Names on FAT volumes may hold no control character; none belongs in a file name anyway.
QString withoutControlCharacters(QString name)
{
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name.at(i).category() == QChar::Other_Control)
            name.remove(i, 1);
    }
    return name;
}

// Nothing left of the name but dots and blanks: on a volume that is a hidden file or none.
bool isBlank(const QString &stem)
{
    for (QChar c : stem) {
        if (c != QLatin1Char('.') && !c.isSpace())
            return false;
    }
    return true;
}

} // namespace

QString BookTransfer::targetFileName(
    const QString &title, const QString &localFile, const QString &documentId)
{
    const QFileInfo local(localFile);
    const QString suffix = withoutControlCharacters(sanitizeFileName(local.suffix()));
    const QString extension = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    QString name = title.isEmpty() ? withoutControlCharacters(sanitizeFileName(local.fileName()))
                                   : withoutControlCharacters(sanitizeFileName(title)) + extension;
    if (isBlank(name.left(name.size() - extension.size()))) {
        QString stem = withoutControlCharacters(sanitizeFileName(documentId));
        if (isBlank(stem))
            stem = withoutControlCharacters(sanitizeFileName(local.completeBaseName()));
        if (isBlank(stem))
            stem = QStringLiteral("book");
        name = stem + extension;
    }
    return name;
}

QString BookTransfer::fitFileName(const QString &name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    const int dot = int(name.lastIndexOf(QLatin1Char('.')));
    const QString extension = dot > 0 ? name.mid(dot) : QString();
    QString stem = dot > 0 ? name.left(dot) : name;
    const int room = maxBytes - int(extension.toUtf8().size());
    if (room <= 0)
        return QString();
    // Whole characters (a surrogate pair is one) until the next would not fit.
    QString kept;
    int used = 0;
    for (qsizetype i = 0; i < stem.size();) {
        const qsizetype length = stem.at(i).isHighSurrogate() && i + 1 < stem.size() ? 2 : 1;
        const QString character = stem.mid(i, length);
        const int bytes = int(character.toUtf8().size());
        if (used + bytes > room)
            break;
        kept += character;
        used += bytes;
        i += length;
    }
    // A name cut after a blank or a dot ends in one, which some volumes drop silently.
    while (!kept.isEmpty() && (kept.endsWith(QLatin1Char(' ')) || kept.endsWith(QLatin1Char('.'))))
        kept.chop(1);
    if (kept.isEmpty())
        return QString();
    return kept + extension;
}

int BookTransfer::fileNameBudget(const QString &folder)
{
    // A name on most volumes has at most 255 bytes (FAT: 255 UTF-16 units, never fewer bytes).
    long limit = ::pathconf(QFile::encodeName(folder).constData(), _PC_NAME_MAX);
    if (limit <= 0 || limit > 255)
        limit = 255;
    return int(limit) - devices::ConfinedFileAccess::kTemporaryNameOverhead;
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
    // The folder a device names for its books must lie on the device.
    std::unique_ptr<devices::FileAccess> access = accessFor(root);
    if (!access->makeParentFolders(folder + QLatin1Char('/') + fileName)) {
        qCWarning(lcReader) << "No document folder on the device:" << folder;
        return QString();
    }
    const QString name = fitFileName(fileName, fileNameBudget(folder));
    if (name.isEmpty())
        return QString();
    return folder + QLatin1Char('/') + name;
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

namespace {

// Writes all of it: a write may take only part of what it is given (a volume filling up takes
// what fits); the next one then tells why it stopped.
bool writeAll(QIODevice *out, const QByteArray &bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 n = out->write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Whether a copy failed for want of room: the system said so, or the volume has less free
// space than the book needs.
bool deviceIsFull(QIODevice *out, const QString &target, qint64 needed)
{
    if (auto *file = qobject_cast<QFileDevice *>(out);
        file && file->error() == QFileDevice::ResourceError)
        return true;
    struct statvfs volume
    {
    };
    const QByteArray folder = QFile::encodeName(QFileInfo(target).absolutePath());
    return ::statvfs(folder.constData(), &volume) == 0
        && qint64(volume.f_bavail) * qint64(volume.f_frsize) < needed;
}

} // namespace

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
    const QString full = tr("The device is full: there is not enough free space for this book.");
    QByteArray chunk;
    while (!source.atEnd()) {
        chunk = source.read(kChunkSize);
        if (chunk.isEmpty() && source.error() != QFileDevice::NoError) {
            *error = tr("The book cannot be read: %1").arg(source.errorString());
            access->finishWrite(out.get(), false);
            return false;
        }
        if (!writeAll(out.get(), chunk)) {
            const bool isFull = deviceIsFull(out.get(), target, source.size());
            const QString reason = out->errorString();
            access->finishWrite(out.get(), false);
            *error
                = isFull ? full : tr("The copy on the device could not be written: %1").arg(reason);
            return false;
        }
    }
    if (!access->finishWrite(out.get(), true)) {
        const QString reason = out->errorString();
        if (deviceIsFull(out.get(), target, source.size()))
            *error = full;
        else
            *error = reason.isEmpty() || reason == QLatin1String("Unknown error")
                ? tr("The copy on the device could not be completed.")
                : tr("The copy on the device could not be completed: %1").arg(reason);
        return false;
    }
    return true;
}
