// The controller's construction, set-up, register road, voice counts and reports.
#include "DaskellCtrlSupport.h"

#include "AllocationCounter.h"
#include "Screen.h"
#include "socket/DaskellEmu.h"

#include <algorithm>
#include <cstring>

using namespace daskellctrltest;

namespace {

// Values for registers 0 to 7 in order. The patch text shows the same eight bytes followed by two
// zeros.
constexpr uint8_t kDefaultPatch[8] = {0x13, 0x01, 0x0C, 0x43, 0xCC, 0xB3, 0x32, 0xF3};

// A timer counts as running when an entry with its tag is in the scheduler, whatever its due time.
bool hasTimerTag(const tessiv::QuantumManager& m, uint64_t tag)
{
    for (const auto& e : m.entries())
        if (e.timerTag == tag)
            return true;
    return false;
}

TEST_F(DaskellTest, NewControllerPlaysOnlyLayerOneAndWritesNothing)
{
    // Built by hand without initialise, since make() would already have set the version and filled
    // the parameter list. Even so, layer 0 and its chip 0 are on.
    Daskell_ctrl c(&chips, &listener);
    EXPECT_EQ(c.hostVersion(), 0u);
    EXPECT_TRUE(c.parameters().empty());
    for (uint64_t L = 0; L < QSB::kLayerCount; ++L)
        EXPECT_EQ(c.layerManager().layer(L)->active != 0, L == 0) << "layer " << L;
    EXPECT_TRUE(c.chipEnabled(0));
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_FALSE(c.chipEnabled(i)) << "chip " << i;
    for (const auto& ch : chip)
        EXPECT_TRUE(ch.writes.empty());
}

// Runs each test once per host version. Version 0, which a new controller holds before it is
// initialised, is one of them.
class InitialiseTest : public DaskellTest, public ::testing::WithParamInterface<uint32_t> {};

// Whatever the parameter actions' defaults wrote during set-up, the chips end with
// the default user patch, rhythm mode and the routing of every family.
TEST_P(InitialiseTest, ChipsHoldTheDefaultPatchAndParametersReachThem)
{
    // Does not use make(), which would clear the very set-up writes that are checked here.
    ctrl = std::make_unique<Daskell_ctrl>(&chips, &listener);
    ASSERT_EQ(ctrl->initialise("", GetParam()), 1);
    EXPECT_EQ(ctrl->hostVersion(), GetParam());
    EXPECT_EQ(ctrl->parameters().size(), 161u);

    // Chips 0 and 1 carry the melodic layers and get the full patch. Chip 2 plays drums, and chip
    // 3 must receive no writes at all.
    for (int c = 0; c < 2; ++c) {
        for (uint32_t r = 0; r < 8; ++r) {
            auto v = valuesOf(c, ChipCodeOPLL, r);
            ASSERT_FALSE(v.empty());
            EXPECT_EQ(v.back(), kDefaultPatch[r]) << "chip " << c << " register " << r;
        }
        // The high nibble of registers 0x30 to 0x38 picks the OPLL instrument of channels 0 to 8,
        // and 0 means the user patch. The shadow is read because it holds the register's current
        // value.
        for (uint32_t ch = 0; ch < 9; ++ch)
            EXPECT_EQ(ctrl->shadow(Daskell_ctrl::FamilyOPLL, c).get(0x30 + ch) & 0xF0, 0) << "user instrument";
        // In this OPL2 register bits 7 and 6 deepen tremolo and vibrato, and bit 5 turns on rhythm
        // mode. So the melodic chips end with 0xC0 and the drum chip with 0xC0 + 0x20 = 0xE0.
        EXPECT_EQ(valuesOf(c, ChipCodeOPL2, 0xBD).back(), 0xC0u);
        EXPECT_EQ(valuesOf(c, ChipCodeOPL2, 0x01).back(), 0x20u);
        EXPECT_EQ(valuesOf(c, ChipCodeOPK, 0x70).back(), c == 0 ? 0x20u : 0x40u);
        // Option 12 selects the sound family. It is searched for, not taken from the end, because
        // other options may be set around it.
        EXPECT_NE(std::find(chip[c].params.begin(), chip[c].params.end(), Param(12, 3.0f)),
                  chip[c].params.end());
    }
    EXPECT_EQ(valuesOf(2, ChipCodeOPLL, 0x0E).back(), 0x20u);
    EXPECT_EQ(valuesOf(2, ChipCodeOPL2, 0xBD).back(), 0xE0u);
    EXPECT_TRUE(chip[2].params.empty()) << "no family selected on the drum chip";
    EXPECT_TRUE(chip[3].writes.empty());
    EXPECT_EQ(std::string(ctrl->patch()->patchText), "$13 $01 $0C $43 $CC $B3 $32 $F3 $00 $00");

    // The layer clock runs and the direct road reaches the chips.
    EXPECT_TRUE(hasTimerTag(*ctrl, QSB::kLayerTimerTag));
    clearLogs();
    ctrl->setParameter(6, 20.0f);
    // The register counts attenuation, so the parameter is turned round: 63 - 20 = 43 = 0x2B. One
    // parameter change reaches both melodic chips.
    EXPECT_EQ(valuesOf(0, ChipCodeOPLL, 0x02), std::vector<uint32_t>{0x2B});
    EXPECT_EQ(valuesOf(1, ChipCodeOPLL, 0x02), std::vector<uint32_t>{0x2B});
}

INSTANTIATE_TEST_SUITE_P(HostVersions, InitialiseTest, ::testing::Values(0u, kOlderHost, kCurrentHost));

// A taken-over voice that changes key updates its level only on current hosts.
TEST_F(DaskellTest, KeyChangeOfATakenVoiceFollowsTheHostVersion)
{
    for (uint32_t version : {kOlderHost, kCurrentHost}) {
        make(version);
        enableLayer(2);
        // Switching the layer on may write to the chips too, so the logs are cleared to leave just
        // the effect of the key changes.
        clearLogs();
        ctrl->layerKeyChanged(0, 0);
        ctrl->layerKeyChanged(0, 2);
        const bool current = version > kOlderHost;
        EXPECT_EQ(!valuesOf(0, ChipCodeOPLL, 0x30).empty(), current) << version;
        // In rhythm mode OPLL register 0x36 holds the bass drum's volume, so this checks the drum
        // layer on chip 2, next to the first channel's level on chip 0.
        EXPECT_EQ(!valuesOf(2, ChipCodeOPLL, 0x36).empty(), current) << version;
    }
}

TEST_F(DaskellTest, RegisterRoadsByFamily)
{
    make();
    struct Case {
        // The high nibble is the family and the low nibble the chip: 0x62 is family 6 on chip 2.
        uint64_t target;
        uint32_t reg, value, mask;
        int chipIndex;
        uint32_t type;
        std::vector<uint32_t> expected; // after writing the same value twice
    };
    const Case cases[] = {
        {0x00, 0x3F, 0x5A, 0xFF, 0, ChipCodeOPLL, {0x5A, 0x5A}},   // OPLL always writes
        {0x11, 0xF5, 0x07, 0xFF, 1, ChipCodeOPL2, {0x07, 0x07}},   // OPL2 too
        {0x62, 0x9F, 0x33, 0xFF, 2, ChipCodeOPK, {0x33}},          // OPK only on change
        {0x63, 0x9F, 0x33, 0xFF, 3, ChipCodeOPK, {}},              // no OPK shadow for the media chip
        {0x20, 0x9F, 0x33, 0xFF, 0, 2, {}},                        // family 2 goes nowhere
        {0x02, 0x3E, 0x0F, 0x0F, 2, ChipCodeOPLL, {0xAF, 0xAF}},   // masked: high nibble from shadow
    };
    // Seeds the shadow for the masked case. The mask 0x0F keeps the high nibble of 0xA5 and takes
    // the low one from the value: 0xA0 + 0x0F = 0xAF.
    ctrl->shadow(Daskell_ctrl::FamilyOPLL, 2).set(0x3E, 0xA5);
    for (const auto& c : cases) {
        clearLogs();
        ctrl->writeMasked(c.target, c.reg, c.value, 0, c.mask);
        // The repeat separates the two kinds of road: an always-writing family logs the value
        // twice, a change-only family once.
        ctrl->writeMasked(c.target, c.reg, c.value, 0, c.mask);
        std::vector<uint32_t> all;
        // Collects from all four chips and types, so a write that strays to a wrong place makes
        // the list too long.
        for (int i = 0; i < 4; ++i)
            for (const auto& w : chip[i].writes)
                all.push_back(w.value);
        EXPECT_EQ(all, c.expected) << "target 0x" << std::hex << c.target;
        if (!c.expected.empty()) {
            EXPECT_EQ(valuesOf(c.chipIndex, c.type, c.reg), c.expected);
        }
    }
}

// The OPK has eight channels: while a melodic layer uses it every part gets at most
// eight voices and the software tremolo runs; the requested count comes back after.
TEST_F(DaskellTest, VoiceCountsFollowTheOpk)
{
    auto counts = [this] {
        std::vector<uint64_t> out;
        for (uint64_t p = 0; p < QSB::kPartCount; ++p)
            out.push_back(ctrl->voiceCount(p));
        return out;
    };
    const std::vector<uint64_t> eight(QSB::kPartCount, 8), nine(QSB::kPartCount, 9);

    make();
    // Other timers already run after set-up, so the tremolo timer is checked as a difference and
    // not as an absolute count.
    const size_t timers = ctrl->entryCount();
    // Parameter 43 sets the chip type of the first layer and 44 that of the second; type 6 is the
    // OPK.
    ctrl->setParameter(43, 6.0f); // before any count was requested
    EXPECT_EQ(counts(), eight);
    EXPECT_EQ(ctrl->entryCount(), timers + 1);
    EXPECT_TRUE(hasTimerTag(*ctrl, QSB::kTremoloTimerTag));
    ctrl->setVoiceCountAll(128); // the engine sends the slot polyphony
    EXPECT_EQ(counts(), eight);
    ctrl->setParameter(43, 0.0f);
    // The request of 128 was remembered while the OPK held the count at 8. Without the OPK the
    // limit is nine, so 128 comes back as 9.
    EXPECT_EQ(counts(), nine);
    EXPECT_EQ(ctrl->entryCount(), timers);

    ctrl->setParameter(44, 6.0f);
    ctrl->setVoiceCountAll(9);
    EXPECT_EQ(counts(), eight);
    ctrl->setParameter(43, 6.0f); // a second OPK layer changes nothing more
    EXPECT_EQ(ctrl->entryCount(), timers + 1);
    // One OPK layer remains after this line. Count and timer return to normal once the last one
    // has left, so the result is checked after both changes.
    ctrl->setParameter(44, 0.0f);
    ctrl->setParameter(43, 0.0f);
    EXPECT_EQ(counts(), nine);
    // Four lies below both limits and is therefore used as it is.
    ctrl->setVoiceCountAll(4);
    EXPECT_EQ(counts(), std::vector<uint64_t>(QSB::kPartCount, 4));
}

TEST_F(DaskellTest, NinthVoiceOfAnOpkLayerIsSilent)
{
    make();
    ctrl->setParameter(43, 6.0f);
    // Voices count from 0, so 7 is the last with an OPK channel and 8 has none. Starting and
    // ending voice 8 must be harmless and write nothing.
    EXPECT_EQ(dynamic_cast<OPK_sub*>(ctrl->activeChannel(0, 8)), nullptr);
    ASSERT_NE(dynamic_cast<OPK_sub*>(ctrl->activeChannel(0, 7)), nullptr);
    clearLogs();
    ctrl->layerVoiceStart(8, 0, 60);
    ctrl->layerNoteOff(8, 0);
    for (const auto& c : chip)
        EXPECT_TRUE(c.writes.empty());
}

TEST_F(DaskellTest, FamilySwitchSelectsTheChipAndItsScale)
{
    struct Case {
        float type;
        float family;
        uint32_t fullScale;
    };
    // Family 3 for type 0 was already sent during set-up, yet choosing it again must send the
    // option and the gain once more. A fresh controller per case keeps the last log entries from
    // belonging to the case before.
    for (const Case& c : {Case{5, 10, 0x3FFF}, Case{6, 59, 1023}, Case{0, 3, 8192}}) {
        make();
        ctrl->setParameter(44, c.type);
        ASSERT_FALSE(chip[1].params.empty());
        EXPECT_EQ(chip[1].params.back(), Param(12, float(c.family)));
        ASSERT_FALSE(listener.gains.empty());
        EXPECT_EQ(listener.gains.back(), std::make_pair(1u, c.fullScale));
        EXPECT_EQ(ctrl->chipType(1), static_cast<int32_t>(c.type));
    }
}

TEST_F(DaskellTest, RateChangeRetunesHeldNotes)
{
    make();
    noteOn(69);
    // 290 is 0x122: register 0x10 takes the low eight bits, 0x22, and the ninth bit goes to
    // register 0x20.
    ASSERT_EQ(valuesOf(0, ChipCodeOPLL, 0x10).back(), 0x22u); // F-number 290, block 4
    clearLogs();
    ctrl->setRates(0, kChipRate * 2.0, kClock * 2.0);
    // Twice the rate: the same F-number one block lower.
    EXPECT_EQ(valuesOf(0, ChipCodeOPLL, 0x10).back(), 0x22u);
    // The low nibble holds the block above the F-number's ninth bit, so block 3 gives 3 * 2 + 1 =
    // 7. The high bits, which include the key state, are masked off.
    EXPECT_EQ(valuesOf(0, ChipCodeOPLL, 0x20).back() & 0x0F, 3u * 2 + 1);
    EXPECT_DOUBLE_EQ(ctrl->timeScale(), kChipRate * 2.0);
}

TEST_F(DaskellTest, TremoloPhaseStepsAndWraps)
{
    make();
    ctrl->actionValue(0, 158, false, 16.0f); // 2^(16/16) * 0.5 = one cycle per 300 ticks
    EXPECT_FLOAT_EQ(ctrl->tremoloStep(), 1.0f);
    ctrl->onTremoloTick();
    EXPECT_NEAR(ctrl->tremoloPhase(), 1.0f / 300.0f, 1e-6);
    // Together with the tick above this makes 301, so the phase is 301/300 - 1, about 0.0033. The
    // extra tick keeps rounding from leaving it just below 1, where the check would fail.
    for (int i = 1; i < 301; ++i)
        ctrl->onTremoloTick();
    // A full cycle later the phase has wrapped (within float steps) and stays in 0..1.
    const float p = ctrl->tremoloPhase();
    EXPECT_GE(p, 0.0f);
    EXPECT_LT(p, 0.01f);
    ctrl->resetTremolo();
    EXPECT_EQ(ctrl->tremoloPhase(), 0.0f);
}

TEST_F(DaskellTest, ReportsReachTheListener)
{
    make();
    // The first argument picks the kind of target: 0 synth, 1 automation slot, 3 layer. Kind 2 is
    // dropped silently, so six calls give five reports. Routes are reported with mode 2, the two
    // direct changes with mode 1.
    ctrl->onModRoute(0, 0, 7);
    ctrl->onModRoute(1, 2, 5);
    ctrl->onModRoute(2, 1, 1); // no such kind
    ctrl->onModRoute(3, 4, 6);
    ctrl->automSlotChanged(3, 9, true, 0.25f);
    ctrl->parameterTouched(1, QSB::LayerManager::IdTranspose, 1);
    ASSERT_EQ(listener.reports.size(), 5u);
    auto is = [](const Report& r, const char* kind, uint32_t a, uint32_t b, int32_t mode) {
        return r.kind == kind && r.a == a && r.b == b && r.mode == mode;
    };
    EXPECT_TRUE(is(listener.reports[0], "synth", 7, 0, 2));
    EXPECT_TRUE(is(listener.reports[1], "autom", 2, 5, 2));
    EXPECT_TRUE(is(listener.reports[2], "layer", 4, 6, 2));
    EXPECT_TRUE(is(listener.reports[3], "autom", 3, 9, 1));
    EXPECT_EQ(listener.reports[3].value, 0.25f);
    EXPECT_TRUE(is(listener.reports[4], "layer", 1, QSB::LayerManager::IdTranspose, 1));
    // A layer switch also publishes the key information; how often is left open.
    ctrl->layerManager().setParameter(1, QSB::LayerManager::IdActive, 1.0f);
    EXPECT_GE(listener.keyInfos, 1);
}

TEST_F(DaskellTest, LayerSwitchesEnableTheirChips)
{
    make();
    enableLayer(1);
    EXPECT_TRUE(ctrl->chipEnabled(1));
    enableLayer(0, false);
    EXPECT_FALSE(ctrl->chipEnabled(0));
    // Layers 3 and 5 share chip 2, which must stay on until the last of them is off. The chips of
    // layers 0 and 1 follow their one switch directly.
    enableLayer(3);
    enableLayer(5);
    EXPECT_TRUE(ctrl->chipEnabled(2));
    enableLayer(3, false);
    EXPECT_TRUE(ctrl->chipEnabled(2)) << "TCY still on";
    enableLayer(5, false);
    EXPECT_FALSE(ctrl->chipEnabled(2));
}

TEST_F(DaskellTest, FirstScreenStaysAndIsClearedOnEveryAttach)
{
    make();
    // The fill values 7 and 9 differ from the cleared 0 and from each other, so the checks can
    // tell a cleared screen from an untouched one.
    std::vector<uint8_t> first(320 * 224, 7), second(320 * 224, 9);
    PixelCanvas a, b;
    a.pixels = first.data();
    b.pixels = second.data();
    ctrl->attachScreen(&a);
    EXPECT_EQ(a.rows, 224u);
    EXPECT_EQ(a.columns, 320u);
    EXPECT_EQ(std::count(first.begin(), first.end(), 0), 320 * 224);
    std::fill(first.begin(), first.end(), 7);
    // The second canvas is ignored: it gets no size and keeps its pixels. The call still clears
    // the first one again.
    ctrl->attachScreen(&b);
    EXPECT_EQ(b.rows, 0u);
    EXPECT_EQ(std::count(first.begin(), first.end(), 0), 320 * 224);
    EXPECT_EQ(std::count(second.begin(), second.end(), 9), 320 * 224);
}

// Notes, drum hits, tremolo ticks and renders on real chips allocate nothing.
TEST(DaskellRealChips, PlayingAndRenderingDoNotAllocate)
{
    Daskell_emu emus[4];
    std::vector<ChipEmu*> list;
    for (auto& e : emus) {
        ASSERT_EQ(e.initialize(1024, "", 0), 1);
        list.push_back(&e);
    }
    RecordingListener listener;
    Daskell_ctrl ctrl(&list, &listener);
    ctrl.initialise("", kCurrentHost);
    ctrl.setRates(0, kChipRate, kClock);
    ctrl.setParameter(64, 6.0f);
    // Everything that may allocate, such as the type change and the layer switches, is done before
    // the counter starts.
    ctrl.setParameter(43, 6.0f); // OPK: the tremolo timer runs
    ctrl.layerManager().setParameter(2, QSB::LayerManager::IdActive, 1.0f);
    ctrl.layerManager().setParameter(6, QSB::LayerManager::IdActive, 1.0f);
    std::vector<int32_t> buffers(4 * 1024);
    auto render = [&](int64_t frames) {
        // One block split into four channels of 1024 samples, so a render must not ask for more
        // than 1024 frames.
        int32_t* channels[4] = {&buffers[0], &buffers[1024], &buffers[2048], &buffers[3072]};
        ctrl.renderChips(channels, 4, frames);
    };
    render(1024); // first steps of every timer

    // Counting begins here, after a first render, so work done once at the first step of a timer
    // is not charged to playing.
    tessiv::test::AllocationCounter news;
    for (uint8_t key : {36, 60, 64, 67, 72})
        ctrl.midiMessage(0x90, key, 100);
    render(1000);
    ctrl.setParameter(33, 1.0f);
    ctrl.setParameter(66, 1.0f);
    ctrl.setParameter(6, 30.0f);
    // A pitch bend with high byte 80 is 80 * 128 = 10240, which is 2048 above the centre of 8192,
    // so the held notes are retuned during the count.
    ctrl.midiMessage(0xE0, 0, 80);
    render(1000);
    for (uint8_t key : {36, 60, 64, 67, 72})
        ctrl.midiMessage(0x80, key, 0);
    render(1000);
    EXPECT_EQ(news.count(), 0u);
}

} // namespace
