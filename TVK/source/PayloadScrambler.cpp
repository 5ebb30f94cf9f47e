// Keystream: xorshift128 over the four state words. Each word is scrambled as
// (word ^ k) + rotl(k, 7) with the next key k, which the transform reverses.
#include <TVK/PayloadScrambler.h>

#include <cstring>

namespace {

constexpr std::uint32_t kSeed[4] = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au};

std::uint32_t mix(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

std::uint32_t nextKey(PayloadScramblerState* state)
{
    std::uint32_t* s = state->words;
    std::uint32_t t = s[3];
    const std::uint32_t first = s[0];
    s[3] = s[2];
    s[2] = s[1];
    s[1] = first;
    t ^= t << 11;
    t ^= t >> 8;
    s[0] = t ^ first ^ (first >> 19);
    return s[0];
}

// Words are copied in and out, so any alignment of the caller's data is fine.
template <typename Step>
void forEachWord(PayloadScramblerState* state, void* words, std::size_t count, Step step)
{
    if (!state || !words)
        return;
    auto* bytes = static_cast<unsigned char*>(words);
    for (std::size_t i = 0; i < count; ++i, bytes += 4) {
        std::uint32_t word;
        std::memcpy(&word, bytes, 4);
        word = step(word, nextKey(state));
        std::memcpy(bytes, &word, 4);
    }
}

} // namespace

void initPayloadScrambler(PayloadScramblerState* state)
{
    if (!state)
        return;
    std::uint32_t* s = state->words;
    std::uint32_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        s[i] = mix(s[i] ^ kSeed[i] ^ carry);
        carry = s[i];
    }
    // xorshift never leaves the all-zero state.
    if ((s[0] | s[1] | s[2] | s[3]) == 0)
        s[0] = kSeed[0];
}

void transformPayloadWords(PayloadScramblerState* state, void* words, std::size_t count)
{
    forEachWord(state, words, count,
                [](std::uint32_t w, std::uint32_t k) { return (w - rotl(k, 7)) ^ k; });
}

void scramblePayloadWords(PayloadScramblerState* state, void* words, std::size_t count)
{
    forEachWord(state, words, count,
                [](std::uint32_t w, std::uint32_t k) { return (w ^ k) + rotl(k, 7); });
}
