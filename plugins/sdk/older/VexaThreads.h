// The SDK's lock, detached thread and sleep, over the core library's own.
#pragma once

#include "SdkAlloc.h"

#include <TVK/Mutex.h>
#include <TVK/ThreadDetached.h>

#include <cstdint>
#include <string>

namespace tessiv::VEXAPluginSDK {

class Mutex : public tessiv::Mutex {
public:
    explicit Mutex(const char* name) : tessiv::Mutex(name ? name : "") {}
    bool isValid() const { return m_initialised; }
};

// Once start answers true the thread owns the object and deletes it after entry.
class ThreadDetached : public tessiv::ThreadDetached {
public:
    explicit ThreadDetached(bool realtime) : tessiv::ThreadDetached(realtime, nullptr) {}
    pthread_t getHandle() { return *getThreadHandle(); }
};

// Pauses the calling thread; tests swap the implementation so pollers need not wait.
using SleepFunction = void (*)(uint32_t milliseconds);
void sdkSleep(uint32_t milliseconds);
// Null restores the real sleep; returns the previous function.
SleepFunction setSdkSleep(SleepFunction function);

} // namespace tessiv::VEXAPluginSDK
