// Every chip-music reader over the same input: the container probe, the VGM parser
// (also through a container), the VGMX, DRO, YM and register-dump readers.
#include "SongModel.h"

#include <TVK/VirtualFile.h>

#include <vector>

namespace {

// Each reader gets a song of its own.
template <typename Read>
void withSong(Read read)
{
    VGM::VGMX song;
    // Room for 1M commands per chip would make each input cost megabytes.
    song.commandReservation = 64;
    read(song);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A private copy of exactly the input's size: reads past it are caught.
    const std::vector<uint8_t> bytes(data, data + size);
    {
        tessiv::MetaContainer container(bytes.data(), bytes.size());
        if (container.open())
            for (const auto& entry : container.entries) {
                std::vector<uint8_t> member;
                VGM::extractMember(container, entry, member);
            }
    }
    withSong([&](VGM::VGMX& song) {
        tessiv::VirtualRAMFile file(bytes.data(), bytes.size(), "fuzz.vgm");
        if (VGM::parseVGMFile(song, file, true))
            (void)song.vgmxText();
    });
    withSong([&](VGM::VGMX& song) { song.parseVGMMemory(bytes.data(), bytes.size()); });
    withSong([&](VGM::VGMX& song) {
        tessiv::VirtualRAMFile file(bytes.data(), bytes.size(), "fuzz.vgmx");
        song.readVGMXStream(file);
    });
    withSong([&](VGM::VGMX& song) { song.importDROData(bytes.data(), bytes.size()); });
    withSong([&](VGM::VGMX& song) { song.importYMData(bytes.data(), bytes.size()); });
    withSong([&](VGM::VGMX& song) { song.importOPK2DumpBuffer(bytes.data(), bytes.size()); });
    return 0;
}
