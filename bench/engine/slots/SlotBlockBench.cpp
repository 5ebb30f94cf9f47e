// Block time of N instrument slots playing the minimal program (filterEvents,
// process, mixToBus into double busses), with and without a program load looping on
// another thread. Reports p50, p99.9 and max block time in microseconds and the
// number of blocks the slots skipped because a load held their mutex. Needs the sine
// test instrument (built with the tests) in SLOTS_PLUGIN_DIR.
#include "ISlotDetails.h"
#include "MixKernels.h"

#include <Bank.h>
#include <BankManager.h>
#include <Factory.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using namespace tessiv::Vexa;

namespace {

// At 44.1 kHz a block lasts 256 / 44100 s, about 5805 microseconds. That is the time the reported
// figures compare with.
constexpr int kFrames = 256;
constexpr int kBlocks = 4000;

// The benchmark function is entered anew for each pair of arguments, but plug-ins and bank are
// wanted once per process. The bank therefore stays until the exit handler destroys the manager.
void setUpOnce()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    std::atexit([] { BankManager::destroy(); });
    initMixKernels();
    Factory::instance().addPluginFolder(SLOTS_PLUGIN_DIR);
    auto* bank = new Bank;
    std::string error;
    // Once registered, the bank is left to the manager; it is deleted here only when it did not
    // open. The failure itself shows later, when setProgram finds no program and the benchmark is
    // skipped with an error.
    if (bank->open(std::string(SLOTS_FIXTURES_DIR) + "/bank1009.xml", error))
        BankManager::instance()->registerBank(bank);
    else
        delete bank;
}

EngineEvent midi(uint8_t status, uint8_t data1, uint8_t data2)
{
    EngineEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.flags = EngineEvent::RawFromHost;
    // Works on the fields of the event itself, so the bytes and the flag have to be set before it.
    e.decodeMIDI();
    return e;
}

void BM_SlotBlocks(benchmark::State& state)
{
    setUpOnce();
    const auto slotCount = size_t(state.range(0));
    const bool loading = state.range(1) != 0;
    // Declared before the slots, which are given its address, so that it is destroyed after them.
    EngineSettings engine;
    engine.setSampleRate(44100.0);
    engine.setMaxBlockSize(kFrames);
    std::vector<std::unique_ptr<ISlotDetails>> slots;
    for (size_t s = 0; s < slotCount; ++s) {
        auto slot = std::make_unique<ISlotDetails>();
        slot->setIndex(uint16_t(s));
        slot->setEngineSettings(&engine);
        ProgramRequest request{"Minimal", 1009, 0};
        std::string error;
        if (!slot->setProgram(request, error)) {
            // Returning here is possible because the loader thread does not exist yet; a joinable
            // thread going out of scope would end the process.
            state.SkipWithError("the minimal program does not load (sine plug-in built?)");
            return;
        }
        slot->setSetting(8, 1.0f, 44100.0);
        slots.push_back(std::move(slot));
    }

    std::atomic<bool> stop{false};
    std::thread loader;
    if (loading)
        loader = std::thread([&] {
            // Starts with "Second", since slot 0 already holds "Minimal", and then alternates.
            // Only slot 0 is reloaded: with 8 slots the other seven show the cost of a load
            // elsewhere in the process.
            for (int i = 0; !stop.load(); ++i) {
                ProgramRequest request{i % 2 ? "Minimal" : "Second", 1009, 0};
                std::string error;
                slots[0]->setProgram(request, error);
            }
        });

    alignas(16) float left[kFrames];
    alignas(16) float right[kFrames];
    std::vector<double> busLeft(kFrames), busRight(kFrames);
    EngineEventList events, out;
    // Reserved ahead, so that adding the events of a block does not allocate.
    events.reserve(16);
    out.reserve(4096);
    std::vector<double> times;
    times.reserve(kBlocks);
    int64_t skipped = 0;
    for (auto _ : state) {
        times.clear();
        for (int b = 0; b < kBlocks; ++b) {
            events.clear();
            // A note starts every 40 blocks and ends 20 blocks later, about 116 ms. The note-off
            // works out its key from the block that started it: block 40 plays 48 + 16 = 64, and
            // block 60 releases 48 + (60 - 20) % 24 = 64.
            if (b % 40 == 0)
                events.push_back(midi(0x90, uint8_t(48 + b % 24), 100));
            if (b % 40 == 20)
                events.push_back(midi(0x80, uint8_t(48 + (b - 20) % 24), 0));
            const auto start = std::chrono::steady_clock::now();
            for (auto& slot : slots) {
                slot->filterEvents(events, false);
                // The slots share these two buffers, so what the slot before left in them has to
                // go.
                std::fill(left, left + kFrames, 0.0f);
                std::fill(right, right + kFrames, 0.0f);
                float* audio[2] = {left, right};
                out.clear();
                // A skipped slot adds nothing to the bus, but the time spent finding that out
                // still counts in the block.
                if (!slot->process(audio, out, kFrames, nullptr, nullptr)) {
                    ++skipped;
                    continue;
                }
                slot->mixToBus(left, right, busLeft.data(), busRight.data(), kFrames, 8);
            }
            times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    // The thread uses stop and slots by reference, so it has to be finished before this function
    // returns and destroys them.
    stop = true;
    if (loader.joinable())
        loader.join();
    std::sort(times.begin(), times.end());
    state.counters["p50_us"] = times[times.size() / 2];
    // With 4000 blocks this is the sorted entry 3996, which has three slower blocks above it. The
    // median is entry 2000.
    state.counters["p99.9_us"] = times[std::min(times.size() - 1, size_t(double(times.size()) * 0.999))];
    state.counters["max_us"] = times.back();
    state.counters["skipped"] = double(skipped);
}

// The one iteration already holds 4000 blocks, and the counters are taken from those.
BENCHMARK(BM_SlotBlocks)
    ->ArgNames({"slots", "loading"})
    ->ArgsProduct({{1, 8, 16}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
