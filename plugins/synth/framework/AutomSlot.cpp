/*
 * Cleans the host values of an automation slot, stores them, and hands those that can be modulated
 * to parameter actions as base values. The actions report to their zone, where actionValue turns
 * each result into a bounded field for the zone's readers. Step length depends on both ratio and
 * speed, so a change to either has to recompute it. Names and descriptions come from setup, which
 * must run before a setting can be looked up by name.
 */
#include "AutomSlot.h"
#include "HostValue.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace QSB {

namespace {

// Step lengths are divided by the result, so it must never be zero or NaN. NaN is tested first
// because both comparisons are false for it and would let it through; infinities end at the
// nearest bound.
float clampSpeed(float speed)
{
    if (std::isnan(speed))
        return 1.0f;
    return speed < kMinSpeed ? kMinSpeed : (speed > kMaxSpeed ? kMaxSpeed : speed);
}

float finiteOr(float value, float def) { return std::isfinite(value) ? value : def; }

} // namespace

void AutomSlotListener::automSlotChanged(uint64_t, uint32_t, bool, float) {}

AutomSlotZone::AutomSlotZone()
    : m_speedActions(kMaxVoices), m_frameActions(kMaxVoices), m_loopInActions(1), m_loopOutActions(1),
      m_delayActions(1), m_rampActions(1)
{
    for (size_t i = 0; i < kMaxVoices; ++i) {
        m_speed[i] = 1.0f;
        m_stepLength[i] = m_ratio;
        m_frame[i] = 0;
    }
}

// d has to be a slot's whole table, because it is indexed by the AutomParam numbers. Voice numbers
// become action indexes, which actionValue uses to find the voice again; the four settings without
// voices use index 0.
void AutomSlotZone::bind(const ParameterInfo* d, AutomSlotListener* listener, uint64_t slotIndex)
{
    m_listener = listener;
    m_slotIndex = slotIndex;
    for (uint64_t i = 0; i < kMaxVoices; ++i) {
        m_speed[i] = 1.0f;
        m_stepLength[i] = 1.0f;
        m_frame[i] = 0;
        m_speedActions[i].bind(i, AutomSpeed, &d[AutomSpeed], this);
        m_frameActions[i].bind(i, AutomFrame, &d[AutomFrame], this);
    }
    m_loopInActions[0].bind(0, AutomLoopIn, &d[AutomLoopIn], this);
    m_loopOutActions[0].bind(0, AutomLoopOut, &d[AutomLoopOut], this);
    m_delayActions[0].bind(0, AutomDelay, &d[AutomDelay], this);
    m_rampActions[0].bind(0, AutomRamp, &d[AutomRamp], this);
}

// The division is defined because m_speed holds only 1 or a result of clampSpeed, at least 0.25. A
// ratio of 1/16 at speed 2 gives a step length of 1/32.
void AutomSlotZone::setRatio(float ratio)
{
    m_ratio = ratio;
    for (size_t i = 0; i < kMaxVoices; ++i)
        m_stepLength[i] = m_ratio / m_speed[i];
}

void AutomSlotZone::actionValue(uint64_t index, uint16_t type, bool modulated, float value)
{
    // The listener hears of a modulated value before it is stored, and gets it unclamped. A
    // callback that reads the zone here still finds the previous value.
    if (modulated && m_listener)
        m_listener->automSlotChanged(m_slotIndex, type, true, value);
    switch (type) {
    case AutomFrame:
        if (index < kMaxVoices)
            m_frame[index] = static_cast<uint64_t>(toField(value, 0, kMaxStepCount, 0));
        break;
    case AutomSpeed:
        if (index < kMaxVoices) {
            m_speed[index] = clampSpeed(value);
            m_stepLength[index] = m_ratio / m_speed[index];
        }
        break;
    case AutomLoopIn:
        // The bound is the step buffer's last index, 16383, and not the slot's current step count,
        // which the zone doesn't hold.
        m_loopIn = static_cast<uint64_t>(toField(value, 0, kMaxStepCount - 1, 0));
        break;
    case AutomLoopOut:
        m_loopOut = static_cast<uint64_t>(toField(value, 0, kMaxStepCount - 1, 0));
        break;
    case AutomDelay:
        m_delay = static_cast<uint16_t>(toField(value, 0, 65535, 0));
        break;
    case AutomRamp:
        // Turns a length into a rate: a ramp of 4 gives 0.25. Zero, negative values and NaN all
        // fail the comparison and give 1.
        m_rampRate = value > 0.0f ? 1.0f / value : 1.0f;
        break;
    default:
        break;
    }
}

