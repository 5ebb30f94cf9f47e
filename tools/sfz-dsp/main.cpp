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
//              [--script FILE] --seconds S --out FILE
//       One envelope of "<region> sample=*silence OPCODES" rendered in blocks of B
//       into raw float32. Script lines: "FRAME release", "FRAME cut", "FRAME cc N
//       VALUE", applied before the block starting at FRAME (frame 0: before the note
//       starts). Prints "state S at FRAME" for the first block in each new state.
//   sfz-dsp lfo --rate R --block B --region "OPCODES" --lfo N --blocks K [--table 1]
//               [--script FILE]
//       LFO N of the region started and processed K blocks of B: "phase K P" for
//       each sub-oscillator at start, then one "%.9g" value per block; --table 1
//       first prints the random wave as "random I V".
//   sfz-dsp var --rate R --block B --region "OPCODES" --var N --blocks K [--script FILE]
//       Variable N: "start V", then one "%.9g" value per block.
//   sfz-dsp filter --rate R --block B --region "OPCODES" [--filter I] [--key K] [--vel V]
//                  --channels 1|2|4 (--impulse N | --in FILE) [--script FILE]
//                  [--words 1] --out FILE
//       Filter I (0 or 1) of the region set up at note start; an impulse of N frames
//       on every channel, or raw float32 input channel after channel, filtered in
//       blocks; raw float32 out in the same layout. --words 1 prints "words AT S W0..W4
//       RAMP" per section and "design AT W0..W4" after each block (float bit patterns
//       as integers). Log lines are printed as "log LINE".
//   sfz-dsp fx --effect width|bitred --rate R --block B --region "OPCODES" --in FILE --out FILE
//       The region's width or bit/rate reduction on a stereo raw float32 input
//       (left frames, then right frames), in blocks; output in the same layout.
//   sfz-dsp vol [--pan 1] --rate R --block B --blocks K [--channels 1|2] [--script FILE]
//               --out FILE
//       The instrument volume stage (with pan: volume and pan) on controllers 7 and
//       10; input channel c is the constant 1/(c+1). Prints "update AT U" per block;
//       two raw float32 output channels.
//   sfz-dsp source --source FILE|*NAME [--load-mode M] [--preload KIB] [--rate R]
//                  [--max-pitch P] [--region "OPCODES"] [--quality Q] [--release-at N]
//                  [--read-delay-ms D] [--heap-mb M] --ratio r --frames N --block B --out FILE
//       Opens the source as the shared-source cache would, checks the region
//       ("<region> OPCODES" with the file's end and loop) and renders one voice at
//       playback ratio r in blocks of B into raw float32, channels interleaved.
//       --release-at N releases the note at frame N; --read-delay-ms slows every
//       streamed read and stops the waiting for reads between blocks; --heap-mb sets
//       the streaming memory ceiling (256 MB). Prints status,
//       residency, memory_bytes, frames, seam_length, max_step, "message LINE" per
//       region message, loop_bytes, region_end, "loop MODE START END COUNT", the
//       memory counters (counters_before/open/after memory M loop B), heap_bytes,
//       heap_limit, channels, ended_at (first block after which the voice stopped,
//       or -1) and underruns.
//   sfz-dsp voice --sfz FILE (--region I | --key K) --vel V [--rate R --block B
//                 --script FILE] --seconds S --out o.wav
//       Regions of the file started as voices through the voice pools and the group
//       manager and rendered into a stereo float WAV (VoiceRun.cpp). Script lines
//       "FRAME release|cut", "FRAME cc N V", "FRAME bend V".
//   sfz-dsp --cases FILE
//       Runs each line of FILE as one command line (double quotes group words),
//       printing "case N" before and "end N CODE" after each.
//
// Exit 0, or 1 on a usage or script error.
#include "DspTool.h"
#include "ProbeManager.h"
#include "SFZCurves.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include "ToolHelp.h"

using namespace tessiv::Vexa;
using namespace sfzdsp;

int sfzdsp::usage()
{
    std::fprintf(stderr, "usage: sfz-dsp curves\n"
                         "       sfz-dsp dyn --rate R --smooth S --step Q --curve C --depth D --script FILE\n"
                         "                   [--base B] [--mode M] [--min L] [--max H] [--start V]\n"
                         "       sfz-dsp eg --rate R --block B --region OPCODES [--eg ampeg|fileg|pitcheg|N]\n"
                         "                  [--script FILE] --seconds S --out FILE\n"
                         "       sfz-dsp lfo --rate R --block B --region OPCODES --lfo N --blocks K [--table 1]\n"
                         "                   [--script FILE]\n"
                         "       sfz-dsp var --rate R --block B --region OPCODES --var N --blocks K [--script FILE]\n"
                         "       sfz-dsp filter --rate R --block B --region OPCODES [--filter I] [--key K] [--vel V]\n"
                         "                      --channels 1|2|4 (--impulse N | --in FILE) [--script FILE]\n"
                         "                      [--words 1] --out FILE\n"
                         "       sfz-dsp fx --effect width|bitred --rate R --block B --region OPCODES --in FILE --out FILE\n"
                         "       sfz-dsp vol [--pan 1] --rate R --block B --blocks K [--channels 1|2] [--script FILE]\n"
                         "                   --out FILE\n"

                         "       sfz-dsp source --source FILE|*NAME [--load-mode M] [--preload KIB] [--rate R]\n"
                         "                      [--max-pitch P] [--region OPCODES] [--quality Q] [--release-at N]\n"
                         "                      [--read-delay-ms D] [--heap-mb M] --ratio r --frames N --block B\n"
                         "                      --out FILE\n"
                         "       sfz-dsp voice --sfz FILE (--region I | --key K) --vel V [--rate R --block B\n"
                         "                     --script FILE] --seconds S --out o.wav\n"
                         "       sfz-dsp --cases FILE\n");
    return 1;
}

namespace {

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

int dispatch(int argc, char** argv)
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
    if (command == "var")
        return runVariable(argc, argv);
    if (command == "filter")
        return runFilter(argc, argv);
    if (command == "fx")
        return runEffect(argc, argv);
    if (command == "vol")
        return runVolume(argc, argv);
    if (command == "source")
        return runSource(argc, argv);
    if (command == "voice")
        return runVoice(argc, argv);
    return usage();
}

// Words of one case line; double quotes group words (no escapes).
std::vector<std::string> splitLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return words;
}

// One start-up for a whole table of cases: the checks stay quick under sanitizers.
int runCases(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "sfz-dsp: cannot read the cases \"%s\"\n", path.c_str());
        return 1;
    }
    int failed = 0, number = 0;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> words = splitLine(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        ++number;
        words.insert(words.begin(), "sfz-dsp");
        std::vector<char*> args;
        for (std::string& w : words)
            args.push_back(w.data());
        args.push_back(nullptr);
        std::printf("case %d\n", number);
        const int code = words[1] == "--cases" ? usage() : dispatch(int(words.size()), args.data());
        std::printf("end %d %d\n", number, code);
        std::fflush(stdout);
        failed += code != 0;
    }
    return failed ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { sfzdsp::usage(); });
    if (argc == 3 && std::string(argv[1]) == "--cases")
        return runCases(argv[2]);
    return dispatch(argc, argv);
}
