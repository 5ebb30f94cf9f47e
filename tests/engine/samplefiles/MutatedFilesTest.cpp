// Corpus replay for the reader: small valid files (RIFF with every chunk the reader
// parses, Wave64, FLAC, and a scrambled KWAV) are damaged in fixed, seeded ways and
// opened, read, sought and internalized in every mode: first a sweep over every
// field, then random edits. Under ASan/UBSan a bad length
// check shows up here as a report; without one the case only has to end.
#include "SampleFilesFixture.h"
#include "WavBuilder.h"

#include <cstdio>
#include <random>

using namespace samplefiles_test;

namespace {

std::string seedWav(const char* form, bool scrambled)
{
    Bytes data;
    for (int i = 0; i < 300; ++i)
        put16(data, static_cast<std::uint16_t>(i * 211));
    Bytes smpl(60, 0);
    smpl[12] = 60;
    smpl[28] = 1;
    smpl[44] = 10;
    smpl[48] = 100;
    Bytes inst = {60, 0, 250, 0, 127, 1, 127};
    Bytes cue;
    put32(cue, 2);
    for (int p = 0; p < 2; ++p) {
        put32(cue, p + 1);
        put32(cue, 0);
        putText(cue, "data");
        put32(cue, 0);
        put32(cue, 0);
        put32(cue, 40 * p);
    }
    Bytes adtl;
    putText(adtl, "adtl");
    auto sub = [&](const char* id, std::uint32_t cueId, const char* text) {
        Bytes b;
        put32(b, cueId);
        putText(b, text);
        b.push_back(0);
        putText(adtl, id);
        put32(adtl, static_cast<std::uint32_t>(b.size()));
        adtl.insert(adtl.end(), b.begin(), b.end());
        if (b.size() % 2)
            adtl.push_back(0);
    };
    sub("labl", 1, "one");
    sub("ltxt", 2, "12345678");
    RiffBuilder riff;
    riff.chunk("fmt ", fmtChunk(1, 2, 44100, 16));
    if (scrambled)
        riff.chunk("kcry", Bytes(16, 7));
    riff.chunk("smpl", smpl).chunk("inst", inst).chunk("cue ", cue).chunk("LIST", adtl).chunk("data", data);
    return riff.bytes(form);
}

} // namespace

class MutatedFilesTest : public SampleFilesTest {
protected:
    // Opens the bytes every way a caller can and uses whatever opens.
    void exercise(const std::string& bytes)
    {
        // A new name each time: rewriting one file in place makes the file system
        // flush it, which costs far more than the test itself.
        const std::string path = write("m" + std::to_string(m_count++) + ".wav", bytes);
        for (std::uint32_t mode : {0x10001u, 0x40001u, 0x80001u}) {
            AudioFileInfo info;
            AudioFileHandle* h = factory()->open(path.c_str(), info, mode);
            if (!h)
                continue;
            ASSERT_LE(info.channels, kMaxAudioFileChannels);
            ASSERT_GE(info.frames, 0);
            std::vector<float> floats(64 * kMaxAudioFileChannels);
            std::vector<std::int16_t> shorts(64 * kMaxAudioFileChannels);
            ASSERT_LE(h->readFloatFrames(floats.data(), 64), 64);
            if (h->seek(info.frames / 2, SEEK_SET) >= 0) {
                ASSERT_LE(h->readShortFrames(shorts.data(), 64), 64);
            }
            if (info.frames < 1000000)
                factory()->internalize(h, info, mode == 0x40001 ? 2 : 4, mode == 0x80001);
            factory()->close(h);
        }
        std::remove(path.c_str());
    }

private:
    int m_count = 0;
};

TEST_F(MutatedFilesTest, DamagedFilesNeverReadOutOfBounds)
{
    std::vector<std::string> seeds = {seedWav("WAVE", false), seedWav("KWAV", true)};
    write("seed.wav", seeds[0]);
    if (run("sndfile-convert " + file("seed.wav") + " " + file("seed.w64")))
        seeds.push_back(tessiv::test::readWholeFile(file("seed.w64")));
    if (run("flac -s -f --no-padding --keep-foreign-metadata -o " + file("seed.flac") + " " + file("seed.wav")))
        seeds.push_back(tessiv::test::readWholeFile(file("seed.flac")));
    ASSERT_GE(seeds.size(), 2u);

    std::mt19937 random(20261216);
    for (std::size_t s = 0; s < seeds.size(); ++s) {
        const std::string& seed = seeds[s];
        SCOPED_TRACE("seed " + std::to_string(s));
        exercise(seed);
        // Every length, count and format field: a sweep over the small seeds sets each
        // 16-bit half to all ones (huge sizes, counts, channels) and each 32-bit word
        // to zero.
        // Headers and metadata lie in the first bytes; sample data needs no sweep.
        const std::size_t sweep = std::min<std::size_t>(seed.size(), 640);
        for (std::size_t at = 0; at + 2 <= sweep; at += 2) {
            std::string mutant = seed;
            mutant[at] = mutant[at + 1] = static_cast<char>(0xFF);
            exercise(mutant);
            if (at % 4 == 0 && at + 4 <= sweep) {
                mutant = seed;
                std::memset(&mutant[at], 0, 4);
                exercise(mutant);
            }
        }
        for (int round = 0; round < 100; ++round) {
            std::string mutant = seed;
            const int edits = 1 + static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const std::size_t at = random() % mutant.size();
                switch (random() % 4) {
                case 0: // one byte
                    mutant[at] = static_cast<char>(random());
                    break;
                case 1: { // a 32-bit field made huge or zero
                    const std::uint32_t v = random() % 2 ? 0xFFFFFFF0u + random() % 16 : 0;
                    for (int b = 0; b < 4 && at + b < mutant.size(); ++b)
                        mutant[at + b] = static_cast<char>(v >> (8 * b));
                    break;
                }
                case 2: // cut short
                    mutant.resize(std::max<std::size_t>(at, 12));
                    break;
                default: // a size field of a chunk near `at` pointed past the end
                    if (at + 8 < mutant.size())
                        mutant[at + 7] = static_cast<char>(0x7F);
                    break;
                }
            }
            exercise(mutant);
        }
    }
}
