/*
 * Starts device providers in a fixed order and keeps ownership of those it creates, while the
 * registry holds only raw pointers. instance() builds one startup bound to the process registry.
 * It installs factories for generic readers, handhelds and device modules, each keyed by a
 * platform flag. startDeviceProviders runs each requested flag's factory at most once and gives
 * every provider its registry index. Module providers then announce their devices.
 * scanRemovableDrives passes the source's current volumes to the platform window as if each had
 * just been added.
 */
#include "devicestartup.h"

#include "activesyncdevice.h"
#include "deviceproviderregistry.h"
#include "deviceslog.h"
#include "dpqt.h"
#include "genericdevice.h"
#include "kitregistry.h"
#include "loadabledevice.h"
#include "platformwindow.h"
#include "volumesource.h"

namespace devices {

DeviceStartup::DeviceStartup(DeviceProviderRegistry *registry, PlatformWindow *window)
    : m_registry(registry)
    , m_window(window)
{ }

DeviceStartup::~DeviceStartup() = default;

DeviceStartup *DeviceStartup::instance()
{
    // The lambda runs once, so the factories are installed only on first use. A null window makes
    // later scans use PlatformWindow::instance().
    static DeviceStartup *startup = [] {
        static DeviceStartup s(DeviceProviderRegistry::instance(), nullptr);
        s.setProviderFactory(PlatformWindow::GenericReaders, [] {
            std::vector<std::unique_ptr<dpdev::DeviceProvider>> providers;
            providers.push_back(
                std::make_unique<GenericDeviceProvider>(DeviceProviderRegistry::instance()));
            return providers;
        });
        s.setProviderFactory(PlatformWindow::ActiveSync, [] {
            std::vector<std::unique_ptr<dpdev::DeviceProvider>> providers;
            providers.push_back(std::make_unique<ActiveSyncDeviceProvider>(
                DeviceProviderRegistry::instance(), std::make_unique<NoActiveSyncBackend>()));
            return providers;
        });
        s.setProviderFactory(PlatformWindow::DeviceModules, [] {
            return loadDeviceModules(
                DeviceProviderRegistry::instance(), KitRegistryFiles::standard());
        });
        return &s;
    }();
    return startup;
}

// A flag that already has a factory has it replaced, so each flag keeps one.
void DeviceStartup::setProviderFactory(int flag, ProviderFactory factory)
{
    for (auto &entry : m_factories) {
        if (entry.first == flag) {
            entry.second = std::move(factory);
            return;
        }
    }
    m_factories.append(qMakePair(flag, std::move(factory)));
}

void DeviceStartup::setPrimaryOptions(const PrimaryDeviceProvider::Options &options)
{
    m_primaryOptions = options;
}

// The primary provider is created and registered once; later calls return the same one.
PrimaryDeviceProvider *DeviceStartup::startPrimaryDeviceProvider()
{
    if (!m_primary) {
        m_primary = std::make_unique<PrimaryDeviceProvider>(m_registry, m_primaryOptions);
        m_primary->setIndex(m_registry->addProvider(m_primary.get()));
    }
    return m_primary.get();
}

void DeviceStartup::startDeviceProviders(int flags)
{
    static const int order[] = { PlatformWindow::GenericReaders, PlatformWindow::ActiveSync,
        PlatformWindow::DeviceModules };
    for (int flag : order) {
        // A flag is marked started before its factory is looked up. A flag with no factory then
        // still counts as started and is skipped on later calls.
        if (!(flags & flag) || (m_startedFlags & flag))
            continue;
        m_startedFlags |= flag;
        ProviderFactory factory;
        for (const auto &entry : std::as_const(m_factories)) {
            if (entry.first == flag)
                factory = entry.second;
        }
        if (!factory)
            continue;
        // Null providers are skipped and take no index.
        for (auto &provider : factory()) {
            if (!provider)
                continue;
            const int index = m_registry->addProvider(provider.get());
            if (auto *generic = dynamic_cast<GenericDeviceProvider *>(provider.get()))
                generic->setIndex(index);
            if (auto *handhelds = dynamic_cast<ActiveSyncDeviceProvider *>(provider.get()))
                handhelds->setIndex(index);
            // A module's devices are announced once its provider has its place.
            if (auto *module = dynamic_cast<LoadableDeviceProvider *>(provider.get())) {
                module->setIndex(index);
                module->refreshDevices();
            }
            qCDebug(lcDevices) << "provider" << provider->getIdentifier().utf8() << "at" << index;
            // The startup keeps each provider alive for as long as it lives, since the registry
            // keeps only the raw pointer.
            m_providers.push_back(std::move(provider));
        }
    }
}

void DeviceStartup::scanRemovableDrives()
{
    PlatformWindow *window = m_window ? m_window : PlatformWindow::instance();
    VolumeSource *source = window->volumeSource();
    if (!source)
        return;
    // Each is offered to the providers once what they read of it has been read elsewhere.
    const QList<Volume> volumes = source->volumes();
    // Each volume goes through the window's added-volume handling, the same path a newly noticed
    // volume takes.
    for (const Volume &volume : volumes)
        window->handleVolumeAdded(volume.rootPath, volume.label);
}

PrimaryDeviceProvider *startPrimaryDeviceProvider()
{
    return DeviceStartup::instance()->startPrimaryDeviceProvider();
}

void startDeviceProviders()
{
    DeviceStartup::instance()->startDeviceProviders(PlatformWindow::instance()->flags());
}

void startDeviceProviders(int flags)
{
    DeviceStartup::instance()->startDeviceProviders(flags);
}

void scanRemovableDrives()
{
    DeviceStartup::instance()->scanRemovableDrives();
}

} // namespace devices
