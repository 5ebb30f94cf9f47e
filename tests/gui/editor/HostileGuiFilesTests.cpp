// GUI files made to hurt the editor: each opens with one "E:" line naming what was
// left out, and the rest of the GUI is built.
#include "EditorTestBed.h"

#include "CTextLabel2.h"
#include "ImageSurfaces.h"
#include "LogCapture.h"
#include "SmallStack.h"
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;
using tessiv::test::repeated;

namespace {

// folder/name as a link to target: a path a GUI file may name for a device.
void link(const EditorTestBed& bed, const char* name, const char* target)
{
    ASSERT_EQ(::symlink(target, (bed.folder() + name).c_str()), 0);
}

// folder/name as a sparse file of that many bytes.
void sparse(const EditorTestBed& bed, const char* name, std::uint64_t bytes)
{
    const std::string path = bed.folder() + name;
    bed.write(name, "");
    ASSERT_EQ(::truncate(path.c_str(), off_t(bytes)), 0);
}

std::string image(const char* file)
{
    return std::string(R"(<StaticImage x="0" y="0" w="20" h="20" image=")") + file + "\"/>";
}

std::string font(const char* file)
{
    return std::string(R"(<Font alias="f" filename=")") + file + R"(" name_linux="Sans" size_linux="9"/>)";
}

std::string nested(int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<KV01ViewContainer1 x=\"0\" y=\"0\" w=\"10\" h=\"10\">";
    for (int i = 0; i < depth; ++i)
        text += "</KV01ViewContainer1>";
    return text;
}

TEST(HostileGuiFiles, EachOpensWithOneErrorLineAndTheRestBuilt)
{
    const std::string label = R"(<Label param="9" x="0" y="0" w="20" h="10"/>)";
    struct Case {
        const char* what;
        std::function<void(EditorTestBed&)> prepare;
        std::string body;
        std::string root; // replaces the root's size
        std::string logged;
    };
    const Case cases[] = {
        {"styles that include themselves",
         [](EditorTestBed& b) {
             b.write("styles.xml", R"(<Styles><Styles path="styles.xml"/><Style name="s" w="20"/></Styles>)");
         },
         R"(<Styles path="styles.xml"/>)", "", "includes itself"},
        {"font file that is a FIFO",
         [](EditorTestBed& b) { ASSERT_EQ(::mkfifo((b.folder() + "font.ttf").c_str(), 0600), 0); },
         R"(<Font alias="f" filename="font.ttf" name_linux="Sans" size_linux="9"/>)", "", "font file"},
        {"3000 includes of one file",
         [](EditorTestBed& b) { b.write("inc.xml", R"(<GUI w="10" h="10"><Property name="p" value="1"/></GUI>)"); },
         repeated(R"(<GUIMacro path="inc.xml"/>)", 3000), "", "included more than 32 times in one build"},
        {"30000 elements", [](EditorTestBed&) {}, repeated(R"(<Style name="s"/>)", 30000), "",
         "GUI elements more than 20000 in one build"},
        {"styles naming /dev/zero", [](EditorTestBed& b) { link(b, "zero.xml", "/dev/zero"); },
         R"(<Styles path="zero.xml"/>)", "", "zero.xml"},
        {"styles naming /dev/urandom", [](EditorTestBed& b) { link(b, "random.xml", "/dev/urandom"); },
         R"(<Styles path="random.xml"/>)", "", "random.xml"},
        {"styles naming /proc/self/mem", [](EditorTestBed& b) { link(b, "mem.xml", "/proc/self/mem"); },
         R"(<Styles path="mem.xml"/>)", "", "mem.xml"},
        {"styles naming a missing file", [](EditorTestBed&) {}, R"(<Styles path="gone.xml"/>)", "", "gone.xml"},
        {"font naming /dev/zero", [](EditorTestBed& b) { link(b, "zero.ttf", "/dev/zero"); },
         R"(<Font alias="f" filename="zero.ttf" name_linux="Sans" size_linux="9"/>)", "", "zero.ttf"},
        {"font naming /proc/self/mem", [](EditorTestBed& b) { link(b, "mem.ttf", "/proc/self/mem"); },
         R"(<Font alias="f" filename="mem.ttf" name_linux="Sans" size_linux="9"/>)", "", "mem.ttf: it is empty"},
        {"font naming a missing file", [](EditorTestBed&) {},
         R"(<Font alias="f" filename="gone.ttf" name_linux="Sans" size_linux="9"/>)", "", "gone.ttf"},
        {"font file that is empty", [](EditorTestBed& b) { b.write("empty.ttf", ""); }, font("empty.ttf"), "",
         "empty.ttf: it is empty"},
        {"font file of junk", [](EditorTestBed& b) { b.write("junk.ttf", repeated("junk ", 200)); },
         font("junk.ttf"), "", "junk.ttf: not a font file"},
        {"font file too large",
         [](EditorTestBed& b) { sparse(b, "huge.ttf", XMLGUIEditorBase::kMaxFontFileBytes + 1); },
         font("huge.ttf"), "", "huge.ttf: too large: 67108865 bytes, the bound is 67108864"},
        {"missing image", [](EditorTestBed&) {}, image("gone.png"), "", "gone.png: No such file or directory"},
        {"empty image", [](EditorTestBed& b) { b.write("empty.svg", ""); }, image("empty.svg"), "",
         "empty.svg: it is empty"},
        {"PNG image of junk", [](EditorTestBed& b) { b.write("junk.png", repeated("junk ", 200)); },
         image("junk.png"), "", "junk.png: not an image: no PNG signature"},
        {"PNG image cut short",
         [](EditorTestBed& b) {
             b.writePNG("whole.png", 64, 64);
             const std::string whole = tessiv::test::readWholeFile(b.folder() + "whole.png");
             b.write("cut.png", whole.substr(0, whole.size() / 2));
         },
         image("cut.png"), "", "cut.png: damaged PNG: the file ends early"},
        {"one junk image plain and lit",
         [](EditorTestBed& b) { b.write("junk.png", repeated("junk ", 200)); },
         R"(<Button param="3" x="0" y="30" w="20" h="20" image_on="junk.png" image_off="junk.png"/>)", "",
         "junk.png: not an image: no PNG signature"},
        {"SVG image of junk", [](EditorTestBed& b) { b.write("junk.svg", repeated("junk ", 200)); },
         image("junk.svg"), "", "junk.svg: not an image: "},
        {"image of another kind", [](EditorTestBed& b) { b.write("photo.jpg", repeated("junk ", 200)); },
         image("photo.jpg"), "", "photo.jpg: not an image: only \".png\" and \".svg\" files are read"},
        {"image too large", [](EditorTestBed& b) { sparse(b, "huge.png", kMaxImageFileBytes + 1); },
         image("huge.png"), "", "huge.png: too large: 67108865 bytes, the bound is 67108864"},
        {"SVG of 8192 x 8192 pixels",
         [](EditorTestBed& b) { b.write("big.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="8192" height="8192"/>)"); },
         image("big.svg"), "", "big.svg: too large: 8192x8192 pixels, the bound is 16384 on a side and 16777216 in all"},
        {"PNG claiming 8192 x 8192 pixels",
         [](EditorTestBed& b) {
             b.writePNG("whole.png", 16, 16);
             std::string bytes = tessiv::test::readWholeFile(b.folder() + "whole.png");
             bytes.replace(16, 8, std::string("\0\0\x20\0\0\0\x20\0", 8));
             b.write("big.png", bytes);
         },
         image("big.png"), "", "big.png: too large: 8192x8192 pixels, the bound is 16384 on a side and 16777216 in all"},
        {"PNG whose checksum is wrong",
         [](EditorTestBed& b) {
             b.writePNG("whole.png", 16, 16);
             std::string bytes = tessiv::test::readWholeFile(b.folder() + "whole.png");
             bytes[29] = char(bytes[29] ^ 0x55); // the header chunk's checksum
             b.write("crc.png", bytes);
         },
         image("crc.png"), "", "crc.png: damaged PNG: IHDR: CRC error"},
        {"image of too many pixels",
         [](EditorTestBed& b) { b.write("wide.svg", R"(<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="10"/>)"); },
         image("wide.svg"), "", "wide.svg: too large: 100000x10 pixels, the bound is 16384 on a side"},
        {"width 1e9", [](EditorTestBed&) {}, "", R"(w="1e9" h="100")", "outside 1..16384, taken as 16384"},
        {"width -1e9", [](EditorTestBed&) {}, "", R"(w="-1e9" h="100")", "outside 1..16384"},
        {"height 100000", [](EditorTestBed&) {}, "", R"(w="100" h="100000")", "outside 1..16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorTestBed bed;
        c.prepare(bed);
        std::string gui = tessiv::test::blackGui(label + c.body);
        if (!c.root.empty())
            gui.replace(gui.find("w=\"300\" h=\"200\""), 15, c.root);
        bed.write("gui.xml", gui);
        LogCapture log;
        XMLGUIEditor* editor = bed.openProduct("gui.xml");
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(log.count("E:"), 1) << log.text();
        EXPECT_EQ(log.count(c.logged), 1) << log.text();
        EXPECT_NE(dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 9))), nullptr);
        EXPECT_GE(editor->width(), 1);
        EXPECT_LE(editor->width(), 16384);
        EXPECT_GE(editor->height(), 1);
        EXPECT_LE(editor->height(), 16384);
    }
}

