/*
 * Connects the engine's C handle to C++ plug-in objects. Each Plugin carries its handle inside
 * itself, filled with two entry functions and a pointer back to the object. Both entries check the
 * magic, recover the object and forward the call to its virtual methods. The export helpers search
 * a caller's table by identifier, build the object and hand out its embedded handle, so handle and
 * object share one lifetime. Answers to the host go through pointers it passes in.
 */
#include "VexaPlugin.h"

#include "RecordBytes.h"

#include <TVK/Log.h>

#include <cstring>
#include <exception>

namespace tessiv::VEXAPluginSDK {

using namespace tessiv::Vexa;

namespace {

constexpr double kDefaultRate = 44100.0;
constexpr int32_t kDefaultBlock = 256;


// Lets callers pass an optional result pointer straight through. memcpy avoids assuming that the
// host's pointer is aligned for an int32_t.
void writeInt(int32_t* target, int32_t v)
{
    if (target)
        std::memcpy(target, &v, sizeof v);
}

} // namespace

Plugin::Plugin(PluginHostCallback* host) : m_host(host)
{
    m_handle.version = kPluginMagic;
    m_handle.dispatcher = &pluginDispatch;
    m_handle.process = &pluginProcessEntry;
    m_handle.sourceRender = nullptr;
    // Stored from the base constructor, so the void pointer holds a Plugin*, exactly the type
    // fromHandle casts it back to.
    m_handle.object = this;
}

Plugin::~Plugin()
{
    // A stale handle must not lead back to a dead object.
    m_handle.object = nullptr;
}

// The version is compared before the object pointer is read, because a handle with another magic
// may have a different layout. The result is also null when the handle's object pointer is null.
Plugin* Plugin::fromHandle(PluginHandle* handle)
{
    if (!handle || handle->version != kPluginMagic)
        return nullptr;
    return static_cast<Plugin*>(handle->object);
}

int32_t Plugin::pluginHostVersion()
{
    if (!m_host || !m_host->callback)
        return kPluginMagic;
    // The host answers through this variable. Starting at 0 means a host that ignores the request
    // yields 0, which differs from the magic returned without a callback.
    int32_t version = 0;
    m_host->callback(m_host, host_get_version, 0, &version);
    return version;
}

void Plugin::hostLog(const char* text)
{
    if (m_host && m_host->callback && text)
        m_host->callback(m_host, host_log, 0, const_cast<char*>(text));
}

// Runs no code; the checks happen at compile time, and being a member gives them access to the
// protected fields. The packed sums are 8 (virtual table) + 8 (host) = 16 for the handle, then 4 +
// 8 + 8 + 8 + 8 = 36 bytes of handle, ending at 52.
void Plugin::checkLayout()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(Plugin, m_host) == 8, "host callback after the virtual table");
    static_assert(offsetof(Plugin, m_handle) == 16, "the engine finds the handle at object + 16");
    static_assert(offsetof(Plugin, m_handle) + offsetof(PluginHandle, dispatcher) == 20, "dispatcher");
    static_assert(offsetof(Plugin, m_handle) + offsetof(PluginHandle, process) == 28, "process entry");
    static_assert(offsetof(Plugin, m_handle) + offsetof(PluginHandle, sourceRender) == 36, "reserved");
    static_assert(offsetof(Plugin, m_handle) + offsetof(PluginHandle, object) == 44, "self pointer");
    static_assert(sizeof(Plugin) == 52, "Plugin is packed");
#pragma GCC diagnostic pop
}

// Gives every field a usable value before the host sends its own process info. At 44100 Hz and 256
// frames the block duration is about 0.0058 s, while blockPeriod is 1/256 and does not depend on
// the rate.
EffectPlugin::EffectPlugin(PluginHostCallback* host) : Plugin(host)
{
    m_info.sampleRate = kDefaultRate;
    m_info.sampleRateInt = static_cast<int32_t>(kDefaultRate);
    m_info.samplePeriod = 1.0 / kDefaultRate;
    m_info.blockSize = kDefaultBlock;
    m_info.blockDuration = kDefaultBlock / kDefaultRate;
    m_info.blockPeriod = 1.0 / kDefaultBlock;
    std::memset(m_info.reserved, 0, sizeof m_info.reserved);
    m_channelMask = 0;
    m_inputs = m_outputs = m_thirdCount = m_fourthCount = 0;
    m_latency = m_tail = 0;
}

