/*
 * Derives bar and loop timing for a block from a host's position, tempo and time signature,
 * counted in quarter notes and converted to frames. update() is the entry point: it sets the bar
 * length, block size and rate, has validate() check the record, and only then computes the
 * distances and the in-block marks. The two free functions answer similar questions from plain
 * arguments, without a record and without validation, so the helpers they share tolerate bad input
 * themselves.
 */
#include "HostTimeInfo.h"

#include <cmath>
#include <cstdio>

namespace {
double barLengthOf(int32_t numerator, int32_t denominator)
{
    // 6/8 gives 3.0 quarters and 4/4 gives 4.0.
    return denominator > 0 ? numerator * 4.0 / denominator : 4.0;
}

// Quarter notes from the position to the next bar start, within one bar. fmod in
// place of stepping a bar at a time: a host position far from its bar start must not
// cost a loop per bar.
double quartersToNextBar(double position, double barStart, double length)
{
    // Written as a negated comparison so that NaN is caught as well.
    if (!(length > 0.0) || !std::isfinite(length))
        length = 4.0;
    if (barStart == position)
        return 0.0;
    double r = barStart + length - position;
    if (!std::isfinite(r))
        return 0.0;
    // The position is past the assumed bar end. With bar start 0, length 4 and position 9.5, r is
    // -5.5, the remainder -1.5, and the result 2.5, which leads to the bar at 12.
    if (r < 0.0) {
        r = std::fmod(r, length);
        if (r < 0.0)
            r += length;
    }
    // The given bar start lies ahead of the position. With bar start 8, length 4 and position 1, r
    // is 11 and becomes 3, the distance to the bar at 4.
    if (r > length) {
        r = std::fmod(r, length);
        if (r == 0.0)
            r = length;
    }
    return r;
}

int64_t framesFor(double quarters, double rate, double tempo)
{
    // A stopped record may hold tempo 0 or no rate: no next bar to count toward.
    if (!(tempo > 0.0) || !(rate > 0.0))
        return 0;
    // 2.5 quarters at 48000 Hz and 120 bpm make 60000 frames.
    const double frames = quarters * rate / (tempo / 60.0);
    if (!(frames > 0.0))
        return 0;
    // Capped because update() narrows the result to 32 bits, and converting a double too large for
    // the integer type is undefined.
    if (frames >= 2147483647.0)
        return 2147483647;
    return static_cast<int64_t>(frames);
}
} // namespace

// Returns 0 for a usable record, else the code of the first field that fails, so the order of the
// tests matters. A stopped record passes unchecked, and later arithmetic has to cope with any
// values in it.
int HostTimeInfo::validate()
{
    if (!playing)
        return 0;
    // Non-finite values are refused with the code of their field.
    if (!(sampleRate > 0.0) || !std::isfinite(sampleRate))
        return 1;
    if (!(tempo > 0.0) || !std::isfinite(tempo))
        return 3;
    if (timeSigNumerator <= 0)
        return 5;
    if (timeSigDenominator <= 0)
        return 6;
    if (!std::isfinite(ppqPosition) || !std::isfinite(barStartPosition) || barStartPosition > ppqPosition)
        return 7;
    // A position beyond the bar is accepted, but the loop is then neither checked nor switched
    // off.
    if (ppqPosition > barStartPosition + barLength)
        return 0;
    if (!loopActive)
        return 0;
    if (!(loopEnd >= 0.0) || !std::isfinite(loopEnd))
        return 9;
    if (!(loopStart >= 0.0) || !std::isfinite(loopStart))
        return 10;
    // A loop the position cannot be in is switched off in the record instead of being refused.
    if (loopStart > loopEnd || ppqPosition > loopEnd || loopStart > ppqPosition + blockAdvance)
        loopActive = 0;
    return 0;
}

bool HostTimeInfo::describe(int code, std::string& text)
{
    char line[512];
    std::snprintf(line, sizeof line,
                  "%2d ppq:%10f L:%10f D:%12f bar:%6f (%d/%d) bpm:%6f play:%d loop:%d diff:%d sr:%f sl:%5d sp:%f "
                  "ls:%f le:%f",
                  code, ppqPosition, blockAdvance, ppqPosition - lastDescribedPosition, barStartPosition,
                  timeSigNumerator, timeSigDenominator, tempo, playing, loopActive, diffFlag, sampleRate,
                  static_cast<int>(blockFrames), samplePosition, loopStart, loopEnd);
    text = line;
    // Remembered so that the next text's D field shows the distance moved since this one.
    lastDescribedPosition = ppqPosition;
    return code == 0;
}

bool HostTimeInfo::update(int16_t frames, std::string* text, uint32_t flags, double rate)
{
    // Has to precede validate(), which compares the position with the end of the bar.
    barLength = barLengthOf(timeSigNumerator, timeSigDenominator);
    blockFrames = frames;
    sampleRate = rate;
    const int code = validate();
    // On refusal, the distances and in-block marks below keep their earlier values.
    if (code != 0) {
        if (text && !(flags & 1))
            describe(code, *text);
        return false;
    }
    const double r = quartersToNextBar(ppqPosition, barStartPosition, barLength);
    samplesToNextBar = static_cast<int32_t>(framesFor(r, sampleRate, tempo));
    // Quarter notes covered by the block: 480 frames at 48000 Hz and 120 bpm give 0.02.
    blockAdvance = sampleRate > 0.0 ? tempo * (1.0 / 60.0) / sampleRate * frames : 0.0;
    if (!std::isfinite(blockAdvance))
        blockAdvance = 0.0; // a stopped record's tempo may be anything
    // Strictly greater: a bar that starts exactly at the block's end belongs to the next block.
    barStartInBlock = (barStartPosition == ppqPosition) || (ppqPosition + blockAdvance > barStartPosition + barLength);
    // Also set when the position stands exactly on the loop start.
    loopEndInBlock = loopActive && (ppqPosition == loopStart || ppqPosition + blockAdvance > loopEnd);
    return true;
}

NextBar samplesToNextBar(double tempo, double position, double barStart, int32_t numerator, int32_t denominator,
                         double sampleRate)
{
    const double r = quartersToNextBar(position, barStart, barLengthOf(numerator, denominator));
    return {framesFor(r, sampleRate, tempo), tempo / 60.0};
}

NextBeat samplesToNextBeat(double tempo, double position, double barStart, int32_t numerator, int32_t denominator,
                           double sampleRate)
{
    double length = barLengthOf(numerator, denominator);
    if (!(length > 0.0))
        length = 4.0;
    // The next whole quarter, or the bar's end if that is nearer. In 7/8 from bar start 0,
    // position 3.25 aims at 3.5, not 4; at 48000 Hz and 120 bpm that is 6000 frames.
    const double target = std::fmin(std::ceil(position), barStart + length);
    const double exact = (target - position) * sampleRate / (tempo / 60.0);
    // NaN and negative distances give 0 frames and huge ones the cap, while the second value is
    // passed on unclamped.
    return {exact > 0.0 ? (exact >= 2147483647.0 ? 2147483647 : static_cast<int64_t>(exact)) : 0, exact};
}
