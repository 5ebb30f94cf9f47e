// Applies the opcodes of one section to one region: the table opcodes through their
// parsers, and here the rest (sample attachment, keys, condition ranges, keyword
// values, equaliser bands, sample parameters). Problems are parse-log lines; the
// region keeps what was already set.
#pragma once

#include "SFZFile.h"

#include <string>

namespace tessiv::Vexa {

void parseRegionOpcodes(SFZFile& file, std::string& log, SFZRegion& region, const OpcodeMap& opcodes);

// Turns the region's amp_velcurve points into a curve of the file (shared by equal
// point sets); false only when no curve number is left.
bool assignAmpVelcurve(SFZFile& file, SFZRegion& region, std::string& log);

// Envelope, LFO and variable opcodes ("ampeg_", "eg", "lfo", ...). True when the
// name is one of their prefixes (handled or reported).
bool parseModulatorOpcode(SFZFile& file, std::string& log, SFZRegion& region, const std::string& name,
                          const OpcodeEntry& entry, const std::string& value);

// 440 * 2^((k - 69) / 12) for k = 0 to 255.
double noteFrequency(uint8_t note);

} // namespace tessiv::Vexa
