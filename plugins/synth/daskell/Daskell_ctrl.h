// The synthesizer's controller: the synth framework (parts, voices, layers,
// modulation) joined with the chip side (timer quanta, transport, media player).
// Voices and layers become register writes on the chip hosts of the plug-in's chip
// list:
//
//   0  layer L01, nine channels        2  drum layers (BD, SD, TOM, TCY, HH)
//   1  layer L02, nine channels        3  media chip (chip-music player)
//
// Each melodic layer and the drum layers pick a chip family on their own (chipType:
// 5 OPL2, 6 OPK, anything else OPLL). One register shadow per family and chip keeps
// each family's state while another one plays.
//
// Every operation runs on the plug-in's processing thread, or while the plug-in holds
// its own lock; nothing here locks, and notes and timer steps allocate nothing.
#pragma once

#include "ChipController.h"
#include "ChipSubController.h"
#include "ChipSubWriter.h"
#include "OPKSub.h"

#include "AutomSlot.h"
#include "LayerManager.h"
#include "ParameterAction.h"
#include "QuantumManager.h"
#include "SynthController.h"

#include <cstdint>
#include <string>
#include <vector>

// The patch of the synthesizer: seven layers plus the user instrument's values.
class OPLLCTRLPatch : public QSB::PatchBase {
public:
    static constexpr size_t kParameterCount = 161;

    char name[32] = "Base";
    char patchText[128] = {};
    // By parameter number: the last direct value, and the last value the parameter
    // actions delivered (the OPL2 and OPK channels read their fields from the latter).
    int32_t valueTableA[kParameterCount] = {};
    int32_t valueTableB[kParameterCount] = {};
};

// A channel that does nothing: the ninth voice of a layer on the eight-channel OPK.
class DUMMY_sub : public ChipSubController {
public:
    DUMMY_sub() : ChipSubController(nullptr, 0xFF, 0) {}
    void setClock(float) override {}
    void keyOn(float) override {}
    void keyOff() override {}
    void retrigger() override {}
    void setVelocityGain(float) override {}
    void setFrequency(float) override {}
    void setLevel(float) override {}
    void setParam(uint32_t, const int32_t*) override {}
};

