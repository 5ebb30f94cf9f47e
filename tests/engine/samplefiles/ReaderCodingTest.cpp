// Every coding the internal reader accepts loads with the same values in every tree
// mode and both widths; crafted files with hostile sizes open limited or are refused.
#include "SampleFilesFixture.h"
#include "WavBuilder.h"

#include <TVK/PayloadScrambler.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

using namespace samplefiles_test;

namespace {

// Writes small WAVE and AIFF files, opens them through the factory in several modes and compares
// planes, file info and log lines with values worked out in the test. codings() pairs the way a
// sample is stored with the values that must come back, both computed from the sample's index. The
// crafted files carry wrong sizes, missing chunks or wild samples, and must open with limited
// values or be refused with one error. Log lines add up over a test, so cases that count them call
// clearLog first.
constexpr std::uint32_t kModes[] = {0x10001, 0x40001, 0x80001};

// The index i counts stored samples across channels, frame * channels + channel. The functions
// must depend on i alone, since the test stores a sample once and asks for its expected value
// again later.
struct Coding {
    const char* name;
    int bytes;              // per stored sample
    std::function<Bytes(std::uint16_t channels)> fmt;
    // Stored bytes of sample i, and what the two reads must make of it.
    std::function<void(std::uint32_t i, Bytes& out)> store;
    std::function<float(std::uint32_t i)> asFloat;
    std::function<std::int16_t(std::uint32_t i)> asShort;
};

// A deterministic spread over the whole range, ends included.
std::uint32_t pattern(std::uint32_t i) { return i == 0 ? 0u : i == 1 ? 0xFFFFFFFFu : i * 2654435761u; }

// Scales by 32767, rounds halves upward and clips before the cast, as casting an out-of-range
// double is undefined. So 1.0 gives 32767, -1.0 gives -32767, 0.5 gives 16384 and -1.5 clips to
// -32768.
std::int16_t expectedShortOfFloat(float x)
{
    const double v = std::floor(static_cast<double>(x) * 32767.0 + 0.5);
    return static_cast<std::int16_t>(std::max(-32768.0, std::min(32767.0, v)));
}

float floatSample(std::uint32_t i)
{
    // Beyond full scale on both sides, full scale itself, and a value that lands halfway between
    // two shorts.
    static const float kEdges[] = {1.5f, -1.5f, 1.0f, -1.0f, 0.5f};
    if (i < 5)
        return kEdges[i];
    return static_cast<float>(static_cast<std::int32_t>(pattern(i)) / 2147483648.0);
}

std::vector<Coding> codings()
{
    // 8-bit samples are unsigned around 128: a stored 0 reads as -1.0 or -32768, a stored 255 as
    // 127 / 128 or 32512. Wider integers become shorts by keeping their top 16 bits without
    // rounding; the float row alone rounds and clips.
    return {
        {"u8", 1, [](std::uint16_t ch) { return fmtChunk(1, ch, 44100, 8); },
         [](std::uint32_t i, Bytes& b) { b.push_back(static_cast<std::uint8_t>(pattern(i) >> 24)); },
         [](std::uint32_t i) { return static_cast<float>((int(pattern(i) >> 24) - 128) / 128.0); },
         [](std::uint32_t i) { return static_cast<std::int16_t>((int(pattern(i) >> 24) - 128) * 256); }},
        {"s16", 2, [](std::uint16_t ch) { return fmtChunk(1, ch, 44100, 16); },
         [](std::uint32_t i, Bytes& b) { put16(b, static_cast<std::uint16_t>(pattern(i) >> 16)); },
         [](std::uint32_t i) { return static_cast<float>(static_cast<std::int16_t>(pattern(i) >> 16) / 32768.0); },
         [](std::uint32_t i) { return static_cast<std::int16_t>(pattern(i) >> 16); }},
        {"s24", 3, [](std::uint16_t ch) { return fmtChunk(1, ch, 44100, 24); },
         [](std::uint32_t i, Bytes& b) {
             // The top 24 bits of the pattern, stored low byte first.
             const std::uint32_t v = pattern(i) >> 8;
             b.push_back(static_cast<std::uint8_t>(v));
             b.push_back(static_cast<std::uint8_t>(v >> 8));
             b.push_back(static_cast<std::uint8_t>(v >> 16));
         },
         [](std::uint32_t i) {
             // The mask drops the 8 bits that were not stored. The pattern 0xFFFFFFFF becomes
             // 0xFFFFFF00, or -256, and -256 / 2^31 equals -1 / 2^23, the value of the stored
             // 24-bit -1. A float holds 24-bit samples exactly.
             return static_cast<float>(static_cast<std::int32_t>(pattern(i) & 0xFFFFFF00u) / 2147483648.0);
         },
         [](std::uint32_t i) { return static_cast<std::int16_t>(pattern(i) >> 16); }},
        {"s24 extensible", 3, [](std::uint16_t ch) { return fmtExtensible(ch, 44100, 24, 24); },
         [](std::uint32_t i, Bytes& b) {
             // The same bytes as in the plain 24-bit row; the header is what differs, so both rows
             // must load alike.
             const std::uint32_t v = pattern(i) >> 8;
             b.push_back(static_cast<std::uint8_t>(v));
             b.push_back(static_cast<std::uint8_t>(v >> 8));
             b.push_back(static_cast<std::uint8_t>(v >> 16));
         },
         [](std::uint32_t i) {
             return static_cast<float>(static_cast<std::int32_t>(pattern(i) & 0xFFFFFF00u) / 2147483648.0);
         },
         [](std::uint32_t i) { return static_cast<std::int16_t>(pattern(i) >> 16); }},
        // 24 valid bits in 32-bit words: the container width sets the layout.
        {"s32 holding 24 valid bits", 4, [](std::uint16_t ch) { return fmtExtensible(ch, 44100, 32, 24); },
         [](std::uint32_t i, Bytes& b) { put32(b, pattern(i) & 0xFFFFFF00u); },
         [](std::uint32_t i) {
             return static_cast<float>(static_cast<std::int32_t>(pattern(i) & 0xFFFFFF00u) / 2147483648.0);
         },
         [](std::uint32_t i) { return static_cast<std::int16_t>(pattern(i) >> 16); }},
        {"s32", 4, [](std::uint16_t ch) { return fmtChunk(1, ch, 44100, 32); },
         [](std::uint32_t i, Bytes& b) { put32(b, pattern(i)); },
         [](std::uint32_t i) { return static_cast<float>(static_cast<std::int32_t>(pattern(i)) / 2147483648.0); },
         [](std::uint32_t i) { return static_cast<std::int16_t>(pattern(i) >> 16); }},
        {"float", 4, [](std::uint16_t ch) { return fmtChunk(3, ch, 44100, 32); },
         [](std::uint32_t i, Bytes& b) {
             const float f = floatSample(i);
             std::uint32_t u;
             // Copies the bit pattern, so that put32 writes the float itself and not a number
             // converted from it.
             std::memcpy(&u, &f, 4);
             put32(b, u);
         },
         floatSample, [](std::uint32_t i) { return expectedShortOfFloat(floatSample(i)); }},
    };
}

} // namespace

