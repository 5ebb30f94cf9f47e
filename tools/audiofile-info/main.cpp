// audiofile-info: opens one sample file through the audio-file factory, prints what
// the reader reports, and optionally internalizes it and dumps the planes.
//
//   audiofile-info [--mode HEX] [--internalize 2|4 [--reverse]] [--dump F]
//                  [--sndfile LIB] FILE
//
// The log goes to standard error. --dump writes each plane's frames, channel after
// channel, as native 16-bit integers or floats. --sndfile names the libsndfile to
// attach ("libsndfile.so.1" by default; a missing name leaves the internal reader).
#include "AudioFileFactory.h"

#include <TVK/Log.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include "ToolHelp.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: audiofile-info [--mode HEX] [--internalize 2|4 [--reverse]] [--dump F] "
                         "[--sndfile LIB] FILE\n");
    return 2;
}

const char* kindName(int kind)
{
    switch (kind) {
    case KIND_SNDFILE:
        return "sndfile";
    case KIND_INTERNAL:
        return "internal";
    case KIND_RAW:
        return "raw";
    default:
        return "?";
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    std::uint32_t mode = 0x10001;
    int sampleBytes = 0;
    bool reverse = false;
    const char* dump = nullptr;
    const char* sndfile = "libsndfile.so.1";
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--mode" && hasValue)
            mode = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 16));
        else if (arg == "--internalize" && hasValue)
            sampleBytes = std::atoi(argv[++i]);
        else if (arg == "--reverse")
            reverse = true;
        else if (arg == "--dump" && hasValue)
            dump = argv[++i];
        else if (arg == "--sndfile" && hasValue)
            sndfile = argv[++i];
        else if (!path && arg.rfind("--", 0) != 0)
            path = argv[i];
        else
            return usage();
    }
    if (!path || (sampleBytes != 0 && sampleBytes != 2 && sampleBytes != 4))
        return usage();

    tvklog::setStream(&std::cerr);
    auto* factory = tessiv::QUDA::Factory::instance();
    factory->init(sndfile);

    AudioFileInfo info;
    AudioFileHandle* handle = factory->open(path, info, mode);
    if (!handle) {
        std::printf("open failed\n");
        tessiv::QUDA::Factory::destroy();
        tvklog::setStream(nullptr);
        return 1;
    }
    char major[128] = {};
    char subtype[128] = {};
    tessiv::QUDA::Factory::formatNames(info.format, major, subtype);
    std::printf("kind: %d (%s)\n", handle->kind, kindName(handle->kind));
    std::printf("frames: %lld\n", static_cast<long long>(info.frames));
    std::printf("samplerate: %d\n", info.samplerate);
    std::printf("channels: %d\n", info.channels);
    std::printf("format: 0x%08X (%s %s)\n", static_cast<unsigned>(info.format), major, subtype);
    std::printf("names: %s / %s\n", info.formatName, info.subtypeName);
    std::printf("memory: %u interleaved: %u in-memory: %s\n", info.memorySize, info.interleaved,
                info.data ? "yes" : "no");
    const AudioFileInstrument& in = info.instrument;
    std::printf("instrument: unity %d fine %d keys %d-%d velocities %d-%d gain %d loops %d\n", in.unityNote,
                in.fineTune, in.keyLow, in.keyHigh, in.velocityLow, in.velocityHigh, in.gain, in.loopCount);
    for (int i = 0; i < in.loopCount && i < 8; ++i)
        std::printf("loop %d: %llu-%llu count %llu mode %d\n", i, static_cast<unsigned long long>(in.loops[i].start),
                    static_cast<unsigned long long>(in.loops[i].end),
                    static_cast<unsigned long long>(in.loops[i].count), in.loops[i].mode);
    std::printf("markers: %zu\n", info.markers.size());
    for (std::size_t i = 0; i < info.markers.size(); ++i)
        std::printf("marker %zu: %llu +%llu \"%s\"\n", i, static_cast<unsigned long long>(info.markers[i].position),
                    static_cast<unsigned long long>(info.markers[i].length), info.markers[i].label);

    int result = 0;
    if (sampleBytes) {
        const std::uint64_t bytes = factory->internalize(handle, info, sampleBytes, reverse);
        std::printf("internalized: %llu bytes\n", static_cast<unsigned long long>(bytes));
        if (bytes == 0)
            result = 1;
        if (bytes && dump) {
            std::FILE* out = std::fopen(dump, "wb");
            bool ok = out != nullptr;
            for (int c = 0; ok && c < info.channels; ++c)
                ok = std::fwrite(handle->planes[c], static_cast<std::size_t>(sampleBytes),
                                 static_cast<std::size_t>(info.frames), out) == static_cast<std::size_t>(info.frames);
            if (out && std::fclose(out) != 0)
                ok = false;
            if (!ok) {
                std::fprintf(stderr, "cannot write %s\n", dump);
                result = 1;
            }
        }
    }
    factory->close(handle);
    tessiv::QUDA::Factory::destroy();
    tvklog::setStream(nullptr);
    return result;
}
