#pragma once

// The application side of the device layer: every kit device wrapped as a Qt object, index 0
// this PC and index 1 the first external e-reader, with signals for devices that come and go.

#include "dpdev.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

namespace devices {
class DeviceProviderRegistry;
}

class Device;
class DeviceManager;

// The program's view of a kit device; forwards every operation to it.
class ProxyDevice : public dpdev::Device
{
public:
    explicit ProxyDevice(dpdev::Device *device)
        : m_device(device)
    { }

    dpdev::Device *kitDevice() const { return m_device; }

    int getInterfaceID() override { return dp::IID_Device; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpdev::DeviceProvider *getProvider() override { return m_device->getProvider(); }
    int getIndex() override { return m_device->getIndex(); }
    dp::String getDeviceName() override { return m_device->getDeviceName(); }
    dp::String getDeviceType() override { return m_device->getDeviceType(); }
    dpio::Partition *getPartition(int index) override { return m_device->getPartition(index); }
    dp::String getVersionInfo(const dp::String &name) override
    {
        return m_device->getVersionInfo(name);
    }

private:
    dpdev::Device *m_device;
};

class DeviceListener : public dpdev::DeviceListener
{
public:
    explicit DeviceListener(DeviceManager *manager);
    ~DeviceListener() override;

    int getInterfaceID() override { return dp::IID_DeviceListener; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void reportError(int providerIndex, int deviceIndex, const dp::String &error) override;
    void deviceChanged(int, int) override { }
    void deviceAdded(int providerIndex, int deviceIndex, dpdev::Device *device) override;
    void deviceRemoved(int providerIndex, int deviceIndex, dpdev::Device *device) override;
    void partitionAdded(int, int, int, dpio::Partition *) override { }
    void partitionRemoved(int, int, int, dpio::Partition *) override { }

private:
    DeviceManager *m_manager;
};

struct DevicePartition
{
    QString name;
    QString type;
    QString rootUrl;
    QString docFolderUrl;
    QString tempFolderUrl;
    bool valid = false;
};

class Device : public QObject
{
    Q_OBJECT

public:
    Device(ProxyDevice *proxy, DeviceManager *manager);
    ~Device() override;

    bool tryLock();
    bool isBusy() const { return m_busy; }
    void unlock() { m_busy = false; }

    QString name() const;
    DevicePartition partition(int index) const;
    // True when the path begins with the root URL of one of the device's partitions.
    bool containsPath(const QString &path) const;

    ProxyDevice *proxy() const { return m_proxy; }
    bool isDying() const { return m_dying; }

private:
    ProxyDevice *m_proxy;
    bool m_busy = false;
    bool m_dying = false;
};

class DeviceManager : public QObject
{
    Q_OBJECT

public:
    // Starts the kit first (EBookSupport), then wraps the devices of the process-wide registry.
    static DeviceManager *instance();

    // A manager over another registry (tests); it listens to that registry.
    explicit DeviceManager(devices::DeviceProviderRegistry *registry, QObject *parent = nullptr);
    ~DeviceManager() override;

    int deviceCount() const { return int(m_devices.size()); }
    Device *device(int index) const;
    Device *deviceForProxy(ProxyDevice *proxy) const;

    void addKitDevice(dpdev::Device *device);
    void removeKitDevice(dpdev::Device *device);

    devices::DeviceProviderRegistry *registry() const { return m_registry; }
    ProxyDevice *proxyFor(dpdev::Device *device) const { return m_proxies.value(device); }

signals:
    void deviceAdded(Device *device);
    void deviceRemoved(Device *device);
    void error(const QString &message, Device *device);

private:
    friend class Device;

    devices::DeviceProviderRegistry *m_registry;
    QList<Device *> m_devices;
    QMap<dpdev::Device *, ProxyDevice *> m_proxies;
    DeviceListener *m_listener = nullptr;
};
