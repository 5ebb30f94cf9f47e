// The file's own curves (numbers 7 to 255): filling a curve between its given
// points, adding it to the file's table, and the number the next automatic curve
// takes.
#pragma once

#include "SFZFile.h"

#include <memory>
#include <optional>
#include <set>

namespace tessiv::Vexa {

// Linear between neighbouring given points; outside them 0; one point fills all.
void interpolateCurve(SFZCurve& curve, const std::set<uint8_t>& given);
// False (and an error line) when the number is taken; the caller keeps the curve then.
bool insertCurve(SFZFile& file, std::unique_ptr<SFZCurve>& curve, uint8_t number);
// 7 for an empty table, else the largest number + 1; none after 255.
std::optional<uint8_t> nextFreeCurveIndex(const SFZFile& file);

} // namespace tessiv::Vexa
