#include "AudioStatKeeper.h"

#include <cmath>

namespace tessiv {

void AudioStatKeeper::update(const float* samples, int32_t count, double sampleRate, double blockSeconds)
{
    // An empty block lasts no time: the level keeps its value.
    const double blocksPerTenth = count > 0 ? sampleRate / double(count) * 0.1 : 0.0;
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
    peakSample = signedPeak;
    if (peak > 1.0001f)
        clipped = true;
    level = peak > level ? peak : level * float(decay);
    if (level > maxLevel)
        maxLevel = level;
    if (peak > holdLevel) {
        holdLevel = peak;
        holdTime = blockSeconds;
    } else {
        holdTime += blockSeconds;
    }
    if (holdTime >= 1.0)
        holdLevel = 0.0f;
    updated = true;
}

bool AudioStatKeeper::read(bool& clip, float& maximum, float& hold, float& peak)
{
    if (!updated)
        return false;
    clip = clipped;
    maximum = maxLevel;
    hold = holdLevel;
    peak = peakSample;
    clipped = false;
    maxLevel = 0.0f;
    updated = false;
    return true;
}

void AudioStatKeeper::reset()
{
    clipped = false;
    level = maxLevel = holdLevel = 0.0f;
    holdTime = 0.0;
    updated = false;
}

} // namespace tessiv
