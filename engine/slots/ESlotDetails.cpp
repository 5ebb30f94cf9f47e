#include "ESlotDetails.h"

#include "EventQueue.h"
#include "GraphBase.h"
#include "HostCallbackManager.h"
#include "InstrumentBase.h"
#include "RelaxedValue.h"
#include "View.h"

#include <BankManager.h>
#include <Plugin.h>
#include <Preset.h>
#include <SerialTarget.h>
#include <SessionValue.h>
#include <Setup.h>

#include <TVK/Desktop.h>
#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>

namespace tessiv::Vexa {

namespace {

std::atomic<PopupModalDialogManager*> s_messageManager{nullptr};

// Data ids of the effect slot (category 5) and of its parameter block (category 3).
constexpr uint16_t kEffectCategory = 5;
constexpr uint16_t kParameterCategory = 3;
constexpr uint16_t kEProcess = 0;
constexpr uint16_t kEFileName = 3;
// The data id index an effect slot names itself by when it hands custom data to views.
constexpr uint16_t kECustomDataContext = 2;

} // namespace

ESlotDetails::ESlotDetails()
{
    mutex = new WakingMutex("ESlotMut", false);
    inputEvents.reserve(kEffectSlotEventCapacity);
    outputEvents.reserve(kEffectSlotEventCapacity);
    publishArrays(std::make_unique<ParameterArrays>());
    publishParameterTables(nullptr, 0);
}

ESlotDetails::~ESlotDetails()
{
    unloadProgram();
}

void ESlotDetails::setMessageManager(PopupModalDialogManager* manager) { s_messageManager.store(manager); }

GraphBase* ESlotDetails::graph() const { return static_cast<GraphBase*>(processor); }

void ESlotDetails::showMessage(const std::string& title, const std::string& text)
{
    PopupModalDialogManager* manager = s_messageManager.load();
    if (!manager) {
        showInfoMessage(nullptr, title, text);
        return;
    }
    const PopupRequest request{manager, {}};
    showInfoMessage(&request, title, text);
}

// ---- parameter arrays ------------------------------------------------------

void ESlotDetails::publishArrays(std::unique_ptr<ParameterArrays> arrays)
{
    parameterCount = arrays->count;
    parameterValues = arrays->values.get();
    parameterInfos = arrays->infos.get();
    m_parameterCount = arrays->count;
    m_arrays.store(arrays.get(), std::memory_order_release);
    m_allArrays.push_back(std::move(arrays));
}

// Units built while the table was empty saw no table; now that it exists, let
// them (and plug-ins' parameter reports) reach it.
void ESlotDetails::pointUnitsAtTable()
{
    GraphBase* g = graph();
    if (!g)
        return;
    const SlotParameterRef table{parameterCount, parameterValues, parameterInfos};
    g->ownerContext = table;
    for (auto& [id, element] : g->elements) {
        if (auto* plugin = dynamic_cast<ProcessorPlugin*>(element->processor)) {
            if (plugin->hasParameterOwner)
                plugin->parameterOwner = table;
        }
    }
}

void ESlotDetails::storeControllerValues(const EngineEventList& events)
{
    for (const EngineEvent& e : events) {
        if (e.type == EngineEvent::Controller && e.number >= 0 && uint32_t(e.number) < parameterCount)
            relaxedStore(parameterValues[e.number], e.value);
    }
}

// ---- loading ---------------------------------------------------------------

bool ESlotDetails::setProgram(const ProgramRequest& request, std::string& errorText)
{
    logInfo("ESlotDetails::setProgram bank:", request.bankId, " (", request.name, ") v:", request.version);
    ProgramWrapper wrapper;
    BankManager* catalogue = BankManager::instance();
    if (!catalogue || !catalogue->getProgramWrapper(request, wrapper)) {
        errorText = "CASTINE cannot find \"" + request.name + "\". from product:" + std::to_string(request.bankId);
        return false;
    }
    beginBusy();
    if (!mutex->lock()) {
        endBusy();
        return false;
    }
    const bool ok = setProgramInternal(wrapper, errorText, request.version);
    stateChanged();
    mutex->unlock();
    endBusy();
    return ok;
}

bool ESlotDetails::setProgramInternal(const ProgramWrapper& wrapper, std::string& errorText, int32_t version)
{
    const bool same = processor && program.name == wrapper.name && program.bankId == wrapper.bankId &&
                      program.version == wrapper.version;
    if (same) {
        for (uint32_t i = 0; i < parameterCount; ++i)
            relaxedStore(parameterValues[i], 0.0f);
    } else {
        unloadProgram();
        // The graph sees no table while it builds: units register their descriptors
        // into the map addElement hands them, never into the slot's arrays.
        auto* built = new GraphBase(SlotParameterRef{}, version);
        processor = built;
        ControllerValueMap graphValues;
        if (!built->setProgramData(wrapper.program, wrapper.bankId, engineSettings, this, graphValues,
                                   errorText)) {
            delete built;
            processor = nullptr;
            return false;
        }
        program = wrapper;

        defaultValues = graphValues;
        for (const auto& [index, value] : program.program.paramDefaults)
            defaultValues[index] = value;

        uint32_t highest = 0;
        bool any = false;
        for (auto it = defaultValues.begin(); it != defaultValues.end();) {
            if (it->first >= kEffectParameterLimit) {
                logError("ESlotDetails::setProgramInternal Parameter out of bound!");
                it = defaultValues.erase(it);
                continue;
            }
            highest = std::max<uint32_t>(highest, it->first);
            any = true;
            ++it;
        }
        auto arrays = std::make_unique<ParameterArrays>();
        if (any) {
            const uint32_t count = (highest + 1 + 3) & ~3u;
            arrays->count = static_cast<uint16_t>(count);
            arrays->values.reset(new (std::nothrow) float[count]());
            arrays->infos.reset(new (std::nothrow) ParameterInfo[count]);
            if (!arrays->values || !arrays->infos) {
                logError("ESlotDetails::init() alloc error");
                unloadProgram();
                return false;
            }
            for (const auto& [index, info] : program.program.paramInfos) {
                if (index >= count) {
                    logError("ESlotDetails::setProgramInternal Parameter out of bound!");
                    continue;
                }
                arrays->infos[index] = info;
                auto d = defaultValues.find(index);
                if (d != defaultValues.end())
                    arrays->infos[index].defaultValue = d->second;
            }
        }
        publishArrays(std::move(arrays));
        pointUnitsAtTable();
    }

    buildHostParameterMap(program.program.hostParams, parameterCount);
    for (uint32_t i = 0; i < parameterCount; ++i)
        if (!(parameterInfos[i].flags & ParameterInfo::FlagFromDescription))
            parameterInfos[i].clearName();
    publishParameterTables(parameterInfos, parameterCount);

    ControllerValueMap merged = defaultValues;
    const SlotParameterRef ranges{parameterCount, nullptr, parameterInfos};
    for (const auto& [index, value] : pendingValues)
        merged[index] = heldParameterValue(index, value, ranges);
    pendingValues.clear();
    for (const auto& [index, value] : merged)
        if (index < parameterCount)
            relaxedStore(parameterValues[index], value);

    EngineEventList in;
    merged.appendEvents(in, 0);
    EngineEventList out;
    out.reserve(kEffectSlotEventCapacity);
    float* noChannels[2] = {nullptr, nullptr};
    processor->process(in, out, noChannels, 0, nullptr);
    processor->resume();
    storeControllerValues(out);

    active.store(true, std::memory_order_release);
    return true;
}

void ESlotDetails::unloadProgram()
{
    active.store(false, std::memory_order_release);
    delete processor;
    processor = nullptr;
    program = ProgramWrapper();
    defaultValues.clear();
    if (parameterCount != 0 || parameterValues)
        publishArrays(std::make_unique<ParameterArrays>());
    buildHostParameterMap({}, 0);
    publishParameterTables(nullptr, 0);
    procMode.store(0, std::memory_order_relaxed);
    noteWake();
    removeAllClients();
}

void ESlotDetails::empty(const ProgramRequest*)
{
    if (!mutex->lock())
        return;
    unloadProgram();
    pendingValues.clear();
    stateChanged();
    mutex->unlock();
}

bool ESlotDetails::loadFromSetup(const EffectSetup& entry, const char* productName)
{
    receiveFullMidi = entry.receiveFullMidi;
    ProgramRequest request;
    request.name = entry.name;
    request.bankId = entry.bankId;
    request.version = 0;
    ProgramWrapper wrapper;
    BankManager* catalogue = BankManager::instance();
    if (!catalogue || !catalogue->getProgramWrapper(request, wrapper)) {
        std::string text;
        if (productName)
            text = std::string(productName) + " needs to be reinstalled, it is missing some important components";
        else
            text = "Could not find effect:" + entry.name + " bank:" + std::to_string(entry.bankId) +
                   " there surely exists an update for this product!";
        logError(text);
        showMessage("Castine Engine", text);
        return false;
    }
    for (const auto& [index, value] : entry.params)
        wrapper.program.paramDefaults[index] = value;
    beginBusy();
    if (!mutex->lock()) {
        endBusy();
        return false;
    }
    std::string scratch;
    const bool ok = setProgramInternal(wrapper, scratch, 0);
    mutex->unlock();
    endBusy();
    return ok;
}

// ---- life cycle ------------------------------------------------------------

bool ESlotDetails::resume()
{
    if (mutex->lock()) {
        if (processor)
            processor->resume();
        mutex->unlock();
    }
    return true;
}

bool ESlotDetails::suspend()
{
    if (mutex->lock()) {
        if (processor)
            processor->suspend();
        mutex->unlock();
    }
    return true;
}

bool ESlotDetails::restart()
{
    if (!mutex->tryLock())
        return false;
    if (processor) {
        processor->suspend();
        processor->resume();
    }
    mutex->unlock();
    inputEvents.clear();
    return true;
}

void ESlotDetails::setEngineSettings(EngineSettings* settings)
{
    if (!mutex->lock())
        return;
    engineSettings = settings;
    if (processor)
        processor->setSettings(settings);
    mutex->unlock();
}

void ESlotDetails::setBypassed(int32_t mode)
{
    if (mode != procMode.load(std::memory_order_relaxed) && mutex->lock()) {
        if (processor) {
            if (mode != 0)
                processor->suspend();
            else
                processor->resume();
        }
        mutex->unlock();
    }
    procMode.store(mode, std::memory_order_relaxed);
    noteWake();
}

// ---- audio thread ----------------------------------------------------------

void ESlotDetails::filterEvents(const EngineEventList& blockEvents, bool)
{
    if (!receiveFullMidi)
        return;
    for (const EngineEvent& event : blockEvents)
        appendWithinCapacity(inputEvents, event);
}

void ESlotDetails::addEvent(const EngineEvent& event) { appendWithinCapacity(inputEvents, event); }

void ESlotDetails::process(float* const* audio, int frames, const HostTimeInfo* transport)
{
    auto silence = [&] {
        if (!audio || frames <= 0)
            return;
        for (int c = 0; c < 2; ++c)
            if (audio[c])
                std::fill(audio[c], audio[c] + frames, 0.0f);
    };
    // Busy with a load: silence, but keep the events for the next block.
    if (!mutex->tryLock()) {
        silence();
        return;
    }
    if (!processor || !active.load(std::memory_order_relaxed)) {
        mutex->unlock();
        inputEvents.clear();
        silence();
        return;
    }
    processor->process(inputEvents, outputEvents, const_cast<float**>(audio), frames, transport);
    storeControllerValues(inputEvents);
    storeControllerValues(outputEvents);
    outputEvents.clear();
    mutex->unlock();
    inputEvents.clear();
}

void ESlotDetails::getLatency(uint64_t& latency, uint64_t& maxLatency)
{
    latency = 0;
    maxLatency = 0;
    if (processor)
        processor->getLatency(latency, maxLatency);
}

// ---- parameters ------------------------------------------------------------

const ParameterInfo* ESlotDetails::hostParameterInfo(uint16_t host) const
{
    const HostParameterTables* tables = hostTables();
    uint16_t internal;
    if (!mapHost(tables, host, uint16_t(tables ? tables->infos.size() : 0), internal))
        return nullptr;
    return &tables->infos[internal];
}

float ESlotDetails::hostParameterValue(uint16_t host) const
{
    const ParameterArrays* arrays = m_arrays.load(std::memory_order_acquire);
    uint16_t internal;
    if (!arrays || !mapHost(hostTables(), host, arrays->count, internal))
        return 0.0f;
    return relaxedLoad(arrays->values[internal]);
}

ParameterInfo* ESlotDetails::parameterInfoAt(uint16_t index)
{
    return index < parameterCount ? &parameterInfos[index] : nullptr;
}

void ESlotDetails::collectParameterValues(std::map<uint16_t, float>& out, int behaviour, uint32_t first,
                                          uint32_t end) const
{
    end = std::min<uint32_t>(end, parameterCount);
    for (uint32_t i = first; i < end; ++i) {
        const auto key = static_cast<uint16_t>(i - first);
        const float value = relaxedLoad(parameterValues[i]);
        if (behaviour == 0) {
            auto d = defaultValues.find(static_cast<uint16_t>(i));
            const float fallback = d == defaultValues.end() ? 0.0f : d->second;
            if (std::isnan(value) || value != fallback)
                out[key] = value;
        } else if (behaviour == 1) {
            out[key] = value;
        }
    }
}

// ---- custom data -----------------------------------------------------------

CustomData* ESlotDetails::getCustomData(const std::string& key)
{
    CustomDataKey address;
    if (!address.parse(key))
        return nullptr;
    return CustomDataProvider::getCustomData(nullptr, address);
}

bool ESlotDetails::restoreCustomData(const SerialTarget& target)
{
    bool accepted = true;
    for (size_t i = 0; i < target.customData.size(); ++i) {
        const CustomData* block = nullptr;
        CustomDataKey key;
        if (target.getCustomData(i, block, key) && block)
            accepted = setCustomData(block, key, true) && accepted;
    }
    return accepted;
}

// ---- session ---------------------------------------------------------------

bool ESlotDetails::serialize(TiXmlNode* parent, int mode)
{
    if (!parent)
        return false;
    // A save during a load of another thread waits for it, so the session gets the
    // new program; the loading thread itself, or a load that never ends, is refused.
    if (!waitWhileBusy()) {
        logError("ESlotDetails::serialize mutex re-entrancy prevention");
        return false;
    }
    if (!mutex->lock())
        return false;
    if (program.bankId != -1) {
        BankManager* catalogue = BankManager::instance();
        if (!catalogue || !catalogue->getBank(program.bankId)) {
            mutex->unlock();
            return false;
        }
    }
    auto* element = new TiXmlElement("EffectSlot");
    element->SetAttribute("id", std::to_string(unsigned(index)));
    element->SetAttribute("name", program.name);
    element->SetAttribute("bankId", std::to_string(program.bankId));
    element->SetAttribute("version", std::to_string(uint32_t(program.version)));
    element->SetAttribute("procMode", std::to_string(procMode.load()));
    parent->LinkEndChild(element);
    if (program.name.empty()) {
        mutex->unlock();
        return false;
    }
    std::map<uint16_t, float> changed;
    collectParameterValues(changed, 0, 0, 0xFFFF);
    const bool workOnly = (mode & kSerializeWorkOnly) != 0;
    for (const auto& [id, value] : changed) {
        if (workOnly && parameterInfos && parameterInfos[id].setByInstrument())
            continue;
        auto* param = new TiXmlElement("Param");
        param->SetAttribute("id", std::to_string(unsigned(id)));
        param->SetAttribute("value", formatSessionValue(value));
        element->LinkEndChild(param);
    }
    CustomDataProvider::serialize(element, (mode & 1) != 0);
    mutex->unlock();
    return true;
}

bool ESlotDetails::deserialize(const TiXmlElement* element)
{
    if (!element)
        return false;
    const char* nameText = element->Attribute("name");
    if (!nameText || !*nameText) {
        logInfo("eslot:", index, "recalling an emptied slot, wiping what is in there!");
        empty(nullptr);
        return true;
    }
    const std::string slotName = "eslot " + std::to_string(index) + " ";
    ProgramRequest request;
    request.name = nameText;
    request.bankId = -1;
    readSessionAttribute(slotName + "bankId", *element, "bankId", integerRange<int32_t>(-1), request.bankId);
    uint32_t version = 0;
    readSessionAttribute(slotName + "version", *element, "version", integerRange<uint32_t>(0), version);
    request.version = static_cast<int32_t>(version);
    int32_t mode = 0;
    readSessionAttribute(slotName + "procMode", *element, "procMode", integerRange<int32_t>(0), mode);

    // Nothing is taken from an element whose program is missing.
    ProgramWrapper wrapper;
    if (!findRecallProgram(request, "Effect", wrapper))
        return false;
    setBypassed(mode);

    beginBusy();
    if (!mutex->lock()) {
        endBusy();
        return false;
    }
    pendingValues.clear();
    readParamElements(element, pendingValues, "Param", 0);
    // The slot's blocks are what this element names; the others start over.
    resetAllBlocks();
    for (const TiXmlElement* child = element->FirstChildElement("Target"); child;
         child = child->NextSiblingElement("Target")) {
        SerialTarget target;
        if (target.deserialize(child))
            restoreCustomData(target);
    }
    std::string errorText;
    const bool ok = setProgramInternal(wrapper, errorText, request.version);
    mutex->unlock();
    endBusy();
    // The element's mode belongs to the program it loads: a new program starts unbypassed.
    if (ok)
        setBypassed(mode);
    return ok;
}

// ---- presets ---------------------------------------------------------------

bool ESlotDetails::savePreset(const PresetRequest& request)
{
    if (!mutex->lock())
        return false;
    SerialTarget target(request.targetName, request.targetType);
    if (active.load() && processor) {
        std::map<uint16_t, float> values;
        if (request.paramLo != 0 && request.paramHi != 0xFFFF) {
            collectParameterValues(values, request.behaviour, request.paramLo, uint32_t(request.paramHi) + 1);
        } else {
            uint16_t first = 0;
            uint16_t last = parameterCount;
            if (processor->getParameterRange(request.targetName, first, last)) {
                collectParameterValues(values, request.behaviour, first, last);
            } else {
                CustomDataKey key;
                key.parse(request.targetName);
                CustomData* block = CustomDataProvider::getCustomData(nullptr, key);
                if (block->flags & CDToBeSaved) {
                    target.addCustomData(block);
                } else {
                    char flags[32];
                    std::snprintf(flags, sizeof flags, "flags %08X", block->flags);
                    logError("ESlotDetails::savePreset  flag error:", flags);
                }
            }
        }
        for (const auto& [id, value] : values)
            target.values[id] = value;
    }
    Preset preset(request);
    preset.targets[request.targetName] = target;
    const int32_t productId = engineSettings ? engineSettings->productId : -1;
    const bool ok = preset.save(request.path, productId);
    mutex->unlock();
    return ok;
}

bool ESlotDetails::loadPresetData(const Preset& preset)
{
    if (!mutex->lock())
        return false;
    bool accepted = true;
    for (const auto& [name, target] : preset.targets)
        accepted = restoreCustomData(target) && accepted;
    if (processor) {
        EngineEventList events;
        processor->applyPreset(this, preset, events);
        storeControllerValues(events);
    }
    mutex->unlock();
    return accepted;
}

// ---- views -----------------------------------------------------------------

// The audio thread keeps storing into the live values: a view reads a copy.
const float* ESlotDetails::valuesForView()
{
    m_viewValues.resize(parameterCount);
    for (uint16_t i = 0; i < parameterCount; ++i)
        m_viewValues[i] = relaxedLoad(parameterValues[i]);
    return m_viewValues.data();
}

void ESlotDetails::refreshViewCompletely(View* view)
{
    if (!view)
        return;
    const std::string bank = std::to_string(program.bankId);
    view->onEngineData(makeDataId(kEffectCategory, index, kEFileName), program.name.c_str(), bank.c_str());
    if (!active.load())
        return;
    const uint64_t parameters = makeDataId(kParameterCategory, index, 0);
    if (parameterCount > 0)
        view->setParameters(parameters, valuesForView(), parameterCount);
    const int32_t mode = procMode.load();
    view->onEngineData(makeDataId(kEffectCategory, index, kEProcess), &mode, "");
    announceAllToView(view, makeDataId(kEffectCategory, index, kECustomDataContext));
    flushPendingToView(view, makeDataId(kEffectCategory, index, kECustomDataContext));
    if (parameterCount > 0)
        view->setParameters(parameters, valuesForView(), parameterCount);
    refreshAll.store(false);
}

bool ESlotDetails::refreshView(View* view)
{
    if (refreshAll.load()) {
        refreshViewCompletely(view);
        refreshAll.store(false);
        return true;
    }
    if (view && parameterCount > 0)
        view->setParameters(makeDataId(kParameterCategory, index, 0), valuesForView(), parameterCount);
    if (view)
        flushPendingToView(view, makeDataId(kEffectCategory, index, kECustomDataContext));
    return false;
}

} // namespace tessiv::Vexa
