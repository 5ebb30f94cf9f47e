/*
 * Runs a stereo reverb in place on the host's buffers: a block's events are applied first, then
 * its audio is cut into spans on a 64-frame grid. Each span copies its input, finds the frame
 * where it turns audible, and renders the parts before and after that frame with the tank idle,
 * spent or running. Frames the tank does not process are counted in m_skipped; flushSkipped hands
 * them over before the tank runs again and before the planner's tick. Parameters are kept as
 * normalised values, from which prepare sets up a newly built tank.
 */
#include "Hallmere.h"

#include <InputGuard.h>
#include <SdkAlloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace hallmere {

using namespace tessiv::Vexa;

namespace {

constexpr uint32_t kControllerStatus = 0xB0;
constexpr float kTiny = 1e-20f;
constexpr float kInputLimit = 4.0f;
// Positive floats order like their bit patterns read as integers, so runSpan can test for audible
// input with one integer compare.
constexpr uint32_t kAudibleBits = 841731190u; // the pattern of 9.999999e-9f
constexpr float kShelfGlideSeconds = 0.023f;

float snapToZero(float v)
{
    return std::fabs(v) < kTiny ? 0.0f : v;
}

// Infinite or NaN becomes 0; everything else is held to ±4.
float sanitise(float x)
{
    return clampInput(x, kInputLimit);
}

} // namespace

// WorkerFpu releases its ring with sdkFree, so a replacement must return memory that sdkFree
// accepts.
BufferAllocator Hallmere::s_allocate = &sdkCalloc;

// Called once per frame: current covers the share `coefficient` of the distance left. From 0 to 1
// with 0.25 it goes 0.25, 0.4375 and so on. A fade to 0 ends in an exact 0 once it falls below
// kTiny, instead of creeping into denormals.
void Hallmere::Smoothed::advance()
{
    const float next = current + (target - current) * coefficient;
    // Close to the target the step rounds away and the glide would stall short of it.
    current = snapToZero(next == current ? target : next);
}

Hallmere::Hallmere(PluginHostCallback* host) : EffectPlugin(host)
{
    std::memset(&m_events, 0, sizeof m_events);
    m_channelMask = 0;
    m_inputs = 2;
    m_outputs = 2;
    m_thirdCount = 1;
    m_fourthCount = 0;
    for (int32_t i = 0; i < kRoomCount; ++i)
        buildRoom(i, m_rooms[i]);
}

Hallmere::~Hallmere()
{
    destroyTank();
}

void Hallmere::destroyTank()
{
    // The planner goes first because it was built on the network's pointer. Nulling the pointers
    // makes prepared() false and a second call harmless.
    delete m_planner;
    m_planner = nullptr;
    delete m_network;
    m_network = nullptr;
    delete m_preDelay;
    m_preDelay = nullptr;
}

int Hallmere::init(const char*, const char*)
{
    std::memcpy(&m_events, &m_rooms[0].events, sizeof m_events);
    // Room 0's block holds no events for the global parameters, so bypass, dry, wet and pairs are
    // appended; the block needs space for these four.
    for (int32_t index = kBypass; index < kParamCount; ++index) {
        PluginEvent& e = m_events.events[m_events.count++];
        e = PluginEvent{};
        e.type = kControllerStatus;
        e.number = index;
        e.value = getParameter(index);
    }
    return 1;
}

void Hallmere::setProcessInfo(const PluginProcessInfo* info)
{
    EffectPlugin::setProcessInfo(info);
    // The engine sends op 8 only on resume: a running instance follows a new rate here.
    if (prepared() && m_info.sampleRate != m_lastRate)
        prepare();
}

void Hallmere::getOutputEvents(PluginEventBlock* block)
{
    std::memcpy(block, &m_events, sizeof m_events);
}

