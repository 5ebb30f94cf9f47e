/*
 * Computes the value of a modulated parameter from its base and its links and hands it to the
 * listener. Each change of base, math or links, and each update from a source, ends in update(),
 * which combines the links according to m_math, clamps the result to the description's range and
 * sends it. contribution() works out a single link for the replace, offset and accumulate maths,
 * while the scale math has its own formula. bind() has to come first, because without a
 * description nothing is computed or sent. The rest packs description flags and fills the shared
 * descriptions.
 */
#include "ParameterAction.h"

#include <cmath>
#include <utility>

namespace QSB {

// The flag byte lands in bits 0 to 7, the auxiliary byte in bits 8 to 15 and the auxiliary word in
// bits 16 to 31. The four math permissions therefore live in the auxiliary byte: 0x05010B10 has
// 0x0B there, which permits replace, offset and scale but not accumulate.
uint32_t paramFlagWord(const ParameterInfo& info)
{
    uint8_t flags = info.flags;
    uint8_t aux = info.auxByte;
    uint16_t word = info.auxWord;
    return static_cast<uint32_t>(flags) | (static_cast<uint32_t>(aux) << 8) |
           (static_cast<uint32_t>(word) << 16);
}

// Exact inverse of paramFlagWord; all three fields are overwritten, so changing one bit means
// reading the word first.
void setParamFlagWord(ParameterInfo& info, uint32_t word)
{
    info.flags = static_cast<uint8_t>(word & 0xFF);
    info.auxByte = static_cast<uint8_t>((word >> 8) & 0xFF);
    info.auxWord = static_cast<uint16_t>(word >> 16);
}

// The curves are meant for x from 0 to 1, and callers map bipolar values into that span first.
// Each odd code from 1 to 9 is one minus the curve before it: for 0.5, code 2 gives 0.25 and code
// 3 gives 0.75. A negative x under a square root becomes NaN, which clampToRange later replaces.
float shapeValue(int function, float x)
{
    switch (function) {
    case 0: return x;
    case 1: return 1.0f - x;
    case 2: return x * x;
    case 3: return 1.0f - x * x;
    case 4: return x * x * x;
    case 5: return 1.0f - x * x * x;
    case 6: return std::sqrt(x);
    case 7: return 1.0f - std::sqrt(x);
    case 8: return x < 0.5f ? 0.0f : 1.0f;
    case 9: return x < 0.5f ? 1.0f : 0.0f;
    default: return x;
    }
}

void ParameterActionListener::actionTouched(uint64_t, uint16_t, int, int) {}

ParameterAction::ParameterAction(ParameterAction&& other) noexcept
    : m_base(other.m_base), m_accumulator(other.m_accumulator), m_index(other.m_index),
      m_type(other.m_type), m_math(other.m_math), m_description(other.m_description),
      m_listener(other.m_listener), m_links(std::move(other.m_links))
{
}

ParameterAction& ParameterAction::operator=(ParameterAction&& other) noexcept
{
    m_base = other.m_base;
    m_accumulator = other.m_accumulator;
    m_index = other.m_index;
    m_type = other.m_type;
    m_math = other.m_math;
    m_description = other.m_description;
    m_listener = other.m_listener;
    m_links = std::move(other.m_links);
    return *this;
}

float ParameterAction::clampToRange(float value) const
{
    float lo = m_description->minValue;
    float hi = m_description->maxValue;
    // NaN fails both comparisons below and would reach the listener unchanged, so it is replaced
    // first by the default, or by the minimum if the default is NaN too. Infinities need no such
    // step, as they end at a limit.
    if (std::isnan(value)) {
        float def = m_description->defaultValue;
        value = std::isnan(def) ? lo : def;
    }
    if (value > hi)
        value = hi;
    if (value < lo)
        value = lo;
    return value;
}

// The description is read at once and kept by pointer, so it must not be null and must outlive its
// use here. It is stored before clampToRange runs because that reads it.
void ParameterAction::bind(uint64_t index, uint16_t type, const ParameterInfo* description,
                           ParameterActionListener* listener)
{
    m_index = index;
    m_type = type;
    m_description = description;
    m_listener = listener;
    m_base = clampToRange(description->defaultValue);
    update(nullptr, false);
}

void ParameterAction::setBase(float value)
{
    if (!m_description)
        return;
    m_base = clampToRange(value);
    update(nullptr, false);
}

// Unlike setBase, this mirrors the value when the description is flagged as inverted: with a
// maximum of 127, 100 becomes 27. The forced update also restarts an accumulating action from zero
// and makes a replacing one send its base instead of a link's value.
void ParameterAction::setBaseForced(float value)
{
    if (!m_description)
        return;
    m_base = clampToRange(value);
    if (paramFlagWord(*m_description) & kParamInverted)
        m_base = m_description->maxValue - m_base;
    update(nullptr, true);
}

bool ParameterAction::setMath(uint8_t math)
{
    if (!m_description)
        return false;
    // The value must be exactly one of the four math bits, since a combination would pass the
    // permission test but match no case in update().
    bool single = math == MathReplace || math == MathOffset || math == MathAccumulate || math == MathScale;
    if (!single || !((paramFlagWord(*m_description) >> 8) & math))
        return false;
    m_math = math;
    update(nullptr, false);
    return true;
}

void ParameterAction::addLink(const ModLink& link)
{
    if (link.source)
        link.source->addListener(this);
    if (link.control)
        link.control->addListener(this);
    bool replaced = false;
    // Links are keyed by source: a second link from the same source takes the place of the first,
    // so a source never counts twice.
    for (auto& existing : m_links) {
        if (existing.source == link.source) {
            existing = link;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_links.push_back(link);
    update(nullptr, false);
}

// The sources and controls must still exist here, because their listener lists hold this action's
// address. The links are the action's own record of where it is registered, so they are walked
// before being dropped. The closing update then sends the plain base as unmodulated.
void ParameterAction::clearLinks()
{
    m_math = MathOffset;
    m_accumulator = 0.0f;
    for (auto& link : m_links) {
        if (link.source)
            link.source->removeListener(this);
        if (link.control)
            link.control->removeListener(this);
    }
    m_links.clear();
    if (m_description)
        update(nullptr, false);
}

void ParameterAction::touched(Modulator*, int gate, int flag)
{
    if (m_listener)
        m_listener->actionTouched(m_index, m_type, gate, flag);
}

// Gives the multiplier a link's control applies, 1 when there is none. A bipolar control is moved
// from -1..1 to 0..1 for the curve and back again: 0.5 with code 2 goes 0.75, 0.5625, 0.125. A
// ranged control is first reduced to its position within its own range.
static float controlFactor(const ModLink& link)
{
    Modulator* control = link.control;
    if (!control)
        return 1.0f;
    float v = control->value();
    switch (control->rangeKind()) {
    case Modulator::Bipolar:
        return 2.0f * (shapeValue(link.controlFunction, 0.5f * v + 0.5f) - 0.5f);
    case Modulator::Ranged: {
        float lo = control->minimum();
        float hi = control->maximum();
        // An edited range can collapse; the value is then used unscaled.
        return shapeValue(link.controlFunction, hi > lo ? (v - lo) / (hi - lo) : v);
    }
    case Modulator::Unipolar:
        return shapeValue(link.controlFunction, v);
    default:
        return 1.0f;
    }
}

// The link's source must not be null; update() checks that before calling. Bipolar and unipolar
// results are fractions of the destination maximum: a unipolar 0.5 with code 2, amount 1, no
// offset and no control gives 31.75 for a maximum of 127.
float ParameterAction::contribution(const ModLink& link, float destMaximum) const
{
    Modulator* source = link.source;
    float c = controlFactor(link);
    float v = source->value();
    switch (source->rangeKind()) {
    case Modulator::Bipolar: {
        float e = 2.0f * (shapeValue(link.sourceFunction, 0.5f * v + 0.5f) - 0.5f);
        return destMaximum * c * (e + link.offset) * link.amount;
    }
    case Modulator::Ranged: {
        // A ranged source works in its own units, without curve or offset: key tracking of 12 with
        // amount 100 adds 1200. With `scale` set it is converted to the destination's span
        // instead, and a collapsed range skips the division.
        float d = v * link.amount * c;
        if (link.scale) {
            float lo = source->minimum();
            float hi = source->maximum();
            if (hi > lo)
                d = d * destMaximum / (hi - lo);
        }
        return d;
    }
    case Modulator::Unipolar:
        // Outside the link's limits the limit itself is the result, with no curve, control or
        // destination scaling applied.
        if (v > link.maximum)
            return link.maximum;
        if (v < link.minimum)
            return link.minimum;
        return destMaximum * c * (shapeValue(link.sourceFunction, v) + link.offset) * link.amount;
    default:
        return v;
    }
}

void ParameterAction::send(bool modulated, float value)
{
    if (m_listener)
        m_listener->actionValue(m_index, m_type, modulated, value);
}

// A null source means that the action itself asks for a recalculation. The source matters only to
// the replace math; the others go through all links whose source is active.
void ParameterAction::update(Modulator* source, bool force)
{
    if (!m_description)
        return;
    const float destMax = m_description->maxValue;
    switch (m_math) {
    case MathReplace: {
        if (force) {
            send(true, m_base);
            return;
        }
        const ModLink* chosen = nullptr;
        for (const auto& link : m_links) {
            // The source that has just changed takes over even if an earlier link is active too.
            // Without one, the first active link in list order is used.
            if (source ? link.source == source : (link.source && link.source->isActive())) {
                chosen = &link;
                break;
            }
        }
        if (chosen)
            send(true, clampToRange(contribution(*chosen, destMax)));
        else
            send(false, m_base);
        return;
    }
    case MathOffset:
    case MathAccumulate: {
        // Each accumulating update adds the links' sum again: with base 10 and a sum of 5, two
        // updates send 15 and then 20. The running total is not clamped, only the value sent.
        if (m_math == MathAccumulate && force)
            m_accumulator = 0.0f;
        float sum = 0.0f;
        bool active = false;
        for (const auto& link : m_links) {
            if (link.source && link.source->isActive()) {
                sum += contribution(link, destMax);
                active = true;
            }
        }
        float value;
        if (m_math == MathAccumulate) {
            m_accumulator += sum;
            value = m_base + m_accumulator;
        } else {
            value = m_base + sum;
        }
        send(active, clampToRange(value));
        return;
    }
    // Multiplies the base by one factor per active link, so a base of 100 with a unipolar source
    // at 0.5 and amount 1 gives 50, and a second such link gives 25.
    case MathScale: {
        float value = m_base;
        bool active = false;
        for (const auto& link : m_links) {
            if (!link.source || !link.source->isActive())
                continue;
            active = true;
            float v = link.source->value();
            bool ranged = link.source->rangeKind() == Modulator::Ranged;
            float factor;
            if (ranged || (v >= link.minimum && v <= link.maximum))
                factor = link.amount * (v + link.offset);
            else
                factor = v > link.maximum ? link.maximum : link.minimum;
            // A scaled ranged source is a fraction of its own span; else of the
            // destination's top.
            if (ranged) {
                const float span = link.source->maximum() - link.source->minimum();
                factor /= link.scale && span > 0.0f ? span : destMax;
            }
            // The control blends between no effect and the full factor: at 0 the factor becomes 1,
            // and at 0.5 a factor of 0.5 becomes 0.75. A ranged control is left out, since its
            // value is not such a fraction.
            if (link.control && link.control->rangeKind() != Modulator::Ranged) {
                float t = link.control->value();
                factor = factor * t + (1.0f - t);
            }
            value *= factor;
        }
        send(active, clampToRange(value));
        return;
    }
    default:
        return;
    }
}

// The actions stay in the array and stay bound; each bound one reports its bare base to its
// listener on the way.
void clearActionList(std::vector<ParameterAction>& actions)
{
    for (auto& a : actions)
        a.clearLinks();
}

void clearActionLists(std::vector<std::vector<ParameterAction>>& lists)
{
    for (auto& list : lists)
        clearActionList(list);
}

static void fillRecord(ParameterInfo& r, const char* name, uint32_t type, uint32_t display,
                       uint32_t flagWord, float lo, float hi, float def)
{
    r.setName(name);
    r.type = type;
    r.displayMode = display;
    setParamFlagWord(r, flagWord);
    r.minValue = lo;
    r.maxValue = hi;
    r.defaultValue = def;
    r.index = 0xFFFF;
    r.auxIndex = 0xFFFF;
}

namespace {
struct GenericParamReaper {
    ~GenericParamReaper() { Singleton<GenericParam>::destroy(); }
};
} // namespace

GenericParam::GenericParam()
{
    // Kept for the life of the process or of the plug-in module, and released at its
    // end so that leak checkers, which cannot see the texts behind the packed records,
    // stay quiet. A static owner's destructor runs when this module is unloaded (or at
    // exit when linked in), never after its code is gone, as a plain exit hook could.
    static GenericParamReaper reaper;
    // Records are addressed by their enum value, so a new entry before Count needs its own call
    // here. All six carry the per-voice bit. Their permitted maths differ: the amplitudes take
    // replace, offset and scale, Detune replace and offset, Transpose also accumulate, and Fixed
    // Freq replace alone.
    fillRecord(m_records[Amplitude4], "Amplitude (4-bit)", 1, 0, 0x04410B10, 0, 15, 15);
    fillRecord(m_records[Amplitude7], "Amplitude (7-bit)", 1, 0, 0x05410B10, 0, 127, 127);
    fillRecord(m_records[Amplitude], "Amplitude", 0, ParameterInfo::DisplayCFormatFactorOffset,
               0x05010B10, 0, 1, 1);
    m_records[Amplitude].factor = 100.0f;
    m_records[Amplitude].setFormat("%3.0f");
    fillRecord(m_records[Detune], "Detune", 1, 0, 0x05410310, -100, 100, 0);
    fillRecord(m_records[Transpose], "Transpose", 1, 0, 0x05410710, -128, 127, 0);
    fillRecord(m_records[FixedFreq], "Fixed Freq", 2, 0, 0x04810110, 0, 1, 0);
}

} // namespace QSB
