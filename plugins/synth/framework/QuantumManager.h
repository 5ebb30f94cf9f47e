// Sample-accurate timers.
//
// The renderer asks the manager how many frames it may render before the next step
// is due, renders exactly that many, and lets the manager run the due step at its
// next call; so every step happens at its own frame whatever the block size. The
// manager only counts frames: each timer gets the frame rate (timeScale) and turns
// its own period into frames.
//
// Driving loop: while frames remain, call advance(remaining) until it returns a
// non-zero count, render that many frames, subtract them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace tessiv {

class QuantumTimer {
public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

    virtual ~QuantumTimer() = default;
    // How many of the requested frames to render before asking again.
    virtual uint64_t grantFrames(uint64_t frames, double timeScale);
    // Runs the step now; returns frames until the next step. The base never steps.
    virtual int64_t onQuantum(double timeScale);
    virtual void reset() {}
};

struct QuantumEntry {
    uint64_t dueTime;
    QuantumTimer* timer; // not owned
    uint64_t timerTag;
    // The wait its last step asked for (restartSchedule).
    uint64_t lastWait = 0;
};

class QuantumManager {
public:
    static constexpr uint64_t kNeverDue = std::numeric_limits<uint64_t>::max();
    // Zero-length steps in a row after which a zero interval counts as one frame, so
    // that a timer that keeps answering 0 cannot stall rendering.
    static constexpr uint32_t kMaxZeroSteps = 1024;

    explicit QuantumManager(size_t reserved = 32);
    virtual ~QuantumManager() = default;

    // Runs the timer's first step at once (unless it keeps the base step).
    bool addTimer(QuantumTimer* timer, uint64_t tag);
    // Frames the timer's first entry still had to wait; 0 when it has none.
    int64_t removeTimer(QuantumTimer* timer);
    void rescheduleTimer(QuantumTimer* timer, int64_t delay);
    void rescheduleTag(uint64_t tag, int64_t delay);
    uint64_t advance(uint64_t frames);
    // Takes back the last frames (fewer than granted) of the span advance just
    // granted: the clock goes back by them and they are granted again next.
    void takeBack(uint64_t frames);
    void rebase();
    // The schedule of a fresh start: the clock back to 0 and every timer due after
    // the wait its last step asked for, as if that step had just run.
    void restartSchedule();

    double timeScale() const { return m_timeScale; }
    void setTimeScale(double framesPerSecond);
    uint64_t now() const { return m_now; }
    size_t entryCount() const { return m_entries.size(); }
    const std::vector<QuantumEntry>& entries() const { return m_entries; }

private:
    uint64_t dueAfter(int64_t interval) const;
    void insert(const QuantumEntry& entry);

    std::vector<QuantumEntry> m_entries; // ascending dueTime
    double m_timeScale = 1.0;
    uint64_t m_now = 0;
    bool m_dueFlag = false;
    uint32_t m_zeroRun = 0;
};

class OpkTremoloEventListener {
public:
    virtual void onTremoloTick() = 0;

protected:
    ~OpkTremoloEventListener() = default;
};

// Software tremolo tick of the OPK, every 300 frames while scheduled.
class OpkTremoloEvent : public QuantumTimer {
public:
    static constexpr int64_t kPeriod = 300;
    explicit OpkTremoloEvent(OpkTremoloEventListener* listener = nullptr) : m_listener(listener) {}
    void setListener(OpkTremoloEventListener* listener) { m_listener = listener; }
    int64_t onQuantum(double timeScale) override;

private:
    OpkTremoloEventListener* m_listener;
};

} // namespace tessiv
