// KV01 and KV03 knobs off screen: angles and texts, drags, wheel, keys and typed entry
// on a frame, drawn pixels, and golden crops compared with ImageMagick.
#include "GuiTestSupport.h"

#include "CBitmap.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "KV01Knob.h"
#include "KV03Knob.h"
#include "KnobValueText.h"
#include "OffscreenPlatformFrame.h"
#include "STBTextEdit.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Records what a knob reports, so a test can tell a value change from the begin and end of an
// edit. The fixture holds it by value and hands its address to each knob it adds. TearDown
// releases the frame while this object is still alive.
struct Listener : CControlListener {
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    std::vector<float> values;
    int begins = 0, ends = 0;
};

// Builds a 40 by 40 knob at (10, 10), so the press at (20, 20) made by drag() lands on it. Tests
// that need a second knob in the same frame must move one of the two.
KV01KnobSettings kv01(double vmin = 0, double vmax = 1, double vdefault = 0)
{
    KV01KnobSettings s;
    s.size = CRect(10, 10, 50, 50);
    s.vmin = vmin;
    s.vmax = vmax;
    s.vdefault = vdefault;
    return s;
}

void addItems(KnobCommonSettings& s, const std::vector<std::pair<std::string, double>>& items)
{
    for (const auto& [name, value] : items) {
        // The index is read before the item is appended, so the first item gets 0 and each entry
        // points at its own place in optionItems. Swapping the two lines would shift every index
        // by one.
        s.optionIndex.emplace(value, unsigned(s.optionItems.size()));
        s.optionItems.push_back({name, value});
    }
    s.hasOptionItems = s.stepped = true;
}

class OnFrame : public ::testing::Test {
public:
    // Fonts are pinned before the frame exists, so text is measured and drawn with the same fonts
    // in every test.
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    // The frame is reference counted, so the test gives up its reference instead of deleting it.
    void TearDown() override { frame->dropReference(); }

    // Adds a knob to the frame and returns a plain pointer for the checks. The tests never delete
    // that pointer; the one that needs the knob gone early goes through removeView().
    template <typename K, typename S>
    K* add(const S& settings)
    {
        auto* knob = new K(settings, &listener, 7);
        frame->addView(knob);
        return knob;
    }
    // A press at (20, 20), one move per step of `each` pixels up to dx, dy, a release.
    void drag(double dx, double dy, CMouseButtons extra = 0, int steps = 1)
    {
        CPoint p(20, 20);
        frame->onMouseDown(p, kLButton | extra);
        CPoint to = p;
        for (int i = 1; i <= steps; ++i) {
            // Each point is worked out from the press point, not from the previous move, so
            // rounding does not build up. drag(0, -11, 0, 11) visits y = 19, 18 and so on to 9,
            // one pixel per move.
            to = CPoint(20 + dx * i / steps, 20 + dy * i / steps);
            frame->onMouseMoved(to, kLButton | extra);
        }
        // The release repeats the last move's point and modifiers, so it adds no travel of its
        // own.
        frame->onMouseUp(to, kLButton | extra);
    }
    // Sends a virtual key with character 0, the counterpart of type(), which sends characters with
    // virtual code 0. Both go through the frame, so the key reaches whatever has the focus there.
    void key(std::int32_t virt, std::uint32_t mods = 0)
    {
        CKeyCode k{0, virt, mods};
        frame->onKeyDown(k);
    }
    void type(const std::u32string& text)
    {
        for (char32_t c : text) {
            CKeyCode k{static_cast<std::int64_t>(c), 0, 0};
            frame->onKeyDown(k);
        }
    }
    // Types into an open entry field and commits it. The keys that deal with the old content come
    // before the text, and code 4, Return, comes last because it closes the field.
    void enter(const std::u32string& text)
    {
        type(U"\x01");
        CKeyCode all{U'a', 0, 8};
        frame->onKeyDown(all);
        key(22);
        type(text);
        key(4);
    }

    CFrame* frame = nullptr;
    Listener listener;
};

using KV01Knobs = OnFrame;
using KV03Knobs = OnFrame;

