#pragma once
// FFTW-backed adapters, built with -DKESTROVAN_FFTW=ON for comparison and tests only (FFTW
// is GPL); the shipped plug-in uses the project's own transforms.

#ifdef KESTROVAN_FFTW

#include "convolution/Aligned.h"
#include "fourier/FourierTransform.h"

#include <cstddef>

namespace kestrovan::fourier {

class FftwAdapter : public FourierTransformComplex {
public:
    ~FftwAdapter() override;
    void normalize(float* re, float* im, bool natural) override;
    void forward(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;
    void inverse(float* outRe, float* outIm, const float* inRe, const float* inIm, bool natural) override;

protected:
    explicit FftwAdapter(std::size_t n);

private:
    void run(float* outRe, float* outIm, const float* inRe, const float* inIm);
    void release();

    std::size_t m_n;
    void* m_outOfPlace = nullptr; // fftwf_plan
    void* m_inPlace = nullptr;
    convolution::AlignedFloatsPtr m_buffer; // 4N floats for calls whose arrays FFTW's plans cannot take
};

class FourierTransformComplexFftwPow2 final : public FftwAdapter {
public:
    explicit FourierTransformComplexFftwPow2(std::size_t n) : FftwAdapter(n) {}
};

class FourierTransformComplexFftwAnySize final : public FftwAdapter {
public:
    explicit FourierTransformComplexFftwAnySize(std::size_t n) : FftwAdapter(n) {}
};

} // namespace kestrovan::fourier

#endif
