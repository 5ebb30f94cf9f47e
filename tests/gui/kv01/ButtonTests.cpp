// KV01 buttons and entry groups on an off-screen frame: what a click, key or wheel
// sends, the entry chosen for a value, grid keys, check masks, drawn faces, and the
// expand-view button's panel.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "CViewContainer.h"
#include "KV01Buttons.h"
#include "KV01ExpandViewButton.h"
#include "KV01OptionButtons.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Keeps the sent values in order and counts the edit brackets, so a test can tell a value that was
// sent from one that was only set.
struct Recorder : CControlListener {
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    std::vector<float> values;
    int begins = 0, ends = 0;
};

// Fixture with one off-screen frame and one listener. Views passed to add() belong to the frame
// and go with it in TearDown, so tests never delete them. The recorder is a member and outlives
// them.
class Buttons : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    void TearDown() override { frame->dropReference(); }

    template <typename T>
    T* add(T* view)
    {
        frame->addView(view);
        return view;
    }
    // Moves the pointer first so that the view under it is hovered, then presses and releases at
    // the same point, all through the frame and its hit testing.
    void click(CPoint p, CMouseButtons buttons = kLButton)
    {
        frame->onMouseMoved(p, 0);
        frame->onMouseDown(p, buttons);
        frame->onMouseUp(p, buttons);
    }
    // Goes straight to the view, so no focus is needed. The result is 1 for a handled key and -1
    // otherwise.
    std::int32_t key(CView* view, std::int32_t virt)
    {
        CKeyCode k{0, virt, 0};
        return view->onKeyDown(k);
    }

    CFrame* frame = nullptr;
    Recorder rec;
};

// Entries of 20×20 at the given cells (column, row) with the given values.
KV01OptionButtonsSettings grid(const std::vector<std::pair<int, int>>& cells, const std::vector<double>& values)
{
    KV01OptionButtonsSettings s;
    s.size = CRect(100, 100, 200, 200);
    // Uses the last value as the maximum, so the values have to be given in rising order. There
    // must also be at least one value per cell, because the loop indexes both lists together.
    s.vmax = values.empty() ? 1 : values.back();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        OptionEntry e;
        // Rectangles are relative to the group, whose corner is at (100, 100): cell (1, 1) covers
        // 120 to 140 in the frame on both axes.
        e.rect = CRect(cells[i].first * 20, cells[i].second * 20, cells[i].first * 20 + 20, cells[i].second * 20 + 20);
        e.value = values[i];
        e.labelOn = e.labelOff = std::to_string(i);
        s.entries.push_back(e);
    }
    return s;
}

