// Pull-model rate conversion: the caller asks for host-rate frames, the converter
// asks its sub-renderer for as many chip-rate frames as the provider needs and
// keeps whatever the provider left over (consumed too little: carry; produced too
// much: leftover) for the next request.
//
// How far the chips have rendered is a function of the host frames produced so
// far, never of how the requests were cut: after D frames, the chips stand at the
// provider's frame count for D plus its input latency, or at the first such count
// for D + 1, D + 2, ... that let the provider produce D frames. So whatever the
// caller does between requests (a note, a register write) lands on the same chip
// frame for every host block size.
//
// Every buffer is sized once by the constructor; render never allocates. A chip
// render is capped at the buffers' capacity, so no rate or tuning can overrun them;
// the request is then served over several rounds.
#pragma once

#include "RateProvider.h"

#include <cstdint>

template <typename T>
class SRCSubRenderer {
public:
    virtual ~SRCSubRenderer() = default;
    // Fills count native-rate frames into each channel buffer.
    virtual void renderSubBlock(T** channels, uint64_t count) = 0;
};

template <typename T>
class Repackager {
public:
    static constexpr uint64_t kMaxChannels = 16;

    // channels <= 16, capacity = frames per channel of every buffer set.
    Repackager(uint64_t channels, uint64_t capacity, SRCSubRenderer<T>* renderer);
    ~Repackager();
    Repackager(const Repackager&) = delete;
    Repackager& operator=(const Repackager&) = delete;

    // False when the buffers could not be had; render then leaves silence.
    bool valid() const { return m_valid; }
    void setProvider(Provider<T>* provider) { m_provider = provider; }
    // Drops leftover and carried samples (after a rate change).
    void discard()
    {
        m_leftoverCount = 0;
        m_carryCount = 0;
        m_produced = 0;
        m_rendered = 0;
    }
    // Fills frames host-rate samples into each of the channels (null pointers are
    // skipped). [audio thread]
    void render(T* const* channels, uint64_t frames);

    uint64_t channels() const { return m_channels; }
    uint64_t capacity() const { return m_capacity; }
    // Every leftover and carried sample is +0.0: what is kept for the next request
    // is silence.
    bool keepsOnlySilence() const
    {
        for (uint64_t c = 0; c < m_channels; ++c)
            if (!allZeroSamples(m_leftover.channel[c], m_leftoverCount) ||
                !allZeroSamples(m_carry.channel[c], m_carryCount))
                return false;
        return true;
    }
    uint64_t leftoverCount() const { return m_leftoverCount; }
    uint64_t carryCount() const { return m_carryCount; }
    // Host frames the provider produced and chip frames rendered since the last discard.
    uint64_t producedFrames() const { return m_produced; }
    uint64_t renderedFrames() const { return m_rendered; }

private:
    struct BufferSet {
        T* block = nullptr;
        T* channel[kMaxChannels] = {};
    };
    bool allocate(BufferSet& set);
    void release(BufferSet& set);
    void copyOut(T** to, const BufferSet& from, uint64_t offset, uint64_t count);
    // Chip frames the chips should stand at once `frames` host frames are produced.
    uint64_t chipTarget(uint64_t frames) const;

    uint64_t m_channels;
    BufferSet m_input;
    BufferSet m_output;
    BufferSet m_leftover;
    BufferSet m_carry;
    uint64_t m_leftoverCount = 0;
    uint64_t m_capacity;
    uint64_t m_carryCount = 0;
    Provider<T>* m_provider = nullptr;   // not owned
    SRCSubRenderer<T>* m_renderer;       // not owned
    bool m_valid = false;
    uint64_t m_produced = 0;
    uint64_t m_rendered = 0;
};

extern template class Repackager<float>;
