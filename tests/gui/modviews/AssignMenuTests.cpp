// The assign menus of modulation destinations (a KV01 text button on parameter 774,
// "Cutoff") and sources (a KV01 source button for "CC1") on an off-screen frame: what
// they list, the links a choice adds or removes through the handle, and their ends.
// Choices go in as the drawn popup hands them over (onPopupChoice with the menu that
// holds the row), which the carriers receive as "LooseFocus".
#include "GuiTestSupport.h"
#include "LinkTestBed.h"

#include "CFrame.h"
#include "COptionMenu2.h"
#include "KV01Buttons.h"
#include "ModulationLinksHandle.h"
#include "OffscreenPlatformFrame.h"
#include "OptionMenuDrawn.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using modtest::LinkBed;

namespace {

// Packs the parameter number into bits 16 to 31, with 0xFFFF above it and sixteen zero bits below:
// 774 is 0x306, so its tag is 0xFFFF03060000. Both casts come before the shifts, since shifting a
// plain int by 32 is undefined and a number from 0x8000 up would overflow at 16.
constexpr std::int64_t parameterTag(std::uint16_t number)
{
    return (std::int64_t(0xFFFF) << 32) | (std::int64_t(number) << 16);
}

// The last step between a menu choice and the links: the handle asks its container for the list
// and passes the change on. The pointer is only lent by the fixture.
struct Host : ModulationLinksHost {
    ModulationLinkList* list = nullptr;
    ModulationLinkList* getModulationLinkList() override { return list; }
};

// Titles of a menu's entries, "-" for separators, a trailing "/" for sub-menus and
// "(off)" for disabled ones.
std::vector<std::string> entries(const COptionMenu* menu)
{
    // The suffixes are added to separators too, so a plain "-" in an expected list also says that
    // the separator is enabled and has no sub-menu. The menu must not be null; tests that could
    // get null assert it first.
    std::vector<std::string> out;
    for (std::int32_t i = 0; i < menu->getNbEntries(); ++i) {
        const CMenuItem* item = menu->getEntry(i);
        std::string text = item->isSeparator() ? "-" : item->getTitle();
        if (item->getSubmenu())
            text += "/";
        if (!item->isEnabled())
            text += "(off)";
        out.push_back(text);
    }
    return out;
}

// The sub-menu reached through the titles; null when one is missing.
COptionMenu* subMenu(COptionMenu* menu, const std::vector<std::string>& path)
{
    for (const std::string& title : path) {
        // Once a title is missing the menu is null, and the remaining titles pass through as -1
        // and null again, so a broken path needs no early exit. An empty path gives back the menu
        // itself.
        const std::int32_t index = menu ? menu->getIndexOfTitle(title) : -1;
        menu = index >= 0 ? menu->getSubMenu(index) : nullptr;
    }
    return menu;
}

// Gives each test a frame, a bed of sources, destinations and links, and a handle joined to them
// through the host. The buttons put on the frame are handed the addresses of the bed's lists and
// of the handle, so those have to outlive the frame.
class AssignMenus : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
        // The empty text leaves the list without links, so tests can count rows from zero.
        bed.announce("");
        host.list = &bed.links;
        handle.setContainer(&host);
    }
    // Runs before the fixture's members are destroyed, so the buttons go with the frame while the
    // lists and the handle they point to still exist.
    void TearDown() override { frame->dropReference(); }

    // The frame owns the button once it is added, so tests keep a plain pointer. Every target
    // takes the same rectangle; overlapping does no harm where release() calls a button directly,
    // but a test that clicks through the frame should have just one.
    KV01TextButton* target(std::uint16_t parameter = 774)
    {
        KV01TextButtonSettings s;
        s.size = CRect(10, 10, 60, 30);
        auto* button = new KV01TextButton(s, nullptr, parameterTag(parameter));
        frame->addView(button);
        button->setSourcesDataSource(&bed.sources);
        button->setDestinationsDataSource(&bed.destinations);
        button->setLinksHandle(&handle);
        return button;
    }
    // No parameter stands behind a source button, hence tag 0: its code comes from looking the
    // name up in the sources list, and a name not found there leaves it without a menu.
    KV01ModSourceTextButton* source(const char* name)
    {
        KV01TextButtonSettings s;
        s.size = CRect(100, 10, 150, 30);
        auto* button = new KV01ModSourceTextButton(s, nullptr, 0);
        frame->addView(button);
        button->setSourceName(name);
        button->setSourcesDataSource(&bed.sources);
        button->setDestinationsDataSource(&bed.destinations);
        button->setLinksHandle(&handle);
        return button;
    }
    // Calls the control straight, with no press before it and no hit test by the frame. The point
    // is the centre of the view: (35, 20) for a target, (125, 20) for a source.
    void release(CControl* control, CMouseButtons buttons)
    {
        const CRect r = control->getViewSize();
        CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        control->onMouseUp(at, buttons);
    }
    // The row of that title in the sub-menu at path, chosen as a release on it does.
    void choose(COptionMenu2* menu, const std::vector<std::string>& path, const std::string& title)
    {
        // The holder may be a nested menu, but the choice is still reported to the top menu, which
        // is the one the button holds. A failed assertion here returns from choose() only; the
        // calling test runs on.
        COptionMenu* holder = path.empty() ? menu : subMenu(menu, path);
        ASSERT_NE(holder, nullptr) << title;
        const std::int32_t index = holder->getIndexOfTitle(title);
        ASSERT_GE(index, 0) << title;
        menu->onPopupChoice(holder, index);
    }
    std::string links() { return bed.block.text(); }

    CFrame* frame = nullptr;
    LinkBed bed;
    Host host;
    ModulationLinksHandle handle;
};

} // namespace

