// Sections of a preprocessed SFZ text: splitting the text at its headers, and the
// parsers that turn each kind of section into regions, curves, control values and
// effects.
#pragma once

#include "SFZFile.h"

#include <string>
#include <vector>

namespace tessiv::Vexa {

class SFZLoadContext;

// Far above any real instrument (the largest hold a few tens of thousands); a text
// cut into more sections fails the load. Each region costs some 5 kB once parsed,
// so a million one-line regions would take gigabytes.
inline constexpr size_t kMaxSections = 65536;
// The parse log stops growing here, with one closing line.
inline constexpr size_t kMaxParseLogBytes = 256 * 1024;
extern const char* const kParseLogFull;

// Appends `part` while the log has room; what does not fit is dropped, ended by
// kParseLogFull once.
void appendBounded(std::string& log, const std::string& part);
// Each line that comes again is kept once, where it first came, with " (N more)";
// a fan-out of includes or regions would otherwise say the same thing thousands of times.
std::string countRepeatedLines(const std::string& text);

// Cuts the text at every "<header>"; a header holding another "<" is logged and
// skipped. A "<" without a later ">" ends the text, with a line in `notes`. More than
// kMaxSections sections leave none and a log line.
void splitSections(const std::string& text, std::vector<SFZSection>& sections, std::string& log,
                   std::string* notes = nullptr);

// Every section in file order, with global, master and group templates; a
// progress report for long files.
void parseSections(SFZFile& file, const std::vector<SFZSection>& sections, std::string& log,
                   SFZLoadContext& context);

// Builds one <region> from the group template and enters it into the indexes; a
// region without a source is dropped once its keyswitch data has counted.
void parseRegionSection(SFZFile& file, std::string& log, const OpcodeMap& opcodes, const SFZRegion& groupTemplate);

enum class SFZEffectKind { Effect, Midi };

// `ordinal`: earlier sections of the same kind.
void parseEffectSection(SFZFile& file, std::string& log, const SFZSection& section, SFZEffectKind kind,
                        uint64_t ordinal);
void parseCurveSection(SFZFile& file, std::string& log, const SFZSection& section, uint8_t ordinal);
void parseControlSection(SFZFile& file, std::string& log, const SFZSection& section, uint64_t ordinal);
// The crossfade-controller checks of a region that has crossfade controllers; false
// when a range was inverted (the region then gets no crossfade at all).
bool checkCrossfadeControllers(SFZFile& file, SFZRegion& region, std::string& log);

} // namespace tessiv::Vexa
