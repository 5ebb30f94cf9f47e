/*
 * Plays the command list of one chip against a timer that counts in frames. Each onQuantum call
 * performs what is due, notifies the receivers and returns the frames to wait until the next call,
 * or kNever. Command waits are in ticks; tick length and time scale turn them into frames, with
 * the rounding error carried along. DACStreamer adds a second countdown for samples and
 * interleaves it with the commands. After addPausedFrames has stored a remainder, the next
 * onQuantum call returns that remainder and performs nothing.
 */
#include "ChipStreamer.h"

#include <algorithm>
#include <cmath>

namespace VGM {

namespace {

// Finite waits are capped below kNever, so a very long one is not taken for no wait at all.
constexpr double kLargestInterval = static_cast<double>(tessiv::QuantumTimer::kNever - 1);

// Ticks from the command after index `from` to the list's end.
uint64_t ticksFrom(const CommandList& commands, size_t from)
{
    uint64_t sum = 0;
    CommandList::Cursor at;
    at.seek(commands, from);
    while (at.index() < commands.size())
        sum += at.next(commands).dt;
    return sum;
}

} // namespace

void ChipStreamer::setup(const ChipRecord& chip, const SongData& song, const std::vector<MediaCallback*>& receivers)
{
    // The chip record and the song's data blocks are kept by pointer and must stay in place until
    // clear or the next setup.
    m_chip = &chip;
    m_blocks = &song.dataBlocks;
    m_previousTick = m_tick;
    m_tick = chip.rate > 0 ? 1.0 / chip.rate : 1.0;
    m_elapsed = 0;
    m_carry = 0.0;
    m_paused = 0.0;
    m_pausedNever = false;
    m_receivers = receivers;
    m_at = CommandList::Cursor();
    m_loopStart = song.loopStart;
    m_loopEnd = song.loopEnd;
    // A loop body without ticks would replay itself for ever within one frame.
    if (m_loopEnd != -1) {
        // loopIndex is the last command before the loop body, so -1 makes the whole list the body.
        const int64_t body = chip.loopIndex + 1;
        if (body >= static_cast<int64_t>(chip.commands.size()) || ticksFrom(chip.commands, size_t(body)) == 0)
            m_loopEnd = -1;
    }
    detectFrameThreshold();
}

void ChipStreamer::detectFrameThreshold()
{
    m_frameThreshold = kNoThreshold;
    uint32_t largest = 0;
    for (const ChipCommand& c : m_chip->commands)
        largest = std::max(largest, c.dt);
    if (largest == 0 || m_chip->totalTicks == 0)
        return;
    uint64_t count = 0;
    uint64_t smallest = kNoThreshold;
    for (const ChipCommand& c : m_chip->commands) {
        // Picks out waits of at least half the largest. If their count times the largest exceeds
        // 90 percent of all ticks, the smallest of them becomes the threshold. With 100 waits of
        // 735 and 20 of 10, 73500 / 73700 = 0.997, so the threshold is 735.
        if (std::floor(double(c.dt) / largest + 0.5) == 1.0) {
            ++count;
            smallest = std::min<uint64_t>(smallest, c.dt);
        }
    }
    if (double(largest) * double(count) / double(m_chip->totalTicks) > 0.9)
        m_frameThreshold = smallest;
}

void ChipStreamer::setTickLength(double seconds)
{
    m_previousTick = m_tick;
    m_tick = seconds;
}

void ChipStreamer::addPausedFrames(int64_t frames)
{
    // A streamer that was never due stays so; its "remainder" is no length.
    if (frames >= kNever) {
        m_pausedNever = true;
        m_paused = 0.0;
        return;
    }
    if (frames <= 0)
        return;
    // Frames stored under an older tick length are rescaled before adding: 1000 frames become 2000
    // when the tick has doubled.
    if (m_paused > 0.0)
        m_paused *= m_tick / m_pausedTick;
    m_paused += double(frames);
    m_pausedTick = m_tick;
}

int64_t ChipStreamer::takePausedFrames()
{
    if (m_pausedNever) {
        m_pausedNever = false;
        return kNever;
    }
    if (!(m_paused > 0.0))
        return -1;
    const double frames = m_tick / m_pausedTick * m_paused;
    m_paused = 0.0;
    return frames >= kLargestInterval ? kNever - 1 : static_cast<int64_t>(frames);
}

// A result of 0 or more is the finished answer for onQuantum. -1 means a command is due, and then
// m_chip is set and its list is not empty, which the callers rely on.
int64_t ChipStreamer::answerWithoutCommand()
{
    const int64_t paused = takePausedFrames();
    if (paused >= 0)
        return paused;
    return m_chip && !m_chip->commands.empty() ? -1 : kNever;
}

int64_t ChipStreamer::toFrames(double frames)
{
    const double x = frames + m_carry;
    // Written as a negation so that NaN is caught too.
    if (!(x + 0.5 < kLargestInterval)) {
        m_carry = 0.0;
        return kNever - 1;
    }
    // Carrying the rounding error keeps long runs in time: five waits of 2.4 frames give 2, 3, 2,
    // 3 and 2, together 12 = 5 * 2.4.
    const double n = std::floor(x + 0.5);
    m_carry = x - n;
    return static_cast<int64_t>(n);
}

void ChipStreamer::notifyTime(double seconds) const
{
    for (MediaCallback* r : m_receivers)
        r->setTime(seconds);
}

void ChipStreamer::rewind()
{
    m_at = CommandList::Cursor();
    m_elapsed = 0;
    m_carry = 0.0;
    m_paused = 0.0;
    m_pausedNever = false;
}

void ChipStreamer::clear()
{
    m_chip = nullptr;
    m_blocks = nullptr;
    m_loopStart = 0;
    m_loopEnd = -1;
    rewind();
    m_frameThreshold = kNoThreshold;
}

int64_t ChipStreamer::onQuantum(double timeScale)
{
    if (const int64_t early = answerWithoutCommand(); early >= 0)
        return early;
    const CommandList& commands = m_chip->commands;
    const uint32_t id = static_cast<uint32_t>(m_chip->id);
    if (m_at.index() >= commands.size())
        m_at = CommandList::Cursor();
    const ChipCommand c = m_at.next(commands);
    if (c.kind == 'W')
        for (MediaCallback* r : m_receivers)
            r->onWrite(id, c.dt, c.port, c.reg, c.value);
    // dt is the wait that led up to this command, so it counts as elapsed now, whatever the
    // command's kind.
    m_elapsed += c.dt;
    if (c.dt >= m_frameThreshold)
        for (MediaCallback* r : m_receivers)
            r->onFrame(m_elapsed);

    if (m_at.index() == commands.size()) {
        if (m_loopEnd == -1) {
            m_at = CommandList::Cursor();
            for (MediaCallback* r : m_receivers) {
                r->onEnd(id, 0);
                r->silence(id);
            }
            notifyTime(0.0);
            // The cursor is back at the first command, so the list plays again after half a
            // second: 24000 frames at a time scale of 48000.
            return static_cast<int64_t>(timeScale * 0.5);
        }
        for (MediaCallback* r : m_receivers)
            r->onLoop(id);
        notifyTime(m_chip->rate > 0 ? double(m_loopStart) / m_chip->rate : 0.0);
        const uint64_t body = static_cast<uint64_t>(m_chip->loopIndex + 1);
        if (body < commands.size())
            m_at.seek(commands, body);
        else
            m_at = CommandList::Cursor();
    }
    // At 44100 ticks and 48000 frames per second, a wait of 735 ticks gives 800 frames.
    return toFrames(double(m_at.peek(commands).dt) * m_tick * timeScale);
}

// ---- DAC channels ----

void DACStreamer::setup(const ChipRecord& chip, const SongData& song, const std::vector<MediaCallback*>& receivers)
{
    ChipStreamer::setup(chip, song, receivers);
    // The channel restarts from its first command, so the whole list is its loop body.
    m_loopEnd = song.loopEnd != -1 && ticksFrom(chip.commands, 0) != 0 ? song.loopEnd : -1;
    resetRun();
}

// The registers are left alone, so volumes, frequency and offsets outlast a rewind.
void DACStreamer::resetRun()
{
    m_commandDue = true;
    m_playing = false;
    m_untilCommand = 0.0;
    m_untilSample = kNoSample;
    m_cursor = nullptr;
    m_position = 0;
    m_limit = 0;
}

void DACStreamer::rewind()
{
    ChipStreamer::rewind();
    resetRun();
}

void DACStreamer::clear()
{
    ChipStreamer::clear();
    resetRun();
}

void DACStreamer::writeRegister(const ChipCommand& c)
{
    const uint32_t v = c.value;
    const uint32_t p = c.port;
    // The 32-bit registers arrive in halves, upper first, because writing the upper half clears
    // the lower. A frequency of 8000 is 0x1F40: register 4 gets zeros, register 5 value 0x1F and
    // port 0x40. The bank is the other way round, with the value as its low byte.
    switch (c.reg) {
    case 0: m_source = c.value; break;
    case 2: m_bank = static_cast<uint16_t>(v | p << 8); break;
    case 3:
        m_stepSize = v;
        m_stepBase = c.port;
        break;
    case 4: m_frequency = v << 24 | p << 16; break;
    case 5:
        m_frequency = (m_frequency & 0xFFFF0000u) | v << 8 | p;
        // A frequency of 0 keeps the previous period and avoids the division.
        if (m_frequency != 0)
            m_period = 1.0 / m_frequency;
        break;
    case 6: m_leftVolume = static_cast<int16_t>(v); break;
    case 7: m_rightVolume = static_cast<int16_t>(v); break;
    case 8: m_startOffset = v << 24 | p << 16; break;
    case 9: m_startOffset = (m_startOffset & 0xFFFF0000u) | v << 8 | p; break;
    case 10: m_length = v << 24 | p << 16; break;
    case 11: m_length = (m_length & 0xFFFF0000u) | v << 8 | p; break;
    case 12: startAtOffset(c.value); break;
    case 13: startBlock(v); break;
    case 14:
        m_playing = false;
        m_position = 0;
        m_untilSample = kNoSample;
        break;
    case 15: startInBank(); break;
    default: break;
    }
}

void DACStreamer::startAtOffset(uint8_t mode)
{
    if (!m_blocks || m_blocks->empty())
        return;
    m_position = 0;
    m_mode = mode;
    // Offsets run across all blocks, and the 64-bit sum cannot wrap. For a block at 1000 with 500
    // samples, a target of 1200 leaves 300, so a length of 400 is cut to 300.
    const uint64_t target = uint64_t(m_startOffset) + m_stepBase;
    for (const DataBlock& b : *m_blocks) {
        const uint64_t start = static_cast<uint32_t>(b.start);
        const uint64_t count = b.samples.size();
        if (start <= target && target < start + count) {
            // The run never reads past the block it starts in.
            const uint64_t left = start + count - target;
            m_playing = true;
            m_limit = static_cast<uint32_t>(std::min<uint64_t>(m_length, left));
            m_cursor = b.samples.data() + (target - start);
            return;
        }
    }
    m_playing = false;
    m_cursor = nullptr;
    m_limit = 0;
}

void DACStreamer::startBlock(uint32_t index)
{
    if (!m_blocks || index >= m_blocks->size())
        return;
    const DataBlock& b = (*m_blocks)[index];
    // A volume of 0 takes the block's gain, which then stays in the register for later blocks.
    if (m_leftVolume == 0)
        m_leftVolume = b.gain;
    if (m_rightVolume == 0)
        m_rightVolume = b.gain;
    m_length = static_cast<uint32_t>(std::min<size_t>(b.samples.size(), UINT32_MAX));
    if (m_length != 0) {
        m_limit = m_length;
        m_cursor = b.samples.data();
        m_position = 0;
        m_playing = true;
    }
}

void DACStreamer::startInBank()
{
    if (!m_blocks || m_bank >= m_blocks->size())
        return;
    const DataBlock& b = (*m_blocks)[m_bank];
    // A range that overruns the block is ignored whole, and a run in progress goes on.
    if (uint64_t(m_startOffset) + m_length > b.samples.size())
        return;
    m_playing = true;
    // With this shift, a volume of 1024 passes a sample unchanged.
    m_volumeShift = 10;
    m_limit = m_length;
    m_cursor = b.samples.data() + m_startOffset;
    m_position = 0;
}

void DACStreamer::emitSample(double timeScale)
{
    if (m_position >= m_limit || !m_cursor) {
        m_playing = false;
        m_untilSample = kNoSample;
        return;
    }
    const int32_t s = m_cursor[m_position];
    // The limit counts positions, not samples: a step of 2 and a limit of 400 play 200 samples.
    m_position += m_stepSize;
    const int16_t left = static_cast<int16_t>((s * m_leftVolume) >> m_volumeShift);
    const int16_t right = static_cast<int16_t>((s * m_rightVolume) >> m_volumeShift);
    const uint32_t id = static_cast<uint32_t>(m_chip->id);
    for (MediaCallback* r : m_receivers)
        r->onDACSample(id, m_source, left, right);
    // Above the frame rate a stream still gets one sample per frame, never more.
    m_untilSample = std::max(timeScale * m_period, 1.0);
}

int64_t DACStreamer::onQuantum(double timeScale)
{
    if (const int64_t early = answerWithoutCommand(); early >= 0)
        return early;
    const CommandList& commands = m_chip->commands;
    if (m_commandDue) {
        if (m_at.index() >= commands.size())
            m_at = CommandList::Cursor();
        const ChipCommand c = m_at.next(commands);
        m_elapsed += c.dt;
        if (c.kind == 'W')
            writeRegister(c);
        // A command restarts the sample countdown, as a playing channel emits at once.
        if (m_playing)
            emitSample(timeScale);
        if (m_at.index() == commands.size()) {
            m_at = CommandList::Cursor();
            if (m_loopEnd == -1)
                return kNever;
            notifyTime(0.0);
        }
        m_untilCommand = double(m_at.peek(commands).dt) * m_tick * timeScale;
    } else {
        emitSample(timeScale);
    }
    // The shorter wait is returned and taken off the longer one. With the command 10 frames away
    // and a sample every 6, the calls return 6, then 4 for the command, with 2 left for the
    // sample. A tie goes to the command.
    const double a = m_untilCommand;
    const double b = m_untilSample;
    double t;
    if (a > b) {
        m_commandDue = false;
        m_untilSample = 0.0;
        m_untilCommand = a - b;
        t = b;
    } else {
        m_commandDue = true;
        m_untilCommand = 0.0;
        // kNoSample must survive the subtraction, or a silent channel would come to have a sample
        // due.
        m_untilSample = b >= kNoSample ? kNoSample : b - a;
        t = a;
    }
    return toFrames(t);
}

} // namespace VGM
