// The readers every builder shares: typed attributes through styles and their status,
// the shared control attributes, colours, prefixed rectangles and fonts, and the
// text displays and knobs that use them.
#include "EditorTestBed.h"

#include "CAnimKnob.h"
#include "CFontDesc.h"
#include "CTextLabel2.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "GuiTestSupport.h"
#include "LogCapture.h"
#include "OffscreenPlatformFrame.h"
#include "TextLabels.h"

#include <TVK/Config.h>

#include <tinyxml.h>

#include <cairo.h>

#include <gtest/gtest.h>

#include <sstream>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

// The build context is the builders' own: a test reaches it through a subclass.
struct ReaderEditor : XMLGUIEditorBase {
    // The tests call the readers on elements parsed in memory and never ask this editor to open
    // the path it is given.
    ReaderEditor() : XMLGUIEditorBase("gui/none.xml", nullptr, false) {}
    using XMLGUIEditorBase::absoluteCoordinates;
    using XMLGUIEditorBase::createView;
    using XMLGUIEditorBase::originX;
    using XMLGUIEditorBase::originY;
};

// Keeps the parsed document alive together with its root element. A reference taken with the star
// operator is valid only as long as this object.
struct Element {
    explicit Element(const std::string& xml)
    {
        doc.Parse(xml.c_str());
        // EXPECT notes a parse error and goes on, with the text in the message, so the XML has to
        // have a root element for the operator below.
        EXPECT_FALSE(doc.Error()) << xml;
    }
    TiXmlElement& operator*() { return *doc.RootElement(); }
    TiXmlDocument doc;
};

StyleList styleWith(const char* name, const char* value)
{
    // Null means no style at all, which is not the same as a style that holds an empty value.
    if (!value)
        return {};
    return {StyleRecord{"s", {{name, value}}}};
}

// Runs one table through eight readers. An own attribute wins over the style even when it does not
// convert, and the own text and the style's text may follow different number rules within the same
// reader.
TEST(BuilderReaders, TypedReadersConvertTheElementAndTheStylesByTheirOwnRules)
{
    ReaderEditor editor;
    // own: the element's text (null: absent); styled: the style's text (null: none).
    struct Case {
        const char* reader;
        // Null leaves the attribute out, while an empty text writes n="". The first gives way to
        // the style or ends in status 1, the second ends in status 2.
        const char* own;
        const char* styled;
        // 0 means a value was read, 1 that neither the element nor a style has the attribute, and
        // 2 that a text was found but is not a number for this reader.
        int status;
        // Integers that do not fit wrap around: 70000 - 65536 = 4464 for a short, -1 becomes 65535
        // for an unsigned short, and 257 leaves 1 in a flag of eight bits. For size, -1 read in 32
        // bits and then widened is 4294967295, while the style's text is read in 64 bits. An int
        // stops at the first character that is no digit, so "12px" is 12, but a double takes no
        // text after the number, not even a blank.
        const char* value; // the out value as text; the default when the status is not 0
    } cases[] = {
        {"int", "12px", nullptr, 0, "12"},
        {"int", nullptr, "5", 0, "5"},
        {"int", nullptr, nullptr, 1, "-7"},
        {"int", "", "5", 2, "-7"}, // an empty own value never reaches the style
        {"int", "x", "5", 2, "-7"},
        {"double", " 0.5", nullptr, 0, "0.5"},
        {"double", "0.5 ", "0.25", 2, "-7"},
        {"double", "", nullptr, 2, "-7"},
        {"float", "0.25", nullptr, 0, "0.25"},
        {"unsigned", "-1", nullptr, 0, "4294967295"},
        {"short", "70000", nullptr, 0, "4464"},
        {"short", nullptr, "70000", 0, "4464"}, // "%hd"
        {"short", nullptr, "-3", 0, "-3"},
        {"ushort", "-1", nullptr, 0, "65535"},
        {"ushort", nullptr, "-1", 0, "65535"},
        {"size", "-1", nullptr, 0, "4294967295"},           // "%u", widened
        {"size", nullptr, "-1", 0, "18446744073709551615"}, // "%zu"
        {"flag", "257", nullptr, 0, "1"},
        {"flag", nullptr, "2", 0, "2"},
        {"flag", "on", "1", 2, "-7"},
    };
    for (const Case& c : cases) {
        Element e(c.own ? std::string("<E n=\"") + c.own + "\"/>" : "<E/>");
        const StyleList styles = styleWith("n", c.styled);
        std::ostringstream got;
        // No reader returns -1, so a row that ran nothing could not pass by chance.
        int status = -1;
        const std::string reader = c.reader;
        // The type of value has to be the out type of the reader passed with it, as the member
        // function takes it by reference. Each branch below therefore spells out its type.
        auto run = [&](auto value, auto read) {
            status = (editor.*read)(*e, styles, "n", value);
            // The plus in the output turns the flag's eight-bit value into an int. Without it the
            // stream would write the character with code 1 instead of the digit.
            if (status == 0)
                got << +value;
            else
                got << "-7";
        };
        if (reader == "int")
            run(int(-7), &XMLGUIEditorBase::getStyledIntAttribute);
        else if (reader == "double")
            run(double(-7), &XMLGUIEditorBase::getStyledDoubleAttribute);
        else if (reader == "float")
            run(float(-7), &XMLGUIEditorBase::getStyledFloatAttribute);
        else if (reader == "unsigned")
            run(uint32_t(7), &XMLGUIEditorBase::getStyledUnsignedAttribute);
        else if (reader == "short")
            run(int16_t(-7), &XMLGUIEditorBase::getStyledShortAttribute);
        else if (reader == "ushort")
            run(uint16_t(7), &XMLGUIEditorBase::getStyledUShortAttribute);
        else if (reader == "size")
            run(uint64_t(7), &XMLGUIEditorBase::getStyledSizeAttribute);
        else
            run(uint8_t(7), &XMLGUIEditorBase::getStyledFlagAttribute);
        const std::string where = std::string(c.reader) + " own=" + (c.own ? c.own : "-") + " style=" +
                                  (c.styled ? c.styled : "-");
        EXPECT_EQ(status, c.status) << where;
        EXPECT_EQ(got.str(), c.value) << where;
    }
}

