// Value controls on an off-screen frame: gestures as their listeners hear them,
// film strips as drawn, and the degenerate settings that must neither hang nor
// hand a non-finite value to anyone.
#include "GuiTestSupport.h"

#include "AEffGUIEditor.h"
#include "CAnimKnob.h"
#include "CBitmap.h"
#include "CFrame.h"
#include "CKickButton.h"
#include "COnOffButton.h"
#include "CParamDisplay.h"
#include "CScrollbar.h"
#include "CSlider.h"
#include "CDigitKnob.h"
#include "CSplashScreen.h"
#include "CTextLabel.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Six fixed decimals make a float comparable as text: 0.1f, which is not exactly a tenth, still
// prints 0.100000. Expected log lines must therefore spell out all six places.
std::string number(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", v);
    return buffer;
}

// Logs what a control tells its listener, as the harness's scene does.
class Log : public CControlListener {
public:
    // Reads the value at the moment of the call, so a control that reports 1 and then 0 leaves two
    // different lines.
    void valueChanged(CControl* c) override
    {
        values.push_back(c->getValue());
        lines.push_back("valueChanged " + number(c->getValue()));
        // NaN and infinity are counted instead of asserted here, so a test can run a whole gesture
        // and check once at its end. The count runs on for the life of the fixture.
        if (!std::isfinite(c->getValue()))
            ++nonFinite;
    }
    std::int32_t controlModifierClicked(CControl*, std::int32_t buttons) override
    {
        // Logged only when the click will be consumed. Otherwise each shift or alt drag would put
        // an extra line in front of the beginEdit that tests look for.
        if (consumeModifierClicks)
            lines.push_back("modifierClicked " + std::to_string(buttons));
        // A nonzero result takes the click away from the control; the default 0 lets it go on to
        // the ordinary gesture.
        return consumeModifierClicks;
    }
    void controlBeginEdit(CControl*) override { lines.push_back("beginEdit"); }
    void controlEndEdit(CControl*) override { lines.push_back("endEdit"); }
    void controlLearnSelect(CControl*, std::int32_t) override { lines.push_back("learnSelect"); }

    Lines lines;
    std::vector<float> values;
    int nonFinite = 0;
    std::int32_t consumeModifierClicks = 0;
};

// The editor as the product's will be: linear knobs; it hears begin and end per tag.
class Editor : public AEffGUIEditor {
public:
    // The expected drag values below count on this mode, where the distance travelled sets the
    // value and not the angle around the knob's centre.
    Editor() { setKnobMode(2); }
    void beginEdit(std::int32_t tag) override { edits.push_back("begin " + std::to_string(tag)); }
    void endEdit(std::int32_t tag) override { edits.push_back("end " + std::to_string(tag)); }
    Lines edits;
};

// A PNG of `frames` images of w x h, image k filled with colour(k).
std::string writeStrip(const std::string& name, int w, int h, int frames, const std::function<CColor(int)>& colour)
{
    // Files are named after the strip alone, so a second call with the same name overwrites the
    // first. Calls that share a name should pass the same size and colours.
    const fs::path dir = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "control-images";
    fs::create_directories(dir);
    const std::string path = (dir / (name + ".png")).string();
    // The images are stacked downwards: image k covers the rows from k * h up to, but not
    // including, (k + 1) * h.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h * frames);
    cairo_t* cr = cairo_create(s);
    for (int k = 0; k < frames; ++k) {
        const CColor c = colour(k);
        cairo_set_source_rgb(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0);
        cairo_rectangle(cr, 0, k * h, w, h);
        cairo_fill(cr);
    }
    // The context goes first, which ends the drawing. The surface stays alive through the
    // reference in s until the PNG has been written.
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return path;
}

// The casts keep only the low eight bits, so v must stay within 0 to 255. The knob strip reaches
// at most 8 * 30 = 240.
CColor grey(int v) { return CColor{std::uint8_t(v), std::uint8_t(v), std::uint8_t(v), 255}; }

// cairo's colour conversion may be one step off.
::testing::AssertionResult near(const CColor& got, const CColor& want)
{
    // Two steps of slack per channel, alpha left out. It suits colours that were blended or
    // computed; solid strip colours are compared exactly with == instead.
    auto d = [](int a, int b) { return std::abs(a - b) <= 2; };
    if (d(got.red, want.red) && d(got.green, want.green) && d(got.blue, want.blue))
        return ::testing::AssertionSuccess();
    // The int casts matter: the channels are bytes, and a stream would print them as characters.
    return ::testing::AssertionFailure() << int(got.red) << "," << int(got.green) << "," << int(got.blue) << " is not "
                                         << int(want.red) << "," << int(want.green) << "," << int(want.blue);
}

