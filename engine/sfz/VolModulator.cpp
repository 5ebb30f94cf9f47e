/*
 * Turns controller 7, and in the second class controller 10 as well, into gains applied between
 * the rendered voices and the outputs. Setup stores the controller defaults, routes the
 * controllers and sets the first gains. In a block, update comes before apply: it saves the gains
 * last reached as the ramp's start and writes new targets into applied[0] (and applied[1] for the
 * right pan gain). Apply then moves from one to the other and stores where it ended, which is the
 * next block's start.
 */
#include "VolModulator.h"

#include "RelaxedValue.h"
#include "SFZMIDIManager.h"

#include <TVK/Log.h>

#include <cmath>

namespace tessiv::Vexa {

namespace {
// cos and sin of 45 degrees. Times VolPanModulator::kBaseGain this is about 0.9988, so at base
// volume a centred pan leaves the level almost unchanged.
constexpr float kCentreGain = 0.70710677f;

// Channel c of a frame takes input c, or input 0 for a mono source.
const float* inputFor(float** inputs, int32_t channels, int32_t c) { return channels == 1 ? inputs[0] : inputs[c]; }
// Mono feeds both sides of pair 0; wider sources go pair by pair.
int32_t outputPairs(int32_t channels) { return channels <= 2 ? 1 : channels / 2; }
} // namespace

VolModulator::VolModulator()
{
    volume.minimum = -999999999.0;
    volume.maximum = 999999999.0;
    volume.mode = VEXA_COMBINE_MULT;
}

void VolModulator::setModContext(SFZMIDIManager* context)
{
    m_ctx = context;
    volume.setModContext(context);
}

void VolModulator::ensureListened(uint16_t controller)
{
    // Without an entry the instrument drops the controller's changes before they reach the actions.
    if (!m_ctx || m_ctx->hasListenerEntry(controller))
        return;
    logInfo(static_cast<const void*>(this), " instrument: ExtCC adding    cc:", int(controller));
    m_ctx->registerController(controller);
}

void VolModulator::setup(float* live7, float* default7, double base)
{
    volume.releaseMods();
    volume.base = base;
    *default7 = float(100.0 / 127.0);
    relaxedStore(*live7, *default7); // the slot's table, read by other threads
    ensureListened(7);
    volumeMods.clear();
    volumeMods[7] = SFZCCMod{1.0f, 0.05f, 0.0f, 4};
    volume.addExtMods(volumeMods);
    volume.update(0);
    // Sets the gain at once, so the first block does not ramp from a value left by an earlier
    // setup.
    volume.applied[0] = float(volume.value);
}

void VolModulator::release()
{
    volume.releaseMods();
    volumeMods.clear();
}

bool VolModulator::update(int32_t count)
{
    volume.update(count);
    // Saved before the early return, so the start is the gain the last apply reached, whether or
    // not the volume moved.
    volume.applied[2] = volume.applied[0];
    if (volume.value == volume.previous)
        return false;
    volume.applied[0] = float(volume.value);
    return true;
}

void VolModulator::apply(float** outputs, float** inputs, int32_t frames, int32_t channels, bool ramp)
{
    const float target = volume.applied[0];
    const float from = ramp ? volume.applied[2] : target;
    // From 0.5 to 1.0 over 4 frames the step is 0.125: the samples get 0.5, 0.625, 0.75 and 0.875,
    // and g leaves the loop at 1.0, ready for the next block.
    const float step = ramp && frames > 0 ? (target - from) * (1.0f / float(frames)) : 0.0f;
    float reached = target;
    for (int32_t p = 0; p < outputPairs(channels); ++p) {
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t c = 2 * p + side;
            const float* in = inputFor(inputs, channels, channels == 1 ? 0 : c);
            float* out = outputs[c];
            // Restarts for each side, so left and right follow the same ramp.
            float g = from;
            for (int32_t i = 0; i < frames; ++i, g += step)
                out[i] = in[i] * g;
            reached = ramp ? g : target;
        }
    }
    // Keeps the summed gain, rounding included, so a following ramp starts exactly where this one
    // stopped.
    volume.applied[0] = reached;
}

VolPanModulator::VolPanModulator()
{
    pan.minimum = -999999999.0;
    pan.maximum = 999999999.0;
    pan.mode = VEXA_COMBINE_ADD;
}