// The limit counts elements inside elements: a GUI just below it is built whole, and
// a second deep branch after the first is not logged again.
TEST(HostileGuiFiles, TheDepthLimitLeavesShallowerGUIsWhole)
{
    EditorTestBed bed;
    bed.write("gui.xml", tessiv::test::blackGui(nested(XMLGUIEditorBase::kMaxElementDepth - 1)));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(log.count("E:"), 0) << log.text();
    int depth = 0;
    for (CViewContainer* c = editor->getEditorFrame(); c && c->getNbViews() > 0;
         c = dynamic_cast<CViewContainer*>(c->getView(0)))
        ++depth;
    EXPECT_EQ(depth, XMLGUIEditorBase::kMaxElementDepth - 1);

    EditorTestBed twice;
    twice.write("gui.xml", tessiv::test::blackGui(nested(230) + nested(230)));
    LogCapture second;
    ASSERT_NE(twice.openProduct("gui.xml"), nullptr);
    EXPECT_EQ(second.count("nested deeper than"), 1) << second.text();
}

// Root sizes that are no number are left out, one line each, as if not written.
TEST(HostileGuiFiles, RootSizesThatAreNoNumberAreLeftOutWithALine)
{
    for (const char* width : {"nan", "abc", "", "12x"}) {
        SCOPED_TRACE(width);
        EditorTestBed bed;
        std::string gui = tessiv::test::blackGui("");
        gui.replace(gui.find("w=\"300\""), 7, std::string("w=\"") + width + "\"");
        bed.write("gui.xml", gui);
        LogCapture log;
        XMLGUIEditorBase editor(bed.folder() + "gui.xml", &bed.cell, true);
        EXPECT_TRUE(editor.hasDocument());
        EXPECT_EQ(log.count("E:"), 1) << log.text();
        EXPECT_EQ(log.count(std::string("GUI w=\"") + width + "\" in " + bed.folder() + "gui.xml is no size"), 1)
            << log.text();
        EXPECT_EQ(editor.height(), 200);
    }
}

