// STAND-IN until U7
// The slot's loaded-file record as the engine reports a program or file: only the
// record itself is kept so far (no bank lookup, no container reload, no program
// menus); the preset menus are not refilled.
#include "XMLGUIEditor.h"

void XMLGUIEditor::updateFileName(DID did, const std::string& name, int32_t bankId)
{
    SlotState* state = getSlotState(did);
    if (!state)
        return;
    if (name.empty()) {
        state->resetProgram();
        return;
    }
    if (bankId == -1) {
        if (name != state->programPath) {
            state->resetProgram();
            state->programPath = name;
            state->bankId = -1;
        } else {
            state->containerPaths.clear();
        }
    }
}

void XMLGUIEditor::refillPresetMenus() {}
