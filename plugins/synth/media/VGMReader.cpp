// The VGM command stream split into one command list per chip. Every operand is
// bounds-checked against the data end before it is read: the stream is outside input
// and the in-memory cursor does not check its own reads.
#include "SongModel.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>
#include <TVK/VirtualFile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace VGM {

namespace {

// The top byte is widened to uint32_t before its shift because a byte of 0x80 or more shifted by
// 24 would run into the sign bit of an int. Bytes 44 AC 00 00 give 0xAC44, or 44100.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

constexpr uint32_t kSecond = 0x40000000u;

// The "aa dd" writes 0x51-0x5F, by their low nibble; 0xA1-0xAF address the second
// chip (id + 12, needing bit 30 of the clock). Two commands of one chip give its ports.
struct PairWrite {
    int field;           // header clock
    int32_t id;          // YM2610: 10 when the clock names a YM2610B
    uint8_t firstCommand; // low nibble of the chip's port-0 command
};
// Indexed by the low nibble of the command. Entry 0 only fills the slot, since 0x50 and 0xA0 have
// branches of their own. Command 0x53 takes entry 3: clock field 0x2C, chip 5, port 3 - 2 = 1.
constexpr PairWrite kPairWrites[16] = {{0, 0, 0},       {0x10, 4, 1},    {0x2C, 5, 2},    {0x2C, 5, 2},
                                       {0x30, 6, 4},    {0x44, 7, 5},    {0x48, 8, 6},    {0x48, 8, 6},
                                       {0x4C, 9, 8},    {0x4C, 9, 8},    {0x50, 11, 10},  {0x54, 12, 11},
                                       {0x58, 13, 12},  {0x68, 14, 13},  {0x5C, 15, 14},  {0x5C, 15, 14}};
// Leaves the clock rate without its two top bits, which are flags. Bit 31 means something
// different from field to field: a second chip at 0x0C, the YM2610B at 0x4C, the FDS at 0x84.
constexpr uint32_t kClockMask = 0x3FFFFFFFu;

// State of one parse. run() checks and loads the header, makeChips() turns its clock fields into
// chip records, the command loop routes writes to them, and finish() closes the lists. The song
// must outlive the parser, which holds only references.
class Parser {
public:
    Parser(VGMX& song, tessiv::VirtualFile& file) : s(song), f(file) {}

    bool run(bool readGD3);

private:
    // Offsets must stay at or below 252. Header bytes that were not read are zero, so a field the
    // file does not have looks like a chip with no clock.
    uint32_t h(int offset) const { return le32(header + offset); }
    // Always false, so a caller can log and leave in one return statement.
    bool fail(const std::string& message)
    {
        s.parseLog += message;
        return false;
    }
    // A command of no known kind: a trace line for the log (the document being read
    // counts them), and a count for the cause.
    void unknownCommand(int64_t at, uint8_t op)
    {
        ++unknownCommands;
        logWarning("VGM: byte ", at, ": command 0x", std::hex, int(op), std::dec, " of no known kind skipped");
    }
    // n operand bytes, or false when they would pass the data end.
    bool take(uint8_t* out, int n)
    {
        const int64_t at = f.tell();
        if (at < 0 || at + n > dataEnd)
            return false;
        return f.read(out, n) == static_cast<uint64_t>(n);
    }
    // A skip that ends exactly at the end of the file is done by reading instead of seeking, so n
    // must fit in scratch; the largest used is 10.
    bool skipOperands(int n)
    {
        const int64_t at = f.tell();
        return at >= 0 && at + n <= dataEnd && (at + n == f.getSize() ? f.read(scratch, n) == uint64_t(n)
                                                                       : f.seek(at + n));
    }
    // need is usually a clock field passed as it is: zero means the header does not name the chip,
    // and the write is dropped. Note the argument order, register before value, which differs from
    // addCommand.
    void write(bool need, int32_t id, uint8_t reg, uint8_t value, uint8_t port = 0)
    {
        if (need)
            s.addCommand(id, pending, value, port, reg, 'W');
    }
    void chip(int32_t id, const char* name, const char* alias, uint32_t clock, int32_t variant = 0)
    {
        ChipRecord r;
        r.id = id;
        r.name = name;
        r.alias = alias;
        r.clock = clock;
        r.variant = variant;
        s.addChip(r, true);
    }
    // A chip and, with bit 30 of its clock field, its second at id + 12.
    void chipPair(int offset, int32_t id, const char* name, const char* alias)
    {
        const uint32_t clock = h(offset);
        if (!clock)
            return;
        chip(id, name, alias, clock & kClockMask);
        if (clock & kSecond)
            chip(id + 12, name, alias, clock & kClockMask);
    }
    void readGD3Tag(int64_t tagStart);
    void makeChips();
    // Time is added to the counters of all chip ids, whether or not the chip exists, so that a
    // chip's next command can carry the ticks since its own previous one. samples keeps the song's
    // total, which finish() compares with the chips' lengths.
    void wait(uint64_t n)
    {
        samples += n;
        for (auto& d : pending)
            d += n;
    }
    bool stream(uint8_t op); // false: operands ran out
    void dacByte();
    bool finish();