TEST(KnobAngles, PositionsOnTheTravel)
{
    KV01Knob uni(kv01(), nullptr, 0);
    // Angles count counter-clockwise from the top over a travel of 320 degrees: 160 - 320 *
    // position, plus 360 when negative. The maximum gives 160 - 320 = -160, so 200.
    EXPECT_EQ(uni.endAngle(0.0), 160) << "the minimum at the lower left";
    EXPECT_EQ(uni.endAngle(0.5), 0) << "the top";
    EXPECT_EQ(uni.endAngle(1.0), 200) << "the lower right";
    auto s = kv01(-1, 1, 0);
    s.unipolar = false;
    KV01Knob bi(s, nullptr, 0);
    // -1 stands for no angle: a value at the centre has no arc to draw. NaN below gets the same
    // answer, so callers have one case to test for.
    EXPECT_EQ(bi.bipolarAngle(0.0), -1) << "the mark at the top";
    // On the range -1 to 1 the value -0.5 sits at position 0.25, and 160 - 80 = 80. Its mirror 0.5
    // sits at 0.75, which gives -80, so 280.
    EXPECT_EQ(bi.bipolarAngle(-0.5), 80);
    EXPECT_EQ(bi.bipolarAngle(0.5), 280);
    EXPECT_EQ(bi.bipolarAngle(std::numeric_limits<double>::quiet_NaN()), -1);

    // With equal bounds the position would be a division by zero. It has to come out as 0 whatever
    // value is asked for, infinity included.
    KV01Knob empty(kv01(3, 3, 3), nullptr, 0);
    EXPECT_EQ(empty.position(3.0), 0) << "an empty range sits at the minimum";
    EXPECT_EQ(empty.position(std::numeric_limits<double>::infinity()), 0);
    // One item leaves no distance between a first and a last, the same zero divisor reached
    // through the item list instead of the bounds.
    auto single = kv01();
    addItems(single, {{"only", 4}});
    KV01Knob one(single, nullptr, 0);
    EXPECT_EQ(one.position(4.0), 0) << "a single item";
}

TEST(KnobAngles, ZoomWidensTheTrackAndInsetsTheArc)
{
    auto s = kv01();
    s.trackWidth = 3;
    KV01Knob knob(s, nullptr, 0);
    knob.setScaleFactor(1.5);
    EXPECT_EQ(knob.getScaledTrackWidth(), 5) << "ceiling of 4.5";
    // The rectangle 10 to 50 becomes 15 to 75 at zoom 1.5, and 4 pixels off each side leave 19 to
    // 71.
    EXPECT_EQ(knob.arcRect(), CRect(19, 19, 71, 71)) << "4 pixels inside the zoomed rectangle";
    s.trackWidth = 0;
    KV01Knob thin(s, nullptr, 0);
    thin.setScaleFactor(1.5);
    // A width of 0 still gives one pixel once scaled.
    EXPECT_EQ(thin.getScaledTrackWidth(), 1);
}

TEST(KnobItems, NearestItemAndTexts)
{
    auto s = kv01(0, 2, 0);
    addItems(s, {{"zero", 0}, {"one", 1}, {"a name of twenty chars", 2}});
    KV01Knob knob(s, nullptr, 0);
    struct Row {
        double x;
        unsigned item;
    };
    // 1.5 lies exactly between two items and goes to the lower one. 9 and -3 are outside the range
    // and are held at the last and the first item.
    for (const Row& r : {Row{1.4, 1}, Row{1.5, 1}, Row{1.6, 2}, Row{9, 2}, Row{-3, 0}})
        EXPECT_EQ(knob.nearestItem(r.x), r.item) << r.x;
    EXPECT_EQ(knob.getDisplayMax(), 2);
    EXPECT_TRUE(knob.isStepped());
}

TEST_F(KV01Knobs, DragsHalfTheRangeInAHundredPixelsOrATenthWithShift)
{
    auto* knob = add<KV01Knob>(kv01());
    // Up and right both raise the value. The full range takes 200 pixels, or 2000 with Shift, so
    // 100 pixels give 0.5 here and 0.05 in the Shift drag below.
    drag(0, -100);
    EXPECT_NEAR(knob->getValue(), 0.5f, 1e-6);
    // A whole gesture is one edit: one begin at the press and one end at the release, however many
    // moves lie between.
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    knob->setValue(0);
    drag(100, 0, kShift);
    EXPECT_NEAR(knob->getValue(), 0.05f, 1e-6);

    // Shift pressed mid-drag: the rate changes, the value does not jump.
    knob->setValue(0);
    // The path is 40 pixels up, 1 right, then 10 right. At 1/200 per pixel the first two add 0.2
    // and 0.005; at 1/2000 the last adds another 0.005, which ends at 0.21.
    CPoint p(20, 20), a(20, -20), b(21, -20), c(31, -20);
    frame->onMouseDown(p, kLButton);
    frame->onMouseMoved(a, kLButton);
    EXPECT_NEAR(knob->getValue(), 0.2f, 1e-6);
    // This move is the first event that carries Shift. Applying the new rate to the whole distance
    // since the press would pull the value back towards 0.02, the jump this guards against.
    frame->onMouseMoved(b, kLButton | kShift);
    EXPECT_NEAR(knob->getValue(), 0.205f, 1e-6) << "the switching move itself goes at the old rate";
    frame->onMouseMoved(c, kLButton | kShift);
    EXPECT_NEAR(knob->getValue(), 0.21f, 1e-6) << "then ten pixels at a tenth";
    frame->onMouseUp(c, kLButton | kShift);
}

