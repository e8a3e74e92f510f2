#pragma once

// The list of device providers and of the listeners that hear about devices and partitions.
// The process-wide registry behind the dpdev:: functions is instance(); other instances serve
// tests. The registry is itself a listener: every call it gets goes to its listeners in order.

#include "dpdev.h"

#include <vector>

namespace devices {

class DeviceProviderRegistry : public dpdev::DeviceListener
{
public:
    DeviceProviderRegistry() = default;
    ~DeviceProviderRegistry() override = default;

    static DeviceProviderRegistry *instance();

    int addProvider(dpdev::DeviceProvider *provider);
    dpdev::DeviceProvider *provider(int index) const;
    int providerCount() const { return int(m_providers.size()); }
    // The last place the provider was added at; -1 when it never was.
    int indexOf(const dpdev::DeviceProvider *provider) const;
    void addListener(dpdev::DeviceListener *listener);
    void removeListener(dpdev::DeviceListener *listener);
    int listenerCount() const { return int(m_listeners.size()); }

    bool mount(const dp::String &rootURL, const dp::String &name, const dp::String &type);
    bool unmount(const dp::String &rootURL);

    // Providers from index 1 up, this PC's provider (index 0) last; within a provider its
    // devices and their partitions in order, a catch-all root ("file://") only when nothing
    // narrower of the same provider holds the URL.
    dpio::Partition *findPartition(const dp::String &url) const;

    int getInterfaceID() override { return dp::IID_DeviceListener; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void reportError(int providerIndex, int deviceIndex, const dp::String &error) override;
    void deviceChanged(int providerIndex, int deviceIndex) override;
    void deviceAdded(int providerIndex, int deviceIndex, dpdev::Device *device) override;
    void deviceRemoved(int providerIndex, int deviceIndex, dpdev::Device *device) override;
    void partitionAdded(int providerIndex, int deviceIndex, int partitionIndex,
        dpio::Partition *partition) override;
    void partitionRemoved(int providerIndex, int deviceIndex, int partitionIndex,
        dpio::Partition *partition) override;

private:
    template <typename F> void forEachListener(F f);

    std::vector<dpdev::DeviceProvider *> m_providers;
    std::vector<dpdev::DeviceListener *> m_listeners;
};

} // namespace devices
