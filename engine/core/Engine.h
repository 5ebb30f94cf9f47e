// One playing instance of the instrument: the product's set-up, its instrument and
// effect slots, the block buffers and mix busses, the queue that carries user-
// interface changes to the audio thread, and the published value block.
//
// Threads: the host's audio thread only calls process() (and, for a block's
// parameter changes, postParameter and hostParameterInfo); everything else runs on
// the user-interface thread. The engine mutex serialises settings, suspend, resume,
// latency queries and close against the audio path, which only tries it and renders
// a silent block when it is busy.
#pragma once

#include "AsyncShares.h"
#include "BufferHolder.h"
#include "EngineEvent.h"
#include "EventThinning.h"
#include "EngineSettings.h"
#include "FrameAdapter.h"
#include "RestWake.h"
#include "Model.h"

#include <BoundaryRecords.h>
#include <OutputHold.h>

#include <TVK/MIDIDevice.h>
#include <TVK/Mutex.h>
#include <TVK/ParameterInfo.h>
#include <TVK/Strings.h>
#include <TVK/WorkerThread.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TiXmlElement;
namespace tessiv {
class SampleBufferHeap;
class Streamer;
}
class TiXmlDocument;
struct HostTimeInfo;
struct EngineOpenRecord;
struct EngineSettingsRecord;
struct EngineProcessRecord;
struct EngineEventBlock;
struct EngineEventListHeader;
struct HostMIDIEvent;
struct HostCallbackRecord;

namespace tessiv::Vexa {

class Setup;
struct ProgramRequest;
struct EngineStatistics;

// Value block cells (data-id category 6).
enum EngineValue : int {
    DID_NOTES = 0,
    DID_LAYERS = 1,
    DID_FILTERS = 2,
    DID_EGS = 3,
    DID_LFOS = 4,
    DID_CURBUFFERSIZE = 5,
    DID_CURCORE = 6,
    DID_RAM_DIRECT = 7,
    DID_RAM_LOOP = 8,
    DID_RAM_STRM = 9,
    DID_RAM_STRMX = 10,
    DID_RAM_TOTAL = 11,
    DID_DISKUSAGE = 12,
    DID_STRM_UNDERFLOW = 13,
    DID_STRMPENDINGREAD = 14,
    DID_MAXBUFFERSIZE = 15,
    DID_CHANGES = 16,
    DID_BPM = 17,
    DID_TRANSPORT = 18,
    DID_SAMPLERATE = 19,
    DID_TIMEENGINE = 20,
    DID_SIGNUM = 21,
    DID_SIGDEN = 22,
    DID_PPQSONG = 23,
    DID_PPQBAR = 24,
};

// Limits refused at open and in setSettings.
constexpr int64_t kMaxEngineChannels = 32;
constexpr int64_t kMaxSampleRate = 768000;
constexpr int64_t kMaxHostBlockSize = 16384;
// Host events one block takes, waiting ones included: the room every host module
// fills too. What a block brings beyond it waits for the next blocks (EventThinning.h),
// one line an episode.
constexpr size_t kMaxEngineBlockEvents = kMaxCallEvents;

// A dropped link on its way to the user's Downloads folder (EngineImport.cpp).
struct UrlDownload;

// What the MIDI input chosen in this instance's editor plays (a separate input of the
// process's MIDI device service, read by its thread): the service's reading thread
// posts each short message, the block takes them all as host events at its first
// frame, ahead of the host's own, into its room or its carry. One writer, one reader,
// no lock; a full ring counts what it could not take, told with the block's episode
// line.
class DeviceMIDIInput : public tessiv::MIDIDevice::Listener {
public:
    static constexpr size_t kCapacity = 4096;
    // Posted in place of a message when the input ended.
    static constexpr uint32_t kEnded = 0xFFFFFFFFu;
    void receiveShortMessage(uint32_t message) override;
    void receiveHook() override {}
    void receiveDataBlock(const uint8_t*, size_t) override {}
    void inputEnded() override;
    bool pop(uint32_t& message);
    // Messages a full ring could not take since the last call. [reader]
    uint64_t takeLost() { return m_lost.exchange(0, std::memory_order_relaxed); }
    // Keeps heldNotes and heldPedals with a channel message the block plays; the pedal
    // by the instruments' rule (down above 0).
    void follow(uint8_t status, uint8_t data1, uint8_t data2);
    // What the device holds down, kept by the block: notes and the sustain pedal per
    // channel, let go when the input ends.
    std::array<uint64_t, 16 * 2> heldNotes{};
    uint16_t heldPedals = 0;
    bool releasing = false;

private:
    std::array<uint32_t, kCapacity> m_ring{};
    std::atomic<size_t> m_write{0};
    std::atomic<size_t> m_read{0};
    std::atomic<uint64_t> m_lost{0};
};

class Engine : public Model, public EngineSettings, public BufferHolder, public tessiv::WorkerUnit {
public:
    Engine();
    ~Engine() override;
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- Life (called by the engine manager under its lock) ----

