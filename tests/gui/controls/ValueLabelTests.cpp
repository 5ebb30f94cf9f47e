// Numeric edits, value labels and drag labels on an off-screen frame: value texts,
// typed numbers through the format's inverse, drags, wheel, keys and the edit circle.
#include "GuiTestSupport.h"

#include "CDragLabel.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "CTextLabel2.h"
#include "OffscreenPlatformFrame.h"
#include "STBTextEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Values are kept in order and edit brackets are counted separately, so a test can tell a change
// made within a drag from one made without.
struct Listener : CControlListener {
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
    std::vector<float> values;
    int begins = 0, ends = 0;
};

class OnFrame : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    void TearDown() override { frame->dropReference(); }

    // Sends characters with no virtual key, while key() sends a virtual key with no character.
    // Both go through the frame to whichever view has the focus.
    void type(const std::u32string& text, std::uint32_t mods = 0)
    {
        for (char32_t c : text) {
            CKeyCode k{static_cast<std::int64_t>(c), 0, mods};
            frame->onKeyDown(k);
        }
    }
    void key(std::int32_t virt, std::uint32_t mods = 0)
    {
        CKeyCode k{0, virt, mods};
        frame->onKeyDown(k);
    }
    // Replaces the editing view's text and presses Return.
    void enter(const std::u32string& text)
    {
        type(U"\x01", 8); // control+a
        key(22);       // delete
        type(text);
        key(4);
    }

    CFrame* frame = nullptr;
    Listener listener;
};

using NumEdits = OnFrame;

TEST_F(NumEdits, ShowsTheScaledValueAndReadsTypedNumbersBack)
{
    // The factor 100 shows 0.25 as "25.0", and a typed number is divided by it again: 50 becomes
    // 0.5.
    auto* edit = new CNumEdit(CRect(10, 10, 110, 30), &listener, 3, "%.1f", nullptr, 100, 0);
    frame->addView(edit);
    edit->setValue(0.25f);
    EXPECT_STREQ(edit->getTextBuffer(), "25.0");
    edit->takeFocus();
    ASSERT_NE(edit->getEditView(), nullptr);
    EXPECT_EQ(edit->getEditView()->text(), "25.0");
    enter(U"50");
    EXPECT_EQ(edit->getValue(), 0.5f);
    EXPECT_DOUBLE_EQ(edit->getDoubleValue(), 0.5);
    EXPECT_STREQ(edit->getTextBuffer(), "50.0");
    // Only the typed value is listed. The setValue(0.25f) above did not tell the listener.
    EXPECT_EQ(listener.values, std::vector<float>{0.5f});

    struct {
        const char32_t* typed;
        const char* why;
    } refused[] = {{U"12abc", "trailing characters"}, {U"", "empty"}, {U"abc", "no number"}, {U"nan", "not finite"}};
    // A refused entry must restore the old text as well as keep the value. "nan" needs its own
    // check, because it can be parsed as a number and still is not finite.
    for (const auto& r : refused) {
        edit->takeFocus();
        enter(r.typed);
        EXPECT_EQ(edit->getValue(), 0.5f) << r.why;
        EXPECT_STREQ(edit->getTextBuffer(), "50.0") << r.why;
    }
    edit->takeFocus();
    // 250 / 100 is 2.5, which is clamped to 1, and the text is then rebuilt from the clamped
    // value.
    enter(U"250");
    EXPECT_EQ(edit->getValue(), 1.0f) << "clamped into the range";
    EXPECT_STREQ(edit->getTextBuffer(), "100.0");
    edit->takeFocus();
    key(4);
    // The two entries are 0.5 and 1.0. The four refused inputs told nothing either.
    EXPECT_EQ(listener.values.size(), 2u) << "closing unchanged tells nothing";
}

// The editor opens without the padding and unit of the format, so that what the user finds there
// can be read back as a number. Decimals stay, as in "0.50".
TEST_F(NumEdits, OpensOnTheBareNumber)
{
    struct {
        const char* format;
        double factor;
        float value;
        const char* shown;
        const char* opened;
    } rows[] = {
        {"%3.f dB", 1, -6, " -6 dB", "-6"},
        {"%3.f%%", 100, 0.5f, " 50%", "50"},
        {"%.2f", 1, 0.5f, "0.50", "0.50"},
    };
    for (const auto& r : rows) {
        auto* edit = new CNumEdit(CRect(10, 10, 110, 30), nullptr, 0, r.format, nullptr, r.factor, 0);
        // Lowers the minimum so that the row with -6 is not clamped.
        edit->setMin(-100);
        frame->addView(edit);
        edit->setValue(r.value);
        EXPECT_STREQ(edit->getTextBuffer(), r.shown);
        edit->takeFocus();
        ASSERT_NE(edit->getEditView(), nullptr);
        EXPECT_EQ(edit->getEditView()->text(), r.opened) << r.format;
        EXPECT_STREQ(edit->getTextBuffer(), r.shown) << "the view keeps its text behind the editor";
        key(6);
        frame->removeView(edit);
    }
}

