// KV01 and KV03 sliders and the text display off screen: geometry and texts, grabs,
// track clicks, wheel, keys and typed entry on a frame, drawn pixels.
#include "GuiTestSupport.h"

#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "KV01Slider.h"
#include "KV01TextDisplay.h"
#include "KV03Slider.h"
#include "LogCapture.h"
#include "OffscreenPlatformFrame.h"
#include "STBTextEdit.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Keeps the reported values in order but only counts the edit brackets, so a check can compare
// begins with ends but not their position among the values.
struct Listener : CControlListener {
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    std::vector<float> values;
    int begins = 0, ends = 0;
};

// A 20x100 slider at (10, 10) with a 20x10 knob.
KV01SliderSettings kv01(double vmin = 0, double vmax = 1, double vdefault = 0.5)
{
    KV01SliderSettings s;
    // The knob travels 100 - 10 = 90 px and vmin rests at the bottom edge, y = 110. With a range
    // of 0..90 one pixel is therefore one unit, which the drag checks use.
    s.viewRect = CRect(10, 10, 30, 110);
    s.knobSize = CRect(0, 0, 20, 10);
    s.vmin = vmin;
    s.vmax = vmax;
    s.vdefault = vdefault;
    return s;
}

// The index is taken before the push, so it is the position the item is about to get. A repeated
// value overwrites its index and so stands for the later item, although both items stay in the
// list.
void addItems(SliderCommonSettings& s, const std::vector<std::pair<std::string, double>>& items)
{
    for (const auto& [name, value] : items) {
        s.optionIndexByValue[value] = unsigned(s.optionItems.size());
        s.optionItems.push_back({name, value});
    }
    s.hasOptionItems = s.stepped = true;
}

// The flush makes pending drawing visible in the bytes. A 32-bit cairo pixel lies in memory as
// blue, green, red, alpha on a little-endian machine, hence the reversed indices. Alpha is
// reported as 255 whatever was stored.
CColor pixelAt(cairo_surface_t* s, int x, int y)
{
    cairo_surface_flush(s);
    const unsigned char* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    return CColor{p[2], p[1], p[0], 255};
}

// Input goes in through the frame, so hit testing, focus and mouse capture take part. The listener
// is a member and is destroyed after TearDown has dropped the frame, so the controls can still
// refer to it while they go away.
class OnFrame : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    void TearDown() override { frame->dropReference(); }

    // Every control built here shares the one listener, so a test with several controls has to
    // clear the recorded values or count across all of them. The frame takes the control over; the
    // returned pointer is for looking at it and must not be deleted.
    template <typename C, typename S>
    C* add(const S& settings)
    {
        auto* control = new C(settings, &listener, 7);
        frame->addView(control);
        return control;
    }
    void press(double x, double y, CMouseButtons b = kLButton)
    {
        CPoint p(x, y);
        frame->onMouseDown(p, b);
    }
    void move(double x, double y, CMouseButtons b = kLButton)
    {
        CPoint p(x, y);
        frame->onMouseMoved(p, b);
    }
    void release(double x, double y, CMouseButtons b = kLButton)
    {
        CPoint p(x, y);
        frame->onMouseUp(p, b);
    }
    void key(std::int32_t virt, std::uint32_t mods = 0)
    {
        CKeyCode k{0, virt, mods};
        frame->onKeyDown(k);
    }
    // Replaces the text of the open editor and commits it. The keys go to the frame, which hands
    // them to the focused view, so an editor must be open first. The old text has to go before the
    // characters arrive, or they would be joined to the number already shown; key 4 is Return.
    void enter(const std::u32string& text)
    {
        CKeyCode all{U'a', 0, 8};
        frame->onKeyDown(all);
        key(22);
        for (char32_t c : text) {
            CKeyCode k{static_cast<std::int64_t>(c), 0, 0};
            frame->onKeyDown(k);
        }
        key(4);
    }
    // Marking the whole frame first makes every view draw again, so the picture doesn't depend on
    // which views happened to be dirty. The surface belongs to the platform frame: callers read it
    // and don't destroy it.
    cairo_surface_t* paint()
    {
        frame->invalid();
        frame->paintDirtyRects();
        return dynamic_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame())->getWindowImage();
    }

    CFrame* frame = nullptr;
    Listener listener;
};

