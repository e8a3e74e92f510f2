#pragma once

// Bringing the device layer up, as the kit host does once at start-up:
//   PlatformWindow::instance()->initialize(-1); startPrimaryDeviceProvider();
//   startDeviceProviders(); scanRemovableDrives();
// The registry then reads: 0 this PC, 1 generic e-readers, 2 ActiveSync, 3 and up device modules.

#include "localdevice.h"

#include <QList>

#include <functional>
#include <memory>
#include <vector>

namespace devices {

class DeviceProviderRegistry;
class PlatformWindow;

// Makes the providers of one optional family (generic e-readers, ActiveSync, device modules).
using ProviderFactory = std::function<std::vector<std::unique_ptr<dpdev::DeviceProvider>>()>;

// The start-up steps over one registry and window; each provider family at most once.
class DeviceStartup
{
public:
    DeviceStartup(DeviceProviderRegistry *registry, PlatformWindow *window);
    ~DeviceStartup();

    // The process-wide start-up over the process-wide registry and window.
    static DeviceStartup *instance();

    // The factory of one flag (0x10, 0x20 or 0x40); without one the family has no provider.
    void setProviderFactory(int flag, ProviderFactory factory);
    void setPrimaryOptions(const PrimaryDeviceProvider::Options &options);

    PrimaryDeviceProvider *startPrimaryDeviceProvider();
    // In this order: 0x10 generic, 0x40 ActiveSync, 0x20 device modules; -1 selects all.
    void startDeviceProviders(int flags);
    void scanRemovableDrives();

    PrimaryDeviceProvider *primaryProvider() const { return m_primary.get(); }

private:
    DeviceProviderRegistry *m_registry;
    PlatformWindow *m_window;
    PrimaryDeviceProvider::Options m_primaryOptions;
    std::unique_ptr<PrimaryDeviceProvider> m_primary;
    std::vector<std::unique_ptr<dpdev::DeviceProvider>> m_providers;
    QList<QPair<int, ProviderFactory>> m_factories;
    int m_startedFlags = 0;
};

PrimaryDeviceProvider *startPrimaryDeviceProvider();
// Without an argument: the flags the platform window was initialized with.
void startDeviceProviders();
void startDeviceProviders(int flags);
void scanRemovableDrives();

} // namespace devices
