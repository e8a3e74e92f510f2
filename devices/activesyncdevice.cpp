/*
 * Lists handheld devices a sync backend reports and builds a device, with its partitions, for
 * each. The provider advises the backend, then adds every device reported as connected; later news
 * may come on any thread, so it is posted to m_poster and handled on the GUI thread. Each device
 * opens a session on construction and derives its partitions from it. A device with no name or no
 * session is never listed.
 */
#include "activesyncdevice.h"

#include "deviceproviderregistry.h"
#include "deviceslog.h"
#include "dpqt.h"
#include "filepartition.h"
#include "providerdevices.h"
#include "urlpaths.h"

#include <QMetaObject>

namespace devices {

ActiveSyncRemoteDevice::~ActiveSyncRemoteDevice() = default;
ActiveSyncSink::~ActiveSyncSink() = default;
ActiveSyncBackend::~ActiveSyncBackend() = default;

ActiveSyncDeviceProvider::ActiveSyncDeviceProvider(
    DeviceProviderRegistry *registry, std::unique_ptr<ActiveSyncBackend> backend)
    : ListedDeviceProvider(registry)
    , m_backend(std::move(backend))
    , m_poster(std::make_unique<QObject>())
{
    // With no backend nothing is listed and no news arrives.
    if (!m_backend)
        return;
    m_backend->advise(this);
    const QList<ActiveSyncRemoteDevicePtr> devices = m_backend->connectedDevices();
    for (const ActiveSyncRemoteDevicePtr &device : devices)
        addDevice(device);
}

ActiveSyncDeviceProvider::~ActiveSyncDeviceProvider()
{
    if (m_backend)
        m_backend->unadvise();
    // Runs after unadvise, so no news is posted after this; deleting the poster discards news
    // still queued, so no lambda runs with a dangling this.
    m_poster.reset();
}

void ActiveSyncDeviceProvider::deviceConnected(ActiveSyncRemoteDevicePtr device)
{
    // Any thread: only post; the work happens on the GUI thread.
    QMetaObject::invokeMethod(
        m_poster.get(), [this, device] { handleConnection(true, device); }, Qt::QueuedConnection);
}

void ActiveSyncDeviceProvider::deviceDisconnected(ActiveSyncRemoteDevicePtr device)
{
    // The shared device pointer is captured by value and stays alive until the posted call runs.
    QMetaObject::invokeMethod(
        m_poster.get(), [this, device] { handleConnection(false, device); }, Qt::QueuedConnection);
}

void ActiveSyncDeviceProvider::handleConnection(
    bool connected, const ActiveSyncRemoteDevicePtr &device)
{
    // Null news is ignored.
    if (!device)
        return;
    if (connected)
        addDevice(device);
    else
        removeDevice(device);
}

void ActiveSyncDeviceProvider::addDevice(const ActiveSyncRemoteDevicePtr &remote)
{
    // The index is the count of listed devices: with two listed, the new device gets 2, its place
    // in m_devices.
    dp::ref<ActiveSyncDevice> device(new ActiveSyncDevice(this, remote, int(m_devices.size())));
    // Not listed and not reported to the registry; its back pointer is cleared first.
    if (!device->isUsable()) {
        device->detachProvider();
        return;
    }
    m_devices.push_back(device);
    qCDebug(lcDevices) << "handheld connected:" << device->getDeviceName().utf8();
    if (m_registry)
        m_registry->deviceAdded(getIndex(), device->getIndex(), device.get());
}

void ActiveSyncDeviceProvider::removeDevice(const ActiveSyncRemoteDevicePtr &remote)
{
    QByteArray id;
    QString name;
    // Matching is by the device's id; a device that cannot tell its id is not removed. Only the
    // first match goes.
    if (!remote->deviceInfo(&id, &name))
        return;
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i]->deviceId() != id)
            continue;
        removeDeviceAt(i);
        return;
    }
}

ActiveSyncDevice::ActiveSyncDevice(
    ActiveSyncDeviceProvider *provider, ActiveSyncRemoteDevicePtr device, int index)
    : m_provider(provider)
    , m_device(std::move(device))
    , m_index(index)
{
    // The name is cleared on failure, so isUsable is false even if deviceInfo filled it first.
    if (!m_device || !m_device->deviceInfo(&m_id, &m_name)) {
        m_name.clear();
        return;
    }
    m_session = m_device->createSession();
    if (!m_session)
        return;

    const QString base = QStringLiteral("activesync://") + m_name;
    QString documents = m_session->personalFolder();
    // The device writes "\My Documents"; this turns it into "/My Documents" before it is escaped
    // and joined to the activesync URL.
    documents.replace(QLatin1Char('\\'), QLatin1Char('/'));
    m_partitions.emplace_back(
        new FilePartition(this, 0, m_name, QStringLiteral("Fixed"), base + QStringLiteral("/"),
            base + percentEscape(documents) + QStringLiteral("/Digital%20Editions/")));

    const QList<ActiveSyncSession::RootEntry> entries = m_session->rootEntries();
    for (const auto &entry : entries) {
        // Both the folder bit 0x10 and the temporary bit 0x100 are needed: 0x110 or 0x111 qualify,
        // 0x10 alone does not. Cards are numbered after the main partition 0.
        if ((entry.attributes & 0x110) != 0x110)
            continue;
        const QString root
            = base + QStringLiteral("/") + percentEscape(entry.name) + QStringLiteral("/");
        m_partitions.emplace_back(new FilePartition(this, int(m_partitions.size()),
            m_name + QStringLiteral(" [") + entry.name + QStringLiteral("]"),
            QStringLiteral("Removable"), root, root + QStringLiteral("Digital%20Editions/")));
    }

    QString type;
    // When the key does not open, the type stays empty; an empty or over-long value becomes
    // "mobile".
    if (m_session->deviceTypeSetting(&type))
        m_type = (!type.isEmpty() && type.toUtf8().size() < 256) ? type : QStringLiteral("mobile");
}

ActiveSyncDevice::~ActiveSyncDevice()
{
    // Partitions still held elsewhere stop pointing at this device.
    for (auto &partition : m_partitions)
        partition->detachDevice();
}

void *ActiveSyncDevice::getOptionalInterface(const char *name)
{
    if (name && qstrcmp(name, "IRAPISession") == 0)
        return static_cast<FileAccess *>(m_session.get());
    return nullptr;
}

dp::String ActiveSyncDevice::getDeviceName()
{
    return qStringToDpString(m_name);
}

dp::String ActiveSyncDevice::getDeviceType()
{
    return qStringToDpString(m_type);
}

dpio::Partition *ActiveSyncDevice::getPartition(int index)
{
    // Out-of-range index gives null.
    if (index < 0 || index >= int(m_partitions.size()))
        return nullptr;
    return m_partitions[std::size_t(index)].get();
}

} // namespace devices
