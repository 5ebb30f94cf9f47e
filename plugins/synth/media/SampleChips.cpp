/*
 * Turns register writes for three kinds of sample chip into commands on DAC channels, whose ids
 * count up from kFirstDACChannel. What must outlast a single write, such as addresses, a
 * half-received command or the playing flag, is kept in song.sampleChips. Each command takes the
 * ticks pending for its channel, so the first of a burst carries the wait and the rest follow at
 * 0. createDACChannels belongs before the writes, because adding a record replaces the one there,
 * along with its commands.
 */
#include "SongModel.h"

#include <cmath>
#include <string>

namespace VGM {

namespace {

constexpr uint8_t kSourceSegaPCM = 0xC0;
constexpr uint8_t kSourceOKIM6295 = 0xB8;
// Indexed by the low nibble of the second command byte; nibbles 8 to 15 share the last value, so
// no nibble runs past the table.
const uint8_t kOkiAttenuation[16] = {128, 96, 64, 48, 32, 24, 16, 12, 8, 8, 8, 8, 8, 8, 8, 8};

void write(VGMX& song, PendingDeltas& pending, int32_t id, uint8_t reg, uint8_t value, uint8_t port = 0)
{
    song.addCommand(id, pending, value, port, reg, 'W');
}

// A 32-bit figure through a register pair: high half first, which clears the low half.
void writeWide(VGMX& song, PendingDeltas& pending, int32_t id, uint8_t highReg, uint32_t v)
{
    // Within each half the value byte is the upper one and the port byte the lower: 0x00012345
    // goes out as 00 and 01, then 23 and 45.
    write(song, pending, id, highReg, uint8_t(v >> 24), uint8_t(v >> 16));
    write(song, pending, id, highReg + 1, uint8_t(v >> 8), uint8_t(v));
}

} // namespace

void createDACChannels(VGMX& song, uint32_t clock, int count, const std::string& alias, int32_t extra)
{
    for (int i = 0; i < count; ++i) {
        ChipRecord r;
        r.id = kFirstDACChannel + i;
        r.name = "DAC";
        r.alias = alias;
        r.clock = clock;
        r.reserved = extra;
        song.addChip(r, true);
    }
}

// Returns false before writing anything when the range is empty, so the channel's pending ticks
// stay for its next command. The end lies on a 256-byte page: endHigh 0x12 gives 0x1300, and with
// startAddress 0x1000 the length is 0x300.
bool segaPCMStart(VGMX& song, PendingDeltas& pending, int channel)
{
    const SegaPCMChannel& c = song.sampleChips.segaPCM[channel & 0x0F];
    const int32_t id = kFirstDACChannel + (channel & 0x0F);
    const int32_t endPosition = ((c.endHigh + 1) * 256) & 0xFFFF;
    const int32_t begin = c.bank + c.startAddress;
    if (begin >= c.bank + endPosition)
        return false;
    writeWide(song, pending, id, 8, static_cast<uint32_t>(begin));
    writeWide(song, pending, id, 10, static_cast<uint32_t>(endPosition - c.startAddress));
    write(song, pending, id, 0, kSourceSegaPCM);
    write(song, pending, id, 2, 0);
    write(song, pending, id, 12, c.control & 0x02);
    return true;
}

void segaPCMWrite(VGMX& song, uint32_t clock, PendingDeltas& pending, uint16_t address, uint8_t data)
{
    // Bits 3 to 6 pick the channel, bits 0 to 2 and bit 7 the register: 0x8E is register 0x86 of
    // channel 1.
    const int channel = (address >> 3) & 0x0F;
    const int32_t id = kFirstDACChannel + channel;
    SegaPCMChannel& c = song.sampleChips.segaPCM[channel];
    switch (address & 0x87) {
    case 0x02: write(song, pending, id, 6, data & 0x7F); break;
    case 0x03: write(song, pending, id, 7, data & 0x7F); break;
    case 0x04: c.loopAddress = (c.loopAddress & 0xFF00) | data; break;
    case 0x05: c.loopAddress = (c.loopAddress & 0x00FF) | data << 8; break;
    case 0x06: {
        // A new end restarts a playing channel with the new length; writing the same value again
        // must not restart it.
        const bool changed = c.endHigh != data;
        c.endHigh = data;
        if (c.playing && changed)
            segaPCMStart(song, pending, channel);
        break;
    }
    case 0x07:
        // The rate is clock / 128 scaled by data / 256 and rounded: a clock of 4000000 with data
        // 0x80 gives 15625.
        writeWide(song, pending, id, 4,
                  static_cast<uint32_t>(std::floor(clock * (1.0 / 128) * (data * (1.0 / 256)) + 0.5)));
        break;
    case 0x84:
    case 0x85: {
        const int32_t before = c.startAddress;
        // Address bit 0 selects the high byte, and the other byte is kept: 0x1234 with 0x56
        // written at 0x85 becomes 0x5634.
        c.startAddress = (address & 1) ? (before & 0x00FF) | data << 8 : (before & 0xFF00) | data;
        if (c.playing && c.startAddress != before)
            segaPCMStart(song, pending, channel);
        break;
    }
    case 0x86: {
        const uint8_t previous = c.control;
        // Bank and control are stored before the start below, which reads both from the channel.
        c.bank = (data & song.sampleChips.segaPCMBankMask) << song.sampleChips.segaPCMBankShift;
        c.control = data;
        if (!(data & 1)) {
            c.playing = segaPCMStart(song, pending, channel);
        } else if ((previous & 1) && c.playing) {
            write(song, pending, id, 14, 0);
            c.playing = false;
        }
        break;
    }
    default: break;
    }
}

void okim6295Write(VGMX& song, uint32_t clock, PendingDeltas& pending, uint8_t address, uint8_t data)
{
    if (address & 0x7F)
        return;
    int32_t& pendingByte = song.sampleChips.okiPending;
    // A negative okiPending means no phrase is waiting. A byte with bit 7 set is held without
    // writing a command, and the next byte completes it.
    if (pendingByte < 0) {
        if (data & 0x80)
            pendingByte = data;
        else
            write(song, pending, kFirstDACChannel, 14, 0);
        return;
    }
    const int32_t id = kFirstDACChannel + (data >> 4);
    const size_t chip = (address & 0x80) ? 1 : 0;
    OkiPhrase phrase{};
    // The index drops the marker bit, so 0x83 is phrase 3. A chip without a ROM entry keeps the
    // default phrase.
    if (chip < song.okiRoms.size())
        phrase = song.okiRoms[chip].phrases[pendingByte & 0x7F];
    // Bit 31 of the clock selects the divisor and is masked off the frequency: 1056000 gives 8000
    // with the bit set and 6400 without it.
    const int32_t rate = static_cast<int32_t>(
        static_cast<float>(clock & 0x3FFFFFFF) / ((clock & 0x80000000u) ? 132.0f : 165.0f) + 0.5f);
    write(song, pending, id, 0, kSourceOKIM6295);
    // The port byte carries the block index's high byte: ROMs may follow 256 other blocks.
    write(song, pending, id, 2, uint8_t(phrase.blockIndex), uint8_t(phrase.blockIndex >> 8));
    writeWide(song, pending, id, 4, static_cast<uint32_t>(rate));
    writeWide(song, pending, id, 8, static_cast<uint32_t>(phrase.sampleOffset));
    writeWide(song, pending, id, 10, static_cast<uint32_t>(phrase.sampleCount));
    write(song, pending, id, 6, kOkiAttenuation[data & 0x0F]);
    write(song, pending, id, 7, kOkiAttenuation[data & 0x0F]);
    write(song, pending, id, 15, 0);
    // Back to idle, so the next byte is read as the first of a new command.
    pendingByte = -1;
}

void pwmWrite(VGMX& song, PendingDeltas& pending, uint8_t address, uint8_t data)
{
    SampleChipState& s = song.sampleChips;
    if (address > 0x4F) {
        ++s.pwmUndefinedWrites;
        return;
    }
    const int reg = address >> 4;
    // The address carries the register in its high nibble and the top four bits of a 12-bit value
    // in its low one: address 0x14 with data 0x01 sets register 1 to 0x401, or 1025. At a clock of
    // 22528000 that gives a rate of 22000.
    const int value = ((address & 0x0F) << 8) | data;
    if (reg != 1)
        return;
    s.pwmCycle = static_cast<int16_t>(value);
    const int cycle = value == 0 ? 4095 : value;
    // Cycle 1 would divide by zero: silence.
    const uint32_t rate = cycle == 1 ? 0 : static_cast<uint32_t>(std::floor(double(s.pwmClock) / (cycle - 1) + 0.5));
    writeWide(song, pending, kFirstDACChannel, 4, rate);
}

void flushSampleChipLog(VGMX& song)
{
    // Held by reference, so the reset below clears the song's own counter and a second flush adds
    // no line.
    uint32_t& count = song.sampleChips.pwmUndefinedWrites;
    if (count)
        song.parseLog += "Writes at undefined PWM registers: " + std::to_string(count) + "\n";
    count = 0;
}

} // namespace VGM