void Hallmere::prepare()
{
    const double rate = m_info.sampleRate;
    if (rate != m_lastRate || !prepared()) {
        destroyTank();
        // Stays 0 if one of the steps below fails, and with the tank gone prepared() is false, so
        // the next prepare tries again from the start.
        m_lastRate = 0.0;
        ReverbConfig config;
        if (!config.build(rate))
            return;
        // Allocation failure leaves the instance unprepared: its blocks come out silent.
        auto* network = new (std::nothrow) WorkerFpu(config, s_allocate);
        auto* preDelay = new (std::nothrow) PreDelay(config, s_allocate);
        if (!network || !preDelay || !network->ok() || !preDelay->ok()) {
            delete network;
            delete preDelay;
            return;
        }
        auto* planner = new (std::nothrow) ClickFreePlanner(config, network);
        if (!planner) {
            delete network;
            delete preDelay;
            return;
        }
        // The members are set only when all three objects exist, so prepared() never sees a
        // partial tank.
        m_network = network;
        m_planner = planner;
        m_preDelay = preDelay;
        for (GateFollower& g : m_gate)
            g.setSampleRate(config.rate);
        m_rate = config.rate;
        // Leaves 1 % of the distance after 10 ms. At 48 kHz that is 480 frames: 1 − 0.01^(1/480) ≈
        // 0.0096.
        const float coefficient = 1.0f - std::pow(0.01f, 1000.0f / (m_rate * 10.0f));
        m_direct.coefficient = m_cross.coefficient = m_dry.coefficient = coefficient;
        m_lastRate = rate;
    }
    // Pushes each stored value through its mapping into the tank. For bypass this cannot call
    // prepare again: m_bypass already equals the value passed, so nothing is switched on.
    for (int32_t index = 0; index < kParamCount; ++index)
        setParameter(index, getParameter(index));
    for (int s = 0; s < 2; ++s) {
        // Replaces the glide that updateShelf has just started with a one-frame ramp and takes
        // that frame at once, so playback starts on the final shelves.
        m_ramp[s].setTarget(m_shelf[s], 1);
        m_ramp[s].step(m_shelf[s]);
    }
    m_planner->finishPending();
    m_planner->clearNetwork();
    m_preDelay->reset();
    std::memset(m_shelfState, 0, sizeof m_shelfState);
    m_direct.current = m_direct.target;
    m_cross.current = m_cross.target;
    m_dry.current = m_dry.target;
    for (GateFollower& g : m_gate)
        g.resetState();
    // Negative countdowns keep the tank idle until audible input sets them to 1, and m_frame = 0
    // makes the next span open a new chunk.
    m_countdownA = m_countdownB = -1.0;
    m_frame = 0;
    m_mode = Idle;
    m_chunkBits = 0;
    m_skipped = 0;
}

float Hallmere::getParameter(int32_t index) const
{
    if (index >= 0 && index < kPresetParams)
        return m_rooms[m_preset].values[index];
    switch (index) {
    case kBypass: return m_bypass ? 1.0f : 0.0f;
    case kDry: return m_dryRaw;
    case kWet: return m_wetRaw;
    case kPairs: return m_pairsRaw;
    default: return 0.0f;
    }
}

float Hallmere::getParameter(int32_t preset, int32_t index) const
{
    if (preset >= 0 && preset < kRoomCount && index >= 0 && index < kPresetParams)
        return m_rooms[preset].values[index];
    // Global parameters belong to no room, so they come from the current state whatever the
    // preset; an invalid preset also reads the current room.
    return getParameter(index);
}

void Hallmere::selectPreset(int32_t index)
{
    if (index < 0 || index >= kRoomCount)
        return;
    // Must change before the loop: setParameter writes into the current room and would otherwise
    // overwrite the one being left. Edits stay in their room and return when it is selected again.
    m_preset = index;
    for (int32_t i = 0; i < kPresetParams; ++i)
        setParameter(i, m_rooms[index].values[i]);
}

