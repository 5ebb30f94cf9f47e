// A plain stereo delay line (no feedback, no mix) of the output-chain family.
#pragma once

#include "Module.h"

namespace tessiv {

class StereoDelayModule : public Module {
public:
    // Rings beyond this length are not grown by reserve or setDelay.
    static constexpr uint32_t kMaxGrowLength = 1u << 20;

    StereoDelayModule();
    ~StereoDelayModule() override;

    // Audio stopped (allocates).
    void setDelay(uint32_t frames);
    void reserve(uint32_t frames);
    void allocate(uint32_t frames);
    uint32_t ringLength() const { return length; }

    void initialize() override { reserve(delay); }
    void start() override {}
    void stop() override;
    void process(float** inputs, float** outputs, uint32_t frames, bool accumulate) override;

private:
    void freeRing();

    uint32_t delay = 0;
    uint32_t writeIndex = 0;
    uint32_t mask = 0;
    uint32_t length = 0;
    float* ring[2] = {nullptr, nullptr};
};

} // namespace tessiv