class Controls : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        auto platform = std::make_unique<OffscreenPlatformFrame>(600, 400);
        // The raw pointer has to be taken before the move below, which leaves platform empty. The
        // frame owns the object from then on, and window only borrows it for reading pixels.
        window = platform.get();
        frame = new CFrame(CRect(0, 0, 600, 400), std::move(platform), &editor);
    }
    void TearDown() override
    {
        // The frame goes while the editor and the log, both members of the fixture, still exist,
        // so anything its views call during teardown has a live target. The bitmaps' own
        // references follow once the views are done with them.
        frame->dropReference();
        for (CBitmap* b : bitmaps)
            b->dropReference();
    }
    template <typename T> T* add(T* control)
    {
        // Tests hand the control over here and never drop it themselves; they only call removeView
        // when a later control needs the same place.
        frame->addView(control);
        return control;
    }
    CBitmap* bitmap(const std::string& path)
    {
        // Keeps the reference that comes with construction until TearDown, so a bitmap outlives a
        // control that is removed in the middle of a test.
        bitmaps.push_back(new CBitmap(path));
        return bitmaps.back();
    }
    // Thirty-one frames, with frame k in grey 8 * k. A pixel's grey divided by 8 thus names the
    // frame that was drawn: 120 means frame 15.
    CBitmap* knobStrip() { return bitmap(writeStrip("knob", 50, 50, 31, [](int k) { return grey(8 * k); })); }

    // Mouse input enters at the frame, not at the control, so hit testing, focus and modal views
    // take part as they do in a real window.
    CMouseResult down(double x, double y, CMouseButtons b = kLButton)
    {
        CPoint p(x, y);
        return frame->onMouseDown(p, b);
    }
    void move(double x, double y, CMouseButtons b = kLButton)
    {
        // With b = 0 this is a plain hover. Tests use it to bring the pointer over a view before
        // sending keys or checking a hover colour.
        CPoint p(x, y);
        frame->onMouseMoved(p, b);
    }
    void up(double x, double y, CMouseButtons b = kLButton)
    {
        CPoint p(x, y);
        frame->onMouseUp(p, b);
    }
    // A press, one move to the end point, a release.
    void drag(double x, double y, double dx, double dy, CMouseButtons b = kLButton)
    {
        // The offsets count from the press, and y grows downwards, so a negative dy is an upward
        // drag. Modifiers in b hold for the whole gesture; tests that change them midway call
        // down, move and up themselves.
        down(x, y, b);
        move(x + dx, y + dy, b);
        up(x + dx, y + dy, b);
    }
    std::int32_t key(std::int32_t virt, std::uint32_t mods = 0)
    {
        // The character is 0, so the control has only the virtual key code and the modifiers to go
        // by.
        CKeyCode k{0, virt, mods};
        return frame->onKeyDown(k);
    }
    // The frame's pixels after a paint pass of its dirty rectangles.
    CColor pixel(int x, int y)
    {
        // Running idle and a paint pass here lets a test change a value and read the result
        // directly. It also means that a control which fails to mark itself dirty shows its old
        // picture.
        frame->idle();
        frame->paintDirtyRects();
        cairo_surface_t* s = window->getWindowImage();
        // Cairo requires a flush before the pixel memory is read directly, or pending drawing may
        // be missing from it.
        cairo_surface_flush(s);
        // The stride counts bytes and may exceed four times the width, so the row is found with a
        // byte pointer before the cast to 32-bit pixels.
        const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
        const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
        // Each pixel is one 32-bit word with alpha on top, then red, green and blue: 0xFF0000FF
        // gives blue 255 with alpha 255.
        return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), std::uint8_t(v >> 24)};
    }
    void repaintAll()
    {
        // Marks the whole frame, so everything is drawn again whether or not a view thinks it has
        // changed.
        frame->invalid();
        frame->paintDirtyRects();
    }

    Editor editor;
    Log log;
    OffscreenPlatformFrame* window = nullptr;
    CFrame* frame = nullptr;
    std::vector<CBitmap*> bitmaps;
};

// --- knob ----------------------------------------------------------------------------