class Daskell_ctrl : public QSB::SynthController,
                     public QSB::LayerListener,
                     public QSB::AutomSlotListener,
                     public QSB::ParameterActionListener,
                     public ChipController,
                     public tessiv::OpkTremoloEventListener,
                     public ChipSubWriter {
public:
    static constexpr uint32_t kChipCount = 4;
    static constexpr uint32_t kMediaChip = 3;
    static constexpr uint32_t kDrumChip = 2;
    static constexpr uint32_t kFirstSampleChannel = 84;
    // Hosts up to this version keep the older note and layer behaviour.
    static constexpr uint32_t kLastOlderHost = 1113;

    enum Family : uint32_t { FamilyOPLL = 0, FamilyOPL2 = 1, FamilyOPK = 2 };
    enum Drum : uint32_t { DrumBD = 0, DrumSD = 1, DrumTOM = 2, DrumTCY = 3, DrumHH = 4 };

    Daskell_ctrl(const std::vector<ChipEmu*>* chips, ChipControllerListener* listener);
    ~Daskell_ctrl() override;
    Daskell_ctrl(const Daskell_ctrl&) = delete;
    Daskell_ctrl& operator=(const Daskell_ctrl&) = delete;

    // ---- Construction and set-up ----
    int initialise(const char* text, uint32_t hostVersion);
    int resetTremolo();
    // Tremolo phase, timer schedule and everything notes leave behind (voices, keys,
    // OPK drum numbers) back to where initialise left them.
    void restartRunningState();
    int releaseAll();
    // No part holds a key or an unreleased voice and no media track plays: nothing
    // but the chips' own state can make sound.
    bool voicesIdle();
    int setRates(uint64_t clockIndex, double chipRate, double clock) override;
    void attachScreen(PixelCanvas* canvas) override;

    // ---- Synth framework hooks ----
    void setParameter(uint64_t number, float value) override;
    void onModRoute(int kind, uint64_t index, uint64_t number) override;
    void setVoiceCountAll(uint64_t n) override;
    void productSettingA(int32_t, tessiv::Mutex*, double) override {}
    void productSettingB(int32_t, tessiv::Mutex*, double) override {}

    // ---- ChipSubWriter ----
    void writeMasked(uint64_t target, uint32_t reg, uint32_t value, uint32_t unused, uint32_t mask) override;

    // ---- QSB::LayerListener ----
    uint32_t targetMask(uint64_t layer) override;
    void layerNoteOn(uint64_t voice, uint64_t layer, uint8_t key) override;
    void layerNoteOff(uint64_t voice, uint64_t layer) override;
    void layerPitchChanged(uint64_t voice, uint64_t layer) override;
    void layerLevelChanged(uint64_t voice, uint64_t layer) override;
    void layerVoiceStart(uint64_t voice, uint64_t layer, uint8_t key) override;
    void layerActiveChanged(uint64_t layer, bool on) override;
    void layerKeyChanged(uint64_t voice, uint64_t layer) override;
    void layerRetriggered(uint64_t voice, uint64_t layer, uint8_t key) override;
    void parameterTouched(uint64_t layer, uint32_t id, int flag) override;
    void keyMapChanged(const uint8_t* keyMap) override;

    // ---- QSB::AutomSlotListener, QSB::ParameterActionListener ----
    void automSlotChanged(uint64_t slot, uint32_t number, bool modulated, float value) override;
    void actionValue(uint64_t index, uint16_t number, bool modulated, float value) override;

    // ---- Patches ----
    // 1 when a patch was loaded from the text, else 0 (nothing changes then).
    int setPatchText(const char* text);
    // An SBI (52 bytes) or IBK (3204 bytes) file; only a regular file of exactly
    // one of those sizes is read. True when a patch was loaded.
    bool importInstrumentFile(const char* path);
    bool importInstrumentData(const uint8_t* data, uint64_t size);
    void loadPatchBytes(const uint8_t* bytes, uint8_t extra1, uint8_t extra2);
    void randomPatch();
    void pushPatchToChannels();

    // ---- OPK software tremolo ----
    void onTremoloTick() override;

    // ---- Media-player bridge ----
    void prepareMedia(int64_t argument) override;
    void silenceMedia(uint32_t code);
    void onTrackStarting();
    void onMediaStopped();
    void selectMediaChip(uint32_t kind);
    // Runs the media chip's family of that kind at the song's clock for it.
    void setMediaChipClock(uint32_t kind, uint32_t clock);
    void onMediaKeyOn(uint32_t channel);
    void onMediaKeyOff(uint32_t channel);
    void onMediaRegisterWrite(uint32_t kind, uint32_t port, uint32_t reg, uint32_t value);
    // Key indicator n (54..63) as plug-in value 768 + n, mode 0.
    void sendMediaIndicator(uint32_t n, float value);

    // MediaCallback, as the media reader calls it.
    void silence(uint32_t code) override { silenceMedia(code); }
    void onStart() override { onTrackStarting(); }
    void onStop() override { onMediaStopped(); }
    // Sample-stream channels (84 and up) have no family on the media chip.
    void onChip(uint32_t kind, uint32_t, uint32_t) override
    {
        if (kind < kFirstSampleChannel)
            selectMediaChip(kind);
    }
    void onChipClock(uint32_t kind, uint32_t clock) override { setMediaChipClock(kind, clock); }
    void onWrite(uint32_t kind, uint32_t, uint32_t port, uint32_t reg, uint32_t value) override
    {
        onMediaRegisterWrite(kind, port, reg, value);
    }

    // ---- Queries (tools and tests) ----
    uint32_t hostVersion() const { return m_hostVersion; }
    int32_t chipType(uint32_t group) const { return m_chipType[group < 3 ? group : 0]; }
    OPLLCTRLPatch* patch() const { return m_patch; }
    GenericShadow8& shadow(uint32_t family, uint32_t chip) { return m_shadows[family % 3][chip & 3]; }
    ChipSubController* activeChannel(uint32_t chip, uint32_t channel) const { return m_activeChannels[chip & 1][channel % 9]; }
    OPKDrum_sub* opkDrum(uint32_t drum) const;
    int32_t opkDrumSlot(uint32_t number) const { return m_opkDrumSlots[number & 3]; }
    int32_t opkDrumAge(uint32_t number) const { return m_opkDrumAges[number & 3]; }
    int32_t hhOpenThreshold() const { return m_hhOpenThreshold; }
    bool hhOpen() const { return m_hhOpen != 0; }
    uint64_t requestedVoiceCount() const { return m_requestedVoices; }
    float tremoloPhase() const { return m_tremoloPhase; }
    float tremoloStep() const { return m_tremoloStep; }
    int32_t drumOperator(uint32_t row, uint32_t field) const { return m_drumOperatorTable[row % 3][field % 28]; }
    tessiv::OpkTremoloEvent& tremoloEvent() { return m_tremoloEvent; }

    // ---- Chip mapping (voices to chips) ----
    void triggerDrum(uint32_t drum, bool withNote);
    void allocateOpkDrum(uint32_t drumIndex);
    void setupOpllRhythm();
    void setupOpl2Rhythm();
    // The start-up pitches of the OPLL and OPL2 rhythm channels (keys off there).
    void writeOpllRhythmPitches();
    void writeOpl2RhythmPitches();
    // The registers notes leave behind back to the set-up's: melodic channels keyed
    // off at pitch 0 (OPLL, OPL2, OPK), drum keys off, the rhythm channels at their
    // start-up pitches.
    void clearNotes();
    void setupOpkRhythm();
    void writeOpl2DrumOperators(uint32_t row);
    void silenceAllChannels();
    void updateMelodicFrequencies();

private:
    void buildParameterTable();
    void updateMelodicLevel(uint64_t voice, uint64_t layer, bool withVelocity);
    void updateDrumLevel(uint64_t voice, uint64_t layer, bool fixed);
    float velocityGain(uint64_t voice, uint64_t layer);
    void switchMelodicFamily(uint32_t chip, int32_t type);
    void switchDrumFamily(int32_t type);
    void applyChipParameter(uint64_t voice, uint32_t number, int32_t value);
    void writePatchText(const uint8_t* bytes, uint8_t extra1, uint8_t extra2);
    void selectFamily(uint32_t chip, float code);
    ChipEmu* chip(uint32_t index) const;
    bool anyMelodicOpk() const { return m_chipType[0] == 6 || m_chipType[1] == 6; }

    uint32_t m_hostVersion = 0;
    float m_tremoloPhase = 0.0f;
    float m_tremoloStep = 2.0f;
    int32_t m_tremoloRaw = 0;
    // Starts at a full part and is kept within the nine channels, so leaving or
    // entering the OPK always gives every part a usable count.
    uint64_t m_requestedVoices = 9;
    tessiv::OpkTremoloEvent m_tremoloEvent;
    int32_t m_drumOperatorTable[3][28] = {};
    GenericShadow8 m_shadows[3][kChipCount];
    OPLLCTRLPatch* m_patch = nullptr; // owned by the layer manager
    int32_t m_chipType[3] = {0, 0, 0};
    ChipSubController* m_activeChannels[2][9] = {};
    OPLL_sub* m_opllChannels[2][9] = {};
    OPL2_sub* m_opl2Channels[2][9] = {};
    OPK_sub* m_opkChannels[2][8] = {};
    // BD, SD, TOM, TCY, HH; per drum its OPLL, OPL2 and OPK controller.
    ChipSubController* m_drums[15] = {};
    int32_t m_opkDrumSlots[4] = {0, 1, 2, 3};
    int32_t m_opkDrumAges[4] = {3, 2, 1, 0};
    DUMMY_sub m_dummy;
    int32_t m_hhOpenThreshold = 0;
    uint8_t m_hhOpen = 0;
};
