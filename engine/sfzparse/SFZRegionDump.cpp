/*
 * Flattens a region into name and value texts, and compares two regions through those texts. One
 * Emitter carries the output list through the helpers for filters, envelopes and LFOs, so lines
 * come out in the order of the calls in regionFields. Each helper is handed a name prefix and adds
 * its own part to it, which is how nested records get their dotted names.
 */
#include "SFZRegionDump.h"

#include "SFZParsers.h"
#include "SFZSource.h"

#include <charconv>
#include <map>
#include <type_traits>

namespace tessiv::Vexa {

namespace {

// Holds a reference to the list it appends to, so that list must outlive it; both callers declare
// the list first and the emitter after it.
class Emitter {
public:
    explicit Emitter(FieldLines& out) : m_out(out) {}

    template <class T>
    void operator()(const std::string& name, const T& value)
    {
        m_out.emplace_back(name, text(value));
    }

    void mod(const std::string& name, const SFZCCMod& m)
    {
        (*this)(name + ".depth", m.depth);
        (*this)(name + ".smooth", m.smooth);
        (*this)(name + ".step", m.step);
        (*this)(name + ".curve", m.curve);
    }
    void mods(const std::string& name, const SFZCCModMap& map)
    {
        // std::map walks its keys in rising order, so equal regions give the same lines in the
        // same order. An empty map gives none.
        for (const auto& [cc, m] : map)
            mod(name + "[" + std::to_string(cc) + "]", m);
    }
    void ranges(const std::string& name, const SFZCCRangeMap& map)
    {
        for (const auto& [cc, r] : map) {
            const std::string key = name + "[" + std::to_string(cc) + "]";
            (*this)(key + ".lo", r.lo);
            (*this)(key + ".hi", r.hi);
        }
    }
    template <class K, class V>
    void plain(const std::string& name, const std::map<K, V>& map)
    {
        for (const auto& [k, v] : map)
            (*this)(name + "[" + text(k) + "]", v);
    }
    // The depth's own controller map nests one level deeper, as in
    // ampeg.targets[5].depthCC[7].smooth for target code 5 and controller 7.
    void routes(const std::string& name, const SFZModRoutes& map)
    {
        for (const auto& [code, route] : map) {
            const std::string key = name + "[" + std::to_string(code) + "]";
            (*this)(key + ".depth", route.depth);
            mods(key + ".depthCC", route.depthCC);
        }
    }

private:
    template <class T>
    static std::string text(const T& value)
    {
        // An unset label and an empty one both come out as empty text, so changedFields can't tell
        // them apart.
        if constexpr (std::is_same_v<T, const char*>) {
            return value ? std::string(value) : std::string();
        } else if constexpr (std::is_floating_point_v<T>) {
            char buffer[64];
            // Without a precision, to_chars writes the fewest digits that read back to the same
            // value of that type: the float 0.1f gives 0.1, not the longer digits of its double
            // value. The longest such double takes 24 characters, so the buffer suffices.
            const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
            return std::string(buffer, r.ptr);
        } else if constexpr (std::is_enum_v<T>) {
            return std::to_string(static_cast<int64_t>(value));
        } else {
            // Small integers widen to int here, so a uint8_t of 60 prints as 60 and not as a
            // character.
            return std::to_string(value);
        }
    }

