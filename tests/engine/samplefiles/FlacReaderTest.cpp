// FLAC decoded by the internal reader (mode 0x80001 keeps libsndfile out).
#include "SampleFilesFixture.h"
#include "WavBuilder.h"

#include <cmath>

using namespace samplefiles_test;

namespace {

// Encodes generated WAVE files with the flac program and checks that the factory reads the streams
// back like their sources. sampleAt gives the value for a frame and channel, wavOf packs such
// values into a WAVE, and flacOf writes and encodes it, so a test can compute what a decoded
// sample must be. withClaim rewrites the length stored in a finished stream. SetUp has to run
// first, as it skips the tests where the encoder is missing.
constexpr int kFrames = 20000;

// Noise-like but compressible enough; full 16- or 24-bit range.
std::int32_t sampleAt(int i, int channel, int bits)
{
    // The unsigned product wraps at 32 bits; the signed shift then keeps the top bits with their
    // sign, so 16 bits gives -32768 to 32767.
    const std::uint32_t x = static_cast<std::uint32_t>(i * 7919 + channel * 104729) * 2654435761u;
    return static_cast<std::int32_t>(x) >> (32 - bits);
}

std::string wavOf(int channels, int bits, Bytes extra = {}, const char* extraId = nullptr)
{
    Bytes data;
    for (int i = 0; i < kFrames; ++i)
        for (int c = 0; c < channels; ++c) {
            const std::int32_t v = sampleAt(i, c, bits);
            for (int b = 0; b < bits / 8; ++b)
                data.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
        }
    RiffBuilder riff;
    riff.chunk("fmt ", fmtChunk(1, static_cast<std::uint16_t>(channels), 44100, static_cast<std::uint16_t>(bits)));
    if (extraId)
        riff.chunk(extraId, extra);
    return riff.chunk("data", data).bytes();
}

} // namespace

class FlacReaderTest : public SampleFilesTest {
protected:
    void SetUp() override
    {
        SampleFilesTest::SetUp();
        // The skip made here returns from SetUp, and gtest then leaves the test body out, so no
        // test fails for want of the encoder.
        if (!run("flac --version"))
            GTEST_SKIP() << "the flac program is not installed";
    }
    std::string flacOf(const std::string& wavName, const std::string& bytes, const std::string& options = "")
    {
        const std::string wav = write(wavName, bytes);
        const std::string out = file(wavName + ".flac");
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and do not
        // compile in a method with a result. The path is returned even when encoding failed.
        EXPECT_TRUE(run("flac -s -f " + options + " -o " + out + " " + wav));
        return out;
    }
};

TEST_F(FlacReaderTest, DecodesLikeTheWaveItCameFrom)
{
    for (int bits : {16, 24}) {
        SCOPED_TRACE(bits);
        const std::string flac = flacOf("w" + std::to_string(bits) + ".wav", wavOf(2, bits));
        const std::string wav = file("w" + std::to_string(bits) + ".wav");
        AudioFileInfo info;
        EXPECT_EQ(load<float>(flac, 0x80001, false, &info), load<float>(wav, 0x80001));
        EXPECT_EQ(info.frames, kFrames);
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_STREQ(info.formatName, "FLAC");
        EXPECT_EQ(load<std::int16_t>(flac, 0x80001), load<std::int16_t>(wav, 0x80001));

        // Seeking lands on the frame asked for.
        AudioFileHandle* h = factory()->open(flac.c_str(), info, 0x80001);
        ASSERT_NE(h, nullptr);
        // Far forward, back near the start, then forward again: the repeated target must give the
        // same sample whatever was decoded in between.
        for (int target : {12345, 17, 12345}) {
            ASSERT_EQ(h->seek(target, SEEK_SET), target);
            float f[2] = {};
            ASSERT_EQ(h->readFloatFrames(f, 1), 1);
            // The second channel is checked, so a seek off by one sample within the frame also
            // shows. Both divisors are powers of two, so the float is exact.
            EXPECT_EQ(f[1], static_cast<float>(sampleAt(target, 1, bits) / (bits == 16 ? 32768.0 : 8388608.0)));
        }
        factory()->close(h);
    }
    EXPECT_EQ(lines('E'), 0) << text();
}

