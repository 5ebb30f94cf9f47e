/*
 * Keeps the slot's keyboard-state block up to date from the notes that pass through. KeyboardStats
 * copies its input to its output and turns note events into tracker calls; KeyswitchTracker writes
 * key counts, key kinds, labels and the selected keyswitch into the block. bind must come before
 * setLayout, which clears the block and tries to make the first selection. Selections and note
 * calls end their writes by bumping a change counter, so a reader that sees the new count also
 * sees what it announces. Without a block, reads give neutral values and writes do nothing.
 */
#include "KeyboardStats.h"

#include "RelaxedValue.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace tessiv::Vexa {

using namespace keyboard;

namespace {
// Counters only grow by one; keep the magnitude representable in both signs.
int32_t magnitude(int32_t v)
{
    // The smallest int32_t has no positive counterpart and negating it would overflow, so it reads
    // as the maximum.
    if (v == std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::max();
    return v < 0 ? -v : v;
}
} // namespace

void KeyswitchTracker::bind(uint8_t* block, KeyboardListener* listener)
{
    m_block = block;
    m_listener = listener;
    defaultKeyswitch = kNoKeyswitch;
    keyswitchLow = 255;
    keyswitchHigh = 0;
    m_keyswitches.clear();
    m_alwaysPlayable = nullptr;
}

// The editor reads the block in place while the audio thread writes it: every field
// is one atomic access, and the counters announce the fields written before them.
int32_t KeyswitchTracker::read32(size_t offset) const
{
    return m_block ? relaxedLoadAt<int32_t>(m_block, offset, std::memory_order_acquire) : 0;
}

void KeyswitchTracker::write32(size_t offset, int32_t value)
{
    if (m_block)
        relaxedStoreAt(m_block, offset, value, std::memory_order_release);
}

void KeyswitchTracker::write8(size_t offset, uint8_t value)
{
    if (m_block)
        relaxedStoreAt(m_block, offset, value);
}

void KeyswitchTracker::writeLabel(uint8_t key, const char* text)
{
    // Only what changed: the editor may be reading the label meanwhile.
    const size_t at = kLabels + kLabelSize * key;
    // Once the terminator is met, the rest of the field is zeroed without reading text further;
    // the last byte is always written as 0, so a reader finds an end.
    bool ended = false;
    for (size_t i = 0; i < kLabelSize; ++i) {
        const uint8_t c = ended || i == kLabelSize - 1 ? 0 : uint8_t(text[i]);
        ended = ended || c == 0;
        if (relaxedLoadAt<uint8_t>(m_block, at + i) != c)
            write8(at + i, c);
    }
}

void KeyswitchTracker::bump(size_t offset)
{
    // Wraps like the plain counter it is; readers only compare for change.
    write32(offset, static_cast<int32_t>(static_cast<uint32_t>(read32(offset)) + 1u));
}

int32_t KeyswitchTracker::keyCount(uint8_t key) const
{
    return key < 128 ? read32(kKeyCounts + 4u * key) : 0;
}

uint8_t KeyswitchTracker::keyKind(uint8_t key) const
{
    return m_block ? relaxedLoadAt<uint8_t>(m_block, kKeyKinds + key) : 0;
}

std::string KeyswitchTracker::label(uint8_t key) const
{
    if (!m_block || key >= 128)
        return {};
    std::string text;
    for (size_t i = 0; i < kLabelSize; ++i) {
        const auto c = relaxedLoadAt<uint8_t>(m_block, kLabels + kLabelSize * key + i);
        if (c == 0)
            break;
        text += char(c);
    }
    return text;
}

uint8_t KeyswitchTracker::currentKeyswitch() const
{
    return m_block ? relaxedLoadAt<uint8_t>(m_block, kCurrentKeyswitch) : kNoKeyswitch;
}

void KeyswitchTracker::setCurrentKeyswitch(uint8_t key)
{
    write8(kCurrentKeyswitch, key);
}

void KeyswitchTracker::setLayout(const KeyswitchLayout& layout)
{
    if (m_block) {
        for (size_t at = kKeyCounts; at < kLabels + kLabelSize * 128; ++at)
            write8(at, 0);
        write32(kChangeCount, 0);
        write32(kKeyswitchChangeCount, 0);
        write32(kSelectionCount, 0);
    }
    defaultKeyswitch = layout.defaultKeyswitch;
    keyswitchLow = layout.keyswitchLow;
    keyswitchHigh = layout.keyswitchHigh;
    m_keyswitches = layout.keyswitches;
    // Taken after the map was copied in, since the pointer refers to an entry of this very map;
    // operator[] adds the entry if the layout had none. Code that replaces the map must take the
    // pointer again.
    m_alwaysPlayable = &m_keyswitches[kNoKeyswitch].playable;
    if (select(defaultKeyswitch))
        setCurrentKeyswitch(defaultKeyswitch);
}

// False for a key without an entry, and then nothing is written and nobody is told. Otherwise the
// key kinds are laid down in rising priority: 0 not playable, 1 playable, 2 a keyswitch, 3 the
// selected one, later writes replacing earlier ones. The listener runs before the callers store
// the key as current, so it has to use its argument.
bool KeyswitchTracker::select(uint8_t key)
{
    auto selected = m_keyswitches.find(key);
    if (selected == m_keyswitches.end())
        return false;
    bump(kSelectionCount);
    if (m_block) {
        for (int k = 0; k < 128; ++k) {
            const bool plays = selected->second.playable[k] != 0 || (m_alwaysPlayable && (*m_alwaysPlayable)[k] != 0);
            write8(kKeyKinds + k, plays ? 1 : 0);
        }
        for (const auto& [ks, entry] : m_keyswitches) {
            write8(kKeyKinds + ks, 2);
            if (ks >= 128)
                continue;
            char text[kLabelSize];
            // Key 5 without a name is labelled "KS: 05".
            if (entry.label.empty())
                std::snprintf(text, kLabelSize, "KS: %02d", ks);
            else
                std::snprintf(text, kLabelSize, "%s", entry.label.c_str());
            writeLabel(ks, text);
        }
        write8(kKeyKinds + key, 3);
    }
    bump(kKeyswitchChangeCount);
    if (m_listener)
        m_listener->keyboardInfoChanged(key);
    return true;
}

void KeyswitchTracker::noteOn(uint8_t key)
{
    if (key >= 128)
        return;
    if (inRange(key)) {
        select(key);
        setCurrentKeyswitch(key);
    }
    // The sign tells held from released and the size counts strikes: a key at -3 was struck three
    // times and let go, and the next note-on gives 4. At the maximum the size stays put.
    const int32_t m = magnitude(keyCount(key));
    write32(kKeyCounts + 4u * key, m == std::numeric_limits<int32_t>::max() ? m : m + 1);
    bump(kChangeCount);
}

void KeyswitchTracker::noteOff(uint8_t key)
{
    if (key >= 128)
        return;
    // Repeating a release changes nothing, as -3 has magnitude 3 and becomes -3 again; a key never
    // struck stays 0.
    write32(kKeyCounts + 4u * key, -magnitude(keyCount(key)));
    bump(kChangeCount);
}

void KeyswitchTracker::allNotesOff()
{
    for (int k = 0; k < 128; ++k)
        write32(kKeyCounts + 4u * k, -magnitude(keyCount(static_cast<uint8_t>(k))));
    bump(kChangeCount);
}

int KeyswitchTracker::findLabel(const std::string& text) const
{
    for (int k = 0; k < 128; ++k)
        if (label(static_cast<uint8_t>(k)) == text)
            return k;
    return -1;
}

KeyboardStats::KeyboardStats(uint8_t* block, KeyboardListener* listener)
{
    tracker.bind(block, listener);
    KeyswitchLayout layout;
    layout.keyswitches[kNoKeyswitch].playable.fill(1);
    tracker.setLayout(layout);
}

uint32_t KeyboardStats::process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                                const HostTimeInfo* transport)
{
    (void)audio, (void)frames, (void)transport;
    if (&out != &in)
        out.assign(in.begin(), in.end());
    uint32_t result = 0;
    for (const EngineEvent& e : in) {
        // Numbers outside 0 to 127 skip the tracker but still count in activeNotes.
        const bool keyed = e.number >= 0 && e.number < 128;
        switch (e.type) {
        case EngineEvent::NoteOff:
        case EngineEvent::NoteOffId:
            if (keyed)
                tracker.noteOff(static_cast<uint8_t>(e.number));
            --activeNotes;
            break;
        case EngineEvent::NoteOn:
        case EngineEvent::NoteOnId:
            // A note-on with value 0 is a release, as in MIDI.
            if (e.value == 0.0f) {
                if (keyed)
                    tracker.noteOff(static_cast<uint8_t>(e.number));
                --activeNotes;
            } else {
                if (keyed)
                    tracker.noteOn(static_cast<uint8_t>(e.number));
                ++activeNotes;
            }
            break;
        case EngineEvent::Controller:
            // In MIDI, 123 is all notes off and 120 is all sound off.
            if (e.number == 123 || e.number == 120) {
                tracker.allNotesOff();
                activeNotes = 0;
            }
            result = ProcessConsumedController;
            break;
        default:
            break;
        }
    }
    // A lone release takes the count from 0 to -1; the block still ends at 0.
    if (activeNotes < 0)
        activeNotes = 0;
    return result;
}

} // namespace tessiv::Vexa
