// Per-slot pages: named GUI containers that show the active slot's GUI file, and the
// generic controls page built from the slot's parameter descriptors.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "COptionMenu1Wrapper.h"
#include "CScrollView.h"
#include "CTextLabel.h"
#include "GUIContainer.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <sys/stat.h>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

class ProbedEditor : public XMLGUIEditor {
public:
    using XMLGUIEditor::XMLGUIEditor;
    int32_t buildOriginX() const { return originX; }
    int32_t buildTargetOffset() const { return targetOffset; }
};

const EditorTestBed::ProductMaker kProbed = [](const std::string& path, tessiv::Vexa::ControllerListener** cell) {
    return new ProbedEditor(path, cell, 0, 1.0);
};

// The texts of a container's StaticTexts with their left edges, in order.
std::vector<std::pair<std::string, double>> texts(CViewContainer* container)
{
    std::vector<std::pair<std::string, double>> out;
    for (int32_t i = 0; i < container->getNbViews(); ++i)
        if (auto* label = dynamic_cast<CTextLabel*>(container->getView(i)); label && label->isTypeOf("CTextLabel"))
            if (!dynamic_cast<CControl*>(label) || label->getTag() == 0)
                out.emplace_back(label->getText() ? label->getText() : "", label->getViewSize().left);
    return out;
}

class SlotPages : public ::testing::Test {
protected:
    void open(const std::string& body)
    {
        bed.write("gui.xml", "<GUI w=\"600\" h=\"400\" image=\"back.svg\">\n" + body + "</GUI>\n");
        editor = static_cast<ProbedEditor*>(bed.openProduct("gui.xml", 4, 2, kProbed));
        ASSERT_NE(editor, nullptr);
    }
    XMLGUIEditor::GUIContainer* container(const std::string& name) const
    {
        auto found = editor->getGUIContainers().find(name);
        return found == editor->getGUIContainers().end() ? nullptr : found->second;
    }
    void push(DID did, const void* data, const void* extra)
    {
        bed.engine.queueEngineData(did, data, extra);
        editor->idle();
    }

    EditorTestBed bed;
    ProbedEditor* editor = nullptr;
};

constexpr char kPages[] = R"(<ScrollView name="pages" x="0" y="0" w="400" h="200" internalwidth="400" internalheight="500">
  <GUIContainer path="*PAGE"/>
</ScrollView>
)";

} // namespace

TEST_F(SlotPages, EachSlotShowsItsOwnFileWhenActive)
{
    open(kPages);
    bed.write("slot0.xml", R"(<GUI xoffset="10" param_offset="100">
  <StaticText text="zero" x="5" y="0" w="50" h="16"/>
  <NumericTextBox param="3" x="5" y="20" w="40" h="16"/>
</GUI>)");
    bed.write("slot1.xml", R"(<GUI><StaticText text="one" x="5" y="0" w="50" h="16"/></GUI>)");
    // Named like the generic page but for one letter's case: an ordinary file.
    bed.write("Generic_control.xml", R"(<GUI><StaticText text="own" x="5" y="0" w="50" h="16"/></GUI>)");
    XMLGUIEditor::GUIContainer* page = container("*PAGE");
    ASSERT_NE(page, nullptr);
    const DID slot0 = makeDID(2, 0, 146), slot1 = makeDID(2, 1, 146), parameter = makeDID(0, kActiveSlot, 103);

    editor->assignContainerFiles(slot0, {{"*PAGE", bed.folder() + "slot0.xml"}, {"*OTHER", "x.xml"}});
    using Texts = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(texts(page), (Texts{{"zero", 15}}));
    EXPECT_NE(bed.control(parameter), nullptr);
    EXPECT_EQ(editor->buildOriginX(), 0);
    EXPECT_EQ(editor->buildTargetOffset(), 0);
    // Slot 1 is not active: its file waits.
    editor->assignContainerFiles(slot1, {{"*PAGE", bed.folder() + "slot1.xml"}});
    EXPECT_EQ(texts(page), (Texts{{"zero", 15}}));

    editor->setSlotActiveMain(makeDID(2, 1, 148), true);
    EXPECT_EQ(texts(page), (Texts{{"one", 5}}));
    EXPECT_EQ(bed.control(parameter), nullptr);
    editor->setSlotActiveMain(makeDID(2, 0, 148), true);
    EXPECT_EQ(texts(page), (Texts{{"zero", 15}}));
    EXPECT_NE(bed.control(parameter), nullptr);

    editor->assignContainerFiles(slot0, {{"*PAGE", bed.folder() + "Generic_control.xml"}});
    EXPECT_EQ(texts(page), (Texts{{"own", 5}}));
    // A map without the container's name takes its file away; the page is empty.
    editor->clearContainerFiles(slot0);
    EXPECT_EQ(page->getNbViews(), 0);
}

