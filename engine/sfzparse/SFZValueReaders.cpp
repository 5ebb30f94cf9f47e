/*
 * Turns opcode text into numbers, note keys and small mode codes, and formats values for the log.
 * The numeric readers rest on readInteger, which saturates and reports text without a number, or
 * on readReal, which turns bad text into 0. The note readers add letter names, octaves and offsets
 * on top. No function keeps state between calls; results leave by return value or reference, and
 * parseFilterType alone also acts on the file.
 */
#include "SFZValueReaders.h"

#include "SFZCurves.h"
#include "SFZFile.h"

#include <TVK/Strings.h>

#include <cctype>
#include <cmath>
#include <limits>

namespace tessiv::Vexa {

// Accepts leading space, one sign and then at least one digit; what follows the digits is ignored,
// so "12abc" reads as 12. On false, out is left untouched. A number too large still returns true,
// held at the int64 limit.
bool readInteger(const std::string& text, int64_t& out)
{
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i])))
        return false;
    // Accumulate toward the sign so that INT64_MIN is reachable.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    int64_t v = 0;
    bool saturated = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int d = text[i] - '0';
        // Once saturated, the remaining digits are passed over so that they cannot move the value
        // off the limit.
        if (saturated)
            continue;
        if (!negative) {
            // Tests before multiplying, since signed overflow is undefined. For
            // 9223372036854775808 the last step has v = 922337203685477580 and d = 8; the bound is
            // 922337203685477579, so v becomes the maximum.
            if (v > (kMax - d) / 10) {
                v = kMax;
                saturated = true;
            } else {
                v = v * 10 + d;
            }
        } else if (v < (kMin + d) / 10) {
            v = kMin;
            saturated = true;
        } else {
            v = v * 10 - d;
        }
    }
    out = v;
    return true;
}

int64_t integerOrZero(const std::string& text)
{
    int64_t v = 0;
    return readInteger(text, v) ? v : 0;
}

// Infinity and NaN count as unreadable too, so callers get a finite double in each case.
double readReal(const std::string& text)
{
    double v = 0.0;
    if (!stringToDouble(text.c_str(), &v) || !std::isfinite(v))
        return 0.0;
    return v;
}

