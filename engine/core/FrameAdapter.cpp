#include "FrameAdapter.h"

#include <TVK/Log.h>

#include <algorithm>
#include <cstring>

namespace tessiv::Vexa {

void FrameAdapter::Fifo::push(float sample)
{
    if (held >= 3)
        return;
    samples[write] = sample;
    write = write == 2 ? 0 : write + 1;
    ++held;
}

float FrameAdapter::Fifo::pop()
{
    if (held == 0)
        return 0.0f;
    const float s = samples[read];
    read = read == 2 ? 0 : read + 1;
    --held;
    return s;
}

int32_t FrameAdapter::adapt(int32_t frames)
{
    const int32_t carry = (m_carry + frames) % 4;
    m_renderCount = m_carry + frames - carry;
    m_carry = carry;
    if (carry != 0 && !m_logged) {
        logInfo(static_cast<const void*>(this), " buffer adapting! remIns: ", carry, " bs:", frames);
        m_logged = true;
        m_adapting = true;
    }
    return m_renderCount;
}

void FrameAdapter::adaptInputs(const float* const* hostInputs, float* const* engineInputs, size_t channels,
                               int32_t frames)
{
    if (!hostInputs || !engineInputs || frames <= 0)
        return;
    channels = std::min<size_t>(channels, kChannels);
    const int32_t r = m_renderCount;
    if (!m_adapting) {
        for (size_t c = 0; c < channels; ++c) {
            if (!engineInputs[c])
                continue;
            if (hostInputs[c])
                std::memcpy(engineInputs[c], hostInputs[c], size_t(frames) * sizeof(float));
            else
                std::memset(engineInputs[c], 0, size_t(frames) * sizeof(float));
        }
        return;
    }
    for (size_t c = 0; c < channels; ++c) {
        const float* in = hostInputs[c];
        if (!in)
            break;
        Fifo& fifo = m_inputs[c];
        int32_t used = 0;
        if (r > 0 && engineInputs[c]) {
            float* out = engineInputs[c];
            int32_t n = 0;
            while (fifo.held > 0 && n < r)
                out[n++] = fifo.pop();
            used = std::min(r - n, frames);
            std::memcpy(out + n, in, size_t(used) * sizeof(float));
        }
        for (int32_t i = used; i < frames; ++i)
            fifo.push(in[i]);
    }
}

void FrameAdapter::adaptOutputs(float* const* hostOutputs, const float* const* engineOutputs, size_t channels,
                                int32_t frames)
{
    if (engineOutputs)
        adapt(hostOutputs, engineOutputs, channels, frames);
}

void FrameAdapter::adaptSilence(float* const* hostOutputs, size_t channels, int32_t frames)
{
    adapt(hostOutputs, nullptr, channels, frames);
}

// Without engine outputs the render is taken as silence.
void FrameAdapter::adapt(float* const* hostOutputs, const float* const* engineOutputs, size_t channels,
                         int32_t frames)
{
    if (!hostOutputs || frames <= 0)
        return;
    channels = std::min<size_t>(channels, kChannels);
    const int32_t r = m_renderCount;
    for (size_t c = 0; c < channels; ++c) {
        float* out = hostOutputs[c];
        const float* in = engineOutputs ? engineOutputs[c] : nullptr;
        if (!out || (engineOutputs && !in))
            continue;
        Fifo& fifo = m_outputs[c];
        const int32_t p = m_adapting ? std::min<int32_t>(frames, int32_t(fifo.held)) : 0;
        for (int32_t i = 0; i < p; ++i)
            out[i] = fifo.pop();
        if (in)
            std::memcpy(out + p, in, size_t(frames - p) * sizeof(float));
        else
            std::memset(out + p, 0, size_t(frames - p) * sizeof(float));
        if (!m_adapting)
            continue;
        for (int32_t i = frames - p; i < r; ++i)
            fifo.push(in ? in[i] : 0.0f);
    }
}

bool FrameAdapter::passesSilence(size_t channels, int32_t frames) const
{
    if (frames < 3 || frames % 4 != 0)
        return false;
    if (!m_adapting)
        return true;
    channels = std::min<size_t>(channels, kChannels);
    static constexpr float kSilence[3] = {};
    for (size_t c = 0; c < channels; ++c)
        if (m_outputs[c].held != 3 || std::memcmp(m_outputs[c].samples, kSilence, sizeof kSilence) != 0)
            return false;
    return true;
}

void FrameAdapter::reset(size_t channels)
{
    m_carry = 0;
    m_renderCount = 0;
    m_adapting = true;
    m_logged = false;
    channels = std::min<size_t>(channels, kChannels);
    for (size_t c = 0; c < channels; ++c) {
        m_inputs[c].clear();
        m_outputs[c].clear();
        for (int i = 0; i < 3; ++i)
            m_outputs[c].push(0.0f);
    }
}

} // namespace tessiv::Vexa
