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
// Exit 0, or 1 on a usage or script error.
#include "ProbeManager.h"
#include "SFZCurves.h"

#include <cstdio>
#include <cstdlib>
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
                         "                   [--base B] [--mode M] [--min L] [--max H] [--start V]\n");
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
    return usage();
}
