#pragma once

// This PC: the provider "primary" with its one device. Partition 0 is the reading-library
// folder with the root "file://" (every local file); each removable volume that no other
// provider takes becomes a further partition.

#include "dpdev.h"

#include <QString>

#include <vector>

namespace devices {

class DeviceProviderRegistry;
class FilePartition;
class LocalDevice;

class PrimaryDeviceProvider : public dpdev::DeviceProvider
{
public:
    struct Options
    {
        QString documentsFolder; // empty: the user's documents folder
        QString deviceType; // empty: read from the kit registry
    };

    // `listener` hears of partitions (normally the registry the provider is registered with).
    PrimaryDeviceProvider(dpdev::DeviceListener *listener, const Options &options);
    ~PrimaryDeviceProvider() override;

    void setIndex(int index) { m_index = index; }
    LocalDevice *localDevice() const;
    dpdev::DeviceListener *listener() const { return m_listener; }

    int getInterfaceID() override { return dp::IID_DeviceProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dp::String getIdentifier() override { return "primary"; }
    int getIndex() override { return m_index; }
    dpdev::Device *getDevice(int index) override;
    bool mount(const dp::String &rootURL, const dp::String &name, const dp::String &type) override;
    bool unmount(const dp::String &rootURL) override;

private:
    dpdev::DeviceListener *m_listener;
    int m_index = 0;
    dp::ref<LocalDevice> m_device;
};

class LocalDevice : public dpdev::Device
{
public:
    LocalDevice(PrimaryDeviceProvider *provider, const PrimaryDeviceProvider::Options &options);
    ~LocalDevice() override;

    // The reading-library folder of this PC ("My Digital Editions" in the documents folder).
    QString documentFolderPath() const { return m_documentFolder; }
    int partitionCount() const { return int(m_partitions.size()); }
    void addPartition(const QString &rootUrl, const QString &name, const QString &type);
    bool removePartition(const QString &rootUrl);

    int getInterfaceID() override { return dp::IID_Device; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpdev::DeviceProvider *getProvider() override;
    int getIndex() override { return 0; }
    dp::String getDeviceName() override;
    dp::String getDeviceType() override;
    dpio::Partition *getPartition(int index) override;
    dp::String getVersionInfo(const dp::String &name) override;

private:
    PrimaryDeviceProvider *m_provider;
    QString m_type;
    QString m_name;
    bool m_nameRead = false;
    QString m_documentFolder;
    std::vector<dp::ref<FilePartition>> m_partitions;
};

} // namespace devices
