// The modulation matrix as text: rows of "KEY=VALUE" pairs separated by ";", one
// row per line. Keys and values are upper-cased before they are read; nothing is
// trimmed, so a blank next to "=" makes the pair unknown. Anything malformed is
// skipped silently: the editor writes this text and a half-typed row must not hurt.
// AMOUNT, OFFSET, MIN and MAX are held to -9999 to 9999 (the widest source range).
#pragma once

#include <cstdint>
#include <string>

namespace QSB {

struct ModMatrixRow {
    std::string source;
    std::string destination;
    std::string control;
    int32_t sourceFunction = 0;
    int32_t controlFunction = 0;
    float minimum = -9999.0f;
    float maximum = 9999.0f;
    float offset = 0.0f;
    float amount = 1.0f;
    uint8_t math = 2;
    uint16_t triggerZoneMask = 0xFFFF;
};

// Reads one row (already split from the text). False when the row is dropped: no
// source, no destination, or inverted with a negative amount.
bool parseModMatrixRow(const std::string& line, ModMatrixRow& row);

int32_t parseCurveFunc(const std::string& word);
uint8_t parseModMath(const std::string& word);
// Whether the keyword is a known source, and its range where one is listed.
bool parseModSource(const std::string& keyword, bool* hasRange, float* minimum, float* maximum);

// Leading decimal digits from `pos`, saturating instead of overflowing; 0 when none.
uint64_t leadingNumber(const std::string& text, size_t pos);

} // namespace QSB
