// stream-play: plays sample files through the streamer and the sample buffer heap
// as the engine's voices would, and reports what streaming did.
//
//   stream-play [--block-kb N] [--overlap N] [--flags N] [--step X] [--frames N]
//               [--voices N] [--sync] [--quality 0|1] [--max-mb N]
//               [--read-delay-ms N] [--speed X] [--out WAV] FILE...
//
// Every file is opened for streaming (0x10001) and stays open; the files are then
// played one after another, each from frame 0 to its end by N voices at once, on a thread that stands in for the audio thread, in calls of
// --frames frames paced at --speed x real time (0: as fast as possible). Every
// voice's output is compared with the same kernel run over the whole file held in
// memory with the same call sizes (exactly at step 1, within 1e-6 otherwise); the
// count of differing voices is printed as mismatches. --out writes voice 0 of the
// first file as a float WAV. The log goes to standard error.
#include "AudioFileFactory.h"
#include "MixKernels.h"
#include "SFZSourceState.h"
#include "SampleBufferHeap.h"
#include "StreamedAudioFileRead.h"
#include "Streamer.h"
#include "StreamingCounters.h"

#include <TVK/Log.h>

#if STREAM_PLAY_COUNTS_ALLOCATIONS
#include <AllocationCounter.h>
#endif

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>
#include <string>
#include <thread>
#include <vector>
#include "ToolHelp.h"

namespace {

using namespace tessiv;
using tessiv::Vexa::SampleCopiers;
using tessiv::Vexa::SampleInterpolators;

struct Options {
    uint32_t blockKB = 64;
    int64_t overlap = -1;
    uint32_t flags = 33;
    float step = 1.0f;
    int frames = 256;
    int voices = 1;
    bool sync = false;
    int quality = 1;
    uint64_t maxMB = 2048;
    int readDelayMs = 0;
    double speed = 1.0;
    const char* out = nullptr;
    std::vector<std::string> files;
};

struct Figures {
    uint64_t underruns = 0;
    uint32_t maxPending = 0;
    uint64_t audioAllocs = 0;
    int64_t maxCallNs = 0;
    int mismatches = 0;
};

int usage()
{
    std::fprintf(stderr, "usage: stream-play [--block-kb N] [--overlap N] [--flags N] [--step X] [--frames N] "
                         "[--voices N] [--sync] [--quality 0|1] [--max-mb N] [--read-delay-ms N] [--speed X] "
                         "[--out WAV] FILE...\n");
    return 2;
}

bool parse(int argc, char** argv, Options& o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto value = [&]() { return std::string(argv[++i]); };
        if (arg == "--sync")
            o.sync = true;
        else if (arg == "--block-kb" && hasValue)
            o.blockKB = uint32_t(std::stoul(value()));
        else if (arg == "--overlap" && hasValue)
            o.overlap = std::stoll(value());
        else if (arg == "--flags" && hasValue)
            o.flags = uint32_t(std::stoul(value(), nullptr, 0));
        else if (arg == "--step" && hasValue)
            o.step = std::stof(value());
        else if (arg == "--frames" && hasValue)
            o.frames = std::stoi(value());
        else if (arg == "--voices" && hasValue)
            o.voices = std::max(1, std::stoi(value()));
        else if (arg == "--quality" && hasValue)
            o.quality = std::stoi(value()) ? 1 : 0;
        else if (arg == "--max-mb" && hasValue)
            o.maxMB = std::stoull(value());
        else if (arg == "--read-delay-ms" && hasValue)
            o.readDelayMs = std::stoi(value());
        else if (arg == "--speed" && hasValue)
            o.speed = std::stod(value());
        else if (arg == "--out" && hasValue)
            o.out = argv[++i];
        else if (!arg.empty() && arg[0] == '-')
            return false;
        else
            o.files.push_back(arg);
    }
    return !o.files.empty() && o.frames > 0 && o.step > 0;
}

// The kernels a voice of this file uses (planes are mono).
void bindKernels(SFZSourceState& voice, int bytesPerSample, int quality)
{
    const int layout = bytesPerSample == 2 ? Vexa::Int16Mono : Vexa::FloatMono;
    voice.interpolate = SampleInterpolators[quality][layout];
    voice.copyFrames = SampleCopiers[layout];
}

