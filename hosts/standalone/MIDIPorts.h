// The process-wide table of the MIDI ports the core MIDI service reports, keyed by
// PortMidi device id. Filled on first use, kept until released. Engine-request
// thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MIDIPortRecord {
    std::string interfaceName; // the service reports none
    std::string name;
    int32_t isInput = 0;
    int32_t isOutput = 0;
    int32_t portId = -1;
    bool present = false;
};

// Appends every id in ascending order.
void listMIDIPorts(std::vector<int32_t>& ids);
// Null for an id the service did not report.
const MIDIPortRecord* findMIDIPort(int32_t portId);
void rebuildMIDIPorts();
// Empties the table and stops the service; the next use starts a new one.
void releaseMIDIPorts();
