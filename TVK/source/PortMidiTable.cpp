#include "PortMidiTable.h"

#include <atomic>

namespace tessiv::MIDIDevice {

namespace {
const PortMidiTable kSystem = {
    &Pm_Initialize,
    &Pm_Terminate,
    &Pm_CountDevices,
    &Pm_GetDefaultInputDeviceID,
    &Pm_GetDefaultOutputDeviceID,
    &Pm_GetDeviceInfo,
    &Pm_OpenInput,
    &Pm_OpenOutput,
    &Pm_Close,
    &Pm_Read,
};

std::atomic<const PortMidiTable*> g_table{&kSystem};
} // namespace

const PortMidiTable& systemPortMidi() { return kSystem; }

const PortMidiTable& currentPortMidi() { return *g_table.load(std::memory_order_acquire); }

void setPortMidiTable(const PortMidiTable* table)
{
    g_table.store(table ? table : &kSystem, std::memory_order_release);
}

} // namespace tessiv::MIDIDevice

#if defined(__SANITIZE_ADDRESS__)
// PortMidi 217 loses the preference file path it builds at every Pm_Initialize; that
// is the library's, not ours, and must not fail every sanitized program that lists
// MIDI devices. Weak: a program with suppressions of its own names this one too.
extern "C" __attribute__((visibility("default"), used, weak)) const char* __lsan_default_suppressions()
{
    return "leak:find_default_device\n";
}
#endif