// Applies four shared setters to a new control for each row and checks that an attribute that is
// missing or does not convert leaves the control's own value alone.
TEST(BuilderReaders, SharedControlAttributesTakeOnlyWhatIsGiven)
{
    ReaderEditor editor;
    // In the second row the range becomes 2 to 9, yet the default stays 0.5 and the value 0:
    // setting a range does not pull them into it. In the third, vmin="x" leaves the minimum at 0,
    // and vdefault="0.25" sets the value as well as the default. In the fourth, "0.25x" is no
    // number and changes neither.
    struct Case {
        const char* xml;
        const char* style; // "vmin" in a style: never read by the element-only forms
        double min, max;
        float def, value;
        bool transparent, inverse;
    } cases[] = {
        {"<E/>", nullptr, 0, 1, 0.5f, 0, false, false},
        {"<E vmin=\"2\" vmax=\"9\"/>", nullptr, 2, 9, 0.5f, 0, false, false}, // the default stays without "vdefault"
        {"<E vmin=\"x\" vdefault=\"0.25\"/>", "3", 0, 1, 0.25f, 0.25f, false, false},
        {"<E vdefault=\"0.25x\" transparent=\"0\" inverse=\"1\"/>", nullptr, 0, 1, 0.5f, 0, false, true},
        {"<E transparent=\"2\" inverse=\"0\"/>", nullptr, 0, 1, 0.5f, 0, true, false},
    };
    for (const Case& c : cases) {
        Element e(c.xml);
        auto* control = new CParamDisplay(CRect(0, 0, 10, 10));
        // With an opaque background there is something to paint, so the transparency checked below
        // depends on the attribute alone. The case with nothing to paint follows after the loop.
        control->setBackColor({255, 255, 255, 255});
        editor.applyRange(control, *e);
        // Styles are passed to this call only. The "3" for vmin in the third row's style must not
        // reach the minimum.
        editor.applyStyledDefaultValue(control, *e, styleWith("vmin", c.style));
        editor.applyTransparency(control, *e);
        editor.applyInverse(control, *e);
        EXPECT_EQ(control->getMin(), c.min) << c.xml;
        EXPECT_EQ(control->getMax(), c.max) << c.xml;
        EXPECT_EQ(control->getDefaultValue(), c.def) << c.xml;
        EXPECT_EQ(control->getValue(), c.value) << c.xml;
        // Any number other than 0 turns transparency on, as the "2" in the last row shows.
        EXPECT_EQ(control->getTransparency(), c.transparent) << c.xml;
        EXPECT_EQ(control->getInverseBitmap(), c.inverse) << c.xml;
        // The control was never added to a parent, so the test gives up the reference that came
        // with creating it.
        control->dropReference();
    }
    // Nothing to paint: transparent whatever "transparent" says.
    Element opaque("<E transparent=\"0\"/>");
    auto* bare = new CParamDisplay(CRect(0, 0, 10, 10));
    // Both colours have to be unset: together they leave nothing to paint, and the control becomes
    // transparent although its attribute says 0.
    bare->setBackColor(kUnsetColor);
    bare->setFrameColor(kUnsetColor);
    editor.applyTransparency(bare, *opaque);
    EXPECT_TRUE(bare->getTransparency());
    bare->dropReference();
}

