// The engine's data interface toward its editors: values set by data id, parameter
// gestures for the host, the complete and incremental view refresh, and the GUI
// state kept for the session while no view holds it.
#include "Engine.h"
#include "RelaxedValue.h"

#include "HostCallbackManager.h"

#include <BankManager.h>
#include <BoundaryRecords.h>
#include <ESlotDetails.h>
#include <ISlotDetails.h>
#include <SessionValue.h>
#include <Setup.h>

#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace tessiv::Vexa {

namespace {

constexpr uint16_t kNoSlot = 0xFFFF;
// Instrument settings a view may set directly; from here on the slot keeps its own.
constexpr uint16_t kKeyboardGUI = 144;
constexpr uint16_t kEffectProcess = 0;

// Views send floats; whole settings take them truncated. Values no int32 holds
// (and NaN) would make the conversion undefined, so they saturate.
int32_t truncated(float value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(value);
}

void push(View* view, uint16_t index, const vktstring& text)
{
    view->onEngineData(makeDataId(9, kNoSlot, index), text.c_str(), "");
}

void notify(View* view, uint16_t index) { view->onEngineData(makeDataId(9, kNoSlot, index), "", ""); }

vktstring versionText(double thousandths)
{
    char text[32];
    std::snprintf(text, sizeof text, "%1.3f", thousandths / 1000.0);
    return text;
}

} // namespace

// ---- values ---------------------------------------------------------------------

float Engine::setValue(uint64_t dataId, float v)
{
    const uint16_t category = dataIdCategory(dataId);
    const uint16_t slot = dataIdSlot(dataId);
    const uint16_t index = dataIdIndex(dataId);
    switch (category) {
    case 0:
    case 3:
        setParameterFromView(dataId, v);
        break;
    case 2:
        setSlotSettingFromView(slot, index, v);
        break;
    case 5:
        if (index == kEffectProcess && slot < kMaxEffectSlots && slot < effectSlots.size())
            effectSlots[slot]->setBypassed(truncated(v));
        break;
    case 8:
        setEngineSettingFromView(index, v);
        break;
    default:
        break;
    }
    const float n = value(DID_CHANGES) + 1.0f;
    setValue(DID_CHANGES, n);
    return n;
}

const ParameterInfo* Engine::automatedParameter(uint64_t dataId, uint16_t& hostNumber) const
{
    const uint16_t category = dataIdCategory(dataId);
    const uint16_t slot = dataIdSlot(dataId);
    const uint16_t index = dataIdIndex(dataId);
    const SlotBase* owner = nullptr;
    if (category == 0 && automationLevel == 0 && slot < instrumentSlots.size())
        owner = instrumentSlots[slot];
    else if (category == 3 && automationLevel == 3 && slot < effectSlots.size())
        owner = effectSlots[slot];
    if (!owner || int32_t(slot) != automationSlot)
        return nullptr;
    const HostParameterTables* tables = owner->hostTables();
    if (!tables || index >= tables->infos.size())
        return nullptr;
    const ParameterInfo* info = &tables->infos[index];
    const char* name = info->name;
    if (!name || !*name || !owner->internalToHostParameter(index, hostNumber))
        return nullptr;
    return info;
}

void Engine::setParameterFromView(uint64_t dataId, float v)
{
    const uint16_t category = dataIdCategory(dataId);
    uint16_t host = 0;
    if (const ParameterInfo* info = automatedParameter(dataId, host))
        if (HostCallbackManager* callbacks = HostCallbackManager::instance())
            callbacks->invoke(key(), 0x2003, info, nullptr, 0, host, 2, v);

    m_midiShare.push(AsyncAddress{0, dataIdIndex(dataId), dataIdSlot(dataId), category}, 0xB0, v);

    // With the host's audio stopped nothing would drain the share: apply it here.
    double now = 0.0;
    getTimeSeconds(now);
    const double rate = m_audio.sampleRate > 0.0 ? m_audio.sampleRate : 44100.0;
    const double idle = category == 0 ? 2.0 * double(m_hostMaxBlockSize) / rate : 1.0;
    if (now - m_lastProcessTime.load(std::memory_order_relaxed) > idle) {
        EngineProcessRecord record{};
        record.version = 2;
        process(record);
    }
}

void Engine::setSlotSettingFromView(uint16_t slot, uint16_t index, float v)
{
    // Only a real instrument slot has settings; "none" (0xFFFF) included.
    if (slot == kNoSlot || slot >= instrumentSlots.size())
        return;
    const double rate = m_audio.sampleRate;
    if (index < kKeyboardGUI) {
        // A view's value is held as a document's is: a send of 1000 is +12 dB.
        v = instrumentSlots[slot]->heldSetting(index, "view setting " + std::to_string(index), v);
        instrumentSlots[slot]->setSetting(index, v, rate);
        if (index != SettingSolo)
            return;
        bool anySolo = v != 0.0f;
        if (!anySolo)
            for (size_t i = 0; i < instrumentSlots.size(); ++i)
                if (i != slot && instrumentSlots[i]->settingValue(SettingSolo) != 0.0f)
                    return;
        for (ISlotDetails* s : instrumentSlots)
            s->setSetting(SettingSoloOther, anySolo ? 1.0f : 0.0f, rate);
    } else if (index == kKeyboardGUI) {
        const AsyncAddress address{0, index, slot, 2};
        m_midiShare.push(address, 0xD0, 0.0f);
        m_midiShare.push(address, 0x90, v);
    }
}

