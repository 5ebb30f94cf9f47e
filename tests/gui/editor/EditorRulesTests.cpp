// The generic editor's rules: value blocks, the fan-out both ways, styles and colours,
// knob sizing and steps, checked formats, host watches and refused files.
#include "EditorTestBed.h"
#include "LogCapture.h"

#include "CAnimKnob.h"
#include "CTextLabel2.h"
#include "CheckedFormat.h"
#include "CTextLabel.h"
#include "XMLGUIBitmapLoader.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <sys/stat.h>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

// Each test gets a fresh fixture, so recorded engine values, commands and controls start empty.
// The constructor writes the knob strip before any XML is opened: 4096 pixels high, it holds 64
// frames of 64 by 64.
struct EditorRules : ::testing::Test {
    EditorRules() { bed.writeImage("strip.svg", 64, 4096); }
    XMLGUIEditorBase* open(const std::string& body, const std::string& rootExtra = "") { return bed.openGui(body, rootExtra); }
    // Several controls may share one data id; n picks among them, counted from 0 in the order they
    // stand in the XML.
    CControl* control(DID did, size_t n = 0) { return bed.control(did, n); }
    EditorTestBed bed;
};

// Knobs over indices 0..4 of category 0 and one of another category.
const char* kFiveKnobs = R"(
  <Knob param="0" image="strip.svg" frames="64" vmin="0" vmax="100" vdefault="0"/>
  <Knob param="1" image="strip.svg" frames="64" vmin="0" vmax="100" vdefault="0"/>
  <Knob param="2" image="strip.svg" frames="64" vmin="0" vmax="100" vdefault="0"/>
  <Knob param="3" image="strip.svg" frames="64" vmin="0" vmax="100" vdefault="0"/>
  <Knob param="4" image="strip.svg" frames="64" vmin="0" vmax="100" vdefault="0"/>
)";

TEST_F(EditorRules, ValueBlockReachesOnlyIndicesBelowItsCount)
{
    ASSERT_TRUE(open(kFiveKnobs));
    // The cases run in order on the same editor, so each expected row carries on from the one
    // before: the block {20} changes index 0 and leaves 11, 12 and 13 from the first case.
    struct Case {
        std::vector<float> block;
        std::vector<float> want; // indices 0..4 afterwards
    } cases[] = {
        {{10, 11, 12, 13}, {10, 11, 12, 13, 0}},
        {{}, {10, 11, 12, 13, 0}}, // an empty block reaches nothing
        {{20}, {20, 11, 12, 13, 0}},
    };
    for (const Case& c : cases) {
        bed.engine.pendingBlocks.push_back({makeDID(0, kActiveSlot, 0), c.block});
        // Blocks wait in the engine until idle() hands them out. Without it the knobs would still
        // show the values of the case before.
        bed.editor->idle();
        for (uint16_t i = 0; i < 5; ++i)
            EXPECT_EQ(control(makeDID(0, kActiveSlot, i))->getValue(), c.want[i]) << "index " << i << " block of " << c.block.size();
    }
    // A block of another slot leaves them alone.
    bed.engine.pendingBlocks.push_back({makeDID(0, 3, 0), {99, 99, 99, 99, 99}});
    bed.editor->idle();
    EXPECT_EQ(control(makeDID(0, kActiveSlot, 0))->getValue(), 20);
    EXPECT_EQ(bed.editor->getParameterValue(2048), FLT_MAX);
    // Index 0 has a knob showing 20 and still reads FLT_MAX, so the function does not fall back on
    // the controls' values.
    EXPECT_EQ(bed.editor->getParameterValue(0), FLT_MAX) << "no block in progress";
}

