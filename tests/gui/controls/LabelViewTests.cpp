// Range labels, configuration-set labels, scheme pictures, tab panes and the invisible
// modulation stand-in.
#include "GuiTestSupport.h"

#include "CBitmap.h"
#include "CStaticImage.h"
#include "DummyCControl.h"
#include "TabPane.h"
#include "TextLabels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Each case builds its own label, so no format, range or text carries over from the case before
// it.
TEST(RangeLabel, ShowsTheFirstRangeHoldingTheValueElseTheCheckedFormat)
{
    struct Case {
        const char* format;
        bool ranges;
        float value;
        const char* text;
    } cases[] = {
        {"%.2f", true, 0.5f, "Low"}, // a shared edge goes to the first range in map order
        {"%.2f", true, 0.25f, "Low"},
        {"%.2f", true, 1.0f, "High"},
        {"%.2f", true, 1.5f, "1.50"},
        {"%.2f", true, -0.5f, "-0.50"},
        {"%s", true, 1.5f, ""}, // a format that would read a pointer shows nothing
        {"%f%f", true, 1.5f, ""},
        {"%n", false, 1.5f, ""},
        {"", false, 0.5f, ""},
        {"%.1f dB", false, 3.0f, "3.0 dB"},
        {"%60f", false, 1.0f, nullptr}, // cut to 31 characters
    };
    for (const Case& c : cases) {
        CTextLabel4 label(CRect(0, 0, 50, 16), "start", c.format);
        // The ranges are listed High first on purpose. A map keyed by the pair of edges sorts
        // {0.0, 0.5} ahead of {0.5, 1.0}, so 0.5, which both ranges hold, reads "Low" whatever the
        // order of entry.
        if (c.ranges)
            label.setRanges({{{0.5, 1.0}, "High"}, {{0.0, 0.5}, "Low"}});
        label.setValue(c.value);
        // A null text marks the case that is cut. "%60f" pads the 8 characters of "1.000000" with
        // 52 blanks on the left, so the 31 characters that are kept are all blanks and the digits
        // are lost.
        if (!c.text)
            EXPECT_EQ(std::string(label.getText()), std::string(31, ' '));
        else
            EXPECT_STREQ(label.getText(), c.text) << c.format << " " << c.value;
        EXPECT_EQ(label.getValue(), 0.0f) << "the value itself is not kept";
    }
    // An empty rectangle and a null text must both be accepted by the constructor.
    CTextLabel4 label(CRect(), nullptr, "%.2f");
    EXPECT_TRUE(label.isTypeOf("CTextLabel4"));
    EXPECT_TRUE(label.isTypeOf("CTextLabel"));
}

struct ValueLog : CControlValueListener {
    std::vector<std::string> texts;
    // The cast holds only because this listener is set on CTextLabel3 objects alone. The text is
    // copied at the moment of the call, so the log shows what a listener can already read by then.
    void valueChanged(CControl* c) override { texts.push_back(static_cast<CTextLabel3*>(c)->getText()); }
};

TEST(ConfigurationLabel, TakesTheSetTextThenTellsItsValueListener)
{
    CTextLabel3 label(CRect(0, 0, 50, 16), "before");
    EXPECT_EQ(label.getCommand(), "");
    // Applying a set leaves the text as it was. Only configurationSetText below changes it.
    label.configurationSetApplied(nullptr, "set", "2");
    EXPECT_STREQ(label.getText(), "before");
    ValueLog log;
    label.setValueListener(&log);
    label.configurationSetText(nullptr, "set", "empty");
    EXPECT_STREQ(label.getText(), "empty");
    // One entry reading "empty" proves two things: the new text was stored before the listener was
    // called, and the call came once.
    EXPECT_EQ(log.texts, (std::vector<std::string>{"empty"}));
    EXPECT_TRUE(label.isTypeOf("CTextLabel3"));
    EXPECT_TRUE(label.isTypeOf("CParamDisplay"));
}