void Engine::setEngineSettingFromView(uint16_t index, float v)
{
    logInfo("DID_LVL_ENGINE_SETTING: ", index, "=", v);
    const int32_t whole = truncated(v);
    switch (index) {
    case 0:
        streaming = whole;
        break;
    case 1:
        quality = whole;
        break;
    case 2:
        logWarning("Deprecated use of DID_GLOBALPOLY detected, sending value to all DID_SLOTPOLY");
        globalPolyphony = std::max(whole, 0);
        for (ISlotDetails* slot : instrumentSlots) {
            slot->setSetting(SettingPolyphony, slot->heldSetting(SettingPolyphony, "view poly", v),
                             m_audio.sampleRate);
        }
        break;
    case 3: {
        globalTuning = float(heldSessionValue("view globalTuning", v, kGlobalTuningRange));
        break;
    }
    case 4:
        loadScala(scalaFile, uint8_t(whole));
        break;
    case 5:
        setMaxRAM(uint64_t(std::max(whole, 0)));
        break;
    case 6:
        relaxedStore(midiOutMode, whole);
        break;
    case 7:
        relaxedStore(automationSlot, whole);
        requestFullRefresh();
        break;
    case 8:
        relaxedStore(automationLevel, whole);
        requestFullRefresh();
        break;
    case 9:
        relaxedStore(liveMode, whole);
        break;
    case 10:
        if (BankManager* banks = BankManager::instance())
            banks->setImportThirdPartySFZ(whole);
        break;
    case 11:
        mtsActive = whole;
        setMTSActive(v > 0.0f);
        break;
    default:
        break;
    }
    m_messageShare.set(ASYNCM_SPARAMS_DIRTY, 1);
}

void Engine::beginEdit(uint64_t dataId)
{
    uint16_t host = 0;
    if (const ParameterInfo* info = automatedParameter(dataId, host))
        if (HostCallbackManager* callbacks = HostCallbackManager::instance())
            callbacks->invoke(key(), 0x2007, info, nullptr, 0, host, 0, 0.0f);
}

void Engine::endEdit(uint64_t dataId)
{
    uint16_t host = 0;
    if (const ParameterInfo* info = automatedParameter(dataId, host))
        if (HostCallbackManager* callbacks = HostCallbackManager::instance())
            callbacks->invoke(key(), 0x2008, info, nullptr, 0, host, 0, 0.0f);
}

// ---- views ----------------------------------------------------------------------

bool Engine::removeView(View* view)
{
    // The view's last state outlives it: a session saved with no editor open keeps it.
    auto element = std::make_unique<TiXmlElement>("GUI");
    if (view)
        view->writeState(element.get(), 0);
    // One that goes without its window leaves the state it last had.
    if (!element->FirstAttribute() && !element->FirstChild() && m_viewsMutex.lock()) {
        if (m_lastViewState)
            *element = *m_lastViewState;
        m_viewsMutex.unlock();
    }
    m_keptGUIElement = std::move(element);
    return Model::removeView(view);
}

void Engine::writeViewStates(TiXmlElement* element, int32_t partial)
{
    if (!element || !m_viewsMutex.lock())
        return;
    for (const ViewEntry& entry : m_views)
        entry.view->writeState(element, partial);
    // An editor without its window (being built, or rebuilt after a load) writes
    // nothing: the state it was last handed or last wrote stands for it, so a save
    // taken in that moment keeps its page and panels.
    if (element->FirstAttribute() || element->FirstChild()) {
        if (!partial)
            m_lastViewState.reset(static_cast<TiXmlElement*>(element->Clone()));
    } else if (m_lastViewState && !m_views.empty()) {
        *element = *m_lastViewState;
    }
    m_viewsMutex.unlock();
}

bool Engine::serializeView(TiXmlElement* parent, bool partial)
{
    if (!parent)
        return true;
    if (m_keptGUIElement) {
        logInfo("Engine::serializeView adding cached view contents");
        parent->InsertEndChild(*m_keptGUIElement);
        return true;
    }
    logInfo("Engine::serializeView query existing UI");
    TiXmlElement element("GUI");
    writeViewStates(&element, partial ? 1 : 0);
    parent->InsertEndChild(element);
    return true;
}

void Engine::showMessageInViews(uint64_t dataId, const vktstring& title, const vktstring& text)
{
    // Without the lock: import runs this from commands a view sends during its own
    // update; the list does not change on this thread meanwhile.
    for (size_t i = 0; i < m_views.size(); ++i)
        m_views[i].view->showMessage(dataId, title, text);
}

