// The list menu: placement of entries by tag, lookups, presses and the drawn popup's
// choice on an off-screen frame, and its lifetime while open.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "COptionMenu1.h"
#include "OffscreenPlatformFrame.h"
#include "OptionMenuDrawn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Joins the titles with commas in menu order and writes "-" for a separator, so one string
// comparison checks the whole placement.
std::string titles(const COptionMenu1& m)
{
    std::string out;
    for (std::int32_t i = 0; i < m.getNbEntries(); ++i)
        out += std::string(i ? "," : "") + (m.getEntry(i)->isSeparator() ? "-" : m.getEntry(i)->getTitle());
    return out;
}

TEST(ListMenu, EntriesArePlacedByTag)
{
    COptionMenu1 m(CRect(0, 0, 10, 10), nullptr, 0);
    m.addEntry("0", 0);
    m.addEntry("1", 1);
    m.addEntry("2", 2);
    // Tags below -1 put an entry at the front whatever their size: Y with -2 lands ahead of X with
    // -3 because it was added later. A tag from 0 up is a position, as "mid" with 1 shows.
    m.addEntry("X", -3);
    m.addEntry("Y", -2);
    EXPECT_EQ(titles(m), "Y,X,0,1,2");
    m.addEntry("mid", 1);
    EXPECT_EQ(titles(m), "Y,mid,X,0,1,2");
    // The title "-" makes a separator, and its tag is not used as a position: 5 would have put it
    // before "2", yet it ends up last and reads tag 0.
    CMenuItem1* sep = m.addEntry("-", 5);
    // Indices outside the menu are pulled to the nearest end, so 99 gives the last entry and -1
    // further down the first.
    EXPECT_EQ(m.getEntry(99), sep);
    EXPECT_TRUE(sep->isSeparator());
    EXPECT_EQ(sep->getTag(), 0);
    EXPECT_STREQ(m.getEntry(-1)->getTitle(), "Y");
    m.addSeparator(-5);
    EXPECT_TRUE(m.getEntry(0)->isSeparator());

    COptionMenu1 empty(CRect(0, 0, 10, 10), nullptr, 0);
    // With no entry to fall back on, the lookup answers null, so callers must check for it.
    EXPECT_EQ(empty.getEntry(0), nullptr);
    m.setValue(2);
    EXPECT_EQ(m.getCurrent(), 2);
    // Unlike getEntry, setValue does not pull an index into range: 99 is ignored and the current
    // entry stays 2.
    m.setValue(99);
    EXPECT_EQ(m.getCurrent(), 2);
    EXPECT_EQ(m.getValue(), 0) << "the control value stays";
}

struct Log : CControlListener {
    std::vector<std::pair<CControl*, float>> changed;
    void valueChanged(CControl* c) override { changed.emplace_back(c, c->getValue()); }
};

class Open : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    void TearDown() override { frame->dropReference(); }
    COptionMenu1* makeMenu()
    {
        auto* m = new COptionMenu1(CRect(10, 10, 110, 30), &log, 7);
        m->addEntry("a", -1);
        m->addEntry("b", -1);
        auto* sub = new COptionMenu1(CRect(0, 0, 50, 20), nullptr, 8);
        sub->addEntry("s0", -1);
        sub->addEntry("s1", -1);
        m->addSubMenu(sub, "Sub");
        // The parent menu holds its own reference from here on, and the tests reach the sub-menu
        // again through getSubMenu(0).
        sub->dropReference();
        frame->addView(m);
        return m;
    }
    void click(CPoint p, CMouseButtons b = kLButton)
    {
        frame->onMouseDown(p, b);
        frame->onMouseUp(p, b);
    }
    // Moves twice, half a pixel apart, so the popup gets a move inside the row as well as the one
    // that enters it.
    void hover(CPoint p)
    {
        frame->onMouseMoved(p, 0);
        p.x += 0.5;
        frame->onMouseMoved(p, 0);
    }
    Log log;
    CFrame* frame = nullptr;
};

TEST_F(Open, ChoicesReachTheListenerWithTheirMenu)
{
    COptionMenu1* m = makeMenu();
    CPoint at(20, 20);
    EXPECT_EQ(m->onMouseDown(at, kMButton), kMouseEventNotHandled);
    EXPECT_EQ(m->getPopup(), nullptr);

    click(at);
    ASSERT_NE(m->getPopup(), nullptr);
    // The popup starts at the menu's top, y 10. After a 1 px frame and one 19 px row, 9 more reach
    // the middle of the second row: y 39 is "b", index 1.
    click(CPoint(20, 10 + 1 + 19 + 9));
    ASSERT_EQ(log.changed.size(), 1u);
    EXPECT_EQ(log.changed[0].first, m);
    EXPECT_EQ(log.changed[0].second, 1);
    EXPECT_EQ(m->getLastResultIndex(), 1);

    click(at);
    // Two rows down is the third entry, "Sub", whose popup opens on hovering without a press.
    hover(CPoint(20, 10 + 1 + 38 + 9));
    OptionMenuDrawn* sub = m->getPopup()->getSubMenu();
    ASSERT_NE(sub, nullptr);
    // The sub-menu's popup chooses its own place, so the click is worked out from its real
    // rectangle.
    const CRect s = sub->getBrowser()->getViewSize();
    click(CPoint(s.left + 5, s.top + 1 + 19 + 9));
    ASSERT_EQ(log.changed.size(), 2u);
    // The sub-menu was built without a listener. Its choice still reaches the root menu's
    // listener, with the sub-menu as the control.
    EXPECT_EQ(log.changed[1].first, m->getSubMenu(0));
    EXPECT_EQ(m->getSubMenu(0)->getCurrent(), 1);
    EXPECT_EQ(m->getLastResultMenu(), m->getSubMenu(0));

    click(at);
    // A press outside closes the popup: no change is reported, the last result goes back to -1 and
    // the frame's mouse observer is released.
    click(CPoint(300, 250));
    EXPECT_EQ(log.changed.size(), 2u);
    EXPECT_EQ(m->getLastResultIndex(), -1);
    EXPECT_EQ(frame->getMouseObserver(), nullptr);
}

TEST_F(Open, DestroyedWhileOpenLeavesNothingBehind)
{
    // Every round needs a frame left clean by the one before: a stale observer or popup view would
    // show up in the checks at its end.
    for (int i = 0; i < 100; ++i) {
        COptionMenu1* m = makeMenu();
        click(CPoint(20, 20));
        hover(CPoint(20, 10 + 1 + 38 + 9));
        ASSERT_NE(m->getPopup()->getSubMenu(), nullptr);
        // The menu goes while its popup and the sub-menu's popup are both open. A view count of 0
        // shows that neither stayed in the frame.
        frame->removeView(m, true, true);
        EXPECT_EQ(frame->getMouseObserver(), nullptr);
        EXPECT_EQ(frame->getNbViews(), 0);
    }
}

} // namespace
