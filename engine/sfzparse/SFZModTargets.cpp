/*
 * Holds the table of modulation target words and turns an entry into its packed code, filling
 * index placeholders from the numbers in the opcode name.
 */
#include "SFZModTargets.h"

namespace tessiv::Vexa {

ModTargetMap buildModTargetMap()
{
    struct Row {
        const char* word;
        uint8_t kind, param;
        int16_t index;
        // 0.01 turns percent into a fraction.
        double scale;
    };
    static const Row kRows[] = {
        {"amplitude", 0, 0, 0, 0.01},  {"pan", 0, 1, 0, 1.0},          {"width", 0, 2, 0, 0.01},
        {"volume", 0, 3, 0, 1.0},      {"pitch", 0, 4, 0, 1.0},        {"decim", 0, 5, 0, 0.01},
        {"bitred", 0, 6, 0, 0.01},     {"ampeg", 0, 7, 0, 0.01},       {"sample_dyn_param&", 0, 8, -1, 1.0},
        {"eq&freq", 1, 0, -1, 1.0},    {"eq&bw", 1, 1, -1, 1.0},       {"eq&gain", 1, 2, -1, 1.0},
        {"cutoff", 1, 0, 3, 1.0},      {"cutoff&", 1, 0, 4, 1.0},      {"resonance", 1, 1, 3, 1.0},
        {"resonance&", 1, 1, 4, 1.0},  {"freq_lfo&", 3, 0, -2, 1.0},   {"depth_lfo&", 3, 1, -2, 0.01},
        {"depthadd_lfo&", 3, 2, -2, 0.01}, {"var&", 4, 0, -2, 1.0},
    };
    ModTargetMap map;
    for (const Row& row : kRows)
        map.emplace(row.word, SFZModTargetEntry{{row.kind, row.param, row.index}, row.scale});
    return map;
}

const ModTargetMap& modTargetMap()
{
    // Built on the first call and then shared, so references into it stay valid.
    static const ModTargetMap map = buildModTargetMap();
    return map;
}

// Works on a copy, leaving the shared table entry as it is. For eg1_eq2gain the second number is 2
// and the placeholder -1, so the index is 1 and the code 1 + 256 * 2 + 65536 = 66049.
uint32_t resolveTarget(const SFZModTarget& target, const OpcodeIndices& indices)
{
    SFZModTarget resolved = target;
    if (target.index == -1)
        resolved.index = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(indices.index[1]) - 1u));
    else if (target.index == -2)
        resolved.index = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(indices.index[1])));
    return resolved.code();
}

} // namespace tessiv::Vexa
