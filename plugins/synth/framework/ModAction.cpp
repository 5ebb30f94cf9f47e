/*
 * Runs the step and envelope voices of one automation slot. ModAction picks the voice kind from
 * the block type, owns the voices and works out how long a step lasts, which each voice asks of
 * it. A voice's onQuantum passes its value to the listeners, moves the voice on and returns the
 * frames until the next call, or kNever while zone, slot or buffer is unset. Restarting a voice
 * through ModAction calls reset, which clears the carried frame fraction, and then restart, which
 * rewinds it and forces a listener update.
 */
#include "ModAction.h"

#include <algorithm>
#include <cmath>

namespace QSB {

namespace {

constexpr double kBaseTempo = 125.0;
// Longest step a voice waits for; keeps every frame count finite and in range.
constexpr double kMaxStepSeconds = 86400.0;
// Below 2^53, so a double holds whole frame counts up to here exactly and the casts to int64_t
// cannot overflow.
constexpr double kMaxFrames = 9.0e15;

double sanitizeSeconds(double s)
{
    // Negated so that NaN becomes 0 along with zero and negative values.
    if (!(s > 0.0))
        return 0.0;
    return s > kMaxStepSeconds ? kMaxStepSeconds : s;
}

double sanitizeRate(double rate) { return rate > 0.0 && std::isfinite(rate) ? rate : 1.0; }

} // namespace

// ---- voice base ----

ModActionVoice::ModActionVoice(ModAction* parent, uint64_t index, uint8_t rangeKind)
    : m_parent(parent), m_index(index), m_rangeKind(rangeKind)
{
}

void ModActionVoice::setActive(bool flag)
{
    m_active = flag ? 1 : 0;
    for (ModListener* l : m_listeners)
        l->touched(this, flag ? 1 : 0, 1);
}

void ModActionVoice::updateListeners(bool force)
{
    for (ModListener* l : m_listeners)
        l->update(this, force);
}

bool ModActionVoice::ready() const
{
    return m_parent && m_parent->zone() && m_parent->slot() && m_parent->buffer();
}

const AutomSlotZone& ModActionVoice::zone() const { return *m_parent->zone(); }
const AutomSlot& ModActionVoice::slot() const { return *m_parent->slot(); }
const uint8_t* ModActionVoice::buffer() const { return m_parent->buffer(); }

double ModActionVoice::stepSeconds() { return sanitizeSeconds(m_parent->stepTime(m_index)); }

// Rounds to the nearest frame and carries the error into the next call, so steps do not drift. At
// 100.4 frames a step, the calls give 100, 101 and 100, leaving m_phase at 0.4, -0.2 and 0.2.
int64_t ModActionVoice::framesFor(double seconds, double rate)
{
    double frames = seconds * sanitizeRate(rate) + static_cast<double>(m_phase);
    if (!std::isfinite(frames) || frames > kMaxFrames) {
        m_phase = 0.0f;
        return static_cast<int64_t>(kMaxFrames);
    }
    double n = std::floor(frames + 0.5);
    m_phase = static_cast<float>(frames - n);
    return static_cast<int64_t>(n);
}

// ---- step voice ----

uint64_t StepActionVoice::base() const { return zone().frame(m_index) * slot().stepCount(); }

float StepActionVoice::minimum() { return buffer() ? stepMinimum(buffer()) : 0.0f; }
float StepActionVoice::maximum() { return buffer() ? stepMaximum(buffer()) : 127.0f; }

void StepActionVoice::emitStep()
{
    float value = stepValue(buffer(), m_position);
    if (m_ramp < 1.0f) {
        value *= m_ramp;
        // The fade-in stands still while the delay counts down. With a ramp rate of 0.25, the
        // steps after the delay are scaled by 0.25, 0.5 and 0.75 and then pass in full.
        if (m_delayCount == 0)
            m_ramp += zone().rampRate();
    }
    m_value = value;
    updateListeners(false);
}

void StepActionVoice::advancePosition()
{
    const uint64_t count = slot().stepCount();
    const uint64_t b = base();
    // m_position counts from the start of the block and base() is a multiple of the step count, so
    // the mask gives the step within the frame. This needs a power of two as step count. As base()
    // is read anew, a changed zone frame keeps the place: with 16 steps, position 37 is step 5,
    // and after a change to frame 0 a one-shot goes on at step 6.
    const uint64_t inFrame = m_position & (count - 1);
    const uint64_t loopIn = zone().loopIn();
    const uint64_t loopOut = zone().loopOut();
    auto oneShot = [&] { m_position = std::min(b + count - 1, b + inFrame + 1); };
    auto loop = [&] {
        m_position = b + inFrame + 1;
        if (m_position > b + loopOut)
            m_position = b + loopIn;
    };
    switch (slot().playMode()) {
    case 0:
        oneShot();
        break;
    case 1:
        // The first advance after a release leaves the loop from wherever it stands;
        // m_previousGate makes that jump happen once, and later advances run as a one-shot.
        if (m_gate)
            loop();
        else if (m_previousGate)
            m_position = b + loopOut + 1;
        else
            oneShot();
        break;
    case 2:
        loop();
        break;
    default:
        break;
    }
    m_previousGate = m_gate;
}

int64_t StepActionVoice::onQuantum(double rate)
{
    if (!ready())
        return kNever;
    // The step is sent before the position moves, so m_position names the step of the next call.
    // During the delay the same step is sent again.
    emitStep();
    if (m_delayCount > 0)
        --m_delayCount;
    else
        advancePosition();
    double t = stepSeconds();
    double swing = slot().swing();
    // Even steps lose what odd steps gain, so a pair keeps its length: a swing of 0.2 turns steps
    // of 100 ms into 80 and 120.
    if (swing != 0.0)
        t *= (m_stepCounter % 2 == 0) ? 1.0 - swing : 1.0 + swing;
    int64_t n = framesFor(t, rate);
    ++m_stepCounter;
    return n < 1 ? 1 : n;
}

void StepActionVoice::reset()
{
    m_phase = 0.0f;
    m_stepCounter = 0;
    if (ready())
        m_position = base();
}

void StepActionVoice::restart()
{
    m_value = 0.0f;
    m_stepCounter = 0;
    if (ready()) {
        m_position = base();
        m_ramp = zone().rampRate();
        m_delayCount = zone().delay();
    }
    updateListeners(true);
}

// Sends step n at once instead of on the next tick; unless a delay is running, the next onQuantum
// then plays the step after it.
void StepActionVoice::startAt(uint64_t n)
{
    if (!ready())
        return;
    m_phase = 0.0f;
    m_stepCounter = 0;
    m_position = base() + n;
    emitStep();
    if (m_delayCount > 0)
        --m_delayCount;
    else
        advancePosition();
    // advancePosition() stores the gate itself; this line covers the path that only counts the
    // delay down.
    m_previousGate = m_gate;
}

// ---- envelope voice ----

void CurveActionVoice::publishLevel()
{
    // The clamped level is written back, so the next segment starts from it. A bipolar voice maps
    // 0..1 to -1..1: level 0.75 gives 0.5.
    m_level = std::clamp(m_level, 0.0, 1.0);
    m_value = static_cast<float>(m_rangeKind == Bipolar ? (m_level - 0.5) * 2.0 : m_level);
}

void CurveActionVoice::move(uint32_t frames)
{
    switch (m_segment.kind) {
    case 255:
        m_level += static_cast<double>(frames) * m_segment.coefficient;
        break;
    case 10:
        if (frames > 0) {
            // Raising the per-frame factor to the frame count gives the same curve however the
            // ticks divide it.
            m_segment.term *= std::pow(m_segment.coefficient, static_cast<double>(frames));
            m_level = m_segment.term + m_segment.offset;
        }
        break;
    default:
        break;
    }
}

// Picks the next point and prepares the segment from the current level to it. After a restart in
// play mode 0, point 0 gives just the starting level and the first segment heads for point 1. The
// gate is read here and not in between, so a release waits for the running segment to end.
void CurveActionVoice::startSegment(double rate, double t)
{
    const uint32_t count = curvePointCount(buffer());
    const uint64_t loopIn = zone().loopIn();
    const uint64_t loopOut = zone().loopOut();
    uint64_t p = m_position;
    auto loop = [&] { return p + 1 > loopOut ? loopIn : p + 1; };
    switch (slot().playMode()) {
    case 0: p = p + 1; break;
    case 1: p = m_gate ? loop() : (m_previousGate ? loopOut + 1 : p + 1); break;
    case 2: p = loop(); break;
    default: break;
    }
    m_previousGate = m_gate;

    m_segment = EnvelopeSegment();
    if (count == 0) {
        // No points: the level holds.
        m_segment.kind = 254;
        return;
    }
    // Past the end, the last point is targeted again; once the level is there, the segment simply
    // holds.
    p = std::min<uint64_t>(p, count - 1);
    m_position = p;
    const CurvePoint pt = curvePoint(buffer(), static_cast<uint32_t>(p));
    // Durations stretch with the step time: 0.12 s plays them as stored, 0.24 s doubles them.
    const double seconds = t / 0.12 * pt.duration;
    const double target = std::clamp(static_cast<double>(pt.level), -1.0, 1.0);
    const double delta = target - m_level;
    double frames = std::floor(std::max(seconds, 0.0) * sanitizeRate(rate) + 0.5);
    // The negated test also catches NaN, which could not be cast to uint32_t.
    if (!(frames < 4294967295.0))
        frames = 4294967295.0;
    m_segment.seconds = static_cast<float>(seconds);
    m_segment.target = pt.level;
    m_segment.shape = pt.shape;
    m_segment.change = static_cast<float>(delta);
    m_segment.kind = pt.kind;
    m_segment.framesLeft = static_cast<uint32_t>(frames);
    // Leaves before the divisions by frames; the next tick finds nothing left and goes on to the
    // following point.
    if (m_segment.framesLeft == 0)
        return;
    auto linear = [&] {
        if (std::fabs(delta) < 0.001)
            m_segment.kind = 254;
        else
            m_segment.coefficient = delta / frames;
    };
    switch (pt.kind) {
    case 255:
        linear();
        break;
    case 10:
    case 0:
    case 1:
    case 2:
        if (std::fabs(delta) < 0.001) {
            // Below this change the level holds, as move() does nothing for kind 254.
            m_segment.kind = 254;
        } else if (std::fabs(pt.shape) < 0.0001f) {
            // A shape near 0 would make the divisor e^shape - 1 vanish, so the segment runs as a
            // straight line.
            m_segment.kind = 255;
            m_segment.coefficient = delta / frames;
        } else {
            // Over all frames the term grows by e^shape, which lands on the target. From level 0
            // to 1 with shape 1, term is 0.582 and offset -0.582; the term ends at 1.582, giving
            // 1.
            m_segment.term = delta / (std::exp(static_cast<double>(pt.shape)) - 1.0);
            m_segment.coefficient = std::exp(static_cast<double>(pt.shape) / frames);
            m_segment.offset = m_level - m_segment.term;
        }
        break;
    case 11:
        if (seconds < 0.1)
            m_segment.kind = 255;
        linear();
        break;
    default:
        break;
    }
}

int64_t CurveActionVoice::onQuantum(double rate)
{
    if (!ready())
        return kNever;
    updateListeners(false);
    const double t = stepSeconds();
    if (m_delayCount > 0) {
        --m_delayCount;
        double frames = t * sanitizeRate(rate);
        int64_t n = frames < kMaxFrames ? static_cast<int64_t>(frames) : static_cast<int64_t>(kMaxFrames);
        m_lastWasZero = false;
        return n < 1 ? 1 : n;
    }
    // The envelope moves at 240 Hz: 200 frames at 48000 Hz, while 44100 Hz gives 183.75, rounded
    // to 184 with -0.25 carried.
    int64_t n = framesFor(1.0 / 240.0, rate);
    if (n < 0)
        n = 0;
    const uint64_t k = m_segment.framesLeft;
    bool ended;
    if (k == 0) {
        ended = true;
    } else if (static_cast<uint64_t>(n) < k) {
        move(static_cast<uint32_t>(n));
        m_segment.framesLeft = static_cast<uint32_t>(k - static_cast<uint64_t>(n));
        ended = false;
    } else {
        move(static_cast<uint32_t>(k));
        m_segment.framesLeft = 0;
        ended = true;
    }
    publishLevel();
    int64_t result;
    if (!ended) {
        result = n < 1 ? 1 : n;
    } else {
        startSegment(rate, t);
        result = n - static_cast<int64_t>(k);
        if (result < 0)
            result = 0;
        // One zero to start the next segment on this frame; never two in a row.
        if (result == 0 && m_lastWasZero)
            result = 1;
    }
    m_lastWasZero = result == 0;
    return result;
}

void CurveActionVoice::reset()
{
    m_phase = 0.0f;
    m_position = 0;
}

void CurveActionVoice::restart()
{
    m_position = 0;
    m_lastWasZero = false;
    m_segment = EnvelopeSegment();
    m_level = 0.0;
    if (ready()) {
        m_delayCount = zone().delay();
        if (curvePointCount(buffer()) > 0) {
            const CurvePoint pt = curvePoint(buffer(), 0);
            m_segment.seconds = pt.duration;
            m_segment.target = pt.level;
            m_segment.shape = pt.shape;
            m_segment.kind = pt.kind;
            m_level = pt.level;
        }
    }
    publishLevel();
    updateListeners(true);
}

void CurveActionVoice::startAt(uint64_t n)
{
    m_phase = 0.0f;
    // The running segment is left alone; the new position counts when the next segment starts,
    // where it is limited to the points present.
    m_position = std::min<uint64_t>(n, kCurveMaxPoints);
    updateListeners(false);
}

// ---- action ----

ModAction::ModAction(uint64_t voiceCount, uint8_t* buffer, bool bipolar, uint64_t slotIndex)
    : m_buffer(buffer), m_slotIndex(slotIndex)
{
    const int32_t type = blockType(buffer);
    // Without voices, voice() returns null and the gate and restart calls do nothing.
    if (type != kStepBlockType && type != kCurveBlockType)
        return;
    voiceCount = std::min<uint64_t>(voiceCount, kMaxVoices);
    m_voices.reserve(voiceCount);
    for (uint64_t i = 0; i < voiceCount; ++i) {
        if (type == kStepBlockType)
            m_voices.push_back(new StepActionVoice(this, i));
        else
            m_voices.push_back(new CurveActionVoice(this, i, bipolar));
    }
}

ModAction::~ModAction()
{
    for (auto* v : m_voices)
        delete v;
}

uint64_t ModAction::tag() const
{
    return modActionTag(m_part < 0 ? 0 : static_cast<uint64_t>(m_part), m_slotIndex);
}

void ModAction::setGate(uint64_t v, bool gate)
{
    // voice() falls back to voice 0 for an index out of range, so a part-wide action takes the
    // gate of whichever voice is named.
    if (ModActionVoice* voice = this->voice(v))
        voice->setGate(gate);
}

void ModAction::restartVoice(uint64_t v)
{
    if (ModActionVoice* voice = this->voice(v)) {
        voice->reset();
        voice->restart();
    }
}

void ModAction::restartAll()
{
    for (auto* voice : m_voices) {
        voice->reset();
        voice->restart();
    }
}

void ModAction::setVoicesActive(bool flag)
{
    for (auto* voice : m_voices) {
        // Listeners hear of the new state before restart() forces the starting value on them.
        voice->setActive(flag);
        voice->restart();
    }
}

double ModAction::tempo() const
{
    double t = m_sync ? m_sync->getTempo() : 0.0;
    if (t > 0.0 && std::isfinite(t))
        return t;
    double b = m_sync ? m_sync->syncBase() : 0.0;
    return b > 0.0 && std::isfinite(b) ? b : kBaseTempo;
}

double ModAction::stepTime(uint64_t v)
{
    if (!m_zone || !m_slot)
        return 0.0;
    const double L = m_zone->stepLength(v);
    double seconds;
    switch (m_slot->syncMode()) {
    case 0:
        // A length of 1 is four beats: 1/16 at tempo 120 lasts 0.125 s.
        seconds = L * 240.0 / tempo();
        break;
    case 2: {
        double f = m_pitch && m_part >= 0 ? m_pitch->voiceFrequency(static_cast<uint64_t>(m_part), v) : 0.0;
        // The step follows the voice's pitch, 128 periods for length 1. Without a usable frequency
        // of at least 1 Hz it counts as 1 Hz.
        seconds = f >= 1.0 && std::isfinite(f) ? L * 128.0 / f : L * 128.0;
        break;
    }
    default: {
        // Uses the sync base instead of the current tempo, so tempo changes do not alter these
        // steps.
        double b = m_sync ? m_sync->syncBase() : kBaseTempo;
        seconds = L * 240.0 / (b > 0.0 && std::isfinite(b) ? b : kBaseTempo);
        break;
    }
    }
    return sanitizeSeconds(seconds);
}

int64_t ModAction::syncedRestart(uint64_t v, double rate)
{
    if (!m_zone || !m_sync)
        return 0;
    const double e = static_cast<double>(m_sync->getSongPosition()) - m_sync->getBarStart();
    if (!(e >= 0.0) || !std::isfinite(e))
        return 0;
    const double q = 4.0 * m_zone->stepLength(v);
    if (!(q > 0.0))
        return 0;
    // Splits the beats since the bar start into whole steps and a rest. With length 1/16, q is
    // 0.25; 0.6 beats in, x is 2.4, so the voice starts at step 2 with 0.6 of a step to go. At
    // tempo 120 that is 0.075 s, or 3600 frames at 48000 Hz.
    const double x = e / q;
    const double n = std::trunc(std::min(x, 4294967295.0));
    const double rest = 1.0 - (x - n);
    const double s = sanitizeSeconds(q * 60.0 / tempo() * rest);
    if (ModActionVoice* voice = this->voice(v))
        voice->startAt(static_cast<uint64_t>(n));
    double frames = std::floor(s * sanitizeRate(rate) + 0.5);
    return frames < kMaxFrames ? static_cast<int64_t>(frames) : static_cast<int64_t>(kMaxFrames);
}

} // namespace QSB
