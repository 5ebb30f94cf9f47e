#include "midifile/MidiFileReader.h"

#include <TVK/Log.h>

#include <cstdlib>
#include <string>

namespace tessiv {

namespace {

// A message buffer beyond the whole file cannot be filled from it; refusing it
// keeps a meta or sysex length of 2^28 from reserving that much.
constexpr size_t kMaxMessageBytes = MIDIFile::kMaxFileBytes + 64;

} // namespace

Kmds_midifile_reader::Kmds_midifile_reader(MIDIFile* file, FILE* stream) : midiFile(file), source(stream) {}

Kmds_midifile_reader::~Kmds_midifile_reader() { finalize(); }

namespace {

// One track holding a five-byte text event of zeros. The library reads tempo, time
// signature and other fixed-size meta events from its message buffer whatever
// length the file declares, and that buffer exists only once a message byte was
// stored: reading this first, muted, gives a file whose first such event is empty
// a zeroed buffer instead of a null one.
constexpr unsigned char kPrimer[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,
                                     'M', 'T', 'r', 'k', 0, 0, 0, 13, 0, 0xFF, 0x01, 5, 0, 0, 0, 0, 0, 0, 0xFF, 0x2F, 0};

} // namespace

bool Kmds_midifile_reader::run()
{
    // A file of a million ignored events must not write a million lines.
    DocumentLines lines("MIDI file " + midiFile->path);
    priming = true;
    midifile();
    priming = false;
    midifile_error = 0;
    Mf_currtime = 0;
    midifile();
    // The library answers a file with no "MThd" anywhere with an error and no header:
    // that is no empty song.
    if (!refused && !headerSeen) {
        logError("Cannot read MIDI file ", midiFile->path, ": no MIDI file header (\"MThd\")");
        refused = true;
    }
    return !refused;
}

double Kmds_midifile_reader::now() const { return double(Mf_currtime) / double(division); }

void* Kmds_midifile_reader::Mf_malloc(size_t size)
{
    if (size > kMaxMessageBytes) {
        midifile_error = 1;
        return nullptr;
    }
    return std::malloc(size);
}

void Kmds_midifile_reader::Mf_free(void* obj, size_t) { std::free(obj); }

int Kmds_midifile_reader::Mf_getc()
{
    if (priming)
        return primed < sizeof kPrimer ? kPrimer[primed++] : EOF;
    // Once an error stopped the library, every further read ends the file.
    if (midifile_error)
        return EOF;
    return std::getc(source);
}

void Kmds_midifile_reader::Mf_endtrack()
{
    if (!priming)
        ++trackIndex;
}

void Kmds_midifile_reader::Mf_eot()
{
    if (!priming && division > 0)
        midiFile->trackAt(trackIndex).length = now();
}

void Kmds_midifile_reader::Mf_error(char* text)
{
    // Before the header, every error is its absence: run() says so in one line.
    // Past the event bound the file "ends" early: that is no error of the file's.
    if (!priming && headerSeen && !capped)
        report(text);
}

void Kmds_midifile_reader::report(const char* text)
{
    logError(std::string("MIDIfile reader error: ") + (text ? text : ""), " in MIDI file ", midiFile->path);
}

void Kmds_midifile_reader::Mf_header(int format, int tracks, int fileDivision)
{
    if (priming)
        return;
    headerSeen = true;
    midiFile->format = format;
    midiFile->division = fileDivision;
    midiFile->trackCount = format == 0 ? 1 : uint64_t(tracks > 0 ? tracks : 0);
    if (format > 1)
        report(("file format " + std::to_string(format) + " not implemented").c_str());
    // Ticks per quarter note are needed for every time; a time-code division
    // (top bit set) counts frames instead.
    if (fileDivision <= 0 || fileDivision >= 0x8000) {
        logError("MIDIfile reader error: division ", fileDivision,
                 fileDivision > 0 ? " is a time code, not supported" : " cannot time events", " in MIDI file ",
                 midiFile->path);
        refused = true;
        midifile_error = 1;
        return;
    }
    division = fileDivision;
}

bool Kmds_midifile_reader::roomForEvent()
{
    if (midiFile->eventCount() + otherEvents < MIDIFile::kMaxEvents)
        return true;
    if (!capped) {
        logWarning("MIDI file ", midiFile->path, " holds more than ", MIDIFile::kMaxEvents,
                   " events; only the first ", MIDIFile::kMaxEvents, " are played");
        capped = true;
    }
    midifile_error = 1; // the library reads nothing more
    return false;
}

bool Kmds_midifile_reader::countOther()
{
    if (priming || !roomForEvent())
        return false;
    ++otherEvents;
    return true;
}

void Kmds_midifile_reader::addNote(int channel, int key, int velocity, bool on)
{
    if (division <= 0 || !roomForEvent())
        return;
    auto* note = new Kmds_note;
    note->channel = uint32_t(channel);
    note->key = key;
    note->pitch = double(key);
    note->velocity = double(velocity) * (1.0 / 127.0);
    note->time = now();
    note->noteOn = on;
    midiFile->addEvent(trackIndex, note->time, note);
}

void Kmds_midifile_reader::addSimple(int channel, uint32_t type, int data1, int data2)
{
    if (division <= 0 || !roomForEvent())
        return;
    auto* event = new Kmds_simple;
    event->channel = uint32_t(channel);
    event->type = type;
    event->data1 = uint32_t(data1);
    event->data2 = uint32_t(data2);
    midiFile->addEvent(trackIndex, now(), event);
}

void Kmds_midifile_reader::Mf_on(int channel, int key, int velocity)
{
    addNote(channel, key, velocity, velocity > 0);
}

void Kmds_midifile_reader::Mf_off(int channel, int key, int velocity) { addNote(channel, key, velocity, false); }

void Kmds_midifile_reader::Mf_pressure(int channel, int key, int pressure)
{
    addSimple(channel, 0xA0, key, pressure);
}

void Kmds_midifile_reader::Mf_controller(int channel, int controller, int value)
{
    addSimple(channel, 0xB0, controller, value);
}

void Kmds_midifile_reader::Mf_pitchbend(int channel, int lsb, int msb) { addSimple(channel, 0xE0, lsb, msb); }

void Kmds_midifile_reader::Mf_program(int channel, int program) { addSimple(channel, 0xC0, program, 0); }

void Kmds_midifile_reader::Mf_chanpressure(int channel, int pressure) { addSimple(channel, 0xD0, pressure, 0); }

void Kmds_midifile_reader::Mf_sysex(int, unsigned char*)
{
    if (countOther())
        report("sysex message ignored - not implemented");
}

void Kmds_midifile_reader::Mf_arbitrary(int, unsigned char*)
{
    if (countOther())
        report("arbitrary data ignored");
}

void Kmds_midifile_reader::Mf_metamisc(int, int, unsigned char*)
{
    if (countOther())
        report("metamisc data ignored");
}

void Kmds_midifile_reader::Mf_seqnum(int)
{
    if (countOther())
        report("seqnum data ignored");
}

void Kmds_midifile_reader::Mf_smpte(int, int, int, int, int)
{
    if (countOther())
        report("SMPTE data ignored");
}

void Kmds_midifile_reader::Mf_sqspecific(int, unsigned char*)
{
    if (countOther())
        report("sq specific data ignored");
}

void Kmds_midifile_reader::Mf_timesig(int numerator, int denominatorPower, int, int)
{
    if (division <= 0 || !countOther())
        return;
    // A 0 numerator makes empty bars; powers past 6 (1/64) are not musical and
    // would overflow.
    if (numerator <= 0 || denominatorPower < 0 || denominatorPower > 6) {
        logWarning("MIDI file: time signature ignored: ", numerator, "/2^", denominatorPower, " at beat ", now(),
                   " in ", midiFile->path);
        return;
    }
    midiFile->timeSignatureMap.emplace(now(), MIDITimeSignature{numerator, 1 << denominatorPower});
}

void Kmds_midifile_reader::Mf_tempo(int microsecondsPerQuarter)
{
    if (division <= 0 || !countOther() || microsecondsPerQuarter <= 0)
        return;
    midiFile->tempoMap[now()] = 60000000.0 / double(microsecondsPerQuarter);
}

} // namespace tessiv
