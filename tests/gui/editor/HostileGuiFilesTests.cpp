// GUI files made to hurt the editor: each opens with one "E:" line naming what was
// left out, and the rest of the GUI is built.
#include "EditorTestBed.h"

#include "CTextLabel2.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/stat.h>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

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
        const char* logged;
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
        {"20000 nested containers", [](EditorTestBed&) {}, nested(20000), "", "nested deeper than"},
        {"width -1e9", [](EditorTestBed&) {}, "", R"(w="-1e9" h="100")", "outside 1..16384"},
        {"height 100000", [](EditorTestBed&) {}, "", R"(w="100" h="100000")", "outside 1..16384"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EditorTestBed bed;
        c.prepare(bed);
        std::string gui = tessiv::test::blackGui(c.body + label);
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
    twice.write("gui.xml", tessiv::test::blackGui(nested(300) + nested(300)));
    LogCapture second;
    ASSERT_NE(twice.openProduct("gui.xml"), nullptr);
    EXPECT_EQ(second.count("nested deeper than"), 1) << second.text();
}

} // namespace
