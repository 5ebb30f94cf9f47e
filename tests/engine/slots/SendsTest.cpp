#include "SlotTestSupport.h"

#include <SerialTarget.h>

using namespace tessiv::Vexa;
using tessiv::test::Block;
using tessiv::test::SlotCase;

namespace {

using SlotSends = SlotCase;

constexpr double kRate = 44100.0;
constexpr int kFadeBlocks = 9; // 2205 samples end inside the ninth block of 256
constexpr int kSettled = kFadeBlocks + 1; // and the tenth mixes the steady gain

// Mixes a block of ones through one send; the bus then holds the gain per sample.
struct SendProbe {
    Block block;
    std::vector<double> gains; // every sample mixed so far

    void run(ISlotDetails& slot, uint64_t send, int blocks = 1)
    {
        for (int b = 0; b < blocks; ++b) {
            block.fillOnes();
            slot.mixToBus(block.left, block.right, block.busLeft, block.busRight, Block::kFrames, send);
            gains.insert(gains.end(), std::begin(block.busLeft), std::end(block.busLeft));
        }
    }
    double last() const { return gains.empty() ? 0.0 : gains.back(); }
};

TEST_F(SlotSends, ANewSlotIsSilentUntilALevelIsApplied)
{
    auto slot = makeSlot();
    SendProbe probe;
    probe.run(*slot, 8, 2);
    EXPECT_EQ(probe.last(), 0.0);
    EXPECT_EQ(slot->settingValue(8), 1.0f);
    slot->setSetting(8, 1.0f, kRate);
    probe.run(*slot, 8, kSettled);
    EXPECT_NEAR(probe.last(), 1.0, 1e-5);
}

TEST_F(SlotSends, MuteFadesEverySendAndUnmuteRestoresTheLevels)
{
    auto slot = makeSlot();
    std::vector<SendProbe> probes(kSlotSendCount);
    for (uint16_t k = 0; k < kSlotSendCount; ++k)
        slot->setSetting(k, 0.2f + 0.03f * k, kRate);
    for (uint16_t k = 0; k < kSlotSendCount; ++k)
        probes[k].run(*slot, k, kFadeBlocks + 1);

    slot->setSetting(SettingMute, 1.0f, kRate);
    for (uint16_t k = 0; k < kSlotSendCount; ++k) {
        SendProbe& p = probes[k];
        const size_t start = p.gains.size();
        p.run(*slot, k, kFadeBlocks - 1);
        EXPECT_GT(p.last(), 0.0) << k; // 2048 samples: still fading
        p.run(*slot, k, 1);
        // The block holding sample 2205 ends the fade: the running gain is silent.
        EXPECT_LE(slot->sends[k].gainLeft(), 3.2e-5f) << k;
        EXPECT_LT(p.last(), 0.01) << k;
        // Each block goes on from the last and never passes the target.
        for (size_t i = start + 1; i < p.gains.size(); ++i) {
            ASSERT_LE(p.gains[i], p.gains[i - 1] + 1e-7) << k << " at " << i;
            ASSERT_GE(p.gains[i], 0.0);
        }
        p.run(*slot, k, 1);
        EXPECT_EQ(p.last(), 0.0);
    }

    slot->setSetting(SettingMute, 0.0f, kRate);
    for (uint16_t k = 0; k < kSlotSendCount; ++k) {
        probes[k].run(*slot, k, kSettled);
        EXPECT_NEAR(probes[k].last(), 0.2 + 0.03 * k, 1e-5) << k;
    }
}

TEST_F(SlotSends, SoloOnOneSlotSilencesTheOther)
{
    auto a = makeSlot(0);
    auto b = makeSlot(1);
    std::vector<ISlotDetails*> all = {a.get(), b.get()};
    SendProbe pa, pb;
    for (ISlotDetails* s : all)
        s->setSetting(8, 1.0f, kRate);
    pa.run(*a, 8, kFadeBlocks);
    pb.run(*b, 8, kFadeBlocks);

    // The engine's part: solo on A sets 151 everywhere.
    a->setSetting(SettingSolo, 1.0f, kRate);
    for (ISlotDetails* s : all)
        s->setSetting(SettingSoloOther, 1.0f, kRate);
    pa.run(*a, 8, kSettled);
    pb.run(*b, 8, kSettled);
    EXPECT_NEAR(pa.last(), 1.0, 1e-5);
    EXPECT_EQ(pb.last(), 0.0);

    // Muting and unmuting B meanwhile keeps it silent.
    b->setSetting(SettingMute, 1.0f, kRate);
    b->setSetting(SettingMute, 0.0f, kRate);
    pb.run(*b, 8, kSettled);
    EXPECT_EQ(pb.last(), 0.0);

    // Un-solo A, no other solo left: 151 back to 0 everywhere.
    a->setSetting(SettingSolo, 0.0f, kRate);
    for (ISlotDetails* s : all)
        s->setSetting(SettingSoloOther, 0.0f, kRate);
    pa.run(*a, 8, kSettled);
    pb.run(*b, 8, kSettled);
    EXPECT_NEAR(pa.last(), 1.0, 1e-5);
    EXPECT_NEAR(pb.last(), 1.0, 1e-5);
}

TEST_F(SlotSends, SteadyGainsAtTheSilenceThreshold)
{
    struct Case {
        float gain;
        bool adds;
    };
    for (const Case c : {Case{3.2e-5f, false}, Case{3.3e-5f, true}}) {
        auto slot = makeSlot();
        SerialTarget main;
        main.name = "Main";
        main.values[0] = c.gain;
        slot->applyPresetTarget(main);
        SendProbe probe;
        probe.run(*slot, 8, 2); // the jump to the level, then steady
        probe.run(*slot, 8, 1);
        if (c.adds)
            EXPECT_NEAR(probe.last(), double(c.gain), 1e-9);
        else
            EXPECT_EQ(probe.last(), 0.0);
    }
}

TEST_F(SlotSends, OnlyExactlyOneMutesAndHalfAMuteBlocksNothing)
{
    auto slot = makeSlot();
    SendProbe probe;
    slot->setSetting(8, 1.0f, kRate);
    slot->setSetting(SettingMute, 1.0f, kRate);
    probe.run(*slot, 8, kSettled);
    EXPECT_EQ(probe.last(), 0.0);

    slot->setSetting(SettingMute, 0.5f, kRate); // unmutes
    EXPECT_EQ(slot->settingValue(SettingMute), 0.0f);
    probe.run(*slot, 8, kSettled);
    EXPECT_NEAR(probe.last(), 1.0, 1e-5);
    slot->setSetting(8, 0.5f, kRate); // a later level change applies
    probe.run(*slot, 8, kSettled);
    EXPECT_NEAR(probe.last(), 0.5, 1e-5);
}

TEST_F(SlotSends, PresetTargetsRestoreLevelsAtOnce)
{
    auto slot = makeSlot();
    slot->setSetting(SettingMute, 1.0f, kRate);
    SerialTarget aux;
    aux.name = "Aux";
    aux.values[2] = 0.5f;
    aux.values[9] = 0.7f; // beyond the eight aux sends
    slot->applyPresetTarget(aux);
    EXPECT_EQ(slot->settingValue(2), 0.5f);
    EXPECT_EQ(slot->settingValue(9), 0.0f);
    SendProbe probe;
    probe.run(*slot, 2, 2);
    EXPECT_NEAR(probe.last(), 0.5, 1e-5); // even on a muted slot

    slot->setSetting(300, 1.0f, kRate); // ignored
    SUCCEED();
}

} // namespace
