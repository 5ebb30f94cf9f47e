// The slot as the worker thread's reload jobs reach it. The slot lets go of it when
// it is destroyed; a job that runs meanwhile holds the lock, so the destructor waits
// for it. A job queued before the watcher was stopped carries an old generation and
// does nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tessiv::Vexa {

class ISlotDetails;

struct SlotReloadLink : std::enable_shared_from_this<SlotReloadLink> {
    std::mutex lock;
    ISlotDetails* slot = nullptr;
    std::atomic<int32_t> generation{0};
};

} // namespace tessiv::Vexa
