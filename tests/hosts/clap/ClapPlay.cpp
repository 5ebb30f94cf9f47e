// "clap_conformance play [--note K] [--out file.wav] [--instances 2] [--module M] [--real-time 1]
// [--events FILE [--seconds S]] [--pre-roll BLOCKS [--pre-events FILE] [--reset-after-pre-roll]
// [--silent-after-reset BLOCKS]] [--midi-notes 1] [--note-ids 0|1|2] [--block N [--split SEED]]
// [--state FILE]":
// the host's whole life cycle around one note, for the real-engine sound checks
// ("clap_conformance play-many FILE": one run per line, PlayScript.h). The
// test program's main belongs to GoogleTest, so the mode is picked before main from the command line.
//
// init, the --state chunk loaded, activate(48000, 32, N), start, 2 s of N-frame blocks (512), stop, deactivate,
// destroy; note id 7 on at block 10, off at block 60; or the event script's notes
// (ids from 1 up, MIDI for the rest; all MIDI with --midi-notes 1) over S seconds. --pre-roll renders that many
// blocks first (empty, or playing the --pre-events script) and drops them;
// --reset-after-pre-roll then calls reset() as a host does before an export, and
// --silent-after-reset renders empty blocks before the events. The left+right mix is written
// as a 32-bit float stereo WAV. Each NOTE_END the module reports is printed as
// "note_end <block> <id> <port> <channel> <key>". With two instances both play the
// note; the first is destroyed at block 40 and the second's peak per block is
// printed as "level <block> <peak>". With --real-time 1 the blocks come at the pace
// of the audio, as a real host's would, so streamed samples have time to arrive.
#include "ClapStream.h"
#include "ClapTestHost.h"
#include "ModuleOption.h"
#include "PlayScript.h"
#include "RealEngineStage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// With --midi-notes 1 the host sends its notes as MIDI, as many hosts do. --note-ids
// says which note events carry ids: 1 (the default) the note-ons only, 2 the
// note-offs too (the id of the note they end), 0 none (-1 throughout).
bool g_midiNotes = false;
int g_noteIds = 1;
int32_t g_heldIds[16][128] = {};

// A script event as a host sends it: notes as note events with ids of their own,
// anything else as MIDI.
void addScriptEvent(InputEvents& in, const ScriptEvent& e, uint32_t time, int32_t& nextNoteId)
{
    const uint8_t kind = e.status & 0xF0;
    const auto channel = static_cast<int16_t>(e.status & 0x0F);
    if (e.isParam)
        return;
    const bool note = !g_midiNotes && (kind == 0x80 || kind == 0x90);
    if (note && kind == 0x90 && e.data2 > 0) {
        const int32_t id = g_noteIds > 0 ? nextNoteId++ : -1;
        g_heldIds[channel][e.data1 & 0x7F] = id;
        in.add(noteEvent(CLAP_EVENT_NOTE_ON, id, e.data1, channel, 0, e.data2 / 127.0, time));
    } else if (note) {
        int32_t& held = g_heldIds[channel][e.data1 & 0x7F];
        const int32_t id = g_noteIds == 2 && held > 0 ? held : -1;
        held = 0;
        in.add(noteEvent(CLAP_EVENT_NOTE_OFF, id, e.data1, channel, 0, e.data2 / 127.0, time));
    } else {
        clap_event_midi_t midi{};
        midi.header.size = sizeof midi;
        midi.header.time = time;
        midi.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        midi.header.type = CLAP_EVENT_MIDI;
        midi.data[0] = e.status;
        midi.data[1] = e.data1;
        midi.data[2] = e.data2;
        in.add(midi);
    }
}

// One instance through the whole life cycle; false (with a line on stderr) when a
// step the host relies on fails.
struct Player {
    std::unique_ptr<TestHost> host = std::make_unique<TestHost>();
    bool alive = false;

