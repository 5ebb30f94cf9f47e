// A standard MIDI file in memory: tracks of timed events, the tempo and
// time-signature maps, every event merged in time order, and the bars that the
// time signatures cut the file into. Times are quarter notes (beats) as doubles.
//
// load reads the file (PortSMF parses it, Kmds_midifile_reader fills the model);
// buildMaps then derives the merged view, the length and the bars.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

namespace tessiv {

class Kmds_midiEvent {
public:
    virtual ~Kmds_midiEvent() = default;
    virtual void print();
    virtual void toMIDI(uint8_t& status, uint8_t& data1, uint8_t& data2) const = 0;

    int32_t track = 0; // the track that holds the event
};

class Kmds_note : public Kmds_midiEvent {
public:
    void print() override {}
    void toMIDI(uint8_t& status, uint8_t& data1, uint8_t& data2) const override;

    uint32_t channel = 0;
    int32_t key = 0;
    double pitch = 0.0;
    double velocity = 0.0; // 0 to 1
    double time = 0.0;
    bool noteOn = false;
};

class Kmds_simple : public Kmds_midiEvent {
public:
    void print() override {}
    void toMIDI(uint8_t& status, uint8_t& data1, uint8_t& data2) const override;

    uint32_t channel = 0;
    uint32_t type = 0; // 0xA0, 0xB0, 0xC0, 0xD0 or 0xE0
    uint32_t data1 = 0;
    uint32_t data2 = 0;
};

// Events of equal time keep their insertion order.
using Kmds_eventMap = std::multimap<double, Kmds_midiEvent*>;

class Kmds_track {
public:
    virtual ~Kmds_track() = default;
    double length = 0.0; // beats: the end-of-track time, 0 without one
    Kmds_eventMap events;
};

struct MIDIBar {
    double start = 0.0;
    double end = 0.0; // exclusive
    int32_t numerator = 4;
    int32_t denominator = 4;
    int32_t index = 0;
};

struct MIDITimeSignature {
    int32_t numerator = 4;
    int32_t denominator = 4;
};

class MIDIFile {
public:
    // Files beyond this size are not read.
    static constexpr uint64_t kMaxFileBytes = 16u << 20;
    // Bar lists stop here, so that no signature or length can run away.
    static constexpr uint64_t kMaxBars = 1000000;

    explicit MIDIFile(const vktstring& path);
    virtual ~MIDIFile();
    MIDIFile(const MIDIFile&) = delete;
    MIDIFile& operator=(const MIDIFile&) = delete;

    // False, with an E line, for a file that cannot be opened, is not a regular
    // file of at most kMaxFileBytes, or has a division the model cannot time (0 or
    // time code). A file with errors further in is read up to them and loads.
    bool load();
    // The same from an open stream (the caller closes it).
    bool read(FILE* stream);
    void buildMaps();
    bool findBar(uint64_t& cursor, bool restart, double position, MIDIBar& bar) const;

    // Where the reader puts things.
    Kmds_track& trackAt(int32_t number);
    void addEvent(int32_t track, double time, Kmds_midiEvent* event);

    uint64_t trackCount = 0;
    uint64_t barCount = 0;
    double length = 0.0;
    vktstring path;
    int32_t format = 0;
    int32_t division = 0;
    std::map<double, double> tempoMap;
    std::map<double, MIDITimeSignature> timeSignatureMap;
    std::vector<MIDIBar> bars;
    Kmds_track allEvents;
    std::map<int32_t, Kmds_track> tracks;
};

} // namespace tessiv