// Drops the fraction toward zero, so -2.7 gives -2. The limits are tested first because casting a
// double outside the int64 range is undefined.
int64_t truncateSaturated(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 is exact in double; anything at or above it saturates.
    if (value >= 9223372036854775808.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// Returns -1 for no key, otherwise 0 to 127. Clamping keeps a note that the offsets push below 0
// apart from -1: "60" with an octave offset of -10 is -60 and becomes 0, while "200" becomes 127.
int32_t parseNoteValue(const std::string& value, int64_t octaveOffset, int64_t noteOffset)
{
    int64_t note = 0;
    // A signed number names no note: hikey=-1 is how a file says no key plays a region.
    if (value.empty() || value[0] == '-' || value[0] == '+' || !readNoteNumber(value, octaveOffset, noteOffset, note))
        return -1;
    return static_cast<int32_t>(note < 0 ? 0 : note > 127 ? 127 : note);
}

// Reads a number or a letter name with optional accidental and octave, then adds 12 * octaveOffset
// + noteOffset. No range is applied, and note is written only on success. "60" with offsets 1 and
// -2 gives 70.
bool readNoteNumber(const std::string& value, int64_t octaveOffset, int64_t noteOffset, int64_t& note)
{
    if (value.empty())
        return false;
    const auto offsets = [&](int64_t n) -> int64_t {
        // Saturating sums: the offsets and the read number are all at most 64 bits.
        const auto add = [](int64_t a, int64_t b) {
            int64_t r;
            if (__builtin_add_overflow(a, b, &r))
                return b < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
            return r;
        };
        const auto twelve = [](int64_t a) {
            int64_t r;
            if (__builtin_mul_overflow(a, int64_t{12}, &r))
                return a < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
            return r;
        };
        return add(add(n, twelve(octaveOffset)), noteOffset);
    };
    // A signed number is a note number too, below 0 or not.
    const bool sign = (value[0] == '-' || value[0] == '+') && value.size() > 1 &&
                      std::isdigit(static_cast<unsigned char>(value[1]));
    if (sign || std::isdigit(static_cast<unsigned char>(value[0]))) {
        int64_t n = 0;
        // The result needs no check: the condition above has already found a digit, directly or
        // after the sign.
        readInteger(value, n);
        note = offsets(n);
    } else {
        // Notes of octave 0, so "c4" is 12 + 48 = 60, "a4" is 21 + 48 = 69 and "eb3" is 16 - 1 +
        // 36 = 51.
        static constexpr int kBase[7] = {21, 23, 12, 14, 16, 17, 19}; // A..G
        const int letter = std::toupper(static_cast<unsigned char>(value[0]));
        if (letter < 'A' || letter > 'G')
            return false;
        if (value.size() < 2)
            return false;
        int64_t base = kBase[letter - 'A'];
        size_t octaveAt = 1;
        if (value[1] == '#' || value[1] == 'b') {
            base += value[1] == '#' ? 1 : -1;
            if (value.size() == 2)
                return false;
            octaveAt = 2;
        }
        int64_t octave = 0;
        // Text that is no number counts as octave 0, so "cx" gives 12, whereas a bare "c" or "c#"
        // has already failed.
        if (!readInteger(value.substr(octaveAt), octave))
            octave = 0;
        int64_t octaves;
        if (__builtin_mul_overflow(octave, int64_t{12}, &octaves))
            octaves = octave < 0 ? std::numeric_limits<int64_t>::min() / 2 : std::numeric_limits<int64_t>::max() / 2;
        note = offsets(base + octaves);
    }
    return true;
}

// The section index counts from 0 and is printed from 1. Nothing separates kind from name, so kind
// must bring its own trailing space.
void logOpcode(std::string& log, const char* kind, uint64_t section, const std::string& name,
               const std::string& value)
{
    log += "<#" + std::to_string(section + 1) + "> " + kind + name + "=" + value + "\n";
}

// Matches the whole word, case included. "lpf_4p" sets type 5 and raises the file's level with 1;
// an unknown word is logged and leaves type and level alone.
void parseFilterType(std::string& log, int32_t& type, const std::string& name, const std::string& value,
                     SFZFile& file, uint64_t section)
{
    struct Word {
        const char* word;
        int32_t type;
        int32_t level;
    };
    static constexpr Word kTypes[] = {
        {"peq", 0, 2},     {"lsh", 1, 2},     {"hsh", 2, 2},     {"lpf_1p", 3, 0},  {"lpf_2p", 4, 0},
        {"lpf_4p", 5, 1},  {"lpf_6p", 6, 1},  {"hpf_1p", 7, 0},  {"hpf_2p", 8, 0},  {"hpf_4p", 9, 1},
        {"hpf_6p", 10, 1}, {"bpf_1p", 11, 1}, {"bpf_2p", 12, 0}, {"brf_1p", 13, 1}, {"brf_2p", 14, 0},
        {"apf_1p", 15, 1}, {"spl_2p", 16, 1}, {"comb", 17, 1},   {"pink", 18, 1},
    };
    for (const Word& w : kTypes)
        if (value == w.word) {
            type = w.type;
            file.raiseLevel(w.level);
            return;
        }
    logUnknown(log, section, name, value);
}

void parseFilterMode(std::string& log, int32_t& mode, const std::string& name, const std::string& value,
                     uint64_t section)
{
    if (value == "cent" || value == "cents")
        mode = 0;
    else if (value == "hertz" || value == "hz")
        mode = 1;
    else
        logUnknown(log, section, name, value);
}

// Unlike parseFilterMode, other words leave mode unchanged without a log line.
void parseCombineMode(const std::string& value, int32_t& mode)
{
    if (value == "add")
        mode = 0;
    else if (value == "mult")
        mode = 1;
}

void parseByteValue(const std::string& value, uint8_t& out) { out = lowByte(integerOrZero(value)); }

// The mask wraps the index into 0 to 127: 128 reads entry 0 and -1 reads entry 127. Text without a
// number gives 0 without using the table.
void parseLowControllerValue(const std::string& value, float& out)
{
    int64_t v = 0;
    out = readInteger(value, v) ? static_cast<float>(fractionTable[static_cast<uint64_t>(v) & 127u]) : 0.0f;
}

// Takes the entry one past the value, so 127 reads entry 128. The sum is unsigned, so it wraps
// even at the int64 maximum; 255 and -1 both land on entry 0.
void parseHighControllerValue(const std::string& value, float& out)
{
    int64_t v = 0;
    out = readInteger(value, v) ? static_cast<float>(fractionTable[(static_cast<uint64_t>(v) + 1u) & 255u]) : 0.0f;
}

void parseFloatValue(const std::string& value, float& out) { out = static_cast<float>(readReal(value)); }

// The largest uint32 prints as "MAX"; checkGroup uses this for both sides of its messages.
std::string formatCount(uint32_t value) { return value == 0xFFFFFFFFu ? std::string("MAX") : std::to_string(value); }

float parsePlainValue(const std::string& value) { return static_cast<float>(readReal(value)); }

// "50" gives 0.5; the scaling is done in double before narrowing to float.
float parsePercentValue(const std::string& value) { return static_cast<float>(readReal(value) * 0.01); }

} // namespace tessiv::Vexa