    // Opens the product the record names and builds its slots; a session chunk, when
    // given, is loaded afterwards. False (error line, dialog offered) leaves the
    // engine unusable: the manager deletes it.
    bool open(const EngineOpenRecord* record, const void* chunk, size_t chunkSize);
    // Frees set-up, slots, kept view element and buffers, holding the engine mutex.
    void close();
    bool isOpen() const { return m_opened; }

    // ---- Settings and state [user-interface thread] ----

    // False (error line, settings kept) for a rate <= 0 or > 768000, a maximum block
    // < 0 or > 16384, or valid-flagged counts the engine cannot serve.
    bool setSettings(const EngineSettingsRecord& record);
    void suspend();
    // The host holds the session as it stands (it created the engine from it or
    // loaded it): program loads up to now need no report.
    void sessionKnownToHost();
    // latencyOut: the caller's latency record, or null.
    void resume(bool offline, void* latencyOut);
    // [any thread, the host's audio thread included] The next block that gets the
    // engine and every slot starts from a new instance's processing state, as a
    // suspend and resume would leave it; the events waiting from before are dropped.
    void requestRestart() { m_restartRequested.store(true, std::memory_order_release); }
    // Writes samples (int32 at byte 4) and milliseconds (double at byte 8); null: nothing.
    void getLatencyInfo(void* out);
    // Writes the change counter as int32 at byte 4.
    void changeCount(void* out);
    bool setProgram(uint16_t slot, const ProgramRequest& request);

    // ---- Parameters (slot/kind 0xFFFE: the current automation slot/level) ----

    // Returns the new change counter. [user-interface or the host's audio thread]
    float postParameter(uint16_t parameter, uint16_t slot, uint16_t kind, float value);
    float hostParameterValue(uint16_t parameter, uint16_t slot, uint16_t kind);
    const ParameterInfo* hostParameterInfo(uint16_t parameter, uint16_t slot, uint16_t kind);
    void* slotInfoBlock(uint16_t slot);

    // ---- Audio [audio thread] ----

    void process(const EngineProcessRecord& record);
    // A call's events into `list` within `room`, behind the ones waiting from earlier
    // calls; what does not fit waits in m_carry. Each answers the points folded.
    uint64_t parseHostEvents(const EngineEventBlock& block, EngineEventList& list, size_t room);
    // The editor's chosen MIDI input's messages since the last block, as host events.
    void takeDeviceInput(EngineEventList& list, size_t room);
    // What the device service's reading thread posts into.
    DeviceMIDIInput& deviceInput() { return m_deviceInput; }
    uint64_t readEventList(const EngineEventListHeader& events, EngineEventList& list, size_t room);
    void render(float* const* outputs, int32_t frames, EngineEventList& hostEvents, const HostTimeInfo* time);

    // ---- Values and views ----

    float getStatistic(int32_t index) override { return m_values[index & 31].load(std::memory_order_relaxed); }
    void getSlotCounts(uint16_t& instruments, uint16_t& effects) override;
    void pushEngineSettings(View* view);
    void beginLoad() override;
    void endLoad() override;
    bool keepGUIElement(const TiXmlElement* element);
    const TiXmlElement* keptGUIElement() const { return m_keptGUIElement.get(); }
    // False when an instrument slot could not read the tuning file.
    bool loadScala(const vktstring& fileName, uint8_t centre) override;
    void setMTSActive(bool on);
    // ---- Session state: chunks and documents (EngineState.cpp) ----
    // The session operations are the settings part's (EngineSettings.h); saves
    // first take the zoom ratio and visibility changers from the first view.
    void readEditorLayout() override;

    // ---- Vendor requests (EngineVendor.cpp) ----
    // One vendor-specific request (castine::VendorRequest, record at ptr; value and
    // opt unused). False for a refused request, which leaves the record alone;
    // true also for a number outside the known range. [user-interface thread]
    bool vendorSpecific(int32_t subOpcode, void* ptr, void* value, float opt);

