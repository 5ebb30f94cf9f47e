/*
 * Connects the C handle the engine holds to the C++ plug-in object around it. The Plugin
 * constructor stores two entry functions and its own address in the handle; both entries come back
 * through fromHandle, and a dynamic_cast then decides which calls the object can take.
 * dispatchPluginEvent turns an opcode and its two pointers into a virtual call, pluginProcessEntry
 * does the same for audio. Requests in the other direction go through pluginHostRequest, which
 * does nothing without a callback, so its callers preset their result variable.
 */
#include "EnginePlugin.h"
#include "RecordBytes.h"

#include <TVK/Log.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace tessiv::EnginePluginSDK {

using namespace tessiv::Vexa;

static_assert(sizeof(void*) == 8, "the handle contract is for 64-bit pointers");

namespace {

constexpr double kDefaultRate = 44100.0;
constexpr int32_t kDefaultBlock = 256;

} // namespace

Plugin::Plugin(PluginHostCallback* host) : m_host(host)
{
    // fromHandle compares this number and turns away a handle that carries another one.
    m_handle.version = PLUGIN_INTERFACE_VERSION;
    m_handle.dispatcher = &dispatchPluginEvent;
    m_handle.process = &pluginProcessEntry;
    m_handle.sourceRender = nullptr;
    m_handle.object = this;
}

Plugin::~Plugin()
{
    // A stale handle must not lead back to a dead object.
    m_handle.object = nullptr;
}

Plugin* Plugin::fromHandle(PluginHandle* handle)
{
    if (!handle || handle->version != PLUGIN_INTERFACE_VERSION)
        return nullptr;
    // The constructor stored this as a Plugin*, so the cast back has to name Plugin as well;
    // derived types are reached from the result by dynamic_cast, not straight from the void
    // pointer.
    return static_cast<Plugin*>(handle->object);
}

void Plugin::pluginHostRequest(int32_t request, int64_t value, void* pointer)
{
    if (m_host && m_host->callback)
        m_host->callback(m_host, request, value, pointer);
}

int32_t Plugin::pluginHostVersion()
{
    if (!m_host || !m_host->callback)
        return PLUGIN_INTERFACE_VERSION;
    // Stays 0 if the callback leaves the request unanswered.
    int32_t version = 0;
    m_host->callback(m_host, host_get_version, 0, &version);
    return version;
}

EffectPlugin::EffectPlugin(PluginHostCallback* host) : Plugin(host)
{
    m_info.sampleRate = kDefaultRate;
    m_info.sampleRateInt = static_cast<int32_t>(kDefaultRate);
    m_info.samplePeriod = 1.0 / kDefaultRate;
    m_info.blockSize = kDefaultBlock;
    m_info.blockDuration = kDefaultBlock / kDefaultRate;
    // The reciprocal of the frame count, 1 / 256 = 0.00390625, whereas blockDuration is in
    // seconds: 256 / 44100, about 5.8 ms.
    m_info.blockPeriod = 1.0 / kDefaultBlock;
    std::memset(m_info.reserved, 0, sizeof m_info.reserved);
}

void EffectPlugin::setProcessInfo(const PluginProcessInfo* info)
{
    // A null record keeps the set-up received before, or the constructor's defaults.
    if (info)
        std::memcpy(&m_info, info, sizeof m_info);
}

const void* EffectPlugin::getParameterInfos(uint64_t* count)
{
    if (count)
        *count = 0;
    return nullptr;
}

void EffectPlugin::acceptsChannelConfig(const PluginIOConfigQuery*, int32_t* answer)
{
    if (answer)
        *answer = 0;
}

void EffectPlugin::getLatencyAndTail(PluginLatencyInfo* info, int32_t* handled)
{
    if (handled)
        *handled = 1;
    if (info) {
        info->latency = m_latency;
        info->tail = m_tail;
    }
}

double InstrumentPlugin::tuningFrequency(uint32_t note)
{
    // Returned as it is when no callback answers. The mask keeps the low byte of the note, so 300
    // is asked as 44.
    double hz = 0.0;
    pluginHostRequest(host_note_frequency, note & 0xFF, &hz);
    return hz;
}

double InstrumentPlugin::tuningCents(uint32_t note)
{
    double cents = 0.0;
    pluginHostRequest(host_retuning_cents, note & 0xFF, &cents);
    return cents;
}

bool InstrumentPlugin::tuningNoteFilter(uint32_t note)
{
    uint8_t filter = 1;
    pluginHostRequest(host_should_filter_note, note & 0xFF, &filter);
    return filter != 0;
}

// Needs no call: the assertions are checked at compile time, and membership gives them access to
// the protected fields. PluginHandle is packed to 36 bytes, so m_info has to start at 16 + 36 =
// 52; a field added between the two stops the build.
void EffectPlugin::checkLayout()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(EffectPlugin, m_host) == 8, "host callback after the virtual table");
    static_assert(offsetof(EffectPlugin, m_handle) == 16, "the engine finds the handle at object + 16");
    static_assert(offsetof(EffectPlugin, m_info) == 16 + sizeof(PluginHandle), "set-up record right after the handle");
#pragma GCC diagnostic pop
}

int32_t EffectPlugin::setupField(int32_t opcode) const
{
    switch (opcode) {
    case 3: return m_inputCount;
    case 4: return m_outputCount;
    case 5: return m_thirdCount;
    case 6: return m_fourthCount;
    // Opcode 7 lands here.
    default: return m_capabilityFlags;
    }
}

