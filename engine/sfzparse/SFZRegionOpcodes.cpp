/*
 * Applies the opcodes of one section to a region record. parseRegionOpcodes first takes the few
 * that must precede the rest, then walks the whole map: a name goes to its table parser, and one
 * that has none, or whose parser declines, goes down the chain in parseSpecial, which ends in a
 * log line for unknown names. Along the way the file object gathers facts about the whole
 * instrument, such as its level, the controllers used and the widest sample. assignAmpVelcurve is
 * a separate, later step that swaps the collected velocity points for a curve number.
 */
#include "SFZRegionOpcodes.h"

#include "SFZFileSource.h"
#include "SFZCurveTable.h"
#include "SFZLevelBounds.h"
#include "SFZOpcodeTable.h"
#include "SFZValueReaders.h"
#include "SourceManager.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <array>
#include <cmath>

namespace tessiv::Vexa {

// Equal temperament around note 69 at 440 Hz: note 60 gives 440 * 2^(-9/12), about 261.63, which
// matches the default sample_freq. The table has 256 entries so that any uint8_t, including the
// 255 that means "not set", indexes inside it.
double noteFrequency(uint8_t note)
{
    // Built on the first call; the language makes the initialisation of a local static happen
    // once, even with several loader threads.
    static const std::array<double, 256> table = [] {
        std::array<double, 256> t{};
        for (int k = 0; k < 256; ++k)
            t[k] = 440.0 * std::pow(2.0, (k - 69) / 12.0);
        return t;
    }();
    return table[note];
}

namespace {

// The result points into the map, so it holds only while that entry stays there; null means the
// opcode wasn't given.
const OpcodeEntry* first(const OpcodeMap& opcodes, const char* name)
{
    const auto it = opcodes.find(name);
    return it == opcodes.end() ? nullptr : &it->second;
}

// With a start position of 0, rfind can match only at the front, so it doesn't search the rest of
// the string.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Entry of the 16388-entry bend table (i - 8192) / 8192, index clamped.
float bendValue(double index)
{
    // Index 0 gives -1, 8192 gives 0 and 16384 gives 1. The top index 16387 gives 8195/8192, so an
    // upper bound can lie slightly above a full bend.
    const double i = index < 0.0 ? 0.0 : index > 16387.0 ? 16387.0 : index;
    return static_cast<float>((std::floor(i) - 8192.0) / 8192.0);
}

float real(const std::string& value) { return static_cast<float>(readReal(value)); }
uint8_t curveOf(const std::string& value) { return lowByte(truncateSaturated(static_cast<float>(readReal(value)))); }

// The root key of the region's sample file; generators have none.
void takeKeycenterFromSample(SFZFile& file, SFZRegion& region)
{
    // The cast gives null for a generator and also for a region that has no source yet, so both
    // keep their present root key.
    auto* audio = dynamic_cast<SFZAudioFile*>(region.source);
    if (!audio)
        return;
    file.raiseLevel(1);
    const uint8_t root = audio->instrumentInfo().unityNote;
    region.pitch_keycenter = root;
    // The root key and its frequency are written as a pair, as in setNote; changing one alone
    // would leave the two disagreeing.
    region.sample_freq = noteFrequency(root);
}

// Copies what the sample itself says (length, loop, gain, root key) into the region. A name the
// source manager doesn't know leaves the region untouched, with whatever source it inherited.
void attachSample(SFZFile& file, std::string& log, SFZRegion& region, const OpcodeMap& opcodes,
                  const std::string& name)
{
    SFZSource* source = SourceManager::instance()->find(name);
    if (!source)
        return;
    // A voice mixes one channel or pairs of channels; any other count would sound as
    // silence, so its regions are left out and the file named once.
    const uint8_t count = source->channelCount();
    // Rejects files with 3, 5, 7 and so on channels; 1, 2 and 4 pass. Generators are exempt
    // through the cast.
    if (count > 1 && (count & 1) && dynamic_cast<SFZAudioFile*>(source)) {
        // insert reports true only the first time a source is added, which keeps the log to one
        // line per file however many regions use it.
        if (file.unplayableSources.insert(source).second)
            log += source->name() + " has " + std::to_string(count) +
                   " channels; a sample plays with 1 channel or pairs of channels, its regions are left out\n";
        return;
    }
    // The region keeps a bare pointer, so the text has to be owned by the file's pool.
    region.region_label = file.pool(source->name());
    region.source = source;
    // sessionSize and mostChannels are running maxima over the samples attached so far, so the
    // order of regions doesn't matter.
    const uint32_t hint = source->sizeHint();
    if (hint > file.summary.sessionSize) {
        logWarning("Session Size bump from ", file.summary.sessionSize, " to ", hint);
        file.summary.sessionSize = hint;
    }
    const uint8_t channels = source->channelCount();
    if (channels > file.summary.mostChannels)
        file.summary.mostChannels = channels;

    auto* audio = dynamic_cast<SFZAudioFile*>(source);
    if (!audio) {
        file.raiseLevel(1);
        // A mode already present here was set before this section's remaining opcodes are read,
        // for instance by an enclosing level, and it is kept. A loop mode given in this section is
        // applied later and replaces the default chosen here.
        if (region.loop_mode == SFZ_LOOP_NOT_SET)
            region.loop_mode = SFZ_LOOP_CONTINUOUS;
        return;
    }
    const SFZInstrumentInfo& info = audio->instrumentInfo();
    // The gain is in decibels: 6 gives 10^0.3, about 1.995. It replaces the region's amplitude
    // instead of scaling it, and a gain of 0 leaves an inherited amplitude alone.
    if (info.gain != 0)
        region.amplitude = static_cast<float>(std::pow(10.0, info.gain * 0.05));
    region.end = static_cast<double>(audio->frameCount());
    if (info.hasLoop) {
        region.loop_start = info.loopStart;
        // 64-bit sum of a 63-bit end and a 32-bit offset cannot overflow past the clamp.
        const int64_t end = info.loopEnd + int64_t{file.control.loop_end_offset} + 1;
        // The file's loop end is its last looped frame, while the region's is exclusive: 999 with
        // an offset of 0 becomes 1000.
        region.loop_end = end;
        if (region.loop_mode == SFZ_LOOP_NOT_SET)
            region.loop_mode = SFZ_LOOP_CONTINUOUS;
        // Any other loopMode leaves the loop type the region already had.
        switch (info.loopMode) {
        case 1:
            region.loop_type = SFZ_LOOP_FORWARD;
            break;
        case 2:
            region.loop_type = SFZ_LOOP_BACKWARD;
            break;
        case 3:
            region.loop_type = SFZ_LOOP_ALTERNATE;
            break;
        default:
            break;
        }
    }
    // The opcode is looked up directly because the main walk hasn't reached it yet, so
    // keycenterFromSample still tells only of what was parsed before this section.
    const OpcodeEntry* keycenter = first(opcodes, "pitch_keycenter");
    if (region.keycenterFromSample || (keycenter && keycenter->value == "sample"))
        takeKeycenterFromSample(file, region);
}

// Indexing creates a missing entry with the full range of 0 to 1.0000001, so a lone bound leaves
// the other side open, and the two bounds can arrive in either order.
void setRange(SFZCCRangeMap& map, uint16_t cc, bool upper, float value)
{
    SFZCCRange& r = map[cc];
    (upper ? r.hi : r.lo) = value;
}

// Controller-range opcodes: map, bound, reading and level by name.
bool parseRange(SFZFile& file, SFZRegion& region, const std::string& name, const OpcodeEntry& entry,
                const std::string& value)
{
    // An & in a name stands for a number, which is delivered apart from the name in entry.indices.
    // For locc64 the name is "locc&" and index[0] is 64.
    struct RangeRow {
        const char* name;
        int map; // 0 ccRanges, 1 startCCRanges, 2 stopCCRanges
        bool upper;
        bool hd; // real number instead of a 7-bit value
        int32_t level;
    };
    static constexpr RangeRow kRows[] = {
        {"locc&", 0, false, false, 0},        {"lohdcc&", 0, false, true, 2},
        {"hicc&", 0, true, false, 0},         {"hihdcc&", 0, true, true, 2},
        {"on_locc&", 1, false, false, 1},     {"start_locc&", 1, false, false, 1},
        {"on_lohdcc&", 1, false, true, 2},    {"start_lohdcc&", 1, false, true, 2},
        {"on_hicc&", 1, true, false, 1},      {"start_hicc&", 1, true, false, 1},
        {"on_hihdcc&", 1, true, true, 1},     {"start_hihdcc&", 1, true, true, 1},
        {"stop_locc&", 2, false, false, 1},   {"stop_lohdcc&", 2, false, true, 2},
        {"stop_hicc&", 2, true, false, 1},    {"stop_hihdcc&", 2, true, true, 1},
    };
    for (const RangeRow& row : kRows) {
        if (name != row.name)
            continue;
        file.raiseLevel(row.level);
        SFZCCRangeMap& map = row.map == 0 ? region.ccRanges : row.map == 1 ? region.startCCRanges : region.stopCCRanges;
        float v = 0.0f;
        // The hd forms are stored as given. The 7-bit forms go through the helpers, since a low
        // and a high bound are scaled differently: with the stored forms of the record, locc=64
        // means 64/127 and hicc=64 means 65/127.
        if (row.hd)
            v = real(value);
        else if (row.upper)
            parseHighControllerValue(value, v);
        else
            parseLowControllerValue(value, v);
        // The number is cut to 16 bits, and indices from 128 up share this map with the pseudo
        // controllers such as kCCPitchBend.
        setRange(map, static_cast<uint16_t>(static_cast<uint32_t>(entry.indices.index[0])), row.upper, v);
        return true;
    }
    // False lets the chain in parseSpecial go on to its next test.
    return false;
}

// Sets one part of a controller's modulation and leaves the others. As the entry is created on
// first use, depth, smooth, step and curve may come in any order; a smooth value alone makes an
// entry of depth 0.
void setMod(SFZCCModMap& map, uint16_t cc, CCKind kind, const std::string& value)
{
    SFZCCMod& m = map[cc];
    switch (kind) {
    case CCKind::Depth:
        m.depth = real(value);
        break;
    case CCKind::Smooth:
        // Milliseconds to seconds: 250 is stored as 0.25.
        m.smooth = real(value) / 1000.0f;
        break;
    case CCKind::Step:
        m.step = real(value);
        break;
    case CCKind::Curve:
        m.curve = curveOf(value);
        break;
    }
}

// The part of an equaliser opcode after "eq&_"; false when unknown.
bool parseBand(SFZFile& file, std::string& log, SFZFilterDef& band, const std::string& name, const std::string& part,
               const OpcodeEntry& entry, const std::string& value)
{
    // The band number took index[0], so the controller is the second number: eq2_gaincc7 has 2 and
    // then 7.
    const auto m = static_cast<uint16_t>(static_cast<uint32_t>(entry.indices.index[1]));
    // Each row names the map through a pointer to member, so a single setMod call serves
    // frequency, bandwidth and gain.
    struct ModRow {
        const char* part;
        SFZCCModMap SFZFilterDef::*map;
        CCKind kind;
        bool velocity;
    };
    static const ModRow kMods[] = {
        {"freqcc&", &SFZFilterDef::cutoffCC, CCKind::Depth, false},
        {"freq_oncc&", &SFZFilterDef::cutoffCC, CCKind::Depth, false},
        {"vel&freq", &SFZFilterDef::cutoffCC, CCKind::Depth, true},
        {"freq_smoothcc&", &SFZFilterDef::cutoffCC, CCKind::Smooth, false},
        {"freq_stepcc&", &SFZFilterDef::cutoffCC, CCKind::Step, false},
        {"freq_curvecc&", &SFZFilterDef::cutoffCC, CCKind::Curve, false},
        {"bwcc&", &SFZFilterDef::resonanceCC, CCKind::Depth, false},
        {"bw_oncc&", &SFZFilterDef::resonanceCC, CCKind::Depth, false},
        {"vel&bw", &SFZFilterDef::resonanceCC, CCKind::Depth, true},
        {"bw_smoothcc&", &SFZFilterDef::resonanceCC, CCKind::Smooth, false},
        {"bw_stepcc&", &SFZFilterDef::resonanceCC, CCKind::Step, false},
        {"bw_curvecc&", &SFZFilterDef::resonanceCC, CCKind::Curve, false},
        {"gaincc&", &SFZFilterDef::gainCC, CCKind::Depth, false},
        {"gain_oncc&", &SFZFilterDef::gainCC, CCKind::Depth, false},
        {"vel&gain", &SFZFilterDef::gainCC, CCKind::Depth, true},
        {"gain_smoothcc&", &SFZFilterDef::gainCC, CCKind::Smooth, false},
        {"gain_stepcc&", &SFZFilterDef::gainCC, CCKind::Step, false},
        {"gain_curvecc&", &SFZFilterDef::gainCC, CCKind::Curve, false},
    };
    for (const ModRow& row : kMods)
        if (part == row.part) {
            if (row.velocity)
                file.controllersUsed.insert(kCCNoteOnVelocity);
            // In the velocity rows the second number belongs to the opcode's spelling, as in
            // eq1_vel2gain, and isn't a controller. The depth is therefore filed under the note-on
            // velocity controller.
            const uint16_t cc = row.velocity ? kCCNoteOnVelocity : m;
            setMod(band.*row.map, cc, row.kind, value);
            // A controller's boost is held to the band's own range, with its line.
            if (row.map == &SFZFilterDef::gainCC && row.kind == CCKind::Depth)
                holdBandGain(log, name, entry, (band.*row.map)[cc].depth);
            return true;
        }
    if (part == "freq")
        band.cutoff = real(value);
    else if (part == "bw")
        band.resonance = real(value);
    else if (part == "gain") {
        // Stored first and then passed to the same limit check as the controller depths above, so
        // fixed and modulated gain follow one rule.
        band.gain = real(value);
        holdBandGain(log, name, entry, band.gain);
    }
    else if (part == "freq_mod")
        parseCombineMode(value, band.cutoffMod);
    else if (part == "bw_mod")
        parseCombineMode(value, band.resonanceMod);
    else if (part == "gain_mod")
        parseCombineMode(value, band.gainMod);
    else if (part == "keytrack" || part == "veltrack") {
        file.raiseLevel(2);
        (part == "keytrack" ? band.keytrack : band.veltrack) =
            static_cast<int32_t>(low32(truncateSaturated(readReal(value))));
    } else if (part == "keycenter") {
        file.raiseLevel(2);
        band.keycenter = lowByte(truncateSaturated(readReal(value)));
    } else if (part == "mode")
        parseFilterMode(log, band.mode, name, value, entry.indices.section);
    else
        return false;
    // True means that the name was known, not that the value was good; the value readers deal with
    // bad values themselves.
    return true;
}

void parseEqualiser(SFZFile& file, std::string& log, SFZRegion& region, const std::string& name,
                    const OpcodeEntry& entry, const std::string& value)
{
    file.raiseLevel(1);
    const int32_t n = entry.indices.index[0];
    if (n < 1 || n > 3) {
        logUnknown(log, entry.indices.section, name, value);
        return;
    }
    // Opcodes count bands from 1 and the array from 0, so eq3 is eq[2]; the test above keeps the
    // index inside the array.
    SFZFilterDef& band = region.eq[n - 1];
    // Dropping the 4 characters of "eq&_" leaves the part that parseBand compares, such as
    // "gain_oncc&".
    if (!parseBand(file, log, band, name, name.substr(4), entry, value)) {
        logUnknown(log, entry.indices.section, name, value);
        return;
    }
    // Only gain switches a band on; frequency or bandwidth alone leaves it off. Nothing here
    // switches it off again, so eq1_gain=0 over an inherited gain of 6 keeps the band enabled.
    if (!band.gainCC.empty() || band.gain != 0.0f)
        band.enabled = 1;
}

void parseDynParam(SFZFile& file, std::string& log, SFZRegion& region, const std::string& name,
                   const OpcodeEntry& entry, const std::string& value)
{
    file.raiseLevel(2);
    const int32_t n = entry.indices.index[0];
    if (n < 1 || n > 24) {
        log += "sample_dyn_param index out of bounds:" + std::to_string(n) + "\n";
        logUnknown(log, entry.indices.section, name, value);
        return;
    }
    SFZDynParam& p = region.sample_dyn_param[n - 1];
    // "sample_dyn_param" is 16 characters long, so the plain opcode leaves "&" and the lower limit
    // "&_min".
    const std::string part = name.substr(16);
    const auto m = static_cast<uint16_t>(static_cast<uint32_t>(entry.indices.index[1]));
    if (part == "&")
        p.value = real(value);
    else if (part == "&_min")
        p.min = real(value);
    else if (part == "&_max")
        p.max = real(value);
    else if (part == "&_oncc&" || part == "&_onhdcc&")
        setMod(p.cc, m, CCKind::Depth, value);
    else if (part == "&_smoothcc&")
        setMod(p.cc, m, CCKind::Smooth, value);
    else if (part == "&_stepcc&")
        setMod(p.cc, m, CCKind::Step, value);
    else if (part == "&_curvecc&")
        setMod(p.cc, m, CCKind::Curve, value);
    else {
        logUnknown(log, entry.indices.section, name, value);
        return;
    }
    // This is the highest parameter number given, not how many were given: with sample_dyn_param5
    // alone it is 5, and slots 1 to 4 stay at their defaults. Unknown parts return earlier and
    // don't raise it.
    if (n > region.dynParamCount)
        region.dynParamCount = n;
}

void parseConstParam(SFZFile& file, std::string& log, SFZRegion& region, const std::string& name,
                     const OpcodeEntry& entry, const std::string& value)
{
    file.raiseLevel(2);
    const int32_t n = entry.indices.index[0];
    const bool inRange = n >= 1 && n <= 8;
    if (!inRange)
        log += "sample_const_param index out of bounds:" + std::to_string(n) + "\n";
    // A number outside 1 to 8 gets two log lines, the bounds message and the unknown opcode; a
    // good number with an unknown ending gets just the second.
    if (inRange && name == "sample_const_param&") {
        region.sample_const_param[n - 1] = real(value);
        return;
    }
    logUnknown(log, entry.indices.section, name, value);
}

// Sets the root key and, for the key opcode, also narrows the key range to that one note. A
// negative note becomes 255, which lies above all MIDI notes, so such a region matches no key.
void setNote(SFZRegion& region, const SFZFile& file, const std::string& value, bool key)
{
    const int32_t n = parseNoteValue(value, file.control.octave_offset, file.control.note_offset);
    const uint8_t note = n < 0 ? 255 : static_cast<uint8_t>(n);
    if (key) {
        region.lokey = note;
        region.hikey = note;
    }
    region.pitch_keycenter = note;
    region.sample_freq = noteFrequency(note);
    // An explicit note ends an inherited pitch_keycenter=sample; otherwise a sample named at an
    // inner level would overwrite the note.
    region.keycenterFromSample = false;
}

// One opcode that the table did not take. Returns nothing: every outcome is either
// a change of the region or a parse-log line.
void parseSpecial(SFZFile& file, std::string& log, SFZRegion& region, const std::string& name,
                  const OpcodeEntry& entry, const std::string& value)
{
    const uint64_t section = entry.indices.section;
    const auto bad = [&] { logOpcode(log, "Bad value : ", section, name, value); };

    if (name == "sample_config") {
        // Taken from entry.value because value has been lowered in case, which would alter the
        // text.
        region.sample_config = file.pool(entry.value);
        file.summary.sampleConfigNames.insert(entry.value);
    } else if (name == "amp_velcurve_&") {
        // Points only collect here, under a velocity masked to 0 to 127; assignAmpVelcurve makes
        // the curve from them later.
        double point = readReal(value);
        if (holdVelcurvePoint(log, name, entry, point))
            region.ampVelcurvePoints[lowByte(entry.indices.index[0]) & 127] = point;
    } else if (name == "lochanaft" || name == "hichanaft") {
        float v = 0.0f;
        const bool upper = name[0] == 'h';
        if (upper)
            parseHighControllerValue(value, v);
        else
            parseLowControllerValue(value, v);
        // Channel aftertouch is stored as one more controller condition, under a pseudo controller
        // number.
        setRange(region.ccRanges, kCCChannelAftertouch, upper, v);
        file.controllersUsed.insert(kCCChannelAftertouch);
    } else if (name == "lochan" || name == "hichan") {
        int64_t channel = 0;
        // Channels are written as 1 to 16 and stored as 0 to 15, so lochan=1 stores 0.
        if (!readInteger(value, channel) || channel < 1 || channel > 16) {
            bad();
            return;
        }
        (name[0] == 'l' ? region.lochan : region.hichan) = static_cast<uint8_t>(channel - 1);
        file.summary.hasChannelCondition = 1;
    } else if (name == "loprog" || name == "hiprog") {
        file.raiseLevel(1);
        parseByteValue(value, name[0] == 'l' ? region.loprog : region.hiprog);
        file.summary.hasProgramCondition = 1;
    } else if (name == "bend_smooth") {
        file.raiseLevel(1);
        region.bend_smooth = real(value) / 1000.0f;
    } else if (name == "lobend" || name == "hibend") {
        const bool upper = name[0] == 'h';
        // The upper bound is moved one step up, like the 7-bit controller bounds: lobend=0 and
        // hibend=0 give 0 and 1/8192, so the range isn't empty.
        const double index = std::floor(readReal(value) + 0.5) + (upper ? 8193.0 : 8192.0);
        setRange(region.ccRanges, kCCPitchBend, upper, bendValue(index));
        file.controllersUsed.insert(kCCPitchBend);
    } else if (parseRange(file, region, name, entry, value)) {
    } else if (name == "trigger") {
        static constexpr EnumWord kTriggers[] = {{"attack", 0}, {"first", 1},       {"legato", 2},
                                                 {"release", 3}, {"release_key", 4}, {"oncc", 5}};
        for (const EnumWord& w : kTriggers)
            if (value == w.word) {
                region.trigger = w.value;
                file.raiseLevel(w.value == 4 ? 1 : w.value == 5 ? 3 : 0);
                return;
            }
        bad();
    } else if (name == "polyphony") {
        file.raiseLevel(1);
        // The legato words mean one voice plus a mode from 1 to 3. The other two branches set
        // legatoMode back to 0, so a plain number cancels an inherited legato.
        if (value == "legato_low" || value == "legato_high" || value == "legato_last") {
            region.polyphony = 1;
            region.legatoMode = value == "legato_low" ? 1 : value == "legato_high" ? 2 : 3;
        } else if (value == "inf") {
            region.polyphony = 4294967295u;
            region.legatoMode = 0;
            file.raiseLevel(2);
        } else {
            region.polyphony = low32(integerOrZero(value));
            region.legatoMode = 0;
        }
    } else if (name == "off_mode" || name == "offmode") {
        // "fast" and "time" share mode 0 and differ in the time: "fast" puts back 6 ms, while
        // "time" keeps the off_time the region has.
        if (value == "fast") {
            region.off_mode = 0;
            region.off_time = 0.006;
        } else if (value == "time") {
            region.off_mode = 0;
            file.raiseLevel(2);
        } else if (value == "normal") {
            region.off_mode = 1;
        } else {
            bad();
        }
    } else if (name == "direction") {
        file.raiseLevel(1);
        region.direction = value == "reverse" ? 0 : 1;
    } else if (name == "rtdecay" || name == "rt_decay") {
        // The unnumbered spelling writes stage 0, the same one as rt_decay1.
        region.rtDecay[0].decay = readReal(value);
    } else if (name == "rt_decay&" || name == "rt_decay&_time") {
        file.raiseLevel(2);
        const int32_t n = entry.indices.index[0];
        if (n < 1) {
            bad();
            return;
        }
        // A new stage starts with a time of 999999999, so a stage given only its decay is
        // practically without end.
        SFZRTDecay& stage = region.rtDecay[n - 1];
        (name == "rt_decay&" ? stage.decay : stage.time) = readReal(value);
    } else if (startsWith(name, "rt_decay")) {
        // Stands after the exact names, so only leftover spellings reach it.
        logUnknown(log, section, name, value);
    } else if (name == "pitch_keycenter") {
        if (value != "sample") {
            checkKeyOpcode(log, name, entry, file.control);
            setNote(region, file, value, false);
        } else if (entry.value == "sample") {
            // Also when the sample came from an enclosing level; sample_freq,
            // read after this, still has the last word.
            region.keycenterFromSample = true;
            // Does nothing while the region has no sample file. The flag set above stays, and
            // attachSample acts on it when an inner level names one.
            takeKeycenterFromSample(file, region);
        }
    } else if (name == "sample_freq") {
        file.raiseLevel(2);
        region.sample_freq = readReal(value);
    } else if (name == "phase") {
        file.raiseLevel(1);
        if (value == "normal")
            region.phase = 1.0f;
        else if (value == "invert")
            region.phase = -1.0f;
        else
            bad();
    } else if (name == "pan_law") {
        file.raiseLevel(2);
        if (value == "mma")
            region.pan_law = 0;
        else if (value == "no_law" || value == "balance")
            region.pan_law = 1;
        else
            bad();
    } else if (name == "fil_type" || name == "filtype") {
        parseFilterType(log, region.filter[0].type, name, value, file, section);
    } else if (name == "fil&_type" || name == "fil&type") {
        file.raiseLevel(1);
        parseFilterType(log, region.filter[1].type, name, value, file, section);
    } else if (name == "fil_mode" || name == "fil&_mode") {
        parseFilterMode(log, region.filter[name == "fil_mode" ? 0 : 1].mode, name, value, section);
    } else if (name == "cutoff" || name == "cutoff&") {
        SFZFilterDef& f = region.filter[name == "cutoff" ? 0 : 1];
        if (name != "cutoff")
            file.raiseLevel(1);
        f.cutoff = real(value);
        // A positive cutoff switches the filter on, but 0 doesn't switch off one that was enabled
        // at an enclosing level.
        if (f.cutoff > 0.0f)
            f.enabled = 1;
    } else if (startsWith(name, "cutoff")) {
        // Because of this test, no name starting with "cutoff" gets as far as
        // parseModulatorOpcode.
        logUnknown(log, section, name, value);
    } else if (parseModulatorOpcode(file, log, region, name, entry, value)) {
    } else if (startsWith(name, "eq&_")) {
        parseEqualiser(file, log, region, name, entry, value);
    } else if (startsWith(name, "sample_dyn_param")) {
        parseDynParam(file, log, region, name, entry, value);
    } else if (startsWith(name, "sample_const_param")) {
        parseConstParam(file, log, region, name, entry, value);
    } else if (name == "loop_crossfade") {
        logOpcode(log, "Unimplemented: ", section, name, value);
    } else {
        logUnknown(log, section, name, value);
    }
}

} // namespace

void parseRegionOpcodes(SFZFile& file, std::string& log, SFZRegion& region, const OpcodeMap& opcodes)
{
    if (opcodes.empty())
        return;
    // Comes first because it overwrites end, the loop points and the amplitude with the file's own
    // values; opcodes of this section applied afterwards then win over the file.
    if (const OpcodeEntry* sample = first(opcodes, "sample"))
        attachSample(file, log, region, opcodes, sample->value);
    // Applied ahead of the walk so that a pitch_keycenter in the same section can still move the
    // root key away from the key.
    if (const OpcodeEntry* key = first(opcodes, "key")) {
        checkKeyOpcode(log, "key", *key, file.control);
        std::string value;
        toLowerCase(key->value, value);
        setNote(region, file, value, true);
    }
    if (const OpcodeEntry* swLast = first(opcodes, "sw_last")) {
        checkKeyOpcode(log, "sw_last", *swLast, file.control);
        std::string value;
        toLowerCase(swLast->value, value);
        const int32_t n = parseNoteValue(value, file.control.sw_octave_offset, file.control.sw_note_offset);
        // A single switch note is stored as a range whose two ends are equal, or 255 in both for a
        // negative note.
        region.sw_lolast = region.sw_hilast = n < 0 ? 255 : static_cast<uint8_t>(n);
    }
    const OpcodeEntry* step = first(opcodes, "bend_step");
    if (!step)
        step = first(opcodes, "bendstep");
    // bend_step wins when both spellings are given, and the one value serves both directions.
    if (step)
        region.bend_stepup = region.bend_stepdown = static_cast<int32_t>(low32(integerOrZero(step->value)));

    // The walk skips the names applied above, and also md&, oscillator and waveguide, which change
    // nothing in this function.
    static const char* const kDone[] = {"sample",    "key",      "md&",      "oscillator",
                                        "waveguide", "bend_step", "bendstep", "sw_last"};
    for (const auto& [name, entry] : opcodes) {
        std::string value;
        toLowerCase(entry.value, value);
        bool done = false;
        for (const char* skip : kDone)
            done = done || name == skip;
        if (done)
            continue;
        if (const RegionParser* parser = findRegionParser(name)) {
            // Built before the parser runs because it is given the region as it stood; apply
            // follows only when the parser accepted the opcode.
            LevelOpcodeHold hold(region, name, entry);
            if (parser->parse(entry, file.control, region, file)) {
                hold.apply(log, name, entry);
                checkKeyOpcode(log, name, entry, file.control);
                continue;
            }
        }
        parseSpecial(file, log, region, name, entry, value);
    }
}

// Call this once the region's points are complete, and only for a region that has some: an empty
// map would also be given a curve.
bool assignAmpVelcurve(SFZFile& file, SFZRegion& region, std::string& log)
{
    // The cache is keyed by the points themselves, so regions with equal points share one curve
    // number instead of each using up a free one.
    const auto cached = file.velcurveCache.find(region.ampVelcurvePoints);
    if (cached != file.velcurveCache.end()) {
        region.ampVelcurveIndex() = cached->second;
        region.ampVelcurvePoints.clear();
        return true;
    }
    // When no number is free the points stay in the region and its curve number is unchanged.
    const std::optional<uint8_t> index = nextFreeCurveIndex(file);
    if (!index) {
        log += "cannot create new curve for amp_velcurve\n";
        return false;
    }
    auto curve = std::make_unique<SFZCurve>();
    std::set<uint8_t> given;
    for (const auto& [velocity, value] : region.ampVelcurvePoints) {
        curve->points[velocity & 127] = value;
        given.insert(velocity & 127);
    }
    // Interpolation needs both ends. With amp_velcurve_64=0.5 alone, the given points become 0, 64
    // and 127 with the values 0, 0.5 and 1, and the rest are filled in between them.
    if (!given.count(0))
        given.insert(0); // value 0, already there
    if (!given.count(127)) {
        curve->points[127] = 1.0;
        given.insert(127);
    }
    interpolateCurve(*curve, given);
    if (insertCurve(file, curve, *index)) {
        region.ampVelcurveIndex() = *index;
        // Must happen before the points are cleared below, since they are the cache key.
        file.velcurveCache.emplace(region.ampVelcurvePoints, *index);
    }
    region.ampVelcurvePoints.clear();
    return true;
}

} // namespace tessiv::Vexa