void AutomSlotZone::clearLinks()
{
    clearActionList(m_speedActions);
    clearActionList(m_frameActions);
    clearActionList(m_loopInActions);
    clearActionList(m_loopOutActions);
    clearActionList(m_delayActions);
    clearActionList(m_rampActions);
}

AutomSlot::AutomSlot() = default;

// The descriptions are filled first, since each zone's bind passes their addresses to its actions.
// The table covers the six settings that can be modulated; other entries are left as they are.
void AutomSlot::setup(uint64_t s, AutomSlotListener* listener)
{
    const float last = static_cast<float>(m_stepCount - 1);
    struct Item { uint32_t k; const char* format; uint32_t type; uint32_t flags; float lo, hi, def; };
    const Item items[] = {
        {AutomFrame, "%s%d Frame", 1, 0x04010313, 0, 128, 0},
        {AutomSpeed, "%s%d Speed", 0, 0x04010213, kMinSpeed, kMaxSpeed, 1},
        {AutomLoopIn, "%s%d LoopIn", 1, 0x00010303, 0, last, 0},
        {AutomLoopOut, "%s%d LoopOut", 1, 0x00010303, 0, last, last},
        {AutomDelay, "%s%d Delay", 1, 0x04010303, 0, 255, 0},
        {AutomRamp, "%s%d Ramp", 1, 0x04010303, 0, 1023, 0},
    };
    for (const Item& it : items) {
        ParameterInfo& d = m_descriptions[it.k];
        char name[48];
        std::snprintf(name, sizeof(name), it.format, "Step", static_cast<int>(s));
        d.setName(name);
        d.type = it.type;
        setParamFlagWord(d, it.flags);
        d.minValue = it.lo;
        d.maxValue = it.hi;
        d.defaultValue = it.def;
        // Sixteen numbers are reserved per slot, so indexes of different slots never collide:
        // LoopIn of slot 2 is 2 * 16 + 9 = 41.
        d.index = static_cast<uint16_t>(s * AutomParamCount + it.k);
    }
    for (auto& z : m_zones) {
        z.setRatio(static_cast<float>(m_numerator) / static_cast<float>(m_denominator));
        z.bind(m_descriptions, listener, s);
    }
}

void AutomSlot::applyRatio()
{
    // The casts come before the division because 1 / 16 in integers would be 0. setParameter keeps
    // both numbers at 1 or more.
    float ratio = static_cast<float>(m_numerator) / static_cast<float>(m_denominator);
    for (auto& z : m_zones)
        z.setRatio(ratio);
}

// Each case cleans the value and stores it for parameter(); settings that can be modulated also go
// to the actions of all zones as their base. Numbers without a case change nothing.
void AutomSlot::setParameter(uint32_t number, float value)
{
    switch (number) {
    case AutomFrame:
        m_frame = finiteOr(value, 0.0f);
        for (auto& z : m_zones)
            for (auto& a : z.frameActions())
                a.setBase(m_frame);
        break;
    case AutomPlayMode:
        m_playMode = static_cast<int32_t>(toField(value, 0, 3, 0));
        break;
    case AutomSyncMode:
        m_syncMode = static_cast<int32_t>(toField(value, 0, 2, 0));
        break;
    case AutomStepCount: {
        // A count of 0 would leave no step to play: it counts as one.
        int64_t count = toField(value, 0, kMaxStepCount, 32);
        m_stepCount = static_cast<uint64_t>(count < 1 ? 1 : count);
        const float last = static_cast<float>(m_stepCount - 1);
        m_descriptions[AutomLoopIn].maxValue = last;
        m_descriptions[AutomLoopOut].maxValue = last;
        break;
    }
    case AutomSpeed:
        m_speed = clampSpeed(value);
        for (auto& z : m_zones) {
            for (auto& a : z.speedActions())
                a.setBase(m_speed);
            // Setting a zone's own ratio again recomputes every step length from the speeds the
            // zone now holds.
            z.setRatio(z.ratio());
        }
        break;
    case AutomNumerator:
    case AutomDenominator: {
        int32_t n = 1;
        // Rounds to the nearest whole number, so 2.6 becomes 3. The lower bound of 1 keeps
        // applyRatio from dividing by zero.
        if (!std::isnan(value))
            n = static_cast<int32_t>(toField(std::floor(value + 0.5f), 1, 65536, 1));
        (number == AutomNumerator ? m_numerator : m_denominator) = n;
        applyRatio();
        break;
    }
    case AutomLoopIn:
    case AutomLoopOut: {
        // Only NaN and infinities are replaced here; clamping and truncation happen in the zone's
        // actionValue.
        float v = finiteOr(value, 0.0f);
        (number == AutomLoopIn ? m_loopIn : m_loopOut) = v;
        for (auto& z : m_zones)
            for (auto& a : number == AutomLoopIn ? z.loopInActions() : z.loopOutActions())
                a.setBase(v);
        break;
    }
    case AutomDelay:
        m_delay = static_cast<int32_t>(toField(value, 0, 255, 0));
        for (auto& z : m_zones)
            for (auto& a : z.delayActions())
                a.setBase(static_cast<float>(m_delay));
        break;
    case AutomTrigger:
        m_triggerMode = static_cast<int32_t>(toField(value, 0, 3, 0));
        break;
    case AutomRamp:
        m_ramp = static_cast<int32_t>(toField(value, 0, 1023, 0));
        for (auto& z : m_zones)
            for (auto& a : z.rampActions())
                a.setBase(static_cast<float>(m_ramp));
        break;
    case AutomSwing: {
        // The value is divided by 100, so 50 is stored as 0.5, while 100 gives 1 and is cut to
        // 0.95.
        float w = std::isnan(value) ? 0.0f : value / 100.0f;
        m_swing = w < -kMaxSwing ? -kMaxSwing : (w > kMaxSwing ? kMaxSwing : w);
        break;
    }
    default:
        break;
    }
}