TEST(BuilderReaders, ColoursRectanglesAndAlignment)
{
    ReaderEditor editor;
    Element macro("<ColorMacro name=\"red\" value=\"#FF0000FF\"/>");
    // A macro is built like any other element, here without a parent. It has to come before the
    // table, where "red" is looked up.
    editor.createView(&*macro, nullptr);
    LogCapture log;
    // A value that none of the texts would produce, so an unchanged colour can be told from one
    // that was written.
    const CColor before{1, 2, 3, 4};
    // Hex is read only from a text of nine characters that starts with the # sign, in either case.
    // The digits form one number with alpha in its lowest byte: "#12zzzzzz" reads 0x12 = 18, which
    // lands in alpha and leaves the rest 0. Any other text is a macro name, and its case counts.
    struct Case {
        const char* text;
        bool parsed;
        CColor colour;
    } colours[] = {
        {"#FF000080", true, {255, 0, 0, 128}},
        {"#ff000080", true, {255, 0, 0, 128}},
        {"#12zzzzzz", true, {0, 0, 0, 18}}, // "%x" stops at the first non-digit
        {"#zzzzzzzz", true, before},        // nothing read: unchanged
        {"#FF0000", false, before},         // seven characters: a name, and unknown
        {"red", true, {255, 0, 0, 255}},
        {"Red", false, before},
        {"", false, before},
    };
    for (const auto& c : colours) {
        CColor colour = before;
        EXPECT_EQ(editor.parseColor(c.text, colour), c.parsed) << c.text;
        EXPECT_EQ(colour, c.colour) << c.text;
    }
    // The short hex text and the capitalised name are named; empty is silent.
    EXPECT_EQ(log.count("XMLGUI Unknown color:#FF0000"), 1) << log.text();
    EXPECT_EQ(log.count("XMLGUI Unknown color:Red"), 1) << log.text();
    // This text is the beginning of both messages above, so a count of 2 shows that the empty text
    // added none.
    EXPECT_EQ(log.count("XMLGUI Unknown color:"), 2) << log.text();

    Element e("<E x=\"5\" y=\"5\" w=\"20\" h=\"10\" knob_x=\"1\" knob_y=\"2\" knob_w=\"3\" knob_h=\"4\"/>");
    editor.originX = 10;
    editor.originY = 20;
    // The origin 10, 20 is added to the position: 10 + 5 = 15 and 20 + 5 = 25. The size then gives
    // the edges 15 + 20 = 35 and 25 + 10 = 35.
    EXPECT_EQ(editor.readRectPlain(*e), CRect(15, 25, 35, 35));
    // With a prefix only the prefixed attributes count, and the plain x and y of 5 are ignored: 10
    // + 1 = 11, 20 + 2 = 22, 11 + 3 = 14 and 22 + 4 = 26.
    EXPECT_EQ(editor.readRect(*e, {}, "knob"), CRect(11, 22, 14, 26));
    EXPECT_EQ(editor.readRect(*e, {}, "none"), CRect(10, 20, 10, 20)) << "no prefixed attribute: empty at the origin";
    // The same attributes without the origin. The reader leaves the origin out by setting the flag
    // for a moment, so the next check makes sure the flag is off again.
    EXPECT_EQ(editor.readRelativeRect(*e, {}, "knob"), CRect(1, 2, 4, 6));
    EXPECT_FALSE(editor.absoluteCoordinates) << "the no-origin flag is put back";
    // Stays set for the rest of the test, so the partial rectangle below is read without the
    // origin as well.
    editor.absoluteCoordinates = true;
    EXPECT_EQ(editor.readRectPlain(*e), CRect(5, 5, 25, 15));
    // A style gives what the element lacks; a present value that does not convert stays 0.
    Element partial("<E x=\"abc\"/>");
    StyleList styles{StyleRecord{"s", {{"x", "7"}, {"y", "8"}, {"w", "9"}}}};
    // The left edge is 0 and not the style's 7, because the element has an x of its own. y and w
    // come from the style, and h is in neither, so top and bottom are both 8.
    EXPECT_EQ(editor.readRect(*partial, styles), CRect(0, 8, 9, 8));

    // The two functions treat an unknown word differently. readAlignment leaves the 5 it was
    // given, applyAlignment falls back to 1, the centre. Only a missing attribute leaves the
    // display's 2. "Right" counts as unknown because of its capital.
    struct Align {
        const char* xml;
        int value; // readAlignment over 5
        int display; // applyAlignment over 2
    } aligns[] = {{"<E alignment=\"left\"/>", 0, 0}, {"<E alignment=\"center\"/>", 1, 1},
                  {"<E alignment=\"middle\"/>", 5, 1}, {"<E alignment=\"Right\"/>", 5, 1}, {"<E/>", 5, 2}};
    for (const auto& a : aligns) {
        Element el(a.xml);
        int value = 5;
        editor.readAlignment(*el, value);
        EXPECT_EQ(value, a.value) << a.xml;
        auto* display = new CParamDisplay(CRect());
        display->setHoriAlign(2);
        editor.applyAlignment(display, *el);
        EXPECT_EQ(display->getHoriAlign(), a.display) << a.xml;
        display->dropReference();
    }
}

