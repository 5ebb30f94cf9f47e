/*
 * Gives each generator kind the same silent mono voice: opening reads nothing and returns 1, and
 * rendering zeroes the first output.
 */
#include "SFZGeneratorSources.h"

#include <cstring>

namespace tessiv::Vexa {

int SFZGeneratorSource::open(const SourceOpenParams&, int) { return 1; }

void SFZGeneratorSource::startVoice(VoicePlaybackState& state, const SFZRegion*, const VoiceBlockContext&)
{
    state.channelCount = 1;
    state.loop = false;
    state.readPosition = 0;
}

int SFZGeneratorSource::render(VoicePlaybackState& state, int frames)
{
    // Returns before the cast to size_t, where a negative count would become a huge length.
    if (frames <= 0 || !state.outputs[0])
        return 0;
    std::memset(state.outputs[0], 0, static_cast<size_t>(frames) * sizeof(float));
    return 1;
}

} // namespace tessiv::Vexa
