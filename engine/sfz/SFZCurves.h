// The fraction table i / 127 and the eight built-in controller curves that curve
// numbers 0 to 7 name until a file installs its own. Filled once by
// initSFZCurveTables (from the first region record), then only read.
#pragma once

#include "CustomData.h"

#include <array>
#include <cstdint>

namespace tessiv::Vexa {

inline constexpr int32_t kSFZCurveType = 0x5F2C;
inline constexpr int32_t kSFZCurveVersion = 2124;

// Kind codes of the per-voice modulators; a route combines one as n << 16 | kind.
inline constexpr int32_t kSFZKindEnvelope = 0xFF02;
inline constexpr int32_t kSFZKindLFO = 0xFF03;
inline constexpr int32_t kSFZKindVariable = 0xFF04;

// One 128-point curve in a custom-data block: point i is the output for controller
// value i. A new curve has every point 0.
struct SFZCurve {
    CustomData header;
    double points[128];

    // Constant-initialised, so the built-in curves exist before any load-time code.
    constexpr SFZCurve()
        : header{kSFZCurveType, 1056, kSFZCurveVersion, 0, 0, 0, 0, 0, 0, 0, nullptr}, points{}
    {
    }
};
static_assert(sizeof(SFZCurve) == 1056);

// Entry i = i / 127 for i = 0 to 255 (entry 128 lies one step above 1).
extern const std::array<double, 256> fractionTable;
extern std::array<SFZCurve, 8> builtInCurves;

// Fills the built-in curves after initSharedTables, whose velocity gain table curve 4
// copies. Runs once; later calls wait for the first.
void initSFZCurveTables();

} // namespace tessiv::Vexa
