/*
 * Turns one region and one note into sound added to double output busses. bind must come before
 * start, which writes through state and ctx; start fixes delay, offset and starting targets, and
 * each render then steps modulators, sets parameters and pitch, lets the source fill the scratch
 * buffers and hands them to mix for effects, gain, envelope and pan. Those buffers belong to the
 * engine and are shared between voices, so their contents hold only within one render. Gain and
 * pan ramp from the values the previous run ended on. A false from render means the voice is over,
 * yet it stays occupied until reset clears region.
 */
#include "SFZLayer.h"

#include "EngineSettings.h"
#include "HostTimeInfo.h"
#include "ISlotTuningData.h"
#include "SFZLayerEffect.h"
#include "SFZLayerFilter.h"
#include "SFZMIDIManager.h"

#include <TVK/Log.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cmath>

namespace tessiv::Vexa {

namespace {
constexpr uint32_t kStateTag = 0x42415345;
constexpr uint32_t kStateVersion = 2124;
constexpr double kHalfPi = 1.5707963267948966;

// Rounds to the nearest frame, then down to a multiple of 4: 0.01 s at 44100 Hz is 441 frames and
// becomes 440. The negated test also sends NaN to 0, and the cap is the largest int32_t that is a
// multiple of 4, so the cast cannot overflow.
int32_t samplesOf(double seconds, double rate)
{
    const double n = std::floor(seconds * rate + 0.5);
    if (!(n > 0.0))
        return 0;
    return n >= 2147483644.0 ? 2147483644 : int32_t(n) & ~3;
}

double clampPitch(double cents) { return std::clamp(cents, -kSFZPitchLimit, kSFZPitchLimit); }

// The result is finite and above zero, so the beat conversion in render can divide by it.
double validTempo(const HostTimeInfo* t)
{
    return t && std::isfinite(t->tempo) && t->tempo > 0.0 ? t->tempo : 120.0;
}

// Rounds to the nearest multiple of step, halves upwards: with step 100, 149 cents gives 100, 150
// gives 200 and -150 gives -100. A step of 1 or less leaves the bend continuous.
double quantise(double cents, int32_t step)
{
    return step > 1 ? std::floor(cents / step + 0.5) * step : cents;
}

// Gains of the block: ramped from `from` by `step` per sample.
struct Ramp {
    float from;
    float step;
    float at(int32_t i) const { return from + step * float(i); }
};
} // namespace

double sfzCrossfade(double v, double lo, double hi)
{
    if (!(hi > lo))
        return v >= hi ? 1.0 : 0.0;
    return std::clamp((v - lo) / (hi - lo), 0.0, 1.0);
}

// Law 1 keeps the nearer side at full gain and lowers the other: p = -0.5 gives 1 and 0.5. Other
// laws move along a quarter circle, so the squares of the two gains add up to 1. The centre has
// its own constant, which makes both sides exactly equal, and a non-finite p counts as centre.
void sfzPanGains(double p, int32_t law, float& left, float& right)
{
    p = std::isfinite(p) ? std::clamp(p, -1.0, 1.0) : 0.0;
    if (law == 1) {
        left = p < 0.0 ? 1.0f : float(1.0 - p);
        right = p < 0.0 ? float(1.0 + p) : 1.0f;
    } else if (p == 0.0) {
        left = right = 0.70710677f;
    } else {
        left = float(std::cos((p + 1.0) * kHalfPi / 2.0));
        right = float(std::sin((p + 1.0) * kHalfPi / 2.0));
    }
}

SFZLayer::SFZLayer()
{
    dynTargets[TargetPan].minimum = -100.0;
    dynTargets[TargetPan].maximum = 100.0;
    dynTargets[TargetDecim].minimum = dynTargets[TargetBitred].minimum = 0.0;
    dynTargets[TargetDecim].maximum = dynTargets[TargetBitred].maximum = 1.0;
    dynTargets[TargetPitch].minimum = -kSFZPitchLimit;
    dynTargets[TargetPitch].maximum = kSFZPitchLimit;
    // Its gain 10^(dB/20) stays a finite float whatever the modulations add up to.
    dynTargets[TargetVolume].minimum = kSFZVolumeFloor;
    dynTargets[TargetVolume].maximum = kSFZVolumeCeiling;
    dynTargets[TargetAmplitude].minimum = -kSFZAmplitudeLimit;
    dynTargets[TargetAmplitude].maximum = kSFZAmplitudeLimit;
    // Past +-100 % the width stage would amplify a stereo sample's side signal.
    dynTargets[TargetWidth].minimum = -1.0;
    dynTargets[TargetWidth].maximum = 1.0;
    // Reserved here because the lists are filled when a voice is taken; clear in reset keeps the
    // capacity, so staying within these counts never allocates.
    mods.reserve(kSFZLayerMods);
    listeners.reserve(kSFZLayerMods);
    effects.reserve(kSFZLayerEffects);
}

// Without a session block the voice keeps only its context; without a context the block gets its
// header but no rate or buffers. The block is cleared first, so everything set in it earlier is
// lost.
void SFZLayer::bind(SFZMIDIManager* context, SFZSourceState* sessionState, uint32_t sessionSize)
{
    ctx = context;
    state = sessionState;
    ampEG.setContext(context);
    for (SFZDynamic& t : dynTargets)
        t.setModContext(context);
    if (!state)
        return;
    *state = SFZSourceState{};
    state->headerType = kStateTag;
    state->headerSize = sessionSize;
    state->headerVersion = kStateVersion;
    state->context = context;
    // The block points into this object: the source sees the envelope's stage as it changes, and
    // the parameter buffers through the member array. The voice must therefore stay at its address
    // while bound.
    state->ampState = reinterpret_cast<uint32_t*>(&ampEG.state);
    state->paramBuffers = m_paramBuffers.data();
    if (!context)
        return;
    state->outputRate = context->renderAudio.sampleRate;
    if (const EngineSettings* e = context->engine) {
        for (int c = 0; c < kSFZMaxChannels; ++c)
            state->outputs[c] = e->voiceScratch.source(c);
        for (int i = 0; i < VoiceScratchBuffers::kDynParams; ++i)
            m_paramBuffers[size_t(i)] = e->voiceScratch.dynParam(i);
    }
}

void SFZLayer::addModulation(int32_t target, const SFZModRoute& route, SFZIntMod* source)
{
    if (target >= 0 && target < kSFZLayerTargets)
        dynTargets[size_t(target)].addIntMod(route, source);
}

// The note's own share of the pitch, kept apart so that retuneLegato can take it out and put
// another in. Note 64 with centre 60 and 100 cents per key gives 400, plus the slot's retuning of
// that note.
double SFZLayer::pitchOfNote(uint8_t note) const
{
    double cents = (double(note) - region->pitch_keycenter) * region->pitch_keytrack;
    if (ISlotTuningData* t = ctx ? ctx->tuning() : nullptr)
        cents += t->retuningCents(note);
    return cents;
}

void SFZLayer::start(const SFZRegion* r, uint8_t note, uint8_t b, int32_t id, double extraCents)
{
    eventId = id;
    pedalHeld = false;
    region = r;
    m_note = note & 127;
    m_noteVelocity = ctx ? ctx->controller(131) : 0.0f;
    // m_velocity drives amplitude, velocity crossfades and the source, and may be the previous
    // note's. m_noteVelocity stays this note's own and drives the velocity tracking of pan and
    // pitch.
    m_velocity = r->sw_vel == SFZ_SW_VEL_PREVIOUS && ctx ? ctx->previousVelocity : m_noteVelocity;
    SFZSourceState& s = *state;
    s.noteKey = m_note;
    s.pitchKeyCenter = r->pitch_keycenter;
    s.frequency = r->sample_freq;
    s.startValues[0] = m_velocity;
    s.startValues[1] = r->pitch_keytrack;
    s.directIO = b;
    s.loopMode = uint8_t(r->loop_mode);
    s.loopType = uint8_t(r->loop_type);
    s.loopStart = uint32_t(r->loop_start);
    s.loopEnd = uint32_t(r->loop_end);
    s.sourcePlanes[0] = nullptr;
    const double rate = ctx->renderAudio.sampleRate;

    double d = r->delay;
    applyControllerMap(*ctx, r->delayCC, d, r->delayMod == VEXA_COMBINE_MULT);
    delaySamples = samplesOf(d, rate);
    double beats = r->delay_beats;
    applyControllerMap(*ctx, r->delayBeatsCC, beats, r->delayBeatsMod == VEXA_COMBINE_MULT);
    delayBeats = std::isfinite(beats) && beats > 0.0 ? beats : 0.0;

    double offset = r->offset;
    applyControllerMap(*ctx, r->offsetCC, offset, r->offsetMod == VEXA_COMBINE_MULT);
    // The controllers have been applied by now, so they move the percentage and not the frames: 25
    // with an end of 88200 starts at frame 22050.
    if (r->offset_mode == SFZ_OFFSET_PERCENT)
        offset = offset * r->end / 100.0;
    // Written as a negation so that NaN also becomes 0.
    if (!(offset > 0.0))
        offset = 0.0;
    s.endPosition = r->end;
    // This path returns before the targets and the source are started. It relies on render
    // comparing readPosition with endPosition before it touches either.
    if (offset > r->end) {
        // Nothing of the previous note may sound: the voice is over at its first render.
        s.readPosition = r->end;
        // An offset past the end as written was told at load; one its controllers make is told here.
        if (!r->offsetCC.empty() && !r->offsetPastEnd) {
            r->offsetPastEnd = true;
            ctx->offsetLines.log(static_cast<const void*>(ctx), " instrument: region <#", r->section, "> (sample ",
                                 r->source ? r->source->name().c_str() : "none",
                                 "): its offset controllers moved a note to ", offset,
                                 " frames, past the sample's end (", r->end, " frames): the note is silent");
        }
        return;
    }
    s.readPosition = offset;
    // Has to run before the pitch ratio is formed, since it fills both the pitch target and
    // bendCents.
    startTargets(m_note, m_velocity, extraCents);
    s.pitchRatio = std::exp2((dynTargets[TargetPitch].value + bendCents) / 1200.0);
    s.outputRate = rate;

    for (int i = 0; i < 8; ++i)
        s.constParams[i] = r->sample_const_param[size_t(i)];
    if (r->source)
        r->source->startVoice(s, r, ctx->engine);
}

// Sets base values and controller links of the targets and the gains the first run starts from.
// Since gain and the pan gains already hold the starting values, the first mix does not ramp up
// from zero.
void SFZLayer::startTargets(uint8_t k, float v, double extraCents)
{
    const SFZRegion& r = *region;
    SFZDynamic& vol = dynTargets[TargetVolume];
    double volume = double(r.global_volume) + r.master_volume + r.group_volume + r.volume +
                    (double(k) - r.amp_keycenter) * r.amp_keytrack;
    // Lowers the volume by the time since the key went down, stage by stage. With stages of 1 at 6
    // dB and 2 at 3 dB per unit of time, an elapsed 2 costs 6 for the whole first stage and 3 for
    // the 1 left over, 9 dB in all. Past the last stage nothing more is taken off.
    double t = ctx->renderTime - ctx->keys[k].noteOnTime;
    for (const auto& [stage, decay] : r.rtDecay) {
        if (t < decay.time) {
            volume -= decay.decay * t;
            break;
        }
        volume -= decay.decay * decay.time;
        t -= decay.time;
    }
    setupEffectTarget(vol, r.volumeMod, volume, r.volumeCC);

    double amp = double(r.global_amplitude) * r.master_amplitude * r.group_amplitude * r.amplitude;
    // The power curve first rounds x to one of 128 steps: 0.5 becomes 64, and sqrt(64/127) is
    // about 0.71.
    auto fade = [](double x, bool power) {
        if (!power)
            return x;
        const int i = int(std::floor(127.0 * x + 0.5)) & 127;
        return std::sqrt(i / 127.0);
    };
    // Each test skips a fade the note lies outside of, which leaves its gain at 1. The four fades
    // multiply, so a note inside two of them gets the product.
    const bool keyPower = r.xf_keycurve != 0, velPower = r.xf_velcurve != 0;
    if (k < r.xfin_hikey)
        amp *= fade(sfzCrossfade(k, r.xfin_lokey, r.xfin_hikey), keyPower);
    if (k > r.xfout_lokey)
        amp *= fade(1.0 - sfzCrossfade(k, r.xfout_lokey, r.xfout_hikey), keyPower);
    if (v < r.xfin_hivel)
        amp *= fade(sfzCrossfade(v, r.xfin_lovel, r.xfin_hivel), velPower);
    if (v > r.xfout_lovel)
        amp *= fade(1.0 - sfzCrossfade(v, r.xfout_lovel, r.xfout_hivel), velPower);
    // Tracking blends between no effect and the full curve. With a curve value of 0.4, a = 0.5
    // gives 0.4 x 0.5 + 0.5 = 0.7, and a = -0.5 gives 1 - 0.2 = 0.8.
    double a = r.amp_veltrack;
    applyControllerMap(*ctx, r.ampVeltrackCC, a, false);
    if (a != 0.0) {
        const double c = curveValue(*ctx, r.ampVelcurve, 131, v);
        // Negative tracking makes loud notes softer by the same law.
        amp *= a > 0.0 ? c * a + (1.0 - a) : 1.0 + a * c;
    }
    SFZDynamic& amplitude = dynTargets[TargetAmplitude];
    setupEffectTarget(amplitude, r.amplitudeMod, amp, r.amplitudeCC);
    // The start values are not yet held to the bounds that every update applies.
    vol.value = std::isnan(vol.value) ? vol.minimum : std::clamp(vol.value, vol.minimum, vol.maximum);
    amplitude.value =
        std::isnan(amplitude.value) ? 0.0 : std::clamp(amplitude.value, amplitude.minimum, amplitude.maximum);
    // Kept apart from the amplitude so that mix can apply the same sign whenever it recomputes the
    // gain.
    m_phaseSign = r.phase < 0.0f ? -1.0f : 1.0f;
    gain = float(std::pow(10.0, vol.value / 20.0) * dynTargets[TargetAmplitude].value * m_phaseSign);

    SFZDynamic& pan = dynTargets[TargetPan];
    const double p = double(r.pan) + (double(k) - r.pan_keycenter) * r.pan_keytrack + m_noteVelocity * r.pan_veltrack;
    setupEffectTarget(pan, r.panMod, p, r.panCC);
    sfzPanGains(pan.value / 100.0, r.pan_law, m_panLeft, m_panRight);
    pan.applied[0] = m_panLeft;
    pan.applied[1] = m_panRight;

    // Everything but the bend is summed into the pitch base, in cents; transpositions count 100
    // each. The bend stays in bendCents so that a wheel move does not disturb the base.
    double cents = double(r.global_tune) + r.master_tune + r.group_tune + r.tune + extraCents;
    double semis = r.transpose;
    if (ISlotTuningData* tuning = ctx->tuning()) {
        semis += tuning->pitchTranspose;
        cents += tuning->totalOffsetCents();
    }
    if (ctx->engine)
        cents += ctx->engine->globalTuning;
    cents += 100.0 * semis + pitchOfNote(k) + m_noteVelocity * r.pitch_veltrack;
    setupEffectTarget(dynTargets[TargetPitch], r.pitchMod, clampPitch(cents), r.pitchCC);
    updateBend();

    // Targets 8 to 31 are the dynamic parameters, hence the limit of 24. The bounds go in before
    // the setup that uses the target.
    for (int i = 0; i < std::min(r.dynParamCount, 24); ++i) {
        const SFZDynParam& dp = r.sample_dyn_param[size_t(i)];
        SFZDynamic& t = dynTargets[size_t(TargetDynParam0 + i)];
        t.minimum = dp.min;
        t.maximum = dp.max;
        setupEffectTarget(t, VEXA_COMBINE_ADD, dp.value, dp.cc);
    }
}

// Writes only bendCents; the next render picks it up when it forms the ratio.
void SFZLayer::updateBend()
{
    if (!region || !ctx) {
        bendCents = 0.0;
        return;
    }
    const double b = ctx->controllerValue(128);
    // A range of -1 means the region's own limits; another value replaces both, symmetrically. The
    // downward limit is signed: with range 200 and b = -0.5, down is -200 and the bend is 0.5 x
    // -200 = -100 cents.
    const double range = ctx->getPbRange();
    const double up = range == -1.0 ? region->bend_up : range;
    const double down = range == -1.0 ? region->bend_down : -range;
    if (b > 0.0)
        bendCents = quantise(up * b, region->bend_stepup);
    else if (b < 0.0)
        bendCents = quantise(-b * down, region->bend_stepdown);
    else
        bendCents = 0.0;
}

// Moves a sounding voice to another note without restarting its source. Only the note's share of
// the base is exchanged, so tuning, transposition and velocity tracking stay as start set them.
void SFZLayer::retuneLegato(uint8_t note)
{
    if (!region)
        return;
    SFZDynamic& pitch = dynTargets[TargetPitch];
    pitch.base = clampPitch(pitch.base - pitchOfNote(m_note) + pitchOfNote(note & 127));
    m_note = note & 127;
    state->noteKey = m_note;
    // With controllers on the pitch, value is left for the update in render to work out.
    if (region->pitchCC.empty())
        pitch.value = pitch.base;
}

// Gives back what the source holds and returns false so that render can end with it. It does not
// free the voice: reset calls releaseVoice again, so a source must accept a second call.
bool SFZLayer::endVoice()
{
    if (region && region->source)
        region->source->releaseVoice(*state);
    return false;
}

bool SFZLayer::render(double* const* busses, int32_t count, int32_t n, const HostTimeInfo* hostTime)
{
    if (!region || state->readPosition >= state->endPosition)
        return false;
    // A region's output picks a stereo pair: output 1 goes to busses 2 and 3. A single bus takes
    // every region.
    const int32_t first = n == 1 ? 0 : 2 * region->output;
    // Busses beyond n become null, which is also what stops the loops that advance these pointers
    // past a delay.
    for (int32_t i = 0; i < 32; ++i)
        outputs[size_t(i)] = first + i < n ? busses[first + i] : nullptr;
    // A delay of 100 with runs of 64 leaves 36 after the first; the second starts 36 frames in and
    // renders 28. A voice released while still waiting ends unheard.
    if (delaySamples > 0) {
        if (ampEG.state > SFZLayerEG::Sustaining)
            return endVoice();
        if (delaySamples >= count) {
            delaySamples -= count;
            return true;
        }
        for (int32_t i = 0; i < 32 && outputs[size_t(i)]; ++i)
            outputs[size_t(i)] += delaySamples;
        count -= delaySamples;
        delaySamples = 0;
    } else if (delayBeats > 0.0) {
        if (ampEG.state > SFZLayerEG::Sustaining)
            return endVoice();
        const double advance = hostTime ? hostTime->blockAdvance : 0.0;
        if (advance < delayBeats) {
            delayBeats -= advance;
            return true;
        }
        // The onset falls in this run, so the remaining beats become frames: half a beat at 120
        // per minute and 48000 Hz is 12000.
        const int32_t s = samplesOf(delayBeats * 60.0 / validTempo(hostTime), state->outputRate);
        delayBeats = 0.0;
        // Rounding or a tempo that does not match the block's advance can put the onset at or past
        // the end of the run.
        if (count <= s) {
            // The rest waits as samples into the next block.
            delaySamples = (s - count) & ~3;
            return true;
        }
        for (int32_t i = 0; i < 32 && outputs[size_t(i)]; ++i)
            outputs[size_t(i)] += s;
        count -= s;
    }
    // The ramps below divide by count and write to out[count - 1], so an empty run must stop here.
    if (count <= 0)
        return true;

    // Sources step before the first target update, which would otherwise read the last run's
    // values. Those marked notPerVoice are left out, as stepping them here would advance them once
    // per voice that lists them.
    for (SFZIntMod* m : mods)
        if (!m->notPerVoice)
            m->value = m->process(count);
    state->contextValue = uint32_t(ctx->blockFrames);

    for (int i = 0; i < std::min(region->dynParamCount, 24); ++i) {
        SFZDynamic& t = dynTargets[size_t(TargetDynParam0 + i)];
        t.update(count);
        float* out = m_paramBuffers[size_t(i)];
        if (!out)
            continue;
        // This ramp reaches its target on the last frame: 0 to 1 over 5 frames is 0, 0.25, 0.5,
        // 0.75, 1. The last frame is written separately so that it is exact, and so that a run of
        // one frame gets the new value.
        const double from = t.previous, to = t.value;
        const double step = count > 1 ? (to - from) / (count - 1) : 0.0;
        for (int32_t j = 0; j < count; ++j)
            out[j] = float(from + step * j);
        out[count - 1] = float(to);
    }

    SFZDynamic& pitch = dynTargets[TargetPitch];
    pitch.update(count);
    state->pitchRatio = std::exp2(clampPitch(pitch.value + bendCents) / 1200.0);

    // The answer is kept until after mix, because the run in which the source ends can still hold
    // frames to be heard.
    const bool plays = region->source && region->source->render(*state, count);
    ctx->playPosition = state->readPosition;
    if (!mix(count, n))
        return endVoice();
    // The envelope's stage is tested only now: mix renders the envelope, which may finish in this
    // very run.
    if (plays && ampEG.state != SFZLayerEG::Finished)
        return true;
    return endVoice();
}

namespace {
// The mix passes, picked once per block so that their loops have no branches.
// Products keep the grouping in x (gain x envelope), then x pan. The gain pass
// also checks what it wrote: bit 31 of the answer is set once a sample's exponent
// is all ones (infinite or NaN), bit 0 once a sample was held to the output ceiling.
using GainPass = uint32_t (*)(float* x, int32_t count, Ramp gain, const float* env, float level);
constexpr uint32_t kCeilingBit = 1u;

// Four samples a step in the compiler's vector types: GCC at -O2 leaves the plain
// loop with its compares and clamp scalar and branching, which cost a tenth of the
// voices. Each lane does the plain loop's operations in its order, so the output is
// the same to the bit; the last count % 4 samples take the plain loop.
using Floats4 = float __attribute__((vector_size(16)));
using Ints4 = int32_t __attribute__((vector_size(16)));
using Bits4 = uint32_t __attribute__((vector_size(16)));

// Scales x in place and returns the check bits. The template flags fix at compile time whether the
// gain moves and whether the envelope is a buffer or one level.
template <bool Ramped, bool Rendered>
uint32_t applyGain(float* x, int32_t count, Ramp gain, const float* env, float level)
{
    constexpr float c = kSFZOutputCeiling;
    const Floats4 high = {c, c, c, c}, low = {-c, -c, -c, -c};
    const Floats4 from = {gain.from, gain.from, gain.from, gain.from};
    const Floats4 step = {gain.step, gain.step, gain.step, gain.step};
    const Floats4 levels = {level, level, level, level};
    Bits4 badLanes = {0, 0, 0, 0};
    Ints4 heldLanes = {0, 0, 0, 0};
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Floats4 v, e = levels, g = from;
        // memcpy loads and stores the four samples without requiring x or env to be aligned to 16
        // bytes.
        std::memcpy(&v, x + i, sizeof v);
        if constexpr (Rendered)
            std::memcpy(&e, env + i, sizeof e);
        if constexpr (Ramped) {
            const Floats4 at = {float(i), float(i + 1), float(i + 2), float(i + 3)};
            g = from + step * at;
        }
        Floats4 y = v * (g * e);
        // Adding one to the exponent field carries into bit 31 only when the field is all ones:
        // 1.0 gives 0x40000000, infinity 0x80000000. This must see y before the clamp, which would
        // turn an infinity into the ceiling.
        badLanes |= (std::bit_cast<Bits4>(y) & 0x7f800000u) + 0x00800000u;
        // A true lane is -1, which the final & 1 reduces to a single bit. NaN compares false both
        // ways and passes the clamp unchanged; the exponent check catches it.
        const Ints4 above = y > high, below = y < low;
        heldLanes |= above | below;
        y = above ? high : y;
        y = below ? low : y;
        std::memcpy(x + i, &y, sizeof y);
    }
    uint32_t bad = badLanes[0] | badLanes[1] | badLanes[2] | badLanes[3];
    uint32_t held = uint32_t(heldLanes[0] | heldLanes[1] | heldLanes[2] | heldLanes[3]) & 1u;
    for (; i < count; ++i) {
        const float g = Ramped ? gain.at(i) : gain.from;
        const float y = x[i] * (g * (Rendered ? env[i] : level));
        bad |= (std::bit_cast<uint32_t>(y) & 0x7f800000u) + 0x00800000u;
        held |= uint32_t(std::fabs(y) > c);
        x[i] = std::min(std::max(y, -c), c);
    }
    return (bad & 0x80000000u) | (held * kCeilingBit);
}

GainPass gainPass(bool ramped, bool rendered)
{
    if (ramped)
        return rendered ? applyGain<true, true> : applyGain<true, false>;
    return rendered ? applyGain<false, true> : applyGain<false, false>;
}

// Adds to the bus, since other voices mix into it too. The product is formed in float and only the
// sum is double.
template <bool Ramped>
void accumulate(const float* x, double* out, int32_t count, Ramp pan)
{
    for (int32_t i = 0; i < count; ++i)
        out[i] += double(x[i] * (Ramped ? pan.at(i) : pan.from));
}

void accumulateInto(const float* x, double* out, int32_t count, Ramp pan)
{
    if (pan.step != 0.0f)
        accumulate<true>(x, out, count, pan);
    else
        accumulate<false>(x, out, count, pan);
}

} // namespace

