// The process-wide kernel sets that every inner audio loop goes through: mixing
// roles over channel buffers, resampling read-outs and stored-rate copiers.
//
// Each role starts as its scalar reference; initMixKernels swaps the busiest for
// SSE versions at library start. Callers always go through the sets. Kernels keep
// no state, allocate nothing and check no argument. Mix roles, the int16 copiers
// and the linear interpolators process whole groups of four frames only.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

struct MixKernelTable {
    void (*convertMono)(const double* src, float* dst, int count);
    void (*convertStereo)(const double* srcL, const double* srcR, float* dstL, float* dstR, int count);
    void (*convertMonoToStereo)(const double* src, float* dstL, float* dstR, int count);
    void (*scaleMono)(const float* src, float* dst, int count, float gain);
    void (*scaleMonoToStereo)(const float* src, float* dstL, float* dstR, int count, float gain);
    void (*scaleStereo)(const float* srcL, const float* srcR, float* dstL, float* dstR, int count, float gain);
    void (*scaleMonoToStereoPan)(const float* src, float* dstL, float* dstR, int count, float gainL, float gainR);
    void (*scaleStereoPan)(const float* srcL, const float* srcR, float* dstL, float* dstR, int count, float gainL,
                           float gainR);
    void (*accumulateMono)(const float* src, double* acc, int count);
    void (*addMono)(const float* src, float* dst, int count);
    void (*addStereo)(const float* srcL, const float* srcR, float* dstL, float* dstR, int count);
    void (*accumulateStereo)(const float* srcL, const float* srcR, double* accL, double* accR, int count);
    void (*mixAddMono)(const float* src, double* acc, int count, float gain);
    void (*mixAddMonoToStereo)(const float* src, double* accL, double* accR, int count, float gain);
    // Sources and accumulators 16-byte aligned.
    void (*mixAddStereo)(const float* srcL, const float* srcR, double* accL, double* accR, int count, float gain);
    void (*mixAddMonoRamp)(const float* src, double* acc, int count, const float* ramp, float gain);
    void (*mixAddMonoToStereoRamp)(const float* src, double* accL, double* accR, int count, const float* ramp,
                                   float gain);
    // Sources and accumulators 16-byte aligned.
    void (*mixAddStereoRamp)(const float* srcL, const float* srcR, double* accL, double* accR, int count,
                             const float* ramp, float gain);
    void (*mixAddMonoToStereoPan)(const float* src, double* accL, double* accR, int count, float gainL, float gainR);
    void (*mixAddStereoPan)(const float* srcL, const float* srcR, double* accL, double* accR, int count, float gainL,
                            float gainR);
    void (*mixAddMonoToStereoPanRamp)(const float* src, double* accL, double* accR, int count, const float* ramp,
                                      float gainL, float gainR);
    void (*mixAddStereoPanRamp)(const float* srcL, const float* srcR, double* accL, double* accR, int count,
                                const float* ramp, float gainL, float gainR);
};

enum SampleLayout { Int16Mono = 0, FloatMono = 1, Int16Stereo = 2, FloatStereo = 3 };

// src: stored frames (interleaved for the stereo layouts). dst: a float buffer, or
// for Int16Stereo a float*[2] (left, right). position in source frames, step in
// source frames per output frame. The cubic destination is 16-byte aligned.
using SampleInterpolator = void (*)(const void* src, void* dst, int count, double position, float step);
// Two planes of one voice (Int16Mono or FloatMono each) from one set of positions.
using SamplePairInterpolator = void (*)(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                        double position, float step);
// dst as for the interpolators, except FloatStereo: one block, left then right.
using SampleCopier = void (*)(const void* src, void* dst, int count, int offset);

extern MixKernelTable MixKernels;
extern SampleInterpolator SampleInterpolators[2][4]; // [quality: 0 linear, 1 cubic][SampleLayout]
extern SampleCopier SampleCopiers[4];                // [SampleLayout]
// [quality][Int16Mono or FloatMono]; the reference entries call the plane form twice.
extern SamplePairInterpolator SamplePairInterpolators[2][2];

// Installs the SSE mixAddStereo, mixAddStereoRamp and the plane and pair
// interpolators (linear and cubic, int16 and float), the AVX2 interpolators
// where the processor has AVX2.
void initMixKernels();

// The nearest float to 3.05176e-5, slightly above 1/32768.
constexpr float kInt16Scale = 3.05176e-5f;

namespace reference {
extern const MixKernelTable kernels;
void interpolateLinearInt16(const void* src, void* dst, int count, double position, float step);
void interpolateLinearFloat(const void* src, void* dst, int count, double position, float step);
void interpolateCubicInt16(const void* src, void* dst, int count, double position, float step);
void interpolateCubicFloat(const void* src, void* dst, int count, double position, float step);
void interpolateCubicInt16Stereo(const void* src, void* dst, int count, double position, float step);
void interpolateLinearInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step);
void interpolateLinearFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step);
void interpolateCubicInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step);
void interpolateCubicFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step);
void copyInt16(const void* src, void* dst, int count, int offset);
void copyFloat(const void* src, void* dst, int count, int offset);
void copyInt16Stereo(const void* src, void* dst, int count, int offset);
void copyFloatStereo(const void* src, void* dst, int count, int offset);
} // namespace reference

namespace sse {
void mixAddStereo(const float* srcL, const float* srcR, double* accL, double* accR, int count, float gain);
void mixAddStereoRamp(const float* srcL, const float* srcR, double* accL, double* accR, int count, const float* ramp,
                      float gain);
void interpolateCubicInt16(const void* src, void* dst, int count, double position, float step);
void interpolateCubicFloat(const void* src, void* dst, int count, double position, float step);
void interpolateLinearInt16(const void* src, void* dst, int count, double position, float step);
void interpolateLinearFloat(const void* src, void* dst, int count, double position, float step);
void interpolateLinearInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step);
void interpolateLinearFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step);
void interpolateCubicInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step);
void interpolateCubicFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step);
} // namespace sse

// The same read-outs for processors with AVX2; initMixKernels installs them there.
namespace avx2 {
void interpolateCubicInt16(const void* src, void* dst, int count, double position, float step);
void interpolateCubicFloat(const void* src, void* dst, int count, double position, float step);
void interpolateLinearInt16(const void* src, void* dst, int count, double position, float step);
void interpolateLinearFloat(const void* src, void* dst, int count, double position, float step);
void interpolateLinearInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step);
void interpolateLinearFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                                double position, float step);
void interpolateCubicInt16Pair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step);
void interpolateCubicFloatPair(const void* srcL, const void* srcR, float* dstL, float* dstR, int count,
                               double position, float step);
} // namespace avx2

} // namespace tessiv::Vexa
