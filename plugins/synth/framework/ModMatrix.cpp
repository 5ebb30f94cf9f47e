/*
 * Reads one row of modulation-matrix text into a ModMatrixRow and translates the keywords it
 * contains into numeric codes. parseModMatrixRow resets the row, splits it at ";" and "=", and
 * passes upper-cased values to the small parsers, which compare words exactly and so depend on
 * that upper-casing. Source, control and destination stay as text in the row. parseModSource is a
 * separate lookup for such a source word, and the row reader does not call it, so an unknown
 * source does not make a row fail here.
 */
#include "ModMatrix.h"

#include <TVK/OutsideValue.h>
#include <TVK/Strings.h>

#include <cctype>
#include <cstring>
#include <vector>

namespace QSB {

// A `pos` at or past the end simply gives 0, and reading stops at the first non-digit, so "12AB"
// gives 12. Because n is capped after each digit, n * 10 + 9 always fits in 64 bits, however long
// the text is.
uint64_t leadingNumber(const std::string& text, size_t pos)
{
    // Saturates well above every count it is compared with or reduced from.
    constexpr uint64_t kCap = 0xFFFFFFFFull;
    uint64_t n = 0;
    // The cast matters: std::isdigit is undefined for a negative char, which a byte above 127 can
    // be.
    for (size_t i = pos; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        n = n * 10 + static_cast<uint64_t>(text[i] - '0');
        if (n > kCap)
            n = kCap;
    }
    return n;
}

// The position in the table plus one is the code shapeValue switches on, so the words must stay in
// that order: "SQUARED" is at index 1 and gives 2, which is x * x. An unknown word gives 0, the
// identity curve.
int32_t parseCurveFunc(const std::string& word)
{
    static const char* const kWords[] = {"LINEAR_INV", "SQUARED", "SQUARED_INV", "CUBE", "CUBE_INV",
                                         "SQRT", "SQRT_INV", "SWITCH", "SWITCH_INV"};
    for (int32_t i = 0; i < 9; ++i)
        if (word == kWords[i])
            return i + 1;
    return 0;
}

// The results are the ModMath values, and a word not listed falls back to 2, MathOffset, which is
// also the default of a row.
uint8_t parseModMath(const std::string& word)
{
    if (word == "REPLACE")
        return 1;
    if (word == "ACCUM")
        return 4;
    if (word == "SCALE")
        return 8;
    return 2;
}

// Each output pointer may be null. For a source listed without a range, such as POLYAFT, only
// hasRange is written and the caller's minimum and maximum keep their old contents; for an unknown
// keyword nothing is written.
bool parseModSource(const std::string& keyword, bool* hasRange, float* minimum, float* maximum)
{
    struct Entry { const char* word; bool ranged; float lo, hi; };
    static const Entry kEntries[] = {
        {"PB", true, -1, 1}, {"PB_POS", true, 0, 1}, {"PB_NEG", true, 0, 1}, {"CP", true, 0, 1},
        {"PC", true, 0, 127}, {"POLYAFT", false, 0, 0}, {"POLYALT", false, 0, 0}, {"MONOALT", false, 0, 0},
        {"POLYKT", true, -127, 127}, {"MONOKT", true, -127, 127}, {"POLYKEY", true, 0, 127},
        {"MONOKEY", true, 0, 127}, {"POLYVEL", true, 0, 1}, {"MONOVEL", true, 0, 1}, {"POLYRAND", true, 0, 1},
        {"MONORAND", true, 0, 1}, {"EXP_VOLUME", true, 0, 1}, {"EXP_PAN", true, 0, 1},
        {"EXP_TUNING", true, 0, 1}, {"EXP_VIBRATO", true, 0, 1}, {"EXP_EXPRESSION", true, 0, 1},
        {"EXP_BRIGHTNESS", true, 0, 1}, {"EXP_PRESSURE", true, 0, 1}, {"EXP_EXTRA", true, 0, 1},
        {"MPE_PB", true, -1, 1}, {"MPE_CP", true, 0, 1}, {"MPE_CC74", true, 0, 1},
    };
    const Entry* hit = nullptr;
    Entry prefixed{nullptr, true, 0, 0};
    for (const auto& e : kEntries)
        if (keyword == e.word)
            hit = &e;
    // CC and STEP are matched by prefix, since a number may follow: "CC74" gets 0 to 1 and "STEP2"
    // gets -128 to 127. This comes after the exact search, so a table entry wins.
    if (!hit && keyword.compare(0, 2, "CC") == 0) {
        prefixed = {"CC", true, 0, 1};
        hit = &prefixed;
    }
    if (!hit && keyword.compare(0, 4, "STEP") == 0) {
        prefixed = {"STEP", true, -128, 127};
        hit = &prefixed;
    }
    if (!hit)
        return false;
    if (hasRange)
        *hasRange = hit->ranged;
    if (hit->ranged) {
        if (minimum)
            *minimum = hit->lo;
        if (maximum)
            *maximum = hit->hi;
    }
    return true;
}

namespace {

// A number of the row through the one reader of outside numbers, held to the matrix's
// widest range: the text is saved with a session, so "1e39" must not become an infinity.
// One that is no number leaves the field as it is, silently like any half-typed pair.
void readNumber(const std::string& text, float& out)
{
    out = float(tessiv::readOutsideValue(text.c_str(), {-9999.0, 9999.0, double(out)}).value);
}

} // namespace

// The row is overwritten even when the result is false, so a caller must not use it then. When a
// key appears twice, the later pair wins.
bool parseModMatrixRow(const std::string& line, ModMatrixRow& row)
{
    row = ModMatrixRow();
    bool inverted = false;
    std::vector<std::string> pairs;
    splitString(line, std::string(";"), pairs);
    std::vector<std::string> kv;
    std::string upper;
    for (const auto& pair : pairs) {
        if (pair.empty())
            continue;
        toUpperCase(pair, upper);
        kv.clear();
        splitString(upper, std::string("="), kv);
        if (kv.size() != 2)
            continue;
        const std::string& key = kv[0];
        const std::string& value = kv[1];
        // Unknown keys fall through this chain without effect. TRIGGER_ZONE=3 leaves just bit 3
        // set, a mask of 8, while a row without that key keeps all sixteen bits.
        if (key == "SOURCE")
            row.source = value;
        else if (key == "SOURCE_FUNC")
            row.sourceFunction = parseCurveFunc(value);
        else if (key == "DESTINATION")
            row.destination = value;
        else if (key == "MATH")
            row.math = parseModMath(value);
        else if (key == "CONTROL")
            row.control = value;
        else if (key == "CONTROL_FUNC")
            row.controlFunction = parseCurveFunc(value);
        else if (key == "AMOUNT")
            readNumber(value, row.amount);
        else if (key == "OFFSET")
            readNumber(value, row.offset);
        else if (key == "MIN")
            readNumber(value, row.minimum);
        else if (key == "MAX")
            readNumber(value, row.maximum);
        else if (key == "INV")
            inverted = value == "1";
        else if (key == "TRIGGER_ZONE")
            row.triggerZoneMask = static_cast<uint16_t>(1u << (leadingNumber(value, 0) % 32));
    }
    if (row.source.empty() || row.destination.empty())
        return false;
    // The sign is applied after the loop so that the order of INV and AMOUNT does not matter:
    // "INV=1;AMOUNT=0.5" and "AMOUNT=0.5;INV=1" both end at -0.5.
    if (inverted) {
        if (row.amount < 0.0f)
            return false;
        row.amount = -row.amount;
    }
    return true;
}

} // namespace QSB