// Views built from no file (at run time) count their lines per outermost element:
// the first ten of a kind and one count, named after the description.
TEST(BuilderReaders, ViewsBuiltFromNoFileCountTheirLines)
{
    ReaderEditor editor;
    auto* holder = new CViewContainer(CRect(0, 0, 100, 100));
    LogCapture log;
    for (int round = 0; round < 2; ++round) {
        // Forty-nine semicolons separate fifty empty style names, and each gives one line in the
        // log. Ten are shown and 40 are counted. The count starts again for each outermost
        // element, so two rounds give 20 lines and two summaries.
        Element text("<StaticText x=\"0\" y=\"0\" w=\"50\" h=\"16\" style=\"" + std::string(49, ';') + "\"/>");
        editor.createView(&*text, holder);
    }
    EXPECT_EQ(log.count("XMLGUI Unknown style:"), 20) << log.text();
    EXPECT_EQ(log.count("editor description : 40 more lines not shown (40 E:)"), 2) << log.text();
    holder->dropReference();
}

// A test bed whose fonts do not depend on the machine, with one image strip ready for the knobs.
struct Builders : ::testing::Test {
    Builders()
    {
        guitest::pinFonts();
        // The strip is 48 wide and 3072 high: 64 frames of 48 by 48, which is the size a knob
        // without w and h takes.
        bed.writeImage("strip.svg", 48, 3072);
    }
    // Index counts the views directly in the frame, in the order in which they were built.
    // Elements that build no view, such as Font and Style, do not count. The result is null when
    // the view has another type.
    template <typename T> T* view(int index) { return dynamic_cast<T*>(bed.editor->getEditorFrame()->getView(index)); }
    EditorTestBed bed;
};

