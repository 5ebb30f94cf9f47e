// Converts the chips' float blocks from the chip rate (clock / divider) to the
// engine's rate, and tells the plug-in how many chip frames a number of engine
// frames needs. SpeexProvider wraps the speexdsp float resampler.
//
// The resampler is first built at the two extreme ratios (1024 -> 192000, then
// 192000 -> 1024) so that it sizes its filter memory for any later ratio; later
// rate and quality changes then reuse that memory, and neither process() nor
// inputFramesFor() allocates.
//
// A channel whose filter history is all zeros and whose input stays zero is not run
// through the resampler ("parked"): its output is zeros and its position is frozen.
// When sound comes back, a silent resampler channel is stepped over zeros until its
// filter phase and read position are exactly those of the running channels, so the
// output is the same sample for sample as converting throughout. The phase repeats
// every `den` outputs (the reduced output rate), which bounds that catch-up; to keep
// it short, the resampler has a few spare channels whose phases are kept spread over
// that cycle, and the one nearest in phase (or the parked channel itself) takes over.
// The read position and phase are followed by a model of the resampler's stepping,
// checked against the counts it reports on every call; a set-up change on a running
// resampler or any mismatch turns parking off for good.
//
// Large downward ratios (the chips run at several hundred kHz) to engine rates up to
// 48 kHz first go through an integer pre-decimation (PreDecimator) at speexdsp
// qualities up to kMaxPreDecimatedQuality, whose stop band is deeper than theirs;
// the resampler then converts the rest of the way with a filter as many times
// shorter. Its input
// waits in a per-channel buffer, so a call takes all of its input but what the
// output had no room for; parking, the stepping model and the zero runs then
// concern the decimated frames.
//
// Not thread-safe: the plug-in configures under its own lock and processes on its
// audio thread.
#pragma once

#include "PreDecimator.h"

#include <cstdint>
#include <memory>

struct SpeexResamplerState_;

// Every one of count 32-bit samples (int or float) has all bits clear. A float -0.0
// does not count: only the +0.0 pattern is the silence that filters keep silent.
bool allZeroSamples(const void* samples, uint64_t count);

template <typename T>
class Provider {
public:
    // Per channel, reads up to inputCount frames and writes up to outputCount; on
    // return inputCount holds the frames consumed and outputCount those produced.
    virtual void process(const T* const* input, T* const* output, uint64_t& inputCount, uint64_t& outputCount) = 0;
    // Input frames needed for outputFrames frames of output; at least 1.
    virtual uint64_t inputFramesFor(uint64_t outputFrames) = 0;
    // Clears the filter history.
    virtual void reset() = 0;
    virtual int64_t inputLatency() = 0;
    virtual int64_t outputLatency() = 0;
    virtual ~Provider() = default;
};

class SpeexProvider final : public Provider<float> {
public:
    static constexpr int kMaxQuality = 10;
    static constexpr int kMaxPreDecimatedQuality = 0;

    SpeexProvider() = default;
    ~SpeexProvider() override;
    SpeexProvider(const SpeexProvider&) = delete;
    SpeexProvider& operator=(const SpeexProvider&) = delete;

    // Quality is speexdsp's 0..10 (clamped). Returns false, keeping the previous
    // set-up, for no channels or a rate of 0. A different channel count builds a new
    // resampler, so process() never addresses a channel the resampler lacks.
    bool configure(uint64_t channels, uint32_t inputRate, uint32_t outputRate, int quality, bool skipZeros);

    void process(const float* const* input, float* const* output, uint64_t& inputCount,
                 uint64_t& outputCount) override;
    uint64_t inputFramesFor(uint64_t outputFrames) override;
    void reset() override;
    // Back to where the last configure left a new resampler: empty history, leading
    // zeros skipped, phase 0, nothing parked.
    void restart();
    int64_t inputLatency() override { return m_inputLatency; }
    int64_t outputLatency() override { return m_outputLatency; }
    // Silent input would give silent output and leave nothing but the position to
    // move: nothing was converted since the set-up or restart, or every channel's
    // history is zeros (parked or not).
    bool atRest() const;

    double ratio() const { return m_ratio; }
    uint64_t channels() const { return m_channels; }
    bool hasResampler() const { return m_resampler != nullptr; }

