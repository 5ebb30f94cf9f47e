// The matrix's container and its scroll view: role buttons, the links handle's host, the
// view messages, and the list menus of the cells down to the text the engine receives.
#include "CKickButton.h"
#include "COptionMenu2.h"
#include "CTextLabel.h"
#include "MatrixTestBed.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using modtest::MatrixBed;

namespace {

// Keeps the value as it was at the call, because a clicked button is back at 0 by the time a test
// looks.
struct RecordingListener : CControlListener {
    std::vector<std::pair<CControl*, float>> changes;
    void valueChanged(CControl* control) override { changes.emplace_back(control, control->getValue()); }
};

struct RecordingTabs : KV01TabSelector {
    std::vector<std::pair<std::string, std::uint32_t>> selected;
    void selectTab(const std::string& name, std::uint32_t index) override { selected.emplace_back(name, index); }
};

class ContainerBed : public MatrixBed {
public:
    // The container takes the button over. The editor is its first listener, so a test can see
    // whether binding a role replaced it.
    CKickButton* button()
    {
        auto* b = new CKickButton(CRect(0, 0, 10, 10), &editor, 0, nullptr);
        container->addView(b);
        return b;
    }
    // A press and a release as the container hears them, 1 and then 0. setValue alone tells no
    // listener, so valueChanged is called by hand.
    void click(CControl* control)
    {
        control->setValue(1.0f);
        container->valueChanged(control);
        control->setValue(0.0f);
        container->valueChanged(control);
    }
    // Fixture members rather than locals, so they are still there when TearDown releases the frame
    // with its views.
    RecordingListener editor, closer;
    RecordingTabs tabs;
};

TEST_F(ContainerBed, RoleButtonsRunTheirCommandsOnOneAndEverythingReachesTheEditor)
{
    auto s = modtest::matrixSettings();
    // Listener and tab data must be in the settings before build, which constructs the container
    // from them.
    s.controlListener = &editor;
    s.tabSelector = &tabs;
    s.tabSelectionViewName = "pages";
    s.tabSelectionIndex = 2;
    build(s);
    announce("SOURCE=CC1;DESTINATION=Cutoff\nSOURCE=CC2;DESTINATION=Pan\n");
    CKickButton *add = button(), *clear = button(), *tab = button(), *close = button(), *other = button();
    container->bindRoleControl("addRow", add);
    container->bindRoleControl("deleteAll", clear);
    container->bindRoleControl("tabSelection", tab);
    container->bindRoleControl("close", close);
    container->bindRoleControl("AddRow", other);
    // Set after the role is bound, so that closer is the listener in place when the tab button
    // clicks this one.
    close->setListener(&closer);
    EXPECT_EQ(add->getListener(), container);
    EXPECT_EQ(other->getListener(), &editor) << "a role differing in case binds nothing";
    EXPECT_EQ(container->getAddRowControl(), add);

    // The command runs at value 1 and not again at 0: two rows become three, not four.
    click(add);
    EXPECT_EQ(links().getRowCount(), 3);
    EXPECT_EQ(editor.changes.size(), 2u) << "both values forwarded";
    click(tab);
    ASSERT_EQ(tabs.selected.size(), 1u);
    EXPECT_EQ(tabs.selected[0], std::make_pair(std::string("pages"), std::uint32_t(2)));
    ASSERT_EQ(closer.changes.size(), 1u) << "the close button clicked for the tab";
    EXPECT_EQ(closer.changes[0].second, 1.0f);
    click(clear);
    EXPECT_EQ(links().getRowCount(), 0);
    EXPECT_EQ(lists.block.text(), "");
    // The value listener part runs the commands and forwards nothing.
    const std::size_t forwarded = editor.changes.size();
    add->setValue(1.0f);
    container->getValueListener()->valueChanged(add);
    EXPECT_EQ(links().getRowCount(), 1);
    EXPECT_EQ(editor.changes.size(), forwarded);
}

TEST_F(ContainerBed, WithoutATabSelectorTheCloseButtonStaysAlone)
{
    // These settings name no tab selector, and without one the tab button does not click the close
    // button either.
    build();
    CKickButton *tab = button(), *close = button();
    container->bindRoleControl("tabSelection", tab);
    container->bindRoleControl("close", close);
    close->setListener(&closer);
    click(tab);
    EXPECT_TRUE(closer.changes.empty());
}

TEST_F(ContainerBed, TheHandleReachesTheListUntilTheContainerGoes)
{
    build();
    announce("");
    ModulationLinksHandle handle;
    handle.setContainer(container);
    handle.setRowFilterFlag(true);
    EXPECT_EQ(links().getRowFilterState(), 1);
    handle.addLink(lists.source("CC1"), lists.destination("Cutoff"));
    EXPECT_EQ(links().getRowCount(), 1);
    EXPECT_EQ(lists.block.text().rfind("SOURCE=CC1;DESTINATION=Cutoff;", 0), 0u) << lists.block.text();
    // The block's size covers what was written, for readers that go by it.
    EXPECT_EQ(lists.block.block()->size, std::int32_t(tessiv::Vexa::kCustomDataHeaderSize + lists.block.text().size() + 1));
    // The view is removed while the handle still refers to it. The handle then answers null, and
    // its later calls still return, with getSourcesOf adding nothing to the vector.
    frame->removeView(container, true, true);
    container = nullptr;
    EXPECT_EQ(handle.getContainer(), nullptr);
    handle.addLink(lists.source("CC2"), lists.destination("Pan"));
    std::vector<std::uint32_t> found;
    handle.getSourcesOf(lists.destination("Cutoff"), found);
    EXPECT_TRUE(found.empty());
}

TEST_F(ContainerBed, AddLinkMessagesAppendARowThatIsSentOnceItHasADestination)
{
    build();
    announce("SOURCE=CC1;DESTINATION=Cutoff\n");
    // Sends are counted from here. The new row has a source but no destination, so the count
    // stays; choosing Pan raises it by one for source, destination and math together.
    const std::size_t before = sends();
    container->handleViewCommand("addLink|CC2", true);
    ASSERT_EQ(links().getRowCount(), 2);
    EXPECT_EQ(cell(1, modtest::kSource).text, "CC 2");
    EXPECT_EQ(sends(), before);
    paint();

    // The destination menu lists what CC 2 fits; choosing Pan writes the link.
    press(at(1, modtest::kDestination));
    release(at(1, modtest::kDestination));
    auto* menu = dynamic_cast<COptionMenu2*>(inner->getEditControl());
    ASSERT_NE(menu, nullptr);
    std::int32_t pan = -1;
    // Searched by title, since the position depends on what is listed. The null check comes first
    // because a std::string cannot be built from a null title.
    for (std::int32_t i = 0; i < menu->getNbEntries(); ++i)
        if (menu->getEntry(i)->getTitle() && std::string(menu->getEntry(i)->getTitle()) == "Pan")
            pan = i;
    ASSERT_GE(pan, 0);
    EXPECT_FALSE(menu->getEntry(pan)->getFlags() & CMenuItem::kDisabled);
    menu->onPopupChoice(menu, pan);
    EXPECT_FALSE(menu->isAttached());
    EXPECT_EQ(cell(1, modtest::kDestination).text, "Pan");
    EXPECT_EQ(cell(1, modtest::kMath).text, "Offset") << "Pan allows Offset only";
    EXPECT_EQ(sends(), before + 1);
    EXPECT_NE(lists.block.text().find("SOURCE=CC2;DESTINATION=Pan;MATH=OFFSET"), std::string::npos)
        << lists.block.text();

    // A menu closed without a choice changes nothing.
    press(at(1, modtest::kMath));
    release(at(1, modtest::kMath));
    auto* maths = dynamic_cast<COptionMenu2*>(inner->getEditControl());
    ASSERT_NE(maths, nullptr);
    EXPECT_EQ(maths->getNbEntries(), 1) << "only the modes Pan allows";
    // This point lies in the 620 by 300 frame but below the container, which ends at 150, so the
    // press lands outside the menu and closes it.
    press(CPoint(5, 290));
    EXPECT_FALSE(maths->isAttached());
    EXPECT_EQ(sends(), before + 1);
}

TEST_F(ContainerBed, RescalingKeepsTheScrolledAreaOnTheRows)
{
    build();
    announce("SOURCE=CC1;DESTINATION=Cutoff\nSOURCE=CC2;DESTINATION=Pan\n");
    // Two rows and the add button's.
    EXPECT_EQ(container->getScrollView()->getContainerSize(), CRect(0, 0, 560, 60));
    // Unscaled, the width 560 is the sum of the columns, 80 + 90 + 60 + 70 + 200 + 30 + 30, and
    // the height is 3 * 20. Factor 2 doubles both. The fixture's at() counts 20 per row, so its
    // points do not fit the rows after this.
    container->setScaleFactor(2.0);
    EXPECT_EQ(container->getScrollView()->getContainerSize(), CRect(0, 0, 1120, 120));
    EXPECT_DOUBLE_EQ(inner->rowHeight(), 40);
    paint();
}

// The line under the rows follows a destination reaching its top and the user's edit of
// a row's math; one too narrow for a long cause leaves the destination's name out.
TEST_F(ContainerBed, TheCauseLineFollowsTheRowsAndFitsItsLabel)
{
    build();
    announce("SOURCE=CC1;DESTINATION=Cutoff;MATH=SCALE\nSOURCE=CC2;DESTINATION=Cutoff;MATH=OFFSET\n");
    // Makes a label of the given width and binds it to the role. A label bound later shows the
    // current text at once, as the narrow one does without another state change.
    const auto label = [&](double width) {
        auto* l = new CTextLabel(CRect(0, 120, width, 136), "");
        l->setFont(kFont10);
        container->addView(l);
        container->bindRoleControl("causeLine", l);
        return l;
    };
    CTextLabel* wide = label(580);
    EXPECT_STREQ(wide->getText(), "");
    // The state is set in the destination list first and then announced to the rows, which brings
    // the text. Rows are counted from 1 there: row 1 already scales, so row 2 is named.
    lists.destinations.setTopParameters({774});
    links().destinationStatesChanged();
    EXPECT_STREQ(wide->getText(), "Row 2 \u2013 Offset cannot raise Cutoff at its top: choose Scale");
    CTextLabel* narrow = label(120);
    EXPECT_STREQ(narrow->getText(), "Row 2 \u2013 Offset cannot raise it at its top: choose Scale");
    // A reference into the row itself, so the edit happens in place; writeLinks then takes it up
    // and the line clears.
    ModulationLinkCell& math = cell(1, modtest::kMath);
    math.intValue = ModulationLinkList::kScaleMode;
    links().writeLinks();
    EXPECT_STREQ(narrow->getText(), "") << "a Scale row acts at the top";
    paint();
}

} // namespace
