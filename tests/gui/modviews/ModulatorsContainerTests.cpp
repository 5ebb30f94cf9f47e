// The modulators container off screen: the add menu made from the templates, panels
// filled with fresh parameter numbers and laid out in rows, deletions at the next draw
// that leave no registration behind, and templates or panels that would bind unrelated
// parameters refused.
#include "CFrame.h"
#include "CKickButton.h"
#include "COnOffButton.h"
#include "COptionMenu1.h"
#include "COptionMenu1Wrapper.h"
#include "CScrollView.h"
#include "CTextLabel.h"
#include "GUIControlsMap.h"
#include "GuiTestSupport.h"
#include "KV01ModulatorsContainer.h"
#include "LogCapture.h"
#include "ModulatorXMLParser.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int64_t kMenuTag = (int64_t(7) << 48) | (int64_t(0xFFFF) << 32) | (int64_t(12) << 16);

// Builds a container with one nested container for every text, as the editor builds a
// step editor with its inner views, and keeps the texts.
struct RecordingParser : ModulatorXMLParser {
    std::vector<std::string> texts;
    bool build = true;
    CView* createModulatorView(CViewContainer* parent, const std::string& text) override
    {
        texts.push_back(text);
        if (!build)
            return nullptr;
        auto* view = new CViewContainer(CRect(0, 20, 100, 100));
        view->addView(new CViewContainer(CRect(0, 0, 10, 10)));
        parent->addView(view);
        return view;
    }
};

struct RecordingControlsMap : GUIControlsMap {
    std::vector<CViewContainer*> unregistered;
    void unregisterContainer(CViewContainer* container) override { unregistered.push_back(container); }
    void registerControlsWithOffset(CViewContainer*, uint32_t) override {}
};

KV01ModulatorTemplate templateOf(const std::string& type, const std::string& name, int32_t params,
                                 const std::string& text)
{
    KV01ModulatorTemplate t;
    t.modulatorType = type;
    t.displayName = name;
    t.numParams = params;
    t.text = text;
    return t;
}

// Panels 100 x 90 with 10 between them in a scrolled area 330 wide: two per row.
KV01ModulatorsContainerSettings settings(int32_t menuOrder = 0)
{
    KV01ModulatorsContainerSettings s;
    s.size = CRect(450, 0, 800, 400);
    s.scrollViewRect = CRect(0, 30, 340, 400);
    s.scrollContainerRect = CRect(0, 0, 330, 370);
    s.spacingX = s.spacingY = 10;
    s.panelRect = CRect(0, 0, 100, 90);
    s.offsetX = 12;
    s.offsetY = 20;
    s.toolbarRect = CRect(0, 0, 100, 18);
    s.toolbarBackgroundColor = CColor{40, 40, 40, 255};
    s.menuOrder = menuOrder;
    s.menuTag = kMenuTag;
    KV01ModulatorButtonDescription erase;
    erase.rect = CRect(80, 2, 96, 16);
    erase.role = "delete";
    erase.buttonType = 1;
    KV01ModulatorButtonDescription hold;
    hold.rect = CRect(60, 2, 76, 16);
    hold.role = "hold";
    KV01ModulatorButtonDescription none;
    none.rect = CRect(40, 2, 56, 16);
    none.role = "nothing";
    none.buttonType = 2;
    s.buttons = {erase, hold, none};
    const std::string text = "T=$TARGET X=$X Y=$Y P=$PARAM00,$PARAM01,$PARAM02 V=$VMIN..$VMAX";
    s.templates["step"] = templateOf("step", "Step Seq", 3, text);
    s.templates["curve"] = templateOf("curve", "Curve Env", 3, text);
    return s;
}

// The container in an off-screen frame, with its add-menu wrapper and menu.
struct Bed {
    explicit Bed(KV01ModulatorsContainerSettings s = settings())
        : frame(new CFrame(CRect(0, 0, 900, 700), std::make_unique<OffscreenPlatformFrame>(900, 700)))
    {
        s.frame = frame;
        container = new KV01ModulatorsContainer(s);
        frame->addView(container);
        container->setModulatorXMLParser(&parser);
        container->setGUIControlsMap(&controls);
        wrapper = new COptionMenu1Wrapper(CRect(0, 0, 120, 20), container, 0, nullptr);
        container->addView(wrapper);
        container->setNamedControl("addMenu", wrapper);
        container->buildAddMenu();
    }
    ~Bed() { frame->dropReference(); }

