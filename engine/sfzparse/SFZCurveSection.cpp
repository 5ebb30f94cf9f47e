/*
 * Turns one curve section into an entry of the file's curve table. A section either names its
 * number with curve_index or takes the next one in turn, and a file may not mix the two ways. Once
 * the number is settled, the given points are read, interpolateCurve fills the gaps and
 * insertCurve takes the curve over.
 */
#include "SFZCurveTable.h"
#include "SFZSections.h"
#include "SFZValueReaders.h"

#include <TVK/Strings.h>

namespace tessiv::Vexa {

namespace {

constexpr int64_t kFirstFileCurve = 7;
constexpr int64_t kLastNumberedCurve = 254;
constexpr uint8_t kLastCurve = 255;

} // namespace

void parseCurveSection(SFZFile& file, std::string& log, const SFZSection& section, uint8_t ordinal)
{
    const std::string where = "<curve#" + std::to_string(ordinal + 1) + "> ";
    // Sections get numbers up to 254; nextFreeCurveIndex may still hand out 255 for an automatic
    // curve.
    if (file.nextCurveIndex == kLastCurve) {
        log += where + "last curve reached\n";
        return;
    }
    uint8_t number = 0;
    const auto numbered = section.opcodes.find("curve_index");
    if (numbered != section.opcodes.end()) {
        file.raiseLevel(2);
        const int64_t v = integerOrZero(numbered->second.value);
        // Tested before the cast to eight bits, where 263 would turn into 7.
        if (v < kFirstFileCurve || v > kLastNumberedCurve) {
            log += where + "curve_index out of bound:" + std::to_string(v) + ", legal:[" +
                   std::to_string(kFirstFileCurve) + ";" + std::to_string(kLastNumberedCurve) + "]\n";
            return;
        }
        number = static_cast<uint8_t>(v);
        // Set before the mixing test, so it holds even when this section is refused.
        file.indexedCurves = true;
        if (file.nextCurveIndex > kFirstFileCurve) {
            log += where + "Mix and match of indexed and non indexed curves detected\n";
            return;
        }
    } else {
        number = file.nextCurveIndex++;
        if (file.indexedCurves) {
            log += where + "Mix and match of indexed and non indexed curves detected\n";
            return;
        }
    }
    if (file.index.curves.count(number)) {
        log += where + "Curve redefinition error! :" + std::to_string(number) + "\n";
        return;
    }

    auto curve = std::make_unique<SFZCurve>();
    std::set<uint8_t> given;
    for (const auto& [name, entry] : section.opcodes) {
        std::string value;
        toLowerCase(entry.value, value);
        const uint32_t point = static_cast<uint32_t>(entry.indices.index[0]);
        // A point above 127, such as v128, is reported as a bad opcode and the rest of the section
        // still counts.
        if (name == "v&" && point <= 127) {
            curve->points[point] = readReal(value);
            given.insert(static_cast<uint8_t>(point));
        } else if (name != "curve_index") {
            log += where + " cur:" + std::to_string(number) + " bad opcode " + name + ":" + value + "\n";
        }
    }
    interpolateCurve(*curve, given);
    insertCurve(file, curve, number);
}

} // namespace tessiv::Vexa
