// STAND-IN until B3: the plain record the graph reads.
//
// One preset in memory: its targets by name and the parameter range it replaces
// (first 0 or last 0xFFFF means all parameters). Plain record; reading and writing
// preset files joins it here.
#pragma once

#include "SerialTarget.h"

#include <cstdint>
#include <map>
#include <string>

namespace tessiv::Vexa {

class Preset {
public:
    std::map<std::string, SerialTarget> targets;
    std::string target; // the request's target text
    uint16_t firstParameter = 0;
    uint16_t lastParameter = 0xFFFF;
};

} // namespace tessiv::Vexa
