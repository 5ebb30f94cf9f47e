#include "Streamer.h"

#include "AudioFileBase.h"
#include "StreamingCounters.h"

#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <cerrno>
#include <ctime>

namespace tessiv {

namespace {
constexpr int kDiePollMs = 10;
constexpr double kLoadPeriodMs = 1000.0;
} // namespace

Streamer::Streamer(bool startNow) : ThreadDetached(false, "Castine Streamer"), m_ring(new IORequest[kQueueCapacity])
{
    for (auto& slot : m_loadHistory)
        slot.store(0.0f, std::memory_order_relaxed);
    sem_init(&m_wake, 0, 0);
    logInfo("Streamer::Streamer()");
    setPriority(80);
    if (startNow)
        startThread();
}

void Streamer::startThread()
{
    m_started = start();
    if (!m_started)
        logError("Streamer::Streamer thread did not start");
}

Streamer::~Streamer() { sem_destroy(&m_wake); }

void Streamer::wake()
{
    if (!m_wakePosted.exchange(true))
        sem_post(&m_wake);
}

void Streamer::waitForWork()
{
    // Idle, the thread sleeps until a request or die wakes it. Only while the load it
    // publishes still has past work to show, or this period served some, does it
    // wake at the period's end, so that the figure falls to 0 over the idle seconds.
    const bool settled = !m_servedInPeriod && getAverageLoad() == 0.0f;
    if (settled) {
        while (sem_wait(&m_wake) != 0 && errno == EINTR) {
        }
    } else {
        const double left = kLoadPeriodMs - (getTimeMilliseconds() - m_periodStart);
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const timespec deadline = deadlineAfter(now, left > 1.0 ? uint64_t(left) + 1 : 1);
        while (sem_timedwait(&m_wake, &deadline) != 0 && errno == EINTR) {
        }
    }
    m_waitsEnded.fetch_add(1, std::memory_order_relaxed);
    m_wakePosted.store(false);
}

bool Streamer::addToRequestQueue(const IORequest& request, bool atBack)
{
    if (m_die.load()) {
        logError("Streamer::addToRequestQueue when dying???");
        return false;
    }
    if (!m_queueLock.tryLock()) {
        streamRequestDrops.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    const bool room = m_count < kQueueCapacity;
    if (room) {
        if (atBack)
            m_ring[(m_head + m_count) % kQueueCapacity] = request;
        else {
            m_head = (m_head + kQueueCapacity - 1) % kQueueCapacity;
            m_ring[m_head] = request;
        }
        ++m_count;
    }
    m_queueLock.unlock();
    if (!room) {
        streamRequestDrops.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    wake();
    return true;
}

void Streamer::requestClose(AudioFile* file)
{
    file->onCloseRequested();
    IORequest request;
    IORequest::createCloseRequest(request, file);
    // A close must not be lost: wait out a busy or full queue (never on the audio
    // thread). Past die it is dropped, as the shutdown order allows.
    while (!addToRequestQueue(request, false)) {
        if (m_die.load())
            return;
        sleepMilliseconds(1);
    }
}

uint64_t Streamer::queueLength()
{
    m_queueLock.lock();
    const uint64_t length = m_count;
    m_queueLock.unlock();
    return length;
}

bool Streamer::takeFront(IORequest& out, uint64_t& lengthBefore)
{
    m_queueLock.lock();
    lengthBefore = m_count;
    const bool any = m_count != 0;
    if (any) {
        out = m_ring[m_head];
        m_head = (m_head + 1) % kQueueCapacity;
        --m_count;
    }
    m_queueLock.unlock();
    return any;
}

void Streamer::serve(IORequest& request)
{
    m_servedInPeriod = true;
    if (request.kind == IORequest::CLOSE)
        doCloseFile(request.file);
    else if (request.file) {
        if (request.kind == IORequest::READ) {
            if (const int delay = m_readDelayMs.load(std::memory_order_relaxed); delay > 0)
                sleepMilliseconds(delay);
        }
        request.file->applyIORequest(request, m_deint);
    }
}

void* Streamer::entry()
{
    logInfo("Streamer::entry() in");
    m_idleTime = 0;
    m_periodStart = getTimeMilliseconds();
    m_maxReqs.store(0);
    for (;;) {
        if (m_die.load()) {
            drain();
            return nullptr;
        }
        IORequest request;
        uint64_t length = 0;
        if (!takeFront(request, length)) {
            const double waitStart = getTimeMilliseconds();
            waitForWork();
            updateLoad(waitStart);
            continue;
        }
        if (length > m_maxReqs.load(std::memory_order_relaxed))
            m_maxReqs.store(length, std::memory_order_relaxed);
        serve(request);
    }
}

void Streamer::drain()
{
    logInfo("Streamer::Entry die set, finishing all requests NOW:", queueLength());
    IORequest request;
    uint64_t length = 0;
    while (takeFront(request, length))
        serve(request);
    logInfo("Streamer::Entry die set done!");
    m_deint.release();
    logInfo("Streamer::Entry() out, max reqs:", m_maxReqs.load());
    if (std::atomic<uint32_t>* done = m_done.load())
        done->store(1);
}

void Streamer::onExit() { logInfo("Streamer::onExit()"); }

void Streamer::updateLoad(double waitStart)
{
    const double now = getTimeMilliseconds();
    m_idleTime += now - waitStart;
    const double period = now - m_periodStart;
    if (period >= kLoadPeriodMs) {
        m_loadHistory[m_loadIndex].store(static_cast<float>(1.0 - m_idleTime / period), std::memory_order_relaxed);
        m_loadIndex = (m_loadIndex + 1) % 16;
        m_periodStart = now;
        m_idleTime = 0;
        m_servedInPeriod = false;
        availableMemoryBytes.store(availableMemoryProbe.load()(), std::memory_order_relaxed);
    }
}

float Streamer::getAverageLoad() const
{
    double sum = 0;
    for (const auto& slot : m_loadHistory)
        sum += slot.load(std::memory_order_relaxed);
    const float mean = static_cast<float>(sum / 16);
    return mean < 0.0001f ? 0.0f : mean;
}

void Streamer::doCloseFile(AudioFile* file)
{
    logInfo("Streamer::doCloseFile:", static_cast<const void*>(file));
    m_queueLock.lock();
    uint64_t kept = 0;
    for (uint64_t i = 0; i < m_count; ++i) {
        const IORequest& request = m_ring[(m_head + i) % kQueueCapacity];
        if (request.file == file) {
            if (request.kind == IORequest::READ) {
                uint32_t pending = pendingReadCount.load();
                while (pending != 0 && !pendingReadCount.compare_exchange_weak(pending, pending - 1)) {
                }
                if (pending == 0)
                    logError("Streamer::doCloseFile allready zero?");
            }
            continue;
        }
        m_ring[(m_head + kept) % kQueueCapacity] = request;
        ++kept;
    }
    m_count = kept;
    m_queueLock.unlock();
    file->doClose();
    delete file;
}

void Streamer::die(std::atomic<uint32_t>& done)
{
    logInfo("Streamer::die() in");
    done.store(0);
    m_done.store(&done);
    if (!m_started) {
        // No thread ever ran: serve the queue here and end as the thread would.
        m_die.store(1);
        drain();
        onExit();
        logInfo("Streamer::die() out");
        delete this;
        return;
    }
    // The flag goes out before the wake, so a thread about to sleep without a limit
    // cannot miss it; both under the queue lock, which the thread takes once more
    // after it has seen the flag (the drain's first look at the queue), so it cannot
    // delete this object before the wake is sent.
    m_queueLock.lock();
    m_die.store(1);
    wake();
    m_queueLock.unlock();
    // From here on the thread may finish and delete this object at any moment.
    while (done.load() == 0)
        sleepMilliseconds(kDiePollMs);
    logInfo("Streamer::die() out");
}

} // namespace tessiv
