// The modulation matrix off screen: what its rows show (numbers, the golden picture of a
// three-row matrix, the focused cell), and edits by mouse, wheel, keys and edit
// controls, down to the text the engine receives. Also the bad input the links block
// and the GUI file may carry (a range without width, a display format that is not one
// number's, rows replaced while a gesture is open).
#include "CNumEdit.h"
#include "COptionMenu2.h"
#include "MatrixTestBed.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using modtest::InnerView;
using modtest::MatrixBed;
using modtest::matrixSettings;

namespace {

const char* const kThreeLinks = "SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;SOURCE_FUNC=LINEAR;OFFSET=0.5;AMOUNT=2;INV=0\n"
                                "SOURCE=PB;DESTINATION=Pan;MATH=OFFSET;SOURCE_FUNC=SQUARED;OFFSET=-1;AMOUNT=4;INV=1\n"
                                "SOURCE=CC2;DESTINATION=Level;MATH=SCALE;SOURCE_FUNC=CUBE;OFFSET=0;AMOUNT=9;INV=0\n";

// Columns for editing: a number (0..1 shown in hundredths), a range with editable value
// texts (-9..1), a check box, a text.
std::vector<KV01ModulationLinksColumn> editingColumns()
{
    KV01ModulationLinksColumn number;
    number.controltype = KV01ModulationLinksColumn::kNumEdit;
    number.entryType = KV01ModulationLinksColumn::kDouble;
    number.keyword = "DEPTH";
    number.entryMin = 0;
    number.entryMax = 1;
    number.entryDisplayScale = 100;
    number.entryDefault = 0.25;
    KV01ModulationLinksColumn range;
    range.controltype = KV01ModulationLinksColumn::kRangeSliderEdit;
    range.entryType = KV01ModulationLinksColumn::kDouble;
    range.keywords = {"LO", "HI"};
    range.entryMin = -9;
    range.entryMax = 1;
    range.entryDefaultD1 = 0;
    range.entryDefaultD2 = 0.99;
    KV01ModulationLinksColumn check;
    check.controltype = KV01ModulationLinksColumn::kCheckBox;
    check.keyword = "FLAG";
    check.intEntryMax = 1;
    KV01ModulationLinksColumn text;
    text.controltype = KV01ModulationLinksColumn::kTextEdit;
    text.entryType = KV01ModulationLinksColumn::kString;
    text.keyword = "NOTE";
    std::vector<KV01ModulationLinksColumn> columns{number, range, check, text};
    const double widths[] = {80, 200, 30, 90};
    for (std::size_t c = 0; c < columns.size(); ++c)
        columns[c].rect = CRect(0, 0, widths[c], 20);
    return columns;
}

enum EditColumn { kNumber = 0, kRange, kCheck, kText };

class EditingBed : public MatrixBed {
public:
    void SetUp() override
    {
        MatrixBed::SetUp();
        build(matrixSettings(editingColumns()));
        announce("");
        for (int i = 0; i < 3; ++i)
            links().appendEmptyRow();
        paint();
    }
};

// ---- drawing ----

TEST(MatrixNumbers, DisplayFormatsAndTheAutomaticOne)
{
    struct Case {
        const char* format;
        double scale;
        double value;
        const char* shown;
    } cases[] = {
        {"%.2f", 1, 3.0, "3"},
        {"%.2f", 1, 3.5, "3.50"},
        {"%.2f dB", 1, 3.0, "3 dB"},
        {"%.1f%%", 100, 0.25, "25.0%"},
        {"", 1, 2.0, "2.0"},
        {"", 1, 0.5, "0.50"},
        {"", 1, 1e-7, "9.9999999999999995e-08"},
        {"", 1, 2e12 + 0.5, "2.0000000000005000e+12"},
        {"", 1, ModulationLinkCell::kUnset, "-"},
        // A file's format that reads what it was not given, or writes, falls back.
        {"%s%n", 1, 2.0, "2.0"},
        {"%d", 1, 2.5, "2.50"},
        // A display scale of 0 counts as 1.
        {"%.1f", 0, 2.5, "2.5"},
    };
    for (const Case& c : cases) {
        ModulationLinkCell cell;
        cell.displayString = c.format;
        cell.displayScale = c.scale;
        EXPECT_EQ(InnerView::numberText(cell, c.value), c.shown) << c.format << " " << c.value;
    }
}

// Writes the container's part of the window, compares it with the golden picture (or
// replaces that with TESSIV_UPDATE_GOLDEN set) and answers how many pixels differ.
long differingFromGolden(cairo_surface_t* window, const CRect& r, const std::string& name)
{
    const auto folder = std::filesystem::temp_directory_path() / ("matrix-golden-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string shot = (folder / (name + ".png")).string();
    cairo_surface_flush(window);
    cairo_surface_t* crop =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, int(r.getWidth()), int(r.getHeight()));
    cairo_t* cr = cairo_create(crop);
    cairo_set_source_surface(cr, window, -r.left, -r.top);
    cairo_paint(cr);
    cairo_destroy(cr);
    EXPECT_EQ(cairo_surface_write_to_png(crop, shot.c_str()), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(crop);
    const std::string golden = std::string(TESSIV_SOURCE_DIR) + "/tests/fixtures/gui/golden/" + name + ".png";
    if (std::getenv("TESSIV_UPDATE_GOLDEN"))
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    const std::string command = "compare -metric AE -fuzz 8% '" + shot + "' '" + golden + "' null: 2>&1";
    long n = -1;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[128] = {};
        if (std::fgets(buffer, sizeof buffer, pipe)) {
            char* end = nullptr;
            const double v = std::strtod(buffer, &end);
            if (end != buffer)
                n = long(v);
        }
        ::pclose(pipe);
    }
    if (!std::getenv("TESSIV_KEEP_GOLDEN_SHOT"))
        std::filesystem::remove_all(folder);
    return n;
}

TEST_F(MatrixBed, ThreeRowsMatchTheGoldenPicture)
{
    build();
    announce(kThreeLinks);
    ASSERT_EQ(links().getRowCount(), 3);
    EXPECT_EQ(cell(1, modtest::kInv).intValue, 1u);
    EXPECT_EQ(cell(0, modtest::kInv).intValue, 0u);
    cairo_surface_t* window = dynamic_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame())->getWindowImage();
    const CRect r = settings.rect;
    const long n = differingFromGolden(window, r, "matrix3");
    EXPECT_GE(n, 0) << "compared";
    EXPECT_LE(n, long(r.getWidth() * r.getHeight() / 100)) << "pixels differ from the golden picture";
}

