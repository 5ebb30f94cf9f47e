// Threads the slot meets in a host: parameter queries from the host's threads and
// send changes from the user-interface thread, each racing the slot's own work.
// Meant to run clean under ThreadSanitizer as well as AddressSanitizer.
#include "SlotTestSupport.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace tessiv::Vexa;
using tessiv::test::Block;
using tessiv::test::SlotCase;

namespace {

using SlotThreads = SlotCase;

TEST_F(SlotThreads, HostParameterQueriesDuringLoadsSeeWholeTables)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread host([&] {
        while (!stop.load()) {
            // What opcodes 35 and 37 do: map, copy the name. (Values are written by the
            // graph with plain stores, so the value read of opcode 16 is left out here.)
            if (const ParameterInfo* info = slot->hostParameterInfo(0)) {
                const char* name = info->name;
                char copy[64] = {};
                if (name)
                    std::strncpy(copy, name, sizeof copy - 1);
                EXPECT_TRUE(copy[0] == 0 || std::strcmp(copy, "Level") == 0) << copy;
            }
            uint16_t internal;
            (void)slot->hostToInternalParameter(4, internal);
            reads.fetch_add(1);
        }
    });
    for (int i = 0; i < 30; ++i) {
        if (i % 3 == 2)
            slot->empty(nullptr);
        else
            EXPECT_TRUE(load(*slot, i % 3 ? "Second" : "Minimal", 1009));
    }
    ASSERT_TRUE(tessiv::test::eventually([&] { return reads.load() > 100; }));
    stop = true;
    host.join();
}

TEST_F(SlotThreads, SendChangesFromTheInterfaceReachTheAudioThread)
{
    auto slot = makeSlot();
    std::atomic<bool> done{false};
    std::thread ui([&] {
        for (int i = 0; i < 2000; ++i) {
            slot->setSetting(uint16_t(8 + i % 3), float(i % 7) / 7.0f, 44100.0);
            slot->setSetting(SettingMute, i % 5 == 0 ? 1.0f : 0.0f, 44100.0);
        }
        slot->setSetting(8, 0.5f, 44100.0);
        slot->setSetting(SettingMute, 0.0f, 44100.0);
        done = true;
    });
    Block block;
    while (!done.load()) {
        block.fillOnes();
        slot->mixToBus(block.left, block.right, block.busLeft, block.busRight, Block::kFrames, 8);
    }
    ui.join();
    // The last change arrives with the next block and settles after the fade.
    for (int b = 0; b < 10; ++b) {
        block.fillOnes();
        slot->mixToBus(block.left, block.right, block.busLeft, block.busRight, Block::kFrames, 8);
    }
    EXPECT_NEAR(block.busLeft[Block::kFrames - 1], 0.5, 1e-5);
}

} // namespace
