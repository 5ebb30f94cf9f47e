#include "EngineFixture.h"

using namespace tessiv::Vexa;
using tessiv::test::EngineCase;
using tessiv::test::LogCapture;

using EngineSetup = EngineCase;

TEST_F(EngineSetup, BlockSizesArePaddedToSixteen)
{
    const int64_t cases[][2] = {{100, 112}, {128, 128}, {0, 0}, {16384, 16384}};
    for (const auto& c : cases) {
        LogCapture log;
        Engine engine;
        EngineSettingsRecord settings;
        settings.sampleRate = 48000;
        settings.maxBlock = c[0];
        ASSERT_TRUE(engine.setSettings(settings));
        EXPECT_EQ(engine.paddedBlock(), uint64_t(c[1]));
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
        EXPECT_EQ(engine.hostMaxBlockSize(), 256u);
        const double rate = engine.audioSettings().sampleRate;
        EXPECT_EQ(rate, 48000.0);
    }
}

TEST_F(EngineSetup, FirstRateChangeWarnsAndSettingsReachTheUnits)
{
    Engine engine;
    LogCapture log;
    EngineSettingsRecord settings;
    settings.sampleRate = 48000;
    settings.maxBlock = 64;
    ASSERT_TRUE(engine.setSettings(settings));
    EXPECT_EQ(log.count(" Engine::setSettings() sample rate change (44100 -> 48000 )in the life time of Engine"), 1);
    EXPECT_TRUE(engine.fullRefreshPending());
    EXPECT_EQ(engine.sampleRate, 48000.0);
    EXPECT_EQ(engine.paddedBlockSize, 64u);
    const int32_t frames15ms = engine.audioSettings().frames15ms; // packed record: copy first
    EXPECT_EQ(frames15ms, 720);
    EXPECT_EQ(engine.getStatistic(DID_SAMPLERATE), 48000.0f);
    EXPECT_EQ(engine.getStatistic(DID_MAXBUFFERSIZE + 32), 64.0f) << "indices wrap at 32";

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
