#pragma once
// Tail engine of the long masters: one channel's response in uniform 1024-sample partitions,
// convolved in the odd spectrum of 2048 samples. The 1024 complex bins are cut into sixteen
// ways of 64 bins, and every way's sum over partitions is a generic filter with a Karatsuba
// plan. The work of one 1024-sample cycle is split into eight forward slices, sixteen way
// steps and eight inverse slices, so Kar16Processor can give every 32-sample block one step.
//
// A partition's product keeps only the wrap-free half of the negacyclic result: with the
// response spectra scaled by 2^-10, output[n] = sum_{k<1024} x[k] h[n + 1024 - k] of its
// 2048-sample window.

#include "convolution/Aligned.h"
#include "convolution/GenericFilter.h"
#include "convolution/TwiddleTables.h"
#include "fourier/FourierTransform.h"

#include <array>
#include <cstddef>
#include <memory>

namespace kestrovan::convolution {

class GenericFilterContainer16 {
public:
    static constexpr std::size_t kWays = 16;
    // Throws std::bad_alloc; the filters already made are released.
    GenericFilterContainer16(std::size_t total, std::size_t perPartition, const std::uint64_t* plan,
                             std::size_t alignment);
    virtual ~GenericFilterContainer16() = default;
    GenericFilter* filter(std::size_t way) const { return m_filters[way].get(); }

private:
    std::array<std::unique_ptr<GenericFilter>, kWays> m_filters;
};

class KaratsubaConvolver16Way {
public:
    static constexpr std::size_t kWays = 16;
    static constexpr std::size_t kWayFloats = 128; // 64 bins, 4 real then 4 imaginary parts
    static constexpr std::size_t kCycle = 1024;

    // response/length: the taps this convolver covers (window i starts at tap 1024 i).
    // headPartitions: 0, or 4 for the buffered class. Throws std::bad_alloc, also for null
    // shared objects.
    KaratsubaConvolver16Way(const float* response, std::size_t length, bool directOnly,
                            const RadixFourTwiddles* twiddles, const OddTwistTables* twist,
                            fourier::FourierTransformComplex* dft64, bool vardecay,
                            std::size_t headPartitions);
    virtual ~KaratsubaConvolver16Way() = default;
    KaratsubaConvolver16Way(const KaratsubaConvolver16Way&) = delete;
    KaratsubaConvolver16Way& operator=(const KaratsubaConvolver16Way&) = delete;

    virtual void reset();
    // First stage, column group 0..7, of the 1024 samples at input.
    void forwardStage(const float* input, std::size_t group);
    virtual void processWay(std::size_t row);
    // Last inverse stage, column group 0..7: writes 128 of the 1024 output samples.
    void inverseStage(float* output, std::size_t group);
    std::size_t capacity() const { return m_partitions * kCycle; }
    virtual void setDecayGain(float) {}

    std::size_t partitions() const { return m_partitions; }
    std::size_t tailPartitions() const { return m_tailPartitions; }

protected:
    // Second forward stage step and 64-point transform of one way, into a way spectrum.
    void forwardWay(std::size_t way, float* destination);
    // 64-point inverse of a way spectrum and the matching second inverse stage step.
    void inverseWay(std::size_t way, const float* source);
    float* coefficients(std::size_t way) const { return m_coeffs[way]; } // partition 0's slot
    float* history(std::size_t way) const { return m_history[way].get(); }
    GenericFilter* wayFilter(std::size_t way) const { return m_container->filter(way); }
    float* accum() const { return m_accum.get(); }
    void advanceIndex();

    std::size_t m_index = 0;
    bool m_firstLap = true;

private:
    void setImpulse(const float* response, std::size_t length);

