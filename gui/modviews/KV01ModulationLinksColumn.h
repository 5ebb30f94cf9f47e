// One column of the modulation links table, as the builder reads it from a
// "KV01ModulationLinksColumn" element: where it sits, what kind of cell it holds, which
// key (or pair of keys) carries its value in the links text, which list resolves it
// and the rules that make its cells available.
#pragma once

#include "CGeometry.h"

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

class CFontDesc;

struct KV01ModulationLinksColumn {
    // "controltype"
    enum ControlType : std::int32_t {
        kTextEdit = 0,
        kDynamicMenu = 1,
        kNumEdit = 2,
        kDeleteRow = 3,
        kRangeSlider = 4,
        kRangeSliderEdit = 5,
        kCheckBox = 6,
        kOtherControl = 7,
    };
    // "entryType"
    enum EntryType : std::int32_t { kInteger = 0, kDouble = 1, kString = 2, kDelete = 3 };
    // Double defaults that mean "none".
    static constexpr double kNoDefault = DBL_MAX;

    CRect rect;
    std::string name;
    std::int32_t alignment = 0; // 0 left, 1 center, 2 right
    double textMargin = 0.0;
    std::int32_t controltype = kOtherControl;
    std::int32_t entryType = kInteger;
    // Integer columns (check boxes).
    std::int32_t intEntryMin = 0;
    std::int32_t intEntryMax = 0;
    std::int32_t intEntryDefault = 0;
    // Double columns.
    double entryMin = 0.0;
    double entryMax = 0.0;
    double entryDefault = kNoDefault;
    double entryDisplayScale = 1.0;
    std::string entryDisplayString;
    double entryDefaultD1 = kNoDefault;
    double entryDefaultD2 = kNoDefault;
    // The key of the value in the links text; a range column has two (low, high).
    std::string keyword;
    std::vector<std::string> keywords;
    // Columns whose availability follows this one; ordering constraints.
    std::vector<std::int32_t> colChanged;
    std::vector<std::int32_t> colLTE;
    std::vector<std::int32_t> colGTE;
    std::int32_t colAvail = -1;
    std::uint32_t colAvailFlag = 0;
    std::uint32_t colAvailExFlag = 0;
    std::uint32_t ex1ExFlag = 0;
    std::int32_t modeAvail = -1;
    // "destination", "source", "source2", "math", "func", "layers"; anything else
    // names no list.
    std::string dataSourceType;
    std::uint32_t dataSourceFilterFlag = 0;
    // Range columns' value texts; not owned, null for the table's font.
    CFontDesc* font = nullptr;

    bool isRange() const
    {
        return entryType == kDouble && (controltype == kRangeSlider || controltype == kRangeSliderEdit);
    }
    bool isCheckBox() const { return entryType == kInteger && controltype == kCheckBox; }
};
