/*
 * Runs one stereo pair through a ConvolverHelper, at the host rate or at a reduced internal rate
 * with a resampler around it. setRates fixes the factor, internal rate and buffers first, since
 * prepareImpulse sizes the helper and its pre-delay from them. A helper then moves from m_pending
 * to m_active in commitImpulse, and the one it replaces goes through m_retiring to be stopped in
 * afterCommit. convolve reads the room parameters afresh for each block and passes them to the
 * active helper.
 */
#include "RoomConvolverPost.h"

#include <RecordBytes.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace rira {

using namespace tessiv::Vexa;
using namespace kestrovan;

namespace {

constexpr size_t kAlignment = 64;

// Rounds up to a multiple of four: 5 becomes 8, while 8 stays 8.
uint64_t roundUp4(uint64_t n)
{
    return (n + 3) & ~uint64_t(3);
}

} // namespace

RoomConvolverPost::~RoomConvolverPost()
{
    ConvolverHelper::stop(m_retiring);
    ConvolverHelper::stop(m_active);
    ConvolverHelper::stop(m_pending);
}

void RoomConvolverPost::setChannelConfig(const PluginIOConfigQuery* pair, int32_t* result)
{
    if (!result)
        return;
    // Any other layout is answered with -1 and leaves the channel counts as they were.
    const bool stereo = pair && pair->inputs == 2 && pair->outputs == 2;
    if (stereo) {
        m_state.lock();
        m_inputs = m_outputs = 2;
        m_state.unlock();
    }
    writeAt<int32_t>(result, 0, stereo ? 1 : -1);
}

// Skips parameter 2, wetGain, which has no field: fields 1 and 2 give 0 and 1, and fields 3 to 5
// give 3 to 5.
int32_t RoomConvolverPost::settingsField(size_t field) const
{
    return field >= 1 && field <= 5 ? int32_t(field - 1) + (field >= 3 ? 1 : 0) : -1;
}

bool RoomConvolverPost::setExtraParameter(int32_t number, float value)
{
    // Unbounded values would overflow the pre-delay and make huge or endless reshapes.
    switch (number) {
    case 3: m_preDelay.store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed); return true;
    case 4: m_roomSize.store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed); return true;
    case 5: m_decay.store(value, std::memory_order_relaxed); return true;
    default: return false;
    }
}

float RoomConvolverPost::extraParameter(int32_t number) const
{
    switch (number) {
    case 3: return preDelay();
    case 4: return roomSize();
    case 5: return decay();
    default: return 0.0f;
    }
}

// Full pre-delay is half a second, so 1.0 at an internal rate of 48000 gives 24000 samples. The
// filter delay is counted in host samples and divided by the factor before it is taken off. With a
// pre-delay near 0 and a resampler in use the result can be negative.
int64_t RoomConvolverPost::preDelaySamples() const
{
    const int64_t delay = int64_t(0.5f * preDelay() * float(m_internalRate));
    const uint64_t filters = (m_interpolationTaps / 2 + m_decimationTaps / 2) / m_factor;
    return delay - int64_t(filters);
}

bool RoomConvolverPost::setRates()
{
    m_hostRate = m_info.sampleRate;
    m_hostBlock = uint64_t(m_info.blockSize);
    // Start from the plain host-rate state, so that a plan that does not apply or a failed build
    // leaves no factor or tap counts from the previous rate.
    m_resampler.reset();
    m_factor = 1;
    m_interpolationTaps = m_decimationTaps = 0;
    m_internalRate = m_hostRate;
    m_decimatedBlock = m_hostBlock;
    if (m_resampling) {
        const resample::ResamplingPlan plan
            = resample::planResampling(uint64_t(m_hostRate), m_longTables, m_decimationFilter);
        if (plan.applies && plan.factor >= 2) {
            try {
                m_resampler = std::make_unique<resample::FIRResampler20khz>(
                    uint64_t(m_hostRate), roundUp4(m_hostBlock), m_longTables, m_decimationFilter);
                // These are set only after the constructor has succeeded; if it throws, the factor
                // stays 1 and the internal rate stays the host's.
                m_factor = plan.factor;
                m_interpolationTaps = plan.interpolationTaps;
                m_decimationTaps = plan.decimationTaps;
                m_internalRate = m_hostRate / double(m_factor);
                // Rounds up so that an uneven block still fits: 513 host frames at factor 2 need
                // 257.
                m_decimatedBlock = m_hostBlock / m_factor + (m_hostBlock % m_factor ? 1 : 0);
            } catch (const std::exception&) {
                m_resampler.reset();
                hostError("Convolver.Room: no resampler, convolving at the host rate");
            }
        }
    }
    try {
        for (Floats& b : m_decimated)
            b = convolution::makeAlignedFloats(roundUp4(m_decimatedBlock), kAlignment);
        for (Floats& b : m_hostBuffers)
            b = convolution::makeAlignedFloats(roundUp4(m_hostBlock), kAlignment);
    } catch (const std::bad_alloc&) {
        // A failure part-way would leave new blocks beside ones of the old size. Dropping all four
        // makes the null test in convolve catch it.
        for (Floats& b : m_decimated)
            b.reset();
        for (Floats& b : m_hostBuffers)
            b.reset();
        return false;
    }
    return true;
}

