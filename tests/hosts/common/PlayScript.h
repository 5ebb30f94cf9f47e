// The scripted part of the conformance programs' play modes ("clap_conformance
// play", "vst3_conformance play"): a castine-probe event script (--events FILE) over
// --seconds, after --pre-roll BLOCKS blocks whose sound is dropped (empty, or playing
// the --pre-events FILE script from their start), with the standard's reset after
// them when --reset-after-pre-roll is given and then --silent-after-reset BLOCKS
// empty blocks, also dropped; and the WAV the modes write. The script's blocks are
// --block N frames (512 unless given), or with --split SEED of 1..N frames each, cut
// at random frames from that seed; pre-roll and silent blocks stay N frames.
// --state FILE names an engine chunk (as castine-probe's --save-chunk writes it)
// that the mode restores before it starts, as a host restores a saved session.
#pragma once

#include "EventScript.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <iterator>
#include <string>
#include <vector>

namespace tessiv::test {

struct PlayScript {
    std::vector<ScriptEvent> events;
    std::vector<ScriptEvent> preEvents;
    std::vector<uint8_t> state; // the engine chunk of --state, empty without one
    bool scripted = false;
    double seconds = 2.0;
    long preRoll = 0;
    bool resetAfterPreRoll = false;
    long silentAfterReset = 0;
    uint32_t block = 512;
    bool split = false;
    std::mt19937 cuts;

    // Takes the option at args[i]: the number of arguments used, 0 when it is not
    // one of these, -1 (with a "play: " line on stderr) when it is one but cannot be
    // read.
    int take(const std::vector<std::string>& args, size_t i, double rate)
    {
        std::string error;
        const int taken = read(args, i, rate, error);
        if (taken < 0)
            std::fprintf(stderr, "play: %s\n", error.c_str());
        return taken;
    }

    int read(const std::vector<std::string>& args, size_t i, double rate, std::string& error)
    {
        const std::string& name = args[i];
        if (name == "--reset-after-pre-roll") {
            resetAfterPreRoll = true;
            return 1;
        }
        if (name != "--events" && name != "--pre-events" && name != "--seconds" && name != "--pre-roll" &&
            name != "--silent-after-reset" && name != "--block" && name != "--split" && name != "--state")
            return 0;
        if (i + 1 >= args.size()) {
            error = name + " needs a value";
            return -1;
        }
        const std::string& value = args[i + 1];
        if (name == "--block" || name == "--split") {
            char* end = nullptr;
            const unsigned long v = std::strtoul(value.c_str(), &end, 10);
            if (value.empty() || *end || (name == "--block" && (v < 1 || v > 8192))) {
                error = name == "--block" ? "--block wants 1..8192 frames" : "--split wants a seed";
                return -1;
            }
            if (name == "--block") {
                block = static_cast<uint32_t>(v);
            } else {
                split = true;
                cuts.seed(static_cast<uint32_t>(v));
            }
        } else if (name == "--pre-roll" || name == "--silent-after-reset") {
            char* end = nullptr;
            long& count = name == "--pre-roll" ? preRoll : silentAfterReset;
            count = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end || count < 0 || count > 100000) {
                error = name + " wants 0..100000 blocks";
                return -1;
            }
        } else if (name == "--seconds") {
            char* end = nullptr;
            seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end || !(seconds > 0.0 && seconds <= 60.0)) {
                error = "--seconds wants 0..60";
                return -1;
            }
        } else {
            std::ifstream in(value, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            if (!in.good() && !in.eof()) {
                error = "cannot read " + value;
                return -1;
            }
            if (name == "--state") {
                if (text.empty()) {
                    error = "--state wants a chunk, " + value + " is empty";
                    return -1;
                }
                state.assign(text.begin(), text.end());
                return 2;
            }
            const bool pre = name == "--pre-events";
            if (!parseEventScript(text, rate, pre ? preEvents : events, error))
                return -1;
            if (!pre)
                scripted = true;
        }
        return 2;
    }

    // Frames of the script's next block.
    uint32_t nextBlock() { return split ? 1 + static_cast<uint32_t>(cuts() % block) : block; }

    // The events (or pre-roll events) of the block [start, start + frames), in order.
    std::vector<const ScriptEvent*> eventsIn(int64_t start, uint32_t frames, bool preRollEvents = false) const
    {
        std::vector<const ScriptEvent*> in;
        for (const ScriptEvent& e : preRollEvents ? preEvents : events)
            if (e.frame >= start && e.frame < start + int64_t(frames))
                in.push_back(&e);
        return in;
    }
};

// "play-many FILE": the play mode once per line of FILE, each line the arguments of
// one "play" (separated by tabs), each with a fresh instance, one process for all:
// a check that renders one script at many block sizes pays for starting the
// process once. The largest exit code of the runs.
template <class Play>
int playMany(const std::vector<std::string>& args, Play play)
{
    if (args.size() != 3) {
        std::fprintf(stderr, "play-many: wants one file of argument lines\n");
        return 2;
    }
    std::ifstream in(args[2]);
    if (!in) {
        std::fprintf(stderr, "play-many: cannot read %s\n", args[2].c_str());
        return 2;
    }
    int worst = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty())
            continue;
        std::vector<std::string> run{args[0], "play"};
        for (size_t at = 0; at <= line.size();) {
            const size_t tab = std::min(line.find('\t', at), line.size());
            run.push_back(line.substr(at, tab - at));
            at = tab + 1;
        }
        const int rc = play(run);
        if (rc != 0)
            std::fprintf(stderr, "play-many: exit %d for: %s\n", rc, line.c_str());
        worst = std::max(worst, rc);
    }
    return worst;
}

// A 32-bit float stereo WAV of interleaved samples.
inline bool writeFloatStereoWav(const std::string& path, const std::vector<float>& interleaved, uint32_t rate)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const uint32_t bytes = static_cast<uint32_t>(interleaved.size() * sizeof(float));
    out.write("RIFF", 4);
    u32(36 + bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(3); // IEEE float
    u16(2);
    u32(rate);
    u32(rate * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), bytes);
    return static_cast<bool>(out);
}

} // namespace tessiv::test
