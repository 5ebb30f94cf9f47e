/*
 * Loads the data blocks of a song and turns them into 16-bit samples up front. loadVGMDataBlock
 * reads the payload, strips the address fields its type calls for and picks a decoder: plain,
 * bit-packed, 8-bit ROM or OKI ADPCM ROM. ROM bytes for the last kind gather in one image per
 * chip, held by the song, and a phrase is decoded with the block that completes it. Damaged or
 * ignored blocks still take a place in the list, so block indices stay in step with the stream.
 */
#include "SongModel.h"

#include <TVK/TimeUtil.h>
#include <TVK/VirtualFile.h>

#include <algorithm>
#include <cstring>

namespace VGM {

namespace {

constexpr float kYM2612Rate = 15734.0f;
constexpr float kPWMRate = 22472.0f;
// No OKIM6295 ROM is larger; a block ending beyond this is a damaged file.
constexpr uint64_t kMaxOkiRom = 16u << 20;
// A bit-packed block decodes to a sample per `c` bits, sixteen output bytes per input
// byte at one bit; real sample banks hold a few million samples.
constexpr uint64_t kMaxDecodedSamples = 16u << 20;

const int kOkiSteps[49] = {16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,  45,   50,   55,   60,   66,  73,
                           80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209, 230,  253,  279,  307,  337, 371,
                           408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by the low three bits of a nibble; the sign bit has no influence on the step.
const int kOkiAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The cast on the top byte keeps a value of 0x80 or more from being shifted into the sign of an
// int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Centres the values on the middle of their range and derives a gain from the range rounded up to
// a power of two. Values from 100 to 700 have range 600, rounded to 1024: the samples run from
// -300 to 300 and the gain is 32.
void normalisePWM(DataBlock& block, const std::vector<int32_t>& values)
{
    if (values.empty()) {
        block.gain = 32767; // 32768 does not fit
        return;
    }
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    const int32_t range = *hi - *lo;
    // Smears the highest set bit downwards and adds one to round up. For equal values the range is
    // 0, t wraps to all ones and then back to 0, which the gain below treats apart to avoid
    // dividing by zero.
    uint32_t t = static_cast<uint32_t>(range) - 1;
    t |= t >> 1;
    t |= t >> 2;
    t |= t >> 4;
    t |= t >> 8;
    t |= t >> 16;
    t += 1;
    const int32_t centre = *lo + range / 2;
    block.samples.reserve(values.size());
    for (int32_t v : values)
        block.samples.push_back(static_cast<int16_t>(v - centre));
    block.gain = t == 0 ? 1 : static_cast<int16_t>(std::min<uint32_t>(32768u / t, 32767u));
}

// The handling shared by plain blocks and compressed blocks too short to decode.
void loadPlain(DataBlock& block, uint8_t type, const uint8_t* p, size_t n)
{
    switch (type) {
    case 0x00:
        block.bytes.assign(p, p + n);
        // The bytes stay unsigned here, 0 to 255, unlike type 0x80 below, which is centred on 128.
        block.samples.assign(p, p + n);
        block.rate = kYM2612Rate;
        break;
    case 0x03: {
        std::vector<int32_t> values;
        // Each value is the low 12 bits of a little-endian word, sign-extended: 0x801 becomes
        // -2047. An odd last byte is dropped.
        for (size_t i = 0; i + 1 < n; i += 2) {
            const int32_t w = (p[i] | p[i + 1] << 8) & 0xFFF;
            values.push_back(w & 0x800 ? w - 0x1000 : w);
        }
        normalisePWM(block, values);
        block.rate = kPWMRate;
        break;
    }
    case 0x04: {
        int signal = -2, step = 0;
        decodeOkiADPCM(p, n, signal, step, block.samples);
        break;
    }
    case 0x07:
        block.bytes.assign(p, p + n);
        break;
    default: break;
    }
}

void loadCompressed(DataBlock& block, uint8_t type, const uint8_t* p, uint32_t n)
{
    const uint8_t sub = type & 0x3F;
    // Such a payload is taken whole as plain data of the subtype, its first bytes included.
    if (n <= 9) {
        loadPlain(block, sub, p, n);
        return;
    }
    std::vector<int16_t> values;
    decompressDataBlock(p, n, values);
    if (sub == 0) {
        block.samples = std::move(values);
        block.rate = block.samples.empty() ? kYM2612Rate : kPWMRate;
    } else if (sub == 3) {
        normalisePWM(block, std::vector<int32_t>(values.begin(), values.end()));
        block.rate = kPWMRate;
    }
}

bool rangeLoaded(const std::vector<bool>& marks, uint64_t from, uint64_t to)
{
    for (uint64_t i = from; i < to; ++i)
        if (!marks[i])
            return false;
    return true;
}

void loadOkiRom(VGMX& song, DataBlock& block, int32_t blockIndex, const uint8_t* header, bool chipSelect,
                const uint8_t* p, uint32_t n)
{
    const uint32_t clock = header ? le32(header + 0x98) : 0;
    // The clock's top bit selects the divisor: 1056000 gives 8000 Hz with it set and 6400 Hz
    // without. With no header the rate is 0.
    block.rate = static_cast<float>(clock & 0x3FFFFFFF) / ((clock & 0x80000000u) ? 132.0f : 165.0f);
    // Going through uint32_t keeps an offset with the top bit set from becoming a huge
    // sign-extended number; it then fails the size check as it should.
    const uint64_t start = static_cast<uint32_t>(block.start);
    const uint64_t end = start + n;
    if (end > kMaxOkiRom) {
        song.parseLog += "OKIM6295 ROM block ends past 16 MiB: ignored\n";
        return;
    }
    const size_t chip = chipSelect ? 1 : 0;
    if (song.okiRoms.size() <= chip)
        song.okiRoms.resize(chip + 1);
    OkiRomImage& image = song.okiRoms[chip];
    // 1024 bytes hold all 128 phrase entries of 8 bytes, so the loop below can test any entry
    // without leaving the image.
    const size_t length = std::max<uint64_t>(end, 1024);
    if (image.rom.size() < length) {
        image.rom.resize(length, 0);
        image.loaded.resize(length, false);
    }
    std::copy(p, p + n, image.rom.begin() + start);
    // The image is zero-filled where nothing was loaded, so these marks are what tells real zeros
    // from gaps.
    std::fill(image.loaded.begin() + start, image.loaded.begin() + end, true);

    for (int k = 0; k < 128; ++k) {
        OkiPhrase& phrase = image.phrases[k];
        const uint64_t entry = 8u * k;
        if (phrase.converted || !rangeLoaded(image.loaded, entry, entry + 8))
            continue;
        const uint8_t* e = image.rom.data() + entry;
        // Start and end are 20-bit big-endian addresses, the end inclusive. The bytes 00 04 00 00
        // 05 FF give 0x400 up to 0x600, which is 512 bytes or 1024 samples.
        const uint64_t first = (uint64_t(e[0] & 0x0F) << 16) | (e[1] << 8) | e[2];
        const uint64_t stop = ((uint64_t(e[3] & 0x0F) << 16) | (e[4] << 8) | e[5]) + 1;
        if (stop > image.rom.size() || first >= stop)
            continue;
        // Only a block touching the entry or the phrase can have completed it.
        const bool touches = (start < entry + 8 && end > entry) || (start < stop && end > first);
        if (!touches || !rangeLoaded(image.loaded, first, stop))
            continue;
        phrase.blockIndex = blockIndex;
        // The samples go to the block that completed the phrase, even if most of its bytes came
        // with earlier blocks; hence the offset into this block's list.
        phrase.sampleOffset = static_cast<int32_t>(block.samples.size());
        phrase.sampleCount = static_cast<int32_t>(2 * (stop - first));
        int signal = 0, step = 0;
        decodeOkiADPCM(image.rom.data() + first, stop - first, signal, step, block.samples);
        phrase.converted = true;
    }
}

} // namespace

// signal and step are read and updated, so a caller can carry on where a previous piece ended.
// step must lie in 0 to 48 on entry. From signal 0 and step 0, the nibble 7 adds 2 + 16 + 8 + 4 =
// 30, raises the step to 8 and outputs 480.
void decodeOkiADPCM(const uint8_t* data, size_t length, int& signal, int& step, std::vector<int16_t>& out)
{
    out.reserve(out.size() + 2 * length);
    for (size_t i = 0; i < length; ++i) {
        for (int nibble : {data[i] >> 4, data[i] & 0x0F}) {
            const int s = kOkiSteps[step];
            int diff = s / 8;
            if (nibble & 4)
                diff += s;
            if (nibble & 2)
                diff += s / 2;
            if (nibble & 1)
                diff += s / 4;
            signal = std::clamp(signal + ((nibble & 8) ? -diff : diff), -2048, 2047);
            step = std::clamp(step + kOkiAdjust[nibble & 7], 0, 48);
            // Scales the 12-bit signal to 16 bits; the clamp above keeps the result within -32768
            // to 32752.
            out.push_back(static_cast<int16_t>(signal * 16));
        }
    }
}

void decompressDataBlock(const uint8_t* p, uint32_t size, std::vector<int16_t>& values)
{
    if (size <= 10)
        return;
    const uint8_t kind = p[0];
    const unsigned d = p[5];
    const unsigned c = p[6];
    const uint8_t subKind = p[7];
    const uint16_t add = static_cast<uint16_t>(p[8] | p[9] << 8);
    // Wider values cannot be 16-bit samples; the differential kind has no table to read.
    if (c < 1 || c > 16 || kind == 1)
        return;
    const uint64_t bits = uint64_t(size - 10) * 8;
    const uint8_t* data = p + 10;
    // Values are packed highest bit first, and a last incomplete one is dropped: five data bytes
    // at 6 bits give six values with 4 bits left over.
    for (uint64_t at = 0; at + c <= bits; at += c) {
        uint32_t v = 0;
        for (unsigned b = 0; b < c; ++b) {
            const uint64_t bit = at + b;
            v = v << 1 | ((data[bit >> 3] >> (7 - (bit & 7))) & 1);
        }
        // A kind or subkind not handled below yields zeros, so the number of values still matches
        // the data.
        int32_t out = 0;
        if (kind == 0) {
            if (subKind == 0)
                out = add + v;
            else if (subKind == 1)
                out = add + (d > c && d - c < 32 ? v << (d - c) : v);
        }
        values.push_back(static_cast<int16_t>(out));
    }
}

void loadVGMDataBlock(VGMX& song, tessiv::VirtualFile& stream, const uint8_t* header, uint8_t type, uint32_t size,
                      bool chipSelect)
{
    const int64_t begin = stream.tell();
    std::vector<uint8_t> payload(size);
    if (size) // an empty vector has no buffer to read into
        payload.resize(stream.read(payload.data(), size));
    // Moves to the declared end of the block whatever was read, so the caller goes on at the next
    // command.
    stream.seek(begin + size);

    auto& blocks = song.song.dataBlocks;
    const int32_t index = static_cast<int32_t>(blocks.size());
    blocks.emplace_back();
    DataBlock& block = blocks.back();
    block.type = type;

    const uint8_t* p = payload.data();
    uint32_t n = static_cast<uint32_t>(payload.size());
    const uint32_t addressBytes = type >= 0xE0 ? 4 : type >= 0xC0 ? 2 : type >= 0x80 ? 8 : 0;
    // Also guards the le32 reads below, which have no bounds check of their own.
    if (n < addressBytes)
        return; // the header would run past the block
    if (type >= 0x80 && type < 0xC0) {
        block.size = static_cast<int32_t>(le32(p));
        block.start = static_cast<int32_t>(le32(p + 4));
        debugPrintf("ROM size %08X offset %08X Size %08X, type %d\n", le32(p), le32(p + 4), n - 8, type);
    } else if (type >= 0xC0) {
        block.start = static_cast<int32_t>(addressBytes == 2 ? (p[0] | p[1] << 8) : le32(p));
        block.size = static_cast<int32_t>(n - addressBytes);
    }
    p += addressBytes;
    n -= addressBytes;

    if (type < 0x40) {
        loadPlain(block, type, p, n);
    } else if (type < 0x7F) {
        // Checked before anything is unpacked: 4 MiB at one bit a value would make over 33 million
        // samples and is refused.
        const unsigned width = n > 10 ? p[6] : 0;
        if (width > 0 && uint64_t(n - 10) * 8 / width > kMaxDecodedSamples) {
            song.parseLog += "compressed data block of " + std::to_string(uint64_t(n - 10) * 8 / width) +
                             " samples, more than " + std::to_string(kMaxDecodedSamples) + ": ignored\n";
            return;
        }
        loadCompressed(block, type, p, n);
    } else if (type == 0x80) {
        block.bytes.assign(p, p + n);
        block.samples.reserve(n);
        for (uint32_t i = 0; i < n; ++i)
            block.samples.push_back(static_cast<int16_t>(p[i] - 128));
    } else if (type == 0x8B) {
        loadOkiRom(song, block, index, header, chipSelect, p, n);
    } else if (type == 0xC2) {
        block.bytes.assign(p, p + n);
    }
}

} // namespace VGM
