// Makes every rendered block a multiple of 4 frames, as the mixing kernels need.
//
// The remainder of a host block waits in per-channel three-sample input FIFOs, and
// the output FIFOs, which start with three samples of silence, make up the
// difference: the host hears the engine three frames late, with no gap. The FIFOs
// are in use from the reset on, whatever the block sizes, so that the renders stand
// on one grid of 4 frames counted from the first frame and the sound does not move
// with the host's block size. The first block that leaves a remainder is logged.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessiv::Vexa {

class FrameAdapter {
public:
    static constexpr int kChannels = 32;

    struct Fifo {
        float samples[3] = {};
        uint32_t held = 0;
        uint32_t read = 0;
        uint32_t write = 0;

        // A full FIFO drops the sample.
        void push(float sample);
        float pop();
        void clear() { held = read = write = 0; }
    };

    // The render count for a host block of f frames; logs the first block that leaves a
    // remainder.
    int32_t adapt(int32_t frames);
    // Host inputs may be null: adapting, the copy stops there; not adapting (only before
    // the first reset), that channel is silent. [audio thread]
    void adaptInputs(const float* const* hostInputs, float* const* engineInputs, size_t channels, int32_t frames);
    void adaptOutputs(float* const* hostOutputs, const float* const* engineOutputs, size_t channels, int32_t frames);
    // adaptOutputs of a render that was all silence, without the engine's buffers:
    // the same host samples and FIFO state. [audio thread]
    void adaptSilence(float* const* hostOutputs, size_t channels, int32_t frames);
    // Adapting from here on, whatever the block sizes (the three frames' delay with it):
    // the first channels' input FIFOs empty, their output FIFOs three zeros.
    void reset(size_t channels);
    // A silent render of this many frames would give the host only zeros and leave the
    // adapter exactly as it is: it keeps the carry, and each of the first channels'
    // output FIFOs holds three samples of silence, which it pops and takes again.
    bool passesSilence(size_t channels, int32_t frames) const;

    int32_t carry() const { return m_carry; }
    int32_t renderCount() const { return m_renderCount; }
    bool adapting() const { return m_adapting; }

private:
    void adapt(float* const* hostOutputs, const float* const* engineOutputs, size_t channels, int32_t frames);
    int32_t m_carry = 0;
    int32_t m_renderCount = 0;
    bool m_adapting = false;
    bool m_logged = false;
    Fifo m_inputs[kChannels];
    Fifo m_outputs[kChannels];
};

} // namespace tessiv::Vexa
