// sfz-dsp voice: regions of an SFZ file started as voices through the voice pools
// and the group manager, rendered in blocks into a stereo float WAV.
//
//   sfz-dsp voice --sfz FILE (--region I | --key K) --vel V [--rate R --block B
//                 --script FILE] --seconds S --out o.wav
//
// --region starts region I (file order) on its pitch_keycenter; --key starts every
// attack region of key K whose velocity range holds V (0-127). Script lines,
// applied before the block starting at FRAME: "FRAME release", "FRAME cut",
// "FRAME cc N V" (V normalised), "FRAME bend V" (-1 to 1). Prints "start REGION
// KEY", "end REGION FRAME" and the load's messages as "log LINE".
#include "DspTool.h"

#include "AudioFileFactory.h"
#include "EngineSettings.h"
#include "HostTimeInfo.h"
#include "MixKernels.h"
#include "ProbeManager.h"
#include "SFZFile.h"
#include "SFZLoadContext.h"
#include "SFZVoiceGroups.h"
#include "SFZVoicePools.h"
#include "SampleBufferHeap.h"
#include "SourceManager.h"
#include "Streamer.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace tessiv::Vexa;

namespace sfzdsp {

namespace {

// Writes the low bytes of v, lowest first, so the header is little-endian whatever the host's byte
// order: 44100 (0xAC44) in four bytes becomes 44 AC 00 00.
void put(std::FILE* f, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        std::fputc(int((v >> (8 * i)) & 0xFF), f);
}

// Stereo 32-bit float WAV.
bool writeWav(const std::string& path, const std::vector<float>& interleaved, uint32_t rate)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // Size in bytes of both channels together: 44100 stereo frames are 88200 floats, or 352800
    // bytes. The RIFF size below adds 36 for what stands between it and the samples: "WAVE" (4),
    // the fmt chunk (8 + 16) and the data chunk's header (8).
    const uint32_t data = uint32_t(interleaved.size() * sizeof(float));
    std::fwrite("RIFF", 1, 4, f);
    put(f, 36 + data, 4);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put(f, 16, 4);
    // Format tag 3 is IEEE float; then come channels, frame rate, bytes per second, bytes per
    // frame (two floats, 8) and bits per sample, which have to agree with one another.
    put(f, 3, 2);
    put(f, 2, 2);
    put(f, rate, 4);
    put(f, rate * 8, 4);
    put(f, 8, 2);
    put(f, 32, 2);
    std::fwrite("data", 1, 4, f);
    put(f, data, 4);
    std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), f);
    return std::fclose(f) == 0;
}

class Harness : public ProbeManager {
public:
    using ProbeManager::ProbeManager;
    double pbRange = -1.0;
    double getPbRange() override { return pbRange; }
};

} // namespace