TEST(NumEdit, FormatsFactorsAndDoubles)
{
    CNumEdit none(CRect(0, 0, 50, 20), nullptr, 0, "", nullptr, 1, 0);
    none.setValue(0.5f);
    EXPECT_STREQ(none.getTextBuffer(), "") << "no format, no text";
    // A "%s" would make the formatter read a number as a text pointer, so such a format has to be
    // turned away before use. The result is an empty text.
    CNumEdit refused(CRect(0, 0, 50, 20), nullptr, 0, "%s", nullptr, 1, 0);
    refused.setValue(0.5f);
    EXPECT_STREQ(refused.getTextBuffer(), "");

    // The offset is added before the factor is applied: the value is clamped from 20 to 10 and
    // shows (10 + 1) * 2 = 22. The way back is 7 / 2 - 1 = 2.5, and 5 / 2 - 1 = 1.5.
    CNumEdit edit(CRect(0, 0, 50, 20), nullptr, 0, "%.3f", nullptr, 2, 1);
    edit.setMax(10);
    edit.setDoubleValue(20);
    EXPECT_DOUBLE_EQ(edit.getDoubleValue(), 10);
    EXPECT_STREQ(edit.getTextBuffer(), "22.000");
    edit.setDisplayedDouble(7);
    EXPECT_DOUBLE_EQ(edit.getDoubleValue(), 2.5);
    edit.setDisplayedValue(5);
    EXPECT_EQ(edit.getValue(), 1.5f);

    // Dividing by a factor of 0 is impossible, so the typed number is taken as it stands and the
    // offset of 3 is not subtracted either. The maximum is raised so that 42 is not clamped.
    CNumEdit flat(CRect(0, 0, 50, 20), nullptr, 0, "%.1f", nullptr, 0, 3);
    flat.setMax(100);
    flat.setDisplayedDouble(42);
    EXPECT_DOUBLE_EQ(flat.getDoubleValue(), 42) << "a factor of 0 leaves the typed number";
    EXPECT_TRUE(flat.isTypeOf("CNumEdit") && flat.isTypeOf("CTextEdit") && flat.isTypeOf("CView"));
}

TEST(TextLabel2, ValueTexts)
{
    // In the pan rows, 0.25 lies halfway between centre and left, hence 50% L. For 0.5, 20 * log10
    // gives -6 dB and 40 * log10 gives -12 dB. In the plain formats the power comes first, 0.5
    // squared times 100 being 25, but a power of 0.5 leaves the value alone. The offset is added
    // before the factor: (0.5 + 1) * 10 = 15. The formats "%s" and "%n" do not fit a number and
    // fall back to a whole number.
    struct {
        const char* format;
        float factor, offset, power, value;
        const char* text;
    } rows[] = {
        {"FORMAT_STEREOPAN", 1, 0, 1, 0.5f, "C"},
        {"FORMAT_STEREOPAN", 1, 0, 1, 0.25f, " 50% L"},
        {"FORMAT_STEREOPAN", 1, 0, 1, 1.0f, "100% R"},
        {"FORMAT_LINEAR2DB_LINEAR", 1, 0, 1, 0.5f, " -6 dB"},
        {"FORMAT_LINEAR2DB_LINEAR", 1, 0, 1, 0.0f, "-oo dB"},
        {"FORMAT_LINEAR2DB_LINEAR", 1, 0, 1, 1.0f, "0 dB"},
        {"FORMAT_LINEAR2DB", 1, 0, 1, 0.5f, "-12 dB"},
        {"FORMAT_LINEAR2DB_CONCAVE", 1, 0, 1, 0.999999f, "0 dB"},
        {"FORMAT_LINEAR2DB_CONCAVE", 1, 0, 1, 0.005f, "-inf dB"},
        {"FORMAT_FLOAT2MIDI7", 1, 0, 1, 0.5f, "064"},
        {"FORMAT_FLOAT2MIDI14", 1, 0, 1, 1.0f, "16383"},
        {"%.1f", 100, 0, 2, 0.5f, "25.0"},
        {"%.1f", 100, 0, 0.5f, 0.5f, "50.0"},
        {"%.1f", 10, 1, 1, 0.5f, "15.0"},
        {"%s", 1, 0, 1, 3.0f, "3"},
        {"%n", 1, 0, 1, 3.0f, "3"},
    };
    for (const auto& r : rows) {
        CTextLabel2 label(CRect(0, 0, 80, 16), nullptr, r.format, nullptr, 0, r.factor, r.offset, r.power);
        label.setValue(r.value);
        EXPECT_EQ(label.text(), r.text) << r.format << " " << r.value;
    }
}