// Nesting no reader would build is refused before the parser, on a host thread's
// small stack too, with the reason in one line and no document.
TEST(HostileGuiFiles, DeepFilesAreRefusedBeforeTheParserOnASmallStack)
{
    EditorTestBed bed;
    std::string deep = repeated("<Deep>", 40000) + repeated("</Deep>", 40000);
    bed.write("deep.xml", R"(<GUI w="100" h="100">)" + deep + "</GUI>");
    LogCapture log;
    bool loaded = true;
    ASSERT_TRUE(tessiv::test::runOnSmallStack([&] {
        XMLGUIEditorBase editor(bed.folder() + "deep.xml", &bed.cell, true);
        loaded = editor.hasDocument();
    }));
    EXPECT_FALSE(loaded);
    EXPECT_EQ(log.count("Cannot read editor file " + bed.folder() + "deep.xml: elements nested deeper than 256 levels"),
              1)
        << log.text();
    EXPECT_EQ(log.count("E:"), 1) << log.text();
}

// The deepest nesting the limit lets through is built, drawn, clicked at its innermost
// control and closed on a host thread with a 256 kB stack, through each container that
// nests. The sanitizers' redzones and unoptimised code make every frame larger (the
// sanitized debug build needs about 380 kB): they get twice the stack, the thread
// sanitizer's build four times. The optimised builds must fit 256 kB as they are: the
// shipped build's check (tools/nesting-stack-check.py, run by tools/check-shipped) runs
// these nestings on 256 kB through gui-harness; a nesting added here belongs there too.
TEST(HostileGuiFiles, TheDeepestAcceptedNestingLivesOnA256kBStack)
{
#if defined(__SANITIZE_THREAD__)
    constexpr std::size_t kFrameFactor = 4;
#elif defined(__SANITIZE_ADDRESS__) || !defined(__OPTIMIZE__)
    constexpr std::size_t kFrameFactor = 2;
#else
    constexpr std::size_t kFrameFactor = 1;
#endif
    constexpr int kLevels = XMLGUIEditorBase::kMaxElementDepth - 1; // and the control inside them
    // Each nesting repeats its containers in turn, each inside the one before.
    const std::vector<std::vector<std::string>> nestings = {
        {"KV01ViewContainer1"},
        {"KV01ViewContainer1", "VisibilityContainer"},
        {"KV01ViewContainer1", "KV01ViewContainer"},
        {"KV01ViewContainer"},
        {"KV01ViewContainer1", "ScrollView"},
        {"KV01ViewContainer1", "KV01CurveEditorContainer", "VisibilityContainer"},
    };
    for (const std::vector<std::string>& cycle : nestings) {
        SCOPED_TRACE(cycle.back());
        auto level = [&](int i) { return cycle[std::size_t(i) % cycle.size()]; };
        std::string body;
        for (int i = 0; i < kLevels; ++i)
            body += "<" + level(i) + R"( x="0" y="0" w="100" h="100" internalwidth="100" internalheight="100" showScrollbars="0">)";
        body += R"(<KV01OnOffButton param="9" x="0" y="0" w="20" h="10"/>)";
        for (int i = kLevels - 1; i >= 0; --i)
            body += "</" + level(i) + ">";
        EditorTestBed bed;
        bed.write("gui.xml", tessiv::test::blackGui(body));
        LogCapture log;
        int depth = 0;
        bool clicked = false, closed = false;
        ASSERT_TRUE(tessiv::test::runOnSmallStack(
            [&] {
                XMLGUIEditor* editor = bed.openProduct("gui.xml");
                CControl* button = editor ? bed.control(makeDID(0, kActiveSlot, 9)) : nullptr;
                if (!button)
                    return;
                for (CView* v = button; v && v != editor->getEditorFrame(); v = v->getParentView())
                    ++depth;
                CFrame* frame = editor->getEditorFrame();
                frame->invalid();
                frame->paintDirtyRects();
                CPoint at(5, 5);
                frame->onMouseMoved(at, 0);
                frame->onMouseDown(at, kLButton);
                frame->onMouseUp(at, kLButton);
                clicked = !bed.engine.values.empty();
                editor->close();
                bed.engine.removeView(editor);
                bed.editor.reset();
                closed = true;
            },
            256 * 1024 * kFrameFactor));
        EXPECT_GE(depth, kLevels + 1); // a scroll view is two views
        EXPECT_TRUE(clicked);
        EXPECT_TRUE(closed);
        EXPECT_EQ(log.count("E:"), 0) << log.text();
    }
}

