// Host objects wrapping one engine plug-in instance each: the library it came
// from, its C handle, the callback it calls the engine through, and the graph,
// instrument or sample-source face the engine drives it by.
//
// Objects built with a description (by the folder scanner) load their library in
// initEx; default-built ones are in-process units that override the Processor
// operations themselves.
// [control thread, except process (audio thread) and MIDI (MIDI device thread)]
#pragma once

#include "PluginDescription.h"
#include "Processor.h"
#include "RestWake.h"
#include "SFZSource.h"
#include "VexaPluginAbi.h"

#include <TVK/MIDIDevice.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

namespace QSB {
class NoteTuningSource;
}

namespace tessiv::Vexa {

// The slot's keyboard block as the instrument graph attaches it: only the fields
// host request 11 writes are named.
struct KeyInfoRecord {
    uint8_t bytes[16];
};
constexpr size_t kKeyboardBlockSize = 17709;
constexpr size_t kKeyboardKeyKindsOffset = 1056;
constexpr size_t kKeyboardChangeCountOffset = 17700;

class Plugin {
public:
    Plugin() = default;
    Plugin(const PluginDescription& description, std::string libraryPath, std::string folder);
    virtual ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The element's "vendor_specific" text, handed to the plug-in as its instance name.
    virtual void setInstanceName(const std::string& text) { m_instanceName = text; }
    void setOptionText(const std::string& text) { setInstanceName(text); }
    const std::string& optionText() const { return m_instanceName; }
    // The text after '|' of a source name; kept, not sent.
    virtual void setArgumentText(const std::string& text) { m_argumentText = text; }
    const std::string& argumentText() const { return m_argumentText; }

    // Loads the library, creates the instance and initialises it. 1 ready; 3 library
    // or instance missing; 2 the plug-in threw; 8 out of memory; else the plug-in's code.
    int32_t pluginInitEx(int32_t value);

    const PluginDescription& description() const { return m_description; }
    const std::string& libraryPath() const { return m_libraryPath; }
    const std::string& folder() const { return m_folder; }
    PluginHandle* handle() const { return m_handle; }
    int32_t flags() const { return m_flags; }
    int32_t instanceVersion() const { return m_handle ? m_handle->version : 0; }
    const std::string& instanceName() const { return m_instanceName; }

    // Every request a plug-in makes lands here.
    static void host_dispatch1(PluginHostCallback* self, int32_t request, int64_t argument, void* pointer);

protected:
    void dispatch(int32_t opcode, void* ptr, int32_t* value) const
    {
        // Whatever the call changes, the plug-in's last answer to a rest query is void.
        m_dispatches.fetch_add(1, std::memory_order_relaxed);
        noteWake();
        if (m_handle && m_handle->dispatcher)
            m_handle->dispatcher(m_handle, opcode, ptr, value);
        noteWake();
    }
    mutable std::atomic<uint32_t> m_dispatches{0};
    // Called on the plug-in's requests; the base serves those any owner may make.
    virtual void hostRequest(int32_t request, int64_t argument, void* pointer);

    PluginDescription m_description;
    std::string m_libraryPath;
    std::string m_folder;
    PluginHandle* m_handle = nullptr;
    int32_t m_flags = 0;
    void* m_library = nullptr;
    bool m_loaded = false; // we hold one use of the library in the cache
    DeleteInstanceFn m_deleteInstance = nullptr;
    NewInstanceFn m_newInstance = nullptr;
    PluginHostCallback m_hostCallback{nullptr, nullptr};
    std::string m_instanceName;
    std::string m_argumentText;
};

// A graph unit wrapping one instance (effects and other processors).
class ProcessorPlugin : public Processor, public Plugin {
public:
    ProcessorPlugin();
    ProcessorPlugin(const PluginDescription& description, std::string libraryPath, std::string folder);
    ~ProcessorPlugin() override;

    void getCustomDataTypes(std::vector<CustomDataTypeRequest>& requests) override;
    void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument) override;
    void getParameterEvents(EngineEventList& out) override;
    int initEx(int mode) override { return pluginInitEx(mode); }
    bool setIOChannels(const IOConfig* config) override;
    bool getIOChannels(IOConfig*) override { return false; }
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void getLatency(uint64_t& latency, uint64_t& maxLatency) override;
    void setSettings(const EngineSettings* settings) override;
    void resume() override { dispatch(plugin_resume, nullptr, nullptr); }
    void suspend() override { dispatch(plugin_suspend, nullptr, nullptr); }
    // The plug-in said so after its last process call and no call reached it since.
    bool resting() const override
    {
        return m_restingAt == m_dispatches.load(std::memory_order_relaxed) && m_restingKnown;
    }

