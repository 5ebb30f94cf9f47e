// STAND-IN until U7
// The slot's loaded-file record as the engine reports a program or file: only the
// record itself is kept so far (a bank program by its name and bank, no lookup of the
// bank's program records, no container reload, no program menus); the preset menus are
// not refilled.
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
        return;
    }
    // A bank program: without the bank's program records the slot keeps the name and the
    // bank, so that it counts as holding a program (its descriptors and value-name menus).
    if (name != state->programPath || bankId != state->bankId) {
        state->resetProgram();
        state->programPath = name;
        state->bankId = bankId;
    }
}

void XMLGUIEditor::refillPresetMenus() {}