// A small file that would cost far more than it weighs is refused whole, before
// the parser, with one line naming the file, the count and the bound.
TEST(HostileGuiFiles, CostlyFilesAreRefusedWholeWithOneLine)
{
    auto attributes = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += " a" + std::to_string(i) + "=''";
        return text;
    };
    const struct {
        const char* what;
        std::string body;
        const char* logged;
    } cases[] = {
        {"a text of 20,000 bytes", "<StaticText x='0' y='0' w='9' h='9' text='" + std::string(20000, 'x') + "'/>",
         ": 20000 bytes in one attribute value, more than the bound of 16384"},
        {"50,000 attributes on one element", "<StaticText" + attributes(50000) + "/>",
         ": 50000 attributes on one element, more than the bound of 128"},
        {"60,000 elements", repeated("<a/>", 60000), ": 60001 elements, more than the bound of 50000"},
        {"a style of 2 MB", "<StaticText x='0' y='0' w='9' h='9' style='" + std::string(2 << 20, ';') + "'/>",
         ": is larger than 1048576 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EditorTestBed bed;
        bed.write("costly.xml", "<GUI w='100' h='100'>" + c.body + "</GUI>");
        LogCapture log;
        XMLGUIEditorBase editor(bed.folder() + "costly.xml", &bed.cell, true);
        EXPECT_FALSE(editor.hasDocument());
        EXPECT_EQ(log.count(bed.folder() + "costly.xml" + c.logged), 1) << log.text().substr(0, 2000);
        EXPECT_EQ(log.count("E:"), 1) << log.text().substr(0, 2000);
    }
}

