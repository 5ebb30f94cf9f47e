#include "Commands.h"

#include <TVK/MIDIDevice.h>

#include <atomic>
#include <cstdio>
#include <cstring>

using tessiv::MIDIDevice::DeviceList;
using tessiv::MIDIDevice::Factory;

namespace {
int usage()
{
    std::fprintf(stderr, "usage: tvk-cli midi list\n");
    return 2;
}

void printList(const char* title, const DeviceList& list)
{
    std::printf("%s: %zu\n", title, list.size());
    for (const auto& [name, number] : list)
        std::printf("  %lld %s\n", static_cast<long long>(number), name.c_str());
}

// Stops the factory as the library does: its thread closes the devices and stops
// PortMidi, then deletes the factory.
void stopFactory(Factory* factory)
{
    std::atomic<int32_t> done{0};
    factory->die(&done);
    Factory::forget();
}
} // namespace

// midi list: the input and output devices PortMidi offers, by name.
int cmdMidi(int argc, char** argv)
{
    if (argc != 1 || std::strcmp(argv[0], "list") != 0)
        return usage();
    Factory* factory = Factory::instance();
    if (!factory) {
        std::fprintf(stderr, "E: the MIDI device factory could not be created\n");
        return 1;
    }
    const bool listed = factory->enumerateDevices();
    if (listed) {
        printList("inputs", factory->inputDevices());
        printList("outputs", factory->outputDevices());
    } else {
        std::fprintf(stderr, "E: PortMidi could not start\n");
    }
    std::fflush(stdout);
    stopFactory(factory);
    return listed ? 0 : 1;
}
