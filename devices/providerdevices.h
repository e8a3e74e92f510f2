#pragma once

// The device list every provider keeps: devices are counted, and each points back at its
// provider until the provider goes.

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

} // namespace devices