TEST_F(Builders, FontsComeFromAliasesThenSizeWordsThenTheDefault)
{
    // Two Font elements share the alias "title", one has no alias, and the texts after them
    // combine alias, size word and style in different ways. Index 0 below is the first StaticText.
    ASSERT_TRUE(bed.openGui(R"(
  <Font alias="title" name_linux="DejaVu Sans" size_linux="17" style_linux="bold|italic" weight="semibold"/>
  <Font alias="title" name_linux="DejaVu Sans" size_linux="30"/>
  <Font alias="plain" name_linux="DejaVu Sans" style_linux="Bold|underline"/>
  <Font name_linux="DejaVu Sans"/>
  <Style name="aliased" font="plain"/>
  <StaticText x="0" y="0" w="50" h="16" text="a" font="title" font_size="verysmall"/>
  <StaticText x="0" y="0" w="50" h="16" text="b" font_size="BIG"/>
  <StaticText x="0" y="0" w="50" h="16" text="c" font="nothing" font_size="big"/>
  <StaticText x="0" y="0" w="50" h="16" text="d" font_size="huge"/>
  <StaticText x="0" y="0" w="50" h="16" text="e" style="aliased" font_size="verybig"/>
  <Label param="1" x="0" y="0" w="50" h="16" style="aliased"/>
  <TextBox param="2" x="0" y="0" w="50" h="16" font_size="verybig36"/>
  <NumericTextBox param="3" x="0" y="0" w="50" h="16" font_size="big"/>
)"));
    auto font = [&](int index) { return dynamic_cast<CParamDisplay*>(bed.editor->getEditorFrame()->getView(index))->getFont(); };
    CFontDesc* title = font(0);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->getSize(), 17) << "an alias wins over the size word; the second Font without a file keeps the first";
    // The words separated by a bar are combined into one set of flags.
    EXPECT_EQ(title->getStyle(), kBoldFace | kItalicFace);
    EXPECT_EQ(title->getWeight(), 1);
    EXPECT_EQ(font(1), kFont14) << "size words are lower-cased";
    EXPECT_EQ(font(2), kFont11) << "an unknown alias gives the default, the size word unread";
    EXPECT_EQ(font(3), kFont11);
    ASSERT_EQ(font(4)->getSize(), 12) << "the style's alias beats the element's size word";
    EXPECT_EQ(font(4)->getStyle(), kUnderlineFace) << "\"Bold\" is no style word";
    // Two views that use the same alias share one font object, so the pointers are compared and
    // not just the sizes.
    EXPECT_EQ(font(5), font(4));
    EXPECT_EQ(font(6), kFont36);
    EXPECT_EQ(font(7), kFont11) << "a numeric box always takes the default font";
    // These are "title" and "plain": the repeated title adds no entry, nor does the Font without
    // an alias.
    EXPECT_EQ(bed.editor->getFontAliases().size(), 2u);
    // The second "title" names no file, so nothing was replaced and nothing had to be kept aside.
    EXPECT_EQ(bed.editor->getRetiredFontCount(), 0u);
}

