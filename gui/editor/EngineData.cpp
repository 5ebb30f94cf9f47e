// What the product editor does with the engine's data items, its custom data and
// the controls' set-value message.
#include "XMLGUIEditor.h"

#include "COptionMenu2.h"
#include "GUIContainer.h"
#include "Setup.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/Strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Layout of the live modulation block behind its 32-byte header: 2048 parameter
// indices, 2048 values by parameter index, then the number of valid indices.
constexpr size_t kModulationIndices = 32;
constexpr size_t kModulationValues = kModulationIndices + 2048 * 2;
constexpr size_t kModulationCount = kModulationValues + 2048 * 4;
constexpr size_t kModulationBlockSize = kModulationCount + 4;
constexpr uint32_t kModulationEntries = 2048;
// A value of exactly 2^23 means that the parameter has no modulation value.
constexpr float kNoModulation = 8388608.0f;

const char* text(const void* data) { return data ? static_cast<const char*>(data) : ""; }

// "%d" of the bank text; none, empty or not a number: -1.
int32_t bankOf(const void* extra)
{
    int bank = -1;
    if (extra && *static_cast<const char*>(extra))
        std::sscanf(static_cast<const char*>(extra), "%d", &bank);
    return bank;
}

} // namespace

void XMLGUIEditor::onEngineData(uint64_t dataId, const void* data, const void* extra)
{
    DID r = dataId;
    SlotState* state = getSlotState(dataId, &r);
    const uint16_t category = didCategory(r), index = didIndex(r);
    if (category == 1) {
        // SFZ section counts: the slot caches 16 of them; the count is the engine's int32.
        if (!state || !data || !extra)
            return;
        int32_t count = 0;
        std::memcpy(&count, extra, sizeof count);
        count = std::clamp<int32_t>(count, 0, int32_t(SlotState::kSectionCount));
        std::memcpy(state->sfzSectionCounts.data(), data, size_t(count) * sizeof(float));
        setParameters(r, state->sfzSectionCounts.data(), count);
        return;
    }
    if (category == 2) {
        if (index == 145) { // DID_KEYVELS
            notifyKeysListeners(didSlot(r), data);
        } else if (index == 146) { // DID_FILENAME
            updateFileName(r, text(data), bankOf(extra));
        } else if (index == 153) { // DID_PARAMINFOS
            if (state && data)
                updateParameterInfos(*state, r, static_cast<const ParameterInfo*>(data));
        } else if (index >= 155 && index <= 158) { // DID_LOGIC_LEVEL0..3
            if (!state)
                return;
            state->logicLevelTexts[index - 155] = text(data);
            setLabelText(r, state->logicLevelTexts[index - 155]);
        }
        return;
    }
    if (category == 5) {
        if (index == 0 && data) { // DID_EPROCESS
            int32_t mode = 0;
            std::memcpy(&mode, data, sizeof mode);
            setControlsValue(dataId, float(mode));
        } else if (index == 3) { // DID_EFILENAME
            updateFileName(r, text(data), bankOf(extra));
        }
        return;
    }
    if (category != 9)
        return;
    // The shown texts an editor rebuilt for another skin shows again.
    auto remember = [&](size_t slot, const std::string& shown) {
        setLabelText(r, shown);
        m_rememberedTexts[slot] = shown;
    };
    switch (index) {
    case 1: // DID_SCALANAME
        remember(0, getFileName(text(data)));
        break;
    case 2: // DID_VERSION
        remember(1, text(data));
        break;
    case 7: // DID_PRODUCTVERSION
        remember(2, text(data));
        break;
    case 13: // DID_WRAPPERVERSION
        remember(3, text(data));
        break;
    case 16: // DID_ENGINE_SESSION_VERSION
        remember(4, text(data));
        break;
    case 17: // DID_PRODUCT_SESSION_VERSION
        remember(5, text(data));
        break;
    case 8: // DID_PATH_USER
    case 9: // DID_PATH_CONVERTED
        setLabelText(r, text(data));
        break;
    case 3: { // DID_IO_CONFIG
        // The engine hands its input and output counts over as the text "(in,out)",
        // one output group per output.
        long long inputs = 0, outputs = 0;
        if (std::sscanf(text(data), "(%lld,%lld)", &inputs, &outputs) == 2 && outputs >= 0)
            notifyOutputCount(uint64_t(outputs));
        break;
    }
    case 4: // the bank list changed
        rebuildFileMenus();
        if (m_bankBrowser)
            rebuildBankBrowser(true);
        break;
    case 5: // the preset catalogue changed
        refillPresetMenus();
        break;
    case 11: // DID_PRODUCT_DISPLAYLANG
        if (m_setup)
            setControlsValue(dataId, float(m_setup->currentLanguage));
        break;
    case 12: // DID_PRODUCT_DISPLAYSKINVARIANT
        changeSkinVariant(dataId);
        break;
    case 14: // the engine offers expression sources
        enableModulationSourceFilter2();
        break;
    default:
        break;
    }
}