class ReaderCodingTest : public SampleFilesTest {};

// Stores each sample by its index, loads the file as float and as 16-bit in three modes, and
// compares without tolerance. ASSERT stops at the first wrong sample, which keeps one broken
// coding from printing a thousand failures.
TEST_F(ReaderCodingTest, EveryCodingLoadsTheSameValuesInEveryModeAndWidth)
{
    constexpr std::uint32_t kFrames = 1001; // odd, so word and frame edges differ
    for (const Coding& coding : codings()) {
        // Mono data may be used where it lies, as the next test shows, while stereo has to be
        // split into planes.
        for (std::uint16_t channels : {1, 2}) {
            Bytes data;
            for (std::uint32_t i = 0; i < kFrames * channels; ++i)
                coding.store(i, data);
            const std::string path =
                write("c.wav", RiffBuilder().chunk("fmt ", coding.fmt(channels)).chunk("data", data).bytes());
            for (std::uint32_t mode : kModes) {
                SCOPED_TRACE(std::string(coding.name) + " channels " + std::to_string(channels) + " mode " +
                             std::to_string(mode));
                const auto floats = load<float>(path, mode);
                const auto shorts = load<std::int16_t>(path, mode);
                ASSERT_EQ(floats.size(), channels);
                ASSERT_EQ(shorts.size(), channels);
                for (std::uint16_t c = 0; c < channels; ++c) {
                    ASSERT_EQ(floats[c].size(), kFrames);
                    for (std::uint32_t f = 0; f < kFrames; ++f) {
                        // Turns a plane position back into the stored order: frame 500 of the
                        // second of two channels is sample 1001.
                        const std::uint32_t i = f * channels + c;
                        ASSERT_EQ(floats[c][f], coding.asFloat(i)) << "frame " << f;
                        ASSERT_EQ(shorts[c][f], coding.asShort(i)) << "frame " << f;
                    }
                }
            }
        }
    }
    EXPECT_EQ(lines('E'), 0) << text();
}

