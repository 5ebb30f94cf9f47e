// What every slot of an engine has: its mutex, flags, event queues, and the
// numbering by which a host reaches the slot's parameters.
//
// Host numbering: a program may publish pairs (host number, internal index). Both
// tables empty means identity; otherwise unpublished entries hold 0xFFFF. Hosts
// query the tables and the descriptors from their own threads (engine opcodes 16,
// 35 and 37, possibly the audio thread) and never take the slot mutex, while a load
// rebuilds them under it. So a load builds new tables aside and publishes them,
// together with a copy of the descriptors, as one immutable object through an
// atomic pointer. Replaced objects are kept until the slot is destroyed: a reader
// may still hold a descriptor (and its name text) from one.
#pragma once

#include "EngineEvent.h"
#include "EngineSettings.h"
#include "RestWake.h"

#include <TVK/Mutex.h>
#include <TVK/ParameterInfo.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class TiXmlElement;
class TiXmlNode;

namespace tessiv::Vexa {

class View;
class Preset;
struct ProgramRequest;
struct ProgramWrapper;
struct PresetRequest;
struct CustomData;

// A float attribute of a session or preset: whole numbers as "%d" while an int can
// hold them, everything else (fractions, huge values, NaN) with 16 significant
// digits of the widened value.
std::string formatSessionValue(float value);

// The host-visible parameter state of one load: both tables and the descriptors.
struct HostParameterTables {
    std::vector<uint16_t> hostToInternal; // empty: identity
    std::vector<uint16_t> internalToHost;
    std::vector<ParameterInfo> infos;     // copies taken at publication
};

class SlotBase {
public:
    static constexpr uint16_t kUnmapped = 0xFFFF;

    virtual ~SlotBase();
    SlotBase(const SlotBase&) = delete;
    SlotBase& operator=(const SlotBase&) = delete;

    virtual bool resume() = 0;
    virtual bool suspend() = 0;
    // suspend then resume, and the events waiting for the slot dropped, without
    // waiting: false, nothing done, when the slot is busy. [audio path]
    virtual bool restart() = 0;
    virtual bool loadGenericFile(const std::string& text, std::string& data) = 0;
    virtual bool saveGenericFile(const std::string& text, std::string& data) = 0;
    virtual bool setProgram(const ProgramRequest& request, std::string& errorText) = 0;
    virtual void refreshViewCompletely(View* view) = 0;
    virtual bool refreshView(View* view) = 0;
    virtual bool hostToInternalParameter(uint16_t host, uint16_t& internal) const;
    virtual void empty(const ProgramRequest* request) = 0;
    virtual bool reload() = 0;
    // The program a session names, for a recall: when it is missing, or belongs to
    // another product without being exported, the user is told under `title`, the
    // views refresh and the answer is false.
    bool findRecallProgram(const ProgramRequest& request, const char* title, ProgramWrapper& wrapper);
    // Whether a recall of that program would find it, by the same rule and without a word
    // to anyone: a session is refused before it replaces anything when it would not.
    static bool recallProgramAvailable(const ProgramRequest& request, int32_t productId);
    virtual CustomData* getCustomData(const std::string& key) = 0;

    // Session: appends the slot's element to parent (bit 0 of flags: compact form;
    // kSerializeWorkOnly: without the values the instrument sets for itself, what a
    // comparison of the musician's work needs); false when nothing was written.
    // deserialize recalls one such element.
    static constexpr int kSerializeWorkOnly = 2;
    virtual bool serialize(TiXmlNode* parent, int flags) = 0;
    virtual bool deserialize(const TiXmlElement* element) = 0;
    // Reads the preset file at request.path and applies it; false, changing
    // nothing, when the file holds no readable preset.
    virtual bool loadPreset(const PresetRequest& request);
    // Writes one target of the slot into the preset file at request.path.
    virtual bool savePreset(const PresetRequest& request) = 0;
    // Hands a file path to the slot's custom-data target of that type, as a
    // one-target preset built in memory. True also when no target took it; false
    // when a target's plug-in refused the file.
    bool loadFile(const std::string& type, const std::string& filePath);
    // How long serialize waits for a load of another thread before it gives up
    // (process-wide; tests shorten it).
    static void setSerializeWaitSeconds(double seconds);
    virtual void stateChanged()
    {
        changeCount.fetch_add(1, std::memory_order_relaxed);
        refreshAll.store(true, std::memory_order_relaxed);
    }
    virtual bool isActive() { return active.load(std::memory_order_acquire); }
    virtual void setIndex(uint16_t i) { index = i; }
    virtual uint16_t getIndex() { return index; }

    bool internalToHostParameter(uint16_t internalIndex, uint16_t& host) const;
    // Stages both tables from a program's pairs (host number -> internal index);
    // publishParameterTables makes them visible. Pairs whose host number or index
    // is not below count are skipped with a log line.
    void buildHostParameterMap(const std::map<uint16_t, uint16_t>& hostParams, uint16_t count);
    // Publishes the staged tables with a copy of the given descriptors.
    void publishParameterTables(const ParameterInfo* infos, uint16_t count);
    // The published state; never null after construction of a derived slot.
    const HostParameterTables* hostTables() const { return m_published.load(std::memory_order_acquire); }

    EngineSettings* engineSettings = nullptr;
    WakingMutex* mutex = nullptr;
    std::atomic<bool> refreshAll{true};
    // Loads and other changes of what the session stores; a view refresh alone does
    // not count.
    std::atomic<uint32_t> changeCount{0};
    std::atomic<bool> active{false};
    uint16_t index = 0;
    std::atomic<int32_t> busy{0};
    EngineEventList inputEvents;
    EngineEventList outputEvents;

protected:
    SlotBase() = default;
    // Applies an opened preset to the slot under the slot mutex.
    virtual bool loadPresetData(const Preset& preset) = 0;
    // busy with this thread as its owner; cleared by endBusy.
    void beginBusy();
    void endBusy();
    // True once no load of another thread runs; false when this thread is the
    // loader (waiting would never end) or the load outlasts the bound.
    bool waitWhileBusy();
    // Maps a host number by the published tables; count is the slot's parameter count.
    static bool mapHost(const HostParameterTables* tables, uint16_t host, uint16_t count, uint16_t& internal);

    uint16_t m_parameterCount = 0;

private:
    std::vector<uint16_t> m_stagedHostToInternal;
    std::vector<uint16_t> m_stagedInternalToHost;
    std::atomic<const HostParameterTables*> m_published{nullptr};
    std::atomic<std::thread::id> m_busyThread{};
    std::vector<std::unique_ptr<HostParameterTables>> m_allTables; // the published one and every retired one
};

} // namespace tessiv::Vexa