void dispatchPluginEvent(PluginHandle* handle, int32_t opcode, void* data, int32_t* extra)
{
    Plugin* plugin = Plugin::fromHandle(handle);
    if (!plugin || opcode < 0 || opcode > 29)
        return;
    try {
        // Served before the EffectPlugin cast, so that a plain Plugin is initialised too. If init
        // throws, the record's result field stays untouched.
        if (opcode == 19) {
            if (!data)
                return;
            // Offsets 16, 24 and 32 are instanceName, folder and initValue of PluginInitRecord;
            // only the low four bytes of the 8-byte initValue are read.
            const uint32_t result = plugin->init(readAt<const char*>(data, 16), readAt<const char*>(data, 24),
                                                 readAt<int32_t>(data, 32));
            writeAt<uint64_t>(data, 8, result);
            return;
        }
        auto* effect = dynamic_cast<EffectPlugin*>(plugin);
        if (!effect) {
            // Op 0 has no record: both pointers carry text, extra being the folder, and the result
            // of init is dropped.
            if (opcode == 0)
                plugin->init(static_cast<const char*>(data), reinterpret_cast<const char*>(extra), 0);
            return;
        }
        switch (opcode) {
        case 0:
            effect->init(static_cast<const char*>(data), reinterpret_cast<const char*>(extra), 0);
            break;
        case 2:
        case 12:
            effect->setProcessInfo(static_cast<const PluginProcessInfo*>(data));
            break;
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
            if (extra)
                *extra = effect->setupField(opcode);
            break;
        case 8: effect->resume(); break;
        case 29:
            if (extra)
                *extra = effect->resting() ? 1 : 0;
            break;
        case 9: effect->suspend(nullptr); break;
        case 10:
            if (data)
                effect->getParameterValues(static_cast<PluginEventBlock*>(data));
            break;
        // Shares suspend with op 9, but passes the engine's pointer on where op 9 passes null.
        case 11: effect->suspend(data); break;
        case 15: {
            // Cleared first, so the engine reads 0 descriptions if the call below throws or
            // returns null.
            if (extra)
                *extra = 0;
            uint64_t count = 0;
            const void* infos = effect->getParameterInfos(&count);
            if (infos && extra && data) {
                *extra = static_cast<int32_t>(count & 0xFFFFFFFFu);
                writeAt<const void*>(data, 0, infos);
            }
            break;
        }
        case 17:
            if (data && extra)
                effect->acceptsChannelConfig(static_cast<const PluginIOConfigQuery*>(data), extra);
            break;
        case 18:
            if (data && extra)
                effect->getLatencyAndTail(static_cast<PluginLatencyInfo*>(data), extra);
            break;
        case 20: {
            // Called even when data is null, so an override has to check its message.
            const int32_t result = effect->onCustomData(static_cast<const PluginCustomDataMessage*>(data));
            if (extra)
                *extra = result;
            break;
        }
        case 21:
            if (auto* instrument = dynamic_cast<InstrumentPlugin*>(effect); instrument && data)
                instrument->onInstrumentMessage(static_cast<const InstrumentMessage*>(data));
            break;
        case 23:
            if (data)
                effect->onMidiDeviceMessage(static_cast<const PluginMidiMessage*>(data));
            break;
        case 24: effect->setHostText(static_cast<const char*>(data)); break;
        case 25:
            // Here extra is an input, the index; the bool result is not reported back.
            if (extra)
                effect->handleIndexedRequest(*extra, data);
            break;
        case 26:
            if (extra)
                effect->openIndexedFile(*extra, static_cast<const char*>(data));
            break;
        case 27: effect->deviceNoticeA(); break;
        case 28: effect->deviceNoticeB(); break;
        default: break;
        }
    } catch (const std::exception& e) {
        logError("Engine plug-in: opcode ", opcode, " failed: ", e.what());
    } catch (...) {
        logError("Engine plug-in: opcode ", opcode, " failed");
    }
}

void pluginProcessEntry(PluginHandle* handle, float** channels, int32_t frames, PluginEventBlock* in,
                        PluginEventBlock* out, void* time)
{
    // A null from fromHandle passes through the cast as null, so one test covers a refused handle
    // and an object that is no effect.
    auto* effect = dynamic_cast<EffectPlugin*>(Plugin::fromHandle(handle));
    if (!effect)
        return;
    try {
        effect->process(channels, frames, in, out, time);
    } catch (...) {
        // Nothing can be reported from the audio thread; the block stays as it is.
    }
}

void logInstanceFailure(const char* id, const char* what)
{
    if (what)
        logError("newInstance(", id, ") failed: ", what);
    else
        logError("newInstance(", id, ") failed");
}

void deletePluginInstance(PluginHandle* handle)
{
    Plugin* plugin = Plugin::fromHandle(handle);
    if (!plugin)
        return;
    try {
        // The virtual destructor tears down the derived object and frees the handle with it, so
        // the caller's pointer dangles afterwards.
        delete plugin;
    } catch (...) {
        logError("deleteInstance: teardown failed");
    }
}

void* pluginAllocZeroed(std::size_t size) { return std::calloc(1, size); }

void pluginFree(void* block) { std::free(block); }

// On failure the old block stays valid; bytes gained by growing are not zeroed.
void* pluginRealloc(void* block, std::size_t size) { return std::realloc(block, size); }

} // namespace tessiv::EnginePluginSDK