    // Parking of silent channels (on by default); off runs every channel through the
    // resampler on every call. Turning it off first brings parked channels back.
    void setIdleSkipping(bool on);
    bool channelParked(uint64_t channel) const { return channel < kMaxChannels && m_parked[channel]; }
    // False once the stepping model was lost (parking is then off).
    bool followsPosition() const { return m_known; }
    // Outputs stepped over zeros when the last parked channel rejoined.
    uint64_t lastRejoinFrames() const { return m_lastRejoin; }
    // The phase cycle in outputs (the reduced output rate).
    uint64_t phaseCycle() const { return m_den; }
    // Halvings before the resampler (0: the resampler alone).
    int preDecimationStages() const { return m_pre.stages(); }
    // The next process() may take frames samples of channel's input from `from` on
    // as +0 without reading them (the caller rendered nothing there). Input before
    // `from` is still looked at; the record is dropped by that call.
    void markSilent(uint64_t channel, const float* from, uint64_t frames);

    static constexpr uint64_t kSpares = 6;
    // Outputs a call may spend moving spare channels apart.
    static constexpr uint64_t kSpreadBudget = 128;

private:
    static constexpr uint64_t kMaxChannels = 16;
    static constexpr uint64_t kScratchIn = 1 << 15;
    static constexpr uint64_t kScratchOut = 1024;

    // Read position (next window start, relative to the next unconsumed input) and
    // filter phase, the same for every channel that is not parked.
    struct Position {
        int64_t last = 0;
        uint32_t frac = 0;
    };
    // Steps pos over at most outLen outputs with inLen input frames as the resampler
    // does; returns the outputs made and sets consumed.
    uint64_t step(Position& pos, uint64_t inLen, uint64_t outLen, uint64_t& consumed) const;
    // Outputs that bring a silent channel at pos to the running channels' phase and
    // read position.
    uint64_t distance(const Position& pos) const;
    // Steps a silent resampler channel over zeros by `outputs`, ending at the running
    // channels' read position (join) or at 0; false when it could not be done.
    bool advanceSilent(uint32_t physical, Position& pos, uint64_t outputs, bool join);
    void spreadSpares();
    // Runs the resampler over every channel from the same counts (the plain process);
    // known[c] says channel c's input is silence without looking at it.
    void convert(const float* const* input, float* const* output, uint64_t& inputCount, uint64_t& outputCount,
                 const bool* known);
    void processDecimated(const float* const* input, float* const* output, uint64_t& inputCount,
                          uint64_t& outputCount);
    // Everything held for channel's next frames (decimator history, waiting input) is +0.
    bool heldQuiet(uint64_t channel) const;
    float* pending(uint64_t channel) const { return m_pending.get() + channel * kPendingFrames; }
    bool silentInput(uint64_t channel, const float* input, uint64_t count) const;
    void dropSilentMarks();
    void wake(uint64_t channel);
    // Every resampler channel back to an empty history and position 0.
    void emptyResampler();
    void wakeAll();
    void forget();

    double m_ratio = 1.0;
    uint64_t m_channels = 0;
    int64_t m_inputLatency = 0;
    int64_t m_outputLatency = 0;
    int64_t m_speexLatency = 0;  // the resampler's own input latency, in its input frames
    SpeexResamplerState_* m_resampler = nullptr;
    PreDecimator m_pre;
    static constexpr uint64_t kPendingFrames = PreDecimator::kChunk;
    std::unique_ptr<float[]> m_pending;  // decimated frames the resampler has not taken
    uint64_t m_pendingCount = 0;

    bool m_skipping = true;
    bool m_known = false;
    bool m_started = false;
    uint32_t m_inputRate = 0, m_outputRate = 0;
    int m_quality = -1;
    uint32_t m_intAdvance = 0, m_fracAdvance = 0, m_den = 1;
    uint64_t m_inverse = 0;  // of m_fracAdvance modulo m_den: phase difference to outputs
    static constexpr int64_t kSpeexBuffer = 160;
    int64_t m_longestFilter = 0;
    int64_t m_chunk = 0;  // input frames the resampler takes per piece
    uint64_t m_history = 0;  // input frames the resampler keeps (filter length - 1)
    Position m_position;
    bool m_parked[kMaxChannels] = {};
    Position m_parkedAt[kMaxChannels];
    uint32_t m_physical[kMaxChannels] = {};  // resampler channel of each channel
    uint32_t m_spare[kSpares] = {};          // resampler channels held silent
    Position m_spareAt[kSpares];
    uint64_t m_lastRejoin = 0;
    uint64_t m_zeroRun[kMaxChannels] = {};  // trailing zero frames consumed
    uintptr_t m_silentFrom[kMaxChannels] = {};  // markSilent; 0 for none
    uint64_t m_silentFrames[kMaxChannels] = {};
    std::unique_ptr<float[]> m_zeros;       // kScratchIn zeros
    std::unique_ptr<float[]> m_sink;        // kScratchOut frames of catch-up output
};