TEST_F(MatrixBed, TheHoveredCellIsFilledWithTheHighlightAndTheAddButtonFollowsTheLastRow)
{
    build();
    // No curve function: the FUNC cells show "-" at their left, their centres are fill.
    announce("SOURCE=CC1;DESTINATION=Cutoff\nSOURCE=PB;DESTINATION=Pan\n");
    const CPoint centre = at(1, modtest::kFunc);
    EXPECT_EQ(pixel(centre), settings.fillColor);
    hover(centre);
    EXPECT_EQ(inner->getFocusRow(), 1);
    EXPECT_EQ(inner->getFocusColumn(), int(modtest::kFunc));
    paint();
    EXPECT_EQ(pixel(centre), settings.fillColorHL);
    EXPECT_EQ(pixel(at(0, modtest::kFunc)), settings.fillColor);
    // The add button sits in the last column of the row after the last.
    const CRect add = inner->getAddButtonRect();
    EXPECT_DOUBLE_EQ(add.left, inner->getCellRects().at(modtest::kDelete).left + 2);
    EXPECT_DOUBLE_EQ(add.top, 2 * 20 + 2);
    hover(at(2, modtest::kDelete));
    EXPECT_EQ(inner->getFocusRow(), 2);
    paint();
    EXPECT_EQ(pixel(at(2, modtest::kDelete, 4) - CPoint(0, 5)), settings.addIconBackgroundColorHL) << "beside the plus";
    // Leaving clears the focus.
    hover(CPoint(300, 290));
    paint();
    EXPECT_EQ(inner->getFocusRow(), -1);
    EXPECT_EQ(pixel(centre), settings.fillColor);
}