// One row works as a toggle: choosing it adds the link, and choosing it again in a newly opened
// menu removes it.
TEST_F(AssignMenus, ASourceChosenTwiceIsLinkedThenUnlinked)
{
    KV01TextButton* knob = target();
    release(knob, kRButton);
    COptionMenu2* menu = knob->heldMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getParentView(), frame);
    EXPECT_EQ(frame->getFocusView(), menu);
    ASSERT_NE(menu->getPopup(), nullptr) << "the focus pops it up";
    EXPECT_EQ(entries(menu), (std::vector<std::string>{"Step Editors(off)", "MIDI/", "MPE(off)", "EXP(off)",
                                                        "Random(off)"}))
        << "no links yet, no \"None\"; by default MPE and EXP sources are left out";
    EXPECT_EQ(entries(subMenu(menu, {"MIDI"})).front(), "CC 0-31/");

    choose(menu, {"MIDI", "CC 0-31"}, "CC 1");
    // rfind with position 0 can match only at the start, so this checks a prefix and leaves the
    // fields after DESTINATION open.
    EXPECT_EQ(links().rfind("SOURCE=CC1;DESTINATION=Cutoff;", 0), 0u) << links();
    EXPECT_EQ(menu->getParentView(), nullptr) << "the menu leaves once chosen";
    EXPECT_EQ(frame->getFocusView(), nullptr);

    // The marks belong to the menu built at this click, so the button has to be released again to
    // see the new link in it.
    release(knob, kRButton);
    menu = knob->heldMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(entries(menu).at(0), "Remove/");
    EXPECT_EQ(entries(menu).at(1), "-");
    EXPECT_EQ(entries(subMenu(menu, {"Remove"})), (std::vector<std::string>{"CC 1", "-", "Remove All"}));
    // Rows of this sub-menu stand at their controller number here: at(1) is CC 1 and at(2) is CC
    // 2.
    const std::vector<std::string> ccs = entries(subMenu(menu, {"MIDI", "CC 0-31"}));
    EXPECT_EQ(ccs.at(1), "CC 1 [SOURCE]");
    EXPECT_EQ(ccs.at(2), "CC 2");
    EXPECT_EQ(knob->getLinkedSources(), std::vector<std::uint32_t>{bed.source("CC1")});

    // Rows are found by their full title, so the mark is part of what has to be asked for.
    choose(menu, {"MIDI", "CC 0-31"}, "CC 1 [SOURCE]");
    EXPECT_EQ(bed.links.getRowCount(), 0);
    EXPECT_EQ(links(), "");
}

