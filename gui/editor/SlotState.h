// What the product editor knows of one instrument or effect slot, independent of the
// views built at the moment: the loaded program, the GUI files of the slot's
// containers, the preset names and paths by target, the slot's parameter
// descriptors, the last SFZ section counts, the logic-level texts and texts by
// number. One record per slot, made once with the editor and never copied whole
// (it holds 2048 descriptors).
#pragma once

#include <TVK/ParameterInfo.h>
#include <TVK/Strings.h>

#include <array>
#include <cstdint>
#include <map>
#include <set>

struct EditorSlotState {
    static constexpr size_t kParameterCount = 2048;
    static constexpr size_t kSectionCount = 16;

    // The program record: the same fields, in the same order, as a file-menu entry.
    int32_t programIndex = -1;
    int32_t bankId = -1;
    bool inDefaultBank = false;
    int32_t listKind = 1;
    vktstring programPath;
    std::map<vktstring, vktstring> containerPaths;
    vktstring programText;

    std::map<vktstring, vktstring> presetNames;
    std::map<vktstring, vktstring> presetPaths;
    // Whole-instrument preset targets whose own load still awaits the slot's program
    // notice: that notice keeps the preset's name instead of the program's.
    std::set<vktstring> presetLoadsPending;
    std::array<ParameterInfo, kParameterCount> parameterInfos;
    std::array<float, kSectionCount> sfzSectionCounts{};
    std::array<vktstring, 4> logicLevelTexts;
    std::map<int32_t, vktstring> itemTexts;

    EditorSlotState() = default;
    EditorSlotState(const EditorSlotState&) = delete;
    EditorSlotState& operator=(const EditorSlotState&) = delete;

    // Every field back to its default.
    void reset();
    // The program record alone back to its default, the bank id kept; the slot's
    // descriptors and lists go with it.
    void resetProgram();
};
