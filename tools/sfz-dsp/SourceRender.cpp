// sfz-dsp source: one voice of one sound source, rendered block by block as the
// layer voice drives it, with the file's residency, memory figures and the
// region's check messages.
#include "DspTool.h"

#include "AudioFileFactory.h"
#include "EngineSettings.h"
#include "MixKernels.h"
#include "SFZFile.h"
#include "SFZFileSource.h"
#include "SFZRegion.h"
#include "SampleBufferHeap.h"
#include "SourceManager.h"
#include "Streamer.h"
#include "StreamingCounters.h"

#include <TVK/TimeUtil.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

using namespace tessiv::Vexa;

namespace sfzdsp {

namespace {

// True when the opcode text sets one of the names.
bool sets(const std::string& opcodes, std::initializer_list<const char*> names)
{
    // Each name has to follow whitespace or the start of the text and run straight into "=".
    // Asking for "end" therefore finds "end=500" but not "loop_end=500", where an underscore comes
    // before it.
    for (const char* name : names)
        if (std::regex_search(opcodes, std::regex(std::string("(^|\\s)") + name + "=")))
            return true;
    return false;
}

void printCounters(const char* when)
{
    std::printf("counters_%s memory %lld loop %lld\n", when, static_cast<long long>(sampleMemoryBytes.load()),
                static_cast<long long>(loopMemoryBytes.load()));
}

// What attaching a sample file gives a region: its end, and its loop unless the
// opcodes set one.
void attachFile(SFZRegion& region, SFZAudioFile& file, const std::string& opcodes)
{
    // An explicit end opcode wins; otherwise the region runs to the file's last frame.
    if (!sets(opcodes, {"end"}))
        region.end = static_cast<double>(file.frameCount());
    // A mode the opcodes did not name is put back to "not set", so that a loop found in the file
    // can still choose it below.
    region.loop_mode = sets(opcodes, {"loop_mode", "loopmode"}) ? region.loop_mode : int32_t{SFZ_LOOP_NOT_SET};
    const SFZInstrumentInfo& info = file.instrumentInfo();
    if (info.hasLoop) {
        if (!sets(opcodes, {"loop_start", "loopstart"}))
            region.loop_start = info.loopStart;
        // The file's loop end is stored one higher in the region: a file loop of 100 to 199
        // becomes loop_start 100 and loop_end 200.
        if (!sets(opcodes, {"loop_end", "loopend"}))
            region.loop_end = info.loopEnd + 1;
        // Only an unset mode is filled in, so an opcode that names a mode keeps it even when the
        // file carries a loop.
        if (region.loop_mode == SFZ_LOOP_NOT_SET)
            region.loop_mode = SFZ_LOOP_CONTINUOUS;
    }
}

} // namespace

void waitForReads()
{
    // The wait is bounded: 20000 sleeps of 100 microseconds make at least two seconds, after which
    // it returns even with reads still pending.
    for (int i = 0; i < 20000 && tessiv::pendingReadCount.load() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
}

int runSource(int argc, char** argv)
{
    // The options --ratio, --frames, --block, --source and --out have no default here, so leaving
    // one out ends in the usage text.
    Options opts{{"--load-mode", "0"}, {"--preload", "32"}, {"--rate", "44100"}, {"--max-pitch", "16"},
                 {"--region", ""},     {"--release-at", "-1"}, {"--quality", "1"}, {"--read-delay-ms", "-1"}, {"--heap-mb", "256"}};
    readOptions(argc, argv, opts);
    double loadMode = 0, preload = 0, rate = 0, maxPitch = 0, ratio = 0, releaseAt = 0, frames = 0, block = 0,
           quality = 0, readDelay = 0, heapMB = 0;
    // The block is cut to an integer before the test for a multiple of 4, just as it is for
    // rendering: 64.5 passes and renders as 64, while 66 is refused.
    if (!numbers(opts, {{"--load-mode", &loadMode},
                        {"--preload", &preload},
                        {"--rate", &rate},
                        {"--max-pitch", &maxPitch},
                        {"--ratio", &ratio},
                        {"--release-at", &releaseAt},
                        {"--frames", &frames},
                        {"--block", &block},
                        {"--quality", &quality},
                        {"--read-delay-ms", &readDelay},
                        {"--heap-mb", &heapMB}}) ||
        !opts.count("--source") || !opts.count("--out") || block < 4 || int(block) % 4 != 0 || frames < 0 ||
        rate <= 0 || heapMB < 1)
        return usage();
    const std::string name = opts["--source"];
    const std::string opcodes = opts["--region"];

    initMixKernels();
    tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
    tessiv::Streamer* streamer = tessiv::Streamer::instance();
    // The engine sets the streaming ceiling at start; a larger one stays as it is.
    tessiv::SampleBufferHeap* heap = tessiv::SampleBufferHeap::instance();
    // The shift turns megabytes into bytes, so 256 is compared as 268435456.
    if (heap->maximumBytes() < int64_t(heapMB) << 20)
        heap->setMaximumAllocMB(uint64_t(heapMB));
    // The default of -1 leaves the streamer's delay untouched. A positive delay also stops the
    // render loop from waiting for reads before each block.
    if (readDelay > 0)
        streamer->setReadDelayMs(int(readDelay));

    SFZFile parsed;
    if (!openRegion(opcodes, rate, parsed))
        return 1;
    // A copy, because the steps below rewrite its end, loop and source. Entry 0 exists whenever
    // openRegion succeeds.
    SFZRegion region = *parsed.regions[0];

    printCounters("before");
    // The underrun counter is a running total, so the figure printed at the end is the difference
    // from this starting value.
    const uint32_t underrunsBefore = tessiv::streamUnderrunCount.load();
    std::unique_ptr<SFZSource> source(SourceManager::instance()->createSource(name));
    // A name that yields no source is a reportable result, not a failure: the exit code is 0 and
    // no output file is created.
    if (!source) {
        std::printf("status none\n");
        return 0;
    }
    SourceOpenParams params;
    params.sampleRate = rate;
    params.streaming = int32_t(preload);
    params.maxPitch = maxPitch;
    params.loadMode = int32_t(loadMode);
    // Only status 1 leads to rendering. With another value the run still goes on to create an
    // empty output file and print one channel and an end of -1.
    const int status = source->open(params, 0);
    std::printf("status %d\n", status);
    // Null for a source that is not a sample file. Such a source prints no file figures, takes no
    // end or loop from a file, and stops only when its render call says so.
    auto* file = dynamic_cast<SFZAudioFile*>(source.get());
    if (status == 1 && file) {
        std::printf("residency %d\n", file->residency());
        std::printf("memory_bytes %lld\n", static_cast<long long>(file->memoryBytes()));
        std::printf("frames %lld\n", static_cast<long long>(file->frameCount()));
        std::printf("seam_length %llu\n", static_cast<unsigned long long>(file->seamLength()));
        std::printf("max_step %.17g\n", file->maxStep());
        attachFile(region, *file, opcodes);
    }
    region.source = source.get();
    std::string messages;
    if (status == 1)
        source->checkRegion(&region, messages);
    // This has to follow checkRegion, which is thereby shown the mode while it is still unset. A
    // file region with no loop from either opcodes or file then plays without one.
    if (file && region.loop_mode == SFZ_LOOP_NOT_SET)
        region.loop_mode = SFZ_LOOP_NO_LOOP;
    // Prints one line per message. Without a further newline, find returns npos and min clamps it
    // to the text size, so the last line is printed too: for "a\nb" the stops are 1 and 3, and the
    // position then moves to 4 and ends the loop.
    for (size_t at = 0; at < messages.size();) {
        const size_t stop = std::min(messages.find('\n', at), messages.size());
        std::printf("message %s\n", messages.substr(at, stop - at).c_str());
        at = stop + 1;
    }
    if (status == 1 && file) {
        std::printf("loop_bytes %lld\n", static_cast<long long>(file->loopBytes()));
        std::printf("region_end %.17g\n", region.end);
        std::printf("loop %d %lld %lld %u\n", region.loop_mode, static_cast<long long>(region.loop_start),
                    static_cast<long long>(region.loop_end), region.loop_count);
    }
    printCounters("open");

    std::FILE* out = std::fopen(opts["--out"].c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "sfz-dsp: cannot write \"%s\"\n", opts["--out"].c_str());
        return 1;
    }
    // At least one channel is kept so that the buffers are never empty.
    const int channels = status == 1 ? std::max(1, int(source->channelCount())) : 1;
    const int n = int(block);
    std::vector<std::vector<float>> planes(size_t(channels), std::vector<float>(size_t(n) + 4, 0.0f));
    std::vector<float> interleaved(size_t(n) * size_t(channels));
    long ended = -1;
    // A region with a negative end renders nothing, which leaves the output file empty and the
    // reported end at -1.
    if (status == 1 && region.end >= 0.0) {
        EngineSettings engine;
        engine.setSampleRate(rate);
        engine.quality = int32_t(quality);
        auto state = std::make_unique<SFZSourceState>();
        uint32_t ampState = 0;
        // The state holds the address of this local, so a later assignment to ampState is visible
        // through the state without another call.
        state->ampState = &ampState;
        state->outputRate = rate;
        state->pitchRatio = ratio;
        state->endPosition = region.end;
        state->frequency = region.sample_freq;
        // In percent mode an offset of 25 in a 44100-frame file starts at frame 11025. In other
        // modes, or without a file, the offset is used as the position itself.
        state->readPosition = region.offset_mode == SFZ_OFFSET_PERCENT && file
                                  ? double(file->frameCount()) * region.offset / 100.0
                                  : region.offset;
        for (int c = 0; c < channels; ++c)
            state->outputs[c] = planes[size_t(c)].data();
        // Reads still pending from opening get a chance to finish before the voice starts, even
        // when a read delay is set.
        waitForReads();
        source->startVoice(*state, &region, &engine);
        bool sounding = true;
        for (long at = 0; at < long(frames); at += n) {
            // A release takes effect at the first block that starts at or after its frame: with
            // blocks of 64, a release at 100 begins at 128.
            if (releaseAt >= 0 && at >= long(releaseAt))
                ampState = 2;
            // With a read delay the blocks are rendered without waiting, so that late reads can
            // show up in the underrun count.
            if (readDelay <= 0)
                waitForReads();
            if (sounding) {
                sounding = source->render(*state, n);
                // The end is reported as the start of the block in which the voice stopped. That
                // block is still written as rendered; the planes are zeroed from the next one on.
                if (!sounding || (file && state->readPosition >= state->endPosition))
                    sounding = false, ended = at;
            } else {
                for (auto& p : planes)
                    std::fill(p.begin(), p.end(), 0.0f);
            }
            for (int i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    interleaved[size_t(i) * size_t(channels) + size_t(c)] = planes[size_t(c)][size_t(i)];
            // Whole blocks are rendered but the file gets exactly the frames asked for: 100 frames
            // in blocks of 64 are written as 64 and then 36.
            const long keep = std::min<long>(n, long(frames) - at);
            std::fwrite(interleaved.data(), sizeof(float), size_t(keep) * size_t(channels), out);
        }
        source->releaseVoice(*state);
        std::printf("heap_bytes %lld\n",
                    static_cast<long long>(tessiv::streamAllocBytes.load() + tessiv::streamXAllocBytes.load()));
        std::printf("heap_limit %lld\n",
                    static_cast<long long>(tessiv::SampleBufferHeap::instance()->maximumBytes()));
    }
    std::fclose(out);
    std::printf("channels %d\n", channels);
    std::printf("ended_at %ld\n", ended);
    std::printf("underruns %u\n", tessiv::streamUnderrunCount.load() - underrunsBefore);
    // The source goes before the streamer is stopped, and the counters are printed last, so
    // comparing "after" with "before" shows what the run left allocated.
    source.reset();
    std::atomic<uint32_t> done{0};
    streamer->die(done);
    tessiv::Streamer::forget();
    printCounters("after");
    return 0;
}

} // namespace sfzdsp
