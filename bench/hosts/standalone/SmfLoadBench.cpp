// Load time of a standard MIDI file (read and maps) per 100,000 events, for files
// of 100,000 and 1,000,000 note events, and the process's peak RSS.
#include <midifile/MIDIFile.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns the low n bytes of v, most significant first, the byte order of MIDI files: be(500000,
// 3) gives 07 A1 20.
std::string be(uint32_t v, int n)
{
    std::string b;
    for (int i = n - 1; i >= 0; --i)
        b += char((v >> (8 * i)) & 0xFF);
    return b;
}

// A format-0 file of `events` alternating note-ons and note-offs, 24 ticks apart.
std::string song(size_t events)
{
    // The explicit length 4 is needed because the literal starts with a zero byte, which would
    // otherwise end the string at once. The event sets the tempo to 500000 microseconds per
    // quarter note.
    std::string body = std::string("\x00\xFF\x51\x03", 4) + be(500000, 3);
    for (size_t i = 0; i < events; ++i) {
        // Halving i gives a note-on and the note-off after it the same key: events 0 and 1 use 36,
        // events 2 and 3 use 37. Keys run from 36 to 83 and start again after 96 events.
        const char key = char(36 + (i / 2) % 48);
        body += char(24);
        // Each event carries its own status byte, so with the one-byte delta it takes 4 bytes.
        body += i % 2 ? std::string{char(0x80), key, char(64)} : std::string{char(0x90), key, char(100)};
    }
    body += std::string("\x00\xFF\x2F\x00", 4);
    // The track header holds the body's length, so the body must be complete by now. The MThd
    // fields are length 6, format 0, one track and 96 ticks per quarter note.
    return "MThd" + be(6, 4) + be(0, 2) + be(1, 2) + be(96, 2) + "MTrk" + be(uint32_t(body.size()), 4) + body;
}

} // namespace

int main()
{
    const char* tmp = std::getenv("TMPDIR");
    const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/smf_load_bench.mid";
    for (size_t events : {size_t(100000), size_t(1000000)}) {
        const std::string bytes = song(events);
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
            return 1;
        std::fclose(f);
        double best = 1e9;
        for (int round = 0; round < 3; ++round) {
            const auto start = std::chrono::steady_clock::now();
            // A new object each round makes every load start from nothing.
            tessiv::MIDIFile file(path);
            if (!file.load())
                return 1;
            file.buildMaps();
            best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // For example, a best of 0.05 s for 1,000,000 events prints 5.00.
        std::printf("events=%zu ms_per_100k_events=%.2f\n", events, best * 1000.0 * 100000.0 / double(events));
    }
    std::remove(path.c_str());
    // Linux gives ru_maxrss in kilobytes. The peak covers the whole process, including the
    // generated song bytes.
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak_rss_mb=%.1f\n", double(usage.ru_maxrss) / 1024.0);
    return 0;
}
