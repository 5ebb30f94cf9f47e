// DRO captures, YM frame dumps and YM7129 register dumps turned into one-chip songs.
// Every field is read through a bounds-checked view: header counts are outside
// input and may point anywhere.
#include "SongModel.h"

#include <TVK/Paths.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace VGM {

namespace {

// Bytes past the end read as 0.
struct View {
    // Borrowed, not owned: the buffer must outlive the view.
    const uint8_t* data;
    uint64_t size;
    // The wider reads below are built on this one, so a field cut off by the end of the data keeps
    // its present bytes and gets zeros for the others.
    uint8_t at(uint64_t i) const { return i < size ? data[i] : 0; }
    uint32_t le16(uint64_t i) const { return at(i) | at(i + 1) << 8; }
    uint32_t le32(uint64_t i) const { return le16(i) | le16(i + 2) << 16; }
    uint32_t be16(uint64_t i) const { return at(i) << 8 | at(i + 1); }
    uint32_t be32(uint64_t i) const { return be16(i) << 16 | be16(i + 2); }
};

constexpr uint32_t kMaxDelay = UINT32_MAX;

// The sum is made in 64 bits and capped, so a long run of delays stays at the maximum instead of
// wrapping to a short one: 0xFFFFFFF0 plus 0x100 gives 0xFFFFFFFF.
uint32_t addDelay(uint32_t delay, uint64_t more) { return static_cast<uint32_t>(std::min<uint64_t>(delay + more, kMaxDelay)); }

constexpr int32_t kAYChip = 31;
constexpr int32_t kOPK2Chip = 60;

// The text from `pos` to its zero byte; false when the data ends first.
bool zeroTerminated(const View& v, uint64_t& pos, std::string& out)
{
    // The search is limited to the bytes left. When no zero is found, pos and out keep their
    // values.
    const void* zero = pos < v.size ? std::memchr(v.data + pos, 0, v.size - pos) : nullptr;
    if (!zero)
        return false;
    const uint64_t end = static_cast<const uint8_t*>(zero) - v.data;
    out.assign(reinterpret_cast<const char*>(v.data + pos), end - pos);
    // Just past the zero, so that calls in a row read consecutive strings.
    pos = end + 1;
    return true;
}

} // namespace

void setDROHardware(ChipRecord& chip, uint8_t hardware, bool version01)
{
    // 0.1 numbers the hardware OPL2, OPL3, dual OPL2; 2.0 OPL2, dual OPL2, OPL3.
    const bool opl3 = version01 ? hardware == 1 : hardware == 2;
    const bool opl2 = !opl3 && hardware <= 2;
    // Hardware 1 is thus a YMF262 in version 0.1 but a YM3812 in 2.0. Both dual and single OPL2
    // get id 11, and numbers above 2 leave id 0 and empty names.
    chip.id = opl3 ? 15 : opl2 ? 11 : 0;
    chip.name = opl3 ? "YMF262" : opl2 ? "YM3812" : "";
    chip.alias = opl3 ? "OPL3" : opl2 ? "OPL2" : "";
    chip.clock = opl3 ? 14318182 : opl2 ? 3579545 : 0;
}

bool VGMX::importDRO(const std::string& target)
{
    path = target;
    // Cleared before reading, so a failed import does not leave an earlier song marked as loaded.
    song.loaded = false;
    std::vector<uint8_t> bytes;
    return loadMediaFile(target, bytes) && importDROData(bytes.data(), bytes.size());
}