using KV01Sliders = OnFrame;
using KV03Sliders = OnFrame;
using TextDisplays = OnFrame;

TEST(SliderTexts, SteppedRoundingOptionsAndFormats)
{
    auto s = kv01(0, 10, 2.5);
    s.stepped = true;
    KV01Slider stepped(s, nullptr, 0);
    // Rounding is a separate step here: the value 2.5 stays in the slider until roundStepped is
    // called.
    stepped.roundStepped();
    EXPECT_EQ(stepped.getValue(), 2.0f) << "a tie goes down";
    stepped.setValue(2.6f);
    stepped.roundStepped();
    EXPECT_EQ(stepped.getValue(), 3.0f);
    // The text cuts while roundStepped rounds, so 3.9 shows as "3" although rounding would make it
    // 4. The two agree once the value has been rounded.
    EXPECT_EQ(stepped.valueText(3.9), "3");

    auto o = kv01(0, 10, 0);
    addItems(o, {{"zero", 0}, {"five", 5}, {"ten", 10}});
    KV01Slider options(o, nullptr, 0);
    EXPECT_EQ(options.valueText(2.5), "zero") << "a tie goes to the lower option";
    EXPECT_EQ(options.valueText(2.6), "five");
    EXPECT_EQ(options.valueText(12), "ten");
    // With options the display range counts items, so three options end at index 2 and not at vmax
    // 10. A value beyond the last option, such as 12 above, takes the last one.
    EXPECT_EQ(options.getDisplayMax(), 2);

    auto twice = kv01();
    addItems(twice, {{"a", 1}, {"b", 1}});
    KV01Slider same(twice, nullptr, 0);
    EXPECT_EQ(same.valueText(1), "b") << "a repeated value stands for its last item";

    // Kind 0 shows two decimals after offset and factor: 1 + 0.25 * 10 = 3.50. Kind 8 brings no
    // format of its own, so an empty format leaves an empty text.
    const struct {
        int kind;
        const char* format;
        double offset, factor, value;
        const char* text;
    } rows[] = {
        {0, "", 0, 1, 0.25, "0.25"},         {0, "", 1, 10, 0.25, "3.50"},   {1, "%.1f Hz", 0, 100, 0.25, "25.0 Hz"},
        {4, "", 0, 1, 64.0 / 127, "-12 dB"}, {7, "", 0, 1, 12345, "12.3K"}, {8, "", 0, 1, 0.5, ""},
        {2, "", 0, 1, 0.25, "L50"},
    };
    for (const auto& r : rows) {
        // The wide range keeps the 12345 of the kind 7 row inside vmin..vmax.
        auto f = kv01(0, 20000);
        f.formatKind = r.kind;
        f.formatText = r.format;
        f.offset = r.offset;
        f.factor = r.factor;
        KV01Slider slider(f, nullptr, 0);
        EXPECT_EQ(slider.valueText(r.value), r.text) << r.kind << " " << r.format;
    }
}

// The capture has to exist before the first slider, since it can only count what is logged during
// its life. The second slider has the same refused format, falls back to kind 0 in the same way
// and adds no second line.
TEST(SliderTexts, RefusedFormatsShowTheDefaultAndLogOnce)
{
    tessiv::test::LogCapture log;
    for (int i = 0; i < 2; ++i) {
        auto s = kv01();
        s.formatKind = 1;
        s.formatText = "%s slider";
        KV01Slider slider(s, nullptr, 0);
        EXPECT_EQ(slider.valueText(0.5), "0.50");
        EXPECT_EQ(slider.getFormatKind(), 0);
    }
    EXPECT_EQ(log.count("%s slider"), 1);
    EXPECT_EQ(log.count("E:"), 1);
}

