// render must not allocate: counts allocations while the PSGs, the OPK and a socket
// with every family selected render.
#include "AllocationCounter.h"
#include "PsgTestSupport.h"
#include "ay/AYEmu.h"
#include "dcsg/DCSGEmu.h"
#include "opk/OPKEmu.h"
#include "socket/DaskellEmu.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Everything allowed to allocate (building and initializing the chips, writing registers, making
// the buffers) comes before the counter is constructed, so its count covers the rendering and the
// two chip switches at the end.
TEST(ChipAllocation, PsgOpkAndSocketRenderWithoutAllocating)
{
    std::vector<std::unique_ptr<ChipEmu>> chips;
    chips.push_back(std::make_unique<AYEmu>(1));
    chips.push_back(std::make_unique<AY8930Emu>(1));
    chips.push_back(std::make_unique<DCSG_Emu>(1, 4));
    chips.push_back(std::make_unique<OPK_Emu>(1));
    auto socket = std::make_unique<Daskell_emu>();
    Daskell_emu* s = socket.get();
    chips.push_back(std::move(socket));
    for (auto& c : chips)
        c->initialize(512, nullptr, 0);
    chiptest::write(*chips[0], {{7, 0x30}, {8, 0x10}, {9, 15}, {0, 9}, {6, 3}, {13, 10}});
    chiptest::write(*chips[1], {{13, 0xA0}, {7, 0x30}, {8, 0x20}, {9, 31}, {0, 9}, {6, 3}});
    chiptest::write(*chips[2], {{0, 0x81}, {0, 0x90}, {0, 0xE4}, {0, 0xF0}});
    chiptest::write(*chips[3], {{0x70, 0x60}, {0x22, 0}, {0x32, 0xF0}, {0x52, 0x90}, {0x12, 0x81}});
    // These four selections add up instead of replacing each other, so the socket renders several
    // families at once; OPL2 and OPK get their turn later.
    for (float v : {3.0f, 14.0f, 30.0f, -1.0f})
        s->setParam(12, v);
    s->writeRegister(0x20, 0x19, 0);
    s->writeRegister(8, 15, 4);

    chiptest::Buffers b(5000);
    tessiv::test::AllocationCounter allocations;
    for (auto& c : chips) {
        for (size_t n : {1, 16, 512, 4096})  // 4096 renders in chunks
            c->render(b.ptr, n);
        int16_t pcm[64];
        // One array serves as both outputs, since the samples are not looked at.
        c->renderInt16(pcm, pcm, 64);
    }
    // This runs while the counter is live, so switching chips must not allocate either.
    s->setParam(12, 10.0f);  // OPL2 with its held samples
    s->render(b.ptr, 1000);
    s->setParam(12, 59.0f);
    s->render(b.ptr, 1000);
    EXPECT_EQ(allocations.count(), 0u);
}

} // namespace
