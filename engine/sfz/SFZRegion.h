// STAND-IN until SFZ: the region record with only the loop and end fields that the
// audio-file looper and the sample-file source use. The full record, its opcode
// table and its copies come with the SFZ parser.
#pragma once

#include <atomic>
#include <cstdint>

namespace tessiv::Vexa {

enum SFZ_LOOP_MODE : int32_t {
    SFZ_LOOP_NO_LOOP = 0,
    SFZ_LOOP_ONE_SHOT = 1,
    SFZ_LOOP_CONTINUOUS = 2,
    SFZ_LOOP_SUSTAIN = 3,
    SFZ_LOOP_NOT_SET = 4, // resolved when the sample is attached
};

enum SFZ_LOOP_TYPE : int32_t {
    SFZ_LOOP_FORWARD = 0,
    SFZ_LOOP_ALTERNATE = 1,
    SFZ_LOOP_BACKWARD = 2,
};

class SFZRegion {
public:
    // Every field at its default; the first region of the process builds the
    // shared tables.
    SFZRegion();

    double end = 4294967295.0; // frames; below 0 disables the region
    int32_t loop_mode = SFZ_LOOP_NOT_SET;
    int32_t loop_type = SFZ_LOOP_FORWARD;
    int64_t loop_start = -1; // frames; -1 = not set
    int64_t loop_end = -1;   // frames, exclusive; -1 = not set

    // Regions constructed so far in this process; never decreases.
    static std::atomic<uint64_t> regionCount;
};

} // namespace tessiv::Vexa