// EffectPlugin starts where the 52-byte base ends. Its process info fills bytes 52 to 96, so the
// channel mask lands on the odd offset 97; seven 4-byte fields then end at 125. A new virtual
// method leaves these numbers alone, but a new field breaks them.
void EffectPlugin::checkLayout()
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    static_assert(offsetof(EffectPlugin, m_info) == 52, "sample rate");
    static_assert(offsetof(EffectPlugin, m_info) + offsetof(PluginProcessInfo, sampleRateInt) == 60, "int rate");
    static_assert(offsetof(EffectPlugin, m_info) + offsetof(PluginProcessInfo, samplePeriod) == 64, "period");
    static_assert(offsetof(EffectPlugin, m_info) + offsetof(PluginProcessInfo, blockSize) == 72, "block size");
    static_assert(offsetof(EffectPlugin, m_info) + offsetof(PluginProcessInfo, blockDuration) == 76, "duration");
    static_assert(offsetof(EffectPlugin, m_info) + offsetof(PluginProcessInfo, blockPeriod) == 84, "1/block");
    static_assert(offsetof(EffectPlugin, m_info) + offsetof(PluginProcessInfo, reserved) == 92, "flags");
    static_assert(offsetof(EffectPlugin, m_channelMask) == 97, "channel mask");
    static_assert(offsetof(EffectPlugin, m_inputs) == 101, "inputs");
    static_assert(offsetof(EffectPlugin, m_outputs) == 105, "outputs");
    static_assert(offsetof(EffectPlugin, m_thirdCount) == 109, "third count");
    static_assert(offsetof(EffectPlugin, m_fourthCount) == 113, "fourth count");
    static_assert(offsetof(EffectPlugin, m_latency) == 117, "latency");
    static_assert(offsetof(EffectPlugin, m_tail) == 121, "tail");
    static_assert(sizeof(EffectPlugin) == 125, "EffectPlugin is packed");
    static_assert(sizeof(InstrumentPlugin) == 125, "InstrumentPlugin adds no field");
#pragma GCC diagnostic pop
}

// Replaces the whole block at once; a null pointer keeps the previous values.
void EffectPlugin::setProcessInfo(const PluginProcessInfo* info)
{
    if (info)
        std::memcpy(&m_info, info, sizeof m_info);
}

void EffectPlugin::setChannelConfig(const PluginIOConfigQuery*, int32_t* result)
{
    writeInt(result, 0);
}

void EffectPlugin::getLatencyAndTail(PluginLatencyInfo* record, int32_t* handled)
{
    // Reports the request as handled even when there is no record to fill.
    writeInt(handled, 1);
    if (record) {
        writeAt<int32_t>(record, 8, m_latency);
        writeAt<int32_t>(record, 4, m_tail);
    }
}

// The dispatcher calls this only for opcodes 3 to 6, so the default branch stands for 6.
int32_t EffectPlugin::channelCount(int32_t opcode) const
{
    switch (opcode) {
    case 3: return m_inputs;
    case 4: return m_outputs;
    case 5: return m_thirdCount;
    default: return m_fourthCount;
    }
}

