#pragma once

// Device makers' modules: each module that loads is a provider whose devices and partitions
// are what the module reports. Modules are named in the kit's INI files (group "DeviceModules":
// module name = library path; the system's file first, the user's replacing names it repeats).

#include "devicemoduleabi.h"
#include "dpdev.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace devices {

class DeviceProviderRegistry;
class FilePartition;
class LoadableDevice;
struct KitRegistryFiles;

// A module's file, opened once without following a link at its name and checked through that
// open file: a regular file owned by root or this user and writable by neither group nor
// others, in folders that only root or this user can change (links on the way are followed
// only where they lie in such folders and belong to root or this user). The module is then
// loaded from this very file, so nothing put at its name after the check is ever run.
class ModuleFile
{
public:
    ModuleFile() = default;
    static ModuleFile open(const QString &path);
    ~ModuleFile();
    ModuleFile(ModuleFile &&other) noexcept;
    ModuleFile &operator=(ModuleFile &&other) noexcept;
    ModuleFile(const ModuleFile &) = delete;
    ModuleFile &operator=(const ModuleFile &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // Why the file may not be loaded; empty when it may.
    QString refusal() const { return m_refusal; }
    int descriptor() const { return m_fd; }
    // Gives the descriptor up (a loaded module keeps it for as long as the process runs).
    int take();

private:
    int m_fd = -1;
    QString m_refusal;
};

class LoadableDeviceProvider : public dpdev::DeviceProvider
{
public:
    // Loads the module; see hasIterator() for whether it gave what a provider needs.
    LoadableDeviceProvider(
        DeviceProviderRegistry *registry, const QString &name, const QString &path);
    // The same from a file opened before.
    LoadableDeviceProvider(DeviceProviderRegistry *registry, const QString &name,
        const QString &path, ModuleFile file);
    ~LoadableDeviceProvider() override;

    bool hasIterator() const { return m_iterator != nullptr; }
    void setIndex(int index) { m_index = index; }
    int deviceCount() const { return int(m_devices.size()); }
    // Brings the device list in line with the module's.
    void refreshDevices();

    int getInterfaceID() override { return dp::IID_DeviceProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dp::String getIdentifier() override;
    int getIndex() override { return m_index; }
    dpdev::Device *getDevice(int index) override;
    bool mount(const dp::String &rootURL, const dp::String &name, const dp::String &type) override;
    bool unmount(const dp::String &rootURL) override;

    DeviceProviderRegistry *registry() const { return m_registry; }
    // Root URL of a module's native partition path.
    static QString rootUrlForModulePath(const QString &path);

private:
    bool hasPartition(const QString &rootUrl) const;
    QString volumeFor(const QString &rootUrl) const;

    DeviceProviderRegistry *m_registry;
    int m_index = -1;
    std::vector<dp::ref<LoadableDevice>> m_devices;
    QString m_name;
    DPModuleIterator *m_iterator = nullptr;
    DPUpdateDevicesFunction m_update = nullptr;
    DPShutdownFunction m_shutdown = nullptr;
    bool m_plainPath = false;
    void *m_handle = nullptr;
    DPModuleCallback m_callback;
};

class LoadableDevice : public dpdev::Device
{
public:
    LoadableDevice(LoadableDeviceProvider *provider, DPModuleDevice *object, int index);
    ~LoadableDevice() override;

    void setIndex(int index) { m_index = index; }
    void detachProvider() { m_provider = nullptr; }
    QString name() const { return m_name; }
    int partitionCount() const { return int(m_partitions.size()); }
    void synchronizePartitions();

    void *getOptionalInterface(const char *name) override;
    int getInterfaceID() override { return dp::IID_Device; }
    dpdev::DeviceProvider *getProvider() override { return m_provider; }
    int getIndex() override { return m_index; }
    dp::String getDeviceName() override;
    dp::String getDeviceType() override;
    dpio::Partition *getPartition(int index) override;
    dp::String getVersionInfo(const dp::String &name) override;

private:
    int m_index;
    LoadableDeviceProvider *m_provider;
    DPModuleDevice *m_object;
    std::vector<dp::ref<FilePartition>> m_partitions;
    QString m_type;
    QString m_name;
};

// Why a module path is refused, empty when it may be loaded (see ModuleFile).
QString moduleRefusal(const QString &path);

// Module name -> library path from the INI files.
QMap<QString, QString> configuredDeviceModules(const KitRegistryFiles &files);

// Providers for the modules that load and give a device iterator, in name order.
std::vector<std::unique_ptr<dpdev::DeviceProvider>> loadDeviceModules(
    DeviceProviderRegistry *registry, const KitRegistryFiles &files);

// The walk of two lists along their longest common subsequence: 'k' keeps the current item
// and takes the next wanted one, 'r' removes the current item, 'i' inserts the next wanted one.
QByteArray matchLists(const QStringList &current, const QStringList &wanted);

} // namespace devices
