// The kit's process-wide provider slots.
#include "dpres.h"
#include "dptimer.h"

namespace {
dptimer::TimerProvider *g_timerProvider = nullptr;
dpres::ResourceProvider *g_resourceProvider = nullptr;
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