void XMLGUIEditor::updateParameterInfos(SlotState& state, DID resolved, const ParameterInfo* infos)
{
    // A slot without a program keeps no descriptors; menus waiting for names keep waiting.
    if (state.programPath.empty()) {
        for (ParameterInfo& info : state.parameterInfos)
            info.clear();
        return;
    }
    // Menus of a parameter's value names: filled once, by the first descriptors after
    // they were built.
    for (const auto& [key, menu] : pendingValueNameMenus) {
        const uint16_t i = didIndex(key);
        if (i >= SlotState::kParameterCount || !menu)
            continue;
        const char* list = infos[i].valueList;
        if (!list || !*list)
            continue;
        menu->removeAllEntries();
        auto* translator = dynamic_cast<COptionTranslator*>(menu);
        if (translator)
            translator->clearMappings();
        std::vector<vktstring> names;
        splitString(vktstring(list), "|", names);
        for (size_t k = 0; k < names.size(); ++k) {
            if (translator)
                translator->addValueMapping(int32_t(k), float(k));
            menu->addEntry(names[k], -1);
        }
    }
    pendingValueNameMenus.clear();
    // Bit 0 of the flag byte: the parameter can be MIDI-learned.
    auto markLearnable = [&] {
        for (size_t i = 0; i < SlotState::kParameterCount; ++i) {
            if (!(infos[i].flags & 0x01))
                continue;
            const auto [first, last] = controlsByDID.equal_range(makeDID(0, kActiveSlot, uint16_t(i)));
            for (auto it = first; it != last; ++it)
                it->second->setLearnable(true);
        }
    };
    for (size_t i = 0; i < SlotState::kParameterCount; ++i)
        state.parameterInfos[i] = infos[i];
    markLearnable();
    // The modulation destinations are the shown slot's parameters.
    if (didSlot(resolved) == m_activeInstrumentSlot)
        loadModulationDestinations();
    // The generic controls page, and an information page for the program's kind when
    // the GUI folder has one, unless the program names its own.
    // An information page may hold the generic page: once it is built, its container
    // gets its file too (each pass only adds entries, so this ends).
    for (int pass = 0; pass < 4; ++pass) {
        bool reload = false;
        if (m_guiContainers.count("*VEXA_CONTROLS") && !state.containerPaths.count("*VEXA_CONTROLS")) {
            state.containerPaths["*VEXA_CONTROLS"] = m_savedGuiFolder + "generic_control.xml";
            reload = true;
        }
        // "*VEXA_INFO" and its siblings "*VEXA_INFO_…" (a page's own notice): the kind's
        // "…_info.xml", "…_info_voice.xml" for "*VEXA_INFO_VOICE".
        for (const auto& [name, container] : m_guiContainers) {
            if (name.compare(0, 10, "*VEXA_INFO") != 0 || state.containerPaths.count(name))
                continue;
            std::string suffix;
            toLowerCase(name.substr(10), suffix);
            const std::string candidate = m_savedGuiFolder + (state.bankId < 1
                ? getFileExtension(state.programPath) + "_info" + suffix + ".xml" : "sfz_info" + suffix + ".xml");
            if (fileExists(candidate)) {
                state.containerPaths[name] = candidate;
                reload = true;
            }
        }
        if (!reload)
            break;
        assignContainerFiles(makeDID(didCategory(resolved), didSlot(resolved), 146), state.containerPaths);
        // The pages' controls are learnable as the others are.
        markLearnable();
    }
}

