// An instrument slot: one place in an engine where a program plays. It owns the
// unit that renders the program (an InstrumentGraph, or a lone SFZInstrument), the
// slot's 2048 parameters, its numbered settings, 24 smoothed sends into the engine's
// busses, its tuning, custom data and keyboard-info block.
//
// Threads:
// - audio thread: addEvent, filterEvents, process, mixToBus. process only try-locks
//   the slot mutex; a busy slot skips the block and keeps its queued events.
// - user-interface thread: loads, empty, resume/suspend, tuning, settings.
// - the folder watcher's thread only hands a reload to the process-wide worker
//   thread, which runs it under the slot mutex.
// - views read values without the mutex through relaxed atomic copies.
// Sends cross threads as atomically published requests that mixToBus applies at the
// start of the next block.
#pragma once

#include "ISlotTuningData.h"
#include "OutputHold.h"
#include "InstrumentBase.h"
#include "SlotBase.h"
#include "SourceManager.h"

#include "CustomData.h"
#include "Dynamic.h"
#include "EngineStatistics.h"
#include "HostTimeInfo.h"

#include <BoundaryRecords.h>
#include <SessionValue.h>

#include <TVK/FolderWatcher.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class HostCallbackManager;

namespace tessiv::Vexa {

class Bank;
class Processor;
class SerialTarget;
struct ProgramWrapper;
struct SlotReloadLink;

constexpr size_t kSlotParameterCount = 2048;
constexpr size_t kSlotSettingCount = 256;
constexpr size_t kSlotSendCount = 24;
constexpr size_t kKeyboardInfoSize = 17709;
// The block's room for host events, and the user interface's events beside it.
constexpr uint16_t kSlotEventCapacity = kBlockEventCapacity;

// The loudest a slot's output may be, as a voice's: +24 dB over full scale. Voices add
// up past their own ceiling (hundreds of regions on one key), so the slot holds the sum.
constexpr float kSlotOutputCeiling = kOutputCeiling;

// Setting numbers that code outside the settings table refers to.
enum SlotSetting : uint16_t {
    SettingFirstMainSend = 8,
    SettingChannel = 24,
    SettingMidiMode = 25,
    SettingPolyphony = 26,
    SettingTuning = 27,
    SettingMute = 28,
    SettingSolo = 29,
    SettingPitchBendRange = 30,
    SettingPitchTranspose = 31,
    SettingMidiTranspose = 32,
    SettingMidiOctave = 33,
    SettingVelocityTracking = 34,
    SettingMonoRetrigger = 35,
    SettingMonoReleaseVelocity = 36,
    SettingFixedRoot = 37,
    SettingTimbreShift = 38,
    SettingFirstProgram = 48,
    SettingFirstVolatile = 80,
    SettingSoloOther = 151,
};

class ISlotDetails : public SlotBase, public KeyboardListener, public CustomDataProvider {
public:
    ISlotDetails();
    ~ISlotDetails() override;

    // SlotBase
    bool resume() override;
    bool suspend() override;
    bool restart() override;
    bool loadGenericFile(const std::string& text, std::string& data) override;
    bool saveGenericFile(const std::string& text, std::string& data) override;
    bool setProgram(const ProgramRequest& request, std::string& errorText) override;
    void refreshViewCompletely(View* view) override;
    bool refreshView(View* view) override;
    void empty(const ProgramRequest* request) override;
    bool reload() override;
    CustomData* getCustomData(const std::string& key) override;
    virtual void notifySlotChanged();

    // Session: one "Slot" element (ISlotSession.cpp). The recall fades the sends
    // out and waits at least 0.1 s before it takes the mutex, so the audio thread
    // plays the fade, then holds the mutex for the whole recall.
    bool serialize(TiXmlNode* parent, int flags) override;
    bool deserialize(const TiXmlElement* element) override;
    bool savePreset(const PresetRequest& request) override;

    // KeyboardListener
    void keyboardInfoChanged(uint8_t key) override;

    // Engine calls.
    void setEngineSettings(EngineSettings* settings);
    void addEvent(const EngineEvent& event);
    void filterEvents(const EngineEventList& blockEvents, bool report);
    bool process(float** audio, EngineEventList& outEvents, int frames, const HostTimeInfo* transport,
                 EngineStatistics* statistics);
    // No events wait, none of the mixed sends (bit k: send k) moves and the program
    // rests: a block would render silence and change nothing. [audio thread]
    bool resting(uint32_t mixedSends);
    // False when the Scala file named could not be read.
    bool setTuning(const TuningSpec& spec);
    void setMTSActive(bool on);
    void startFolderWatcher();
    void stopFolderWatcher();