// CC1 drives both Cutoff and Pan, so the one row left at the end shows that "Remove All" goes by
// the button's destination and not by the sources it lists.
TEST_F(AssignMenus, RemoveAllAndEntriesThatChooseNothing)
{
    KV01TextButton* knob = target();
    const std::uint32_t cutoff = bed.destination("Cutoff");
    handle.addLink(bed.source("CC1"), cutoff);
    handle.addLink(bed.source("CC2"), cutoff);
    handle.addLink(bed.source("CC1"), bed.destination("Pan"));

    // A release on a disabled entry or a separator reaches no link (the nearest
    // mapped code would otherwise stand in).
    for (const auto& [path, title] : std::vector<std::pair<std::vector<std::string>, std::string>>{
             {{}, "MPE"}, {{}, "Step Editors"}}) {
        // Each title gets a newly opened menu, and the row count must stay at the three links made
        // above.
        release(knob, kRButton);
        choose(knob->heldMenu(), path, title);
        EXPECT_EQ(bed.links.getRowCount(), 3) << title;
    }
    release(knob, kRButton);
    COptionMenu2* menu = knob->heldMenu();
    // A separator cannot be looked up by title, so its index is given: the sub-menu holds CC 1, CC
    // 2, the separator and "Remove All", which puts it at 2.
    menu->onPopupChoice(subMenu(menu, {"Remove"}), 2);
    EXPECT_EQ(bed.links.getRowCount(), 3) << "the separator before \"Remove All\"";

    release(knob, kRButton);
    choose(knob->heldMenu(), {"Remove"}, "Remove All");
    ASSERT_EQ(bed.links.getRowCount(), 1) << "only the links of this destination go";
    EXPECT_EQ(links().rfind("SOURCE=CC1;DESTINATION=Pan;", 0), 0u) << links();
}

// The first flag admits the MPE sources and the second the EXP sources, independently of each
// other. A kind left out keeps its row, disabled and without a sub-menu, so the positions of the
// rows never shift.
TEST_F(AssignMenus, TheHandleFlagsChooseWhichSourceKindsAreOffered)
{
    struct Case {
        bool flag, flag2;
        const char* mpe;
        const char* exp;
    } cases[] = {
        {false, false, "MPE(off)", "EXP(off)"},
        {true, false, "MPE/", "EXP(off)"},
        {false, true, "MPE(off)", "EXP/"},
        {true, true, "MPE/", "EXP/"},
    };
    KV01TextButton* knob = target();
    for (const Case& c : cases) {
        handle.setSourceFilterFlag(c.flag);
        handle.setSourceFilterFlag2(c.flag2);
        // The menu of the round before is not closed first; this release must still give one built
        // from the flags just set.
        release(knob, kRButton);
        const std::vector<std::string> shown = entries(knob->heldMenu());
        // Guards the fixed indexes 2 and 3 below.
        ASSERT_EQ(shown.size(), 5u);
        EXPECT_EQ(shown[2], c.mpe) << c.flag << c.flag2;
        EXPECT_EQ(shown[3], c.exp) << c.flag << c.flag2;
        EXPECT_TRUE(bed.sources.getMode()) << "the sources list is left showing disabled entries";
    }
    // A source that does not fit is listed disabled inside its category.
    handle.setSourceFilterFlag(true);
    // Both handle flags are on by now, the second one left set by the last case, so MPE and EXP
    // are disabled here by the destination's own flags and not by the handle.
    KV01TextButton* steps = target(776); // flags 0x40: the step editors only
    release(steps, kRButton);
    EXPECT_EQ(entries(steps->heldMenu()), (std::vector<std::string>{"Step Editors/", "MIDI(off)", "MPE(off)",
                                                                     "EXP(off)", "Random(off)"}));
}

// Each part takes away one thing a menu needs. The last one differs: a missing container does not
// stop the menu from opening, it only leaves the choice nowhere to go.
TEST_F(AssignMenus, NoMenuWithoutListsHandleOrDestination)
{
    KV01TextButton* nowhere = target(999);
    release(nowhere, kRButton);
    EXPECT_EQ(nowhere->heldMenu(), nullptr) << "parameter 999 is no destination";

    KV01TextButton* inert = target();
    inert->setLinksHandle(nullptr);
    release(inert, kRButton);
    EXPECT_EQ(inert->heldMenu(), nullptr);

    KV01ModSourceTextButton* unknown = source("CC999");
    release(unknown, kLButton);
    EXPECT_EQ(unknown->heldMenu(), nullptr) << "a source name the list does not know";
    // The three are the buttons themselves. An open menu is a child of the frame too and would
    // make it four.
    EXPECT_EQ(frame->getNbViews(), 3);

    // Without a links container the menu opens, and choices change nothing.
    handle.setContainer(nullptr);
    KV01TextButton* knob = target();
    release(knob, kRButton);
    ASSERT_NE(knob->heldMenu(), nullptr);
    choose(knob->heldMenu(), {"MIDI", "CC 0-31"}, "CC 1");
    EXPECT_EQ(bed.links.getRowCount(), 0);
}