TEST_F(Controls, KnobDragsLinearlyWithFineModeStepsAndCircularAlt)
{
    struct Case {
        const char* name;
        CMouseButtons buttons;
        double dx, dy;
        int steps;
        float expected;
    };
    // The full range takes 200 px, or 300 px with shift: 100 / 200 = 0.5 and 100 / 300 = 0.3333.
    // Up and right add together, so 10 up and 10 right count as 20 px, or 0.1. With 4 steps each
    // pixel is one step of 0.25, and shift does not slow that down.
    const Case cases[] = {
        {"100 px up", kLButton, 0, -100, 0, 0.5f},
        {"200 px up", kLButton, 0, -200, 0, 1.0f},
        {"shift 100 px", kLButton | kShift, 0, -100, 0, 0.3333f},
        {"diagonal 10 up 10 right", kLButton, 10, -10, 0, 0.1f},
        {"alt: circular, no change", kLButton | kAlt, 0, -100, 0, 0.0f},
        {"down past the minimum", kLButton, 0, 50, 0, 0.0f},
        {"4 steps, 1 px", kLButton, 0, -1, 4, 0.25f},
        {"4 steps, 3 px", kLButton, 0, -3, 4, 0.75f},
        {"4 steps, shift 2 px", kLButton | kShift, 0, -2, 4, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* knob = add(new CAnimKnob(CRect(10, 10, 60, 60), &log, 7, knobStrip()));
        knob->setSteps(c.steps);
        // Painting and clearing the log first leaves the knob settled, so the lines checked below
        // come from the drag alone.
        repaintAll();
        log.lines.clear();
        drag(35, 35, c.dx, c.dy, c.buttons);
        EXPECT_NEAR(knob->getValue(), c.expected, 0.005);
        // Stops the test here if the log is too short, because front and back on an empty vector
        // are undefined.
        ASSERT_GE(log.lines.size(), 2u);
        EXPECT_EQ(log.lines.front(), "beginEdit");
        EXPECT_EQ(log.lines.back(), "endEdit");
        // Taking the focus marks the knob dirty, so even an unmoved drag may report its value once.
        EXPECT_EQ(log.lines.size(), 3u) << ::testing::PrintToString(log.lines);
        // The next case puts its knob on the same rectangle, and this one must not stay there to
        // take the mouse.
        frame->removeView(knob);
    }
    EXPECT_FALSE(frame->getFocusView()) << "the gesture's end gives the focus back";
}

TEST_F(Controls, KnobShiftPressedMidDragDoesNotJump)
{
    auto* knob = add(new CAnimKnob(CRect(10, 10, 60, 60), &log, 1, knobStrip()));
    down(35, 35);
    move(35, -15); // 50 px: 0.25
    const float before = knob->getValue();
    move(35, -16, kLButton | kShift);
    // One pixel may move the value by at most its normal share, 1 / 200. If shift rescaled the
    // whole drag from its start, 51 px at 300 px per range would give 0.17 and the knob would fall
    // back from 0.25.
    EXPECT_LE(std::fabs(knob->getValue() - before), 1.0f / 200 + 1e-6f);
    move(35, -46, kLButton | kShift); // 30 px more at 300 px per range
    // The fine scale counts from the point where shift came in: 1 px and then 30 px make 31 / 300,
    // about 0.103 on top of the 0.25.
    EXPECT_NEAR(knob->getValue(), before + 31.0f / 300, 0.002);
    up(35, -46);
}

TEST_F(Controls, ResetClickBracketsTwiceAndTellsTheValueOnce)
{
    auto* knob = add(new CAnimKnob(CRect(10, 10, 60, 60), &log, 5, knobStrip()));
    knob->setValue(0.9f);
    EXPECT_EQ(down(35, 35, kLButton | kControl), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    // The log was not cleared after setValue(0.9f), so this also shows that setting a value from
    // code tells the listener nothing.
    EXPECT_EQ(log.lines, (Lines{"beginEdit", "beginEdit", "valueChanged 0.500000", "endEdit", "endEdit"}));
    EXPECT_EQ(editor.edits, (Lines{"begin 5", "begin 5", "end 5", "end 5"}));
    log.lines.clear();
    down(35, 35, kLButton | kControl | kShift);
    // Shift added to control is no longer the reset gesture, so its event sequence must differ.
    // The value stays at the 0.5 left by the first click.
    EXPECT_NE(log.lines, (Lines{"beginEdit", "beginEdit", "valueChanged 0.500000", "endEdit", "endEdit"}));
    EXPECT_FLOAT_EQ(knob->getValue(), 0.5f);
}

TEST_F(Controls, KnobWheelAndKeysStepAsOneEdit)
{
    auto* knob = add(new CAnimKnob(CRect(10, 10, 60, 60), &log, 1, knobStrip()));
    // The second argument is the axis, with 1 for vertical, and a result of 1 means handled. One
    // notch adds 0.1, and with shift a tenth of that.
    EXPECT_EQ(frame->onWheel(CPoint(35, 35), 1, 1.0f, 0), 1);
    EXPECT_NEAR(knob->getValue(), 0.1f, 1e-6);
    EXPECT_EQ(log.lines, (Lines{"beginEdit", "valueChanged 0.100000", "endEdit"}));
    frame->onWheel(CPoint(35, 35), 1, 1.0f, kShift);
    EXPECT_NEAR(knob->getValue(), 0.11f, 1e-6);
    EXPECT_EQ(frame->onWheel(CPoint(35, 35), 0, -1.0f, 0), 0) << "a horizontal notch is not the knob's";
    EXPECT_NEAR(knob->getValue(), 0.11f, 1e-6);

    // Keys reach the view under the pointer.
    move(35, 35, 0);
    EXPECT_EQ(key(12), 1);
    EXPECT_NEAR(knob->getValue(), 0.21f, 1e-6);
    // Code 14 steps down where 12 steps up, and the modifier makes it the fine step: 0.21 - 0.01 =
    // 0.2.
    EXPECT_EQ(key(14, 1), 1);
    EXPECT_NEAR(knob->getValue(), 0.2f, 1e-6);

    knob->setSteps(4);
    // Four steps lie 0.25 apart, and 0.375 is exactly halfway between 0.25 and 0.5. Binary floats
    // hold it exactly, so this is a true tie and not a rounding accident.
    knob->setValueDirect(0.375f);
    knob->bounceValue();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.25f) << "a tie goes down";
}

TEST_F(Controls, FilmStripShowsTheFrameOfTheValue)
{
    auto* knob = add(new CAnimKnob(CRect(10, 10, 60, 60), &log, 1, knobStrip()));
    // Nobody passed a frame count: the strip's height of 31 * 50 = 1550 divided by the view's
    // height of 50 gives 31.
    EXPECT_EQ(knob->getSubPixmaps(), 31);
    // The index is the value times 30, cut off and not rounded: 0.999 * 30 = 29.97 shows frame 29,
    // grey 232. Only a full 1.0 reaches frame 30.
    const std::pair<float, int> cases[] = {{0.0f, 0}, {0.5f, 120}, {1.0f, 240}, {0.999f, 232}};
    for (auto [value, expected] : cases) {
        knob->setValue(value);
        repaintAll();
        EXPECT_EQ(pixel(35, 35), grey(expected)) << value;
        // This point lies near the bottom left corner, where a wrong strip offset would let the
        // neighbouring frame show.
        EXPECT_EQ(pixel(11, 58), grey(expected)) << "the whole view shows one frame";
    }
    knob->setInverseBitmap(true);
    knob->setValue(1.0f);
    repaintAll();
    EXPECT_EQ(pixel(35, 35), grey(0));
}

// --- slider and digit knob -------------------------------------------------------------

class SliderFixture : public Controls {
public:
    // A 20x200 vertical track with a 20x20 handle: 180 px of travel.
    CSlider* vertical(int style = kSliderMinBottom)
    {
        // Handle and track get plain, different colours, so one pixel tells which of the two was
        // drawn there.
        CBitmap* handle = bitmap(writeStrip("handle", 20, 20, 1, [](int) { return CColor{255, 0, 0, 255}; }));
        CBitmap* track = bitmap(writeStrip("track", 20, 200, 1, [](int) { return CColor{0, 0, 255, 255}; }));
        return add(new CVerticalSlider(CRect(100, 50, 120, 250), &log, 3, CPoint(0, 0), 200, handle, track, CPoint(), style));
    }
};

TEST_F(SliderFixture, VerticalMinBottomDrawsAndDragsZeroAtTheBottom)
{
    CSlider* s = vertical();
    s->setValue(0.0f);
    // At zero the 20 px handle sits in the last 20 px of the track, 230 to 250. At one it would
    // sit at 50 to 70.
    EXPECT_EQ(s->handleRect(), CRect(100, 230, 120, 250));
    repaintAll();
    EXPECT_EQ(pixel(110, 240), (CColor{255, 0, 0, 255}));
    EXPECT_EQ(pixel(110, 60), (CColor{0, 0, 255, 255}));
    s->setValue(0.5f);
    // A free click puts the handle's middle, less one pixel, under the pointer.
    down(110, 100);
    const CRect h = s->handleRect();
    EXPECT_NEAR((h.top + h.bottom) / 2 - 1, 100, 0.5);
    // The handle's middle can only lie between 60 and 240. Pointer positions 249 and 41 ask for
    // 250 and 42, so both ends clamp.
    move(110, 249);
    EXPECT_FLOAT_EQ(s->getValue(), 0.0f);
    move(110, 41);
    EXPECT_FLOAT_EQ(s->getValue(), 1.0f);
    up(110, 41);
}

TEST_F(SliderFixture, ShiftDragMovesATenthAndRangesMapEndToEnd)
{
    CSlider* s = vertical();
    // The pointer at 149 puts the handle's middle at 150 and its top at 140, so the value is (230
    // - 140) / 180 = 0.5.
    down(110, 149); // middle: 0.5 (rounded in single precision)
    const float anchor = s->getValue();
    EXPECT_NEAR(anchor, 0.5f, 0.01);
    move(110, 149 - 90, kLButton | kShift); // half the travel up
    // 90 px is half of the 180 px of travel, and a tenth of that half is 0.05.
    EXPECT_NEAR(s->getValue(), anchor + 0.05f, 0.002);
    up(110, 59);

    s->setMin(-1);
    s->setMax(1);
    // The drag ends at y = 240, just past the lower end of the travel. The next one ends at y = 0,
    // far beyond the upper end.
    drag(110, 149, 0, 200 - 149 + 40);
    EXPECT_FLOAT_EQ(s->getValue(), -1.0f);
    drag(110, 149, 0, -149);
    EXPECT_FLOAT_EQ(s->getValue(), 1.0f);
    s->setValue(-1.0f);
    EXPECT_EQ(s->handleRect().bottom, 250) << "the range's minimum draws at the bottom";
}

class DigitFixture : public Controls {
public:
    // Digit d is a solid colour of its own: red 20 d, green 255 - 20 d.
    static CColor digitColour(int d) { return CColor{std::uint8_t(20 * d), std::uint8_t(255 - 20 * d), 60, 255}; }
    CSpecialDigitKnob* digits(bool leadingZeros, int min = 0, int max = 99, int granularity = 1)
    {
        CBitmap* strip = bitmap(writeStrip("digits", 10, 20, 10, digitColour));
        CBitmap* plus = bitmap(writeStrip("plus", 8, 20, 1, [](int) { return CColor{255, 255, 0, 255}; }));
        CBitmap* minus = bitmap(writeStrip("minus", 8, 20, 1, [](int) { return CColor{0, 255, 255, 255}; }));
        // Three digits of 10 by 20 px are set against the right edge at 250, so their slots start
        // at 220, 230 and 240. The pixel positions in the drawing test follow from this.
        auto* k = add(new CSpecialDigitKnob(CRect(200, 100, 250, 120), &log, 4, 0, 3, 10, 20, min, max, granularity,
                                            leadingZeros, 2, strip, plus, minus));
        // Gives the control the same range as its digits, so its value is the number shown. A
        // range of 0 to 1 over other digit limits is the normalised mode instead.
        k->setMax(max);
        k->setMin(min);
        return k;
    }
};

TEST_F(DigitFixture, DrawsDigitsSignAndLeadingZeros)
{
    const CColor white{250, 250, 250, 255};
    // A shade that no digit or sign uses, so a pixel of it proves that nothing was drawn there.
    frame->setBackgroundColor(white);
    CSpecialDigitKnob* k = digits(false, -99, 99);
    k->setValue(7);
    repaintAll();
    EXPECT_EQ(pixel(245, 110), digitColour(7));
    // The sign image is 8 px wide and ends where the digit begins, at 240, so it covers 232 to
    // 240.
    EXPECT_EQ(pixel(236, 110), (CColor{255, 255, 0, 255})) << "the plus sign right before the digit";
    EXPECT_EQ(pixel(229, 110), white) << "no leading zero";
    frame->removeView(k);

    k = digits(true);
    k->setValue(7);
    repaintAll();
    EXPECT_EQ(pixel(225, 110), digitColour(0));
    EXPECT_EQ(pixel(235, 110), digitColour(0));
    EXPECT_EQ(pixel(245, 110), digitColour(7));
    frame->removeView(k);

    k = digits(false, -99, 99);
    k->setValue(-12);
    repaintAll();
    // Two digits fill the slots at 230 and 240, which pushes the sign one slot further left than
    // for a single digit.
    EXPECT_EQ(pixel(236, 110), digitColour(1));
    EXPECT_EQ(pixel(246, 110), digitColour(2));
    EXPECT_EQ(pixel(226, 110), (CColor{0, 255, 255, 255})) << "minus left of the digits";
    // The value is rounded before the sign is chosen. The pixel checked below is where a plus
    // would stand next to a single digit.
    k->setValue(0.4f);
    repaintAll();
    EXPECT_EQ(pixel(236, 110), white) << "0.4 shows 0 without a sign";
}

TEST_F(DigitFixture, DragStepsByGranularityAndSwitchesToNormalised)
{
    CSpecialDigitKnob* k = digits(false);
    // 100 px aims at a fifth of the range, 99 / 5 = 19.8. Counting up from 0 in steps of 1 stops
    // at 19, since 20 would pass the target.
    drag(225, 110, 0, -100);
    EXPECT_FLOAT_EQ(k->getValue(), 19.0f) << "target 19.8, stepping stays below";
    EXPECT_EQ(log.lines.front(), "beginEdit");
    EXPECT_EQ(log.lines.back(), "endEdit");

    CBitmap* strip = bitmap(writeStrip("digits", 10, 20, 10, digitColour));
    auto* n = add(new CSpecialDigitKnob(CRect(300, 100, 350, 120), &log, 5, 0, 3, 10, 20, -50, 50, 1, false, 2, strip));
    n->setMin(0);
    n->setMax(1);
    EXPECT_TRUE(n->isNormalized());
    EXPECT_FLOAT_EQ(n->getDefaultValue(), 0.5f);
}

// --- buttons and splash -----------------------------------------------------------------

TEST_F(Controls, OnOffButtonTogglesQuietlyWithStyleTwo)
{
    CBitmap* strip = bitmap(writeStrip("onoff", 40, 20, 2, [](int k) { return k ? CColor{0, 255, 0, 255} : CColor{255, 0, 0, 255}; }));
    auto* b = add(new COnOffButton(CRect(10, 100, 50, 120), &log, 9, strip, 0));
    // The press does the whole toggle, including both edit brackets, so no release is sent in this
    // test.
    EXPECT_EQ(down(20, 110), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_FLOAT_EQ(b->getValue(), 1.0f);
    EXPECT_EQ(log.lines, (Lines{"beginEdit", "valueChanged 1.000000", "endEdit"}));
    EXPECT_EQ(pixel(20, 110), (CColor{0, 255, 0, 255}));

    log.lines.clear();
    move(20, 110, 0);
    // The key counts as handled even though the button is already on and nothing is reported.
    EXPECT_EQ(key(12), 1);
    EXPECT_FLOAT_EQ(b->getValue(), 1.0f);
    EXPECT_TRUE(log.lines.empty()) << "Up on an on button changes nothing";
    EXPECT_EQ(down(20, 110, kRButton), kMouseEventNotHandled);

    b->setValue(0.5f);
    EXPECT_EQ(pixel(20, 110), (CColor{255, 0, 0, 255})) << "a tie draws as off";
    down(20, 110);
    // From 0.5 a click goes to 0, not 1, although the button is drawn as off at that value.
    EXPECT_FLOAT_EQ(b->getValue(), 0.0f);

    // With this style the button still toggles, but it sends neither a value nor edit brackets.
    b->setStyle(2);
    log.lines.clear();
    down(20, 110);
    EXPECT_FLOAT_EQ(b->getValue(), 1.0f);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(Controls, KickButtonReportsOneThenZeroOnlyWhenReleasedInside)
{
    CBitmap* strip = bitmap(writeStrip("kick", 40, 20, 2, [](int k) { return k ? CColor{0, 0, 255, 255} : CColor{255, 255, 0, 255}; }));
    auto* b = add(new CKickButton(CRect(10, 150, 50, 170), &log, 2, 20.0, strip));
    down(20, 160);
    EXPECT_EQ(pixel(20, 160), (CColor{0, 0, 255, 255})) << "pressed inside: the lower half";
    up(20, 160);
    // The press only opens the edit and changes the picture; 1 and then 0 go out on release, so
    // the listener sees a short pulse and the button ends at 0.
    EXPECT_EQ(log.lines, (Lines{"beginEdit", "valueChanged 1.000000", "valueChanged 0.000000", "endEdit"}));
    EXPECT_EQ(pixel(20, 160), (CColor{255, 255, 0, 255}));

    log.lines.clear();
    down(20, 160);
    // Leaving the button with the mouse held takes the value back to 0, so the release outside has
    // no 1 to report.
    move(200, 300);
    EXPECT_FLOAT_EQ(b->getValue(), 0.0f);
    up(200, 300);
    EXPECT_EQ(log.lines, (Lines{"beginEdit", "valueChanged 0.000000", "endEdit"}));
}

TEST_F(Controls, SplashShowsAndHidesItsViewOnce)
{
    CBitmap* image = bitmap(writeStrip("splash", 100, 80, 1, [](int) { return CColor{200, 0, 200, 255}; }));
    auto* splash = add(new CSplashScreen(CRect(400, 10, 420, 30), &log, 8, image, CRect(300, 200, 400, 280)));
    EXPECT_EQ(down(410, 20, kRButton), kMouseEventNotHandled);
    EXPECT_FALSE(frame->getModalView());
    down(410, 20);
    ASSERT_EQ(frame->getModalView(), splash->getSplashView());
    EXPECT_EQ(pixel(350, 240), (CColor{200, 0, 200, 255}));
    // Cleared after opening, so the check below sees only what closing reports. The click goes to
    // the shown view, and its release must not add a second report.
    log.lines.clear();
    down(350, 240);
    up(350, 240);
    EXPECT_FALSE(frame->getModalView());
    EXPECT_EQ(log.lines, (Lines{"valueChanged 0.000000"}));

    // A splash screen taken away while shown takes its view along.
    down(410, 20);
    ASSERT_TRUE(frame->getModalView());
    frame->removeView(splash);
    EXPECT_FALSE(frame->getModalView());
    // Clicks where the view used to be: a frame that still pointed to it would run into a removed
    // view here.
    down(350, 240);
}

// --- displays ---------------------------------------------------------------------------

TEST_F(Controls, ParamDisplayDrawsItsStylesAndHoverColour)
{
    // The frame's 1 px stroke on the edge darkens the corner; without it the corner
    // is the back colour, or the frame's grey outside a rounded box.
    enum Corner { Framed, Back, Outside };
    struct Case {
        const char* name;
        std::int32_t style;
        bool transparent;
        Corner corner;
        CColor inside;
    };
    // These names hide the helper function grey for the rest of this test, where grey is the
    // frame's background colour.
    const CColor black{0, 0, 0, 255}, grey{240, 240, 240, 255}, blue{0, 0, 255, 255};
    const Case cases[] = {
        {"default: frame", 0, false, Framed, blue},
        {"no frame", 0x4000, false, Back, blue},
        {"rounded: corner outside", 0x10000, false, Outside, blue},
        {"transparent: text only", 0, true, Outside, grey},
    };
    frame->setBackgroundColor(grey);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* d = add(new CParamDisplay(CRect(10, 10, 110, 40), nullptr, c.style));
        d->setBackColor(blue);
        d->setFrameColor(black);
        d->setTransparency(c.transparent);
        repaintAll();
        const CColor corner = pixel(10, 10);
        // The stroke is smoothed, so its exact shade on the edge is not fixed. It is enough that
        // black has pulled the blue clearly below 255.
        if (c.corner == Framed)
            EXPECT_LT(corner.blue, 200);
        else
            EXPECT_TRUE(near(corner, c.corner == Back ? blue : grey));
        EXPECT_TRUE(near(pixel(14, 25), c.inside));
        frame->removeView(d);
    }

    // Inset edge: left and top in the back colour, right and bottom in the frame colour.
    auto* d = add(new CParamDisplay(CRect(10, 10, 110, 40), nullptr, 0x80 | 0x100));
    d->setBackColor(CColor{255, 0, 0, 255});
    d->setFrameColor(CColor{0, 255, 0, 255});
    repaintAll();
    EXPECT_GT(pixel(108, 25).green, 100);
    EXPECT_GT(pixel(10, 25).red, 100);

    d->setHighlightLightness(0.1);
    d->setBackColor(blue);
    // Pure blue has an HSL lightness of 0.5. Adding 0.1 gives 0.6, which at full saturation means
    // 0.2 for red and green: 0.2 * 255 = 51.
    EXPECT_TRUE(near(d->getHoverBackColor(), CColor{51, 51, 255, 255}));
    d->setHoverBackColor(CColor{1, 2, 3, 255});
    EXPECT_EQ(d->getHoverBackColor(), (CColor{1, 2, 3, 255}));
    d->setBackColor(blue);
    EXPECT_TRUE(near(d->getHoverBackColor(), CColor{51, 51, 255, 255})) << "a normal setter resets the hover colour";
    // There is no repaintAll after this move, so the display must ask for its own redraw when the
    // pointer enters.
    move(50, 25, 0);
    EXPECT_TRUE(near(pixel(14, 25), CColor{51, 51, 255, 255}));

    // The largest float prints 42 characters.
    d->setValue(3.4e38f);
    repaintAll();
    EXPECT_TRUE(near(pixel(14, 25), CColor{51, 51, 255, 255}));
}

TEST_F(Controls, LabelTellsItsListenerOrOpensItsLinkAndSkipsRedundantTexts)
{
    auto* label = add(new CTextLabel(CRect(10, 300, 110, 320), nullptr));
    // Leaves the label clean, so that isDirty below speaks for setText alone.
    frame->idle();
    frame->paintDirtyRects();
    label->setText(nullptr);
    EXPECT_FALSE(label->isDirty()) << "no text before, none after";
    label->setText("a");
    EXPECT_TRUE(label->isDirty());
    label->setText("a");
    EXPECT_STREQ(label->getText(), "a");

    label->setListener(&log);
    // The label now has both a listener and a link. The click reaches the listener, which is what
    // the log shows.
    label->setURL("https://example.org/x");
    EXPECT_EQ(down(20, 310), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(log.lines, (Lines{"valueChanged 0.000000"}));
    label->setListener(nullptr);
    label->setURL("");
    EXPECT_EQ(down(20, 310), kMouseEventNotHandled);
}

// --- scrollbar --------------------------------------------------------------------------

TEST_F(Controls, ScrollbarPagesWheelsAndClampsItsDrag)
{
    auto* bar = add(new CScrollbar(CRect(550, 0, 570, 200), &log, 1, CScrollbar::kVertical, CRect(0, 0, 20, 400)));
    // The scroller's share of the bar is the visible share of the content: 200 * 200 / 400 = 100.
    EXPECT_DOUBLE_EQ(bar->getScrollerLength(), 100.0);
    // The scroller covers 0 to 100 at value 0, so this press lands beside it and pages instead of
    // dragging.
    down(560, 150);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.5f) << "one page: scroller length / area length";
    ASSERT_TRUE(bar->getRepeatTimer());
    EXPECT_EQ(bar->getRepeatTimer()->getInterval(), 250);
    // Fires the timer by hand, which checks the change from the long first delay to the short
    // repeat without waiting.
    bar->notify(bar->getRepeatTimer(), CVSTGUITimer::timerFiredMessage);
    EXPECT_EQ(bar->getRepeatTimer()->getInterval(), 80);
    up(560, 150);
    EXPECT_FALSE(bar->getRepeatTimer());

    bar->setValue(0.5f);
    frame->onWheel(CPoint(560, 50), 1, 1.0f, 0);
    // A positive notch scrolls back, by 0.05, and with shift by a tenth of that.
    EXPECT_NEAR(bar->getValue(), 0.45f, 1e-6);
    frame->onWheel(CPoint(560, 50), 1, 1.0f, kShift);
    EXPECT_NEAR(bar->getValue(), 0.445f, 1e-6);

    bar->setValue(0.0f);
    log.lines.clear();
    // This press lands on the scroller itself, so the moves drag it. In each direction the second
    // move goes further out, with the value already at its limit.
    down(560, 50);
    move(560, 400);
    move(560, 500);
    EXPECT_FLOAT_EQ(bar->getValue(), 1.0f);
    move(560, -300);
    move(560, -400);
    EXPECT_FLOAT_EQ(bar->getValue(), 0.0f);
    up(560, -400);
    EXPECT_EQ(log.lines, (Lines{"valueChanged 1.000000", "valueChanged 0.000000"})) << "no report once clamped";

    // The content is now as long as the bar, so there is nothing to scroll and no scroller. The
    // press is still taken, and does not fall through to what lies behind.
    bar->setScrollSize(CRect(0, 0, 20, 200));
    EXPECT_EQ(bar->getScrollerLength(), 0.0);
    EXPECT_EQ(down(560, 50), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
}

TEST_F(Controls, ScrollbarRepeatsFromTheFrameTick)
{
    auto* bar = add(new CScrollbar(CRect(550, 0, 570, 200), &log, 1, CScrollbar::kVertical, CRect(0, 0, 20, 2000)));
    // The scroller is 200 * 200 / 2000 = 20 px long, so a page is 20 / 200 = 0.1. Pressing near
    // the far end leaves room for several pages before the scroller reaches the pointer.
    down(560, 190);
    const float first = bar->getValue();
    EXPECT_NEAR(first, 0.1f, 1e-6);
    // 250 ms, then every 80 ms: three further pages take at least 410 ms. A loaded
    // machine may take longer, never less.
    const auto start = std::chrono::steady_clock::now();
    // Two repeats give about 0.2 and three about 0.3, so 0.25 waits for the third without
    // depending on float rounding. The 30 seconds end the loop if the timer never fires.
    while (bar->getValue() < first + 0.25f && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
        // The paint pass is all this loop gives the frame, so it is what drives the repeat timer.
        frame->paintDirtyRects();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    up(560, 190);
    EXPECT_GE(bar->getValue(), first + 0.25f);
    EXPECT_LE(bar->getValue(), first + 0.45f);
    // The timer started in down, slightly before the clock was read, hence 400 and not the full
    // 410.
    EXPECT_GE(took, std::chrono::milliseconds(400)) << "repeats came early";
}

// --- container and learn mode -------------------------------------------------------------

TEST_F(Controls, ModifierClickAndLearnModeReachTheListenerFirst)
{
    auto* knob = add(new CAnimKnob(CRect(10, 10, 60, 60), &log, 1, knobStrip()));
    log.consumeModifierClicks = 1;
    EXPECT_EQ(down(35, 35, kLButton | kShift), kMouseEventHandled);
    move(35, 0, kLButton | kShift);
    // 18 is the value of kLButton | kShift, the buttons passed to down. There is no beginEdit, so
    // the following move has no drag to continue.
    EXPECT_EQ(log.lines, (Lines{"modifierClicked 18"})) << "the knob sees nothing";
    log.consumeModifierClicks = 0;
    log.lines.clear();

    frame->setMouseMode(1);
    knob->setLearnable(true);
    down(35, 35);
    move(35, 0);
    up(35, 0);
    // The move and the release are swallowed as well: selecting a control for learning must
    // neither open nor close an edit, nor change its value.
    EXPECT_EQ(log.lines, (Lines{"learnSelect"}));
    EXPECT_TRUE(knob->isLearnSelected());
    EXPECT_FLOAT_EQ(knob->getValue(), 0.0f);

    log.lines.clear();
    knob->setLearnAssigned(true);
    down(35, 35);
    up(35, 35);
    EXPECT_EQ(log.lines, (Lines{"endEdit"})) << "an assigned control is not selected; its release is ordinary";
}

// --- degenerate settings --------------------------------------------------------------------

TEST_F(Controls, DegenerateSettingsNeitherHangNorReportNonFiniteValues)
{
    struct Case {
        const char* name;
        // Each control is built only when its case runs, so the cases can share one place in the
        // frame. The lambdas capture nothing and reach the log and the bitmaps through the fixture
        // they are given.
        std::function<CControl*(Controls&)> make;
        double dx, dy;
    };
    const Case cases[] = {
        {"strip of height 0",
         [](Controls& t) { return t.add(new CAnimKnob(CRect(10, 10, 60, 10), &t.log, 1, t.knobStrip())); }, 0, -100},
        {"image height 0",
         [](Controls& t) { return t.add(new CAnimKnob(CRect(10, 10, 60, 60), &t.log, 1, 31, 0, t.knobStrip())); }, 0, -100},
        {"vmin = vmax",
         [](Controls& t) {
             // Equal limits leave a range of width zero, which a drag or a frame lookup could end
             // up dividing by.
             auto* k = t.add(new CAnimKnob(CRect(10, 10, 60, 60), &t.log, 1, t.knobStrip()));
             k->setMin(0.5);
             k->setMax(0.5);
             return k;
         },
         0, -100},
        {"setSteps(0)",
         [](Controls& t) {
             auto* k = t.add(new CAnimKnob(CRect(10, 10, 60, 60), &t.log, 1, t.knobStrip()));
             k->setSteps(0);
             return k;
         },
         0, -100},
        {"slider without travel",
         [](Controls& t) { return t.add(new CHorizontalSlider(CRect(10, 10, 60, 60), &t.log, 1, CPoint(), 1, nullptr, nullptr)); },
         30, 0},
        {"granularity -1",
         [](Controls& t) {
             // A negative step moves away from an upward target, so a loop that steps until it
             // gets there would not end.
             return t.add(new CSpecialDigitKnob(CRect(10, 10, 60, 60), &t.log, 1, 0, 3, 10, 20, 0, 99, -1, false, 2, nullptr));
         },
         0, -1000},
        {"granularity 1e-9 (as a normalised range)",
         [](Controls& t) {
             // One unit in a billion becomes a step of 1e-9 on a range of 0 to 1. Near 0.5 a float
             // cannot take in so small a step, so adding it repeatedly would stand still forever.
             auto* k = t.add(new CSpecialDigitKnob(CRect(10, 10, 60, 60), &t.log, 1, 0, 3, 10, 20, 0, 1000000000, 1, false, 2, nullptr));
             k->setMax(1);
             k->setMin(0);
             return k;
         },
         0, -1000},
        {"empty digit range in normalised mode",
         [](Controls& t) {
             // Both digit limits are 5, so no scale from 0 to 1 can be laid over them, and the
             // knob must refuse the normalised mode.
             auto* k = t.add(new CSpecialDigitKnob(CRect(10, 10, 60, 60), &t.log, 1, 0, 3, 10, 20, 5, 5, 1, false, 2, nullptr));
             k->setMax(1);
             k->setMin(0);
             EXPECT_FALSE(k->isNormalized());
             return k;
         },
         0, -1000},
        {"scrollbar inset beyond its length",
         [](Controls& t) {
             // The bar is 50 px long, and an inset of 40 at both ends would take 80, leaving a
             // negative length.
             return t.add(new CScrollbar(CRect(10, 10, 30, 60), &t.log, 1, CScrollbar::kVertical, CRect(0, 0, 20, 400),
                                         CColor{1, 1, 1, 255}, 40));
         },
         0, 30},
        {"scroller filling its area",
         [](Controls& t) {
             return t.add(new CScrollbar(CRect(10, 10, 30, 60), &t.log, 1, CScrollbar::kVertical, CRect(0, 0, 20, 60),
                                         CColor{1, 1, 1, 255}, 5));
         },
         0, 30},
        {"NaN value",
         [](Controls& t) {
             auto* k = t.add(new CAnimKnob(CRect(10, 10, 60, 60), &t.log, 1, t.knobStrip()));
             // Every ordering comparison with NaN is false, so a plain clamp to the limits would
             // let it through.
             k->setValue(std::nanf(""));
             return k;
         },
         0, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock starts before the control is built, so a hang in a constructor or a setter
        // counts too.
        const auto start = std::chrono::steady_clock::now();
        CControl* control = c.make(*this);
        repaintAll();
        drag(20, 20, c.dx, c.dy);
        frame->onWheel(CPoint(20, 20), 1, 1.0f, 0);
        repaintAll();
        EXPECT_TRUE(std::isfinite(control->getValue()));
        // The count is not reset between cases, so once one case fails here the later ones fail as
        // well. The first trace in the output names the cause.
        EXPECT_EQ(log.nonFinite, 0);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "a hang guard, not a speed test";
        frame->removeView(control);
        // The shared cairo context still draws.
        auto* probe = add(new CParamDisplay(CRect(200, 200, 220, 220), nullptr, 0x4000));
        // A cairo context that has run into an error ignores all later drawing. This plain box,
        // away from the tested controls, would then not appear.
        probe->setBackColor(CColor{0, 200, 0, 255});
        repaintAll();
        EXPECT_TRUE(near(pixel(210, 210), CColor{0, 200, 0, 255}));
        frame->removeView(probe);
    }
}

} // namespace
