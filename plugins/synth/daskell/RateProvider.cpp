#include "RateProvider.h"

#include <TVK/Log.h>

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>

namespace {

spx_uint32_t toSpeexCount(uint64_t n)
{
    return static_cast<spx_uint32_t>(std::min<uint64_t>(n, UINT32_MAX));
}

} // namespace

SpeexProvider::~SpeexProvider()
{
    if (m_resampler)
        speex_resampler_destroy(m_resampler);
}

bool SpeexProvider::configure(uint64_t channels, uint32_t inputRate, uint32_t outputRate, int quality, bool skipZeros)
{
    if (channels == 0 || channels > UINT32_MAX || inputRate == 0 || outputRate == 0) {
        logError("Rate converter: cannot convert ", channels, " channels from ", inputRate, " Hz to ", outputRate,
                 " Hz");
        return false;
    }
    quality = std::clamp(quality, 0, kMaxQuality);

    if (m_resampler && channels != m_channels) {
        speex_resampler_destroy(m_resampler);
        m_resampler = nullptr;
    }
    if (!m_resampler) {
        int err = 0;
        SpeexResamplerState* st =
            speex_resampler_init(static_cast<spx_uint32_t>(channels), 1024, 192000, quality, &err);
        if (!st) {
            logError("Rate converter: the resampler could not be created (", err, ")");
            return false;
        }
        // Sizes the filter memory for the steepest ratio we will ever ask for.
        speex_resampler_set_rate(st, 192000, 1024);
        m_resampler = st;
    } else {
        speex_resampler_set_quality(m_resampler, quality);
    }
    m_channels = channels;

    speex_resampler_set_rate(m_resampler, inputRate, outputRate);
    m_ratio = static_cast<double>(inputRate) / static_cast<double>(outputRate);
    if (skipZeros)
        speex_resampler_skip_zeros(m_resampler);
    m_inputLatency = speex_resampler_get_input_latency(m_resampler);
    m_outputLatency = speex_resampler_get_output_latency(m_resampler);
    return true;
}

void SpeexProvider::process(const float* const* input, float* const* output, uint64_t& inputCount,
                            uint64_t& outputCount)
{
    if (!m_resampler || m_channels == 0 || !input || !output) {
        inputCount = 0;
        outputCount = 0;
        return;
    }
    const spx_uint32_t inWanted = toSpeexCount(inputCount);
    const spx_uint32_t outWanted = toSpeexCount(outputCount);
    spx_uint32_t in = 0;
    spx_uint32_t out = 0;
    for (uint64_t c = 0; c < m_channels; ++c) {
        in = inWanted;
        out = outWanted;
        speex_resampler_process_float(m_resampler, static_cast<spx_uint32_t>(c), input[c], &in, output[c], &out);
    }
    inputCount = in;
    outputCount = out;
}

uint64_t SpeexProvider::inputFramesFor(uint64_t outputFrames)
{
    const double frames = std::floor(static_cast<double>(outputFrames) * m_ratio);
    if (!(frames >= 1.0))
        return 1;
    return frames >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(frames);
}

void SpeexProvider::reset()
{
    if (m_resampler)
        speex_resampler_reset_mem(m_resampler);
}
