// media-dump: lists and extracts archive members and shows what a chip-music file
// holds, as key=value lines.
//
//   media-dump ls FILE [--memory]
//   media-dump extract FILE INDEX OUT [--memory]
//   media-dump song FILE [--song N] [--commands ID] [--write-vgmx OUT]
//   media-dump play FILE [options]     (media-dump play alone lists the options)
#include "MetaContainer.h"
#include "Play.h"
#include "SongModel.h"

#include <TVK/Files.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "ToolHelp.h"

namespace {

// Command line front end that opens an archive or a music file and prints what it finds as
// key=value lines. main strips a trailing --memory, then picks a command by its name and argument
// count; ls and extract share openSource, song parses its own options, and play is passed on
// whole. Whatever matches no command ends in the usage text. Exit codes are 0 for success, 1 for a
// failed operation and 2 for wrong usage, with messages on stderr so that stdout carries only
// results.
int usage()
{
    std::fprintf(stderr, "usage: media-dump ls FILE [--memory]\n"
                         "       media-dump extract FILE INDEX OUT [--memory]\n"
                         "       media-dump song FILE [--song N] [--commands ID] [--write-vgmx OUT]\n"
                         "       media-dump play FILE [options] (media-dump play for the list)\n");
    return 2;
}

// Returns the exit code so that callers can report and leave in one statement.
int fail(const char* message)
{
    std::fprintf(stderr, "media-dump: %s\n", message);
    return 1;
}

const char* kindName(int kind)
{
    switch (kind) {
    case tessiv::MetaContainer::Zip: return "zip";
    case tessiv::MetaContainer::Gzip: return "gzip";
    case tessiv::MetaContainer::SevenZip: return "7z";
    default: return "none";
    }
}

// The memory copy outlives the container that reads it.
struct Opened {
    // Must stay declared before the container: members are destroyed in reverse order, so the
    // container goes first and never points at freed bytes.
    std::vector<uint8_t> bytes;
    std::unique_ptr<tessiv::MetaContainer> container;
};

// Fills out and returns whether the source can be used. On false the container may be set but not
// open, so callers must not read its entries.
bool openSource(const std::string& file, bool memory, Opened& out)
{
    if (memory) {
        if (!binFileInternalize(file, out.bytes))
            return false;
        // The container works on this buffer directly, so out.bytes must not be resized or
        // replaced from here on.
        out.container = std::make_unique<tessiv::MetaContainer>(out.bytes.data(), out.bytes.size());
    } else {
        out.container = std::make_unique<tessiv::MetaContainer>(file);
    }
    return out.container->open();
}

// Control bytes and backslashes escaped, so that every value stays on its line.
std::string escaped(const std::string& text)
{
    std::string out;
    // Unsigned, so that bytes from 0x80 up are not taken for negative values below 0x20; UTF-8
    // text passes through unchanged.
    for (unsigned char c : text) {
        // Doubling the backslash keeps the output reversible: a real line break prints as \n,
        // while a backslash followed by n in the text prints as \\n.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7F) {
            // Holds a backslash, x, two digits and the terminator, five bytes in all; a tab
            // becomes \x09.
            char code[8];
            std::snprintf(code, sizeof code, "\\x%02X", c);
            out += code;
        } else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

// Accepts the text only if the parse reaches its end: "12" passes, "12a" stops at the a and fails.
// The empty test is needed because an empty string also ends at once. out is written even when the
// result is false.
bool number(const std::string& text, unsigned long long& out)
{
    char* end = nullptr;
    out = std::strtoull(text.c_str(), &end, 10);
    return !text.empty() && !*end;
}

int song(const std::vector<std::string>& args)
{
    unsigned long long songIndex = 0, commandsOf = 0;
    bool listCommands = false;
    std::string vgmxOut;
    // Options come in pairs after the file name, hence the step of two; a last option without its
    // value is a usage error.
    for (size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            return usage();
        // The body is empty because number has already stored the index while the condition was
        // tested. A value that is no number falls through to the usage branch.
        if (args[i] == "--song" && number(args[i + 1], songIndex)) {
        } else if (args[i] == "--commands" && number(args[i + 1], commandsOf)) {
            listCommands = true;
        } else if (args[i] == "--write-vgmx") {
            vgmxOut = args[i + 1];
        } else {
            return usage();
        }
    }
    VGM::VGMX media;
    bool opened = media.openMediaByExtension(args[1]);
    // Only archives take a song choice, with song 0 as the default; from here on opened tells
    // whether that song was loaded. For other files --song has no effect.
    if (opened && media.archive)
        opened = media.loadArchiveSong(songIndex).loaded;
    // A reference into media, taken after the song is loaded. The lines below are printed even
    // when opening failed, so a reader finds opened=0 together with the same fixed keys.
    const VGM::SongData& s = media.song;
    std::printf("opened=%d\nsong_count=%llu\n", opened ? 1 : 0, (unsigned long long)media.songCount());
    for (const auto& [id, c] : s.chips)
        std::printf("chip=%d name=%s alias=%s variant=%d clock=%u rate=%d commands=%zu loop_index=%lld "
                    "total_ticks=%llu\n",
                    id, escaped(c.name).c_str(), escaped(c.alias).c_str(), c.variant, c.clock, c.rate,
                    c.commands.size(), (long long)c.loopIndex, (unsigned long long)c.totalTicks);
    std::printf("loop=%lld,%lld\n", (long long)s.loopStart, (long long)s.loopEnd);
    // Pointers avoid copying the strings, and the array fixes the order in which the keys are
    // printed.
    const std::pair<const char*, const std::string*> texts[] = {
        {"track", &s.trackName},   {"track_jp", &s.trackNameJp},   {"game", &s.gameName},
        {"game_jp", &s.gameNameJp}, {"system", &s.systemName},     {"system_jp", &s.systemNameJp},
        {"author", &s.author},     {"author_jp", &s.authorJp},     {"date", &s.releaseDate},
        {"converter", &s.converter}, {"notes", &s.notes}};
    for (const auto& [key, text] : texts)
        std::printf("gd3.%s=%s\n", key, escaped(*text).c_str());
    for (size_t i = 0; i < s.dataBlocks.size(); ++i) {
        const VGM::DataBlock& b = s.dataBlocks[i];
        std::printf("block=%zu type=%d size=%d start=%d rate=%g gain=%d samples=%zu bytes=%zu\n", i, b.type, b.size,
                    b.start, b.rate, b.gain, b.samples.size(), b.bytes.size());
    }
    std::printf("archive_text_bytes=%zu\npicture_bytes=%zu\n", media.archiveText.size(), media.archivePicture.size());
    std::printf("log=%s\n", escaped(media.parseLog).c_str());
    if (listCommands) {
        const auto it = s.chips.find(static_cast<int32_t>(commandsOf));
        // An id that the song has no chip for prints no cmd lines and is not an error.
        if (it != s.chips.end()) {
            size_t i = 0;
            for (const VGM::ChipCommand& c : it->second.commands)
                std::printf("cmd=%zu kind=%c dt=%u port=%u reg=%u value=%u\n", i++, c.kind, c.dt, c.port, c.reg,
                            c.value);
        }
    }
    if (!vgmxOut.empty()) {
        // Runs after all the listings, so a failed write still leaves them on stdout and shows
        // only in the message and exit code.
        if (!media.writeVGMX(vgmxOut))
            return fail("cannot write the VGMX file");
        std::printf("vgmx=%s\n", escaped(vgmxOut).c_str());
    }
    return opened ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    std::vector<std::string> args(argv + 1, argv + argc);
    bool memory = false;
    // Recognised only as the very last argument. Taking it off here lets the count checks below
    // ignore it: "ls FILE --memory" goes from three arguments to two.
    if (!args.empty() && args.back() == "--memory") {
        memory = true;
        args.pop_back();
    }
    if (args.size() == 2 && args[0] == "ls") {
        Opened o;
        if (!openSource(args[1], memory, o))
            return fail("not a readable gzip, zip or 7z source");
        std::printf("kind=%s\n", kindName(o.container->kind));
        for (const auto& e : o.container->entries)
            std::printf("entry=%llu size=%llu encoding=%u name=%s\n", (unsigned long long)e.index,
                        (unsigned long long)e.size, e.encoding, e.name.c_str());
        return 0;
    }
    if (args.size() == 4 && args[0] == "extract") {
        char* end = nullptr;
        const unsigned long long index = std::strtoull(args[2].c_str(), &end, 10);
        // Tested before the source is opened, so a malformed index gives the usage text whether or
        // not the file can be read.
        if (args[2].empty() || *end)
            return usage();
        Opened o;
        if (!openSource(args[1], memory, o))
            return fail("not a readable gzip, zip or 7z source");
        for (const auto& e : o.container->entries) {
            // Matches the index stored in the entry, the number that ls prints, and not the
            // position in the list.
            if (e.index != index)
                continue;
            std::vector<uint8_t> bytes;
            if (!o.container->extractToVector(e, bytes))
                return fail("extraction failed");
            if (!writeFile(args[3], bytes.data(), bytes.size()))
                return fail("cannot write the output file");
            std::printf("size=%zu\n", bytes.size());
            return 0;
        }
        return fail("no such entry");
    }
    if (args.size() >= 2 && args[0] == "song")
        return song(args);
    // Needs no file name, so that "play" alone reaches playCommand, which gets the arguments with
    // the command word still in front.
    if (!args.empty() && args[0] == "play")
        return playCommand(args);
    return usage();
}
