// Views and containers: hit tests, dispatch, child list, removal, scaling,
// attributes and layout, as one table of named rules.
#include "GuiTestSupport.h"

#include "CBitmap.h"
#include "CView.h"
#include "CViewContainer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records what reaches it into a shared journal; answers as told.
struct Probe : CView {
    Probe(const char* name, const CRect& r, std::vector<std::string>& journal, CMouseResult down = kMouseEventHandled)
        : CView(r), name(name), journal(journal), downAnswer(down)
    {
    }
    ~Probe() override { journal.push_back(name + ":destroyed"); }
    CMouseResult onMouseDown(CPoint& p, const CMouseButtons&) override
    {
        journal.push_back(name + ":down@" + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)));
        return downAnswer;
    }
    CMouseResult onMouseMoved(CPoint&, const CMouseButtons&) override
    {
        journal.push_back(name + ":moved");
        return kMouseEventHandled;
    }
    CMouseResult onMouseUp(CPoint&, const CMouseButtons&) override
    {
        journal.push_back(name + ":up");
        return kMouseEventHandled;
    }
    std::int32_t onKeyDown(CKeyCode&) override
    {
        journal.push_back(name + ":key");
        return -1;
    }
    std::string name;
    std::vector<std::string>& journal;
    CMouseResult downAnswer;
};

using Journal = std::vector<std::string>;

struct Rule {
    const char* name;
    std::function<void()> check;
};

void PrintTo(const Rule& rule, std::ostream* out) { *out << rule.name; }

CPoint pt(double x, double y) { return CPoint(x, y); }

