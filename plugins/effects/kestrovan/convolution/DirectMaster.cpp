// STAND-IN until F3: a time-domain FIR master with the contract of the partitioned ones.
#include "convolution/Aligned.h"
#include "convolution/ConvolverMaster.h"
#include "fourier/FourierTransform.h"

#include <cstring>
#include <new>

namespace kestrovan::convolution {

namespace {

// history holds the last length-1 inputs followed by the current call's frames.
class DirectMaster final : public ConvolverMaster {
public:
    // The extra float keeps the tap allocations above zero size for an empty response. With a
    // length of 0 neither left nor right is read, so both may be null, and process() then writes
    // zeros.
    DirectMaster(const float* left, const float* right, std::size_t length, std::size_t maxBlock)
        : m_length(length), m_maxBlock(maxBlock)
    {
        const std::size_t keep = length ? length - 1 : 0;
        for (int c = 0; c < 2; ++c) {
            m_taps[c] = makeAlignedFloats(length + 1, 64);
            m_history[c] = makeAlignedFloats(keep + maxBlock + 1, 64);
        }
        if (length) {
            std::memcpy(m_taps[0].get(), left, length * sizeof(float));
            std::memcpy(m_taps[1].get(), right, length * sizeof(float));
        }
        // Clearing takes its size from m_length and m_maxBlock, so both must be set before this
        // call.
        reset();
    }

    void reset() override
    {
        const std::size_t keep = m_length ? m_length - 1 : 0;
        for (auto& h : m_history)
            std::memset(h.get(), 0, (keep + m_maxBlock + 1) * sizeof(float));
    }

    void process(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                 std::size_t frames) override
    {
        float* outs[2] = {outLeft, outRight};
        const float* ins[2] = {inLeft, inRight};
        const std::size_t keep = m_length ? m_length - 1 : 0;
        while (frames) {
            // Longer calls are cut into pieces the history can hold: 1000 frames with an
            // m_maxBlock of 400 run as 400, 400 and 200. An m_maxBlock of 0 would never finish,
            // which is why createConvolver raises it to 1.
            const std::size_t n = frames < m_maxBlock ? frames : m_maxBlock;
            for (int c = 0; c < 2; ++c) {
                float* h = m_history[c].get();
                // The input is copied before any output of this channel is written, so a channel
                // may be processed in place.
                std::memcpy(h + keep, ins[c], n * sizeof(float));
                for (std::size_t i = 0; i < n; ++i) {
                    float acc = 0.0f;
                    // The oldest tap, k = m_length - 1, reads h + i, so the backward walk never
                    // leaves the buffer.
                    const float* x = h + keep + i;
                    for (std::size_t k = 0; k < m_length; ++k)
                        acc += m_taps[c][k] * x[-static_cast<std::ptrdiff_t>(k)];
                    outs[c][i] = acc;
                }
                // The newest length-1 samples move to the front for the next piece. With 4 taps
                // and n = 2, h[2..4] goes to h[0..2]; the ranges can overlap, hence memmove.
                std::memmove(h, h + n, keep * sizeof(float));
                ins[c] += n;
                outs[c] += n;
            }
            frames -= n;
        }
    }

private:
    std::size_t m_length;
    std::size_t m_maxBlock;
    AlignedFloatsPtr m_taps[2];
    AlignedFloatsPtr m_history[2];
};

} // namespace

// The caller's pointer is null after every failure, since it is set only once construction has
// finished.
int createConvolver(const float* left, const float* right, std::size_t length,
                    std::size_t maxBlock, ConvolverMaster** master)
{
    *master = nullptr;
    std::uint32_t features = 0;
    getProcessorFeatures(&features);
    if (!(features & 2))
        return kConvolverNoVectorSupport;
    try {
        *master = new DirectMaster(left, right, length, maxBlock ? maxBlock : 1);
        return kConvolverOk;
    } catch (const std::bad_alloc&) {
        return kConvolverOutOfMemory;
    } catch (const fourier::Fft_out_of_range_error&) {
        return kConvolverFftOutOfRange;
    } catch (const fourier::Fft_unrecoverable_error&) {
        return kConvolverFftUnrecoverable;
    }
}

// A null master is accepted here, while the two calls below dereference it.
void destroyConvolver(ConvolverMaster* master) { delete master; }
void resetConvolver(ConvolverMaster* master) { master->reset(); }
void processConvolver(float* outLeft, float* outRight, const float* inLeft, const float* inRight,
                      std::size_t frames, ConvolverMaster* master)
{
    master->process(outLeft, outRight, inLeft, inRight, frames);
}

} // namespace kestrovan::convolution
