/*
 * Runs a plug-in instance from loading its library to deleting it, and translates between the
 * engine's events, parameters and custom data and the plug-in's own records. pluginInitEx comes
 * first: it sets m_handle, and the methods that test it return early while it is null. The
 * handle's version then decides which record layout or request a plug-in gets. Calls in the other
 * direction enter at host_dispatch1, which finds the owning object and passes them to its
 * hostRequest. Parameter numbers are shifted by parameterOffset on the way out to the engine and
 * back on the way in, unless gate is set.
 */
#include "Plugin.h"

#include "PluginDLLCache.h"

#include "NoteTuningSource.h"

#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstring>
#include <new>

namespace tessiv::Vexa {

namespace {

// Compares the exact bits of positive infinity, so negative infinity and NaN do not match.
// process() leaves an event with this mark undecoded.
bool isNoDecode(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0x7F800000u;
}

} // namespace

// Missing settings, or a rate or block size that is not positive, fall back to 44100 and 256, so
// the divisions below have no zero divisor. With these defaults blockDuration is 256 / 44100,
// about 0.0058, and blockPeriod is 1 / 256.
PluginProcessInfo makeProcessInfo(const EngineSettings* settings)
{
    PluginProcessInfo info{};
    double rate = 44100.0;
    int32_t block = 256;
    if (settings) {
        if (settings->sampleRate > 0.0)
            rate = settings->sampleRate;
        if (settings->paddedBlockSize > 0)
            block = int32_t(settings->paddedBlockSize);
    }
    info.sampleRate = rate;
    info.sampleRateInt = int32_t(rate);
    info.samplePeriod = 1.0 / rate;
    info.blockSize = block;
    info.blockDuration = double(block) / rate;
    info.blockPeriod = 1.0 / double(block);
    return info;
}

// ---------------------------------------------------------------------------
// Plugin

Plugin::Plugin(const PluginDescription& description, std::string libraryPath, std::string folder)
    : m_description(description), m_libraryPath(std::move(libraryPath)), m_folder(std::move(folder))
{
}

Plugin::~Plugin()
{
    if (m_description.id.empty() && m_libraryPath.empty())
        return; // an in-process unit: nothing was ever loaded
    logInfo("deleting: ", m_description.id, " (", m_libraryPath, ")");
    // The instance goes before the library is released, because deleteInstance is code inside that
    // library.
    if (m_handle && m_deleteInstance)
        m_deleteInstance(m_handle);
    m_handle = nullptr;
    // Only a use we took may be given back: releasing someone else's would close
    // the library under a running instance.
    if (m_loaded)
        PluginDLLCache::instance()->release(m_libraryPath);
    m_loaded = false;
}

// Returns 1 for an instance that already runs or takes the legacy entry, 3 when the file, its
// entry points or the instance cannot be had, 8 for bad_alloc and 2 for another exception during
// init; otherwise the plug-in's own result is passed on.
int32_t Plugin::pluginInitEx(int32_t value)
{
    logInfo(m_libraryPath, "::initEx()");
    // Filled in before newInstance gets the address, so the plug-in can call the host while it is
    // still being constructed.
    m_hostCallback.callback = &Plugin::host_dispatch1;
    m_hostCallback.owner = this;
    if (m_handle)
        return 1; // already running; a second instance would leak the first

    if (!fileExists(m_libraryPath)) {
        logError("Plugin::initEx file not found: ", m_libraryPath);
        return 3;
    }
    // One object takes at most one use of the library at a time. If newInstance fails, that use is
    // kept: a retry does not load again, and the destructor gives it back.
    if (!m_loaded) {
        m_library = PluginDLLCache::instance()->load(m_libraryPath);
        m_loaded = m_library != nullptr;
    }
    if (m_library) {
        m_newInstance = reinterpret_cast<NewInstanceFn>(dlsym(m_library, "newInstance"));
        m_deleteInstance = reinterpret_cast<DeleteInstanceFn>(dlsym(m_library, "deleteInstance"));
    }
    if (!m_newInstance || !m_deleteInstance) {
        if (m_loaded)
            PluginDLLCache::instance()->release(m_libraryPath);
        // Cleared after the release so that the destructor does not release a second time and a
        // later attempt loads afresh.
        m_loaded = false;
        m_library = nullptr;
        m_newInstance = nullptr;
        m_deleteInstance = nullptr;
        logError("m_pNewInstance or m_pDeleteInstance not mapped");
        return 3;
    }
    m_handle = m_newInstance(m_description.id.c_str(), &m_hostCallback);
    if (!m_handle) {
        logError("m_pNewInstance FAILED!");
        return 3;
    }
    const int32_t version = m_handle->version;
    logInfo("Plugin version: ", version);
    try {
        if (version < kVersionInitRecord) {
            // The legacy entry takes the folder in the value slot.
            dispatch(plugin_init_legacy, const_cast<char*>(m_instanceName.c_str()),
                     reinterpret_cast<int32_t*>(const_cast<char*>(m_folder.c_str())));
            return 1;
        }
        PluginInitRecord init{};
        init.version = PLUGIN_INTERFACE_VERSION;
        init.instanceName = m_instanceName.c_str();
        init.folder = m_folder.c_str();
        init.initValue = value;
        dispatch(plugin_init, &init, nullptr);
        // Older plug-ins are not asked, and m_flags keeps the value it had.
        // InstrumentPlugin::initEx reads the flags right after this method returns.
        if (version >= kVersionFlags) {
            int32_t flags = 0;
            dispatch(plugin_get_flags, nullptr, &flags);
            m_flags = flags;
        }
        return int32_t(init.result);
    } catch (const std::bad_alloc& e) {
        logError(m_description.id, " plugin_init bad_alloc: ", e.what());
        return 8;
    } catch (...) {
        logError(m_description.id, " plugin_init exception!");
        return 2;
    }
}

void Plugin::host_dispatch1(PluginHostCallback* self, int32_t request, int64_t argument, void* pointer)
{
    // pluginInitEx stored the owner as a Plugin pointer, and the cast has to name that same type:
    // in SourcePlugin the Plugin part is the second base, so its address can differ from the whole
    // object's. Without an owner only log requests are served.
    auto* owner = self ? static_cast<Plugin*>(self->owner) : nullptr;
    if (!owner) {
        if (request == host_log)
            logError("Plugin::host_dispatch1:", pointer ? static_cast<const char*>(pointer) : "");
        return;
    }
    owner->hostRequest(request, argument, pointer);
}

// ---------------------------------------------------------------------------
// ProcessorPlugin

ProcessorPlugin::ProcessorPlugin() = default;

ProcessorPlugin::ProcessorPlugin(const PluginDescription& description, std::string libraryPath, std::string folder)
    : Plugin(description, std::move(libraryPath), std::move(folder))
{
    m_customDataKey = m_description.id;
}

ProcessorPlugin::~ProcessorPlugin() = default;

void ProcessorPlugin::getCustomDataTypes(std::vector<CustomDataTypeRequest>& requests)
{
    // The declared count and the list may disagree; the smaller one keeps the index inside the
    // list.
    const uint64_t n = std::min<uint64_t>(m_description.numChunkTypes, m_description.chunkTypes.size());
    for (uint64_t i = 0; i < n; ++i)
        requests.push_back({int32_t(m_description.chunkTypes[i].type), m_description.chunkTypes[i].count});
}

// Tells the plug-in about a custom data block in the form its version understands. The newest form
// carries index, kind, argument and number, the middle one identifies the block by name, and the
// oldest passes the bare block with a size.
void ProcessorPlugin::onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument)
{
    if (!key.block || !m_handle)
        return;
    const int32_t version = m_handle->version;
    if (version >= kVersionCustomDataKeys) {
        PluginCustomDataMessage message{};
        message.version = PLUGIN_INTERFACE_VERSION;
        message.block = key.block;
        message.chunkIndex = uint64_t(key.index);
        message.reason = kind;
        message.flag = argument;
        message.instance = uint64_t(key.number);
        int32_t value = 0;
        dispatch(plugin_custom_data, &message, &value);
        // A plug-in that cannot use what a load put in answers below 0: the load fails.
        if (kind == 1 && value < 0)
            key.block->flags |= CDRefused;
    } else if (version >= kVersionCustomDataMsg) {
        PluginCustomDataMessage message{};
        message.version = PLUGIN_INTERFACE_VERSION;
        message.block = key.block;
        message.name = key.name.c_str();
        dispatch(plugin_custom_data, &message, nullptr);
    } else {
        // This call has no field for the kind, so kind 1 is marked in the block itself before the
        // plug-in sees it.
        if (kind == 1)
            reinterpret_cast<uint8_t*>(key.block)[17] = 1;
        int32_t size = int32_t(kCustomDataSize);
        dispatch(plugin_custom_data_legacy, key.block, &size);
    }
}

