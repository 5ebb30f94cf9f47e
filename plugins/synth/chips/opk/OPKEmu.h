// Emulator of the OPK family: eight two-operator FM voices and four drum channels
// playing 16-bit samples (variant 0 YM7116 "OPK", variant 1 YM7129 "OPK2").
//
// Time-multiplexed like the chip: every frame at clock / 4 computes one of sixteen
// operator slots, so one chip sample takes 16 frames (55,930 Hz at 3,579,545 Hz).
// Slot order (slot = register low nibble): 0 v0 mod, 1 v1 mod, 2 v0 car, 3 v1 car,
// 4 v2 mod, 5 v3 mod, 6 v2 car, 7 v3 car, ... 15 v7 car. Slots 0, 4, 8, 12 also step
// drum 0-3 and deliver it; slots 1, 5, 9, 13 repeat that drum value; carrier slots
// deliver their voice.
//
// Register map (s = register AND 15):
//   0x01       drum routing: bits 0-3 drums 0-3 on the first output, 4-7 on the second
//   0x10-0x1F  7 key (carrier slots only), 6 vibrato, 5 half-wave, 4 key-scale rate,
//              3-0 multiplier; refreshes both operators of the voice
//   0x20-0x2F  total level (8 bits, 0.1875 dB units; 255 silences)
//   0x30-0x3F  7-4 attack, 3-0 decay
//   0x40-0x4F  7-4 sustain level, 3-0 release
//   0x50-0x5F  7-5 block, 4-0 F-number bits 8-4 (both operators when linked)
//   0x60-0x6F  7-4 F-number bits 3-0 (both operators when linked)
//   0x70-0x77  voice: 7 frequency link, 6 second output, 5 first output, 2-0 feedback
//   0x80-0x83  drum: 7 half speed, 6-4 sample number, 3-0 attenuation
//   0x84       drum keys, bit k for drum k (a rising bit starts the drum)
// F-number and block writes reach the phase step at the next 0x10-0x1F write or
// vibrato step. Everything else is stored in the shadow only.
//
// Levels: attenuation 0-511 in 0.1875 dB units; operator outputs -4085..4084; every
// delivered value passes the DAC companding step (opkDac).
//
// Drum samples: eight process-wide lists, loaded once per process by the first
// initialize with a resource folder, from "opkdrum<N>.wav" or else "OPKDRUM<N>.WAV".
#pragma once

#include "ChipEmu.h"

#include <cstdint>
#include <vector>

// The output DAC: drops low bits by magnitude, then scales positive values by 244/256.
int32_t opkDac(int32_t x);

struct OPK_Operator {
    uint8_t vibrato = 0, ksr = 0, multiple = 0, block = 0;
    uint16_t fnum = 0;  // 9 bits
    uint8_t keyCode = 0;  // block x 2
    uint8_t keyBit = 0;
    uint8_t attack = 0, decay = 0, sustain = 0, release = 0;
    uint8_t halfWave = 0;
    uint8_t totalLevel = 0;
    uint32_t phase = 0;  // 19-bit accumulator; waveform index = phase >> 9
    uint32_t phaseStep = 0;
    uint8_t egState = 5;  // 1 damp, 2 attack, 3 decay, 5 release
    uint8_t key = 0;
    uint8_t attackRate = 0, decayRate = 0;
    uint16_t sustainLevel = 0;
    uint8_t releaseRate = 0, rateOffset = 0;
    int32_t attenuation = 511;

    void updateRates();
    void updatePhaseStep(unsigned vibratoPhase);
};

struct OPK_Voice {
    uint8_t muted = 0;
    int32_t last = 0;      // modulator output of this chip sample
    int32_t previous = 0;  // and of the one before (feedback)
    uint8_t link = 0;
    uint8_t feedback = 0;
    uint8_t routing = 0;   // bit 0 first output, bit 1 second
    int32_t output = 0;    // carrier output, 0 while muted
    uint8_t modulator = 0, carrier = 0;  // slots
};

struct OPK_Drum {
    uint8_t halfSpeed = 0;
    int32_t stepCounter = 0;
    int32_t stash = 0;
    uint8_t halfPending = 0;
    int32_t output = 0;
    uint8_t previousKey = 0;
    uint8_t playing = 0;
    uint8_t attenuation = 0;
    uint8_t sampleNumber = 0;
    const int16_t* data = nullptr;
    uint64_t position = 0, end = 0;

    // One chip sample; the delivered value before the DAC.
    int32_t step();
};

class OPK_Emu : public ChipEmu {
public:
    explicit OPK_Emu(int32_t variant = 0);
    ~OPK_Emu() override;

    // Loads the drum samples from the folder (once per process, when not null).
    // The chip keeps its state. Returns 1.
    int initialize(uint64_t maxFrames, const char* resourceFolder, uint32_t value) override;
    void reset() override {}
    const ChipInfo* getInfo() const override { return &m_info; }
    void writeRegister(uint16_t reg, uint8_t value, uint32_t port) override;
    uint8_t readRegister(uint16_t reg, uint32_t) override { return m_shadow[reg & 255]; }
    // 0-7 mute voice, 16-23 solo voice; any solo mutes every voice not soloed.
    void setParam(uint64_t index, float value) override;
    // Adds into buffers[first output] and buffers[second output].
    int render(int32_t** buffers, uint64_t frames) override;
    // Counters, phases, envelopes (every operator silent), voice outputs and drum
    // playback back to power-on; registers, patches and options stay.
    void restartGenerators();
    // Nothing can sound before the next register write: every carrier is keyed off
    // at full attenuation with a silent output, every modulator is silent or holds
    // (keyed off with release rate 0), and no drum plays or is held.
    bool silentUntilWritten() const;

    // The eleven-byte operator image of channel 0-7 (16-byte buffer), in the order
    // the OPL voice conversion reads. Returns 0 for another channel or a null image.
    int readChannelVoice(uint32_t channel, uint8_t* image) const;
    // Output buffer indices of the first and second output (both 0 until set).
    void setOutputIndices(uint64_t first, uint64_t second);
    uint64_t outputIndex(unsigned which) const { return m_outputs[which & 1]; }

    int32_t variant() const { return m_variant; }

private:
    void refreshVoice(unsigned v);
    void applyMutes();
    void stepOperator(unsigned slot);
    void stepEnvelope(OPK_Operator& op) const;
    void keyVoice(unsigned v, bool on);
    void keyDrums(uint8_t keys);

    ChipInfo m_info;
    uint8_t m_shadow[256] = {};
    OPK_Voice m_voices[8];
    OPK_Operator m_ops[16];
    OPK_Drum m_drums[4];
    uint8_t m_drumRouting = 0;
    unsigned m_slot = 0;
    int32_t m_heldDrum[2] = {};
    int32_t m_variant;
    uint32_t m_envelopeClock = 404;  // 17 bits; cycles through 2..0x1FFFF
    uint16_t m_vibratoCounter = 0xFFFF;
    uint8_t m_muteFlags[8] = {};
    uint8_t m_soloFlags[8] = {};
    uint64_t m_outputs[2] = {0, 0};
    bool m_initialized = false;
};

// The drum sample list of sample number 0-7 (empty when nothing was loaded).
const std::vector<int16_t>& OPK_drumSamples(unsigned number);
// Reads the 16-bit payload of a RIFF/WAVE file's first data chunk; false (and
// `out` empty) for a file that is missing, malformed, or whose chunk sizes run past
// its end. At most 16 MiB of samples are kept.
bool OPK_loadDrumFile(const char* path, std::vector<int16_t>& out);
