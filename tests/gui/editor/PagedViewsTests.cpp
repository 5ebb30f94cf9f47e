// Expanding panels, rows of three and paged scroll views, as the GUI file builds them,
// and the GUI state of a session: what is written, what comes back, and bad states.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "CKickButton.h"
#include "CScrollView.h"
#include "CTabView.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "COptionMenu2.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01ScrollViewPageController.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cmath>

using tessiv::test::EditorTestBed;
using tessiv::test::blackGui;
using tessiv::test::firstOf;

namespace {

// A kick button's click: value 1, then 0, each told to its listener.
void click(CControl* button)
{
    // A fatal assertion leaves this helper alone, so after a null button the calling test still
    // goes on with its next line.
    ASSERT_NE(button, nullptr);
    // Both halves of the click are sent, so a listener that paged on the release as well as on the
    // press would move two pages, which the page tests would notice.
    for (float v : {1.0f, 0.0f}) {
        button->setValueDirect(v);
        // The listener is called by hand, and no mouse event is involved. A button that is
        // inactive on screen therefore still delivers its value, and the controller itself has to
        // refuse the move.
        button->getListener()->valueChanged(button);
    }
}

// The rectangles the controller asks to show.
class RecordingScrollView : public CScrollView {
public:
    // View and area are both 50 high, so only the horizontal axis has anything to scroll. Drawing
    // no frame leaves the full width visible: a width of 200 over an area of 600 gives pages
    // exactly 200 apart. A framed view of the same width shows less, as the menu test below takes
    // into account.
    RecordingScrollView(double width, double contentWidth)
        : CScrollView(CRect(0, 0, width, 50), CRect(0, 0, contentWidth, 50), nullptr,
                      CScrollView::kHorizontalScrollbar | CScrollView::kDontDrawFrame, nullptr, 8)
    {
    }
    // Records the request and then lets the base class scroll, so a test can compare what was
    // asked for with the offset that came of it.
    void makeRectVisible(const CRect& rect) override
    {
        shown.push_back(rect);
        CScrollView::makeRectVisible(rect);
    }
    // Requests in the order they came. Nothing clears the list, so its size also counts how often
    // the controller asked.
    std::vector<CRect> shown;
};

// Three panels with closed heights 20, 30 and 40 and a margin of 5. They differ in what state 1
// does: the first has a view of its own for it, 70 high, the second has just a size, 100 by 50,
// and the third has neither, so its state is a stored number without a new look.
const char* kPanels = R"(<KV01ExpandingViews name="drums" x="0" y="0" w="210" h="300" margin_y="5">
  <KV01ExpandingView x="0" y="0" w="200" h="20">
    <OnOffButton param="5" role="viewStateChange" x="0" y="0" w="10" h="10" image="back.svg"/>
    <ExpandedView x="0" y="0" w="200" h="70" viewState="1"/>
  </KV01ExpandingView>
  <KV01ExpandingView x="0" y="0" w="200" h="30">
    <OnOffButton param="6" role="viewStateChange" x="0" y="0" w="10" h="10" image="back.svg"/>
    <ExpandedViewSize x="0" y="0" w="100" h="50" viewState="1"/>
  </KV01ExpandingView>
  <KV01ExpandingView x="0" y="0" w="200" h="40">
    <OnOffButton param="7" role="viewStateChange" x="0" y="0" w="10" h="10" image="back.svg"/>
  </KV01ExpandingView>
</KV01ExpandingViews>)";

// Gives the top edges in panel order, hidden panels included, which lets one comparison check the
// whole stack.
std::vector<double> tops(const KV01ExpandingViewsContainer* container)
{
    std::vector<double> out;
    for (const KV01ExpandingView* panel : container->getPanels())
        out.push_back(panel->getViewSize().top);
    return out;
}