// Sends the events through the frame, so hit testing, focus changes and the opening of sub-menus
// take part, which release() and choose() pass by.
TEST_F(AssignMenus, TheMouseChoosesThroughThePopupsRows)
{
    KV01TextButton* knob = target();
    // Aims at the vertical middle of a row, 20 units in from the left: for index 1 and a row
    // height h, y is top + 1.5 h.
    auto row = [](OptionMenuDrawn* popup, int index) {
        const CRect r = popup->getBrowser()->getViewSize();
        return CPoint(r.left + 20, r.top + (index + 0.5) * popup->dbGetRowHeight(nullptr));
    };
    auto hover = [&](CPoint at) {
        // Entered, then moved: the rows hear moves.
        frame->onMouseMoved(at, 0);
        // One unit to the right stays within the same row, so the second move changes nothing but
        // the kind of event.
        CPoint next(at.x + 1, at.y);
        frame->onMouseMoved(next, 0);
    };
    auto press = [&](CPoint at) {
        frame->onMouseDown(at, kLButton);
        frame->onMouseUp(at, kLButton);
    };
    // (30, 20) lies inside the target's rectangle from (10, 10) to (60, 30), so the frame delivers
    // both events to the knob.
    auto rightClick = [&] {
        CPoint at(30, 20);
        frame->onMouseDown(at, kRButton);
        frame->onMouseUp(at, kRButton);
        return knob->heldMenu();
    };

    COptionMenu2* menu = rightClick();
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(menu->getPopup(), nullptr);
    // The rows follow the order of the menu's entries: "Step Editors" is row 0 and "MIDI" row 1.
    // Hovering alone must open the sub-menu; nothing is pressed until the last level.
    hover(row(menu->getPopup(), 1)); // MIDI
    OptionMenuDrawn* midi = menu->getPopup()->getSubMenu();
    ASSERT_NE(midi, nullptr);
    hover(row(midi, 0)); // CC 0-31
    ASSERT_NE(midi->getSubMenu(), nullptr);
    // The press takes the focus from the menu before the release chooses.
    press(row(midi->getSubMenu(), 1));
    EXPECT_EQ(links().rfind("SOURCE=CC1;DESTINATION=Cutoff;", 0), 0u) << links();
    EXPECT_EQ(menu->getParentView(), nullptr);
    EXPECT_EQ(menu->getPopup(), nullptr);

    // A press beside the popup closes it and the menu without a choice.
    menu = rightClick();
    ASSERT_NE(menu, nullptr);
    // Close to the bottom right corner of the 400 by 300 frame, away from the popup opened at the
    // knob.
    CPoint outside(390, 290);
    press(outside);
    EXPECT_EQ(menu->getPopup(), nullptr);
    EXPECT_EQ(menu->getParentView(), nullptr);
    // The one link is the one chosen in the first half of the test.
    EXPECT_EQ(bed.links.getRowCount(), 1);
}

TEST_F(AssignMenus, AMenuClosedWithoutAChoiceLeavesAndAGoneCarrierHearsNothing)
{
    KV01TextButton* knob = target();
    release(knob, kRButton);
    COptionMenu2* first = knob->heldMenu();
    // Leaving the frame gives up the frame's hold on the menu. This extra reference keeps the
    // object alive, so it can still be asked for its popup and parent.
    first->addReference();
    // The popup ends without a choice: the menu reports its lost focus and leaves.
    first->onPopupChoice(nullptr, -1);
    EXPECT_EQ(first->getPopup(), nullptr);
    EXPECT_EQ(first->getParentView(), nullptr);
    EXPECT_EQ(frame->getNbViews(), 1);
    release(knob, kRButton);
    EXPECT_NE(knob->heldMenu(), first);
    // Dropped only after the comparison above: while the first menu is alive, no new menu can be
    // given its address, so unequal pointers really mean another menu.
    first->dropReference();

    // The carrier goes while its menu is on screen: a late choice reaches nobody.
    COptionMenu2* open = knob->heldMenu();
    // Keeps the menu usable for the late choice whatever the removal of its carrier does to it.
    // The knob pointer is not used again after that removal.
    open->addReference();
    frame->removeView(knob, true, false);
    choose(open, {"MIDI", "CC 0-31"}, "CC 1");
    EXPECT_EQ(bed.links.getRowCount(), 0);
    open->dropReference();
}

