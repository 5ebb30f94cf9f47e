// Option menus with their drawn popup, scroll views, tab views and the data browser,
// on an off-screen frame.
#include "GuiTestSupport.h"

#include "CDataBrowser.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu.h"
#include "CScrollView.h"
#include "CScrollbar.h"
#include "CTabView.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "OffscreenPlatformFrame.h"
#include "OptionMenuDrawn.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Drives option menus, scroll views, tab views and the data browser through pointer, wheel and key
// calls on a 600 x 400 off-screen frame, and reads back layouts, values and notifications. The
// Frame fixture owns the frame and its helpers feed input to it; a click opens a menu's popup,
// which stays until, say, a choice or an outside click closes it. Row positions come from the
// popup's own rectangle: a 1 pixel border, then 19 per row. Log gathers the listener calls in
// order, and Table is the data source for the browser cases, which extend the same fixture.
struct Log : CControlListener {
    // Borrowed pointers that the cases count or compare but do not follow:
    // PopupLifetimeOverManyCycles still has those of menus that are gone by then.
    std::vector<CControl*> changed;
    void valueChanged(CControl* c) override { changed.push_back(c); }
};

class Frame : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        auto p = std::make_unique<OffscreenPlatformFrame>(600, 400);
        // Taken before the move, which empties p; the frame owns the platform from then on.
        platform = p.get();
        frame = new CFrame(CRect(0, 0, 600, 400), std::move(p));
    }
    void TearDown() override { frame->dropReference(); }
    template <typename T> T* add(T* view)
    {
        frame->addView(view);
        return view;
    }
    void click(CPoint p, CMouseButtons b = kLButton)
    {
        frame->onMouseDown(p, b);
        frame->onMouseUp(p, b);
    }
    void move(CPoint p) { frame->onMouseMoved(p, 0); }
    // Entered, then moved: the popup hears moves only.
    void hover(CPoint p)
    {
        move(p);
        // Half a pixel sideways is a real move yet keeps to the same row.
        move(CPoint(p.x + 0.5, p.y));
    }
    CFrame* frame = nullptr;
    OffscreenPlatformFrame* platform = nullptr;
};

// Entries A, a separator and B at 0, 1 and 2; the separator takes an index and a popup row of its
// own. The caller owns the result until it adds it to the frame or drops it.
COptionMenu* threeEntries(CControlListener* l = nullptr, std::int32_t style = 0)
{
    auto* m = new COptionMenu(CRect(10, 10, 110, 30), l, 1, nullptr, nullptr, style);
    m->addEntry("A");
    m->addEntry("-");
    m->addEntry("B");
    return m;
}

TEST(OptionMenuModel, EntriesIndicesAndChecks)
{
    COptionMenu* m = threeEntries();
    m->addEntry("-", 0);
    EXPECT_TRUE(m->getEntry(3)->isSeparator()) << "a separator goes last whatever the index";
    m->removeEntry(3);
    // The flag says whether separators count: B is 2 with them and 1 without, and either number
    // leads to the same entry in both calls.
    m->setCurrent(2, true);
    EXPECT_EQ(m->getCurrentIndex(false), 1);
    EXPECT_TRUE(m->setCurrent(1, false));
    EXPECT_EQ(m->getCurrentIndex(true), 2);
    EXPECT_FALSE(m->setCurrent(1, true)) << "a separator cannot be current";
    const float before = m->getValue();
    // With three entries left, 5 is past the end, -1 before the start and NaN fits no comparison;
    // the value must stand in each case rather than become an index.
    for (float v : {5.0f, -1.0f, NAN}) {
        m->setValue(v);
        EXPECT_EQ(m->getValue(), before);
        EXPECT_EQ(m->getCurrentIndex(true), 2);
    }
    EXPECT_EQ(m->getIndexOfTitle(""), -1);
    EXPECT_EQ(m->getIndexOfTitle("B"), 2);
    m->dropReference();

    COptionMenu* checking = threeEntries(nullptr, COptionMenu::kCheckStyle);
    // In this style setting a value toggles that entry's check, so the same call twice ends
    // unchecked.
    checking->setValue(1);
    EXPECT_TRUE(checking->isCheckedEntry(1));
    checking->setValue(1);
    EXPECT_FALSE(checking->isCheckedEntry(1));
    EXPECT_TRUE(checking->removeAllEntries());
    EXPECT_FALSE(checking->removeEntry(0));
    checking->dropReference();

    CMenuItem never("x", CMenuItem::kNeverChecked);
    never.setChecked(true);
    EXPECT_FALSE(never.isChecked());
}

TEST(OptionMenuModel, DisplayTextCutsAtCharacterBoundary)
{
    COptionMenu* m = threeEntries();
    // 254 + 2 = 256 bytes, one over the 255 kept. A cut at 255 would leave the first byte of a
    // two-byte UTF-8 character, so the whole character has to go.
    std::string text(254, 'a');
    text += "\xC3\xA9"; // 2 bytes over 255 together
    m->setDisplayText(text);
    EXPECT_EQ(std::string(m->getDisplayText()), std::string(254, 'a'));
    m->dropReference();
}

