/*
 * Builds one region from an opcode map on top of a copy of the group template and files it in the
 * SFZFile. Control runs straight through parseRegionSection: opcodes are applied, keyswitch data
 * goes into the file's summary, and a region with a source is then entered into the key and
 * controller indexes, checked against its group, bounded and handed to file.regions. The helpers
 * share no state beyond the file, region and log passed to them. Order matters: the key index must
 * read the trigger before a start controller overwrites it.
 */
#include "SFZRegionOpcodes.h"
#include "SFZSections.h"
#include "SFZValueReaders.h"

#include "SFZSource.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tessiv::Vexa {

namespace {

// Code of the amplifier envelope as a modulation target.
constexpr uint32_t kAmpegTarget = 1792;
constexpr int kNoKey = 255; // note fields: not set; a keyswitch entry of its own

// Computes a - b, held at the int64 limits. With a negative b an overflow can only go upward, so
// it gives the maximum; otherwise it gives the minimum.
int64_t saturatedDifference(int64_t a, int64_t b)
{
    int64_t out = 0;
    if (__builtin_sub_overflow(a, b, &out))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return out;
}

// Regions without a source pass through here too. The lowest and highest switch keys only widen
// from region to region, while a later label, even an empty one, replaces the earlier.
void noteKeyswitches(SFZFile& file, const SFZRegion& region)
{
    SFZFileSummary& summary = file.summary;
    if (region.sw_lokey != kNoKey && region.sw_lokey < summary.sw_lowest)
        summary.sw_lowest = region.sw_lokey;
    if (region.sw_hikey != kNoKey && region.sw_hikey > summary.sw_highest)
        summary.sw_highest = region.sw_hikey;
    if (region.lokey != kNoKey && region.hikey != kNoKey && region.sw_lolast <= region.sw_hilast) {
        // Counters wider than the fields: the range may end at 255.
        for (int w = region.sw_lolast; w <= region.sw_hilast; ++w) {
            SFZKeyswitch& entry = summary.keyswitches[static_cast<uint8_t>(w)];
            entry.label = region.sw_label ? region.sw_label : "";
            // With sw_lolast and sw_hilast both unset (255), a region on keys 60 to 72 marks them
            // in entry 255. Marks add up over the regions.
            for (int k = region.lokey; k <= std::min<int>(region.hikey, 127); ++k)
                entry.keys[static_cast<size_t>(k)] = true;
        }
    }
    if (region.sw_default != kNoKey)
        summary.sw_default = region.sw_default;
}

// Stops at 254, so the unset value 255 never becomes a key: a range starting at 255 adds nothing,
// nor does one whose start lies above its end.
void addKeys(SFZRegionIndex::KeyMap& map, int from, int to, SFZRegion* region)
{
    for (int k = from; k <= std::min(to, kNoKey - 1); ++k)
        map.emplace(static_cast<uint8_t>(k), region);
}

// The first region met with a group number fixes the group's settings; later ones that differ are
// logged and change nothing. In group 3, polyphony 1 followed by 4 gives "group(3) polyphony
// discrepancy detected: 1 vs 4".
void checkGroup(SFZFile& file, std::string& log, const SFZRegion& region)
{
    auto [it, added] = file.index.groups.try_emplace(region.group);
    VoiceGroup& group = it->second;
    if (added) {
        group.group = region.group;
        group.polyphony = region.polyphony;
        group.offBy = region.off_by;
        group.notePolyphony = region.note_polyphony;
        group.noteSelfmask = region.note_selfmask;
        group.stealing = region.polyphony_stealing;
        return;
    }
    const struct {
        const char* text;
        uint32_t stored;
        uint32_t own;
    } checks[] = {
        {") polyphony discrepancy detected: ", group.polyphony, region.polyphony},
        {") offby discrepancy detected: ", group.offBy, region.off_by},
        {") note_polyphony discrepancy detected: ", group.notePolyphony, region.note_polyphony},
        {") note_selfmask discrepancy detected: ", group.noteSelfmask, region.note_selfmask},
        {") polyphony_stealing discrepancy detected: ", group.stealing, region.polyphony_stealing},
    };
    for (const auto& c : checks)
        if (c.stored != c.own)
            log += "group(" + std::to_string(region.group) + c.text + formatCount(c.stored) + " vs " +
                   formatCount(c.own) + "\n";
}

// Expects stage keys 0, 1, 2 and so on without gaps. The count goes on after a mismatch, so keys
// met as 0, 2, 3 log two lines.
void checkReleaseDecay(const SFZRegion& region, std::string& log)
{
    int32_t j = 0;
    for (const auto& [key, stage] : region.rtDecay) {
        if (key != j)
            log += "rt_decay logic defective current count:" + std::to_string(j) + " vs:" + std::to_string(key) + "\n";
        ++j;
    }
}

// Documented ranges of the level opcodes (dB) and of release decay (dB per second).
constexpr double kVolumeLow = -144.0, kVolumeHigh = 6.0;
constexpr double kGainCCHigh = 48.0;
constexpr double kKeytrackLow = -96.0, kKeytrackHigh = 12.0;
constexpr double kDecayHigh = 200.0;

// Out-of-range text is brought into range; text that is no number takes the fallback.
template <typename T>
void bound(T& value, double low, double high, double fallback)
{
    // NaN is tested first because std::clamp would hand it through: comparisons with NaN are
    // false.
    const double v = double(value);
    value = T(std::isnan(v) ? fallback : std::clamp(v, low, high));
}

void boundTimes(SFZEGDef& eg)
{
    constexpr double kLong = 1e9;
    for (float* t : {&eg.delay, &eg.attack, &eg.hold, &eg.decay, &eg.release})
        bound(*t, 0.0, kLong, 0.0);
    for (SFZEGPoint& p : eg.points)
        bound(p.time, 0.0, kLong, 0.0);
}

// No file may make a voice's level or timing non-finite: levels stay in their
// documented ranges and times are never negative.
void boundRegionValues(SFZRegion& region)
{
    for (float* v : {&region.volume, &region.global_volume, &region.master_volume, &region.group_volume})
        bound(*v, kVolumeLow, kVolumeHigh, 0.0);
    bound(region.amp_keytrack, kKeytrackLow, kKeytrackHigh, 0.0);
    for (auto& [cc, mod] : region.volumeCC)
        bound(mod.depth, kVolumeLow, kGainCCHigh, 0.0);
    for (auto& [stage, decay] : region.rtDecay) {
        // The time of a default-built stage is the ceiling here, so larger values are cut to it.
        bound(decay.time, 0.0, SFZRTDecay{}.time, 0.0);
        bound(decay.decay, 0.0, kDecayHigh, 0.0);
    }
    for (auto& [number, eg] : region.egs)
        boundTimes(eg);
    boundTimes(region.ampeg);
}

// Copies the first envelope that targets the amplifier over ampeg as a whole. The target is erased
// before the copy, so neither one still carries it; the original stays in egs with its other
// targets.
void promoteAmpEnvelope(SFZRegion& region)
{
    for (auto& [number, eg] : region.egs) {
        auto target = eg.targets.find(kAmpegTarget);
        if (target == eg.targets.end())
            continue;
        eg.targets.erase(target);
        region.ampeg = eg;
        return;
    }
}

} // namespace