TEST_F(ReaderCodingTest, MonoDataOfTheWantedCodingIsUsedInPlace)
{
    Bytes data;
    for (int i = 0; i < 100; ++i)
        put16(data, static_cast<std::uint16_t>(i * 300));
    const std::string wav = RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 48000, 16)).chunk("data", data).bytes();
    const std::string path = write("m.wav", wav);
    AudioFileInfo info;
    AudioFileHandle* h = factory()->open(path.c_str(), info, 0x40001);
    ASSERT_NE(h, nullptr);
    EXPECT_GE(info.memorySize, wav.size()); // the file read whole
    // 16-bit mono asked for as 16-bit, forward, needs no conversion. The size returned is
    // therefore that of the file already in memory, with nothing added for planes.
    EXPECT_EQ(factory()->internalize(h, info, 2, false), info.memorySize);
    EXPECT_EQ(h->planes[0], info.data);
    // Both of the first two planes show the one mono channel, so code that reads a left and a
    // right plane gets the same samples twice.
    EXPECT_EQ(h->planes[1], info.data);
    EXPECT_EQ(h->planeStorage, nullptr);
    EXPECT_EQ(static_cast<const std::int16_t*>(h->planes[0])[99], 99 * 300);
    EXPECT_TRUE(factory()->close(h));
}