TEST_F(MatrixBed, ARangeWithoutWidthIsFixed)
{
    auto columns = modtest::productColumns();
    columns[modtest::kRange].entryMin = columns[modtest::kRange].entryMax = 2;
    build(matrixSettings(columns));
    announce("SOURCE=CC1;DESTINATION=Cutoff;OFFSET=0.5;AMOUNT=2\n");
    ASSERT_EQ(links().getRowCount(), 1);
    const double low = cell(0, modtest::kRange).low, high = cell(0, modtest::kRange).high;
    // Both knobs at the track's left: a knob drag, Shift-drags of the value texts and the
    // wheel change nothing.
    const CPoint knob = atPart(0, modtest::kRange, 1, 2);
    press(knob);
    EXPECT_FALSE(inner->isDragging());
    move(knob + CPoint(30, 0));
    release(knob + CPoint(30, 0));
    for (int part : {0, 2}) {
        const CPoint text = atPart(0, modtest::kRange, part, 5);
        press(text, kLButton | kShift);
        move(text + CPoint(20, 0), kLButton | kShift);
        release(text + CPoint(20, 0), kLButton | kShift);
        frame->onWheel(text, 1, 1.0f, kShift);
        frame->onWheel(text, 1, -3.0f, kShift);
    }
    paint();
    EXPECT_EQ(cell(0, modtest::kRange).low, low);
    EXPECT_EQ(cell(0, modtest::kRange).high, high);
}

TEST_F(MatrixBed, LinesWithMoreItemsThanColumnsAndEmptyKeysAreDrawn)
{
    build();
    announce(std::string(kThreeLinks) + "SOURCE=CC1;DESTINATION=Cutoff;A=1;B=2;C=3;D=4;E=5;F=6;G=7\n"
                                        "=1;=;;SOURCE=CC3;DESTINATION=Pan\n");
    EXPECT_EQ(links().getRowCount(), 5);
    paint();
    // And the tree of every row can be walked by the keyboard.
    for (int i = 0; i < 60; ++i)
        inner->advanceFocus(false);
    SUCCEED();
}

TEST_F(MatrixBed, EachRowsHighValueTextIsWhereThatRowDrawsIt)
{
    build();
    // The high text follows the high knob: at the track's end in the first row, over
    // the track in the second (drawn last).
    announce("SOURCE=CC1;DESTINATION=Cutoff;OFFSET=0;AMOUNT=9\nSOURCE=CC2;DESTINATION=Pan;OFFSET=-1;AMOUNT=1\n");
    ASSERT_EQ(cell(0, modtest::kRange).high, 9);
    ASSERT_EQ(cell(1, modtest::kRange).high, 0);
    const CRect track = inner->getPartRects().at(modtest::kRange).at(1);
    const CPoint text = origin() + CPoint(track.right + 6 + 4 + 2 + 10, 10);
    press(text, kLButton | kShift);
    EXPECT_TRUE(inner->isDragging());
    move(text - CPoint(10, 0), kLButton | kShift);
    release(text - CPoint(10, 0), kLButton | kShift);
    EXPECT_EQ(cell(0, modtest::kRange).high, 8) << "18 / 100 a pixel, rounded up to whole units";
    EXPECT_NE(lists.block.text().find("AMOUNT=8.0"), std::string::npos) << lists.block.text();
}

// ---- editing ----