TEST(SliderGeometry, EmptyRangesAndFullKnobsRestAtTheBottom)
{
    // Each row takes away the room for movement in another way: a range of 3..3 has no width to
    // divide by, a knob of 100 px leaves 100 - 100 = 0 px of travel, and one of 120 px leaves -20.
    // Even with the value at vmax the knob must stay at the bottom, y = 110.
    for (auto [vmin, vmax, knobHeight] : {std::tuple{3.0, 3.0, 10.0}, std::tuple{0.0, 1.0, 100.0},
                                         std::tuple{0.0, 1.0, 120.0}}) {
        auto s = kv01(vmin, vmax, vmin);
        s.knobSize = CRect(0, 0, 20, knobHeight);
        KV01Slider slider(s, nullptr, 0);
        slider.setValue(float(vmax));
        CRect knob;
        slider.getKnobRect(knob);
        EXPECT_TRUE(std::isfinite(knob.top) && std::isfinite(knob.bottom));
        EXPECT_EQ(knob.bottom, 110) << vmin << ".." << vmax << " knob " << knobHeight;
        guitest::Canvas canvas(40, 120);
        slider.setModValueShown(true);
        slider.draw(&canvas.context()); // no NaN reaches the drawing
    }
}

TEST_F(KV01Sliders, HalfWayDrawsKnobFillAndBox)
{
    auto s = kv01();
    s.viewRect = CRect(100, 100, 120, 200);
    // The plain and HL colours are set alike so that the pixels don't depend on the hover state.
    s.boxColor = s.boxColorHL = CColor{0, 0, 255, 255};
    s.fillColor = s.fillColorHL = CColor{0, 255, 0, 255};
    s.knobColor = s.knobColorHL = CColor{255, 0, 0, 255};
    add<KV01Slider>(s);
    cairo_surface_t* image = paint();
    // At 0.5 the knob top is 200 - (0.5 * 90 + 10) = 145 and its bottom 155, so y = 150 lies in
    // the knob, 180 in the fill below it and 120 in the bare box above.
    EXPECT_EQ(pixelAt(image, 110, 150), (CColor{255, 0, 0, 255})) << "knob 50 px above the bottom";
    EXPECT_EQ(pixelAt(image, 110, 180), (CColor{0, 255, 0, 255})) << "fill 20 px above the bottom";
    EXPECT_EQ(pixelAt(image, 110, 120), (CColor{0, 0, 255, 255})) << "box 80 px above the bottom";
}

TEST_F(KV01Sliders, GrabWithToleranceDragsAndSpringsBack)
{
    auto s = kv01(0, 90, 45);
    s.knob_pickingTolerance = 3;
    auto* slider = add<KV01Slider>(s);
    // Knob top at 110 - (0.5 * 90 + 10) = 55; grabbed 2 px above it, within the tolerance.
    press(20, 53);
    // The pointer at 53 misses the knob top at 55 but lies within the 3 px of tolerance. The value
    // goes from 45 to 48, which puts the top at 110 - (48 + 10) = 52; from there 10 px of movement
    // are 10 units.
    EXPECT_FLOAT_EQ(slider->getValue(), 48) << "the grab lifts the knob by the tolerance";
    move(20, 43);
    EXPECT_FLOAT_EQ(slider->getValue(), 58) << "then keeps its distance to the pointer";
    release(20, 43);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    // The release adds no value of its own: the grab and the move are the two changes, inside one
    // begin and end pair.
    EXPECT_EQ(listener.values, (std::vector<float>{48, 58}));

    // Beside the knob without clickOnTrack: not handled; with it, a jump to the point.
    CPoint p(20, 100);
    EXPECT_EQ(slider->onMouseDown(p, kLButton), kMouseEventNotHandled);
    auto t = kv01(0, 100, 50);
    t.viewRect = CRect(50, 10, 70, 110);
    t.clickOnTrack = true;
    t.spring_mode = true;
    auto* track = add<KV01Slider>(t);
    press(60, 85);
    // A track click divides by the full height and not by the knob's 90 px of travel: (110 - 85) /
    // 100 of the range 0..100 is 25.
    EXPECT_FLOAT_EQ(track->getValue(), 25);
    release(60, 85);
    EXPECT_FLOAT_EQ(track->getValue(), 50) << "spring mode goes back to the default";

    // An empty range grabs but moves nothing.
    auto e = kv01(2, 2, 2);
    e.viewRect = CRect(100, 10, 120, 110);
    e.clickOnTrack = true;
    auto* empty = add<KV01Slider>(e);
    // The first press lands on the knob resting at 100..110, the second on the bare track at y =
    // 30, so both ways of changing a value run against a range of no width. Neither may report a
    // value.
    listener.values.clear();
    press(110, 105);
    move(110, 20);
    release(110, 20);
    press(110, 30);
    release(110, 30);
    EXPECT_EQ(empty->getValue(), 2.0f);
    EXPECT_TRUE(listener.values.empty());
}

