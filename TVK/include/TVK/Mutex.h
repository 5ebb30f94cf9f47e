// Named locks, condition variables and counting semaphores over POSIX threads.
//
// Failures of the POSIX calls come back as false and an error line in the log that
// names the object; a busy tryLock and a timed wait that runs out are normal outcomes
// and log nothing. Nothing here throws.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <ctime>
#include <string>

namespace tessiv {

// Absolute realtime-clock deadline ms milliseconds after now, nanoseconds kept below
// one second (pthread's timed waits refuse anything else).
timespec deadlineAfter(const timespec& now, uint64_t ms);

class Mutex {
public:
    explicit Mutex(std::string name, bool recursive = false);
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    bool lock();
    // False without a log line when another thread holds it.
    bool tryLock();
    bool unlock();

    const std::string& name() const { return m_name; }

protected:
    std::string m_name;
    bool m_initialised = false;
    pthread_mutex_t m_mutex;
};

// A condition variable with its own non-recursive mutex. wait and timedWait take that
// mutex only around the wait itself, so a wake-up sent while nobody waits is lost;
// a caller that must not miss one holds the mutex (lock()) while it tests its state
// and waits with waitLocked/timedWaitLocked, and the waker changes that state and
// signals while it holds the mutex too.
class Condition : public Mutex {
public:
    explicit Condition(std::string name);
    ~Condition() override;

    bool wait();
    // True when woken before the deadline; false on time-out or failure.
    virtual bool timedWait(int64_t ms);
    void signal();
    void broadcast();

    // The same waits for a caller that already holds the condition's mutex.
    bool waitLocked();
    bool timedWaitLocked(int64_t ms);

protected:
    // Wait until the deadline with the mutex held; 0 when woken, else the error code.
    int waitUntil(const timespec& deadline);

    pthread_cond_t m_cond;
    bool m_condInitialised = false;
};

// Counting semaphore; maximum 0 means unbounded. The count is only touched under the
// mutex and waits release it while they sleep, so no post is lost.
class Semaphore : public Condition {
public:
    Semaphore(std::string name, uint64_t initialCount, uint64_t maximum = 0);

    bool wait();
    bool tryWait();
    // False when nothing was posted within ms (each pass waits the full ms again) or
    // when the wall clock was set back below the start of the wait.
    bool waitFor(uint64_t ms);
    // False, count unchanged, when a maximum is set and reached.
    bool post();
    // post() that never waits: false, count unchanged, also while another thread holds
    // the semaphore's mutex (an audio thread tries again at its next call).
    bool tryPost();
    // Called with the semaphore's mutex held; it takes no lock itself.
    bool timedWait(int64_t ms) override;

private:
    // The post itself, with the mutex held; lets go of it.
    bool postLocked();

    uint64_t m_count;
    uint64_t m_maximum;
};

} // namespace tessiv
