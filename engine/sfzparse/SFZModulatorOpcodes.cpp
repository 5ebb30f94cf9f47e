/*
 * Fills a region's envelope, LFO and variable definitions from canonical opcode names.
 * parseModulatorOpcode picks a path by prefix: the named modulators (fileg_, pitchlfo_ and so on)
 * go through the shared envelope or LFO parser with a fixed target, while numbered ones get
 * definition N, created on first use. What a numbered parser does not know itself it offers to
 * parseModTargetOpcode as a modulation target, and what is still unknown is logged. On the way the
 * parsers also raise the file's format level and note the LFO waves, pseudo controllers and scopes
 * it uses.
 */
#include "SFZModulatorOpcodes.h"

#include "SFZModTargets.h"
#include "SFZParsers.h"
#include "SFZRegionOpcodes.h"
#include "SFZValueReaders.h"

#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>

namespace tessiv::Vexa {

namespace {

// The named modulators share their maps with the numbered ones, under these keys.
// kMaxModulatorNumber has to stay below the lowest of them, or a numbered opcode would edit a
// named modulator.
constexpr uint16_t kFileg = 16384;
constexpr uint16_t kPitcheg = 8192;
constexpr uint16_t kAmplfo = 4096;
// The same value as kPitcheg does not clash, because envelopes and LFOs are in separate maps.
constexpr uint16_t kPitchlfo = 8192;
constexpr uint16_t kFillfo = 16384;
constexpr int32_t kLowestWave = -1;
constexpr int32_t kHighestWave = 12;
constexpr uint32_t kSubOscillators = 8;

// rfind from position 0 can match only at the start, so the rest of the string is not searched.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& tail)
{
    // The size test comes first, since the subtraction would wrap for a string shorter than the
    // tail.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

uint8_t byteOf(double v) { return lowByte(truncateSaturated(v)); }
// Keeps the low 16 bits: 65537 gives 1 and -1 gives 65535.
uint16_t wordOf(double v) { return static_cast<uint16_t>(static_cast<uint64_t>(truncateSaturated(v)) & 0xFFFFu); }
uint16_t ccOf(int32_t number) { return static_cast<uint16_t>(static_cast<uint32_t>(number)); }

// Writes one member and leaves the others, so the depth, smooth, step and curve opcodes of one
// controller build up the same entry in whatever order they come.
void setKind(SFZCCMod& m, CCKind kind, double v)
{
    switch (kind) {
    case CCKind::Depth:
        m.depth = static_cast<float>(v);
        break;
    case CCKind::Smooth:
        // Written in milliseconds, stored in seconds: 250 becomes 0.25.
        m.smooth = static_cast<float>(v / 1000.0);
        break;
    case CCKind::Step:
        m.step = static_cast<float>(v);
        break;
    case CCKind::Curve:
        m.curve = byteOf(v);
        break;
    }
}

// The controller forms shared by the envelope and LFO sets: "X", then a tail.
struct CCForm {
    const char* tail;
    CCKind kind;
};

// The name is field + one of the forms; true when one matched.
bool setCCForm(const std::string& name, const std::string& field, const CCForm* forms, size_t count,
               SFZCCModMap& map, uint16_t cc, double v)
{
    // The rest after the field must equal a tail completely: "attack_oncc&" leaves "_oncc&" and
    // matches. An empty field is a prefix of everything, so the whole name is then taken as the
    // tail. The map entry is created only on a match.
    if (!startsWith(name, field.c_str()))
        return false;
    const std::string tail = name.substr(field.size());
    for (size_t i = 0; i < count; ++i)
        if (tail == forms[i].tail) {
            setKind(map[cc], forms[i].kind, v);
            return true;
        }
    return false;
}

// For sources that are no numbered controller, such as velocity or aftertouch. The source is also
// entered in the file's set of used controllers.
void setPseudo(SFZFile& file, SFZCCModMap& map, uint16_t cc, double v)
{
    map[cc].depth = static_cast<float>(v);
    file.controllersUsed.insert(cc);
}

} // namespace

// Shared by the filter, amplifier and pitch envelopes; `suffix` is the name after their prefix.
// Stage values go into `eg`, depth opcodes into the caller's route. False means the suffix is
// unknown, and logging that is left to the caller.
bool parseEGOpcode(SFZEGDef& eg, const std::string& suffix, const std::string& value, const OpcodeIndices& indices,
                   SFZModRoute& depth, SFZFile& file)
{
    const double v = static_cast<float>(readReal(value));
    const uint16_t c = ccOf(indices.index[0]);
    // Member pointers let one row serve whichever envelope is passed in.
    struct Stage {
        const char* name;
        float SFZEGDef::*field;
        SFZCCModMap SFZEGDef::*map;
        bool percent;
    };
    static const Stage kStages[] = {
        {"delay", &SFZEGDef::delay, &SFZEGDef::delayCC, false},
        {"start", &SFZEGDef::start, &SFZEGDef::startCC, true},
        {"attack", &SFZEGDef::attack, &SFZEGDef::attackCC, false},
        {"hold", &SFZEGDef::hold, &SFZEGDef::holdCC, false},
        {"decay", &SFZEGDef::decay, &SFZEGDef::decayCC, false},
        {"sustain", &SFZEGDef::sustain, &SFZEGDef::sustainCC, true},
        {"release", &SFZEGDef::release, &SFZEGDef::releaseCC, false},
    };
    static const CCForm kForms[] = {{"cc&", CCKind::Depth}, {"_oncc&", CCKind::Depth}, {"_curvecc&", CCKind::Curve}};
    for (const Stage& stage : kStages) {
        // Start and sustain are written in percent: sustain=50 is stored as 0.5. The other stages
        // are kept as written.
        const double x = stage.percent ? v / 100.0 : v;
        if (suffix == stage.name) {
            eg.*stage.field = static_cast<float>(x);
            return true;
        }
        // A curve value is a curve number, not a level, so it must skip the percent division:
        // curve 3 on sustain would otherwise become 0.03 and be cut to 0.
        if (setCCForm(suffix, stage.name, kForms, std::size(kForms), eg.*stage.map, c,
                      endsWith(suffix, "_curvecc&") ? v : x))
            return true;
        // vel2attack arrives as "vel&attack". Its 2 is part of the word and no controller number,
        // so the source is always note-on velocity.
        if (suffix == std::string("vel&") + stage.name) {
            setPseudo(file, eg.*stage.map, kCCNoteOnVelocity, x);
            return true;
        }
    }
    struct Shape {
        const char* stage;
        float SFZEGDef::*shape;
        uint8_t SFZEGDef::*curve;
    };
    static const Shape kShapes[] = {{"attack", &SFZEGDef::attackShape, &SFZEGDef::attackCurve},
                                    {"decay", &SFZEGDef::decayShape, &SFZEGDef::decayCurve},
                                    {"release", &SFZEGDef::releaseShape, &SFZEGDef::releaseCurve}};
    for (const Shape& s : kShapes) {
        if (suffix == std::string(s.stage) + "_shape") {
            eg.*s.shape = static_cast<float>(v);
            return true;
        }
        if (suffix == std::string(s.stage) + "_curve") {
            eg.*s.curve = byteOf(v);
            return true;
        }
    }
    if (suffix == "decay_zero" || suffix == "release_zero") {
        (suffix == "decay_zero" ? eg.decayZero : eg.releaseZero) = byteOf(v);
        file.raiseLevel(2);
    } else if (suffix == "sustain_icurvecc&" || suffix == "depth_icurvecc&") {
        // Recognised so that they are not reported as unknown; the value is not stored, only the
        // file is marked.
        file.deprecatedOpcodes = true;
    } else if (suffix == "depth") {
        depth.depth = static_cast<float>(v);
    } else if (setCCForm(suffix, "depth", kForms, std::size(kForms), depth.depthCC, c, v)) {
    } else if (suffix == "vel&depth") {
        setPseudo(file, depth.depthCC, kCCNoteOnVelocity, v);
    } else if (suffix == "scope") {
        eg.scope = wordOf(v);
        file.raiseLevel(2);
    } else if (suffix == "dynamic") {
        eg.dynamic = byteOf(v);
        file.raiseLevel(2);
    } else {
        return false;
    }
    return true;
}

// Shared by the filter, amplitude and pitch LFOs. As with the envelopes, depth goes into the
// caller's route and false leaves the logging to the caller.
bool parseLFOOpcode(SFZLFODef& lfo, const std::string& suffix, const std::string& value,
                    const OpcodeIndices& indices, SFZModRoute& depth, SFZFile& file)
{
    // These LFOs have no wave opcode here, so the first sub-oscillator gets its wave on each call.
    // It happens before the suffix is looked at, so an unknown suffix sets it as well.
    lfo.subs[0].wave = 1;
    const double v = static_cast<float>(readReal(value));
    const uint16_t c = ccOf(indices.index[0]);
    struct Field {
        const char* name;
        float* value;
        SFZCCModMap* map;
    };
    // Not static, unlike the form table, because the rows point into this very LFO and route.
    const Field fields[] = {{"freq", &lfo.freq, &lfo.freqCC},
                            {"delay", &lfo.delay, &lfo.delayCC},
                            {"fade", &lfo.fade, &lfo.fadeCC},
                            {"depth", &depth.depth, &depth.depthCC}};
    static const CCForm kForms[] = {{"cc&", CCKind::Depth},          {"_oncc&", CCKind::Depth},
                                    {"_curvecc&", CCKind::Curve},    {"_smoothcc&", CCKind::Smooth},
                                    {"_stepcc&", CCKind::Step}};
    for (const Field& f : fields) {
        if (suffix == f.name) {
            *f.value = static_cast<float>(v);
            return true;
        }
        if (setCCForm(suffix, f.name, kForms, std::size(kForms), *f.map, c, v))
            return true;
        if (suffix == std::string("vel&") + f.name) {
            setPseudo(file, *f.map, kCCNoteOnVelocity, v);
            return true;
        }
        // Aftertouch names join the field without an underscore, as in "depthchanaft".
        if (suffix == std::string(f.name) + "chanaft") {
            setPseudo(file, *f.map, kCCChannelAftertouch, v);
            return true;
        }
        if (suffix == std::string(f.name) + "polyaft") {
            setPseudo(file, *f.map, kCCPolyAftertouch, v);
            return true;
        }
    }
    return false;
}

// Handles what follows the modulator's own prefix: a bare target word sets the route's depth, a
// word with a controller tail sets one entry of its depth map. A route is created only when the
// whole name matches; false leaves `routes` unchanged.
bool parseModTargetOpcode(SFZModRoutes& routes, const std::string& name, const OpcodeIndices& indices, float value)
{
    const ModTargetMap& table = modTargetMap();
    if (const auto exact = table.find(name); exact != table.end()) {
        routes[resolveTarget(exact->second.target, indices)].depth =
            static_cast<float>(value * exact->second.scale);
        return true;
    }
    // Walked backwards so that a longer word comes before its own beginning: "cutoff&" sorts after
    // "cutoff". Forwards, "cutoff&_oncc&" would meet "cutoff" first, leave "&_oncc&" and be
    // refused.
    for (auto it = table.rbegin(); it != table.rend(); ++it) {
        if (!startsWith(name, it->first.c_str()))
            continue;
        static const CCForm kForms[] = {{"_oncc&", CCKind::Depth},
                                        {"_smoothcc&", CCKind::Smooth},
                                        {"_stepcc&", CCKind::Step},
                                        {"_curvecc&", CCKind::Curve}};
        const std::string rest = name.substr(it->first.size());
        for (const CCForm& form : kForms)
            if (rest == form.tail) {
                SFZModRoute& route = routes[resolveTarget(it->second.target, indices)];
                // Only depths are scaled: 50 on amplitude becomes 0.5, while a curve number, a
                // step or a smoothing time stays as written.
                const double v = form.kind == CCKind::Depth ? value * it->second.scale : value;
                // Uses the number that follows the "c", as its position varies: eg1_pitch_oncc74
                // has it second, eg1_cutoff2_oncc74 third.
                setKind(route.depthCC[indices.cc], form.kind, v);
                return true;
            }
        // The first word that fits the beginning decides; shorter words are not tried after it.
        return false;
    }
    return false;
}

namespace {

// Bundles the arguments of one opcode for the helpers below. It holds references only, so it must
// not outlive the call that built it.
struct ModulatorContext {
    SFZFile& file;
    std::string& log;
    SFZRegion& region;
    const std::string& name;
    const OpcodeEntry& entry;
    const std::string& value;

