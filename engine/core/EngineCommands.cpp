// Text commands from editors, widgets, vendor requests and the engine's own import.
//
// A command is (data id, text, value, number). The data id picks the slot:
// categories 0-2 an instrument slot, 3-5 an effect slot, others none. Every command
// that gets past the slot check counts as one change, also one that did nothing, so
// hosts polling the change counter see every editor action.
#include "Engine.h"

#include "HostCallbackManager.h"

#include <DatabaseManager.h>
#include <ESlotDetails.h>
#include <ISlotDetails.h>
#include <Preset.h>
#include <PresetManager.h>
#include <ProgramRequest.h>
#include <Setup.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace tessiv::Vexa {

namespace {

bool hasPrefix(const vktstring& text, const char* prefix, vktstring& word)
{
    const size_t n = std::strlen(prefix);
    if (text.compare(0, n, prefix) != 0)
        return false;
    word = text.substr(n);
    return true;
}

// The editor sends numbers as decimal text; anything else reads 0.
int32_t decimalOrZero(const vktstring& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    return int32_t(v);
}

} // namespace

void Engine::messageToViews(uint64_t dataId, const vktstring& title, const vktstring& text)
{
    const size_t count = getViewCount();
    for (size_t i = 0; i < count; ++i)
        if (View* view = getView(i))
            view->showMessage(dataId, title, text);
}

bool Engine::onCTRLCommand(uint64_t dataId, const vktstring& text, const vktstring& value, int64_t number)
{
    // The words of an earlier refusal belong to that command.
    sessionRefusal.clear();
    return runCommand(dataId, text, value, number);
}