TEST_F(FlacReaderTest, ForeignRiffChunksGiveLoopUnityAndGainOnly)
{
    // A smpl chunk with one loop: 36 header bytes, with the unity note at 12 and the loop count at
    // 28, then a 24-byte loop record whose start and end lie at 44 and 48.
    Bytes smpl(60, 0);
    auto set32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            smpl[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    set32(12, 38);
    set32(28, 1);
    set32(44, 1000);
    set32(48, 1999);
    // The first byte is a base note of 60, unlike the 38 in smpl, so the checks below show which
    // chunk the unity note is taken from.
    Bytes inst = {60, 0, static_cast<std::uint8_t>(-6), 36, 72, 1, 127};
    RiffBuilder riff;
    riff.chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("smpl", smpl).chunk("inst", inst);
    Bytes data;
    for (int i = 0; i < kFrames; ++i)
        put16(data, static_cast<std::uint16_t>(sampleAt(i, 0, 16)));
    riff.chunk("data", data);
    const std::string flac = flacOf("meta.wav", riff.bytes(), "--keep-foreign-metadata");
    AudioFileInfo info;
    AudioFileHandle* h = factory()->open(flac.c_str(), info, 0x80001);
    ASSERT_NE(h, nullptr) << text();
    EXPECT_EQ(info.instrument.unityNote, 38);
    EXPECT_EQ(info.instrument.loopCount, 1);
    EXPECT_EQ(info.instrument.loops[0].start, 1000u);
    EXPECT_EQ(info.instrument.loops[0].end, 1999u);
    EXPECT_EQ(info.instrument.gain, -6);
    EXPECT_EQ(info.instrument.keyHigh, 0); // only the gain comes from "inst"
    factory()->close(h);
}

// STREAMINFO's total (36 bits after rate, channels and width) set to `frames`.
std::string withClaim(std::string flac, std::uint64_t frames)
{
    constexpr std::size_t at = 8 + 10; // "fLaC", the block header, then 10 bytes of sizes
    std::uint64_t word = 0;
    for (int i = 0; i < 8; ++i)
        word = word << 8 | static_cast<std::uint8_t>(flac[at + i]);
    // The low 36 bits of the big-endian word are cleared and replaced; rate, channels and width
    // above them stay. `frames` must be below 2^36, or it would spill into those fields.
    word = (word & ~((std::uint64_t(1) << 36) - 1)) | frames;
    for (int i = 7; i >= 0; --i, word >>= 8)
        flac[at + i] = static_cast<char>(word & 0xFF);
    return flac;
}

TEST_F(FlacReaderTest, ClaimedLengthsBeyondTheStreamAreHeldToItWithAWarning)
{
    const std::string whole = tessiv::test::readWholeFile(flacOf("claim.wav", wavOf(2, 16)));
    const std::uint64_t realBytes = std::uint64_t(kFrames) * 2 * 2;
    struct Case {
        std::uint64_t claim;
        int warnings;
    };
    // 0 is a length the encoder did not know: the frames found stand without a word.
    for (const Case& c : {Case{8388479, 1}, Case{4278203310ull, 1}, Case{0, 0}, Case{kFrames, 0}}) {
        // Through the internal reader and through libsndfile.
        for (std::uint32_t mode : {0x80001u, 0x10001u}) {
            SCOPED_TRACE(testing::Message() << c.claim << " mode " << std::hex << mode);
            const std::string path = write("claim" + std::to_string(c.claim) + ".flac", withClaim(whole, c.claim));
            clearLog();
            AudioFileInfo info;
            AudioFileHandle* h = factory()->open(path.c_str(), info, mode);
            ASSERT_NE(h, nullptr) << text();
            EXPECT_EQ(info.frames, kFrames);
            const std::uint64_t bytes = factory()->internalize(h, info, 2, false);
            EXPECT_GT(bytes, 0u);
            // 20000 stereo 16-bit frames are 80000 bytes. Twice that leaves room for margins
            // around the planes but not for a buffer sized by the claim: 8388479 frames would need
            // over 33 million bytes.
            EXPECT_LE(bytes, 2 * realBytes);
            EXPECT_EQ(static_cast<const std::int16_t*>(h->planes[1])[kFrames - 1],
                      static_cast<std::int16_t>(sampleAt(kFrames - 1, 1, 16)));
            factory()->close(h);
            EXPECT_EQ(lines('W'), c.warnings) << text();
            EXPECT_EQ(lines('E'), 0) << text();
            if (c.warnings) {
                EXPECT_NE(text().find("FLAC stream claims " + std::to_string(c.claim) + " frames, the file holds " +
                                      std::to_string(kFrames)),
                          std::string::npos)
                    << text();
            }
        }
    }
    // Metadata without a single frame behind it: refused, with the reason.
    const std::string bare = write("bare.flac", withClaim(whole, 4278203310ull).substr(0, 8 + 34 + 4));
    // `bare` keeps 46 bytes: the 4-byte marker, a 4-byte block header, the 34 bytes of STREAMINFO
    // and 4 more, so the claim has no audio behind it.
    for (std::uint32_t mode : {0x80001u, 0x10001u}) {
        clearLog();
        AudioFileInfo info;
        EXPECT_EQ(factory()->open(bare.c_str(), info, mode), nullptr) << mode;
        EXPECT_NE(text().find("holds no whole frame"), std::string::npos) << text();
    }
}

TEST_F(FlacReaderTest, MoreThanTwoChannelsAreRefused)
{
    // wavOf writes a plain fmt chunk, which assigns no speakers to three channels. The option lets
    // the encoder take them unassigned, so that the refusal comes from the reader.
    const std::string flac = flacOf("three.wav", wavOf(3, 16), "--channel-map=none");
    AudioFileInfo info;
    EXPECT_EQ(factory()->open(flac.c_str(), info, 0x80001), nullptr);
    EXPECT_EQ(lines('E'), 1) << text();
}

TEST_F(FlacReaderTest, TruncatedStreamReadsToItsEndThenNothing)
{
    // A smooth signal compresses well, so the first half holds many blocks.
    Bytes data;
    std::vector<std::int16_t> source;
    for (int i = 0; i < kFrames; ++i) {
        source.push_back(static_cast<std::int16_t>(std::lround(12000.0 * std::sin(i * 0.01))));
        put16(data, static_cast<std::uint16_t>(source.back()));
    }
    const std::string smooth = RiffBuilder().chunk("fmt ", fmtChunk(1, 1, 44100, 16)).chunk("data", data).bytes();
    // Without padding the metadata stays small, so half of the file's bytes reaches well into the
    // audio and the cut falls there.
    const std::string whole = tessiv::test::readWholeFile(flacOf("cut.wav", smooth, "--no-padding"));
    const std::string path = write("half.flac", whole.substr(0, whole.size() / 2));
    AudioFileInfo info;
    AudioFileHandle* h = factory()->open(path.c_str(), info, 0x80001);
    ASSERT_NE(h, nullptr);
    std::vector<std::int16_t> buffer(4096);
    std::int64_t total = 0;
    // Ends the loop even if the reader keeps returning data; five full reads of 4096 would already
    // cover the 20000 frames.
    for (int calls = 0; calls < 100; ++calls) {
        const std::int64_t n = h->readShortFrames(buffer.data(), 4096);
        if (n == 0)
            break;
        for (std::int64_t i = 0; i < n; ++i)
            ASSERT_EQ(buffer[i], source[total + i]);
        total += n;
    }
    EXPECT_GT(total, kFrames / 4);
    EXPECT_LT(total, kFrames);
    // The end must hold: a further call gives 0 again, not an error or old samples.
    EXPECT_EQ(h->readShortFrames(buffer.data(), 4096), 0);
    factory()->close(h);

    // Loading keeps what was there and says the load was short.
    clearLog();
    const auto planes = load<std::int16_t>(path, 0x80001);
    ASSERT_EQ(planes.size(), 1u);
    EXPECT_EQ(planes[0][100], source[100]);
    EXPECT_EQ(lines('W'), 1) << text();
}
