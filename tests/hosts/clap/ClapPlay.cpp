// "clap_conformance play [--note K] [--out file.wav] [--instances 2] [--module M] [--real-time 1]": the host's whole
// life cycle around one note, for the real-engine sound checks. The test program's
// main belongs to GoogleTest, so the mode is picked before main from the command line.
//
// init, activate(48000, 32, 512), start, 2 s of 512-frame blocks, stop, deactivate,
// destroy; note id 7 on at block 10, off at block 60. The left+right mix is written
// as a 32-bit float stereo WAV. Each NOTE_END the module reports is printed as
// "note_end <block> <id> <port> <channel> <key>". With two instances both play the
// note; the first is destroyed at block 40 and the second's peak per block is
// printed as "level <block> <peak>". With --real-time 1 the blocks come at the pace
// of the audio, as a real host's would, so streamed samples have time to arrive.
#include "ClapTestHost.h"
#include "ModuleOption.h"
#include "RealEngineStage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

using namespace clapharness;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;
constexpr int kBlocks = static_cast<int>((2 * 48000 + kBlock - 1) / kBlock);
constexpr int kOnBlock = 10;
constexpr int kOffBlock = 60;
constexpr int kDestroyFirstAt = 40;
constexpr int32_t kNoteId = 7;

bool writeWav(const std::string& path, const std::vector<float>& interleaved)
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
    u32(static_cast<uint32_t>(kRate));
    u32(static_cast<uint32_t>(kRate) * 8);
    u16(8);
    u16(32);
    out.write("data", 4);
    u32(bytes);
    out.write(reinterpret_cast<const char*>(interleaved.data()), bytes);
    return static_cast<bool>(out);
}

// One instance through the whole life cycle; false (with a line on stderr) when a
// step the host relies on fails.
struct Player {
    std::unique_ptr<TestHost> host = std::make_unique<TestHost>();
    bool alive = false;

    bool start()
    {
        const clap_plugin_t* p = host->create();
        bool ready = p != nullptr;
        if (ready) {
            tessiv::test::EngineStartLeaksIgnored ignored;
            ready = p->init(p);
        }
        if (!ready || !p->activate(p, kRate, 32, kBlock)) {
            std::fprintf(stderr, "play: create/init/activate failed\n");
            return false;
        }
        bool started = false;
        host->onAudioThread([&] { started = p->start_processing(p); });
        if (!started) {
            std::fprintf(stderr, "play: start_processing failed\n");
            return false;
        }
        alive = true;
        return true;
    }

    void stop()
    {
        if (!alive)
            return;
        const clap_plugin_t* p = host->plugin();
        host->onAudioThread([&] { p->stop_processing(p); });
        p->deactivate(p);
        host->destroy();
        alive = false;
    }
};

int play(const std::vector<std::string>& args)
{
    int key = 69;
    int instances = 1;
    bool realTime = false;
    std::string outPath = "play.wav";
    for (size_t i = 2; i + 1 < args.size(); i += 2) {
        if (args[i] == "--note")
            key = std::atoi(args[i + 1].c_str());
        else if (args[i] == "--out")
            outPath = args[i + 1];
        else if (args[i] == "--instances")
            instances = std::atoi(args[i + 1].c_str());
        else if (args[i] == "--real-time")
            realTime = std::atoi(args[i + 1].c_str()) != 0;
        else if (args[i] == "--module")
            continue; // read by modulePath()
        else {
            std::fprintf(stderr, "play: unknown option %s\n", args[i].c_str());
            return 2;
        }
    }
    if (key < 0 || key > 127 || instances < 1 || instances > 2) {
        std::fprintf(stderr, "play: bad note or instance count\n");
        return 2;
    }
    if (!module().factory) {
        std::fprintf(stderr, "play: module not loaded: %s\n", modulePath());
        return 1;
    }
    std::vector<Player> players(static_cast<size_t>(instances));
    for (Player& player : players)
        if (!player.start())
            return 1;

    std::vector<float> mix;
    mix.reserve(static_cast<size_t>(kBlocks) * kBlock * 2);
    const auto begun = std::chrono::steady_clock::now();
    for (int block = 0; block < kBlocks; ++block) {
        if (realTime)
            std::this_thread::sleep_until(begun + std::chrono::duration<double>(block * (kBlock / kRate)));
        if (instances == 2 && block == kDestroyFirstAt)
            players[0].stop();
        std::vector<float> left(kBlock, 0.0f), right(kBlock, 0.0f);
        for (size_t n = 0; n < players.size(); ++n) {
            Player& player = players[n];
            if (!player.alive)
                continue;
            InputEvents in;
            if (block == kOnBlock)
                in.add(noteEvent(CLAP_EVENT_NOTE_ON, kNoteId, static_cast<int16_t>(key)));
            if (block == kOffBlock)
                in.add(noteEvent(CLAP_EVENT_NOTE_OFF, kNoteId, static_cast<int16_t>(key), 0, 0, 0.0));
            player.host->out.events.clear();
            player.host->process(kBlock, &in);
            float peak = 0.0f;
            for (uint32_t i = 0; i < kBlock; ++i) {
                left[i] += player.host->left[i];
                right[i] += player.host->right[i];
                peak = std::max(peak, std::fabs(player.host->left[i]));
            }
            for (const OutEvent& e : player.host->out.events) {
                if (e.header()->space_id != CLAP_CORE_EVENT_SPACE_ID || e.header()->type != CLAP_EVENT_NOTE_END)
                    continue;
                const auto& note = e.as<clap_event_note_t>();
                std::printf("note_end %d %d %d %d %d\n", block, note.note_id, note.port_index, note.channel, note.key);
            }
            if (instances == 2 && n == 1)
                std::printf("level %d %.6g\n", block, static_cast<double>(peak));
        }
        for (uint32_t i = 0; i < kBlock; ++i) {
            mix.push_back(left[i]);
            mix.push_back(right[i]);
        }
    }
    int rc = 0;
    for (Player& player : players) {
        for (const std::string& v : player.host->violations()) {
            std::fprintf(stderr, "play: thread violation: %s\n", v.c_str());
            rc = 1;
        }
        player.stop();
    }
    if (!writeWav(outPath, mix)) {
        std::fprintf(stderr, "play: cannot write %s\n", outPath.c_str());
        return 1;
    }
    std::fflush(stdout);
    return rc;
}

// Runs before GoogleTest's main sees the arguments.
[[maybe_unused]] const bool kPlayed = [] {
    const std::vector<std::string> args = tessiv::test::commandLine();
    if (args.size() >= 2 && args[1] == "play")
        std::exit(play(args));
    if (args.size() >= 2 && args[1] == "editor")
        std::exit(editorMode(args));
    return false;
}();

} // namespace