TEST_F(ReaderCodingTest, PlanesHaveZeroMarginsAndReverseFrameOrder)
{
    constexpr int kFrames = 37;
    Bytes data;
    // Values run from 1000 * c + 1 upward and are not 0, so a sample cannot pass for part of a
    // zero margin.
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < 3; ++c)
            put16(data, static_cast<std::uint16_t>(1000 * c + f + 1));
    const std::string path =
        write("r.wav", RiffBuilder().chunk("fmt ", fmtChunk(1, 3, 48000, 16)).chunk("data", data).bytes());
    for (std::uint32_t mode : kModes) {
        for (int bytes : {2, 4}) {
            SCOPED_TRACE(std::to_string(mode) + " / " + std::to_string(bytes));
            AudioFileInfo info;
            AudioFileHandle* h = factory()->open(path.c_str(), info, mode);
            ASSERT_NE(h, nullptr);
            // Samples per plane: 37 frames, 37 % 4 = 1 more, and 160 for margins, 198 in all.
            // Three planes of 16-bit samples take 3 * 198 * 2 = 1188 bytes, float planes twice
            // that.
            const std::uint64_t perPlane = kFrames + kFrames % 4 + 160;
            ASSERT_EQ(factory()->internalize(h, info, bytes, true), 3 * perPlane * bytes);
            EXPECT_EQ(h->native, nullptr); // the reader is released
            // A null entry follows the last of the three planes.
            EXPECT_EQ(h->planes[3], nullptr);
            for (int c = 0; c < 3; ++c) {
                const auto* base = static_cast<const std::uint8_t*>(h->planeStorage[c]);
                ASSERT_EQ(static_cast<const void*>(base + 32 * bytes), h->planes[c]);
                for (int i = 0; i < 32 * bytes; ++i)
                    ASSERT_EQ(base[i], 0);
                // Behind 32 leading and 37 real samples, 198 - 69 = 129 zero samples remain, which
                // a player may run into past the end.
                for (std::uint64_t i = (32 + kFrames) * bytes; i < perPlane * bytes; ++i)
                    ASSERT_EQ(base[i], 0);
                // Multiplying by 32768 undoes the reader's scaling exactly, so both widths compare
                // with the same whole numbers.
                const double first = bytes == 2 ? static_cast<const std::int16_t*>(h->planes[c])[0]
                                                : static_cast<const float*>(h->planes[c])[0] * 32768.0;
                const double last = bytes == 2 ? static_cast<const std::int16_t*>(h->planes[c])[kFrames - 1]
                                               : static_cast<const float*>(h->planes[c])[kFrames - 1] * 32768.0;
                // Reversed order: the file's last frame, 1000 * c + 37, comes first and its first
                // frame comes last.
                EXPECT_EQ(first, 1000 * c + kFrames);
                EXPECT_EQ(last, 1000 * c + 1);
            }
            EXPECT_TRUE(factory()->close(h));
        }
    }
}

TEST_F(ReaderCodingTest, ScrambledSamplesReadPlainInEveryMode)
{
    // 16-bit mono with an odd count, so streamed reads cut scrambled words in half.
    constexpr int kFrames = 1001;
    // The 16-bit pass has samples half a scrambled word wide; in the float pass a sample fills one
    // word.
    for (bool isFloat : {false, true}) {
        Bytes plain;
        for (int i = 0; i < kFrames; ++i) {
            if (isFloat) {
                const float v = static_cast<float>(i) / kFrames - 0.5f;
                std::uint32_t u;
                std::memcpy(&u, &v, 4);
                put32(plain, u);
            } else {
                put16(plain, static_cast<std::uint16_t>(i * 65 - 30000));
            }
        }
        const Bytes kcry = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        PayloadScramblerState state;
        std::memcpy(&state, kcry.data(), 16);
        // The state starts from the same 16 bytes that go into the kcry chunk, and must be
        // initialised before the scrambling below, or the reader could not arrive at the same
        // sequence.
        initPayloadScrambler(&state);
        Bytes scrambled = plain;
        // Whole 32-bit words are scrambled. The 16-bit data has 2002 bytes, so 500 words change
        // and the last 2 bytes stay plain; the reader must leave them as they are.
        scramblePayloadWords(&state, scrambled.data(), scrambled.size() / 4);
        const Bytes fmt = isFloat ? fmtChunk(3, 1, 44100, 32) : fmtChunk(1, 1, 44100, 16);
        const std::string path =
            write("s.kwav", RiffBuilder().chunk("fmt ", fmt).chunk("kcry", kcry).chunk("data", scrambled).bytes("KWAV"));
        const std::string plainPath = write("p.wav", RiffBuilder().chunk("fmt ", fmt).chunk("data", plain).bytes());
        const auto expected = load<float>(plainPath, 0x40001);
        ASSERT_EQ(expected.size(), 1u);
        for (std::uint32_t mode : kModes) {
            SCOPED_TRACE(std::to_string(mode) + (isFloat ? " float" : " 16-bit"));
            EXPECT_EQ(load<float>(path, mode), expected);
        }

        // Streamed reads of odd sizes, with a seek back, still descramble exactly.
        AudioFileInfo info;
        AudioFileHandle* h = factory()->open(path.c_str(), info, 0x10001);
        ASSERT_NE(h, nullptr);
        std::vector<float> got(kFrames);
        std::int64_t at = 0;
        while (at < kFrames) {
            // Three 16-bit frames are 6 bytes, so every second read begins in the middle of a
            // word. The 1001 frames take 333 such reads and a last one of 2.
            const std::int64_t n = h->readFloatFrames(got.data() + at, std::min<std::int64_t>(3, kFrames - at));
            ASSERT_GT(n, 0);
            at += n;
        }
        EXPECT_EQ(got, expected[0]);
        // In the 16-bit file frame 501 starts at byte 1002, the second half of word 250, so the
        // reader has to find its place within a word after the jump.
        ASSERT_EQ(h->seek(501, SEEK_SET), 501);
        float one[2] = {};
        ASSERT_EQ(h->readFloatFrames(one, 2), 2);
        EXPECT_EQ(one[0], expected[0][501]);
        EXPECT_EQ(one[1], expected[0][502]);
        factory()->close(h);
    }
    EXPECT_EQ(lines('E'), 0) << text();
}

