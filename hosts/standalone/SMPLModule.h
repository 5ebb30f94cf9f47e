// The standalone's client of the engine library: the instrument module of slot 0.
// It binds the library through the hosts' shared client (standalone start-up),
// creates one engine and turns the module operations into engine opcodes.
// It also hosts the engine's editor in a window of the shell (through the
// EditorHost the shell installs), serves the editor's descriptor watch and timers,
// and is the standalone's one file-dialog manager.
#pragma once

#include "EditorHost.h"
#include "Module.h"

#include <EventThinning.h>
#include <TVK/Dialogs.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessiv {

class VEXAWrapper;

// Synchronous choosers; the platform's selector selects nothing, so they answer "".
std::string chooseMIDIFile();
std::string chooseRecordingFile(PopupModalDialogManager* manager);
std::string chooseStateFile(const std::string& title, const std::string& extension, bool open);

class SMPLModule : public Module, public FDListener, public TimerListener, public PFileDialogManager {
public:
    static constexpr uint16_t kHostKind = 0xFA90;
    static constexpr uint16_t kHostVersion = 2124;

    SMPLModule();
    ~SMPLModule() override;

    // False, with no engine, when the configuration, the library or the engine is
    // missing; the log, standard error and a message box say which.
    bool init(Context* c, DSPInfo* info) override;
    void setDSPInfo(DSPInfo* info) override;
    void start() override;
    void stop() override;
    // The bytes stay the engine's until the next chunk request.
    bool saveChunk(void** data, uint32_t* size) override;
    bool saveWorkChunk(void** data, uint32_t* size) override;
    // A chunk whose program is missing from the bank would leave the slot empty: it is
    // refused and the state before it put back.
    bool loadChunk(const void* data, uint32_t size) override;
    std::string loadRefusal() const override { return m_loadRefusal; }
    bool changeCount(int32_t& count) override;
    // At most 1024 events reach the engine per block; the rest wait for the next
    // block at offset 0. [block thread, no allocation]
    void processEvents(const HostMIDIEventList& events, float** inputs, float** outputs, uint32_t frames,
                       bool accumulate) override;
    bool importFile(const std::string& path);

    // Opens the editor in a new shell window and loads the start-up state. Always
    // false, as the request's answer does not depend on it.
    bool showUI(void* argument) override;
    bool closeUI() override { return false; }
    bool isUIShown() override { return false; }
    static int32_t hostCallback(uint32_t code, const void* p, void* q, int32_t a, int32_t b, int32_t c, float value,
                                void* userData);
    void onFdReady(int fd) override;
    void onTimer(int timerId) override;
    bool canOpenDialog(const vktstring& title, const void* filterData, const vktstring& defaultPath,
                       void* context) override;
    void setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& completion) override;
    void dialogFinished() override;
    // The command-line file, else the user's default.castine, else the product's.
    bool loadInitialState();
    bool saveDefaultState();
    int pollTimerId() const { return m_pollTimerId; }
    void idleEditor();
    void resizeEditorWindow(int width, int height)
    {
        if (m_window != nullptr)
            m_window->setContentSize(width, height);
    }
    // Ask for a state file through the synchronous selector and save or load it.
    bool saveStateToFile();
    bool loadStateFromFile();

    bool hasEngine() const;
    uint64_t eventsSent() const { return m_sent.load(std::memory_order_relaxed); }
    uint64_t eventsCarried() const { return m_carriedTotal.load(std::memory_order_relaxed); }
    uint64_t eventsDropped() const { return m_dropped.load(std::memory_order_relaxed); }
    const std::string& libraryPath() const { return m_libraryPath; }

    // Shows the engine's and the module's messages through the editor host. [main thread]
    void showPendingMessages();

private:
    bool handChunk(bool workOnly, void** data, uint32_t* size);
    void logDropped();
    // Queued for the main thread: the engine may speak from a worker thread.
    void queueMessage(const std::string& title, const std::string& text);

    std::unique_ptr<VEXAWrapper> m_client;
    std::unique_ptr<EngineEventBlock> m_eventBlock;
    // What does not fit a block waits for the next ones, in order, as in every host
    // (EventThinning.h).
    std::unique_ptr<EventThinner> m_thinner;
    std::unique_ptr<EventCarry> m_carry;
    std::string m_libraryPath;
    std::string m_baseDir;
    std::string m_configDomain;
    std::atomic<uint64_t> m_sent{0};
    std::atomic<uint64_t> m_carriedTotal{0};
    std::atomic<uint64_t> m_dropped{0};
    uint64_t m_droppedLogged = 0;

    // Editor hosting; everything here is main-thread only.
    EditorWindow* m_window = nullptr; // the shell's
    int m_pollTimerId = -1;
    std::map<int, int> m_timerMap;    // run-loop timer id -> the editor's timer id
    std::set<int> m_watchedFds;
    bool m_callbackAdded = false;
    DialogProcess* m_runningDialog = nullptr;
    FileDialogCompletion m_dialogCompletion;

    std::mutex m_messageLock; // guards the three below
    std::vector<std::pair<std::string, std::string>> m_messages; // title, text
    bool m_loading = false;                   // a chunk load runs on the main thread
    std::vector<std::string> m_loadMessages;  // what the engine said during it
    std::string m_loadRefusal;
};

} // namespace tessiv