    VGMX& s;
    tessiv::VirtualFile& f;
    uint8_t header[256] = {};
    uint8_t scratch[16] = {};
    int64_t fileSize = 0;
    int64_t dataStart = 0x40;
    int64_t dataEnd = 0;
    uint32_t version = 0;
    PendingDeltas pending{};
    uint64_t samples = 0;
    // Lets finish() tell damaged data from a song that merely uses no supported chip.
    uint64_t unknownCommands = 0;
    size_t pcmMissingAt = SIZE_MAX; // block count when the missing PCM data was last reported
};

// Fills the song's texts from the tag. A missing or malformed tag is passed over without a
// message, and the texts stay empty as run() left them; the song still loads. The cursor ends up
// wherever reading stopped, so the caller must seek again.
void Parser::readGD3Tag(int64_t tagStart)
{
    uint8_t tag[12];
    if (!f.seek(tagStart) || tagStart + 12 > fileSize || f.read(tag, 12) != 12)
        return;
    const uint32_t tagVersion = le32(tag + 4);
    const uint32_t length = le32(tag + 8);
    // The text is made of two-byte units, so an odd length cannot be right.
    if (std::memcmp(tag, "Gd3 ", 4) != 0 || tagVersion <= 0xFF || length == 0 || (length & 1))
        return;
    // A tag cut off by the end of the file still gives the texts that are there.
    const int64_t end = std::min<int64_t>(tagStart + 12 + int64_t(length), fileSize);
    // The order is that of the strings in the tag and must not change: they carry no names, only
    // their position tells them apart.
    std::string* texts[11] = {&s.song.trackName,  &s.song.trackNameJp,  &s.song.gameName,
                              &s.song.gameNameJp, &s.song.systemName,   &s.song.systemNameJp,
                              &s.song.author,     &s.song.authorJp,     &s.song.releaseDate,
                              &s.song.converter,  &s.song.notes};
    int64_t at = tagStart + 12;
    std::u16string text;
    for (std::string* out : texts) {
        text.clear();
        uint8_t unit[2];
        while (at + 2 <= end && f.read(unit, 2) == 2) {
            at += 2;
            const char16_t c = static_cast<char16_t>(unit[0] | unit[1] << 8);
            // The terminator has been consumed by now, so an empty text uses up two bytes and the
            // next one starts in the right place.
            if (c == 0)
                break;
            text.push_back(c);
        }
        *out = VKTSConvCrudeUTF16_TO_UTF8(text);
        if (at + 2 > end)
            break;
    }
}

// Needs the complete header and must run before the first command, since writes go to the records
// made here. Later header fields count only if both the version and the start of the data allow
// for them; otherwise those bytes are not header.
void Parser::makeChips()
{
    const uint32_t sn = h(0x0C);
    if (sn) {
        // run() puts 16 here for versions up to 0x10F, so those files get the Sega PSG.
        const bool sega = header[0x2A] == 16;
        chip(0, sega ? "Sega PSG" : "SN76489", "DCSG", sn & kClockMask, sega ? 1 : 0);
        // This chip marks its second with bit 31, not bit 30, and the second has id 1 instead of
        // id + 12.
        if (sn & 0x80000000u)
            chip(1, sega ? "Sega PSG" : "SN76489", "DCSG", sn & kClockMask, sega ? 1 : 0);
    }
    chipPair(0x10, 4, "YM2413", "OPLL");
    chipPair(0x2C, 5, "YM2612", "OPN2");
    chipPair(0x30, 6, "YM2151", "OPM");
    if (dataStart > 0x40 && version > 0x150) {
        chipPair(0x44, 7, "YM2203", "OPN");
        chipPair(0x48, 8, "YM2608", "OPNA");
        // The id chosen here must match the one run() computes for commands 0x58, 0x59, 0xA8 and
        // 0xA9, which adds 1 to id 9 on the same bit.
        if (h(0x4C) & 0x80000000u)
            chipPair(0x4C, 10, "YM2610B", "OPNB2");
        else
            chipPair(0x4C, 9, "YM2610", "OPNB");
        chipPair(0x50, 11, "YM3812", "OPL2");
        chipPair(0x54, 12, "YM3526", "OPL");
        chipPair(0x58, 13, "Y8950", "MSX-AUDIO");
        chipPair(0x5C, 15, "YMF262", "OPL3");
        if (h(0x60))
            chip(28, "YMF278B", "OPL4", h(0x60));
        if (h(0x64))
            chip(29, "YMF271", "OPX", h(0x64));
        chipPair(0x68, 14, "YMZ280B", "PCMD8");
        if (h(0x70))
            s.sampleChips.pwmClock = h(0x70);
        if (const uint32_t ay = h(0x74)) {
            const char* name = "AY8910";
            int32_t variant = 0;
            switch (header[0x78]) {
            case 0x01: name = "AY8912"; break;
            case 0x02: name = "AY8913"; break;
            case 0x03: name = "AY8930"; variant = 3; break;
            case 0x10: name = "YM2149"; break;
            case 0x11: name = "YM3439"; break;
            case 0x12: name = "YMZ284"; break;
            case 0x13: name = "YMZ294"; break;
            default: break;
            }
            chip(31, name, "AY", ay & kClockMask, variant);
            // The second AY is id 32, not id + 12. Command 0xA0 picks between the two by bit 7 of
            // its register byte.
            if (ay & kSecond)
                chip(32, name, "AY", ay & kClockMask, variant);
        }
    }
    if (version >= 0x160 && header[0x7C]) {
        // The byte is signed, but with its break after 0xC0 instead of 0x7F. 0x20 gives 2^(32/32)
        // = 2.0, 0xE0 gives 224 - 256 = -32 and so 0.5, and 0xC0 is the loudest at 2^6 = 64. Zero
        // leaves the volume at 1.0.
        const int vm = header[0x7C] > 0xC0 ? header[0x7C] - 256 : header[0x7C];
        s.song.volume = static_cast<float>(std::pow(2.0, vm / 32.0));
    }
    if (dataStart > 0x80 && version > 0x160) {
        if (h(0x80))
            chip(48, "GBDMG", "DMG-CPU", h(0x80));
        if (const uint32_t nes = h(0x84)) {
            chip(44, "RP2A0X", "NESAPU", nes & kClockMask);
            // No time has passed yet, so this write and the similar ones below stand at tick 0,
            // ahead of the stream's own.
            write(true, 44, 0x15, 0x0F);
            if (nes & 0x80000000u) {
                chip(41, "RP2C33", "FDS", nes & kClockMask);
                write(true, 41, 0x23, 0x83);
            }
            if (nes & kSecond) {
                chip(45, "RP2A0X", "NESAPU", nes & kClockMask);
                write(true, 45, 0x15, 0x0F);
            }
        }
        if (h(0xB0))
            chip(36, "Pokey", "Pokey", h(0xB0));
        if (h(0x9C))
            chip(59, "SCC", "SCC", h(0x9C));
    }
    // 0xE7 is the last byte of the last field read here, the clock at 0xE4.
    if (dataStart > 0xE7 && version > 0x170) {
        static const struct {
            int offset;
            int32_t id;
            const char* name;
            const char* alias;
        } late[] = {{0xC0, 51, "WSwan", "WSwan"},     {0xC4, 52, "VSU-VUE", "VSU"}, {0xC8, 53, "SAA1099", "SAA1099"},
                    {0xCC, 54, "ES5503", "DOC1"},     {0xD0, 55, "ES5506", "ES5506"}, {0xD8, 56, "X1-010", "X1-010"},
                    {0xDC, 57, "C352", "C352"},       {0xE0, 58, "GA20", "GA20"},     {0xE4, 39, "MIKEY", "MIKEY"}};
        for (const auto& c : late)
            if (h(c.offset))
                chip(c.id, c.name, c.alias, h(c.offset));
    }

    // The sample chips are converted into the same range of DAC channels, so only the first one
    // with a clock, in this order, gets its channels made. If none has a clock, ids 84 to 99
    // become plain DAC channels for the stream commands 0x90 to 0x95.
    if (h(0x38)) {
        const uint32_t reg = h(0x3C);
        s.sampleChips.segaPCMBankShift = reg & 0x0F;
        // Bits 4 to 6 are always in the mask; the header can add only bits 2, 3 and 7. A field of
        // 0x00F80003 gives shift 3 and mask (0xF8 & 0x8C) | 0x70 = 0xF8.
        s.sampleChips.segaPCMBankMask = static_cast<int32_t>(((reg >> 16) & 0x8C) | 0x70);
        createDACChannels(s, h(0x38), 16, "SegaPCM", static_cast<int32_t>(reg));
    } else if (h(0x40)) {
        createDACChannels(s, h(0x40), 8, "RF5C68", 0);
    } else if (h(0x6C)) {
        createDACChannels(s, h(0x6C), 2, "RF5C164", 0);
    } else if (h(0x70)) {
        createDACChannels(s, h(0x70), 2, "32X PWM", 0);
    } else if (h(0x8C)) {
        createDACChannels(s, h(0x8C), 1, "uPD7759", 0);
    } else if (h(0x90)) {
        createDACChannels(s, h(0x90), 8, "OKIM6258", header[0x94]);
    } else if (h(0x98)) {
        createDACChannels(s, h(0x98), 8, "OKIM6295", 0);
    } else {
        for (int32_t id = kFirstDACChannel; id < kChipIds; ++id) {
            ChipRecord r;
            r.id = id;
            r.name = "DAC";
            r.alias = "DAC";
            r.clock = 44100;
            s.addChip(r, false);
        }
    }
}

// Sends the next byte of the PCM data to register 0x2A of chip 5 and steps the position on. Past
// the end of the data nothing is written, though the caller still waits. A new data block changes
// the block count and so allows another try.
void Parser::dacByte()
{
    // Without data the missing-data line would come once per byte: report it once per block count.
    if (pcmMissingAt == s.song.dataBlocks.size())
        return;
    uint64_t size = 0;
    const uint8_t* pcm = s.opn2PCMData(size);
    if (!pcm) {
        if (s.song.chips.count(kFirstDACChannel))
            pcmMissingAt = s.song.dataBlocks.size();
        return;
    }
    if (s.pcmPosition < size) {
        s.addCommand(5, pending, pcm[s.pcmPosition], 0, 0x2A, 'W');
        ++s.pcmPosition;
    }
}

// Turns a stream command into register writes on a DAC channel; op must be 0x90 to 0x95, as it
// indexes the operand counts. The low nibble of the first operand picks the channel: 0x02 gives id
// 86.
bool Parser::stream(uint8_t op)
{
    uint8_t o[10];
    const int operands[] = {4, 4, 5, 10, 1, 4};
    if (!take(o, operands[op - 0x90]))
        return false;
    const int32_t id = kFirstDACChannel + (o[0] & 0x0F);
    // Remembers the streams the song has touched, so that stopping all of them does not write to
    // channels never used. The marks last until the next parse.
    auto used = [&](uint8_t ss) { s.streamUsed[ss & 0x0F] = true; };
    switch (op) {
    case 0x90:
        write(true, id, 0, o[1]);
        write(true, id, 1, o[3], o[2]);
        break;
    case 0x91:
        write(true, id, 2, o[1]);
        write(true, id, 3, o[2], o[3]);
        break;
    case 0x92:
        // A 32-bit number is split over two writes, upper half first, with the lower byte of each
        // half in port and the higher one in value. 44100 (44 AC 00 00) becomes register 4 with
        // value 0, port 0, then register 5 with value 0xAC, port 0x44.
        write(true, id, 4, o[4], o[3]);
        write(true, id, 5, o[2], o[1]);
        break;
    case 0x93:
        used(o[0]);
        write(true, id, 8, o[4], o[3]);
        write(true, id, 9, o[2], o[1]);
        // The length in the last four operands is passed on only for these two modes; the mode
        // itself follows in register 12, after the position and length.
        if (o[5] == 1 || o[5] == 2) {
            write(true, id, 10, o[9], o[8]);
            write(true, id, 11, o[7], o[6]);
        }
        write(true, id, 12, o[5]);
        break;
    case 0x94:
        if (o[0] == 0xFF) {
            for (int i = 0; i < 16; ++i)
                write(s.streamUsed[i], kFirstDACChannel + i, 14, 0);
        } else {
            used(o[0]);
            write(true, id, 14, 0);
        }
        break;
    case 0x95:
        used(o[0]);
        write(true, id, 13, o[1], o[3]);
        break;
    default: break;
    }
    return true;
}

// Closes the song, whether by its end command, the end of its data or an unreadable command. The
// end markers go in before chips are dropped and lengths compared, as both count them.
bool Parser::finish()
{
    flushSampleChipLog(s);
    s.addMarkerToAll(pending, 'E');
    auto& chips = s.song.chips;
    for (auto it = chips.begin(); it != chips.end();)
        it = it->second.commands.size() <= 3 ? chips.erase(it) : std::next(it);
    if (chips.empty()) {
        if (unknownCommands > 0)
            return fail("its data is damaged or not chip music: " + std::to_string(unknownCommands) +
                        (unknownCommands == 1 ? " command" : " commands") + " the player does not know\n");
        return fail("it writes to no chip the player knows\n");
    }
    // Register 1 of chip 0 is written by command 0x4F, the Game Gear's stereo mask. A value other
    // than 0xFF sends some voice to one side only or mutes it, which tells a Game Gear song from a
    // plain PSG one.
    if (auto it = chips.find(0); it != chips.end()) {
        for (const ChipCommand& c : it->second.commands)
            if (c.kind == 'W' && c.reg == 1 && c.value != 0xFF) {
                it->second.name = "Sega GG";
                it->second.variant = 2;
                break;
            }
    }
    // A wrong total in the header is only noted; the counted samples are what is used.
    if (h(0x18) != samples)
        s.parseLog += "TotalLength!=sampleCount\n";
    uint64_t longest = 0;
    for (const auto& [id, c] : chips)
        longest = std::max(longest, c.totalTicks);
    // Also guards the subtraction below, which would wrap if a chip were longer than the song.
    if (longest > samples)
        return fail("longest>sampleCount\n");
    for (auto& [id, c] : chips) {
        // Brings shorter chips up to the song's length by repeating their last command after the
        // missing time, so the chips end together. With 1000 samples and a chip at 900 ticks, the
        // repeat gets dt 100.
        if (c.totalTicks < samples && !c.commands.empty()) {
            ChipCommand last = c.commands.back();
            last.dt = static_cast<uint32_t>(samples - c.totalTicks);
            c.totalTicks = samples;
            c.commands.push_back(last);
        }
    }
    s.song.loaded = true;
    return true;
}

// Until the version is accepted, only the log is touched. From there on the old song is gone, and
// a failure leaves loaded false.
bool Parser::run(bool readGD3)
{
    fileSize = f.getSize();
    if (fileSize < 128)
        return fail("VGM: File too short\n");
    if (!f.seek(0) || f.read(header, 64) != 64 || std::memcmp(header, "Vgm ", 4) != 0)
        return fail("VGM: marker not found\n");
    version = h(0x08);
    // Bit 8 must be set: 0x150 passes, 0x200 does not.
    if (version <= 0xFF || !(version & 0x100)) {
        char line[40];
        std::snprintf(line, sizeof line, "VGM: bad version %04X \n", version);
        return fail(line);
    }

    SongData& song = s.song;
    // The same object can be parsed into again, so whatever the previous song left is cleared
    // here, including the log.
    song.chips.clear();
    song.dataBlocks.clear();
    for (std::string* t : {&song.trackName, &song.trackNameJp, &song.gameName, &song.gameNameJp, &song.systemName,
                           &song.systemNameJp, &song.author, &song.authorJp, &song.releaseDate, &song.converter,
                           &song.notes})
        t->clear();
    s.parseLog.clear();
    song.loopStart = 0;
    song.loopEnd = -1;
    song.loaded = false;
    song.volume = 1.0f;
    s.pcmPosition = 0;
    s.streamUsed.fill(false);
    s.sampleChips = SampleChipState();

    // These versions have a single FM clock at 0x10, so it is copied to the YM2612 and YM2151
    // fields, where makeChips() and the write commands look for it.
    if (version <= 0x10F) {
        std::memcpy(header + 0x2C, header + 0x10, 4);
        std::memcpy(header + 0x30, header + 0x10, 4);
        header[0x2A] = 16;
    }
    // The offset counts from its own place in the header: 0xCC means data at 0x100. Zero stands
    // for the old fixed header of 0x40 bytes.
    dataStart = h(0x34) ? int64_t(h(0x34)) + 0x34 : 0x40;
    // Stops at the start of the data, so that song commands are not read as clock fields, and at
    // the size of the header buffer.
    const int64_t headerEnd = std::min<int64_t>({dataStart, 256, fileSize});
    if (headerEnd > 64)
        f.read(header + 64, static_cast<uint64_t>(headerEnd - 64));

    if (readGD3 && h(0x14)) {
        readGD3Tag(int64_t(h(0x14)) + 0x14);
        if (!f.canSeekBackward())
            return fail("cannot seek backwards\n");
    }
    f.seek(dataStart);
    // A loop of zero samples is no loop; -1 then matches no position in the stream.
    const int64_t loopPosition = h(0x20) ? int64_t(h(0x1C)) + 0x1C : -1;
    // The length field counts from byte 4. The smaller of it and the real size is the limit that
    // take() and skipOperands() keep to.
    dataEnd = std::min<int64_t>(fileSize, int64_t(h(0x04)) + 4);
    if (dataEnd <= dataStart) {
        const std::string cause = h(0x04) == 0 ? std::string("its header gives the file no length")
                                               : "its header says the file ends at byte " + std::to_string(dataEnd) +
                                                     ", before its song begins at byte " + std::to_string(dataStart);
        return fail(cause + "\n");
    }

    makeChips();

    for (;;) {
        const int64_t at = f.tell();
        // Only a loop position at the start of a command is recognised. loopIndex is taken before
        // the marker is added, so it points at the chip's 'L' command.
        if (at == loopPosition) {
            song.loopStart = static_cast<int64_t>(samples);
            song.loopEnd = static_cast<int64_t>(samples + h(0x20));
            for (auto& [id, c] : song.chips)
                c.loopIndex = static_cast<int64_t>(c.commands.size());
            s.addMarkerToAll(pending, 'L');
        }
        uint8_t op = 0;
        // A song without its end command ends where its data does.
        if (at < 0 || at >= dataEnd || !take(&op, 1))
            return finish();
        uint8_t o[4] = {};
        bool ok = true;
        auto two = [&] { return ok = take(o, 2); };
        // A zero byte is passed over without operands and is not counted as unknown.
        if (op == 0x00) {
        } else if (op == 0x30 || op == 0x3F || op == 0x4F || op == 0x50 || op == 0x31) {
            ok = take(o, 1);
            if (ok) {
                const uint32_t sn = h(0x0C);
                if (op == 0x30)
                    write(sn & 0x80000000u, 1, 0, o[0]);
                else if (op == 0x3F)
                    write(sn & 0x80000000u, 1, 1, o[0]);
                else if (op == 0x4F)
                    write(sn, 0, 1, o[0]);
                else if (op == 0x50)
                    write(sn, 0, 0, o[0]);
            }
        } else if (op == 0x40 || op == 0x4E) {
            if (two())
                write(h(0xE4), 39, o[0], o[1]);
        } else if ((op >= 0x51 && op <= 0x5F) || (op >= 0xA1 && op <= 0xAF)) {
            if (two()) {
                const PairWrite& p = kPairWrites[op & 0x0F];
                const bool second = op >= 0xA1;
                // Example: 0xA9 with bits 30 and 31 set at 0x4C gives 9 + 1 + 12 = 22, the second
                // YM2610B, on port 9 - 8 = 1.
                const int32_t id = p.id + ((p.field == 0x4C && (h(0x4C) & 0x80000000u)) ? 1 : 0) + (second ? 12 : 0);
                const bool need = second ? (h(p.field) & kSecond) != 0 : h(p.field) != 0;
                write(need, id, o[0], o[1], uint8_t((op & 0x0F) - p.firstCommand));
            }
        } else if (op == 0xA0) {
            if (two())
                write(h(0x74), (o[0] & 0x80) ? 32 : 31, o[0] & 0x7F, o[1]);
        } else if (op == 0x61) {
            if (two())
                wait(o[0] | o[1] << 8);
        } else if (op == 0x62) {
            // One frame at 60 Hz, 44100 / 60; the next command waits one at 50 Hz, 44100 / 50.
            wait(735);
        } else if (op == 0x63) {
            wait(882);
        } else if (op == 0x66) {
            return finish();
        } else if (op == 0x67) {
            if (!take(o, 1))
                ok = false;
            else if (o[0] != 0x66)
                return fail("data block not at end\n");
            else if (uint8_t b[5]; !(ok = take(b, 5))) {
            } else {
                const uint32_t word = le32(b + 1);
                // The top bit of the size selects the chip, so the size has 31 bits. It is
                // compared with the bytes left in the file before anything is loaded.
                const uint32_t size = word & 0x7FFFFFFF;
                if (int64_t(size) > fileSize - f.tell())
                    return fail("data block busting protection\n");
                loadVGMDataBlock(s, f, header, b[0], size, (word & 0x80000000u) != 0);
                if (b[0] == 0xC2)
                    s.addCommand(44, pending, uint8_t(song.dataBlocks.size() - 1), 0, 0x19, 'W');
            }
        } else if (op == 0x68) {
            // Copies into PCM RAM are stepped over, not carried out.
            if (!take(o, 1))
                ok = false;
            else if (o[0] != 0x66)
                return fail("pcm ram block not at end\n");
            else
                ok = skipOperands(10);
        } else if (op >= 0x70 && op <= 0x7F) {
            // 0x70 waits 1 sample and 0x7F waits 16. The 0x80 group below waits 0 to 15, after its
            // byte has been sent.
            wait((op & 0x0F) + 1);
        } else if (op >= 0x80 && op <= 0x8F) {
            dacByte();
            wait(op & 0x0F);
        } else if (op >= 0x90 && op <= 0x95) {
            ok = stream(op);
        } else if (op >= 0xB0 && op <= 0xBF) {
            if (two()) {
                switch (op) {
                case 0xB2:
                    if (h(0x70))
                        pwmWrite(s, pending, o[0], o[1]);
                    break;
                case 0xB3: write(h(0x80), 48, o[0], o[1]); break;
                case 0xB4:
                    if (!h(0x84))
                        break;
                    // Bit 7 means the second APU. Otherwise 0x00 to 0x1F is the first APU and the
                    // rest goes to the FDS: 0x20 to 0x3E move up by 0x60, so 0x25 becomes 0x85,
                    // 0x3F becomes 0x23, and 0x40 up stay as they are.
                    if (o[0] & 0x80)
                        write(true, 45, o[0] & 0x1F, o[1]);
                    else if (o[0] <= 0x1F)
                        write(true, 44, o[0], o[1]);
                    else if (o[0] <= 0x3E)
                        write(true, 41, o[0] + 0x60, o[1]);
                    else if (o[0] == 0x3F)
                        write(true, 41, 0x23, o[1]);
                    else
                        write(true, 41, o[0], o[1]);
                    break;
                case 0xB8:
                    if (h(0x98))
                        okim6295Write(s, h(0x98), pending, o[0], o[1]);
                    break;
                case 0xBB: write(h(0xB0), 36, o[0], o[1]); break;
                case 0xBD: write(h(0xC8), 53, o[0], o[1]); break;
                default: break; // the other sample chips and unused slots produce nothing
                }
            }
        } else if (op >= 0xC0 && op <= 0xDF) {
            // The operands are taken even when the command is not used, so that the next one is
            // read from the right place.
            if ((ok = take(o, 3))) {
                if (op == 0xC0 && h(0x38))
                    segaPCMWrite(s, h(0x38), pending, static_cast<uint16_t>(o[0] | o[1] << 8), o[2]);
                else if (op == 0xD2)
                    write(h(0x9C), 59, o[1], o[2], o[0]);
            }
        } else if (op == 0xE0) {
            if ((ok = take(o, 4))) {
                // An absolute position, from which the 0x80 group goes on reading. It is also
                // noted in the first data block.
                s.pcmPosition = le32(o);
                if (!song.dataBlocks.empty())
                    song.dataBlocks.front().pcmPositions.insert(static_cast<int32_t>(s.pcmPosition));
            }
        } else if ((op >= 0x32 && op <= 0x3E) || (op >= 0x41 && op <= 0x4D) || op >= 0xE1) {
            // Known lengths keep the stream in step: four operands from 0xE1, two for 0x41 to
            // 0x4D, one for 0x32 to 0x3E.
            ok = skipOperands(op >= 0xE1 ? 4 : op >= 0x41 ? 2 : 1);
        } else if (op >= 0x01 && op <= 0x2F) {
            unknownCommand(at, op);
            ok = skipOperands(1);
        } else {
            // Of no kind whose length is known: nothing after it can be read.
            unknownCommand(at, op);
            return finish();
        }
        if (!ok) // operands cut off by the data end end the song as the data end does
            return finish();
    }
}

} // namespace

// A new Parser for each call means that no counters or header bytes carry over from an earlier
// song.
bool parseVGMFile(VGMX& song, tessiv::VirtualFile& file, bool readGD3)
{
    Parser parser(song, file);
    return parser.run(readGD3);
}

} // namespace VGM
