// Counts heap allocations while render runs: the audio path must allocate nothing.
#include "AllocationCounter.h"
#include "ChipTestSupport.h"
#include "OPLLEmu.h"

#include <gtest/gtest.h>

namespace {

TEST(OPLLAllocation, RenderAllocatesNothing)
{
    using namespace chiptest;
    OPLL_Emu emu(0);
    emu.initialize(256, nullptr, 0);
    for (uint16_t c = 0; c < 9; ++c)
        write(emu, {{static_cast<uint16_t>(0x30 + c), 0x10}, {static_cast<uint16_t>(0x10 + c), 0x80},
                    {static_cast<uint16_t>(0x20 + c), 0x19}});
    Buffers b(5000);
    tessiv::test::AllocationCounter allocations;
    for (size_t n : {1, 18, 512, 4096}) {
        emu.render(b.ptr, n);
        emu.writeRegister(0x0E, n == 512 ? 0x3F : 0x00, 0);
    }
    emu.render(b.ptr, 5000);
    EXPECT_EQ(allocations.count(), 0u);
}

} // namespace