TEST(ExpandingViews, StackLayoutFollowsVisibilityAndStates)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(kPanels, 840, 480));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    KV01ExpandingViewsContainer* drums = editor->getExpandingViews().at("drums");
    // Fatal, because the panels are indexed below.
    ASSERT_EQ(drums->getPanels().size(), 3u);
    // Each top is the bottom of the panel above plus the margin: 0, then 0 + 20 + 5 = 25, then 25
    // + 30 + 5 = 60.
    EXPECT_EQ(tops(drums), (std::vector<double>{0, 25, 60}));
    // The last panel ends at 60 + 40 = 100, and the scrolled area goes 10 further.
    EXPECT_EQ(drums->getScrollView()->getContainerSize().getHeight(), 110);

    KV01ExpandingView* middle = drums->getPanels()[1];
    middle->setVisible(false);
    // A hidden panel gives up its height and its margin too: the third panel moves to 0 + 20 + 5 =
    // 25, the place the second one had.
    EXPECT_EQ(drums->getPanels()[2]->getViewSize().top, 25);
    middle->setVisible(true);
    EXPECT_EQ(tops(drums), (std::vector<double>{0, 25, 60}));

    // More values than panels: the extra ones go nowhere. The first panel shows its
    // state view and grows to it; the second takes its state size; the rest follow.
    drums->setViewStates({1, 1, 0, 7, 9});
    KV01ExpandingView* first = drums->getPanels()[0];
    EXPECT_NE(first->getCurrentView(), nullptr);
    EXPECT_EQ(first->getViewSize().getHeight(), 70);
    // The first panel is now 70 high, so the second starts at 70 + 5 = 75 and ends at 75 + 50 =
    // 125. The width changes with the state as well, from 200 to 100.
    EXPECT_EQ(middle->getViewSize(), CRect(0, 75, 100, 125));
    // The third panel follows at 125 + 5 = 130.
    EXPECT_EQ(tops(drums), (std::vector<double>{0, 75, 130}));
    std::vector<int32_t> states;
    drums->getViewStates(states);
    // One value per panel comes back, so the surplus 7 and 9 were not kept anywhere.
    EXPECT_EQ(states, (std::vector<int32_t>{1, 1, 0}));

    // Fewer values: the rest keep their state. Back to 0 the panel has its own height.
    drums->setViewStates({0});
    // Emptied first, so the comparison holds whether the call below replaces the contents or
    // appends to them.
    states.clear();
    drums->getViewStates(states);
    EXPECT_EQ(states, (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(first->getCurrentView(), nullptr);
    EXPECT_EQ(first->getViewSize().getHeight(), 20);
    // The first panel is back to 20 and the second keeps its state height of 50: 20 + 5 = 25, then
    // 25 + 50 + 5 = 80.
    EXPECT_EQ(tops(drums), (std::vector<double>{0, 25, 80}));
}

TEST(ExpandingViews, AnExpandControlsEditReachesTheEngineAsOneGesture)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(kPanels, 840, 480));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    KV01ExpandingView* panel = editor->getExpandingViews().at("drums")->getPanels()[0];
    CControl* expand = panel->getExpandControl();
    ASSERT_NE(expand, nullptr);
    // Whatever opening the editor recorded is dropped here, so the counts below belong to this one
    // edit.
    bed.engine.gestures.clear();
    bed.engine.values.clear();
    // The value must be told between beginEdit and endEdit. Told outside them, it would reach the
    // engine without a gesture around it.
    expand->beginEdit();
    expand->setValueDirect(1);
    expand->getListener()->valueChanged(expand);
    expand->endEdit();
    // The engine records a gesture as a word and the decimal data id. Index 5 is the param of the
    // first panel's button in kPanels.
    const std::string did = std::to_string(makeDID(0, 0, 5));
    // The exact list matters: if the panel opened a gesture of its own while changing state, a
    // second pair would appear here.
    EXPECT_EQ(bed.engine.gestures, (std::vector<std::string>{"begin " + did, "end " + did}));
    ASSERT_EQ(bed.engine.values.size(), 1u);
    EXPECT_EQ(bed.engine.values[0].second, 1.0f);
    // The same edit also has to switch the panel, so the listener serves both the engine and the
    // layout.
    EXPECT_EQ(panel->getViewState(), 1);
    EXPECT_NE(panel->getCurrentView(), nullptr);
}

