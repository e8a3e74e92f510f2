#pragma once

// Handheld devices connected through a sync connection. The provider "activesync" lists the
// devices a backend reports and follows connections; each device has a main partition in its
// documents folder and one per storage card, served through the device's session. The backend
// is an interface of our own: the system's finds no devices; tests bring a simulated one.

#include "dpdev.h"
#include "providerdevices.h"
#include "fileaccess.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

namespace devices {

class DeviceProviderRegistry;
class FilePartition;

// An open session with a device: its files (session paths, "/" separated) and what the
// provider asks of it.
class ActiveSyncSession : public FileAccess
{
public:
    struct RootEntry
    {
        QString name;
        quint32 attributes = 0; // 0x10 folder, 0x100 temporary
    };
    // The device's documents folder, as the device writes it ("\My Documents").
    virtual QString personalFolder() = 0;
    virtual QList<RootEntry> rootEntries() = 0;
    // The "type" value of the device settings; false when the settings key does not open.
    virtual bool deviceTypeSetting(QString *value) = 0;
};

class ActiveSyncRemoteDevice
{
public:
    virtual ~ActiveSyncRemoteDevice();
    // 16 bytes; false when the device cannot tell.
    virtual bool deviceInfo(QByteArray *id, QString *name) = 0;
    // Null when no session can be had.
    virtual std::unique_ptr<ActiveSyncSession> createSession() = 0;
};

using ActiveSyncRemoteDevicePtr = std::shared_ptr<ActiveSyncRemoteDevice>;

// Told of connections; may be called on any thread.
class ActiveSyncSink
{
public:
    virtual ~ActiveSyncSink();
    virtual void deviceConnected(ActiveSyncRemoteDevicePtr device) = 0;
    virtual void deviceDisconnected(ActiveSyncRemoteDevicePtr device) = 0;
};

class ActiveSyncBackend
{
public:
    virtual ~ActiveSyncBackend();
    virtual QList<ActiveSyncRemoteDevicePtr> connectedDevices() = 0;
    virtual void advise(ActiveSyncSink *sink) = 0;
    virtual void unadvise() = 0;
};

// The system's backend: no sync service on this platform, so no devices ever.
class NoActiveSyncBackend : public ActiveSyncBackend
{
public:
    QList<ActiveSyncRemoteDevicePtr> connectedDevices() override { return {}; }
    void advise(ActiveSyncSink *) override { }
    void unadvise() override { }
};

class ActiveSyncDevice;

class ActiveSyncDeviceProvider : public ListedDeviceProvider<ActiveSyncDevice>, private ActiveSyncSink
{
public:
    // Lists the devices connected now and follows the backend from then on. Must be made on
    // the GUI thread: connection work is done there.
    ActiveSyncDeviceProvider(
        DeviceProviderRegistry *registry, std::unique_ptr<ActiveSyncBackend> backend);
    ~ActiveSyncDeviceProvider() override;

    dp::String getIdentifier() override { return "activesync"; }
    // Volumes of this PC never belong to it.
    bool mount(const dp::String &, const dp::String &, const dp::String &) override
    {
        return false;
    }
    bool unmount(const dp::String &) override { return false; }

    // The connection handler, on the GUI thread.
    void handleConnection(bool connected, const ActiveSyncRemoteDevicePtr &device);

private:
    void deviceConnected(ActiveSyncRemoteDevicePtr device) override;
    void deviceDisconnected(ActiveSyncRemoteDevicePtr device) override;
    void addDevice(const ActiveSyncRemoteDevicePtr &device);
    void removeDevice(const ActiveSyncRemoteDevicePtr &device);

    std::unique_ptr<ActiveSyncBackend> m_backend;
    // Lives on the GUI thread; connection news is posted to it. Pending news goes with it.
    std::unique_ptr<QObject> m_poster;
};

class ActiveSyncDevice : public dpdev::Device
{
public:
    ActiveSyncDevice(
        ActiveSyncDeviceProvider *provider, ActiveSyncRemoteDevicePtr device, int index);
    ~ActiveSyncDevice() override;

    bool isUsable() const { return !m_name.isEmpty() && m_session; }
    QByteArray deviceId() const { return m_id; }
    void setIndex(int index) { m_index = index; }
    void detachProvider() { m_provider = nullptr; }

    int getInterfaceID() override { return dp::IID_Device; }
    // "IRAPISession": the device's session as a FileAccess (owned by the device).
    void *getOptionalInterface(const char *name) override;
    dpdev::DeviceProvider *getProvider() override { return m_provider; }
    int getIndex() override { return m_index; }
    dp::String getDeviceName() override;
    dp::String getDeviceType() override;
    dpio::Partition *getPartition(int index) override;
    dp::String getVersionInfo(const dp::String &) override { return ""; }

private:
    ActiveSyncDeviceProvider *m_provider;
    ActiveSyncRemoteDevicePtr m_device;
    std::unique_ptr<ActiveSyncSession> m_session;
    int m_index;
    QByteArray m_id;
    QString m_name;
    QString m_type;
    std::vector<dp::ref<FilePartition>> m_partitions;
};

} // namespace devices
