/*
 * Builds the table that maps canonical opcode names to the parsers that fill an SFZRegion, and
 * answers lookups in it. A builder fills one map in three passes: scalar fields, controller maps
 * made by crossing prefixes with suffixes, then controller crossfade limits. Parsers hold an
 * accessor function and not a field address, so a single shared parser can serve any region it is
 * handed. The finished map is a function-local static, created once; a constant at the end forces
 * that during static initialisation, and from then on callers get only const access.
 */
#include "SFZOpcodeTable.h"

#include <charconv>

namespace tessiv::Vexa {

std::string formatShortest(double v)
{
    // The shortest form of a double needs at most 24 characters, as in "-2.2250738585072014e-308",
    // so the conversion cannot run out of room and r.ptr marks the end of the text. No terminating
    // zero is written, so the string must be built from the pointer pair.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

namespace {

// In these word tables the number beside a word is what a region field receives, so code that
// reads the fields depends on the numbers, not on the order of the entries.
constexpr EnumWord kOffsetModes[] = {{"samples", 0}, {"percent", 1}};
constexpr EnumWord kLoopTypes[] = {{"forward", 0}, {"alternate", 1}, {"backward", 2}};
constexpr EnumWord kLoopModes[] = {{"no_loop", 0}, {"one_shot", 1}, {"loop_continuous", 2}, {"loop_sustain", 3}};
constexpr EnumWord kSwVel[] = {{"current", 0}, {"previous", 1}};
constexpr EnumWord kCombine[] = {{"add", 0}, {"mult", 1}};
constexpr EnumWord kCrossfade[] = {{"gain", 0}, {"power", 1}};
constexpr EnumWord kOnOff[] = {{"off", 0}, {"on", 1}};

using R = SFZRegion;

// Thin writer over a map it does not own; the map must outlive it. Adding a name that is already
// present replaces and destroys the earlier parser without any notice, so every name in the tables
// must be unique.
class Builder {
public:
    explicit Builder(RegionOpcodeMap& map) : m_map(map) {}

    template <class T>
    void scalar(const char* name, std::unique_ptr<Parser<R, T>> p)
    {
        m_map[name] = std::move(p);
    }
    // Takes ownership. The map destroys parsers through RegionParser, so that base needs a virtual
    // destructor.
    void add(const char* name, std::unique_ptr<RegionParser> p) { m_map[name] = std::move(p); }

private:
    RegionOpcodeMap& m_map;
};

// The lambda captures nothing, so it converts to the plain function pointer that make() and the
// map parsers take. The path is resolved afresh on each call, which lets it reach into members
// such as filter[1].gain.
#define FIELD(path) [](R& r) { return &r.path; }
// Expands to two arguments, the table and its length. It needs a real array: std::size rejects a
// pointer at compile time.
#define WORDS(table) table, static_cast<int>(std::size(table))

// Callers must spell out T, because a lambda cannot be matched against a function pointer while T
// is still being deduced. The accessor's return type must then be exactly T*, so a row whose macro
// does not fit the type of its field fails to compile.
template <class T>
std::unique_ptr<Parser<R, T>> make(const char* cls, const char* target, T* (*access)(R&), int32_t level,
                                   ValueRule rule, const EnumWord* words = nullptr, int count = 0,
                                   double scale = 1.0, double offset = 0.0)
{
    return std::make_unique<Parser<R, T>>(cls, target, access, level, rule, words, count, scale, offset);
}

// One scalar row: every alias shares the parser settings.
#define P_U8(name, path, level) b.add(name, make<uint8_t>("Parser<uint8>", #path, FIELD(path), level, ValueRule::Integer8))
// The row macros expect a Builder named b in scope. #path turns the field expression into the
// parser's target text, so renaming a field in a row changes that text too.
#define P_I32(name, path, level) b.add(name, make<int32_t>("Parser<int32>", #path, FIELD(path), level, ValueRule::Integer32))
#define P_U32(name, path, level) b.add(name, make<uint32_t>("Parser<uint32>", #path, FIELD(path), level, ValueRule::Unsigned32))
#define P_I64(name, path, level) b.add(name, make<int64_t>("Parser<int64>", #path, FIELD(path), level, ValueRule::Integer64))
#define P_F(name, path, level) b.add(name, make<float>("Parser<float>", #path, FIELD(path), level, ValueRule::Real))
#define P_D(name, path, level) b.add(name, make<double>("Parser<double>", #path, FIELD(path), level, ValueRule::Real))
// Note and switch-note rows both fill a uint8_t and differ only in class label and value rule, so
// picking the wrong macro still compiles.
#define P_NOTE(name, path, level) b.add(name, make<uint8_t>("NoteParser", #path, FIELD(path), level, ValueRule::Note))
#define P_SWNOTE(name, path, level) b.add(name, make<uint8_t>("SWNoteParser", #path, FIELD(path), level, ValueRule::SwitchNote))
#define P_LO(name, path, level) b.add(name, make<float>("MIDIValueParserLo", #path, FIELD(path), level, ValueRule::MidiLo))
#define P_HI(name, path, level) b.add(name, make<float>("MIDIValueParserHi", #path, FIELD(path), level, ValueRule::MidiHi))
// Stores a byte, not the int32_t of P_ENUM, with "off" as 0 and "on" as 1.
#define P_ONOFF(name, path, level) b.add(name, make<uint8_t>("OnOffParser", #path, FIELD(path), level, ValueRule::OnOff, WORDS(kOnOff)))
#define P_XFC(name, path, level) b.add(name, make<uint8_t>("XFCParser", #path, FIELD(path), level, ValueRule::CrossfadeCurve, WORDS(kCrossfade)))
#define P_TEXT(name, path, level) b.add(name, make<const char*>("SharedStringParser", #path, FIELD(path), level, ValueRule::SharedText))
#define P_ENUM(name, cls, path, level, table) b.add(name, make<int32_t>(cls, #path, FIELD(path), level, ValueRule::Words, WORDS(table)))
// The nullptr and 0 fill the word-table parameters, which stand before scale and offset in make().
// No converter row combines a scale other than 1 with an offset other than 0, so the table does
// not depend on which of the two is applied first.
#define P_CONVF(name, path, level, scale, offset) b.add(name, make<float>("ConverterParser<float>", #path, FIELD(path), level, ValueRule::Converter, nullptr, 0, scale, offset))
#define P_CONV8(name, path, level, scale, offset) b.add(name, make<uint8_t>("ConverterParser<uint8>", #path, FIELD(path), level, ValueRule::Converter, nullptr, 0, scale, offset))
#define P_CONV64(name, path, level, scale, offset) b.add(name, make<int64_t>("ConverterParser<int64>", #path, FIELD(path), level, ValueRule::Converter, nullptr, 0, scale, offset))
// The destination-combine rows share level 3 and one word table, so "mult" stores 1 and "add"
// stores 0.
#define P_COMBINE(name, path) P_ENUM(name, "Parser<VEXA_DEST_COMBINE_MOD>", path, 3, kCombine)

// Registers the opcodes that fill a single field. Aliases are separate rows with separate parsers
// whose accessors return the same field, and they may differ in level, so a change to one alias
// has to be repeated by hand in the others.
void addScalars(Builder& b)
{
    P_NOTE("lokey", lokey, 0);
    P_NOTE("hikey", hikey, 0);
    P_LO("lovel", lovel, 0);
    P_HI("hivel", hivel, 0);
    P_LO("lopolyaft", lopolyaft, 0);
    P_HI("hipolyaft", hipolyaft, 0);
    P_F("lorand", lorand, 0);
    P_F("lobpm", lobpm, 0);
    P_CONVF("hirand", hirand, 0, 1.0, 0.0000001);
    P_CONVF("hibpm", hibpm, 0, 1.0, 0.0000001);
    P_F("lotimer", lotimer, 1);
    P_CONVF("hitimer", hitimer, 1, 1.0, 0.0000001);
    // This name and the next two all reach the same group field.
    P_U32("group", group, 0);
    P_U32("groupidx", group, 0);
    P_U32("polyphony_group", group, 0);
    P_U32("off_by", off_by, 0);
    P_U32("offby", off_by, 0);
    P_U32("note_polyphony", note_polyphony, 1);
    P_U32("count", count, 0);
    P_ONOFF("note_selfmask", note_selfmask, 1);
    P_ONOFF("rt_dead", rt_dead, 1);
    P_ONOFF("sustain_sw", sustain_sw, 1);
    P_ONOFF("sostenuto_sw", sostenuto_sw, 1);
    P_U8("polyphony_stealing", polyphony_stealing, 2);
    P_U8("output", output, 0);
    P_U8("sustain_cc", sustain_cc, 2);
    P_U8("sostenuto_cc", sostenuto_cc, 2);
    P_U8("mpe_zone", mpe_zone, 3);
    P_LO("sustain_lo", sustain_lo, 2);
    P_LO("sostenuto_lo", sostenuto_lo, 2);
    P_F("effect&", effectSlice, 0);
    P_F("slice", effectSlice, 1);
    // Doubles count whole samples exactly up to 2^53, where a float stops at 16,777,216. They also
    // leave room for fractions when offset_mode makes the offset a percentage.
    P_D("end", end, 0);
    P_D("offset", offset, 0);
    P_ENUM("offset_mode", "Parser<SFZ_OFFSET_MODE>", offset_mode, 3, kOffsetModes);
    P_D("off_time", off_time, 2);
    P_F("off_shape", off_shape, 2);
    // Written out because the class label differs from the one P_U8 gives; the target text must
    // therefore be kept equal to the field name by hand.
    b.add("off_curve", make<uint8_t>("Parser<VEXA_EG_CURVE_TYPE>", "off_curve", FIELD(off_curve), 2,
                                     ValueRule::Integer8));
    P_F("delay", delay, 0);
    P_F("delay_beats", delay_beats, 1);
    P_F("stop_beats", stop_beats, 1);
    P_F("sync_beats", sync_beats, 0);
    P_F("sync_offset", sync_offset, 0);
    P_F("oscillator_phase", oscillator_phase, 0);
    P_I32("transpose", transpose, 0);
    P_F("tune", tune, 0);
    // Same field as "tune", but registered at level 2 instead of 0.
    P_F("pitch", tune, 2);
    P_F("pitch_keytrack", pitch_keytrack, 0);
    P_F("tune_keytrack", pitch_keytrack, 0);
    P_F("pitch_veltrack", pitch_veltrack, 0);
    P_F("tune_veltrack", pitch_veltrack, 0);
    P_F("global_tune", global_tune, 2);
    P_F("master_tune", master_tune, 2);
    P_F("group_tune", group_tune, 2);
    P_I32("bend_up", bend_up, 0);
    P_I32("bendup", bend_up, 0);
    P_I32("bend_down", bend_down, 0);
    P_I32("benddown", bend_down, 0);
    P_I32("bend_stepup", bend_stepup, 1);
    P_I32("bend_stepdown", bend_stepdown, 1);
    // Sequence numbers count from 1 in the file and from 0 in the region: seq_position=1 is stored
    // as 0, and seq_length=4 as 3, which is the last position. Both rows must keep the same offset
    // to stay comparable.
    P_CONV8("seq_length", seq_length, 0, 1.0, -1.0);
    P_CONV8("seq_position", seq_position, 0, 1.0, -1.0);
    P_F("volume", volume, 0);
    P_F("global_volume", global_volume, 2);
    P_F("master_volume", master_volume, 2);
    P_F("group_volume", group_volume, 2);
    P_F("volume_group", group_volume, 2);
    // Percent in the file, a factor in the region: 50 becomes 0.5. The controller rows for
    // amplitude, amp_veltrack, width, decim and bitred are marked percent in addMaps, so base
    // value and controller depth share a unit; change both together.
    P_CONVF("amplitude", amplitude, 2, 0.01, 0.0);
    P_CONVF("global_amplitude", global_amplitude, 2, 0.01, 0.0);
    P_CONVF("master_amplitude", master_amplitude, 2, 0.01, 0.0);
    P_CONVF("group_amplitude", group_amplitude, 2, 0.01, 0.0);
    P_NOTE("amp_keycenter", amp_keycenter, 0);
    P_F("amp_keytrack", amp_keytrack, 0);
    P_CONVF("amp_veltrack", amp_veltrack, 0, 0.01, 0.0);
    P_F("pan", pan, 0);
    P_F("position", pan, 0);
    P_NOTE("pan_keycenter", pan_keycenter, 0);
    P_NOTE("position_keycenter", pan_keycenter, 0);
    P_F("pan_keytrack", pan_keytrack, 0);
    P_F("position_keytrack", pan_keytrack, 0);
    P_F("pan_veltrack", pan_veltrack, 0);
    P_F("position_veltrack", pan_veltrack, 0);
    P_F("global_pan", global_pan, 2);
    P_F("master_pan", master_pan, 2);
    P_F("group_pan", group_pan, 2);
    P_F("pan_group", group_pan, 2);
    P_CONVF("width", width, 0, 0.01, 0.0);
    P_CONVF("decim", decim, 0, 0.01, 0.0);
    P_CONVF("bitred", bitred, 0, 0.01, 0.0);
    P_XFC("xf_keycurve", xf_keycurve, 0);
    P_XFC("xf_velcurve", xf_velcurve, 0);
    P_XFC("xf_cccurve", xf_cccurve, 0);
    // All four velocity crossfade points use the Lo rule, the upper ones included, unlike hivel
    // and hipolyaft above, which use the Hi rule.
    P_LO("xfin_lovel", xfin_lovel, 0);
    P_LO("xfin_hivel", xfin_hivel, 0);
    P_LO("xfout_lovel", xfout_lovel, 0);
    P_LO("xfout_hivel", xfout_hivel, 0);
    P_NOTE("xfin_lokey", xfin_lokey, 0);
    P_NOTE("xfin_hikey", xfin_hikey, 0);
    P_NOTE("xfout_lokey", xfout_lokey, 0);
    P_NOTE("xfout_hikey", xfout_hikey, 0);
    P_SWNOTE("sw_lokey", sw_lokey, 0);
    P_SWNOTE("sw_hikey", sw_hikey, 0);
    P_SWNOTE("sw_down", sw_down, 0);
    P_SWNOTE("sw_up", sw_up, 0);
    P_SWNOTE("sw_previous", sw_previous, 0);
    P_SWNOTE("sw_default", sw_default, 2);
    P_SWNOTE("sw_lolast", sw_lolast, 2);
    P_SWNOTE("sw_hilast", sw_hilast, 2);
    P_ENUM("sw_vel", "Parser<SFZ_SW_VEL>", sw_vel, 1, kSwVel);
    P_TEXT("sw_label", sw_label, 2);
    P_TEXT("global_label", global_label, 2);
    P_TEXT("master_label", master_label, 2);
    P_TEXT("group_label", group_label, 2);
    P_TEXT("region_label", region_label, 2);
    P_TEXT("name", region_label, 2);
    P_I64("loop_start", loop_start, 0);
    P_I64("loopstart", loop_start, 0);
    // The file names the last sample of the loop and the region stores the one after it:
    // loop_start=0 with loop_end=999 is kept as 0 and 1000, so the difference is the loop length.
    P_CONV64("loop_end", loop_end, 0, 1.0, 1.0);
    P_CONV64("loopend", loop_end, 0, 1.0, 1.0);
    P_U32("loop_count", loop_count, 0);
    P_U32("loopcount", loop_count, 0);
    P_I32("loop_tune", loop_tune, 1);
    P_I32("looptune", loop_tune, 1);
    P_ENUM("loop_mode", "Parser<SFZ_LOOP_MODE>", loop_mode, 1, kLoopModes);
    P_ENUM("loopmode", "Parser<SFZ_LOOP_MODE>", loop_mode, 1, kLoopModes);
    P_ENUM("loop_type", "Parser<SFZ_LOOP_TYPE>", loop_type, 1, kLoopTypes);
    P_ENUM("looptype", "Parser<SFZ_LOOP_TYPE>", loop_type, 1, kLoopTypes);
    P_COMBINE("delay_mod", delayMod);
    P_COMBINE("offset_mod", offsetMod);
    P_COMBINE("pitch_mod", pitchMod);
    P_COMBINE("tune_mod", pitchMod);
    P_COMBINE("volume_mod", volumeMod);
    P_COMBINE("amplitude_mod", amplitudeMod);
    P_COMBINE("pan_mod", panMod);
    P_COMBINE("position_mod", panMod);
    P_COMBINE("width_mod", widthMod);
    P_COMBINE("decim_mod", decimMod);
    P_COMBINE("bitred_mod", bitredMod);
    P_COMBINE("delay_beats_mod", delayBeatsMod);
    P_COMBINE("stop_beats_mod", stopBeatsMod);
    // Names without a number fill filter[0]; the rows with "&" further down fill filter[1].
    P_I32("fil_keytrack", filter[0].keytrack, 0);
    P_I32("fil_veltrack", filter[0].veltrack, 0);
    P_NOTE("fil_keycenter", filter[0].keycenter, 0);
    P_F("resonance", filter[0].resonance, 0);
    P_F("fil_gain", filter[0].gain, 2);
    P_COMBINE("cutoff_mod", filter[0].cutoffMod);
    P_COMBINE("resonance_mod", filter[0].resonanceMod);
    P_COMBINE("fil_gain_mod", filter[0].gainMod);
    P_I32("fil&_keytrack", filter[1].keytrack, 1);
    P_I32("fil&_veltrack", filter[1].veltrack, 1);
    P_NOTE("fil&_keycenter", filter[1].keycenter, 1);
    P_F("resonance&", filter[1].resonance, 1);
    P_F("fil&_gain", filter[1].gain, 2);
    P_COMBINE("cutoff&_mod", filter[1].cutoffMod);
    P_COMBINE("resonance&_mod", filter[1].resonanceMod);
    P_COMBINE("fil&_gain_mod", filter[1].gainMod);
}

// Controller-map rows: one prefix, the map, the suffixes it takes and whether its
// depth and step are percentages.
struct MapRow {
    // May contain "&" itself, which shifts the position of the controller number in the full name.
    const char* prefix;
    const char* target;
    SFZCCModMap* (*access)(R&);
    // Each word must be spelled as in kSuffixes. The loop below looks for known words in this text
    // and not the other way round, so a misspelt word registers nothing and raises no error.
    const char* suffixes; // space-separated: cc oncc smoothcc stepcc curvecc random chanaft polyaft
    bool percent;
};

// Crosses every row with the suffixes it lists and registers one parser per pair: "cutoff" with
// "oncc" gives "cutoff_oncc&", filling filter[0].cutoffCC.
void addMaps(Builder& b)
{
    // Several prefixes may share a map, as gain, volume and amp share volumeCC. A prefix may also
    // take two rows when its suffixes differ in unit: amp_veltrack has percentage depths for
    // controllers but a plain value for random.
    static const MapRow kRows[] = {
        {"delay", "delayCC", FIELD(delayCC), "cc oncc curvecc random", false},
        {"delay_beats", "delayBeatsCC", FIELD(delayBeatsCC), "cc oncc curvecc random", false},
        {"stop_beats", "stopBeatsCC", FIELD(stopBeatsCC), "cc oncc curvecc random", false},
        {"offset", "offsetCC", FIELD(offsetCC), "cc oncc curvecc random", false},
        {"loop_start", "loopStartCC", FIELD(loopStartCC), "oncc curvecc", false},
        {"loop_length", "loopLengthCC", FIELD(loopLengthCC), "oncc curvecc", false},
        {"pitch", "pitchCC", FIELD(pitchCC), "cc oncc random smoothcc stepcc curvecc", false},
        {"tune", "pitchCC", FIELD(pitchCC), "cc oncc random smoothcc stepcc curvecc", false},
        {"gain", "volumeCC", FIELD(volumeCC), "cc oncc", false},
        {"volume", "volumeCC", FIELD(volumeCC), "cc oncc smoothcc stepcc curvecc", false},
        {"amp", "volumeCC", FIELD(volumeCC), "random", false},
        {"amplitude", "amplitudeCC", FIELD(amplitudeCC), "cc oncc stepcc smoothcc curvecc", true},
        {"amp_veltrack", "ampVeltrackCC", FIELD(ampVeltrackCC), "cc oncc curvecc", true},
        {"amp_veltrack", "ampVeltrackCC", FIELD(ampVeltrackCC), "random", false},
        {"pan", "panCC", FIELD(panCC), "cc oncc random stepcc smoothcc curvecc", false},
        {"position", "panCC", FIELD(panCC), "cc oncc random stepcc smoothcc curvecc", false},
        {"width", "widthCC", FIELD(widthCC), "cc oncc stepcc smoothcc curvecc", true},
        {"decim", "decimCC", FIELD(decimCC), "cc oncc stepcc smoothcc curvecc", true},
        {"bitred", "bitredCC", FIELD(bitredCC), "cc oncc stepcc smoothcc curvecc", true},
        {"cutoff", "filter[0].cutoffCC", FIELD(filter[0].cutoffCC),
         "cc oncc random chanaft polyaft smoothcc stepcc curvecc", false},
        {"fil", "filter[0].cutoffCC", FIELD(filter[0].cutoffCC), "random", false},
        {"resonance", "filter[0].resonanceCC", FIELD(filter[0].resonanceCC),
         "cc oncc random chanaft polyaft smoothcc stepcc curvecc", false},
        {"fil_gain", "filter[0].gainCC", FIELD(filter[0].gainCC),
         "cc oncc random chanaft polyaft smoothcc stepcc curvecc", false},
        {"fil_veltrack", "filter[0].veltrackCC", FIELD(filter[0].veltrackCC), "cc oncc", true},
        {"cutoff&", "filter[1].cutoffCC", FIELD(filter[1].cutoffCC),
         "cc oncc random chanaft polyaft smoothcc stepcc curvecc", false},
        {"fil&", "filter[1].cutoffCC", FIELD(filter[1].cutoffCC), "random", false},
        {"resonance&", "filter[1].resonanceCC", FIELD(filter[1].resonanceCC),
         "cc oncc random chanaft polyaft smoothcc stepcc curvecc", false},
        {"fil&_gain", "filter[1].gainCC", FIELD(filter[1].gainCC),
         "cc oncc random chanaft polyaft smoothcc stepcc curvecc", false},
        {"fil&_veltrack", "filter[1].veltrackCC", FIELD(filter[1].veltrackCC), "cc oncc", true},
    };
    // Ties the word used in a row to the text appended to the opcode name, the kind of entry it
    // sets and the controller it addresses.
    struct Suffix {
        const char* word;
        const char* name;
        CCKind kind;
        uint16_t fixedCC;
    };
    // Names with "&" take the controller from the opcode's own number. The last three have no
    // number and pass a fixed pseudo-controller; they are of the Depth kind, so they follow the
    // percent flag of the row.
    static constexpr Suffix kSuffixes[] = {
        {"cc", "_cc&", CCKind::Depth, kNumberedCC},
        {"oncc", "_oncc&", CCKind::Depth, kNumberedCC},
        {"smoothcc", "_smoothcc&", CCKind::Smooth, kNumberedCC},
        {"stepcc", "_stepcc&", CCKind::Step, kNumberedCC},
        {"curvecc", "_curvecc&", CCKind::Curve, kNumberedCC},
        {"random", "_random", CCKind::Depth, kCCRandom},
        {"chanaft", "_chanaft", CCKind::Depth, kCCChannelAftertouch},
        {"polyaft", "_polyaft", CCKind::Depth, kCCPolyAftertouch},
    };
    for (const MapRow& row : kRows) {
        const std::string prefix = row.prefix;
        // In the second filter's names the first number picks nothing; the controller is the second.
        const int32_t numberIndex = prefix.find('&') != std::string::npos ? 1 : 0;
        // Spaces on both sides make the search match whole words. Without them "cc" would be found
        // inside "oncc", and loop_start, which lists only oncc and curvecc, would gain a "_cc&"
        // name as well.
        const std::string words = std::string(" ") + row.suffixes + " ";
        for (const Suffix& s : kSuffixes) {
            if (words.find(std::string(" ") + s.word + " ") == std::string::npos)
                continue;
            // Smoothing and curve values stay plain even in percentage rows: amplitude_oncc7 is
            // read as a percentage, amplitude_smoothcc7 is not.
            const bool percent = row.percent && (s.kind == CCKind::Depth || s.kind == CCKind::Step);
            // The joined name is a temporary that dies when this statement ends, so the map's keys
            // must own their text.
            b.add((prefix + s.name).c_str(),
                  std::make_unique<CCMapParser<R>>(row.target, row.access, numberIndex, s.fixedCC, s.kind,
                                                   percent ? &parsePercentValue : &parsePlainValue));
        }
    }
}

// Lower and upper limits live in separate maps, so one controller's fade-in range takes two
// opcodes: xfin_locc1 fills xfinLoCC and xfin_hicc1 fills xfinHiCC.
void addCrossfades(Builder& b)
{
    b.add("xfin_locc&", std::make_unique<CCMapParserT<R>>("xfinLoCC", FIELD(xfinLoCC)));
    b.add("xfin_hicc&", std::make_unique<CCMapParserT<R>>("xfinHiCC", FIELD(xfinHiCC)));
    b.add("xfout_locc&", std::make_unique<CCMapParserT<R>>("xfoutLoCC", FIELD(xfoutLoCC)));
    b.add("xfout_hicc&", std::make_unique<CCMapParserT<R>>("xfoutHiCC", FIELD(xfoutHiCC)));
}

} // namespace

// Makes a new, independent map on each call. The three passes produce no name in common, so their
// order does not affect the result; a new row that repeats a name would make it matter.
RegionOpcodeMap buildRegionOpcodeMap()
{
    RegionOpcodeMap map;
    Builder b(map);
    addScalars(b);
    addMaps(b);
    addCrossfades(b);
    return map;
}

// The first call builds the map and later calls return the same one; the language makes that first
// build thread-safe. The comma operator guarantees that defaultRegion() finishes before the build
// starts. Nothing run during the build may call this function again, since re-entering the
// initialisation of a static is undefined.
const RegionOpcodeMap& regionOpcodeMap()
{
    // The default region comes first: its construction builds the shared tables.
    static const RegionOpcodeMap map = (SFZRegion::defaultRegion(), buildRegionOpcodeMap());
    return map;
}

// Matches the whole name exactly, so the caller must first replace numbers with "&":
// "amplitude_oncc7" is found only as "amplitude_oncc&". Returns null for an unknown name;
// otherwise the map keeps ownership and the caller must not delete the parser.
const RegionParser* findRegionParser(const std::string& name)
{
    const RegionOpcodeMap& map = regionOpcodeMap();
    const auto it = map.find(name);
    return it == map.end() ? nullptr : it->second.get();
}

namespace {
// Built at library load, in the order the parser's static data needs.
[[maybe_unused]] const bool g_tablesBuilt = (regionOpcodeMap(), true);
} // namespace

} // namespace tessiv::Vexa
