// Restores arbitrary bytes as a state chunk into an engine opened on the probe-sine
// product (one instrument slot playing the ProbeSine plug-in), so the header checks,
// the inflate, the session reader and the slot's restore all see hostile input. Not
// only must nothing crash: a refused chunk leaves the saved state as it was, and
// whatever the input did, restoring the engine's own chunk afterwards saves exactly
// that chunk again.
#include "Engine.h"

#include <BoundaryRecords.h>
#include <Factory.h>
#include <MixKernels.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using Chunk = std::vector<uint8_t>;

Chunk saved(tessiv::Vexa::Engine& engine)
{
    const void* data = nullptr;
    const uint64_t size = engine.getChunk(&data);
    const auto* bytes = static_cast<const uint8_t*>(data);
    return bytes ? Chunk(bytes, bytes + size) : Chunk();
}

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "SessionChunkFuzz: %s\n", what);
    std::abort();
}

struct Subject {
    std::unique_ptr<tessiv::Vexa::Engine> engine;
    Chunk original;

    Subject()
    {
        tessiv::Vexa::initMixKernels();
        tessiv::Vexa::Factory::instance().addPluginFolder(SESSION_FUZZ_PLUGIN_DIR);
        engine = std::make_unique<tessiv::Vexa::Engine>();
        EngineOpenRecord record;
        record.hostKind = kHostTvkTest;
        record.hostVersion = kCastineVersion;
        record.productPath = SESSION_FUZZ_PRODUCT;
        if (!engine->open(&record, nullptr, 0))
            broken("the probe-sine product does not open");
        EngineSettingsRecord settings;
        settings.sampleRate = 48000;
        settings.maxBlock = 128;
        engine->setSettings(settings);
        original = saved(*engine);
        if (original.empty())
            broken("no chunk from the fresh engine");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Subject* subject = new Subject();
    tessiv::Vexa::Engine& engine = *subject->engine;
    const Chunk before = saved(engine);
    if (!engine.setChunk(data, size) && saved(engine) != before)
        broken("a refused chunk changed the state");
    if (!engine.setChunk(subject->original.data(), subject->original.size()))
        broken("the engine's own chunk was refused");
    if (saved(engine) != subject->original)
        broken("the engine's own chunk no longer restores it exactly");
    return 0;
}