    // Settings, sends and mixing.
    void setSetting(uint16_t number, float value, double sampleRate);
    void setDefaultPolyphony(uint32_t polyphony);
    void setDefaultChannel(int32_t channel);
    void setDefaultMidiMode(uint32_t mode);
    // Adds the rendered block into one bus pair through send `send`. Buffers 16-byte
    // aligned. [audio thread; no lock, no allocation]
    void mixToBus(const float* left, const float* right, double* busLeft, double* busRight, int frames,
                  uint64_t send);
    // Caller holds the slot mutex.
    bool applyPresetTarget(const SerialTarget& target);
    // The range that a session, preset or chunk may give setting `number`; settings
    // with none of their own are only held finite. Polyphony's upper end is the
    // engine's maximum, when it has one.
    SessionRange sessionRange(uint16_t number) const;
    // `value` held to sessionRange(number), named "slot <index> <name>" in the line.
    float heldSetting(uint16_t number, const std::string& name, double value) const;
    // Whether the program loaded holds a unit that a preset target of that name
    // reaches (false for an empty slot).
    bool hasTargetUnit(const std::string& targetName);

    // Loading.
    // keepFilled: the blocks a session load filled are restored by the new units.
    bool setProgramInternal(const ProgramWrapper& program, std::string& errorText, int32_t initMode,
                            bool keepFilled = false);

    // Parameters. None takes the slot mutex.
    const ParameterInfo* hostParameterInfo(uint16_t host) const;
    float hostParameterValue(uint16_t host) const;
    ParameterInfo* parameterInfoAt(uint16_t internalIndex);
    void collectParameterValues(std::map<uint16_t, float>& out, int mode, uint16_t first, uint16_t end) const;

    // Relaxed reads for other threads.
    float settingValue(uint16_t number) const;
    float parameterValue(uint16_t internalIndex) const;

    Processor* processor = nullptr;
    InstrumentBase* instrument = nullptr;
    Bank* bank = nullptr;
    tessiv::FolderWatcher* folderWatcher = nullptr;
    std::atomic<const char*> logicLevelTexts[4] = {};
    const char* logicLevelTextsSent[4] = {};
    std::array<SlotDynamic, kSlotSendCount> sends;
    float fileStatistics[16] = {};
    alignas(16) uint8_t keyboardInfo[kKeyboardInfoSize] = {};
    SourceRefList sourceRefs;
    SlotProgramState programState;
    ISlotTuningData tuning;
    uint32_t defaultPolyphony = 128;
    uint32_t polyphony = 128;
    int32_t defaultChannel = -1;
    int32_t midiMode = 1;
    uint32_t defaultMidiMode = 1;
    double pitchBendRange = -1.0;
    double velocityTracking = 1.0;
    bool monoRetrigger = false;
    bool monoReleaseVelocity = false;
    uint8_t fixedRoot = 36;
    int32_t timbreShift = 0;
    float settings[kSlotSettingCount] = {};
    float parameterValues[kSlotParameterCount] = {};
    ParameterInfo parameterInfos[kSlotParameterCount];

    // How many instrument slots the engine holds: more than one titles error dialogs
    // with the slot index.
    size_t engineSlotCount = 1;

protected:
    bool loadPresetData(const Preset& preset) override;

private:
    friend struct SlotReloadLink;
    static void onWatchedFileChanged(const char* name, void* context);
    static constexpr uint64_t kNoSendRequest = uint64_t(0x80000000u) << 32;
    static constexpr int32_t kSendInit = -1;

    void writeKeyboardHeader();

    SlotContext makeContext();
    SlotParameterRef parameterRef() { return SlotParameterRef{uint16_t(kSlotParameterCount), parameterValues, parameterInfos}; }
    void filterEvent(const EngineEvent& event, bool report, const HostParameterTables* tables);
    void refreshPending(View* view);
    void storeSetting(uint16_t number, float value);
    // setSetting's body; lockSlot false when the caller already holds the slot mutex.
    void applySetting(uint16_t number, float value, double sampleRate, bool lockSlot);
    bool sendsAudible() const;
    bool isSet(uint16_t number) const;
    void requestSend(size_t send, float value, int32_t fadeSamples);
    void feedBusses(double sampleRate);
    void starveBusses(double sampleRate);
    void applySendRequest(size_t send);
    void resetForLoad();
    void deleteProcessor(bool keepFilled = false);
    // Holds the rendered pair at the ceiling and keeps the episode. [audio thread]
    void holdOutput(float** audio, int frames);
    // Writes the episode's one line, if one is open. [audio thread or under the mutex]
    void tellOutputHeld();
    void sendSettingsToInstrument();
    void invokeHost(uint32_t code, const void* subject, int32_t a, int32_t b, int32_t c, float f);

    // One pending change per send: value bits low, fade in samples high (kInit: jump
    // with no ramp at all, kNoRequest: nothing pending).
    std::array<std::atomic<uint64_t>, kSlotSendCount> m_sendRequests;
    // Set once the slot has mixed a block into the busses. [audio thread]
    std::atomic<bool> m_mixed{false};
    std::shared_ptr<SlotReloadLink> m_reloadLink;
    // The output's hold and its episode. Touched only under the slot mutex (the audio
    // thread's try-lock included).
    OutputHold m_outputHold;
    HostCallbackManager* m_callbacks = nullptr;
    // Copies the views receive, made with relaxed loads. [user-interface thread]
    float m_viewSettings[144] = {};
    float m_viewValues[kSlotParameterCount] = {};
};

} // namespace tessiv::Vexa
