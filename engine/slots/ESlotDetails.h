// An effect slot: one place in an engine where an effect program runs on one
// stereo auxiliary bus pair (the slot's index). It owns the program's GraphBase,
// a parameter table sized by the program, a bypass word and its custom-data blocks,
// and writes itself into the session as an "EffectSlot" element.
//
// Threads:
// - audio thread: filterEvents, addEvent, process. process only try-locks the slot
//   mutex; a busy slot outputs silence and keeps its queued events for the next block.
// - user-interface thread: loads, session, presets, bypass, empty, resume/suspend.
// - host queries (hostParameterInfo/Value) take no lock: they read the tables a load
//   published, never the arrays it is rebuilding. Replaced arrays are kept until the
//   slot is destroyed, since a reader may still hold one.
#pragma once

#include "SlotBase.h"

#include "ControllerValueMap.h"
#include "CustomData.h"
#include "HostTimeInfo.h"
#include "Processor.h"

#include <ProgramRequest.h>

#include <TVK/ParameterInfo.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TiXmlElement;
class TiXmlNode;
class PopupModalDialogManager;

namespace tessiv::Vexa {

class GraphBase;
class Processor;
class SerialTarget;
struct EffectSetup;
struct PresetRequest;

constexpr size_t kEffectSlotEventCapacity = kBlockEventCapacity;
constexpr size_t kMaxEffectSlots = 8;
// Parameter indices from here on are refused, so the table's count (rounded up to a
// multiple of 4) always fits in 16 bits.
constexpr uint32_t kEffectParameterLimit = 65532;

class ESlotDetails : public SlotBase, public CustomDataProvider {
public:
    ESlotDetails();
    ~ESlotDetails() override;

    // Session: one "EffectSlot" element.
    bool deserialize(const TiXmlElement* element) override;
    bool serialize(TiXmlNode* parent, int mode) override;

    // SlotBase
    bool resume() override;
    bool suspend() override;
    bool restart() override;
    bool savePreset(const PresetRequest& request) override;
    bool loadGenericFile(const std::string&, std::string&) override { return true; }
    bool saveGenericFile(const std::string&, std::string&) override { return true; }
    bool setProgram(const ProgramRequest& request, std::string& errorText) override;
    void refreshViewCompletely(View* view) override;
    bool refreshView(View* view) override;
    void empty(const ProgramRequest* request) override;
    bool reload() override { return true; }
    CustomData* getCustomData(const std::string& key) override;

    // Engine calls.
    void setEngineSettings(EngineSettings* settings);
    // In place on audio[0] (left) and audio[1] (right). [audio thread]
    void process(float* const* audio, int frames, const HostTimeInfo* transport);
    void filterEvents(const EngineEventList& blockEvents, bool isSelectedSlot);
    void addEvent(const EngineEvent& event);
    // No lock: the engine calls it under its own mutex.
    void getLatency(uint64_t& latency, uint64_t& maxLatency);
    int32_t isBypassed() const { return procMode.load(std::memory_order_relaxed); }
    void setBypassed(int32_t mode);
    // productName may be null.
    bool loadFromSetup(const EffectSetup& entry, const char* productName);

    // Parameters. None takes the slot mutex.
    const ParameterInfo* hostParameterInfo(uint16_t host) const;
    float hostParameterValue(uint16_t host) const;
    // Null for an index not below parameterCount. [user-interface thread]
    ParameterInfo* parameterInfoAt(uint16_t index);
    // Keys of out are relative to first. Caller holds the mutex or the slot is idle.
    void collectParameterValues(std::map<uint16_t, float>& out, int behaviour, uint32_t first, uint32_t end) const;

    // Caller holds the mutex.
    bool setProgramInternal(const ProgramWrapper& wrapper, std::string& errorText, int32_t version);
    void unloadProgram();

    // Where messages without an asking editor go (process-wide; null: a detached box).
    static void setMessageManager(PopupModalDialogManager* manager);

    Processor* processor = nullptr;
    ProgramWrapper program;
    ControllerValueMap pendingValues;
    ControllerValueMap defaultValues;
    uint16_t parameterCount = 0;
    float* parameterValues = nullptr;
    ParameterInfo* parameterInfos = nullptr;
    std::atomic<int32_t> procMode{0};
    bool receiveFullMidi = false;

protected:
    bool loadPresetData(const Preset& preset) override;

private:
    // One load's parameter arrays; published whole for the lock-free readers.
    struct ParameterArrays {
        uint16_t count = 0;
        std::unique_ptr<float[]> values;
        std::unique_ptr<ParameterInfo[]> infos;
    };

    bool restoreCustomData(const SerialTarget& target);
    void storeControllerValues(const EngineEventList& events);
    void publishArrays(std::unique_ptr<ParameterArrays> arrays);
    void pointUnitsAtTable();
    void showMessage(const std::string& title, const std::string& text);
    // The live values copied for a view. [user-interface thread]
    const float* valuesForView();

    GraphBase* graph() const;

    std::atomic<const ParameterArrays*> m_arrays{nullptr};
    std::vector<std::unique_ptr<ParameterArrays>> m_allArrays; // the published one and every retired one
    std::vector<float> m_viewValues;
};

} // namespace tessiv::Vexa
