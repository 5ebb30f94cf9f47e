// Programs and files into slots from the browsers and the bank tree, and the slot
// lookup the editor's operations start with.
#include "XMLGUIEditor.h"

#include "BrowserContainer.h"
#include "BrowserDataSource.h"
#include "COptionMenu1Wrapper.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

// Several handlers may share one name, since handleSlotCommand walks the whole equal_range. The
// map holds plain pointers, so an entry must go before its view does; forgetViewsUnder erases
// those of the views it drops.
void XMLGUIEditor::addBrowserTarget(const std::string& name, BrowserTargetItemLoad* handler)
{
    if (handler)
        m_browserTargets.emplace(name, handler);
}

void XMLGUIEditor::itemChosen(BrowserContainer* container, const std::string& command, BrowserDataSource* source,
                              uint64_t item)
{
    // Without a container the name is empty, which sends the command to a slot instead of to
    // registered views.
    handleSlotCommand(container ? container->getBrowserName() : std::string(), command, source, item);
}

void XMLGUIEditor::handleSlotCommand(const std::string& name, const std::string& command, BrowserDataSource* source,
                                     uint64_t item)
{
    BrowserItemInfo info;
    if (source)
        source->getItemInfo(item, info);
    const auto& texts = info.texts;
    if (!name.empty()) {
        // A named browser feeds the views that registered under its name, nothing else.
        const auto [first, last] = m_browserTargets.equal_range(name);
        for (auto it = first; it != last; ++it)
            it->second->loadItem(command, texts[0], name);
        return;
    }
    DID binding = didTable.lookupDataId("DID_SLOTCOMMAND");
    // Called for its second argument: binding becomes the DID of the slot it resolves to, and
    // everything below addresses that one.
    getSlotState(binding, &binding);
    std::string sent = command, type;
    bool typed = false;
    if (command.find("load:*") != std::string::npos) {
        std::vector<vktstring> parts;
        // "load:*;abc" is sent as "load:*" with the type "abc". With any other number of parts the
        // command goes out whole and counts as untyped, so the preset bookkeeping below is
        // skipped.
        splitString(command, ";", parts);
        if (parts.size() == 2) {
            sent = parts[0];
            type = parts[1];
            typed = true;
        }
    }
    // A typed load prefers the item's second text, which is also what gets stored as the preset's
    // path; the first text is its display name and the fallback.
    const std::string& argument = typed && !texts[1].empty() ? texts[1] : texts[0];
    const bool loaded = sendCommand(binding, sent, argument, 1);
    if (!typed)
        return;
    // A preset the engine did not take leaves the menus on the one they name, and its
    // row says so.
    // A preset refused for a program this instrument lacks was read: it is not marked.
    const tessiv::Vexa::Model* model = engine();
    if (source)
        source->setItemReadable(item, loaded || (model && !model->commandRefusal().empty()));
    if (!loaded) {
        reportPresetNotLoaded(binding, texts[0], argument);
        return;
    }
    // The first preset menu of that type shows the item for its slot.
    for (const auto& [control, menuType] : presetMenuTypes) {
        if (menuType != type)
            continue;
        // The slot comes from the menu's own tag, not from binding.
        if (SlotState* state = getSlotState(DID(control->getTag()))) {
            if (!texts[1].empty())
                state->presetPaths[type] = texts[1];
            state->presetNames[type] = texts[0];
            state->presetLoadsPending.insert(type);
        }
        break;
    }
}

// Kind 1 means instrument slots and 2 effect slots; any other kind adds nothing. Indices are
// appended in ascending order without clearing the vector, so for a vector passed in empty,
// front() is the lowest free slot.
void XMLGUIEditor::getEmptySlots(int32_t kind, std::vector<uint16_t>& slots) const
{
    const SlotState* states = kind == 1 ? m_instrumentSlots.get() : kind == 2 ? m_effectSlots.get() : nullptr;
    const uint16_t count = kind == 1 ? m_instrumentSlotCount : kind == 2 ? m_effectSlotCount : 0;
    if (!states)
        return;
    for (uint16_t i = 0; i < count; ++i)
        if (states[i].programPath.empty())
            slots.push_back(i);
}

// The entry may be used only when this returns true; without a bank browser it is left untouched.
bool XMLGUIEditor::bankTreeProgram(uint64_t item, BankProgramEntry& program) const
{
    return m_bankBrowser && m_bankBrowser->getProgramEntry(item, program);
}

// Takes the lowest free slot, or replaces the active slot's program when all are taken. With
// effect slots 0 and 1 filled and 2 free, the target is makeDID(5, 2, 0), which then becomes
// active.
void XMLGUIEditor::loadIntoEmptySlot(int32_t kind, uint64_t item)
{
    BankProgramEntry program;
    if ((kind != 1 && kind != 2) || !bankTreeProgram(item, program))
        return;
    std::vector<uint16_t> empty;
    getEmptySlots(kind, empty);
    const uint16_t category = kind == 1 ? 2 : 5;
    const uint16_t count = kind == 1 ? m_instrumentSlotCount : m_effectSlotCount;
    // Zero slots also give an empty list, which would otherwise pass for a full rack and address
    // an active slot that does not exist.
    if (!count)
        return;
    if (empty.empty()) {
        const uint16_t active = kind == 1 ? m_activeInstrumentSlot : m_activeEffectSlot;
        sendCommand(makeDID(category, active, 0), "load", program.key, program.bankId);
        return;
    }
    const DID target = makeDID(category, empty.front(), 0);
    sendCommand(target, "load", program.key, program.bankId);
    setSlotActiveMain(target, true);
}

// A slot number out of range means the active slot. With four slots and slot 1 active, 7 loads
// into 1, while 3 loads into 3 and makes it active.
void XMLGUIEditor::loadIntoSlot(int32_t kind, uint16_t slot, uint64_t item)
{
    BankProgramEntry program;
    if ((kind != 1 && kind != 2) || !bankTreeProgram(item, program))
        return;
    const uint16_t category = kind == 1 ? 2 : 5;
    const uint16_t count = kind == 1 ? m_instrumentSlotCount : m_effectSlotCount;
    const uint16_t active = kind == 1 ? m_activeInstrumentSlot : m_activeEffectSlot;
    const uint16_t target = slot < count ? slot : active;
    sendCommand(makeDID(category, target, 0), "load", program.key, program.bankId);
    if (target != active)
        setSlotActiveMain(makeDID(category, target, 0), true);
}

// Tags -2, -3 and -4 are the menu's commands; other tags are looked up as entries of
// m_programList.
void XMLGUIEditor::handleFileMenu(DID did, CControl* control)
{
    auto* wrapper = dynamic_cast<OptionWrapper*>(control);
    if (!wrapper)
        return;
    const int32_t tag = wrapper->getLastTag();
    DID resolved = did;
    SlotState* state = getSlotState(did, &resolved);
    switch (tag) {
    case -3:
        handleImport(resolved);
        return;
    case -2:
        // Only a DID that has a slot state is emptied, but the menu's display is reset either way.
        if (state)
            sendCommand(resolved, "empty", "", 0);
        if (auto* menu = dynamic_cast<COptionMenu1Wrapper*>(control))
            menu->resetDisplay();
        return;
    case -4:
        logInfo("reload: ", didSlot(resolved));
        sendCommand(resolved, "reload", "", 0);
        return;
    default: {
        const BankProgramEntry* program = m_programList ? m_programList->entryFor(uint16_t(tag)) : nullptr;
        if (!program) {
            logError("Major FileMenu error1!");
            return;
        }
        sendCommand(resolved, "load", program->key, program->bankId);
    }
    }
}