// Files near the editor's file bound, included again and again, stop at the text
// one build may read: one line, and the files read before it are built.
TEST(HostileGuiFiles, ABuildReadsNoMoreTextThanItsBound)
{
    EditorTestBed bed;
    bed.write("inc.xml", R"(<GUI w="10" h="10"><Property name="p" value="1"/>)" + std::string(900000, ' ') + "</GUI>");
    const std::string label = R"(<Label param="9" x="0" y="0" w="20" h="10"/>)";
    bed.write("gui.xml", tessiv::test::blackGui(label + repeated(R"(<GUIMacro path="inc.xml"/>)", 5)));
    LogCapture log;
    ASSERT_NE(bed.openProduct("gui.xml"), nullptr);
    EXPECT_EQ(log.count("GUI files of one build would take more than 1572864 bytes, not built: "), 1)
        << log.text().substr(0, 3000);
    EXPECT_EQ(log.count("Load GUIMacro " + bed.folder() + "inc.xml"), 5) << log.text().substr(0, 3000);
    EXPECT_NE(dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 9))), nullptr);
}

// Style names that name nothing are lines of the build like any other: ten are
// written and one line counts the rest, however many segments a "style" holds;
// the views are built without them.
TEST(HostileGuiFiles, UnknownStylesOfOneBuildGiveTenLinesAndACount)
{
    EditorTestBed bed;
    const std::string label = R"(<Label param="9" x="0" y="0" w="20" h="10"/>)";
    bed.write("gui.xml",
              tessiv::test::blackGui(label + "<StaticText x='0' y='20' w='50' h='16' style='" + std::string(10000, ';') +
                                     "'/><StaticText x='0' y='40' w='50' h='16' style='nope'/>"));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(log.count("XMLGUI Unknown style:"), 10) << log.text().substr(0, 2000);
    EXPECT_EQ(log.count("editor description " + bed.folder() + "gui.xml: 9992 more lines not shown (9992 E:)"), 1)
        << log.text().substr(log.text().size() - std::min<size_t>(log.text().size(), 3000));
    EXPECT_NE(dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 9))), nullptr);
}