void ProcessorPlugin::getParameterEvents(EngineEventList& out)
{
    if (!m_handle)
        return;
    auto block = std::make_unique<PluginEventBlock>();
    std::memset(block.get(), 0, sizeof(PluginEventBlock));
    dispatch(plugin_get_parameter_events, block.get(), nullptr);
    // The count comes from the plug-in, so it is capped at the entries the block has.
    const uint64_t count = std::min<uint64_t>(block->count, kMaxEvents);
    for (uint64_t i = 0; i < count; ++i) {
        EngineEvent event;
        static_assert(sizeof(EngineEvent) == sizeof(PluginEvent));
        std::memcpy(static_cast<void*>(&event), &block->events[i], sizeof event);
        if (event.type != EngineEvent::Controller)
            continue;
        // The range is kept in the plug-in's own numbers, before the shift, because process()
        // compares against it after taking the offset off. With an offset of 100, number 7 goes
        // out as 107 but counts as 7 here.
        const uint16_t number = uint16_t(event.number);
        maxParameter = std::max(maxParameter, number);
        minParameter = std::min(minParameter, number);
        if (!gate)
            event.number = uint16_t(number + parameterOffset);
        out.push_back(event);
    }
    logInfo(m_description.id, " gate:", gate ? 1 : 0, " offset:", parameterOffset, " range:[", minParameter, ",",
            maxParameter, "]");
}