TEST_F(SlotPages, AtAZoomTheReloadedPageIsScaledAndItsScrollAreaFollows)
{
    open(kPages);
    bed.write("slot0.xml", R"(<GUI><StaticText text="zero" x="5" y="0" w="50" h="16"/></GUI>)");
    editor->onScaleFactorChanged(1.5);
    editor->assignContainerFiles(makeDID(2, 0, 146), {{"*PAGE", bed.folder() + "slot0.xml"}});
    XMLGUIEditor::GUIContainer* page = container("*PAGE");
    ASSERT_EQ(page->getNbViews(), 1);
    EXPECT_EQ(page->getView(0)->getViewSize(), CRect(7.5, 0, 82.5, 24));
    auto* scroll = dynamic_cast<CScrollView*>(page->getParentView()->getParentView());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->getContainerSize(), CRect(0, 0, 600, 300));
}

// A page's parent may be sized past the int range: the largest scroll view a file
// may give, at a zoom. The page is built, its size taken no larger than the int
// range allows.
TEST_F(SlotPages, AParentPastTheIntRangeStillTakesItsPage)
{
    open(R"(<ScrollView name="pages" x="0" y="0" w="2147483647" h="2147483647" internalwidth="2147483647"
  internalheight="2147483647"><GUIContainer path="*PAGE"/></ScrollView>
)");
    editor->onScaleFactorChanged(2.0);
    bed.write("slot0.xml", R"(<GUI w="10" h="10"><StaticText text="zero" x="5" y="0" w="50" h="16"/></GUI>)");
    editor->assignContainerFiles(makeDID(2, 0, 146), {{"*PAGE", bed.folder() + "slot0.xml"}});
    XMLGUIEditor::GUIContainer* page = container("*PAGE");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(texts(page).size(), 1u);
}

TEST_F(SlotPages, FilesThatCannotBeBuiltLeaveThePageEmpty)
{
    open(kPages);
    bed.write("nogui.xml", "<Other/>");
    bed.write("broken.xml", "<GUI>");
    ASSERT_EQ(::mkfifo((bed.folder() + "fifo.xml").c_str(), 0600), 0);
    const std::string folder = bed.folder();
    struct Case {
        const char* file;
        const char* logged;
    } cases[] = {
        {"missing.xml", "I:"},
        {"nogui.xml", "no gui element in "},
        {"broken.xml", "doc.LoadFile(guiPath) failed exists:1"},
        {"fifo.xml", "doc.LoadFile(guiPath) failed exists:1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        LogCapture log;
        editor->assignContainerFiles(makeDID(2, 0, 146), {{"*PAGE", folder + c.file}});
        EXPECT_EQ(container("*PAGE")->getNbViews(), 0);
        EXPECT_GE(log.count(c.logged), 1) << log.text();
    }
}

// A page built when its slot's file comes is a build of its own, its lines counted
// under the page's name each time it is built.
TEST_F(SlotPages, EachBuildOfAPageCountsItsLines)
{
    open(kPages);
    std::string missing;
    for (int i = 0; i < 500; ++i)
        missing += R"(<Styles path="missing.xml"/>)";
    bed.write("slot0.xml", "<GUI>" + missing + R"(<StaticText text="zero" x="5" y="0" w="50" h="16"/></GUI>)");
    LogCapture log;
    for (int load = 0; load < 2; ++load) {
        editor->clearContainerFiles(makeDID(2, 0, 146));
        editor->assignContainerFiles(makeDID(2, 0, 146), {{"*PAGE", bed.folder() + "slot0.xml"}});
    }
    EXPECT_EQ(log.count("Cannot open styles file "), 20) << log.text().substr(0, 3000);
    EXPECT_EQ(log.count("editor description " + bed.folder() + "slot0.xml: 490 more lines not shown (490 E:)"), 2)
        << log.text().substr(0, 3000);
    EXPECT_EQ(texts(container("*PAGE")), (std::vector<std::pair<std::string, double>>{{"zero", 5}}));
}

namespace {

constexpr char kGeneric[] = R"(<ScrollView x="0" y="0" w="400" h="200" internalwidth="400" internalheight="200">
  <GUIContainer path="*VEXA_CONTROLS"/>
</ScrollView>
)";

// Descriptors 1, 2, 5, 7 and 9 for the generic page: 5 without a name, 7 never shown.
std::unique_ptr<ParameterInfo[]> descriptors()
{
    auto infos = std::make_unique<ParameterInfo[]>(2048);
    // Volume and pan: the engine's own "CC007" stays off the page, a program's label is on it.
    const std::pair<int, const char*> shown[] = {{1, "Alpha"}, {2, "Beta"}, {5, nullptr}, {7, "CC007"}, {9, "Delta"},
                                                 {10, "Pan"}};
    for (const auto& [i, name] : shown) {
        infos[i].flags = ParameterInfo::FlagFromDescription | ParameterInfo::FlagHostVisible;
        infos[i].minValue = 0;
        infos[i].maxValue = 63;
        if (name)
            infos[i].setName(name);
    }
    return infos;
}

} // namespace