void Hallmere::updateTails()
{
    const float M = std::max({m_planner->getLowMultiplier(), m_planner->getHighMultiplier(), 1.0f});
    // The slowest band sets the length. A decay of 2000 ms with multipliers 0.5 and 1.5 gives
    // m_tailB = 3000 ms; a pre-delay of 100 ms makes m_tailA 3100 ms.
    m_tailB = m_planner->getDecay() * M;
    m_tailA = m_tailB + m_preDelay->delay();
}

void Hallmere::updateWetGains()
{
    // The squares of the two gains add up to the square of m_wet, so width does not change the
    // power sum. Width 0.28 gives 0.8 and 0.6 times m_wet; width 1 leaves no cross signal, width 0
    // makes both equal.
    m_direct.target = snapToZero(std::sqrt(0.5f + 0.5f * m_width) * m_wet);
    m_cross.target = snapToZero(std::sqrt(0.5f - 0.5f * m_width) * m_wet);
}

void Hallmere::updateShelf(bool high)
{
    const int s = high ? 1 : 0;
    const float f = (high ? m_highShelfFreq : m_lowShelfFreq) / m_rate;
    const float gain = std::pow(10.0f, (high ? m_highShelfGain : m_lowShelfGain) / 20.0f);
    m_shelf[s] = high ? designHighShelf(f, gain) : designLowShelf(f, gain);
    // About 1104 frames at 48 kHz, and at least one so the ramp has a length even at very low
    // rates.
    m_ramp[s].setTarget(m_shelf[s], std::max(int32_t(kShelfGlideSeconds * m_rate), int32_t(1)));
}

void Hallmere::setParameter(int32_t index, float value)
{
    if (index < 0 || index >= kParamCount || !std::isfinite(value))
        return;
    // Out-of-range values would reach the mappings as NaN or overflow the seed.
    value = std::clamp(value, 0.0f, 1.0f);
    // Stored before the check for a tank, so a room can be edited while unprepared; prepare
    // applies the value later.
    if (index < kPresetParams)
        m_rooms[m_preset].values[index] = value;
    if (!prepared())
        return;
    const float x = mapParameter(index, value);
    switch (index) {
    case kDecay: m_planner->setDecay(x); break;
    case kLowCrossover: m_planner->setLowCrossover(x); break;
    case kLowMultiplier: m_planner->setLowMultiplier(x); break;
    case kHighCrossover: m_planner->setHighCrossover(x); break;
    case kHighMultiplier: m_planner->setHighMultiplier(x); break;
    case kSize: m_planner->setSize(x); break;
    case kWidth: m_width = value; break;
    case kPreDelay: m_preDelay->setDelay(x); break;
    case kLowShelfFreq: m_lowShelfFreq = x; break;
    case kLowShelfGain: m_lowShelfGain = x; break;
    case kHighShelfFreq: m_highShelfFreq = x; break;
    case kHighShelfGain: m_highShelfGain = x; break;
    case kSeed: m_planner->setSeed(int32_t(x)); break;
    case kFreeze:
        m_planner->setFreeze(value >= 0.5f);
        m_frozen = m_planner->getFreeze();
        break;
    case kGateAmount:
        for (GateFollower& g : m_gate)
            g.setExponent(x);
        break;
    case kGateAttack:
        for (GateFollower& g : m_gate)
            g.setAttack(x);
        break;
    case kGateRelease:
        for (GateFollower& g : m_gate)
            g.setRelease(x);
        break;
    case kDispersion: m_planner->setDispersion(x); break;
    case kBypass: {
        const bool on = value >= 0.5f;
        const bool switchedOn = on && !m_bypass;
        // Set before prepare runs, since prepare re-applies the bypass value and would read the
        // old state back.
        m_bypass = on;
        // Same rate: prepare allocates nothing, so it may run on the audio thread.
        if (switchedOn && m_info.sampleRate == m_lastRate)
            prepare();
        break;
    }
    case kDry:
        m_dryRaw = value;
        m_dry.target = snapToZero(x);
        break;
    case kWet:
        m_wetRaw = value;
        m_wet = x;
        break;
    case kPairs:
        m_pairsRaw = value;
        m_planner->setPairs(int32_t(x));
        break;
    default: break;
    }
    if (index == kDecay || index == kLowMultiplier || index == kHighMultiplier || index == kPreDelay)
        updateTails();
    if (index == kWidth || index == kWet)
        updateWetGains();
    // Relies on the four shelf parameters standing together in Param, low pair before high pair.
    // It runs after the switch so that the new frequency or gain is already stored.
    if (index >= kLowShelfFreq && index <= kHighShelfGain)
        updateShelf(index >= kHighShelfFreq);
}

