// standalone-probe: the standalone's audio side without its shell. Finds the engine
// library as the standalone does (system configuration under TESSIV_SYSTEM_ROOT)
// and prints "key=value" lines.
//
//   standalone-probe --help    lists every command with its options
//   standalone-probe devices
//   standalone-probe client [--rate 48000] [--block 512] [--events FILE] [--seconds 1]
//                           [--out WAV] [--offline] [--save-state F] [--load-state F]
//   standalone-probe smf | player | record ...   (MediaCommands.cpp)
//   standalone-probe play | render | request ...  (EngineCommands.cpp)
//
// Exit: 1 usage, 2 the instrument module failed to start, else 0.
#include "Devices.h"
#include "EngineCommands.h"
#include "EventScript.h"
#include "MediaCommands.h"
#include "ProbeCommon.h"
#include "ProbeLog.h"
#include "WavWriter.h"

#include <ProductDescriptor.h>
#include <SMPLModule.h>

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using probe::Options;
using probe::usage;

// Read as a 32-bit IEEE 754 float, these bits are positive infinity.
constexpr uint32_t kInfAnnex = 0x7F800000u;

// Stream-buffer iterators copy raw bytes without skipping white space. An empty file gives an
// empty vector.
std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        usage("cannot read " + path);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RTLD_NOLOAD makes dlopen answer only for a library that is already in the process, so the
// question does not load it.
bool residentLibrary(const std::string& path)
{
    if (path.empty())
        return false;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    // A successful dlopen raises the reference count even with RTLD_NOLOAD. Without this dlclose
    // the check itself would keep the library resident.
    dlclose(handle);
    return true;
}

// Renders the instrument module block by block into memory, then reports and optionally saves the
// result. Options and script are checked first, so a bad one ends the command before the module is
// created.
int runClient(const Options& o)
{
    const long long rate = o.integer("rate", 48000);
    const long long block = o.integer("block", 512);
    const double seconds = o.number("seconds", 1.0);
    if (rate <= 0 || rate > 384000 || block <= 0 || block > 8192 || !(seconds >= 0.0) || seconds > 600.0)
        usage("--rate 1..384000, --block 1..8192, --seconds 0..600");

    std::vector<ScriptEvent> script;
    if (o.has("events")) {
        vktstring text;
        if (!readTextFile(o.text("events", ""), text))
            usage("cannot read " + o.text("events", ""));
        std::string error;
        if (!parseEventScript(text, double(rate), script, error))
            usage(error);
    }

    // The standalone's own log; the client writes its lines there too.
    ConsoleLogger logger;
    openStandaloneLog(logger);

    // Declared before the module, so that on any early exit the module is destroyed while its
    // instance still exists.
    auto instance = std::make_unique<tessiv::Instance>();
    instance->init();
    instance->resetStaticDSP(int32_t(rate), int32_t(block));
    instance->setOffline(o.has("offline"));
    tessiv::DSPInfo* info = instance->getDSPInfo();

    auto module = std::make_unique<tessiv::SMPLModule>();
    const bool ok = module->init(instance.get(), info);
    std::printf("init=%d\n", ok ? 1 : 0);
    if (!ok)
        return 2;
    module->start();
    // The state goes in after start and before the first block, so the whole render uses it. A
    // refused chunk shows as load_ok=0 and the run goes on.
    if (o.has("load-state")) {
        const std::vector<char> chunk = readBytes(o.text("load-state", ""));
        std::printf("load_ok=%d\n", module->loadChunk(chunk.data(), uint32_t(chunk.size())) ? 1 : 0);
    }

    const uint32_t frames = info->blockSize;
    const int64_t total = int64_t(std::llround(seconds * info->sampleRate));
    std::vector<float> left(frames), right(frames);
    float* planes[2] = {left.data(), right.data()};
    // Interleaved stereo: channel c of frame f is at 2 * f + c, so the right sample of frame 3 is
    // at index 7.
    std::vector<float> rendered(size_t(total) * 2, 0.0f);
    tessiv::HostMIDIEventList events;
    // No block can hold more events than the script has, so filling the list inside the loop need
    // not enlarge it.
    events.reserve(script.size());
    size_t next = 0;
    long long blocks = 0;
    float peaks[2] = {0.0f, 0.0f};
    for (int64_t start = 0; start < total; start += frames) {
        const int64_t end = start + frames;
        events.clear();
        // next never moves back, so the script must be in frame order. An event exactly at end
        // waits for the following block. With blocks of 512, an event at frame 700 goes out in the
        // second block at offset 188.
        for (; next < script.size() && script[next].frame < end; ++next) {
            const ScriptEvent& s = script[next];
            // Parameter entries are passed over, but they still advance next and so do not hold up
            // the events behind them.
            if (s.isParam)
                continue;
            HostMIDIEvent e;
            e.status = s.status;
            e.data1 = s.data1;
            e.data2 = s.data2;
            // The offset is relative to the block; an event dated before the block's start is sent
            // at offset 0 instead of wrapping to a huge unsigned number.
            e.frame = uint32_t(std::max<int64_t>(0, s.frame - start));
            const uint32_t annex = s.infAnnex ? kInfAnnex : 0u;
            // Copies the bit pattern as it is; an assignment could convert the integer to a number
            // instead.
            std::memcpy(&e.annex, &annex, 4);
            events.push_back(e);
        }
        // Both buffers are cleared for each block, so nothing from the previous block remains if
        // the module adds to them or leaves them untouched.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        module->processEvents(events, nullptr, planes, frames, false);
        ++blocks;
        // The module gets full blocks throughout, but the last one is kept only as far as total.
        // 48000 frames in blocks of 512 take 94 calls, and the last adds 384 frames.
        const int64_t count = std::min<int64_t>(frames, total - start);
        for (int64_t i = 0; i < count; ++i) {
            for (int c = 0; c < 2; ++c) {
                rendered[size_t(start + i) * 2 + size_t(c)] = planes[c][i];
                peaks[c] = std::max(peaks[c], std::fabs(planes[c][i]));
            }
        }
    }

    if (o.has("save-state")) {
        void* data = nullptr;
        uint32_t size = 0;
        // The state is saved while the module is still running, before stop. A failed save prints
        // chunk_bytes=0 and writes no file.
        const bool saved = module->saveChunk(&data, &size);
        std::printf("chunk_bytes=%u\n", saved ? size : 0u);
        if (saved) {
            std::string reason;
            if (!writeFile(o.text("save-state", ""), data, size, &reason))
                usage("cannot write " + o.text("save-state", "") + ": " + reason);
        }
    }
    module->stop();
    std::printf("blocks=%lld\nevents_sent=%llu\nevents_carried=%llu\n", blocks,
                static_cast<unsigned long long>(module->eventsSent()),
                static_cast<unsigned long long>(module->eventsCarried()));
    std::printf("ch0_peak=%.9g\nch1_peak=%.9g\n", peaks[0], peaks[1]);
    // The path is copied, and the rate read, before the module and the instance that hand them out
    // are destroyed.
    const std::string library = module->libraryPath();
    const int wavRate = int(info->sampleRateHz);
    module.reset();
    // Asked right after the module's destruction, this shows whether its library is still loaded
    // in the process.
    std::printf("resident_after_destroy=%d\n", residentLibrary(library) ? 1 : 0);
    instance.reset();

    // The samples are in rendered, so the file can be written after everything is torn down. A
    // write error ends as a usage error, with exit code 1.
    if (o.has("out") && !writeFloatWav(o.text("out", ""), 2, wavRate, rendered))
        usage("cannot write " + o.text("out", ""));
    return 0;
}

} // namespace