TEST_F(KV01Sliders, WheelAndKeysStepAndAnswerAtTheLimit)
{
    // The default equals vmax, so the very first upward step already meets the limit. It is
    // answered as handled but opens no edit, which is why only three edits are counted at the end
    // for the steps that moved the value.
    auto s = kv01(0, 10, 10);
    s.stepped = true;
    s.keysMultiplier = 2;
    auto* slider = add<KV01Slider>(s);
    EXPECT_EQ(slider->onWheel(CPoint(20, 20), 1, 1, 0), 1) << "handled at the limit";
    EXPECT_TRUE(listener.values.empty());
    EXPECT_EQ(slider->onWheel(CPoint(20, 20), 0, 1, 0), 0) << "horizontal";
    slider->onWheel(CPoint(20, 20), 1, -1, 0);
    EXPECT_EQ(slider->getValue(), 8.0f) << "stepped: the keys multiplier";
    slider->onWheel(CPoint(20, 20), 1, -1, kShift);
    // The fine step is 1 / 2, and 8 - 0.5 = 7.5 is a tie that rounding takes down to 7.
    EXPECT_EQ(slider->getValue(), 7.0f) << "fine: one over the multiplier";
    CKeyCode down{0, 14, 0};
    EXPECT_EQ(slider->onKeyDown(down), 1);
    EXPECT_EQ(slider->getValue(), 5.0f);
    CKeyCode other{'x', 0, 0};
    EXPECT_EQ(slider->onKeyDown(other), -1);
    EXPECT_EQ(listener.begins, 3);
    EXPECT_EQ(listener.ends, 3);

    // With wheel and keys switched off the answers are 0 and -1, the same as for input the slider
    // doesn't know, so the caller can offer the event elsewhere.
    auto off = kv01();
    off.enable_mousewheel = off.enable_keys = false;
    KV01Slider quiet(off, nullptr, 0);
    EXPECT_EQ(quiet.onWheel(CPoint(0, 0), 1, 1, 0), 0);
    EXPECT_EQ(quiet.onKeyDown(down), -1);
}

TEST_F(KV01Sliders, TypedEntryThroughTheDbTableAndSteps)
{
    auto s = kv01(0, 1, 0);
    s.formatKind = 4;
    auto* slider = add<KV01Slider>(s);
    // The value 0 puts the knob at y 100..110, so the double click at 105 hits it.
    press(20, 105, kLButton | kDoubleClick);
    ASSERT_TRUE(slider->valueEditorOpen());
    enter(U"-12");
    EXPECT_FALSE(slider->valueEditorOpen()) << "the editor leaves the frame";
    // Typed decibels snap to the table. Entry 64 is about -11.9 dB and entry 63 about -12.18, so
    // -12 takes 64 / 127, which then reads "-12 dB" again.
    EXPECT_NEAR(slider->getValue(), 64.0 / 127, 1e-6);
    EXPECT_EQ(slider->valueText(slider->getValue()), "-12 dB");
    EXPECT_EQ(listener.values.size(), 1u);

    // Opened with the value selected; Escape leaves it and tells nobody.
    slider->openValueEditor();
    ASSERT_NE(slider->getValueEditor()->getEditView(), nullptr);
    EXPECT_EQ(slider->getValueEditor()->getEditView()->selectionStart(), 0);
    EXPECT_EQ(slider->getValueEditor()->getEditView()->selectionEnd(),
              int(slider->getValueEditor()->getEditView()->text().size()));
    // The 6 overwrites the selected text before Escape, key 6, is pressed, so there is a changed
    // text to throw away. The value and the number of reports must both stay as they were.
    CKeyCode six{U'6', 0, 0};
    frame->onKeyDown(six);
    key(6);
    EXPECT_FALSE(slider->valueEditorOpen());
    EXPECT_NEAR(slider->getValue(), 64.0 / 127, 1e-6);
    EXPECT_EQ(listener.values.size(), 1u);

    auto o = kv01(0, 10, 0);
    o.viewRect = CRect(50, 10, 70, 110);
    addItems(o, {{"0", 0}, {"5", 5}, {"10", 10}});
    auto* options = add<KV01Slider>(o);
    options->openValueEditor();
    enter(U"6");
    // 6 lies 1 away from 5 and 4 away from 10.
    EXPECT_EQ(options->getValue(), 5.0f) << "the nearest option's value";

    // Return opens the editor only with textEdit_enabled; a double click then grabs.
    auto n = kv01();
    n.viewRect = CRect(100, 10, 120, 110);
    n.textEdit_enabled = false;
    auto* closed = add<KV01Slider>(n);
    CKeyCode ret{0, 4, 0};
    EXPECT_EQ(closed->onKeyDown(ret), -1);
    // With the editor disabled the second click of a double click counts as an ordinary press. At
    // the value 0.5 the knob covers y 55..65, so 60 starts a drag that the release has to end.
    press(110, 60, kLButton | kDoubleClick);
    release(110, 60);
    EXPECT_EQ(closed->getValueEditor(), nullptr);
}

