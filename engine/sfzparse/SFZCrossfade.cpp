/*
 * Turns a region's controller crossfade ranges into amplitude modulations whose shape is held in a
 * curve. checkCrossfadeControllers gathers fade-in and fade-out ranges into one spec per
 * controller, and both directions must pass before buildCrossfadeCurve touches the file or the
 * region. That function picks a built-in curve for a single full-range fade, reuses a cached curve
 * for equal settings, or fills and inserts a new one. New numbers follow the largest in the table,
 * so the file's own curve sections have to be parsed first.
 */
#include "SFZCurveTable.h"
#include "SFZCurves.h"
#include "SFZSections.h"

#include <optional>
#include <set>

namespace tessiv::Vexa {

namespace {

// The fade settings of one controller; the packed bytes key the file's cache.
struct CrossfadeSpec {
    uint8_t xfinLo = 255, xfinHi = 255, xfoutLo = 255, xfoutHi = 255;
    uint8_t flags = 0; // bit 0 fade-in, bit 1 fade-out
    uint8_t curveType = 1;
    uint8_t unused[2] = {0, 0};

    // bytes[0] ends in the lowest byte, so a fade-in over 0..64 alone with curve type 1 gives
    // 0x0101FFFF4000. Bounds are at most 127, which lets 255 mark a direction that is not used.
    uint64_t key() const
    {
        uint64_t k = 0;
        const uint8_t bytes[8] = {xfinLo, xfinHi, xfoutLo, xfoutHi, flags, curveType, 0, 0};
        for (int i = 7; i >= 0; --i)
            k = k << 8 | bytes[i];
        return k;
    }
};

constexpr uint8_t kFadeIn = 1;
constexpr uint8_t kFadeOut = 2;
constexpr float kSmooth = 0.006f;

// The gain of a fade over lo..hi-1, read from `table` with linear steps of 128 / (hi - lo).
double fadeGain(const SFZCurve* table, int lo, int hi, int value)
{
    if (!table)
        return 0.0;
    // Needs lo <= value < hi, which the calls below test first: it rules out a division by zero
    // and keeps s under 128. With lo 20, hi 84 and value 52, s is 32 * 2 = 64, so points[64] is
    // read.
    const double s = (value - lo) * (128.0 / (hi - lo));
    const int i = static_cast<int>(s);
    const double f = s - i;
    const double a = table->points[i & 127];
    const double b = i + 1 < 128 ? table->points[i + 1] : a;
    return a + f * (b - a);
}

void buildCrossfadeCurve(SFZFile& file, uint16_t cc, SFZRegion& region, const CrossfadeSpec& spec, std::string& log)
{
    const bool power = region.xf_cccurve != 0;
    uint8_t number = 0;
    if (spec.flags == kFadeIn && spec.xfinLo == 0 && spec.xfinHi == 127) {
        number = power ? 5 : 0;
    } else if (spec.flags == kFadeOut && spec.xfoutLo == 0 && spec.xfoutHi == 127) {
        number = power ? 6 : 2;
    } else if (const auto cached = file.crossfadeCurveCache.find(spec.key());
               cached != file.crossfadeCurveCache.end()) {
        number = cached->second;
    } else {
        const std::optional<uint8_t> free = nextFreeCurveIndex(file);
        if (!free) {
            log += "Out of curves!\n";
            // The region is left as it was, so this controller gets no fade.
            return;
        }
        number = *free;
        file.crossfadeCurveCache.emplace(spec.key(), number);
        auto curve = std::make_unique<SFZCurve>();
        // Starting at 1.0 lets both directions multiply into the same points: a fade-in over 0..40
        // and a fade-out over 80..127 give a rise, 1.0 from 40 to 79, and a fall.
        for (double& p : curve->points)
            p = 1.0;
        if (spec.flags & kFadeIn) {
            // Types above 1 have no table. fadeGain then returns 0.0, so the fade-in becomes a
            // step that opens at xfinHi.
            const SFZCurve* table =
                spec.curveType == 0 ? &builtInCurves[0] : spec.curveType == 1 ? &builtInCurves[5] : nullptr;
            for (int v = 0; v < 128; ++v) {
                double g = 1.0;
                if (v < spec.xfinLo)
                    g = 0.0;
                else if (v < spec.xfinHi)
                    g = fadeGain(table, spec.xfinLo, spec.xfinHi, v);
                curve->points[v] *= g;
            }
        }
        if (spec.flags & kFadeOut) {
            const SFZCurve* table =
                spec.curveType == 0 ? &builtInCurves[2] : spec.curveType == 1 ? &builtInCurves[6] : nullptr;
            for (int v = 0; v < 128; ++v) {
                double g = 1.0;
                if (v >= spec.xfoutHi)
                    g = 0.0;
                else if (v >= spec.xfoutLo)
                    g = table ? fadeGain(table, spec.xfoutLo, spec.xfoutHi, v) : (v == spec.xfoutLo ? 1.0 : 0.0);
                curve->points[v] *= g;
            }
        }
        if (!insertCurve(file, curve, number))
            return;
    }
    SFZCCMod& mod = region.amplitudeCC[cc];
    mod.curve = number;
    mod.depth = 1.0f;
    mod.smooth = kSmooth;
}

// lo and hi of controller `cc` from two maps, with their defaults.
void bounds(const std::map<uint16_t, uint8_t>& loMap, const std::map<uint16_t, uint8_t>& hiMap, uint16_t cc,
            uint8_t& lo, uint8_t& hi)
{
    const auto l = loMap.find(cc);
    const auto h = hiMap.find(cc);
    // The mask keeps bounds inside the 128 curve points; a stored 200 becomes 72. With just a
    // lower bound of 30 the range is 30..127.
    lo = l == loMap.end() ? 0 : l->second & 127;
    hi = h == hiMap.end() ? 127 : h->second & 127;
}

std::set<uint16_t> controllersOf(const std::map<uint16_t, uint8_t>& a, const std::map<uint16_t, uint8_t>& b)
{
    std::set<uint16_t> out;
    for (const auto& entry : a)
        out.insert(entry.first);
    for (const auto& entry : b)
        out.insert(entry.first);
    return out;
}

// The fades of one direction into the specs; false (and the message) on an
// inverted range. A fade-in ending at 0 or a fade-out starting at 127 is none.
bool collectFades(const SFZRegion& region, const std::map<uint16_t, uint8_t>& loMap,
                  const std::map<uint16_t, uint8_t>& hiMap, const char* kind, uint8_t flag,
                  std::map<uint16_t, CrossfadeSpec>& specs, std::string& log)
{
    for (uint16_t cc : controllersOf(loMap, hiMap)) {
        uint8_t lo = 0, hi = 0;
        bounds(loMap, hiMap, cc, lo, hi);
        // Equal bounds pass and make a step: a fade-in over 64..64 gives 0.0 up to 63 and 1.0 from
        // 64.
        if (lo > hi) {
            const std::string n = std::to_string(cc);
            log += std::string(kind) + "_locc" + n + " higher than " + kind + "_hicc" + n + "\n";
            return false;
        }
        if (flag == kFadeIn ? hi == 0 : lo == 127)
            continue;
        CrossfadeSpec& spec = specs[cc];
        spec.curveType = region.xf_cccurve;
        (flag == kFadeIn ? spec.xfinLo : spec.xfoutLo) = lo;
        (flag == kFadeIn ? spec.xfinHi : spec.xfoutHi) = hi;
        spec.flags |= flag;
    }
    return true;
}

} // namespace

bool checkCrossfadeControllers(SFZFile& file, SFZRegion& region, std::string& log)
{
    std::map<uint16_t, CrossfadeSpec> specs;
    if (!collectFades(region, region.xfinLoCC, region.xfinHiCC, "xfin", kFadeIn, specs, log) ||
        !collectFades(region, region.xfoutLoCC, region.xfoutHiCC, "xfout", kFadeOut, specs, log))
        return false;
    for (const auto& [cc, spec] : specs) {
        // An amplitude modulation the region already has for this controller wins; the fade is
        // dropped with a message and the result stays true.
        if (region.amplitudeCC.count(cc)) {
            log += "Internal XFIN_CC clash on: " + std::to_string(cc) + "\n";
            continue;
        }
        buildCrossfadeCurve(file, cc, region, spec, log);
    }
    return true;
}

} // namespace tessiv::Vexa