TEST_F(Frame, PopupRowsChoiceAndOutsideClick)
{
    Log log;
    COptionMenu* m = add(threeEntries(&log));
    m->addEntry("C", -1, CMenuItem::kDisabled);
    m->addEntry("Title", -1, CMenuItem::kTitle);
    m->addEntry("Checked")->setChecked(true);
    auto* sub = new COptionMenu(CRect(0, 0, 100, 20), nullptr, 2);
    for (const char* t : {"s1", "s2", "s3"})
        sub->addEntry(t);
    m->addSubMenuEntry(sub, "Sub");
    // The menu keeps its own reference to a sub-menu, unlike a container, which takes over the
    // creator's reference to an added view. sub stays valid below through m.
    sub->dropReference();

    // The popup opens over the menu itself, so the release at y 20 falls on row 0 (11 to 30); it
    // must not count as a choice.
    click(CPoint(20, 20));
    OptionMenuDrawn* popup = m->getPopup();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(frame->getMouseObserver(), m);
    const CRect b = popup->getBrowser()->getViewSize();
    EXPECT_EQ(b.getTopLeft(), CPoint(10, 10));
    EXPECT_EQ(popup->dbGetRowHeight(nullptr), 19);

    // Row 6 is "Sub": hovering it opens a sub-popup to its right.
    const double rowY = [&](int row) { return b.top + 1 + 19 * row + 9; }(6);
    hover(CPoint(b.left + 20, rowY));
    ASSERT_NE(popup->getSubMenu(), nullptr);
    const CRect s = popup->getSubMenu()->getBrowser()->getViewSize();
    EXPECT_EQ(s.left, b.right);
    EXPECT_TRUE(popup->containsPoint(CPoint(s.left + 5, s.top + 5)));
    hover(CPoint(b.left + 20, b.top + 1 + 19 * 0 + 9));
    EXPECT_EQ(popup->getSubMenu(), nullptr);

    // Release on "B" (row 2).
    click(CPoint(b.left + 20, b.top + 1 + 19 * 2 + 9));
    ASSERT_EQ(log.changed.size(), 1u);
    EXPECT_EQ(log.changed[0], m);
    EXPECT_EQ(m->getValue(), 2);
    std::int32_t index = 0;
    EXPECT_EQ(m->getLastResult(index), m);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(m->getPopup(), nullptr);
    EXPECT_EQ(frame->getMouseObserver(), nullptr);

    // A choice in the sub-menu.
    click(CPoint(20, 20));
    popup = m->getPopup();
    hover(CPoint(b.left + 20, rowY));
    ASSERT_NE(popup->getSubMenu(), nullptr);
    const CRect s2 = popup->getSubMenu()->getBrowser()->getViewSize();
    hover(CPoint(s2.left + 10, s2.top + 1 + 19 + 9));
    click(CPoint(s2.left + 10, s2.top + 1 + 19 + 9));
    ASSERT_EQ(log.changed.size(), 2u);
    // sub was made without a listener: the call reaches the listener of the menu it hangs from,
    // with sub as the control, and m keeps its own value.
    EXPECT_EQ(log.changed[1], sub);
    EXPECT_EQ(sub->getValue(), 1);
    EXPECT_EQ(m->getValue(), 2);
    EXPECT_EQ(m->getLastResult(index), sub);
    EXPECT_EQ(index, 1);

    // Outside: closed, no listener call.
    click(CPoint(20, 20));
    click(CPoint(500, 300));
    EXPECT_EQ(log.changed.size(), 2u);
    EXPECT_EQ(m->getLastResultIndex(), -1);
    EXPECT_EQ(m->getPopup(), nullptr);
    EXPECT_EQ(frame->getMouseObserver(), nullptr);
}

// One row of the placement table. anchor is the wanted top left corner; alternative, when present,
// is where the right edge goes if the popup opens leftwards. expected includes 2 pixels of border
// each way, so 3 rows of 19 and a width of 100 give 102 x 59.
struct PlacementCase {
    const char* what;
    CPoint frame, anchor;
    bool hasAlternative;
    CPoint alternative;
    bool force;
    CCoord columnWidth, rowHeight;
    std::int32_t rows;
    CRect expected;
    bool leftwards, scrolls;
};