void parseRegionSection(SFZFile& file, std::string& log, const OpcodeMap& opcodes, const SFZRegion& groupTemplate)
{
    auto owned = std::make_unique<SFZRegion>(groupTemplate);
    // The indexes store this object's address. Moving the owning pointer at the end leaves the
    // address valid, and nothing returns early once indexing has begun.
    SFZRegion& region = *owned;
    parseRegionOpcodes(file, log, region, opcodes);
    noteKeyswitches(file, region);
    if (!region.source)
        return;

    // With end 1000, a loop from 200 to 300 becomes 700 to 800. The old start is saved because
    // loop_start is overwritten first.
    if (region.direction == 0 && region.loop_start != -1 && region.loop_end != -1) {
        // Played backwards: the loop is mirrored at the end.
        const int64_t end = truncateSaturated(region.end);
        const int64_t start = region.loop_start;
        region.loop_start = saturatedDifference(end, region.loop_end);
        region.loop_end = saturatedDifference(end, start);
    }
    region.source->checkRegion(&region, log);

    SFZRegionIndex& index = file.index;
    // The crossfade keys narrow the range: lokey 40 with xfin_lokey 48 and hikey 80 with
    // xfout_hikey 72 index keys 48 to 72. The trigger test also keeps the array index within 0 to
    // 4.
    if (region.lokey != kNoKey && region.hikey != kNoKey && region.trigger >= 0 && region.trigger <= 4)
        addKeys(index.triggers[static_cast<size_t>(region.trigger)], std::max(region.lokey, region.xfin_lokey),
                std::min(region.hikey, region.xfout_hikey), &region);
    if (region.sw_lolast != kNoKey && region.sw_hilast != kNoKey)
        addKeys(index.keyswitchRange, region.sw_lokey, region.sw_hikey, &region);
    for (const auto& [cc, range] : region.startCCRanges) {
        region.trigger = 5; // controller-triggered, after the key index took the old kind
        index.startCC.emplace(cc, &region);
    }
    for (const auto& [cc, range] : region.stopCCRanges)
        index.stopCC.emplace(cc, &region);

    checkGroup(file, log, region);
    checkReleaseDecay(region, log);
    promoteAmpEnvelope(region);
    boundRegionValues(region);
    file.regions.push_back(std::move(owned));
}

} // namespace tessiv::Vexa