void Hallmere::process(float** channels, int32_t frames, PluginEventBlock* in, PluginEventBlock* out, void*)
{
    // All events take effect before the first frame, and they are applied even when the call
    // brings no audio.
    for (uint64_t i = 0; in && i < in->count && i < kMaxEvents; ++i) {
        const PluginEvent& e = in->events[i];
        if (e.type != kControllerStatus)
            continue;
        if (e.number != kRoomSelect) {
            setParameter(e.number, e.value);
            continue;
        }
        // A room is selected only when its event is alone in the block; among other events it is
        // ignored.
        if (in->count != 1)
            continue;
        // Truncation toward zero: only values in (−1, 13) name a room.
        if (e.value > -1.0f && e.value < float(kRoomCount))
            selectPreset(int32_t(e.value));
        if (out)
            std::memcpy(out, &m_rooms[m_preset].events, sizeof m_rooms[m_preset].events);
    }
    if (!channels || frames <= 0 || !channels[0] || !channels[1])
        return;
    float* left = channels[0];
    float* right = channels[1];
    if (!prepared() || (m_bypass && m_dryRaw == 0.0f)) {
        std::memset(left, 0, size_t(frames) * sizeof(float));
        std::memset(right, 0, size_t(frames) * sizeof(float));
        return;
    }
    // Spans end on the 64-frame grid counted from the first frame, so every decision
    // falls on the same frame however the host cuts its blocks.
    for (int32_t at = 0; at < frames;) {
        // With m_frame = 100 and 200 frames, the spans are 28, 64, 64 and 44 frames long.
        const int32_t k = std::min(kChunk - int32_t(m_frame % kChunk), frames - at);
        runSpan(left + at, right + at, k);
        at += k;
    }
}

void Hallmere::startChunk()
{
    if (!m_frozen) {
        // The countdowns hold the fraction of the tail still left, starting from 1. At 48 kHz a
        // tail of 2000 ms loses 1/1500 per chunk and so lasts 96000 frames. While frozen they
        // stand still, because the loop does not decay.
        m_countdownA -= double(kChunk) * 1000.0 / (double(m_rate) * m_tailA);
        m_countdownB -= double(kChunk) * 1000.0 / (double(m_rate) * m_tailB);
    }
    m_chunkBits = 0;
    if (m_bypass || m_countdownA <= 0.0)
        m_mode = Idle;
    else
        m_mode = m_countdownB > 0.0 ? Running : Spent;
}

void Hallmere::flushSkipped()
{
    if (m_skipped == 0)
        return;
    // Skipped frames are taken in one step, as an uncut chunk would take them.
    m_network->skip(m_skipped);
    // In Spent mode the pre-delay, gates and shelf ramps were run frame by frame in outputStage,
    // so only an idle chunk has to catch them up.
    if (m_mode == Idle) {
        m_preDelay->abandon();
        for (GateFollower& g : m_gate)
            g.fall(m_skipped);
        for (CoefficientRamp& r : m_ramp)
            r.skip(m_skipped);
    }
    m_skipped = 0;
}