    // ---- Text commands and file import (EngineCommands.cpp) ----
    // Runs one editor or engine command against the slot the data id addresses.
    // [user-interface thread]
    bool onCTRLCommand(uint64_t dataId, const vktstring& text, const vktstring& value, int64_t number) override;
    vktstring commandRefusal() const override { return sessionRefusal; }
    // The same, false when the slot is missing, the command malformed, a file load
    // refused by the slot's plug-in or a preset or session save that wrote no file.
    bool runCommand(uint64_t dataId, const vktstring& text, const vktstring& value, int64_t number);
    // Turns a loaded, dropped or imported file into a command by its extension;
    // false (shown to the user, logged) when nothing took it.
    bool importFile(uint64_t dataId, const vktstring& path, bool dropped);
    // The host's import (opcode 40): the instrument slot's file-name data id, dropped.
    bool importFile(const vktstring& path, uint16_t slot);

    // ---- Views (the data interface; Model.h holds the registry) ----

    // By the data id's category; every call, an ignored one too, counts as a
    // change. Answers the new change counter. (EngineViews.cpp)
    float setValue(uint64_t dataId, float value) override;
    // Reported to the host only for a named, host-numbered parameter of the
    // automation slot at its level.
    void beginEdit(uint64_t dataId) override;
    void endEdit(uint64_t dataId) override;
    // Keeps the view's GUI state as the cached element first.
    bool removeView(View* view) override;
    void refreshViewCompletely(View* view) override;
    void refreshView(View* view) override;
    // This instance's own MIDI input: another instance's choice never plays it. Kept
    // by name in the session's user settings.
    bool playsOwnMIDIInput() const override { return true; }
    bool chooseMIDIInput(int64_t deviceNumber) override;
    int64_t midiInput() const override { return m_midiInputNumber; }
    // Imports the dropped links whose download has ended, then refreshes the views.
    void updateViews() override;
    size_t pendingDownloads() const { return m_downloads.size(); }
    // Adds a "GUI" element under parent: the cached one, else what every view
    // writes. Always true.
    bool serializeView(TiXmlElement* parent, bool partial) override;
    // writeState of every view into element, in order, under the views lock.
    void writeViewStates(TiXmlElement* element, int32_t partial);
    // showMessage on every view, without the views lock (callers may hold it).
    void showMessageInViews(uint64_t dataId, const vktstring& title, const vktstring& text);
    float changeCounter() const { return value(DID_CHANGES); }

    // Worker request 1: one empty process call that applies queued events.
    void handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag) override;

    // ---- Identity and texts ----

    // The engine key slots and host callbacks know the engine by.
    const void* key() const { return static_cast<const EngineSettings*>(this); }
    const vktstring& hostText() const { return m_hostText; }
    uint16_t hostKind() const { return m_hostKind; }
    bool hostFlag() const { return m_hostFlag; }
    const vktstring& productFolder() const { return m_productFolder; }
    const vktstring& productName() const { return m_productName; }
    const vktstring& wrapperPath() const { return m_wrapperPath; }
    const vktstring& userDataFolder() const { return m_userDataFolder; }
    Setup* setup() const { return m_setup.get(); }
    int64_t inputCount() const { return m_inputs; }
    int64_t outputCount() const { return m_outputs; }
    uint64_t hostMaxBlockSize() const { return m_hostMaxBlockSize; }
    uint64_t paddedBlock() const { return m_paddedBlockSize; }
    size_t auxPairCount() const { return m_auxPairs; }
    const EngineAudioSettings& audioSettings() const { return m_audio; }
    AsyncMIDIShare& midiShare() { return m_midiShare; }
    AsyncMessageShare& messages() { return m_messageShare; }
    WakingMutex& engineMutex() { return m_mutex; }
    const FrameAdapter& frameAdapter() const { return m_adapter; }
    uint32_t processCalls() const { return m_processCalls.load(std::memory_order_relaxed); }
    uint32_t renderCalls() const { return m_renderCalls.load(std::memory_order_relaxed); }
    uint32_t quietCalls() const { return m_quietCalls.load(std::memory_order_relaxed); }
    bool offline() const { return offlineRendering != 0; }

    UserSettings& editorSettings() { return userSettings; }

