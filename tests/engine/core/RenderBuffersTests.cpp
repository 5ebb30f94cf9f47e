/*
 * Checks that RenderBuffers only ever grows, that a refused request changes nothing, and that
 * layouts are not shared with copies.
 */
#include "RenderBuffers.h"

#include <gtest/gtest.h>

using tessiv::Vexa::RenderBuffers;

TEST(RenderBuffers, GrowsToTheLargestRequestInEachDimension)
{
    RenderBuffers buffers;
    EXPECT_EQ(buffers.current(), nullptr);
    ASSERT_TRUE(buffers.reserve(2, 512 * 4));
    const RenderBuffers::Layout* first = buffers.current();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->fits(2, 2048));
    EXPECT_FALSE(first->fits(3, 2048));

    // A smaller request keeps the layout the audio thread may be using.
    ASSERT_TRUE(buffers.reserve(1, 256));
    EXPECT_EQ(buffers.current(), first);

    // Each dimension keeps its own maximum: 2 x 2048 followed by 6 x 1024 gives 6 x 2048.
    ASSERT_TRUE(buffers.reserve(6, 1024));
    const RenderBuffers::Layout* grown = buffers.current();
    ASSERT_NE(grown, first);
    EXPECT_EQ(grown->channels, 6u);
    EXPECT_EQ(grown->frames, 2048u);
    // The outgrown layout stays writable for a block still in flight (ASan checks).
    first->channel(1)[2047] = 1.0;
    grown->channel(5)[2047] = 1.0;
    // Six channels have indexes 0 to 5, so 6 gives null; neighbouring channels lie exactly one
    // frame count apart.
    EXPECT_EQ(grown->channel(6), nullptr);
    EXPECT_EQ(grown->channel(1) + 2048, grown->channel(2));
}

TEST(RenderBuffers, OutOfRangeRequestsKeepTheLayout)
{
    RenderBuffers buffers;
    ASSERT_TRUE(buffers.reserve(2, 64));
    const RenderBuffers::Layout* kept = buffers.current();
    // Each pair breaks one limit: no channels, 33 channels, no frames, or 2^25 frames.
    for (auto [channels, frames] : {std::pair{0u, 64u}, {33u, 64u}, {2u, 0u}, {2u, 1u << 25}})
        EXPECT_FALSE(buffers.reserve(channels, frames)) << channels << " x " << frames;
    EXPECT_EQ(buffers.current(), kept);
}

TEST(RenderBuffers, ACopyHasNoneOfItsOwn)
{
    RenderBuffers buffers;
    ASSERT_TRUE(buffers.reserve(2, 64));
    RenderBuffers copy(buffers);
    EXPECT_EQ(copy.current(), nullptr);
    // Assignment does not take over the source's layout either.
    copy = buffers;
    EXPECT_EQ(copy.current(), nullptr);
}
