#pragma once

// Mass-storage e-readers: a removable volume carrying a device description
// ("/.adobe-digital-editions/device.xml") becomes a device of its own with one partition.
// Volumes without one are left to the next provider.

#include "dpdev.h"
#include "providerdevices.h"

#include <QMap>
#include <QString>

#include <vector>

namespace devices {

class DeviceProviderRegistry;
class FilePartition;
class GenericDevice;

class GenericDeviceProvider : public ListedDeviceProvider<GenericDevice>
{
public:
    explicit GenericDeviceProvider(DeviceProviderRegistry *registry);
    ~GenericDeviceProvider() override;

    dp::String getIdentifier() override { return "generic"; }
    bool mount(const dp::String &rootURL, const dp::String &name, const dp::String &type) override;
    bool unmount(const dp::String &rootURL) override;

    // The description of the volume whose root folder is `rootPath`, read through its file
    // operations (volumeAccess); false when there is none to read. Any thread: it touches no
    // device.
    static bool readDescriptionFile(const QString &rootPath, QByteArray *bytes);
    // What readDescriptionFile() gave for the volume at the root URL, read before the volume is
    // offered to the providers (on a thread of its own): a mount of that URL takes it instead of
    // reading the volume. `found` false: it has none. GUI thread.
    static void setDescriptionReadAhead(
        const QString &rootUrl, const QByteArray &bytes, bool found);
    static void forgetDescriptionReadAhead(const QString &rootUrl);
};

class GenericDevice : public dpdev::Device
{
public:
    GenericDevice(GenericDeviceProvider *provider, int index, const QString &rootUrl,
        const QString &name, const QString &type);
    ~GenericDevice() override;

    void setIndex(int index) { m_index = index; }
    void detachProvider();
    QString rootUrl() const;
    // Both a device name and a device type were described.
    bool isDescribed() const { return !m_deviceName.isEmpty() && !m_deviceType.isEmpty(); }

    int getInterfaceID() override { return dp::IID_Device; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dpdev::DeviceProvider *getProvider() override { return m_provider; }
    int getIndex() override { return m_index; }
    dp::String getDeviceName() override;
    dp::String getDeviceType() override;
    dpio::Partition *getPartition(int index) override;
    dp::String getVersionInfo(const dp::String &name) override;

    // Fills name, type and version information from the description bytes.
    void parseDescription(const QByteArray &xml);

private:
    void readDescription();

    GenericDeviceProvider *m_provider;
    int m_index;
    dp::ref<FilePartition> m_partition;
    QString m_deviceName;
    QString m_deviceType;
    QMap<QString, QString> m_versions;
};

} // namespace devices
