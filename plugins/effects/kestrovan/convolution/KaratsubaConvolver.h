#pragma once
// Partition store of the 32-sample block masters: the spectra of a (stereo) response cut into
// 32-sample partitions, each transformed as a 64-sample window (RealOdd32), the ring of input
// spectra of both channels, and one generic filter that forms the sums over partitions.
// A slot holds the left spectrum and, at offset width(), the right one, so every kernel pass
// serves both channels. With the newest block in ring slot index, ring slot index - d (mod P)
// meets partition d; partition d is coefficient slot P-1-d.

#include "convolution/Aligned.h"
#include "convolution/GenericFilter.h"

#include <cstddef>
#include <memory>

namespace kestrovan::convolution {

class KaratsubaConvolver {
public:
    virtual ~KaratsubaConvolver() = default;
    KaratsubaConvolver(const KaratsubaConvolver&) = delete;
    KaratsubaConvolver& operator=(const KaratsubaConvolver&) = delete;

    // sum_{j=0..index} ring j (.) partition index-j; stride() floats out.
    void currentLapSum(float* out, std::size_t index);
    // sum_{j=index+1..P-1} ring j (.) partition index-j+P.
    void previousLapSum(float* out, std::size_t index);
    void fullSum(float* out, std::size_t index);

    std::size_t partitionCount() const { return m_partitions; }
    std::size_t stride() const { return m_stride; }
    std::size_t width() const { return m_width; }
    std::size_t alignment() const { return m_alignment; }
    float* ringBase() { return m_ring.get(); }
    float* rightRingBase() { return m_ring.get() + m_width; }
    // Partition d's slot (left spectrum first).
    const float* partition(std::size_t d) const { return m_coefficients - d * m_stride; }

private:
    friend KaratsubaConvolver* newKaratsubaConvolver(const float*, const float*, std::size_t,
                                                     std::size_t, bool, bool);
    KaratsubaConvolver(std::size_t stride, std::size_t width, std::size_t partitions,
                       std::size_t block, const std::uint64_t* plan, std::size_t alignment);
    void load(const float* left, const float* right, std::size_t length);

    std::unique_ptr<GenericFilter> m_filter;
    AlignedFloatsPtr m_coefficientArray;
    float* m_coefficients = nullptr; // the last slot
    AlignedFloatsPtr m_ring;
    std::size_t m_block;
    std::size_t m_stride;
    std::size_t m_width;
    std::size_t m_partitions;
    std::size_t m_alignment;
};

// right may be null (mono: stride = width). Only block 32 is supported. Throws std::bad_alloc.
KaratsubaConvolver* newKaratsubaConvolver(const float* left, const float* right, std::size_t length,
                                          std::size_t block, bool directOnly, bool chooseAlignment);

// The container's alignment rule: alignment in bytes for a spectrum of c floats, from the
// default (vector register) alignment and the transform layer's preferred one.
std::size_t chooseSpectrumAlignment(std::size_t c, std::size_t byDefault, std::size_t preferred);

} // namespace kestrovan::convolution
