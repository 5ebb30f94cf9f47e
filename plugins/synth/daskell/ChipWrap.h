// The synthesizer's engine plug-in object. The engine makes it through newInstance
// and then reaches it only through the dispatcher and the process entry of its base.
// It owns the four chip hosts (L01, L02, drums, media), the controller, the output
// filters, the resampler and the rate converter; publishes the 1792 numbered values
// (groups of 128: 128 bend, 256-262 own settings, 384 controls, 512 layers,
// 768 synth parameters, 1024 chip options, 1280 automation); exchanges custom-data
// blocks with the engine and its editor; and turns the controller's notifications
// into output events and host requests.
//
// Threads: process runs on the engine's audio thread and only tries "ChipWrapMutex";
// configuration calls that touch synth state take it. A block that finds the mutex
// busy stays silent and keeps its events for the next call, so no note-off is lost.
// Suspend and resume only try it too (the engine's restart runs them on the audio
// thread): what finds it busy is done by the next call that holds it.
//
// Files: ChipWrap.cpp (object, set-up, configuration), ChipWrapProcess.cpp (one
// processing call, events, rate update), ChipWrapData.cpp (custom data and the
// controller's notifications).
#pragma once

#include "ChipControllerListener.h"
#include "OutputFilters.h"
#include "RateProvider.h"
#include "Repackager.h"
#include "Screen.h"

#include <EnginePlugin.h>
#include <TVK/Mutex.h>
#include <TVK/ParameterInfo.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

class ChipEmu;
struct ChipInfo;
class ChipController;
class Daskell_ctrl;

namespace QSB {
class MasterSettingsListener;
class SynthParams;
class SynthBase;
class SynthController;
class LayerManager;
} // namespace QSB

