// The wave view's drawing off screen: the waveform's extent in every regime (frames,
// one block, several blocks per column), scrolled and with gain; where it stops; the
// inactive parts, the loop section and its crossfade ramps; onsets and the positions
// drawing records for the mouse; blocks whose counts and markers lie.
#include "WaveGestureFixture.h"

#include <gtest/gtest.h>

using namespace wavegesture;

namespace {

constexpr double kCentre = 80; // (150 - 20 - 10) / 2 + 20
constexpr double kScale = 55;  // (150 - 20) / 2 - 10

bool isCurve(const CColor& c) { return c.green > 150 && c.red < 100 && c.blue < 100; }
bool isLoop(const CColor& c) { return c.blue > 200 && c.red < 60 && c.green < 60; }
bool isInactive(const CColor& c) { return c.red > 200 && c.green < 60 && c.blue < 60; }
bool isDark(const CColor& c) { return c.red < 30 && c.green < 30 && c.blue < 30; }

// Topmost and bottommost curve pixel of a column; -1 when there is none.
std::pair<int, int> curveExtent(Panel& p, int x)
{
    int top = -1, bottom = -1;
    for (int y = 0; y < 160; ++y)
        if (isCurve(p.pixel(x, y))) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    return {top, bottom};
}

// 131,072 frames in chunks of 4,096 whose amplitude alternates between 16,384 (even
// chunks) and 8,192; inside a chunk the frames alternate in sign.
std::vector<int16_t> chunked()
{
    std::vector<int16_t> f(131072);
    for (size_t i = 0; i < f.size(); ++i) {
        const int16_t a = (i / 4096) % 2 ? 8192 : 16384;
        f[i] = int16_t(i % 2 ? a : -a);
    }
    return f;
}

} // namespace

TEST(WaveDrawing, TheWaveformSpansEachColumnsFramesAtEveryZoomScrolledOrNot)
{
    // The extents expected from the frames (p = v * 2 / 65535) and from the overview
    // (q / 127) differ by under half a pixel here.
    const struct {
        double zoom;
        double scroll; // pixels scrolled to the right: one chunk, so the chunks swap
        double gain;
    } cases[] = {{8, 0, 1}, {8, 512, 1}, {16, 256, 1}, {32, 0, 1}, {32, 128, 1}, {48, 0, 1},
                 {64, 64, 1}, {128, 0, 1}, {8, 0, 2}, {64, 0, 2}};
    WaveBlock block(chunked());
    for (const auto& c : cases) {
        Plain* gain = nullptr;
        Panel p(0);
        if (c.gain != 1) {
            gain = new Plain(CRect(0, 200, 10, 210));
            gain->setDefaultValue(0.5f);
            gain->setValue(float(0.5 * c.gain));
            p.container->addView(gain);
            p.container->bindRoleControl("gain", gain);
            p.container->createEditingView(viewSettings());
            p.view = p.container->getEditingView();
        }
        p.deliver(block);
        p.view->setZoom(c.zoom);
        p.view->relayout(false);
        if (gain)
            p.view->refreshGain();
        if (c.scroll > 0)
            p.view->makeRectVisible(CRect(c.scroll, 0, c.scroll + 1000, 160));
        ASSERT_NEAR(-p.view->scrollLeft(), c.scroll, 0.01) << "zoom " << c.zoom;
        p.paint();
        // Columns in the middle of the first two chunks on screen.
        const int first = int(2048 / c.zoom), second = int(6144 / c.zoom);
        const bool swapped = c.scroll > 0;
        for (int column : {first, second}) {
            const bool loud = (column == first) != swapped;
            const double a = (loud ? 0.5 : 0.25) * c.gain * kScale;
            const auto [top, bottom] = curveExtent(p, column);
            EXPECT_NEAR(top, kCentre - a, 1.6) << "zoom " << c.zoom << " scroll " << c.scroll << " column " << column;
            EXPECT_NEAR(bottom, kCentre + a, 1.6) << "zoom " << c.zoom << " scroll " << c.scroll << " column " << column;
        }
    }
}

