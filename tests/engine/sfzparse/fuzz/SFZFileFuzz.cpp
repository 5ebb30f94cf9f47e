// Whole SFZ files from arbitrary bytes: the input becomes the main file of a
// folder that also holds an include and a short sample, and is opened as a slot
// would open it. The sanitizers and the fuzzer's time limit catch what goes wrong;
// the preprocessor's limits keep every input bounded.
#include "AudioFileFactory.h"
#include "EngineSettings.h"
#include "SFZFile.h"
#include "SFZLoadContext.h"
#include "SourceManager.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace tessiv::Vexa;

namespace {

bool writeFile(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// 100 frames of 16-bit mono at 48 kHz.
std::string shortWav()
{
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::string data;
    for (int i = 0; i < 100; ++i)
        data += u16(static_cast<uint16_t>(i * 300));
    return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
           u32(48000) + u32(96000) + u16(2) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) + data;
}

const std::string& folder()
{
    static const std::string dir = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sfzfilefuzz-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        writeFile(pattern + "/inc.sfz", "<group> lokey=40 hikey=50 #define $G 7\n<region> sample=tone.wav group=$G\n");
        writeFile(pattern + "/tone.wav", shortWav());
        tessiv::QUDA::Factory::instance()->init("libsndfile.so.1");
        return pattern;
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = folder() + "/main.sfz";
    if (!writeFile(path, std::string(reinterpret_cast<const char*>(data), size)))
        return 0;
    EngineSettings settings;
    settings.setSampleRate(48000.0);
    EngineLoadContext context(&settings, 0);
    SourceRefList refs;
    std::string log;
    {
        SFZFile file(path);
        file.open(refs, context, log);
    }
    SourceManager::instance()->removeRefs(refs.names);
    return 0;
}
