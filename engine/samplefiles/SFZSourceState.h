// The per-voice playback record of the sample instrument's sources. Streaming sits
// below the instrument, so the record lives here; the voice owns and binds it, the
// sources read and write it. Fields the streamed reader uses: readPosition, step,
// directIO, channels, outputs, interpolate, interpolatePair, copyFrames, sourcePlanes
// and block.
// Fields no source of the instrument reads are kept for plug-in sources.
#pragma once

#include <cstdint>

namespace tessiv {
struct SampleBuffer;
namespace Vexa {
struct PreparedLoop;
struct SFZRegionLoop;
} // namespace Vexa
} // namespace tessiv

// Renders count frames of a plane from a fractional start position at step.
using SFZInterpolateFn = void (*)(const void* plane, void* output, int count, double position, float step);
// Renders count frames of two planes from one fractional start position at step.
using SFZInterpolatePairFn = void (*)(const void* planeL, const void* planeR, float* outputL, float* outputR,
                                      int count, double position, float step);
// Renders count frames of a plane from an integer start index at step 1.
using SFZCopyFramesFn = void (*)(const void* plane, void* output, int count, int first);

inline constexpr int kSFZMaxChannels = 16;

struct SFZSourceState {
    // Custom-data header written when the voice is bound: type 0x42415345, the size
    // of the voice session block, version 2124.
    uint32_t headerType;
    uint32_t headerSize;
    uint32_t headerVersion;
    uint8_t headerRest[20];
    uint32_t loopStart;
    uint32_t loopEnd;
    uint32_t contextValue;
    float constParams[8];
    float startValues[2];
    float step; // file frames per output frame
    double outputRate;
    double pitchRatio;
    double endPosition;
    double frequency;
    double readPosition; // file frames
    double phase;
    double phaseIncrement;
    uint8_t directIO; // blocks read on the voice's thread, given back at once
    uint8_t channels; // 1 to 16
    uint8_t startCleared;
    uint8_t noteKey;
    uint8_t pitchKeyCenter;
    uint8_t loopMode;
    uint8_t loopType;
    uint32_t* ampState;
    SFZInterpolateFn interpolate;
    SFZCopyFramesFn copyFrames;
    void* context;
    float* outputs[kSFZMaxChannels];
    float** paramBuffers;
    const void* sourcePlanes[kSFZMaxChannels]; // null first entry: not set for the block
    tessiv::SampleBuffer* block;
    tessiv::Vexa::SFZRegionLoop* loop;
    tessiv::Vexa::PreparedLoop* preparedLoop;
    int32_t loopsLeft;
    // Set by sources whose two-channel voices read both planes in one pass; null
    // reads one plane at a time through interpolate. Kept last: plug-ins know the
    // fields above by their places.
    SFZInterpolatePairFn interpolatePair;
};
