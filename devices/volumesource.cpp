#include "volumesource.h"

#include "deviceslog.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace devices {

namespace {

// How long the end of a source waits for a scan under way: a volume that does not answer its
// status does not hold the program. Short: at the program's end a copy to that volume may be
// waited for as well, and a scan that answers at all answers in far less.
constexpr int kScanEndWaitMs = 500;

int g_scansLeftBehind = 0;

} // namespace

// Scans on a thread of its own: a volume busy with a long write (a driver that serves one request
// at a time) tells its status only once the write is done, and the window must not wait for it.
class VolumeScanner : public QObject
{
    Q_OBJECT

public:
    explicit VolumeScanner(const SystemVolumeSource *source)
        : m_source(source)
    { }

    void scan(quint64 generation, const QStringList &mediaFolders)
    {
        QList<Volume> volumes = m_source->scanVolumes(mediaFolders);
        QStringList watched = SystemVolumeSource::foldersToWatch(mediaFolders, volumes);
        emit scanned(generation, volumes, watched);
    }

signals:
    void scanned(
        quint64 generation, const QList<devices::Volume> &volumes, const QStringList &watched);

private:
    const SystemVolumeSource *m_source;
};

SystemVolumeSource::SystemVolumeSource(QObject *parent)
    : VolumeSource(parent)
    , m_mediaFolders { QStringLiteral("/media"), QStringLiteral("/run/media") }
    , m_watcher(new QFileSystemWatcher(this))
    , m_poll(new QTimer(this))
{
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &SystemVolumeSource::rescan);
    connect(m_poll, &QTimer::timeout, this, &SystemVolumeSource::rescan);
    m_poll->start(3000);
    // The volumes present at start are told once a first scan has asked them, elsewhere: one
    // busy with a long write answers late. From the event loop, so that the scan asks what
    // this object will be, not what it is while being made.
    QTimer::singleShot(0, this, &SystemVolumeSource::rescan);
}

SystemVolumeSource::~SystemVolumeSource()
{
    if (!m_thread)
        return;
    m_thread->quit();
    if (m_thread->wait(kScanEndWaitMs)) {
        delete m_scanner;
        delete m_thread;
    } else {
        // Left to the system with the scan that hangs; it reaches this object no more.
        qCWarning(lcDevices) << "a scan of the mounted volumes did not end in time";
        disconnect(m_scanner, nullptr, this, nullptr);
        ++g_scansLeftBehind;
    }
}

void SystemVolumeSource::setPollInterval(int ms)
{
    m_poll->start(ms);
}

void SystemVolumeSource::setMediaFolders(const QStringList &folders)
{
    m_mediaFolders = folders;
    // What a scan under way finds is of the folders before: the folders are scanned again.
    ++m_generation;
    if (m_scanning)
        m_scanAgain = true;
    else
        rescan();
}

void SystemVolumeSource::watch(const QStringList &paths)
{
    if (m_watcher->directories() == paths)
        return;
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    if (!paths.isEmpty())
        m_watcher->addPaths(paths);
}

QStringList SystemVolumeSource::foldersToWatch(
    const QStringList &mediaFolders, const QList<Volume> &volumes)
{
    QStringList paths;
    for (const QString &folder : mediaFolders) {
        if (!QFileInfo(folder).isDir())
            continue;
        paths << folder;
        // Per-user folders ("/media/<user>") hold the mount points themselves; a mount point is
        // not watched (its volume would be asked).
        const QStringList subs = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString &sub : subs) {
            const QString path = folder + QLatin1Char('/') + sub;
            const bool mounted = std::any_of(volumes.cbegin(), volumes.cend(),
                [&path](const Volume &v) { return v.rootPath == path; });
            if (!mounted)
                paths << path;
        }
    }
    return paths;
}

QList<QStorageInfo> SystemVolumeSource::mountedVolumes() const
{
    return QStorageInfo::mountedVolumes();
}

QList<Volume> SystemVolumeSource::scanVolumes(const QStringList &mediaFolders) const
{
    QList<Volume> found;
    const QList<QStorageInfo> mounted = mountedVolumes();
    for (const QStorageInfo &info : mounted) {
        if (!info.isValid() || !info.isReady())
            continue;
        QString root = info.rootPath();
        while (root.size() > 1 && root.endsWith(QLatin1Char('/')))
            root.chop(1);
        bool below = false;
        for (const QString &folder : mediaFolders) {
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
    if (m_scanning) {
        m_scanAgain = true;
        return;
    }
    if (!m_thread) {
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("volume scan"));
        m_scanner = new VolumeScanner(this);
        m_scanner->moveToThread(m_thread);
        connect(m_scanner, &VolumeScanner::scanned, this, &SystemVolumeSource::onScanned);
        m_thread->start();
    }
    m_scanning = true;
    m_scanAgain = false;
    const quint64 generation = m_generation;
    const QStringList folders = m_mediaFolders;
    VolumeScanner *scanner = m_scanner;
    QMetaObject::invokeMethod(
        m_scanner, [scanner, generation, folders] { scanner->scan(generation, folders); },
        Qt::QueuedConnection);
}

int SystemVolumeSource::scansLeftBehind()
{
    return g_scansLeftBehind;
}

bool SystemVolumeSource::isScanning() const
{
    return m_scanning;
}

void SystemVolumeSource::onScanned(
    quint64 generation, const QList<Volume> &volumes, const QStringList &watched)
{
    m_scanning = false;
    if (generation == m_generation)
        apply(volumes, watched);
    else
        m_scanAgain = true;
    if (m_scanAgain)
        rescan();
}

void SystemVolumeSource::apply(const QList<Volume> &now, const QStringList &watched)
{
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
    watch(watched);
}

} // namespace devices

#include "volumesource.moc"