bool VGMX::importDROData(const uint8_t* data, uint64_t size)
{
    song.loaded = false;
    const View v{data, size};
    // The size test comes first because memcmp reads the raw data, not the checked view.
    if (v.size <= 12 || std::memcmp(v.data, "DBRAWOPL", 8) != 0)
        return false;
    const uint32_t major = v.le16(8), minor = v.le16(10);
    const bool version01 = minor == 1;
    if (!version01 && !(minor == 0 && major == 2))
        return false;

    ChipRecord chip;
    chip.rate = 1000;
    uint32_t delay = 0;
    // Delays add up until a register write takes them; the write then resets the sum. chip is
    // captured by reference, so setDROHardware has to run before the first write to give the right
    // id.
    auto put = [&](uint8_t reg, uint8_t value, uint8_t port) {
        appendCommand(chip.id, delay, value, port, reg, 'W');
        delay = 0;
    };
    if (version01) {
        // With base 12 the length is at offset 16 and the hardware at 20; with base 8 they are at
        // 12 and 16.
        const uint64_t base = major != 0 ? 8 : 12; // offsets 4 bytes earlier
        const uint64_t length = v.le32(base + 4);
        setDROHardware(chip, v.at(base + 8), true);
        addChip(chip, true);
        // The hardware field may be one byte or four. Three zero bytes after it are taken as the
        // rest of a four-byte field: with base 12 the commands start at 24, otherwise at 21.
        const uint64_t start =
            (v.at(base + 9) == 0 && v.at(base + 10) == 0 && v.at(base + 11) == 0) ? base + 12 : base + 9;
        uint8_t bank = 0;
        for (uint64_t pos = start; pos - start < length && pos < v.size;) {
            const uint8_t code = v.data[pos];
            // Bytes the command takes with its code. It is checked against the data before the
            // switch, which reads unchecked, and a command cut short ends the import.
            const uint64_t need = code == 0x01 || code == 0x04 ? 3 : code == 0x02 || code == 0x03 ? 1 : 2;
            if (pos + need > v.size)
                break;
            switch (code) {
            // Delays are stored less one: the bytes 00 09 wait 10 ticks.
            case 0x00: delay = addDelay(delay, uint64_t(v.data[pos + 1]) + 1); break;
            case 0x01: delay = addDelay(delay, v.le16(pos + 1) + 1ull); break;
            case 0x02: bank = 0; break;
            case 0x03: bank = 1; break;
            // The escape for registers 0x00 to 0x04, whose numbers would otherwise be read as
            // codes.
            case 0x04: put(v.data[pos + 1], v.data[pos + 2], bank); break;
            default: put(code, v.data[pos + 1], bank); break;
            }
            pos += need;
        }
    } else {
        const uint64_t pairs = v.le32(12);
        setDROHardware(chip, v.at(20), false);
        addChip(chip, true);
        const uint8_t shortDelay = v.at(23), longDelay = v.at(24), mapLength = v.at(25);
        // The register map lies at offset 26 and the pairs follow it, so any pair that fits in the
        // data proves the whole map is there too. That is what makes the direct read of the map
        // below stay in bounds.
        uint64_t pos = 26 + uint64_t(mapLength);
        for (uint64_t n = 0; n < pairs && pos + 2 <= v.size; ++n, pos += 2) {
            const uint8_t code = v.data[pos], value = v.data[pos + 1];
            const uint8_t i = code & 0x7F;
            // The two delay codes are compared before the map is consulted, so they win over a map
            // entry with the same index. A long delay with value 1 waits 512 ticks.
            if (i == shortDelay)
                delay = addDelay(delay, uint64_t(value) + 1);
            else if (i == longDelay)
                delay = addDelay(delay, (uint64_t(value) + 1) * 256);
            else if (i < mapLength)
                put(v.data[26 + i], value, code >> 7);
        }
    }
    song.loaded = true;
    return true;
}

bool VGMX::importYMData(const uint8_t* data, uint64_t size)
{
    const View v{data, size};
    std::string signature;
    // Stops at a zero byte or the end of the data, so a tiny input gives a short signature that
    // matches none of the known ones.
    for (uint64_t i = 0; i < std::min<uint64_t>(size, 4) && data[i]; ++i)
        signature.push_back(static_cast<char>(data[i]));

    ChipRecord chip;
    chip.id = kAYChip;
    chip.name = "AY-3-8910";
    chip.clock = 1789772;
    chip.rate = 60;
    uint64_t frames = 0, dataStart = 4;
    int64_t loopFrame = -1;
    std::string author, comment;
    if (signature == "YM2!" || signature == "YM3!") {
        // A frame is 14 bytes, one for each register.
        frames = size >= 4 ? (size - 4) / 14 : 0;
    } else if (signature == "YM3b") {
        frames = size >= 8 ? (size - 8) / 14 : 0;
        // Little-endian, unlike the header fields of the later formats below. These last four
        // bytes and the signature are the 8 taken off the frame data.
        if (size >= 8)
            loopFrame = v.le32(size - 4);
    } else if (signature == "YM4!" || signature == "YM5!" || signature == "YM6!") {
        if (size < 4 || std::memcmp(data + size - 4, "End!", 4) != 0)
            return false;
        frames = v.be32(12);
        uint64_t pos;
        uint32_t drums;
        if (signature == "YM4!") {
            drums = v.be32(20) & 0xFFFF;
            loopFrame = v.be32(24);
            pos = 28;
        } else {
            drums = v.be16(20);
            chip.clock = v.be32(22);
            chip.rate = static_cast<int32_t>(v.be16(26));
            // A frame rate of 0 would make every frame infinitely long.
            if (chip.rate == 0)
                return false;
            loopFrame = v.be32(28);
            pos = 34 + uint64_t(v.be16(32));
        }
        // Skips the drum samples, each a 32-bit length followed by its data. pos has 64 bits and
        // cannot wrap with these counts, and the walk stops once it leaves the data.
        for (uint32_t d = 0; d < drums && pos < size; ++d)
            pos += 4 + uint64_t(v.be32(pos));
        std::string name;
        if (zeroTerminated(v, pos, name) && zeroTerminated(v, pos, author))
            zeroTerminated(v, pos, comment);
        else
            pos = size;
        dataStart = std::min<uint64_t>(pos, size);
    } else {
        dataStart = size;
    }
    // Register r of frame f sits at dataStart + r * frames + f: frames whose register
    // 13 lies past the data are absent.
    const uint64_t room = size > dataStart ? size - dataStart : 0;
    // Data is stored register by register, so a cut-off file loses the end of the last column
    // first. With 100 frames and 1350 bytes of room, register 13 starts at 1300 and 50 frames are
    // usable.
    uint64_t usable = frames;
    if (frames && 13 * frames >= room)
        usable = 0;
    else if (frames)
        usable = std::min<uint64_t>(frames, room - 13 * frames);

    // Takes the name from path, which importYM sets before handing over the data.
    song.trackName = removeFileExtension(getFileName(path));
    song.gameName = signature + " import";
    if (!author.empty() || !comment.empty()) {
        song.author = author;
        song.notes = comment;
    }
    song.loaded = true;
    addChip(chip, true);
    for (uint64_t f = 0; f < usable; ++f) {
        // The mark goes in ahead of the frame's own writes, so the loop includes that frame. Frame
        // 0 is a valid loop start, which is why -1 stands for no loop.
        if (loopFrame >= 0 && f == uint64_t(loopFrame)) {
            song.loopStart = loopFrame;
            song.loopEnd = static_cast<int64_t>(usable);
            for (auto& [id, c] : song.chips)
                c.loopIndex = static_cast<int64_t>(c.commands.size());
            appendCommand(kAYChip, 0, 0, 0, 0, 'L');
        }
        // Register 0 carries the one tick between frames, and the other 13 writes follow with no
        // delay, so a whole frame lands on the same tick.
        for (uint8_t r = 0; r < 14; ++r)
            appendCommand(kAYChip, r == 0 ? 1 : 0, data[dataStart + r * frames + f], 0, r, 'W');
    }
    if (loopFrame >= 0)
        appendCommand(kAYChip, 0, 0, 0, 0, 'E');
    return true;
}

