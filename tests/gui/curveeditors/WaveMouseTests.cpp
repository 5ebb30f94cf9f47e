// Editing a wave with the mouse on an off-screen frame: the sample start and end
// indicators (never past each other, held by the loop), the loop lines and the loop
// section, onsets added, removed, dragged between their neighbours, the vertical zoom
// drag, the onset markers written, and the read-out's number entry.
#include "WaveGestureFixture.h"

#include "CNumEdit.h"

#include <gtest/gtest.h>

using namespace wavegesture;

namespace {

// 44,100 frames at 44.1 frames per pixel: the wave is the view's 1,000 pixels wide.
struct Second {
    Second(int32_t mode, bool looping) : block(alternating(44100, 6000)), p(mode, settings(looping)) {}
    static KV01WaveEditorSettings settings(bool looping)
    {
        KV01WaveEditorSettings s = viewSettings();
        s.defaultZoomFactor = 44.1;
        s.loopingEnabled = looping;
        return s;
    }
    // The engine's block outlives the editor.
    WaveBlock block;
    Panel p;
};

} // namespace

TEST(WaveMouse, TheStartIndicatorSnapsToBlocksAndStopsAtTheEndOrTheLoop)
{
    const struct {
        bool looping;
        int64_t stop; // where the start stays when dragged on towards the end
    } cases[] = {{false, 29984}, {true, 10000}};
    for (const auto& c : cases) {
        Second s(0, c.looping);
        s.block.mark(wavedata::MarkerSampleEnd, 30000);
        if (c.looping) {
            s.block.mark(wavedata::MarkerLoopStart, 10000);
            s.block.mark(wavedata::MarkerLoopEnd, 20000);
        }
        s.p.deliver(s.block);
        s.p.drag(4, 26, 100, 26);
        EXPECT_EQ(s.block.marker(wavedata::MarkerSampleStart), 4384) << "137 blocks of 32";
        ASSERT_FALSE(s.block.server.masks.empty());
        EXPECT_EQ(s.block.server.masks.back(), 2);
        EXPECT_EQ(s.p.view->getBoundaryDrag(), -1) << "released";

        s.p.drag(104, 26, 990, 26);
        EXPECT_EQ(s.block.marker(wavedata::MarkerSampleStart), c.stop) << "looping " << c.looping;
        EXPECT_EQ(s.p.view->getSampleStart(), c.stop);
        EXPECT_EQ(s.block.marker(wavedata::MarkerSampleEnd), 30000) << "the end stays";
    }
}

TEST(WaveMouse, TheEndIndicatorSnapsToTheLastFrameOfABlock)
{
    Second s(0, false);
    s.p.deliver(s.block);
    const double endX = s.p.view->getEndIndicatorX();
    ASSERT_NEAR(endX, 44099 / 44.1, 1e-6);
    s.p.drag(endX - 4, 26, 500, 26);
    EXPECT_EQ(s.block.marker(wavedata::MarkerSampleEnd), 22047) << "block 689's last frame";
    EXPECT_EQ(s.block.server.masks.back(), 4);
    // Left of the wave the end takes the frame at the start indicator, just past it.
    s.p.drag(496, 26, -30, 26);
    EXPECT_EQ(s.block.marker(wavedata::MarkerSampleEnd), 31);
    EXPECT_EQ(s.block.marker(wavedata::MarkerSampleStart), -1) << "the start is not written";
}

TEST(WaveMouse, LoopLinesAndTheSectionMoveWithinTheSample)
{
    // 32 frames per pixel; loop 9,600 ... 19,200 at x 300 ... 600.
    WaveBlock block(std::vector<int16_t>(32000, 0));
    Panel p(0);
    block.mark(wavedata::MarkerSampleEnd, 24000);
    block.mark(wavedata::MarkerLoopStart, 9600);
    block.mark(wavedata::MarkerLoopEnd, 19200);
    p.deliver(block);

    p.drag(302, 100, 200, 100);
    EXPECT_EQ(block.marker(wavedata::MarkerLoopStart), 6368);
    EXPECT_EQ(block.server.masks.back(), 8);
    p.drag(602, 100, 900, 100);
    EXPECT_EQ(block.marker(wavedata::MarkerLoopEnd), 23999) << "the last block end before the sample end";
    EXPECT_EQ(block.server.masks.back(), 16);
    p.drag(199, 100, 900, 100);
    EXPECT_EQ(block.marker(wavedata::MarkerLoopStart), 23968) << "not beyond the loop end";
    EXPECT_EQ(p.view->getCursorFrame(), 28800) << "the pointer's frame still follows";

    // The section: 20 pixels are 640 frames, then held at the sample end.
    block.server.masks.clear();
    p.view->setLoopPoints(9600, 12800);
    p.paint();
    p.drag(350, 100, 370, 100);
    EXPECT_EQ(block.marker(wavedata::MarkerLoopStart), 10240);
    EXPECT_EQ(block.marker(wavedata::MarkerLoopEnd), 13440);
    EXPECT_EQ(block.server.masks.back(), 24);
    p.drag(370, 100, 990, 100);
    EXPECT_EQ(block.marker(wavedata::MarkerLoopEnd), 24000);
    EXPECT_EQ(block.marker(wavedata::MarkerLoopStart), 24000 - 3200);
}

