#include <TVK/PayloadScrambler.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace {

PayloadScramblerState freshState()
{
    PayloadScramblerState state{};
    initPayloadScrambler(&state);
    return state;
}

std::vector<std::uint32_t> counting(std::size_t n)
{
    std::vector<std::uint32_t> words(n);
    std::iota(words.begin(), words.end(), 0u);
    return words;
}

TEST(PayloadScrambler, TransformUndoesScrambleForAnyCount)
{
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 17, 1000}) {
        const std::vector<std::uint32_t> original = counting(n);
        std::vector<std::uint32_t> words = original;
        PayloadScramblerState a = freshState();
        scramblePayloadWords(&a, words.data(), n);
        const std::vector<std::uint32_t> scrambled = words;
        if (n > 1) {
            EXPECT_NE(scrambled, original) << n;
        }
        PayloadScramblerState b = freshState();
        transformPayloadWords(&b, words.data(), n);
        EXPECT_EQ(words, original) << n;
        // The two directions are different steps, not one self-inverse step.
        if (n > 1) {
            PayloadScramblerState c = freshState();
            transformPayloadWords(&c, words.data(), n);
            EXPECT_NE(words, scrambled) << n;
        }
    }
}

TEST(PayloadScrambler, SplitCallsContinueTheStream)
{
    std::vector<std::uint32_t> whole = counting(100);
    std::vector<std::uint32_t> split = whole;
    PayloadScramblerState a = freshState();
    scramblePayloadWords(&a, whole.data(), whole.size());
    PayloadScramblerState b = freshState();
    scramblePayloadWords(&b, split.data(), 1);
    scramblePayloadWords(&b, split.data() + 1, 0);
    scramblePayloadWords(&b, split.data() + 1, 38);
    scramblePayloadWords(&b, split.data() + 39, 61);
    EXPECT_EQ(split, whole);
}

TEST(PayloadScrambler, StartingStateMatters)
{
    PayloadScramblerState zero = freshState();
    PayloadScramblerState again = freshState();
    EXPECT_EQ(std::memcmp(&zero, &again, sizeof(zero)), 0);

    // 16 bytes a file carries, and the same with one bit changed.
    PayloadScramblerState carried{{1, 2, 3, 4}};
    PayloadScramblerState flipped{{1, 2, 3, 5}};
    initPayloadScrambler(&carried);
    initPayloadScrambler(&flipped);
    std::vector<std::uint32_t> x = counting(8), y = x, z = x;
    scramblePayloadWords(&zero, x.data(), 8);
    scramblePayloadWords(&carried, y.data(), 8);
    scramblePayloadWords(&flipped, z.data(), 8);
    EXPECT_NE(x, y);
    EXPECT_NE(y, z);
}

TEST(PayloadScrambler, AnyAlignment)
{
    alignas(4) unsigned char bytes[4 * 9 + 1];
    for (std::size_t i = 0; i < sizeof(bytes); ++i)
        bytes[i] = static_cast<unsigned char>(i);
    unsigned char copy[sizeof(bytes)];
    std::memcpy(copy, bytes, sizeof(bytes));
    PayloadScramblerState a = freshState();
    scramblePayloadWords(&a, bytes + 1, 9);
    EXPECT_EQ(bytes[0], copy[0]);
    PayloadScramblerState b = freshState();
    transformPayloadWords(&b, bytes + 1, 9);
    EXPECT_EQ(std::memcmp(bytes, copy, sizeof(bytes)), 0);
}

// Scrambled containers already on disk must stay readable: the stream of a fresh
// state is fixed.
TEST(PayloadScrambler, StreamOfAFreshStateIsStable)
{
    std::uint32_t words[4] = {0, 0, 0, 0};
    PayloadScramblerState state = freshState();
    scramblePayloadWords(&state, words, 4);
    const std::uint32_t expected[4] = {0xA3EC1D0Du, 0xE883E112u, 0xDD5F328Au, 0xE49C0A89u};
    EXPECT_EQ(std::memcmp(words, expected, sizeof(words)), 0)
        << std::hex << words[0] << " " << words[1] << " " << words[2] << " " << words[3];
}

} // namespace