bool VGMX::importYM(const std::string& target)
{
    path = target;
    song.loaded = false;
    tessiv::MetaContainer container(target);
    if (!container.open()) {
        parseLog += (container.error.empty() ? std::string("not a zip, 7z or gzip container that can be read")
                                             : container.error) + "\n";
        return false;
    }
    if (container.entries.size() != 1) {
        parseLog += "a YM file must be the single member of its container; this one holds " +
                    std::to_string(container.entries.size()) + "\n";
        return false;
    }
    // A damaged container imports nothing rather than a song of zeros.
    std::vector<uint8_t> bytes;
    if (!extractMember(container, container.entries.front(), bytes, &parseLog))
        return false;
    return importYMData(bytes.data(), bytes.size());
}

// Each record has four bytes: a big-endian delay, the register and the value. 01 2C 28 F0 waits
// 300 ticks and writes F0 to register 28 hex. The first record's delay is ignored, so the song
// starts at once, and an incomplete last record is dropped.
bool VGMX::importOPK2DumpBuffer(const uint8_t* bytes, uint64_t length)
{
    ChipRecord chip;
    chip.id = kOPK2Chip;
    chip.name = "YM7129";
    chip.alias = "OPK2";
    chip.clock = 3579545;
    chip.rate = 180000;
    addChip(chip, true);
    for (uint64_t pos = 0; pos + 4 <= length; pos += 4) {
        const uint32_t delay = pos == 0 ? 0 : uint32_t(bytes[pos] << 8 | bytes[pos + 1]);
        appendCommand(kOPK2Chip, delay, bytes[pos + 3], 0, bytes[pos + 2], 'W');
    }
    song.loaded = true;
    return true;
}

// The result tells only whether the dump was read. Trouble with the description file goes to
// parseLog and the import still succeeds.
bool VGMX::importOPK2Dump(const std::string& target)
{
    path = target;
    std::vector<uint8_t> bytes;
    if (!loadMediaFile(target, bytes))
        return false;
    importOPK2DumpBuffer(bytes.data(), bytes.size());

    // The description goes beside the dump only as a new file: an existing one
    // may be the user's own. The link below is what decides; the look first
    // spares writing a file that could not be placed.
    const std::string vgmx = removeFileExtension(target) + ".vgmx";
    // lstat does not follow links, so even a symbolic link to nothing counts as an existing file.
    struct stat existing {};
    if (::lstat(vgmx.c_str(), &existing) == 0) {
        parseLog += "VGMX description not written to " + vgmx + ": file exists\n";
        return true;
    }
    // The temporary file sits in the same directory because a hard link cannot cross file systems.
    const std::string temporary = vgmx + ".XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable buffer ending in a zero.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back(0);
    std::string problem;
    const std::string text = vgmxText();
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        problem = std::strerror(errno);
    } else {
        size_t done = 0;
        // write may accept just a part of the text, so it is repeated from where it stopped.
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        // The text is flushed before the link, so the final name does not appear until the content
        // is complete.
        const bool written = done == text.size() && ::fsync(fd) == 0;
        const int closeResult = ::close(fd);
        // link fails if the name has come into being since the lstat, where a rename would replace
        // that file. The unlink that follows takes away the temporary name in either case; after a
        // successful link the content lives on under the final one.
        if (!written || closeResult != 0)
            problem = "write failed";
        else if (::link(name.data(), vgmx.c_str()) != 0)
            problem = errno == EEXIST ? "file exists" : std::strerror(errno);
        ::unlink(name.data());
    }
    if (!problem.empty())
        parseLog += "VGMX description not written to " + vgmx + ": " + problem + "\n";
    return true;
}

} // namespace VGM