KV03SliderSettings kv03()
{
    KV03SliderSettings s;
    // Track, knob and label rectangles are relative to the view's corner, so a view at (10, 10)
    // shows its 100 px track at y 10..110 and its label area at y 110..130. Moving viewRect alone
    // moves all of them.
    s.viewRect = CRect(10, 10, 50, 130);
    s.trackRect = CRect(15, 0, 25, 100);
    s.knobRect = CRect(10, 0, 30, 10);
    s.labelRect = CRect(0, 100, 40, 120);
    s.trackColor = s.trackColorHL = CColor{0, 0, 255, 255};
    s.label_fontColor = s.value_fontColor = CColor{255, 0, 0, 255};
    return s;
}

// True when the area has only the frame's background (read far from every view).
bool areaBlank(cairo_surface_t* image, const CRect& r)
{
    const CColor back = pixelAt(image, 390, 290);
    for (int y = int(r.top); y < int(r.bottom); ++y)
        for (int x = int(r.left); x < int(r.right); ++x)
            if (!(pixelAt(image, x, y) == back))
                return false;
    return true;
}

TEST_F(KV03Sliders, LabelAreaShowsLabelValueOrNothing)
{
    auto s = kv03();
    s.showValueTextOnHL = true;
    auto* unlabelled = add<KV03Slider>(s);
    CPoint in(30, 50);
    unlabelled->onMouseEntered(in, 0);
    // The value text takes the label's place, so a slider without a label shows none even while
    // hovered. The pixels are checked as well, since the text function and the drawing could
    // disagree.
    EXPECT_EQ(unlabelled->labelAreaText(), "") << "no label text, no value text";
    EXPECT_TRUE(areaBlank(paint(), CRect(10, 110, 50, 130)));
    unlabelled->onMouseExited(in, 0);

    s.viewRect = CRect(100, 10, 140, 130);
    s.labelText = "Cut";
    auto* slider = add<KV03Slider>(s);
    EXPECT_EQ(slider->labelAreaText(), "Cut");
    EXPECT_FALSE(areaBlank(paint(), CRect(100, 110, 140, 130)));
    CPoint over(120, 50);
    slider->onMouseEntered(over, 0);
    EXPECT_EQ(slider->labelAreaText(), "0.50");
    slider->setModValueShown(true);
    slider->setModValue(0.25f);
    // 0.25 printed with one decimal is an exact tie, which goes to the even digit and gives 0.2,
    // not 0.3.
    EXPECT_EQ(slider->labelAreaText(), "0.50 (0.2)");
    for (auto [mode, text] : {std::pair{1, "0.50 0.2"}, std::pair{2, "0.50|0.2"}, std::pair{3, ""}}) {
        s.showValueTextMod = mode;
        s.viewRect = CRect(200, 10, 240, 130);
        KV03Slider modded(s, nullptr, 0);
        frame->addView(&modded);
        // The slider lives on the stack. The extra reference keeps the frame from bringing its
        // count to zero and deleting it, and it has to leave the frame before the loop body ends,
        // or the frame would keep a pointer to a dead object.
        modded.addReference();
        // Hovering is set by calling the handler directly, so it doesn't matter that this point
        // lies outside the view at x 200..240.
        modded.onMouseEntered(over, 0);
        modded.setModValueShown(true);
        modded.setModValue(0.25f);
        EXPECT_EQ(modded.labelAreaText(), text) << mode;
        if (mode == 3) {
            EXPECT_TRUE(areaBlank(paint(), CRect(200, 110, 240, 130))) << "modulated: an empty label area";
        }
        modded.onMouseExited(over, 0);
        frame->removeView(&modded, false);
    }
}

