/*
 * Answers which frequency a slot's notes sound at and shifts the notes the slot receives. Each
 * note query goes to the MTS client while one is attached, and otherwise to the slot's own cent
 * offsets over equal temperament. The transposition setters recompute one sum, noteTransposition,
 * which applyTransposition compares with the value it used last time and then adds to the notes.
 * The client pointer is atomic because the queries read it without the slot mutex.
 */
#include "ISlotTuningData.h"

#include "EventQueue.h"
#include "MTSClient.h"

#include <TVK/Log.h>
#include <TVK/ScalaFile.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace tessiv::Vexa {

namespace {

// Equal-tempered frequencies held in single precision, as the instruments expect.
const std::array<float, 128>& equalTemperament()
{
    static const std::array<float, 128> table = [] {
        std::array<float, 128> t{};
        for (int n = 0; n < 128; ++n)
            t[size_t(n)] = float(440.0 * std::pow(2.0, (n - 69) / 12.0));
        return t;
    }();
    return table;
}

} // namespace

const EngineEvent& ISlotTuningData::allNotesOff()
{
    static const EngineEvent event = [] {
        EngineEvent e;
        e.status = 0xB0;
        e.data1 = 0x7B;
        e.data2 = 0x00;
        e.flags = EngineEvent::RawFromHost;
        e.frame = 0;
        e.decodeMIDI();
        return e;
    }();
    return event;
}

// Builds both function-local statics now, so that no later call, on the audio thread for instance,
// pays for their first construction.
ISlotTuningData::ISlotTuningData()
{
    (void)allNotesOff();
    (void)equalTemperament();
}

ISlotTuningData::~ISlotTuningData()
{
    setMTSActive(false);
}

double ISlotTuningData::noteToFrequency(uint32_t note)
{
    note &= 0x7F;
    if (MTSClient* client = m_mtsClient.load(std::memory_order_acquire))
        return mtsClientKit().noteToFrequency(client, uint8_t(note), -1);
    // An offset of 1200 cents is one octave and doubles the table's frequency; an offset of 0
    // leaves note 69 at 440 Hz.
    return double(equalTemperament()[note]) * std::pow(2.0, centOffsets[note] / 1200.0);
}

double ISlotTuningData::retuningCents(uint32_t note)
{
    note &= 0x7F;
    if (MTSClient* client = m_mtsClient.load(std::memory_order_acquire))
        return mtsClientKit().retuningInSemitones(client, uint8_t(note), -1) * 100.0;
    return centOffsets[note];
}

bool ISlotTuningData::shouldFilterNote(uint32_t note)
{
    note &= 0x7F;
    if (MTSClient* client = m_mtsClient.load(std::memory_order_acquire))
        return mtsClientKit().shouldFilterNote(client, uint8_t(note), -1);
    // Without a client every note plays.
    return false;
}

bool ISlotTuningData::loadScala(const TuningSpec& spec)
{
    scalaFile = spec.file;
    scalaFolder = spec.folder;
    referenceNote = spec.referenceNote;
    if (scalaFile.empty())
        return true;
    const vktstring path = scalaFolder.empty() ? scalaFile : scalaFolder + "/" + scalaFile;
    ScalaFile scala(path, referenceNote);
    if (!scala.load()) {
        if (scala.refusal().empty())
            logWarning("Scala open() ", path, " cannot be found!");
        else
            logWarning("Scala open() ", path, " refused: ", scala.refusal());
        return false;
    }
    scala.copyTable(centOffsets);
    scalaLoaded = true;
    return true;
}

void ISlotTuningData::setMTSActive(bool on)
{
    MTSClient* client = m_mtsClient.load(std::memory_order_acquire);
    if (on && !client) {
        m_mtsClient.store(mtsClientKit().registerClient(), std::memory_order_release);
    } else if (!on && client) {
        // Cleared before the client is freed, so a query that starts after this store finds null
        // and uses the slot's own table.
        m_mtsClient.store(nullptr, std::memory_order_release);
        mtsClientKit().deregisterClient(client);
    }
}

int32_t ISlotTuningData::setMidiTranspose(int32_t semitones)
{
    midiTranspose = semitones;
    noteTransposition = semitones + 12 * midiOctave + timbreNoteOffset;
    return noteTransposition;
}

void ISlotTuningData::setMidiOctave(int32_t octaves)
{
    midiOctave = octaves;
    noteTransposition = midiTranspose + 12 * octaves + timbreNoteOffset;
}

void ISlotTuningData::setTimbreShift(int32_t semitones)
{
    // The shift moves the notes one way and totalOffsetCents the other: 15 is clamped to 12, the
    // offset becomes -12, notes drop by 12 semitones and the total gains 1200 cents.
    const int32_t t = std::clamp(semitones, -12, 12);
    timbreNoteOffset = -t;
    noteTransposition = midiTranspose + 12 * midiOctave - t;
}

void ISlotTuningData::reset()
{
    tuneCents = 0.0f;
    pitchTranspose = 0;
    midiTranspose = 0;
    midiOctave = 0;
    timbreNoteOffset = 0;
    noteTransposition = 0;
    appliedTransposition = 0;
}

void ISlotTuningData::applyTransposition(EngineEventList& events)
{
    // Masking out bit 0x10 lets one comparison match both 0x80 and 0x90.
    auto isNote = [](const EngineEvent& e) { return (e.type & 0xEF) == 0x80; };
    if (noteTransposition != appliedTransposition) {
        // The event is appended at the end and then rotated to the front, ahead of the notes: A,
        // B, Off becomes Off, A, B. With no note in the list it stays at the end.
        if (appendWithinCapacity(events, allNotesOff()) && events.size() >= 2 &&
            std::any_of(events.begin(), events.end(), isNote))
            std::rotate(events.begin(), events.end() - 1, events.end());
    }
    const int32_t t = noteTransposition;
    if (t != 0) {
        // kept never passes i, so compacting in place overwrites no event still to be read.
        size_t kept = 0;
        for (size_t i = 0; i < events.size(); ++i) {
            EngineEvent e = events[i];
            if (isNote(e)) {
                const int32_t n = int32_t(uint16_t(e.number)) + t;
                // With t = 12 and a highest note of 127, note 120 gives 132 and is dropped, while
                // 115 gives 127 and stays.
                if (n < lowestNote || n > highestNote)
                    continue;
                e.number = n;
                uint32_t annexBits;
                std::memcpy(&annexBits, &e.annex, sizeof annexBits);
                if (annexBits != 0x7F800000u && (e.flags & 0x03) != 0)
                    e.data1 = uint8_t(n);
            }
            events[kept++] = e;
        }
        events.resize(kept);
    }
    appliedTransposition = t;
}

} // namespace tessiv::Vexa