TEST_F(KV01Knobs, SteppedKnobsMoveOneStepOrItemPerPixel)
{
    auto s = kv01(0, 7, 0);
    s.stepped = true;
    auto* stepped = add<KV01Knob>(s);
    drag(0, -3);
    EXPECT_EQ(stepped->getValue(), 3.0f);
    // Moves the first knob away from (20, 20), so the next drags reach the knob added below and
    // not this one.
    stepped->setViewSize(CRect(200, 200, 240, 240));

    auto items = kv01(0, 2, 0);
    addItems(items, {{"zero", 0}, {"one", 1}, {"two", 2}});
    auto* knob = add<KV01Knob>(items);
    drag(0, -1);
    EXPECT_EQ(knob->getValue(), 1.0f);
    // Five pixels from item 1 would ask for item 6; the travel stops at item 2.
    drag(0, -5);
    EXPECT_EQ(knob->getValue(), 2.0f) << "held at the last item";
    // The second argument is the axis and the third the distance. The result 1 means the event was
    // used, 0 that it was left alone.
    EXPECT_EQ(knob->onWheel(CPoint(20, 20), 1, -1, 0), 1);
    EXPECT_EQ(knob->getValue(), 1.0f) << "one item per notch";
    EXPECT_EQ(knob->onWheel(CPoint(20, 20), 0, -1, 0), 0) << "only the vertical axis";
}