TEST(ExpandingViews, RowsOfThreeScrollTenPixelsNarrower)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(R"(<KV01ExpandingViews01 x="0" y="0" w="200" h="100" scrollbarSize="6">
  <Label param="5" x="0" y="0" w="10" h="10"/>
</KV01ExpandingViews01>)", 840, 480));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* rows = firstOf<KV01ExpandingViewsContainer01>(editor->getEditorFrame());
    ASSERT_NE(rows, nullptr);
    // The width is 200 - 10 = 190 although the scrollbar size is 6, so the narrowing does not come
    // from that attribute.
    EXPECT_EQ(rows->getScrollView()->getViewSize().getWidth(), 190);
    EXPECT_EQ(rows->getSettings().scrollbarSize, 6);
    EXPECT_EQ(rows->getNbViews(), 2) << "the scroll view and the label";

    // Four views of heights 50, 55, 40, 30: the first row is 60 high.
    std::vector<CView*> views;
    // All four start at the same place, 5, 7, and are 40 wide. The layout has to add the cell's
    // position to this offset and not overwrite it.
    for (double h : {50.0, 55.0, 40.0, 30.0}) {
        views.push_back(new CViewContainer(CRect(5, 7, 45, 7 + h), nullptr));
        rows->addChildView(views.back());
    }
    // Adding a view that is already there must not give it a second cell. A fifth cell would fall
    // in the second row with a view 50 high, taller than the 30 of the last one, and the area
    // height checked below would grow.
    rows->addChildView(views[0]);
    rows->layoutViews();
    // The second column starts at 60, so the left edge is 60 + 5 = 65. In the first row the top
    // stays 7, and the bottom is 7 + 55 = 62.
    EXPECT_EQ(views[1]->getViewSize(), CRect(65, 7, 105, 62));
    // The fourth view opens the second row. That row starts at 60, so the top is 60 + 7 = 67 and
    // the bottom 67 + 30 = 97.
    EXPECT_EQ(views[3]->getViewSize(), CRect(5, 67, 45, 97));
    // The lowest bottom edge is 97, and the area ends 10 below it.
    EXPECT_EQ(rows->getScrollView()->getContainerSize().getHeight(), 107);
}

// Type 0 gives a previous and a next button, type 1 a single button that cycles and no previous
// one.
KV01ScrollViewPageControllerSettings pageSettings(int type = 0)
{
    KV01ScrollViewPageControllerSettings s;
    s.size = CRect(0, 0, 100, 20);
    s.type = type;
    return s;
}

TEST(PageController, NextPagesThroughTheAreaAndStopsAtTheLastPage)
{
    KV01ScrollViewPageController controller(pageSettings(), nullptr);
    auto* view = new RecordingScrollView(200, 600);
    controller.addScrollView(view);
    // Pages count from 0: an area of 600 in a view of 200 has three, so the last is 2.
    EXPECT_EQ(controller.getLastPage(), 2);
    EXPECT_FALSE(controller.getPreviousButton()->isActive());

    click(controller.getNextButton());
    click(controller.getNextButton());
    // Two clicks give two requests although four values were told, so the 0 of a release does not
    // page. The check is fatal because both entries are read next.
    ASSERT_EQ(view->shown.size(), 2u);
    // Page n asks for the pixels from n * 200 to n * 200 + 199. Page 1 is 200 to 399 and page 2 is
    // 400 to 599, so a request stops short of the next page's first pixel.
    EXPECT_EQ(view->shown[0], CRect(200, 0, 399, 50));
    EXPECT_EQ(view->shown[1], CRect(400, 0, 599, 50));
    // The offset is the position of the content and therefore runs negative: page 2 puts it at -2
    // * 200 = -400.
    EXPECT_EQ(view->getScrollOffset().x, -400);
    EXPECT_EQ(controller.getPage(), 2);
    EXPECT_FALSE(controller.getNextButton()->isActive());
    EXPECT_TRUE(controller.getPreviousButton()->isActive());
    // The button is inactive by now, but the click helper reaches the controller all the same, so
    // this checks the controller's own limit.
    click(controller.getNextButton());
    EXPECT_EQ(controller.getPage(), 2);

    controller.setPage(0);
    EXPECT_EQ(view->getScrollOffset().x, 0);
    EXPECT_FALSE(controller.getPreviousButton()->isActive());
    EXPECT_TRUE(controller.getNextButton()->isActive());
    // A page past the end is brought back to the last one, here from 5 to 2, and the buttons are
    // updated as for a normal move.
    controller.setPage(5);
    EXPECT_EQ(controller.getPage(), 2);
    EXPECT_FALSE(controller.getNextButton()->isActive());
    // Below 0 means page 0.
    controller.setPage(-4);
    EXPECT_EQ(controller.getPage(), 0);
    EXPECT_EQ(view->getScrollOffset().x, 0);
    // The view has no parent container that would release it, so the test gives up the reference
    // it got from new.
    view->dropReference();
}

