// Standard MIDI file reader and model over any bytes: read, build the maps and
// bars, and walk the bars, as a load does.
#include <midifile/MIDIFile.h>

#include <cstdint>
#include <cstdio>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > tessiv::MIDIFile::kMaxFileBytes)
        return 0;
    std::vector<uint8_t> copy(data, data + size);
    FILE* stream = fmemopen(copy.data(), copy.size(), "rb");
    if (!stream)
        return 0;
    tessiv::MIDIFile file("fuzz.mid");
    if (file.read(stream)) {
        file.buildMaps();
        uint64_t cursor = 0;
        tessiv::MIDIBar bar;
        for (double at = 0.0; at < file.length && at < 64.0; at += 1.0)
            file.findBar(cursor, false, at, bar);
        for (const auto& [time, event] : file.allEvents.events) {
            uint8_t status, d1, d2;
            event->toMIDI(status, d1, d2);
        }
    }
    std::fclose(stream);
    return 0;
}