TEST_F(KV01Knobs, IncrementOfZeroOrBelowCountsAsNone)
{
    // An increment that is not above zero would freeze or reverse the drag. NaN is in the list
    // because it fails every ordered comparison, so a check written as "<= 0" would let it
    // through.
    for (double increment : {0.0, -2.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto s = kv01(0, 20, 0);
        s.stepped = true;
        s.mouseIncrement = increment;
        KV01Knob knob(s, nullptr, 0);
        EXPECT_EQ(knob.getMouseIncrement(), -1) << increment;
    }
    auto s = kv01(0, 20, 0);
    s.stepped = true;
    s.mouseIncrement = 4;
    auto* knob = add<KV01Knob>(s);
    drag(0, -2);
    EXPECT_EQ(knob->getValue(), 8.0f) << "four units per pixel";
    knob->setValue(0);
    // Shift replaces the increment of 4 with single units instead of taking a tenth of it: two
    // pixels give 2, not 0.8.
    drag(0, -2, kShift);
    EXPECT_EQ(knob->getValue(), 2.0f) << "one unit per pixel with Shift";
}

TEST_F(KV01Knobs, EmptyRangesIgnoreDragWheelAndKeys)
{
    auto single = kv01(0, 1, 0);
    addItems(single, {{"only", 0}});
    // Covers both ways to have nowhere to go: equal bounds, and an item list with one entry
    // although its bounds are 0 and 1.
    for (const KV01KnobSettings& s : {kv01(2, 2, 2), single}) {
        auto* knob = add<KV01Knob>(s);
        const float start = knob->getValue();
        // The listener is shared by all knobs of the test, so it is emptied before each round;
        // otherwise a report from an earlier round would count against this one.
        listener.values.clear();
        drag(0, -50);
        // The wheel event still counts as handled although the value cannot move.
        EXPECT_EQ(knob->onWheel(CPoint(20, 20), 1, 3, 0), 1);
        key(12);
        EXPECT_EQ(knob->getValue(), start);
        EXPECT_TRUE(listener.values.empty());
        // Both rounds use the same rectangle, so the knob has to leave the frame before the next
        // one is added, or two would overlap at the press point.
        frame->removeView(knob, true, true);
    }
}

TEST_F(KV01Knobs, WheelKeysDefaultAndInactive)
{
    auto* knob = add<KV01Knob>(kv01(0, 1, 0.5));
    knob->setValue(0.2f);
    // A notch is a tenth of the range, 0.2 to 0.3, and a hundredth with Shift, 0.3 to 0.31. The
    // down key then takes a tenth off again, leaving 0.21.
    knob->onWheel(CPoint(20, 20), 1, 1, 0);
    EXPECT_NEAR(knob->getValue(), 0.3f, 1e-6);
    knob->onWheel(CPoint(20, 20), 1, 1, kShift);
    EXPECT_NEAR(knob->getValue(), 0.31f, 1e-6);
    CKeyCode down{0, 14, 0}, other{0, 30, 0};
    EXPECT_EQ(knob->onKeyDown(down), 1);
    EXPECT_NEAR(knob->getValue(), 0.21f, 1e-6);
    // -1 is the answer for a key the knob does not use.
    EXPECT_EQ(knob->onKeyDown(other), -1);
    CPoint p(20, 20);
    // The result says that no drag follows, so the default is set by the press alone and no move
    // or release is expected.
    EXPECT_EQ(knob->onMouseDown(p, kLButton | kControl), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(knob->getValue(), 0.5f) << "Control click: the default";
    EXPECT_EQ(knob->onMouseDown(p, kRButton), kMouseEventHandled) << "the assign menu opens on release";
    // An inactive knob refuses all three inputs, each with its own way of saying so: the mouse
    // result, -1 for keys and 0 for the wheel.
    knob->setActive(false);
    EXPECT_EQ(knob->onMouseDown(p, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(knob->onKeyDown(down), -1);
    EXPECT_EQ(knob->onWheel(p, 1, 1, 0), 0);
}

TEST_F(KV01Knobs, TypedEntryGoesThroughTheFormatsInverse)
{
    auto s = kv01(0, 1, 0.5);
    // Kind 3 shows the value in decibels: 20 * log10(0.5) = -6.02. Typed text takes the inverse
    // path, so -12 becomes 10^(-12/20) = 0.2512.
    s.formatKind = 3;
    s.textEditFont = kFont12;
    auto* knob = add<KV01Knob>(s);
    CPoint p(20, 20);
    EXPECT_EQ(frame->onMouseDown(p, kLButton | kDoubleClick), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    CNumEdit* edit = knob->getTypedEntry();
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(knob->typedEntryOpen());
    // The knob spans 10 to 50, so one pixel off each side gives 11 to 49. The 14 pixel height, 12
    // + 2, is centred on 30 and gives 23 to 37.
    EXPECT_EQ(edit->getViewSize(), CRect(11, 23, 49, 37)) << "track width in from the sides, font size + 2 high";
    ASSERT_NE(edit->getEditView(), nullptr);
    EXPECT_EQ(edit->getEditView()->text(), "-6.02");
    enter(U"-12");
    EXPECT_FALSE(knob->typedEntryOpen());
    EXPECT_NEAR(knob->getValue(), 0.2512f, 1e-4);
    // Opening the field reports nothing; the commit reports once.
    EXPECT_EQ(listener.values.size(), 1u);

    // Double click needs the switch; Return does not.
    auto off = kv01();
    off.textEditEnabled = false;
    // Placed beside the first knob, so each press reaches the knob it is meant for.
    off.size = CRect(100, 10, 140, 50);
    auto* closed = add<KV01Knob>(off);
    CPoint q(120, 20);
    frame->onMouseDown(q, kLButton | kDoubleClick);
    // With typed entry switched off the double click does not end the gesture by itself, so the
    // button is released before the keys are tried.
    frame->onMouseUp(q, kLButton);
    EXPECT_EQ(closed->getTypedEntry(), nullptr);
    CKeyCode ret{0, 4, 0};
    // The switch covers the mouse: Return still opens the field, and 1 marks the key as used.
    EXPECT_EQ(closed->onKeyDown(ret), 1);
    EXPECT_NE(closed->getTypedEntry(), nullptr);
}

TEST_F(KV01Knobs, TypedItemsAndStepsLandOnWholeValues)
{
    auto s = kv01(0, 10, 0);
    s.stepped = true;
    auto* knob = add<KV01Knob>(s);
    knob->openTypedEntry();
    enter(U"3.5");
    EXPECT_EQ(knob->getValue(), 3.0f) << "a tie goes to the lower";
    knob->openTypedEntry();
    // Text that does not parse leaves the value from the previous entry in place instead of
    // falling back to 0 or the default.
    enter(U"abc");
    EXPECT_EQ(knob->getValue(), 3.0f) << "no number, no change";
}

TEST_F(KV01Knobs, TypedEntryReplacesTheWholeValueAndEscapeKeepsIt)
{
    auto s = kv01(0, 63, 39);
    s.stepped = true;
    // The knob's own colours: red on a dark field is hard to read.
    s.textEditFontColor = CColor{255, 0, 0, 255};
    s.textEditBackColor = CColor{42, 48, 56, 255};
    auto* knob = add<KV01Knob>(s);
    // A value set from code is not reported to the listener, which is why the count further down
    // is 1 after the first commit.
    knob->setValue(58);
    knob->openTypedEntry();
    CNumEdit* edit = knob->getTypedEntry();
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(edit->getEditView(), nullptr);
    // Opening selects the whole text, so the first typed character replaces it. Without the
    // selection, 12 typed after 58 would read 5812.
    EXPECT_EQ(edit->getEditView()->selectionStart(), 0);
    EXPECT_EQ(edit->getEditView()->selectionEnd(), 2) << "the whole of 58";
    // The red asked for in the settings is swapped for white, because it stands out too little
    // from the dark field.
    EXPECT_EQ(edit->getFontColor(), (CColor{255, 255, 255, 255}));
    type(U"12");
    key(4);
    EXPECT_EQ(knob->getValue(), 12.0f) << "typed over the selection, not after it";
    ASSERT_EQ(listener.values.size(), 1u);

    knob->openTypedEntry();
    type(U"40");
    // Code 6 is Escape. It closes the field and drops the typed 40 without going through the
    // commit.
    key(6);
    EXPECT_FALSE(knob->typedEntryOpen());
    EXPECT_EQ(knob->getValue(), 12.0f) << "Escape keeps the old value";
    EXPECT_EQ(listener.values.size(), 1u) << "and tells nobody";

    knob->openTypedEntry();
    type(U"0");
    key(4);
    ASSERT_EQ(listener.values.size(), 2u);
    EXPECT_EQ(listener.values.back(), 0.0f);
    // -0 compares equal to 0, so the check above cannot tell them apart; the sign bit can.
    EXPECT_FALSE(std::signbit(listener.values.back())) << "0, not -0";

    // A colour that reads well stays.
    EXPECT_EQ(readableTextColor(CColor{240, 176, 48, 255}, CColor{42, 48, 56, 255}), (CColor{240, 176, 48, 255}));
    // The replacement depends on the field: black on this light grey, white on the dark one above.
    EXPECT_EQ(readableTextColor(CColor{200, 200, 200, 255}, CColor{230, 230, 230, 255}), (CColor{0, 0, 0, 255}));
    EXPECT_EQ(readableTextColor(CColor{255, 0, 0, 255}, kUnsetColor), (CColor{255, 0, 0, 255}))
        << "over a see-through field nothing is known";
}

TEST(KnobColours, SchemeChangesFollowTheirNames)
{
    auto s = kv01();
    s.textEditFontColor = s.fontColor;
    KV01Knob knob(s, nullptr, 0);
    knob.setHighlightLightness(0.2);
    // The setup calls may have marked the knob for redraw. Clearing the flag here makes the later
    // check prove that the colour map itself asks for one.
    knob.setDirty(false);
    const CColor green{0, 200, 0, 255};
    // Colours are matched by setting name. The hover colour is derived from the font colour with
    // the lightness set above, so it has to be worked out again whenever the font colour changes.
    knob.applyColorMap({{"fontColor", green}});
    EXPECT_EQ(knob.settings().fontColor, green);
    EXPECT_NE(knob.settings().fontColorHover, green) << "the hover copy is lightened";
    EXPECT_TRUE(knob.isDirty());
    knob.applyColorMap({{"backColor", green}});
    EXPECT_EQ(knob.settings().backColor, kUnsetColor) << "the back colour is not part of the scheme";
}

TEST(KnobTexts, ValueTextsByKind)
{
    struct Row {
        int kind;
        bool stepped;
        double value;
        const char* format;
        const char* text;
    };
    // Kind 0 shows two decimals, or the whole part when stepped, so 3.9 reads 3 and not 4. Kind 2
    // measures from the middle: 0.75 is halfway from 0.5 to the right end, hence R50. Kind 1 uses
    // the given printf format, but %s and %n expect a pointer; handing them a double would be
    // undefined, so they are refused.
    const Row rows[] = {
        {0, false, 0.25, "", "0.25"},       {0, true, 3.9, "", "3"},          {2, false, 0.75, "", "R50"},
        {1, false, 0.5, "%.2f Hz", "0.50 Hz"}, {1, false, 0.5, "%s", "0.50"}, {1, false, 0.5, "%n", "0.50"},
    };
    for (const Row& r : rows) {
        // The value goes in as the default, so the knob starts there and no setValue() is needed.
        auto s = kv01(0, 10, r.value);
        s.formatKind = r.kind;
        s.format = r.format;
        s.stepped = r.stepped;
        KV03KnobSettings k3;
        // Copies just the part that both knob kinds share; the fields that belong to KV03 keep
        // their defaults.
        static_cast<KnobCommonSettings&>(k3) = s;
        KV03Knob knob(k3, nullptr, 0);
        EXPECT_EQ(knob.overKnobText(), r.text) << r.kind << " " << r.format << ": a refused format shows kind 0";
    }
}

TEST(KnobTexts, KV03HoverJoinsValueAndModulation)
{
    KV03KnobSettings s;
    s.vmax = 10;
    s.vdefault = 2;
    s.showValueTextMod = 2;
    KV03Knob knob(s, nullptr, 0);
    knob.setModValueShown(true);
    knob.setModValue(3.0f);
    // The same two numbers are joined differently in each place: a bar in the hover label,
    // brackets over the knob.
    EXPECT_EQ(knob.hoverLabelText(), "2.00|3.0");
    EXPECT_EQ(knob.overKnobText(), "2.00 (3.0)");
    KV03KnobSettings two = s;
    two.formatKind = 1;
    two.format = "%.1f";
    two.factor = 1;
    two.modFormat = "%.1f > %.2f";
    KV03Knob formatted(two, nullptr, 0);
    formatted.setModValueShown(true);
    formatted.setModValue(3.0f);
    EXPECT_EQ(formatted.hoverLabelText(), "2.0 > 3.00");
    // A refused two-number format gives an empty label, unlike a refused single format, which
    // falls back to kind 0.
    two.modFormat = "%s %s";
    KV03Knob refused(two, nullptr, 0);
    refused.setModValueShown(true);
    EXPECT_EQ(refused.hoverLabelText(), "") << "the file's two-number format must pass the check";
}

TEST(KnobTexts, ModulationParameterRange)
{
    KV03KnobSettings s;
    s.vmax = 1;
    KV03Knob knob(s, nullptr, 0);
    knob.setModParamRange(0, 127);
    // 63.5 is halfway through 0 to 127 and lands halfway through the knob's own range, at 0.5.
    knob.setModValue(63.5f);
    EXPECT_NEAR(knob.mappedModValue(), 0.5, 1e-6);
    KV03Knob same(s, nullptr, 0);
    // Equal bounds would divide by zero in the mapping. The raw 5 passes through unchanged, even
    // though the knob's range ends at 1.
    same.setModParamRange(5, 5);
    same.setModValue(5.0f);
    EXPECT_EQ(same.mappedModValue(), 5.0) << "equal bounds skip the mapping";
}

TEST_F(KV03Knobs, IncrementTableChangesTheRateByRegionWithoutAJump)
{
    KV03KnobSettings s;
    s.size = CRect(10, 10, 50, 50);
    s.vmax = 20;
    s.stepped = true;
    // Each pair is a starting value and the units per pixel from there on: 1 from 0, 5 from 10.
    s.mouseIncrements = {{0, 1}, {10, 5}};
    auto* knob = add<KV03Knob>(s);
    // Eleven moves of one pixel let the value reach 10 exactly before the rate changes. The next
    // pixel adds 5, which gives 15.
    drag(0, -11, 0, 11);
    EXPECT_EQ(knob->getValue(), 15.0f) << "ten units at 1, then one pixel at 5";
    EXPECT_FALSE(knob->isTableIncrementActive()) << "cleared by the release";
    knob->setValue(0);
    knob->setDirty(false);
    // A second drag from 0 must start at the rate of its own region. A leftover rate of 5 would
    // give 20 here instead of 4.
    drag(0, -4, 0, 4);
    EXPECT_EQ(knob->getValue(), 4.0f);

    KV03KnobSettings zero = s;
    zero.size = CRect(100, 10, 140, 50);
    zero.mouseIncrements = {{0, 0}};
    auto* none = add<KV03Knob>(zero);
    // drag() is tied to (20, 20), so this knob gets its press, move and release by hand: three
    // pixels up.
    CPoint p(120, 20), to(120, 17);
    frame->onMouseDown(p, kLButton);
    frame->onMouseMoved(to, kLButton);
    frame->onMouseUp(to, kLButton);
    EXPECT_EQ(none->getValue(), 3.0f) << "an increment of 0 is no entry: one unit per pixel";
}

// Turning NaN, infinity or a number too large for the target type into an integer is undefined in
// C++. This sends such values through setting and drawing; there is no picture to compare, the
// test is about getting to the end.
TEST(KnobValues, NotANumberReachesNoConversion)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The range itself is wider than a 32-bit integer can hold, so a value inside the bounds may
    // still not fit one.
    auto s = kv01(0, 1e12, 0);
    s.stepped = true;
    KV01Knob knob(s, nullptr, 0);
    guitest::Canvas canvas(80, 80);
    // 1e30 is finite, so a test for infinity or NaN alone would not stop it.
    for (float v : {float(inf), -float(inf), 1e30f, float(nan)}) {
        knob.setValue(v);
        knob.setModValueShown(true);
        knob.setModValue(v);
        knob.draw(&canvas.context());
    }
    KV03KnobSettings k3;
    // Here the bounds are the bad numbers, so range and position become NaN or infinite before any
    // value is set.
    k3.vmin = nan;
    k3.vmax = inf;
    k3.stepped = true;
    k3.valueTrackOrder = 0;
    k3.modTrackOrder = 1;
    KV03Knob other(k3, nullptr, 0);
    other.setModValueShown(true);
    other.setModValue(float(nan));
    other.draw(&canvas.context());
    SUCCEED();
}

// ---- drawn pixels and golden crops ------------------------------------------------

CColor pixelAt(cairo_surface_t* s, int x, int y)
{
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(s);
    // Rows are stride bytes apart, which can be more than width * 4.
    const unsigned char* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    // On a little-endian machine the 32-bit pixel lies in memory as blue, green, red, alpha. Alpha
    // is not read but given as 255, so the answer holds for opaque pixels.
    return CColor{p[2], p[1], p[0], 255};
}

// Allows 8 levels per channel, which leaves room for smoothing at the edges of an arc.
void expectNear(const CColor& c, int r, int g, int b, const char* what)
{
    EXPECT_NEAR(c.red, r, 8) << what;
    EXPECT_NEAR(c.green, g, 8) << what;
    EXPECT_NEAR(c.blue, b, 8) << what;
}

TEST_F(KV01Knobs, HalfWayFillsTheLeftHalfOfTheRing)
{
    auto s = kv01();
    s.size = CRect(100, 100, 140, 140);
    s.trackWidth = 3;
    auto* knob = add<KV01Knob>(s);
    knob->setValue(0.5f);
    // Marks the whole frame for redraw, so the paint below covers the background as well as the
    // knob.
    frame->invalid();
    frame->paintDirtyRects();
    cairo_surface_t* image = dynamic_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame())->getWindowImage();
    // The centre is (120, 120), so both samples lie 18 pixels out on the ring, level with it. At
    // half travel the fill runs from the lower left up to the top: it covers the left sample and
    // stops before the right one.
    expectNear(pixelAt(image, 102, 120), 0, 0, 255, "fill on the left");
    expectNear(pixelAt(image, 138, 120), 127, 127, 127, "track on the right");
}

std::string sourcePath(const std::string& relative) { return std::string(TESSIV_SOURCE_DIR) + "/" + relative; }

// Compares a drawn canvas with a stored picture through ImageMagick's compare tool. The fresh
// pictures live in a temporary folder that is made for each test and removed after it.
class Golden : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        // The process id keeps test processes that run side by side out of each other's folder.
        folder = std::filesystem::temp_directory_path() / ("knob-golden-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes the canvas, compares it with the golden picture (or replaces that with
    // TESSIV_UPDATE_GOLDEN set) and answers how many pixels differ beyond 10%.
    long differing(guitest::Canvas& canvas, const std::string& name)
    {
        const std::string shot = (folder / (name + ".png")).string();
        cairo_surface_t* s = canvas.platform().getImageSurface();
        cairo_surface_flush(s);
        EXPECT_EQ(cairo_surface_write_to_png(s, shot.c_str()), CAIRO_STATUS_SUCCESS);
        const std::string golden = sourcePath("tests/fixtures/gui/golden/knobs/" + name + ".png");
        // In update mode the picture is replaced first and compared afterwards, so the comparison
        // is with itself and counts 0.
        if (std::getenv("TESSIV_UPDATE_GOLDEN"))
            std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
        // The AE metric counts differing pixels and compare prints it on standard error, hence the
        // redirection into the pipe. "null:" throws the difference image away.
        const std::string command = "compare -metric AE -fuzz 10% '" + shot + "' '" + golden + "' null: 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return -1;
        char buffer[128] = {};
        const bool read = std::fgets(buffer, sizeof buffer, pipe) != nullptr;
        ::pclose(pipe);
        char* end = nullptr;
        // Read as a floating number because a large count may be printed with an exponent.
        const double n = read ? std::strtod(buffer, &end) : -1;
        // An error message does not start with a number, so strtod stops at the beginning and the
        // answer is -1. The exit status is no help: compare also ends non-zero when the pictures
        // merely differ.
        return read && end != buffer ? long(n) : -1;
    }
    void expectGolden(guitest::Canvas& canvas, const std::string& name, int w, int h)
    {
        const long n = differing(canvas, name);
        // A failed comparison gives -1, which would pass the upper limit below, so it is caught
        // here.
        EXPECT_GE(n, 0) << name << ": compared";
        // One percent, rounded down: 10 pixels of a 32 by 32 crop, 40 at zoom 2.
        EXPECT_LE(n, w * h / 100) << name << ": pixels differ from the golden crop";
    }

    std::filesystem::path folder;
};

TEST_F(Golden, BipolarKnobWithModulationArc)
{
    for (double zoom : {1.0, 2.0}) {
        for (float v : {-0.5f, 0.5f}) {
            KV01KnobSettings s;
            s.size = CRect(2, 2, 30, 30);
            s.vmin = -1;
            s.unipolar = false;
            s.trackWidth = 3;
            // Without text the crop holds just the shapes, so fonts cannot change the result.
            s.showText = false;
            s.modFillColor = CColor{255, 128, 0, 255};
            s.modMargin = 1;
            KV01Knob knob(s, nullptr, 0);
            knob.setScaleFactor(zoom);
            knob.setValue(v);
            knob.setModValueShown(true);
            // The modulation lies on the same side of the centre as the value but further out, so
            // its arc ends at a different angle from the value arc.
            knob.setModValue(v < 0 ? -0.8f : 0.9f);
            // The scale factor enlarges the drawing but not the canvas, so the canvas has to grow
            // with it: 64 pixels at zoom 2.
            const int side = int(32 * zoom);
            guitest::Canvas canvas(side, side);
            knob.draw(&canvas.context());
            char name[64];
            std::snprintf(name, sizeof name, "kv01-bipolar-%s-z%d", v < 0 ? "low" : "high", int(zoom));
            expectGolden(canvas, name, side, side);
        }
    }
}

// Settings for a knob with a value ring and a modulation ring, whose places are set by the two
// orders. Every part has its own flat colour, so swapped rings change the picture clearly.
KV03KnobSettings ringed(int valueOrder, int modOrder)
{
    KV03KnobSettings s;
    s.size = CRect(0, 0, 32, 32);
    // Leaves 8 pixels on each side of the knob. Two rings of width 2 with a margin of 1 need 6, so
    // they fit in either order.
    s.knobRect = CRect(8, 8, 24, 24);
    s.vdefault = 0.75;
    s.valueTrackWidth = 2;
    s.valueTrackMargin = 1;
    s.modTrackWidth = 2;
    s.modTrackMargin = 1;
    s.valueTrackColor = CColor{90, 90, 90, 255};
    s.valueFillColor = CColor{0, 0, 255, 255};
    s.modTrackColor = CColor{200, 200, 200, 255};
    s.modFillColor = CColor{255, 0, 0, 255};
    s.valueTrackOrder = valueOrder;
    s.modTrackOrder = modOrder;
    s.knobFillColor = CColor{40, 160, 40, 255};
    s.valueIndicatorWidth = s.valueIndicatorHeight = 4;
    s.valueIndicatorFillColor = CColor{255, 255, 0, 255};
    return s;
}

TEST_F(Golden, KV03RingOrders)
{
    for (double zoom : {1.0, 2.0})
        for (auto [vo, mo] : {std::pair{0, 1}, std::pair{1, 0}}) {
            KV03Knob knob(ringed(vo, mo), nullptr, 0);
            knob.setScaleFactor(zoom);
            knob.setModValueShown(true);
            // A quarter against the value's three quarters: the two arcs differ in length as well
            // as colour.
            knob.setModValue(0.25f);
            const int side = int(32 * zoom);
            guitest::Canvas canvas(side, side);
            knob.draw(&canvas.context());
            char name[64];
            std::snprintf(name, sizeof name, "kv03-orders-%d-%d-z%d", vo, mo, int(zoom));
            expectGolden(canvas, name, side, side);
        }
}

TEST_F(Golden, KV03ImageTurnsFromItsOriginalAngle)
{
    // A bar pointing to 12 o'clock on a transparent 32x32 square.
    const std::string image = (folder / "pointer.png").string();
    const std::string make = "convert -size 32x32 xc:none -fill '#202020' -draw 'rectangle 14,2 18,16' '" + image + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    auto* bitmap = new CBitmap(image);
    // Stops the test if the picture did not load; an empty bitmap would make the pixel checks
    // below meaningless.
    ASSERT_GT(bitmap->getWidth(), 0);
    for (float v : {0.0f, 1.0f}) {
        KV03KnobSettings s;
        s.size = CRect(0, 0, 32, 32);
        s.knobRect = CRect(0, 0, 32, 32);
        // Both rounds use the same bitmap. The test keeps its own reference until after the loop,
        // when the knobs are gone.
        s.knobImage = bitmap;
        s.imageOriginalAngle = 0;
        KV03Knob knob(s, nullptr, 0);
        knob.setValue(v);
        guitest::Canvas canvas(32, 32);
        knob.draw(&canvas.context());
        // Turned 160 degrees counter-clockwise at the minimum (down left), 200 at the maximum (down right).
        EXPECT_LT(canvas.pixel(v == 0 ? 13 : 19, 24).red, 100) << "the bar at " << v;
        // The bar turns about (16, 16) and ends 20 degrees off straight down. Eight rows lower
        // that is 8 * tan(20) = 2.9 columns, so x is 13 on one side and 19 on the other, and the
        // bare side shows the light canvas.
        EXPECT_GT(canvas.pixel(v == 0 ? 19 : 13, 24).red, 200) << "nothing on the other side at " << v;
        expectGolden(canvas, v == 0 ? "kv03-image-min" : "kv03-image-max", 32, 32);
    }
    bitmap->dropReference();
}

} // namespace
