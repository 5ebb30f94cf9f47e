// sfz-dsp: prints what the SFZ runtime computes, for checks against a model.
//
//   sfz-dsp curves
//       "fraction I V" for the 256 fractions, "header C TYPE SIZE VERSION FLAGS" and
//       "curve C I V" for the eight built-in curves (%.17g).
//   sfz-dsp dyn --rate R --smooth S --step Q --curve C --depth D --script FILE
//               [--base B] [--mode M] [--min L] [--max H] [--start V]
//       One dynamic with one action on controller 1. Script lines: "FRAME cc VALUE"
//       sets the controller and dispatches it, "FRAME update N" advances N samples
//       and prints "FRAME VALUE".
//
//   sfz-dsp eg --rate R --block B --region "OPCODES" [--eg ampeg|fileg|pitcheg|N]
//              [--key K --vel V] [--script FILE] --seconds S --out FILE
//       One envelope of "<region> sample=*silence OPCODES" rendered in blocks of B
//       into raw float32. Script lines: "FRAME release", "FRAME cut", "FRAME cc N
//       VALUE", applied before the block starting at FRAME. Prints "state S at FRAME"
//       for the first block in each new state.
//   sfz-dsp lfo --rate R --block B --region "OPCODES" --lfo N --blocks K
//       LFO N of the region started and processed K blocks of B; one "%.9g" value
//       per block.
//   sfz-dsp filter --rate R --block B --region "OPCODES" [--filter I] [--key K]
//                  --channels 1|2 --impulse N --out FILE
//       Filter I (0 or 1) of the region set up at note start; an impulse of N frames
//       on every channel filtered in blocks; raw float32 out, channel after channel.
//   sfz-dsp fx --effect width|bitred --rate R --block B --region "OPCODES" --in FILE --out FILE
//       The region's width or bit/rate reduction on a stereo raw float32 input
//       (left frames, then right frames), in blocks; output in the same layout.
//
// Exit 0, or 1 on a usage or script error.
#include "EngineSettings.h"
#include "ProbeManager.h"
#include "SFZCurves.h"
#include "SFZFile.h"
#include "SFZLayerEffect.h"
#include "SFZLayerEG.h"
#include "SFZLayerFilter.h"
#include "SFZLayerLFO.h"
#include "SharedTables.h"
#include "SFZLoadContext.h"
#include "SourceManager.h"

#include <TVK/Paths.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

using namespace tessiv::Vexa;

