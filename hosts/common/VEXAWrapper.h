// tessiv::VEXAWrapper: the engine-library client of the plug-in modules. It is the
// only code of a module that talks to the engine library: it finds the library
// through the system configuration, binds castineOpcode, creates one engine per
// plug-in instance and turns each request of the module into one opcode call with
// the record that opcode expects, logging every non-zero result.
//
// Every operation that sends an opcode first checks that the entry is bound and an
// engine exists (editor operations also need a view); otherwise it sends nothing
// and returns false, 0, null or nothing.
//
// Threads: process and setParameter run on the host's audio thread and allocate
// nothing; parameter reads, names and the editor on the user-interface thread;
// start-up, audio settings and state on the host's set-up thread. The client has no
// lock of its own; the engine protects itself.
#pragma once

#include "ProductDescriptor.h"

#include <TVK/Strings.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct HostTimeInfo;
struct EngineProcessRecord;
struct EngineLatencyRecord;
struct EngineValueRecord;
struct EngineOpenRecord;
struct ParameterInfo;
namespace castine {
struct BankListRecord;
struct ProgramListRecord;
struct PresetGroupListRecord;
struct PresetGroupEntry;
struct PresetListRecord;
} // namespace castine
using castine::BankListRecord;
using castine::ProgramListRecord;
using castine::PresetGroupListRecord;
using castine::PresetGroupEntry;
using castine::PresetListRecord;

namespace tessiv {

class VEXAWrapper {
public:
    // Host callback form of the engine: (code, p, q, a, b, c, value, user data).
    using HostCallback = int32_t (*)(uint32_t code, const void* p, void* q, int32_t a, int32_t b, int32_t c, float value,
                                     void* userData);

    // hostKind: 0xFA92 VST3, 0xFA96 CLAP; wrapperVersion in thousandths;
    // parameterCount: size of the parameter cache (128 in both modules).
    VEXAWrapper(uint16_t hostKind, uint16_t wrapperVersion, uint64_t parameterCount);
    // Frees lists and caches, closes a view still open (22, 24), destroys the
    // engine (10) and unloads the library.
    virtual ~VEXAWrapper();
    VEXAWrapper(const VEXAWrapper&) = delete;
    VEXAWrapper& operator=(const VEXAWrapper&) = delete;

    // --- Start-up, audio, processing ---------------------------------------------
    // Binds the library and creates the engine (8, 9, 30/0x10003, callback, 30/0x10000,
    // 11). enginePath null: the "path" setting of "Tessiv/Castine" at system level;
    // it must name a regular file by an absolute path. extraText may be null.
    // False with errorText set when a step fails; what was done stays for the
    // destructor. [set-up thread]
    bool loadEngine(double sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs,
                    std::string& errorText, const char* enginePath, const std::string& productFolder,
                    const char* extraText);
    // The standalone's start-up: opcode 8 (index 0) for the engine's name, an open
    // record with no marker and no extra text, a second 9 when the first gives no
    // engine, no vendor queries and no callback registration; the library stays
    // loaded after 10. Set before loadEngine.
    void setPlainStartup(bool plain) { m_plainStartup = plain; }
    // Opcode 33 with {1, ins, outs, counts valid, rate, block}; true when 0.
    bool setAudioConfig(double sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs);
    // Opcode 11 (error logged, ignored), then 13; true when 13 answers 0.
    bool resume(double sampleRate, int32_t maxBlock, bool offline, EngineLatencyRecord* latency);
    bool suspend();                                   // opcode 12
    bool setRateAndBlock(double sampleRate, int32_t maxBlock); // opcode 11 alone
    bool resumeOnly(bool offline);                    // opcode 13 alone
    // Opcode 36: the engine's next block starts afresh. Waits for nothing. [any thread]
    bool requestRestart();
    bool getLatency(EngineLatencyRecord* latency);    // opcode 38
    bool getEngineValue(EngineValueRecord* record);   // opcode 20
    bool setRandomOff();                              // opcode 14 with the guard index
    // Opcode 42 with the caller's version 2 record. [audio thread, no allocation]
    void process(EngineProcessRecord* record);
    // Opcode 31 with a version 1 record built on the stack.
    void processRecordV1(float** inputs, float** outputs, void* eventsIn, int32_t frames, HostTimeInfo* timeInfo);
    // Opcode 15 with plain arguments.
    void processArgs(float** outputs, void* eventsIn, int32_t frames);
    // Opcode 10 on the engine, then unloads the library.
    void destroyEngine();

