// Recording listeners and fixed-value providers shared by the framework tests.
#pragma once

#include "LayerManager.h"
#include "ParameterAction.h"
#include "Providers.h"
#include "VoiceListener.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fwtest {

// Descriptor texts by value: the packed record must never be bound by reference.
inline const char* nameOf(const ParameterInfo& p)
{
    // gtest's comparison macros take their arguments by const reference, so p.name passed straight
    // in would bind to a field of the packed record. The local copy hands them an ordinary
    // pointer, which is null for a record without a name.
    const char* n = p.name;
    return n;
}

struct ValueRecord {
    uint64_t index;
    uint16_t type;
    bool modulated;
    float value;
};

// Keeps both kinds of callback in arrival order and never clears them. Touches keep only the index
// and the gate.
class RecordingActionListener : public QSB::ParameterActionListener {
public:
    void actionValue(uint64_t index, uint16_t type, bool modulated, float value) override
    {
        values.push_back({index, type, modulated, value});
    }
    void actionTouched(uint64_t index, uint16_t, int gate, int) override { touches.push_back({index, gate}); }
    // Needs at least one recorded value: back() on an empty vector is undefined.
    const ValueRecord& last() const { return values.back(); }

    std::vector<ValueRecord> values;
    std::vector<std::pair<uint64_t, int>> touches;
};

// Fixed transport: tempo 120, song position 0.
class FixedSync : public QSB::SyncProvider {
public:
    // A constant that does not follow the tempo field, so a test that changes tempo still gets 125
    // here.
    float syncBase() override { return 125.0f; }
    float getTempo() override { return tempo; }
    float getSongPosition() override { return songPosition; }
    float getBarStart() override { return barStart; }

    float tempo = 120.0f;
    float songPosition = 0.0f;
    float barStart = 0.0f;
};

class FixedPitch : public QSB::PitchProvider {
public:
    // Both arguments are ignored, so all voices share one frequency.
    float voiceFrequency(uint64_t, uint64_t) override { return hz; }
    float hz = 440.0f;
};

struct VoiceEvent {
    std::string what;
    uint64_t voice;
    int key;
    int value; // velocity or retrigger
};

class RecordingVoiceListener : public QSB::VoiceListener {
public:
    // The first argument of each callback is dropped, so events that differ only there look the
    // same in the list.
    void voiceStarted(uint64_t, uint64_t v, uint8_t key, uint8_t vel) override { push("started", v, key, vel); }
    void voiceTaken(uint64_t, uint64_t v, uint8_t key, uint8_t, bool retrigger) override
    {
        // The value slot holds the retrigger flag as 1 or 0 here; the velocity is not kept.
        push("taken", v, key, retrigger ? 1 : 0);
    }
    void voiceReleased(uint64_t, uint64_t v, uint8_t key, uint8_t vel) override { push("released", v, key, vel); }
    void voiceKilled(uint64_t, uint64_t v, uint8_t key) override { push("killed", v, key, 0); }
    // Key -1 marks a callback that carries no key, which keeps it apart from the real key 0.
    void voicePitchChanged(uint64_t, uint64_t v) override { push("pitch", v, -1, 0); }
    void voiceAmplitudeChanged(uint64_t, uint64_t v) override { push("amp", v, -1, 0); }
    // Voice 0 is a filler here, so check the text before reading the voice.
    void allVoicesReleased(uint64_t) override { push("allReleased", 0, -1, 0); }

    size_t count(const std::string& what) const
    {
        size_t n = 0;
        for (const auto& e : events)
            n += e.what == what;
        return n;
    }
    void push(const char* what, uint64_t v, int key, int value)
    {
        // With recording off the callbacks still run but store nothing, which keeps long runs from
        // growing the list.
        if (recording)
            events.push_back({what, v, key, value});
    }

    bool recording = true;
    std::vector<VoiceEvent> events;
};

struct LayerEvent {
    std::string what;
    uint64_t voice;
    uint64_t layer;
    int key;
};

class RecordingLayerListener : public QSB::LayerListener {
public:
    void layerPitchChanged(uint64_t v, uint64_t L) override { push("pitch", v, L, -1); }
    void layerLevelChanged(uint64_t v, uint64_t L) override { push("level", v, L, -1); }
    void layerNoteOn(uint64_t v, uint64_t L, uint8_t key) override { push("noteOn", v, L, key); }
    void layerNoteOff(uint64_t v, uint64_t L) override { push("noteOff", v, L, -1); }
    void layerKeyChanged(uint64_t v, uint64_t L) override { push("keyChanged", v, L, -1); }
    void layerRetriggered(uint64_t v, uint64_t L, uint8_t key) override { push("retriggered", v, L, key); }
    // Gives the same mask for whichever argument is passed, and reads it at call time, so set it
    // before the manager asks.
    uint32_t targetMask(uint64_t) override { return mask; }

    size_t count(const std::string& what) const
    {
        size_t n = 0;
        for (const auto& e : events)
            n += e.what == what;
        return n;
    }
    void push(const char* what, uint64_t v, uint64_t L, int key)
    {
        if (recording)
            events.push_back({what, v, L, key});
    }

    uint32_t mask = TargetAll;
    bool recording = true;
    std::vector<LayerEvent> events;
};

} // namespace fwtest