TEST(TextLabel2, WithoutAFormatShowsTheValueOnceThenASetText)
{
    CTextLabel2 label(CRect(0, 0, 80, 16));
    label.setValue(3.4f);
    EXPECT_EQ(label.text(), "3");
    // Without a format, a value becomes text only while the label has none, so later values do not
    // overwrite it.
    label.setValue(7);
    EXPECT_EQ(label.text(), "3") << "the first text stays";
    label.setText("Hello");
    EXPECT_EQ(label.text(), "Hello");
    EXPECT_EQ(label.getFormatKind(), kLabelFormatPrintf);
    EXPECT_TRUE(label.isTypeOf("CTextLabel2") && label.isTypeOf("CParamDisplay") && label.isTypeOf("CControl"));
    label.setDirty(true);
    EXPECT_TRUE(label.isDirty());
    label.setDirty(false);
    EXPECT_FALSE(label.isDirty());
}

class DragLabels : public OnFrame {
public:
    void SetUp() override
    {
        OnFrame::SetUp();
        label = new CDragLabel(CRect(10, 10, 110, 30), &listener, 5, nullptr, "%.2f", 1, 0, 1);
        frame->addView(label);
    }
    // One press, one move and one release, starting inside the label. The extra buttons are held
    // in all three events. Upward movement is a negative dy and raises the value.
    void drag(double dx, double dy, CMouseButtons extra = 0)
    {
        CPoint p(20, 20);
        frame->onMouseDown(p, kLButton | extra);
        CPoint to(20 + dx, 20 + dy);
        frame->onMouseMoved(to, kLButton | extra);
        frame->onMouseUp(to, kLButton | extra);
    }
    CDragLabel* label = nullptr;
};

TEST_F(DragLabels, HundredPixelsMoveHalfTheRangeOrLessWithShift)
{
    // 200 pixels cover the whole range, so 100 give 0.5. With shift it takes 300 pixels, which is
    // where 0.5 / 1.5 comes from. Moving right counts like moving up.
    drag(0, -100);
    EXPECT_NEAR(label->getValue(), 0.5f, 1e-6);
    // The whole gesture is one edit, however far the value moved.
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    label->setValue(0);
    drag(100, 0, kShift);
    EXPECT_NEAR(label->getValue(), 0.5f / 1.5f, 1e-6);
    label->setValue(0);
    drag(-100, 0);
    EXPECT_EQ(label->getValue(), 0.0f) << "clamped";
}

// Works out the value from successive moves: 60 pixels up give 60 / 200 = 0.3, one pixel right
// adds 1 / 200, and the last three add 3 / 300. If the whole distance were rescaled when shift
// goes down, the value would drop at once.
TEST_F(DragLabels, ShiftMidDragDoesNotJump)
{
    CPoint p(20, 20);
    frame->onMouseDown(p, kLButton);
    CPoint a(20, -40);
    frame->onMouseMoved(a, kLButton);
    EXPECT_NEAR(label->getValue(), 0.3f, 1e-6);
    CPoint b(21, -40);
    frame->onMouseMoved(b, kLButton | kShift);
    EXPECT_NEAR(label->getValue(), 0.305f, 1e-6) << "the switch itself moves at the old rate";
    CPoint c(24, -40);
    frame->onMouseMoved(c, kLButton | kShift);
    EXPECT_NEAR(label->getValue(), 0.305f + 3.0f / 300.0f, 1e-6);
    frame->onMouseUp(c, kLButton | kShift);
}

