// Base classes of every engine plug-in object: the C handle the engine holds, the
// dispatcher that turns its opcodes into virtual calls, the process entry, the
// processing set-up the engine sends, and the requests a plug-in makes of the engine.
//
// Layout contract: the engine only ever sees the handle, which lives inside the
// object 16 bytes after its start (virtual-table pointer, host callback, handle).
// The handle's object pointer leads back to the object start. Everything after the
// handle is private to the plug-in.
//
// Scenarios the engine drives:
//  1. newInstance builds the object; op 19 initialises it (op 0 on older engines).
//  2. Op 2 (and 12) hand over rate and block size, possibly many times.
//  3. The process entry runs on the audio thread; all other ops on control threads.
//  4. deleteInstance calls the deleting destructor.
// An exception never leaves the dispatcher or the process entry: the engine is C.
#pragma once

#include "NoteTuningSource.h"
#include "VexaPluginAbi.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace tessiv::EnginePluginSDK {

using Vexa::InstrumentMessage;
using Vexa::PluginEventBlock;
using Vexa::PluginHandle;
using Vexa::PluginHostCallback;
using Vexa::PluginProcessInfo;

class Plugin {
public:
    explicit Plugin(PluginHostCallback* host);
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // Op 19 (and op 0 with version 0). The result goes back to the engine; 1 = ready.
    virtual uint32_t init(const char* name, const char* folder, int32_t hostVersion) = 0;

    PluginHandle* handle() { return &m_handle; }
    PluginHostCallback* hostCallback() const { return m_host; }

    // Request to the engine; nothing happens without a host callback.
    void pluginHostRequest(int32_t request, int64_t value, void* pointer);
    // The engine's interface version (request 5); 2123 without a host callback.
    int32_t pluginHostVersion();

    // The object behind a handle the engine passed back; null for a foreign handle.
    static Plugin* fromHandle(PluginHandle* handle);

protected:
    PluginHostCallback* m_host;
    PluginHandle m_handle;
};

class EffectPlugin : public Plugin {
public:
    explicit EffectPlugin(PluginHostCallback* host);

    virtual void resume() {}
    virtual void suspend(void* argument) { (void)argument; }
    virtual void setProcessInfo(const PluginProcessInfo* info);
    // The plug-in's parameter descriptions; count 0 and null without any.
    virtual const void* getParameterInfos(uint64_t* count);
    // Writes 1 when it takes the configuration, another non-zero value when not;
    // 0 leaves the engine's own rule (2 in, 2 out).
    virtual void acceptsChannelConfig(const Vexa::PluginIOConfigQuery* pair, int32_t* answer);
    virtual void getLatencyAndTail(Vexa::PluginLatencyInfo* info, int32_t* handled);
    virtual void getParameterValues(PluginEventBlock* block) = 0;
    // [audio thread]
    virtual void process(float** channels, int32_t frames, PluginEventBlock* in, PluginEventBlock* out,
                         const void* time) = 0;
    virtual int32_t onCustomData(const Vexa::PluginCustomDataMessage* message) { (void)message; return 0; }
    virtual void onMidiDeviceMessage(const Vexa::PluginMidiMessage* message) { (void)message; }
    // Answers plugin_query_rest. [audio thread, right after process]
    virtual bool resting() const { return false; }
    virtual void deviceNoticeA() {}
    virtual void deviceNoticeB() {}
    virtual void setHostText(const char* text) { (void)text; }
    virtual bool openIndexedFile(int32_t index, const char* path) { (void)index, (void)path; return false; }
    virtual bool handleIndexedRequest(int32_t index, void* pointer) { (void)index, (void)pointer; return false; }

    const PluginProcessInfo& processInfo() const { return m_info; }
    // Opcodes 3 to 6: the four counts; opcode 7: the capability flags.
    int32_t setupField(int32_t opcode) const;

private:
    static void checkLayout();


protected:
    // A byte copy of the engine's record; the defaults are 44.1 kHz and 256 frames.
    PluginProcessInfo m_info;
    int32_t m_capabilityFlags = 0;
    int32_t m_inputCount = 0;
    int32_t m_outputCount = 0;
    int32_t m_thirdCount = 0;
    int32_t m_fourthCount = 0;
    int32_t m_latency = 0;
    int32_t m_tail = 0;
};

class InstrumentPlugin : public EffectPlugin, public QSB::NoteTuningSource {
public:
    explicit InstrumentPlugin(PluginHostCallback* host) : EffectPlugin(host) {}

    virtual void onInstrumentMessage(const InstrumentMessage* message) = 0;
    // Both sets ask the engine's tuning source of the slot (requests 13-15).
    virtual double tuningFrequency(uint32_t note);
    virtual double tuningCents(uint32_t note);
    virtual bool tuningNoteFilter(uint32_t note);

    double noteFrequency(uint32_t note) override { return tuningFrequency(note); }
    double retuningCents(uint32_t note) override { return tuningCents(note); }
    bool shouldFilterNote(uint32_t note) override { return tuningNoteFilter(note); }
};

// The entries stored in the handle.
void dispatchPluginEvent(PluginHandle* handle, int32_t opcode, void* data, int32_t* extra);
void pluginProcessEntry(PluginHandle* handle, float** channels, int32_t frames, PluginEventBlock* in,
                        PluginEventBlock* out, void* time);

// The frame of the newInstance and deleteInstance exports: the object for a matched
// identifier, or null when building it throws; a null or foreign handle is ignored.
template <class Object, class... Args>
PluginHandle* newPluginInstance(const char* id, Args&&... args);
void deletePluginInstance(PluginHandle* handle);

// Plain buffers of plug-in code: zeroed allocation, release, resize. Null on failure.
void* pluginAllocZeroed(std::size_t size);
void pluginFree(void* block);
void* pluginRealloc(void* block, std::size_t size);

void logInstanceFailure(const char* id, const char* what);

template <class Object, class... Args>
PluginHandle* newPluginInstance(const char* id, Args&&... args)
{
    try {
        return (new Object(static_cast<Args&&>(args)...))->handle();
    } catch (const std::exception& e) {
        logInstanceFailure(id, e.what());
    } catch (...) {
        logInstanceFailure(id, nullptr);
    }
    return nullptr;
}

} // namespace tessiv::EnginePluginSDK