TEST_F(KV03Sliders, TrackClicksOnlyInsideTheTrack)
{
    auto s = kv03();
    s.clickOnTrack = true;
    s.vdefault = 0;
    auto* slider = add<KV03Slider>(s);
    CRect knob;
    slider->getKnobRect(knob);
    // In frame coordinates the knob starts at x = 10 + 10 = 20, and its bottom sits on the track's
    // end at 10 + 100 = 110.
    EXPECT_EQ(knob, CRect(20, 100, 40, 110)) << "relative to the view, at the track's bottom";
    press(30, 35); // track 10..110 tall: 3/4 up... (110 - 35) / 100
    EXPECT_FLOAT_EQ(slider->getValue(), 0.75f);
    release(30, 35);
    // The track covers x 25..35 and the knob x 20..40, so x = 45 is inside the view but beside
    // both. The press is swallowed without a jump.
    CPoint beside(45, 20);
    EXPECT_EQ(slider->onMouseDown(beside, kLButton), kMouseEventHandled) << "handled, no change";
    slider->onMouseUp(beside, kLButton);
    EXPECT_FLOAT_EQ(slider->getValue(), 0.75f);
    CKeyCode ret{0, 4, 0};
    EXPECT_EQ(slider->onKeyDown(ret), -1) << "no Return key";
}

// The format must match the stepped flag: a stepped display prints an integer and takes
// conversions such as %d, an unstepped one prints a double and takes %.2f.
KV01TextDisplaySettings display(const char* format, bool stepped, double vmin = 0, double vmax = 1)
{
    KV01TextDisplaySettings s;
    s.viewRect = CRect(10, 10, 90, 30);
    s.formatText = format;
    s.stepped = stepped;
    s.vmin = vmin;
    s.vmax = vmax;
    return s;
}

TEST_F(TextDisplays, SteppedDisplaysTruncateShownAndTypedValues)
{
    auto* d = add<KV01TextDisplay>(display("%d", true, -10, 10));
    d->setValue(3.7f);
    EXPECT_EQ(d->text(), "3");
    // Typed numbers are cut toward zero, so -2.5 becomes -2 and not -3, and then held within
    // vmin..vmax, so 40 becomes 10. One single press opens the editor here, where the slider needs
    // a double click.
    for (auto [typed, committed] : {std::pair{U"4.9", 4.0f}, std::pair{U"-2.5", -2.0f}, std::pair{U"40", 10.0f}}) {
        press(50, 20);
        ASSERT_TRUE(d->valueEditorOpen());
        enter(typed);
        EXPECT_EQ(d->getValue(), committed);
        EXPECT_FALSE(d->valueEditorOpen());
    }
    EXPECT_EQ(listener.begins, 3);
    // Three reports for three commits: the setValue call before the loop tells the listener
    // nothing.
    EXPECT_EQ(listener.values.size(), 3u);
    // Right clicks open no editor; vertical wheel events stop here unchanged.
    press(50, 20, kRButton);
    release(50, 20, kRButton);
    EXPECT_FALSE(d->valueEditorOpen());
    EXPECT_EQ(d->onWheel(CPoint(50, 20), 1, 1, 0), 1);
    EXPECT_EQ(d->onWheel(CPoint(50, 20), 0, 1, 0), 0);
    EXPECT_EQ(d->getValue(), 10.0f);
}