// Element and colour names that name nothing, thousands of each inside every bound
// of a build: the first lines of each kind and one count; the known views are built.
TEST(HostileGuiFiles, UnknownElementsAndColoursOfOneBuildGiveTheFirstLinesAndACount)
{
    EditorTestBed bed;
    const std::string label = R"(<Label param="9" x="0" y="0" w="20" h="10"/>)";
    bed.write("gui.xml", tessiv::test::blackGui(label + repeated("<Nothing/>", 9000) +
                                                repeated(R"(<StaticText x="0" y="20" w="5" h="5" color_text="mauve"/>)",
                                                         9000)));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    const std::string tail = log.text().substr(log.text().size() - std::min<size_t>(log.text().size(), 3000));
    EXPECT_EQ(log.count("CViewContainer child->Type()==1 Nothing"), 100) << tail;
    EXPECT_EQ(log.count("XMLGUI Unknown color:mauve"), 10) << tail;
    EXPECT_EQ(log.count("editor description " + bed.folder() + "gui.xml: 26890 more lines not shown (17990 E:, 8900 I:)"),
              1)
        << tail;
    EXPECT_LT(log.lines().size(), 200u);
    EXPECT_NE(dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 9))), nullptr);
}

// Any line a build raises is counted, not only the kinds above: a description that
// names a missing styles file thousands of times, itself or through a file it
// includes, writes ten of them and one count under the outermost file's name.
TEST(HostileGuiFiles, EveryLineOfABuildIsCountedIncludedFilesToo)
{
    const std::string missing = repeated(R"(<Styles path="missing.xml"/>)", 3000);
    const std::string label = R"(<Label param="9" x="0" y="0" w="20" h="10"/>)";
    struct Case {
        const char* name;
        std::string gui;
        std::string included;
    } cases[] = {
        {"in the description", tessiv::test::blackGui(label + missing), ""},
        {"in an included file", tessiv::test::blackGui(label + R"(<GUIMacro path="inc.xml"/>)"),
         R"(<GUI w="10" h="10">)" + missing + "</GUI>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorTestBed bed;
        bed.write("gui.xml", c.gui);
        if (!c.included.empty())
            bed.write("inc.xml", c.included);
        LogCapture log;
        ASSERT_NE(bed.openProduct("gui.xml"), nullptr);
        const std::string tail = log.text().substr(log.text().size() - std::min<size_t>(log.text().size(), 3000));
        EXPECT_EQ(log.count("Cannot open styles file "), 10) << tail;
        EXPECT_EQ(log.count("editor description " + bed.folder() + "gui.xml: 2990 more lines not shown (2990 E:)"), 1)
            << tail;
        EXPECT_EQ(log.count("more lines not shown"), 1) << tail;
        EXPECT_NE(dynamic_cast<CTextLabel2*>(bed.control(makeDID(0, kActiveSlot, 9))), nullptr);
    }
}

// Every file the system ships or keeps for its tests that TinyXML reads is within
// the bounds of its readers, so the bounds refuse none of them: the engine's for
// all, the editor's for the GUI descriptions.
TEST(HostileGuiFiles, EveryStoredFileStaysWithinItsReadersBounds)
{
    namespace fs = std::filesystem;
    int checked = 0;
    for (const char* folder : {TESSIV_SOURCE_DIR "/products", TESSIV_SOURCE_DIR "/tests/fixtures"}) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            const std::string path = entry.path().string();
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() ||
                (extension != ".xml" && extension != ".castinex" && extension != ".castinep" && extension != ".castineg"))
                continue;
            std::ifstream in(path, std::ios::binary);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            TiXmlDocument document;
            document.Parse((text + std::string(4, '\0')).c_str());
            if (document.Error())
                continue;
            const tessiv::XMLCost cost = tessiv::xmlCost(text.data(), text.size(), tessiv::XMLEncoding::Detect);
            EXPECT_EQ(tessiv::xmlBoundPassed(cost, tessiv::XMLBounds()), "") << path;
            if (path.find("/gui/") != std::string::npos) {
                EXPECT_EQ(tessiv::xmlBoundPassed(cost, kEditorXMLBounds), "") << path;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

} // namespace
