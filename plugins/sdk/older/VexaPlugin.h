// Base classes of the 1979-generation engine plug-ins: the packed object the engine
// reads through the handle, the C dispatcher (opcodes 0 to 21), the process entry,
// the common frame of the four exports and the host-version request.
//
// Object layout (packed, byte offsets the engine relies on):
//   0 vtable, 8 host callback, 16 handle (magic 1979, dispatcher +20, process +28,
//   reserved +36, self +44), then EffectPlugin's fields 52..124.
// The dispatcher keeps the shared C form (handle, opcode, ptr, int32* value): "a" is
// ptr and "b" is value. Results travel only through records and pointers.
// No exception leaves a C entry: the engine is C.
#pragma once

#include "VexaPluginAbi.h"

#include <cstddef>
#include <cstdint>

namespace tessiv::VEXAPluginSDK {

using Vexa::PluginEventBlock;
using Vexa::PluginHandle;
using Vexa::PluginHostCallback;
using Vexa::PluginInfoRecord;
using Vexa::PluginProcessInfo;

constexpr int32_t kPluginMagic = 1979;
constexpr int32_t kLastOpcode = 21;

#pragma pack(push, 1)

class Plugin {
public:
    explicit Plugin(PluginHostCallback* host);
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Opcodes 0 and 19: the settings text and a second text.
    virtual int init(const char* settings, const char* second) = 0;
    virtual void opcode1Hook() {}

    PluginHandle* handle() { return &m_handle; }
    PluginHostCallback* hostCallback() const { return m_host; }
    // Request 5; 1979 without a host callback.
    int32_t pluginHostVersion();
    // Request 0: a text line for the host's log.
    void hostLog(const char* text);

    // The object behind a handle of this generation, or null.
    static Plugin* fromHandle(PluginHandle* handle);

protected:
    PluginHostCallback* m_host;
    PluginHandle m_handle;

private:
    static void checkLayout();
};

class EffectPlugin : public Plugin {
public:
    explicit EffectPlugin(PluginHostCallback* host);

    virtual void opcode8Hook() {}
    virtual void resetState(void* a = nullptr, void* b = nullptr) { (void)a, (void)b; }
    virtual void setProcessInfo(const PluginProcessInfo* info);
    // Every bit of the mask must be supported; an empty mask always is.
    virtual bool isChannelMaskSupported(uint32_t mask) { return (mask & m_channelMask) == mask; }
    virtual bool opcode15Hook(void* b) { (void)b; return false; }
    // Writes 0: the host then applies its own rule (2 in, 2 out).
    virtual void setChannelConfig(const Vexa::PluginIOConfigQuery* pair, int32_t* result);
    virtual void getLatencyAndTail(Vexa::PluginLatencyInfo* record, int32_t* handled);
    virtual void getOutputEvents(PluginEventBlock* block) = 0;
    // [audio thread] Channels are processed in place.
    virtual void process(float** channels, int32_t frames, PluginEventBlock* in, PluginEventBlock* out,
                         void* time) = 0;
    virtual void setCustomData(void* record) = 0;

    // Read by the dispatcher's opcodes 3 to 6.
    int32_t channelCount(int32_t opcode) const;

protected:
    PluginProcessInfo m_info;
    uint32_t m_channelMask;
    int32_t m_inputs;
    int32_t m_outputs;
    int32_t m_thirdCount;
    int32_t m_fourthCount;
    int32_t m_latency;
    int32_t m_tail;

private:
    static void checkLayout();
};

class InstrumentPlugin : public EffectPlugin {
public:
    explicit InstrumentPlugin(PluginHostCallback* host) : EffectPlugin(host) {}
    virtual int64_t instrumentHook(void* message) = 0;
};

#pragma pack(pop)

// The entries stored in every handle.
void pluginDispatch(PluginHandle* handle, int32_t opcode, void* a, int32_t* b);
void pluginProcessEntry(PluginHandle* handle, float** channels, int32_t frames, PluginEventBlock* in,
                        PluginEventBlock* out, void* time);

// One effect a plug-in file offers: its identifier, the fields of its description
// and how to build it.
struct EffectEntry {
    const char* id;
    void (*describe)(PluginInfoRecord* record);
    Plugin* (*create)(PluginHostCallback* host);
};

// The common frame of the four exports; each plug-in file's extern "C" functions
// call these with its table. Exceptions become null, 1 or nothing.
int32_t exportCount(const EffectEntry* table, int32_t count);
int32_t exportFillInfo(const EffectEntry* table, int32_t count, int32_t index, PluginInfoRecord* record);
PluginHandle* exportNewInstance(const EffectEntry* table, int32_t count, const char* id, PluginHostCallback* host);
void exportDeleteInstance(PluginHandle* handle);

} // namespace tessiv::VEXAPluginSDK
