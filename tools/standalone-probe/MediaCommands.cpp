// standalone-probe's file commands: the MIDI file model, the MIDI file player and
// the recorder, each driven alone. Log lines go to standard error.
//
//   standalone-probe smf FILE
//   standalone-probe player FILE [--rate 48000] [--block 512] [--blocks N] [--stop-at K] [--seek-at K F]
//   standalone-probe record --out WAV [--seconds S] [--tone HZ] [--rate R] [--block N] [--offline]
#include "MediaCommands.h"

#include <Module.h>
#include <StereoFileOutputModule.h>
#include <audiofile/Streamer.h>
#include <midifile/MIDIFile.h>
#include <midifile/MIDIFilePlayer.h>

#include <TVK/Log.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace {

using probe::Options;
using probe::usage;

// Log lines on standard error for the life of a command.
struct StderrLog {
    // The log stream is a process-wide setting. The commands declare this object before their
    // instance, player or module, so it is destroyed last and lines logged by those destructors
    // still come out.
    StderrLog() { tvklog::setStream(&std::cerr); }
    ~StderrLog() { tvklog::setStream(nullptr); }
};

// Checks both numbers as long long before narrowing them, then sets the instance up in the same
// order as runClient: init, rate and block size, offline flag.
std::unique_ptr<tessiv::Instance> makeInstance(const Options& o, bool offline)
{
    const long long rate = o.integer("rate", 48000);
    const long long block = o.integer("block", 512);
    if (rate <= 0 || rate > 384000 || block <= 0 || block > 8192)
        usage("--rate 1..384000, --block 1..8192");
    auto instance = std::make_unique<tessiv::Instance>();
    instance->init();
    instance->resetStaticDSP(int32_t(rate), int32_t(block));
    instance->setOffline(offline);
    return instance;
}

} // namespace

int runSmf(const Options& o)
{
    if (o.positional().size() != 1)
        usage("standalone-probe smf FILE");
    StderrLog log;
    tessiv::MIDIFile file(o.positional()[0]);
    if (!file.load()) {
        std::printf("load=0\n");
        return 2;
    }
    // Runs after a successful load and before the maps and bars are read below.
    file.buildMaps();
    std::printf("load=1\nformat=%d\ndivision=%d\ntracks=%llu\nlength=%.6f\nbars=%llu\n", file.format, file.division,
                static_cast<unsigned long long>(file.trackCount), file.length,
                static_cast<unsigned long long>(file.barCount));
    for (const auto& [beat, bpm] : file.tempoMap)
        std::printf("tempo=%.6f %.6f\n", beat, bpm);
    for (const auto& [beat, sig] : file.timeSignatureMap)
        std::printf("timesig=%.6f %d/%d\n", beat, sig.numerator, sig.denominator);
    for (const tessiv::MIDIBar& bar : file.bars)
        std::printf("bar=%d %.6f %.6f %d/%d\n", bar.index, bar.start, bar.end, bar.numerator, bar.denominator);
    for (const auto& [beat, event] : file.allEvents.events) {
        // toMIDI fills the three bytes through references. They print as decimal numbers, so a
        // middle C note-on on channel 1 at velocity 100 shows as 144 60 100.
        uint8_t status, d1, d2;
        event->toMIDI(status, d1, d2);
        std::printf("ev %.6f %d %d %d %d\n", beat, event->track, status, d1, d2);
    }
    return 0;
}