    // What a choice in the popup does: the sub-menu at `sub`, its entry `index`.
    void choose(int32_t sub, int32_t index)
    {
        COptionMenu1* menu = container->getAddMenu()->getSubMenu(sub);
        ASSERT_NE(menu, nullptr);
        container->getAddMenu()->chooseEntry(menu, index);
    }
    CControl* roleButton(KV01ModulatorContainer* panel, const std::string& role)
    {
        for (const auto& [control, name] : container->getControlRoles())
            if (name == role && control->getParentView() == panel)
                return control;
        return nullptr;
    }
    void press(CControl* button)
    {
        button->setValue(1.0f);
        container->valueChanged(button);
        button->setValue(0.0f);
        container->valueChanged(button);
    }
    void draw()
    {
        guitest::Canvas canvas(400, 400);
        container->drawRect(&canvas.context(), CRect(0, 0, 400, 400));
    }
    std::vector<double> lefts() const
    {
        std::vector<double> out;
        for (KV01ModulatorContainer* panel : container->getPanels())
            out.push_back(panel->getViewSize().left);
        return out;
    }

    RecordingParser parser;
    RecordingControlsMap controls;
    CFrame* frame;
    KV01ModulatorsContainer* container = nullptr;
    COptionMenu1Wrapper* wrapper = nullptr;
};

std::string entries(const COptionMenu1* menu)
{
    std::string out;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
        const CMenuItem1* item = menu->getEntry(i);
        out += (i ? "|" : "") + std::string(item->getTitle()) + ":" + std::to_string(item->getTag());
        if (const COptionMenu1* sub = item->getSubmenu())
            out += "{" + entries(sub) + "}";
    }
    return out;
}

} // namespace

TEST(KV01ModulatorsContainer, AddMenuByTemplateByTargetOrEmpty)
{
    struct Case {
        int32_t order;
        std::string expected;
    };
    const Case cases[] = {
        {0, "Curve Env:-1{Curve Env 1:1000|Curve Env 2:1001|Curve Env 3:1002|Curve Env 4:1003|Curve Env 5:1004|"
            "Curve Env 6:1005}|Step Seq:-1{Step Seq 1:2000|Step Seq 2:2001|Step Seq 3:2002|Step Seq 4:2003|"
            "Step Seq 5:2004|Step Seq 6:2005}"},
        {1, "1000:-1{Curve Env:1000|Step Seq:2000}|1001:-1{Curve Env:1001|Step Seq:2001}|"
            "1002:-1{Curve Env:1002|Step Seq:2002}|1003:-1{Curve Env:1003|Step Seq:2003}|"
            "1004:-1{Curve Env:1004|Step Seq:2004}|1005:-1{Curve Env:1005|Step Seq:2005}"},
        {2, ""},
    };
    for (const Case& c : cases) {
        Bed bed(settings(c.order));
        COptionMenu1* menu = bed.container->getAddMenu();
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(entries(menu), c.expected) << "menuOrder " << c.order;
        EXPECT_EQ(bed.wrapper->getMenu(), menu);
        EXPECT_EQ(menu->getTag(), kMenuTag);
        EXPECT_EQ(menu->getParentView(), bed.container);
        if (menu->getNbEntries() > 0) {
            EXPECT_EQ(menu->getSubMenu(1)->getTag(), kMenuTag);
            EXPECT_EQ(menu->getSubMenu(1)->getNbReference(), 1) << "the menu item keeps the only reference";
        }
    }

    // Without an "addMenu" wrapper nothing is built; another control under that name is no wrapper.
    auto* bare = new KV01ModulatorsContainer(settings());
    CKickButton* kick = new CKickButton(CRect(0, 0, 10, 10), nullptr, 0, nullptr);
    bare->addView(kick);
    bare->setNamedControl("addMenu", kick);
    bare->setNamedControl("other", kick);
    bare->buildAddMenu();
    EXPECT_EQ(bare->getAddMenu(), nullptr);
    bare->dropReference();
}

