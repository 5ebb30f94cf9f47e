#pragma once
// The project's own complex transforms: a Stockham radix-4 (plus one radix-2) transform for
// powers of two, natural order in and out, and a chirp (Bluestein) transform for any other
// size over it. Twiddles are computed in double and stored as float.

#include "convolution/Aligned.h"
#include "fourier/FourierTransform.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kestrovan::fourier {

class SplitFftPlan {
public:
    explicit SplitFftPlan(std::size_t n); // n a power of two
    SplitFftPlan(const SplitFftPlan&) = delete;
    SplitFftPlan& operator=(const SplitFftPlan&) = delete;

    std::size_t size() const { return m_n; }
    // Forward transform; out may equal in. scratch holds scratchFloats() floats, 16-aligned.
    // The inverse is the same call with real and imaginary pointers exchanged.
    void forward(float* outRe, float* outIm, const float* inRe, const float* inIm,
                 float* scratch) const;
    std::size_t scratchFloats() const { return 4 * m_n; }

private:
    struct Stage {
        std::size_t n;      // sub-length at this stage
        std::size_t stride; // s
        std::size_t radix;
        const float* twiddles; // per p < n/4: w1re, w1im, w2re, w2im, w3re, w3im blocks of n/4
    };
    void runStage(const Stage& st, float* yRe, float* yIm, const float* xRe, const float* xIm) const;

    std::size_t m_n;
    std::vector<Stage> m_stages;
    convolution::AlignedFloatsPtr m_twiddles;
};

class FourierTransformComplexPow2 final : public FourierTransformComplex {
public:
    explicit FourierTransformComplexPow2(std::size_t n);
    void normalize(float* re, float* im, bool natural) override;
    void forward(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;
    void inverse(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;

private:
    SplitFftPlan m_plan;
    convolution::AlignedFloatsPtr m_scratch;
};

class FourierTransformComplexAnySize final : public FourierTransformComplex {
public:
    explicit FourierTransformComplexAnySize(std::size_t n);
    void normalize(float* re, float* im, bool natural) override;
    void forward(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;
    void inverse(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;

private:
    std::size_t m_n;
    std::size_t m_l;
    std::unique_ptr<SplitFftPlan> m_plan;
    convolution::AlignedFloatsPtr m_chirp;  // N real parts, N imaginary parts of e^(-i pi n^2 / N)
    convolution::AlignedFloatsPtr m_filter; // L + L: transform of the conjugate chirp over +-lags, over L
    convolution::AlignedFloatsPtr m_work;   // L + L
    convolution::AlignedFloatsPtr m_scratch;
};

} // namespace kestrovan::fourier
