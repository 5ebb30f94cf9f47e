/*
 * Copies the events and audio the graph pointed it at into its element's outputs, during the pull
 * that follows.
 */
#include "InputProcessor.h"

#include <algorithm>
#include <cstring>

namespace tessiv::Vexa {

bool InputProcessor::setIOChannels(const IOConfig* config)
{
    if (config)
        m_outputs = config->outputs;
    return true;
}

uint32_t InputProcessor::process(const EngineEventList&, EngineEventList& out, float** audio, int frames,
                                 const HostTimeInfo*)
{
    // A list can't be assigned from its own range, hence the test against out. Without a source,
    // out stays as it was.
    if (m_events && m_events != &out)
        out.assign(m_events->begin(), m_events->end());
    if (m_audio && audio && frames > 0) {
        const int channels = std::min(2, m_outputs);
        for (int c = 0; c < channels; ++c)
            if (m_audio[c])
                std::memcpy(audio[c], m_audio[c], static_cast<size_t>(frames) * sizeof(float));
    }
    return 1;
}

} // namespace tessiv::Vexa
