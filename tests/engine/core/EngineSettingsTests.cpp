/*
 * Drives Engine::setSettings with settings records and reads the outcome back through the engine's
 * getters, public fields and captured log. Accepted records are checked for block padding, for the
 * values that reach the audio settings and for how a rate change is reported. Refused ones must
 * return false and leave the earlier settings in force. Log counts are part of the checks, so a
 * LogCapture has to exist before the call whose lines it counts.
 */
#include "EngineFixture.h"

#include <utility>

using namespace tessiv::Vexa;
using tessiv::test::EngineCase;
using tessiv::test::LogCapture;

using EngineSetup = EngineCase;

TEST_F(EngineSetup, BlockSizesArePaddedToSixteen)
{
    // Host block size and the padded size expected for it: 100 rounds up to 7 * 16 = 112, while
    // 128, 0 and 16384 are multiples of 16 already and stay as they are.
    const int64_t cases[][2] = {{100, 112}, {128, 128}, {0, 0}, {16384, 16384}};
    for (const auto& c : cases) {
        LogCapture log;
        Engine engine;
        EngineSettingsRecord settings;
        settings.sampleRate = 48000;
        settings.maxBlock = c[0];
        ASSERT_TRUE(engine.setSettings(settings));
        EXPECT_EQ(engine.paddedBlock(), uint64_t(c[1]));
        // EXPECT_EQ takes its arguments by reference, and a field of a packed record may be
        // misaligned for one, hence the local copy.
        const int32_t blockSize = engine.audioSettings().blockSize;
        EXPECT_EQ(blockSize, int32_t(c[1]));
        EXPECT_GE(engine.workBuffers.size(), 2u);
        EXPECT_EQ(log.count(" Engine::setSettings hostMaxBs:" + std::to_string(c[0]) + " padded to " +
                            std::to_string(c[1])),
                  1);
    }
}

TEST_F(EngineSetup, RefusedSettingsKeepTheOldOnes)
{
    Engine engine;
    EngineSettingsRecord good;
    good.sampleRate = 48000;
    good.maxBlock = 256;
    ASSERT_TRUE(engine.setSettings(good));

    struct Case {
        int64_t rate, maxBlock, inputs, outputs;
        uint32_t flags;
    };
    // Three rows with a bad rate come first, then two with a bad block size (16385 is one above
    // the 16384 accepted in the padding test), then three with a bad channel count; only those
    // last three set flags.
    const Case refused[] = {
        {0, 128, 0, 2, 0},      {-44100, 128, 0, 2, 0}, {768001, 128, 0, 2, 0}, {48000, 16385, 0, 2, 0},
        {48000, -1, 0, 2, 0},   {48000, 128, 33, 2, 1}, {48000, 128, 0, 3, 1},   {48000, 128, 0, 40, 1},
    };
    for (const Case& c : refused) {
        LogCapture log;
        EngineSettingsRecord record;
        record.sampleRate = c.rate;
        record.maxBlock = c.maxBlock;
        record.inputs = c.inputs;
        record.outputs = c.outputs;
        record.flags = c.flags;
        EXPECT_FALSE(engine.setSettings(record)) << c.rate << " " << c.maxBlock;
        EXPECT_EQ(log.count("E:"), 1);
        // The rows with a bad rate carry a block size of 128, so one stored before the rate was
        // refused would show here instead of 256.
        EXPECT_EQ(engine.hostMaxBlockSize(), 256u);
        const double rate = engine.audioSettings().sampleRate;
        EXPECT_EQ(rate, 48000.0);
    }
}