TEST(PopupPlacement, StaysInsideTheFrame)
{
    // Taller than the frame: 18 rows need 344 of 320, (320 - 2) / 19 leaves 16 whole rows, 306
    // high, and the bottom edge at 320 puts the top at 14; the bar widens 102 to 106. In the last
    // case 98 holds 5 rows, 97 high.
    const PlacementCase cases[] = {
        {"fits below", {600, 400}, {10, 10}, false, {}, false, 100, 19, 3, {10, 10, 112, 69}, false, false},
        {"shifted up at the bottom edge", {560, 320}, {215, 306}, false, {}, false, 50, 19, 2, {215, 280, 267, 320}, false, false},
        {"zoomed bottom strip", {1120, 640}, {430, 612}, false, {}, false, 100, 38, 2, {430, 562, 532, 640}, false, false},
        {"leftwards of the alternative", {600, 400}, {580, 100}, true, {580, 100}, false, 50, 19, 3, {528, 100, 580, 159}, true,
         false},
        {"shifted left without one", {600, 400}, {580, 100}, false, {}, false, 50, 19, 3, {548, 100, 600, 159}, false, false},
        {"forced leftwards, kept off the left edge", {600, 400}, {30, 50}, true, {10, 50}, true, 50, 19, 3, {0, 50, 52, 109},
         true, false},
        {"taller than the frame: whole rows, a bar", {560, 320}, {300, 100}, false, {}, false, 100, 19, 18, {300, 14, 406, 320},
         false, true},
        {"one row more than fits", {600, 98}, {0, 0}, false, {}, false, 100, 19, 6, {0, 0, 106, 97}, false, true},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.what);
        const PopupPlacement p = placePopup(c.frame, c.anchor, c.hasAlternative ? &c.alternative : nullptr, c.force,
                                            c.columnWidth, c.rowHeight, c.rows, 5);
        EXPECT_EQ(p.rect, c.expected);
        EXPECT_EQ(p.leftwards, c.leftwards);
        EXPECT_EQ(p.scrolls, c.scrolls);
        EXPECT_GE(p.rect.left, 0);
        EXPECT_GE(p.rect.top, 0);
        EXPECT_LE(p.rect.right, c.frame.x);
        EXPECT_LE(p.rect.bottom, c.frame.y);
    }
}

TEST_F(Frame, PopupPlacementNearEdges)
{
    auto makeMenu = [&](const CRect& r, int n) {
        auto* m = add(new COptionMenu(r, nullptr, 1));
        for (int i = 0; i < n; ++i)
            m->addEntry("entry " + std::to_string(i));
        return m;
    };
    COptionMenu* ten = makeMenu(CRect(10, 360, 110, 380), 10);
    COptionMenu* three = makeMenu(CRect(200, 360, 300, 380), 3);
    COptionMenu* thirty = makeMenu(CRect(400, 300, 500, 320), 30);
    // Ten rows are 192 high: from the menu's top at 360 they would end at 552, so the popup is
    // pushed up until it ends at the frame's 400, with no bar.
    click(CPoint(20, 365));
    CRect r = ten->getPopup()->getBrowser()->getViewSize();
    EXPECT_EQ(r.bottom, 400);
    EXPECT_EQ(r.getHeight(), 10 * 19 + 2);
    EXPECT_EQ(ten->getPopup()->getBrowser()->getVerticalScrollbar(), nullptr);
    // Beside the popup and the other menus: it just closes the open popup, so that the next click
    // can open another.
    click(CPoint(500, 10));
    click(CPoint(210, 365));
    EXPECT_EQ(three->getPopup()->getBrowser()->getViewSize().bottom, 400);
    click(CPoint(590, 10));

    // 30 rows in 400 px: 20 whole rows from the top, and one row per wheel notch.
    click(CPoint(410, 305));
    OptionMenuDrawn* popup = thirty->getPopup();
    r = popup->getBrowser()->getViewSize();
    // 21 rows would need 401 of the 400 pixels.
    EXPECT_EQ(r.getHeight(), 20 * 19 + 2);
    EXPECT_GE(r.top, 0);
    CScrollbar* bar = popup->getBrowser()->getVerticalScrollbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->getScrollerColor(), (CColor{127, 127, 127, 255}));
    for (int notch = 1; notch <= 3; ++notch) {
        frame->onWheel(CPoint(r.left + 5, r.top + 5), 1, -1, 0);
        EXPECT_NEAR(popup->getBrowser()->getScrollOffset().y, 19 * notch, 1e-3);
    }
    // Three notches are done already and 10 of the 30 rows lie out of sight, so the offset has to
    // stop at 190 however often the wheel turns.
    for (int notch = 0; notch < 20; ++notch)
        frame->onWheel(CPoint(r.left + 5, r.top + 5), 1, -1, 0);
    EXPECT_NEAR(popup->getBrowser()->getScrollOffset().y, 10 * 19, 1e-3);
    click(CPoint(10, 10));

    COptionMenu* right = makeMenu(CRect(580, 100, 600, 120), 3);
    // Made directly, to pass the alternative point: from 580 a popup to the right would leave the
    // frame. As a local it goes before TearDown drops the frame.
    OptionMenuDrawn left(right, nullptr, frame, CPoint(), CPoint(580, 100), false);
    EXPECT_TRUE(left.isOpenedLeftwards());
    EXPECT_EQ(left.getBrowser()->getViewSize().right, 580);
}