// Returns the slot's own settings, never a modulated result; those live in the zones.
float AutomSlot::parameter(uint32_t number) const
{
    switch (number) {
    case AutomActive: return isActive() ? 1.0f : 0.0f;
    case AutomFrame: return m_frame;
    case AutomPlayMode: return static_cast<float>(m_playMode);
    case AutomSyncMode: return static_cast<float>(m_syncMode);
    case AutomStepCount: return static_cast<float>(m_stepCount);
    case AutomSpeed: return m_speed;
    case AutomNumerator: return static_cast<float>(m_numerator);
    case AutomDenominator: return static_cast<float>(m_denominator);
    case AutomLoopIn: return m_loopIn;
    case AutomLoopOut: return m_loopOut;
    case AutomDelay: return static_cast<float>(m_delay);
    case AutomTrigger: return static_cast<float>(m_triggerMode);
    case AutomRamp: return static_cast<float>(m_ramp);
    case AutomSwing: return m_swing;
    default: return 0.0f;
    }
}

// Expects the name in upper case: the stored "Step3 LoopIn" is folded to "STEP3 LOOPIN" before the
// comparison, the argument is not. The returned list belongs to the zone. An unknown part, a null
// name or no match gives null.
std::vector<ParameterAction>* AutomSlot::findZoneParameter(uint64_t part, const char* name)
{
    if (part >= kPartCount || !name)
        return nullptr;
    AutomSlotZone& z = m_zones[part];
    for (uint32_t k = 0; k < AutomParamCount; ++k) {
        const char* own = m_descriptions[k].name;
        if (!own)
            continue;
        std::string upper(own);
        for (auto& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (upper != name)
            continue;
        switch (k) {
        case AutomFrame: return &z.frameActions();
        case AutomSpeed: return &z.speedActions();
        case AutomLoopIn: return &z.loopInActions();
        case AutomLoopOut: return &z.loopOutActions();
        case AutomDelay: return &z.delayActions();
        case AutomRamp: return &z.rampActions();
        default: return nullptr;
        }
    }
    return nullptr;
}

void AutomSlot::collectExposed(std::vector<ParameterInfo>& list) const
{
    for (const auto& d : m_descriptions)
        if (paramFlagWord(d) & kParamHostVisible)
            list.push_back(d);
}

void AutomSlot::clearLinks()
{
    for (auto& z : m_zones)
        z.clearLinks();
}

// An entry's position in the table, not its index field, becomes the type its actions are bound
// with; index serves only to skip entries marked 0xFFFF. slots may be null, otherwise it must
// point to kAutomSlotCount slots.
void buildParameterActions(const std::vector<ParameterInfo>& table, std::vector<std::vector<ParameterAction>>& lists,
                           ParameterActionListener* listener, AutomSlot* slots, AutomSlotListener* slotListener)
{
    lists.resize(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const ParameterInfo& entry = table[i];
        if (entry.index == 0xFFFF)
            continue;
        size_t count = (paramFlagWord(entry) & kParamPerVoice) ? kMaxVoices : 1;
        // Clearing before the resize makes every action a new one, so nothing from an earlier
        // build remains in it.
        lists[i].clear();
        lists[i].resize(count);
        for (size_t j = 0; j < count; ++j)
            lists[i][j].bind(j, static_cast<uint16_t>(i), &entry, listener);
    }
    if (slots)
        for (uint64_t s = 0; s < kAutomSlotCount; ++s)
            slots[s].setup(s, slotListener);
}

} // namespace QSB
