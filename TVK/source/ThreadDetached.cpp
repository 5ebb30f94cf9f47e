#include <TVK/ThreadDetached.h>

#include <TVK/Log.h>

#include <sched.h>

namespace tessiv {

ThreadDetached::ThreadDetached(bool realtime, const char* name)
    : m_realtime(realtime)
    , m_name(name ? name : "")
{
}

ThreadDetached::~ThreadDetached() = default;

bool ThreadDetached::start()
{
    if (m_thread != pthread_t{})
        return false;

    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        logError("pthread_attr_init failed");
        return false;
    }
    int policy = 0;
    if (pthread_attr_getschedpolicy(&attr, &policy) != 0) {
        logError("pthread_attr_getschedpolicy failed");
        pthread_attr_destroy(&attr);
        return false;
    }
    const int maxPriority = sched_get_priority_max(policy);
    const int minPriority = sched_get_priority_min(policy);
    if (maxPriority != -1 && minPriority != -1 && maxPriority != minPriority) {
        sched_param param{};
        if (pthread_attr_getschedparam(&attr, &param) != 0)
            logError("pthread_attr_getschedparam failed");
        // Wide product: a silly percentage must not overflow.
        const int64_t offset = (int64_t{maxPriority - minPriority} * m_priority) / 100;
        param.sched_priority = static_cast<int>(minPriority + offset);
        if (pthread_attr_setschedparam(&attr, &param) != 0)
            logError("pthread_attr_setschedparam failed");
    }
    // The inheritance setting stays at its default (inherit), so the policy set here is
    // not applied: an explicit round-robin policy is refused without privileges (as in
    // most containers) and would make thread creation fail.
    if (m_realtime)
        pthread_attr_setschedpolicy(&attr, SCHED_RR);
    if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
        logError("pthread_attr_setdetachstate failed");
        pthread_attr_destroy(&attr);
        return false;
    }
    // pthread_create stores the handle before the new thread runs; from its return on
    // the object belongs to that thread, so nothing below may touch it.
    const int rc = pthread_create(&m_thread, &attr, &ThreadDetached::threadRoutine, this);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        m_thread = pthread_t{};
        logError("pthread_create failed");
        return false;
    }
    return true;
}

void* ThreadDetached::threadRoutine(void* self)
{
    auto* thread = static_cast<ThreadDetached*>(self);
    // The system refuses names over 15 bytes; such a thread stays unnamed.
    if (!thread->m_name.empty())
        pthread_setname_np(pthread_self(), thread->m_name.c_str());
    void* result = thread->entry();
    thread->onExit();
    delete thread;
    return result;
}

} // namespace tessiv

void yieldThread() { sched_yield(); }

pthread_t getCurrentThreadId() { return pthread_self(); }
