// Double-precision buffers a sample instrument mixes its voices into at its
// (possibly oversampled) rendering rate, one per output channel. An engine renders
// its slots one after another, so its instruments share one set.
//
// They grow only on the loading thread (a program load, a block-size change);
// the audio thread takes the current layout and renders nothing into a block that
// does not fit. An outgrown layout stays allocated until the owner ends, so an
// audio thread still holding it never reads freed memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace tessiv::Vexa {

class RenderBuffers {
public:
    static constexpr uint32_t kMaxChannels = 32;

    struct Layout {
        uint32_t channels = 0;
        uint32_t frames = 0; // per channel
        std::unique_ptr<double[]> data;

        double* channel(uint32_t c) const { return c < channels ? data.get() + size_t(c) * frames : nullptr; }
        bool fits(uint32_t needChannels, uint32_t needFrames) const
        {
            return needChannels <= channels && needFrames <= frames;
        }
    };

    RenderBuffers() = default;
    // A copy starts empty: two engines may render at once.
    RenderBuffers(const RenderBuffers&) {}
    RenderBuffers& operator=(const RenderBuffers&) { return *this; }

    // Loading thread: makes room for `channels` (at most kMaxChannels) x `frames`
    // doubles, keeping the larger of what is there in each dimension. False, the
    // old layout kept, when the request is out of range or memory runs out.
    bool reserve(uint32_t channels, uint32_t frames)
    {
        const Layout* now = current();
        if (channels == 0 || channels > kMaxChannels || frames == 0 || frames > (1u << 24))
            return false;
        if (now && now->fits(channels, frames))
            return true;
        auto next = std::make_unique<Layout>();
        next->channels = now && now->channels > channels ? now->channels : channels;
        next->frames = now && now->frames > frames ? now->frames : frames;
        next->data.reset(new (std::nothrow) double[size_t(next->channels) * next->frames]());
        if (!next->data)
            return false;
        try {
            m_layouts.push_back(std::move(next));
        } catch (const std::bad_alloc&) {
            return false;
        }
        m_current.store(m_layouts.back().get(), std::memory_order_release);
        return true;
    }

    // Audio thread: the layout to render into, null before the first reserve.
    const Layout* current() const { return m_current.load(std::memory_order_acquire); }

private:
    std::atomic<const Layout*> m_current{nullptr};
    std::vector<std::unique_ptr<Layout>> m_layouts;
};

} // namespace tessiv::Vexa