    bool start(uint32_t maxFrames, const std::vector<uint8_t>& state)
    {
        const clap_plugin_t* p = host->create();
        bool ready = p != nullptr;
        if (ready) {
            tessiv::test::EngineStartLeaksIgnored ignored;
            ready = p->init(p);
        }
        // A saved session comes back before the instance is activated.
        if (ready && !state.empty()) {
            const auto* ext = host->ext<clap_plugin_state_t>(CLAP_EXT_STATE);
            Stream in;
            in.bytes = state;
            in.step = state.size();
            if (!ext || !ext->load(p, &in.in)) {
                std::fprintf(stderr, "play: the state did not load\n");
                return false;
            }
        }
        if (!ready || !p->activate(p, kRate, 1, maxFrames)) {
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
    g_midiNotes = false;
    g_noteIds = 1;
    std::memset(g_heldIds, 0, sizeof g_heldIds);
    int key = 69;
    int instances = 1;
    bool realTime = false;
    std::string outPath = "play.wav";
    tessiv::test::PlayScript script;
    for (size_t i = 2; i < args.size(); i += 2) {
        const int taken = script.take(args, i, kRate);
        if (taken < 0)
            return 2;
        if (taken > 0) {
            i += size_t(taken) - 2;
            continue;
        }
        if (i + 1 >= args.size()) {
            std::fprintf(stderr, "play: %s needs a value\n", args[i].c_str());
            return 2;
        }
        if (args[i] == "--note")
            key = std::atoi(args[i + 1].c_str());
        else if (args[i] == "--out")
            outPath = args[i + 1];
        else if (args[i] == "--instances")
            instances = std::atoi(args[i + 1].c_str());
        else if (args[i] == "--midi-notes")
            g_midiNotes = std::atoi(args[i + 1].c_str()) != 0;
        else if (args[i] == "--note-ids")
            g_noteIds = std::atoi(args[i + 1].c_str());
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
        if (!player.start(std::max(script.block, kBlock), script.state))
            return 1;

    for (Player& player : players) {
        int32_t preNoteId = 1000;
        for (long b = 0; b < script.preRoll; ++b) {
            InputEvents in;
            for (const ScriptEvent* e : script.eventsIn(int64_t(b) * kBlock, kBlock, true))
                addScriptEvent(in, *e, static_cast<uint32_t>(e->frame - int64_t(b) * kBlock), preNoteId);
            player.host->out.events.clear();
            player.host->process(kBlock, &in);
        }
        if (script.resetAfterPreRoll) {
            const clap_plugin_t* p = player.host->plugin();
            player.host->onAudioThread([&] { p->reset(p); });
        }
        for (long b = 0; b < script.silentAfterReset; ++b) {
            player.host->out.events.clear();
            player.host->process(kBlock);
        }
    }

    // The same length for every block size: whole 512-frame blocks.
    const int64_t total = int64_t(script.scripted ? static_cast<int>((script.seconds * kRate + kBlock - 1) / kBlock)
                                                  : kBlocks) *
                          kBlock;
    std::vector<float> mix;
    mix.reserve(static_cast<size_t>(total) * 2);
    const auto begun = std::chrono::steady_clock::now();
    int32_t nextNoteId = 1;
    const int64_t onAt = int64_t(kOnBlock) * kBlock, offAt = int64_t(kOffBlock) * kBlock;
    for (int64_t start = 0, block = 0; start < total; ++block) {
        const auto frames = static_cast<uint32_t>(std::min<int64_t>(script.nextBlock(), total - start));
        const int64_t stop = start + frames;
        if (realTime)
            std::this_thread::sleep_until(begun + std::chrono::duration<double>(double(start) / kRate));
        if (instances == 2 && block == kDestroyFirstAt)
            players[0].stop();
        std::vector<float> left(frames, 0.0f), right(frames, 0.0f);
        for (size_t n = 0; n < players.size(); ++n) {
            Player& player = players[n];
            if (!player.alive)
                continue;
            InputEvents in;
            if (!script.scripted && onAt >= start && onAt < stop)
                in.add(noteEvent(CLAP_EVENT_NOTE_ON, kNoteId, static_cast<int16_t>(key), 0, 0, 0.8,
                                 static_cast<uint32_t>(onAt - start)));
            if (!script.scripted && offAt >= start && offAt < stop)
                in.add(noteEvent(CLAP_EVENT_NOTE_OFF, kNoteId, static_cast<int16_t>(key), 0, 0, 0.0,
                                 static_cast<uint32_t>(offAt - start)));
            for (const ScriptEvent* e : script.eventsIn(start, frames))
                addScriptEvent(in, *e, static_cast<uint32_t>(e->frame - start), nextNoteId);
            player.host->out.events.clear();
            player.host->process(frames, &in);
            float peak = 0.0f;
            for (uint32_t i = 0; i < frames; ++i) {
                left[i] += player.host->left[i];
                right[i] += player.host->right[i];
                peak = std::max(peak, std::fabs(player.host->left[i]));
            }
            for (const OutEvent& e : player.host->out.events) {
                if (e.header()->space_id != CLAP_CORE_EVENT_SPACE_ID || e.header()->type != CLAP_EVENT_NOTE_END)
                    continue;
                const auto& note = e.as<clap_event_note_t>();
                std::printf("note_end %d %d %d %d %d\n", int(block), note.note_id, note.port_index, note.channel,
                            note.key);
            }
            if (instances == 2 && n == 1)
                std::printf("level %d %.6g\n", int(block), static_cast<double>(peak));
        }
        for (uint32_t i = 0; i < frames; ++i) {
            mix.push_back(left[i]);
            mix.push_back(right[i]);
        }
        start = stop;
    }
    int rc = 0;
    for (Player& player : players) {
        for (const std::string& v : player.host->violations()) {
            std::fprintf(stderr, "play: thread violation: %s\n", v.c_str());
            rc = 1;
        }
        player.stop();
    }
    if (!tessiv::test::writeFloatStereoWav(outPath, mix, static_cast<uint32_t>(kRate))) {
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
    if (args.size() >= 2 && args[1] == "play-many")
        std::exit(tessiv::test::playMany(args, play));
    if (args.size() >= 2 && args[1] == "editor")
        std::exit(editorMode(args));
    if (args.size() >= 2 && args[1] == "cycles")
        std::exit(cyclesMode(args));
    return false;
}();

} // namespace