TEST_F(EditingBed, AShiftDragOfANumberMovesRightAndUpAndSnapsToTheShownResolution)
{
    ASSERT_EQ(cell(0, kNumber).value, 0.25);
    const CPoint p = at(0, kNumber);
    // 10 right and 10 down cancel out.
    press(p, kLButton | kShift);
    move(p + CPoint(10, 10), kLButton | kShift);
    release(p + CPoint(10, 10), kLButton | kShift);
    EXPECT_DOUBLE_EQ(cell(0, kNumber).value, 0.25);
    // One pixel is a hundredth of the range.
    press(p, kLButton | kShift);
    move(p + CPoint(3, -2), kLButton | kShift);
    EXPECT_DOUBLE_EQ(cell(0, kNumber).value, 0.3);
    // Shift let go ends the drag.
    move(p + CPoint(40, 0), kLButton);
    EXPECT_FALSE(inner->isDragging());
    release(p + CPoint(40, 0));
    EXPECT_DOUBLE_EQ(cell(0, kNumber).value, 0.3);
    // Past the maximum stops at it.
    press(p, kLButton | kShift);
    move(p + CPoint(200, 0), kLButton | kShift);
    release(p + CPoint(200, 0), kLButton | kShift);
    EXPECT_DOUBLE_EQ(cell(0, kNumber).value, 1.0);
}

TEST_F(EditingBed, ValuesNoWholeNumberHoldsAndAZeroDisplayScaleNeverDivide)
{
    struct Case {
        double scale, start, dx;
        double expected;
    } cases[] = {
        {0, 0.25, 25, 1.0},     // scale 0 counts as 1: 0.5 rounds up to 1
        {100, 0.25, 25, 0.5},   // hundredths
        {1e12, 0.25, 25, 0.25}, // 5e11 is no 32-bit number: nothing moves
    };
    for (const Case& c : cases) {
        cell(0, kNumber).displayScale = c.scale;
        cell(0, kNumber).value = c.start;
        const CPoint p = at(0, kNumber);
        press(p, kLButton | kShift);
        move(p + CPoint(c.dx, 0), kLButton | kShift);
        release(p + CPoint(c.dx, 0), kLButton | kShift);
        EXPECT_DOUBLE_EQ(cell(0, kNumber).value, c.expected) << "display scale " << c.scale;
    }
}

TEST_F(EditingBed, ABarDragPastTheMaximumKeepsTheWidth)
{
    auto& c = cell(0, kRange);
    c.low = -5;
    c.high = -1;
    paint();
    // On a 100-pixel track for -9..1 the knobs start at 40 and 80 (6 wide): the bar
    // lies between.
    const CPoint bar = atPart(0, kRange, 1, 60);
    press(bar);
    EXPECT_TRUE(inner->isDragging());
    move(bar + CPoint(60, 0));
    release(bar + CPoint(60, 0));
    EXPECT_DOUBLE_EQ(c.high, 1.0);
    EXPECT_DOUBLE_EQ(c.low, -3.0);
}

TEST_F(EditingBed, UpOnTheBarMovesItByAHundredthAndStopsAtTheMaximum)
{
    // Tab reaches the range cell's parts one by one: low text, low knob, bar.
    inner->advanceFocus(false);
    EXPECT_EQ(inner->getFocusColumn(), int(kNumber));
    inner->advanceFocus(false);
    EXPECT_EQ(inner->getFocusColumn(), int(kRange));
    EXPECT_EQ(inner->getFocusPart(), InnerView::kLowText);
    inner->advanceFocus(false);
    inner->advanceFocus(false);
    ASSERT_EQ(inner->getFocusPart(), InnerView::kBar);
    key(12); // Up
    EXPECT_NEAR(cell(0, kRange).high, 1.0, 1e-12);
    EXPECT_NEAR(cell(0, kRange).low, 0.09, 1e-12);
    EXPECT_NE(lists.block.text().find(";HI=1.0"), std::string::npos) << "written at once: " << lists.block.text();
    key(14); // Down
    EXPECT_NEAR(cell(0, kRange).low, -0.01, 1e-12);
}

