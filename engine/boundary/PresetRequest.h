// What a slot's preset load or save is asked to do. The engine's preset commands
// build it, and so does a product's local import of a dropped preset file; it
// lives only for the one call.
#pragma once

#include <cstdint>
#include <string>

namespace tessiv::Vexa {

struct PresetRequest {
    std::string path;
    std::string targetType;
    std::string targetName; // an element of the program, or a custom-data key
    // 0 and 0xFFFF: the whole parameter range.
    uint16_t paramLo = 0;
    uint16_t paramHi = 0xFFFF;
    int32_t behaviour = 0; // 0 only values that differ from their defaults, 1 all values
};

// A preset command's request: the number's low 32 bits hold the parameter range
// (first in bits 0-15, last in 16-31; 0 keeps the whole range), bits 32-47 the
// behaviour.
inline PresetRequest makePresetRequest(const std::string& path, const std::string& type, const std::string& target,
                                       int64_t number)
{
    PresetRequest request;
    request.path = path;
    request.targetType = type;
    request.targetName = target;
    const uint64_t bits = uint64_t(number);
    if ((bits & 0xFFFFFFFFu) != 0) {
        request.paramLo = uint16_t(bits);
        request.paramHi = uint16_t(bits >> 16);
    }
    request.behaviour = int32_t(uint16_t(bits >> 32));
    return request;
}

} // namespace tessiv::Vexa
