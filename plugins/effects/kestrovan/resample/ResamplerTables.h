#pragma once
// Low-pass tables of the resampler (ResamplerTables.cpp, written by design_tables.py).

namespace kestrovan::resample {

extern const float kTaps88200[95];
extern const float kTaps96000[95];
extern const float kTaps176400[191];
extern const float kTaps192000[191];
extern const float kLongTaps88200[95];
extern const float kLongTaps96000[95];
extern const float kLongTaps176400[223];
extern const float kLongTaps192000[223];

} // namespace kestrovan::resample
