#pragma once

// What a test program needs to run library indexes on its own event loop: kit timers over Qt
// timers, and this PC's device in the process-wide registry over a given documents folder.

#include "devicestartup.h"
#include "dplib.h"
#include "dptimer.h"
#include "localdevice.h"
#include "urlpaths.h"

#include <QList>
#include <QObject>
#include <QTimerEvent>

namespace eventloopkit {

class QtTimer : public QObject, public dptimer::Timer
{
public:
    explicit QtTimer(dptimer::TimerClient *client)
        : m_client(client)
    { }
    int getInterfaceID() override { return dp::IID_Timer; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    void release() override
    {
        m_client = nullptr;
        killTimerIfAny();
        deleteLater();
    }
    void setTimeout(int ms) override
    {
        killTimerIfAny();
        m_id = startTimer(ms < 0 ? 500 : ms);
    }
    void cancel() override { killTimerIfAny(); }

protected:
    void timerEvent(QTimerEvent *) override
    {
        // The library index arms its timer again when it has more to do.
        killTimerIfAny();
        if (m_client)
            m_client->timerFired(this);
    }

private:
    void killTimerIfAny()
    {
        if (m_id)
            killTimer(m_id);
        m_id = 0;
    }
    dptimer::TimerClient *m_client;
    int m_id = 0;
};

class QtTimers : public dptimer::TimerProvider
{
public:
    int getInterfaceID() override { return dp::IID_TimerProvider; }
    void *getOptionalInterface(const char *) override { return nullptr; }
    dptimer::Timer *createTimer(dptimer::TimerClient *client) override
    {
        return new QtTimer(client);
    }
};

// Installs the timers and this PC's device over `documentsFolder`; the library of its folder.
inline dplib::Library *openPcLibrary(const QString &documentsFolder)
{
    static QtTimers timers;
    dptimer::setProvider(&timers);
    devices::PrimaryDeviceProvider::Options options;
    options.documentsFolder = documentsFolder;
    options.deviceType = QStringLiteral("standalone");
    devices::DeviceStartup::instance()->setPrimaryOptions(options);
    devices::PrimaryDeviceProvider *provider = devices::startPrimaryDeviceProvider();
    return dplib::getPartitionLibrary(provider->localDevice()->getPartition(0));
}

inline QString pcFolderUrl()
{
    return devices::fileUrlForPath(
        devices::DeviceStartup::instance()->primaryProvider()->localDevice()->documentFolderPath());
}

} // namespace eventloopkit
