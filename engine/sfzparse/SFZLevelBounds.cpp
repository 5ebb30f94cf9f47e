/*
 * Brings the level values that opcode parsers write into a region back into fixed ranges and logs
 * each value it changes or refuses. For a region's level fields the work spans the parser's write:
 * LevelOpcodeHold is built before it and remembers the old value, and its apply runs after it, on
 * the same region and opcode. The other entry points work on one value passed in by the caller,
 * except the key check, which writes nothing but log lines. Log lines give the opcode as the file
 * wrote it, rebuilt from the canonical name and its numbers.
 */
#include "SFZLevelBounds.h"

#include "SFZRegion.h"
#include "SFZValueReaders.h"

#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessiv::Vexa {

// One opcode whose value lands in the depth of a controller map entry. It sits outside the unnamed
// namespace because the header declares it and LevelOpcodeHold keeps a pointer to a row.
struct SFZLevelMapRange {
    const char* name;
    SFZCCModMap* (*map)(SFZRegion&);
    double low, high;
    uint16_t fixed; // the source an entry without a controller number stands for, else kNumbered
    bool percent;   // stored as a fraction, written in percent
    int number = 0; // which of the name's numbers is the controller's
};

namespace {

// In dB, for the plain volume fields and their controller depths alike.
constexpr double kVolumeLow = -144.0, kVolumeHigh = 6.0;
// Filter and equaliser boosts, and the resonance peak, in dB.
constexpr double kFilterGainLow = -96.0, kFilterGainHigh = 24.0, kResonanceHigh = 40.0;
// amp_random adds up to 24 dB at random; the voice still holds the sum to +24 dB.
constexpr double kRandomHigh = 24.0;
// Zero doubles as the "take the number from the name" mark, so a row cannot name controller 0 as
// its fixed source.
constexpr uint16_t kNumbered = 0;

// "%g" drops trailing zeros, so the bounds appear as "6" or "-144".
std::string number(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// `to` must already be in the unit the file writes, so percent values are multiplied by 100 by the
// caller. volume=20 in the section at position 2 gives "<#3> Out of range, held to 6: volume=20".
void heldLine(std::string& log, const std::string& name, const OpcodeEntry& entry, double to)
{
    log += "<#" + std::to_string(entry.indices.section + 1) + "> Out of range, held to " + number(to) + ": " +
           writtenOpcodeName(name, entry.indices) + "=" + entry.value + "\n";
}

void badLine(std::string& log, const std::string& name, const OpcodeEntry& entry)
{
    log += "<#" + std::to_string(entry.indices.section + 1) + "> Bad value : " +
           writtenOpcodeName(name, entry.indices) + "=" + entry.value + "\n";
}

// What the text says: false for one that is no number (nan, a word); infinities pass.
bool readsAsNumber(const std::string& text, double& v)
{
    // NaN has to be refused here: comparisons with it are false, so the range tests further down
    // would let it pass.
    return stringToDouble(text.c_str(), &v) && !std::isnan(v);
}

// Depths only: smoothing, steps and curves are no levels.
constexpr SFZLevelMapRange kMaps[] = {
    {"volume_cc&", [](SFZRegion& r) { return &r.volumeCC; }, kVolumeLow, kVolumeHigh, kNumbered, false},
    {"volume_oncc&", [](SFZRegion& r) { return &r.volumeCC; }, kVolumeLow, kVolumeHigh, kNumbered, false},
    {"gain_cc&", [](SFZRegion& r) { return &r.volumeCC; }, kVolumeLow, kVolumeHigh, kNumbered, false},
    {"gain_oncc&", [](SFZRegion& r) { return &r.volumeCC; }, kVolumeLow, kVolumeHigh, kNumbered, false},
    {"amp_random", [](SFZRegion& r) { return &r.volumeCC; }, 0.0, kRandomHigh, kCCRandom, false},
    {"amplitude_cc&", [](SFZRegion& r) { return &r.amplitudeCC; }, -1.0, 1.0, kNumbered, true},
    {"amplitude_oncc&", [](SFZRegion& r) { return &r.amplitudeCC; }, -1.0, 1.0, kNumbered, true},
    {"amp_veltrack_cc&", [](SFZRegion& r) { return &r.ampVeltrackCC; }, -1.0, 1.0, kNumbered, true},
    {"amp_veltrack_oncc&", [](SFZRegion& r) { return &r.ampVeltrackCC; }, -1.0, 1.0, kNumbered, true},
    {"width_cc&", [](SFZRegion& r) { return &r.widthCC; }, -1.0, 1.0, kNumbered, true},
    {"width_oncc&", [](SFZRegion& r) { return &r.widthCC; }, -1.0, 1.0, kNumbered, true},
#define TESSIV_FILTER_FORMS(prefix, field, low, high, number)                                                    \
    {prefix "_cc&", [](SFZRegion& r) { return &r.field; }, low, high, kNumbered, false, number},                 \
        {prefix "_oncc&", [](SFZRegion& r) { return &r.field; }, low, high, kNumbered, false, number},           \
        {prefix "_random", [](SFZRegion& r) { return &r.field; }, low, high, kCCRandom, false},                  \
        {prefix "_chanaft", [](SFZRegion& r) { return &r.field; }, low, high, kCCChannelAftertouch, false},      \
        {prefix "_polyaft", [](SFZRegion& r) { return &r.field; }, low, high, kCCPolyAftertouch, false}
    // In the second filter's names the first number picks nothing; the controller is the second.
    TESSIV_FILTER_FORMS("fil_gain", filter[0].gainCC, kFilterGainLow, kFilterGainHigh, 0),
    TESSIV_FILTER_FORMS("fil&_gain", filter[1].gainCC, kFilterGainLow, kFilterGainHigh, 1),
    TESSIV_FILTER_FORMS("resonance", filter[0].resonanceCC, -kResonanceHigh, kResonanceHigh, 0),
    TESSIV_FILTER_FORMS("resonance&", filter[1].resonanceCC, -kResonanceHigh, kResonanceHigh, 1),
#undef TESSIV_FILTER_FORMS
};

// Exact match on the canonical name; null means the opcode has no bounded controller depth. The
// row lives in a static table, so the caller may keep the pointer.
const SFZLevelMapRange* mapRange(const std::string& name)
{
    for (const SFZLevelMapRange& m : kMaps)
        if (name == m.name)
            return &m;
    return nullptr;
}

} // namespace

// Numbers fill the "&" marks from left to right: "fil&_gain_oncc&" with 2 and 74 becomes
// "fil2_gain_oncc74".
std::string writtenOpcodeName(const std::string& name, const OpcodeIndices& indices)
{
    std::string out;
    int used = 0;
    for (char c : name) {
        // Only four numbers are stored, so a fifth "&" would be copied as it stands.
        if (c == '&' && used < 4)
            out += std::to_string(indices.index[used++]);
        else
            out += c;
    }
    return out;
}

// A plain field is looked for first, then a controller form. When neither table knows the name
// both pointers stay null and apply does nothing, so the caller can build one for any opcode. The
// region is held by reference and has to outlive this object.
LevelOpcodeHold::LevelOpcodeHold(SFZRegion& region, const std::string& name, const OpcodeEntry& entry)
    : m_region(region)
{
    // Bounds are in the unit the region stores. A percent row therefore has 0 to 1 or -1 to 1, and
    // `percent` only changes how the bound is logged.
    struct Field {
        const char* name;
        float* (*field)(SFZRegion&);
        double low, high;
        bool percent = false;
    };
    static constexpr Field kFields[] = {
        {"volume", [](SFZRegion& r) { return &r.volume; }, kVolumeLow, kVolumeHigh},
        {"global_volume", [](SFZRegion& r) { return &r.global_volume; }, kVolumeLow, kVolumeHigh},
        {"master_volume", [](SFZRegion& r) { return &r.master_volume; }, kVolumeLow, kVolumeHigh},
        {"group_volume", [](SFZRegion& r) { return &r.group_volume; }, kVolumeLow, kVolumeHigh},
        {"volume_group", [](SFZRegion& r) { return &r.group_volume; }, kVolumeLow, kVolumeHigh},
        {"amplitude", [](SFZRegion& r) { return &r.amplitude; }, 0.0, 1.0, true},
        {"global_amplitude", [](SFZRegion& r) { return &r.global_amplitude; }, 0.0, 1.0, true},
        {"master_amplitude", [](SFZRegion& r) { return &r.master_amplitude; }, 0.0, 1.0, true},
        {"group_amplitude", [](SFZRegion& r) { return &r.group_amplitude; }, 0.0, 1.0, true},
        {"amp_veltrack", [](SFZRegion& r) { return &r.amp_veltrack; }, -1.0, 1.0, true},
        {"width", [](SFZRegion& r) { return &r.width; }, -1.0, 1.0, true},
        {"fil_gain", [](SFZRegion& r) { return &r.filter[0].gain; }, kFilterGainLow, kFilterGainHigh},
        {"fil&_gain", [](SFZRegion& r) { return &r.filter[1].gain; }, kFilterGainLow, kFilterGainHigh},
        {"resonance", [](SFZRegion& r) { return &r.filter[0].resonance; }, 0.0, kResonanceHigh},
        {"resonance&", [](SFZRegion& r) { return &r.filter[1].resonance; }, 0.0, kResonanceHigh},
    };
    for (const Field& f : kFields)
        if (name == f.name) {
            // The pointer leads into the region itself, so the region must not be moved or
            // replaced before apply.
            m_field = f.field(region);
            m_before = *m_field;
            m_low = f.low;
            m_high = f.high;
            m_percent = f.percent;
            return;
        }
    m_map = mapRange(name);
    if (!m_map)
        return;
    // A fixed row brings its own source. Otherwise the row says which number to take:
    // fil2_gain_oncc74 holds 2 and 74 and its row has number 1, which picks 74, while
    // fil_gain_oncc74 picks number 0.
    m_cc = m_map->fixed != kNumbered ? m_map->fixed : uint16_t(uint32_t(entry.indices.index[m_map->number]));
    // Looked up with find because operator[] would create the entry, and apply could then not tell
    // an old entry from one the parser added.
    const auto found = (*m_map->map(region)).find(m_cc);
    m_hadEntry = found != (*m_map->map(region)).end();
    m_percent = m_map->percent;
    if (m_hadEntry)
        m_before = found->second.depth;
}

// Has to run after the parser, with the name and entry given to the constructor: it compares the
// text in the entry with what the parser stored.
void LevelOpcodeHold::apply(std::string& log, const std::string& name, const OpcodeEntry& entry)
{
    if (!m_field && !m_map)
        return;
    double written = 0.0;
    const bool number = readsAsNumber(entry.value, written);
    // The parsers read an infinity as 0; it stands for the bound on its side.
    const auto hold = [&](float& v, double low, double high) {
        const double x = std::isinf(written) ? (written > 0.0 ? high : low) : double(v);
        // The infinity test stands on its own because x is already the bound by then and would
        // pass both comparisons. With volume=inf, x is 6, which is in range, yet the stored value
        // still has to be replaced and logged.
        if (x < low || x > high || std::isinf(written)) {
            v = float(std::clamp(x, low, high));
            // The file's unit is shown: an amplitude stored as 1.5 is held to 1.0 and logged as
            // 100.
            heldLine(log, name, entry, m_percent ? double(v) * 100.0 : double(v));
        }
    };
    if (m_field) {
        // Whatever the parser made of a text that is no number is undone, so an inherited or
        // earlier level survives.
        if (!number) {
            *m_field = m_before;
            badLine(log, name, entry);
            return;
        }
        hold(*m_field, m_low, m_high);
        return;
    }
    SFZCCModMap& map = *m_map->map(m_region);
    // Searched again rather than remembered, since the parser may have added the entry after the
    // constructor ran. If there is still none, there is no depth to hold.
    const auto found = map.find(m_cc);
    if (found == map.end())
        return;
    // Only the depth goes back to its old value; smoothing, step and curve of an existing entry
    // are not touched. An entry the parser has just added is removed whole.
    if (!number) {
        // A refused depth leaves the region as it was.
        if (m_hadEntry)
            found->second.depth = m_before;
        else
            map.erase(found);
        badLine(log, name, entry);
        return;
    }
    hold(found->second.depth, m_map->low, m_map->high);
}

// Works on a gain the caller has already read. A text that is no number gives only the log line
// and leaves `gain` as passed in.
void holdBandGain(std::string& log, const std::string& name, const OpcodeEntry& entry, float& gain)
{
    double written = 0.0;
    if (!readsAsNumber(entry.value, written)) {
        badLine(log, name, entry);
        return;
    }
    // The written infinity replaces the parsed gain so that the clamp picks the right side: -inf
    // ends at -96, +inf at 24.
    const double v = std::isinf(written) ? written : double(gain);
    if (v < kFilterGainLow || v > kFilterGainHigh) {
        gain = float(std::clamp(v, kFilterGainLow, kFilterGainHigh));
        heldLine(log, name, entry, gain);
    }
}

// True means the point can be used, also when it had to be held: 1.2 becomes 1 with a log line. On
// false `value` is unchanged and the caller should drop the point.
bool holdVelcurvePoint(std::string& log, const std::string& name, const OpcodeEntry& entry, double& value)
{
    double written = 0.0;
    if (!readsAsNumber(entry.value, written)) {
        badLine(log, name, entry);
        return false;
    }
    const double v = std::isinf(written) ? written : value;
    if (v < 0.0 || v > 1.0) {
        value = std::clamp(v, 0.0, 1.0);
        heldLine(log, name, entry, value);
    }
    return true;
}

// Names that are not in the key list return without a line, so this can be called for any opcode.
void checkKeyOpcode(std::string& log, const std::string& name, const OpcodeEntry& entry,
                    const SFZControlValues& control)
{
    static const char* const kKeys[] = {
        "key",         "lokey",       "hikey",         "amp_keycenter", "pan_keycenter", "position_keycenter",
        "xfin_lokey",  "xfin_hikey",  "xfout_lokey",   "xfout_hikey",   "fil_keycenter", "fil&_keycenter",
        "sw_lokey",    "sw_hikey",    "sw_down",       "sw_up",         "sw_previous",   "sw_default",
        "sw_lolast",   "sw_hilast",   "sw_last",       "pitch_keycenter",
    };
    bool known = false;
    for (const char* k : kKeys)
        known = known || name == k;
    if (!known)
        return;
    std::string value;
    // Only the lower-cased copy is parsed; the log shows the text as written.
    toLowerCase(entry.value, value);
    // Keyswitch opcodes are read with their own octave and note offsets, so the same note text can
    // name another key there.
    const bool sw = name.rfind("sw_", 0) == 0;
    int64_t note = 0;
    if (!readNoteNumber(value, sw ? control.sw_octave_offset : control.octave_offset,
                        sw ? control.sw_note_offset : control.note_offset, note)) {
        badLine(log, name, entry);
        return;
    }
    const std::string section = "<#" + std::to_string(entry.indices.section + 1) + "> ";
    // A text without a sign that ends below 0 is reported as held to 0, while a signed one counts
    // as "no key". The text "-1" gives no line, but "-5" does. An empty text is no problem for
    // value[0], which then yields the terminator.
    if (note > 127)
        heldLine(log, name, entry, 127);
    else if (note < 0 && value[0] != '-' && value[0] != '+')
        heldLine(log, name, entry, 0);
    else if (note < 0 && value != "-1") // -1 is the usual way of saying no key
        log += section + "Key below 0, read as no key: " + name + "=" + entry.value + "\n";
}

} // namespace tessiv::Vexa
