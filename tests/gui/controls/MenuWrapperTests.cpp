// The menu wrapper (paths through sub-menus, arrow steps, display texts, arrow
// buttons), the file menu and the preset menu on an off-screen frame.
#include "GuiTestSupport.h"

#include "../editor/SlotState.h"
#include "CBitmap.h"
#include "CFileMenu.h"
#include "CFrame.h"
#include "CViewContainer.h"
#include "CViewContainerAttached.h"
#include "OffscreenPlatformFrame.h"
#include "OptionMenuDrawn.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Keeps only the sender, so the tests can tell a report by the wrapper from one by the menu behind
// it.
struct Log : CControlListener {
    std::vector<CControl*> changed;
    void valueChanged(CControl* c) override { changed.push_back(c); }
};

// Tags count from 0, so in these sub-menus an entry's tag equals its index. The returned pointer
// is borrowed: only the parent holds a reference, so it dies when the parent's entries are
// removed.
COptionMenu1* subMenu(COptionMenu1* parent, const char* name, std::vector<const char*> titles)
{
    auto* sub = new COptionMenu1(CRect(0, 0, 100, 20), nullptr, 0);
    sub->setName(name);
    std::int32_t tag = 0;
    for (const char* t : titles)
        sub->addEntry(t, tag++);
    parent->addSubMenu(sub, name);
    sub->dropReference();
    return sub;
}

class Wrapper : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
        // Commands and a separator on top, then A{x,y} and B{z}.
        menu = new COptionMenu1(CRect(10, 10, 110, 30), nullptr, 0);
        subA = subMenu(menu, "A", {"x", "y"});
        subB = subMenu(menu, "B", {"z"});
        // Negative tags below -1 insert at the front, so these three calls build the top in
        // reverse. The final order is empty 0, reload 1, separator 2, A 3, B 4, and the tests
        // below rely on these indices.
        menu->addSeparator(-2);
        menu->addEntry("reload", -4);
        menu->addEntry("empty", -2);
        frame->addView(menu);
    }
    void TearDown() override
    {
        frame->dropReference();
    }
    // The menu already sits in the frame at the same rectangle. The wrapper is added after it, and
    // several wrappers may share the one menu.
    COptionMenu1Wrapper* wrap(bool arrowKeys = true)
    {
        auto* w = new COptionMenu1Wrapper(CRect(10, 10, 110, 30), &log, 5, menu, arrowKeys);
        frame->addView(w);
        return w;
    }
    static std::string at(const COptionMenu1Wrapper* w) { return w->getPath(); }
    // Sends a key by its virtual code alone. The answer is 1 when the wrapper used the key and -1
    // when it did not.
    static std::int32_t key(COptionMenu1Wrapper* w, std::int32_t virt)
    {
        CKeyCode k;
        k.virt = virt;
        return w->onKeyDown(k);
    }

    Log log;
    CFrame* frame = nullptr;
    COptionMenu1* menu = nullptr;
    COptionMenu1* subA = nullptr;
    COptionMenu1* subB = nullptr;
};

TEST_F(Wrapper, ChoosingAnEntryKeepsItsPathAndTellsTheListener)
{
    COptionMenu1Wrapper* w = wrap();
    EXPECT_EQ(w->getDisplayText(), "empty") << "the first entry before any choice";
    w->selectEntry(subA, 1);
    EXPECT_EQ(w->getPath(), "A/y");
    // The steps before the last count sub-menus, not entries: A is entry 3 of the root but its
    // sub-menu 0. The last number is the entry's index within that sub-menu.
    EXPECT_EQ(w->getIndexPath(), (std::vector<std::int32_t>{0, 1}));
    EXPECT_EQ(w->getLastTag(), 1);
    EXPECT_EQ(w->getValue(), 1.0f);
    ASSERT_EQ(log.changed.size(), 1u);
    EXPECT_EQ(log.changed[0], w);

    // A command keeps the path and shows the menu's first entry.
    w->selectEntry(menu, 1);
    // Root entry 1 is "reload", a command with tag -4. The tag is recorded even though the path is
    // not touched.
    EXPECT_EQ(w->getLastTag(), -4);
    EXPECT_EQ(w->getPath(), "A/y");
    EXPECT_EQ(w->shownText(), "empty");
}

