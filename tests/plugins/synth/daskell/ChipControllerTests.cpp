/*
 * Checks how a chip controller cuts its renders at timer steps, moves between tracks and answers
 * its numbered controls, with recording chips and a scripted reader in place of real ones. Tests
 * that need stream events set the static script before openMedia, start playback with control 2
 * and then render, because events come due as frames are rendered. The controller subclass notes
 * its own notifications, so the tests can compare them with what the chips and the reader saw. The
 * reader factory is global and is put back after each test.
 */
#include "ChipController.h"
#include "Fakes.h"
#include "ScriptedReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using daskelltest::RecordingChip;
using daskelltest::ScriptedReader;
using daskelltest::ScriptEvent;

namespace {

// Concrete controller that records the notifications it sends itself.
class TestController : public ChipController {
public:
    using ChipController::ChipController;
    // Stores the clock with the id, so a test can tell at which frame a track change silenced the
    // chips and not just that it did.
    void silence(uint32_t chipId) override
    {
        silences.push_back(chipId);
        silenceFrames.push_back(now());
    }
    void onStop() override { ++stops; }
    void onStart() override { ++starts; }
    void prepareMedia(int64_t) override { ++prepares; }

    std::vector<uint32_t> silences;
    std::vector<uint64_t> silenceFrames; // the scheduler's clock at each
    int stops = 0;
    int starts = 0;
    int prepares = 0; // the chips made ready for a new file
};

// Asks for one more step after a chosen delay and then for none. With a delay of 100 it runs at
// frame 0, returns 100, runs again at frame 100 and returns kNever, so steps ends at 2.
class OneShotTimer : public tessiv::QuantumTimer {
public:
    explicit OneShotTimer(int64_t first) : m_first(first) {}
    int64_t onQuantum(double) override
    {
        ++steps;
        return steps == 1 ? m_first : kNever;
    }
    int steps = 0;

private:
    int64_t m_first;
};

// Static reader settings are reset in the constructor because an earlier test may have changed
// them. The list holds pointers into chips, so both must live as long as the controller made from
// them.
struct ChipControllerTest : ::testing::Test {
    ChipControllerTest()
    {
        ScriptedReader::nextScript.clear();
        ScriptedReader::nextSongCount = 3;
        ScriptedReader::nextOpens = true;
        setMediaReaderFactory(&ScriptedReader::make);
        for (auto& c : chips)
            list.push_back(&c);
    }
    ~ChipControllerTest() override { setMediaReaderFactory(nullptr); }

    void render(TestController& ctrl, int64_t frames)
    {
        std::array<int32_t*, 4> ptrs{buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data()};
        ctrl.renderChips(ptrs.data(), 4, frames);
    }

    // The cast holds just while the scripted factory is installed; a test that removes the factory
    // must not use this on a reader opened afterwards.
    ScriptedReader* reader(TestController& ctrl) { return static_cast<ScriptedReader*>(ctrl.mediaReader()); }

    std::array<RecordingChip, 3> chips;
    std::vector<ChipEmu*> list;
    std::array<std::array<int32_t, 1024>, 4> buffers{};
};

} // namespace

TEST_F(ChipControllerTest, TimerSplitsRenderOnEnabledChipsOnly)
{
    TestController ctrl(&list, nullptr);
    ctrl.setChipEnabled(0, true);
    ctrl.setChipEnabled(2, true);
    OneShotTimer timer(100);
    ctrl.addTimer(&timer, 7);
    render(ctrl, 512);
    for (int i : {0, 2}) {
        // The timer's second step is due at frame 100, which cuts 512 frames into 100 and 412. The
        // second piece continues at sample 100 of the same buffer.
        EXPECT_EQ(chips[i].renders, (std::vector<uint64_t>{100, 412}));
        ASSERT_EQ(chips[i].firstSample.size(), 2u);
        EXPECT_EQ(chips[i].firstSample[1], buffers[0].data() + 100);
    }
    EXPECT_TRUE(chips[1].renders.empty());
    EXPECT_EQ(timer.steps, 2);

    // Zero and negative lengths return without touching the chips, so the count stays at the two
    // pieces from before.
    render(ctrl, 0);
    render(ctrl, -5);
    EXPECT_EQ(chips[0].renders.size(), 2u);
}

