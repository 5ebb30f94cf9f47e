#include <TVK/Mutex.h>

#include <TVK/Log.h>

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <limits>
#include <utility>

namespace tessiv {

namespace {
constexpr long kNanosPerSecond = 1000000000L;

// A broken timed wait tends to fail on every call of a polling loop; one line is enough.
std::atomic<bool> g_timedWaitFailureLogged{false};

void logTimedWaitFailure(int code, const std::string& name)
{
    if (!g_timedWaitFailureLogged.exchange(true))
        logError("pthread_cond_timedwait failed with ", code, " for ", name);
}

timespec realtimeNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now;
}

int64_t wallClockMilliseconds()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>((static_cast<double>(tv.tv_sec) + tv.tv_usec / 1000000.0) * 1000.0);
}
} // namespace

timespec deadlineAfter(const timespec& now, uint64_t ms)
{
    constexpr auto kMaxSeconds = std::numeric_limits<time_t>::max();
    timespec deadline = now;
    const uint64_t seconds = ms / 1000;
    deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += deadline.tv_nsec / kNanosPerSecond;
        deadline.tv_nsec %= kNanosPerSecond;
    }
    // A wait "for ever" must not wrap into the past.
    if (seconds > static_cast<uint64_t>(kMaxSeconds - deadline.tv_sec))
        deadline.tv_sec = kMaxSeconds;
    else
        deadline.tv_sec += static_cast<time_t>(seconds);
    return deadline;
}

// ---- Mutex ----

Mutex::Mutex(std::string name, bool recursive)
    : m_name(std::move(name))
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    if (recursive)
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    m_initialised = rc == 0;
    if (rc != 0)
        logError("pthread_mutex_init failed with ", rc, " for ", m_name);
}

Mutex::~Mutex()
{
    if (m_initialised)
        pthread_mutex_destroy(&m_mutex);
}

bool Mutex::lock()
{
    const int rc = m_initialised ? pthread_mutex_lock(&m_mutex) : EINVAL;
    if (rc != 0) {
        logError("pthread_mutex_lock failed with ", rc, " for ", m_name);
        return false;
    }
    return true;
}

[[gnu::hot]] bool Mutex::tryLock()
{
    const int rc = m_initialised ? pthread_mutex_trylock(&m_mutex) : EINVAL;
    if (rc == EBUSY)
        return false;
    if (rc != 0) {
        logError("pthread_mutex_trylock failed with ", rc, " for ", m_name);
        return false;
    }
    return true;
}

[[gnu::hot]] bool Mutex::unlock()
{
    const int rc = m_initialised ? pthread_mutex_unlock(&m_mutex) : EINVAL;
    if (rc != 0) {
        logError("pthread_mutex_unlock failed with ", rc, " for ", m_name);
        return false;
    }
    return true;
}

// ---- Condition ----

Condition::Condition(std::string name)
    : Mutex(std::move(name), false)
{
    const int rc = pthread_cond_init(&m_cond, nullptr);
    m_condInitialised = rc == 0;
    if (rc != 0)
        logError("pthread_cond_init failed with ", rc, " for ", m_name);
}

Condition::~Condition()
{
    if (m_condInitialised)
        pthread_cond_destroy(&m_cond);
}

bool Condition::wait()
{
    if (!lock())
        return false;
    const bool woken = waitLocked();
    unlock();
    return woken;
}

bool Condition::waitLocked()
{
    const int rc = m_condInitialised ? pthread_cond_wait(&m_cond, &m_mutex) : EINVAL;
    if (rc != 0) {
        logError("pthread_cond_wait failed with ", rc, " for ", m_name);
        return false;
    }
    return true;
}

int Condition::waitUntil(const timespec& deadline)
{
    return m_condInitialised ? pthread_cond_timedwait(&m_cond, &m_mutex, &deadline) : EINVAL;
}

bool Condition::timedWait(int64_t ms)
{
    const timespec deadline = deadlineAfter(realtimeNow(), ms > 0 ? static_cast<uint64_t>(ms) : 0);
    if (!lock())
        return false;
    const int rc = waitUntil(deadline);
    unlock();
    if (rc == 0)
        return true;
    if (rc != ETIMEDOUT)
        logTimedWaitFailure(rc, m_name);
    return false;
}

bool Condition::timedWaitLocked(int64_t ms)
{
    const int rc = waitUntil(deadlineAfter(realtimeNow(), ms > 0 ? static_cast<uint64_t>(ms) : 0));
    if (rc == 0)
        return true;
    if (rc != ETIMEDOUT)
        logTimedWaitFailure(rc, m_name);
    return false;
}

void Condition::signal()
{
    const int rc = m_condInitialised ? pthread_cond_signal(&m_cond) : EINVAL;
    if (rc != 0)
        logError("pthread_cond_signal failed with ", rc, " for ", m_name);
}

void Condition::broadcast()
{
    const int rc = m_condInitialised ? pthread_cond_broadcast(&m_cond) : EINVAL;
    if (rc != 0)
        logError("pthread_cond_broadcast failed with ", rc, " for ", m_name);
}

// ---- Semaphore ----

Semaphore::Semaphore(std::string name, uint64_t initialCount, uint64_t maximum)
    : Condition(std::move(name))
    , m_count(initialCount)
    , m_maximum(maximum)
{
}

bool Semaphore::wait()
{
    if (!lock())
        return false;
    while (m_count == 0) {
        if (!waitLocked()) {
            unlock();
            return false;
        }
    }
    --m_count;
    unlock();
    return true;
}

bool Semaphore::tryWait()
{
    if (!lock())
        return false;
    const bool taken = m_count > 0;
    if (taken)
        --m_count;
    unlock();
    return taken;
}

bool Semaphore::timedWait(int64_t ms)
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    const timespec now{tv.tv_sec, tv.tv_usec * 1000L};
    const int rc = waitUntil(deadlineAfter(now, ms > 0 ? static_cast<uint64_t>(ms) : 0));
    if (rc == 0)
        return true;
    if (rc != ETIMEDOUT)
        logError("Semaphore - pthread_cond_timedwait_relative_np failed with ", rc, " for ", m_name);
    return false;
}

bool Semaphore::waitFor(uint64_t ms)
{
    if (!lock())
        return false;
    const int64_t start = wallClockMilliseconds();
    const auto passMs = static_cast<int64_t>(std::min<uint64_t>(ms, std::numeric_limits<int64_t>::max()));
    while (m_count == 0) {
        if (wallClockMilliseconds() < start || !timedWait(passMs)) {
            unlock();
            return false;
        }
    }
    --m_count;
    unlock();
    return true;
}

bool Semaphore::tryPost() { return tryLock() && postLocked(); }

bool Semaphore::post() { return lock() && postLocked(); }

bool Semaphore::postLocked()
{
    if (m_maximum != 0 && m_count >= m_maximum) {
        unlock();
        return false;
    }
    ++m_count;
    signal();
    unlock();
    return true;
}

} // namespace tessiv
