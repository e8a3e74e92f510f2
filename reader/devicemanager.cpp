/*
 * Keeps a Device for each device that the registry's providers know, each wrapped around its own
 * ProxyDevice. Devices present at start are found by walking the providers; later arrivals and
 * departures come through a DeviceListener registered on the registry. m_proxies maps each kit
 * device to its proxy, and m_devices lists the Devices in the order they were added. A Device
 * takes itself off that list when deleted, so both removal paths leave it consistent.
 */
#include "devicemanager.h"

#include "deviceproviderregistry.h"
#include "dpio.h"
#include "dpqt.h"
#include "ebooksupport.h"
#include "urlpaths.h"

DeviceListener::DeviceListener(DeviceManager *manager)
    : m_manager(manager)
{
    m_manager->registry()->addListener(this);
}

DeviceListener::~DeviceListener()
{
    m_manager->registry()->removeListener(this);
}

void DeviceListener::reportError(int providerIndex, int deviceIndex, const dp::String &error)
{
    dpdev::DeviceProvider *provider = m_manager->registry()->provider(providerIndex);
    if (!provider)
        return;
    dpdev::Device *kitDevice = provider->getDevice(deviceIndex);
    if (!kitDevice)
        return;
    // Null when the kit device has no Device here; the error is still reported, with a null
    // device.
    Device *device = m_manager->deviceForProxy(m_manager->proxyFor(kitDevice));
    const QString message = EBookSupport::translateError(dpStringToQString(error));
    // Queued when called from another thread, so error() is emitted on the manager's thread.
    QMetaObject::invokeMethod(
        m_manager, "error", Qt::AutoConnection, Q_ARG(QString, message), Q_ARG(Device *, device));
}

void DeviceListener::deviceAdded(int, int, dpdev::Device *device)
{
    m_manager->addKitDevice(device);
}

void DeviceListener::deviceRemoved(int, int, dpdev::Device *device)
{
    m_manager->removeKitDevice(device);
}

Device::Device(ProxyDevice *proxy, DeviceManager *manager)
    : QObject(manager)
    , m_proxy(proxy)
{ }

Device::~Device()
{
    m_dying = true;
    // Children, such as a device's library, are deleted here while this object is still a Device
    // and m_dying is already set, not later in the QObject destructor.
    const QObjectList kids = children();
    for (QObject *child : kids)
        delete child;
    if (auto *manager = qobject_cast<DeviceManager *>(parent()))
        manager->m_devices.removeOne(this);
}

bool Device::tryLock()
{
    if (m_busy)
        return false;
    m_busy = true;
    return true;
}

QString Device::name() const
{
    return dpStringToQString(m_proxy->getDeviceName());
}

DevicePartition Device::partition(int index) const
{
    DevicePartition p;
    dpio::Partition *kit = index >= 0 ? m_proxy->getPartition(index) : nullptr;
    if (!kit)
        return p;
    p.name = dpStringToQString(kit->getPartitionName());
    p.type = dpStringToQString(kit->getPartitionType());
    p.rootUrl = dpStringToQString(kit->getRootURL());
    p.docFolderUrl = dpStringToQString(kit->getDocumentFolder());
    p.tempFolderUrl = dpStringToQString(kit->getTemporaryFolder());
    p.valid = true;
    return p;
}

bool Device::containsPath(const QString &path) const
{
    // Partitions are tried from index 0 until the first one missing.
    for (int i = 0;; ++i) {
        const DevicePartition p = partition(i);
        if (!p.valid)
            return false;
        // A root holds a path only at a "/" boundary: "/media/READER" is not in "/media/READER2".
        if (devices::rootHoldsUrl(p.rootUrl, path))
            return true;
    }
}

DeviceManager *DeviceManager::instance()
{
    EBookSupport::instance();
    static DeviceManager manager(devices::DeviceProviderRegistry::instance());
    return &manager;
}

DeviceManager::DeviceManager(devices::DeviceProviderRegistry *registry, QObject *parent)
    : QObject(parent)
    , m_registry(registry)
{
    // Each loop ends at the first provider or device that is null.
    for (int i = 0; dpdev::DeviceProvider *provider = m_registry->provider(i); ++i)
        for (int j = 0; dpdev::Device *device = provider->getDevice(j); ++j)
            addKitDevice(device);
    // Made after the walk, so only later changes arrive through it; addKitDevice() ignores a
    // device it already has.
    m_listener = new DeviceListener(this);
}

DeviceManager::~DeviceManager()
{
    // The devices go first, while the listener still hears the registry; the listener last.
    const QList<Device *> devices = m_devices;
    for (Device *d : devices) {
        ProxyDevice *proxy = d->proxy();
        delete d;
        delete proxy;
    }
    m_proxies.clear();
    delete m_listener;
    m_listener = nullptr;
}

Device *DeviceManager::device(int index) const
{
    return index >= 0 && index < m_devices.size() ? m_devices.at(index) : nullptr;
}

Device *DeviceManager::deviceForProxy(ProxyDevice *proxy) const
{
    if (!proxy)
        return nullptr;
    for (Device *d : m_devices)
        if (d->proxy() == proxy)
            return d;
    return nullptr;
}

void DeviceManager::addKitDevice(dpdev::Device *device)
{
    // The kit device is the key, so a device reported twice gets one proxy and one Device.
    if (!device || m_proxies.contains(device))
        return;
    auto *proxy = new ProxyDevice(device);
    m_proxies.insert(device, proxy);
    auto *d = new Device(proxy, this);
    m_devices.append(d);
    emit deviceAdded(d);
}

void DeviceManager::removeKitDevice(dpdev::Device *device)
{
    ProxyDevice *proxy = m_proxies.value(device);
    Device *d = deviceForProxy(proxy);
    if (!proxy || !d || !m_devices.contains(d))
        return;
    // Taken off the list before the signal, so receivers no longer find it through device(); it is
    // still valid while they run.
    m_devices.removeOne(d);
    emit deviceRemoved(d);
    m_proxies.remove(device);
    delete d;
    delete proxy;
}