TEST_F(ChipControllerTest, SeventeenthChipSharesFirstFlag)
{
    std::array<RecordingChip, 17> many;
    std::vector<ChipEmu*> manyList;
    for (auto& c : many)
        manyList.push_back(&c);
    TestController ctrl(&manyList, nullptr);
    // The enable flags repeat after sixteen chips: index 16 uses flag 16 mod 16 = 0, so switching
    // on chip 0 switches on the last one as well, while chip 1 stays off.
    ctrl.setChipEnabled(0, true);
    render(ctrl, 64);
    EXPECT_EQ(many[16].renders, std::vector<uint64_t>{64});
    EXPECT_TRUE(many[1].renders.empty());
}

TEST_F(ChipControllerTest, ControlsWithoutReader)
{
    TestController ctrl(&list, nullptr);
    // Zero, negative and NaN tempos are refused and the tempo still reads 120.
    for (double tempo : {0.0, -10.0, std::nan("")}) {
        ctrl.setControl(0, tempo);
        EXPECT_EQ(ctrl.getTempo(), 120.0f);
    }
    ctrl.setControl(0, 90.0);
    EXPECT_EQ(ctrl.getControl(0), 90.0);
    // Unset controls have defaults of their own: 5 reads 1 and 19 reads 0 until it is written.
    EXPECT_EQ(ctrl.getControl(5), 1.0);
    EXPECT_EQ(ctrl.getControl(19), 0.0);
    ctrl.setControl(19, 1.0);
    EXPECT_EQ(ctrl.getControl(19), 1.0);
    ctrl.setControl(3, 1.0); // stop still notifies
    EXPECT_EQ(ctrl.silences, std::vector<uint32_t>{101});
    EXPECT_EQ(ctrl.stops, 1);
    // Control 8 moves to the next track, but there is no reader to move. It and control 500 must
    // simply return.
    ctrl.setControl(8, 1.0);
    ctrl.setControl(500, 1.0);
    EXPECT_EQ(ctrl.syncBase(), 125.0f);
}

TEST_F(ChipControllerTest, LoopsAdvanceAtNextQuantumUnlessDisabled)
{
    for (bool autoAdvance : {true, false}) {
        SCOPED_TRACE(autoAdvance);
        ScriptedReader::nextScript = {{50, ScriptEvent::Loop, 4}, {50, ScriptEvent::Loop, 4}};
        TestController ctrl(&list, nullptr);
        // Control 19 set to 1 turns the automatic advance off, so the same two loops leave the
        // first track selected.
        if (!autoAdvance)
            ctrl.setControl(19, 1.0);
        ASSERT_TRUE(ctrl.openMedia(0, "song.vgm"));
        ctrl.setControl(2, 1.0);
        ASSERT_TRUE(reader(ctrl)->playing);
        render(ctrl, 120); // both loops happen inside this render
        EXPECT_EQ(ctrl.advancePending(), autoAdvance);
        // The loops only mark the advance as pending. The track is still the first one here, and
        // the change is made inside the next ten frames, which also clears the mark.
        EXPECT_EQ(reader(ctrl)->songIndex, 0u);
        render(ctrl, 10);
        EXPECT_EQ(reader(ctrl)->songIndex, autoAdvance ? 1u : 0u);
        EXPECT_FALSE(ctrl.advancePending());
    }
}

// The change waits for the advance grid, not for the end of the host's call: every
// cut of the render moves to the next track at the same frame.
TEST_F(ChipControllerTest, SongEndsAdvanceOnTheGridWhateverTheCuts)
{
    const uint64_t grid = ChipController::kAdvanceGrid;
    // The cuts include single frames, sizes that do not divide 300 and the whole length at once.
    // The last call is trimmed, so each run renders exactly 300 frames: 13 goes in 23 times and
    // leaves 1.
    for (int64_t cut : {1, 7, 13, 32, 64, 100, 300}) {
        SCOPED_TRACE(cut);
        ScriptedReader::nextScript = {{70, ScriptEvent::End, 0}};
        TestController ctrl(&list, nullptr);
        ASSERT_TRUE(ctrl.openMedia(0, "song.vgm"));
        ctrl.setControl(2, 1.0);
        for (int64_t done = 0; done < 300; done += cut)
            render(ctrl, std::min<int64_t>(cut, 300 - done));
        // Each track ends 70 frames after it starts, on a grid frame.
        const uint64_t first = (70 / grid + 1) * grid;
        // Integer division rounds the end down to a grid frame and the added one moves to the
        // next. On a grid of 32, for example, 70 / 32 is 2, so the change comes at frame 96; the
        // next track starts there and changes at 192.
        const uint64_t second = first + (70 / grid + 1) * grid;
        EXPECT_EQ(ctrl.silenceFrames, (std::vector<uint64_t>{first, second, second + (second - first)}));
        // The leading 0 is the selection before any advance. Three advances follow, and the last
        // wraps from track 2 to track 0.
        EXPECT_EQ(reader(ctrl)->selections, (std::vector<uint64_t>{0, 1, 2, 0}));
    }
}

