/*
 * PlatformWindow is a QObject that instance() creates once and a post routine deletes. It links a
 * VolumeSource's added and removed signals to the device registry. For each added volume, a
 * DescriptionRead thread records the volume's root and reads its description file, and the result
 * comes back to mountRead. mountRead stages the description for GenericDeviceProvider, mounts the
 * volume as "Removable" and then drops the staged data. A ticket per volume in m_reading makes a
 * result count only when it belongs to that volume's latest arrival and the volume has not gone
 * since.
 */
#include "platformwindow.h"

#include "deviceproviderregistry.h"
#include "deviceslog.h"
#include "dpqt.h"
#include "fileaccess.h"
#include "genericdevice.h"
#include "libraryeventchannel.h"
#include "urlpaths.h"
#include "volumesource.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QThread>

namespace devices {

namespace {
PlatformWindow *g_instance = nullptr;

void destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}

// This counts the DescriptionRead objects alive: it is raised in the constructor and lowered in
// the destructor, which runs only after the thread has finished and deleteLater has taken effect.
QAtomicInt g_readsUnderWay;

// Reads a volume's device description; deletes itself once done.
class DescriptionRead : public QThread
{
    Q_OBJECT

public:
    explicit DescriptionRead(const QString &rootPath)
        : m_rootPath(rootPath)
    {
        setObjectName(QStringLiteral("volume description"));
        g_readsUnderWay.ref();
        // The object deletes itself through the event loop of the thread it was created in, once
        // run() has returned.
        connect(this, &QThread::finished, this, &QObject::deleteLater);
    }
    ~DescriptionRead() override { g_readsUnderWay.deref(); }

signals:
    void read(const QByteArray &description, bool found, const devices::VolumeRoot &root);

protected:
    void run() override
    {
        // The root is looked at before its description is read: a volume that leaves its place
        // meanwhile leaves no description there.
        const VolumeRoot root = volumeRootAt(m_rootPath);
        QByteArray bytes;
        const bool found = GenericDeviceProvider::readDescriptionFile(m_rootPath, &bytes);
        emit read(bytes, found, root);
    }

private:
    const QString m_rootPath;
};

} // namespace

PlatformWindow::PlatformWindow(DeviceProviderRegistry *registry, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
{
    setObjectName(QStringLiteral("dp::PlatformWindow"));
}

PlatformWindow::~PlatformWindow() = default;

PlatformWindow *PlatformWindow::instance()
{
    if (!g_instance) {
        g_instance = new PlatformWindow;
        // Gone with the application object, before the statics that outlive it.
        qAddPostRoutine(destroyInstance);
    }
    return g_instance;
}

DeviceProviderRegistry *PlatformWindow::registry() const
{
    return m_registry ? m_registry : DeviceProviderRegistry::instance();
}

int PlatformWindow::initialize(int flags)
{
    // A second call returns 1 and keeps the flags of the first call.
    if (m_initialized)
        return 1;
    m_initialized = true;
    m_flags = flags;
    // The system's volume source is used only when none was set before.
    if (!m_volumes)
        setVolumeSource(new SystemVolumeSource(this));
    return 0;
}

bool PlatformWindow::startLibraryEvents(const QString &folder)
{
    if (!m_events)
        m_events = new LibraryEventChannel(this);
    // The channel object is created once; a failed open leaves it in place, so a later call tries
    // to open it again.
    return m_events->isOpen() || m_events->open(folder);
}

void PlatformWindow::setVolumeSource(VolumeSource *source)
{
    // The old source's connections to this window are cut, but the source is not deleted.
    if (m_volumes)
        disconnect(m_volumes, nullptr, this, nullptr);
    m_volumes = source;
    if (!source)
        return;
    // A source without a parent is adopted, while one with a parent stays owned by that parent;
    // the QPointer becomes null if the source is deleted.
    if (!source->parent())
        source->setParent(this);
    connect(source, &VolumeSource::volumeAdded, this, &PlatformWindow::handleVolumeAdded);
    connect(source, &VolumeSource::volumeRemoved, this, &PlatformWindow::handleVolumeRemoved);
}

QString PlatformWindow::volumeUrl(const QString &rootPath)
{
    QString url = fileUrlForPath(rootPath);
    if (url.endsWith(QLatin1Char('/')) && url != QLatin1String("file:///"))
        url.chop(1);
    return url;
}

int PlatformWindow::readsUnderWay()
{
    return g_readsUnderWay.loadRelaxed();
}

void PlatformWindow::handleVolumeAdded(const QString &rootPath, const QString &label)
{
    if (rootPath.isEmpty())
        return;
    qCDebug(lcDevices) << "volume added" << rootPath;
    // Tickets only grow. A volume that arrives again overwrites its entry, so the results of its
    // earlier reads are dropped in mountRead.
    const quint64 ticket = ++m_lastTicket;
    m_reading.insert(rootPath, ticket);
    auto *read = new DescriptionRead(rootPath);
    // With this window as the context object, a signal emitted on the reading thread is queued to
    // the window's thread, so mountRead runs there. The lambda holds copies of rootPath, label and
    // ticket.
    connect(read, &DescriptionRead::read, this,
        [this, rootPath, label, ticket](
            const QByteArray &description, bool found, const VolumeRoot &root) {
            mountRead(rootPath, label, ticket, description, found, root);
        });
    read->start();
}

void PlatformWindow::mountRead(const QString &rootPath, const QString &label, quint64 ticket,
    const QByteArray &description, bool found, const VolumeRoot &root)
{
    // Gone meanwhile, or come again: a later read tells.
    if (m_reading.value(rootPath) != ticket)
        return;
    m_reading.remove(rootPath);
    // The root a copy to the volume keeps to.
    noteVolumeRoot(rootPath, root);
    const QString url = volumeUrl(rootPath);
    // The description is staged only around the mount call, so the providers asked during the
    // mount can take it; it is forgotten straight afterwards.
    GenericDeviceProvider::setDescriptionReadAhead(url, description, found);
    registry()->mount(qStringToDpString(url), qStringToDpString(label), "Removable");
    GenericDeviceProvider::forgetDescriptionReadAhead(url);
}

void PlatformWindow::handleVolumeRemoved(const QString &rootPath)
{
    if (rootPath.isEmpty())
        return;
    qCDebug(lcDevices) << "volume removed" << rootPath;
    // Dropping the entry makes any read still running for this root be ignored when it ends.
    m_reading.remove(rootPath);
    forgetVolumeRoot(rootPath);
    registry()->unmount(qStringToDpString(volumeUrl(rootPath)));
}

} // namespace devices

#include "platformwindow.moc"