// Every command with its options, as --help lists them.
const char* const kCommands =
    "usage: standalone-probe COMMAND [OPTIONS]\n"
    "  devices\n"
    "  client [--rate R] [--block N] [--events FILE] [--seconds S] [--out WAV] [--offline]\n"
    "         [--save-state F] [--load-state F]\n"
    "  smf FILE\n"
    "  player FILE [--rate R] [--block N] [--blocks N] [--stop-at K] [--seek-at K F]\n"
    "  record --out WAV [--seconds S] [--tone HZ] [--rate R] [--block N] [--offline]\n"
    "  play --audio NAME [--midi NAME]... [--rate R] [--buffer N] [--pair P] [--state FILE]\n"
    "       [--mid FILE] [--record WAV] [--seconds S]\n"
    "  render --mid FILE [--rate R] [--buffer N] [--record WAV] [--seconds S]\n"
    "  request CODE [--value V] [--index I] [--extra E] [--opt F] [--ptr TEXT]\n";

int main(int argc, char** argv)
{
    // Without arguments the command is an empty string, which matches no branch and ends at the
    // help text on standard error.
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kCommands, stdout);
        return 0;
    }
    try {
        // devices takes no options: with any further word this test fails and the help text is
        // printed with exit code 1.
        if (command == "devices" && argc == 2)
            return runDevices();
        if (command == "smf")
            return runSmf(Options(argc, argv, 2, {}));
        // player and play also get the raw arguments, because --seek-at has two values and --midi
        // may be repeated.
        if (command == "player")
            return runPlayer(Options(argc, argv, 2, {}), argc, argv);
        if (command == "play")
            return runPlay(Options(argc, argv, 2, {}), argc, argv);
        if (command == "render")
            return runRender(Options(argc, argv, 2, {}));
        if (command == "request")
            return runRequest(Options(argc, argv, 2, {}));
        // offline is named here and for client because it stands alone, without a value after it.
        if (command == "record")
            return runRecord(Options(argc, argv, 2, {"offline"}));
        if (command == "client")
            return runClient(Options(argc, argv, 2, {"offline"}));
    } catch (const probe::Usage& u) {
        // Bad options and unreadable files end here. The exception unwinds the command first, so
        // its instance, module and log stream objects are destroyed before the message is printed.
        std::fprintf(stderr, "standalone-probe: %s\n", u.text.c_str());
        return 1;
    }
    std::fputs(kCommands, stderr);
    return 1;
}