TEST(KV01ModulatorsContainer, PanelsGetFreshNumbersTheirKindsRangeAndTheTarget)
{
    Bed bed;
    // "Step Seq 3" (tag 2002), then "Curve Env 1".
    bed.choose(1, 2);
    bed.choose(0, 0);
    ASSERT_EQ(bed.parser.texts.size(), 2u);
    EXPECT_EQ(bed.parser.texts[0], "T=tgt3 X=12.0 Y=20.0 P=1800,1801,1802 V=0..15");
    EXPECT_EQ(bed.parser.texts[1], "T=tgt1 X=12.0 Y=20.0 P=1803,1804,1805 V=-1..1");
    ASSERT_EQ(bed.container->getPanels().size(), 2u);
    KV01ModulatorContainer* first = bed.container->getPanels()[0];
    EXPECT_EQ(first->getKind(), "step");
    EXPECT_EQ(first->getTarget(), "tgt3");
    EXPECT_EQ(first->getViewSize(), CRect(10, 10, 110, 100));
    EXPECT_EQ(first->getParentView(), bed.container->getScrollView()->getScrollContainer());
    // The toolbar buttons, the title left of them, then the editing view; type 2 makes
    // no button.
    ASSERT_EQ(first->getNbViews(), 4);
    EXPECT_NE(dynamic_cast<CKickButton*>(first->getView(0)), nullptr);
    EXPECT_EQ(first->getView(0)->getViewSize(), CRect(80, 2, 96, 16));
    EXPECT_NE(dynamic_cast<COnOffButton*>(first->getView(1)), nullptr);
    auto* title = dynamic_cast<CTextLabel*>(first->getView(2));
    ASSERT_NE(title, nullptr);
    EXPECT_STREQ(title->getText(), "Step Seq 3");
    EXPECT_EQ(title->getViewSize(), CRect(4, 0, 38, 18)) << "ends before the leftmost button";
    EXPECT_FALSE(title->getMouseEnabled());
    EXPECT_EQ(first->getView(3), first->getModulatorView());
    EXPECT_EQ(bed.container->getControlRoles().size(), 4u);
    EXPECT_EQ(bed.roleButton(first, "nothing"), nullptr);
    EXPECT_EQ(bed.container->getNextParameterNumber(), 1806u);

    // Unknown kinds, menu tags without a kind and a missing parser take no numbers.
    bed.container->addModulator("sine", "tgt1");
    bed.container->getAddMenu()->getSubMenu(0)->getEntry(0)->setTag(3000);
    bed.choose(0, 0);
    bed.container->setModulatorXMLParser(nullptr);
    bed.container->addModulator("step", "tgt1");
    EXPECT_EQ(bed.container->getPanels().size(), 2u);
    EXPECT_EQ(bed.container->getNextParameterNumber(), 1806u);
}

TEST(KV01ModulatorsContainer, TwoPanelsARowAndTheAreaFollowsTheNextPlace)
{
    Bed bed;
    std::vector<double> heights;
    for (int i = 0; i < 5; ++i) {
        bed.container->addModulator(i % 2 ? "curve" : "step", "tgt1");
        heights.push_back(bed.container->getScrollContainerSize().getHeight());
    }
    std::vector<CRect> placed;
    for (KV01ModulatorContainer* panel : bed.container->getPanels())
        placed.push_back(panel->getViewSize());
    // 230 + 100 = 330 reaches the edge: the third opens a new row.
    const std::vector<CRect> expected = {CRect(10, 10, 110, 100), CRect(120, 10, 220, 100),
                                         CRect(10, 110, 110, 200), CRect(120, 110, 220, 200),
                                         CRect(10, 210, 110, 300)};
    EXPECT_EQ(placed, expected);
    // The place of the next panel + its height + the spacing, even below the configured 370.
    EXPECT_EQ(heights, (std::vector<double>{110, 210, 210, 310, 310}));
    EXPECT_EQ(bed.container->getScrollView()->getContainerSize(), CRect(0, 0, 330, 310));
}

TEST(KV01ModulatorsContainer, TheRemovalHandlerHearsEachPressAndNotARemovalOfAll)
{
    Bed bed;
    std::vector<std::string> heard;
    bed.container->setRemovalHandler(
        [&](const std::string& kind, int index) { heard.push_back(kind + " " + std::to_string(index)); });
    bed.container->addModulator("step", "tgt2");
    bed.container->addModulator("step", "elsewhere");
    bed.container->addModulator("step", "tgt4");
    const std::vector<KV01ModulatorContainer*> panels = bed.container->getPanels();
    bed.press(bed.roleButton(panels[0], "delete"));
    EXPECT_EQ(heard, (std::vector<std::string>{"step 1"})) << "told at the press, before the draw";
    bed.press(bed.roleButton(panels[1], "delete"));
    EXPECT_EQ(heard, (std::vector<std::string>{"step 1", "step -1"})) << "a target without a place";
    bed.draw();
    ASSERT_EQ(bed.container->getPanels().size(), 1u);

    bed.container->addModulator("step", "tgt1");
    bed.container->removeAllPanels();
    EXPECT_EQ(bed.container->getPanels().size(), 2u) << "they go at the next draw";
    bed.draw();
    EXPECT_TRUE(bed.container->getPanels().empty());
    EXPECT_EQ(bed.container->getScrollView()->getNbViews(), 0);
    EXPECT_EQ(heard.size(), 2u) << "a removal of all tells nobody";
}

