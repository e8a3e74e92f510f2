#pragma once

// Devices and their providers. Every place books live is a device of some provider, with one
// or more partitions. Devices and partitions are counted (dp::ref); providers live for the
// whole process. Listeners hear of devices and partitions that come and go, after the
// provider's own lists are updated.
//
// The process-wide registry functions (addProvider, mount ...) are implemented by the devices
// library.

#include "dpcore.h"
#include "dpio.h"

namespace dpdev {

class Device;

class DeviceProvider : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_DeviceProvider;
    virtual dp::String getIdentifier() = 0;
    virtual int getIndex() = 0;
    virtual Device *getDevice(int index) = 0; // null past the last
    // True when the provider takes the volume.
    virtual bool mount(const dp::String &rootURL, const dp::String &name, const dp::String &type)
        = 0;
    // True when the provider had the volume.
    virtual bool unmount(const dp::String &rootURL) = 0;
};

class Device : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_Device;
    virtual DeviceProvider *getProvider() = 0;
    virtual int getIndex() = 0;
    virtual dp::String getDeviceName() = 0;
    virtual dp::String getDeviceType() = 0;
    virtual dpio::Partition *getPartition(int index) = 0; // null past the last
    virtual dp::String getVersionInfo(const dp::String &name) = 0; // empty when absent
};

class DeviceListener : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_DeviceListener;
    virtual void reportError(int providerIndex, int deviceIndex, const dp::String &error) = 0;
    virtual void deviceChanged(int providerIndex, int deviceIndex) = 0;
    virtual void deviceAdded(int providerIndex, int deviceIndex, Device *device) = 0;
    virtual void deviceRemoved(int providerIndex, int deviceIndex, Device *device) = 0;
    virtual void partitionAdded(
        int providerIndex, int deviceIndex, int partitionIndex, dpio::Partition *partition)
        = 0;
    virtual void partitionRemoved(
        int providerIndex, int deviceIndex, int partitionIndex, dpio::Partition *partition)
        = 0;
};

// Process-wide registry.
int addProvider(DeviceProvider *provider); // returns the new index
DeviceProvider *getProvider(int index); // null past the last
void addListener(DeviceListener *listener);
void removeListener(DeviceListener *listener);
// Offered to the providers from the last registered to the first; the first taker stops it.
bool mount(const dp::String &rootURL, const dp::String &name, const dp::String &type);
bool unmount(const dp::String &rootURL);

} // namespace dpdev