TEST_F(SlotPages, GenericPageFollowsTheSlotsDescriptors)
{
    open(kGeneric);
    bed.write("generic_control.xml", "<GUI/>");
    auto infos = descriptors();
    push(makeDID(2, 0, 146), "prog.sfz", nullptr);
    push(makeDID(2, 0, 153), infos.get(), nullptr);
    XMLGUIEditor::GUIContainer* page = container("*VEXA_CONTROLS");
    ASSERT_NE(page, nullptr);
    using Texts = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(texts(page), (Texts{{"Alpha", 20}, {"Beta", 130}, {"param0005", 240}, {"Delta", 20}, {"Pan", 130}}));
    ASSERT_EQ(page->getNbViews(), 10);
    EXPECT_EQ(page->getView(6)->getViewSize().top, 60);
    CControl* drag = bed.control(makeDID(0, kActiveSlot, 9));
    ASSERT_NE(drag, nullptr);
    EXPECT_FLOAT_EQ(drag->getMax(), 63);
}

TEST_F(SlotPages, HundredProgramLoadsLeaveTheRegistryAsAfterTheFirst)
{
    open(kGeneric);
    bed.write("generic_control.xml", "<GUI/>");
    auto infos = descriptors();
    auto load = [&] {
        push(makeDID(2, 0, 146), "prog.sfz", nullptr);
        push(makeDID(2, 0, 153), infos.get(), nullptr);
    };
    load();
    const std::string first = editor->describeRegistry();
    ASSERT_NE(first.find("did=0,65535,9,0 count=1"), std::string::npos) << first;
    for (int i = 1; i < 100; ++i)
        load();
    EXPECT_EQ(editor->describeRegistry(), first);
    // Values reach only live controls (a released one would trip the sanitizer).
    std::vector<float> values(16, 0.5f);
    bed.engine.pendingBlocks.emplace_back(makeDID(0, 0, 0), values);
    editor->idle();
    EXPECT_FLOAT_EQ(bed.control(makeDID(0, kActiveSlot, 9))->getValue(), 0.5f);
}

// An information page over the whole window, with a program menu and the generic page of
// its own: built with one descriptor update, and no obstacle where it has no views.
TEST_F(SlotPages, InformationPageHoldsTheGenericPageAndTakesThePointerOnlyOnItsViews)
{
    open(R"(<KV01OnOffButton param="5" x="300" y="300" w="40" h="16"/>
<GUIContainer path="*VEXA_INFO"/>
)");
    bed.write("sfz_info.xml", R"(<GUI>
  <KV01ViewContainer x="0" y="0" w="400" h="200" backgroundColor="#202020FF">
    <FileMenu param="DID_FILENAME" x="10" y="10" w="200" h="18"/>
    <GUIContainer path="*VEXA_CONTROLS" yoffset="40"/>
  </KV01ViewContainer>
</GUI>)");
    bed.write("generic_control.xml", R"(<GUI color_text="#00FF00FF" color_back="#000000FF"/>)");
    XMLGUIEditor::GUIContainer* info = container("*VEXA_INFO");
    ASSERT_NE(info, nullptr);
    CFrame* frame = editor->getEditorFrame();
    // Empty, it is no view: the switch beneath it and any other point are reached.
    EXPECT_FALSE(info->isVisible());
    EXPECT_NE(frame->getViewAt(CPoint(310, 305)), info);

    auto infos = descriptors();
    push(makeDID(2, 0, 146), "prog.sfz", nullptr);
    push(makeDID(2, 0, 153), infos.get(), nullptr);
    ASSERT_TRUE(info->isVisible());
    XMLGUIEditor::GUIContainer* generic = container("*VEXA_CONTROLS");
    ASSERT_NE(generic, nullptr);
    using Texts = std::vector<std::pair<std::string, double>>;
    EXPECT_EQ(texts(generic), (Texts{{"Alpha", 20}, {"Beta", 130}, {"param0005", 240}, {"Delta", 20}, {"Pan", 130}}));
    // The page file's colours; the editor's own come back after it.
    auto* drag = dynamic_cast<CParamDisplay*>(bed.control(makeDID(0, kActiveSlot, 9)));
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->getFontColor(), (CColor{0, 255, 0, 255}));
    EXPECT_EQ(drag->getBackColor(), (CColor{0, 0, 0, 255}));
    EXPECT_TRUE(drag->isLearnable());
    auto* menu = dynamic_cast<COptionMenu1Wrapper*>(bed.control(makeDID(2, kActiveSlot, 146)));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->shownText(), "prog.sfz");
    // The pointer: the page's views take it, the switch outside them still gets it.
    EXPECT_EQ(frame->getViewAt(CPoint(50, 50)), info);
    EXPECT_NE(frame->getViewAt(CPoint(310, 305)), info);
    EXPECT_NE(frame->getViewAt(CPoint(310, 305)), nullptr);
    editor->onScaleFactorChanged(2.0);
    EXPECT_NE(frame->getViewAt(CPoint(620, 610)), info);
    EXPECT_EQ(frame->getViewAt(CPoint(700, 300)), info);
    editor->onScaleFactorChanged(1.0);

    // The slot empty: both pages go, the nested one from the registry too.
    push(makeDID(2, 0, 146), "", nullptr);
    EXPECT_FALSE(info->isVisible());
    EXPECT_EQ(container("*VEXA_CONTROLS"), nullptr);
}
