/*
 * Turns each block of samples into meter values for another thread: update folds the block into a
 * decaying, a maximum and a held level, and read hands them out once per update at most.
 */
#include "AudioStatKeeper.h"

#include <cmath>

namespace tessiv {

void AudioStatKeeper::update(const float* samples, int32_t count, double sampleRate, double blockSeconds)
{
    // An empty block lasts no time: the level keeps its value.
    const double blocksPerTenth = count > 0 ? sampleRate / double(count) * 0.1 : 0.0;
    // Factor per block that halves the level in 100 ms: 480 samples at 48000 Hz make 10 blocks per
    // tenth, so it is 0.5^(1/10), about 0.933.
    const double decay = blocksPerTenth > 0.0 ? std::pow(0.5, 1.0 / blocksPerTenth) : 1.0;
    float peak = 0.0f;
    float signedPeak = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        const float magnitude = std::fabs(samples[i]);
        if (magnitude > peak) {
            peak = magnitude;
            signedPeak = samples[i];
        }
    }
    constexpr auto relaxed = std::memory_order_relaxed;
    peakSample.store(signedPeak, relaxed);
    if (peak > 1.0001f)
        clipped.store(true, relaxed);
    level = peak > level ? peak : level * float(decay);
    if (level > maxLevel.load(relaxed))
        maxLevel.store(level, relaxed);
    float hold = holdLevel.load(relaxed);
    if (peak > hold) {
        hold = peak;
        holdTime = blockSeconds;
    } else {
        holdTime += blockSeconds;
    }
    // Only a louder peak restarts the second. Once the hold has dropped to 0, the next block that
    // is not silent sets it again.
    if (holdTime >= 1.0)
        hold = 0.0f;
    holdLevel.store(hold, relaxed);
    updated.store(true, relaxed);
}

bool AudioStatKeeper::read(bool& clip, float& maximum, float& hold, float& peak)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    if (!updated.exchange(false, relaxed))
        return false;
    // Clip and maximum start afresh with each read; hold and peak keep their values.
    clip = clipped.exchange(false, relaxed);
    maximum = maxLevel.exchange(0.0f, relaxed);
    hold = holdLevel.load(relaxed);
    peak = peakSample.load(relaxed);
    return true;
}

void AudioStatKeeper::reset()
{
    clipped = false;
    maxLevel = 0.0f;
    holdLevel = 0.0f;
    level = 0.0f;
    holdTime = 0.0;
    updated = false;
}

} // namespace tessiv
