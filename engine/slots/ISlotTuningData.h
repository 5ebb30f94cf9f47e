// The note tuning of one instrument slot: a Scala table of cent offsets (or an
// attached MTS-ESP client), the slot's fine tune, pitch and MIDI transposition and
// timbre shift, and the transposition of the slot's incoming notes.
//
// Threads: the setters, loadScala, setMTSActive and reset run on the user-interface
// thread under the slot mutex; applyTransposition runs on the audio thread under the
// same mutex (try-locked). The note queries take no lock: instruments call them while
// they render inside the slot's block. The object never moves.
#pragma once

#include "EngineEvent.h"
#include "NoteTuningSource.h"

#include <TVK/Strings.h>

#include <atomic>
#include <cstdint>

namespace tessiv::Vexa {

struct MTSClient;

struct TuningSpec {
    vktstring file;
    vktstring folder;
    uint8_t referenceNote = 60;
};

class ISlotTuningData : public QSB::NoteTuningSource {
public:
    ISlotTuningData();
    ~ISlotTuningData() override;
    ISlotTuningData(const ISlotTuningData&) = delete;
    ISlotTuningData& operator=(const ISlotTuningData&) = delete;

    // Notes are masked to 0..127. [any thread, no lock]
    double noteToFrequency(uint32_t note);
    double noteFrequency(uint32_t note) override { return noteToFrequency(note); }
    double retuningCents(uint32_t note) override;
    bool shouldFilterNote(uint32_t note) override;

    // False when a named file could not be read; the table is then unchanged.
    bool loadScala(const TuningSpec& spec);
    void setMTSActive(bool on);
    bool isMTSActive() const { return m_mtsClient.load(std::memory_order_acquire) != nullptr; }
    int32_t setMidiTranspose(int32_t semitones);
    void setMidiOctave(int32_t octaves);
    void setTimbreShift(int32_t semitones);
    void reset();
    float totalOffsetCents() const { return tuneCents - 100.0f * float(timbreNoteOffset); }
    // Prepends an All-Notes-Off after a transposition change, then transposes the
    // notes and drops those outside the note range. Never grows the list beyond its
    // capacity. [audio thread]
    void applyTransposition(EngineEventList& events);

    // The shared All-Notes-Off event (controller 123 on channel 0).
    static const EngineEvent& allNotesOff();

    double centOffsets[128] = {};
    float tuneCents = 0.0f;
    int32_t pitchTranspose = 0;
    int32_t midiTranspose = 0;
    int32_t midiOctave = 0;
    int32_t timbreNoteOffset = 0;
    int32_t noteTransposition = 0;
    int32_t appliedTransposition = 0;
    vktstring scalaFile;
    vktstring scalaFolder;
    uint8_t referenceNote = 60;
    bool scalaLoaded = false;
    uint8_t lowestNote = 0;
    uint8_t highestNote = 127;

private:
    std::atomic<MTSClient*> m_mtsClient{nullptr};
};

} // namespace tessiv::Vexa
