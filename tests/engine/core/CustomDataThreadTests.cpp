// Audio-thread change reports against the user-interface thread making blocks and
// adding clients. Meant for the thread-sanitizer build as much as for the result.
#include "CustomData.h"
#include "View.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <string>
#include <thread>

using namespace tessiv::Vexa;

namespace {

class CountingClient : public CustomDataClient {
public:
    void onCustomData(const CustomDataKey& key, uint32_t, int32_t) override
    {
        if (key.block)
            calls.fetch_add(1, std::memory_order_relaxed);
    }
    std::atomic<int> calls{0};
};

class CountingView : public View {
public:
    void setParameters(uint64_t, const float*, int32_t) override {}
    void onEngineData(uint64_t, const void*, const void*) override {}
    void onCustomData(uint64_t, CustomDataClient*, const CustomDataKey&, uint32_t, int32_t) override { ++calls; }
    bool receivesCustomData() const override { return true; }
    int calls = 0;
};

CustomDataKey keyOf(int i)
{
    CustomDataKey key;
    key.type = 0x100;
    key.name = "unit" + std::to_string(i);
    return key;
}

TEST(custom_data_threads, AudioReportsWhileBlocksAndClientsAreAdded)
{
    constexpr int kBlocks = 200;
    constexpr int kClients = 40;
    CustomDataProvider provider;
    std::array<CountingClient, kClients> clients;
    std::array<std::atomic<CustomData*>, kBlocks> handedOver{};
    std::atomic<bool> done{false};
    // The audio side's passes over the blocks: the set-up side waits for whole passes
    // now and then, so the two take turns on one core as well as run at once on many.
    std::atomic<uint64_t> passes{0};
    auto awaitPass = [&passes] {
        const uint64_t seen = passes.load(std::memory_order_acquire);
        while (passes.load(std::memory_order_acquire) < seen + 2)
            std::this_thread::yield();
    };

    // The first block exists before the audio side starts, as a built unit's would.
    handedOver[0].store(provider.getCustomData(&clients[0], keyOf(0)), std::memory_order_release);

    std::thread audio([&] {
        CountingClient self;
        while (!done.load(std::memory_order_acquire)) {
            for (auto& slot : handedOver)
                if (CustomData* block = slot.load(std::memory_order_acquire))
                    provider.notifyClients(&self, block, 2, 1);
            passes.fetch_add(1, std::memory_order_release);
        }
    });

    CountingView view;
    awaitPass();
    for (int i = 1; i < kBlocks; ++i) {
        CustomData* block = provider.getCustomData(&clients[i % kClients], keyOf(i));
        handedOver[i].store(block, std::memory_order_release);
        // More clients join blocks the audio side is already reporting on.
        provider.getCustomData(&clients[(i * 7) % kClients], keyOf(i / 2));
        if (i % 16 == 0) {
            provider.flushPendingToView(&view, makeDataId(2, 0, 152));
            awaitPass();
        }
    }
    awaitPass();
    done.store(true, std::memory_order_release);
    audio.join();

    EXPECT_GT(clients[0].calls.load(), 0);
    // One more report reaches each client of the block once.
    int before = 0;
    for (auto& c : clients)
        before += c.calls.load();
    provider.notifyClients(nullptr, handedOver[0].load(), 2, 0);
    int after = 0;
    for (auto& c : clients)
        after += c.calls.load();
    EXPECT_EQ(after - before, 2); // clients 0 and 7 (joined at i = 1)
}

} // namespace
