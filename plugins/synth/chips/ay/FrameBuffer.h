// Work buffers of the PSG emulators and the multi-chip host, sized by initialize.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>

// Largest render length a chip accepts (64 MiB per 32-bit buffer). Far beyond any
// host block at the native rates, and small enough that a silly request is refused
// here instead of by the allocator, which under a sanitizer aborts.
constexpr uint64_t kChipMaxFrames = uint64_t {1} << 24;

using FrameBuffer = std::unique_ptr<int32_t[]>;

// A zeroed buffer of `frames` samples (at least one). Throws std::length_error above
// kChipMaxFrames and std::bad_alloc when memory runs out.
inline FrameBuffer makeFrameBuffer(uint64_t frames)
{
    if (frames > kChipMaxFrames)
        throw std::length_error("chip render length too large");
    return std::make_unique<int32_t[]>(frames ? frames : 1);
}

// Render chunk for a requested maxFrames: 0 still renders, one frame at a time.
constexpr uint64_t chipChunkFrames(uint64_t maxFrames) { return maxFrames ? maxFrames : 1; }
