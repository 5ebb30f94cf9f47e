// The step view's drawing read back from an off-screen image: bars by range, hint
// colours, the zero line, value and step grids, and the panel's tab and cover.
#include "StepEditorFixture.h"

using steptest::StepEditorTest;

namespace {

// Tests adjust the settings, build the panel, put step values in the block and render onto a fresh
// canvas, then tell what was painted by its exact pixel colour. The colours are therefore opaque
// and distinct, and kFill has to equal the fillColor that the fixture sets. Settings are handed
// over by build, so a later change goes through the live view or through removing the panel and
// building again.
constexpr CColor kFill{0, 0, 255, 255};
constexpr CColor kHint{0, 200, 0, 255};
constexpr CColor kAxis{255, 0, 0, 255};
constexpr CColor kGrid{200, 0, 200, 255};

// The pixel helpers read the canvas of the latest render and need one to have run, as the pointer
// starts out null.
class StepDrawing : public StepEditorTest {
public:
    void SetUp() override
    {
        StepEditorTest::SetUp();
        view.fillColorHint = kHint;
    }
    guitest::Canvas& render()
    {
        // A new canvas each time keeps marks of an earlier render out of the next reading.
        canvas = std::make_unique<guitest::Canvas>(500, 400);
        steps()->draw(&canvas->context());
        return *canvas;
    }
    // The first and last y of step i's column that carry colour c.
    std::pair<int, int> extent(int i, const CColor& c)
    {
        // Stays {-1, -1} when the colour is absent, which is how the tests ask for "no bar".
        int first = -1, last = -1;
        for (int y = 0; y < 400; ++y)
            if (canvas->pixel(int(stepMiddle(i)), y) == c) {
                if (first < 0)
                    first = y;
                last = y;
            }
        return {first, last};
    }
    // Whether row y carries anything across the steps area (lines on integer
    // coordinates spread over two rows).
    bool rowInked(int y)
    {
        // Keeps 5 px inside the area's sides (20 and 340), so ink at the side edges alone does not
        // count.
        for (int x = 25; x < 335; ++x)
            if (!guitest::isWhite(canvas->pixel(x, y)))
                return true;
        return false;
    }
    int lineCount()
    {
        int lines = 0;
        // Counts only the first row of each inked run, so a line spread over rows 99 and 100
        // counts once. The range reaches 5 px beyond the area to include lines on its top and
        // bottom edges.
        for (int y = 35; y < 195; ++y)
            lines += rowInked(y) && !rowInked(y - 1) ? 1 : 0;
        return lines;
    }
    std::unique_ptr<guitest::Canvas> canvas;
};

TEST_F(StepDrawing, BarsGrowFromTheBottomAndOnlyStepZeroIsAHint)
{
    build();
    setFrame({4, 7, 20, 15});
    render();
    // At 10 px a value, 4 gives 40 px above the bottom at 190, rows 150 to 189; 7 starts at 120,
    // and 20 is held at 15, starting at 40.
    EXPECT_EQ(extent(0, kHint), std::make_pair(150, 189));
    EXPECT_EQ(extent(1, kFill), std::make_pair(120, 189));
    EXPECT_EQ(extent(2, kFill), std::make_pair(40, 189)) << "a value above the top is drawn as the top";
    EXPECT_EQ(extent(5, kFill).first, -1) << "0 draws no bar";
    EXPECT_EQ(extent(1, kHint).first, -1);
}

TEST_F(StepDrawing, HintCountsMarkEveryNthStepAndZeroMarksNone)
{
    view.stepDivisionHintCount = 4;
    build();
    setFrame(std::vector<int>(16, 5));
    render();
    for (int i : {0, 4, 8, 12})
        EXPECT_NE(extent(i, kHint).first, -1) << i;
    EXPECT_EQ(extent(5, kHint).first, -1);
    // The old panel leaves the frame before build adds another. The block belongs to the fixture
    // and still holds the 5s, so the second render differs only in the hint count.
    frame->removeView(panel);
    view.stepDivisionHintCount = 0;
    build();
    render();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(extent(i, kHint).first, -1) << i;
}

// -64..63 over 150 px: positive bars rise from the zero line, negative ones hang from it.
TEST_F(StepDrawing, BipolarBarsMeetAtTheZeroLine)
{
    view.vmin = -64;
    view.vmax = 63;
    view.xAxisColor = kAxis;
    build();
    setFrame({0, 40, -40});
    render();
    const double zero = steps()->getZeroY();
    // 64 * 150 / 127 is 75.59, so the line is at 114.41, truncated to 114. Positive bars end on
    // row 113 and negative ones start on row 114; a value of 40 is about 47 px long.
    EXPECT_DOUBLE_EQ(zero, std::trunc(190 - 64 * 150.0 / 127));
    const auto up = extent(1, kFill), down = extent(2, kFill);
    EXPECT_EQ(up.second, int(zero) - 1);
    EXPECT_LT(up.first, int(zero) - 40);
    EXPECT_EQ(down.first, int(zero));
    EXPECT_GT(down.second, int(zero) + 40);
    // Step 0 holds 0: nothing covers the zero line there.
    const CColor line = canvas->pixel(int(stepMiddle(0)), int(zero));
    // Thresholds instead of equality, because a line on an integer coordinate is spread over two
    // rows and blends with what is behind it.
    EXPECT_TRUE(line.red > 200 && line.green < 160) << "the zero line";
}

TEST_F(StepDrawing, ARangeUpToZeroHangsFromTheTop)
{
    view.vmin = -127;
    view.vmax = 0;
    build();
    setFrame({0, 0, -127});
    render();
    EXPECT_EQ(extent(1, kFill).first, -1) << "0 shows no bar";
    // The whole range lies below zero, so the lowest value fills the full 150 px.
    EXPECT_EQ(extent(2, kFill), std::make_pair(40, 189));
}

TEST_F(StepDrawing, ValueLinesEveryValueUpTo64ElseByTheModulus)
{
    view.valueLines = true;
    view.valueLinesColor = kGrid;
    // Unset so that bars do not add rows to the line count.
    view.fillColor = kUnsetColor;
    build();
    render();
    EXPECT_EQ(lineCount(), 16);
    steps()->applyProperties({{"VMIN", "-64"}, {"VMAX", "63"}});
    render();
    // 128 values are over the limit of 64, so only multiples of 10 get a line: six below zero,
    // zero itself and six above.
    EXPECT_EQ(lineCount(), 13) << "-60, -50 ... 60";
    steps()->applyProperties({{"VMIN", "-64"}, {"VMAX", "63"}, {"VLINESMOD", "0"}});
    render();
    EXPECT_EQ(lineCount(), 0) << "a modulus of 0 marks no value";
    steps()->applyProperties({{"VMIN", "0"}, {"VMAX", "15"}, {"VLINESMOD", "0"}});
    render();
    EXPECT_EQ(lineCount(), 16) << "up to 64 values every value has its line";
}

TEST_F(StepDrawing, StepLinesUpTo32Steps)
{
    view.stepLines = true;
    view.stepLinesColor = kGrid;
    view.fillColor = kUnsetColor;
    view.numSteps = 32;
    build();
    // Renders anew on each call, so it sees the current step count. The block is all zeros here,
    // which leaves row 100 free of bars.
    auto columns = [&] {
        render();
        int n = 0;
        for (int x = 15; x < 345; ++x)
            n += guitest::isWhite(canvas->pixel(x, 100)) ? 0 : 1;
        return n;
    };
    // 32 steps have 31 inner boundaries. The bound is a minimum because one line may ink two
    // columns.
    EXPECT_GT(columns(), 31);
    steps()->setNumSteps(33, false);
    EXPECT_EQ(columns(), 0);
}

TEST_F(StepDrawing, OneValueWideDrawsNoBarsAndNothingBreaks)
{
    build();
    setFrame(std::vector<int>(16, 5));
    // The lowest and highest value coincide, so the range has width 0 and a height per value
    // cannot be had by dividing by it.
    steps()->applyProperties({{"VMIN", "5"}, {"VMAX", "5"}});
    render();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(extent(i, kFill).first, -1);
    // Thin outlines, 128 one-pixel steps, bit rows past their values, step modes.
    view.drawRects = false;
    view.numSteps = 128;
    // 128 px wide for 128 steps, one pixel each.
    view.stepsArea = CRect(20, 40, 148, 190);
    view.useLoopIndicators = true;
    view.loopingEnabled = true;
    view.loopIndicatorLineColor = kAxis;
    frame->removeView(panel);
    build();
    block.put<uint16_t>(36, 128);
    // The sets are applied in turn to the same view, so BITMODE has to be put back to 0 before
    // step modes. The bit rows ask for 100 * 3 = 300 px in a 150 px area and name only three bit
    // values.
    for (auto properties : std::vector<std::map<std::string, std::string>>{
             {},
             {{"VMIN", "-64"}, {"VMAX", "63"}},
             {{"BITMODE", "1"}, {"BITMODENUMROWS", "100"}, {"BITMODEBITVALUEPERROW", "1|2|4"},
              {"BITMODEROWHEIGHT", "3"}},
             {{"BITMODE", "0"}, {"STEPMODES", "1"}}}) {
        steps()->applyProperties(properties);
        render();
    }
    // Looks at the last render only; for the earlier sets the check is that drawing completes.
    EXPECT_FALSE(canvas->blank());
}

TEST_F(StepDrawing, ThePanelDrawsItsTabAndCoversItselfWhileOff)
{
    panelSettings.backgroundColor = CColor{0, 128, 0, 255};
    panelSettings.tabRect = CRect(10, 0, 110, 20);
    panelSettings.disabledRect = CRect(0, 20, 400, 300);
    panelSettings.disabledColor = CColor{128, 128, 128, 255};
    build();
    auto drawPanel = [&] {
        canvas = std::make_unique<guitest::Canvas>(500, 400);
        panel->drawRect(&canvas->context(), CRect(0, 0, 400, 300));
    };
    drawPanel();
    // Rows 0 and 19 are the tab's first and last, so the two counts measure its sloping sides:
    // about 10 px are missing at each top corner.
    int top = 0, bottom = 0;
    for (int x = 0; x < 400; ++x) {
        top += canvas->pixel(x, 0) == panelSettings.backgroundColor ? 1 : 0;
        bottom += canvas->pixel(x, 19) == panelSettings.backgroundColor ? 1 : 0;
    }
    EXPECT_NEAR(top, 80, 1) << "the tab's top edge is 80 of its 100";
    EXPECT_NEAR(bottom, 100, 1);
    EXPECT_EQ(canvas->pixel(200, 5), (CColor{0x44, 0x44, 0x44, 255}));
    EXPECT_EQ(canvas->pixel(5, 250), panelSettings.backgroundColor);
    auto* onOff = new steptest::Knob;
    panel->addView(onOff);
    panel->setRoleControl("onOff", onOff);
    // Going to 1 first makes the following 0 a change of value, which is what switches the panel
    // off.
    onOff->setValue(1);
    onOff->setValue(0);
    ASSERT_FALSE(panel->isActive());
    drawPanel();
    // The same point showed the background colour before. The cover starts at y = 20, so the point
    // at y = 5 keeps its colour.
    EXPECT_EQ(canvas->pixel(5, 250), panelSettings.disabledColor);
    EXPECT_EQ(canvas->pixel(200, 5), (CColor{0x44, 0x44, 0x44, 255})) << "the tab band stays uncovered";
}

} // namespace
