/*
 * Routes SDK sleeps through one atomic function pointer, which can be swapped while other threads
 * call it; a running sleep finishes in the old function.
 */
#include "VexaThreads.h"

#include <TVK/TimeUtil.h>

#include <atomic>

namespace tessiv::VEXAPluginSDK {

namespace {

void realSleep(uint32_t milliseconds)
{
    sleepMilliseconds(static_cast<int>(milliseconds));
}

std::atomic<SleepFunction> g_sleep{&realSleep};

} // namespace

void sdkSleep(uint32_t milliseconds)
{
    g_sleep.load()(milliseconds);
}

SleepFunction setSdkSleep(SleepFunction function)
{
    return g_sleep.exchange(function ? function : &realSleep);
}

} // namespace tessiv::VEXAPluginSDK
