#pragma once

// The process's device-layer hub: it keeps the provider flags given at start-up and hears the
// removable volumes come and go, and carries the library events of the user's other programs.

#include <QObject>
#include <QPointer>

#include "volumesource.h"

namespace devices {

class DeviceProviderRegistry;
class LibraryEventChannel;

class PlatformWindow : public QObject
{
    Q_OBJECT

public:
    // Provider flags.
    enum Flag { GenericReaders = 0x10, DeviceModules = 0x20, ActiveSync = 0x40, AllProviders = -1 };

    // `registry` receives mounts and unmounts; null means the process-wide one.
    explicit PlatformWindow(DeviceProviderRegistry *registry = nullptr, QObject *parent = nullptr);
    ~PlatformWindow() override;

    // The process-wide window; destroyed at exit.
    static PlatformWindow *instance();

    // 0 the first time; 1 on every later call, which does nothing.
    int initialize(int flags);
    bool isInitialized() const { return m_initialized; }
    int flags() const { return m_flags; }

    // Before initialize(): the volume source to use instead of the system's (not owned when it
    // has another parent).
    void setVolumeSource(VolumeSource *source);
    VolumeSource *volumeSource() const { return m_volumes; }

    // Starts hearing and sending the library events of the user's other programs (once);
    // false when no channel could be opened. An empty folder means the default one.
    bool startLibraryEvents(const QString &folder = QString());
    LibraryEventChannel *libraryEvents() const { return m_events; }

    // "file://" URL of a volume's root path: escaped, no trailing "/".
    static QString volumeUrl(const QString &rootPath);

public slots:
    void handleVolumeAdded(const QString &rootPath, const QString &label);
    void handleVolumeRemoved(const QString &rootPath);

private:
    DeviceProviderRegistry *registry() const;

    DeviceProviderRegistry *m_registry;
    QPointer<VolumeSource> m_volumes;
    LibraryEventChannel *m_events = nullptr;
    int m_flags = 0;
    bool m_initialized = false;
};

} // namespace devices