TEST(EntryChoice, NearestEntryTakesTheLowerOnATie)
{
    const std::vector<double> values{0, 0.5, 1};
    const struct {
        // 0.25 is as far from 0 as from 0.5 and goes to entry 0, while 0.26 already goes to entry
        // 1. Values outside the range take the nearest end: -3 gives 0 and 7 gives 2. An empty
        // list gives -1.
        double value;
        std::int64_t entry;
    } cases[] = {{0.25, 0}, {0.26, 1}, {0.75, 1}, {0.76, 2}, {-3, 0}, {7, 2}, {0.5, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(nearestEntryIndex(values, c.value), c.entry) << c.value;
    EXPECT_EQ(nearestEntryIndex({}, 0.0), -1);
}

TEST_F(Buttons, RadioGroupSelectsByValueClickAndGridKeys)
{
    // Two columns, three rows, the cell (1, 2) left empty.
    auto* radio = add(new KV01RadioButtons(grid({{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}}, {0, 1, 2, 3, 4}), &rec, 5));
    radio->setValue(1.0f);
    // The maxima are zero-based indices, so two columns give 1 and three rows give 2.
    EXPECT_EQ(radio->grid().maxColumn, 1);
    EXPECT_EQ(radio->grid().maxRow, 2);
    EXPECT_EQ(key(radio, 13), 1) << "Right from the last column";
    EXPECT_EQ(radio->getValue(), 0.0f) << "wraps to column 0 of the same row";
    // Value 4 sits in cell (0, 2). Right would lead to the empty cell (1, 2), so the key is
    // refused and nothing is sent; Down wraps within column 0 to value 0.
    radio->setValue(4.0f);
    rec.values.clear();
    EXPECT_EQ(key(radio, 13), -1) << "no entry at column 1 of row 2";
    EXPECT_TRUE(rec.values.empty());
    EXPECT_EQ(key(radio, 14), 1) << "Down from the last row wraps";
    EXPECT_EQ(radio->getValue(), 0.0f);

    // The point is 35 by 25 inside the group, which is cell (1, 1) and so value 3.
    click(CPoint(135, 125));
    EXPECT_EQ(radio->getValue(), 3.0f) << "the entry under the pointer";
    // The press lands on entry 0 and the release in cell (1, 2), which holds no entry, so the
    // value stays at 3.
    CPoint first(105, 105);
    frame->onMouseDown(first, kLButton);
    CPoint elsewhere(125, 145);
    frame->onMouseUp(elsewhere, kLButton);
    EXPECT_EQ(radio->getValue(), 3.0f) << "released on another entry: nothing";

    radio->setDefaultValue(2.0f);
    CPoint at(105, 105);
    // The pointer is over entry 0, yet the value becomes the default 2 and not 0. The result tells
    // the frame that no move or release is needed for this press.
    EXPECT_EQ(radio->onMouseDown(at, kLButton | kControl), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(radio->getValue(), 2.0f) << "Control-click resets to the default";
}

TEST_F(Buttons, MultiStateStepsAndWrapsToTheFirst)
{
    auto* multi = add(new KV01MultiStateButton(grid({{0, 0}, {0, 1}, {0, 2}}, {0, 0.5, 1}), &rec, 5));
    // Starts at the last entry, so the first click has to wrap. Both clicks hit the same spot: the
    // step depends on the current value, not on the entry under the pointer.
    multi->setValue(1.0f);
    click(CPoint(110, 110));
    EXPECT_EQ(multi->getValue(), 0.0f);
    click(CPoint(110, 110));
    EXPECT_EQ(multi->getValue(), 0.5f);
    EXPECT_EQ(rec.values, (std::vector<float>{0.0f, 0.5f}));
    // One edit bracket per click, with each opened edit closed again.
    EXPECT_EQ(rec.begins, 2);
    EXPECT_EQ(rec.ends, 2);

    KV01MultiStateButton empty(grid({}, {}), &rec, 5);
    CPoint p(110, 110);
    EXPECT_EQ(empty.onMouseUp(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(rec.values.size(), 2u) << "no entries: nothing sent";
}

// Builds a single row of cells 20 wide, so entry i starts at x 100 + 20 * i in the frame. Each
// value is a bit mask, and the maximum of 7 covers the masks 1, 2 and 4 together.
KV01CheckButtonsSettings checks(std::vector<std::pair<int, bool>> masks)
{
    KV01CheckButtonsSettings s;
    s.size = CRect(100, 100, 200, 120);
    s.vmax = 7;
    int x = 0;
    for (auto [mask, exclusive] : masks) {
        CheckEntry e;
        e.rect = CRect(x, 0, x + 20, 20);
        e.value = mask;
        e.exclusive = exclusive;
        s.entries.push_back(e);
        x += 20;
    }
    return s;
}

TEST_F(Buttons, CheckMasksAndTheExclusiveEntry)
{
    auto* group = add(new KV01CheckButtons(checks({{1, false}, {2, false}, {4, true}, {0, false}}), &rec, 6));
    group->setValue(3.0f);
    // x 150 is 50 inside the group, which is entry 2 with the exclusive mask 4. The bits of 3 are
    // dropped and 4 remains.
    click(CPoint(150, 110));
    EXPECT_EQ(group->getValue(), 4.0f) << "the exclusive entry alone";
    // From 4, the exclusive bit is cleared and bit 1 is set, giving 1. The same click again takes
    // bit 1 out and leaves 0.
    click(CPoint(110, 110));
    EXPECT_EQ(group->getValue(), 1.0f) << "the exclusive bits are cleared first";
    click(CPoint(110, 110));
    EXPECT_EQ(group->getValue(), 0.0f);
    EXPECT_TRUE(group->isOnFor(3, 0)) << "a mask of 0 is always on";
    // Entry 1 has mask 2, which is contained in 6 = 4 + 2.
    EXPECT_TRUE(group->isOnFor(1, 6));
    group->setValue(0.0f);
    guitest::Canvas canvas(400, 300);
    group->draw(&canvas.context());
    // One digit per entry, in entry order. At value 0 only the last entry, with mask 0, is on. The
    // hovered entry is 0 because the last click was there.
    EXPECT_EQ(group->describeState(), "on=0001 hovered=0");
}

TEST_F(Buttons, InactiveCheckGroupStillAnswersKeys)
{
    auto* group = add(new KV01CheckButtons(checks({{1, false}, {2, false}}), &rec, 6));
    CPoint over(110, 110);
    frame->onMouseMoved(over, 0);
    frame->onMouseMoved(over, 0);
    // The keys below act on the hovered entry, so the hover has to be in place before the group is
    // made inactive.
    ASSERT_EQ(group->hoveredEntry(), 0);
    group->setActive(false);
    EXPECT_EQ(key(group, 7), 1) << "Space toggles the hovered entry";
    EXPECT_EQ(group->getValue(), 1.0f);
    // Moving the hover leaves the value at 1. Return then adds mask 2 of entry 1, which makes 3.
    EXPECT_EQ(key(group, 13), 1) << "Right moves the hover";
    EXPECT_EQ(group->hoveredEntry(), 1);
    EXPECT_EQ(key(group, 4), 1) << "Return toggles it";
    EXPECT_EQ(group->getValue(), 3.0f);
    EXPECT_EQ(key(group, 12), 1) << "a single row: Up wraps to the same cell";
    EXPECT_EQ(group->hoveredEntry(), 1);
    EXPECT_EQ(key(group, 20), -1);
    CPoint p(110, 110);
    EXPECT_EQ(group->onWheel(p, 0, 1, 0), 0);
}

TEST_F(Buttons, PushButtonSendsOneThenZero)
{
    KV01ButtonSettings s;
    s.size = CRect(10, 10, 50, 30);
    s.fireValueChanged0 = true;
    auto* fire = add(new KV01Button(s, &rec, 1));
    click(CPoint(20, 20));
    // With fireValueChanged0 set, one click sends both the 1 and the return to 0.
    EXPECT_EQ(rec.values, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(fire->getValue(), 0.0f);
    s.fireValueChanged0 = false;
    s.size = CRect(60, 10, 100, 30);
    auto* once = add(new KV01Button(s, &rec, 1));
    click(CPoint(70, 20));
    // Two values from the first button and one from this one: it goes back to 0 as well but does
    // not send that.
    EXPECT_EQ(rec.values.size(), 3u);
    EXPECT_EQ(once->getValue(), 0.0f);
    CPoint p(70, 20);
    EXPECT_EQ(once->onMouseDown(p, kRButton), kMouseEventNotHandled);
}

TEST_F(Buttons, OnOffToggleWheelKeysAndHold)
{
    KV01OnOffButtonSettings s;
    s.size = CRect(10, 10, 50, 30);
    auto* button = add(new KV01OnOffButton(s, &rec, 1));
    // On starts above one half: 0.5 is off and 0.51 is on.
    button->setValue(0.5f);
    EXPECT_FALSE(button->isOn()) << "half-way is off";
    button->setValue(0.51f);
    EXPECT_TRUE(button->isOn());
    // A value that is neither 0 nor 1 still counts as not off, so the click leads to 0 and not up
    // to 1.
    button->setValue(0.7f);
    click(CPoint(20, 20));
    EXPECT_EQ(button->getValue(), 0.0f) << "toggling looks only at the off value";
    click(CPoint(20, 20));
    EXPECT_EQ(button->getValue(), 1.0f);

    CPoint p(20, 20);
    // Axis 1 is the vertical one. Each call toggles once, whatever the distance: -1 takes 1 to 0,
    // and 3 takes 0 back to 1.
    EXPECT_EQ(button->onWheel(p, 1, -1, 0), 1);
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_EQ(button->onWheel(p, 1, 3, 0), 1) << "any direction toggles";
    EXPECT_EQ(button->getValue(), 1.0f);
    EXPECT_EQ(button->onWheel(p, 0, 1, 0), 0) << "the horizontal axis is not handled";
    EXPECT_EQ(key(button, 11), 1);
    EXPECT_EQ(button->getValue(), 0.0f);
    EXPECT_EQ(key(button, 4), -1);

    s.size = CRect(60, 10, 100, 30);
    // With both set, the press sends the value and opens the edit, and the release only closes it.
    s.changeOnDown = s.holdMode = true;
    auto* hold = add(new KV01OnOffButton(s, &rec, 2));
    // Clears what the first button sent, so the counts below belong to the held button alone. The
    // object stays in place, so the listener pointers remain valid.
    rec = Recorder();
    CPoint at(70, 20);
    frame->onMouseDown(at, kLButton);
    EXPECT_EQ(rec.values, (std::vector<float>{1.0f})) << "sent at the press";
    EXPECT_TRUE(hold->isEditing()) << "the edit stays open";
    frame->onMouseUp(at, kLButton);
    EXPECT_FALSE(hold->isEditing());
    EXPECT_EQ(rec.values.size(), 1u) << "the release sends nothing";
    EXPECT_EQ(rec.ends, 1);
}

TEST_F(Buttons, OnOffDrawsTheOnColourInItsButtonRectangle)
{
    KV01OnOffButtonSettings s;
    s.size = CRect(10, 10, 50, 30);
    // Relative to the view at (10, 10), so it covers x 30 to 50 in the frame. The pixel at x 40 is
    // inside it, while the one at x 20 is in the view but outside the button and stays white.
    s.button = CRect(20, 0, 40, 20);
    s.roundedRatio = 0;
    s.onColor = CColor{0, 200, 0, 255};
    s.offColor = CColor{200, 0, 0, 255};
    KV01OnOffButton button(s, nullptr, 1);
    button.setValue(1.0f);
    guitest::Canvas canvas(100, 60);
    button.draw(&canvas.context());
    EXPECT_EQ(canvas.pixel(40, 20), s.onColor);
    EXPECT_TRUE(guitest::isWhite(canvas.pixel(20, 20))) << "left of the button rectangle";
}

TEST_F(Buttons, LoopTransportTogglesAndNeverShowsTheOnColour)
{
    KV01TransportButtonSettings s;
    s.size = CRect(10, 10, 40, 40);
    s.type = KV01TransportButton::kLoop;
    // Normal and highlighted colours are equal, so hovering cannot change the result, and a
    // different face could only come from the pressed state.
    s.onColor = s.onColorHL = CColor{0, 255, 0, 255};
    s.offColor = s.offColorHL = CColor{0, 0, 255, 255};
    auto* loop = add(new KV01TransportButton(s, &rec, 3));
    CPoint p(20, 20);
    frame->onMouseMoved(p, 0);
    frame->onMouseDown(p, kLButton);
    EXPECT_EQ(loop->faceColor(), s.offColor) << "a loop button is never pressed";
    frame->onMouseUp(p, kLButton);
    // The loop button changes on release and keeps its value, so a second click is needed to get
    // back to 0.
    EXPECT_EQ(loop->getValue(), 1.0f);
    click(p);
    EXPECT_EQ(loop->getValue(), 0.0f);
    EXPECT_EQ(rec.values, (std::vector<float>{1.0f, 0.0f}));

    s.type = 2;
    s.size = CRect(50, 10, 80, 40);
    auto* stop = add(new KV01TransportButton(s, &rec, 3));
    CPoint q(60, 20);
    frame->onMouseMoved(q, 0);
    frame->onMouseDown(q, kLButton);
    EXPECT_EQ(stop->faceColor(), s.onColorHL) << "a pressed stop under the pointer";
    frame->onMouseUp(q, kLButton);
    // The stop button is back at 0 after the release, but the last value sent is the 1: the return
    // to 0 goes unsent.
    EXPECT_EQ(stop->getValue(), 0.0f) << "momentary";
    EXPECT_EQ(rec.values.back(), 1.0f);
}

TEST_F(Buttons, TextButtonShortcutAndPressedFace)
{
    KV01TextButtonSettings s;
    s.size = CRect(10, 10, 50, 30);
    s.roundedRatio = 0;
    s.keysEnabled = true;
    s.virtualKey = 7;
    s.hasPushedColor = false;
    s.offColor = s.offColorHL = CColor{0, 0, 200, 255};
    auto* button = add(new KV01TextButton(s, &rec, 4));
    // The shortcut sends a single 1 without the mouse. The later click adds the second value.
    EXPECT_EQ(key(button, 7), 1);
    EXPECT_EQ(rec.values, (std::vector<float>{1.0f}));
    EXPECT_EQ(key(button, 8), -1);
    CPoint p(20, 20);
    frame->onMouseDown(p, kLButton);
    EXPECT_FALSE(button->isPressed()) << "no pushed colour: no pressed face";
    guitest::Canvas canvas(100, 60);
    button->draw(&canvas.context());
    // Two pixels in from the corner, which is only filled because the rounding is 0.
    EXPECT_EQ(canvas.pixel(12, 12), s.offColor);
    frame->onMouseUp(p, kLButton);
    EXPECT_EQ(rec.values.size(), 2u);
}

TEST_F(Buttons, CheckEntryShapesFollowOnOffAndInactive)
{
    auto s = checks({{1, false}, {2, false}});
    for (CheckEntry& e : s.entries) {
        e.fillOn = e.fillOnHL = CColor{200, 0, 0, 255};
        e.fillOff = e.fillOffHL = CColor{0, 0, 200, 255};
        e.fillDisabled = CColor{90, 90, 90, 255};
        e.drawShapes = true;
    }
    KV01CheckButtons group(s, nullptr, 6);
    // Value 1 turns on the first entry, with mask 1, and leaves the second, with mask 2, off.
    group.setValue(1.0f);
    guitest::Canvas canvas(300, 200);
    group.draw(&canvas.context());
    EXPECT_EQ(canvas.pixel(103, 103), (CColor{200, 0, 0, 255})) << "A is on";
    EXPECT_EQ(canvas.pixel(123, 103), (CColor{0, 0, 200, 255})) << "B is off";
    // The first entry is still on, but the disabled fill goes before the on fill. A new canvas
    // keeps the earlier drawing out of the check.
    group.setActive(false);
    guitest::Canvas inactive(300, 200);
    group.draw(&inactive.context());
    EXPECT_EQ(inactive.pixel(103, 103), (CColor{90, 90, 90, 255})) << "inactive: the disabled fill";
}

TEST_F(Buttons, CloseButtonShapeByFrameType)
{
    KV01CloseButtonSettings s;
    s.size = CRect(10, 10, 40, 40);
    // Relative to the view, so the cross spans 20 to 30 in the frame with its middle at (25, 25).
    // The pixel at (13, 13) lies outside it and shows only the background.
    s.cross = CRect(10, 10, 20, 20);
    s.crossWidth = 2;
    s.backgroundOff = s.backgroundHL = CColor{0, 120, 0, 255};
    s.crossOff = s.crossHL = CColor{250, 0, 0, 255};
    s.frameType = 1;
    KV01CloseButton filled(s, nullptr, 0);
    guitest::Canvas a(60, 60);
    filled.draw(&a.context());
    EXPECT_EQ(a.pixel(13, 13), s.backgroundOff) << "frame type 1: a filled rectangle";
    EXPECT_EQ(a.pixel(25, 25), s.crossOff) << "the cross through the middle of its rectangle";
    s.frameType = 0;
    KV01CloseButton bare(s, nullptr, 0);
    guitest::Canvas b(60, 60);
    bare.draw(&b.context());
    EXPECT_TRUE(guitest::isWhite(b.pixel(13, 13))) << "frame type 0: only the cross";
    EXPECT_EQ(b.pixel(25, 25), s.crossOff);
}

// ---- expand-view button ----

struct Panel {
    // Belongs to the frame once makePanel has added it, and close belongs to the panel, so neither
    // is deleted by the tests.
    CViewContainer* view;
    KV01Button* close;
};

// Adds a hidden panel with one control as its first child. The control has no listener yet; a test
// that wants it to close the panel connects it itself.
Panel makePanel(CFrame* frame)
{
    auto* panel = new CViewContainer(CRect(200, 100, 300, 200));
    KV01ButtonSettings s;
    s.size = CRect(10, 10, 30, 30);
    auto* close = new KV01Button(s, nullptr, 0);
    panel->addView(close);
    frame->addView(panel);
    panel->setVisible(false);
    return {panel, close};
}

TEST_F(Buttons, ExpandViewShowsAndHidesItsPanel)
{
    Panel panel = makePanel(frame);
    KV01ExpandViewButtonSettings s;
    s.size = CRect(10, 10, 40, 30);
    auto* button = add(new KV01ExpandViewButton(s, panel.view, nullptr));
    button->setValueListener(nullptr);
    EXPECT_EQ(button->getListener(), nullptr);
    click(CPoint(20, 20));
    EXPECT_TRUE(panel.view->isVisible());
    EXPECT_TRUE(frame->hasOverlayViews()) << "shown as a frame overlay";
    click(CPoint(20, 20));
    EXPECT_FALSE(panel.view->isVisible());
    EXPECT_FALSE(frame->hasOverlayViews());

    panel.close->setListener(button);
    button->expandTarget();
    ASSERT_TRUE(panel.view->isVisible());
    // The panel starts at (200, 100), so its control covers 210 to 230 by 110 to 130. The click
    // hits it, and its value reaches the expand button as the listener, which hides the panel.
    click(CPoint(225, 125));
    EXPECT_FALSE(panel.view->isVisible()) << "the close control hides the panel";
    button->valueChanged(panel.close);
    EXPECT_FALSE(panel.view->isVisible()) << "hiding a hidden panel is harmless";
}

TEST_F(Buttons, ExpandViewContractsOnRemoveAndPlacesTheFirstChild)
{
    Panel panel = makePanel(frame);
    KV01ExpandViewButtonSettings s;
    s.size = CRect(10, 10, 40, 30);
    s.contractOnRemove = true;
    auto* button = add(new KV01ExpandViewButton(s, panel.view, nullptr));
    button->expandTarget();
    ASSERT_TRUE(panel.view->isVisible());
    // Removing the button is enough to hide its panel, with no click or collapse call. The button
    // is not used after this.
    frame->removeView(button);
    EXPECT_FALSE(panel.view->isVisible());

    Panel second = makePanel(frame);
    s.contractOnRemove = false;
    auto* placing = add(new KV01ExpandViewButton(s, second.view, nullptr));
    placing->setScaleFactor(2.0);
    // Both coordinates are needed before the child is moved. With both given, the position is
    // scaled, (10, 20) to (20, 40), while the size stays 20 by 20.
    placing->applyConfiguration({{"EXPANDX", "10"}});
    EXPECT_EQ(second.close->getViewSize(), CRect(10, 10, 30, 30)) << "without EXPANDY: unmoved";
    placing->applyConfiguration({{"EXPANDX", "10"}, {"EXPANDY", "20"}});
    EXPECT_EQ(second.close->getViewSize(), CRect(20, 40, 40, 60)) << "at scale 2, size kept";
}

// Records the calls and also changes the visibility, so the button's next step meets a panel that
// is really shown or hidden.
struct RecordingParent : KV01ExpandViewParent {
    void showExpandedView(CView* view) override
    {
        calls.push_back("show");
        view->setVisible(true);
    }
    void hideExpandedView(CView* view) override
    {
        calls.push_back("hide");
        view->setVisible(false);
    }
    std::vector<std::string> calls;
};

TEST_F(Buttons, ExpandParentShowsThePanelInPlaceOfTheFrame)
{
    Panel panel = makePanel(frame);
    RecordingParent parent;
    KV01ExpandViewButtonSettings s;
    s.size = CRect(10, 10, 40, 30);
    auto* button = add(new KV01ExpandViewButton(s, panel.view, &parent));
    click(CPoint(20, 20));
    button->expandTarget();
    click(CPoint(20, 20));
    button->collapseTarget();
    // The first click shows the panel and expandTarget finds it shown, so it adds no call. The
    // second click hides it, and collapseTarget passes on another hide although the panel is
    // already hidden.
    EXPECT_EQ(parent.calls, (std::vector<std::string>{"show", "hide", "hide"})) << "a shown panel is not shown again";
    EXPECT_FALSE(frame->hasOverlayViews());
    // With neither panel nor parent, collapsing, sending and a release all have to return without
    // touching a target.
    KV01ExpandViewButton none(s, nullptr, nullptr);
    none.collapseTarget();
    none.sendToTarget("x");
    CPoint p(20, 20);
    EXPECT_EQ(none.onMouseUp(p, kLButton), kMouseEventHandled) << "without a panel nothing happens";
}

} // namespace