    FieldLines& m_out;
};

void filterFields(Emitter& e, const std::string& n, const SFZFilterDef& f)
{
    e(n + ".cutoff", f.cutoff);
    e(n + ".resonance", f.resonance);
    e(n + ".gain", f.gain);
    e(n + ".keytrack", f.keytrack);
    e(n + ".veltrack", f.veltrack);
    e(n + ".type", f.type);
    e(n + ".mode", f.mode);
    e(n + ".cutoffMod", f.cutoffMod);
    e(n + ".resonanceMod", f.resonanceMod);
    e(n + ".gainMod", f.gainMod);
    e(n + ".keycenter", f.keycenter);
    e(n + ".enabled", f.enabled);
    e.mods(n + ".cutoffCC", f.cutoffCC);
    e.mods(n + ".veltrackCC", f.veltrackCC);
    e.mods(n + ".resonanceCC", f.resonanceCC);
    e.mods(n + ".gainCC", f.gainCC);
}

void egFields(Emitter& e, const std::string& n, const SFZEGDef& g)
{
    e(n + ".delay", g.delay);
    e(n + ".start", g.start);
    e(n + ".attack", g.attack);
    e(n + ".attack_shape", g.attackShape);
    e(n + ".hold", g.hold);
    e(n + ".decay", g.decay);
    e(n + ".decay_shape", g.decayShape);
    e(n + ".sustain", g.sustain);
    e(n + ".release", g.release);
    e(n + ".release_shape", g.releaseShape);
    e(n + ".attack_curve", g.attackCurve);
    e(n + ".decay_curve", g.decayCurve);
    e(n + ".release_curve", g.releaseCurve);
    e(n + ".decay_zero", g.decayZero);
    e(n + ".release_zero", g.releaseZero);
    e(n + ".dynamic", g.dynamic);
    e(n + ".scope", g.scope);
    e.routes(n + ".targets", g.targets);
    e.mods(n + ".delayCC", g.delayCC);
    e.mods(n + ".startCC", g.startCC);
    e.mods(n + ".attackCC", g.attackCC);
    e.mods(n + ".holdCC", g.holdCC);
    e.mods(n + ".decayCC", g.decayCC);
    e.mods(n + ".sustainCC", g.sustainCC);
    e.mods(n + ".releaseCC", g.releaseCC);
    // Points are named by position, so one inserted at the front shifts the rest, and
    // changedFields may then list those that follow too.
    for (size_t i = 0; i < g.points.size(); ++i) {
        const std::string p = n + ".points[" + std::to_string(i) + "]";
        const SFZEGPoint& point = g.points[i];
        e(p + ".time", point.time);
        e(p + ".level", point.level);
        e(p + ".shape", point.shape);
        e(p + ".curve", point.curve);
        e.mods(p + ".timeCC", point.timeCC);
        e.mods(p + ".levelCC", point.levelCC);
    }
    e(n + ".sustainPoint", g.sustainPoint);
    e(n + ".loopPoint", g.loopPoint);
    e(n + ".loopCount", g.loopCount);
}

void lfoFields(Emitter& e, const std::string& n, const SFZLFODef& l)
{
    e(n + ".freq", l.freq);
    e(n + ".delay", l.delay);
    e(n + ".fade", l.fade);
    e(n + ".phase", l.phase);
    e.mods(n + ".freqCC", l.freqCC);
    e.mods(n + ".delayCC", l.delayCC);
    e.mods(n + ".fadeCC", l.fadeCC);
    e.mods(n + ".phaseCC", l.phaseCC);
    // Just the subs in use are written, and the second test keeps a subCount above 8 inside the
    // array. A difference in a slot beyond subCount leaves no line.
    for (size_t i = 0; i < l.subCount && i < l.subs.size(); ++i) {
        const std::string p = n + ".subs[" + std::to_string(i) + "]";
        e(p + ".wave", l.subs[i].wave);
        e(p + ".ratio", l.subs[i].ratio);
        e(p + ".scale", l.subs[i].scale);
        e(p + ".offset", l.subs[i].offset);
    }
    e(n + ".subCount", l.subCount);
    e.mods(n + ".waveCC", l.waveCC);
    e(n + ".scope", l.scope);
    e.routes(n + ".targets", l.targets);
}

} // namespace

// The macros make the text name from the member's own name, so the two can't drift apart, but
// renaming a member also renames its line in the output. They count on locals named e and r.
#define F(field) e(#field, r.field)
#define M(field) e.mods(#field, r.field)

// A new member needs a line added here by hand, at its place in the declaration order; without
// one, the dump and changedFields both pass over it.
FieldLines regionFields(const SFZRegion& r)
{
    FieldLines out;
    Emitter e(out);
    F(group);
    F(polyphony);
    F(legatoMode);
    F(note_polyphony);
    F(off_by);
    F(count);
    F(note_selfmask);
    F(polyphony_stealing);
    F(rt_dead);
    F(trigger);
    F(off_mode);
    F(off_time);
    F(off_shape);
    F(off_curve);
    F(seq_length);
    F(seq_position);
    F(seqCounter);
    F(playsToEnd);
    F(output);
    F(mpe_zone);
    // Stages are numbered from 0 here while the opcodes count from 1: rt_decay2 shows as
    // rtDecay[1].
    for (const auto& [stage, d] : r.rtDecay) {
        e("rtDecay[" + std::to_string(stage) + "].time", d.time);
        e("rtDecay[" + std::to_string(stage) + "].decay", d.decay);
    }

    F(lokey);
    F(hikey);
    F(lovel);
    F(hivel);
    F(lopolyaft);
    F(hipolyaft);
    F(lorand);
    F(hirand);
    F(lotimer);
    F(hitimer);
    F(lobpm);
    F(hibpm);
    F(lochan);
    F(hichan);
    F(loprog);
    F(hiprog);
    e.ranges("ccRanges", r.ccRanges);
    e.ranges("startCCRanges", r.startCCRanges);
    e.ranges("stopCCRanges", r.stopCCRanges);
    F(sustain_sw);
    F(sostenuto_sw);
    F(sustain_cc);
    F(sostenuto_cc);
    F(sustain_lo);
    F(sostenuto_lo);
    F(sw_lokey);
    F(sw_hikey);
    F(sw_lolast);
    F(sw_hilast);
    F(sw_default);
    F(sw_down);
    F(sw_up);
    F(sw_previous);
    F(sw_vel);

    // Both arms give a const char*, so a region without a source takes the null case in text and
    // prints an empty name. The pointer is used up within this statement, while even a temporary
    // string would still be alive.
    e("source", r.source ? r.source->name().c_str() : nullptr);
    F(pitch_keycenter);
    F(sample_freq);
    F(offset);
    F(offset_mode);
    F(end);
    F(loop_count);
    F(loop_tune);
    F(loop_mode);
    F(loop_type);
    F(loop_start);
    F(loop_end);
    M(loopStartCC);
    M(loopLengthCC);
    F(direction);
    F(delay);
    F(delay_beats);
    F(stop_beats);
    F(sync_beats);
    F(sync_offset);
    F(oscillator_phase);
    F(phase);
    for (size_t i = 0; i < r.sample_const_param.size(); ++i)
        e("sample_const_param[" + std::to_string(i) + "]", r.sample_const_param[i]);
    // All 24 slots are written whatever dynParamCount says, so the value, min and max names are
    // the same in any two dumps.
    for (size_t i = 0; i < r.sample_dyn_param.size(); ++i) {
        const std::string n = "sample_dyn_param[" + std::to_string(i) + "]";
        e(n + ".value", r.sample_dyn_param[i].value);
        e(n + ".min", r.sample_dyn_param[i].min);
        e(n + ".max", r.sample_dyn_param[i].max);
        e.mods(n + ".cc", r.sample_dyn_param[i].cc);
    }
    F(dynParamCount);
    F(sample_config);
    M(delayCC);
    M(delayBeatsCC);
    M(stopBeatsCC);
    M(offsetCC);

    F(transpose);
    F(tune);
    F(pitch_keytrack);
    F(pitch_veltrack);
    F(global_tune);
    F(master_tune);
    F(group_tune);
    F(bend_up);
    F(bend_down);
    F(bend_stepup);
    F(bend_stepdown);
    F(bend_smooth);
    F(pitchMod);
    M(pitchCC);

    F(volume);
    F(global_volume);
    F(master_volume);
    F(group_volume);
    F(amplitude);
    F(global_amplitude);
    F(master_amplitude);
    F(group_amplitude);
    F(amp_keycenter);
    F(amp_keytrack);
    F(amp_veltrack);
    // Once assignAmpVelcurve has turned the points into a curve, this map is empty and the curve
    // number in the next line stands for them.
    e.plain("ampVelcurvePoints", r.ampVelcurvePoints);
    e.mod("ampVelcurve", r.ampVelcurve);
    F(xf_keycurve);
    F(xf_velcurve);
    F(xf_cccurve);
    F(xfin_lokey);
    F(xfin_hikey);
    F(xfout_lokey);
    F(xfout_hikey);
    F(xfin_lovel);
    F(xfin_hivel);
    F(xfout_lovel);
    F(xfout_hivel);
    e.plain("xfinLoCC", r.xfinLoCC);
    e.plain("xfinHiCC", r.xfinHiCC);
    e.plain("xfoutLoCC", r.xfoutLoCC);
    e.plain("xfoutHiCC", r.xfoutHiCC);
    F(volumeMod);
    F(amplitudeMod);
    M(volumeCC);
    M(amplitudeCC);
    M(ampVeltrackCC);

    F(pan);
    F(pan_keycenter);
    F(pan_keytrack);
    F(pan_veltrack);
    F(global_pan);
    F(master_pan);
    F(group_pan);
    F(pan_law);
    F(width);
    F(decim);
    F(bitred);
    F(effectSlice);
    F(panMod);
    F(widthMod);
    F(decimMod);
    F(bitredMod);
    F(delayMod);
    F(offsetMod);
    F(delayBeatsMod);
    F(stopBeatsMod);
    M(panCC);
    M(widthCC);
    M(decimCC);
    M(bitredCC);

    for (size_t i = 0; i < r.eq.size(); ++i)
        filterFields(e, "eq[" + std::to_string(i) + "]", r.eq[i]);
    for (size_t i = 0; i < r.filter.size(); ++i)
        filterFields(e, "filter[" + std::to_string(i) + "]", r.filter[i]);
    egFields(e, "ampeg", r.ampeg);
    for (const auto& [k, g] : r.egs)
        egFields(e, "egs[" + std::to_string(k) + "]", g);
    for (const auto& [k, l] : r.lfos)
        lfoFields(e, "lfos[" + std::to_string(k) + "]", l);
    for (const auto& [k, v] : r.vars) {
        const std::string n = "vars[" + std::to_string(k) + "]";
        e(n + ".combine", v.combine);
        e.mods(n + ".cc", v.cc);
        e.routes(n + ".targets", v.targets);
    }

    // Labels are read through pointers into the file's string pool, so the pool must still exist
    // when a region is dumped.
    F(sw_label);
    F(global_label);
    F(master_label);
    F(group_label);
    F(region_label);
    return out;
}

#undef F
#undef M

FieldLines lfoDefinitionFields(const std::string& name, const SFZLFODef& lfo)
{
    FieldLines out;
    Emitter e(out);
    lfoFields(e, name, lfo);
    return out;
}

// Works in one direction: it walks the lines of region, so an entry that base has and region
// lacks, such as a removed controller, isn't reported. Swapping the arguments finds those.
FieldLines changedFields(const SFZRegion& region, const SFZRegion& base)
{
    // The returned list lives until the loop ends and is then dropped, so its strings can be moved
    // into the map.
    std::map<std::string, std::string> before;
    for (auto& [name, value] : regionFields(base))
        before.emplace(std::move(name), std::move(value));
    FieldLines out;
    for (auto& line : regionFields(region)) {
        const auto it = before.find(line.first);
        // A missing name counts as a change even at default values: with no ccRanges[64] in base,
        // giving one bound lists both .lo and .hi.
        if (it == before.end() || it->second != line.second)
            out.push_back(std::move(line));
    }
    return out;
}

} // namespace tessiv::Vexa