TEST_F(Frame, ScaledPopupRowsAndFont)
{
    COptionMenu* m = add(threeEntries());
    frame->setScaleFactor(2);
    // Opens the popup without a pointer. The scale of 2 applies to its geometry: rows of 19 become
    // 38 and the menu's corner (10, 10) becomes (20, 20).
    m->takeFocus();
    // The draw context scales the font: the popup keeps the standard one.
    EXPECT_EQ(m->getPopup()->dbGetRowHeight(nullptr), 38);
    EXPECT_EQ(m->getPopup()->getFont(), kFont11);
    EXPECT_EQ(m->getPopup()->getBrowser()->getViewSize().getTopLeft(), CPoint(20, 20));
}

TEST_F(Frame, PopupKeys)
{
    Log log;
    COptionMenu* m = add(threeEntries(&log));
    m->addEntry("C", -1, CMenuItem::kDisabled);
    m->addEntry("D");
    auto* sub = new COptionMenu(CRect(0, 0, 100, 20), nullptr, 2);
    for (const char* t : {"s1", "s2"})
        sub->addEntry(t);
    m->addSubMenuEntry(sub, "Sub");
    sub->dropReference();
    m->setCurrent(0);
    auto key = [&](std::int32_t virt) {
        CKeyCode k;
        k.virt = virt;
        frame->onKeyDown(k);
    };
    const std::int32_t up = 12, down = 14, right = 13, left = 11, enter = 4, escape = 6;

    // From the current entry A, Down skips the separator: B is chosen and the popup goes.
    click(CPoint(20, 20));
    key(down);
    EXPECT_EQ(m->getPopup()->getHoveredRow(), 2);
    key(enter);
    ASSERT_EQ(log.changed.size(), 1u);
    EXPECT_EQ(m->getValue(), 2);
    EXPECT_EQ(m->getPopup(), nullptr);
    EXPECT_EQ(frame->getMouseObserver(), nullptr);
    // After a paint the menu must be the frame's one child: the popup has left no view behind.
    frame->paintDirtyRects();
    EXPECT_EQ(frame->getNbViews(), 1);

    // The disabled C is passed over; Up at the top stays.
    click(CPoint(20, 20));
    // The popup starts at the current entry, now B at 2, so Down goes to D at 4; of the three Ups,
    // the first two go to 2 and 0.
    key(down);
    EXPECT_EQ(m->getPopup()->getHoveredRow(), 4);
    key(up);
    key(up);
    key(up);
    EXPECT_EQ(m->getPopup()->getHoveredRow(), 0);
    key(escape);
    EXPECT_EQ(m->getPopup(), nullptr);
    EXPECT_EQ(log.changed.size(), 1u);

    // Into the sub-menu and out again, then a choice there.
    click(CPoint(20, 20));
    key(down);
    key(down);
    key(down);
    ASSERT_EQ(m->getPopup()->getHoveredRow(), 5);
    key(right);
    ASSERT_NE(m->getPopup()->getSubMenu(), nullptr);
    EXPECT_EQ(m->getPopup()->getSubMenu()->getHoveredRow(), 0);
    key(left);
    EXPECT_EQ(m->getPopup()->getSubMenu(), nullptr);
    // On an entry with a sub-menu Enter opens it instead of choosing, so the second Enter, on s2,
    // makes the one new notification.
    key(enter);
    key(down);
    key(enter);
    ASSERT_EQ(log.changed.size(), 2u);
    EXPECT_EQ(log.changed[1], sub);
    EXPECT_EQ(sub->getValue(), 1);
    EXPECT_EQ(m->getPopup(), nullptr);

    // Closed, the keys go past the menu again.
    key(down);
    EXPECT_EQ(log.changed.size(), 2u);
}

TEST_F(Frame, SubMenuOpensWhereThePointerComesToRest)
{
    COptionMenu* m = add(threeEntries());
    auto* sub = new COptionMenu(CRect(0, 0, 100, 20), nullptr, 2);
    sub->addEntry("s1");
    m->addSubMenuEntry(sub, "Sub");
    sub->dropReference();
    click(CPoint(20, 20));
    const CRect b = m->getPopup()->getBrowser()->getViewSize();
    move(CPoint(b.left + 20, b.top + 1 + 19 * 3 + 9));
    ASSERT_NE(m->getPopup()->getSubMenu(), nullptr);
    EXPECT_EQ(m->getPopup()->getSubMenu()->getBrowser()->getViewSize().top, b.top + 1 + 19 * 3);
    click(CPoint(500, 300));

    // A press on the row opens it too, with no move before it.
    click(CPoint(20, 20));
    CPoint row(b.left + 20, b.top + 1 + 19 * 3 + 9);
    frame->onMouseDown(row, kLButton);
    EXPECT_NE(m->getPopup()->getSubMenu(), nullptr);
    frame->onMouseUp(row, kLButton);
    EXPECT_NE(m->getPopup(), nullptr);
    click(CPoint(500, 300));
}

