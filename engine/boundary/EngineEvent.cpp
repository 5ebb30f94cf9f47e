#include "EngineEvent.h"

#include <array>

namespace {
// Decoding is table lookups only: it runs for every incoming event on the audio thread.
// Entries above 127 exceed 1.0 on purpose: raw bytes from outside may be unmasked.
constexpr std::array<float, 256> makeMidi7()
{
    std::array<float, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<float>(i) / 127.0f;
    return t;
}
constexpr std::array<float, 16384> makeBend()
{
    std::array<float, 16384> t{};
    for (int i = 0; i < 16384; ++i)
        t[i] = static_cast<float>(i - 8192) / 8192.0f;
    return t;
}
constexpr auto kMidi7 = makeMidi7();
constexpr auto kBend = makeBend();
} // namespace

void EngineEvent::decodeMIDI()
{
    channel = static_cast<uint16_t>(status & 0x0F);
    type = status & 0xF0;
    if (type == ChannelPressure) {
        type = Controller;
        number = 129;
        value = kMidi7[data1];
        annex = 0.0f;
    } else if (type == PitchBend) {
        number = 128;
        value = kBend[((data2 & 0x7F) << 7) | (data1 & 0x7F)];
    } else {
        number = data1;
        value = kMidi7[data2];
    }
}