void VolPanModulator::setModContext(SFZMIDIManager* context)
{
    VolModulator::setModContext(context);
    pan.setModContext(context);
}

void VolPanModulator::panGains()
{
    const double p = 0.01 * pan.value;
    // The centre takes the constant so that both sides are exactly equal; cos and sin may differ
    // in the last bits.
    if (p == 0.0) {
        pan.applied[0] = pan.applied[1] = kCentreGain;
        return;
    }
    // Maps -100 to 100 onto 0 to 90 degrees, so the squares of the two gains add up to 1. A pan of
    // 50 gives 67.5 degrees: left 0.383, right 0.924.
    const double a = (p + 1.0) * M_PI / 4.0;
    pan.applied[0] = float(std::cos(a));
    pan.applied[1] = float(std::sin(a));
}

void VolPanModulator::setup(float* live7, float* default7, float* live10, float* default10)
{
    VolModulator::setup(live7, default7, kBaseGain);
    pan.releaseMods();
    pan.base = 0.0;
    // Replaces the constructor's wide range: past 100 either way the angle would leave 0 to 90
    // degrees and one gain would turn negative.
    pan.minimum = -100.0;
    pan.maximum = 100.0;
    *default10 = float(64.0 / 127.0);
    relaxedStore(*live10, *default10);
    ensureListened(10);
    panMods.clear();
    panMods[10] = SFZCCMod{100.0f, 0.05f, 0.0f, 1};
    pan.addExtMods(panMods);
    pan.update(0);
    panGains();
}

void VolPanModulator::release()
{
    VolModulator::release();
    pan.releaseMods();
    panMods.clear();
}

bool VolPanModulator::update(int32_t count)
{
    volume.update(count);
    pan.update(count);
    // Both sets of start gains are saved before panGains can overwrite the pan targets.
    volume.applied[2] = volume.applied[0];
    volume.applied[3] = volume.applied[1];
    pan.applied[2] = pan.applied[0];
    pan.applied[3] = pan.applied[1];
    const bool volMoved = volume.value != volume.previous;
    const bool panMoved = pan.value != pan.previous;
    if (!volMoved && !panMoved)
        return false;
    if (panMoved)
        panGains();
    // Written even when only the pan moved, which also drops the rounding an earlier ramp left in
    // the volume.
    volume.applied[0] = float(volume.value);
    return true;
}

void VolPanModulator::apply(float** outputs, float** inputs, int32_t frames, int32_t channels, bool ramp)
{
    const float inv = frames > 0 ? 1.0f / float(frames) : 0.0f;
    const float v1 = volume.applied[0], l1 = pan.applied[0], r1 = pan.applied[1];
    const float v0 = ramp ? volume.applied[2] : v1, l0 = ramp ? pan.applied[2] : l1, r0 = ramp ? pan.applied[3] : r1;
    const float dv = (v1 - v0) * inv, dl = (l1 - l0) * inv, dr = (r1 - r0) * inv;
    float v = v1, l = l1, r = r1;
    for (int32_t p = 0; p < outputPairs(channels); ++p) {
        const float* inL = inputFor(inputs, channels, channels == 1 ? 0 : 2 * p);
        const float* inR = inputFor(inputs, channels, channels == 1 ? 0 : 2 * p + 1);
        float* outL = outputs[2 * p];
        float* outR = outputs[2 * p + 1];
        if (!ramp) {
            const float gl = v1 * l1, gr = v1 * r1;
            for (int32_t i = 0; i < frames; ++i) {
                outL[i] = inL[i] * gl;
                outR[i] = inR[i] * gr;
            }
            continue;
        }
        // Volume, left and right ramp separately and are multiplied per sample; each output pair
        // starts again from the same three gains.
        v = v0, l = l0, r = r0;
        for (int32_t i = 0; i < frames; ++i, v += dv, l += dl, r += dr) {
            outL[i] = inL[i] * v * l;
            outR[i] = inR[i] * v * r;
        }
    }
    // Without a ramp these variables still hold the targets, so the stores change nothing.
    volume.applied[0] = v;
    pan.applied[0] = l;
    pan.applied[1] = r;
}

} // namespace tessiv::Vexa