namespace {

int usage()
{
    std::fprintf(stderr, "usage: sfz-dsp curves\n"
                         "       sfz-dsp dyn --rate R --smooth S --step Q --curve C --depth D --script FILE\n"
                         "                   [--base B] [--mode M] [--min L] [--max H] [--start V]\n"
                         "       sfz-dsp eg --rate R --block B --region OPCODES [--eg ampeg|fileg|pitcheg|N]\n"
                         "                  [--key K --vel V] [--script FILE] --seconds S --out FILE\n"
                         "       sfz-dsp lfo --rate R --block B --region OPCODES --lfo N --blocks K\n"
                         "       sfz-dsp filter --rate R --block B --region OPCODES [--filter I] [--key K]\n"
                         "                      --channels 1|2 --impulse N --out FILE\n"
                         "       sfz-dsp fx --effect width|bitred --rate R --block B --region OPCODES --in FILE --out FILE\n");
    return 1;
}

int printCurves()
{
    initSFZCurveTables();
    for (size_t i = 0; i < fractionTable.size(); ++i)
        std::printf("fraction %zu %.17g\n", i, fractionTable[i]);
    for (size_t c = 0; c < builtInCurves.size(); ++c) {
        const CustomData& h = builtInCurves[c].header;
        std::printf("header %zu %d %d %d %d\n", c, int(h.type), int(h.size), int(h.version), int(h.flags));
        for (int i = 0; i < 128; ++i)
            std::printf("curve %zu %d %.17g\n", c, i, builtInCurves[c].points[i]);
    }
    return 0;
}

bool number(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == '\0';
}

int runDynamic(int argc, char** argv)
{
    std::map<std::string, double> opts{{"--rate", 44100.0}, {"--smooth", 0.0}, {"--step", 0.0}, {"--curve", 0.0},
                                       {"--depth", 1.0},    {"--base", 0.0},   {"--mode", 0.0}, {"--min", -999999999.0},
                                       {"--max", 999999999.0}, {"--start", 0.0}};
    std::string script;
    for (int i = 2; i < argc; ++i) {
        const std::string key = argv[i];
        if (i + 1 >= argc)
            return usage();
        const std::string val = argv[++i];
        if (key == "--script") {
            script = val;
            continue;
        }
        auto it = opts.find(key);
        if (it == opts.end() || !number(val, it->second))
            return usage();
    }
    std::ifstream in(script);
    if (script.empty() || !in) {
        std::fprintf(stderr, "sfz-dsp: cannot read the script \"%s\"\n", script.c_str());
        return 1;
    }

    constexpr uint16_t kController = 1;
    ProbeManager manager;
    manager.renderAudio.sampleRate = opts["--rate"];
    manager.setController(kController, float(opts["--start"]));

    SFZCCModMap map;
    SFZCCMod& mod = map[kController];
    mod.depth = float(opts["--depth"]);
    mod.smooth = float(opts["--smooth"]);
    mod.step = float(opts["--step"]);
    mod.curve = uint8_t(opts["--curve"]);

    SFZDynamic dyn;
    dyn.setModContext(&manager);
    dyn.mode = int32_t(opts["--mode"]);
    dyn.minimum = opts["--min"];
    dyn.maximum = opts["--max"];
    dyn.base = opts["--base"];
    dyn.addExtMods(map);

    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        std::istringstream words(line);
        std::string frame, what, arg;
        if (!(words >> frame))
            continue;
        double value = 0.0;
        if (!(words >> what >> arg) || !number(arg, value) || (what != "cc" && what != "update")) {
            std::fprintf(stderr, "sfz-dsp: bad script line %d\n", lineNo);
            dyn.releaseMods();
            return 1;
        }
        if (what == "cc") {
            manager.setController(kController, float(value));
            manager.dispatchController(kController);
        } else {
            dyn.update(int32_t(value));
            std::printf("%s %.17g\n", frame.c_str(), dyn.value);
        }
    }
    dyn.releaseMods();
    return 0;
}

struct ScriptEvent {
    long frame;
    std::string what;
    double a = 0, b = 0;
};

bool readEvents(const std::string& path, std::vector<ScriptEvent>& events)
{
    if (path.empty())
        return true;
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        ScriptEvent e{};
        if (!(words >> e.frame))
            continue;
        if (!(words >> e.what))
            return false;
        if (e.what == "cc" && !(words >> e.a >> e.b))
            return false;
        if (e.what != "cc" && e.what != "release" && e.what != "cut")
            return false;
        events.push_back(e);
    }
    return true;
}

// Loads "<region> sample=*silence OPCODES" through the file reader.
bool openRegion(const std::string& opcodes, double rate, SFZFile& file)
{
    const std::string path = makeTempFilePath(".sfz");
    {
        std::ofstream sfz(path);
        sfz << "<region> sample=*silence " << opcodes << "\n";
        if (path.empty() || !sfz)
            return false;
    }
    EngineSettings settings;
    settings.setSampleRate(rate);
    EngineLoadContext context(&settings, 0);
    SourceRefList refs;
    std::string log;
    file.path = path;
    if (!file.open(refs, context, log) || file.regions.empty()) {
        std::fprintf(stderr, "sfz-dsp: the region did not load: %s\n", log.c_str());
        return false;
    }
    return true;
}