TEST_F(Frame, PopupLifetimeOverManyCycles)
{
    Log log;
    for (int i = 0; i < 100; ++i) {
        COptionMenu* m = add(threeEntries(&log));
        auto* sub = new COptionMenu(CRect(0, 0, 50, 20), nullptr, 2);
        sub->addEntry("s");
        m->addSubMenuEntry(sub, "Sub");
        sub->dropReference();
        click(CPoint(20, 20));
        // y is 20 here: the click lands on row 0 and chooses A, the first of two notifications in
        // a round. The second is the sub-menu's entry; the round's outside click adds none, which
        // makes 200 in 100 rounds.
        click(CPoint(20, 10 + 1 + 9));
        click(CPoint(20, 20));
        hover(CPoint(20, 10 + 1 + 19 * 3 + 9));
        const CRect s = m->getPopup()->getSubMenu()->getBrowser()->getViewSize();
        click(CPoint(s.left + 5, s.top + 5));
        click(CPoint(20, 20));
        click(CPoint(500, 300));
        click(CPoint(20, 20));
        // The popup is open as its menu goes: the frame must lose the observer and the popup's
        // views with it.
        frame->removeView(m, true, true);
        EXPECT_EQ(frame->getMouseObserver(), nullptr);
        EXPECT_EQ(frame->getNbViews(), 0);
    }
    EXPECT_EQ(log.changed.size(), 200u);
}

// Reads the window image directly, so cairo has to flush pending drawing first. A pixel is four
// bytes, lowest first blue, green, red, alpha. x and y are not checked and must lie in the image.
CColor windowPixel(OffscreenPlatformFrame* window, int x, int y)
{
    cairo_surface_t* s = window->getWindowImage();
    cairo_surface_flush(s);
    const unsigned char* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    return CColor{p[2], p[1], p[0], p[3]};
}

TEST_F(Frame, PopupOnlyMenuDrawsNothingButOpens)
{
    frame->setBackgroundColor(CColor{0, 255, 0, 255});
    for (bool only : {false, true}) {
        COptionMenu* m = add(threeEntries());
        m->setPopupOnly(only);
        m->setBackColor(CColor{255, 0, 0, 255});
        frame->invalid();
        frame->paintDirtyRects();
        EXPECT_EQ(windowPixel(platform, 60, 15), only ? (CColor{0, 255, 0, 255}) : (CColor{255, 0, 0, 255}));
        m->takeFocus();
        EXPECT_NE(m->getPopup(), nullptr);
        frame->removeView(m, true, true);
    }
}

// A popup taller than the frame shows whole rows and marks those beyond its edges:
// an arrow at the end of the last row shown while rows follow, at the first once
// scrolled, and a thumb that stands out from its track.
TEST_F(Frame, TallPopupMarksTheRowsBeyondItsEdges)
{
    auto* m = add(new COptionMenu(CRect(400, 300, 500, 320), nullptr, 1));
    for (int i = 0; i < 30; ++i)
        m->addEntry("entry " + std::to_string(i));
    click(CPoint(410, 305));
    OptionMenuDrawn* popup = m->getPopup();
    ASSERT_NE(popup, nullptr);
    const CRect r = popup->getBrowser()->getViewSize();
    ASSERT_EQ(r.getHeight(), 20 * 19 + 2);
    const CColor black{0, 0, 0, 255};
    // Black pixels at the end of a shown row, left of the bar (the text is at the start).
    auto marked = [&](int shown) {
        frame->paintDirtyRects();
        int dark = 0;
        for (int y = int(r.top) + 1 + shown * 19; y < int(r.top) + 1 + (shown + 1) * 19; ++y)
            for (int x = int(r.right) - 6 - 19; x < int(r.right) - 6; ++x)
                dark += windowPixel(platform, x, y) == black;
        return dark > 0;
    };
    EXPECT_TRUE(marked(19));
    EXPECT_FALSE(marked(0));
    const int bar = int(r.right) - 3;
    EXPECT_EQ(windowPixel(platform, bar, int(r.top) + 20), (CColor{127, 127, 127, 255}));
    EXPECT_EQ(windowPixel(platform, bar, int(r.bottom) - 20), (CColor{191, 191, 191, 255}));
    // Three rows are now hidden above and seven below, so both ends carry the mark. Twenty more
    // notches end at the last row, and the lower mark goes.
    for (int notch = 0; notch < 3; ++notch)
        frame->onWheel(CPoint(r.left + 5, r.top + 5), 1, -1, 0);
    EXPECT_TRUE(marked(0));
    EXPECT_TRUE(marked(19));
    for (int notch = 0; notch < 20; ++notch)
        frame->onWheel(CPoint(r.left + 5, r.top + 5), 1, -1, 0);
    EXPECT_TRUE(marked(0));
    EXPECT_FALSE(marked(19));
    click(CPoint(10, 10));
}

// --- scroll view ---------------------------------------------------------------------

