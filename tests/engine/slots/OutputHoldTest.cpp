// The hold on sound leaving a slot or the engine: nothing past +24 dB over full scale,
// nothing that is not a finite number, and one line an episode.
#include "OutputHold.h"

#include <LogCapture.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using tessiv::Vexa::kOutputCeiling;
using tessiv::Vexa::OutputHold;

namespace {
constexpr float kHeldNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kHeldInf = std::numeric_limits<float>::infinity();
constexpr double kHoldRate = 48000.0;

// Holds the pair once and gives it back, left then right.
std::vector<float> holdPair(OutputHold& hold, std::vector<float> left, std::vector<float> right)
{
    float* planes[2] = {left.data(), right.data()};
    EXPECT_FALSE(hold.hold(planes, 2, int(left.size()), kHoldRate));
    left.insert(left.end(), right.begin(), right.end());
    return left;
}
} // namespace

// A NaN as the first, the last or the only loud sample, infinities of both signs and
// loud samples beside them: each comes out finite and within the ceiling, in place.
TEST(OutputHold, HoldsEveryKindOfSampleThatIsNotMusic)
{
    struct Case {
        const char* what;
        std::vector<float> left, right, want;
    };
    const float c = kOutputCeiling;
    const std::vector<Case> cases = {
        {"a NaN first", {kHeldNaN, 0.5f}, {0.25f, -0.25f}, {0.0f, 0.5f, 0.25f, -0.25f}},
        {"a NaN behind a loud sample", {100.0f, kHeldNaN}, {0.0f, 0.0f}, {c, 0.0f, 0.0f, 0.0f}},
        {"a NaN in the right channel only", {0.5f, 0.5f}, {0.5f, -kHeldNaN}, {0.5f, 0.5f, 0.5f, 0.0f}},
        {"infinities", {kHeldInf, -kHeldInf}, {1.0f, -1.0f}, {0.0f, 0.0f, 1.0f, -1.0f}},
        {"loud both ways", {-1e30f, 16.0f}, {c, -c}, {-c, c, c, -c}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        OutputHold hold;
        EXPECT_EQ(holdPair(hold, k.left, k.right), k.want);
        EXPECT_TRUE(hold.open());
    }
    OutputHold quiet;
    EXPECT_EQ(holdPair(quiet, {c, -c}, {0.0f, 1.0f}), (std::vector<float>{c, -c, 0.0f, 1.0f})) << "at the ceiling";
    EXPECT_FALSE(quiet.open());
}

// One line an episode, when a second has passed below the ceiling (or when the owner
// asks): it counts the blocks, names the loudest finite sample and the silenced ones.
TEST(OutputHold, TellsOneLineAnEpisode)
{
    tessiv::test::LogCapture log;
    OutputHold hold;
    constexpr int kHoldFrames = 480;
    std::vector<float> left(kHoldFrames, 0.1f), right(kHoldFrames, 0.1f);
    float* planes[2] = {left.data(), right.data()};
    int due = 0;
    for (int block = 0; block < 300; ++block) {
        std::fill(left.begin(), left.end(), 0.1f);
        if (block < 3)
            left[7] = block == 1 ? 40.0f : 20.0f;
        if (block == 2)
            right[9] = kHeldNaN;
        if (hold.hold(planes, 2, kHoldFrames, kHoldRate)) {
            ++due;
            hold.tell("the test's output");
        }
    }
    EXPECT_EQ(due, 1) << "a second below the ceiling ends the episode once";
    EXPECT_EQ(log.count("W:"), 1) << log.text();
    EXPECT_EQ(log.count("the test's output: its output went past the ceiling of +24 dB over full scale in 3 blocks, "
                        "peaking at 40, with 1 sample not a finite number, made silent, and was held to it"),
              1)
        << log.text();

    // Held and never quiet: the owner's tell() closes it; then nothing is open.
    left[0] = kHeldNaN;
    EXPECT_FALSE(hold.hold(planes, 2, kHoldFrames, kHoldRate));
    hold.tell("the owner");
    hold.tell("the owner");
    EXPECT_EQ(log.count("the owner: its output went past the ceiling of +24 dB over full scale in 1 block, with 1 "
                        "sample not a finite number, made silent"),
              1)
        << log.text();
    EXPECT_EQ(log.count("W:"), 2);
}