TEST_F(TextDisplays, UnsteppedDisplayTakesTheTypedValueAndClosesItsEditor)
{
    auto* d = add<KV01TextDisplay>(display("%.2f", false));
    press(50, 20);
    ASSERT_TRUE(d->valueEditorOpen());
    enter(U"0.75");
    EXPECT_FLOAT_EQ(d->getValue(), 0.75f);
    EXPECT_FALSE(d->valueEditorOpen());
    EXPECT_EQ(d->text(), "0.75");
    press(50, 20);
    enter(U"7");
    EXPECT_EQ(d->getValue(), 1.0f) << "within vmin..vmax";
}

TEST_F(TextDisplays, FormatsThatDoNotFitAreRefused)
{
    tessiv::test::LogCapture log;
    KV01TextDisplay s(display("%s shown", true), nullptr, 0);
    EXPECT_EQ(s.text(), "0");
    KV01TextDisplay f(display("%d items", false), nullptr, 0);
    EXPECT_EQ(f.text(), "0.00") << "an integer format for a double";
    KV01TextDisplay i(display("%.1f steps", true), nullptr, 0);
    EXPECT_EQ(i.text(), "0") << "a double format for an integer";
    // Counted here, before the displays with fitting formats are built: one error line for each of
    // the three refused formats. The conversion type matters because a mismatch with the argument
    // is undefined behaviour in printf.
    EXPECT_EQ(log.count("E:"), 3);
    KV01TextDisplay empty(display("", false), nullptr, 0);
    EXPECT_EQ(empty.text(), "");
    KV01TextDisplay hex(display("%#x", true, 0, 300), nullptr, 0);
    hex.setValue(255.9f);
    // 255.9 is cut to 255 before printing, and the # flag puts the 0x in front.
    EXPECT_EQ(hex.text(), "0xff");
}

TEST_F(KV01Sliders, TabFocusShowsTheTextAndSilenceOpensOnMinus9999)
{
    auto s = kv01(0, 1, 0);
    s.wantsFocus = true;
    s.formatKind = 3;
    auto* slider = add<KV01Slider>(s);
    EXPECT_FALSE(slider->isTextVisible());
    // The slider is the one view here that wants focus, so a single Tab reaches it.
    key(2); // Tab
    EXPECT_TRUE(slider->isTextVisible()) << "reached by Tab, it looks hovered";
    EXPECT_TRUE(slider->isMouseOver());
    slider->openValueEditor();
    ASSERT_NE(slider->getValueEditor(), nullptr);
    EXPECT_EQ(slider->getValueEditor()->getValue(), -9999.0f) << "no decibels for silence";
    enter(U"-6");
    // Kind 3 has no table: 10^(-6 / 20) is about 0.501 and is stored as it is, unlike the snapped
    // value of kind 4.
    EXPECT_NEAR(slider->getValue(), 0.501, 1e-3);
    EXPECT_EQ(frame->getFocusView(), slider) << "a slider that wants focus gets it back";
}

TEST_F(KV01Sliders, ModulationBarAndZoom)
{
    auto s = kv01(0, 1, 0.5);
    s.viewRect = CRect(100, 100, 120, 200);
    s.mod_fillColor = s.mod_fillColorHL = CColor{255, 0, 255, 255};
    s.mod_margin = 2;
    auto* slider = add<KV01Slider>(s);
    slider->setModValueShown(true);
    slider->setModValue(0.9f);
    // Knob top at 145, modulated knob top at 200 - (0.9 * 90 + 10) = 109: a bar between.
    cairo_surface_t* image = paint();
    // The bar covers y 109..145, so 120 is inside it and 105 above its end; x = 101 falls into the
    // 2 px margin at the left edge.
    EXPECT_EQ(pixelAt(image, 110, 120), (CColor{255, 0, 255, 255})) << "the bar above the knob";
    EXPECT_NE(pixelAt(image, 101, 120), (CColor{255, 0, 255, 255})) << "inset by the margin";
    EXPECT_NE(pixelAt(image, 110, 105), (CColor{255, 0, 255, 255})) << "not above the modulated top";

    slider->setScaleFactor(2);
    CRect knob;
    slider->getKnobRect(knob);
    EXPECT_EQ(knob, CRect(200, 290, 240, 310)) << "view and knob scaled: 400 - (0.5 * 180 + 20)";
}

std::string sourcePath(const std::string& relative) { return std::string(TESSIV_SOURCE_DIR) + "/" + relative; }

