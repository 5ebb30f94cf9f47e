// A PortMidi of named ports that never opens a stream, for in-process tests and
// benchmarks: install kFakePm with MIDIDevice::setPortMidiTable, script the ports
// with pm().reset or pm().add.
#pragma once

#include "source/PortMidiTable.h"

#include <string>
#include <vector>

struct FakePmPort {
    std::string name;
    bool input;
};

struct ScriptedPortMidi {
    std::vector<FakePmPort> ports;
    std::vector<PmDeviceInfo> infos;

    void reset(std::vector<FakePmPort> list)
    {
        ports = std::move(list);
        refresh();
    }
    void add(FakePmPort port)
    {
        ports.push_back(std::move(port));
        refresh();
    }

private:
    // The records point into the names, so they are rebuilt whenever the names move.
    void refresh()
    {
        infos.clear();
        for (const FakePmPort& p : ports)
            infos.push_back(PmDeviceInfo{1, "fake", p.name.c_str(), p.input ? 1 : 0, p.input ? 0 : 1, 0});
    }
};

inline ScriptedPortMidi& pm()
{
    static ScriptedPortMidi state;
    return state;
}

namespace scripted_pm {
inline PmError ok() { return pmNoError; }
inline int count() { return int(pm().infos.size()); }
inline PmDeviceID none() { return pmNoDevice; }
inline const PmDeviceInfo* info(PmDeviceID id)
{
    return id >= 0 && size_t(id) < pm().infos.size() ? &pm().infos[size_t(id)] : nullptr;
}
inline PmError openIn(PortMidiStream**, PmDeviceID, void*, int32_t, PmTimeProcPtr, void*) { return pmInvalidDeviceId; }
inline PmError openOut(PortMidiStream**, PmDeviceID, void*, int32_t, PmTimeProcPtr, void*, int32_t)
{
    return pmInvalidDeviceId;
}
inline PmError close(PortMidiStream*) { return pmNoError; }
inline int read(PortMidiStream*, PmEvent*, int32_t) { return 0; }
} // namespace scripted_pm

inline const tessiv::MIDIDevice::PortMidiTable kFakePm = {
    &scripted_pm::ok,   &scripted_pm::ok,     &scripted_pm::count,   &scripted_pm::none,  &scripted_pm::none,
    &scripted_pm::info, &scripted_pm::openIn, &scripted_pm::openOut, &scripted_pm::close, &scripted_pm::read};