int runLFO(int argc, char** argv)
{
    std::map<std::string, std::string> opts{{"--rate", "44100"}, {"--block", "64"}, {"--lfo", "1"}, {"--blocks", "10"}};
    for (int i = 2; i + 1 < argc; i += 2)
        opts[argv[i]] = argv[i + 1];
    double rate = 0, block = 0, blocks = 0, n = 0;
    if (!number(opts["--rate"], rate) || !number(opts["--block"], block) || !number(opts["--blocks"], blocks) ||
        !number(opts["--lfo"], n) || !opts.count("--region"))
        return usage();
    initSharedTables();
    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    auto it = file.regions[0]->lfos.find(uint16_t(n));
    if (it == file.regions[0]->lfos.end()) {
        std::fprintf(stderr, "sfz-dsp: the region has no LFO %g\n", n);
        return 1;
    }
    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    manager.renderAudio.blockScale = 1024.0 / rate;
    SFZLayerLFO lfo;
    lfo.setContext(&manager);
    lfo.setDefinition(&it->second);
    lfo.start();
    for (int b = 0; b < int(blocks); ++b)
        std::printf("%.9g\n", double(lfo.process(int32_t(block))));
    lfo.reset();
    return 0;
}

int runFilter(int argc, char** argv)
{
    std::map<std::string, std::string> opts{{"--rate", "44100"}, {"--block", "64"}, {"--filter", "0"},
                                            {"--key", "60"},     {"--channels", "1"}, {"--impulse", "1024"}};
    for (int i = 2; i + 1 < argc; i += 2)
        opts[argv[i]] = argv[i + 1];
    double rate = 0, block = 0, index = 0, key = 0, channels = 0, frames = 0;
    if (!number(opts["--rate"], rate) || !number(opts["--block"], block) || !number(opts["--filter"], index) ||
        !number(opts["--key"], key) || !number(opts["--channels"], channels) || !number(opts["--impulse"], frames) ||
        !opts.count("--region") || !opts.count("--out") || (index != 0 && index != 1) ||
        (channels != 1 && channels != 2) || block < 4 || frames < 1)
        return usage();
    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    const SFZRegion& region = *file.regions[0];
    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    manager.renderAudio.inverseSampleRate = 1.0 / rate;
    manager.renderAudio.frames15ms = int32_t(0.015 * rate) & ~3;
    SFZLayerFilter filter;
    filter.bindContext(&manager);
    filter.setParams(&region.filter[size_t(index)]);
    filter.setup(region, int32_t(key), nullptr);
    const size_t n = size_t(frames), b = size_t(block);
    std::vector<float> left(n + b, 0.0f), right(n + b, 0.0f);
    left[0] = right[0] = 1.0f;
    for (size_t at = 0; at < n; at += b) {
        if (channels == 2)
            filter.processStereo(left.data() + at, right.data() + at, int32_t(b), nullptr);
        else
            filter.processMono(left.data() + at, int32_t(b), nullptr);
    }
    filter.release();
    std::ofstream f(opts["--out"], std::ios::binary);
    f.write(reinterpret_cast<const char*>(left.data()), std::streamsize(n * sizeof(float)));
    if (channels == 2)
        f.write(reinterpret_cast<const char*>(right.data()), std::streamsize(n * sizeof(float)));
    return f ? 0 : 1;
}

int runEffect(int argc, char** argv)
{
    std::map<std::string, std::string> opts{{"--rate", "44100"}, {"--block", "64"}};
    for (int i = 2; i + 1 < argc; i += 2)
        opts[argv[i]] = argv[i + 1];
    double rate = 0, block = 0;
    const std::string effect = opts["--effect"];
    if (!number(opts["--rate"], rate) || !number(opts["--block"], block) || block < 4 || !opts.count("--region") ||
        !opts.count("--in") || !opts.count("--out") || (effect != "width" && effect != "bitred"))
        return usage();
    std::ifstream in(opts["--in"], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.is_open() || bytes.size() % (2 * sizeof(float)) != 0) {
        std::fprintf(stderr, "sfz-dsp: the input is not stereo float32\n");
        return 1;
    }
    const size_t n = bytes.size() / (2 * sizeof(float)), b = size_t(block);
    std::vector<float> left(n + b, 0.0f), right(n + b, 0.0f);
    std::memcpy(left.data(), bytes.data(), n * sizeof(float));
    std::memcpy(right.data(), bytes.data() + n * sizeof(float), n * sizeof(float));
    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    SFZDynamic targets[2];
    for (SFZDynamic& t : targets)
        t.setModContext(&manager);
    SFZLayerEffect& fx = effect == "width" ? static_cast<SFZLayerEffect&>(sfzLayerWidth) : sfzLayerBRD;
    fx.setup(*file.regions[0], 60, targets);
    for (size_t at = 0; at < n; at += b)
        fx.processStereo(left.data() + at, right.data() + at, int32_t(std::min(b, n - at)), targets);
    for (SFZDynamic& t : targets)
        t.releaseMods();
    std::ofstream f(opts["--out"], std::ios::binary);
    f.write(reinterpret_cast<const char*>(left.data()), std::streamsize(n * sizeof(float)));
    f.write(reinterpret_cast<const char*>(right.data()), std::streamsize(n * sizeof(float)));
    return f ? 0 : 1;
}