    // A controller handler receives the host's raw 16-byte event. [audio thread]
    using ControllerHandler = void (Engine::*)(const HostMIDIEvent& event);

private:
    void setValue(int index, float value) { m_values[index].store(value, std::memory_order_relaxed); }
    float value(int index) const { return m_values[index].load(std::memory_order_relaxed); }
    float hostValue(int32_t id) const override { return value(int(uint32_t(id) % 32u)); }
    bool resolveSlot(uint16_t& slot, uint16_t& kind) const;
    void publishStatistics();
    void silentBlock(const EngineProcessRecord& record);
    // Nothing waits and every slot rests: the block is silence without running them.
    bool restingBlock(const EngineProcessRecord& record);
    // A resting block after a resting block, with nothing changed between: the
    // outputs' silence alone. [audio path, without the engine mutex]
    bool quietBlock(const EngineProcessRecord& record);
    void finishRestingBlock(const EngineProcessRecord& record);
    void publishTime(const HostTimeInfo* time);
    // process() once it holds m_blockRunning.
    void runBlock(const EngineProcessRecord& record);
    // The restart asked for, with the engine mutex held; false while a slot is busy
    // (the block is then silent and the next one tries again).
    bool restartProcessing();
    // Moves the host events onto the frames of this render (the adapter holds
    // `carried` host frames back); those beyond it wait for the next.
    void placeHostEvents(int32_t hostFrames, int32_t carried, int32_t frames);
    void clearEventOutput(const EngineProcessRecord& record);
    void logBadFrames(int32_t frames);
    // The block's events: those waiting, the device's, the host's.
    void takeBlockEvents(const EngineProcessRecord& record, bool listForm);
    // [audio path: after each block; finish: at close and destruction]
    void tellOverflows(bool finish);
    void applyAudioSettings(double rate);

    // Controller handlers (installed at open).
    void emptyHandler(const HostMIDIEvent& event);
    void auxSend0Handler(const HostMIDIEvent& event);
    void auxSend1Handler(const HostMIDIEvent& event);
    void auxSendHandler(const HostMIDIEvent& event, size_t send);

    // Opening steps (EngineOpen.cpp).
    void describeHost(const EngineOpenRecord& record);
    bool initFromSetup();
    void createInstrumentSlots();
    void createEffectSlots();

    // Processing state.
    std::atomic<uint32_t> m_processCalls{0};
    std::atomic<uint32_t> m_renderCalls{0};
    std::atomic<uint32_t> m_quietCalls{0};
    // The rest count when every slot last answered that it rests, while nothing has
    // run since. [audio path, under the engine mutex]
    uint32_t m_restingWakes = 0;
    bool m_restingSettled = false;
    int32_t m_quietFrames = 0; // the block size a quiet block may have; 0 for none
    std::atomic<bool> m_restartRequested{false};
    bool m_restarting = false; // a restart taken from the request, not yet done
    int64_t m_quietOutputs = 0;
    // What render() hands the host, held at the ceiling after sends, busses and
    // effects. [audio path, under the engine mutex]
    OutputHold m_outputHold;
    uint32_t m_windowFrames = 0;
    uint32_t m_windowLength = 4410;
    // Lock order, outermost first; a path holding one lock takes only later ones:
    //   1. the engine manager's lock ("EngineManager": create, destroy, views)
    //   2. the views lock (Model::m_viewsMutex)
    //   3. this engine mutex
    //   4. a slot's own locks (reload link, key table)
    //   5. the catalogues (banks, presets, sources)
    //   6. custom data ("CDP")
    // A path that only hands work on to an earlier lock (settings marking the views
    // for a refresh) releases its lock first. The audio thread only try-locks this
    // mutex, so it never waits inside the chain.
    WakingMutex m_mutex{"Castine Engine Proc Mutex"};
    AsyncMIDIShare m_midiShare;
    AsyncMessageShare m_messageShare;
    bool m_lossReported = false;
    std::unique_ptr<Setup> m_setup;
    std::atomic<float> m_values[32];
    float m_settingsScratch[16] = {};
    std::unique_ptr<EngineStatistics> m_statistics;
    EngineEventList m_hostEvents;
    DeviceMIDIInput m_deviceInput;
    // The device number chooseMIDIInput opened for m_deviceInput; -1 none.
    int64_t m_midiInputNumber = -1;
    EngineEventList m_lateEvents; // host events of frames the adapter still holds
    EngineEventList m_drainedEvents;
    EngineEventList m_slotOutEvents;
    bool m_opened = false;
    size_t m_auxPairs = 0;
    ESlotDetails* m_auxBusTable[8] = {};
    FrameAdapter m_adapter;
    int64_t m_openInputs = 0;
    int64_t m_openOutputs = 0;
    vktstring m_productFolder;
    vktstring m_wrapperPath;
    vktstring m_productName;
    vktstring m_userDataFolder;
    vktstring m_scalaFolder;
    std::unique_ptr<TiXmlElement> m_keptGUIElement;
    // The views' state as last handed to them or written whole by them, under the
    // views lock: what a save writes while they have none to give.
    std::unique_ptr<TiXmlElement> m_lastViewState;
    std::atomic<double> m_lastProcessTime{0.0};
    // Set while a block runs: besides the host's audio thread, the user-interface thread
    // (with the host's audio stopped) and the engine's worker run blocks.
    std::atomic_flag m_blockRunning;
    ControllerHandler m_controllerHandlers[256];
    vktstring m_hostText;
    uint16_t m_hostKind = 0xB0B0;
    bool m_hostFlag = false;

