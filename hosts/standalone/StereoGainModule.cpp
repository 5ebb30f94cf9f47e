#include "StereoGainModule.h"

namespace tessiv {

StereoGainModule::StereoGainModule()
{
    audioInputs = 2;
    audioOutputs = 2;
}

void StereoGainModule::process(float** inputs, float** outputs, uint32_t frames, bool accumulate)
{
    if (!dspInfo || !inputs || !outputs)
        return;
    // The step spans one block size; a shorter block leaves the rest of the ramp
    // to the next one.
    const float step = float((double(targetGain.load(std::memory_order_relaxed)) - double(gain)) *
                             dspInfo->inverseBlockSize);
    const float* inL = inputs[0];
    const float* inR = inputs[1];
    float* outL = outputs[0];
    float* outR = outputs[1];
    float g = gain;
    for (uint32_t i = 0; i < frames; ++i) {
        const float l = g * inL[i];
        const float r = inR[i] * g;
        if (accumulate) {
            outL[i] += l;
            outR[i] += r;
        } else {
            outL[i] = l;
            outR[i] = r;
        }
        g += step;
    }
    gain = g;
}

} // namespace tessiv
