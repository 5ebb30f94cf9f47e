#include <TVK/MidiText.h>

#include <cmath>
#include <cstdio>

void midiMessageToText(char* buffer, std::size_t size, const unsigned char* message, bool zeroBasedChannels)
{
    if (!buffer || size <= 31)
        return;
    buffer[size - 1] = 0;
    const std::size_t room = size - 1;

    const unsigned status = message[0];
    const unsigned data1 = message[1] & 0x7F;
    const unsigned data2 = message[2] & 0x7F;
    const int channel = int(status & 0x0F) + (zeroBasedChannels ? 0 : 1);

    switch (status & 0xF0) {
    case 0x80:
        std::snprintf(buffer, room, "Chn: %2d Note Off(%3u): %3u", channel, data1, data2);
        break;
    case 0x90:
        if (data2 == 0)
            std::snprintf(buffer, room, "Chn: %2d Note Off(%3u): %3u", channel, data1, 0u);
        else
            std::snprintf(buffer, room, "Chn: %2d Note On (%3u): %3u", channel, data1, data2);
        break;
    case 0xA0:
        std::snprintf(buffer, room, "Chn: %2d Aftertouch(%3u): %3u", channel, data1, data2);
        break;
    case 0xB0:
        std::snprintf(buffer, room, "Chn: %2d CC(%3u): %3u", channel, data1, data2);
        break;
    case 0xC0:
        std::snprintf(buffer, room, "Chn: %2d Program(%3u)", channel, data1);
        break;
    case 0xD0:
        std::snprintf(buffer, room, "Chn: %2d Channel Pressure: %3u", channel, data1);
        break;
    case 0xE0: {
        // The bend takes whole data bytes, unlike the other messages.
        const int bend = int((unsigned(message[2]) * 128 | message[1]) & 0xFFFF) - 8192;
        std::snprintf(buffer, room, "Chn: %2d Pitch Bend: %4d", channel, bend);
        break;
    }
    case 0xF0:
        switch (status) {
        case 0xF1: std::snprintf(buffer, room, "MTC Qtr Frame: %3u", unsigned(message[1])); break;
        case 0xF2:
            std::snprintf(buffer, room, "Song Position Ptr: %5u", (unsigned(message[2]) * 128 | message[1]) & 0x7FFF);
            break;
        case 0xF3: std::snprintf(buffer, room, "Song Select: %3u", unsigned(message[1])); break;
        case 0xF6: std::snprintf(buffer, room, "Tune Request"); break;
        case 0xF8: std::snprintf(buffer, room, "Clock"); break;
        case 0xFA: std::snprintf(buffer, room, "Start"); break;
        case 0xFB: std::snprintf(buffer, room, "Continue"); break;
        case 0xFC: std::snprintf(buffer, room, "Stop"); break;
        case 0xFE: std::snprintf(buffer, room, "Active Sense"); break;
        case 0xFF: std::snprintf(buffer, room, "Reset"); break;
        default: break; // SysEx and undefined statuses have no line
        }
        break;
    default:
        std::snprintf(buffer, room, "????");
        break;
    }
}

std::uint16_t combineMIDI14(std::uint8_t low, std::uint8_t high)
{
    return std::uint16_t(unsigned(high) * 128 | low);
}

void splitMIDI14(unsigned int value, std::uint8_t* low, std::uint8_t* high)
{
    value &= 0x3FFF;
    *high = std::uint8_t(value / 128);
    *low = std::uint8_t(value % 128);
}

namespace {

// Low 7 bits of an already rounded value, defined for every double: magnitudes beyond
// the integer range are multiples of 128 and wrap to 0 like the infinities.
int wrap7(double rounded)
{
    if (!std::isfinite(rounded))
        return 0;
    double r = std::fmod(rounded, 128.0);
    if (r < 0)
        r += 128.0;
    return int(r);
}

} // namespace

int floatToMIDI7(float x)
{
    return wrap7(std::floor(127.0f * x + 0.5f));
}

int floatToMIDI7(double x)
{
    return wrap7(std::floor(127.0 * x + 0.5));
}

int floatToMIDI14(float x)
{
    if (std::isnan(x))
        return 8192;
    const float y = x * 8192.0f + 8192.0f;
    if (y < 0.0f)
        return 0;
    if (y > 16383.0f)
        return 0x3FFF;
    return int(std::floor(y + 0.5f)) & 0x3FFF;
}

int floatToMIDI14(double x)
{
    if (std::isnan(x))
        return 8192;
    const double y = x * 8192.0 + 8192.0;
    if (y < 0.0)
        return 0;
    if (y > 16383.0)
        return 0x3FFF;
    return int(std::floor(y + 0.5)) & 0x3FFF;
}
