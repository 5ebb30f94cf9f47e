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
#include <utility>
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

// Events by time; events of equal time keep their insertion order. A sorted array
// rather than a tree: a song may hold a million events, and a tree node costs four
// times an entry here. A track's events arrive in time order, so adding appends.
class Kmds_eventMap {
public:
    using value_type = std::pair<double, Kmds_midiEvent*>;
    using const_iterator = std::vector<value_type>::const_iterator;

    // After every event already at `time`.
    void emplace(double time, Kmds_midiEvent* event);
    // Appends without ordering; sortByTime puts them in order afterwards.
    void append(double time, Kmds_midiEvent* event) { entries.emplace_back(time, event); }
    // Stable: equal times keep the order they were appended in.
    void sortByTime();
    void reserve(size_t n) { entries.reserve(n); }
    void clear() { entries.clear(); }

    // The first event at or after `time`.
    const_iterator lower_bound(double time) const;
    const_iterator begin() const { return entries.begin(); }
    const_iterator end() const { return entries.end(); }
    std::vector<value_type>::const_reverse_iterator rbegin() const { return entries.rbegin(); }
    size_t size() const { return entries.size(); }
    bool empty() const { return entries.empty(); }

private:
    std::vector<value_type> entries;
};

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
    // Reading stops here, with a line. Dense real songs hold some 100,000 events (a
    // full orchestra, controllers included); each costs about 100 bytes in memory.
    static constexpr uint64_t kMaxEvents = 1000000;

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
    uint64_t eventCount() const { return events; }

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

private:
    uint64_t events = 0;
};

} // namespace tessiv