bool ProcessorPlugin::registerParameters(std::map<uint16_t, ParameterInfo>& infos, const SlotParameterRef& owner)
{
    // Kept even when there is no instance yet, since host_set_parameter writes through this owner.
    parameterOwner = owner;
    hasParameterOwner = true;
    if (!m_handle)
        return false;
    ParameterInfo* array = nullptr;
    int32_t count = 0;
    dispatch(plugin_get_parameters, &array, &count);
    if (count <= 0 || !array)
        return false;
    count = std::min<int32_t>(count, kMaxEvents); // the slot's table has no more entries
    for (int32_t i = 0; i < count; ++i) {
        uint16_t number;
        std::memcpy(&number, reinterpret_cast<const uint8_t*>(&array[i]) + offsetof(ParameterInfo, index), 2);
        if (number == 0xFFFF)
            continue;
        // A number already in the map ends the registration with false; entries added before it
        // stay in the map.
        if (infos.count(number))
            return false;
        // The copy owns its own texts; the plug-in keeps its array.
        ParameterInfo copy(array[i]);
        // The map key stays the plug-in's own number while the copy's index is the shifted one:
        // number 7 with offset 100 is stored under 7 with index 107.
        copy.index = uint16_t(number + parameterOffset);
        infos.emplace(number, copy);
    }
    return true;
}

bool ProcessorPlugin::setIOChannels(const IOConfig* config)
{
    if (!m_handle || !config)
        return false;
    PluginIOConfigQuery query{config->inputs, config->outputs};
    int32_t value = 0;
    dispatch(plugin_check_io_config, &query, &value);
    // A value still at 0 means the plug-in gave no verdict, and then only two inputs with two
    // outputs are accepted. Otherwise 1 accepts and other values refuse.
    if (value == 0)
        return config->inputs == 2 && config->outputs == 2;
    return value == 1;
}

void ProcessorPlugin::getLatency(uint64_t& latency, uint64_t& maxLatency)
{
    latency = 0;
    maxLatency = 0;
    if (!m_handle)
        return;
    PluginLatencyInfo info{1, 0, 0, 0};
    int32_t value = 0;
    dispatch(plugin_get_latency, &info, &value);
    // An untouched value means no answer, so both figures stay 0. Below, negative figures are
    // raised to 0 first, as the unsigned cast would turn -1 into a huge latency.
    if (value == 0)
        return;
    // The graph's second figure is the constant delay reported to the host: the tail.
    latency = uint64_t(std::max(0, info.latency));
    maxLatency = uint64_t(std::max(0, info.tail));
}

