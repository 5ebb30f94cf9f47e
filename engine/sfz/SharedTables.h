// Read-only lookup tables shared by the sample voices, the generators, the slots
// and the editor: a sine with its slopes, random start values and the velocity
// curve. Built once per process by initSharedTables, then only read, without locks.
#pragma once

#include <array>

namespace tessiv::Vexa {

inline constexpr int kSineTableSize = 1024;

// sin(i * 2pi / 1024) as float; entry 0 is 0.
extern std::array<float, kSineTableSize> sineTable;
// sineTable[(i + 1) mod 1024] - sineTable[i], so value = sine[i] + delta[i] * fraction.
extern std::array<float, kSineTableSize> sineDeltaTable;
// Bipolar draws of the core generator, seeded with the wall clock.
extern std::array<float, kSineTableSize> randomTable;
// 40 * log10(i / 127) dB; entry 0 is -infinity.
extern std::array<double, 128> velocityDbTable;
// (i / 127)^2: the very values of the slots' square-law curve, so a velocity and
// a controller at the same step give the same gain.
extern std::array<double, 128> velocityGainTable;

// Fills the tables the first time it is called, from any thread; later calls only
// wait for that first one to finish. Called at library start-up and by the first
// region record. Always true.
bool initSharedTables();

} // namespace tessiv::Vexa
