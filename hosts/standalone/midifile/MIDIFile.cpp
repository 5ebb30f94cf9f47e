/*
 * Turns the bytes of a MIDI file into the model that the player walks. load takes the whole file
 * into memory and lets the reader fill the tracks and maps through trackAt and addEvent. buildMaps
 * has to follow, since the merged list, the final length and the bars come from it. The tracks own
 * the events; the merged list holds the same pointers and is valid only as long as the tracks are.
 */
#include "midifile/MIDIFile.h"

#include "midifile/MidiFileReader.h"

#include <TVK/Files.h>
#include <TVK/Log.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tessiv {

void Kmds_midiEvent::print() { std::fputs("MIDIEVENT BASE!!! ERROR", stdout); }

void Kmds_note::toMIDI(uint8_t& status, uint8_t& data1, uint8_t& data2) const
{
    status = uint8_t((noteOn ? 0x90 : 0x80) | (channel & 0x0F));
    data1 = uint8_t(key);
    // The reader stores velocity as v / 127, and adding 0.5 before the cut brings v back: 64 is
    // kept as about 0.5039, gives 64.5 and is cut to 64.
    data2 = velocity >= 1.0 ? 127 : uint8_t(int32_t(velocity * 127.0 + 0.5));
}

void Kmds_simple::toMIDI(uint8_t& status, uint8_t& d1, uint8_t& d2) const
{
    status = uint8_t(type | channel);
    d1 = uint8_t(data1);
    d2 = uint8_t(data2);
}

void Kmds_eventMap::emplace(double time, Kmds_midiEvent* event)
{
    if (entries.empty() || entries.back().first <= time) {
        entries.emplace_back(time, event);
        return;
    }
    // A late event goes behind those of equal time: among times 0, 1, 1, 2 an event at 1 lands
    // just before the 2. Inserting moves entries, so iterators into the map do not survive it.
    const auto at = std::upper_bound(entries.begin(), entries.end(), time,
                                     [](double t, const value_type& e) { return t < e.first; });
    entries.emplace(at, time, event);
}

void Kmds_eventMap::sortByTime()
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const value_type& a, const value_type& b) { return a.first < b.first; });
}

Kmds_eventMap::const_iterator Kmds_eventMap::lower_bound(double time) const
{
    return std::lower_bound(entries.begin(), entries.end(), time,
                            [](const value_type& e, double t) { return e.first < t; });
}

MIDIFile::MIDIFile(const vktstring& filePath) : path(filePath) {}

MIDIFile::~MIDIFile()
{
    // Deletes through the tracks alone; allEvents shares these pointers, and deleting there too
    // would free each event twice.
    for (auto& [number, track] : tracks)
        for (auto& [time, event] : track.events)
            delete event;
}

Kmds_track& MIDIFile::trackAt(int32_t number) { return tracks[number]; }

void MIDIFile::addEvent(int32_t track, double time, Kmds_midiEvent* event)
{
    event->track = track;
    trackAt(track).events.emplace(time, event);
    ++events;
}

bool MIDIFile::load()
{
    // Checked before a byte is read: the player lock is held here, and a FIFO would
    // hang every thread waiting for it.
    std::string bytes;
    if (!readRegularFile(path, bytes, kMaxFileBytes, "MIDI file"))
        return false;
    // The stream reads straight from bytes, so bytes has to outlive it.
    FILE* stream = bytes.empty() ? nullptr : ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (!stream) {
        logError("Cannot read MIDI file ", path, ": ", bytes.empty() ? "it is empty" : "no memory");
        return false;
    }
    const bool ok = read(stream);
    std::fclose(stream);
    return ok;
}

bool MIDIFile::read(FILE* stream)
{
    Kmds_midifile_reader reader(this, stream);
    return reader.run();
}

void MIDIFile::buildMaps()
{
    // A track lasts until its end-of-track event or its last event, whichever is
    // later, so a file without end-of-track events still plays to its end.
    length = 0.0;
    for (uint64_t n = 0; n < trackCount && n < uint64_t(INT32_MAX); ++n)
        trackAt(int32_t(n));
    for (auto& [number, track] : tracks) {
        if (!track.events.empty())
            track.length = std::max(track.length, track.events.rbegin()->first);
        // Tracks beyond the count in the header are still merged below, but do not lengthen the
        // file.
        if (number >= 0 && uint64_t(number) < trackCount)
            length = std::max(length, track.length);
    }

    // Track by track, then a stable sort: equal times order by track number, then
    // by file order.
    allEvents.events.clear();
    allEvents.events.reserve(size_t(events));
    for (auto& [number, track] : tracks)
        for (auto& [time, event] : track.events)
            allEvents.events.append(time, event);
    allEvents.events.sortByTime();

    bars.clear();
    if (timeSignatureMap.empty()) {
        logWarning("no time signatures in file?, creating a 4/4 at ppq = 0: ", path);
        timeSignatureMap.emplace(0.0, MIDITimeSignature{4, 4});
    }
    // The first signature applies from beat 0, whatever time it carries.
    auto sig = timeSignatureMap.begin();
    int32_t numerator = sig->second.numerator;
    int32_t denominator = sig->second.denominator;
    // Bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3.
    double barLength = numerator * 4.0 / denominator;
    double start = 0.0;
    int32_t index = 0;
    bool capped = false;
    auto addBar = [&]() {
        if (bars.size() >= kMaxBars) {
            capped = true;
            return false;
        }
        bars.push_back({start, start + barLength, numerator, denominator, index++});
        start += barLength;
        return true;
    };

    if (length == 0.0) {
        logWarning("0 length MIDI File, faking it to one bar: ", path);
        length = 4.0;
        const double real = barLength;
        barLength = 4.0;
        addBar();
        barLength = real;
    }
    for (++sig; sig != timeSignatureMap.end() && !capped; ++sig) {
        // Whole bars of the current signature up to the change; a part bar is dropped.
        const double whole = std::trunc((sig->first - start) / barLength);
        // With 4/4 from beat 0 and a change at beat 10, two bars are added and the first bar of
        // the new signature starts at 8.
        for (double i = 0; i < whole && addBar(); ++i) {
        }
        numerator = sig->second.numerator;
        denominator = sig->second.denominator;
        barLength = numerator * 4.0 / denominator;
    }
    if (start < length && !capped) {
        const double quotient = (length - start) / barLength;
        const double whole = std::trunc(quotient);
        // A remainder above 0.0001 of a bar gets a bar of its own: 10 beats of 4/4 are 2.5 bars
        // and make 3, while 8.0002 beats are 2.00005 and make 2.
        const double n = whole + (float(quotient - whole) <= 0.0001f ? 0.0 : 1.0);
        for (double i = 0; i < n && addBar(); ++i) {
        }
    }
    if (capped)
        logWarning("MIDI file bars stop at ", kMaxBars, ": ", path);
    barCount = uint64_t(index);
}

// The cursor only moves forward, so block-by-block calls resume where the last one ended; a
// position before the cursor's bar is found only with restart. At beat 4 of a 4/4 file the second
// bar is returned, as ends are exclusive. On failure bar keeps its old value and the cursor stands
// past the last bar.
bool MIDIFile::findBar(uint64_t& cursor, bool restart, double position, MIDIBar& bar) const
{
    if (restart)
        cursor = 0;
    for (; cursor < bars.size(); ++cursor) {
        const MIDIBar& b = bars[cursor];
        if (b.start <= position && position < b.end) {
            bar = b;
            return true;
        }
    }
    return false;
}

} // namespace tessiv