TEST_F(ChipControllerTest, TrackNavigationWraps)
{
    TestController ctrl(&list, nullptr);
    ASSERT_TRUE(ctrl.openMedia(0, "a.vgm"));
    // Previous does not wrap, unlike next, which goes from the last track round to the first.
    ctrl.setControl(7, 1.0); // previous on the first stays on the first
    EXPECT_EQ(reader(ctrl)->songIndex, 0u);
    ctrl.setControl(4, 2.0);
    EXPECT_TRUE(reader(ctrl)->loaded);
    ctrl.setControl(8, 1.0); // next after the last is the first
    EXPECT_EQ(reader(ctrl)->songIndex, 0u);
    EXPECT_TRUE(reader(ctrl)->playing);
    // There are three tracks, so 9 selects nothing and the reader is left unloaded. A negative
    // value is clamped to track 0 instead.
    ctrl.setControl(4, 9.0);
    EXPECT_FALSE(reader(ctrl)->loaded);
    ctrl.setControl(4, -1.0);
    EXPECT_EQ(reader(ctrl)->songIndex, 0u);
    ctrl.setControl(3, 1.0);
    EXPECT_FALSE(reader(ctrl)->playing);
    EXPECT_TRUE(ctrl.entries().empty());
}

TEST_F(ChipControllerTest, UnloadPausesStreamsFirst)
{
    // The end is still 50 frames away, so the stream has an entry waiting in the scheduler when
    // the file is unloaded. It must be gone afterwards, or a later step would run on a closed
    // reader.
    ScriptedReader::nextScript = {{50, ScriptEvent::End, 0}};
    TestController ctrl(&list, nullptr);
    ASSERT_TRUE(ctrl.openMedia(0, "a.vgm"));
    ctrl.setControl(2, 1.0);
    EXPECT_EQ(ctrl.entries().size(), 1u);
    ctrl.setControl(16, 1.0);
    EXPECT_TRUE(reader(ctrl)->closed);
    EXPECT_TRUE(ctrl.entries().empty());
}

TEST_F(ChipControllerTest, UnreadableFileKeepsTheSongPlaying)
{
    ScriptedReader::nextScript = {{50, ScriptEvent::End, 0}};
    TestController ctrl(&list, nullptr);
    ASSERT_TRUE(ctrl.openMedia(0, "a.vgm"));
    ctrl.setControl(2, 1.0);
    // Keeps the address to prove that the failed open leaves this very reader in place, not an
    // equal one.
    MediaReader* playing = ctrl.mediaReader();
    ASSERT_TRUE(playing && playing->playing);
    ASSERT_EQ(ctrl.entries().size(), 1u);

    ScriptedReader::nextOpens = false;
    EXPECT_FALSE(ctrl.openMedia(0, "damaged.vgm"));
    EXPECT_EQ(ctrl.mediaReader(), playing);
    EXPECT_TRUE(playing->playing);
    EXPECT_FALSE(reader(ctrl)->closed);
    EXPECT_EQ(ctrl.entries().size(), 1u);
    // The chips are prepared only once a file has opened, so the failed attempt does not disturb
    // the song. One live reader shows that the rejected one was destroyed.
    EXPECT_EQ(ctrl.prepares, 1);
    EXPECT_EQ(ScriptedReader::live, 1);

    // A file that opens replaces it.
    ScriptedReader::nextOpens = true;
    EXPECT_TRUE(ctrl.openMedia(0, "b.vgm"));
    EXPECT_NE(ctrl.mediaReader(), nullptr);
    EXPECT_EQ(ScriptedReader::live, 1);

    setMediaReaderFactory(nullptr); // the built-in reader: a missing file
    EXPECT_FALSE(ctrl.openMedia(0, "missing.vgm"));
    EXPECT_NE(ctrl.mediaReader(), nullptr);
}
