// graph-render: builds a program file into a graph and renders a WAV file through it.
//
//   graph-render <program.castineg> <in.wav> <events.txt> <out.wav> [--rate R] [--block B] [--live]
//
// The event script holds one event per line, "frame type number value" (type in
// hexadecimal, e.g. "0 B0 7 0.25"); '#' starts a comment. Events go into the block
// holding their frame. Output is stereo 32-bit float; the log goes to stderr.
#include "GraphBase.h"
#include "MixKernels.h"
#include "ProgramInternal.h"
#include "Wav.h"

#include <TVK/Log.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>
#include "ToolHelp.h"

using namespace tessiv::Vexa;

namespace {

// A script event with its frame counted from the start of the input; main turns that into an
// offset within a block.
struct TimedEvent {
    long frame;
    EngineEvent event;
};

int usage()
{
    std::cerr << "usage: graph-render <program.castineg> <in.wav> <events.txt> <out.wav> [--rate R] [--block B] "
                 "[--live]\n";
    return 2;
}

// Appends the script's events to the list and sorts them by frame. The first bad line ends the
// reading with a message giving its number, which counts blank and comment lines too.
bool readEvents(const std::string& path, std::vector<TimedEvent>& events)
{
    std::ifstream file(path);
    if (!file) {
        std::cerr << "graph-render: cannot open " << path << "\n";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream fields(line);
        std::string typeText;
        TimedEvent timed{};
        // Tested after the comment is cut off, so a line holding only a comment is skipped like a
        // blank one.
        if (line.find_first_not_of(" \t\r") == std::string::npos)
            continue;
        float value = 0.0f;
        long eventNumber = 0;
        // The type is taken as text because it is hexadecimal while the other fields are decimal.
        if (!(fields >> timed.frame >> typeText >> eventNumber >> value) || timed.frame < 0) {
            std::cerr << "graph-render: " << path << ":" << number << ": expected \"frame type number value\"\n";
            return false;
        }
        char* end = nullptr;
        const long type = std::strtol(typeText.c_str(), &end, 16);
        // The whole word must convert: "B0" gives 176, while "B0x" stops at the x and is refused.
        if (!end || *end != '\0') {
            std::cerr << "graph-render: " << path << ":" << number << ": type is not hexadecimal\n";
            return false;
        }
        timed.event.type = static_cast<int32_t>(type);
        timed.event.number = static_cast<int32_t>(eventNumber);
        timed.event.value = value;
        events.push_back(timed);
    }
    // The render loop walks the list once and needs ascending frames. The stable sort keeps events
    // on the same frame in script order.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.frame < b.frame; });
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    if (argc < 5)
        return usage();
    const std::string programPath = argv[1], inPath = argv[2], eventsPath = argv[3], outPath = argv[4];
    // 0 stands for the input file's own rate; atof also gives 0 for text that is not a number.
    double rate = 0.0;
    int block = 256;
    bool live = false;
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rate" && i + 1 < argc)
            rate = std::atof(argv[++i]);
        else if (arg == "--block" && i + 1 < argc)
            block = std::atoi(argv[++i]);
        else if (arg == "--live")
            live = true;
        else
            return usage();
    }
    // The multiple of 4 lets the last block be rounded up to whole groups of four without
    // outgrowing the buffers. Text that is not a number reads as 0 and is refused here too.
    if (block < 4 || block > 65536 || block % 4 != 0) {
        std::cerr << "graph-render: the block must be a multiple of 4 between 4 and 65536\n";
        return 2;
    }

    tvklog::setStream(&std::cerr);
    initMixKernels();

    WavData input;
    std::string error;
    if (!readWav(inPath, input, error)) {
        std::cerr << "graph-render: " << error << "\n";
        return 1;
    }
    std::vector<TimedEvent> events;
    if (!readEvents(eventsPath, events))
        return 1;

    ProgramInternal program;
    if (!program.loadFile(programPath)) {
        std::cerr << "graph-render: cannot read " << programPath << "\n";
        return 1;
    }

    EngineSettings settings;
    settings.setSampleRate(rate > 0.0 ? rate : input.rate);
    settings.setMaxBlockSize(static_cast<uint32_t>(block));
    settings.liveMode = live ? 1 : 0;

    CustomDataProvider provider;
    ControllerValueMap values;
    std::string errorText;
    GraphBase graph(SlotParameterRef{}, 0);
    const bool built = graph.setProgramData(program, -1, &settings, &provider, values, errorText);
    // The graph's messages are printed even when building succeeded; only the test below decides
    // whether to go on.
    if (!errorText.empty())
        std::cerr << "graph-render: " << errorText << "\n";
    if (!built || !graph.hasOutput()) {
        std::cerr << "graph-render: the program gives no graph with an output\n";
        tvklog::setStream(nullptr);
        return 1;
    }
    graph.resume();

    // Channel 0 exists because readWav refuses a file without channels. The output gets exactly as
    // many frames as the input, so nothing is rendered past its end.
    const size_t frames = input.samples[0].size();
    WavData output;
    output.rate = static_cast<int>(settings.sampleRate);
    output.channels = 2;
    output.samples.assign(2, std::vector<float>(frames, 0.0f));
    std::vector<float> left(block), right(block);
    EngineEventList blockEvents, out;
    // Index of the first event not yet delivered; it carries over from block to block.
    size_t next = 0;
    for (size_t at = 0; at < frames; at += block) {
        const size_t n = std::min<size_t>(block, frames - at);
        // The buffers still hold the previous block's output, and a short last block fills only
        // their first n frames, so both are cleared first.
        std::fill(left.begin(), left.end(), 0.0f);
        std::fill(right.begin(), right.end(), 0.0f);
        std::copy_n(input.samples[0].begin() + at, n, left.begin());
        // A mono input feeds both sides; from a file with more than two channels only the first
        // two are used.
        std::copy_n(input.samples[input.channels > 1 ? 1 : 0].begin() + at, n, right.begin());
        blockEvents.clear();
        // Takes the events before the end of this block. With blocks of 256, the block at 256
        // takes frames 256 to 511.
        for (; next < events.size() && static_cast<size_t>(events[next].frame) < at + block; ++next) {
            EngineEvent e = events[next].event;
            // Makes the frame relative to the block: frame 300 in the block at 256 becomes 44.
            e.frame = static_cast<int32_t>(std::max<long>(0, events[next].frame - static_cast<long>(at)));
            blockEvents.push_back(e);
        }
        out.clear();
        float* audio[2] = {left.data(), right.data()};
        // Whole blocks of four frames: the tail is rendered padded with silence.
        const int rendered = static_cast<int>((n + 3) & ~size_t(3));
        // The graph works in place: left and right carry the input in and the output back. A tail
        // of 5 frames is rendered as 8, and only the first 5 are kept below.
        graph.process(blockEvents, out, audio, rendered, nullptr);
        std::copy_n(left.begin(), n, output.samples[0].begin() + at);
        std::copy_n(right.begin(), n, output.samples[1].begin() + at);
    }
    graph.suspend();
    tvklog::setStream(nullptr);

    if (!writeWav(outPath, output, error)) {
        std::cerr << "graph-render: " << error << "\n";
        return 1;
    }
    return 0;
}
