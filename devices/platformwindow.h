#pragma once

// The process's device-layer hub: it keeps the provider flags given at start-up and hears the
// removable volumes come and go, and carries the library events of the user's other programs.

#include <QHash>
#include <QObject>
#include <QPointer>

#include "volumesource.h"

namespace devices {

class DeviceProviderRegistry;
class LibraryEventChannel;
struct VolumeRoot;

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

    // Volumes whose device description is being read, before they are offered to the providers.
    int volumesBeingRead() const { return int(m_reading.size()); }
    // Threads still reading a volume's description (at exit: a volume that does not answer).
    static int readsUnderWay();

public slots:
    // A volume came: its device description is read on a thread of its own (a slow volume
    // answers late, and the window does not wait for it), then the volume is offered to the
    // providers, which take what was read.
    void handleVolumeAdded(const QString &rootPath, const QString &label);
    // A volume went: whatever was being read of it is dropped, and the providers let it go.
    void handleVolumeRemoved(const QString &rootPath);

private:
    DeviceProviderRegistry *registry() const;
    // `root`: the volume's root folder as it was before its description was read.
    void mountRead(const QString &rootPath, const QString &label, quint64 ticket,
        const QByteArray &description, bool found, const VolumeRoot &root);

    DeviceProviderRegistry *m_registry;
    // The volumes being read, each with the ticket of its last arrival.
    QHash<QString, quint64> m_reading;
    quint64 m_lastTicket = 0;
    QPointer<VolumeSource> m_volumes;
    LibraryEventChannel *m_events = nullptr;
    int m_flags = 0;
    bool m_initialized = false;
};

} // namespace devices
