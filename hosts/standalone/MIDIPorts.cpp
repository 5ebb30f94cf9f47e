/*
 * Caches the MIDI ports the service reports in one process-wide map. Lookups go through freshen(),
 * which rebuilds only a stale table; releaseMIDIPorts() empties it, marks it stale again and lets
 * the service go.
 */
#include "MIDIPorts.h"

#include <TVK/MIDIDevice.h>

#include <atomic>
#include <map>

using tessiv::MIDIDevice::Factory;

namespace {

struct PortTable {
    std::map<int32_t, MIDIPortRecord> ports;
    bool stale = true;
};

PortTable& table()
{
    static PortTable t;
    return t;
}

void enter(const tessiv::MIDIDevice::DeviceList& list, bool input)
{
    for (const auto& [name, id] : list) {
        MIDIPortRecord record;
        record.name = name;
        record.isInput = input ? 1 : 0;
        record.isOutput = input ? 0 : 1;
        record.portId = static_cast<int32_t>(id);
        record.present = true;
        table().ports[record.portId] = record;
    }
}

void freshen()
{
    if (table().stale)
        rebuildMIDIPorts();
}

} // namespace

void rebuildMIDIPorts()
{
    PortTable& t = table();
    t.ports.clear();
    if (Factory* service = Factory::instance()) {
        service->enumerateDevices();
        enter(service->outputDevices(), false);
        enter(service->inputDevices(), true);
    }
    // Cleared even when no service came up: the table then stays empty, without another try, until
    // a rebuild or release.
    t.stale = false;
}

void listMIDIPorts(std::vector<int32_t>& ids)
{
    freshen();
    for (const auto& [id, record] : table().ports)
        ids.push_back(id);
}

// The pointer leads into the map and holds until the next rebuild or release.
const MIDIPortRecord* findMIDIPort(int32_t portId)
{
    freshen();
    const auto it = table().ports.find(portId);
    return it == table().ports.end() ? nullptr : &it->second;
}

void releaseMIDIPorts()
{
    table().ports.clear();
    table().stale = true;
    // existing() rather than instance(), so a release does not create a service just to stop it.
    Factory* service = Factory::existing();
    if (service == nullptr)
        return;
    // The service's thread deletes it: forget it first so nobody reaches the dying one.
    Factory::forget();
    std::atomic<int32_t> done{0};
    service->die(&done);
}
