// Preparing sections before they are parsed: opcode names into their canonical
// form (every digit run replaced by "&", the numbers kept beside the name), and the
// sample pre-pass that turns sample values into full paths or generator names and
// collects the set of files the instrument needs.
#pragma once

#include "SFZFile.h"

#include <set>
#include <string>
#include <vector>

namespace tessiv::Vexa {

struct SourceFileSet;

// Canonical form of a name; fills index, count and cc. Fails on a fourth number, a
// controller number above 2047 or a digit run beyond 32 bits; the name then stays
// as it was, though controllers taken before the failure stay in the set.
bool normalizeOpcodeName(OpcodeIndices& indices, std::string& name, std::set<uint16_t>& controllers);

// Fills the opcode map of every section; problems go to the log.
void cleanSectionOpcodes(SFZFile& file, std::vector<SFZSection>& sections, std::string& log);

// The sample pre-pass. The set's files are keyed by final path; their load mode,
// speed and md5 come from the control section's hints.
void collectSampleFiles(SFZFile& file, std::vector<SFZSection>& sections, SourceFileSet& set);

// Wraps the section's sample value as "*<name or value>|<old value>" when the
// trigger opcode holds the trigger value.
void applySampleModeOpcode(SFZFile& file, const char* trigger, const char* value, bool useName,
                           SFZSection& section);

// The default path and the value, with forward slashes, under the file's folder
// when relative.
std::string makeSamplePath(const SFZFile& file, const std::string& value, const std::string& defaultPath);

} // namespace tessiv::Vexa