// The file is a valid WAVE; the mode, which has none of the higher bits used in kModes, is the
// sole cause of the refusal.
TEST_F(ReaderCodingTest, WaveModeWithoutATreeSourceIsRefused)
{
    Bytes data(8, 0);
    const std::string path =
        write("w.wav", RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("data", data).bytes());
    AudioFileInfo info;
    EXPECT_EQ(factory()->open(path.c_str(), info, 0x1), nullptr);
    EXPECT_EQ(lines('E'), 1);
    EXPECT_NE(text().find("QUDA does not support this file in mode:0x1"), std::string::npos) << text();
}

// Crafted files: each opens with limited values or is refused with one "E:" line.
TEST_F(ReaderCodingTest, HostileFilesOpenLimitedOrAreRefusedWithOneError)
{
    auto mono16 = [](int frames) {
        Bytes d;
        for (int i = 0; i < frames; ++i)
            put16(d, static_cast<std::uint16_t>(i));
        return d;
    };
    // The loop count of a smpl chunk lies at byte 28, so this one ends before it and must yield no
    // loop.
    Bytes smplShort(20, 0);
    smplShort[12] = 60;
    smplShort[16] = 1; // a loop count beyond the chunk's end
    Bytes cue;
    // The count claims a million points, but the chunk has 4 + 24 bytes, room for one. Its sample
    // offset, at byte 20 of the record, is 7.
    put32(cue, 1000000);
    for (int i = 0; i < 24; ++i)
        cue.push_back(i == 20 ? 7 : 0);
    Bytes loopPastEnd(60, 0);
    loopPastEnd[28] = 1;
    loopPastEnd[44] = 200; // start 200, end 0 → the last frame (99): dropped
    Bytes loopEndZero(60, 0);
    loopEndZero[28] = 1;
    // The end stays 0, which stands for the last frame: with 100 frames the loop runs from 10 to
    // 99.
    loopEndZero[44] = 10;

    struct Case {
        const char* name;
        std::string bytes;
        bool opens;
        // Empty where `opens` is false. A refused file leaves the loop before the call, and
        // calling an empty std::function throws.
        std::function<void(const AudioFileInfo&)> check;
    };
    const std::vector<Case> cases = {
        {"data chunk larger than the file",
         RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("data", mono16(50), 1000000).bytes(), true,
         [](const AudioFileInfo& i) {
             // The header claims 1000000 bytes, but the file ends after 100, which is 50 mono
             // 16-bit frames.
             EXPECT_EQ(i.frames, 50);
             EXPECT_EQ(i.cutShort, 1u);
         }},
        {"4-byte fmt", RiffBuilder().chunk("fmt ", Bytes{1, 0, 1, 0}).chunk("data", mono16(4)).bytes(), false, {}},
        {"extensible with container width 0",
         RiffBuilder().chunk("fmt ", fmtExtensible(1, 44100, 0, 0)).chunk("data", mono16(4)).bytes(), false, {}},
        {"valid bits above the container",
         RiffBuilder().chunk("fmt ", fmtExtensible(1, 44100, 16, 24)).chunk("data", mono16(4)).bytes(), false, {}},
        {"extensible cut to 24 bytes",
         RiffBuilder()
             .chunk("fmt ", [] {
                 Bytes b = fmtExtensible(1, 44100, 16, 16);
                 // The GUID that names the sample coding starts at byte 24 of an extensible fmt
                 // chunk. Cut there, the chunk says "extensible" without saying what the samples
                 // are.
                 b.resize(24);
                 return b;
             }())
             .chunk("data", mono16(4))
             .bytes(),
         false, {}},
        {"17 channels", RiffBuilder().chunk("fmt ", fmtChunk(1, 17, 44100, 16)).chunk("data", mono16(34)).bytes(),
         false, {}},
        {"zero channels", RiffBuilder().chunk("fmt ", fmtChunk(1, 0, 44100, 16)).chunk("data", mono16(4)).bytes(),
         false, {}},
        {"20-byte smpl claiming a loop",
         RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("smpl", smplShort).chunk("data", mono16(10)).bytes(),
         true, [](const AudioFileInfo& i) { EXPECT_EQ(i.instrument.loopCount, 0); }},
        {"cue claiming 1,000,000 points in 28 bytes",
         RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("cue ", cue).chunk("data", mono16(10)).bytes(),
         true,
         [](const AudioFileInfo& i) {
             // ASSERT leaves just this lambda, which is enough to keep markers[0] from being read
             // in an empty list.
             ASSERT_EQ(i.markers.size(), 1u);
             EXPECT_EQ(i.sections, 1);
             EXPECT_EQ(i.markers[0].position, 7u);
         }},
        {"odd-sized 8-bit mono data",
         RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 8)).chunk("data", Bytes{0, 128, 255}).bytes(), true,
         [](const AudioFileInfo& i) {
             EXPECT_EQ(i.frames, 3);
             EXPECT_EQ(i.cutShort, 0u); // the pad byte is not data
         }},
        {"loop starting past its end",
         RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("smpl", loopPastEnd).chunk("data", mono16(100)).bytes(),
         true, [](const AudioFileInfo& i) { EXPECT_EQ(i.instrument.loopCount, 0); }},
        {"loop ending at 0",
         RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("smpl", loopEndZero).chunk("data", mono16(100)).bytes(),
         true,
         [](const AudioFileInfo& i) {
             EXPECT_EQ(i.instrument.loopCount, 1);
             EXPECT_EQ(i.instrument.loops[0].start, 10u);
             EXPECT_EQ(i.instrument.loops[0].end, 99u);
         }},
        {"no data chunk", RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).bytes(), false, {}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t mode : kModes) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            clearLog();
            const std::string path = write("h.wav", c.bytes);
            AudioFileInfo info;
            AudioFileHandle* h = factory()->open(path.c_str(), info, mode);
            // The loop goes on after a wrong outcome, so one run reports on the remaining cases
            // and modes too.
            EXPECT_EQ(h != nullptr, c.opens);
            if (!h) {
                EXPECT_EQ(lines('E'), 1) << text();
                EXPECT_NE(text().find(path), std::string::npos) << text();
                continue;
            }
            c.check(info);
            // A length the file cannot hold is read as far as it goes, and said so.
            if (info.cutShort) {
                EXPECT_EQ(lines('W'), 1) << text();
            }
            // Everything present loads; nothing past the data is touched.
            const std::int64_t frames = info.frames;
            EXPECT_GT(factory()->internalize(h, info, 4, false), 0u);
            EXPECT_TRUE(factory()->close(h));
            EXPECT_EQ(lines('E'), 0) << text();
            // Loading must not change the length that open reported: it was already cut to what
            // the file holds.
            EXPECT_EQ(info.frames, frames);
        }
    }
}