TEST(PageController, AViewWiderThanItsAreaHasOnePageAndNoNaN)
{
    for (int type : {0, 1}) {
        KV01ScrollViewPageController controller(pageSettings(type), nullptr);
        // The area is 100 narrower than the view, so there is no distance to scroll. A position
        // worked out as a share of that distance could become 0 / 0, which is NaN.
        auto* view = new RecordingScrollView(300, 200);
        controller.addScrollView(view);
        EXPECT_EQ(controller.getLastPage(), 0) << type;
        // With a last page of 0, the plain button has to stay and the cycling button has to wrap
        // from 0 to 0. Both end on the same page.
        click(controller.getNextButton());
        controller.setPage(3);
        EXPECT_EQ(controller.getPage(), 0) << type;
        EXPECT_TRUE(std::isfinite(view->getScrollOffset().x)) << type;
        EXPECT_EQ(view->getScrollOffset().x, 0) << type;
        view->dropReference();
    }
    // The cycling button wraps from the last page to the first.
    KV01ScrollViewPageController cycling(pageSettings(1), nullptr);
    // An area of 400 in a view of 200 has pages 0 and 1, the smallest case in which wrapping can
    // be told from standing still.
    auto* view = new RecordingScrollView(200, 400);
    cycling.addScrollView(view);
    EXPECT_EQ(cycling.getPreviousButton(), nullptr);
    click(cycling.getNextButton());
    EXPECT_EQ(cycling.getPage(), 1);
    click(cycling.getNextButton());
    EXPECT_EQ(cycling.getPage(), 0);
    EXPECT_EQ(view->getScrollOffset().x, 0);
    view->dropReference();
}

TEST(PageController, ScrollViewsAndControllersFindEachOtherOnceWhicheverComesFirst)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(R"(
<KV01ScrollViewPageController name="early" x="0" y="0" w="100" h="20" scrollViewName="strip" scrollViewNames="strip;other"
  showPageName="1" showPageNameType="1"><PageName name="One"/><PageName name="Two"/></KV01ScrollViewPageController>
<ScrollView name="strip" x="0" y="30" w="200" h="50" internalwidth="600" internalheight="50"/>
<ScrollView name="other" x="0" y="90" w="200" h="50" internalwidth="400" internalheight="50"/>
<KV01ScrollViewPageController name="late" x="0" y="150" w="100" h="20" scrollViewNames="strip;other"/>
<KV01ScrollViewPageController name="late" x="0" y="180" w="100" h="20" scrollViewNames="other"/>
<KV01ScrollViewPageController x="0" y="210" w="100" h="20" scrollViewName="strip"/>
<ScrollView name="strip" x="0" y="240" w="200" h="50" internalwidth="800" internalheight="50"/>)", 840, 480));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    const auto& controllers = editor->getPageControllers();
    // Four controllers but two entries: the two named "late" share one, and the controller without
    // a name has none.
    ASSERT_EQ(controllers.size(), 2u);
    KV01ScrollViewPageController* early = controllers.at("early");
    KV01ScrollViewPageController* late = controllers.at("late");
    // Views built after a controller go to it by its name or its list; the second strip
    // is not in the editor's table but still goes to the controllers that name it.
    EXPECT_EQ(early->getScrollViews().size(), 3u);
    // The second strip came last, and 800 / 200 gives pages 0 to 3. The first strip would have
    // given 2 and the other view 1. The first strip is named by both attributes of this controller
    // and still counts once in the three views above.
    EXPECT_EQ(early->getLastPage(), 3) << "the last view attached decides";
    // The three views also tell which controller holds the shared entry: the first "late", whose
    // list names both views. The second one lists just "other".
    EXPECT_EQ(late->getScrollViews().size(), 3u) << "strip and other before it, the second strip after";
    EXPECT_EQ(early->getPageNames(), (std::vector<std::string>{"One", "Two"}));
    // Names are shown here, but without circleEdit they cannot be edited.
    EXPECT_FALSE(early->hasEditablePageNames());

    // A controller that goes away takes its name's entry with it.
    KV01ScrollViewPageController* second = nullptr;
    // The table has one controller per name, so the other "late" has to be looked for among the
    // frame's views.
    CFrame* frame = editor->getEditorFrame();
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        if (auto* c = dynamic_cast<KV01ScrollViewPageController*>(frame->getView(i)); c && c != late && c->getName() == "late")
            second = c;
    ASSERT_NE(second, nullptr);
    // Passing true also drops the frame's reference, so the pointer must not be used after this
    // line.
    frame->removeView(second, true);
    EXPECT_EQ(editor->getPageControllers().count("late"), 0u);
}

