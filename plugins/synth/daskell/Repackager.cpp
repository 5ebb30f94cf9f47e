#include "Repackager.h"

#include <EnginePlugin.h>

#include <algorithm>
#include <cstring>

namespace {

// Rounds in which the provider may make no progress before the rest of a request
// stays silent; a provider that lost its set-up must not hang the audio thread.
constexpr int kMaxIdleRounds = 64;
// Host frames looked ahead per round for a target that asks for more chip frames.
constexpr int kMaxAheadSteps = 1 << 16;
// Chip frames rendered beyond the provider's own latency, so that the first round
// of a request nearly always suffices.
constexpr uint64_t kTargetSlack = 2;

} // namespace

template <typename T>
Repackager<T>::Repackager(uint64_t channels, uint64_t capacity, SRCSubRenderer<T>* renderer)
    : m_channels(std::min<uint64_t>(channels, kMaxChannels)), m_capacity(capacity), m_renderer(renderer)
{
    m_valid = m_channels > 0 && m_capacity > 0 && allocate(m_input) && allocate(m_output) && allocate(m_leftover) &&
              allocate(m_carry);
}

template <typename T>
Repackager<T>::~Repackager()
{
    release(m_carry);
    release(m_leftover);
    release(m_output);
    release(m_input);
}

template <typename T>
bool Repackager<T>::allocate(BufferSet& set)
{
    set.block = static_cast<T*>(tessiv::EnginePluginSDK::pluginAllocZeroed(sizeof(T) * m_channels * m_capacity));
    if (!set.block)
        return false;
    for (uint64_t c = 0; c < m_channels; ++c)
        set.channel[c] = set.block + c * m_capacity;
    return true;
}

template <typename T>
void Repackager<T>::release(BufferSet& set)
{
    tessiv::EnginePluginSDK::pluginFree(set.block);
    set.block = nullptr;
}

template <typename T>
void Repackager<T>::copyOut(T** to, const BufferSet& from, uint64_t offset, uint64_t count)
{
    for (uint64_t c = 0; c < m_channels; ++c)
        if (to[c])
            std::memcpy(to[c], from.channel[c] + offset, sizeof(T) * count);
}

template <typename T>
void Repackager<T>::render(T* const* channels, uint64_t frames)
{
    T* out[kMaxChannels] = {};
    for (uint64_t c = 0; c < m_channels; ++c)
        out[c] = channels ? channels[c] : nullptr;
    auto advance = [&](uint64_t n) {
        for (uint64_t c = 0; c < m_channels; ++c)
            if (out[c])
                out[c] += n;
    };

    if (!m_valid || frames == 0)
        return;
    if (m_leftoverCount > 0) {
        const uint64_t n = std::min(m_leftoverCount, frames);
        copyOut(out, m_leftover, 0, n);
        advance(n);
        if (n < m_leftoverCount) {
            for (uint64_t c = 0; c < m_channels; ++c)
                std::memmove(m_leftover.channel[c], m_leftover.channel[c] + n, sizeof(T) * (m_leftoverCount - n));
            m_leftoverCount -= n;
            return;
        }
        m_leftoverCount = 0;
        frames -= n;
    }
    if (!m_provider || !m_renderer)
        return;

    int idle = 0;
    uint64_t ahead = 0; // host frames past the request that the chips render for
    while (frames > 0 && idle < kMaxIdleRounds) {
        const uint64_t request = std::min(frames, m_capacity);
        const uint64_t end = m_produced + request;
        const uint64_t target = chipTarget(end + ahead);
        const uint64_t needed =
            target > m_rendered ? std::min(target - m_rendered, m_capacity - m_carryCount) : 0;
        if (m_carryCount > 0)
            for (uint64_t c = 0; c < m_channels; ++c)
                std::memcpy(m_input.channel[c], m_carry.channel[c], sizeof(T) * m_carryCount);
        if (needed > 0) {
            T* at[kMaxChannels] = {};
            for (uint64_t c = 0; c < m_channels; ++c)
                at[c] = m_input.channel[c] + m_carryCount;
            m_renderer->renderSubBlock(at, needed);
            m_rendered += needed;
        }
        const uint64_t available = needed + m_carryCount;
        m_carryCount = 0;
        uint64_t consumed = available;
        uint64_t produced = request;
        m_provider->process(m_input.channel, m_output.channel, consumed, produced);
        consumed = std::min(consumed, available);
        produced = std::min(produced, m_capacity);
        if (consumed < available) {
            m_carryCount = available - consumed;
            for (uint64_t c = 0; c < m_channels; ++c)
                std::memmove(m_carry.channel[c], m_input.channel[c] + consumed, sizeof(T) * m_carryCount);
        }
        m_produced += produced;
        if (produced == 0) {
            // The provider wants more than the target gave: one host frame further at
            // a time, so that where the chips stop still depends on the count alone.
            ++idle;
            for (int step = 0; step < kMaxAheadSteps && chipTarget(end + ahead) <= m_rendered; ++step)
                ++ahead;
            continue;
        }
        idle = 0;
        if (produced >= frames) {
            copyOut(out, m_output, 0, frames);
            m_leftoverCount = produced - frames;
            for (uint64_t c = 0; c < m_channels; ++c)
                std::memcpy(m_leftover.channel[c], m_output.channel[c] + frames, sizeof(T) * m_leftoverCount);
            return;
        }
        copyOut(out, m_output, 0, produced);
        advance(produced);
        frames -= produced;
    }
}

template <typename T>
uint64_t Repackager<T>::chipTarget(uint64_t frames) const
{
    const int64_t latency = std::max<int64_t>(m_provider->inputLatency(), 0);
    return m_provider->inputFramesFor(frames) + static_cast<uint64_t>(latency) + kTargetSlack;
}

template class Repackager<float>;
