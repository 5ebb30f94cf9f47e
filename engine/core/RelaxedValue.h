// Values one thread writes while others read them, such as a slot's parameter values
// (the audio thread stores controller events, the UI and host threads read): single
// relaxed atomic accesses, free of locks and allocations, never torn.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

static_assert(std::atomic_ref<float>::is_always_lock_free, "parameter values need lock-free float atomics");

inline float relaxedLoad(const float& value)
{
    return std::atomic_ref<float>(const_cast<float&>(value)).load(std::memory_order_relaxed);
}

inline void relaxedStore(float& target, float value)
{
    std::atomic_ref<float>(target).store(value, std::memory_order_relaxed);
}

// Engine settings the audio thread reads while a session load or a host sets them.
inline int32_t relaxedLoad(const int32_t& value)
{
    return std::atomic_ref<int32_t>(const_cast<int32_t&>(value)).load(std::memory_order_relaxed);
}

inline void relaxedStore(int32_t& target, int32_t value)
{
    std::atomic_ref<int32_t>(target).store(value, std::memory_order_relaxed);
}

// A 1- or 4-byte field at an offset aligned to its size in a block that another thread
// reads or writes in place, such as a custom-data block an engine unit and an editor view
// share. Relaxed unless told: a counter that announces other fields is stored with
// release and loaded with acquire.
template <typename T>
T relaxedLoadAt(const void* block, std::size_t offset, std::memory_order order = std::memory_order_relaxed)
{
    static_assert((sizeof(T) == 1 || sizeof(T) == 4) && std::atomic_ref<T>::is_always_lock_free);
    auto* field = reinterpret_cast<T*>(static_cast<char*>(const_cast<void*>(block)) + offset);
    return std::atomic_ref<T>(*field).load(order);
}

template <typename T>
void relaxedStoreAt(void* block, std::size_t offset, T value, std::memory_order order = std::memory_order_relaxed)
{
    static_assert((sizeof(T) == 1 || sizeof(T) == 4) && std::atomic_ref<T>::is_always_lock_free);
    std::atomic_ref<T>(*reinterpret_cast<T*>(static_cast<char*>(block) + offset)).store(value, order);
}
