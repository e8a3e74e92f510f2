#include "volumesource.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStorageInfo>
#include <QTimer>

namespace devices {

SystemVolumeSource::SystemVolumeSource(QObject *parent)
    : VolumeSource(parent)
    , m_mediaFolders { QStringLiteral("/media"), QStringLiteral("/run/media") }
    , m_watcher(new QFileSystemWatcher(this))
    , m_poll(new QTimer(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SystemVolumeSource::rescan);
    connect(m_poll, &QTimer::timeout, this, &SystemVolumeSource::rescan);
    m_poll->start(3000);
    m_volumes = scan();
    watchMediaFolders();
}

SystemVolumeSource::~SystemVolumeSource() = default;

void SystemVolumeSource::setPollInterval(int ms)
{
    m_poll->start(ms);
}

void SystemVolumeSource::setMediaFolders(const QStringList &folders)
{
    m_mediaFolders = folders;
    watchMediaFolders();
    rescan();
}

void SystemVolumeSource::watchMediaFolders()
{
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    QStringList paths;
    for (const QString &folder : std::as_const(m_mediaFolders)) {
        if (!QFileInfo(folder).isDir())
            continue;
        paths << folder;
        // Per-user folders ("/media/<user>") hold the mount points themselves.
        const QFileInfoList subs = QDir(folder).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QFileInfo &sub : subs)
            paths << sub.absoluteFilePath();
    }
    if (!paths.isEmpty())
        m_watcher->addPaths(paths);
}

QList<Volume> SystemVolumeSource::scan() const
{
    QList<Volume> found;
    const QList<QStorageInfo> mounted = QStorageInfo::mountedVolumes();
    for (const QStorageInfo &info : mounted) {
        if (!info.isValid() || !info.isReady())
            continue;
        QString root = info.rootPath();
        while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        bool below = false;
        for (const QString &folder : m_mediaFolders) {
            if (root.startsWith(folder + QLatin1Char('/')))
                below = true;
        }
        if (below)
            found.append(Volume { root, info.name() });
    }
    return found;
}

void SystemVolumeSource::rescan()
{
    const QList<Volume> now = scan();
    const QList<Volume> before = m_volumes;
    m_volumes = now;
    for (const Volume &v : before) {
        if (!now.contains(v))
            emit volumeRemoved(v.rootPath);
    }
    for (const Volume &v : now) {
        if (!before.contains(v))
            emit volumeAdded(v.rootPath, v.label);
    }
    watchMediaFolders();
}

} // namespace devices
