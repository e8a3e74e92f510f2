#include "platformwindow.h"

#include "deviceproviderregistry.h"
#include "deviceslog.h"
#include "dpqt.h"
#include "libraryeventchannel.h"
#include "urlpaths.h"
#include "volumesource.h"

#include <QCoreApplication>

namespace devices {

namespace {
PlatformWindow *g_instance = nullptr;

void destroyInstance()
{
    delete g_instance;
    g_instance = nullptr;
}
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
    if (m_initialized)
        return 1;
    m_initialized = true;
    m_flags = flags;
    if (!m_volumes)
        setVolumeSource(new SystemVolumeSource(this));
    return 0;
}

bool PlatformWindow::startLibraryEvents(const QString &folder)
{
    if (!m_events)
        m_events = new LibraryEventChannel(this);
    return m_events->isOpen() || m_events->open(folder);
}

void PlatformWindow::setVolumeSource(VolumeSource *source)
{
    if (m_volumes)
        disconnect(m_volumes, nullptr, this, nullptr);
    m_volumes = source;
    if (!source)
        return;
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

void PlatformWindow::handleVolumeAdded(const QString &rootPath, const QString &label)
{
    if (rootPath.isEmpty())
        return;
    qCDebug(lcDevices) << "volume added" << rootPath;
    registry()->mount(
        qStringToDpString(volumeUrl(rootPath)), qStringToDpString(label), "Removable");
}

void PlatformWindow::handleVolumeRemoved(const QString &rootPath)
{
    if (rootPath.isEmpty())
        return;
    qCDebug(lcDevices) << "volume removed" << rootPath;
    registry()->unmount(qStringToDpString(volumeUrl(rootPath)));
}

} // namespace devices