bool Engine::runCommand(uint64_t dataId, const vktstring& text, const vktstring& value, int64_t number)
{
    const void* self = static_cast<const void*>(this);
    const uint16_t category = dataIdCategory(dataId);
    const uint16_t slotNumber = dataIdSlot(dataId);
    if (text != "stateDirty")
        logInfo(self, " Engine::onCTRLCommand (", slotNumber, ",", category, ",", dataIdIndex(dataId), ",", text, ",",
                value, ",", number, ")");

    ISlotDetails* instrument = nullptr;
    SlotBase* slot = nullptr;
    if (category <= 2) {
        if (slotNumber >= instrumentSlots.size()) {
            logError(self, "Engine::onCTRLCommand b.psl.slot:", slotNumber, " >= _maxISlots:", instrumentSlots.size());
            return false;
        }
        slot = instrument = instrumentSlots[slotNumber];
    } else if (category <= 5) {
        if (slotNumber >= effectSlots.size()) {
            logError(self, "Engine::onCTRLCommand b.psl.slot:", slotNumber, " >= _maxESlots:", effectSlots.size());
            return false;
        }
        slot = effectSlots[slotNumber];
    }

    // What the command answers: false when a load did not take its file or a save
    // wrote none, so an import or a menu can say so.
    bool done = true;
    // True when the slot took the program.
    auto loadProgram = [&](const vktstring& name, int32_t bankId) {
        ProgramRequest request;
        request.name = name;
        request.bankId = bankId;
        request.version = 0;
        if (instrument)
            return setProgram(slotNumber, request);
        std::string error;
        const bool loaded = slot->setProgram(request, error);
        if (!loaded || !error.empty())
            messageDialog(key(), "effect slot " + std::to_string(unsigned(slotNumber)) + " :", error, false);
        return loaded;
    };
    // A preset save, then the catalogue learns of a new file.
    // A failed save answers false, up to the caller of the command.
    auto savePreset = [&](const vktstring& type, const vktstring& target) {
        if (!slot)
            return;
        const bool existed = fileExists(value);
        if (!slot->savePreset(makePresetRequest(value, type, target, number))) {
            done = false;
            return;
        }
        PresetManager* presets = PresetManager::instance();
        if (presets && presets->addSavedPreset(value, !existed) && !existed)
            m_messageShare.set(ASYNCM_PRESET_LIST_DIRTY, 1);
    };
    // announce: a preset the user saved; it keeps the loaded preset's tags, and the
    // preset catalogue and the preset database learn of it.
    auto saveSession = [&](bool complete, bool announce) {
        const bool existed = fileExists(value);
        if (!saveSessionFile(value, complete, announce)) {
            done = false;
            return;
        }
        if (!announce)
            return;
        PresetManager* presets = PresetManager::instance();
        if (presets && presets->addSavedPreset(value, !existed) && !existed)
            m_messageShare.set(ASYNCM_PRESET_LIST_DIRTY, 1);
        if (DatabaseManager* database = DatabaseManager::existing())
            database->addSavedPreset(productId, value);
    };
    auto host = [&](uint32_t code, int32_t a, int32_t b) {
        if (HostCallbackManager* callbacks = HostCallbackManager::instance())
            callbacks->invoke(key(), code, nullptr, nullptr, a, b, 0, 0.0f);
    };

    // The change counter counts the command either way.
    vktstring word;
    if (text == "load:*") {
        done = importFile(dataId, value, false);
        // Whatever road loaded the preset (menu, browser, dialog, reload), the
        // browser's mark for its file follows the outcome. A file refused for what it
        // names (a program this instrument lacks) was read: it is not damaged.
        if (getFileExtension(value) == "castinex")
            if (DatabaseManager* database = DatabaseManager::existing())
                database->setPresetReadable(value, done || !sessionRefusal.empty());
    } else if (text == "load") {
        done = slot && loadProgram(value, int32_t(number));
    } else if (text == "reload") {
        if (slot)
            slot->reload();
    } else if (text == "empty") {
        if (slot) {
            ProgramRequest request;
            request.name = value;
            slot->empty(&request);
        }
    } else if (text == "load:castinep") {
        done = slot && m_setup && slot->loadPreset(m_setup->getLocalImportSettings(value));
    } else if (hasPrefix(text, "load:castinep|", word)) {
        done = slot && !word.empty() && slot->loadPreset(makePresetRequest(value, word, word, number));
    } else if (hasPrefix(text, "load:file|", word)) {
        if (slot && !word.empty())
            done = slot->loadFile(word, value);
    } else if (hasPrefix(text, "load:genericfile|", word)) {
        if (slot && !word.empty()) {
            std::string data = value;
            slot->loadGenericFile(word, data);
        }
    } else if (hasPrefix(text, "save:castinep|", word)) {
        savePreset(word, word);
    } else if (text.compare(0, 14, "savetargetasty") == 0) {
        std::vector<vktstring> parts;
        splitString(text, "$", parts);
        if (parts.size() != 3)
            return false; // malformed: not even counted
        savePreset(parts[2], parts[1]);
    } else if (text == "save_as_default:castinex") {
        saveSession(true, false);
    } else if (text == "save:castinex") {
        saveSession(verboseSerialize, true);
    } else if (hasPrefix(text, "save:file|", word) || hasPrefix(text, "save:genericfile|", word)) {
        if (slot && !word.empty()) {
            std::string data = value;
            slot->saveGenericFile(word, data);
        }
    } else if (text == "getCustomData") {
        if (slot && number != 0)
            *reinterpret_cast<CustomData**>(static_cast<uintptr_t>(number)) = slot->getCustomData(value);
    } else if (text == "dropURL") {
        dropURL(dataId, value);
    } else if (text == "dropFILE" || text == "importFILE") {
        done = importFile(dataId, value, true);
    } else if (text == "launch_url") {
        launchURL(value);
    } else if (text == "load:scl") {
        done = loadScala(value, scalaCenter);
    } else if (text == "refresh_slot") {
        if (slot)
            slot->refreshAll.store(true, std::memory_order_relaxed);
    } else if (text == "folder:user" || text == "folder:convert") {
        // The editor picks these folders itself.
    } else if (text == "viewSizeChanged") {
        host(0x2006, int32_t(number), decimalOrZero(value));
    } else if (text == "stateDirty") {
        host(0x200B, 0, 0);
    } else if (text == "fdlisteneradd") {
        host(0x200C, int32_t(number), 0);
    } else if (text == "fdlistenerremove") {
        host(0x200D, int32_t(number), 0);
    } else if (text == "timeradd") {
        host(0x200E, int32_t(number), decimalOrZero(value));
    } else if (text == "timerremove") {
        host(0x200F, int32_t(number), 0);
    } else if (text == "banklistdirty") {
        m_messageShare.set(ASYNCM_BANK_LIST_DIRTY, 1);
    }

    setValue(DID_CHANGES, this->value(DID_CHANGES) + 1.0f);
    return done;
}

bool Engine::importFile(uint64_t dataId, const vktstring& path, bool dropped)
{
    return importFileFrom(dataId, path, dropped, false);
}

bool Engine::importFile(const vktstring& path, uint16_t slot)
{
    return importFile(makeDataId(2, slot, 0x92), path, true);
}

} // namespace tessiv::Vexa