int runEnvelope(int argc, char** argv)
{
    std::map<std::string, std::string> opts{{"--rate", "44100"}, {"--block", "64"}, {"--eg", "ampeg"},
                                            {"--key", "60"},     {"--vel", "100"},  {"--seconds", "1"}};
    for (int i = 2; i + 1 < argc; i += 2)
        opts[argv[i]] = argv[i + 1];
    double rate = 0, block = 0, seconds = 0;
    if (!number(opts["--rate"], rate) || !number(opts["--block"], block) || !number(opts["--seconds"], seconds) ||
        !opts.count("--region") || !opts.count("--out") || block < 4 || block > SFZLayerEG::kMaxBlock)
        return usage();
    std::vector<ScriptEvent> events;
    if (!readEvents(opts["--script"], events)) {
        std::fprintf(stderr, "sfz-dsp: cannot read the script\n");
        return 1;
    }

    SFZFile file;
    if (!openRegion(opts["--region"], rate, file))
        return 1;
    const SFZRegion& region = *file.regions[0];
    const SFZEGDef* def = nullptr;
    const std::string& which = opts["--eg"];
    if (which == "ampeg")
        def = &region.ampeg;
    else {
        const uint16_t n = which == "pitcheg" ? 8192 : which == "fileg" ? 16384 : uint16_t(std::atoi(which.c_str()));
        auto it = region.egs.find(n);
        if (it == region.egs.end()) {
            std::fprintf(stderr, "sfz-dsp: the region has no envelope %s\n", which.c_str());
            return 1;
        }
        def = &it->second;
    }

    ProbeManager manager;
    manager.renderAudio.sampleRate = rate;
    SegmentVectorPool pool(300);
    SFZLayerEG eg;
    eg.setContext(&manager);
    eg.setDefinition(def);
    const SFZEGOff off{region.off_time, region.off_shape, region.off_curve};
    const bool points = !def->points.empty();
    if (!(points ? eg.buildPoints(off, pool) : eg.buildADSR(off, pool))) {
        std::fprintf(stderr, "sfz-dsp: the envelope could not be built\n");
        return 1;
    }
    const long total = long(seconds * rate);
    const long step = long(block);
    std::vector<float> out(size_t(total + step), 0.0f);
    int32_t last = -1;
    size_t next = 0;
    for (long at = 0; at < total; at += step) {
        for (; next < events.size() && events[next].frame <= at; ++next) {
            const ScriptEvent& e = events[next];
            if (e.what == "release")
                eg.setState(SFZLayerEG::Releasing);
            else if (e.what == "cut")
                eg.setState(SFZLayerEG::FastRelease);
            else {
                manager.setController(uint32_t(e.a), float(e.b));
                manager.dispatchController(uint16_t(e.a));
            }
        }
        eg.render(out.data() + at, int32_t(step));
        if (eg.state != last) {
            std::printf("state %d at %ld\n", eg.state, at);
            last = eg.state;
        }
    }
    eg.timeDyn.releaseMods();
    std::ofstream f(opts["--out"], std::ios::binary);
    f.write(reinterpret_cast<const char*>(out.data()), std::streamsize(total * sizeof(float)));
    return f ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage();
    const std::string command = argv[1];
    if (command == "curves" && argc == 2)
        return printCurves();
    if (command == "dyn")
        return runDynamic(argc, argv);
    if (command == "eg")
        return runEnvelope(argc, argv);
    if (command == "lfo")
        return runLFO(argc, argv);
    if (command == "filter")
        return runFilter(argc, argv);
    if (command == "fx")
        return runEffect(argc, argv);
    return usage();
}
