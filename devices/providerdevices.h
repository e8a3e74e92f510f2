#pragma once

// The device list every provider keeps: devices are counted, and each points back at its
// provider until the provider goes.

#include "deviceproviderregistry.h"
#include "dpdev.h"

#include <cstddef>
#include <vector>

namespace devices {

template <typename DeviceType>
dpdev::Device *deviceAt(const std::vector<dp::ref<DeviceType>> &devices, int index)
{
    if (index < 0 || index >= int(devices.size()))
        return nullptr;
    return devices[std::size_t(index)].get();
}

// A device may outlive its provider in a listener's hands: it must not reach back.
template <typename DeviceType> void detachAll(std::vector<dp::ref<DeviceType>> &devices)
{
    for (auto &device : devices)
        device->detachProvider();
}

// A provider of the registry with its own list of devices: it finds its place in the registry
// once, hands its devices out by index and detaches them when it goes.
template <typename DeviceType> class ListedDeviceProvider : public dpdev::DeviceProvider
{
public:
    // `registry` hears of devices and gives the provider its index once registered.
    explicit ListedDeviceProvider(DeviceProviderRegistry *registry)
        : m_registry(registry)
    { }
    ~ListedDeviceProvider() override { detachAll(m_devices); }

    void setIndex(int index) { m_index = index; }
    int deviceCount() const { return int(m_devices.size()); }

    int getInterfaceID() override { return dp::IID_DeviceProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    int getIndex() override
    {
        if (m_index < 0 && m_registry)
            m_index = m_registry->indexOf(this);
        return m_index;
    }
    dpdev::Device *getDevice(int index) override { return deviceAt(m_devices, index); }

protected:
    // Takes the device at `index` out of the list, renumbers those after it and tells the
    // registry; the device is held until the listeners have heard of it, then detached.
    void removeDeviceAt(std::size_t index)
    {
        dp::ref<DeviceType> device = m_devices[index];
        m_devices.erase(m_devices.begin() + std::ptrdiff_t(index));
        for (std::size_t j = index; j < m_devices.size(); ++j)
            m_devices[j]->setIndex(int(j));
        if (m_registry)
            m_registry->deviceRemoved(getIndex(), int(index), device.get());
        device->detachProvider();
    }

    DeviceProviderRegistry *m_registry;
    std::vector<dp::ref<DeviceType>> m_devices;

private:
    int m_index = -1;
};

} // namespace devices
