/*
 * Puts a slot's record back to its defaults in place: the full reset runs the program reset first,
 * then clears the bank id and the preset fields.
 */
#include "SlotState.h"

void EditorSlotState::resetProgram()
{
    programIndex = -1;
    inDefaultBank = false;
    listKind = 1;
    programPath.clear();
    containerPaths.clear();
    programText.clear();
    for (ParameterInfo& info : parameterInfos)
        info.clear();
    sfzSectionCounts.fill(0.0f);
    for (vktstring& text : logicLevelTexts)
        text.clear();
    itemTexts.clear();
}

void EditorSlotState::reset()
{
    resetProgram();
    bankId = -1;
    presetNames.clear();
    presetPaths.clear();
    presetLoadsPending.clear();
}