// The flag sits on the region, so later voices of the same region stay quiet about it.
void SFZLayer::noteCeiling() const
{
    if (region->ceilingHeld)
        return;
    region->ceilingHeld = true;
    // On the audio thread: the log queues the line; nothing here may allocate.
    ctx->ceilingLines.log(static_cast<const void*>(ctx), " instrument: region <#", region->section, "> (sample ",
                          region->source ? region->source->name().c_str() : "none",
                          ") went past the voice's ceiling of +24 dB over full scale and was held to it");
}

// True means the voice may be mixed. Bit 31 is tested first because an infinite sample also sets
// the ceiling bit. The non-finite message comes once per context, but every such voice is ended.
bool SFZLayer::guardOutput(uint32_t bad)
{
    if (!(bad & 0x80000000u)) {
        if (bad & kCeilingBit)
            noteCeiling();
        return true;
    }
    if (!ctx->nonFiniteLogged) {
        ctx->nonFiniteLogged = true;
        logError(static_cast<const void*>(ctx), " instrument: a voice of key ", int(m_note),
                 " went non-finite and was ended");
    }
    return false;
}

bool SFZLayer::mix(int32_t count, int32_t n)
{
    const int32_t channels = state->channels;
    float* const* in = state->outputs;
    for (auto& [effect, target] : effects) {
        if (channels == 1)
            effect->processMono(in[0], count, target);
        else if (channels == 2)
            effect->processStereo(in[0], in[1], count, target);
        else if (channels > 2)
            effect->processPairs(const_cast<float**>(in), channels / 2, count, target);
    }

    SFZDynamic& vol = dynTargets[TargetVolume];
    SFZDynamic& amp = dynTargets[TargetAmplitude];
    vol.update(count);
    amp.update(count);
    // Takes the old gain before it is replaced. Dividing by count leaves the last frame one step
    // short and the next run starts on the target: 0 to 1 over 4 frames is 0, 0.25, 0.5, 0.75,
    // then 1.
    Ramp g{gain, 0.0f};
    if (vol.value != vol.previous || amp.value != amp.previous) {
        const float target = float(std::pow(10.0, vol.value / 20.0) * amp.value * m_phaseSign);
        g.step = (target - gain) / float(count);
        gain = target;
    }

    const float* env = nullptr;
    float level = 1.0f;
    // A sustaining envelope is one number, so no buffer is rendered. In other stages the render
    // call also moves the envelope on, and has to happen even if no output is left to mix into.
    if (ampEG.state == SFZLayerEG::Sustaining) {
        level = float(ampEG.level);
    } else if (ctx->engine) {
        float* e = ctx->engine->voiceScratch.envelope();
        ampEG.render(e, count);
        env = e;
    }

    // With 4 busses, output 1 has 2 left and output 2 none. A voice without a bus returns true and
    // runs on silently until its source or envelope ends.
    const int32_t usable = n == 1 ? 1 : std::max(0, n - 2 * region->output);
    if (usable <= 0 || channels <= 0)
        return true;
    // The gain goes into the voice's own buffers, which are then checked once: a
    // voice gone non-finite is ended without touching what the others mixed.
    const GainPass scale = gainPass(g.step != 0.0f, env != nullptr);
    // A single bus gets the first channel only, without pan.
    if (usable == 1) {
        if (!guardOutput(scale(in[0], count, g, env, level)))
            return false;
        accumulateInto(in[0], outputs[0], count, Ramp{1.0f, 0.0f});
        return true;
    }
    if (channels != 1 && (channels & 1))
        return true;

    // The pan law is evaluated at the end of the run only, and each side's gain moves there in a
    // straight line. applied mirrors the end gains for leftGain and rightGain.
    SFZDynamic& pan = dynTargets[TargetPan];
    pan.update(count);
    Ramp left{m_panLeft, 0.0f}, right{m_panRight, 0.0f};
    if (pan.value != pan.previous) {
        float l = 0.0f, r = 0.0f;
        sfzPanGains(pan.value / 100.0, region->pan_law, l, r);
        left.step = (l - m_panLeft) / float(count);
        right.step = (r - m_panRight) / float(count);
        m_panLeft = pan.applied[0] = l;
        m_panRight = pan.applied[1] = r;
    }
    // Pairs beyond the outputs this block supplies are dropped.
    const int32_t pairs = std::min(channels == 1 ? 1 : channels / 2, usable / 2);
    // The gain pass works in place, so each channel must go through it exactly once. A mono voice
    // is scaled once and then feeds both sides of its pair.
    const int32_t used = channels == 1 ? 1 : 2 * pairs;
    // Collected over all used channels before anything is mixed: one bad channel keeps the whole
    // voice off the busses.
    uint32_t bad = 0;
    for (int32_t c = 0; c < used; ++c)
        bad |= scale(in[c], count, g, env, level);
    if (!guardOutput(bad))
        return false;
    for (int32_t p = 0; p < pairs; ++p) {
        const float* inL = in[channels == 1 ? 0 : 2 * p];
        const float* inR = in[channels == 1 ? 0 : 2 * p + 1];
        accumulateInto(inL, outputs[size_t(2 * p)], count, left);
        accumulateInto(inR, outputs[size_t(2 * p + 1)], count, right);
    }
    return true;
}