bool RoomConvolverPost::prepareImpulse(const PluginAudioFileRequest* record)
{
    if (!record)
        return false;
    uint64_t channels = record->channelCount;
    // Three channels, for example, are cut to two; four are kept because convolve has a separate
    // path for them.
    if (channels > 2 && channels != 4) {
        hostError("Convolver.Room: a response of " + std::to_string(channels)
                  + " channels is used through its first two");
        channels = 2;
    }
    m_pendingChannels = channels;
    ConvolverHelper::stop(m_pending);
    // Cleared before the build, so a constructor that throws leaves null here and the return value
    // reports the failure.
    m_pending = nullptr;
    try {
        m_pending = new ConvolverHelper(size_t(m_decimatedBlock), record->channels, size_t(channels),
                                        size_t(record->frames), preDelaySamples(), roomSize(), decay(),
                                        impulseRate());
    } catch (const std::bad_alloc&) {
        hostError("Convolver.Room: out of memory preparing the impulse response");
    } catch (const ConvolverHelper_init_error& e) {
        hostError(std::string("Convolver.Room: ") + e.what());
    }
    return m_pending != nullptr;
}

void RoomConvolverPost::commitImpulse()
{
    // The channel count changes together with the helper, because convolve chooses its routing by
    // it.
    m_activeChannels = m_pendingChannels;
    // Drops the filter history, so the new response does not start with remains of the old signal.
    if (m_resampler)
        m_resampler->reset();
    // Stopping waits for the worker's step; that happens after the mutex is free.
    ConvolverHelper* old = m_active;
    m_active = m_pending;
    m_pending = nullptr;
    if (old) {
        // A helper still waiting from an earlier commit is stopped first; overwriting the pointer
        // would lose it.
        ConvolverHelper::stop(m_retiring);
        m_retiring = old;
    }
}

// Needs no state mutex for the slot, since convolve works from m_active and never looks at
// m_retiring.
void RoomConvolverPost::afterCommit()
{
    ConvolverHelper::stop(m_retiring);
    m_retiring = nullptr;
}

bool RoomConvolverPost::convolve(float** inputs, int32_t frames, float** wet)
{
    ConvolverHelper* helper = m_active;
    if (!helper || !m_hostBuffers[0] || !m_decimated[0])
        return false;
    const size_t n = size_t(frames);
    const int64_t delay = preDelaySamples();
    const float size = roomSize();
    const float fade = decay();
    float* d0 = inputs[0];
    float* d1 = inputs[1];
    // Frames at the convolution rate: equal to n without a resampler, set by decimate with one.
    size_t m = n;
    if (m_resampler) {
        d0 = m_decimated[0].get();
        d1 = m_decimated[1].get();
        m_resampler->decimate(d0, d1, &m, inputs[0], inputs[1], n);
    }
    float* h0 = m_hostBuffers[0].get();
    float* h1 = m_hostBuffers[1].get();
    float* out0 = wet[0];
    float* out1 = wet[1];
    // Input 0 goes through the first response pair into the wet buffers, and input 1 through the
    // second pair into the host buffers. The wet buffers are thus scratch space here when a
    // resampler will overwrite them.
    if (m_activeChannels == 4) {
        const ConvolverHelper::Pair outputs[2] = {{wet[0], wet[1]}, {h0, h1}};
        const ConvolverHelper::InputPair ins[2] = {{d0, d0}, {d1, d1}};
        helper->process(outputs, ins, m, delay, size, fade);
        // The sum goes where the next step expects it: the host buffers if interpolate still has
        // to read it, else directly the wet buffers. Working in place is fine because each index
        // is read before it is written.
        float* mix0 = m_resampler ? h0 : wet[0];
        float* mix1 = m_resampler ? h1 : wet[1];
        for (size_t i = 0; i < m; ++i) {
            const float l = (wet[0][i] + h0[i]) * kMixGain;
            const float r = (wet[1][i] + h1[i]) * kMixGain;
            mix0[i] = l;
            mix1[i] = r;
        }
    } else {
        // With a resampler the result stops in the host buffers first, as interpolate reads those
        // and writes the wet ones.
        const ConvolverHelper::Pair outputs[1] = {{m_resampler ? h0 : out0, m_resampler ? h1 : out1}};
        const ConvolverHelper::InputPair ins[1] = {{d0, d1}};
        helper->process(outputs, ins, m, delay, size, fade);
    }
    if (m_resampler) {
        size_t count = 0;
        m_resampler->interpolate(out0, out1, &count, h0, h1, n);
    }
    return true;
}

void RoomConvolverPost::resetConvolvers()
{
    if (m_active)
        m_active->resetConvolvers();
    if (m_resampler)
        m_resampler->reset();
}

} // namespace rira
