// The kit's process-wide provider slots.
#include "dpnet.h"
#include "dpres.h"
#include "dptimer.h"

namespace {
// Plain pointer slots: a setter replaces the provider without releasing the one before, and each
// getter returns null until its setter has run.
dptimer::TimerProvider *g_timerProvider = nullptr;
dpres::ResourceProvider *g_resourceProvider = nullptr;
dpnet::NetProvider *g_netProvider = nullptr;
} // namespace

void dptimer::setProvider(TimerProvider *provider)
{
    g_timerProvider = provider;
}

dptimer::TimerProvider *dptimer::getProvider()
{
    return g_timerProvider;
}

void dpres::setProvider(ResourceProvider *provider)
{
    g_resourceProvider = provider;
}

dpres::ResourceProvider *dpres::getProvider()
{
    return g_resourceProvider;
}

void dpnet::setNetProvider(NetProvider *provider)
{
    g_netProvider = provider;
}

dpnet::NetProvider *dpnet::getNetProvider()
{
    return g_netProvider;
}
