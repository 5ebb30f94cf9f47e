// The words by which envelope, LFO and variable opcodes name what they modulate
// (eg1_pitch, lfo2_cutoff2, var1_eq2gain): each maps to a target code and the
// factor that turns the opcode's value into a stored depth.
#pragma once

#include "SFZFile.h"

#include <cstdint>
#include <map>
#include <string>

namespace tessiv::Vexa {

// Packed as kind + 256 * param + 65536 * index (index as 16-bit two's complement).
struct SFZModTarget {
    uint8_t kind = 0;  // 0 voice, 1 filter unit, 2 envelope, 3 LFO, 4 variable
    uint8_t param = 0;
    int16_t index = 0; // -1: the opcode's second number - 1; -2: that number

    uint32_t code() const
    {
        return kind | static_cast<uint32_t>(param) << 8 | static_cast<uint32_t>(static_cast<uint16_t>(index)) << 16;
    }
};

inline constexpr uint32_t kTargetVolume = 768;
inline constexpr uint32_t kTargetPitch = 1024;
inline constexpr uint32_t kTargetCutoff = 196609; // filter 1

struct SFZModTargetEntry {
    SFZModTarget target;
    double scale = 1.0;
};

// Target word in its cleaned form ("eq&freq") -> entry.
using ModTargetMap = std::map<std::string, SFZModTargetEntry>;

ModTargetMap buildModTargetMap();
const ModTargetMap& modTargetMap();

// The entry's code with its index placeholder taken from the opcode's numbers.
uint32_t resolveTarget(const SFZModTarget& target, const OpcodeIndices& indices);

} // namespace tessiv::Vexa