void Engine::pushStatistics(View* view)
{
    float cells[32];
    for (int i = 0; i < 32; ++i)
        cells[i] = value(i);
    view->setParameters(makeDataId(6, kNoSlot, 0), cells, 32);
}

void Engine::pushBankFolders(View* view)
{
    BankManager* banks = BankManager::instance();
    push(view, 8, banks ? banks->getUserFilesPath() : vktstring());
    push(view, 9, banks ? banks->getConvertedFilesPath(false) : vktstring());
}

uint32_t Engine::automatedChangeCount()
{
    SlotBase* slot = nullptr;
    if (automationSlot >= 0 && automationLevel == 0 && size_t(automationSlot) < instrumentSlots.size())
        slot = instrumentSlots[size_t(automationSlot)];
    else if (automationSlot >= 0 && automationLevel == 3 && size_t(automationSlot) < effectSlots.size())
        slot = effectSlots[size_t(automationSlot)];
    return slot ? slot->changeCount.load(std::memory_order_relaxed) : 0;
}

void Engine::sessionKnownToHost()
{
    m_reportedChanges.store(automatedChangeCount(), std::memory_order_relaxed);
    m_reportedSlot.store(automationLevel * 0x10000 + automationSlot, std::memory_order_relaxed);
}

void Engine::reportAutomatedSlot()
{
    // A view refresh alone changes nothing the host keeps: only a change it has not
    // heard of (a load, another automated slot) is reported, so that opening an
    // editor leaves the project clean.
    const uint32_t count = automatedChangeCount();
    const int32_t slot = automationLevel * 0x10000 + automationSlot;
    if (m_reportedChanges.exchange(count, std::memory_order_relaxed) == count &&
        m_reportedSlot.exchange(slot, std::memory_order_relaxed) == slot)
        return;
    m_reportedSlot.store(slot, std::memory_order_relaxed);
    if (HostCallbackManager* callbacks = HostCallbackManager::instance())
        callbacks->invoke(key(), 0x2002, nullptr, nullptr, automationSlot, 0, 0, 0.0f);
}

void Engine::refreshView(View* view)
{
    if (!view)
        return;
    std::vector<int32_t> flags;
    m_messageShare.pop(flags);
    for (int32_t flag : flags) {
        switch (flag) {
        case ASYNCM_BANK_LIST_DIRTY:
            logInfo("ASYNCM_BANK_LIST_DIRTY");
            notify(view, 4);
            pushBankFolders(view);
            break;
        case ASYNCM_PRESET_LIST_DIRTY:
            logInfo("ASYNCM_PRESET_LIST_DIRTY");
            notify(view, 5);
            break;
        case ASYNCM_SCALA_DIRTY:
            logInfo("ASYNCM_SCALA_DIRTY");
            push(view, 1, scalaFile);
            break;
        case ASYNCM_SPARAMS_DIRTY:
            logInfo("ASYNCM_SPARAMS_DIRTY");
            pushEngineSettings(view);
            break;
        default:
            break;
        }
    }
    m_messageShare.showErrors(m_productName);
    pushStatistics(view);
    for (size_t i = 0; i < effectSlots.size(); ++i)
        if (effectSlots[i]->refreshView(view) && automationLevel == 3 && int32_t(i) == automationSlot)
            reportAutomatedSlot();
    for (size_t i = 0; i < instrumentSlots.size(); ++i)
        if (instrumentSlots[i]->refreshView(view) && automationLevel == 0 && int32_t(i) == automationSlot)
            reportAutomatedSlot();
}

void Engine::refreshViewCompletely(View* view)
{
    if (!view)
        return;
    logInfo("refreshViewCompletely");
    if (m_setup) {
        push(view, 12, m_setup->skinVariantText);
        push(view, 7, m_setup->getProperty("version"));
        push(view, 11, m_setup->languageCode);
    }
    pushEngineSettings(view);
    pushStatistics(view);
    char io[64];
    std::snprintf(io, sizeof io, "(%lld,%lld)", static_cast<long long>(m_openInputs),
                  static_cast<long long>(m_openOutputs));
    push(view, 3, io);
    push(view, 1, scalaFile);
    push(view, 2, versionText(kCastineVersion));
    push(view, 13, m_hostText);
    push(view, 16, sessionVersionText);
    push(view, 17, sessionProductVersionText);
    if (m_hostFlag)
        notify(view, 14);
    pushBankFolders(view);
    for (ISlotDetails* slot : instrumentSlots)
        slot->refreshViewCompletely(view);
    if (automationLevel == 0)
        reportAutomatedSlot();
    for (ESlotDetails* slot : effectSlots)
        slot->refreshViewCompletely(view);
    if (automationLevel == 3)
        reportAutomatedSlot();
    if (m_keptGUIElement) {
        view->readState(m_keptGUIElement.get());
        m_lastViewState = std::move(m_keptGUIElement);
    }
}

} // namespace tessiv::Vexa