TEST(PageController, TheMenuChoosesAPageAndTheCircleRenamesItInPlace)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(R"(
<ScrollView name="strip" x="0" y="60" w="200" h="50" internalwidth="600" internalheight="50"/>
<KV01ScrollViewPageController name="menu" x="0" y="0" w="100" h="20" scrollViewName="strip"
  showPageName="1" showPageNameType="2"><PageName name="A"/><PageName name="B"/><PageName name="C"/></KV01ScrollViewPageController>
<KV01ScrollViewPageController name="circle" x="0" y="30" w="100" h="20" scrollViewName="strip" circleEdit="1"
  showPageName="1" showPageNameType="1"><PageName name="A"/><PageName name="B"/></KV01ScrollViewPageController>)", 840, 480));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    KV01ScrollViewPageController* menu = editor->getPageControllers().at("menu");
    ASSERT_NE(menu->getPageMenu(), nullptr);
    EXPECT_EQ(menu->getPageMenu()->getNbEntries(), 3);
    EXPECT_FALSE(menu->hasEditablePageNames());
    menu->getPageMenu()->setValue(2);
    // Setting the menu's value does not by itself involve the controller here, so the test makes
    // the call that a choice in the popup leads to.
    menu->valueChanged(menu->getPageMenu());
    EXPECT_EQ(menu->getPage(), 2);
    // The last page scrolls to the end of the area (the framed view shows 198 of it).
    CScrollView* strip = menu->getScrollViews()[0];
    // With 198 visible the offset is -(600 - 198) = -402. Two full steps of 200 would stop at -400
    // and leave the last 2 pixels out of sight.
    EXPECT_EQ(strip->getScrollOffset().x, -(600 - strip->getScrollContainer()->getViewSize().getWidth()));

    KV01ScrollViewPageController* circle = editor->getPageControllers().at("circle");
    EXPECT_TRUE(circle->hasEditablePageNames());
    // The page decides which name is edited: page 1 is "B", the text the field has to open with.
    circle->setPage(1);
    // A single click on the circle and a double click beside it open nothing.
    CPoint inside(100 - 7.5, 30 + 10), beside(20, 40);
    // This point, 92.5, 40, lies near the right end of the control and halfway down its 20 pixels,
    // which start at 30. The other point has the same height but is far to the left.
    circle->onMouseDown(inside, kLButton);
    circle->onMouseDown(beside, kLButton | kDoubleClick);
    EXPECT_EQ(circle->getInlineEdit(), nullptr);
    circle->onMouseDown(inside, kLButton | kDoubleClick);
    CTextEdit* edit = circle->getInlineEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_STREQ(edit->getTextBuffer(), "B");
    // The field opens at the top of the controller in the frame, 30.
    EXPECT_EQ(edit->getViewSize().top, 30);
    // A second double click replaces the field.
    circle->onMouseDown(inside, kLButton | kDoubleClick);
    // The pointer is fetched again because the earlier field has been replaced and may no longer
    // exist.
    edit = circle->getInlineEdit();
    ASSERT_NE(edit, nullptr);
    edit->setText("Snare");
    // Losing the focus both takes over the text and closes the field.
    circle->notify(edit, kMsgLooseFocus);
    EXPECT_EQ(circle->getInlineEdit(), nullptr);
    // The new name goes to the page that was shown, and the other name stays.
    EXPECT_EQ(circle->getPageNames(), (std::vector<std::string>{"A", "Snare"}));
    EXPECT_STREQ(circle->getPageNameLabel()->getText(), "Snare");
    // A field left open goes with the editor.
    circle->onMouseDown(inside, kLButton | kDoubleClick);
    // There are no more checks after this. The test bed is destroyed with the field still open,
    // and that teardown has to work.
    EXPECT_NE(circle->getInlineEdit(), nullptr);
}

// ---- GUI state ------------------------------------------------------------------------

const char* kStateGui = R"(
<TabView x="0" y="0" w="840" h="480">
  <Pane/><Pane/><Pane/>
