// Cost of saving and restoring a large engine state: eight slots, each holding
// four 512 KiB custom-data blocks of random bytes (so the hex text barely packs).
// Reports ms per getChunk and per setChunk and the chunk size in bytes.
#include <BoundaryRecords.h>
#include <CustomData.h>
#include <Engine.h>
#include <EngineManager.h>
#include <ISlotDetails.h>

#include "ProbeStage.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace tessiv::Vexa;

namespace {

void stage()
{
    stageProbePlugins("engine_state_bench", {"ProbeSine.so"});
}

constexpr int32_t kLargeType = 0x8B17;
constexpr int kBlocksPerSlot = 4;

// Returns null if the product does not open; otherwise the caller has to hand the engine back
// through destroyEngine.
Engine* openFilled()
{
    stage();
    EngineOpenRecord open;
    open.outputs = 2;
    open.hostKind = kHostNoLogTest;
    open.productPath = PROBE_OCTET_DIR;
    Engine* engine = EngineManager::instance()->createEngine(&open, nullptr, 0);
    if (!engine)
        return nullptr;
    // A fixed seed gives the same bytes, and so comparable chunks, in every run.
    std::mt19937 random(7);
    for (ISlotDetails* slot : engine->instrumentSlots) {
        for (int b = 0; b < kBlocksPerSlot; ++b) {
            CustomDataKey key;
            key.type = kLargeType;
            key.name = "bench";
            // Type and name are the same for all blocks, so the index is what tells a slot's four
            // blocks apart.
            key.index = b;
            CustomData* block = static_cast<CustomDataProvider*>(slot)->getCustomData(nullptr, key);
            uint8_t* payload = block->payload();
            // The payload is the block less its header, while the size set below counts both.
            // Filling the full size here would run past the end by the header's length.
            for (size_t i = 0; i < kCustomDataLargeSize - kCustomDataHeaderSize; ++i)
                payload[i] = uint8_t(random());
            block->type = kLargeType;
            block->size = int32_t(kCustomDataLargeSize);
            // Or-ed in, so flags the block already has are kept.
            block->flags |= CDToBeSaved | CDFilled;
        }
    }
    return engine;
}

void getChunkBench(benchmark::State& state)
{
    Engine* engine = openFilled();
    if (!engine) {
        state.SkipWithError("the eight-slot product did not open");
        return;
    }
    // Keeps the size from the last call; the chunk is fetched anew in each iteration.
    uint64_t size = 0;
    for (auto _ : state) {
        const void* chunk = nullptr;
        size = engine->getChunk(&chunk);
        benchmark::DoNotOptimize(chunk);
    }
    state.counters["chunk_bytes"] = double(size);
    EngineManager::instance()->destroyEngine(engine);
}

void setChunkBench(benchmark::State& state)
{
    Engine* engine = openFilled();
    if (!engine) {
        state.SkipWithError("the eight-slot product did not open");
        return;
    }
    const void* data = nullptr;
    const uint64_t size = engine->getChunk(&data);
    // A private copy, so the input does not depend on engine-side memory while the same engine is
    // being restored.
    const std::vector<uint8_t> chunk(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    bool ok = true;
    // setChunk stands left of the &&, so it runs in every iteration even after a refusal, and one
    // refusal leaves ok false for good.
    for (auto _ : state)
        ok = engine->setChunk(chunk.data(), chunk.size()) && ok;
    if (!ok)
        state.SkipWithError("setChunk refused the engine's own chunk");
    state.counters["chunk_bytes"] = double(size);
    EngineManager::instance()->destroyEngine(engine);
}

// Few fixed iterations, as each one handles eight slots of four 512 KiB blocks, 16 MiB before the
// hex text doubles it.
BENCHMARK(getChunkBench)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(setChunkBench)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
