// GUI macros and GUI containers of the product editor: the build context they lend
// the views of their files (offsets, parameter offset, defines), their geometry, the
// named-container registry, failures, and files that include themselves. Also the
// macro, colour and property elements beside them.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "CScrollView.h"
#include "CTextLabel.h"
#include "GUIContainer.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <sstream>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;
using tessiv::test::blackGui;

namespace {

// Every view below root, depth first.
void walk(CViewContainer* root, const std::function<void(CView*, CViewContainer*)>& visit)
{
    for (int32_t i = 0; i < root->getNbViews(); ++i) {
        CView* view = root->getView(i);
        // A view is visited before its children, and the tests rely on this order when they index
        // containers or take the first match.
        visit(view, root);
        if (auto* inner = dynamic_cast<CViewContainer*>(view))
            walk(inner, visit);
    }
}

// The first control bound to that index (any category and slot), or null.
CControl* controlAt(XMLGUIEditor* editor, uint16_t index)
{
    CControl* found = nullptr;
    walk(editor->getEditorFrame(), [&](CView* view, CViewContainer*) {
        auto* control = dynamic_cast<CControl*>(view);
        // The walk cannot be stopped early, so the test on found keeps the first match and passes
        // over later ones. Two controls with the same index in one GUI would hide each other here.
        if (!found && control && didIndex(DID(control->getTag())) == index)
            found = control;
    });
    return found;
}

std::vector<std::string> staticTexts(XMLGUIEditor* editor)
{
    std::vector<std::string> texts;
    walk(editor->getEditorFrame(), [&](CView* view, CViewContainer*) {
        // A label may have null text, and building a std::string from null is undefined, so such
        // labels are left out.
        if (auto* label = dynamic_cast<CTextLabel*>(view); label && label->getText())
            texts.push_back(label->getText());
    });
    return texts;
}

TEST(GUIMacros, OffsetsAddUpAndParametersShiftWhileTheFileIsBuilt)
{
    EditorTestBed bed;
    // Offsets of nested macros are summed, not replaced. The outer file adds 50 and 2, this one
    // 100 and 8, so views of the inner file move by 150 and its parameters by 10.
    bed.write("outer.xml", blackGui(R"(<GUIMacro path="inner.xml" xoffset="100" yoffset="4" param_offset="8"/>
<Label param="30" x="1" y="1" w="10" h="10"/>)"));
    bed.write("inner.xml", blackGui(R"(<Label param="3" x="7" y="2" w="20" h="10"/>
<Label param="DID_FILENAME" x="0" y="0" w="5" h="5"/>)"));
    bed.write("gui.xml", blackGui(R"(<GUIMacro path="outer.xml" xoffset="50" param_offset="2"/>
<Label param="4" x="9" y="9" w="10" h="10"/>
<GUIMacro path=""/>)"));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // "3" + 2 + 8; the inner file's view at 7 + 50 + 100.
    CControl* inner = controlAt(editor, 13);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->getViewSize().left, 157);
    // The vertical offset comes from the inner macro alone: 2 + 4 = 6.
    EXPECT_EQ(inner->getViewSize().top, 6);
    // A data id named by its DID is not shifted.
    CControl* named = controlAt(editor, 146);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(didCategory(DID(named->getTag())), 2);
    EXPECT_EQ(named->getViewSize().left, 150);
    // After each file the context is the caller's again.
    ASSERT_NE(controlAt(editor, 32), nullptr);
    EXPECT_EQ(controlAt(editor, 32)->getViewSize().left, 51);
    ASSERT_NE(controlAt(editor, 4), nullptr);
    EXPECT_EQ(controlAt(editor, 4)->getViewSize().left, 9);
    EXPECT_EQ(log.count("invalid path for gui container!"), 1);
    EXPECT_NE(log.indexOf("Load GUIMacro " + bed.folder() + "inner.xml"), -1);
}

TEST(GUIMacros, DefinesAreTriedInNameOrderAndTheFirstOfANameWins)
{
    EditorTestBed bed;
    // The text is chosen so that order matters, because "$A" is also the start of "$AB".
    bed.write("panel.xml", blackGui(R"(<StaticText text="$AB|$B|C" x="0" y="0" w="50" h="10"/>)"));
    bed.write("gui.xml", blackGui(R"(<GUIMacro path="panel.xml">
  <Define name="$AB" value="2"/>
  <Define name="$A" value="1"/>
  <Define name="$B" value="first"/>
  <Define name="$B" value="second"/>
  <Define name="C" value="never"/>
  <Define name="$D"/>
</GUIMacro>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // "$A" sorts before "$AB" and is replaced first, so "$AB" turns into "1B" and the define for
    // "$AB" finds nothing left. "C" keeps its letter because its define has no dollar sign.
    EXPECT_EQ(staticTexts(editor), std::vector<std::string>{"1B|first|C"});
}

TEST(GUIMacros, AFileThatIncludesItselfIsBuiltOnceAndTheGUIOpens)
{
    EditorTestBed bed;
    // Directly, through another file, and the description itself.
    bed.write("self.xml", blackGui(R"(<Label param="1" x="0" y="0" w="5" h="5"/>
<GUIMacro path="self.xml" xoffset="10"/>)"));
    bed.write("a.xml", blackGui(R"(<Label param="2" x="0" y="0" w="5" h="5"/><GUIMacro path="b.xml"/>)"));
    bed.write("b.xml", blackGui(R"(<GUIContainer path="a.xml"/>)"));
    // The last macro names the description as "./gui.xml" and is still recognised, so files are
    // not compared by the text of their path.
    bed.write("gui.xml", blackGui(R"(<GUIMacro path="self.xml"/><GUIMacro path="a.xml"/><GUIMacro path="./gui.xml"/>
<Label param="3" x="0" y="0" w="5" h="5"/>)"));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    int labels[4] = {};
    walk(editor->getEditorFrame(), [&](CView* view, CViewContainer*) {
        // The index is checked against the array size before it is used, as the array has places
        // for 0 to 3 only.
        if (auto* control = dynamic_cast<CControl*>(view); control && didIndex(DID(control->getTag())) < 4)
            ++labels[didIndex(DID(control->getTag()))];
    });
    EXPECT_EQ(labels[1], 1);
    EXPECT_EQ(labels[2], 1);
    EXPECT_EQ(labels[3], 1);
    // One report for each loop: self.xml in itself, a.xml through b.xml, and the description. As
    // many "E:" lines are expected, so the loops cause no further errors.
    EXPECT_EQ(log.count("includes itself"), 3) << log.text();
    EXPECT_EQ(log.count("E:"), 3) << log.text();
    EXPECT_NE(log.indexOf("includes itself, not built again: " + bed.folder() + "self.xml"), -1) << log.text();
    // Each file that was entered must also have been left, the refused ones included. A depth left
    // over would count against the nesting limit of later files.
    EXPECT_EQ(editor->getGUIFileGuard().depth(), 0u);
}

TEST(GUIMacros, NestingDeeperThanSixteenFilesStops)
{
    EditorTestBed bed;
    // Each file holds a label numbered 100 plus its own number and includes the next one, so the
    // highest label found tells how deep the build went. The chain is longer than the limit, so
    // its missing end n20.xml is not reached.
    for (int i = 0; i < 20; ++i)
        bed.write("n" + std::to_string(i) + ".xml",
                  blackGui("<Label param=\"" + std::to_string(100 + i) + "\" x=\"0\" y=\"0\" w=\"5\" h=\"5\"/>" +
                           "<GUIMacro path=\"n" + std::to_string(i + 1) + ".xml\"/>"));
    bed.write("gui.xml", blackGui(R"(<GUIMacro path="n0.xml"/>)"));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // The description itself counts: it and 15 macro files.
    EXPECT_NE(controlAt(editor, 114), nullptr);
    EXPECT_EQ(controlAt(editor, 115), nullptr);
    EXPECT_EQ(log.count("nested deeper than 16"), 1) << log.text();
}

TEST(GUIContainers, StaticFileIsClippedToItsParentUnlessTheParentScrolls)
{
    EditorTestBed bed;
    bed.write("panel.xml", R"(<GUI w="500" h="300" backgroundColor="#10203040">
<Label param="$P" x="1" y="2" w="5" h="5"/>
<GUIContainer path="leaf.xml"/>
</GUI>)");
    // The leaf is smaller than either parent, so clipping does not touch it and it keeps its own
    // 20 by 20.
    bed.write("leaf.xml", blackGui(R"(<Label param="3" x="0" y="0" w="5" h="5"/>)", 20, 20));
    // The define is named "P" while the file writes "$P". The offset applies on top of the
    // replaced text: 40 + 16 = 56.
    bed.write("gui.xml", blackGui(R"(<GUIContainer path="panel.xml" xoffset="10" param_offset="16"><Define name="P" value="40"/></GUIContainer>
<ScrollView x="0" y="0" w="400" h="200" internalwidth="600" internalheight="400">
  <GUIContainer path="panel.xml" xoffset="10" backgroundColor="#FF0000FF"><Define name="P" value="41"/></GUIContainer>
</ScrollView>
<Label param="5" x="0" y="0" w="5" h="5"/>)",
                             400, 200));
    const std::string treeFile = bed.folder() + "tree.txt";
    ::setenv("TESSIV_GUI_TREE_FILE", treeFile.c_str(), 1);
    // The variable is set just around this call and removed before the assertion, so a failure
    // here does not leave it set for the tests that follow.
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ::unsetenv("TESSIV_GUI_TREE_FILE");
    ASSERT_NE(editor, nullptr);
    std::vector<XMLGUIEditor::GUIContainer*> containers;
    walk(editor->getEditorFrame(), [&](CView* view, CViewContainer*) {
        // The type is asked by name first, and the static_cast relies on that answer.
        if (view->isTypeOf("GUIContainer"))
            containers.push_back(static_cast<XMLGUIEditor::GUIContainer*>(view));
    });
    // In walk order these are the clipped panel, its leaf, the panel in the scroll view and its
    // leaf.
    ASSERT_EQ(containers.size(), 4u);
    const CRect clipped = containers[0]->getViewSize();
    // The file is 500 wide and would end at 510 by 300. The frame cuts it at 400 by 200, while the
    // left edge stays at the offset of 10.
    EXPECT_EQ(clipped, CRect(10, 0, 400, 200));
    EXPECT_EQ(containers[0]->getBackgroundColor(), (CColor{0x10, 0x20, 0x30, 0x40}));
    // The nested one is its parent's child container.
    ASSERT_EQ(containers[0]->childContainers.size(), 1u);
    EXPECT_EQ(containers[0]->childContainers[0], containers[1]);
    // The container's xoffset moves the container itself and is not handed on to the files inside
    // it, so the leaf starts at 0 in its parent.
    EXPECT_EQ(containers[1]->getViewSize(), CRect(0, 0, 20, 20));
    // In a scroll view the full size is kept: 10 + 500 = 510, even beyond the internal width and
    // height of 600 by 400 only if the file were larger.
    EXPECT_EQ(containers[2]->getViewSize(), CRect(10, 0, 510, 300));
    // A colour on the container element wins over the one in the file, which the first container
    // shows when the element gives none.
    EXPECT_EQ(containers[2]->getBackgroundColor(), (CColor{255, 0, 0, 255}));
    EXPECT_EQ(containers[0]->followedDataId, makeDID(2, kActiveSlot, 146));
    // "$P" from the define, shifted by "param_offset"; the leaf gets the offset too;
    // after the container the offset is back.
    ASSERT_NE(controlAt(editor, 56), nullptr);
    EXPECT_EQ(controlAt(editor, 56)->getParentView(), containers[0]);
    // The nested file's parameter 3 moves by the outer container's 16. In the second panel, which
    // has no param_offset, 41 stays 41.
    EXPECT_EQ(controlAt(editor, 19)->getParentView(), containers[1]);
    EXPECT_EQ(controlAt(editor, 41)->getParentView(), containers[2]);
    EXPECT_EQ(controlAt(editor, 5)->getParentView(), editor->getEditorFrame());
    // Static containers are not named ones.
    EXPECT_TRUE(editor->getGUIContainers().empty());
    std::stringstream tree;
    tree << std::ifstream(treeFile).rdbuf();
    EXPECT_NE(tree.str().find("file=" + bed.folder() + "panel.xml"), std::string::npos) << tree.str();
    EXPECT_NE(tree.str().find("file=" + bed.folder() + "leaf.xml"), std::string::npos) << tree.str();
}

TEST(GUIContainers, NamedContainersAreEmptyTransparentAndTheLastOfANameIsKept)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(R"(<GUIContainer path="*MY_CONTROLS" xoffset="10" yoffset="20"/>
<GUIContainer path="*MY_CONTROLS" param="DID_EFILENAME"/>
<GUIContainer path="$CastineBank/$castineProgram/GUI"/>)",
                             400, 200));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    CFrame* frame = editor->getEditorFrame();
    ASSERT_EQ(frame->getNbViews(), 3);
    auto* first = static_cast<XMLGUIEditor::GUIContainer*>(frame->getView(0));
    auto* second = static_cast<XMLGUIEditor::GUIContainer*>(frame->getView(1));
    ASSERT_TRUE(first->isTypeOf("GUIContainer") && second->isTypeOf("GUIContainer"));
    // With no file to take a size from, the container runs from its offset to the parent's right
    // and bottom edges.
    EXPECT_EQ(first->getViewSize(), CRect(10, 20, 400, 200));
    EXPECT_TRUE(first->getTransparency());
    EXPECT_EQ(first->getNbViews(), 0);
    // Without a param attribute a container follows the active instrument slot's file name. The
    // second one overrides this with DID_EFILENAME.
    EXPECT_EQ(first->followedDataId, makeDID(2, kActiveSlot, 146));
    EXPECT_EQ(first->parentView, frame);
    EXPECT_EQ(second->followedDataId, makeDID(5, kActiveSlot, 3));
    // The legacy product path names the bank's control set: none for this product.
    const auto& named = editor->getGUIContainers();
    ASSERT_EQ(named.size(), 2u);
    // The later container takes over the name in the table, but the first one stays in the frame
    // as a view, so there are three views and two names.
    EXPECT_EQ(named.at("*MY_CONTROLS"), second);
    EXPECT_EQ(named.at(""), frame->getView(2));
    EXPECT_EQ(log.count("LEGACY Product detected:"), 1);
    const std::string registry = editor->describeRegistry();
    // The owner is the view's place in the tree, child 1 of the frame, and 65535 is the printed
    // form of kActiveSlot.
    EXPECT_NE(registry.find("gui-container name=*MY_CONTROLS owner=/1 did=5,65535,3 files=0"), std::string::npos)
        << registry;
}

TEST(GUIContainers, FilesThatCannotBeBuiltLeaveTheParentUnchanged)
{
    EditorTestBed bed;
    const std::string fifo = bed.folder() + "pipe.xml";
    // Opening a FIFO for reading normally blocks until there is a writer, and there is none here.
    // If the loader tried to read it, the test would hang rather than fail.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    bed.write("nogui.xml", "<Other/>");
    bed.write("broken.xml", "<GUI><Label");
    bed.write("gui.xml", blackGui(R"(<GUIContainer path="missing.xml"/>
<GUIContainer path="pipe.xml"/>
<GUIContainer path="nogui.xml"/>
<GUIContainer path="broken.xml"/>
<GUIContainer/>
<GUIMacro path="pipe.xml"/>
<GUIMacro path="missing.xml"/>
<Label param="3" x="0" y="0" w="5" h="5"/>)"));
    LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // The label after the failing elements is the one view left, so none of them stops the build
    // or leaves an empty container behind.
    EXPECT_EQ(editor->getEditorFrame()->getNbViews(), 1);
    EXPECT_NE(log.indexOf("Load static GUIContainer " + bed.folder() + "missing.xml"), -1) << log.text();
    EXPECT_EQ(log.count("Load static GUIContainer failed! exists:0"), 1) << log.text();
    // The FIFO and the broken file exist; a file without "GUI" fails silently.
    EXPECT_EQ(log.count("Load static GUIContainer failed! exists:1"), 2) << log.text();
    // The macro's message carries the path, which separates the FIFO from the missing file. The
    // container's message says only whether the file exists.
    EXPECT_EQ(log.count("Load GUIMacro failed: " + fifo), 1) << log.text();
    // The container without a path attribute gets the same message as an empty path.
    EXPECT_EQ(log.count("invalid path for gui container!"), 1);
}

TEST(EditorDefinitions, ColourMacrosPropertiesAndConfigurationSets)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(R"(<ColorMacro name="red" value="#FF0000FF"/>
<ColorMacro name="alsoRed" value="red"/>
<ColorMacro name="red" value="#00FF00FF"/>
<ColorMacro name="bad" value="nocolour"/>
<Property name="modulationDestinationsPrefixTitles" value="a=b;c;d=e=f"/>
<Property name="modulationDestinationsPrefixTitles" value="a=x;g=h"/>
<Property name="modulationDestinationsLabelReplaces" value=""/>
<Property name="modulationDestinationsPrefixOrder" value="x;y"/>
<Property name="modulationDestinationsAlphaOrder" value="1"/>
<Property name="modulationLayersContents" value="L1"/>
<Property name="modulationLinksContextMenu" value="1"/>
<Property name="modulationLinksContextMenu" value="0"/>
<Property name="modulationLinksDataSources" value="1"/>
<Property name="unknown" value="1"/>
<Property name="modulationDestinationsPrefixCategories"/>
<KV01ViewContainerManager param="7" configSetName="SetA"/>
<KV01ViewContainerManager param="7" configSetName="SetB"/>
<KV01ViewContainerManager configSetName="SetC"/>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    CColor colour;
    // A macro's value may be the name of an earlier macro, so "alsoRed" leads to "red" and its
    // colour. The later second "red" does not replace the first.
    ASSERT_TRUE(editor->parseColor("alsoRed", colour));
    EXPECT_EQ(colour, (CColor{255, 0, 0, 255}));
    ASSERT_TRUE(editor->parseColor("red", colour));
    EXPECT_EQ(colour, (CColor{255, 0, 0, 255}));
    EXPECT_FALSE(editor->parseColor("bad", colour));
    const auto& p = editor->getModulationProperties();
    // Pairs without exactly one "=" are dropped, so "c" and "d=e=f" are missing. A second property
    // of the same name adds to the map, but "a" keeps its first title.
    EXPECT_EQ(p.prefixTitles, (std::map<std::string, std::string>{{"a", "b"}, {"g", "h"}}));
    EXPECT_TRUE(p.labelReplaces.empty());
    EXPECT_EQ(p.prefixOrder, (std::vector<std::string>{"x", "y"}));
    EXPECT_TRUE(p.alphaOrder);
    EXPECT_FALSE(p.prefixCategories);
    EXPECT_EQ(p.layersContents, "L1");
    EXPECT_TRUE(editor->getModulationContextMenu());
    // The first name given for a parameter stays, so SetB is ignored, and SetC is dropped because
    // it has no parameter to be stored under.
    EXPECT_EQ(editor->getConfigSetNames(), (std::map<uint16_t, std::string>{{7, "SetA"}}));

    // A second build reads them afresh.
    editor->close();
    EXPECT_TRUE(editor->getConfigSetNames().empty());
    uint64_t window = 0;
    int32_t top = 0;
    ASSERT_TRUE(editor->open(&window, &top, true, 0));
    // If the lists were not emptied between builds, this one would hold "x" and "y" twice.
    EXPECT_EQ(editor->getModulationProperties().prefixOrder, (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(editor->getConfigSetNames(), (std::map<uint16_t, std::string>{{7, "SetA"}}));
}

TEST(EditorDefinitions, MacroTextNeedsTextAsItsFirstChild)
{
    // Makes the protected reader callable, so the test can feed it elements without building a
    // GUI. The cast below is valid because the maker passed to openProduct creates a Reader.
    struct Reader : XMLGUIEditor {
        using XMLGUIEditor::XMLGUIEditor;
        using XMLGUIEditorBase::readMacroText;
    };
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(""));
    auto* editor = static_cast<Reader*>(bed.openProduct("gui.xml", 1, 0, [](const std::string& path, auto** cell) {
        return new Reader(path, cell, 0, 1.0);
    }));
    ASSERT_NE(editor, nullptr);
    TiXmlDocument doc;
    doc.Parse(R"(<R><XMLMacroText name="t"><![CDATA[<Item/>]]></XMLMacroText><XMLMacroText name="e"><Item/></XMLMacroText>
<XMLMacroText name="n"/><XMLMacroText name="t">later</XMLMacroText></R>)");
    for (TiXmlElement* e = doc.RootElement()->FirstChildElement(); e; e = e->NextSiblingElement())
        editor->readMacroText(*e);
    // The CDATA section counts as text and is kept with its markup. "e" begins with an element and
    // "n" has no child, so neither is stored, and the second "t" does not replace the first.
    EXPECT_EQ(editor->getMacroTexts(), (std::map<std::string, std::string>{{"t", "<Item/>"}}));
}

} // namespace
