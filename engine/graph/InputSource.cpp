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

void InputSource::startVoice(VoicePlaybackState& state, const SFZRegion*, const VoiceBlockContext& block)
{
    state.channelCount = channelCount();
    state.loop = false;
    if (!block.inputBuffers) {
        state.channelCount = 0;
        return;
    }
    for (int64_t c = firstChannel; c <= lastChannel && c < 16; ++c)
        state.planes[c] = block.inputBuffers[c];
}

int InputSource::render(VoicePlaybackState& state, int frames)
{
    if (state.channelCount == 0 || frames <= 0)
        return 0;
    const int64_t width = lastChannel - firstChannel;
    if (width != 0 && width != 1)
        return 0;
    const size_t bytes = static_cast<size_t>(frames) * sizeof(float);
    for (int64_t c = 0; c <= width; ++c) {
        const float* in = state.planes[firstChannel + c];
        float* out = state.outputs[c];
        if (!in || !out)
            return 0;
        std::memcpy(out, in + state.readPosition, bytes);
    }
    return 1;
}

} // namespace tessiv::Vexa
