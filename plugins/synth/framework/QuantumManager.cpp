/*
 * Cuts a stretch of audio frames at the moments when timers are due. Entries are kept sorted by
 * due time on a frame clock, and advance() grants frames up to the earliest one. The timer reached
 * is not run at once but at the start of the next advance(), so the caller has to process the
 * granted frames before asking again. Running a timer means taking its entry out and passing it
 * through addTimer, which asks it for its next wait.
 */
#include "QuantumManager.h"

#include <algorithm>

namespace tessiv {

uint64_t QuantumTimer::grantFrames(uint64_t frames, double) { return frames; }

// A timer that does not override this runs once and then stays in the list without ever coming
// due.
int64_t QuantumTimer::onQuantum(double) { return kNever; }

QuantumManager::QuantumManager(size_t reserved) { m_entries.reserve(reserved); }

void QuantumManager::setTimeScale(double framesPerSecond) { m_timeScale = framesPerSecond; }

uint64_t QuantumManager::dueAfter(int64_t interval) const
{
    if (interval == QuantumTimer::kNever)
        return kNeverDue;
    // A timer asking for the past is run again on the next frame.
    uint64_t wait = interval < 0 ? 1 : static_cast<uint64_t>(interval);
    // Comparing before adding keeps a huge wait from wrapping round to an early time; it becomes
    // "never" instead.
    return wait > kNeverDue - m_now ? kNeverDue : m_now + wait;
}

void QuantumManager::insert(const QuantumEntry& entry)
{
    // After every entry due at the same time or earlier.
    auto at = std::upper_bound(m_entries.begin(), m_entries.end(), entry.dueTime,
                               [](uint64_t due, const QuantumEntry& e) { return due < e.dueTime; });
    m_entries.insert(at, entry);
}

// The timer is run right here, even when it is first added, and its answer sets the due time.
bool QuantumManager::addTimer(QuantumTimer* timer, uint64_t tag)
{
    m_dueFlag = false;
    int64_t interval = timer->onQuantum(m_timeScale);
    // Zero waits leave the clock standing still, so consecutive ones are counted across all
    // timers. At the limit a zero becomes one frame, and it keeps doing so until some timer asks
    // for a different wait.
    if (interval == 0) {
        if (m_zeroRun >= kMaxZeroSteps)
            interval = 1;
        else
            ++m_zeroRun;
    } else {
        m_zeroRun = 0;
    }
    const uint64_t due = dueAfter(interval);
    insert({due, timer, tag, due == kNeverDue ? kNeverDue : due - m_now});
    return true;
}

int64_t QuantumManager::removeTimer(QuantumTimer* timer)
{
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->timer != timer)
            continue;
        uint64_t due = it->dueTime;
        m_entries.erase(it);
        // The flag refers to the front entry. Left set, it would make advance() run whichever
        // timer moved up to the front before its time.
        m_dueFlag = false;
        if (due <= m_now)
            return 0;
        uint64_t wait = due - m_now;
        return wait > static_cast<uint64_t>(QuantumTimer::kNever) ? QuantumTimer::kNever
                                                                   : static_cast<int64_t>(wait);
    }
    return 0;
}

static void sortByDue(std::vector<QuantumEntry>& entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const QuantumEntry& a, const QuantumEntry& b) { return a.dueTime < b.dueTime; });
}

void QuantumManager::rescheduleTimer(QuantumTimer* timer, int64_t delay)
{
    // A negative delay means now, whereas a negative answer from onQuantum means the next frame.
    uint64_t due = dueAfter(delay < 0 ? 0 : delay);
    bool changed = false;
    for (auto& e : m_entries) {
        if (e.timer == timer) {
            e.dueTime = due;
            changed = true;
        }
    }
    if (changed)
        sortByDue(m_entries);
}

void QuantumManager::rescheduleTag(uint64_t tag, int64_t delay)
{
    uint64_t due = dueAfter(delay < 0 ? 0 : delay);
    bool changed = false;
    for (auto& e : m_entries) {
        if (e.timerTag == tag) {
            e.dueTime = due;
            changed = true;
        }
    }
    if (changed)
        sortByDue(m_entries);
}

uint64_t QuantumManager::advance(uint64_t frames)
{
    if (m_entries.empty()) {
        m_now += frames;
        m_dueFlag = false;
        return frames;
    }
    // With a timer due at 64, a request for 100 frames returns 64; the next call runs the timer
    // and looks for the following due time. The head is copied and erased first because addTimer
    // inserts a fresh entry.
    if (m_dueFlag) {
        QuantumEntry head = m_entries.front();
        m_entries.erase(m_entries.begin());
        addTimer(head.timer, head.timerTag);
    }
    // An entry whose time has already passed counts as due now, which grants 0 frames instead of
    // letting the subtraction wrap.
    uint64_t due = std::max(m_entries.front().dueTime, m_now);
    if (due - m_now <= frames) {
        uint64_t granted = due - m_now;
        m_now = due;
        m_dueFlag = true;
        return granted;
    }
    m_now += frames;
    m_dueFlag = false;
    return frames;
}

void QuantumManager::takeBack(uint64_t frames)
{
    m_now -= std::min(frames, m_now);
    // The step the span ended at is not due before the clock gets there again.
    m_dueFlag = false;
}

void QuantumManager::rebase()
{
    // Moves the clock back to zero while keeping the remaining waits: at 1000, a due time of 1064
    // becomes 64. Entries that never come due are skipped so they stay that way. The order is
    // unchanged, so no sort is needed.
    for (auto& e : m_entries) {
        if (e.dueTime != kNeverDue)
            e.dueTime = e.dueTime > m_now ? e.dueTime - m_now : 0;
    }
    m_now = 0;
    m_dueFlag = false;
}

void QuantumManager::restartSchedule()
{
    // Each timer starts again with the wait it last asked for, without being run. Those waits need
    // not follow the old order, hence the sort.
    for (auto& e : m_entries)
        e.dueTime = e.lastWait;
    sortByDue(m_entries);
    m_now = 0;
    m_dueFlag = false;
    m_zeroRun = 0;
}

int64_t OpkTremoloEvent::onQuantum(double)
{
    if (m_listener)
        m_listener->onTremoloTick();
    return kPeriod;
}

} // namespace tessiv
