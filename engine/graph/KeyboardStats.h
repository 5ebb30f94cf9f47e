// The slot's keyboard-state block and its two writers' shared bookkeeping.
//
// Block layout (17,709 bytes, owned and zeroed by the slot; byte offsets):
//     0      32   not touched here
//    32   128x4   keyCounts: int32 per key; magnitude = strikes since the last layout,
//                 sign = state (positive held, zero or negative up)
//   544     512   cleared with the counters
//  1056     256   keyKinds: 0 silent, 1 plays, 2 keyswitch, 3 selected keyswitch
//  1312 128x128   keyswitch labels, zero-terminated, at most 127 characters
// 17696       4   changeCount: +1 on every keyCounts change
// 17700       4   keyswitchChangeCount: +1 on every selection (plug-ins bump it too)
// 17704       4   selectionCount: +1 per successful selection, cleared with the layout
// 17708       1   currentKeyswitch: 255 for none
//
// The tracker writes on the audio thread (note events) and at file load; the block
// has no lock, the editor polls the counters. A null block is tolerated: the
// bookkeeping then only touches the tracker's own state.
#pragma once

#include "InstrumentBase.h"
#include "Processor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace tessiv::Vexa {

namespace keyboard {
constexpr size_t kBlockSize = 17709;
constexpr size_t kKeyCounts = 32;
constexpr size_t kClearedAfterCounts = 544;
constexpr size_t kKeyKinds = 1056;
constexpr size_t kLabels = 1312;
constexpr size_t kLabelSize = 128;
constexpr size_t kChangeCount = 17696;
constexpr size_t kKeyswitchChangeCount = 17700;
constexpr size_t kSelectionCount = 17704;
constexpr size_t kCurrentKeyswitch = 17708;
constexpr uint8_t kNoKeyswitch = 255;
} // namespace keyboard

struct KeyswitchEntry {
    std::array<uint8_t, 128> playable{}; // nonzero: the key sounds while this keyswitch is selected
    std::string label;
};

struct KeyswitchLayout {
    uint8_t defaultKeyswitch = keyboard::kNoKeyswitch;
    uint8_t keyswitchLow = 255; // an empty range is 255..0
    uint8_t keyswitchHigh = 0;
    // Entry 255 lists the keys that sound whatever keyswitch is selected.
    std::map<uint8_t, KeyswitchEntry> keyswitches;
};

class KeyswitchTracker {
public:
    void bind(uint8_t* block, KeyboardListener* listener);
    void setLayout(const KeyswitchLayout& layout);
    // False (nothing changed) when the key has no entry.
    bool select(uint8_t key);
    bool isKeyswitch(uint8_t key) const { return m_keyswitches.count(key) != 0; }
    void noteOn(uint8_t key);
    void noteOff(uint8_t key);
    void allNotesOff();
    // The first key whose label equals the text, else -1.
    int findLabel(const std::string& text) const;

    // Field access, for the block's readers and tests.
    int32_t keyCount(uint8_t key) const;
    uint8_t keyKind(uint8_t key) const;
    std::string label(uint8_t key) const;
    int32_t changeCount() const { return read32(keyboard::kChangeCount); }
    int32_t keyswitchChangeCount() const { return read32(keyboard::kKeyswitchChangeCount); }
    int32_t selectionCount() const { return read32(keyboard::kSelectionCount); }
    uint8_t currentKeyswitch() const;
    void setCurrentKeyswitch(uint8_t key);

    uint8_t defaultKeyswitch = keyboard::kNoKeyswitch;
    uint8_t keyswitchLow = 255;
    uint8_t keyswitchHigh = 0;

private:
    bool inRange(uint8_t key) const { return key >= keyswitchLow && key <= keyswitchHigh; }
    int32_t read32(size_t offset) const;
    void write32(size_t offset, int32_t value);
    void write8(size_t offset, uint8_t value);
    void writeLabel(uint8_t key, const char* text);
    void bump(size_t offset);

    std::map<uint8_t, KeyswitchEntry> m_keyswitches;
    uint8_t* m_block = nullptr;
    KeyboardListener* m_listener = nullptr;
    const std::array<uint8_t, 128>* m_alwaysPlayable = nullptr;
};

// "*KeyboardStats": watches the events passing through, keeps the keyboard-state
// block and counts held notes, which a graph without a sample instrument reports
// as its voices in use. It changes no event and has no audio.
class KeyboardStats : public Processor {
public:
    KeyboardStats(uint8_t* block, KeyboardListener* listener);

    void getParameterEvents(EngineEventList&) override {}
    int initEx(int) override { return 1; }
    bool setIOChannels(const IOConfig*) override { return true; }
    bool getIOChannels(IOConfig*) override { return false; }
    // Result 4 when the block held a controller event, else 0.
    uint32_t process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                     const HostTimeInfo* transport) override;
    // Counts events only: a block without any changes nothing.
    bool resting() const override { return true; }
    bool alwaysResting() const override { return true; }
    void setSettings(const EngineSettings*) override {}
    void resume() override { activeNotes = 0; }
    void suspend() override { activeNotes = 0; }

    KeyswitchTracker tracker;
    int32_t activeNotes = 0; // note-ons minus note-offs; never left negative after a block
};

} // namespace tessiv::Vexa
