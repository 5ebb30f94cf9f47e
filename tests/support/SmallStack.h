// Runs a callable on a thread of its own with a small stack, as a host's GUI or
// drop thread may have: a reader that recurses per level of its input fails here
// long before it would on the test's main thread.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace tessiv::test {

inline constexpr std::size_t kHostThreadStack = 512 * 1024;

// False when the thread could not be made; the callable has returned otherwise.
inline bool runOnSmallStack(const std::function<void()>& work, std::size_t stackBytes = kHostThreadStack)
{
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    pthread_attr_setstacksize(&attributes, stackBytes);
    auto entry = [](void* argument) -> void* {
        (*static_cast<const std::function<void()>*>(argument))();
        return nullptr;
    };
    pthread_t thread;
    const bool made = pthread_create(&thread, &attributes, entry, const_cast<std::function<void()>*>(&work)) == 0;
    pthread_attr_destroy(&attributes);
    if (made)
        pthread_join(thread, nullptr);
    return made;
}

} // namespace tessiv::test