TEST_F(EditingBed, TabVisitsOnlyTheHighPartsOfALowLockedRange)
{
    cell(0, kRange).lowLocked = true;
    inner->advanceFocus(false);
    std::vector<std::pair<int, int>> visited;
    for (int i = 0; i < 4; ++i) {
        inner->advanceFocus(false);
        visited.emplace_back(inner->getFocusColumn(), inner->getFocusPart());
    }
    const std::vector<std::pair<int, int>> expected{
        {kRange, InnerView::kHighKnob}, {kRange, InnerView::kHighText}, {kCheck, -1}, {kText, -1}};
    EXPECT_EQ(visited, expected);
    // Backwards the same two, from the high text.
    inner->advanceFocus(true);
    inner->advanceFocus(true);
    EXPECT_EQ(inner->getFocusPart(), InnerView::kHighText);
    inner->advanceFocus(true);
    EXPECT_EQ(inner->getFocusPart(), InnerView::kHighKnob);
    inner->advanceFocus(true);
    EXPECT_EQ(inner->getFocusColumn(), int(kNumber));
    // A click on a locked low text is not the view's.
    CPoint lowText = local(atPart(0, kRange, 0, 5));
    EXPECT_EQ(inner->onMouseDown(lowText, kLButton), kMouseEventNotHandled);
}

TEST_F(EditingBed, ACheckBoxReleasedOverAnotherCellStillToggles)
{
    ASSERT_EQ(cell(1, kCheck).intValue, 0u);
    press(at(1, kCheck));
    EXPECT_EQ(cell(1, kCheck).intValue, 0u) << "the value changes on the release";
    release(at(2, kText));
    EXPECT_EQ(cell(1, kCheck).intValue, 1u);
    EXPECT_EQ(cell(2, kCheck).intValue, 0u);
    // Space toggles the focused box back.
    hover(at(1, kCheck));
    key(7);
    EXPECT_EQ(cell(1, kCheck).intValue, 0u);
}

TEST_F(EditingBed, TheWheelEditsWithShiftAndTheNextEventEndsTheEdit)
{
    const CPoint p = at(0, kNumber);
    EXPECT_EQ(frame->onWheel(p, 1, 1.0f, 0), 0) << "without Shift the list scrolls";
    EXPECT_DOUBLE_EQ(cell(0, kNumber).value, 0.25);
    frame->onWheel(p, 1, 1.0f, kShift);
    EXPECT_NEAR(cell(0, kNumber).value, 0.35, 1e-6);
    EXPECT_TRUE(inner->isDragging());
    frame->onWheel(p, 1, 1.0f, 0);
    EXPECT_FALSE(inner->isDragging());
    EXPECT_NEAR(cell(0, kNumber).value, 0.35, 1e-6);
}

TEST_F(EditingBed, ANumberEditOpensOverTheCellAndItsValueLandsInTheCell)
{
    press(at(0, kNumber));
    release(at(0, kNumber));
    auto* edit = dynamic_cast<CNumEdit*>(inner->getEditControl());
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isAttached());
    EXPECT_DOUBLE_EQ(edit->getDoubleValue(), 25.0) << "shown in display units";
    EXPECT_EQ(edit->getMin(), 0);
    EXPECT_EQ(edit->getMax(), 100);
    enter(U"40");
    EXPECT_FALSE(edit->isAttached());
    EXPECT_DOUBLE_EQ(cell(0, kNumber).value, 0.4);
    // The high value text of the range opens bounded by the low end.
    press(atPart(0, kRange, 2, 5));
    release(atPart(0, kRange, 2, 5));
    auto* high = dynamic_cast<CNumEdit*>(inner->getEditControl());
    ASSERT_NE(high, nullptr);
    EXPECT_DOUBLE_EQ(high->getMin(), 0.01);
    EXPECT_DOUBLE_EQ(high->getMax(), 1.0);
    enter(U"0.5");
    EXPECT_DOUBLE_EQ(cell(0, kRange).high, 0.5);
}