const Rule kRules[] = {
    {"PressOnRightAndBottomEdgeHits",
     [] {
         CView v(CRect(0, 0, 10, 10));
         for (CPoint p : {pt(10, 5), pt(5, 10), pt(10, 10), pt(0, 0)})
             EXPECT_TRUE(v.hitTest(p, kLButton)) << p.x << "," << p.y;
         EXPECT_FALSE(v.hitTest(pt(10.5, 5), kLButton));
         EXPECT_FALSE(CRect(0, 0, 10, 10).pointInside(pt(10, 5)));
     }},
    {"CustomPolygonExcludesPointInsideRectangle",
     [] {
         CView v(CRect(0, 0, 10, 10));
         v.setCustomMouseableArea({pt(0, 0), pt(10, 0), pt(0, 10)});
         EXPECT_TRUE(v.hitTest(pt(2, 2), kLButton));
         EXPECT_FALSE(v.hitTest(pt(8, 8), kLButton));
         // Follows the scale, from the unscaled polygon.
         v.setScaleFactor(2);
         EXPECT_TRUE(v.hitTest(pt(12, 4), kLButton));
         EXPECT_FALSE(v.hitTest(pt(16, 16), kLButton));
     }},
    {"LastAddedOfOverlappingChildrenTakesPressAndItsMovesAndRelease",
     [] {
         Journal j;
         CViewContainer c(CRect(100, 100, 200, 200));
         for (const char* n : {"a", "b", "c"}) {
             auto* p = new Probe(n, CRect(0, 0, 50, 50), j);
             c.addView(p);
         }
         CPoint where(110, 120);
         EXPECT_EQ(c.onMouseDown(where, kLButton), kMouseEventHandled);
         c.onMouseMoved(where, kLButton);
         EXPECT_EQ(c.onMouseUp(where, kLButton), kMouseEventHandled);
         EXPECT_EQ(c.onMouseUp(where, kLButton), kMouseEventNotHandled);
         j.erase(std::remove_if(j.begin(), j.end(), [](const std::string& s) { return s.find("destroyed") != std::string::npos; }), j.end());
         EXPECT_EQ(j, (Journal{"c:down@10,20", "c:moved", "c:up"}));
     }},
    {"ChildAnsweringNotHandledStillEndsTheSearch",
     [] {
         Journal j;
         CViewContainer c(CRect(0, 0, 100, 100));
         auto* below = new Probe("below", CRect(0, 0, 50, 50), j);
         auto* top = new Probe("top", CRect(0, 0, 50, 50), j, kMouseEventNotHandled);
         c.addView(below);
         c.addView(top);
         CPoint where(5, 5);
         EXPECT_EQ(c.onMouseDown(where, kLButton), kMouseEventNotHandled);
         EXPECT_EQ(j, (Journal{"top:down@5,5"}));
         EXPECT_EQ(c.getMouseDownView(), nullptr);
     }},
    {"KeysReachLastChildFirst",
     [] {
         Journal j;
         {
             CViewContainer c(CRect(0, 0, 100, 100));
             for (const char* n : {"a", "b", "c"}) {
                 auto* p = new Probe(n, CRect(0, 0, 10, 10), j);
                 p->setVisible(false); // invisible ones are asked too
                 c.addView(p);
             }
             CKeyCode key;
             EXPECT_EQ(c.onKeyDown(key), -1);
         }
         EXPECT_EQ(std::vector<std::string>(j.begin(), j.begin() + 3), (Journal{"c:key", "b:key", "a:key"}));
     }},
    {"AddBeforeKeepsTheListWalkableBothWays",
     [] {
         Journal j;
         {
             CViewContainer c(CRect(0, 0, 100, 100));
             auto add = [&](const char* n, CView* before) {
                 auto* p = new Probe(n, CRect(0, 0, 10, 10), j);
                 before ? c.addView(p, before) : c.addView(p);
                 return p;
             };
             add("a", nullptr);
             CView* d = add("d", nullptr);
             add("b", d);
             add("c", d);
             add("x", static_cast<CView*>(nullptr)); // appended
             CView stranger(CRect(0, 0, 1, 1));
             add("y", &stranger); // not a child: in front of the last
             std::string forward;
             for (int i = 0; i < c.getNbViews(); ++i)
                 forward += static_cast<Probe*>(c.getView(i))->name;
             EXPECT_EQ(forward, "abcdyx");
             EXPECT_EQ(c.getView(c.getNbViews()), nullptr);
             CKeyCode key;
             c.onKeyDown(key);
         }
         std::string backward;
         for (const std::string& s : j)
             if (s.size() > 4 && s.compare(s.size() - 4, 4, ":key") == 0)
                 backward += s[0];
         EXPECT_EQ(backward, "xydcba");
     }},
    {"RemoveWithForgetOfAHandedOverViewDestroysItOnce",
     [] {
         Journal j;
         CViewContainer c(CRect(0, 0, 100, 100));
         auto* p = new Probe("p", CRect(0, 0, 10, 10), j);
         c.addView(p); // the creator's reference goes with it
         ASSERT_EQ(p->getNbReference(), 2);
         EXPECT_TRUE(c.removeView(p, true));
         EXPECT_EQ(j, (Journal{"p:destroyed"}));
         EXPECT_EQ(c.getNbViews(), 0);
         EXPECT_FALSE(c.removeView(p, true));
     }},
    {"RemoveWithForgetDropsTheCreatorsReferenceToo",
     [] {
         Journal j;
         CViewContainer c(CRect(0, 0, 100, 100));
         auto* p = new Probe("p", CRect(0, 0, 10, 10), j);
         c.addView(p);
         p->addReference(); // a third holder
         EXPECT_TRUE(c.removeView(p, true));
         EXPECT_EQ(p->getNbReference(), 1);
         p->dropReference();
         EXPECT_EQ(j, (Journal{"p:destroyed"}));
     }},
    {"ScaleTwoThenOneRestoresTheRectangleExactly",
     [] {
         CView v(CRect(0, 0, 10, 10));
         v.setScaleFactor(2);
         EXPECT_EQ(v.getViewSize(), CRect(0, 0, 20, 20));
         EXPECT_EQ(v.getMouseableArea(), CRect(0, 0, 20, 20));
         v.setScaleFactor(1);
         EXPECT_EQ(v.getViewSize(), CRect(0, 0, 10, 10));
         EXPECT_EQ(v.getMouseableArea(), CRect(0, 0, 10, 10));
     }},
    {"SmallerAttributeKeepsTheStoredSize",
     [] {
         CView v(CRect(0, 0, 10, 10));
         const char first[8] = {1, 2, 3, 4, 5, 6, 7, 8};
         const char second[4] = {9, 9, 9, 9};
         v.setAttribute(7, 8, first);
         v.setAttribute(7, 4, second);
         std::int32_t size = 0;
         ASSERT_TRUE(v.getAttributeSize(7, size));
         EXPECT_EQ(size, 8);
         char out[8] = {};
         EXPECT_FALSE(v.getAttribute(7, 4, out, size)); // buffer too small
         ASSERT_TRUE(v.getAttribute(7, 8, out, size));
         EXPECT_EQ(std::memcmp(out, "\x09\x09\x09\x09\x05\x06\x07\x08", 8), 0);
         EXPECT_TRUE(v.removeAttribute(7));
         EXPECT_FALSE(v.getAttributeSize(7, size));
     }},
    {"WideningADistributingContainerSharesTheWidth",
     [] {
         CViewContainer c(CRect(0, 0, 0, 10));
         c.setAutosizeFlags(kAutosizeColumn);
         std::vector<CView*> kids;
         for (int i = 0; i < 3; ++i) {
             auto* v = new CView(CRect(0, 0, 0, 10));
             c.addView(v);
             kids.push_back(v);
         }
         c.setViewSize(CRect(0, 0, 30, 10));
         EXPECT_EQ(kids[0]->getViewSize(), CRect(0, 0, 10, 10));
         EXPECT_EQ(kids[1]->getViewSize(), CRect(10, 0, 20, 10));
         EXPECT_EQ(kids[2]->getViewSize(), CRect(20, 0, 30, 10));
         EXPECT_EQ(kids[2]->getMouseableArea(), CRect(20, 0, 30, 10));
     }},
    {"AutosizeFlagsMoveStretchOrStay",
     [] {
         CViewContainer c(CRect(0, 0, 100, 100));
         struct Case {
             std::int32_t flags;
             CRect expected;
         } cases[] = {
             {kAutosizeRight, CRect(30, 10, 50, 20)},                 // moves
             {kAutosizeLeft | kAutosizeRight, CRect(10, 10, 50, 20)}, // stretches
             {kAutosizeLeft, CRect(10, 10, 30, 20)},                  // stays
             {kAutosizeBottom, CRect(10, 30, 30, 40)},                // moves down
         };
         std::vector<CView*> kids;
         for (const Case& k : cases) {
             auto* v = new CView(CRect(10, 10, 30, 20));
             v->setAutosizeFlags(k.flags);
             c.addView(v);
             kids.push_back(v);
         }
         c.setViewSize(CRect(0, 0, 120, 120));
         for (std::size_t i = 0; i < kids.size(); ++i)
             EXPECT_EQ(kids[i]->getViewSize(), cases[i].expected) << "flags " << cases[i].flags;
     }},
    {"HoverFollowsTrackingAndActivity",
     [] {
         CView v(CRect(0, 0, 10, 10));
         CPoint where(1, 1);
         EXPECT_EQ(v.onMouseEntered(where, 0), kMouseEventNotImplemented);
         EXPECT_FALSE(v.isMouseOver());
         v.setHoverTracking(true);
         v.setActive(false);
         EXPECT_EQ(v.onMouseEntered(where, 0), kMouseEventHandled);
         EXPECT_FALSE(v.isMouseOver());
         v.setActive(true);
         v.setDirty(false);
         v.setHoverBackground(nullptr);
         EXPECT_FALSE(v.isDirty()); // not over it: no redraw
         v.onMouseEntered(where, 0);
         EXPECT_TRUE(v.isMouseOver());
         EXPECT_TRUE(v.isDirty());
         EXPECT_TRUE(v.isTypeOf("CView"));
         EXPECT_FALSE(v.isTypeOf("CViewContainer"));
     }},
    {"DrawBackgroundFollowsActivityAndHover",
     [] {
         CView v(CRect(0, 0, 10, 10));
         auto* normal = new CBitmap();
         auto* hover = new CBitmap();
         v.setBackground(normal);
         v.setHoverBackground(hover);
         v.setHoverTracking(true);
         v.setMouseOver(true);
         EXPECT_EQ(v.getDrawBackground(), hover);
         v.setActive(false);
         EXPECT_EQ(v.getDrawBackground(), normal); // no disabled bitmap
         EXPECT_EQ(normal->getNbReference(), 2);
         normal->dropReference();
         hover->dropReference();
     }},
    {"ClipToCollapsesInsteadOfInverting",
     [] {
         CRect r(0, 0, 10, 10);
         r.clipTo(CRect(20, 20, 30, 30));
         EXPECT_EQ(r, CRect(20, 20, 20, 20));
         EXPECT_TRUE(r.isEmpty());
     }},
};

class ViewRules : public ::testing::TestWithParam<Rule> {};

TEST_P(ViewRules, Holds) { GetParam().check(); }

INSTANTIATE_TEST_SUITE_P(Table, ViewRules, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<Rule>& info) { return std::string(info.param.name); });

} // namespace