TEST_F(Wrapper, ArrowsWalkAcrossSubMenusAndAroundTheEnds)
{
    COptionMenu1Wrapper* w = wrap();
    w->selectEntry(subA, 0);
    // From A/x the walk leaves A after y, enters B, and then wraps to A/x without stopping at the
    // three top entries of the root.
    const std::vector<std::string> down{"A/y", "B/z", "A/x", "A/y"};
    for (const std::string& expected : down) {
        EXPECT_EQ(key(w, 14), 1);
        EXPECT_EQ(at(w), expected);
    }
    w->selectEntry(subA, 0);
    EXPECT_EQ(key(w, 12), 1);
    EXPECT_EQ(at(w), "B/z") << "Up from x wraps to z";
    // Code 11 steps back just like 12, here from the first entry of B to the last one of A.
    EXPECT_EQ(key(w, 11), 1);
    EXPECT_EQ(at(w), "A/y");
    // Code 4 is not a step, so the wrapper leaves it to others.
    EXPECT_EQ(key(w, 4), -1);

    // The commands on top were never reached.
    for (CControl* c : log.changed)
        EXPECT_EQ(c, w);
    // The commands carry tags below 0 and the walkable entries tags from 0 up, so the sign shows
    // which kind was chosen last.
    EXPECT_GE(w->getLastTag(), 0);

    // A second wrapper on the same menu: the arrow key setting belongs to the wrapper, not to the
    // menu.
    COptionMenu1Wrapper* off = wrap(false);
    EXPECT_EQ(key(off, 14), -1);
}

TEST_F(Wrapper, MenusWithoutSelectableEntriesStopTheWalk)
{
    auto* bare = new COptionMenu1(CRect(0, 0, 10, 10), nullptr, 0);
    bare->addSeparator();
    bare->addSeparator();
    bare->addEntry("cmd", -3);
    // A sub-menu holding only a separator, behind two entries of its name.
    auto* inner = subMenu(bare, "S", {});
    inner->addSeparator();
    bare->addEntry("S", -7);
    COptionMenu1* empty = new COptionMenu1(CRect(0, 0, 10, 10), nullptr, 0);
    // Both menus must end the search instead of circling for ever: one has entries but none that
    // can be selected, the other has none at all. The wrapper lives for one round only, so it is
    // gone before the menus are dropped.
    for (COptionMenu1* m : {bare, empty}) {
        COptionMenu1Wrapper w(CRect(0, 0, 10, 10), &log, 0, m, true);
        EXPECT_EQ(key(&w, 14), -1);
        EXPECT_EQ(key(&w, 12), -1);
        EXPECT_TRUE(log.changed.empty());
    }
    bare->dropReference();
    empty->dropReference();
}

