// What may end an engine's rest. A resting engine writes its blocks' silence without
// asking its slots again for as long as this count stands still, so every change to
// what that question reads counts: a call into a plug-in, a blocking lock of the engine
// or of a slot (whoever waits for one changes what it guards), a send request, a
// bypass. The count is the whole process's: a change in one engine only costs the
// others one full question.
#pragma once

#include <TVK/Mutex.h>

#include <atomic>
#include <cstdint>

namespace tessiv::Vexa {

std::atomic<uint32_t>& restWakes();

inline void noteWake() { restWakes().fetch_add(1, std::memory_order_acq_rel); }

// The audio thread only tries these; every other taker waits, and counts.
class WakingMutex : public tessiv::Mutex {
public:
    using tessiv::Mutex::Mutex;
    bool lock()
    {
        const bool held = tessiv::Mutex::lock();
        noteWake();
        return held;
    }
};

} // namespace tessiv::Vexa