    void unknown() const { logUnknown(log, entry.indices.section, name, value); }
    // Unsigned on purpose of the limit tests: a negative number turns into a huge one and fails
    // the upper bound.
    uint32_t number(int i) const { return static_cast<uint32_t>(entry.indices.index[i]); }
};

// Definition N of a numbered modulator opcode, created when missing; null (and the
// unknown message) for a malformed name or N beyond the highest number.
template <class Def>
Def* numbered(const ModulatorContext& c, int32_t level, const char* prefix, std::map<uint16_t, Def>& defs)
{
    // Comes before the checks, so a refused opcode raises the level too.
    c.file.raiseLevel(level);
    // The dispatcher looks only at the first letters, so the full prefix, number mark and
    // underscore included, is tested here.
    if (!startsWith(c.name, prefix) || c.number(0) > kMaxModulatorNumber) {
        c.unknown();
        return nullptr;
    }
    // Elements of a std::map do not move when others are added, so the returned pointer stays
    // good.
    return &defs[static_cast<uint16_t>(c.number(0))];
}

// Grows the list up to point m and fills gaps with default points: m = 3 on an empty list makes
// points 0 to 3. The caller has to bound m first, and the reference lasts only until the next
// growth.
SFZEGPoint& pointAt(SFZEGDef& eg, uint32_t m)
{
    if (eg.points.size() <= m)
        eg.points.resize(m + 1);
    return eg.points[m];
}

void parseNumberedEG(const ModulatorContext& c)
{
    auto* egDef = numbered(c, 1, "eg&_", c.region.egs);
    if (!egDef)
        return;
    SFZEGDef& eg = *egDef;
    const double v = readReal(c.value);
    // Cuts off "eg&_", which numbered() has just verified.
    const std::string part = c.name.substr(4);
    // Point forms: level&, time&, shape&, curve& with controller tails.
    struct PointForm {
        const char* part;
        int what; // 0 level, 1 time, 2 shape, 3 curve
        int cc;   // -1 none, else CCKind
    };
    static const PointForm kPointForms[] = {
        {"level&", 0, -1},
        {"level&_oncc&", 0, static_cast<int>(CCKind::Depth)},
        {"level&_curvecc&", 0, static_cast<int>(CCKind::Curve)},
        {"time&", 1, -1},
        {"time&_oncc&", 1, static_cast<int>(CCKind::Depth)},
        {"time&_curvecc&", 1, static_cast<int>(CCKind::Curve)},
        {"shape&", 2, -1},
        {"curve&", 3, -1},
    };
    for (const PointForm& form : kPointForms) {
        if (part != form.part)
            continue;
        // Points are appended up to M, so M is bounded.
        if (c.number(1) > kMaxEGPoint) {
            c.unknown();
            return;
        }
        SFZEGPoint& point = pointAt(eg, c.number(1));
        // A point name carries three numbers: eg1_level2_oncc74 holds 1, 2 and 74, so the
        // controller is the third.
        if (form.cc >= 0) {
            // Only level and time have rows with a controller tail, so "not level" means time
            // here. A controller form for shape or curve would need its own map.
            SFZCCModMap& map = form.what == 0 ? point.levelCC : point.timeCC;
            setKind(map[ccOf(c.entry.indices.index[2])], static_cast<CCKind>(form.cc), v);
        } else if (form.what == 0) {
            point.level = v;
        } else if (form.what == 1) {
            point.time = v;
        } else if (form.what == 2) {
            point.shape = static_cast<float>(v);
        } else {
            point.curve = byteOf(v);
        }
        return;
    }
    // Accepted without effect, since the list grows by the points that are named.
    if (part == "points") {
    } else if (part == "sustain") {
        eg.sustainPoint = byteOf(v);
    } else if (part == "loop") {
        eg.loopPoint = byteOf(v);
    } else if (part == "loop_count") {
        eg.loopCount = wordOf(v);
    } else if (part == "dynamic") {
        eg.dynamic = byteOf(v);
    } else if (part == "scope") {
        c.file.raiseLevel(2);
        // Any scope other than 0 also marks the file summary as having global envelopes.
        eg.scope = wordOf(v);
        if (eg.scope)
            c.file.summary.hasGlobalEnvelopes = 1;
    } else if (!parseModTargetOpcode(eg.targets, part, c.entry.indices, static_cast<float>(v))) {
        c.unknown();
    }
}

// A wave number, or none with the message when it is outside the known waves.
bool readWave(const ModulatorContext& c, double v, int32_t& wave)
{
    // Cut to a whole number before the test, so 12.9 passes as 12. `wave` is written only when the
    // number is accepted.
    const int64_t w = truncateSaturated(v);
    if (w < kLowestWave || w > kHighestWave) {
        c.log += "Illegal LFO Type detected:" + std::to_string(w) + "\n";
        return false;
    }
    wave = static_cast<int32_t>(w);
    return true;
}

// Sub-oscillator M (1 to 8) of a numbered form, or null with the messages.
SFZLFOSub* subOscillator(const ModulatorContext& c, SFZLFODef& lfo)
{
    // Numbers count from 1 in the file and from 0 in the array. A refused number gives two log
    // lines and leaves the count alone.
    const uint32_t m = c.number(1);
    if (m < 1 || m > kSubOscillators) {
        c.log += "Illegal sub lfo number detected:" + std::to_string(m) + "\n";
        c.unknown();
        return nullptr;
    }
    // The count follows the highest number seen and does not shrink, so naming 3 alone gives a
    // count of 3, with 1 and 2 as they were.
    lfo.subCount = std::max<uint16_t>(lfo.subCount, static_cast<uint16_t>(m));
    // The index reaches 7, so `subs` needs at least kSubOscillators elements.
    return &lfo.subs[m - 1];
}

// Special names are tested first, then the sub-oscillator and controller forms; the rest is tried
// as a modulation target.
void parseNumberedLFO(const ModulatorContext& c)
{
    auto* lfoDef = numbered(c, 1, "lfo&_", c.region.lfos);
    if (!lfoDef)
        return;
    SFZLFODef& lfo = *lfoDef;
    const double v = readReal(c.value);
    const std::string part = c.name.substr(5);
    const uint16_t cc = c.entry.indices.cc;
    std::set<int32_t>& waves = c.file.summary.lfoWaves;

    // The form without a number means the first sub-oscillator and does not change the count.
    if (part == "wave") {
        int32_t w = 0;
        if (readWave(c, v, w)) {
            lfo.subs[0].wave = w;
            waves.insert(w);
        }
        return;
    }
    if (part == "scope") {
        c.file.raiseLevel(2);
        lfo.scope = wordOf(v);
        if (lfo.scope)
            c.file.summary.hasGlobalLFOs = 1;
        return;
    }
    if (part == "wave&") {
        int32_t w = 0;
        // The wave is checked before the sub-oscillator is fetched, because fetching raises the
        // count and a refused wave should not do that.
        const bool known = readWave(c, v, w);
        c.file.raiseLevel(2);
        if (!known)
            return;
        if (SFZLFOSub* sub = subOscillator(c, lfo)) {
            sub->wave = w;
            waves.insert(w);
        }
        return;
    }
    struct SubForm {
        const char* part;
        float SFZLFOSub::*field;
        int level;
    };
    static const SubForm kSubForms[] = {{"scale", &SFZLFOSub::scale, 1},
                                        {"ratio", &SFZLFOSub::ratio, 2},
                                        {"offset", &SFZLFOSub::offset, 2}};
    for (const SubForm& form : kSubForms) {
        if (part == form.part) {
            // The level differs by field: scale without a number needs level 1, ratio and offset
            // need 2. With a number each of them needs 2.
            c.file.raiseLevel(form.level);
            lfo.subs[0].*form.field = static_cast<float>(v);
            return;
        }
        if (part == std::string(form.part) + "&") {
            c.file.raiseLevel(2);
            if (SFZLFOSub* sub = subOscillator(c, lfo))
                sub->*form.field = static_cast<float>(v);
            return;
        }
    }
    if (part == "wave_oncc&") {
        lfo.waveCC[cc].depth = static_cast<float>(v);
        // Only the known waves can be reached.
        const int64_t last = std::min<int64_t>(truncateSaturated(std::floor(v + 0.5)) - 1, kHighestWave);
        // Notes the waves a controller can select, starting at 0. A depth of 5 gives 0 to 4, a
        // depth of 100 stops at 12, and a depth of 0 or less adds none.
        for (int64_t w = 0; w <= last; ++w)
            waves.insert(static_cast<int32_t>(w));
        return;
    }
    struct Field {
        const char* name;
        float* value;
        SFZCCModMap* map;
        bool smoothAndStep;
    };
    const Field fields[] = {{"freq", &lfo.freq, &lfo.freqCC, true},
                            {"delay", &lfo.delay, &lfo.delayCC, false},
                            {"fade", &lfo.fade, &lfo.fadeCC, false},
                            {"phase", &lfo.phase, &lfo.phaseCC, false}};
    // The order matters: delay, fade and phase pass a count of 2 and so see only the first two
    // forms. Depth and curve have to stay in front.
    static const CCForm kForms[] = {{"_oncc&", CCKind::Depth},
                                    {"_curvecc&", CCKind::Curve},
                                    {"_smoothcc&", CCKind::Smooth},
                                    {"_stepcc&", CCKind::Step}};
    for (const Field& f : fields) {
        if (part == f.name) {
            *f.value = static_cast<float>(v);
            return;
        }
        if (setCCForm(part, f.name, kForms, f.smoothAndStep ? 4 : 2, *f.map, cc, v))
            return;
    }
    // Taken without a log line; nothing is stored.
    if (part == "count")
        return;
    if (!parseModTargetOpcode(lfo.targets, part, c.entry.indices, static_cast<float>(v)))
        c.unknown();
}

void parseNumberedVar(const ModulatorContext& c)
{
    auto* varDef = numbered(c, 3, "var&_", c.region.vars);
    if (!varDef)
        return;
    SFZVARDef& var = *varDef;
    const std::string part = c.name.substr(5);
    // Tested before the value is read as a number, because a combine mode is handled by its own
    // parser.
    if (part == "mod") {
        parseCombineMode(c.value, var.combine);
        return;
    }
    const double v = readReal(c.value);
    // No leading underscore, as it went with the prefix: "var&_oncc&" leaves "oncc&".
    static const CCForm kForms[] = {{"oncc&", CCKind::Depth},
                                    {"smoothcc&", CCKind::Smooth},
                                    {"stepcc&", CCKind::Step},
                                    {"curvecc&", CCKind::Curve}};
    // These set the controllers that drive the variable itself. Tails that follow a target word,
    // as in "pitch_oncc&", do not match here and go on to the targets.
    if (setCCForm(part, "", kForms, std::size(kForms), var.cc, c.entry.indices.cc, v))
        return;
    if (!parseModTargetOpcode(var.targets, part, c.entry.indices, static_cast<float>(v))) {
        c.log += "var unknown sub opcode:" + c.name + "\n";
        c.unknown();
    }
}

template <class Def, class Parse>
void parseFixed(const ModulatorContext& c, std::map<uint16_t, Def>& defs, uint16_t key, uint32_t target,
                size_t prefixLength, Parse parse)
{
    // Definition and route are created before the suffix is parsed, so an unknown suffix still
    // leaves both behind with their initial values.
    Def& def = defs[key];
    SFZModRoute& route = def.targets[target];
    // prefixLength has to equal the length of the prefix the dispatcher matched, or the parser
    // gets a wrong suffix.
    if (!parse(def, c.name.substr(prefixLength), c.value, c.entry.indices, route, c.file))
        c.unknown();
}

} // namespace

// True means the name belongs to a modulator, even if it was then logged as unknown; false means
// no prefix fitted and nothing was changed or logged.
bool parseModulatorOpcode(SFZFile& file, std::string& log, SFZRegion& region, const std::string& name,
                          const OpcodeEntry& entry, const std::string& value)
{
    const ModulatorContext c{file, log, region, name, entry, value};
    // No prefix in this chain is the beginning of another, so the order of the tests is free. A
    // new one starting with "eg", "lfo" or "var" would have to come before those.
    if (startsWith(name, "fileg_")) {
        parseFixed(c, region.egs, kFileg, kTargetCutoff, 6, parseEGOpcode);
    } else if (startsWith(name, "ampeg_")) {
        // Depth opcodes of the amplifier envelope go nowhere.
        SFZModRoute scratch;
        // This envelope is a member of the region with no entry in `egs`, so it has no target
        // route to hand over.
        if (!parseEGOpcode(region.ampeg, name.substr(6), value, entry.indices, scratch, file))
            c.unknown();
    } else if (startsWith(name, "pitcheg_")) {
        parseFixed(c, region.egs, kPitcheg, kTargetPitch, 8, parseEGOpcode);
    } else if (startsWith(name, "eg")) {
        parseNumberedEG(c);
    } else if (startsWith(name, "lfo")) {
        parseNumberedLFO(c);
    } else if (startsWith(name, "var")) {
        parseNumberedVar(c);
    } else if (startsWith(name, "fillfo_")) {
        parseFixed(c, region.lfos, kFillfo, kTargetCutoff, 7, parseLFOOpcode);
    } else if (startsWith(name, "amplfo_")) {
        parseFixed(c, region.lfos, kAmplfo, kTargetVolume, 7, parseLFOOpcode);
    } else if (startsWith(name, "pitchlfo_")) {
        parseFixed(c, region.lfos, kPitchlfo, kTargetPitch, 9, parseLFOOpcode);
    } else {
        return false;
    }
    return true;
}

} // namespace tessiv::Vexa