    // Settings-side members.
    uint64_t m_paddedBlockSize = 0;
    uint64_t m_hostMaxBlockSize = 0;
    double m_totalTime = 0.0;
    int64_t m_inputs = 0;
    int64_t m_outputs = 0;
    EngineAudioSettings m_audio;
    // Set by the first block of audio rendered. Before it, the rate is the engine's
    // start value or one a host gives while it sets up (some create the engine at a
    // rate of their own and give the real one on activation): reaching the host's rate
    // then is no change to warn of.
    std::atomic<bool> m_audioRendered{false};

    // Audio-path log throttles.
    bool m_badFramesLogged = false;
    double m_badFramesLastLog = 0.0;
    uint32_t m_badFramesSuppressed = 0;
    EventThinner m_thinner;
    // What did not fit the room of earlier blocks, in order. [audio path]
    EventCarry m_carry;
    EventOverflowEpisodes m_overflows;
    // The episode line a block composes; its room is reserved at construction.
    std::string m_overflowLine = std::string(256, '\0');
    // Taken at open so that the audio thread never creates a service.
    tessiv::SampleBufferHeap* m_heap = nullptr;
    tessiv::Streamer* m_streamer = nullptr;
    std::vector<float> m_silence;

    // ---- Private state of the session (EngineState.cpp) ----
    // Logs the settings part's construction and end and reads the user's
    // "verbosePresetSerialize"; frees the last chunk at the end.
    struct SessionLifetime {
        explicit SessionLifetime(EngineSettings& owner);
        ~SessionLifetime();
        SessionLifetime(const SessionLifetime&) = delete;
        SessionLifetime& operator=(const SessionLifetime&) = delete;
        EngineSettings& settings;
    };
    SessionLifetime m_sessionLifetime{*this};

    // ---- Private state of vendor requests (EngineVendor.cpp) ----

    // ---- Private state of text commands and import (EngineCommands.cpp) ----
    // Import steps (EngineImport.cpp). `downloaded`: the file came from a URL.
    bool importFileFrom(uint64_t dataId, const vktstring& path, bool dropped, bool downloaded);
    bool installBank(uint64_t dataId, const vktstring& path);
    bool importOtherFile(uint64_t dataId, const vktstring& path, const vktstring& extension);
    bool findConverter(const vktstring& path, vktstring& converter, vktstring& extension);
    bool runConverter(const vktstring& converter, const vktstring& extension, const vktstring& path,
                      vktstring& result, int32_t& bankId, vktstring& error);
    // Checks the address and makes the file on the calling thread; the transfer runs
    // on the worker and the import at the next updateViews.
    void dropURL(uint64_t dataId, const vktstring& url);
    void finishDownloads();
    // At close: transfers still running delete their files when they end.
    void abandonDownloads();
    void launchURL(const vktstring& url);
    void messageToViews(uint64_t dataId, const vktstring& title, const vktstring& text);

    // Dropped links being downloaded, shared with their worker job.
    std::vector<std::shared_ptr<UrlDownload>> m_downloads;

    // ---- Private state of the views ----

    // The descriptor and host number of a category 0/3 data id when it addresses
    // a named, host-numbered parameter of the automation slot at its level; else null.
    const ParameterInfo* automatedParameter(uint64_t dataId, uint16_t& hostNumber) const;
    void setParameterFromView(uint64_t dataId, float value);
    void setSlotSettingFromView(uint16_t slot, uint16_t index, float value);
    void setEngineSettingFromView(uint16_t index, float value);
    void pushStatistics(View* view);
    void pushBankFolders(View* view);
    void reportAutomatedSlot();
    // The automated slot's change count as the host last learned it: tells a view
    // refresh after a load apart from one that changes nothing.
    uint32_t automatedChangeCount();
    std::atomic<uint32_t> m_reportedChanges{0};
    std::atomic<int32_t> m_reportedSlot{0};
};

} // namespace tessiv::Vexa