TEST(WaveDrawing, TheWaveformEndsWithTheSamplesLastWholeColumn)
{
    // 1,000 frames: 250 columns of 4 frames, 31 blocks at 32, 31 / 2 - 1 columns of 2
    // blocks (a column needs its blocks whole).
    const struct {
        double zoom;
        int lastColumn;
    } cases[] = {{4, 249}, {32, 30}, {64, 14}};
    WaveBlock block(alternating(1000, 12000));
    for (const auto& c : cases) {
        Panel p(0);
        p.deliver(block);
        p.view->setZoom(c.zoom);
        p.view->relayout(false);
        p.paint();
        EXPECT_GE(curveExtent(p, c.lastColumn - 1).first, 0) << "zoom " << c.zoom;
        for (int x = c.lastColumn + 2; x < c.lastColumn + 40; ++x)
            ASSERT_LT(curveExtent(p, x).first, 0) << "zoom " << c.zoom << ": curve at x " << x;
    }
}

TEST(WaveDrawing, WithoutASampleOnlyTheCentreLineIsDrawn)
{
    Panel p(0);
    p.paint();
    const CColor axis = p.pixel(500, 80);
    EXPECT_TRUE(axis.red > 20 && axis.red == axis.green && axis.green == axis.blue) << "the centre line";
    for (int x = 0; x < 1000; x += 7)
        ASSERT_LT(curveExtent(p, x).first, 0);
    EXPECT_EQ(p.view->getStartIndicatorX(), -1);
}

TEST(WaveDrawing, LoopModeShowsTheInactivePartsTheLoopAndTheIndicators)
{
    WaveBlock block(std::vector<int16_t>(32000, 0));
    Panel p(0);
    block.mark(wavedata::MarkerSampleStart, 3200);
    block.mark(wavedata::MarkerSampleEnd, 28799);
    block.mark(wavedata::MarkerLoopStart, 9600);
    block.mark(wavedata::MarkerLoopEnd, 19200);
    p.deliver(block);
    // 32 frames per pixel: frame f at x f / 32.
    EXPECT_TRUE(isInactive(p.pixel(50, 120)));
    EXPECT_TRUE(isDark(p.pixel(200, 120)));
    EXPECT_TRUE(isLoop(p.pixel(450, 120)));
    EXPECT_TRUE(isDark(p.pixel(700, 120)));
    EXPECT_TRUE(isInactive(p.pixel(950, 120)));
    EXPECT_DOUBLE_EQ(p.view->getStartIndicatorX(), 100);
    EXPECT_NEAR(p.view->getEndIndicatorX(), 28799 / 32.0, 1e-9);
    EXPECT_DOUBLE_EQ(p.view->getLoopStartLineX(), 300);
    EXPECT_DOUBLE_EQ(p.view->getLoopEndLineX(), 600);
    const CColor line = p.pixel(299, 120), shape = p.pixel(104, 26), endShape = p.pixel(896, 26);
    EXPECT_TRUE(line.red > 100 && line.green > 100) << "the loop start line";
    EXPECT_EQ(shape, (CColor{255, 0, 255, 255})) << "the start indicator, right of its line";
    EXPECT_EQ(endShape, (CColor{255, 0, 255, 255})) << "the end indicator, left of its line";
}