TEST_F(DragLabels, StepsWheelKeysAndEmptyRanges)
{
    label->setMax(10);
    label->setStep(1);
    // 51 of 200 pixels on a range of 10 is 2.55, which the step of 1 rounds to 3.
    drag(0, -51); // 2.55 units
    EXPECT_EQ(label->getValue(), 3.0f);
    label->setWheelInc(1);
    EXPECT_EQ(label->onWheel(CPoint(20, 20), 1, 1, 0), 1);
    EXPECT_EQ(label->getValue(), 4.0f);
    EXPECT_EQ(label->onWheel(CPoint(20, 20), 0, 1, 0), 0) << "only the vertical axis";
    // The shifted key moves by 0.1 where the plain one moved by 1, and rounding to the step would
    // have undone so small a move. Unhandled keys return -1, whereas an unhandled wheel returns 0.
    CKeyCode up{0, 12, 0}, shiftDown{0, 14, 1}, other{0, 30, 0};
    EXPECT_EQ(label->onKeyDown(up), 1);
    EXPECT_EQ(label->getValue(), 5.0f);
    EXPECT_EQ(label->onKeyDown(shiftDown), 1);
    EXPECT_FLOAT_EQ(label->getValue(), 4.9f) << "keys ignore the step";
    EXPECT_EQ(label->onKeyDown(other), -1);

    // With minimum and maximum equal there is no distance to map pixels onto. The drag must
    // neither move the value nor tell the listener.
    label->setMin(2);
    label->setMax(2);
    label->setValue(2);
    const std::size_t told = listener.values.size();
    drag(0, -100);
    EXPECT_EQ(label->getValue(), 2.0f) << "an empty range ignores drags";
    EXPECT_EQ(listener.values.size(), told);
}

TEST_F(DragLabels, EditCircleOpensOneNumericEdit)
{
    // The text gives way to the circle: it ends at 90, the circle's left edge, and not at the
    // label's own 110.
    label->setEditCircle(CRect(90, 15, 100, 25));
    EXPECT_EQ(label->getTextRect(), CRect(10, 10, 90, 30));
    label->setValue(0.25f);
    CPoint inCircle(95, 20);
    EXPECT_EQ(frame->onMouseDown(inCircle, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    frame->onMouseUp(inCircle, kLButton);
    CNumEdit* edit = label->getNumEdit();
    ASSERT_NE(edit, nullptr);
    // The editor covers the whole label, not just the circle that opened it.
    EXPECT_EQ(edit->getViewSize(), CRect(10, 10, 110, 30));
    EXPECT_EQ(frame->getFocusView(), edit);
    ASSERT_NE(edit->getEditView(), nullptr);
    EXPECT_EQ(edit->getEditView()->text(), "0.25");
    EXPECT_EQ(listener.begins, 0) << "no drag began";
    // Return sends the number back to the label, which tells the listener once, closes the editor
    // and leaves the frame without a focus view.
    enter(U"0.75");
    EXPECT_EQ(label->getNumEdit(), nullptr);
    EXPECT_EQ(label->getValue(), 0.75f);
    EXPECT_EQ(listener.values, std::vector<float>{0.75f});
    EXPECT_EQ(frame->getFocusView(), nullptr);

    frame->onMouseDown(inCircle, kLButton);
    CNumEdit* first = label->getNumEdit();
    ASSERT_NE(first, nullptr);
    first->addReference(); // alive, so the new editor cannot be given its address
    // Goes straight to the label, because the open editor now lies over it in the frame and could
    // take the press.
    label->onMouseDown(inCircle, kLButton);
    ASSERT_NE(label->getNumEdit(), nullptr);
    EXPECT_NE(label->getNumEdit(), first) << "a second click replaces the editor";
    EXPECT_EQ(first->getParentView(), nullptr) << "the first editor left the frame";
    first->dropReference();
    int edits = 0;
    // Counts what is left among the frame's views, so a replaced editor that was forgotten there
    // would show up as 2.
    for (std::size_t i = 0; i < std::size_t(frame->getNbViews()); ++i)
        edits += dynamic_cast<CNumEdit*>(frame->getView(i)) != nullptr;
    EXPECT_EQ(edits, 1);
}

TEST(DragLabel, NamedFormatReachesTheEditorAsItsText)
{
    CDragLabel label(CRect(0, 0, 80, 16), nullptr, 0, nullptr, "FORMAT_STEREOPAN", 1, 0, 1);
    label.setValue(0.5f);
    EXPECT_EQ(label.text(), "C");
    // The label hands over the format's name unresolved, so the editor must cope with a text that
    // has no number placeholder.
    CNumEdit edit(CRect(0, 0, 80, 16), nullptr, 0, label.getFormat(), nullptr, 1, 0);
    edit.setValue(0.5f);
    EXPECT_STREQ(edit.getTextBuffer(), "") << "a name is no printf format; the checked format refuses it";
}

} // namespace
