// Gain stage of the output chain: a slot's dry gain or the master gain. A new
// target is reached by a linear ramp over one block, so gains never jump.
#pragma once

#include "Module.h"

#include <atomic>

namespace tessiv {

class StereoGainModule : public Module {
public:
    StereoGainModule();
    ~StereoGainModule() override = default;

    // Any thread; taken at the next block's ramp.
    void setGain(float value) { targetGain.store(value, std::memory_order_relaxed); }
    float getGain() const { return targetGain.load(std::memory_order_relaxed); }

    // Left and right planes in and out; accumulate adds to the outputs.
    void process(float** inputs, float** outputs, uint32_t frames, bool accumulate) override;

private:
    float gain = 0.0f; // block thread only
    std::atomic<float> targetGain{1.0f};
};

} // namespace tessiv