TEST(KV01ModulatorsContainer, DeleteTakesThePanelAtTheNextDrawAndItsRegistrations)
{
    Bed bed;
    for (int i = 0; i < 3; ++i)
        bed.container->addModulator("step", "tgt" + std::to_string(i + 1));
    const std::vector<KV01ModulatorContainer*> panels = bed.container->getPanels();
    const CRect area = bed.container->getScrollContainerSize();
    CControl* erase = bed.roleButton(panels[0], "delete");
    ASSERT_NE(erase, nullptr);

    // A release, a press of another role and a press of a button of no panel do nothing.
    bed.container->valueChanged(erase);
    CControl* hold = bed.roleButton(panels[0], "hold");
    hold->setValue(1.0f);
    bed.container->valueChanged(hold);
    EXPECT_EQ(bed.container->getPendingDeleteCount(), 0u);

    // Two presses before a redraw: the panel goes once, and only when drawn.
    bed.press(erase);
    bed.press(erase);
    EXPECT_EQ(bed.container->getPanels().size(), 3u);
    EXPECT_EQ(bed.container->getPendingDeleteCount(), 2u);
    bed.draw();
    EXPECT_EQ(bed.container->getPendingDeleteCount(), 0u);
    ASSERT_EQ(bed.container->getPanels().size(), 2u);
    EXPECT_EQ(bed.container->getPanels()[0], panels[1]);
    EXPECT_EQ(bed.lefts(), (std::vector<double>{10, 120}));
    EXPECT_EQ(panels[2]->getViewSize(), CRect(120, 10, 220, 100));
    EXPECT_EQ(panels[2]->getMouseableArea(), CRect(120, 10, 220, 100));
    EXPECT_EQ(bed.container->getScrollContainerSize(), area) << "deleting leaves the scrolled area";
    EXPECT_EQ(bed.container->getControlRoles().size(), 4u);
    EXPECT_EQ(bed.container->getScrollView()->getNbViews(), 2);
    // The panel itself (the editor files an editing view's own registrations under
    // it), its editing view and the container inside that.
    ASSERT_EQ(bed.controls.unregistered.size(), 3u);
    EXPECT_EQ(bed.controls.unregistered[0], static_cast<CViewContainer*>(panels[0]));

    // Numbers are never given back.
    bed.container->addModulator("curve", "tgt1");
    EXPECT_EQ(bed.parser.texts.back(), "T=tgt1 X=12.0 Y=20.0 P=1809,1810,1811 V=-1..1");
    EXPECT_EQ(bed.lefts(), (std::vector<double>{10, 120, 10}));

    // A panel without an editing view still has its delete button.
    bed.parser.build = false;
    bed.container->addModulator("step", "tgt1");
    KV01ModulatorContainer* empty = bed.container->getPanels().back();
    EXPECT_EQ(empty->getModulatorView(), nullptr);
    bed.press(bed.roleButton(empty, "delete"));
    bed.draw();
    EXPECT_EQ(bed.container->getPanels().size(), 3u);
}

TEST(KV01ModulatorsContainer, PlaceholdersPastTwoDigitsFollowTheDefinesOrder)
{
    KV01ModulatorsContainerSettings s = settings();
    s.templates["step"] = templateOf("step", "Step Seq", 101, "$PARAM09 $PARAM10 $PARAM99 $PARAM100");
    Bed bed(s);
    bed.container->addModulator("step", "tgt1");
    ASSERT_EQ(bed.parser.texts.size(), 1u);
    // "$PARAM10" is first in the map and matches at the "$" of "$PARAM100".
    EXPECT_EQ(bed.parser.texts[0], "1809 1810 1899 18100");
    EXPECT_EQ(bed.container->getNextParameterNumber(), 1901u);
}