    std::unique_ptr<GenericFilterContainer16> m_container;
    const RadixFourTwiddles* m_twiddles;
    const OddTwistTables* m_twist;
    fourier::FourierTransformComplex* m_dft64;
    AlignedFloatsPtr m_planeRe, m_planeIm;
    AlignedFloatsPtr m_wayRe, m_wayIm;
    AlignedFloatsPtr m_accum;
    std::array<AlignedFloatsPtr, kWays> m_coeffArray;
    std::array<float*, kWays> m_coeffs{};
    std::array<AlignedFloatsPtr, kWays> m_history;
    std::size_t m_partitions = 0;     // P = P' + head partitions
    std::size_t m_tailPartitions = 0; // P'
};

// Partitions 0..3 summed directly every cycle; partitions 4 and later summed up to four
// cycles ahead, each way's tail filter four times in a row over the same coefficients.
class KaratsubaConvolver16WayBuffered final : public KaratsubaConvolver16Way {
public:
    static constexpr std::size_t kHead = 4;
    KaratsubaConvolver16WayBuffered(const float* response, std::size_t length, bool directOnly,
                                    const RadixFourTwiddles* twiddles, const OddTwistTables* twist,
                                    fourier::FourierTransformComplex* dft64);
    void reset() override;
    void processWay(std::size_t row) override;

private:
    GenericFilterContainer16 m_headContainer;
    std::array<AlignedFloatsPtr, kWays> m_headRing; // 4 slots: cycle mod 4
    std::array<AlignedFloatsPtr, kHead> m_tailResult; // per cycle mod 4: 16 ways
    std::array<std::size_t, kWays> m_tailIndex{};
    std::array<bool, kWays> m_tailFirstLap{};
    bool m_headFirstLap = true;
    std::size_t m_cycleMod4 = 0;
};

// Current-lap sums and previous-lap sums kept apart, the older ones scaled by the decay gain
// of the period they belong to.
class KaratsubaConvolver16WayVardecay final : public KaratsubaConvolver16Way {
public:
    KaratsubaConvolver16WayVardecay(const float* response, std::size_t length, bool directOnly,
                                    const RadixFourTwiddles* twiddles, const OddTwistTables* twist,
                                    fourier::FourierTransformComplex* dft64);
    void reset() override;
    void processWay(std::size_t row) override;
    void setDecayGain(float gain) override
    {
        m_previousGain = m_currentGain;
        m_currentGain = gain;
    }

private:
    AlignedFloatsPtr m_olderSum;
    float m_previousGain = 0.0f;
    float m_currentGain = 0.0f;
};

// Drives a 16-way convolver with blocks of exactly 32 samples, one step of the cycle per
// block: way steps at phases 0..15, inverse slices at 16..23, forward slices at 24..31. The
// output read with the block at phase p, offset s, holds exactly the taps from 545 + u on
// (u = 32 ((p + 15) mod 32) + s) of the full response; a staggered processor runs 16 blocks
// ahead in its cycle.
class Kar16Processor {
public:
    static constexpr std::size_t kBlock = 32;
    static constexpr std::size_t kFirstTap = 544;

    // response is the full response (length > 544 taps); the convolver takes taps from 544.
    Kar16Processor(const float* response, std::size_t length, bool staggered,
                   const RadixFourTwiddles* twiddles, const OddTwistTables* twist,
                   fourier::FourierTransformComplex* dft64, bool vardecay, bool buffered);
    virtual ~Kar16Processor() = default;
    Kar16Processor(const Kar16Processor&) = delete;
    Kar16Processor& operator=(const Kar16Processor&) = delete;

    virtual void reset();
    // The output block to read and the input block to fill now.
    void currentBlocks(float** output, float** input);
    // Runs this phase's step, advances and hands out the next pair.
    void processBlock(float** output, float** input);
    std::size_t capacity() const { return m_convolver->capacity(); }
    void setDecayGain(float gain) { m_convolver->setDecayGain(gain); }
    std::size_t phase() const { return m_phase; }
    const KaratsubaConvolver16Way& convolver() const { return *m_convolver; }

private:
    std::unique_ptr<KaratsubaConvolver16Way> m_convolver;
    AlignedFloatsPtr m_inBuf;
    AlignedFloatsPtr m_outBuf;
    std::size_t m_phase = 0;
    bool m_staggered;
};

} // namespace kestrovan::convolution
