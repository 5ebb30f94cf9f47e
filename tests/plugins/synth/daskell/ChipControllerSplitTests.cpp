// The chip controller driven by the scripted media reader: render splits at the
// reader's stream steps, and the controls whose values arrive as doubles.
#include "ChipController.h"
#include "Fakes.h"
#include "ScriptedReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

using daskelltest::RecordingChip;
using daskelltest::ScriptedReader;
using daskelltest::ScriptEvent;

namespace {

// Overrides just the write hook, so the register numbers arrive in the order in which the reader's
// steps run, whatever the chips do with them.
class PlainController : public ChipController {
public:
    using ChipController::ChipController;
    std::vector<uint32_t> writes; // registers the reader wrote
    void onWrite(uint32_t, uint32_t, uint32_t, uint32_t reg, uint32_t) override { writes.push_back(reg); }
};

// The script, song count and open flag are static members of ScriptedReader, so they outlive a
// test and are set afresh here. The factory is global too: the destructor hands back null, or
// later tests would go on getting scripted readers.
struct ScriptedSplitTest : ::testing::Test {
    ScriptedSplitTest()
    {
        ScriptedReader::nextScript.clear();
        ScriptedReader::nextSongCount = 3;
        ScriptedReader::nextOpens = true;
        setMediaReaderFactory(&ScriptedReader::make);
        for (auto& c : chips)
            list.push_back(&c);
    }
    ~ScriptedSplitTest() override { setMediaReaderFactory(nullptr); }

    void render(ChipController& ctrl, int64_t frames)
    {
        // The four channels hold 1024 frames each, so a larger count would run past them.
        std::array<int32_t*, 4> ptrs{buffers[0].data(), buffers[1].data(), buffers[2].data(), buffers[3].data()};
        ctrl.renderChips(ptrs.data(), 4, frames);
    }
    ScriptedReader* reader(ChipController& ctrl) { return static_cast<ScriptedReader*>(ctrl.mediaReader()); }

    std::array<RecordingChip, 4> chips;
    std::vector<ChipEmu*> list;
    std::array<std::array<int32_t, 1024>, 4> buffers{};
};

TEST_F(ScriptedSplitTest, ReaderWriteDueAtFrame100SplitsTheRender)
{
    // Playback schedules the stream; its one write is due 100 frames later.
    ScriptedReader::nextScript = {{100, ScriptEvent::Write, 4, 0x0010, 0x22}};
    PlainController ctrl(&list, nullptr);
    ctrl.setRates(0, 894886.25, 3579545.0);
    // Chip 2 stays off, so its empty render list shows that split pieces skip a disabled chip.
    for (uint32_t i : {0u, 1u, 3u})
        ctrl.setChipEnabled(i, true);
    ASSERT_TRUE(ctrl.openMedia(0, "song.vgm"));
    // Control 2 starts playback. That schedules the stream but runs none of its events, so the
    // write list is still empty before the first render.
    ctrl.setControl(2, 1.0);
    ASSERT_TRUE(reader(ctrl)->playing);
    EXPECT_TRUE(ctrl.writes.empty());

    render(ctrl, 512);
    for (uint32_t i : {0u, 1u, 3u}) {
        SCOPED_TRACE(i);
        // 512 frames are cut at the write: 100 before it and 412 after. The second piece must
        // start 100 samples into the same buffer, or the pieces would overlap or leave a gap.
        EXPECT_EQ(chips[i].renders, (std::vector<uint64_t>{100, 412}));
        ASSERT_EQ(chips[i].firstSample.size(), 2u);
        EXPECT_EQ(chips[i].firstSample[1], buffers[0].data() + 100);
    }
    EXPECT_TRUE(chips[2].renders.empty());
    EXPECT_EQ(ctrl.writes, std::vector<uint32_t>{0x10});
}

TEST_F(ScriptedSplitTest, TrackAndModeValuesAreConvertedSafely)
{
    PlainController ctrl(&list, nullptr);
    ASSERT_TRUE(ctrl.openMedia(0, "song.vgm"));
    struct Case {
        double value;
        uint64_t track;
        bool valid;
        int32_t mode;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A cast of NaN or an out-of-range double to an integer is undefined in C++, so such values
    // need fixed results. 2.7 truncates to 2, NaN and negatives give 0, and 1e300 or infinity
    // saturates at the type's maximum. With three songs, UINT64_MAX names no track, hence loaded
    // is false.
    for (const Case& c : {Case{2.7, 2, true, 2}, Case{nan, 0, true, 0}, Case{-3.0, 0, true, 0},
                          Case{1e300, UINT64_MAX, false, INT32_MAX}, Case{inf, UINT64_MAX, false, INT32_MAX},
                          Case{-inf, 0, true, 0}}) {
        SCOPED_TRACE(c.value);
        ctrl.setControl(4, c.value);
        EXPECT_EQ(reader(ctrl)->songIndex, c.track);
        EXPECT_EQ(reader(ctrl)->loaded, c.valid);
        EXPECT_EQ(reader(ctrl)->selections.back(), c.track);
        // Control 10 goes through the same conversion with a signed 32-bit target; -3.0 still
        // becomes 0, not -3.
        ctrl.setControl(10, c.value);
        EXPECT_EQ(reader(ctrl)->page, c.mode);
    }
}

} // namespace