    // --- Parameters (engine numbers are 16-bit) -----------------------------------
    // Opcode 37, current slot: the engine-owned descriptor or null. True when 0.
    bool getParameterInfo(uint32_t index, const ParameterInfo** info);
    // Converted by the descriptor (unpack01 when normalized, else unpackSwitch),
    // cached and sent with 17. Ignored for an index outside the cache. [audio thread]
    void setParameter(uint32_t index, bool normalized, float value);
    // Opcode 16 into the cache; changed tells whether the plain value moved since
    // the last read; returned packed by the descriptor (pack01 or packSwitch).
    float getParameter(uint32_t index, bool normalized, bool& changed);
    void refreshParameterCache();
    float getParameterValue(uint32_t index, int32_t kind, int32_t slot);
    void setParameterValue(uint32_t index, int32_t kind, int32_t slot, float value);
    // The engine's name, or "p%03d" of the index; always terminated within size.
    void getParameterName(uint32_t index, char* buffer, size_t size);
    void getSlotParameterName(uint32_t index, int32_t kind, int32_t slot, char* buffer, size_t size);

    // --- State chunk ---------------------------------------------------------------
    // The cached chunk or opcode 18; the bytes stay valid until the next chunk
    // request. The length, 0 on failure.
    uint32_t getChunk(const void** data);
    // Opcode 18 for the chunk without the values the instrument sets for itself: what
    // a comparison of the musician's work reads, never what is stored. Valid as getChunk's.
    uint32_t getWorkChunk(const void** data);
    // Opcode 19, then refreshParameterCache whatever the result; the opcode's result
    // (0 accepted), 0 without an engine.
    // why, when given, receives the engine's reason for a refusal (empty when it has none).
    int32_t setChunk(const void* data, uint32_t length, std::string* why = nullptr);
    // Copies the engine's chunk into a client-owned buffer that getChunk then hands
    // out. The length, 0 on failure or for an empty chunk.
    uint32_t cacheChunk();

    // --- Editor (the view is created once and reused) ------------------------------
    bool createView();                                              // opcode 23
    // createView, then 25 (extra2 8, or 0 with keepFlags) and 21. A failed 25 is
    // undone with 24 and gives false. True when 21 answers 0.
    bool openView(void* opener, uint64_t parentWindow, bool keepFlags);
    bool closeView(void* opener);                                   // 22, 24; false without a view
    bool getViewSize(int32_t& width, int32_t& height);              // 23 when needed, 27
    void idleView();                                                // 26
    void onFdReady(int32_t fd);                                     // 43
    void onTimer(int32_t timerId);                                  // 44
    bool addView(void* view);                                       // 21
    bool removeView(void* view);                                    // 22

    // --- Host callbacks ------------------------------------------------------------
    // Stores the callback; start-up registers it instead of the client's own.
    void setHostCallback(HostCallback callback, void* userData, int32_t kinds);
    // Stores it and, with an engine, registers it at once (30/0x10007).
    bool registerHostCallback(HostCallback callback, void* userData, int32_t kinds);
    bool removeHostCallback(HostCallback callback, void* userData);  // opcode 34
    // Opcode 32 with the kind mask (0: every kind); true when the engine takes it.
    bool addHostCallback(HostCallback callback, void* userData, int32_t kinds);
    // The client's own callback: messages are logged, known notifications answered
    // 0, anything else 2.
    static int32_t hostCallback(uint32_t code, const void* p, void* q, int32_t a, int32_t b, int32_t c, float value,
                                void* userData);