TEST_F(Frame, ScrollViewBarsOffsetsAndVisibility)
{
    auto* sv = add(new CScrollView(CRect(10, 10, 210, 210), CRect(0, 0, 400, 400), frame, 2 | 4, nullptr, 16));
    auto* content = new CView(CRect(0, 0, 400, 400));
    sv->addView(content);
    CScrollbar* v = sv->getVerticalScrollbar();
    ASSERT_NE(v, nullptr);
    frame->onWheel(CPoint(100, 100), 1, -1, 0);
    EXPECT_FLOAT_EQ(v->getValue(), 0.05f);
    EXPECT_LT(content->getViewSize().top, 0);

    // The case makes the listener call by hand after setting the value, in place of a drag on the
    // bar.
    v->setValueDirect(1);
    sv->valueChanged(v);
    const CRect sc = sv->getContainerViewSize();
    EXPECT_DOUBLE_EQ(content->getViewSize().bottom, sc.getHeight());

    // The last row, 20 high: just far enough.
    v->setValueDirect(0);
    sv->valueChanged(v);
    sv->makeRectVisible(CRect(0, 380, 10, 400));
    EXPECT_DOUBLE_EQ(content->getViewSize().bottom, sc.getHeight());

    // A dirty child out of sight does not make the container dirty.
    auto* far = new CView(CRect(0, 0, 10, 10));
    sv->addView(far);
    sv->getScrollContainer()->setDirty(false);
    content->setDirty(false);
    far->setDirty(true);
    EXPECT_FALSE(sv->getScrollContainer()->isDirty());

    // 150 now fits the height, so the vertical bar goes, the horizontal one takes the full width
    // of 200 and the old offset is reset.
    sv->setContainerSize(CRect(0, 0, 400, 150));
    EXPECT_EQ(sv->getVerticalScrollbar(), nullptr);
    EXPECT_EQ(sv->getHorizontalScrollbar()->getViewSize().right, 200);
    EXPECT_EQ(sv->getScrollOffset(), CPoint());
}

TEST_F(Frame, ScrollViewWhoseContentFitsNeverScrolls)
{
    auto* sv = add(new CScrollView(CRect(10, 10, 210, 210), CRect(0, 0, 100, 100), frame, 2 | 4, nullptr, 16));
    auto* content = new CView(CRect(0, 0, 100, 100));
    sv->addView(content);
    ASSERT_NE(sv->getVerticalScrollbar(), nullptr) << "kept from construction";
    // Three ways to ask for a scroll, with content of 100 in a view of 200. There is no distance
    // to go, so a value worked out as offset over range could end as 0 / 0; hence the NaN check.
    sv->makeRectVisible(CRect(0, 300, 10, 320));
    sv->getVerticalScrollbar()->setValueDirect(0.7f);
    sv->valueChanged(sv->getVerticalScrollbar());
    sv->getHorizontalScrollbar()->setValueDirect(0.7f);
    sv->valueChanged(sv->getHorizontalScrollbar());
    EXPECT_EQ(content->getViewSize(), CRect(0, 0, 100, 100));
    EXPECT_FALSE(std::isnan(sv->getVerticalScrollbar()->getValue()));
}

// --- tab view ------------------------------------------------------------------------

TEST_F(Frame, TabViewSelectionAndAlignment)
{
    auto* tabs = add(new CTabView(CRect(0, 0, 200, 100), frame, CRect(0, 0, 40, 40)));
    std::vector<CView*> views;
    for (int i = 0; i < 3; ++i) {
        views.push_back(new CView(CRect(0, 20, 200, 100)));
        tabs->addTab(views.back(), "t");
    }
    EXPECT_EQ(tabs->getCurrentTab(), 0);
    EXPECT_TRUE(tabs->isChild(views[0]));
    tabs->setMargin(10);
    tabs->alignTabs(CTabView::kAlignCenter);
    auto* buttons = tabs->getButtonContainer();
    // Three buttons of 40 in 200 less the margin of 10: (200 - 10 - 120) / 2 = 35. The second
    // button then runs from 75 to 115, and the click at 80 hits it.
    EXPECT_EQ(buttons->getView(0)->getViewSize().left, 35);

    click(CPoint(35 + 40 + 5, 5));
    EXPECT_EQ(tabs->getCurrentTab(), 1);
    EXPECT_TRUE(tabs->isChild(views[1]));
    EXPECT_EQ(static_cast<CControl*>(buttons->getView(1))->getValue(), 1);
    click(CPoint(35 + 40 + 5, 5));
    EXPECT_EQ(tabs->getCurrentTab(), 1);
    EXPECT_EQ(static_cast<CControl*>(buttons->getView(1))->getValue(), 1);
    EXPECT_FALSE(tabs->selectTab(3));
    EXPECT_FALSE(tabs->selectTab(4));

    tabs->setMargin(3.3);
    tabs->alignTabs(CTabView::kAlignCenter);
    // The margin of 3.3 counts as 3.5, which gives 38.25.
    EXPECT_EQ(buttons->getView(0)->getViewSize().left, (200 - 3.5 - 120) / 2);

    // The current tab goes, so the selection falls to 0; with no tab left it is -1.
    EXPECT_TRUE(tabs->removeTab(views[1]));
    EXPECT_EQ(tabs->getCurrentTab(), 0);
    EXPECT_TRUE(tabs->removeTab(views[2]));
    EXPECT_TRUE(tabs->removeTab(views[0]));
    EXPECT_EQ(tabs->getCurrentTab(), -1);
    EXPECT_EQ(tabs->getNbViews(), 1) << "only the button container";
}