TEST(SchemeImage, HoldsOneReferencePerVariantAndShowsTheNamedOne)
{
    // A new bitmap starts with one reference, which belongs to the test. All counts below include
    // it.
    auto* base = new CBitmap();
    auto* dark = new CBitmap();
    {
        CStaticImage image(CRect(0, 0, 20, 20), base);
        // The test's reference plus the one for the background, which the image files under
        // "default".
        EXPECT_EQ(base->getNbReference(), 2);
        // "default" is taken; a second name for the same bitmap holds its own reference.
        image.addImages({{"dark", dark}, {"default", dark}, {"same", base}, {"none", nullptr}});
        EXPECT_EQ(image.getImages().at("default"), base);
        // Only the "dark" entry counts here. The refused "default" entry for the same bitmap must
        // not leave a reference behind, or the bitmap would outlive the image.
        EXPECT_EQ(dark->getNbReference(), 2);
        // The test's own, "default" and "same" make three.
        EXPECT_EQ(base->getNbReference(), 3);

        struct {
            const char* name;
            // The steps run in order on one image. "unknown" clears the background instead of
            // keeping the previous picture, and the two steps after it show that the stored
            // variants are still there.
            CBitmap* shown;
        } steps[] = {{"dark", dark}, {"unknown", nullptr}, {"default", base}, {"dark", dark}};
        for (const auto& step : steps) {
            image.applyImageMap({{"image", step.name}, {"other", "default"}});
            EXPECT_EQ(image.getBackground(), step.shown) << step.name;
        }
        image.applyImageMap({{"other", "default"}});
        EXPECT_EQ(image.getBackground(), dark) << "without an \"image\" entry nothing changes";
        EXPECT_EQ(dark->getNbReference(), 2) << "switching variants counts nothing";

        CPoint at(5, 5);
        // The expected answer comes from a plain CView, not from a constant, so the check follows
        // the base class if its answer changes.
        EXPECT_EQ(image.onMouseDown(at, kLButton), CView(CRect()).onMouseDown(at, kLButton)) << "no link: the view's answer";
    }
    // The image was destroyed at the end of the block above, so what is left is the test's
    // reference, dropped below.
    EXPECT_EQ(base->getNbReference(), 1) << "every variant's reference went with the image";
    EXPECT_EQ(dark->getNbReference(), 1);
    base->dropReference();
    dark->dropReference();
}

TEST(TabPaneView, IsAContainerOfItsFrame)
{
    auto* background = new CBitmap();
    {
        TabPane pane(CRect(0, 0, 10, 10), nullptr, background);
        EXPECT_EQ(pane.getBackground(), background);
        EXPECT_EQ(background->getNbReference(), 2);
        EXPECT_TRUE(pane.isTypeOf("TabPane"));
        EXPECT_TRUE(pane.isTypeOf("CViewContainer"));
        EXPECT_FALSE(pane.isTypeOf("CControl"));
    }
    EXPECT_EQ(background->getNbReference(), 1);
    background->dropReference();
}

struct ModLog : CControlModValueListener {
    std::vector<std::string> events;
    // std::to_string writes six decimals, which is why 0.5 is expected as "value 0.500000".
    void modValueChanged(CControl*, float v) override { events.push_back("value " + std::to_string(v)); }
    void modValueShownChanged(CControl*, bool shown) override { events.push_back(shown ? "shown" : "hidden"); }
};

TEST(PlaceholderControl, PassesModulationOnToItsOwner)
{
    DummyCControl dummy(nullptr, 42);
    EXPECT_EQ(dummy.getViewSize(), CRect());
    EXPECT_EQ(dummy.getTag(), 42);
    ModLog log;
    // Must work with no listener set. The 0.25 is also not delivered later: the log below starts
    // with "shown".
    dummy.setModValue(0.25f); // no owner yet
    dummy.setModValueListener(&log);
    dummy.setModValueShown(true);
    dummy.setModValue(0.5f);
    // Lowers the flag raised by the first 0.5, so that the repeated value is judged on its own.
    dummy.setDirty(false);
    dummy.setModValue(0.5f); // unchanged: not dirty, not passed on
    dummy.setModValueShown(false);
    EXPECT_EQ(log.events, (std::vector<std::string>{"shown", "value 0.500000", "hidden"}));
    guitest::Canvas canvas(4, 4);
    dummy.draw(&canvas.context());
    EXPECT_TRUE(canvas.blank());
    EXPECT_TRUE(dummy.isTypeOf("DummyCControl"));
    EXPECT_TRUE(dummy.isTypeOf("CControl"));
}

} // namespace
