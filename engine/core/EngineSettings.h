// STAND-IN until E2: the fields of the engine's settings record that slots and
// units read. The engine owns it; units keep a plain pointer to it.
#pragma once

#include <cstdint>

struct EngineSettings {
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    uint32_t paddedBlockSize = 0; // the host's maximum rounded up to a multiple of 16
    int32_t liveMode = 0;         // non-zero while rendering for live playing
    int32_t streaming = 32;       // preload size for streamed sample files; <= 0 reads whole files
    int32_t quality = 1;          // > 0 selects cubic sample interpolation
    int32_t productId = -1;
    uint32_t maxPolyphony = 0;
    // Audio the instrument's effect chains pass when they prime units with 0 frames.
    float* primingBuffers[2] = {nullptr, nullptr};

    void setSampleRate(double rate)
    {
        sampleRate = rate;
        samplePeriod = rate > 0.0 ? 1.0 / rate : 0.0;
    }
    // The host's maximum block size, padded to a multiple of 16.
    void setMaxBlockSize(uint32_t frames) { paddedBlockSize = (frames + 15u) & ~15u; }
};