// A tab view leaves frame and parent before it goes, on every road out: its pages then
// find no frame to hand focus or hover back to. A page's view that holds focus and the
// pointer must be let go by the frame first (ASan reports a use after free otherwise).
TEST_F(Frame, TabViewsDetachBeforeTheyGoOnEveryRemoval)
{
    enum Road { RemoveView, RemoveAll, InnerRemoveView, FrameGoes };
    for (Road road : {RemoveView, RemoveAll, InnerRemoveView, FrameGoes}) {
        SCOPED_TRACE(road);
        CViewContainer* parent = add(new CViewContainer(CRect(0, 0, 300, 200), frame));
        auto* tabs = new CTabView(CRect(0, 0, 200, 100), frame, CRect(0, 0, 40, 20));
        parent->addView(tabs);
        auto* page = new CViewContainer(CRect(0, 20, 200, 100), frame);
        auto* field = new CTextLabel(CRect(10, 10, 60, 30), "x");
        field->setWantsFocus(true);
        page->addView(field);
        tabs->addTab(page, "a");
        tabs->addTab(new CView(CRect(0, 20, 200, 100)), "b");
        frame->setFocusView(field);
        // The field covers 10 to 60 by 30 to 50 in the frame, so the pointer rests on it while it
        // also has the focus.
        hover(CPoint(20, 40));
        ASSERT_EQ(frame->getFocusView(), field);

        switch (road) {
        case RemoveView: parent->removeView(tabs); break;
        case RemoveAll: parent->removeAll(); break;
        case InnerRemoveView: tabs->removeTab(page); break;
        case FrameGoes:
            // The old frame takes parent and its pages along. A new one lets the later TearDown
            // run as usual, and continue skips the checks and the removal below, which would use
            // parent.
            frame->dropReference();
            frame = new CFrame(CRect(0, 0, 600, 400), std::make_unique<OffscreenPlatformFrame>(600, 400));
            continue;
        }
        EXPECT_EQ(frame->getFocusView(), nullptr);
        hover(CPoint(25, 45));
        click(CPoint(25, 45));
        frame->removeView(parent);
    }
}

// --- data browser --------------------------------------------------------------------

class Table : public IDataBrowser {
public:
    std::int32_t dbGetNumRows(CDataBrowser*) override { return 5; }
    std::int32_t dbGetNumColumns(CDataBrowser*) override { return 2; }
    // The same limits for both columns: a drag cannot leave a column narrower than 20 or wider
    // than 60.
    bool dbGetColumnDescription(std::int32_t, CCoord& lo, CCoord& hi, CDataBrowser*) override
    {
        lo = 20;
        hi = 60;
        return true;
    }
    CCoord dbGetCurrentColumnWidth(std::int32_t c, CDataBrowser*) override { return widths[c]; }
    void dbSetCurrentColumnWidth(std::int32_t c, const CCoord& w, CDataBrowser*) override { widths[c] = w; }
    CCoord dbGetRowHeight(CDataBrowser*) override { return 20; }
    bool dbGetLineWidthAndColor(CCoord& w, CColor& c, CDataBrowser*) override
    {
        w = 1;
        c = CColor{0, 0, 0, 255};
        return true;
    }
    void dbDrawHeader(CDrawContext*, const CRect&, std::int32_t, std::int32_t, CDataBrowser*) override {}
    void dbDrawCell(CDrawContext*, const CRect&, std::int32_t, std::int32_t, std::int32_t, CDataBrowser*) override {}
    void dbCellTextChanged(std::int32_t r, std::int32_t c, const char* t, CDataBrowser*) override
    {
        edits.push_back(std::to_string(r) + " " + std::to_string(c) + " " + t);
    }
    CCoord widths[2] = {50, 50};
    std::vector<std::string> edits;
};

// The table outlives the frame that holds its browsers.
class Browser : public Frame {
protected:
    // TearDown drops the frame before the fixture's members are destroyed.
    Table table;
};

