// Opening speed of SFZ files: regions per second for a generated file of 10,000
// regions that uses an include and defines, the time per MB of one region line of
// 1, 4 and 10 MB (stays flat while opening is linear in the line's length), and the
// time to open every instrument of the General MIDI set converted to SFZ (needs
// polyphone and the sound font).
//
//   sfzparse_bench [runs]
#include "AudioFileFactory.h"
#include "EngineSettings.h"
#include "SFZFile.h"
#include "SFZLoadContext.h"
#include "SourceManager.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace tessiv::Vexa;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Opens one file with a fresh slot list; its region count, or -1 when it failed.
long openOnce(const std::string& path, SFZLoadContext& context)
{
    // Declared outside the inner block, so the SFZFile is gone before the names gathered here are
    // handed back to the source manager.
    SourceRefList refs;
    std::string log;
    // Stays -1 unless open succeeds. A file that opens without a region gives 0, so callers can
    // tell the two apart.
    long regions = -1;
    {
        SFZFile file(path);
        if (file.open(refs, context, log))
            regions = static_cast<long>(file.regions.size());
    }
    // Runs after a failed open as well, for names gathered before the failure. The manager is a
    // singleton that outlives this call, so each opening has to give back its own names.
    SourceManager::instance()->removeRefs(refs.names);
    return regions;
}

// The temporary stream is closed at the end of the statement, so the text is on disk before a
// caller opens the file.
void writeText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

void generatedFile(const fs::path& dir, int runs, SFZLoadContext& context)
{
    const fs::path wav = dir / "tone.wav";
    // The quotes keep a directory name with spaces as one shell word. A missing sox gives a
    // non-zero status too, and then just this part is skipped.
    if (std::system(("sox -n -r 48000 -b 16 -c 1 '" + wav.string() + "' synth 0.05 sine 440").c_str()) != 0) {
        std::printf("generated: sox failed, skipped\n");
        return;
    }
    // $VOL is defined in big.sfz, not here. The define has to stand above the include line there
    // for this header to resolve.
    writeText(dir / "common.sfz", "<group> ampeg_release=0.3 volume=$VOL\n");
    std::string text = "#define $VOL -3\n#define $WAV tone.wav\n#include \"common.sfz\"\n";
    // Key, velocity and group run with different periods, so neighbouring lines differ. Region
    // 130, for example, gets key 130 % 128 = 2, lovel 1 + 30 = 31 and group 130 % 16 = 2. The
    // trailing comment gives the parser one to strip on each line.
    for (int i = 0; i < 10000; ++i) {
        const int key = i % 128;
        text += "<region> sample=$WAV lokey=" + std::to_string(key) + " hikey=" + std::to_string(key) +
                " lovel=" + std::to_string(1 + i % 100) + " pitch_keycenter=" + std::to_string(key) +
                " group=" + std::to_string(i % 16) + " // layer\n";
    }
    writeText(dir / "big.sfz", text);
    double best = 1e30;
    long regions = 0;
    for (int r = 0; r < runs; ++r) {
        const auto start = Clock::now();
        // The time covers the whole of openOnce: reading, parsing, destroying the file object and
        // giving back the source names.
        regions = openOnce((dir / "big.sfz").string(), context);
        best = std::min(best, secondsSince(start));
    }
    std::printf("generated: %ld regions, best of %d: %.1f ms, %.0f regions/s\n", regions, runs, best * 1000.0,
                static_cast<double>(regions) / best);
}

// One region whose line holds megabytes of opcodes.
void longLine(const fs::path& dir, SFZLoadContext& context)
{
    // The leading space parts each copy from the text before it. One copy is 58 characters.
    const std::string opcodes = " lokey=60 hikey=72 volume=-3 pan=10 tune=5 amp_veltrack=80";
    for (const int mb : {1, 4, 10}) {
        // The built-in sine generator stands in for a sample file, so this part does not depend on
        // sox.
        std::string text = "<region> sample=*sine";
        const size_t bytes = size_t(mb) << 20;
        // The loop below passes the target by less than one copy of the opcodes, and the newline
        // adds one more. With this reserve the string does not reallocate as it grows to 10 MB.
        text.reserve(bytes + opcodes.size() + 1);
        while (text.size() < bytes)
            text += opcodes;
        text += "\n";
        writeText(dir / "line.sfz", text);
        const auto start = Clock::now();
        const long regions = openOnce((dir / "line.sfz").string(), context);
        const double seconds = secondsSince(start);
        std::printf("long line: %d MB, %ld region, %.3f s, %.3f s per MB\n", mb, regions, seconds,
                    seconds / double(mb));
    }
}

void soundFontSet(const fs::path& dir, int runs, SFZLoadContext& context)
{
    const std::string sf2 = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    const fs::path out = dir / "gm";
    fs::create_directories(out);
    // The offscreen platform lets the Qt program run without a display.
    const std::string command = "QT_QPA_PLATFORM=offscreen polyphone -3 -i " + sf2 + " -d '" + out.string() +
                                "' >/dev/null 2>&1";
    // The sound font is looked for first, so polyphone is not started without its input.
    if (!fs::exists(sf2) || std::system(command.c_str()) != 0) {
        std::printf("sound font set: polyphone or %s missing, skipped\n", sf2.c_str());
        return;
    }
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.path().extension() == ".sfz")
            files.push_back(entry.path().string());
    // Directory iteration has no fixed order. Sorting makes each pass, and each later run, open
    // the files in the same order.
    std::sort(files.begin(), files.end());
    double best = 1e30;
    long regions = 0;
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
        // Both counts restart with each pass, so the printed figures describe one pass and not the
        // sum over all runs.
        regions = 0;
        failed = 0;
        const auto start = Clock::now();
        for (const std::string& path : files) {
            const long n = openOnce(path, context);
            // The -1 of a failed file must not reach the region total.
            n < 0 ? ++failed : regions += n;
        }
        best = std::min(best, secondsSince(start));
    }
    std::printf("sound font set: %zu files (%d failed), %ld regions, best of %d: %.1f ms\n", files.size(), failed,
                regions, runs, best * 1000.0);
}

} // namespace

int main(int argc, char** argv)
{
    // atoi gives 0 for text that is no number, which becomes 1 here. At least one run is needed,
    // or the best times would still hold their 1e30 start value when printed.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
    EngineSettings settings;
    settings.setSampleRate(48000.0);
    // Takes the address of settings, which is declared first and so outlives it.
    EngineLoadContext context(&settings, 0);
    // The process id keeps two runs at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("sfzparse-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    generatedFile(dir, runs, context);
    longLine(dir, context);
    soundFontSet(dir, runs, context);
    fs::remove_all(dir);
    return 0;
}
