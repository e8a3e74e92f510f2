#pragma once

// Timers the kit asks of its host. The host installs one TimerProvider; the kit's parts that
// need deferred work (the library index above all) create timers through it.

#include "dpcore.h"

namespace dptimer {

class Timer;

class TimerClient : public dp::Unknown
{
public:
    virtual void timerFired(Timer *timer) = 0;
};

class Timer : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_Timer;
    // Destroys the timer.
    virtual void release() = 0;
    // Fires every ms milliseconds until cancelled or set again.
    virtual void setTimeout(int ms) = 0;
    virtual void cancel() = 0;
};

class TimerProvider : public dp::Unknown
{
public:
    static constexpr int INTERFACE_ID = dp::IID_TimerProvider;
    virtual Timer *createTimer(TimerClient *client) = 0;
};

// The installed provider, null until the host installs one.
void setProvider(TimerProvider *provider);
TimerProvider *getProvider();

} // namespace dptimer
