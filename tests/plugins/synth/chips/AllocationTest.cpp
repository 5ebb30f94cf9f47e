// Counts heap allocations while render runs: the audio path must allocate nothing.
#include "ChipTestSupport.h"
#include "OPLLEmu.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<bool> g_counting {false};
std::atomic<long> g_allocations {0};

void* counted(std::size_t n)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new(std::size_t n) { return counted(n); }
void* operator new[](std::size_t n) { return counted(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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
    g_allocations = 0;
    g_counting = true;
    for (size_t n : {1, 18, 512, 4096}) {
        emu.render(b.ptr, n);
        emu.writeRegister(0x0E, n == 512 ? 0x3F : 0x00, 0);
    }
    emu.render(b.ptr, 5000);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

} // namespace