namespace rira {

using tessiv::Vexa::PluginEvent;
using tessiv::Vexa::PluginEventBlock;

class ChipWrap final : public tessiv::EnginePluginSDK::InstrumentPlugin,
                       public SRCSubRenderer<float>,
                       public ChipControllerListener,
                       public PixelCanvasListener {
public:
    static constexpr uint32_t kValueCount = 1792;
    static constexpr uint32_t kMaxEvents = tessiv::Vexa::kMaxEvents;
    static constexpr uint32_t kMaxOutputs = 4;
    static constexpr uint32_t kSliceFrames = 256;
    // The own setting (from 256) that reports the chip rate.
    static constexpr uint32_t kChipRateSetting = 6;
    // Events act at their own frame: a coarser cut counted from the block's start
    // would move them with the host's block size.
    static constexpr uint32_t kGranularity = 1;
    // Rendered host and chip frames between looks at whether the synth rests.
    static constexpr uint64_t kRestGrid = 256;
    static constexpr uint64_t kChipRestGrid = 1152;
    // Host version from which MIDI of a 0-frame call waits for the end of the call.
    static constexpr int32_t kDeferMidiAbove = 2113;

    ChipWrap(tessiv::Vexa::PluginHostCallback* host, const char* chipName);
    ~ChipWrap() override;

    // ---- Plug-in operations ----
    uint32_t init(const char* name, const char* folder, int32_t initValue) override;
    void resume() override;
    void suspend(void* argument) override;
    void setProcessInfo(const tessiv::Vexa::PluginProcessInfo* info) override;
    const void* getParameterInfos(uint64_t* count) override;
    void acceptsChannelConfig(const tessiv::Vexa::PluginIOConfigQuery* pair, int32_t* answer) override;
    void getParameterValues(PluginEventBlock* block) override;
    void process(float** channels, int32_t frames, PluginEventBlock* in, PluginEventBlock* out,
                 const void* time) override;
    // The last call ended held still with nothing waiting: a call without events
    // would render nothing and leave every state as it is.
    bool resting() const override { return m_resting; }
    int32_t onCustomData(const tessiv::Vexa::PluginCustomDataMessage* message) override;
    void onMidiDeviceMessage(const tessiv::Vexa::PluginMidiMessage* message) override;
    void setHostText(const char* text) override;
    bool openIndexedFile(int32_t index, const char* path) override;
    void onInstrumentMessage(const tessiv::Vexa::InstrumentMessage* message) override;

    // ---- Rate conversion ----
    void renderSubBlock(float** channels, uint64_t count) override;

    // ---- ChipControllerListener ----
    void reportOwnValue(uint32_t index, float value) override;
    void reportChipValue(uint32_t chip, uint32_t index, int32_t mode, float value) override;
    void reportLayerValue(uint32_t layer, uint32_t index, int32_t mode, float value) override;
    void reportSynthValue(uint32_t index, int32_t mode, float value) override;
    void reportControlValue(uint32_t index, int32_t mode, float value) override;
    void reportAutomValue(uint32_t slot, uint32_t index, int32_t mode, float value) override;
    void pushEvent(uint32_t part, uint32_t status, uint32_t number, float value) override;
    void parametersChanged(uint32_t first, uint32_t last) override;
    void setTextA(const char* text) override;
    void setTextB(const char* text) override;
    void showPatchText(const char* text) override;
    void publishImage(const uint8_t* bytes, uint64_t length) override;
    void publishKeyInfo(const uint8_t* bytes128) override;
    void sendMidiOut(const void* record) override;
    void setOutputGain(uint32_t channel, uint32_t n) override;
    void setLowPassCutoff(uint32_t channel, float value) override;
    void setHighPassCutoff(uint32_t channel, float value) override;

    // ---- PixelCanvasListener ----
    void onCanvasChanged() override;

    // ---- Queries (tools and tests) ----
    tessiv::Mutex& mutex() { return m_mutex; }
    Daskell_ctrl* controller() const { return m_daskell; }
    double chipRate() const { return m_chipRate; }
    int32_t hostVersion() const { return m_hostVersion; }
    uint64_t maxChipBlock() const { return m_maxChipBlock; }
    float outputGain(uint32_t channel) const { return m_gains[channel % kMaxOutputs]; }
    // Per-instance random numbers in [0, 1); the host's rand() state stays untouched.
    double randomUnit();
    // Silence is not computed sample by sample: resting chips only advance their
    // counters, silent channels skip conversion, filters and resampling, with the
    // same output as computing everything (on by default; off for comparison).
    void setIdleShortcut(bool on);
    bool idleShortcut() const { return m_idleShortcut; }
    SpeexProvider* provider() const { return m_provider.get(); }
    // Every voice is idle and every rendering chip rests: nothing sounds before the
    // next event, and the chips and timers are not run.
    bool chipsAtRest();
    // chipsAtRest, and the filters and the rate converter hold nothing but silence:
    // a block without events would come out silent, and is not rendered at all.
    bool atRest();
    // Whether the synth holds still now (it found itself at rest on the grid).
    bool heldStill() const { return m_heldStill; }

private:
    struct Slice {
        int32_t kind; // 0 render, 1 event
        PluginEvent event;
        uint64_t frames;
    };
    struct MidiBytes {
        uint8_t status, data1, data2;
    };

    // Set-up.
    void buildParameterTables();
    void rateUpdate(bool force);
    double clockOfIndex(uint64_t index) const;

    // Processing.
    void sliceBlock(uint64_t frames);
    void appendRenders(uint64_t frames);
    void dispatchEvent(const PluginEvent& e, int32_t frames);
    void setNumberedValue(uint32_t n, float v);
    void setOwnSetting(uint32_t index, float v);
    void setChipOption(uint32_t index, float v);
    void sendMidi(uint8_t status, uint8_t data1, uint8_t data2, int32_t frames);
    void appendOutput(const PluginEvent& e);
    void reportNumber(uint32_t number, float value);
    void reportByMode(uint32_t number, int32_t mode, float value);

    // Custom data.
    void publish(void* block, uint64_t value);
    void setText(uint64_t index, const char* text);
    void clearLiveValues();
    bool openMediaFile(uint64_t index, const std::string& path);

    // Key information: 2123, then the 128-byte key map.
    struct KeyInfo {
        int32_t version = 2123;
        uint8_t keys[128] = {};
    } __attribute__((packed));
    KeyInfo m_keyInfo;

    std::unique_ptr<SpeexProvider> m_provider;
    std::unique_ptr<Repackager<float>> m_converter;
    std::string m_chipName;
    int32_t m_quality = 0;
    int64_t m_setting260 = 0;
    uint64_t m_clockIndex = 0;
    double m_lastClock = -1.0;
    double m_cents = 0.0;
    // Chip option 10 of the melodic chips names the same family as synth values 811
    // and 812; it switches only when it moves, so that a full value set carrying its
    // default after the family does not undo the family a program or session chose.
    float m_familyOption[2] = {0.0f, 0.0f};
    double m_ratio = 1.0;
    double m_chipRate = 0.0;
    double m_lastHostRate = 0.0;
    std::vector<ChipEmu*> m_chips; // owned
    int32_t m_hostVersion = 0;
    const ChipInfo* m_chipInfo = nullptr;
    ChipController* m_controller = nullptr; // owned, through m_daskell
    Daskell_ctrl* m_daskell = nullptr;
    QSB::MasterSettingsListener* m_master = nullptr;
    QSB::SynthParams* m_params = nullptr;
    QSB::SynthBase* m_synthBase = nullptr;
    QSB::SynthController* m_synth = nullptr;
    QSB::LayerManager* m_layers = nullptr;
    float m_gains[kMaxOutputs] = {1.0f, 1.0f, 1.0f, 1.0f};
    LPFilter m_lowPass[kMaxOutputs];
    LPFilterInverse m_unused[kMaxOutputs];
    HPFilter m_highPass[kMaxOutputs];
    tessiv::Mutex m_mutex;
    // All 2048 slots, since op 10 copies the whole block.
    std::unique_ptr<PluginEventBlock> m_values;
    std::unique_ptr<ParameterInfo[]> m_descriptions;
    std::map<uint64_t, uint8_t*> m_textBlocks;
    std::vector<PluginEvent> m_outputEvents;
    std::vector<PluginEvent> m_inputEvents;
    std::vector<Slice> m_slices;
    // Events of blocks that found the mutex busy, applied first on the next call.
    std::vector<PluginEvent> m_pendingEvents;
    // A suspend or resume that found the mutex busy (the engine's restart comes on the
    // audio thread, where it must not wait): done, release before restart, by the next
    // call that holds it.
    enum : uint8_t { kResetRelease = 1, kResetRestart = 2 };
    std::atomic<uint8_t> m_pendingReset{0};
    void releaseHeld();
    void restartRunning();
    void applyPendingReset();
    std::vector<MidiBytes> m_deferredMidi;
    std::string m_imagePath;
    std::unique_ptr<PixelCanvas> m_canvas;
    uint8_t* m_screenBlock = nullptr;
    uint8_t* m_imageBlock = nullptr;
    uint8_t* m_patchTextBlock = nullptr;
    uint8_t* m_liveBlock = nullptr;

    uint64_t m_maxChipBlock = 0;
    bool m_initialised = false;
    std::minstd_rand m_random;
    // Channel pointers for missing engine buffers: a render slice writes here.
    float m_discard[kSliceFrames] = {};
    bool m_idleShortcut = true;
    // Held still (atRest) and chips held (chipsAtRest), and the frames rendered
    // since the start or the last resume that place the looks at them.
    bool m_heldStill = false;
    bool m_resting = false;
    bool m_chipsHeld = false;
    uint64_t m_renderedFrames = 0;
    uint64_t m_renderedChipFrames = 0;
    // Per output, the stretch of the converter's input that the last render left all
    // integer zeros (no chip wrote it, nothing filtered): rendering there again needs
    // no clearing. Only the converter's carry copy writes that buffer elsewhere, and
    // it writes before the stretch a render starts at.
    const float* m_zeroStart[kMaxOutputs] = {};
    uint64_t m_zeroFrames[kMaxOutputs] = {};
};

} // namespace rira
