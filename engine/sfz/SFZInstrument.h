// The sample instrument: plays one loaded SFZ file in an instrument slot. The slot
// loader or the graph builder constructs it, attaches the engine (setEngine) and
// loads the file (setFile); the slot then calls process once per block on the
// audio thread. Every voice, modulator and segment comes from pools built at
// construction, the block's events from a fixed list and the render buffers from
// the engine, so playing never allocates.
//
// Threads: construction, setEngine, setFile, clearFile, suspend, resume and
// destruction on the loading thread; process and everything it calls on the audio
// thread. The slot's mutex keeps the two apart.
#pragma once

#include "InstrumentEffects.h"
#include "Processor.h"
#include "SFZBlockEvents.h"
#include "SFZFile.h"
#include "SFZMIDIManager.h"
#include "SFZVoiceGroups.h"
#include "SFZVoicePools.h"

#include <TVK/Strings.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

struct SpeexResamplerState_;

namespace tessiv::Vexa {

class SerialTarget;
struct SourceRefList;
class VolModulator;

class SFZInstrument : public Processor, public SFZMIDIManager {
public:
    static constexpr uint64_t kSilenceLimit = 11025;

    SFZInstrument(const SlotContext& context, const SlotParameterRef& parameters);
    ~SFZInstrument() override;
    SFZInstrument(const SFZInstrument&) = delete;
    SFZInstrument& operator=(const SFZInstrument&) = delete;

    // Processor
    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig*) override { return true; }
    // {2, outputs} once a file is loaded; false before.
    bool getIOChannels(IOConfig* config) override;
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    void setSettings(const EngineSettings* settings) override { setEngine(settings); }
    void resume() override;
    void suspend() override;
    // A preset's targets through applyTargetState; the events it dispatched go to out.
    void applyPreset(CustomDataProvider* provider, const Preset& preset, EngineEventList& out) override;

    // InstrumentBase: the statistics are the pools' use; notifications other than
    // the MIDI mode change nothing.
    InstrumentStatistics* getStatistics() override;
    void setProgramSetting(uint32_t, double) override {}
    void setExtraProgramSetting(uint32_t, double) override {}
    void setPbRange(double) override {}
    void setTuning(double) override {}
    void setPoly(uint32_t) override {}
    void setMonoRegate(bool) override {}
    void setMonoRevel(bool) override {}
    void setFixedRoot(uint8_t) override {}
    void setMidiMode(int32_t mode) override { m_midiMode = mode; }
    void setVelTrack(double) override {}
    void setTuningSource(QSB::NoteTuningSource*) override {}
    void setKeyboardInfo(uint8_t*) override {}

    void setEngine(const EngineSettings* settings);
    // False, with the reason in errorText, when the file does not load.
    bool setFile(SourceRefList& sourceRefs, const vktstring& path, const std::map<vktstring, vktstring>& defines,
                 SlotProgramState& state, std::string& errorText);
    void clearFile();
    // Every voice silenced and back in its pool; key and pedal states from the
    // current controller values.
    void resetLayers();
    // "Root" values as controller events, every target to the effect it names, then
    // every event of the list dispatched.
    void applyTargetState(const std::map<std::string, SerialTarget>& targets, EngineEventList& events);
    // The loaded file's summary, or a default one; never null.
    const SFZFileSummary& currentFile() const;
    bool hasFile() const { return m_file != nullptr; }
    const SFZFile* loadedFile() const { return m_file.get(); }

    int32_t midiMode() const { return m_midiMode; }
    uint8_t oversampling() const { return m_shift; }
    uint32_t channelCount() const { return m_channels; }
    int32_t activeVoices() const { return m_groups.activeCount(); }
    const SFZVoiceGroups& groups() const { return m_groups; }
    const InstrumentEffects* effects() const { return m_effects.get(); }

    // Event handling, on the audio thread (public for the tests).
    void dispatchEvent(const EngineEvent& e);
    void dispatchChannelEvent(const EngineEvent& e);
    void noteOn(uint8_t k, float v, float x);
    void noteOff(uint8_t k, float r);
    void releaseKey(uint8_t k) { noteOff(k, 0.0f); }
    void releaseNote(uint8_t k, int32_t id);
    void triggerByController(uint16_t c, float x);
    bool regionMatches(uint8_t k, SFZRegion& r, float v);
    void startLayer(uint8_t k, SFZRegion& r, float v, double x);

private:
    using Handler = void (SFZInstrument::*)(float);

    void applyAudioSettings(const EngineAudioSettings& audio);
    void initOversampling();
    void startSharedModulators();
    void resetHandlers();
    void releaseVoice(SFZLayer* layer);
    void renderRun(uint64_t frames);
    void trackTempo(const HostTimeInfo* transport);
    void notifyController(uint16_t c, float value);
    void pedal(float value, const SFZPedal& which, int32_t down, int32_t up);
    void sendRegionsKeyswitch(uint8_t key);
    void convertBuffers(int frames);
    void mixOutputs(float** audio, int frames, bool silent);
    void loadEffects(SlotProgramState& state);
    void describeControllers(SlotProgramState& state, bool ownVolume, bool ownPan, ControllerValueMap& starts);
    const EngineEventList& runMidiChain(const EngineEventList& in, float** audio, int frames,
                                        const HostTimeInfo* transport);
    uint32_t runChain(const std::vector<Processor*>& chain, const EngineEventList& events, float** audio, int frames,
                      const HostTimeInfo* transport);

    void noHandler(float) {}
    void allSoundOffHandler(float);
    void allNotesOffHandler(float);
    void pitchBendHandler(float) { m_groups.repitchAll(); }
    void sustainHandler(float value);
    void sostenutoHandler(float value);

    std::array<Handler, kSFZSourceCount> m_handlers{};
    std::unique_ptr<SFZFile> m_file;
    SFZVoicePools m_pools;
    SFZVoiceGroups m_groups;
    SFZBlockEvents m_blockEvents;
    SFZSegmentList m_segments{SFZBlockEvents::kCapacity * 2 + 64};
    std::array<double*, 32> m_cursors{};
    std::array<float*, 32> m_floatBuffers{};
    HostTimeInfo m_hostTime{};
    std::unique_ptr<VolModulator> m_volume;
    std::unique_ptr<InstrumentEffects> m_effects;
    // Outputs of the MIDI chain (each effect reads one, writes the other) and of the
    // audio chains' controller events; reserved once, so blocks never grow them.
    std::array<EngineEventList, 2> m_midiFxEvents;
    EngineEventList m_postFxEvents;
    InstrumentStatistics m_statistics;
    SpeexResamplerState_* m_resampler = nullptr;
    uint64_t m_silentFrames = 0;
    uint64_t m_minSampleRate = 44100;
    double m_lastTempo = -1.0;
    int32_t m_midiMode = 1;
    uint32_t m_channels = 2;
    uint8_t m_shift = 0;
};

} // namespace tessiv::Vexa