// Regions with a trigger above 2 or playsToEnd ignore the release and sound on until the source
// ends or turnOff cuts them. Listeners get the same stage so that they move with the amplitude
// envelope.
void SFZLayer::release()
{
    if (!region || region->trigger > 2 || region->playsToEnd)
        return;
    ampEG.setState(SFZLayerEG::Releasing);
    for (SFZLayerEGStateListener* l : listeners)
        l->setState(SFZLayerEG::Releasing);
}

// Unlike release, this also ends regions that play to their end. It returns true only if the stage
// was changed.
bool SFZLayer::turnOff()
{
    if (!region)
        return false;
    const bool normal = region->off_mode == 1;
    const int32_t next = normal ? SFZLayerEG::Releasing : SFZLayerEG::FastRelease;
    // Relies on the numeric order of the stages. A normal off leaves a voice alone that is already
    // releasing, while a fast one may still shorten a release in progress.
    if (ampEG.state > (normal ? SFZLayerEG::Sustaining : SFZLayerEG::Releasing))
        return false;
    ampEG.setState(next);
    for (SFZLayerEGStateListener* l : listeners)
        l->setState(next);
    return true;
}

void SFZLayer::reset()
{
    // A voice cut before its end still holds what its source lent it (a streamed block).
    if (region && region->source && state)
        region->source->releaseVoice(*state);
    // Every target, not only those start sets: a route may reach any of them.
    for (SFZDynamic& t : dynTargets)
        t.releaseMods();
    // A null region is what makes free() true, so the source and the targets are released before
    // it. The lists below hold plain pointers; clearing them destroys nothing.
    region = nullptr;
    delaySamples = 0;
    delayBeats = 0.0;
    bendCents = 0.0;
    eventId = -1;
    pedalHeld = false;
    effects.clear();
    listeners.clear();
    filters.fill(nullptr);
}

} // namespace tessiv::Vexa