    // One log line: "I:" for level 1, "E:" for level 2; other levels write nothing.
    void logMessage(const char* text, int level);

    // --- Library, slot and preset requests (opcode 30, 39, 40) ---------------------
    const void* listPrograms();
    bool getSlotInfo(int32_t slot, std::string& name, int32_t& value);
    bool getSlotInfo(int32_t slot, std::string& name);
    bool setSlotProgram(int32_t bank, const char* name, int32_t slot);
    bool setSlotProgram(const char* name, int32_t slot);
    bool emptySlot(int32_t slot);
    const BankListRecord* listBanks();
    const ProgramListRecord* listBankPrograms(int32_t bankId);
    const PresetGroupListRecord* listPresets();
    const PresetListRecord* getPresetInfo(const char* listName);
    // group limits the search to one preset group; null searches every group.
    bool loadPreset(const PresetGroupEntry* group, const char* firstText, const char* secondText, int32_t firstValue,
                    int32_t secondValue);
    bool setSlotMetadata(int32_t slot, int32_t value);
    bool getSlotMetadata(int32_t slot, int32_t& value);
    bool importFile(const char* path);
    bool getSlotInfoBlock(void* destination);

    // --- State ---------------------------------------------------------------------
    bool isReady() const { return m_engineReady; }
    bool hasEngine() const { return m_entry != nullptr && m_engine != nullptr; }
    bool hasView() const { return m_view != nullptr; }
    void* engineHandle() const { return m_engine; }
    void* viewHandle() const { return m_view; }
    uint16_t hostKind() const { return m_hostKind; }
    uint64_t parameterCount() const { return m_parameterCount; }
    const char* engineDetails() const { return m_details; }
    const std::string& productFolder() const { return m_productFolder; }

private:
    int32_t call(void* handle, int32_t opcode, void* ptr = nullptr, void* ptrB = nullptr, intptr_t value = 0,
                 int32_t index = 0, float opt = 0.0f, int32_t extra1 = 0, int32_t extra2 = 0);
    int32_t vendor(int32_t request, void* record);
    void logEngineError(int32_t result);
    void freeLists();
    bool viewReady() const { return hasEngine() && m_view != nullptr; }

    void* m_library = nullptr;
    void* m_engine = nullptr;
    void* m_view = nullptr;
    void* m_viewOpener = nullptr;
    using Entry = int32_t (*)(void*, int32_t, void*, void*, intptr_t, int32_t, float, int32_t, int32_t);
    Entry m_entry = nullptr;
    char m_details[129] = {};
    std::string m_productFolder;
    std::string m_extraText;
    struct Records;
    std::unique_ptr<Records> m_records; // open, product, engine-info, callback and list records
    uint64_t m_parameterCount;
    std::unique_ptr<std::atomic<float>[]> m_parameterCache;
    bool m_engineReady = false;
    uint16_t m_hostKind;
    uint16_t m_wrapperVersion;
    std::unique_ptr<uint8_t[]> m_cachedChunk;
    uint32_t m_cachedChunkLength = 0;
    std::atomic<bool> m_closing{false};
    bool m_plainStartup = false;

    EngineOpenRecord& fillOpenRecord(int32_t numInputs, int32_t numOutputs, const char* extraText);
    bool createPlainEngine(double sampleRate, int32_t maxBlock, int32_t numInputs, int32_t numOutputs,
                           std::string& errorText);
};

} // namespace tessiv

// One-time start-up of a client: product folder from "base_dir" of the product's
// domain, the module's log file (once per process), then loadEngine. False, with
// an E line and a message box, when any step fails. [set-up thread]
bool init_internal(tessiv::VEXAWrapper* client, double sampleRate, int32_t maxBlock,
                   const ProductDescriptor& descriptor, bool useAlternateIO);

// Opens the module's log file in the user data folder once per process; later
// calls do nothing. init_internal calls it; tests call it first to keep the log
// where they want it.
void openWrapperLogOnce(const ProductDescriptor& descriptor, uint16_t hostKind);