TEST_F(Builders, AFontWithAnotherFileRetiresTheOldOneWhichStaysUsable)
{
    // The contents do not matter here: what counts is that the path of the file differs, since
    // that decides whether the alias gets a new font.
    bed.write("one.ttf", "not a font");
    bed.write("two.ttf", "not a font either");
    // The order of the elements matters: a text takes the font its alias stands for at the moment
    // the text is built. The second Font uses "filename" without the platform ending, which is
    // read as well.
    ASSERT_TRUE(bed.openGui(R"(
  <Font alias="f" filename_linux="one.ttf" name_linux="DejaVu Sans" size_linux="13"/>
  <StaticText x="0" y="0" w="50" h="16" text="old" font="f"/>
  <Font alias="f" filename="two.ttf" name_linux="DejaVu Sans" size_linux="15"/>
  <StaticText x="0" y="0" w="50" h="16" text="new" font="f"/>
)"));
    auto font = [&](int index) { return view<CTextLabel>(index)->getFont(); };
    EXPECT_EQ(font(0)->getSize(), 13);
    EXPECT_EQ(font(0)->getFontFile(), bed.folder() + "one.ttf");
    EXPECT_EQ(font(1)->getSize(), 15);
    EXPECT_EQ(font(1)->getFontFile(), bed.folder() + "two.ttf");
    // The first text still points to the replaced font, so the editor keeps that font instead of
    // releasing it.
    EXPECT_EQ(bed.editor->getRetiredFontCount(), 1u);
    // The label still draws with the retired font until the editor goes.
    bed.editor->getEditorFrame()->invalid();
    bed.editor->getEditorFrame()->paintDirtyRects();
}

TEST_F(Builders, DisplaysAndKnobsReadWhatTheirElementsSay)
{
    ASSERT_TRUE(bed.openGui(R"(
  <Style name="Knob" image="strip.svg" frames="64"/>
  <Style name="range" vmin="2" vmax="9" vdefault="0.75" color_back="#00000000"/>
  <Knob param="1" x="0" y="0"/>
  <Knob param="2" x="10" y="10" image="strip.svg" frames="64" vmin="0" vmax="15" inverse="1"/>
  <Label param="3" x="0" y="100" w="50" h="16"/>
  <Label param="4" x="0" y="120" w="50" h="16" transparent="1" style="range"/>
  <StaticText x="0" y="140" w="50" h="16" text="t" command="other" data0="d"/>
  <StaticText x="0" y="160" w="50" h="16" text="t" color_back="#102030FF" alignment="left"/>
)"));
    // The first knob finds the strip only through a Style and is not built. The views counted by
    // index below therefore start with the second knob as 0.
    EXPECT_EQ(bed.control(makeDID(0, kActiveSlot, 1)), nullptr) << "a knob's strip in a Style alone builds nothing";
    auto* knob = dynamic_cast<CAnimKnob*>(bed.control(makeDID(0, kActiveSlot, 2)));
    ASSERT_NE(knob, nullptr);
    // The element gives no size, so it comes from the strip: 3072 / 64 = 48 high and 48 wide,
    // which from 10, 10 reaches 58, 58.
    EXPECT_EQ(knob->getViewSize(), CRect(10, 10, 58, 58));
    EXPECT_EQ(knob->getMax(), 15);
    EXPECT_EQ(knob->getDefaultValue(), 0.5f) << "no vdefault: the control's own default";
    EXPECT_EQ(knob->getValue(), 0);
    EXPECT_TRUE(knob->getInverseBitmap());

    auto* plain = dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 3)));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->getTransparency()) << "a label is opaque unless told";
    EXPECT_EQ(plain->getBackColor(), (CColor{255, 255, 255, 255}));
    EXPECT_EQ(plain->getFrameColor(), (CColor{127, 127, 127, 255}));
    auto* styled = dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 4)));
    ASSERT_NE(styled, nullptr);
    EXPECT_TRUE(styled->getTransparency());
    EXPECT_EQ(styled->getBackColor(), (CColor{0, 0, 0, 0}));
    EXPECT_EQ(styled->getMax(), 1) << "a label takes no range";
    // The same style also has vmin 2 and vmax 9, which the label ignores, so 0.75 lies in its own
    // range up to 1.
    EXPECT_EQ(styled->getValue(), 0.75f) << "its styled vdefault counts";

    // Index 3 is the first StaticText, after one knob and two labels. Its command makes it this
    // class.
    auto* linked = view<CTextLabel3>(3);
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->getData0(), "d");
    EXPECT_EQ(linked->getCommand(), "") << "the command only chose the class";

    auto* opaque = view<CTextLabel>(4);
    ASSERT_NE(opaque, nullptr);
    EXPECT_FALSE(opaque->getTransparency());
    EXPECT_EQ(opaque->getHoriAlign(), 0);

    // Drawn: the plain label is white inside and framed in the border grey.
    CFrame* frame = bed.editor->getEditorFrame();
    frame->invalid();
    // Paints at once, so the pixels can be read from the surface right afterwards.
    frame->paintDirtyRects();
    auto* platform = dynamic_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame());
    ASSERT_NE(platform, nullptr);
    cairo_surface_t* image = platform->getWindowImage();
    // Cairo asks for a flush before the memory of a surface is read directly, as drawing may still
    // be waiting.
    cairo_surface_flush(image);
    auto pixel = [&](int x, int y) {
        // Rows are found by the stride, which is in bytes and may be larger than the width times
        // four.
        const unsigned char* row = cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
        // A pixel is one 32-bit number with red in bits 16 to 23, then green and blue below it.
        // Its alpha is not used and 255 is put in, so that the colours compare as opaque.
        const uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
        return CColor{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
    };
    EXPECT_EQ(pixel(45, 108), (CColor{255, 255, 255, 255})) << "white inside";
    // The one-pixel frame straddles the edge: half border grey over the white.
    const CColor edge = pixel(0, 108);
    // Half of 127 and half of 255 make 191. The tolerance of 4 leaves room for rounding in the
    // blending.
    EXPECT_NEAR(edge.red, (127 + 255) / 2, 4) << "framed in the border grey";
    EXPECT_EQ(edge.red, edge.blue);
}

