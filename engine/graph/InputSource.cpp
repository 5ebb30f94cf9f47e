/*
 * Plays live input channels as if they were a sample: open picks the channels by name, startVoice
 * points the voice's planes at the input buffers, and render copies from them. The planes are
 * borrowed, so the inputs must outlive the rendering.
 */
#include "InputSource.h"

#include <cstring>

namespace tessiv::Vexa {

int InputSource::open(const SourceOpenParams&, int)
{
    if (name() == "*in0") {
        firstChannel = lastChannel = 0;
    } else if (name() == "*in1") {
        firstChannel = lastChannel = 1;
    } else if (name() == "*in01") {
        firstChannel = 0;
        lastChannel = 1;
    } else {
        return 6;
    }
    return 1;
}

void InputSource::startVoice(SFZSourceState& state, const SFZRegion*, const EngineSettings*, float* const* inputs)
{
    state.channels = channelCount();
    state.preparedLoop = nullptr;
    state.loopsLeft = 0;
    state.block = nullptr;
    for (auto& plane : state.sourcePlanes)
        plane = nullptr;
    if (!inputs) {
        // Zero channels is what makes render return false for this voice.
        state.channels = 0;
        return;
    }
    // Planes count from 0 whatever the input channel: for "*in1", plane 0 is inputs[1].
    for (int64_t c = firstChannel; c <= lastChannel && c < kSFZMaxChannels; ++c)
        state.sourcePlanes[c - firstChannel] = inputs[c];
}

bool InputSource::render(SFZSourceState& state, int frames)
{
    // Written as a negated comparison so that a NaN position is refused too.
    if (state.channels == 0 || frames <= 0 || !(state.readPosition >= 0.0))
        return false;
    const int64_t width = lastChannel - firstChannel;
    if (width != 0 && width != 1)
        return false;
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    for (int64_t c = 0; c <= width; ++c) {
        const auto* in = static_cast<const float*>(state.sourcePlanes[c]);
        float* out = state.outputs[c];
        if (!in || !out)
            return false;
        std::memcpy(out, in + static_cast<size_t>(state.readPosition), bytes);
    }
    return true;
}

} // namespace tessiv::Vexa
