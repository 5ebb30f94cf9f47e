// Base of every long-lived thread: a detached POSIX thread that runs entry, then
// onExit, then deletes its own object.
//
// Create it with new. Until start succeeds the creator owns it; from then on it
// belongs to its thread and nobody else may delete it. Stopping is the subclass's
// business (a die operation that sets a flag, wakes the body and waits for its
// completion signal).
#pragma once

#include <pthread.h>

#include <cstdint>
#include <string>

namespace tessiv {

class ThreadDetached {
public:
    // realtime asks for round-robin scheduling; name (up to 15 bytes, may be null)
    // becomes the system thread name.
    ThreadDetached(bool realtime, const char* name);
    virtual ~ThreadDetached();
    ThreadDetached(const ThreadDetached&) = delete;
    ThreadDetached& operator=(const ThreadDetached&) = delete;

    // Percentage of the scheduling policy's priority range, applied by start.
    void setPriority(int32_t percent) { m_priority = percent; }
    int32_t getPriority() const { return m_priority; }

    // False when already started or when the thread could not be created. After a
    // true result the object may be gone at any moment the body allows.
    bool start();

    pthread_t* getThreadHandle() { return &m_thread; }

    // Runs on the thread after entry returns.
    virtual void onExit() {}
    // The thread's body; its result is the thread's exit value, which nobody reads.
    virtual void* entry() = 0;

private:
    static void* threadRoutine(void* self);

    int32_t m_priority = 0;
    bool m_realtime;
    std::string m_name;
    pthread_t m_thread{};
};

} // namespace tessiv

// Gives up the processor.
void yieldThread();
// The calling thread's POSIX handle.
pthread_t getCurrentThreadId();