TEST_F(Wrapper, SelectPathFindsEntriesThroughNamedSubMenus)
{
    // All cases run on this one wrapper, so their order matters. A failed lookup keeps the index
    // path of the last one that succeeded.
    COptionMenu1Wrapper* w = wrap();
    struct Case {
        const char* path;
        bool found;
        std::vector<std::int32_t> indexPath;
    } const cases[] = {
        {"B/z", true, {1, 0}},
        {"A/y", true, {0, 1}},
        {"Q/y", false, {0, 1}},   // Q names no sub-menu and the root has no y
        {"Q/reload", true, {1}},  // ... but it has reload
        {"A/", false, {1}},
        {"A/q", false, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(w->selectPath(c.path), c.found);
        EXPECT_EQ(w->getIndexPath(), c.indexPath);
    }
    // selectPath moves the path without making a choice: no listener call, and the last tag stays
    // at its initial 0.
    EXPECT_TRUE(log.changed.empty()) << "nothing is chosen";
    EXPECT_EQ(w->getLastTag(), 0);
}

TEST_F(Wrapper, ShownTextFollowsPathAndFolderMode)
{
    // An empty sub-menu at first: "Factory" holds nothing but the "Bass" menu, which makes the
    // path three parts deep.
    auto* factory = subMenu(menu, "Factory", {});
    auto* bass = subMenu(factory, "Bass", {"Lead"});
    COptionMenu1Wrapper* w = wrap();
    w->setFolderMode(true);
    w->selectEntry(bass, 0);
    EXPECT_EQ(w->getPath(), "Factory/Bass/Lead");
    EXPECT_EQ(w->shownText(), "Lead") << "tag 0 shows no folder";
    // The text is set without a new choice. The folder in brackets is the menu holding the chosen
    // entry, Bass, not the outer Factory.
    w->setCurrentPath("Lead");
    EXPECT_EQ(w->shownText(), "[Bass]  Lead");
    // "-" stands for no name and gets no folder even while folder mode is on.
    w->setCurrentPath("-");
    EXPECT_EQ(w->shownText(), "-");
    w->setFolderMode(false);
    EXPECT_EQ(w->shownText(), "-");
    // Drops the text that was set by hand, so the title of the chosen entry shows again.
    w->resetDisplay();
    EXPECT_EQ(w->shownText(), "Lead");
}

TEST_F(Wrapper, PressesOpenTheMenuAndItsChoiceComesBack)
{
    COptionMenu1Wrapper* w = wrap();
    CPoint p(20, 20);
    EXPECT_EQ(w->onMouseDown(p, kRButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(frame->getFocusView(), w);
    EXPECT_EQ(menu->getPopup(), nullptr) << "a right press only takes the focus";

    w->setFolderMode(true);
    w->selectEntry(subB, 0);
    // selectEntry has just reported a change. Clearing the log lets the count at the end cover the
    // popup's choice alone.
    log.changed.clear();
    w->setPreventIdle(true);
    EXPECT_EQ(w->onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_NE(menu->getPopup(), nullptr);
    EXPECT_EQ(COptionMenu1Wrapper::currentWrapper(), w);
    // Even with setPreventIdle on, the flag is down once the press has returned, although the
    // popup is still open.
    EXPECT_FALSE(menuIdleSuspended);
    // Folder mode marked the way to z.
    EXPECT_TRUE(menu->getEntry(4)->isChecked());
    // Index 4 is B in the order built by SetUp, the sub-menu that leads to z.
    EXPECT_EQ(menu->getCurrent(), 4);
    EXPECT_TRUE(subB->getEntry(0)->isChecked());
    // Comparing with the whole mask asks for both bits. A plain test for non-zero would pass with
    // just one of them.
    EXPECT_EQ(menu->getStyle() & 0x401, 0x401);

    const std::string described = w->describe();
    // Entries are written as title:tag with a sub-menu's entries in braces. The entry that opens a
    // sub-menu has tag -1 and a separator tag 0. The text is searched for, since the description
    // holds more around it.
    EXPECT_NE(described.find("text=\"z\" path=\"B/z\" tag=0 entries=empty:-2|reload:-4|-:0|A:-1{x:0|y:1}|B:-1{z:0}"),
              std::string::npos) << described;
    EXPECT_NE(described.find(" popup="), std::string::npos) << described;

    // Makes the choice directly, without a click in the popup. The menu has no listener of its
    // own, so the report in the log comes by way of the wrapper that opened it.
    menu->chooseEntry(subA, 1);
    EXPECT_EQ(w->getPath(), "A/y");
    ASSERT_EQ(log.changed.size(), 1u);
    EXPECT_EQ(log.changed[0], w);
    EXPECT_EQ(menu->getPopup(), nullptr);
}

// A list shared by file menus is attached to its wrapper's container, not a child: it
// keeps its first rectangle whatever the zoom, and its popup opens at the wrapper.
TEST_F(Wrapper, AZoomedWrapperOpensItsListAtItselfAndTheKeysChoose)
{
    auto* list = new COptionMenu1(CRect(100, 100, 200, 120), nullptr, 0);
    list->addEntry("one", 0);
    list->addEntry("two", 1);
    // Attached by hand, so the test must also call removed() before it drops its reference at the
    // end.
    list->attached(frame);
    auto* w = new COptionMenu1Wrapper(CRect(100, 100, 200, 120), &log, 5, list, false);
    frame->addView(w);
    frame->setScaleFactor(2);
    // At scale 2 the wrapper covers x 200 to 400 and y 200 to 240. The point lies inside that but
    // outside the list's own unscaled rectangle, so a hit can only come from the wrapper.
    CPoint p(250, 220);
    EXPECT_EQ(frame->onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    frame->onMouseUp(p, kLButton);
    ASSERT_NE(list->getPopup(), nullptr);
    EXPECT_EQ(list->getPopup()->getBrowser()->getViewSize().getTopLeft(), CPoint(200, 200));
    // The 19 px row doubles with the scale.
    EXPECT_EQ(list->getPopup()->dbGetRowHeight(nullptr), 38);

    // The first down marks "one", the second "two", and enter chooses the marked row.
    CKeyCode down{0, 14, 0}, enter{0, 4, 0};
    frame->onKeyDown(down);
    frame->onKeyDown(down);
    frame->onKeyDown(enter);
    EXPECT_EQ(list->getPopup(), nullptr);
    EXPECT_EQ(w->getPath(), "two");
    ASSERT_EQ(log.changed.size(), 1u);
    // The wrapper goes first, while the list it points to is still attached and alive.
    frame->removeView(w, true, true);
    list->removed(frame);
    list->dropReference();
}

TEST_F(Wrapper, AListenerMayRefillTheMenuWhileAChoiceIsReported)
{
    struct Refill : CControlListener {
        COptionMenu1* menu = nullptr;
        // Frees all entries and sub-menus in the middle of the report. Whoever calls the listener
        // must not touch the chosen entry or its menu afterwards.
        void valueChanged(CControl*) override { menu->removeAllEntries(); }
    } refill;
    refill.menu = menu;
    auto* w = new COptionMenu1Wrapper(CRect(10, 10, 110, 30), &refill, 5, menu, true);
    frame->addView(w);
    CPoint p(20, 20);
    w->onMouseDown(p, kLButton);
    menu->chooseEntry(subA, 1); // subA goes with the refill
    EXPECT_EQ(menu->getNbEntries(), 0);
    // The path is still readable because the wrapper keeps it as text and need not ask the emptied
    // menu.
    EXPECT_EQ(w->getPath(), "A/y");
}

TEST_F(Wrapper, ArrowButtonsStepWithinTheirTolerance)
{
    const std::string file = ::testing::TempDir() + "wrapper-arrow.svg";
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the bitmap reads it.
    std::ofstream(file) << "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='16'>"
                           "<rect width='8' height='16' fill='#808080'/></svg>";
    auto* arrow = new CBitmap(file);
    ASSERT_EQ(arrow->getWidth(), 8);
    auto* w = new COptionMenu1Wrapper(CRect(100, 100, 200, 120), &log, 5, menu, true, 0, 4, arrow, arrow, nullptr, 2);
    // The wrapper keeps the bitmap alive from here on, as the drawing below needs it.
    arrow->dropReference();
    frame->addView(w);
    w->selectEntry(subA, 0);
    log.changed.clear();
    ASSERT_NE(w->getPrevContainer(), nullptr);
    ASSERT_NE(w->getNextContainer(), nullptr);
    EXPECT_EQ(w->getPrevContainer()->getViewSize(), CRect(100, 100, 108, 120));
    // Each arrow takes its 8 px of width and 1 px more as a gap: 100 + 8 + 1 = 109 on the left and
    // 200 - 8 - 1 = 191 on the right.
    EXPECT_EQ(w->getTextRect(), CRect(109, 100, 191, 120));
    // Calls the wrapper directly, because a point such as x 97 lies outside its rectangle and the
    // frame would not pass it on.
    auto press = [&](CPoint p) {
        w->onMouseDown(p, kLButton);
        w->onMouseUp(p, kLButton);
    };
    {
        // The text between the arrows, the arrows' grey at both ends.
        guitest::Canvas canvas(400, 300);
        w->draw(&canvas.context());
        // 103 and 196 fall inside the two 8 px arrow strips, 100 to 108 and 192 to 200.
        EXPECT_EQ(canvas.pixel(103, 106), (CColor{128, 128, 128, 255}));
        EXPECT_EQ(canvas.pixel(196, 106), (CColor{128, 128, 128, 255}));
        EXPECT_EQ(canvas.pixel(120, 106), (CColor{0, 0, 0, 255}));
    }
    // The walk starts at A/x, so one step back wraps to B/z, and the step forward after it wraps
    // to A/x again.
    press(CPoint(97, 110)); // 3 left of the previous arrow's container
    EXPECT_EQ(at(w), "B/z");
    press(CPoint(195, 110)); // the next arrow
    EXPECT_EQ(at(w), "A/x");
    EXPECT_EQ(menu->getPopup(), nullptr);
    press(CPoint(150, 110)); // the middle opens the menu
    EXPECT_NE(menu->getPopup(), nullptr);
}

TEST(FileMenu, SharedMenuLivesAsLongAsItsLastHolder)
{
    guitest::pinFonts();
    auto* menu = new COptionMenu1(CRect(0, 0, 10, 10), nullptr, 0);
    auto* a = new CFileMenu(CRect(0, 0, 10, 10), nullptr, 1, menu, true);
    auto* b = new CFileMenu(CRect(0, 0, 10, 10), nullptr, 1, menu, true);
    // Drops the test's reference. From here on, menu is a borrowed pointer that stays valid only
    // while a or b lives.
    menu->dropReference();
    EXPECT_TRUE(a->isTypeOf("CFileMenu") && a->isTypeOf("COptionMenu1Wrapper") && a->isTypeOf("CParamDisplay"));
    a->dropReference();
    // Writing to the menu after a has gone checks that b alone keeps it alive.
    menu->addEntry("still here", 0);
    EXPECT_EQ(b->getMenu()->getNbEntries(), 1);
    b->dropReference();
}

TEST(FileMenu, SharedMenuOpensFromWhicheverContainerIsLeft)
{
    guitest::pinFonts();
    auto* frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    auto* first = new CViewContainer(CRect(0, 0, 200, 100));
    auto* second = new CViewContainer(CRect(0, 100, 200, 200));
    frame->addView(first);
    frame->addView(second);
    auto* menu = new COptionMenu1(CRect(0, 0, 100, 20), nullptr, 0);
    menu->addEntry("x", 0);
    Log log;
    // The first file menu to be added attaches the shared menu to its own container. The second
    // one, added below, finds it attached already and leaves it there.
    first->addView(new CFileMenu(CRect(0, 0, 100, 20), &log, 1, menu, true));
    auto* b = new CFileMenu(CRect(0, 0, 100, 20), &log, 1, menu, true);
    second->addView(b);
    menu->dropReference();
    EXPECT_EQ(menu->getParentView(), first);
    frame->removeView(first, true, true);
    // Removing the first container detaches the shared menu but must not destroy it, since b still
    // holds a reference.
    EXPECT_FALSE(menu->isAttached());
    // The second container starts at y 100, so in frame coordinates b covers y 100 to 120.
    CPoint p(10, 110);
    EXPECT_EQ(frame->onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ASSERT_NE(menu->getPopup(), nullptr);
    menu->chooseEntry(menu, 0);
    ASSERT_EQ(log.changed.size(), 1u);
    // Both file menus report to the same log, so the sender shows that the choice came through b.
    EXPECT_EQ(log.changed[0], b);
    frame->dropReference();
}

class PresetMenu : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        menu = new COptionMenu1(CRect(0, 0, 10, 10), nullptr, 0);
        // Two menus are called "Bass": the one below user holds "Lead", the one at the root
        // "Other". Which of them is reached tells the lookups apart.
        auto* user = subMenu(menu, "user", {});
        subMenu(user, "Bass", {"Lead"});
        subMenu(menu, "Bass", {"Other"});
        // "T" is the key under which the preset state is looked up in the test below.
        preset = new CPresetMenu(CRect(0, 0, 10, 10), nullptr, 1, menu, true, 0, 0, "t", "T", 115, nullptr, nullptr,
                                 0, false, 0, 0xFFFF, 0, 1, 0);
    }
    void TearDown() override
    {
        preset->dropReference();
        menu->dropReference();
    }
    COptionMenu1* menu = nullptr;
    CPresetMenu* preset = nullptr;
};

TEST_F(PresetMenu, FollowsTheSlotsPresetState)
{
    EXPECT_EQ(preset->getEntryMask(), 115);
    // A null state is allowed and shows the same "-" as a slot without a preset name.
    preset->updateFromPresetState(nullptr);
    EXPECT_EQ(preset->shownText(), "-");

    EditorSlotState state;
    state.presetNames["T"] = "Lead";
    // Without the target in the path: tried once, as it stands, never below user.
    state.presetPaths["T"] = "/q/Bass/Lead.castinep";
    preset->updateFromPresetState(&state);
    // The root's Bass has no "Lead", so the path lookup fails and the path stays empty. The name
    // from the state is shown regardless.
    EXPECT_EQ(preset->shownText(), "Lead");
    EXPECT_EQ(preset->getPath(), "");
    state.presetPaths["T"] = "/q/Bass/Other.castinep";
    preset->updateFromPresetState(&state);
    // The extension is cut off and the rest is kept as given, including the "/q" that matched
    // nothing.
    EXPECT_EQ(preset->getPath(), "/q/Bass/Other") << "parts that name no sub-menu are passed over";

    state.presetPaths["T"] = "/p/T/Bass/Lead.castinep";
    preset->updateFromPresetState(&state);
    // The part after "/T/" is "Bass/Lead". At the root that fails, because Bass there holds only
    // "Other", so it is tried again with user in front.
    EXPECT_EQ(preset->getPath(), "user/Bass/Lead") << "found below user on the second try";

    // Only the name is removed and the path stays in the state: the missing name alone decides
    // that "-" is shown.
    state.presetNames.erase("T");
    preset->slotChanged(&state);
    EXPECT_EQ(preset->shownText(), "-");
}

TEST_F(PresetMenu, HidesItsMenuWithIt)
{
    // The menu is a separate view with its own visible flag, so the preset menu has to pass the
    // change on in both directions.
    preset->setVisible(false);
    EXPECT_FALSE(menu->isVisible());
    preset->setVisible(true);
    EXPECT_TRUE(menu->isVisible());
}

} // namespace