// A negative count would leave the "$PARAMnn" texts in place, and numbers past 65535
// would wrap onto the numbers of other controls: neither builds anything.
TEST(KV01ModulatorsContainer, TemplatesAndPanelsThatWouldBindUnrelatedParametersAreRefused)
{
    KV01ModulatorsContainerSettings s = settings();
    s.templates["broken"] = templateOf("broken", "Broken", -1, "P=$PARAM00");
    s.templates["huge"] = templateOf("huge", "Huge", 65536 - 1800 - 3, "P=$PARAM00");
    tessiv::test::LogCapture log;
    Bed bed(s);
    EXPECT_EQ(log.count("E:"), 1) << log.text();
    EXPECT_EQ(log.count("template \"broken\" refused: numParams -1 is negative"), 1) << log.text();
    EXPECT_EQ(bed.container->getTemplates().count("broken"), 0u);
    EXPECT_EQ(bed.container->getAddMenu()->countSubMenus(), 3) << "the refused template offers no sub-menu";
    bed.container->addModulator("broken", "tgt1");
    EXPECT_TRUE(bed.parser.texts.empty());

    // 1800 .. 1802, then 1803 .. 65535 exactly: the last number is still given.
    bed.container->addModulator("step", "tgt1");
    bed.container->addModulator("huge", "tgt1");
    ASSERT_EQ(bed.container->getPanels().size(), 2u);
    EXPECT_EQ(bed.container->getNextParameterNumber(), 65536u);
    EXPECT_EQ(log.count("E:"), 1);

    bed.container->addModulator("curve", "tgt1");
    EXPECT_EQ(bed.container->getPanels().size(), 2u);
    EXPECT_EQ(bed.parser.texts.size(), 2u);
    EXPECT_EQ(log.count("E:"), 2) << log.text();
    EXPECT_EQ(log.count("no \"curve\" panel: its 3 parameters from 65536 would pass 65535"), 1) << log.text();
    EXPECT_EQ(bed.container->getNextParameterNumber(), 65536u);
}

// At a zoom the panels are built unscaled like the rest of the GUI and then follow the
// container's scale, also when they move up.
TEST(KV01ModulatorsContainer, AtAZoomPanelsFollowTheScale)
{
    Bed bed;
    bed.container->setScaleFactor(2.0);
    bed.container->addModulator("step", "tgt1");
    bed.container->addModulator("curve", "tgt1");
    const std::vector<KV01ModulatorContainer*> panels = bed.container->getPanels();
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[1]->getViewSize(), CRect(240, 20, 440, 200));
    EXPECT_EQ(panels[1]->getModulatorView()->getViewSize(), CRect(0, 40, 200, 200));
    EXPECT_EQ(bed.roleButton(panels[1], "delete")->getViewSize(), CRect(160, 4, 192, 32));
    EXPECT_EQ(bed.container->getScrollView()->getContainerSize(), CRect(0, 0, 660, 420));
    bed.press(bed.roleButton(panels[0], "delete"));
    bed.draw();
    EXPECT_EQ(panels[1]->getViewSize(), CRect(20, 20, 220, 200));
    // Back at 1: the moved panel's unscaled place is its new one.
    bed.container->setScaleFactor(1.0);
    EXPECT_EQ(panels[1]->getViewSize(), CRect(10, 10, 110, 100));
}

// The menu's place of a target gives the panel its own block, switch and number; a GUI
// with one template adds from the first thousand; a chosen target has one panel; the
// session's list brings the panels back once.
TEST(KV01ModulatorsContainer, TargetsGetTheirOwnBlockAndComeBackOnce)
{
    KV01ModulatorsContainerSettings s = settings();
    s.templates.clear();
    s.templates["step"] = templateOf("step", "Step sequence", 1, "B=$INDEX N=$NUMBER On=$SLOTPARAM P=$PARAM00");
    s.templates["step"].indexParamBase = 1280;
    s.templates["step"].indexParamStride = 16;
    Bed bed(s);
    EXPECT_EQ(entries(bed.container->getAddMenu()).substr(0, 50), "Step sequence:-1{Step sequence 1:1000|Step sequenc");
    bed.choose(0, 2);
    bed.choose(0, 0);
    bed.choose(0, 2);
    ASSERT_EQ(bed.parser.texts.size(), 2u) << "the third entry again adds nothing";
    EXPECT_EQ(bed.parser.texts[0], "B=02 N=3 On=1312 P=1800");
    EXPECT_EQ(bed.parser.texts[1], "B=00 N=1 On=1280 P=1801");

    using List = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(bed.container->panelList(), (List{{"step", "tgt3"}, {"step", "tgt1"}}));
    Bed restored(s);
    restored.container->restorePanels({{"step", "tgt3"}, {"step", "tgt1"}, {"step", "tgt3"}, {"sine", "tgt2"}});
    EXPECT_EQ(restored.container->panelList(), (List{{"step", "tgt3"}, {"step", "tgt1"}}));
    EXPECT_EQ(restored.parser.texts, bed.parser.texts);

    // A deleted panel leaves the list at once and may be added again.
    bed.press(bed.roleButton(bed.container->getPanels()[0], "delete"));
    EXPECT_EQ(bed.container->panelList(), (List{{"step", "tgt1"}}));
    bed.choose(0, 2);
    EXPECT_EQ(bed.parser.texts.size(), 3u);
}
