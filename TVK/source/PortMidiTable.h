// The PortMidi calls the MIDI device factory makes, reached through one table so that
// tests can put a fake PortMidi in place of the library.
#pragma once

#include <portmidi.h>

namespace tessiv::MIDIDevice {

struct PortMidiTable {
    PmError (*initialize)();
    PmError (*terminate)();
    int (*countDevices)();
    PmDeviceID (*getDefaultInputDeviceID)();
    PmDeviceID (*getDefaultOutputDeviceID)();
    const PmDeviceInfo* (*getDeviceInfo)(PmDeviceID id);
    PmError (*openInput)(PortMidiStream** stream, PmDeviceID id, void* driverInfo, int32_t bufferSize,
                         PmTimeProcPtr timeProc, void* timeInfo);
    PmError (*openOutput)(PortMidiStream** stream, PmDeviceID id, void* driverInfo, int32_t bufferSize,
                          PmTimeProcPtr timeProc, void* timeInfo, int32_t latency);
    PmError (*close)(PortMidiStream* stream);
    int (*read)(PortMidiStream* stream, PmEvent* buffer, int32_t length);
};

// The library's own functions.
const PortMidiTable& systemPortMidi();

// The table a factory built from now on uses; a factory keeps the one it was built
// with for its whole life.
const PortMidiTable& currentPortMidi();

// Replaces the table for factories built later; null restores the library's.
void setPortMidiTable(const PortMidiTable* table);

} // namespace tessiv::MIDIDevice
