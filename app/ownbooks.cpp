#include "ownbooks.h"

#include "applogging.h"

#include <QDomDocument>
#include <QFile>
#include <QFileInfo>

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
        && documentId.attribute(QStringLiteral("xmlns")) == QLatin1String("vellox");
}

// A regular file (not a link) whose real place is inside the folder.
bool removableInside(const QString &path, const QString &canonicalFolder)
{
    const QFileInfo info(path);
    if (canonicalFolder.isEmpty() || info.isSymLink() || !info.isFile())
        return false;
    return info.canonicalFilePath().startsWith(canonicalFolder + QLatin1Char('/'));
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
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            qCInfo(lcApp) << "Own books left in place: cannot read" << entry.filePath();
            return {};
        }
        QDomDocument manifest;
        if (!manifest.setContent(&file)) {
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
