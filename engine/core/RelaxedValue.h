// Values one thread writes while others read them, such as a slot's parameter values
// (the audio thread stores controller events, the UI and host threads read): single
// relaxed atomic accesses, free of locks and allocations, never torn.
#pragma once

#include <atomic>

static_assert(std::atomic_ref<float>::is_always_lock_free, "parameter values need lock-free float atomics");

inline float relaxedLoad(const float& value)
{
    return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
}

inline void relaxedStore(float& target, float value)
{
    std::atomic_ref<float>(target).store(value, std::memory_order_relaxed);
}