void Hallmere::runSpan(float* left, float* right, int32_t k)
{
    if (m_frame % kChunk == 0)
        startChunk();
    // The tank wakes at the frame where the chunk's input first turns audible.
    int32_t wake = k;
    // The copy is needed because rendering writes over the host's buffers. Indices here count from
    // the start of the span, not of the chunk.
    for (int32_t i = 0; i < k; ++i) {
        m_inL[i] = sanitise(left[i]);
        m_inR[i] = sanitise(right[i]);
        uint32_t l, r;
        std::memcpy(&l, &m_inL[i], 4);
        std::memcpy(&r, &m_inR[i], 4);
        m_chunkBits |= l | r;
        // m_chunkBits carries over between spans of one chunk, so if an earlier span was audible,
        // the next one wakes at frame 0. The OR is never smaller than the largest magnitude in it.
        if (wake == k && (m_chunkBits & 0x7FFFFFFFu) > kAudibleBits)
            wake = i;
    }
    if (wake > 0)
        renderFrames(left, right, 0, wake);
    if (wake < k) {
        m_countdownA = m_countdownB = 1.0;
        if (!m_bypass && m_mode != Running) {
            // Has to come before the mode changes, because flushSkipped checks for Idle to decide
            // what must catch up.
            flushSkipped();
            m_mode = Running;
        }
        renderFrames(left, right, wake, k);
    }
    m_frame += uint64_t(k);
    if (m_frame % kChunk == 0) {
        // The tank takes its skipped frames first, so the planner always ticks on a tank that has
        // reached the end of the chunk.
        flushSkipped();
        m_planner->tick(kChunk);
    }
}

void Hallmere::renderFrames(float* left, float* right, int32_t from, int32_t to)
{
    if (m_mode == Idle)
        return idleFrames(left, right, from, to);
    if (m_mode == Running) {
        m_network->process(to - from, m_inL + from, m_inR + from, m_wetL + from, m_wetR + from);
    } else {
        // The tank is spent; the pre-delay and shelves still ring out.
        m_skipped += to - from;
        std::memset(m_wetL + from, 0, size_t(to - from) * sizeof(float));
        std::memset(m_wetR + from, 0, size_t(to - from) * sizeof(float));
    }
    outputStage(left, right, from, to);
}

void Hallmere::outputStage(float* left, float* right, int32_t from, int32_t to)
{
    for (int32_t j = from; j < to; ++j) {
        const float xL = m_inL[j], xR = m_inR[j];
        const float gL = m_gate[0].gain(xL), gR = m_gate[1].gain(xR);
        float pL, pR;
        // The gate follows the dry input but scales the wet signal, ahead of the pre-delay, so its
        // movement is heard delayed together with the tail.
        m_preDelay->run(gL * m_wetL[j], gR * m_wetR[j], pL, pR);
        // Both channels share one set of coefficients per shelf, so each ramp steps once per
        // frame, before either channel is filtered.
        for (int s = 0; s < 2; ++s)
            if (m_ramp[s].countdown() > 0)
                m_ramp[s].step(m_shelf[s]);
        // Low shelf first, then high; each shelf keeps a separate state per channel.
        const float yL = runShelf(m_shelf[1], m_shelfState[1][0], runShelf(m_shelf[0], m_shelfState[0][0], pL));
        const float yR = runShelf(m_shelf[1], m_shelfState[1][1], runShelf(m_shelf[0], m_shelfState[0][1], pR));
        m_dry.advance();
        m_direct.advance();
        m_cross.advance();
        left[j] = m_dry.current * xL + m_direct.current * yL + m_cross.current * yR;
        right[j] = m_dry.current * xR + m_cross.current * yL + m_direct.current * yR;
    }
}

void Hallmere::idleFrames(float* left, float* right, int32_t from, int32_t to)
{
    // Only counted here; flushSkipped later moves the stopped parts on by this number.
    m_skipped += to - from;
    for (int32_t j = from; j < to; ++j) {
        m_dry.advance();
        // The wet gains settle too, so a tank that wakes starts at the set width and level.
        m_direct.advance();
        m_cross.advance();
        // The offset keeps silent output off denormal values; beside an audible sample it is lost
        // in rounding.
        left[j] = m_inL[j] * m_dry.current + kTiny;
        right[j] = m_inR[j] * m_dry.current + kTiny;
    }
}

} // namespace hallmere
