// The effect opcode table: cleaned effect opcode name -> the parser bound to the
// SFZEffect field or controller map it writes. Built once at library load.
#pragma once

#include "SFZParsers.h"

#include <map>
#include <memory>
#include <string>

namespace tessiv::Vexa {

using EffectParser = ParserBase<SFZEffect>;
using EffectOpcodeMap = std::map<std::string, std::unique_ptr<EffectParser>>;

EffectOpcodeMap buildEffectOpcodeMap();
const EffectOpcodeMap& effectOpcodeMap();
// The parser of a cleaned name, or null.
const EffectParser* findEffectParser(const std::string& name);

} // namespace tessiv::Vexa
