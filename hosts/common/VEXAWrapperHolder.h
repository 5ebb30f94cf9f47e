// The owner of one engine-library client, shared by the plug-in modules: the
// module's plug-in object derives from it, and editors and controllers reach the
// client only through a holder.
#pragma once

#include <atomic>
#include <cstdint>

struct HostTimeInfo;

namespace tessiv {

class VEXAWrapper;

class VEXAWrapperHolder {
public:
    VEXAWrapperHolder();
    // Deletes the time info, then the client (which destroys the engine and
    // unloads the engine library).
    virtual ~VEXAWrapperHolder();
    VEXAWrapperHolder(const VEXAWrapperHolder&) = delete;
    VEXAWrapperHolder& operator=(const VEXAWrapperHolder&) = delete;

    // Hooks neither module overrides or calls.
    virtual void holderHook1() {}
    virtual void holderHook2() {}
    virtual void holderHook3() {}

    // True while a holder lives at this address; a holder address that arrives
    // in a message is trusted only then. [any thread]
    static bool isLive(const VEXAWrapperHolder* holder);

    VEXAWrapper* wrapper = nullptr;    // owned; null until initialisation succeeds
    HostTimeInfo* timeInfo = nullptr;  // owned; the host transport as the engine reads it
    int64_t framePosition = 0;         // advanced by every process call's frame count
    std::atomic<int32_t> holderEditParam{-1}; // parameter under an editor gesture, -1 when none
    bool bypassed = false;
};

} // namespace tessiv
