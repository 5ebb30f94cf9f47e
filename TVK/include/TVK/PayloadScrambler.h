// The word scrambler of container payloads and scrambled sample data.
//
// Obfuscation only: a keystream from a small generator over the 16-byte state is
// mixed into each 32-bit word. The state advances with every word, so a buffer may
// be handled in one call or in consecutive runs with the same result. Word
// pointers need no particular alignment.
#pragma once

#include <cstddef>
#include <cstdint>

struct PayloadScramblerState {
    std::uint32_t words[4];
};
static_assert(sizeof(PayloadScramblerState) == 16, "the scrambler state is 16 bytes");

// Turns the state's present content (zeroed, or 16 bytes a file carries) into the
// starting state for one buffer.
void initPayloadScrambler(PayloadScramblerState* state);
// Undoes scramblePayloadWords for the same starting state.
void transformPayloadWords(PayloadScramblerState* state, void* words, std::size_t count);
void scramblePayloadWords(PayloadScramblerState* state, void* words, std::size_t count);
