/*
 * Fills and stores the file's curves: interpolateCurve completes the points, insertCurve hands the
 * curve to the file's table, and nextFreeCurveIndex looks at that table for the next number.
 */
#include "SFZCurveTable.h"

#include <TVK/Log.h>

#include <vector>

namespace tessiv::Vexa {

void interpolateCurve(SFZCurve& curve, const std::set<uint8_t>& given)
{
    if (given.empty()) {
        for (double& p : curve.points)
            p = 0.0;
        return;
    }
    if (given.size() == 1) {
        const double v = curve.points[*given.begin() & 127];
        for (double& p : curve.points)
            p = v;
        return;
    }
    const std::vector<uint8_t> at(given.begin(), given.end());
    for (size_t k = 0; k + 1 < at.size(); ++k) {
        const int i0 = at[k] & 127;
        const int i1 = at[k + 1] & 127;
        const double a = curve.points[i0];
        // The set is sorted and its numbers must be below 128, so i1 is above i0 and the divisor
        // is not zero.
        const double step = (curve.points[i1] - a) / (i1 - i0);
        double v = a;
        // Points 0 and 4 with values 0 and 1 give 0, 0.25, 0.5, 0.75; point 4 keeps its own value.
        for (int i = i0; i < i1; ++i) {
            curve.points[i] = v;
            v += step;
        }
    }
}

bool insertCurve(SFZFile& file, std::unique_ptr<SFZCurve>& curve, uint8_t number)
{
    if (file.index.curves.count(number)) {
        logError("insertCurve curve ", static_cast<int>(number), " duplicate!!!!");
        return false;
    }
    logInfo("insertCurve curve ", static_cast<int>(number), " adr:", static_cast<const void*>(curve.get()));
    file.index.curves.emplace(number, std::move(curve));
    return true;
}

std::optional<uint8_t> nextFreeCurveIndex(const SFZFile& file)
{
    if (file.index.curves.empty())
        return uint8_t{7};
    const uint8_t largest = file.index.curves.rbegin()->first;
    if (largest == 255)
        return std::nullopt;
    // Gaps are not refilled: 7 and 20 lead to 21.
    return static_cast<uint8_t>(largest + 1);
}

} // namespace tessiv::Vexa
