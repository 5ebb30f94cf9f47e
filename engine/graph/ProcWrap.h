// One element of a graph: its unit, channel buffers, output events, incoming links,
// mode, output gain and latency delay line.
//
// Rendering is pulled: an element first pulls every element linked into it, then
// runs its unit in place on its own buffers. The block stamp makes each element run
// once per block however many elements pull from it.
//
// Latency announcements may come from any thread. They are checked where they
// arrive (and refused with an error line there), stored in one atomic word and
// applied when the element is next pulled. Rings only grow at construction,
// setSettings and resume; in between the delay is clamped to the ring.
#pragma once

#include "DelayLine.h"
#include "Processor.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tessiv::Vexa {

class ProcWrap;

constexpr int kMaxPins = 32;

// 32 audio pins and the event slot.
struct PinTable {
    float* audio[kMaxPins] = {};
    EngineEventList* events = nullptr;
};

struct GraphLink {
    ProcWrap* source = nullptr;
    uint32_t sourcePin = 0;
    uint32_t destinationPin = 0;
    int32_t kind = 0; // 0 events, 1 audio
};

class ProcWrap : public ProcessorLatencyChangeListener {
public:
    enum Mode : int32_t { Active = 0, Muted = 1, Bypassed = 2 };

    // Takes ownership of unit (null: a pass-through element). inputs and outputs are
    // at most 32; volume in dB (0 = unity).
    ProcWrap(Processor* unit, uint8_t inputs, uint8_t outputs, const std::string& path, double volume);
    ~ProcWrap() override;
    ProcWrap(const ProcWrap&) = delete;
    ProcWrap& operator=(const ProcWrap&) = delete;

    void setSettings(const EngineSettings* settings);
    uint32_t process(PinTable& pins, int frames, int32_t stamp, const HostTimeInfo* transport);
    void resume();
    void suspend();
    // Safe on the audio thread: never grows a ring.
    void setMode(int32_t newMode);

    void latencyChanged(Processor* unit, uint64_t samples) override;
    void maxLatencyChanged(Processor* unit, uint64_t samples) override;
    // Re-applies latency and mode to the delay line; may grow the ring only when
    // mayAllocate (never on the audio thread).
    void updateDelayLine(bool mayAllocate = true);

    std::string name;
    uint8_t inputs = 0;
    uint8_t outputs = 0;
    float gain = 1.0f;
    size_t blockSize = 0;
    Processor* processor = nullptr;
    int32_t mode = Active;
    std::vector<GraphLink> links;
    EngineEventList events;
    float** buffers = nullptr;
    size_t bufferCount = 0;
    bool connected[kMaxPins] = {};
    int32_t lastStamp = -1;
    uint64_t maxLatency = 0;
    uint64_t latency = 0;
    DelayLine* delayLine = nullptr;

private:
    void applyPendingLatency();

    float* m_storage = nullptr;
    // Latest accepted announcement, (maxLatency << 32) | latency; kNone when none waits.
    static constexpr uint64_t kNone = ~uint64_t(0);
    std::atomic<uint64_t> m_pending{kNone};
    // What announcements are checked against: the last accepted values.
    std::atomic<uint64_t> m_announcedLatency{0};
    std::atomic<uint64_t> m_announcedMax{0};
};

} // namespace tessiv::Vexa