    // Copies the plug-in's parameter descriptions into the map at the unit's offset;
    // false when it has none or a number is taken already.
    virtual bool registerParameters(std::map<uint16_t, ParameterInfo>& infos, const SlotParameterRef& owner);

    // Controller events pass unchanged when set (MIDI-effect elements).
    void setParameterGate(bool on) { gate = on; }
    bool parameterGate() const { return gate; }
    void setMidiEffect(bool on) { gate = on; }
    bool isMidiEffect() const { return gate; }
    virtual uint16_t lowestParameter() const { return minParameter == 0xFFFF ? 0 : minParameter; }

    // The data folder op 24 sends; empty until known.
    void setDataFolder(const std::string& folder) { m_dataFolder = folder; }

    // Tells the attached custom-data provider that the plug-in changed a block.
    void publishCustomData(CustomData* block, uint32_t word1, uint32_t word2);

    std::atomic<bool> stateChanged{false};
    bool gate = false;
    uint16_t minParameter = 0xFFFF;
    uint16_t maxParameter = 0;
    SlotParameterRef parameterOwner;
    bool hasParameterOwner = false;

protected:
    void hostRequest(int32_t request, int64_t argument, void* pointer) override;

    const EngineSettings* m_settings = nullptr;
    uint32_t m_restingAt = 0; // the dispatch count when the plug-in last said it rests
    bool m_restingKnown = false;
    uint64_t m_frameCounter = 0;
    int64_t m_rateCount = 2646000;
    std::string m_dataFolder;
    // Both blocks live with the object so process never allocates or clears them.
    PluginEventBlock inEvents{};
    PluginEventBlock outEvents{};
};

// An instrument: a processor that also takes MIDI device input, slot notifications
// and per-note tuning.
class InstrumentPlugin : public ProcessorPlugin, public MIDIDevice::Listener {
public:
    InstrumentPlugin(const PluginDescription& description, std::string libraryPath, std::string folder);
    ~InstrumentPlugin() override;

    int initEx(int mode) override;

    virtual void midiShortMessage(int32_t message);
    virtual void midiDataBlock(const uint8_t* data, size_t length);
    virtual void midiNotifyA() { dispatch(plugin_midi_notify_a, nullptr, nullptr); }
    virtual void midiNotifyB() { dispatch(plugin_midi_notify_b, nullptr, nullptr); }

    void receiveShortMessage(uint32_t message) override { midiShortMessage(int32_t(message)); }
    void receiveHook() override {}
    void receiveDataBlock(const uint8_t* start, size_t length) override { midiDataBlock(start, length); }
    void firstSelectionNotice() override { midiNotifyA(); }
    void secondSelectionNotice() override { midiNotifyB(); }

    void sendInstrumentMessage(InstrumentMessage* message);
    int32_t callOp25(void* data, int32_t number);
    int32_t callOp26(void* data, int32_t number);
    // The instrument graph's keyboard block (kKeyboardBlockSize bytes), or null.
    void setKeyInfoTarget(uint8_t* block) { keyInfoTarget = block; }

    std::atomic<QSB::NoteTuningSource*> tuningSource{nullptr};
    uint8_t* keyInfoTarget = nullptr;

protected:
    void hostRequest(int32_t request, int64_t argument, void* pointer) override;

private:
    bool m_midiListening = false;
    bool m_selectionListening = false;
};

// A sample source backed by a plug-in instance.
class SourcePlugin : public SFZSource, public Plugin {
public:
    SourcePlugin(const PluginDescription& description, std::string libraryPath, std::string folder);

    uint32_t sizeHint() override { return m_description.sessionSize; }
    int open(const SourceOpenParams& params, int flags) override;
    uint8_t channelCount() override { return 1; }
    void checkRegion(SFZRegion*, std::string&) override {}
    void startVoice(SFZSourceState& state, const SFZRegion* region, const EngineSettings* engine,
                    float* const* inputs = nullptr) override;
    void prefetch(SFZSourceState& state) override;
    bool render(SFZSourceState& state, int frames) override;
};

// The process record op 2 sends for the given settings (defaults without settings).
PluginProcessInfo makeProcessInfo(const EngineSettings* settings);

} // namespace tessiv::Vexa