TEST_F(AssignMenus, SourceMenuMarksWhoModulatesEachDestination)
{
    // Destinations in two categories: the top level of the source menu carries no marks.
    bed.destinations.setPrefixOrder({"Filter "});
    bed.destinations.setPrefixTitles({{"Filter ", "Filter"}});
    bed.destinations.setPrefixCategories(true);
    const std::vector<ParameterInfo> infos{modtest::descriptor("Filter Cutoff", 774, 1, 15),
                                           modtest::descriptor("Filter Res", 775, 1, 15),
                                           modtest::descriptor("Pan", 776, 1, 2),
                                           modtest::descriptor("Level", 777, 1024, 15)};
    // Codes are given out during loading, with the prefix settings applied, so the settings come
    // before this call and the codes are looked up after it.
    bed.destinations.loadFromParameters(infos.data(), infos.size());
    const std::uint32_t cc1 = bed.source("CC1"), cc7 = bed.source("CC7"), cc9 = bed.source("CC9");
    const std::uint32_t cutoff = bed.destination("Filter Cutoff"), res = bed.destination("Filter Res"),
                        pan = bed.destination("Pan"), level = bed.destination("Level");
    handle.addLink(cc1, cutoff);
    handle.addLink(cc7, cutoff);
    handle.addLink(cc9, cutoff);
    // The handle takes this link although the flags do not match (1024 against 1); it counts in
    // the final total of rows and is merely not named in Cutoff's mark.
    handle.addLink(bed.source("MONORAND"), cutoff); // flags 1024: not a fellow of CC1
    handle.addLink(cc7, res);
    handle.addLink(cc1, res);
    handle.addLink(cc7, pan);
    handle.addLink(cc9, pan);
    handle.addLink(bed.source("MONORAND"), level);

    KV01ModSourceTextButton* button = source("CC1");
    release(button, kRButton);
    EXPECT_EQ(button->heldMenu(), nullptr) << "only a left click opens it";
    release(button, kLButton);
    COptionMenu2* menu = button->heldMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(button->getSourceCode(), cc1);
    EXPECT_EQ(button->getSourceModFlags(), 1);
    EXPECT_EQ(entries(menu), (std::vector<std::string>{"Remove/", "-", "Filter/", "Others/"}));
    // This sub-menu names the destinations without marks, so Cutoff appears plainly although three
    // more sources are linked to it.
    EXPECT_EQ(entries(subMenu(menu, {"Remove"})), (std::vector<std::string>{"Cutoff", "Res", "-", "Remove All"}));
    // The mark lists the sources in the order they were linked, with HERE for the button's own:
    // Cutoff got CC1, CC7, CC9 and reads "HERE CC 7 9", Res got CC7 before CC1 and reads "CC 7
    // HERE". Neighbouring controllers share one "CC".
    EXPECT_EQ(entries(subMenu(menu, {"Filter"})),
              (std::vector<std::string>{"Cutoff [HERE CC 7 9]", "Res [CC 7 HERE]"}));
    EXPECT_EQ(entries(subMenu(menu, {"Others"})), (std::vector<std::string>{"Pan [CC 7 9]"}))
        << "Level (flags 1024) does not fit CC1";

    choose(menu, {"Filter"}, "Res [CC 7 HERE]");
    std::vector<std::uint32_t> found;
    handle.getSourcesOf(res, found);
    EXPECT_EQ(found, std::vector<std::uint32_t>{cc7}) << "a marked destination is unlinked";
    release(button, kLButton);
    // The mark has no HERE, so CC1 is not linked to Pan yet and the same kind of choice adds it,
    // behind the two sources already there.
    choose(button->heldMenu(), {"Others"}, "Pan [CC 7 9]");
    found.clear();
    handle.getSourcesOf(pan, found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{cc7, cc9, cc1}));

    release(button, kLButton);
    choose(button->heldMenu(), {"Remove"}, "Remove All");
    found.clear();
    handle.getDestinationsOf(cc1, found);
    EXPECT_TRUE(found.empty());
    // Nine links were made; unlinking Res leaves eight, linking Pan makes nine again, and "Remove
    // All" takes CC1 from Cutoff and Pan, which leaves seven.
    EXPECT_EQ(bed.links.getRowCount(), 7);
}