TEST_F(Browser, SelectionKeysAndColumns)
{
    const std::int32_t style = CDataBrowser::kDrawRowLines | CDataBrowser::kDrawColumnLines;
    auto* b = add(new CDataBrowser(CRect(10, 10, 210, 80), frame, &table, style | 4, nullptr, 10));
    CDataBrowserView* v = b->getDataView();
    const CRect vr = v->getViewSize();
    std::int32_t row = -1, column = -1;
    // Rows are 20 high plus a 1 pixel line, so row 1 runs from 21 up to but not including 42. Two
    // columns of 50 + 1 end at 102.
    ASSERT_TRUE(v->getCell(CPoint(vr.left + 5, vr.top + 41.9), row, column));
    EXPECT_EQ(row, 1);
    ASSERT_TRUE(v->getCell(CPoint(vr.left + 5, vr.top + 42), row, column));
    EXPECT_EQ(row, 2);
    EXPECT_FALSE(v->getCell(CPoint(vr.left + 102.5, vr.top + 5), row, column)) << "right of the last column";

    CKeyCode up{0, 12, 0}, down{0, 14, 0};
    // Nothing is selected yet: Down picks row 0, Up stays there, and six more Downs end at the
    // last row, 4.
    v->onKeyDown(down);
    EXPECT_EQ(b->getSelectedRow(), 0);
    v->onKeyDown(up);
    EXPECT_EQ(b->getSelectedRow(), 0);
    for (int i = 0; i < 6; ++i)
        v->onKeyDown(down);
    EXPECT_EQ(b->getSelectedRow(), 4);
    // Row 4 (84..105) is inside the visible area now.
    const CRect rowRect = v->getRowRect(4);
    EXPECT_GE(rowRect.top, 0);
    EXPECT_LE(rowRect.bottom, b->getContainerViewSize().getHeight() + 0.001);
    b->setSelectedRow(10);
    EXPECT_EQ(b->getSelectedRow(), 4);
}

TEST_F(Browser, HeaderResizeAndScrolling)
{
    const std::int32_t style = CDataBrowser::kDrawRowLines | CDataBrowser::kDrawColumnLines | CDataBrowser::kDrawHeader;
    auto* b = add(new CDataBrowser(CRect(10, 10, 90, 80), frame, &table, style | 2 | 4, nullptr, 10));
    CDataBrowserHeader* h = b->getHeader();
    ASSERT_NE(h, nullptr);
    const CRect hr = h->getViewSize();
    const CCoord border = hr.left + 51; // first column's pitch
    // The border can be grabbed from less than 5 pixels to its left.
    EXPECT_EQ(h->getColumnAtBorder(CPoint(border - 4.9, hr.top + 2)), 0);
    EXPECT_EQ(h->getColumnAtBorder(CPoint(border - 5, hr.top + 2)), -1);

    CPoint at(border - 2, hr.top + 2);
    h->onMouseMoved(at, 0);
    EXPECT_EQ(platform->cursor, 2);
    for (auto [d, want] : {std::pair{30.0, 60.0}, std::pair{-40.0, 20.0}}) {
        // Both drags start from 50: 50 + 30 is held at 60 and 50 - 40 at 20.
        table.widths[0] = 50;
        CPoint down(border - 2, hr.top + 2), to(border - 2 + d, hr.top + 2);
        h->onMouseDown(down, kLButton);
        h->onMouseMoved(to, kLButton);
        h->onMouseUp(to, kLButton);
        EXPECT_EQ(table.widths[0], want);
    }
    EXPECT_EQ(platform->cursor, 0);

    table.widths[0] = 50;
    b->recalculateLayout(true);
    ASSERT_NE(b->getHorizontalScrollbar(), nullptr) << "the wide content brings the bar back";
    const CRect headerBefore = h->getViewSize();
    b->getVerticalScrollbar()->setValueDirect(1);
    b->valueChanged(b->getVerticalScrollbar());
    EXPECT_EQ(h->getViewSize(), headerBefore) << "vertical scrolling leaves the header";
    const CCoord cellsBefore = b->getDataView()->getViewSize().left;
    b->getHorizontalScrollbar()->setValueDirect(1);
    b->valueChanged(b->getHorizontalScrollbar());
    // The header must shift by just what the cells shift, or titles and columns would part; moved
    // below 0 makes sure that there was a shift at all.
    const CCoord moved = b->getDataView()->getViewSize().left - cellsBefore;
    EXPECT_LT(moved, 0);
    EXPECT_EQ(h->getViewSize().left, headerBefore.left + moved);
}

TEST_F(Browser, CellEdit)
{
    auto* b = add(new CDataBrowser(CRect(10, 10, 210, 200), frame, &table, CDataBrowser::kDrawColumnLines, nullptr, 10));
    b->beginTextEdit(1, 1, "x");
    CTextEdit* edit = b->getTextEdit();
    ASSERT_NE(edit, nullptr);
    // No row lines here, so row 1 runs from 20 to 40. Column 1 starts at 50 + 1 = 51, and the
    // field stops one pixel short of 101.
    EXPECT_EQ(edit->getViewSize(), CRect(51, 20, 101 - 1, 40));
    CKeyCode end{0, 9, 0};
    // End puts the caret behind the x, so the typed letters are appended to it.
    frame->onKeyDown(end);
    for (char32_t c : {U'y', U'z'}) {
        CKeyCode k{static_cast<std::int64_t>(c), 0, 0};
        frame->onKeyDown(k);
    }
    CKeyCode ret{0, 4, 0};
    frame->onKeyDown(ret);
    ASSERT_EQ(table.edits.size(), 1u);
    EXPECT_EQ(table.edits[0], "1 1 xyz");
    b->beginTextEdit(1, 1, "x");
    frame->onKeyDown(ret);
    EXPECT_EQ(table.edits.size(), 1u) << "no change, no call";
}

} // namespace