</TabView>
<KV01ScrollViewPageController name="pages" x="0" y="0" w="100" h="20" scrollViewName="strip" circleEdit="1"
  showPageName="1" showPageNameType="1"><PageName name="A"/><PageName name="B"/><PageName name="C"/></KV01ScrollViewPageController>
<KV01ScrollViewPageController name="fixed" x="0" y="30" w="100" h="20" scrollViewName="strip"
  showPageName="1" showPageNameType="2"><PageName name="A"/><PageName name="B"/><PageName name="C"/></KV01ScrollViewPageController>
<ScrollView name="strip" x="0" y="60" w="200" h="50" internalwidth="600" internalheight="50"/>
)";

// The check is not a fatal one because those need a function that returns nothing. If saving
// fails, the caller gets the element as far as it was filled.
TiXmlElement savedState(XMLGUIEditor* editor, int32_t flags = 0)
{
    TiXmlElement element("GUI");
    EXPECT_EQ(editor->saveState(&element, flags), 1);
    return element;
}

// Returns null if no child of that kind has the name. The result points into the element, so the
// element has to outlive it.
const TiXmlElement* childNamed(const TiXmlElement& element, const char* kind, const char* name)
{
    for (const TiXmlElement* c = element.FirstChildElement(kind); c; c = c->NextSiblingElement(kind))
        if (const char* n = c->Attribute("name"); n && std::string(n) == name)
            return c;
    return nullptr;
}

CTabView* tabsOf(XMLGUIEditor* editor) { return firstOf<CTabView>(editor->getEditorFrame()); }

TEST(GUIState, PagesPanelsTabAndSlotsComeBackInANewEditor)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(std::string(kStateGui) + kPanels, 840, 480));
    // With these counts the test can use instrument slot 3 and effect slot 1, both beyond the
    // default slot 0.
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 4, 2);
    ASSERT_NE(editor, nullptr);
    tabsOf(editor)->selectTab(1);
    editor->getPageControllers().at("pages")->setPage(2);
    editor->getPageControllers().at("pages")->setPageNames({"Kick", "Snare", "Hat"});
    editor->getPageControllers().at("fixed")->setPage(1);
    editor->getExpandingViews().at("drums")->setViewStates({1, 0, 1});
    // In these ids the first number tells the kind, 2 for an instrument slot and 5 for an effect
    // slot, and the second is the slot.
    editor->setSlotActiveMain(makeDID(2, 3, 0), true);
    editor->getSlotState(makeDID(2, 1, 0))->presetNames["t"] = "Bells";
    editor->getSlotState(makeDID(5, 1, 0))->presetNames["e"] = "Room";

    TiXmlElement state = savedState(editor);
    EXPECT_STREQ(state.Attribute("id"), "0");
    EXPECT_STREQ(state.Attribute("selectedTab"), "1");
    EXPECT_STREQ(state.Attribute("activeISlot"), "3");
    const TiXmlElement* pages = childNamed(state, "KV01ScrollViewPageController", "pages");
    ASSERT_NE(pages, nullptr);
    EXPECT_STREQ(pages->Attribute("currentPage"), "2");
    const TiXmlElement* third = pages->FirstChildElement("PageName")->NextSiblingElement()->NextSiblingElement();
    ASSERT_NE(third, nullptr);
    // The index is written with the name and counts from 0, so the third name has 2.
    EXPECT_STREQ(third->Attribute("idx"), "2");
    EXPECT_STREQ(third->Attribute("name"), "Hat");
    // A menu of fixed names saves its page only.
    const TiXmlElement* fixed = childNamed(state, "KV01ScrollViewPageController", "fixed");
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->FirstChildElement("PageName"), nullptr);
    // A semicolon follows the last value too, so three panels give three values and three
    // separators.
    EXPECT_STREQ(childNamed(state, "KV01ExpandingViews", "drums")->Attribute("viewsState"), "1;0;1;");
    // Flag bit 0: no tab.
    EXPECT_EQ(savedState(editor, 1).Attribute("selectedTab"), nullptr);

    // A second test bed has its own engine and files, so the saved element is the one thing that
    // links the two editors.
    EditorTestBed other;
    other.write("gui.xml", blackGui(std::string(kStateGui) + kPanels, 840, 480));
    XMLGUIEditor* next = other.openProduct("gui.xml", 4, 2);
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(next->readState(&state));
    EXPECT_EQ(tabsOf(next)->getCurrentTab(), 1);
    EXPECT_EQ(next->getPageControllers().at("pages")->getPage(), 2);
    EXPECT_EQ(next->getPageControllers().at("pages")->getPageNames(),
              (std::vector<std::string>{"Kick", "Snare", "Hat"}));
    EXPECT_EQ(next->getPageControllers().at("fixed")->getPage(), 1);
    std::vector<int32_t> states;
    next->getExpandingViews().at("drums")->getViewStates(states);
    EXPECT_EQ(states, (std::vector<int32_t>{1, 0, 1}));
    // The panels must be laid out again after reading. With the first one open, the third is at 70
    // + 5 + 30 + 5 = 110 and no longer at its closed place, 60.
    EXPECT_NE(next->getExpandingViews().at("drums")->getPanels()[2]->getViewSize().top, 60);
    // The saved active slot, though slot 1 and effect slot 1 had presets restored after it.
    EXPECT_EQ(next->getActiveInstrumentSlot(), 3);
    EXPECT_EQ(next->getActiveEffectSlot(), 0);
    EXPECT_EQ(next->getSlotState(makeDID(2, 1, 0))->presetNames.at("t"), "Bells");
    EXPECT_EQ(next->getSlotState(makeDID(5, 1, 0))->presetNames.at("e"), "Room");
}

