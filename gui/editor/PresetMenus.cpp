// The preset menus at run time, the editor's value-change entry and the slot's
// loaded-file record.
#include "XMLGUIEditor.h"

#include "Setup.h"

#include <TVK/Log.h>

void XMLGUIEditor::updateFileName(DID did, const std::string& name, int32_t bankId)
{
    DID resolved = did;
    SlotState* state = getSlotState(did, &resolved);
    if (!state)
        return;
    if (name.empty()) {
        state->resetProgram();
    } else if (bankId == -1) {
        if (name != state->programPath) {
            state->resetProgram();
            state->programPath = name;
            state->bankId = -1;
        } else {
            // The same file again: its containers load afresh.
            state->containerPaths.clear();
        }
    } else {
        const FileMenuProgram* found = nullptr;
        if (m_fileMenuModel)
            for (const FileMenuProgram& program : m_fileMenuModel->programs())
                if (program.bankId == bankId && program.path == name) {
                    found = &program;
                    break;
                }
        state->resetProgram();
        if (found) {
            state->programIndex = found->programIndex;
            state->inDefaultBank = found->defaultBank;
            state->programPath = found->path;
        } else {
            logInfo("XMLGUIEditor::updateFileName *", name, "* of bank", bankId,
                    " is not available in this configuration:", bankId);
            state->programPath = name;
        }
        state->bankId = bankId;
    }
    // The slot's GUI containers come with their own element; the displays follow the slot.
    setSlotActiveMain(resolved, false);
}

void XMLGUIEditor::valueChanged(CControl* control)
{
    if (!control)
        return;
    const DID did = DID(control->getTag());
    const DID resolved = resolveSlot(did);
    const uint16_t category = didCategory(did), index = didIndex(did);
    const float value = control->getValue();
    auto is = [&](uint16_t c, uint16_t i) { return category == c && index == i; };
    if (is(5, 1) || is(2, 149)) {
        // XXX-U7 handlePresetMenu(resolved, control);
        return;
    }
    if (is(5, 3) || is(2, 146)) {
        // XXX-U7 handleFileMenu(resolved, control);
        return;
    }
    if (is(5, 4) || is(2, 148)) {
        setSlotActiveMain(resolved, true);
        return;
    }
    if (is(2, 150))
        return;
    if (is(2, 154) || is(9, 0)) {
        handleCommands(did, control);
        return;
    }
    if (is(9, 11)) {
        if (m_setup)
            m_setup->setLanguagePreference(int32_t(value));
        return;
    }
    if (is(9, 12)) {
        if (m_setup)
            m_setup->setSkinOption(int32_t(value));
        if (auto* model = engine())
            model->setValue(makeDID(8, 0, 8), 0.0f);
        return;
    }
    if (is(9, 15)) {
        setControlsValue(did, value);
        return;
    }
    // Parameter-driven view configurations and the modulation filters come with the
    // view containers and the modulation links handle.
    std::vector<CControl*> controls;
    findControls(resolved, controls);
    for (CControl* c : controls)
        c->setValue(value);
    if (auto* model = engine())
        model->setValue(resolved, value);
    control->setDirty();
}
