/*
 * Keeps the process-wide list of device providers and of device listeners. It backs the kit's free
 * dpdev and dpio functions, which forward to instance(). Mount and unmount ask providers newest
 * first until one accepts. findPartition searches every provider's devices and partitions for a
 * root holding a URL. As a listener itself, the registry relays each device and partition event to
 * its own listeners over a copied list. None of it takes a lock.
 */
#include "deviceproviderregistry.h"

#include "deviceslog.h"
#include "dpqt.h"
#include "urlpaths.h"

#include <algorithm>

namespace devices {

DeviceProviderRegistry *DeviceProviderRegistry::instance()
{
    static DeviceProviderRegistry registry;
    return &registry;
}

// The index is the provider's position. The same provider may be added twice and then holds two
// indices.
int DeviceProviderRegistry::addProvider(dpdev::DeviceProvider *provider)
{
    m_providers.push_back(provider);
    return int(m_providers.size()) - 1;
}

dpdev::DeviceProvider *DeviceProviderRegistry::provider(int index) const
{
    if (index < 0 || index >= int(m_providers.size()))
        return nullptr;
    return m_providers[std::size_t(index)];
}

// The loop does not stop at the first hit, so the last matching index wins.
int DeviceProviderRegistry::indexOf(const dpdev::DeviceProvider *provider) const
{
    int index = -1;
    for (int i = 0; i < providerCount(); ++i) {
        if (m_providers[std::size_t(i)] == provider)
            index = i;
    }
    return index;
}

void DeviceProviderRegistry::addListener(dpdev::DeviceListener *listener)
{
    if (listener)
        m_listeners.push_back(listener);
}

// Every copy of the listener is removed; an absent one changes nothing.
void DeviceProviderRegistry::removeListener(dpdev::DeviceListener *listener)
{
    m_listeners.erase(
        std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// Providers are asked newest first, and the first that accepts the root ends the search.
bool DeviceProviderRegistry::mount(
    const dp::String &rootURL, const dp::String &name, const dp::String &type)
{
    // Copy: a provider may register another one while it mounts.
    const auto providers = m_providers;
    for (auto it = providers.rbegin(); it != providers.rend(); ++it) {
        if ((*it)->mount(rootURL, name, type)) {
            qCDebug(lcDevices) << "mounted" << rootURL.utf8() << "by provider" << (*it)->getIndex();
            return true;
        }
    }
    return false;
}

bool DeviceProviderRegistry::unmount(const dp::String &rootURL)
{
    const auto providers = m_providers;
    for (auto it = providers.rbegin(); it != providers.rend(); ++it) {
        if ((*it)->unmount(rootURL))
            return true;
    }
    return false;
}

dpio::Partition *DeviceProviderRegistry::findPartition(const dp::String &url) const
{
    const QString target = dpStringToQString(url);
    auto searchProvider = [&](dpdev::DeviceProvider *provider) -> dpio::Partition * {
        dpio::Partition *catchAll = nullptr;
        for (int d = 0;; ++d) {
            dpdev::Device *device = provider->getDevice(d);
            if (!device)
                break;
            for (int p = 0;; ++p) {
                dpio::Partition *partition = device->getPartition(p);
                if (!partition)
                    break;
                const QString root = dpStringToQString(partition->getRootURL());
                if (!rootHoldsUrl(root, target))
                    continue;
                if (root == QLatin1String("file://")) {
                    if (!catchAll)
                        catchAll = partition;
                    continue;
                }
                return partition;
            }
        }
        return catchAll;
    };
    // Providers from index 1 are searched before the one at index 0.
    for (std::size_t i = 1; i < m_providers.size(); ++i) {
        if (dpio::Partition *found = searchProvider(m_providers[i]))
            return found;
    }
    if (!m_providers.empty())
        return searchProvider(m_providers.front());
    return nullptr;
}

// A listener added during the round is not called in that round.
template <typename F> void DeviceProviderRegistry::forEachListener(F f)
{
    // Copy: a listener may add or remove listeners; one removed meanwhile is not called.
    const auto listeners = m_listeners;
    for (dpdev::DeviceListener *listener : listeners) {
        if (std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
            f(listener);
    }
}

void DeviceProviderRegistry::reportError(
    int providerIndex, int deviceIndex, const dp::String &error)
{
    forEachListener(
        [&](dpdev::DeviceListener *l) { l->reportError(providerIndex, deviceIndex, error); });
}

void DeviceProviderRegistry::deviceChanged(int providerIndex, int deviceIndex)
{
    forEachListener(
        [&](dpdev::DeviceListener *l) { l->deviceChanged(providerIndex, deviceIndex); });
}

void DeviceProviderRegistry::deviceAdded(int providerIndex, int deviceIndex, dpdev::Device *device)
{
    forEachListener(
        [&](dpdev::DeviceListener *l) { l->deviceAdded(providerIndex, deviceIndex, device); });
}

void DeviceProviderRegistry::deviceRemoved(
    int providerIndex, int deviceIndex, dpdev::Device *device)
{
    forEachListener(
        [&](dpdev::DeviceListener *l) { l->deviceRemoved(providerIndex, deviceIndex, device); });
}

void DeviceProviderRegistry::partitionAdded(
    int providerIndex, int deviceIndex, int partitionIndex, dpio::Partition *partition)
{
    forEachListener([&](dpdev::DeviceListener *l) {
        l->partitionAdded(providerIndex, deviceIndex, partitionIndex, partition);
    });
}

void DeviceProviderRegistry::partitionRemoved(
    int providerIndex, int deviceIndex, int partitionIndex, dpio::Partition *partition)
{
    forEachListener([&](dpdev::DeviceListener *l) {
        l->partitionRemoved(providerIndex, deviceIndex, partitionIndex, partition);
    });
}

} // namespace devices

// The kit's process-wide registry functions.
namespace dpdev {

// These forward to the process-wide instance and keep its rules, such as indices by position.
int addProvider(DeviceProvider *provider)
{
    return devices::DeviceProviderRegistry::instance()->addProvider(provider);
}

DeviceProvider *getProvider(int index)
{
    return devices::DeviceProviderRegistry::instance()->provider(index);
}

void addListener(DeviceListener *listener)
{
    devices::DeviceProviderRegistry::instance()->addListener(listener);
}

void removeListener(DeviceListener *listener)
{
    devices::DeviceProviderRegistry::instance()->removeListener(listener);
}

bool mount(const dp::String &rootURL, const dp::String &name, const dp::String &type)
{
    return devices::DeviceProviderRegistry::instance()->mount(rootURL, name, type);
}

bool unmount(const dp::String &rootURL)
{
    return devices::DeviceProviderRegistry::instance()->unmount(rootURL);
}

} // namespace dpdev

namespace dpio {

Partition *findPartition(const dp::String &url)
{
    return devices::DeviceProviderRegistry::instance()->findPartition(url);
}

} // namespace dpio