namespace {

// An AIFF (read by libsndfile) whose COMM and SSND claim far more than the file holds.
std::string aiffClaiming(std::uint32_t frames, std::uint32_t claimedFrames, std::uint32_t claimedSound)
{
    auto be = [](std::string& b, std::uint64_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string body = "AIFFCOMM";
    // COMM holds 18 bytes: channels (2), frames (4), sample width (2) and the rate (10).
    be(body, 18, 4);
    be(body, 1, 2);
    be(body, claimedFrames, 4);
    be(body, 16, 2);
    // Exponent 0x400E less the bias 16383 is 15, and the mantissa's top 16 bits 0xAC44, whose
    // highest bit counts as 2^15, give 44100. Six zero bytes complete the ten.
    be(body, 0x400EAC44ull, 4); // 44,100 Hz as an 80-bit extended
    be(body, 0, 6);
    body += "SSND";
    be(body, claimedSound, 4);
    be(body, 0, 8);
    for (std::uint32_t i = 0; i < frames; ++i)
        be(body, i * 7, 2);
    std::string file = "FORM";
    // The outer FORM size is the true one; the false claims sit in the inner chunks.
    be(file, body.size(), 4);
    return file + body;
}

} // namespace

TEST_F(ReaderCodingTest, ImpossibleLengthsAreHeldToTheFileAndLogged)
{
    struct Case {
        const char* name;
        std::string bytes;
        const char* line;
    };
    const Case cases[] = {
        {"claim.wav",
         RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("data", Bytes(2000, 1), 0x7FFFFFF0).bytes(),
         "the data chunk claims 2147483632 bytes, the file holds 2000"},
        {"claim.aiff", aiffClaiming(1000, 0x7FFFFFF0, 0x7FFFFFF0), "claims 2147483632 frames, the file holds 1000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearLog();
        const std::string path = write(c.name, c.bytes);
        AudioFileInfo info;
        AudioFileHandle* h = factory()->open(path.c_str(), info, 0x10001);
        ASSERT_NE(h, nullptr) << text();
        EXPECT_EQ(info.frames, 1000);
        const std::uint64_t bytes = factory()->internalize(h, info, 2, false);
        EXPECT_GT(bytes, 0u);
        // The limit follows the file's size. A buffer for the frames claimed by the AIFF would
        // take 2147483632 * 2 bytes, about 4 GB.
        EXPECT_LE(bytes, 2u * c.bytes.size());
        factory()->close(h);
        EXPECT_EQ(lines('W'), 1) << text();
        EXPECT_NE(text().find(c.line), std::string::npos) << text();
    }
}

// Each refusal is one line naming the file and what is wrong with it, in every mode.
TEST_F(ReaderCodingTest, RefusalsNameTheFileAndTheCause)
{
    Bytes data(8, 0);
    const struct {
        const char* name;
        // A std::string, since some of these files contain zero bytes, which would end a plain C
        // string early; the ten-byte case passes its length for that reason.
        std::string bytes;
        const char* cause;
    } cases[] = {
        {"empty", "", "it is empty"},
        {"ten bytes", std::string("RIFF\4\0\0\0WA", 10), "it is too short for a header"},
        {"zeros (a sparse file)", std::string(4096, '\0'), "it begins with zeros where a header belongs"},
        {"text", "no sound here, only words\n", "it is not a WAV, Wave64, FLAC or container file"},
        {"no fmt chunk", RiffBuilder().chunk("data", data).bytes(), "it has no format (fmt) chunk"},
        {"no data chunk", RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).bytes(), "it has no data chunk"},
        {"ADPCM", RiffBuilder().chunk("fmt ", fmtChunk(2, 1, 44100, 4)).chunk("data", data).bytes(),
         "its sample coding (format tag 0x2, 4 bits) is not one the reader plays"},
        {"no channels", RiffBuilder().chunk("fmt ", fmtChunk(1, 0, 44100, 16)).chunk("data", data).bytes(),
         "its format chunk gives no channels"},
    };
    for (const auto& c : cases) {
        for (std::uint32_t mode : kModes) {
            SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode));
            clearLog();
            const std::string path = write("refused.wav", c.bytes);
            AudioFileInfo info;
            EXPECT_EQ(factory()->open(path.c_str(), info, mode), nullptr);
            EXPECT_EQ(lines('E'), 1) << text();
            char head[64];
            std::snprintf(head, sizeof head, "QUDA does not support this file in mode:0x%X: ", mode);
            // The text is matched without its closing bracket, so a cause may be the beginning of
            // a longer explanation.
            EXPECT_NE(text().find(head + path + " (" + c.cause), std::string::npos) << text();
        }
    }
}

