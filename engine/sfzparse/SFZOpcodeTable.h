// The region opcode table: cleaned opcode name -> the parser bound to the field or
// controller map of SFZRegion it writes. Built once at library load; lookups are by
// exact cleaned name.
#pragma once

#include "SFZParsers.h"

#include <map>
#include <memory>
#include <string>

namespace tessiv::Vexa {

using RegionParser = ParserBase<SFZRegion>;
using RegionOpcodeMap = std::map<std::string, std::unique_ptr<RegionParser>>;

// Builds the table; the library's load-time initialisation keeps one.
RegionOpcodeMap buildRegionOpcodeMap();
const RegionOpcodeMap& regionOpcodeMap();
// The parser of a cleaned name, or null.
const RegionParser* findRegionParser(const std::string& name);

} // namespace tessiv::Vexa
