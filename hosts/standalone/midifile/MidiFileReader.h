// PortSMF's reader with callbacks that fill a MIDIFile. PortSMF parses the bytes
// (chunks, delta times, running status, meta events) and stops at the first error
// it finds; everything read until then stays in the model.
#pragma once

#include "midifile/MIDIFile.h"

#include <cstdio>

#include <mfmidi.h>

namespace tessiv {

class Kmds_midifile_reader : public Midifile_reader {
public:
    Kmds_midifile_reader(MIDIFile* file, FILE* stream);
    ~Kmds_midifile_reader();

    // Runs the library over the stream; false when the header was missing or refused.
    bool run();

protected:
    void* Mf_malloc(size_t size) override;
    void Mf_free(void* obj, size_t size) override;
    void Mf_starttrack() override {}
    void Mf_endtrack() override;
    int Mf_getc() override;
    void Mf_chanprefix(int) override { countOther(); }
    void Mf_portprefix(int) override { countOther(); }
    void Mf_eot() override;
    void Mf_error(char* text) override;
    void Mf_header(int format, int tracks, int division) override;
    void Mf_on(int channel, int key, int velocity) override;
    void Mf_off(int channel, int key, int velocity) override;
    void Mf_pressure(int channel, int key, int pressure) override;
    void Mf_controller(int channel, int controller, int value) override;
    void Mf_pitchbend(int channel, int lsb, int msb) override;
    void Mf_program(int channel, int program) override;
    void Mf_chanpressure(int channel, int pressure) override;
    void Mf_sysex(int, unsigned char*) override;
    void Mf_arbitrary(int, unsigned char*) override;
    void Mf_metamisc(int, int, unsigned char*) override;
    void Mf_seqnum(int) override;
    void Mf_smpte(int, int, int, int, int) override;
    void Mf_timesig(int numerator, int denominatorPower, int clocks, int thirtySeconds) override;
    void Mf_tempo(int microsecondsPerQuarter) override;
    void Mf_keysig(int, int) override { countOther(); }
    void Mf_sqspecific(int, unsigned char*) override;
    void Mf_text(int, int, unsigned char*) override { countOther(); }

private:
    double now() const;
    void report(const char* text);
    void addSimple(int channel, uint32_t type, int data1, int data2);
    void addNote(int channel, int key, int velocity, bool on);
    // False, with one W line, once the file holds MIDIFile::kMaxEvents events (those
    // kept and those read and ignored: meta events, SysEx); reading stops.
    bool roomForEvent();
    // Counts an event that is not kept as a MIDI event; false when it is past the bound
    // (or the primer's).
    bool countOther();

    MIDIFile* midiFile;
    FILE* source;
    int32_t division = 0;
    int32_t trackIndex = 0;
    bool refused = false;
    bool capped = false;
    bool headerSeen = false;
    // While the primer runs, callbacks leave the model alone.
    bool priming = false;
    size_t primed = 0;
    uint64_t otherEvents = 0;
};

} // namespace tessiv