// What a voice should produce: the same kernel over the whole file in memory, with
// the same call sizes and the same end-of-file rule.
std::vector<std::vector<float>> reference(const std::string& path, const Options& o, int bytesPerSample,
                                          uint64_t& frames)
{
    std::vector<std::vector<float>> out;
    AudioFileInfo info;
    QUDA::Factory* factory = QUDA::Factory::instance();
    AudioFileHandle* handle = factory->open(path.c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
    if (!handle)
        return out;
    if (factory->internalize(handle, info, bytesPerSample, false) == 0) {
        factory->close(handle);
        return out;
    }
    frames = uint64_t(info.frames);
    SFZSourceState kernels{};
    bindKernels(kernels, bytesPerSample, o.quality);
    out.assign(size_t(info.channels), std::vector<float>(frames + size_t(o.frames) * 2, 0.0f));
    for (int c = 0; c < info.channels; ++c) {
        double position = 0;
        for (size_t at = 0;; at += size_t(o.frames)) {
            int n = o.frames;
            const double end = position + n * double(o.step);
            bool last = false;
            if (end >= double(frames)) {
                n = int(std::min<int64_t>(int64_t((double(frames) - position) / o.step), n)) & ~3;
                last = true;
            }
            float* dst = out[size_t(c)].data() + at;
            if (n > 0) {
                if (o.step == 1.0f)
                    kernels.copyFrames(handle->planes[c], dst, n, int(std::nearbyint(position)));
                else
                    kernels.interpolate(handle->planes[c], dst, n, position, o.step);
            }
            if (last) {
                out[size_t(c)].resize(at + size_t(n));
                break;
            }
            position = end;
        }
    }
    factory->close(handle);
    return out;
}

bool writeWav(const char* path, const std::vector<std::vector<float>>& planes, size_t frames, uint32_t rate)
{
    std::FILE* f = std::fopen(path, "wb");
    if (!f)
        return false;
    const uint16_t channels = uint16_t(planes.size());
    const uint32_t dataBytes = uint32_t(frames * channels * 4);
    const auto u32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    const auto u16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    std::fwrite("RIFF", 1, 4, f);
    u32(36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    u32(16);
    u16(3);
    u16(channels);
    u32(rate);
    u32(rate * channels * 4);
    u16(uint16_t(channels * 4));
    u16(32);
    std::fwrite("data", 1, 4, f);
    u32(dataBytes);
    for (size_t i = 0; i < frames; ++i)
        for (const auto& plane : planes)
            std::fwrite(&plane[i], 4, 1, f);
    return std::fclose(f) == 0;
}

struct Voice {
    SFZSourceState state{};
    std::vector<std::vector<float>> output;
    size_t written = 0;
    bool playing = true;
};

// Opens a file for streaming as the sample source does; null when it cannot.
StreamedAudioFileRead* openFile(const std::string& path, const Options& o)
{
    QUDA::Factory* factory = QUDA::Factory::instance();
    AudioFileInfo info;
    AudioFileHandle* handle = factory->open(path.c_str(), info, OPEN_STREAM | OPEN_CHECK_EXISTS);
    if (!handle) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return nullptr;
    }
    const double maxStep = std::min(16.0, double(o.step));
    const uint64_t overlap = o.overlap >= 0 ? uint64_t(o.overlap) : uint64_t(std::ceil(256 * maxStep));
    StreamedAudioFileRead* file = nullptr;
    try {
        file = new StreamedAudioFileRead(path.c_str(), handle, &info, o.blockKB, overlap, o.flags);
        if (const int32_t error = file->init(); error != 0) {
            std::fprintf(stderr, "init of %s failed: %d\n", path.c_str(), error);
            delete file;
            return nullptr;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        delete file;
        return nullptr;
    }
    Streamer::instance()->addFile(file);
    return file;
}

// Plays one open file with all voices.
void playFile(StreamedAudioFileRead* file, const Options& o, bool first, Figures& figures)
{
    const std::string& path = file->getName();
    const int bytesPerSample = int(file->getBytesPerSample());
    const int channels = std::min(file->getChannelCount(), kSFZMaxChannels);
    const int64_t fileFrames = int64_t(file->getFrameCount());
    const int sampleRate = file->getSampleRate();
    uint64_t frames = 0;
    const auto expected = reference(path, o, bytesPerSample, frames);

    const size_t capacity = size_t(double(fileFrames) / o.step) + size_t(o.frames) * 2 + 8;
    std::vector<Voice> voices(size_t(o.voices));
    for (Voice& v : voices) {
        v.output.assign(size_t(channels), std::vector<float>(capacity, 0.0f));
        v.state.step = o.step;
        v.state.channels = uint8_t(channels);
        v.state.directIO = o.sync ? 1 : 0;
        bindKernels(v.state, bytesPerSample, o.quality);
    }

    std::thread audio([&]() {
#if STREAM_PLAY_COUNTS_ALLOCATIONS
        std::unique_ptr<test::AllocationCounter> counter;
#endif
        for (Voice& v : voices)
            file->attachFirstBlock(v.state);
#if STREAM_PLAY_COUNTS_ALLOCATIONS
        counter.reset(new test::AllocationCounter(true));
#endif
        const double callSeconds = double(o.frames) / double(sampleRate > 0 ? sampleRate : 48000);
        auto next = std::chrono::steady_clock::now();
        for (bool any = true; any;) {
            any = false;
            bool progressed = false;
            for (Voice& v : voices) {
                if (!v.playing)
                    continue;
                for (int c = 0; c < channels; ++c)
                    v.state.outputs[c] = v.output[size_t(c)].data() + v.written;
                const double before = v.state.readPosition;
                const uint32_t underrunsBefore = streamUnderrunCount.load();
                const auto t0 = std::chrono::steady_clock::now();
                const bool goOn = file->prepareVoiceBlock(v.state, o.frames);
                const auto ns =
                    std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0)
                        .count();
                figures.maxCallNs = std::max<int64_t>(figures.maxCallNs, ns);
                // A call that found its block missing rendered nothing: a stalled
                // voice repeats it, a stopped one ends before it.
                const bool missed = streamUnderrunCount.load() != underrunsBefore && v.state.readPosition == before;
                if (!missed) {
                    v.written += size_t(o.frames);
                    progressed = true;
                }
                if (!goOn) {
                    v.playing = false;
                    file->returnVoiceBuffer(v.state);
                    // The last call rendered whole groups of four; drop its silent tail.
                    if (v.state.readPosition == 0 && !expected.empty())
                        v.written = std::min(v.written, expected[0].size());
                } else
                    any = true;
                figures.maxPending = std::max(figures.maxPending, pendingReadCount.load());
            }
            if (o.speed > 0) {
                next += std::chrono::nanoseconds(int64_t(callSeconds / o.speed * 1e9));
                std::this_thread::sleep_until(next);
            } else if (any)
                std::this_thread::sleep_for(std::chrono::microseconds(progressed ? 0 : 200));
        }
#if STREAM_PLAY_COUNTS_ALLOCATIONS
        figures.audioAllocs += counter->count();
#endif
    });
    audio.join();

    for (const Voice& v : voices) {
        bool same = !expected.empty() && v.written == expected[0].size();
        for (int c = 0; same && c < channels; ++c) {
            const float* got = v.output[size_t(c)].data();
            const float* want = expected[size_t(c)].data();
            if (o.step == 1.0f)
                same = std::memcmp(got, want, v.written * sizeof(float)) == 0;
            else
                for (size_t i = 0; same && i < v.written; ++i)
                    same = std::fabs(got[i] - want[i]) <= 1e-6f;
        }
        if (!same)
            ++figures.mismatches;
    }
    if (first && o.out && !writeWav(o.out, voices[0].output, voices[0].written, uint32_t(sampleRate)))
        std::fprintf(stderr, "cannot write %s\n", o.out);
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    Options o;
    if (!parse(argc, argv, o))
        return usage();
    tvklog::setStream(&std::cerr);
    Vexa::initMixKernels();
    QUDA::Factory::instance()->init("libsndfile.so.1");
    Streamer* streamer = Streamer::instance();
    SampleBufferHeap* heap = SampleBufferHeap::instance();
    if (!heap->setMaximumAllocMB(o.maxMB))
        logError("initial SampleBufferHeap::instance().setMaximumAllocMB faliure");
    streamer->setReadDelayMs(o.readDelayMs);

    Figures figures;
    int played = 0;
    bool ok = true;
    // All files stay open while they play one after another, so their blocks compete
    // for the ceiling as the files of a loaded instrument do.
    std::vector<StreamedAudioFileRead*> files;
    for (const std::string& path : o.files) {
        if (StreamedAudioFileRead* file = openFile(path, o))
            files.push_back(file);
        else
            ok = false;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        // The voices' outputs and the reference are sized from the file's length.
        try {
            playFile(files[i], o, i == 0, figures);
            ++played;
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, "not enough memory to play %s (%llu frames)\n", files[i]->getName().c_str(),
                         static_cast<unsigned long long>(files[i]->getFrameCount()));
            ok = false;
        }
    }
    for (StreamedAudioFileRead* file : files)
        streamer->requestClose(file);
    std::atomic<uint32_t> done{0};
    streamer->die(done);
    Streamer::forget();
    const int64_t peak = heap->peakUsageBytes();
    SampleBufferHeap::destroy();
    QUDA::Factory::destroy();

    // As the library stop does: stream memory still counted once everything closed.
    if (streamAllocBytes.load() != 0)
        logError("Alloc stream leak:", streamAllocBytes.load());
    if (streamXAllocBytes.load() != 0)
        logError("Alloc streamX leak:", streamXAllocBytes.load());

    std::printf("files=%d\n", played);
    std::printf("blocks_read=%llu\n", static_cast<unsigned long long>(streamBlocksRead.load()));
    std::printf("underruns=%u\n", streamUnderrunCount.load());
    std::printf("max_pending=%u\n", figures.maxPending);
    std::printf("heap_peak=%lld\n", static_cast<long long>(peak));
    std::printf("stream_bytes=%lld\n", static_cast<long long>(streamAllocBytes.load()));
    std::printf("streamx_bytes=%lld\n", static_cast<long long>(streamXAllocBytes.load()));
    std::printf("audio_allocs=%llu\n", static_cast<unsigned long long>(figures.audioAllocs));
    std::printf("audio_max_call_ns=%lld\n", static_cast<long long>(figures.maxCallNs));
    std::printf("mismatches=%d\n", figures.mismatches);
    std::fflush(stdout);
    tvklog::setStream(nullptr);
    return ok ? 0 : 1;
}
