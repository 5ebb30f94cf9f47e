// One block buffer of a streamed file: a 64-byte header, then one plane per channel
// of (overlap + block frames + kPlanePadFrames) 16-bit or float samples. Each plane
// starts with the last overlap frames before the block, so a voice reads across a
// block boundary from one buffer; the zeroed pad lets the interpolation margin run
// past the last frame of a file.
#pragma once

#include <cstdint>

namespace tessiv {

inline constexpr uint64_t kPlanePadFrames = 4;

struct SampleBuffer {
    uint32_t blockIndex;
    uint32_t validFrames;
    uint32_t blockFrames;
    uint32_t bytesPerSample;
    uint32_t channelCount;
    uint32_t overlapFrames;
    uint32_t reserved[2];
    uint64_t blockStart;
    uint64_t blockBytes;
    uint8_t unused[16];

    void setRange(uint32_t valid, uint64_t start)
    {
        validFrames = valid;
        blockStart = start;
        blockIndex = static_cast<uint32_t>(start / blockFrames);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this) + sizeof(SampleBuffer); }
    uint64_t planeBytes() const
    {
        return uint64_t(bytesPerSample) * (uint64_t(overlapFrames) + blockFrames + kPlanePadFrames);
    }
    uint8_t* plane(uint32_t channel) { return data() + channel * planeBytes(); }
};

static_assert(sizeof(SampleBuffer) == 64, "block buffers start with a 64-byte header");

} // namespace tessiv