void ProcessorPlugin::setSettings(const EngineSettings* settings)
{
    // The pointer is kept, not a copy, so the settings have to outlive their use here.
    m_settings = settings;
    m_rateCount = int64_t(settings ? settings->sampleRate : 44100.0) * 610;
    if (!m_handle)
        return;
    PluginProcessInfo info = makeProcessInfo(settings);
    dispatch(plugin_set_process_info, &info, nullptr);
    // The plug-in receives a pointer into this local string, which is good only during the
    // dispatch below.
    std::string folder = m_dataFolder.empty() ? getUserDataFolder("Tessiv", "Castine") : m_dataFolder;
    dispatch(plugin_set_data_folder, const_cast<char*>(folder.c_str()), nullptr);
}

// Runs one block: copies the input events into the plug-in's layout, calls it, then collects its
// events and returns what happened as bits. Without an instance or a process entry it returns 0
// and leaves out as it was.
uint32_t ProcessorPlugin::process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                                  const HostTimeInfo* transport)
{
    if (!m_handle || !m_handle->process)
        return 0;
    m_frameCounter += uint64_t(std::max(frames, 0));
    uint32_t bits = 0;
    // Older plug-ins get the smaller event limit; events past the limit are dropped for this
    // block.
    const size_t limit = m_handle->version < kVersionFullEventBlock ? kMaxEventsLegacy : kMaxEvents;
    size_t n = 0;
    for (const EngineEvent& event : in) {
        if (n >= limit)
            break;
        EngineEvent copy = event;
        if (copy.type == EngineEvent::Controller) {
            bits |= ProcessConsumedController;
            if (!gate) {
                // With an offset of 100 and a maxParameter of 20, controller 107 becomes 7, while
                // 99 gives -1 and 121 gives 21, and both are skipped. A skipped event takes no
                // slot, because n grows only at the copy below.
                const int32_t number = copy.number - int32_t(parameterOffset);
                if (number < 0 || number > int32_t(maxParameter))
                    continue;
                copy.number = number;
            }
        }
        std::memcpy(&inEvents.events[n++], &copy, sizeof(PluginEvent));
    }
    bits |= ProcessWroteAudio;
    out.clear();
    inEvents.count = n;
    outEvents.count = 0;
    m_handle->process(m_handle, audio, frames, &inEvents, &outEvents,
                      const_cast<void*>(static_cast<const void*>(transport)));
    // Asked past dispatch(), which would void the answer it brings.
    int32_t rest = 0;
    if (m_handle->dispatcher)
        m_handle->dispatcher(m_handle, plugin_query_rest, nullptr, &rest);
    // Resting takes both the plug-in's answer and a block without output events. The dispatch
    // count is stored beside it, so a later dispatch shows the answer to be outdated.
    m_restingKnown = rest == 1 && outEvents.count == 0;
    m_restingAt = m_dispatches.load(std::memory_order_relaxed);
    // The plug-in's count is not to be trusted beyond the block it was given.
    const uint64_t produced = std::min<uint64_t>(outEvents.count, kMaxEvents);
    for (uint64_t i = 0; i < produced; ++i) {
        EngineEvent event;
        std::memcpy(static_cast<void*>(&event), &outEvents.events[i], sizeof event);
        if (m_description.midiMode != 0 && !isNoDecode(event.annex) && (event.flags & 0x03) != 0)
            event.decodeMIDI();
        if (event.type == EngineEvent::Controller) {
            bits |= ProcessEmittedControllers;
            // Undoes the subtraction made on input, so the engine sees its own numbering again.
            if (!gate)
                event.number += parameterOffset;
        }
        out.push_back(event); // the graph reserves the list, so this does not allocate
    }
    // Reading and clearing in one atomic step keeps a request that arrives from another thread
    // meanwhile from being lost.
    if (stateChanged.exchange(false))
        bits |= ProcessStateChanged;
    return bits;
}

void ProcessorPlugin::publishCustomData(CustomData* block, uint32_t word1, uint32_t word2)
{
    if (customDataProvider && block)
        customDataProvider->notifyClients(this, block, word1, int32_t(word2));
}

// ---------------------------------------------------------------------------
// InstrumentPlugin

InstrumentPlugin::InstrumentPlugin(const PluginDescription& description, std::string libraryPath,
                                   std::string folder)
    : ProcessorPlugin(description, std::move(libraryPath), std::move(folder))
{
}

