// The host transport of one block. The hosts fill the first 88 bytes; update()
// derives the rest. It crosses the library boundary, so its layout is fixed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct HostTimeInfo {
    double samplePosition = 0.0;
    double sampleRate = 0.0;
    double systemTimeNs = 0.0;
    double ppqPosition = 0.0;
    double tempo = 120.0;
    double barStartPosition = 0.0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    int32_t smpteOffset = 0xFFFFFF;
    int32_t smpteFrameRate = 0;
    int32_t samplesToNextClock = 0;
    uint8_t playing = 0;
    uint8_t recording = 0;
    uint8_t loopActive = 0;
    uint8_t diffFlag = 0;
    // Derived by update().
    uint8_t barStartInBlock = 0;
    uint8_t loopEndInBlock = 0;
    int16_t blockFrames = 0;
    int32_t samplesToNextBar = 0;
    double barLength = 0.0;
    double blockAdvance = 0.0;
    double lastDescribedPosition = 0.0;

    // 0 valid or not playing; 1 rate, 3 tempo, 5 numerator, 6 denominator,
    // 7 bar start after position, 9 loop end < 0, 10 loop start < 0. May clear
    // loopActive for a loop that cannot be honoured.
    int validate();
    // One description line of a check code; true when the code is 0.
    bool describe(int code, std::string& text);
    // Derives the per-block values; false (and, unless bit 0 of flags, a
    // description in text) when the record does not validate.
    bool update(int16_t frames, std::string* text, uint32_t flags, double rate);
};

static_assert(sizeof(HostTimeInfo) == 120, "HostTimeInfo is a 120-byte wire record");
static_assert(offsetof(HostTimeInfo, timeSigNumerator) == 64);
static_assert(offsetof(HostTimeInfo, playing) == 84);
static_assert(offsetof(HostTimeInfo, barStartInBlock) == 88);
static_assert(offsetof(HostTimeInfo, blockFrames) == 90);
static_assert(offsetof(HostTimeInfo, samplesToNextBar) == 92);
static_assert(offsetof(HostTimeInfo, barLength) == 96);
static_assert(offsetof(HostTimeInfo, blockAdvance) == 104);
static_assert(offsetof(HostTimeInfo, lastDescribedPosition) == 112);

struct NextBar {
    int64_t frames;
    double beatsPerSecond;
};
NextBar samplesToNextBar(double tempo, double position, double barStart, int32_t numerator, int32_t denominator,
                         double sampleRate);

struct NextBeat {
    int64_t frames;
    double exact;
};
NextBeat samplesToNextBeat(double tempo, double position, double barStart, int32_t numerator, int32_t denominator,
                           double sampleRate);