void XMLGUIEditor::onCustomData(uint64_t context, tessiv::Vexa::CustomDataClient* sender,
                                const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument)
{
    const uint16_t category = didCategory(context), index = didIndex(context);
    uint16_t slot = didSlot(context);
    if (category <= 2 || category == 9) {
        if (slot == kActiveSlot)
            slot = m_activeInstrumentSlot;
        if (category != 2 || index != 152 || slot != m_activeInstrumentSlot) // DID_CUSTOM_DATA
            return;
    } else if (category <= 5) {
        if (slot == kActiveSlot)
            slot = m_activeEffectSlot;
        if (category != 5 || index != 2 || slot != m_activeEffectSlot) // DID_ECUSTOM_DATA
            return;
    } else {
        return;
    }
    const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(key.block));
    // A client may unregister others while it is told: walk a copy, and call only
    // those still registered.
    std::vector<tessiv::Vexa::CustomDataClient*> clients;
    const auto [first, last] = m_customDataClients.equal_range(id);
    for (auto it = first; it != last; ++it)
        if (it->second != sender)
            clients.push_back(it->second);
    for (tessiv::Vexa::CustomDataClient* client : clients) {
        bool registered = false;
        const auto [from, to] = m_customDataClients.equal_range(id);
        for (auto it = from; it != to && !registered; ++it)
            registered = it->second == client;
        if (registered)
            client->onCustomData(key, kind, argument);
    }
}

void XMLGUIEditor::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t)
{
    const tessiv::Vexa::CustomData* block = key.block;
    if (!block || block->type != kModulationBlockType)
        return;
    if (kind == 1) {
        for (auto& [did, control] : controlsByDID)
            control->setModValueShown(false);
        for (auto& [did, control] : modParamDisplays)
            control->setModValueShown(false);
        return;
    }
    // Only a block long enough for its count field is read; the count and the indices
    // are bounded by the 2048 entries the block holds.
    if (kind != 2 || block->size < 0 || size_t(block->size) < kModulationBlockSize)
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    uint32_t count = 0;
    std::memcpy(&count, bytes + kModulationCount, sizeof count);
    count = std::min(count, kModulationEntries);
    bool shown = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t parameter = 0;
        std::memcpy(&parameter, bytes + kModulationIndices + 2 * i, sizeof parameter);
        if (parameter >= kModulationEntries)
            continue;
        float value = 0;
        std::memcpy(&value, bytes + kModulationValues + 4 * size_t(parameter), sizeof value);
        // Neither "no value" nor a value that is not a number shows anything.
        if (value == kNoModulation || !std::isfinite(value))
            continue;
        const auto [first, last] = controlsByDID.equal_range(makeDID(0, kActiveSlot, parameter));
        for (auto it = first; it != last; ++it) {
            it->second->setModValueShown(true);
            it->second->setModValue(value);
            shown = true;
        }
        // KV03 knobs that show this parameter as their modulation.
        const auto [from, to] = modParamDisplays.equal_range(makeDID(0, kActiveSlot, parameter));
        for (auto it = from; it != to; ++it) {
            it->second->setModValueShown(true);
            it->second->setModValue(value);
        }
    }
    if (shown)
        sendCommand(makeDID(9, m_activeInstrumentSlot, 0), "stateDirty", "", 0);
}

int32_t XMLGUIEditor::onControlMessage(CBaseObject* sender, int32_t code, const DID* did, float value)
{
    if (code != kSetValueMessage || !did)
        return XMLGUIEditorBase::onControlMessage(sender, code, did, value);
    if (auto* model = engine())
        model->setValue(resolveSlot(*did), value);
    return 0;
}