// Unregisters before the base destructor deletes the instance, so the MIDI factory holds no
// pointer to a dying object.
InstrumentPlugin::~InstrumentPlugin()
{
    if (m_midiListening || m_selectionListening) {
        MIDIDevice::Factory* factory = MIDIDevice::Factory::instance();
        if (factory && m_midiListening)
            factory->removeListener(this);
        if (factory && m_selectionListening)
            factory->removeDeviceSelectionListener(this);
    }
}

// Registers for the MIDI input and device notices the plug-in's flags ask for, once init has
// returned 1. The two listening marks prevent a second registration when this is called again, and
// tell the destructor what to undo.
int InstrumentPlugin::initEx(int mode)
{
    const int result = pluginInitEx(mode);
    if (result != 1)
        return result;
    if ((m_flags & (kPluginFlagRawMidiInput | kPluginFlagDeviceNotices)) != 0) {
        MIDIDevice::Factory* factory = MIDIDevice::Factory::instance();
        if (factory && (m_flags & kPluginFlagRawMidiInput) && !m_midiListening) {
            factory->addListener(this);
            m_midiListening = true;
        }
        if (factory && (m_flags & kPluginFlagDeviceNotices) && !m_selectionListening) {
            factory->addDeviceSelectionListener(this);
            m_selectionListening = true;
        }
    }
    return result;
}

void InstrumentPlugin::midiShortMessage(int32_t message)
{
    PluginMidiMessage record{};
    record.version = PLUGIN_INTERFACE_VERSION;
    record.kind = 0;
    record.length = 4;
    record.message = uint32_t(message);
    int32_t size = int32_t(sizeof record);
    dispatch(plugin_midi_message, &record, &size);
}

// The record carries the caller's pointer, not a copy, so data has to stay valid until dispatch
// returns.
void InstrumentPlugin::midiDataBlock(const uint8_t* data, size_t length)
{
    PluginMidiMessage record{};
    record.version = PLUGIN_INTERFACE_VERSION;
    record.kind = 1;
    record.length = length;
    record.data = data;
    int32_t size = int32_t(sizeof record);
    dispatch(plugin_midi_message, &record, &size);
}

void InstrumentPlugin::sendInstrumentMessage(InstrumentMessage* message)
{
    if (!message)
        return;
    InstrumentMessage copy;
    std::memcpy(&copy, message, sizeof copy);
    // The new source is stored before the plug-in hears of it, so a note frequency it asks for
    // while handling the message already comes from that source.
    if (copy.type == 10)
        tuningSource.store(static_cast<QSB::NoteTuningSource*>(copy.pointerValue));
    int32_t size = int32_t(sizeof(InstrumentMessage));
    dispatch(plugin_instrument_message, message, &size);
}

// The plug-in can change only the local number, and the result is 1 whatever it does.
int32_t InstrumentPlugin::callOp25(void* data, int32_t number)
{
    dispatch(plugin_send_value, data, &number);
    return 1;
}

int32_t InstrumentPlugin::callOp26(void* data, int32_t number)
{
    dispatch(plugin_send_text, data, &number);
    return 1;
}

// ---------------------------------------------------------------------------
// SourcePlugin

SourcePlugin::SourcePlugin(const PluginDescription& description, std::string libraryPath, std::string folder)
    : SFZSource(description.id, libraryPath), Plugin(description, libraryPath, std::move(folder))
{
}

int SourcePlugin::open(const SourceOpenParams& params, int flags)
{
    (void)params;
    return pluginInitEx(flags);
}

// The inputs travel in the slot meant for an int32_t pointer, so the plug-in has to cast it back
// and not treat it as an integer to fill.
void SourcePlugin::startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                              float* const* inputs)
{
    (void)region, (void)engine;
    dispatch(plugin_source_start, &state, reinterpret_cast<int32_t*>(const_cast<float**>(inputs)));
}

void SourcePlugin::prefetch(SFZSourceState& state)
{
    dispatch(plugin_source_prefetch, &state, nullptr);
}

// Calls the plug-in's render entry directly instead of through dispatch. False means there is no
// instance, no such entry, or that the plug-in returned 0.
bool SourcePlugin::render(SFZSourceState& state, int frames)
{
    if (!m_handle || !m_handle->sourceRender)
        return false;
    return m_handle->sourceRender(m_handle, &state, frames) != 0;
}

} // namespace tessiv::Vexa