// Pixels beyond 10% from the golden crop tests/fixtures/gui/golden/sliders/<name>.png
// (replaced instead with TESSIV_UPDATE_GOLDEN set); -1 when the comparison fails.
long differing(guitest::Canvas& canvas, const std::string& name)
{
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's pictures.
    const auto folder = std::filesystem::temp_directory_path() / ("slider-golden-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string shot = (folder / (name + ".png")).string();
    cairo_surface_t* s = canvas.platform().getImageSurface();
    cairo_surface_flush(s);
    EXPECT_EQ(cairo_surface_write_to_png(s, shot.c_str()), CAIRO_STATUS_SUCCESS);
    const std::string golden = sourcePath("tests/fixtures/gui/golden/sliders/" + name + ".png");
    // The copy comes before the comparison, so an updating run compares the new picture with
    // itself.
    if (std::getenv("TESSIV_UPDATE_GOLDEN"))
        std::filesystem::copy_file(shot, golden, std::filesystem::copy_options::overwrite_existing);
    // The compare tool writes its count to the error stream, hence the redirection, and null:
    // drops the difference image. Its exit status is ignored, because differing pictures also give
    // a failure status; the printed number decides.
    const std::string command = "compare -metric AE -fuzz 10% '" + shot + "' '" + golden + "' null: 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[128] = {};
    const bool read = pipe && std::fgets(buffer, sizeof buffer, pipe) != nullptr;
    if (pipe)
        ::pclose(pipe);
    std::filesystem::remove_all(folder);
    char* end = nullptr;
    // strtod also reads a large count printed with an exponent. If the output doesn't start with a
    // number, end stays at the start of the buffer and the result is -1.
    const double n = read ? std::strtod(buffer, &end) : -1;
    return read && end != buffer ? long(n) : -1;
}

TEST(SliderGolden, KV03ModulatedLabelModes)
{
    guitest::pinFonts();
    // Acquired once for all four pictures and released after the loops; an assertion that left the
    // function early would skip the release, so the loop uses EXPECT.
    acquireFontSystem();
    for (double zoom : {1.0, 2.0}) {
        for (int mode : {0, 3}) {
            KV03SliderSettings s;
            s.viewRect = CRect(0, 0, 48, 64);
            s.trackRect = CRect(20, 2, 28, 44);
            s.knobRect = CRect(14, 0, 34, 6);
            s.modTrackRect = CRect(30, 2, 34, 44);
            s.labelRect = CRect(0, 46, 48, 64);
            s.labelText = "Cut";
            s.showValueTextOnHL = true;
            s.showValueTextMod = mode;
            s.label_fontColor = s.value_fontColor = CColor{0, 0, 0, 255};
            s.labelFont = kFont9;
            s.trackColor = s.trackColorHL = CColor{60, 60, 60, 255};
            s.fillColor = s.fillColorHL = CColor{0, 120, 255, 255};
            s.modTrackColor = CColor{200, 200, 200, 255};
            s.modFillColor = s.modFillColorHL = CColor{255, 128, 0, 255};
            s.vdefault = 0.5;
            KV03Slider slider(s, nullptr, 0);
            slider.setScaleFactor(zoom);
            CPoint over(10, 10);
            // The value text appears while hovered, so without this call the modulation modes
            // would draw the plain label.
            slider.onMouseEntered(over, 0);
            slider.setModValueShown(true);
            slider.setModValue(0.75f);
            guitest::Canvas canvas(int(48 * zoom), int(64 * zoom));
            slider.draw(&canvas.context());
            char name[64];
            std::snprintf(name, sizeof name, "kv03-mod%d-z%d", mode, int(zoom));
            const long n = differing(canvas, name);
            EXPECT_GE(n, 0) << name << ": compared";
            // One pixel in a hundred may differ: 48 * 64 / 100 allows 30 at zoom 1, and four times
            // the area allows 122 at zoom 2. The check above is needed too, since a failed
            // comparison gives -1 and would pass this limit.
            EXPECT_LE(n, long(48 * 64 * zoom * zoom / 100)) << name << ": pixels differ from the golden crop";
        }
    }
    releaseFontSystem();
}

} // namespace
