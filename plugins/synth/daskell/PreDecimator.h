// Integer pre-decimation in front of the resampler: a chain of half-band low-passes,
// each halving the rate, for conversions that go down by a large factor (the chips
// render at several hundred kHz). The resampler's filter grows with the ratio, so
// it then runs a filter shorter by the decimation factor at the reduced rate.
//
// Each stage passes everything below half the output rate (the resampler's whole
// pass band and transition) within its ripple and stops everything that would fold
// below it by at least kStopBandDb. A half-band filter has every second tap zero, and
// only the kept outputs are computed.
//
// The read position of every stage is shared by all channels, so that channels stay
// in step; a channel that is not run (parked) has its history cleared before it runs
// again. With leading zeros skipped, the first output is centred on the first input
// frame, as the resampler's own skip does.
//
// Buffers are sized by allocate(); design() and run() allocate nothing.
#pragma once

#include <cstdint>
#include <memory>

#ifdef DASKELL_TEST_AIDS
namespace daskell_testhooks {
// Decimators allocated while this is on run the 4-wide kernels even where AVX is there.
void narrowHalfBands(bool on);
} // namespace daskell_testhooks
#endif

class PreDecimator {
public:
    static constexpr int kMaxStages = 6;
    static constexpr int kMaxPairs = 12;  // non-zero tap pairs either side of the centre
    static constexpr uint64_t kMaxChannels = 16;
    static constexpr uint64_t kChunk = 8192;  // input frames per run at most
    static constexpr double kStopBandDb = 90.0;
    // A stage is added only while the rate left stays at least this many times the
    // output rate, so that the resampler keeps a wide transition to work in.
    static constexpr double kLeftRatio = 2.0;
    // Above this output rate the resampler alone stops more at some ratios than the
    // chain and the resampler's shorter filter together (measured), so it works alone.
    static constexpr double kMaxOutputRate = 48000.0;

    // Stages worth running for inputRate -> outputRate (0 for none).
    static int stagesFor(double inputRate, double outputRate);

    // Reserves every buffer for channels (<= kMaxChannels) channels; false when memory
    // could not be had.
    bool allocate(uint64_t channels);
    uint64_t allocatedChannels() const { return m_storage ? m_allocated : 0; }

    // Sets up `stages` stages (0 turns the chain off) for a final output rate of
    // outputRate. History is kept when the stages keep their lengths; otherwise the
    // chain starts afresh, skipping zeros when asked.
    void design(double inputRate, double outputRate, int stages, bool skipZeros);
    // Every channel back to an empty history; with skipZeros the next output is
    // centred on the next input frame, else it ends there.
    void clear(bool skipZeros);
    // Zeros one channel's history (the shared read positions stay).
    void clearChannel(uint64_t channel);

    int stages() const { return m_stages; }
    uint64_t factor() const { return uint64_t(1) << m_stages; }
    int pairs(int stage) const { return m_stage[stage].pairs; }
    // Delay at the chain's input, in input frames, from input to output centre.
    uint64_t delay() const;

    // Outputs the next run of `frames` input frames gives (frames <= kChunk).
    uint64_t outputsFor(uint64_t frames) const;
    // Decimates frames (<= kChunk) input frames of one channel into out (room for
    // outputsFor(frames)). Every channel of the step is run before commit(frames).
    void run(uint64_t channel, const float* input, uint64_t frames, float* out);
    void commit(uint64_t frames);
    // The channel's history is all +0.0.
    bool quiet(uint64_t channel) const;

    // Response of stage s at frequency f (fraction of that stage's input rate), in
    // float64 from the taps in use; for tests and for the design check.
    double response(int stage, double f) const;
    // Float64 reference of one stage over a whole signal, with history as run() has
    // it after clear(skipZeros): out[k] is centred on in[2k] (skip) or ends at in[2k].
    static void referenceStage(const float* taps, int pairs, const double* in, uint64_t frames, bool skipZeros,
                               double* out, uint64_t& made);
    const float* taps(int stage) const { return m_stage[stage].taps; }

private:
    struct Stage {
        int pairs = 0;           // P: taps at odd offsets +-1 .. +-(2P - 1), and the centre
        float taps[kMaxPairs] = {};  // taps[m] at offset 2m - 2P + 1 (and its mirror)
        uint64_t length = 0;     // samples held for the next run (shared by channels)
        double passEdge = -1.0;  // what the taps were designed for
    };
    static uint64_t span(int pairs) { return uint64_t(4 * pairs - 1); }
    static void designStage(Stage& s, double passEdge);
    uint64_t capacity(int stage) const;
    float* buffer(int stage, uint64_t channel) const;

    int m_stages = 0;
    Stage m_stage[kMaxStages];
    std::unique_ptr<float[]> m_storage;
    uint64_t m_stageOffset[kMaxStages + 1] = {};  // per channel, into a channel's block
    uint64_t m_channelBlock = 0;
    uint64_t m_allocated = 0;
    std::unique_ptr<float[]> m_even, m_odd;        // deinterleaved scratch
    using Kernel = void (*)(const float*, const float*, const float*, uint64_t, float*);
    const Kernel* m_kernels = nullptr;             // by number of pairs, from 1
};