TEST(WaveDrawing, CrossfadeRampsAreAsLongAsTheRoomBeforeTheLoopAllows)
{
    // Loop 9,600 ... 19,200 (x 300 ... 600), xfade 0.25: ramps of 2,400 frames (75 px),
    // or of 800 when the sample starts 800 frames before the loop.
    const struct {
        uint32_t sampleStart;
        double alpha;
        bool fadeInShown;      // (290, 130), under the rising ramp
        bool loopColourAt560;  // (560, 30): the plain fill stops where the fade-out begins
        bool aboveFadeOutShown; // (590, 30), above the falling ramp
    } cases[] = {{3200, 0, false, false, false}, {3200, 1, true, true, true}, {8800, 0, false, true, false}};
    for (const auto& c : cases) {
        auto* xfade = new Plain(CRect(0, 200, 10, 210));
        xfade->setMin(0);
        xfade->setMax(1);
        xfade->setValue(0.25f);
        KV01WaveEditorSettings s = viewSettings();
        s.drawFades = true;
        s.fadesType = 1101;
        s.fadesAlpha = c.alpha;
        s.useLoopIndicators = false;
        WaveBlock block(std::vector<int16_t>(32000, 0));
        Panel p(0, s, xfade);
        block.mark(wavedata::MarkerSampleStart, c.sampleStart);
        block.mark(wavedata::MarkerLoopStart, 9600);
        block.mark(wavedata::MarkerLoopEnd, 19200);
        p.deliver(block);
        p.view->refreshXfade();
        p.paint();
        ASSERT_DOUBLE_EQ(p.view->getXfadeAmount(), 0.25);
        EXPECT_EQ(isLoop(p.pixel(290, 130)), c.fadeInShown) << c.sampleStart << " alpha " << c.alpha;
        EXPECT_EQ(isLoop(p.pixel(560, 30)), c.loopColourAt560) << c.sampleStart << " alpha " << c.alpha;
        EXPECT_EQ(isLoop(p.pixel(590, 30)), c.aboveFadeOutShown) << c.sampleStart << " alpha " << c.alpha;
        EXPECT_TRUE(isLoop(p.pixel(597, 138))) << "under the falling ramp: full colour";
        EXPECT_TRUE(isLoop(p.pixel(450, 30))) << "the plain loop fill";
    }
}

TEST(WaveDrawing, OnsetsRecordWhereTheyWereDrawnAndOnlyWhenShown)
{
    WaveBlock block(std::vector<int16_t>(64000, 0));
    Panel p(1);
    uint32_t slot = 0;
    for (uint32_t f : {3200u, 9600u, 16000u})
        block.markSlot(slot++, wavedata::MarkerOnset, f);
    p.deliver(block);
    const auto& onsets = p.view->getOnsets();
    ASSERT_EQ(onsets.size(), 3u);
    const double xs[] = {100, 300, 500};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(onsets[i].lineX, xs[i]);
        EXPECT_EQ(onsets[i].handleRect, CRect(xs[i] - 5, 5, xs[i] + 5, 15)) << "centred on the top strip";
    }
    EXPECT_TRUE(isDark(p.pixel(100, 120)) == false) << "the onset line";

    p.view->editOnsets()[1].enabled = false;
    p.view->makeRectVisible(CRect(200, 0, 1200, 160));
    p.paint();
    EXPECT_EQ(onsets[0].lineX, -1) << "scrolled out";
    EXPECT_EQ(onsets[0].handleRect, CRect(-1, -1, -1, -1));
    EXPECT_EQ(onsets[1].lineX, -1) << "disabled";
    EXPECT_NEAR(onsets[2].lineX, 300, 1e-3);
}

TEST(WaveDrawing, CountsAndMarkersPastTheBlockAreDrawnWithinIt)
{
    {
        // A header that claims 0xFFFFFFFF frames in a 32-byte block: nothing to draw.
        WaveBlock block;
        Panel p(0);
        wavedata::writeU32(block.get(), wavedata::kFrameCountOffset, 0xFFFFFFFFu);
        block.get()->size = 32;
        p.deliver(block);
        EXPECT_FALSE(p.view->hasFrames());
        EXPECT_EQ(p.view->getStartIndicatorX(), -1);
        EXPECT_EQ(p.down(4, 26), kMouseEventNotHandled) << "nothing drawn, nothing to grab";
        p.up(4, 26);
    }
    {
        // A header claiming more frames than its size holds: the size bounds them.
        WaveBlock block(alternating(32000, 8000));
        Panel p(0);
        wavedata::writeU32(block.get(), wavedata::kFrameCountOffset, 200000);
        block.mark(wavedata::MarkerSampleEnd, 4000000000u);
        block.mark(wavedata::MarkerLoopStart, 3000000000u);
        block.mark(wavedata::MarkerLoopEnd, 4000000000u);
        p.deliver(block);
        ASSERT_EQ(p.view->getFrameCount(), 32000u);
        EXPECT_NEAR(p.view->getEndIndicatorX(), 31999 / 32.0, 1e-9) << "at the last frame";
        EXPECT_TRUE(curveExtent(p, 990).first >= 0);
    }
}