// Loads the file, starts the chosen regions once, then alternates script events and rendering
// block by block, and writes the WAV after everything is torn down. If no region matches or is
// admitted, the result is still 0 and the WAV is silent for its full length.
int runVoice(int argc, char** argv)
{
    Options opts{{"--rate", "44100"}, {"--block", "256"}, {"--seconds", "1"}};
    readOptions(argc, argv, opts);
    const double rate = std::atof(opts["--rate"].c_str());
    const int block = std::atoi(opts["--block"].c_str());
    const double seconds = std::atof(opts["--seconds"].c_str());
    const bool byRegion = opts.count("--region") != 0, byKey = opts.count("--key") != 0;
    // Exactly one of --region and --key must be given, so both and neither are refused. The
    // negated comparisons also turn away NaN, and text that atof reads as 0.
    if (opts["--sfz"].empty() || opts["--out"].empty() || !opts.count("--vel") || byRegion == byKey || !(rate > 0.0) ||
        block < 4 || block > 4096 || !(seconds > 0.0)) {
        std::fprintf(stderr, "usage: sfz-dsp voice --sfz FILE (--region I | --key K) --vel V [--rate R --block B\n"
                             "                    --script FILE] --seconds S --out o.wav\n");
        return 1;
    }
    std::vector<ScriptEvent> events;
    if (!readEvents(opts["--script"], events, true)) {
        std::fprintf(stderr, "sfz-dsp: bad script %s\n", opts["--script"].c_str());
        return 1;
    }

    initMixKernels();
    tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
    tessiv::Streamer* streamer = tessiv::Streamer::instance();
    tessiv::SampleBufferHeap* heap = tessiv::SampleBufferHeap::instance();
    if (heap->maximumBytes() < (int64_t(256) << 20))
        heap->setMaximumAllocMB(256);

    auto engine = std::make_unique<EngineSettings>();
    engine->setSampleRate(rate);
    // The harness takes engine->audio as a whole further down, so the rate, its integer form and
    // its inverse have to be in place before that.
    engine->audio.sampleRate = rate;
    engine->audio.sampleRateInt = int32_t(rate);
    engine->audio.inverseSampleRate = 1.0 / rate;
    EngineLoadContext load(engine.get(), 0);
    auto refs = std::make_unique<SourceRefList>();
    auto file = std::make_unique<SFZFile>(opts["--sfz"]);
    std::string log;
    const bool loaded = file->open(*refs, load, log);
    // Messages are printed before the result is checked, so a failed load still shows its log.
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);)
        std::printf("log %s\n", line.c_str());
    if (!loaded || file->regions.empty()) {
        std::fprintf(stderr, "sfz-dsp: %s did not load\n", opts["--sfz"].c_str());
        return 1;
    }

    auto ctx = std::make_unique<Harness>();
    ctx->engine = engine.get();
    ctx->engineAudio = ctx->renderAudio = engine->audio;
    auto pools = std::make_unique<SFZVoicePools>();
    pools->allocateVoiceSessions(file->summary.sessionSize);
    pools->resetPools(ctx.get());
    pools->setupSharedModulators(file.get());
    for (auto& [n, m] : pools->globalModulators)
        m->start();
    SFZVoiceGroups groups;
    groups.setGroups(file->index.groups);

    // Velocity is used on a 0 to 1 scale from here on: --vel 64 becomes about 0.504.
    const float velocity = float(std::atof(opts["--vel"].c_str()) / 127.0);
    std::vector<std::pair<SFZRegion*, uint8_t>> chosen;
    if (byRegion) {
        const long i = std::atol(opts["--region"].c_str());
        if (i < 0 || size_t(i) >= file->regions.size()) {
            std::fprintf(stderr, "sfz-dsp: no region %ld\n", i);
            return 1;
        }
        SFZRegion* r = file->regions[size_t(i)].get();
        chosen.emplace_back(r, r->pitch_keycenter);
    } else {
        const uint8_t key = uint8_t(std::atoi(opts["--key"].c_str()) & 127);
        // Trigger list 0 holds the attack regions. The velocity test is half-open, so where one
        // region's hivel equals the next one's lovel, that value starts the upper region alone.
        const auto range = file->index.triggers[0].equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (it->second->lovel <= velocity && velocity < it->second->hivel)
                chosen.emplace_back(it->second, key);
    }

    // Controller 131 carries the note's velocity and is set before the first layer starts.
    ctx->setController(131, velocity);
    std::map<const SFZLayer*, size_t> names;
    for (const auto& [r, key] : chosen) {
        ctx->keys[key].velocity = ctx->keys[key].lastVelocity = velocity;
        ctx->keys[key].noteOnTime = ctx->renderTime;
        // Choking comes before the end test, so a region with end=-1 still silences the groups it
        // chokes although it starts no voice itself.
        groups.chokeGroups(r->group);
        if (r->end == -1.0 || !groups.admit(r->group, key, 256, velocity))
            continue;
        SFZLayer* l = pools->startLayer(*r, key, -1, 0.0);
        // Without a layer the remaining regions are not tried; voices already registered play on.
        if (!l)
            break;
        groups.registerVoice(l, r->group, key);
        size_t index = 0;
        // Finds the region's place in file order. The search has no bound and relies on r pointing
        // into file->regions.
        while (file->regions[index].get() != r)
            ++index;
        names[l] = index;
        std::printf("start %zu %d\n", index, int(key));
        ctx->keysDown += 1;
    }

    // Part of a frame counts as a whole one. The last block is cut to fit: 44100 frames in blocks
    // of 256 are 172 full blocks and one of 68.
    const long total = long(std::ceil(seconds * rate));
    std::vector<float> out(size_t(total) * 2, 0.0f);
    std::vector<double> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
    HostTimeInfo host;
    host.sampleRate = rate;
    // Beats covered by one block at a tempo of 120: 256 frames at 44100 Hz give about 0.0116.
    host.blockAdvance = 120.0 / 60.0 / rate * block;
    size_t next = 0;
    std::vector<SFZLayer*> live;
    for (long at = 0; at < total; at += block) {
        waitForReads();
        // An event waits for the first block that starts at or after its frame: with blocks of
        // 256, frame 300 takes effect at 512. Events are consumed in list order, so one placed
        // behind a later frame waits for that frame too.
        for (; next < events.size() && events[next].frame <= at; ++next) {
            const ScriptEvent& e = events[next];
            if (e.what == "cc") {
                ctx->setController(uint32_t(e.a), float(e.b));
                ctx->dispatchController(uint16_t(e.a));
            } else if (e.what == "bend") {
                // For a bend the value is in e.a, where a cc event has its controller number. It
                // is stored as controller 128, and the active voices are repitched instead of a
                // dispatch being made.
                ctx->setController(128, float(e.a));
                groups.repitchAll();
            }
            for (int k = 0; k < 128 && e.what != "cc" && e.what != "bend"; ++k)
                for (SFZLayer* l = groups.firstActive(uint8_t(k)); l; l = l->activeNext)
                    e.what == "release" ? l->release() : (void)l->turnOff();
        }
        const int n = int(std::min<long>(block, total - at));
        std::fill(left.begin(), left.end(), 0.0);
        std::fill(right.begin(), right.end(), 0.0);
        double* busses[2] = {left.data(), right.data()};
        ctx->blockFrames = n;
        // The active layers are collected first, so unregistering and releasing a finished one
        // below cannot disturb the walk along the activeNext links.
        live.clear();
        for (int k = 0; k < 128; ++k)
            for (SFZLayer* l = groups.firstActive(uint8_t(k)); l; l = l->activeNext)
                live.push_back(l);
        for (SFZLayer* l : live) {
            // A false result means the voice has ended. The frame printed is the start of that
            // block, and what the layer put on the busses in it is still written out.
            if (l->render(busses, n, 2, &host))
                continue;
            std::printf("end %zu %ld\n", names[l], at);
            // The group manager lets go of the layer before the pool takes it back, so its lists
            // never lead to a released layer.
            groups.unregisterVoice(l);
            pools->releaseLayer(l);
        }
        for (int i = 0; i < n; ++i) {
            out[size_t(at + i) * 2] = float(left[size_t(i)]);
            out[size_t(at + i) * 2 + 1] = float(right[size_t(i)]);
        }
        ctx->renderedFrames += uint64_t(n);
        // Time is derived from the frame count, not summed block by block, so rounding errors do
        // not build up.
        ctx->renderTime = double(ctx->renderedFrames) / rate;
    }
    // Voices give their blocks back before the sources go, and the sources go
    // before the streamer stops.
    pools.reset();
    file.reset();
    refs.reset();
    std::atomic<uint32_t> done{0};
    streamer->die(done);
    tessiv::Streamer::forget();
    if (!writeWav(opts["--out"], out, uint32_t(rate))) {
        std::fprintf(stderr, "sfz-dsp: cannot write %s\n", opts["--out"].c_str());
        return 1;
    }
    return 0;
}

} // namespace sfzdsp
