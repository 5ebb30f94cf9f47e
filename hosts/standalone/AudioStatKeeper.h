// Level meter of one output channel: a level that halves every 100 ms, its
// maximum since the last read, a peak held for one second and a clip flag.
// The block thread updates and the user-interface thread reads without a lock:
// each shared value is a relaxed atomic, and a read may mix two blocks, which a
// display tolerates.
#pragma once

#include <atomic>
#include <cstdint>

namespace tessiv {

class AudioStatKeeper {
public:
    virtual ~AudioStatKeeper() = default;

    // One call per block; blockSeconds is the block's duration.
    void update(const float* samples, int32_t count, double sampleRate, double blockSeconds);
    // False, outputs untouched, when no update came since the last read.
    bool read(bool& clip, float& maximum, float& hold, float& peak);
    void reset();

private:
    // Shared with the reader.
    std::atomic<bool> clipped{false};
    std::atomic<float> maxLevel{0.0f};
    std::atomic<float> holdLevel{0.0f};
    std::atomic<bool> updated{false};
    std::atomic<float> peakSample{0.0f};
    // The block thread's own.
    float level = 0.0f;
    double holdTime = 0.0;
};

} // namespace tessiv
