/*
 * Delays a stereo signal by whole frames, using one power-of-two ring per channel that is written
 * backwards, so the sample from delay frames ago lies delay slots above the write position.
 * setDelay and reserve size the rings through allocate, which also empties them. process then runs
 * without allocating, and stop clears the history but keeps the delay.
 */
#include "StereoDelayModule.h"

#include <algorithm>
#include <cstring>

namespace tessiv {

StereoDelayModule::StereoDelayModule()
{
    audioInputs = 2;
    audioOutputs = 2;
}

StereoDelayModule::~StereoDelayModule() { freeRing(); }

void StereoDelayModule::freeRing()
{
    delete[] ring[0];
    delete[] ring[1];
    ring[0] = ring[1] = nullptr;
}

void StereoDelayModule::allocate(uint32_t frames)
{
    freeRing();
    // The smallest power of two above frames, so that delay < length.
    uint32_t n = 1;
    // 3 frames give a ring of 4, and 4 give 8. The second test ends the loop before the shift
    // could overflow to 0.
    while (n <= frames && n < (1u << 31))
        n <<= 1;
    length = frames == 0 ? 1 : n;
    mask = length - 1;
    ring[0] = new float[length]();
    ring[1] = new float[length]();
    writeIndex = mask;
}

void StereoDelayModule::reserve(uint32_t frames)
{
    if (length <= kMaxGrowLength)
        allocate(frames);
}

void StereoDelayModule::setDelay(uint32_t frames)
{
    delay = frames;
    if (length <= frames && length <= kMaxGrowLength)
        allocate(frames);
}

void StereoDelayModule::stop()
{
    for (float* plane : ring)
        if (plane)
            std::fill(plane, plane + length, 0.0f);
}

void StereoDelayModule::process(float** inputs, float** outputs, uint32_t frames, bool accumulate)
{
    if (!inputs || !outputs)
        return;
    // A delay the ring cannot hold passes the input through.
    if (delay == 0 || delay >= length || !ring[0]) {
        for (int c = 0; c < 2; ++c)
            for (uint32_t i = 0; i < frames; ++i)
                outputs[c][i] = accumulate ? outputs[c][i] + inputs[c][i] : inputs[c][i];
        return;
    }
    for (uint32_t i = 0; i < frames; ++i) {
        // With length 4, delay 3 and writeIndex 2, read is 5 & 3 = 1, the slot written three
        // frames earlier (1, 0, 3, 2).
        const uint32_t read = (writeIndex + delay) & mask;
        for (int c = 0; c < 2; ++c) {
            ring[c][writeIndex] = inputs[c][i];
            outputs[c][i] = accumulate ? outputs[c][i] + ring[c][read] : ring[c][read];
        }
        writeIndex = (writeIndex - 1) & mask;
    }
}

} // namespace tessiv