TEST(GUIState, TheSavedActiveSlotStaysWithPresetsInOtherSlots)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui("", 840, 480));
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 4, 2);
    ASSERT_NE(editor, nullptr);
    TiXmlElement state("GUI");
    state.SetAttribute("activeISlot", "2");
    state.SetAttribute("activeESlot", "1");
    // These slots lie on both sides of the active slot 2. If restoring a preset selected its slot,
    // the last record would leave 3 active.
    for (const char* slot : {"1", "3"}) {
        TiXmlElement menu("PresetMenu");
        menu.SetAttribute("islot", slot);
        menu.SetAttribute("target", "com.Tessiv.Castine.program");
        menu.SetAttribute("text", std::string("Preset ") + slot);
        // TinyXML inserts a copy, so the local element may end with the loop body.
        state.InsertEndChild(menu);
    }
    TiXmlElement effect("PresetMenu");
    effect.SetAttribute("eslot", "0");
    effect.SetAttribute("target", "fx");
    effect.SetAttribute("text", "Plate");
    state.InsertEndChild(effect);
    EXPECT_EQ(editor->restoreState(&state), 1);
    EXPECT_EQ(editor->getActiveInstrumentSlot(), 2);
    EXPECT_EQ(editor->getActiveEffectSlot(), 1);
    EXPECT_EQ(editor->getSlotState(makeDID(2, 1, 0))->presetNames.at("com.Tessiv.Castine.program"), "Preset 1");
    EXPECT_EQ(editor->getSlotState(makeDID(2, 3, 0))->presetNames.at("com.Tessiv.Castine.program"), "Preset 3");
    // Saved again with flag bit 0, the instrument slots' product presets stay out.
    TiXmlElement again = savedState(editor, 1);
    int menus = 0;
    for (const TiXmlElement* m = again.FirstChildElement("PresetMenu"); m; m = m->NextSiblingElement("PresetMenu"))
    {
        ++menus;
        // A record with an effect slot is the kind that stays. One of the two instrument records
        // would lack this attribute.
        EXPECT_NE(m->Attribute("eslot"), nullptr);
    }
    EXPECT_EQ(menus, 1);
}

// The description is more than a message: the checks below compare it to pick out the cases with a
// different result, so a changed text has to be changed there too.
struct BadState {
    const char* what;
    const char* xml;
};