TEST_F(EditorRules, TwoControlsOnOneDataIdFollowEachOtherAndTheEngineGetsOneValue)
{
    ASSERT_TRUE(open(R"(
  <Knob param="774" image="strip.svg" frames="64" vmin="0" vmax="63" vdefault="39" steps="64"/>
  <Label param="774" x="0" y="70" w="60" h="16" format="%.0f" vmin="0" vmax="63" vdefault="39"/>
)"));
    const DID did = makeDID(0, kActiveSlot, 774);
    CControl* knob = control(did, 0);
    auto* label = dynamic_cast<CTextLabel2*>(control(did, 1));
    ASSERT_TRUE(knob && label);
    // No value has arrived yet: this is vdefault put through "%.0f".
    EXPECT_EQ(label->text(), "39");
    // setValue alone changes just this knob. The notification below is what carries the 9 to the
    // label and the engine.
    knob->setValue(9);
    knob->notifyValueChanged(); // as a user's gesture ends
    EXPECT_EQ(label->getValue(), 9);
    EXPECT_EQ(label->text(), "9");
    // The label is brought up to 9 without reporting it again. An echo from it would show up as a
    // second entry.
    ASSERT_EQ(bed.engine.values.size(), 1u);
    EXPECT_EQ(bed.engine.values[0], std::make_pair(did, 9.0f));
}

TEST_F(EditorRules, OpenRegistersTimersAndRemovalTakesThemBack)
{
    LogCapture log;
    ASSERT_TRUE(open("", " idleThrottle=\"30\""));
    // The throttle is a rate per second: 1000 / 30 gives 33 whole milliseconds.
    EXPECT_GE(log.count("Create Timer for Idle: 33"), 1);
    bed.editor->removeHostWatches();
    bed.editor->removeHostWatches(); // a second call sends nothing more
    const std::vector<std::string> want = {"timeradd 33 1999", "timeradd 16 1998", "timeradd 1000 2000",
                                           "timerremove  1998", "timerremove  1999", "timerremove  2000"};
    // The whole list is compared, order included, so a further command from the second removal
    // would make it longer and fail. Timers are added with 1999 first but removed in rising order
    // of their numbers.
    EXPECT_EQ(bed.engine.commandTexts(), want);
}

TEST_F(EditorRules, StylesAndColours)
{
    LogCapture log;
    ASSERT_TRUE(open(R"(
  <ColorMacro name="red" value="#FF000080"/>
  <ColorMacro name="bad" value="Red"/>
  <Style name="StaticText" color_text="red"/>
  <Style name="a" color_text="#00FF00FF" text="from a"/>
  <StaticText x="0" y="0" w="50" h="16" style="a; b"/>
)"));
    // The style list is split at the semicolon and the blank after it dropped, so the message
    // names "b" and "a" is still applied.
    EXPECT_EQ(log.count("XMLGUI Unknown style: b"), 1);
    // The bad value is reported once even though no element uses that macro.
    EXPECT_EQ(log.count("XMLGUI Unknown color:Red"), 1);
    // Colour macros and styles add no views, so the text element is the frame's first.
    auto* label = dynamic_cast<CTextLabel*>(bed.editor->getEditorFrame()->getView(0));
    ASSERT_NE(label, nullptr);
    // The implicit style comes first; "a" still gives what the implicit one lacks.
    EXPECT_EQ(label->getFontColor(), (CColor{255, 0, 0, 128}));
    EXPECT_STREQ(label->getText(), "from a");
}

TEST_F(EditorRules, KnobSizeAndStepsFromItsStrip)
{
    ASSERT_TRUE(open(R"(
  <Knob param="1" image="strip.svg" frames="64" steps="5"/>
  <Knob param="2" image="strip.svg" frames="0" steps="1"/>
  <Knob param="3" image="missing.svg" frames="64"/>
)"));
    auto* stepped = dynamic_cast<CAnimKnob*>(control(makeDID(0, kActiveSlot, 1)));
    ASSERT_NE(stepped, nullptr);
    // Width comes from the strip and height from one frame: 4096 / 64 = 64.
    EXPECT_EQ(stepped->getViewSize(), CRect(0, 0, 64, 64));
    // Five steps have four gaps between them, so one wheel notch moves 1 / 4 = 0.25.
    EXPECT_DOUBLE_EQ(stepped->getWheelInc(), 0.25);
    EXPECT_TRUE(stepped->isStepped());
    // frames 0 counts one, steps 1 leaves the knob unstepped.
    auto* odd = dynamic_cast<CAnimKnob*>(control(makeDID(0, kActiveSlot, 2)));
    ASSERT_NE(odd, nullptr);
    // With frames counted as one, the knob takes the strip's full height, 4096 / 1.
    EXPECT_EQ(odd->getViewSize(), CRect(0, 0, 64, 4096));
    EXPECT_FALSE(odd->isStepped());
    // A missing strip still names a file: the knob is built with the empty bitmap.
    auto* missing = dynamic_cast<CAnimKnob*>(control(makeDID(0, kActiveSlot, 3)));
    ASSERT_NE(missing, nullptr);
    ASSERT_NE(missing->getBackground(), nullptr);
    EXPECT_EQ(missing->getBackground()->getWidth(), 0);
    // Both knobs share one cache entry, taken twice by the editor and held by each knob.
    const std::string strip = bed.folder() + "strip.svg";
    EXPECT_EQ(bed.editor->bitmapReferenceCount(strip), 2);
    EXPECT_EQ(XMLGUIBitmapLoader::shared().referenceCount(strip), 4);
}

TEST(CheckedFormat, OnlyOneFloatingConversionPasses)
{
    // A doubled percent sign is plain text, so "100%% %g" holds one conversion and passes. "plain"
    // has none and "%f%f" has two, which would make printf read an argument that was not given.
    const struct {
        const char* format;
        const char* want; // nullptr: refused
    } cases[] = {
        {"%.0f", "9"},       {"%5.1f dB", "  9.0 dB"}, {"100%% %g", "100% 9"}, {"%e", "9.000000e+00"},
        {"%s", nullptr},     {"%n", nullptr},          {"%f%f", nullptr},      {"plain", nullptr},
        {"%d", nullptr},     {"%", nullptr},           {"%1000f", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCheckedFormat(c.format), c.want != nullptr) << c.format;
        // A refused format gives an empty string, so the check and the formatting have to agree on
        // each row.
        EXPECT_EQ(formatChecked(c.format, 9.0), c.want ? c.want : "") << c.format;
    }
}

TEST(CheckedFormat, OnlyOneIntegerConversionPassesTheIntegerForm)
{
    const struct {
        const char* format;
        // Wider than int so that a value beyond its range can be tried: 1 << 40 comes out as
        // 2147483647, the largest int, and not as its low 32 bits, which are 0.
        long long value;
        const char* want; // nullptr: refused
    } cases[] = {
        {"%d", 3, "3"},           {"%+04i dB", -7, "-007 dB"}, {"%u", 12, "12"},     {"%#x", 255, "0xff"},
        {"%X%%", 171, "AB%"},     {"%o", 8, "10"},             {"%c", 65, "A"},      {"%-3d|", 5, "5  |"},
        {"%d", 1LL << 40, "2147483647"},
        {"%.2d", 1, nullptr},     {"%ld", 1, nullptr},         {"%s", 1, nullptr},   {"%n", 1, nullptr},
        {"%d%d", 1, nullptr},     {"%f", 1, nullptr},          {"%", 1, nullptr},    {"none", 1, nullptr},
        {"%1000d", 1, nullptr},   {"%*d", 1, nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCheckedIntFormat(c.format), c.want != nullptr) << c.format;
        EXPECT_EQ(formatCheckedInt(c.format, c.value), c.want ? c.want : "") << c.format;
    }
    // The floating form still refuses integer conversions.
    EXPECT_FALSE(isCheckedFormat("%d"));
}

TEST(CheckedFormat, OnlyOneStringConversionPassesTheStringForm)
{
    // A precision is allowed here and cuts the text, "%.2s" giving "ki", while the integer form
    // refuses "%.2d". "%*s" would take its width from an argument nobody passes, and "%ls" would
    // read the text as wide characters.
    const struct {
        const char* format;
        const char* want; // nullptr: refused
    } cases[] = {
        {"%s", "kick"},       {"[%s] 100%%", "[kick] 100%"}, {"%-6s|", "kick  |"}, {"%.2s", "ki"},
        {"%s%n", nullptr},    {"%s%s", nullptr},             {"%d", nullptr},      {"%ls", nullptr},
        {"name", nullptr},    {"%", nullptr},                {"%*s", nullptr},     {"%1000s", nullptr},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isCheckedStringFormat(c.format), c.want != nullptr) << c.format;
        EXPECT_EQ(formatCheckedString(c.format, "kick"), c.want ? c.want : "") << c.format;
    }
}

TEST_F(EditorRules, RefusedFilesAndMissingRoots)
{
    EditorTestBed& b = bed;
    // Missing, malformed, a FIFO: no document, and the FIFO does not block.
    b.write("broken.xml", "<GUI w=\"10\"");
    // Nothing writes to the pipe, so a reader that simply opened it would hang the test here
    // instead of failing it.
    ASSERT_EQ(::mkfifo((b.folder() + "fifo.xml").c_str(), 0600), 0);
    // Each says why in one line naming the file.
    const struct {
        const char* name;
        const char* reason;
    } refused[] = {{"none.xml", ": No such file or directory"},
                   {"broken.xml", ": Error parsing Element. at line 1 column 6"},
                   {"fifo.xml", ": is a FIFO"}};
    for (const auto& r : refused) {
        LogCapture log;
        // Built directly and not through the bed, so the error line falls within this round's
        // capture and the editor is gone before the next file.
        XMLGUIEditorBase editor(b.folder() + r.name, &b.cell, true);
        EXPECT_FALSE(editor.hasDocument()) << r.name;
        EXPECT_EQ(log.count("E:"), 1) << log.text();
        EXPECT_EQ(log.count(" editor file " + b.folder() + r.name + r.reason), 1) << log.text();
    }
    // A document without "GUI" or without its image never opens.
    b.write("noroot.xml", "<Other/>");
    // The editor object is still handed back when the document does not open, so its state can be
    // looked at.
    EXPECT_NE(b.openGeneric("noroot.xml", false), nullptr);
    b.write("noimage.xml", "<GUI w=\"640px\" h=\"x\"/>");
    ASSERT_NE(b.openGeneric("noimage.xml", false), nullptr);
    // A size is read from its leading digits: "640px" gives 640, while "x" has none and leaves the
    // height at 200.
    EXPECT_EQ(b.editor->width(), 640);
    EXPECT_EQ(b.editor->height(), 200);
    // No timer command was sent for either document, so there are no host watches to take back.
    EXPECT_TRUE(b.engine.commands.empty());
}

} // namespace