TEST_F(EditingBed, RowsReplacedDuringAGestureDropIt)
{
    // A drag whose row goes.
    const CPoint p = at(2, kNumber);
    press(p, kLButton | kShift);
    links().deleteRow(2);
    move(p + CPoint(5, 0), kLButton | kShift);
    EXPECT_FALSE(inner->isDragging());
    release(p + CPoint(5, 0), kLButton | kShift);
    // A check box pressed on a row that goes.
    press(at(1, kCheck));
    links().deleteAllRows();
    release(at(1, kCheck));
    EXPECT_EQ(links().getRowCount(), 0);
    // Number and text edits whose rows went.
    links().appendEmptyRow();
    links().appendEmptyRow();
    paint();
    press(at(1, kNumber));
    release(at(1, kNumber));
    auto* edit = dynamic_cast<CNumEdit*>(inner->getEditControl());
    ASSERT_NE(edit, nullptr);
    links().removeLastRow(false);
    enter(U"80");
    press(at(0, kText));
    release(at(0, kText));
    auto* text = dynamic_cast<CTextEdit*>(inner->getEditControl());
    ASSERT_NE(text, nullptr);
    links().deleteAllRows();
    enter(U"changed");
    // A focus the rows no longer hold.
    links().appendEmptyRow();
    links().appendEmptyRow();
    paint();
    hover(at(1, kCheck));
    links().deleteAllRows();
    key(7);
    EXPECT_EQ(inner->getFocusRow(), -1);
    paint();
}

TEST_F(EditingBed, TheMatrixMayGoWhileAnEditIsOpen)
{
    press(at(0, kText));
    release(at(0, kText));
    auto* text = dynamic_cast<CTextEdit*>(inner->getEditControl());
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->isAttached());
    frame->removeView(container, true, true);
    container = nullptr;
    inner = nullptr;
    CKeyCode k{U'x', 0, 0};
    frame->onKeyDown(k);
    paint();
}

TEST_F(MatrixBed, TheMatrixMayGoWhileAListMenuIsOpen)
{
    build();
    announce("SOURCE=CC1;DESTINATION=Cutoff\n");
    press(at(0, modtest::kSource));
    release(at(0, modtest::kSource));
    auto* menu = dynamic_cast<COptionMenu2*>(inner->getEditControl());
    ASSERT_NE(menu, nullptr);
    EXPECT_NE(menu->getPopup(), nullptr);
    frame->removeView(container, true, true);
    container = nullptr;
    inner = nullptr;
    press(CPoint(5, 290));
    paint();
}

// The links handle's two source filters (MPE, expression) decide which kinds of sources
// a source cell's menu offers, as they do for the assign menus. Each menu is opened
// from the keyboard after the last one closed without a choice: the view holds one
// menu at a time.
TEST_F(MatrixBed, TheSourceFiltersChooseWhichSourceKindsTheSourceMenuOffers)
{
    build();
    announce("SOURCE=CC1;DESTINATION=Cutoff\n");
    inner->advanceFocus(false);
    ASSERT_EQ(inner->getFocusColumn(), int(modtest::kSource));
    struct Case {
        std::uint8_t flag, flag2;
        bool mpe, exp;
    } cases[] = {{0, 0, false, false}, {1, 0, true, false}, {0, 1, false, true}, {1, 1, true, true}};
    for (const Case& c : cases) {
        links().setSourceFilterFlag(c.flag);
        links().setSourceFilterFlag2(c.flag2);
        key(4); // Return
        auto* menu = dynamic_cast<COptionMenu2*>(inner->getEditControl());
        ASSERT_NE(menu, nullptr);
        auto offered = [&](const char* title) {
            const std::int32_t index = menu->getIndexOfTitle(title);
            return index >= 0 && menu->getEntry(index)->isEnabled();
        };
        EXPECT_EQ(offered("MPE"), c.mpe) << int(c.flag) << int(c.flag2);
        EXPECT_EQ(offered("EXP"), c.exp) << int(c.flag) << int(c.flag2);
        EXPECT_TRUE(offered("MIDI")) << "CC sources fit the cutoff whatever the filters";
        frame->setFocusView(nullptr);
        EXPECT_EQ(menu->getParentView(), nullptr) << "closed without a choice";
    }
}

} // namespace
