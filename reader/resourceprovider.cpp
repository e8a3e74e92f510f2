#include "resourceprovider.h"

#include "readerlog.h"
#include "dpqt.h"
#include "dpio.h"
#include "dpstreams.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

namespace {

constexpr int kMaxResourceUrl = 1024;

} // namespace

ResourceProvider *ResourceProvider::instance()
{
    static ResourceProvider provider(QCoreApplication::applicationDirPath());
    return &provider;
}

ResourceProvider::ResourceProvider(const QString &appDir)
    : m_folder(appDir)
{
    // The first of these subfolders that exists is used. When none exists, the application folder
    // itself remains the root.
    static const char *const names[] = { "resources", "QtRMSDKResources", "EPUBResources",
        "EBookResources", "EBookSupportResources" };
    for (const char *name : names) {
        const QString candidate = appDir + QLatin1Char('/') + QLatin1String(name);
        if (QFileInfo(candidate).isDir()) {
            m_folder = QDir(candidate);
            break;
        }
    }
}

QString ResourceProvider::mapResourceUrl(const QString &url) const
{
    const QByteArray bytes = url.toUtf8();
    if (!bytes.startsWith("res:///") || bytes.size() >= kMaxResourceUrl)
        return QString();
    const QString relative = url.mid(7);
    const QString path = QDir::cleanPath(m_folder.absoluteFilePath(relative));
    const QString fileUrl = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    return isInsideFolder(fileUrl) ? fileUrl : QString();
}

bool ResourceProvider::isInsideFolder(const QString &fileUrl) const
{
    const QUrl url(fileUrl);
    if (!url.isLocalFile())
        return false;
    const QString root = QDir::cleanPath(m_folder.absolutePath());
    QString path = QDir::cleanPath(url.toLocalFile());
    // Follow links of files that exist so a link cannot lead out of the folder.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so a missing file falls back to
    // the cleaned paths as written.
    if (!canonicalPath.isEmpty() && !canonicalRoot.isEmpty())
        return canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
    // The added slash stops a sibling such as resources2 from matching a root named resources. The
    // root itself never matches.
    return path.startsWith(root + QLatin1Char('/'));
}

dpio::Stream *ResourceProvider::getResourceStream(const dp::String &url, unsigned int flags)
{
    // A data: URL carries its bytes in the URL itself and skips the folder check.
    if (url.startsWith("data:"))
        return dpio::createDataURLStream(url);
    QString target = dpStringToQString(url);
    if (url.startsWith("res:///")) {
        target = mapResourceUrl(target);
    } else if (!isInsideFolder(target)) {
        target.clear();
    }
    if (target.isEmpty()) {
        qCDebug(lcReader) << "resource refused:" << dpStringToQString(url).left(200);
        return nullptr;
    }
    // The stream is read from whichever kit partition holds the path. When there is no such
    // partition, null is returned.
    dpio::Partition *partition = dpio::findPartition(qStringToDpString(target));
    if (!partition)
        return nullptr;
    return partition->readFile(qStringToDpString(target), nullptr, flags);
}
