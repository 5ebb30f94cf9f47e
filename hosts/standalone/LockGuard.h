// Scope lock over a tessiv::Mutex that goes on when the lock fails: the mutex logs
// the failure, and the change it guards is still made.
#pragma once

#include <TVK/Mutex.h>

namespace tessiv {

class LockGuard {
public:
    explicit LockGuard(Mutex& mutex) : m_mutex(mutex), m_locked(mutex.lock()) {}
    ~LockGuard()
    {
        if (m_locked)
            m_mutex.unlock();
    }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    Mutex& m_mutex;
    bool m_locked;
};

} // namespace tessiv