TEST_F(Builders, RootSettingsAndTheBoundaryPreference)
{
    // Stored before the GUI opens, because opening is when the preference is read, as the log line
    // below confirms.
    ASSERT_TRUE(setConfigInt("Tessiv/Castine", "DrawingBoundaries", 1, tessiv::CONFIG_USER));
    {
        LogCapture log;
        ASSERT_TRUE(bed.openGui("", R"( color_scrollbar="#010203FF" color_scrollbarFrame="#0A0B0CFF" color_DrawingBoundaries="#00FF00FF" modulatedParamSource="mods" droppedFilesHandling="1")"));
        EXPECT_EQ(log.count("Using registry DrawingBoundaries: 1"), 1);
        EXPECT_EQ(log.count("after create doc: "), 1);
    }
    XMLGUIEditorBase& editor = *bed.editor;
    EXPECT_TRUE(editor.getDrawingBoundaries());
    EXPECT_EQ(editor.getDrawingBoundariesColor(), (CColor{0, 255, 0, 255}));
    EXPECT_EQ(editor.getScrollbarColor(), (CColor{1, 2, 3, 255}));
    // The root element gives the bar and its frame a colour but not the background, so this one is
    // the default.
    EXPECT_EQ(editor.getScrollbarBackgroundColor(), (CColor{255, 255, 255, 200}));
    EXPECT_EQ(editor.getScrollbarFrameColor(), (CColor{10, 11, 12, 255}));
    EXPECT_EQ(editor.getModulatedParamSource(), "mods");
    EXPECT_TRUE(editor.getDroppedFilesHandling());

    // The root attribute overrides the preference.
    ASSERT_TRUE(bed.openGui("", " DrawingBoundaries=\"0\""));
    // The stored preference is still 1, so the 0 can only come from the attribute. The editor is
    // fetched from the bed again, as the reference above was taken before the second opening.
    EXPECT_FALSE(bed.editor->getDrawingBoundaries());
}

TEST_F(Builders, IdleFollowsTheTimerMessageAndStopsWhileAMenuRuns)
{
    ASSERT_TRUE(bed.openGui(R"(<Knob param="1" x="0" y="0" image="strip.svg" frames="64"/>)"));
    const DID did = makeDID(0, kActiveSlot, 1);
    // The block starts at parameter 0 and holds two values, so its second one is for the knob,
    // parameter 1. It waits in the engine until an idle run fetches it.
    bed.engine.pendingBlocks.push_back({makeDID(0, kActiveSlot, 0), std::vector<float>(2, 0.5f)});
    // This flag is shared by the whole process, so it has to be switched off again before the test
    // ends.
    menuIdleSuspended = true;
    // The message is answered with 1 even though the idle work is skipped, so the return value
    // alone does not show that a refresh took place.
    EXPECT_EQ(bed.editor->notify(nullptr, CVSTGUITimer::timerFiredMessage), 1);
    EXPECT_EQ(bed.control(did)->getValue(), 0) << "no engine refresh while a menu runs";
    menuIdleSuspended = false;
    // Another message is not handled, returns 0 and runs no idle work: the block is still waiting
    // and the knob still shows 0.
    EXPECT_EQ(bed.editor->notify(nullptr, kMsgNewFocusView), 0);
    EXPECT_EQ(bed.control(did)->getValue(), 0);
    EXPECT_EQ(bed.editor->notify(nullptr, CVSTGUITimer::timerFiredMessage), 1);
    // The skipped tick did not use up the block, so the first normal one delivers it.
    EXPECT_EQ(bed.control(did)->getValue(), 0.5f);
}

} // namespace
