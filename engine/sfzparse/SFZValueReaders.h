// The small readers that turn opcode value texts into numbers. Every integer is
// read as a saturated 64-bit value and every real must be finite, so no hostile
// value reaches an undefined conversion; narrower fields then keep the low bits.
#pragma once

#include <cstdint>
#include <string>

namespace tessiv::Vexa {

// Optional leading white space and sign, then digits; text after them is ignored.
// False when no digit follows. Values beyond 64 bits saturate.
bool readInteger(const std::string& text, int64_t& out);
// readInteger's value, 0 when unreadable.
int64_t integerOrZero(const std::string& text);
// The whole text as a finite number (either separator), else 0.
double readReal(const std::string& text);
// Truncation toward zero that saturates at the 64-bit range; NaN gives 0.
int64_t truncateSaturated(double value);
// The low bits of a 64-bit value.
inline uint8_t lowByte(int64_t v) { return static_cast<uint8_t>(static_cast<uint64_t>(v) & 0xFFu); }
inline uint32_t low32(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }

// A note number or name ("c4", "D#4", "Bb3") plus 12 * octaves + notes, clamped to
// 0..127; -1 when the text is no note.
int32_t parseNoteValue(const std::string& value, int64_t octaveOffset, int64_t noteOffset);
// The same note before clamping, a signed number included; false when the text is no note.
bool readNoteNumber(const std::string& value, int64_t octaveOffset, int64_t noteOffset, int64_t& note);

class SFZFile;

// Filter type and unit words; an unknown word keeps the field and is logged.
void parseFilterType(std::string& log, int32_t& type, const std::string& name, const std::string& value,
                     SFZFile& file, uint64_t section);
void parseFilterMode(std::string& log, int32_t& mode, const std::string& name, const std::string& value,
                     uint64_t section);
// "add" 0, "mult" 1; other words keep the mode.
void parseCombineMode(const std::string& value, int32_t& mode);
void parseByteValue(const std::string& value, uint8_t& out);
// Controller bounds as fractions: v/127 (v & 127) and (v + 1)/127 ((v + 1) & 255).
void parseLowControllerValue(const std::string& value, float& out);
void parseHighControllerValue(const std::string& value, float& out);
void parseFloatValue(const std::string& value, float& out);
// "MAX" for the all-ones value.
std::string formatCount(uint32_t value);

// The two value conversions of the controller maps.
float parsePlainValue(const std::string& value);
float parsePercentValue(const std::string& value);

// The parse-log lines of region opcodes: "<#" + section + 1 + "> " + kind + ...
void logOpcode(std::string& log, const char* kind, uint64_t section, const std::string& name,
               const std::string& value);
inline void logUnknown(std::string& log, uint64_t section, const std::string& name, const std::string& value)
{
    logOpcode(log, "Unknown Opcode: ", section, name, value);
}

} // namespace tessiv::Vexa