namespace {

// Opcodes 0, 1 and 19 work on any Plugin and are settled first; the others need an EffectPlugin.
// Exceptions pass through to pluginDispatch.
void dispatch(Plugin* plugin, int32_t opcode, void* a, int32_t* b)
{
    if (opcode == 0) {
        // Here b is really a second text, not a number. This form has no place for init's result,
        // so it is dropped.
        plugin->init(static_cast<const char*>(a), reinterpret_cast<const char*>(b));
        return;
    }
    // The record form of init: the two text pointers sit at bytes 16 and 24, and the result goes
    // to byte 8 as 64 bits.
    if (opcode == 19) {
        if (!a)
            return;
        // Written before init runs, so a throwing init leaves "not ready".
        writeAt<uint64_t>(a, 8, 0);
        const int result = plugin->init(readAt<const char*>(a, 16), readAt<const char*>(a, 24));
        // Going through uint32_t zero-extends the result: -1 is stored as 0x00000000FFFFFFFF, not
        // as 64 one bits.
        writeAt<uint64_t>(a, 8, static_cast<uint32_t>(result));
        return;
    }
    if (opcode == 1) {
        plugin->opcode1Hook();
        return;
    }
    auto* effect = dynamic_cast<EffectPlugin*>(plugin);
    if (!effect)
        return;
    switch (opcode) {
    case 2:
    case 12:
        effect->setProcessInfo(static_cast<const PluginProcessInfo*>(a));
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        writeInt(b, effect->channelCount(opcode));
        break;
    // The pointers swap roles here: b supplies the mask and a receives the answer. With supported
    // bits 1, a mask of 3 gives 3 & 1 = 1, which is not 3, so the default check answers 0.
    case 7:
        if (b)
            writeInt(static_cast<int32_t*>(a), effect->isChannelMaskSupported(readAt<uint32_t>(b, 0)) ? 1 : 0);
        break;
    case 8: effect->opcode8Hook(); break;
    case 9: effect->resetState(); break;
    case 10:
        if (a)
            effect->getOutputEvents(static_cast<PluginEventBlock*>(a));
        break;
    case 11: effect->resetState(a, b); break;
    case 15: writeInt(static_cast<int32_t*>(a), effect->opcode15Hook(b) ? 1 : 0); break;
    case 17: effect->setChannelConfig(static_cast<const PluginIOConfigQuery*>(a), b); break;
    case 18: effect->getLatencyAndTail(static_cast<PluginLatencyInfo*>(a), b); break;
    case 20: effect->setCustomData(a); break;
    // An effect that is not an instrument ignores this opcode, and the hook's return value is not
    // passed on.
    case 21:
        if (auto* instrument = dynamic_cast<InstrumentPlugin*>(effect))
            instrument->instrumentHook(a);
        break;
    default: break; // 13, 14, 16
    }
}

} // namespace

// Bad handles and opcodes outside 0 to 21 are dropped without a log line. After an exception the
// host sees only what had been written before the throw.
void pluginDispatch(PluginHandle* handle, int32_t opcode, void* a, int32_t* b)
{
    Plugin* plugin = Plugin::fromHandle(handle);
    if (!plugin || opcode < 0 || opcode > kLastOpcode)
        return;
    try {
        dispatch(plugin, opcode, a, b);
    } catch (const std::exception& e) {
        logError("Engine plug-in: opcode ", opcode, " failed: ", e.what());
    } catch (...) {
        logError("Engine plug-in: opcode ", opcode, " failed");
    }
}

void pluginProcessEntry(PluginHandle* handle, float** channels, int32_t frames, PluginEventBlock* in,
                        PluginEventBlock* out, void* time)
{
    // dynamic_cast of a null pointer gives null, so one test covers both a rejected handle and a
    // plug-in that is not an effect.
    auto* effect = dynamic_cast<EffectPlugin*>(Plugin::fromHandle(handle));
    if (!effect)
        return;
    try {
        effect->process(channels, frames, in, out, time);
    } catch (...) {
        // Nothing can be reported from the audio thread; the block stays as it is.
    }
}

int32_t exportCount(const EffectEntry*, int32_t count)
{
    return count;
}

// Returns 0 on success and 1 on failure. If describe throws, the record may already be partly
// filled.
int32_t exportFillInfo(const EffectEntry* table, int32_t count, int32_t index, PluginInfoRecord* record)
{
    if (!table || !record || index < 0 || index >= count)
        return 1;
    try {
        table[index].describe(record);
        return 0;
    } catch (...) {
        logError("fillVexaPluginInfo(", index, ") failed");
        return 1;
    }
}

// The first entry whose identifier matches decides the outcome: if its create fails, the result is
// null and no later entry is tried.
PluginHandle* exportNewInstance(const EffectEntry* table, int32_t count, const char* id, PluginHostCallback* host)
{
    if (!table || !id)
        return nullptr;
    for (int32_t i = 0; i < count; ++i) {
        if (std::strcmp(id, table[i].id) != 0)
            continue;
        try {
            // The returned handle lies inside the new object, so the caller owns both through it
            // and gives them back with exportDeleteInstance.
            Plugin* plugin = table[i].create(host);
            return plugin ? plugin->handle() : nullptr;
        } catch (const std::exception& e) {
            logError("newInstance(", id, ") failed: ", e.what());
        } catch (...) {
            logError("newInstance(", id, ") failed");
        }
        return nullptr;
    }
    return nullptr;
}

void exportDeleteInstance(PluginHandle* handle)
{
    if (!handle || !handle->object)
        return;
    try {
        // The virtual destructor frees the derived object and the handle inside it, so the
        // caller's pointer is invalid afterwards.
        delete static_cast<Plugin*>(handle->object);
    } catch (...) {
        logError("deleteInstance: teardown failed");
    }
}

} // namespace tessiv::VEXAPluginSDK