TEST(WaveMouse, DoubleClicksAddAndRemoveUserOnsets)
{
    WaveBlock block(std::vector<int16_t>(32000, 0));
    Panel p(1);
    p.deliver(block);
    p.doubleClick(400, 100);
    ASSERT_EQ(p.view->getOnsets().size(), 1u);
    EXPECT_EQ(p.view->getOnsets()[0].strength, View::kUserStrength);
    EXPECT_EQ(block.onsetMarkers(), (std::vector<uint32_t>{12800}));
    EXPECT_EQ(block.server.masks.back(), -1);
    p.view->setSensitivity(0);
    EXPECT_EQ(block.onsetMarkers(), (std::vector<uint32_t>{12800})) << "a user onset stays at sensitivity 0";
    p.paint();

    p.doubleClick(403, 100);
    EXPECT_TRUE(p.view->getOnsets().empty());
    EXPECT_TRUE(block.onsetMarkers().empty());

    // 128 onsets: a double click on empty wave adds none.
    for (uint32_t i = 0; i < 128; ++i)
        block.markSlot(i, wavedata::MarkerOnset, 100 + i * 20);
    p.deliver(block);
    ASSERT_EQ(p.view->getOnsets().size(), 128u);
    p.doubleClick(900, 100);
    EXPECT_EQ(p.view->getOnsets().size(), 128u);
}

TEST(WaveMouse, AnOnsetIsDraggedOnlyUpToItsNeighbours)
{
    // Onsets at x 100, 300, 500 (32 frames per pixel).
    const struct {
        double from, to;
        size_t index;
        int64_t position;
    } cases[] = {{300, 50, 1, 3201}, {300, 800, 1, 15999}, {100, -20, 0, 0}, {500, 1010, 2, 31998}, {500, 520, 2, 16640}};
    for (const auto& c : cases) {
        WaveBlock block(std::vector<int16_t>(32000, 0));
        Panel p(1);
        uint32_t slot = 0;
        for (uint32_t f : {3200u, 9600u, 16000u})
            block.markSlot(slot++, wavedata::MarkerOnset, f);
        p.deliver(block);
        // Pressed on the line; a pointer past the wave gives the last frame.
        p.drag(c.from, 100, c.to, 100);
        ASSERT_EQ(p.view->getOnsets().size(), 3u);
        EXPECT_EQ(p.view->getOnsets()[c.index].position, c.position) << c.from << " -> " << c.to;
        EXPECT_EQ(block.onsetMarkers()[c.index], uint32_t(c.position));
        EXPECT_EQ(p.view->getDraggedOnset(), -1);
    }
}

TEST(WaveMouse, AVerticalDragZoomsEveryTenPixels)
{
    const struct {
        bool smallSteps;
        double zoom; // from 32, factor 2
    } cases[] = {{true, 8}, {false, 16}};
    for (const auto& c : cases) {
        WaveBlock block(std::vector<int16_t>(32000, 0));
        Panel p(1);
        p.deliver(block);
        if (c.smallSteps) {
            p.drag(700, 120, 700, 95);
        } else {
            p.down(700, 120);
            p.move(700, 95);
            p.up(700, 95);
        }
        EXPECT_DOUBLE_EQ(p.view->getZoom(), c.zoom) << (c.smallSteps ? "1-pixel moves" : "one move");
    }
}

TEST(WaveMouse, OnsetMarkersAreWrittenInPositionOrderWithinTheFrames)
{
    WaveBlock block(std::vector<int16_t>(32000, 0));
    Panel p(1);
    p.deliver(block);
    auto& onsets = p.view->editOnsets();
    const struct {
        int64_t position;
        float strength;
    } list[] = {{9000, 0.9f}, {100, 0.5f}, {50000, 0.95f}, {4000, 0.2f}};
    for (const auto& o : list) {
        View::Onset onset;
        onset.position = o.position;
        onset.strength = o.strength;
        onsets.push_back(onset);
    }
    p.view->setSensitivity(1);
    EXPECT_EQ(block.onsetMarkers(), (std::vector<uint32_t>{100, 4000, 9000})) << "the one past the frames is left out";
    p.view->setSensitivity(0.5f);
    EXPECT_EQ(block.onsetMarkers(), (std::vector<uint32_t>{9000})) << "the two strongest; 50,000 is past the frames";
    EXPECT_EQ(block.server.masks.back(), -1);
}

TEST(WaveMouse, AClickOnAReadOutOpensANumberEntryWithinTheLoopsBounds)
{
    WaveBlock block(std::vector<int16_t>(32000, 0));
    Panel p(0);
    block.mark(wavedata::MarkerSampleStart, 1000);
    block.mark(wavedata::MarkerLoopStart, 9600);
    block.mark(wavedata::MarkerLoopEnd, 19200);
    p.deliver(block);
    const struct {
        double x;
        uint32_t tag;
        float min, max, value;
    } cases[] = {{170, KV01WaveEditor::kLoopOutTag, 9601, 31999, 19200},
                 {60, KV01WaveEditor::kLoopInTag, 1000, 19199, 9600}};
    for (const auto& c : cases) {
        EXPECT_EQ(p.down(c.x, 190), kMouseEventHandled);
        p.up(c.x, 190);
        CNumEdit* edit = p.container->getLoopValueEdit();
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->getMin(), c.min);
        EXPECT_EQ(edit->getMax(), c.max);
        EXPECT_EQ(edit->getValue(), c.value);
        EXPECT_EQ(edit->getDoubleValue(), c.value);
        uint32_t one = 0;
        int32_t size = 0;
        EXPECT_TRUE(edit->getAttribute(c.tag, sizeof one, &one, size) && one == 1);
        EXPECT_EQ(p.frame->getFocusView(), edit);
        EXPECT_TRUE(p.container->isChild(edit));
    }

    // The panel closes below with the entry still open and focused: the entry hands its
    // value over and goes while the frame takes it out of the tree.

    // Display only: no entry.
    WaveBlock other(std::vector<int16_t>(32000, 0));
    Panel shown(-1);
    shown.deliver(other);
    shown.down(170, 190);
    shown.up(170, 190);
    EXPECT_EQ(shown.container->getLoopValueEdit(), nullptr);
}