// Rates given before any audio are the host setting up (the engine's start value, or a
// rate of the host's own before the real one on activation): information only. Once a
// block has been rendered, a change warns, once per change; the same rate again says
// nothing.
TEST_F(EngineSetup, OnlyARateChangeAfterAudioWarns)
{
    Engine engine;
    LogCapture log;
    EngineSettingsRecord settings;
    settings.maxBlock = 64;
    // Applies a rate and returns how many warnings and how many "before any audio" lines that one
    // call added. The log keeps growing, so the counts taken beforehand are subtracted.
    auto apply = [&](int64_t rate) {
        const int warnings = log.count("W:"), quiet = log.count("sample rate before any audio");
        settings.sampleRate = rate;
        EXPECT_TRUE(engine.setSettings(settings));
        EXPECT_EQ(engine.audioSettings().sampleRate, double(rate));
        return std::make_pair(log.count("W:") - warnings, log.count("sample rate before any audio") - quiet);
    };
    EXPECT_EQ(apply(48000), std::make_pair(0, 1)) << "a host's rate at start";
    EXPECT_EQ(apply(48000), std::make_pair(0, 0));
    EXPECT_EQ(apply(96000), std::make_pair(0, 1)) << "set up again before any audio";
    // The first apply() went from the engine's start value of 44100 to 48000, which is why 44100
    // appears here as the old rate.
    const int first = log.indexOf(" Engine::setSettings() sample rate before any audio (44100 -> 48000 )");
    ASSERT_GE(first, 0);
    // rfind with position 0 can match only at the start of the line, so the result 0 means that
    // the line begins with "I:".
    EXPECT_EQ(log.lines()[size_t(first)].rfind("I:", 0), 0u) << "an information line";

    play(engine, 0);
    EXPECT_EQ(apply(48000), std::make_pair(0, 1)) << "a call without frames renders nothing";
    play(engine, 64);
    // The rate was already 48000 when the 64 frames were played, so this call changes nothing and
    // stays silent even after audio.
    EXPECT_EQ(apply(48000), std::make_pair(0, 0));
    EXPECT_EQ(apply(44100), std::make_pair(1, 0)) << "a change after audio";
    EXPECT_EQ(log.count(" Engine::setSettings() sample rate change (48000 -> 44100 )in the life time of Engine"), 1);
    EXPECT_EQ(apply(96000), std::make_pair(1, 0));

    // A first rate equal to the start value says nothing at all.
    Engine other;
    LogCapture quiet;
    settings.sampleRate = 44100;
    ASSERT_TRUE(other.setSettings(settings));
    EXPECT_EQ(quiet.count("sample rate"), 0);
}

TEST_F(EngineSetup, FirstRateReachesTheUnitsAndRefreshesTheViews)
{
    Engine engine;
    LogCapture log;
    EngineSettingsRecord settings;
    settings.sampleRate = 48000;
    settings.maxBlock = 64;
    ASSERT_TRUE(engine.setSettings(settings));
    EXPECT_EQ(log.count("W:"), 0);
    EXPECT_TRUE(engine.fullRefreshPending());
    EXPECT_EQ(engine.sampleRate, 48000.0);
    EXPECT_EQ(engine.paddedBlockSize, 64u);
    const int32_t frames15ms = engine.audioSettings().frames15ms; // packed record: copy first
    // 48000 frames per second * 0.015 s = 720 frames.
    EXPECT_EQ(frames15ms, 720);
    EXPECT_EQ(engine.getStatistic(DID_SAMPLERATE), 48000.0f);
    EXPECT_EQ(engine.getStatistic(DID_MAXBUFFERSIZE + 32), 64.0f) << "indices wrap at 32";

    // The channel counts take effect only together with this flag; outputBuffers must then hold
    // one entry per output, here 4.
    settings.flags = kSettingsCountsValid;
    settings.inputs = 2;
    settings.outputs = 4;
    ASSERT_TRUE(engine.setSettings(settings));
    EXPECT_EQ(engine.inputCount(), 2);
    EXPECT_EQ(engine.outputCount(), 4);
    EXPECT_EQ(engine.outputBuffers.size(), 4u);
    settings.flags = 0;
    settings.outputs = 2;
    ASSERT_TRUE(engine.setSettings(settings));
    EXPECT_EQ(engine.outputCount(), 4) << "counts without the valid flag are ignored";
}