// Drives the player block by block without audio. A failed load does not end the command early: it
// shows as load=0 and as exit code 2 after the loop.
int runPlayer(const Options& o, int argc, char** argv)
{
    if (o.positional().empty())
        usage("standalone-probe player FILE [--rate R] [--block N] [--blocks N] [--stop-at K] [--seek-at K F]");
    // Blocks count from 0, so -1 never matches and means no seek; stop-at uses the same default.
    long long seekAt = -1;
    double seekTo = 0.0;
    // --seek-at takes two words, so it is read straight from argv, and the bound makes sure both
    // exist. "--seek-at 10 0.5" seeks to 0.5 just before block 10. If it is repeated, the last one
    // counts.
    for (int i = 2; i + 2 < argc; ++i)
        if (std::strcmp(argv[i], "--seek-at") == 0) {
            seekAt = std::atoll(argv[i + 1]);
            seekTo = std::atof(argv[i + 2]);
        }
    StderrLog log;
    auto instance = makeInstance(o, false);
    tessiv::MIDIFilePlayer player;
    player.init(instance.get(), instance->getDSPInfo());
    const bool loaded = player.load(o.positional()[0]);
    std::printf("load=%d\n", loaded ? 1 : 0);
    const long long blocks = o.integer("blocks", 100000);
    const long long stopAt = o.integer("stop-at", -1);
    player.play();
    tessiv::HostMIDIEventList events;
    events.reserve(8192);
    int idle = 0;
    // With --blocks, idle stays 0 and exactly that many blocks run. Without it, 100000 is the
    // upper limit in case playing never ends.
    for (long long n = 0; n < blocks && idle < 2; ++n) {
        // Stop and seek come before processBlock, so they apply to block n itself. If both name
        // the same block, the stop goes first.
        if (n == stopAt)
            player.stopPlayback();
        if (n == seekAt)
            player.seek(seekTo);
        player.processBlock();
        events.clear();
        player.takeEvents(events);
        for (const HostMIDIEvent& e : events)
            std::printf("block=%lld offset=%u %d %d %d\n", n, e.frame, e.status, e.data1, e.data2);
        std::printf("position=%.6f\n", player.getPosition());
        // Without --blocks, run until two blocks after playing ended.
        if (!o.has("blocks") && !player.isPlaying())
            ++idle;
    }
    std::printf("playing=%d\ntempo=%.3f\n", player.isPlaying() ? 1 : 0, player.getTempo());
    return loaded ? 0 : 2;
}

int runRecord(const Options& o)
{
    if (!o.has("out"))
        usage("standalone-probe record --out WAV [--seconds S] [--tone HZ] [--rate R] [--block N] [--offline]");
    const double seconds = o.number("seconds", 1.0);
    const double tone = o.number("tone", 0.0);
    // The negated comparisons refuse NaN as well as negative numbers.
    if (!(seconds >= 0.0) || seconds > 600.0 || !(tone >= 0.0))
        usage("--seconds 0..600, --tone >= 0");
    StderrLog log;
    const bool offline = o.has("offline");
    auto instance = makeInstance(o, offline);
    tessiv::DSPInfo* info = instance->getDSPInfo();
    auto module = std::make_unique<tessiv::StereoFileOutputModule>();
    module->init(instance.get(), info);
    // startRecording is tried only if the file was accepted. On failure the module goes before the
    // instance it was initialised with, because locals are destroyed in reverse order.
    if (!module->setRecordingFile(o.text("out", ""), 0, 0, 32) || !module->startRecording()) {
        std::printf("recording=0\n");
        return 2;
    }
    std::printf("recording=1\n");
    const uint64_t total = uint64_t(std::llround(seconds * info->sampleRate));
    // The audio callback: one block per block duration (offline: as fast as it goes).
    std::thread callback([&] {
        const uint32_t frames = info->blockSize;
        std::vector<float> left(frames), right(frames);
        float* planes[2] = {left.data(), right.data()};
        // The sleep deadlines are counted from this one moment, so a late wake-up does not add to
        // the next one.
        const auto begin = std::chrono::steady_clock::now();
        for (uint64_t start = 0; start < total; start += frames) {
            // The last block may be short: 24000 frames in blocks of 512 are 46 full blocks and
            // one of 448.
            const uint32_t n = uint32_t(std::min<uint64_t>(frames, total - start));
            for (uint32_t i = 0; i < n; ++i) {
                // Time comes from the absolute frame number, so the sine runs on without a jump at
                // block edges. A tone of 0 gives silence.
                const double t = double(start + i) / info->sampleRate;
                left[i] = right[i] = float(0.5 * std::sin(2.0 * M_PI * tone * t));
            }
            module->process(planes, nullptr, n, false);
            if (!offline)
                std::this_thread::sleep_until(begin + std::chrono::duration<double>(double(start + n) /
                                                                                      info->sampleRate));
        }
    });
    // The lambda uses locals by reference and calls the module, so the thread must be finished
    // before the status is read and the module destroyed.
    callback.join();
    uint64_t kib = 0, secs = 0;
    module->getRecordingStatus(kib, secs);
    std::printf("seconds_recorded=%llu\nstopped=%d\n", static_cast<unsigned long long>(secs),
                module->stopRecording() ? 1 : 0);
    // The module is destroyed before the streamer is shut down, so no recorder is left that could
    // still use it.
    module.reset();
    tessiv::recording::Streamer::shutdown();
    return 0;
}