// Float data no recording holds is refused whole wherever it lies, in place or
// converted; large but real peaks load bit for bit.
TEST_F(ReaderCodingTest, ImplausibleFloatSamplesAreRefusedWhole)
{
    constexpr int kFrames = 3000;
    auto floatFile = [](int channels, int at, float value) {
        Bytes d;
        for (int i = 0; i < kFrames * channels; ++i) {
            // The sine stays within -0.5 to 0.5, which leaves the planted value as the one sample
            // that can cause a refusal.
            float x = i == at ? value : std::sin(i * 0.01f) * 0.5f;
            std::uint32_t bits;
            std::memcpy(&bits, &x, 4);
            put32(d, bits);
        }
        return RiffBuilder()
            .chunk("fmt ", fmtChunk(3, static_cast<std::uint16_t>(channels), 44100, 32))
            .chunk("data", d)
            .bytes();
    };
    const struct {
        const char* name;
        // `at` counts samples across channels: 2 * 1234 + 1 is frame 1234 of the second channel.
        int channels, at;
        float value;
        bool loads;
    } cases[] = {
        {"1e30", 1, 0, 1e30f, false},
        {"NaN at the end", 1, kFrames - 1, std::nanf(""), false},
        {"-infinity", 1, 1500, -INFINITY, false},
        {"just beyond the bound", 1, 7, -1024.5f, false},
        {"in the second channel", 2, 2 * 1234 + 1, 3e9f, false},
        {"at the bound", 1, 9, 1024.0f, true},
        {"a loud real peak", 2, 100, -8.0f, true},
    };
    for (const auto& c : cases) {
        const std::string path = write("f.wav", floatFile(c.channels, c.at, c.value));
        for (std::uint32_t mode : kModes)
            for (bool reverse : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode) + (reverse ? " reversed" : ""));
                clearLog();
                const auto planes = load<float>(path, mode, reverse);
                if (!c.loads) {
                    EXPECT_TRUE(planes.empty());
                    EXPECT_EQ(lines('E'), 1) << text();
                    EXPECT_NE(text().find(path + " refused: sample "), std::string::npos) << text();
                    // The log counts channels from 1: sample 2469 of a stereo file gives 2469 % 2
                    // + 1 = 2.
                    EXPECT_NE(text().find(" of channel " + std::to_string(c.at % c.channels + 1) +
                                          " is beyond any recording"),
                              std::string::npos)
                        << text();
                    continue;
                }
                ASSERT_EQ(planes.size(), static_cast<std::size_t>(c.channels));
                const std::size_t frame = static_cast<std::size_t>(c.at / c.channels);
                // The loud peak at sample 100 of a stereo file is frame 50, found at 3000 - 1 - 50
                // = 2949 when reversed.
                const std::size_t index = reverse ? kFrames - 1 - frame : frame;
                EXPECT_EQ(planes[static_cast<std::size_t>(c.at % c.channels)][index], c.value);
                EXPECT_EQ(lines('E'), 0) << text();
            }
    }
}
