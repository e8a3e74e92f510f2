#include "ownbooks.h"

#include "applogging.h"
#include "fileaccess.h"
#include "recordroom.h"
#include "xmlbounds.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool carriesOwnMark(const QDomDocument &manifest)
{
    const QDomElement root = manifest.documentElement();
    if (root.isNull())
        return false;
    // The prefixed name as other programs write it, or the record's default namespace.
    QDomElement privateData = root.firstChildElement(QStringLiteral("dp:privateData"));
    if (privateData.isNull())
        privateData = root.firstChildElement(QStringLiteral("privateData"));
    if (privateData.isNull())
        return false;
    const QDomElement documentId = privateData.firstChildElement(QStringLiteral("documentID"));
    return !documentId.isNull()
        && documentId.attribute(QStringLiteral("xmlns"))
        == QLatin1String(devices::RecordRoom::kBookNamespace);
}

// A regular file (not a link) whose real place is inside the folder.
bool removableInside(const QString &path, const QString &canonicalFolder)
{
    const QFileInfo info(path);
    if (canonicalFolder.isEmpty() || info.isSymLink() || !info.isFile())
        return false;
    return info.canonicalFilePath().startsWith(canonicalFolder + QLatin1Char('/'));
}

enum class Manifest { Open, NotAFile, Unreadable };

// Opens a manifest for reading. What is not a regular file (a pipe, a socket, a device, a
// folder) is no manifest: it is never read, as reading a pipe would wait for a writer forever.
// The name is opened without waiting and the open file itself is looked at, so nothing can be
// put in its place in between.
Manifest openManifest(const QString &path, QFile *file)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info
    {
    };
    if (::stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return Manifest::NotAFile;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Manifest::Unreadable;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Manifest::NotAFile;
    }
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Manifest::Unreadable;
    }
    return Manifest::Open;
}

} // namespace

bool isFreshProfile(const QDir &dataFolder)
{
    const QFileInfo settings(dataFolder.absoluteFilePath(QStringLiteral("DigitalLibrary.ini")));
    return !settings.exists() || (settings.isFile() && settings.size() == 0);
}

QStringList purgeOwnBooksOnFreshProfile(const QString &readingLibrary)
{
    const QString libraryFolder = QDir::cleanPath(readingLibrary);
    const QDir manifests(libraryFolder + QStringLiteral("/Manifest"));
    const QFileInfoList entries = manifests.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDir::Name | QDir::IgnoreCase);

    QStringList doomed;
    for (const QFileInfo &entry : entries) {
        if (!entry.fileName().contains(QLatin1String(".xml")))
            continue;
        QFile file;
        switch (openManifest(entry.filePath(), &file)) {
        case Manifest::NotAFile:
            qCInfo(lcApp) << "Not a manifest (not a regular file):" << entry.filePath();
            continue;
        case Manifest::Unreadable:
            qCInfo(lcApp) << "Own books left in place: cannot read" << entry.filePath();
            return {};
        case Manifest::Open:
            break;
        }
        // A manifest is small; one larger than any is not read into memory.
        const QByteArray text = file.read(devices::FileAccess::kSmallFileLimit + 1);
        if (text.size() > devices::FileAccess::kSmallFileLimit) {
            qCInfo(lcApp) << "Own books left in place: over the size limit of a manifest"
                          << entry.filePath();
            return {};
        }
        QString bounds;
        if (!devices::withinXmlBounds(text, &bounds)) {
            qCInfo(lcApp) << "Own books left in place: out of the bounds of a manifest"
                          << entry.filePath() << bounds;
            return {};
        }
        QDomDocument manifest;
        if (!manifest.setContent(text)) {
            qCInfo(lcApp) << "Own books left in place: cannot parse" << entry.filePath();
            return {};
        }
        if (carriesOwnMark(manifest)) {
            doomed << entry.filePath()
                   << libraryFolder + QLatin1Char('/') + entry.completeBaseName();
        }
    }

    const QString canonicalFolder = QFileInfo(libraryFolder).canonicalFilePath();
    QStringList removed;
    for (const QString &path : std::as_const(doomed)) {
        if (!removableInside(path, canonicalFolder)) {
            qCInfo(lcApp) << "Not removed (not a file inside the library):" << path;
            continue;
        }
        if (QFile::remove(path))
            removed << path;
    }
    return removed;
}
