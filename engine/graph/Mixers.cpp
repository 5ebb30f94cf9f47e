/*
 * Sums and pans audio in place: input and output share one channel array. Mono mixers add plain
 * samples, stereo mixers weight each stereo input by its own gain, and the pans turn a position
 * into a left and a right gain for applySendGain. StereoMixer and Pan first pass controllers to
 * their SlotDynamics, then update these once per block, then render with constant or ramping
 * gains. A ramp starts at the gain the previous rendering aimed for, so that gain has to be kept
 * from block to block.
 */
#include "Mixers.h"

#include "MixKernels.h"

#include <cmath>

namespace tessiv::Vexa {

namespace {
constexpr float kRampSeconds = 0.05f;
// Its square is one half, so the squares of both channel gains add up to 1 at the centre, as those
// of cos and sin do elsewhere.
constexpr float kCentreGain = 0.70710677f;
// Clears the two low bits to round down to a multiple of 4: 7 gives 4, 3 gives 0, and a negative
// count gives 0.
inline int wholeGroups(int frames) { return frames > 0 ? frames & ~3 : 0; }
} // namespace

// A single channel is spread to dst[0] and dst[1], so dst needs two channels even when channels is
// 1. The caller sets start and end gains beforehand; they are just read here.
void applySendGain(float** dst, float** src, int frames, int channels, SlotDynamic& gains, bool ramp)
{
    if (frames <= 0 || channels <= 0)
        return;
    const float left = gains.gainLeft();
    const float right = gains.gainRight();
    if (!ramp) {
        if (channels == 1) {
            // Pan stores the same constant in both gains at the centre, so this exact comparison
            // holds there and one gain is enough.
            if (left == right)
                MixKernels.scaleMonoToStereo(src[0], dst[0], dst[1], frames, left);
            else
                MixKernels.scaleMonoToStereoPan(src[0], dst[0], dst[1], frames, left, right);
            return;
        }
        // The c + 1 bound keeps a pair inside the array: with 3 channels, 0 and 1 are scaled and 2
        // is left alone.
        for (int c = 0; c + 1 < channels; c += 2) {
            if (left == right)
                MixKernels.scaleStereo(src[c], src[c + 1], dst[c], dst[c + 1], frames, left);
            else
                MixKernels.scaleStereoPan(src[c], src[c + 1], dst[c], dst[c + 1], frames, left, right);
        }
        return;
    }
    const float startL = gains.gainLeftStart();
    const float startR = gains.gainRightStart();
    // From 0 to 1 over 4 frames the step is 0.25 and the frames get 0, 0.25, 0.5 and 0.75; the
    // target itself is the first gain of the next block.
    const auto stepL = static_cast<float>((static_cast<double>(left) - startL) / frames);
    const auto stepR = static_cast<float>((static_cast<double>(right) - startR) / frames);
    // Each frame's gain from its index, not a running sum, so long blocks do not drift;
    // the block after ends exactly on gainLeft/gainRight.
    if (channels == 1) {
        for (int i = 0; i < frames; ++i) {
            // Read before the stores, because src[0] and dst[0] are the same buffer when a pan
            // works in place.
            const float x = src[0][i];
            dst[0][i] = x * (startL + static_cast<float>(i) * stepL);
            dst[1][i] = x * (startR + static_cast<float>(i) * stepR);
        }
        return;
    }
    for (int c = 0; c + 1 < channels; c += 2) {
        for (int i = 0; i < frames; ++i) {
            dst[c][i] = src[c][i] * (startL + static_cast<float>(i) * stepL);
            dst[c + 1][i] = src[c + 1][i] * (startR + static_cast<float>(i) * stepR);
        }
    }
}

MonoMixer::MonoMixer(const MixerConfig& c) : config(c) {}

bool MonoMixer::setIOChannels(const IOConfig* io)
{
    return io && io->inputs >= config.count && io->outputs >= 2;
}

bool MonoMixer::getIOChannels(IOConfig* io)
{
    io->inputs = config.count;
    io->outputs = 2;
    return true;
}

void MonoMixer::setSettings(const EngineSettings* settings)
{
    if (settings)
        sampleRate = settings->sampleRate;
}

uint32_t MonoMixer::process(const EngineEventList&, EngineEventList&, float** audio, int frames, const HostTimeInfo*)
{
    if (!audio || frames <= 0)
        return ProcessWroteAudio;
    // Both channels are input and output at once, so the loops form the whole sum before
    // overwriting either.
    float* a0 = audio[0];
    float* a1 = audio[1];
    if (config.count == 4) {
        const float* a2 = audio[2];
        const float* a3 = audio[3];
        for (int i = 0; i < frames; ++i)
            a0[i] = a1[i] = a0[i] + a1[i] + a2[i] + a3[i];
    } else {
        for (int i = 0; i < frames; ++i)
            a0[i] = a1[i] = a0[i] + a1[i];
    }
    return ProcessWroteAudio;
}

StereoMixer::StereoMixer(const MixerConfig& c) : gains(c.count), config(c)
{
    for (SlotDynamic& g : gains) {
        g.mode = 1;
        g.base = config.initialGain;
        g.init(config.curve, 1.0f, 1.0f);
    }
}

void StereoMixer::getParameterEvents(EngineEventList& out)
{
    // Numbers run up from parameterOffset in input order; process subtracts the offset again to
    // find the gain.
    for (size_t k = 0; k < gains.size(); ++k)
        out.push_back(EngineEvent::parameter(parameterOffset + static_cast<int32_t>(k),
                                             static_cast<float>(gains[k].value)));
}

bool StereoMixer::setIOChannels(const IOConfig* io)
{
    return io && io->inputs >= 2 * config.count && io->outputs >= 2;
}

bool StereoMixer::getIOChannels(IOConfig* io)
{
    // Four stereo inputs need 8 channels, with input k at 2k (left) and 2k + 1 (right).
    io->inputs = static_cast<uint8_t>(2 * config.count);
    io->outputs = 2;
    return true;
}

void StereoMixer::setSettings(const EngineSettings* settings)
{
    if (settings)
        sampleRate = settings->sampleRate;
}

uint32_t StereoMixer::process(const EngineEventList& in, EngineEventList&, float** audio, int frames,
                              const HostTimeInfo*)
{
    const int count = static_cast<int>(gains.size());
    for (const EngineEvent& e : in) {
        if (e.type != EngineEvent::Controller)
            continue;
        const int k = e.number - parameterOffset;
        // Numbers outside this mixer's range are skipped, though the returned flags report
        // controllers as consumed in any case.
        if (k >= 0 && k < count)
            gains[k].setTarget(e.value, kRampSeconds, sampleRate);
    }
    bool moving = false;
    // One update follows all of the block's controllers, so an event's place inside the block has
    // no effect. A single moving gain sends every input through the ramping path, where a steady
    // one gets a step of about 0.
    for (SlotDynamic& g : gains) {
        g.update(frames);
        moving |= g.value != g.previous;
    }
    const int n = wholeGroups(frames);
    // Returns without touching applied, so a later ramp still starts from the gain last rendered.
    if (!audio || n == 0)
        return ProcessWroteAudio | ProcessConsumedController;

    float* outL = audio[0];
    float* outR = audio[1];
    if (!moving) {
        if (count == 1) {
            MixKernels.scaleStereo(outL, outR, outL, outR, n, static_cast<float>(gains[0].value));
            gains[0].applied[0] = static_cast<float>(gains[0].value);
            return ProcessWroteAudio | ProcessConsumedController;
        }
        // The totals stay in locals until both are complete, because outL and outR are the buffers
        // of input 0.
        for (int i = 0; i < n; ++i) {
            float l = 0.0f, r = 0.0f;
            for (int k = 0; k < count; ++k) {
                const auto g = static_cast<float>(gains[k].value);
                l += audio[2 * k][i] * g;
                r += audio[2 * k + 1][i] * g;
            }
            outL[i] = l;
            outR[i] = r;
        }
        for (SlotDynamic& g : gains)
            g.applied[0] = static_cast<float>(g.value);
        return ProcessWroteAudio | ProcessConsumedController;
    }
    // Ramps from the gain each input reached last to its value now; frame i uses start + i*step.
    float starts[4];
    float steps[4];
    for (int k = 0; k < count; ++k) {
        // From 0.5 to 1 over 128 frames the step is 0.00390625.
        starts[k] = gains[k].applied[0];
        steps[k] = static_cast<float>((gains[k].value - static_cast<double>(starts[k])) / frames);
    }
    for (int i = 0; i < n; ++i) {
        float l = 0.0f, r = 0.0f;
        for (int k = 0; k < count; ++k) {
            const float g = starts[k] + static_cast<float>(i) * steps[k];
            l += audio[2 * k][i] * g;
            r += audio[2 * k + 1][i] * g;
        }
        outL[i] = l;
        outR[i] = r;
    }
    // Without this the next ramp would start from an outdated gain and click.
    for (SlotDynamic& g : gains)
        g.applied[0] = static_cast<float>(g.value);
    return ProcessWroteAudio | ProcessConsumedController;
}

Pan::Pan()
{
    // Base 0: the centre parameter value gives exactly equal gains.
    position.mode = 0;
    position.base = 0.0;
    position.init(SlotDynamic::Bipolar, 0.5f, 100.0f);
    // process computes gains only after the position has moved, so a pan that gets no controller
    // plays with these.
    position.gainLeft() = position.gainRight() = kCentreGain;
    position.gainLeftStart() = position.gainRightStart() = kCentreGain;
}

void Pan::getParameterEvents(EngineEventList& out)
{
    out.push_back(EngineEvent::parameter(parameterOffset, 0.5f));
}

void Pan::setSettings(const EngineSettings* settings)
{
    if (settings)
        sampleRate = settings->sampleRate;
}

uint32_t Pan::process(const EngineEventList& in, EngineEventList&, float** audio, int frames, const HostTimeInfo*)
{
    uint32_t flags = 0;
    for (const EngineEvent& e : in) {
        if (e.type == EngineEvent::Controller && e.number == parameterOffset) {
            position.setTarget(e.value, kRampSeconds, sampleRate);
            flags = ProcessConsumedController;
        }
    }
    position.update(frames);
    // Has to precede the new gains: the old end becomes this block's start. At a still position
    // both pairs then agree.
    position.gainLeftStart() = position.gainLeft();
    position.gainRightStart() = position.gainRight();
    bool ramp = false;
    if (position.value != position.previous) {
        const double p = position.value * 0.01;
        if (p == 0.0) {
            position.gainLeft() = position.gainRight() = kCentreGain;
        } else {
            // The angle runs from 0 at p = -1 (gains 1 and 0) to about 1.5708 at p = 1 (gains 0
            // and 1). At p = 0.5 it is about 1.178, giving 0.383 left and 0.924 right.
            const double angle = (p + 1.0) * 0.7853981633974484;
            position.gainLeft() = static_cast<float>(std::cos(angle));
            position.gainRight() = static_cast<float>(std::sin(angle));
        }
        ramp = true;
    }
    if (frames > 0 && audio) {
        flags |= ProcessWroteAudio;
        applySendGain(audio, audio, frames, channels, position, ramp);
    }
    return flags;
}

bool StereoPan::setIOChannels(const IOConfig* io)
{
    // An odd count cannot be split into left-right pairs. The accepted count is kept for process.
    if (!io || io->inputs != io->outputs || (io->inputs & 1))
        return false;
    channels = io->inputs;
    return true;
}

bool StereoPan::getIOChannels(IOConfig* io)
{
    io->inputs = io->outputs = channels;
    return true;
}

bool MonoPan::setIOChannels(const IOConfig* io)
{
    if (!io || io->inputs != 1 || io->outputs != 2)
        return false;
    channels = 1;
    return true;
}

bool MonoPan::getIOChannels(IOConfig* io)
{
    io->inputs = 1;
    io->outputs = 2;
    return true;
}

} // namespace tessiv::Vexa