TEST(GUIState, BadStatesChangeNothingTheyDoNotName)
{
    const BadState cases[] = {
        {"slot beyond the count", R"(<GUI activeISlot="999" activeESlot="70000"/>)"},
        {"tab beyond the tabs", R"(<GUI selectedTab="99"/>)"},
        {"states not numbers", R"(<GUI><KV01ExpandingViews name="drums" viewsState="x;;;"/></GUI>)"},
        {"preset without text", R"(<GUI><PresetMenu islot="2" target="t"/></GUI>)"},
        {"effect slot not a number", R"(<GUI><PresetMenu eslot="x" target="fx" text="Hall"/></GUI>)"},
        {"unknown names", R"(<GUI><KV01ScrollViewPageController name="none" currentPage="1"/>
           <KV01ExpandingViews name="none" viewsState="1;1;1;"/><Other/></GUI>)"},
        {"page not a number", R"(<GUI><KV01ScrollViewPageController name="pages" currentPage="z"/></GUI>)"},
        {"views without state", R"(<GUI><KV01ExpandingViews name="drums"/></GUI>)"},
    };
    // A fresh editor for each case keeps the effect of one bad state out of the next.
    for (const BadState& c : cases) {
        EditorTestBed bed;
        bed.write("gui.xml", blackGui(std::string(kStateGui) + kPanels, 840, 480));
        XMLGUIEditor* editor = bed.openProduct("gui.xml", 4, 2);
        ASSERT_NE(editor, nullptr);
        // Everything is moved off its default first. A restore that reset a value it was not given
        // would otherwise look the same as one that left it alone.
        tabsOf(editor)->selectTab(2);
        editor->getPageControllers().at("pages")->setPage(1);
        editor->getExpandingViews().at("drums")->setViewStates({1, 1, 1});
        editor->setSlotActiveMain(makeDID(2, 3, 0), true);
        editor->setSlotActiveMain(makeDID(5, 1, 0), true);
        TiXmlDocument doc;
        // The document owns the parsed elements and has to stay alive while the editor reads them.
        doc.Parse(c.xml);
        ASSERT_NE(doc.RootElement(), nullptr) << c.what;
        // Bad content is not a failure of the call: it reports 1 in all these cases, and what was
        // skipped shows in the checks below.
        EXPECT_EQ(editor->restoreState(doc.RootElement()), 1) << c.what;
        const std::string what = c.what;
        EXPECT_EQ(tabsOf(editor)->getCurrentTab(), 2) << c.what;
        // This covers the page that is not a number as well: it leaves page 1 and does not turn
        // into page 0.
        EXPECT_EQ(editor->getPageControllers().at("pages")->getPage(), 1) << c.what;
        // Absent or bad active slots are slot 0.
        EXPECT_EQ(editor->getActiveInstrumentSlot(), 0) << c.what;
        EXPECT_EQ(editor->getActiveEffectSlot(), 0) << c.what;
        std::vector<int32_t> states;
        editor->getExpandingViews().at("drums")->getViewStates(states);
        // In "x;;;" the text that is not a number and the empty values count as 0 for all three
        // panels. Where the states are absent or belong to an unknown name, the panels keep their
        // 1.
        const std::vector<int32_t> expected(3, what == "states not numbers" ? 0 : 1);
        EXPECT_EQ(states, expected) << c.what;
        // The incomplete record asks for slot 2, and even so nothing may arrive there.
        EXPECT_TRUE(editor->getSlotState(makeDID(2, 2, 0))->presetNames.empty()) << c.what;
        // A record without its text names slot 0 with an empty target.
        const auto& slot0 = editor->getSlotState(makeDID(2, 0, 0))->presetNames;
        if (what == "preset without text")
            EXPECT_EQ(slot0, (std::map<std::string, std::string>{{"", ""}}));
        else
            EXPECT_TRUE(slot0.empty()) << c.what;
        const auto& effect0 = editor->getSlotState(makeDID(5, 0, 0))->presetNames;
        // A slot that is not a number is read as 0, so this preset does arrive, in effect slot 0.
        if (what == "effect slot not a number")
            EXPECT_EQ(effect0.at("fx"), "Hall");
        else
            EXPECT_TRUE(effect0.empty()) << c.what;
    }
}

TEST(GUIState, AnEditorWithoutFrameNeitherSavesNorRestores)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(kStateGui, 840, 480));
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 2);
    ASSERT_NE(editor, nullptr);
    // Closing takes the frame away while the editor object stays, so both calls below have to
    // check for the frame themselves.
    editor->close();
    TiXmlElement state("GUI");
    state.SetAttribute("activeISlot", "1");
    EXPECT_FALSE(editor->writeState(&state, 0));
    // Refusing to write also means leaving the element untouched: not even the id was set.
    EXPECT_EQ(state.Attribute("id"), nullptr);
    EXPECT_FALSE(editor->readState(&state));
    // The slot in the element is a valid one here, so it is the missing frame that keeps it from
    // being taken over.
    EXPECT_EQ(editor->getActiveInstrumentSlot(), 0);
}

} // namespace
