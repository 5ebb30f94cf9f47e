// Counts heap allocations made while a program renders: the render path must make none.
#include "AllocationCounter.h"
#include "GraphFixture.h"

#include <cmath>


using namespace tessiv;
using namespace tessiv::test;

TEST_F(GraphTest, TenElementProgramRendersWithoutAllocating)
{
    // Input, eight units of every built-in family plus plug-in units, Output.
    ProgramBuilder p;
    p.element(0, "*Input", 0, 2)
        .element(1, "*StereoGain", 2, 2, -3.0, 1)
        .element(2, "*com.Tessiv.Pan.Stereo", 2, 2, 0.0, 2)
        .element(3, "*StereoMixer", 2, 2, 0.0, 3)
        .element(4, "*MonoMixer", 2, 2)
        .element(5, "*test.gain", 2, 2, 0.0, 5)
        .element(6, "*test.latency")
        .element(7, "*StereoGain", 2, 2, 2.0, 8)
        .element(8, "*com.Tessiv.Pan.Stereo", 2, 2, 0.0, 9)
        .element(9, "*Output");
    for (int i = 0; i < 9; ++i)
        p.stereo(i, i + 1);
    p.program.modeOffset = 100;
    ASSERT_TRUE(build(p.program));

    std::vector<float> l(kBlock, 0.25f), r(kBlock, -0.25f);
    float* audio[2] = {l.data(), r.data()};
    EngineEventList out;
    out.reserve(256);
    std::vector<EngineEventList> inputs(4);
    inputs[1] = {EngineEvent::parameter(2, 0.1f), EngineEvent::parameter(3, 0.7f)};
    inputs[2] = {EngineEvent::parameter(106, 2.0f), EngineEvent::parameter(9, 0.9f)};
    inputs[3] = {EngineEvent::parameter(106, 0.0f), EngineEvent::parameter(5, 0.5f)};

    // The counter sees this binary's allocations at all (so a zero below means something).
    // Through a volatile pointer: an optimiser may drop a plain new/delete pair.
    AllocationCounter allocations;
    int* volatile probe = new int(1);
    delete probe;
    ASSERT_EQ(allocations.count(), 1u);

    allocations.reset();
    for (int block = 0; block < 10000; ++block) {
        out.clear();
        graph->process(inputs[block % 4], out, audio, kBlock, nullptr);
    }
    EXPECT_EQ(allocations.count(), 0u);
    EXPECT_TRUE(std::isfinite(l[0]));
}
