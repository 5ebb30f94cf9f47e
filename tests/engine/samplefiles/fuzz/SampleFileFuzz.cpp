// Sample files from arbitrary bytes, opened and loaded as the engine does: the input
// becomes a file whose extension follows its first bytes (so WAV goes to the internal
// reader, AIFF to libsndfile, FLAC to both), opened for memory and for streaming, and
// internalized into 16-bit planes. Whatever a header claims, the frames given out must
// fit the file: PCM cannot hold more than its bytes, FLAC not more than its frames
// allow (65,535 frames in the 10 bytes of the smallest frame).
#include "AudioFileFactory.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const std::string& folder()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/samplefilefuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
        return pattern;
    }();
    return dir;
}

const char* extensionOf(const uint8_t* data, size_t size)
{
    if (size >= 4 && std::memcmp(data, "fLaC", 4) == 0)
        return "flac";
    if (size >= 4 && std::memcmp(data, "FORM", 4) == 0)
        return "aiff";
    return "wav";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = folder() + "/input." + extensionOf(data, size);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const bool flac = std::strcmp(extensionOf(data, size), "flac") == 0;
    tessiv::QUDA::Factory* factory = tessiv::QUDA::Factory::instance();
    for (uint32_t mode : {0x40001u, 0x10001u, 0x80001u}) {
        AudioFileInfo info;
        AudioFileHandle* h = factory->open(path.c_str(), info, mode);
        if (!h)
            continue;
        const uint64_t frames = uint64_t(info.frames > 0 ? info.frames : 0);
        const uint64_t most = flac ? uint64_t(size) / 10 * 65535 : uint64_t(size);
        if (frames > most)
            std::abort(); // a claim was believed
        factory->internalize(h, info, 2, false);
        factory->close(h);
    }
    ::unlink(path.c_str());
    return 0;
}
