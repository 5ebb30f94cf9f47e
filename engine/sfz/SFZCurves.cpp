/*
 * Fills the eight built-in curves from the fraction table and the shared velocity gains. All start
 * as the rise from 0 to 1; curves 1 to 6 are then overwritten, while 0 and 7 keep it.
 */
#include "SFZCurves.h"

#include "SharedTables.h"

#include <cmath>
#include <cstring>
#include <mutex>

namespace tessiv::Vexa {

namespace {
constexpr std::array<double, 256> makeFractions()
{
    std::array<double, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = i / 127.0;
    return t;
}

std::once_flag g_curvesOnce;

void buildCurves()
{
    for (SFZCurve& c : builtInCurves)
        std::memcpy(c.points, fractionTable.data(), sizeof c.points);

    // Accumulated like the voices' own ramps, then centred exactly.
    double v = -1.0;
    for (int i = 0; i < 128; ++i) {
        builtInCurves[1].points[i] = v;
        v += 0.015748031496062992;
    }
    // The ramp passes about -0.008 and +0.008 here, so both middle controller values are set to
    // zero. This has to precede the loop below, which mirrors curve 1 into curve 3.
    builtInCurves[1].points[63] = 0.0;
    builtInCurves[1].points[64] = 0.0;
    for (int i = 0; i < 128; ++i) {
        builtInCurves[2].points[i] = builtInCurves[0].points[127 - i];
        builtInCurves[3].points[i] = builtInCurves[1].points[127 - i];
        builtInCurves[4].points[i] = velocityGainTable[i];
        builtInCurves[6].points[i] = std::sqrt(1.0 - fractionTable[i]);
        builtInCurves[5].points[i] = std::sqrt(fractionTable[i]);
    }
}
} // namespace

const std::array<double, 256> fractionTable = makeFractions();
constinit std::array<SFZCurve, 8> builtInCurves{};

void initSFZCurveTables()
{
    initSharedTables();
    std::call_once(g_curvesOnce, buildCurves);
}

} // namespace tessiv::Vexa
