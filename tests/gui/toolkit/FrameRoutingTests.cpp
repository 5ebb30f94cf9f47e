// The frame on an off-screen window: event routing, focus, painting of dirty
// rectangles, resizing, the editor base, timers and dialog polling.
#include "GuiTestSupport.h"

#include "AEffGUIEditor.h"
#include "CFrame.h"
#include "OffscreenPlatformFrame.h"

#include <TVK/Dialogs.h>

#include <gtest/gtest.h>

#include <cairo.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One log shared by the views and the observer, so a test can check the order of calls between
// objects. Tests clear it right before the step they check, since building the tree or arranging
// views may also write to it.
std::vector<std::string> g_calls;

// A view that logs the calls overridden here as its name and the event, and answers them with
// fixed results. The answer to a mouse down is set per view, because routing depends on it:
// kMouseEventNotHandled lets a test place a view that is asked but declines. Events without an
// override go to CView and leave no entry.
class Recorder : public CView {
public:
    Recorder(const char* name, const CRect& size, CMouseResult answer = kMouseEventHandled, bool focus = false)
        : CView(size), m_name(name), m_answer(answer)
    {
        setWantsFocus(focus);
    }
    CMouseResult onMouseDown(CPoint&, const CMouseButtons&) override { return note("down", m_answer); }
    CMouseResult onMouseUp(CPoint&, const CMouseButtons&) override { return note("up", kMouseEventHandled); }
    CMouseResult onMouseEntered(CPoint&, const CMouseButtons&) override { return note("entered", 1); }
    CMouseResult onMouseExited(CPoint&, const CMouseButtons&) override { return note("exited", 1); }
    std::int32_t onWheel(const CPoint&, std::int32_t, float, const CMouseButtons&) override { return note("wheel", 1); }
    // Tab (virt 2) is answered with -1, meaning not handled, so the frame goes on to move the
    // focus. Other keys answer 1 and stop at this view.
    std::int32_t onKeyDown(CKeyCode& key) override { return note("key", key.virt == 2 ? -1 : 1); }
    std::int32_t notify(CBaseObject* sender, CMessage message) override
    {
        // Of the notifications only the two focus messages are logged, but each one is still
        // passed on to CView.
        if (message == kMsgNewFocusView || message == kMsgOldFocusView)
            note(message == kMsgNewFocusView ? "newFocus" : "oldFocus", 1);
        return CView::notify(sender, message);
    }
    void looseFocus() override { note("looseFocus", 0); }
    void takeFocus() override { note("takeFocus", 0); }

private:
    std::int32_t note(const char* what, std::int32_t result)
    {
        g_calls.push_back(m_name + " " + what);
        return result;
    }
    std::string m_name;
    CMouseResult m_answer;
};

class Observer : public IMouseObserver {
public:
    void onMouseEntered(CView* v, CFrame*) override { g_calls.push_back("observer entered " + name(v)); }
    void onMouseExited(CView* v, CFrame*) override { g_calls.push_back("observer exited " + name(v)); }
    void onMouseDown(CFrame*, const CPoint&) override {}
    // Must be set before the observer is given to a frame, since calling an empty std::function
    // throws.
    std::function<std::string(CView*)> name;
};

class Hook : public IKeyboardHook {
public:
    // The comma counts the key and then returns 0.
    std::int32_t onKeyDown(const CKeyCode&) override { return ++keys, 0; }
    std::int32_t onKeyUp(const CKeyCode&) override { return 0; }
    int keys = 0;
};

// Frame 200x200: a and b side by side, a box holding c, two focusable views, and an
// overlay, a popup and a modal view that tests put in place.
class Routing : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        g_calls.clear();
        auto platform = std::make_unique<OffscreenPlatformFrame>(200, 200);
        // The raw pointer is taken before the window moves into the frame, which owns it from then
        // on. It must not be used after the frame is dropped.
        window = platform.get();
        frame = new CFrame(CRect(0, 0, 200, 200), std::move(platform));
        a = new Recorder("a", CRect(0, 0, 50, 50));
        b = new Recorder("b", CRect(50, 0, 100, 50));
        box = new CViewContainer(CRect(100, 0, 200, 100));
        c = new Recorder("c", CRect(10, 10, 40, 40), kMouseEventHandled, true);
        f1 = new Recorder("f1", CRect(0, 150, 20, 170), kMouseEventHandled, true);
        f2 = new Recorder("f2", CRect(30, 150, 50, 170), kMouseEventHandled, true);
        for (CView* v : {static_cast<CView*>(a), static_cast<CView*>(b), static_cast<CView*>(box), static_cast<CView*>(f1), static_cast<CView*>(f2)})
            frame->addView(v);
        box->addView(c);
        // These three are not added to the tree. The fixture keeps its own reference to each, and
        // a test puts them in place as overlay, popup or modal view.
        overlay = new Recorder("overlay", CRect(0, 0, 60, 60), kMouseEventNotHandled);
        popup = new Recorder("popup", CRect(0, 0, 30, 30));
        modal = new Recorder("modal", CRect(120, 120, 160, 160), kMouseEventNotHandled);
        g_calls.clear();
    }
    void TearDown() override
    {
        // Runs whether or not the test placed these views, so the remove calls must accept a view
        // that is not there. The special views leave the frame before it is dropped, and the
        // fixture gives up its own references last. The views in the tree are not dropped here, as
        // they go with the frame.
        frame->removeOverlayView(overlay);
        frame->removePopupView(popup);
        frame->setModalView(nullptr);
        frame->dropReference();
        for (CView* v : {static_cast<CView*>(overlay), static_cast<CView*>(popup), static_cast<CView*>(modal)})
            v->dropReference();
    }
    // Sends a press and a release at the same point and returns the answer to the press. The
    // release is sent even when the press was declined; it is up to the frame whether a view sees
    // it.
    CMouseResult click(double x, double y, CMouseButtons buttons = kLButton)
    {
        CPoint p(x, y);
        const CMouseResult r = frame->onMouseDown(p, buttons);
        frame->onMouseUp(p, buttons);
        return r;
    }
    // Sends a key with no character. The tests use virt 2 for tab and modifier 1 for shift.
    std::int32_t key(std::int32_t virt, std::uint32_t mods = 0)
    {
        CKeyCode k{0, virt, mods};
        return frame->onKeyDown(k);
    }

    OffscreenPlatformFrame* window = nullptr;
    CFrame* frame = nullptr;
    CViewContainer* box = nullptr;
    Recorder *a, *b, *c, *f1, *f2, *overlay, *popup, *modal;
};

using Calls = std::vector<std::string>;

TEST_F(Routing, SpecialViewsTakeClicksInTheirOrder)
{
    struct Case {
        const char* name;
        std::function<void(Routing&)> arrange;
        CPoint where;
        CMouseResult answer;
        Calls calls;
    };
    // All clicks land at (10, 10), which lies on a. The modal view covers 120 to 160 and is
    // missed, yet a gets nothing and the answer is 2. The overlay covers the point and declines,
    // and the click still does not fall through to a. With a popup above it, the popup answers 1
    // and the overlay is not asked. A popup alone is passed over and a gets both press and
    // release.
    const std::vector<Case> cases = {
        {"tree only", [](Routing&) {}, CPoint(10, 10), 1, {"a down", "a up"}},
        {"modal not hit", [](Routing& t) { t.frame->setModalView(t.modal); }, CPoint(10, 10), 2, {}},
        {"overlay answering 2 hides the view below", [](Routing& t) { t.frame->addOverlayView(t.overlay); }, CPoint(10, 10), 2,
         {"overlay down"}},
        {"popup before overlays", [](Routing& t) { t.frame->addOverlayView(t.overlay); t.frame->addPopupView(t.popup); },
         CPoint(10, 10), 1, {"popup down", "popup up"}},
        {"popup ignored without overlays", [](Routing& t) { t.frame->addPopupView(t.popup); }, CPoint(10, 10), 1, {"a down", "a up"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // gtest has already run SetUp, so the fixture is taken down first and built again. Each
        // case then starts with a new frame, and no modal view or overlay carries over from the
        // one before.
        TearDown();
        SetUp();
        k.arrange(*this);
        g_calls.clear();
        EXPECT_EQ(click(k.where.x, k.where.y), k.answer);
        EXPECT_EQ(g_calls, k.calls);
    }
}

TEST_F(Routing, ModalViewHidesOverlaysUntilCleared)
{
    frame->addOverlayView(overlay);
    ASSERT_TRUE(frame->setModalView(modal));
    // Setting a modal view makes the overlays invisible and has the frame report none; clearing it
    // brings both back.
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(frame->hasOverlayViews());
    // Refused because one is already set. The first must be cleared with null before another can
    // take its place.
    EXPECT_FALSE(frame->setModalView(popup)) << "a second modal view";
    EXPECT_TRUE(frame->setModalView(nullptr));
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(frame->hasOverlayViews());
    // Clearing also detaches the view from the frame, so it can be placed again.
    EXPECT_FALSE(modal->isAttached());
}

TEST_F(Routing, WheelIsIgnoredWhileAButtonIsHeld)
{
    CPoint p(10, 10);
    frame->onMouseDown(p, kLButton);
    g_calls.clear();
    // The button argument is 0, so the refusal comes from the press the frame remembers and not
    // from what the caller passes. The same call succeeds once the button is released.
    EXPECT_EQ(frame->onWheel(CPoint(60, 10), 1, -1.f, 0), 0);
    frame->onMouseUp(p, kLButton);
    EXPECT_EQ(frame->onWheel(CPoint(60, 10), 1, -1.f, 0), 1);
    // The press on a was cleared from the log above, so only its release and the later wheel over
    // b remain.
    EXPECT_EQ(g_calls, (Calls{"a up", "b wheel"}));
}

TEST_F(Routing, HoverMovesTellTheViewsThenTheObserver)
{
    Observer observer;
    observer.name = [this](CView* v) { return v == a ? std::string("a") : v == b ? std::string("b") : std::string("?"); };
    frame->setMouseObserver(&observer);
    // Setting an observer takes one mouse grab on the window, and removing it must give that grab
    // back.
    EXPECT_EQ(window->grabCount, 1);
    CPoint p(10, 10), q(60, 10);
    // Brings the pointer over a first, so that the next move is a change from one view to another.
    frame->onMouseMoved(p, 0);
    g_calls.clear();
    frame->onMouseMoved(q, 0);
    // The leaving pair is complete before the entering pair starts, and within each pair the view
    // hears of it before the observer.
    EXPECT_EQ(g_calls, (Calls{"a exited", "observer exited a", "b entered", "observer entered b"}));
    // The observer is a local that dies before TearDown drops the frame, so the frame must let go
    // of it here.
    frame->setMouseObserver(nullptr);
    EXPECT_EQ(window->grabCount, 0);
}

TEST_F(Routing, KeysGoToHooksFocusThenTabThenHover)
{
    Hook hook;
    frame->setFocusView(f1);
    frame->registerKeyboardHook(&hook);
    // Registered twice on purpose: a key must reach the hook only once, and one unregister must be
    // enough to take it out.
    frame->registerKeyboardHook(&hook);
    g_calls.clear();
    // The hook returns 0, yet the frame answers 1 and the key goes no further.
    EXPECT_EQ(key(0), 1);
    EXPECT_EQ(hook.keys, 1) << "registered once";
    EXPECT_TRUE(g_calls.empty()) << "the focus view sees nothing while a hook is registered";
    frame->unregisterKeyboardHook(&hook);

    // f1 sees the key first and answers -1; only then does the frame move the focus to the next
    // view that wants it.
    EXPECT_EQ(key(2), 1);
    EXPECT_EQ(frame->getFocusView(), f2);
    EXPECT_EQ(key(2, 1), 1);
    EXPECT_EQ(frame->getFocusView(), f1) << "shift+tab goes back";

    // Puts the pointer over b. It does not want focus, so being hovered is the only way a key can
    // reach it.
    CPoint hover(60, 10);
    frame->onMouseMoved(hover, 0);
    frame->setFocusView(f2);
    g_calls.clear();
    // f2 declines the tab and no focusable view follows it. The focus is cleared and does not wrap
    // round to c, and then the hovered b gets the key, whose -1 becomes the frame's answer.
    EXPECT_EQ(key(2), -1) << "b answers -1 to tab";
    EXPECT_EQ(frame->getFocusView(), nullptr) << "tab past the last view leaves none focused";
    EXPECT_EQ(g_calls, (Calls{"f2 key", "f2 looseFocus", "b key"}));
}

TEST_F(Routing, FocusNoticesReachAncestorsOnlyOnChange)
{
    frame->setFocusView(c);
    // The empty log also shows that setFocusView does not call takeFocus on the new view.
    EXPECT_EQ(g_calls, Calls{}) << "box is a plain container; c's own notify is not called";
    g_calls.clear();
    frame->setFocusView(c);
    EXPECT_TRUE(g_calls.empty()) << "focusing the focused view sends nothing";
    frame->setFocusView(f1);
    // Only the view losing the focus is told; f1 gets no call of its own.
    EXPECT_EQ(g_calls, (Calls{"c looseFocus"}));
    g_calls.clear();
    // The click lands on a, which does not want focus, so none is left focused afterwards.
    click(10, 10);
    EXPECT_EQ(frame->getFocusView(), nullptr) << "a click takes the focus away first";
    EXPECT_EQ(g_calls, (Calls{"f1 looseFocus", "a down", "a up"}));
}

// --- painting ---------------------------------------------------------------------

CColor pixelOf(cairo_surface_t* s, int x, int y)
{
    // Cairo may hold drawing back, so it must be flushed before the bytes are read. Rows are
    // stride bytes apart, which can be more than the width times 4. On a little-endian machine a
    // pixel lies in memory as blue, green, red, alpha, hence the swapped indexes. Cairo stores
    // colours multiplied by alpha, which changes nothing for the opaque colours compared here. x
    // and y are not checked and must lie inside the image.
    cairo_surface_flush(s);
    const unsigned char* p = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s) + x * 4;
    return CColor{p[2], p[1], p[0], p[3]};
}

TEST(FramePaint, DirtyRectanglesMergeByArea)
{
    guitest::pinFonts();
    struct Case {
        std::vector<CRect> added;
        std::vector<CRect> expected;
    };
    // In the first case the second rectangle lies inside the first, and the third touches it at x
    // = 10: the union has area 200, the same as 100 + 100, so they merge. In the second case the
    // union would be 3600 against 200, so both stay. The third case adds a rectangle of no width,
    // one of no size and an inverted one, and none is kept.
    const std::vector<Case> cases = {
        {{{0, 0, 10, 10}, {5, 5, 8, 8}, {10, 0, 20, 10}}, {{0, 0, 20, 10}}},
        {{{0, 0, 10, 10}, {50, 50, 60, 60}}, {{0, 0, 10, 10}, {50, 50, 60, 60}}},
        {{{0, 0, 0, 10}, {5, 5, 5, 5}, {8, 8, 2, 2}}, {}},
    };
    for (const Case& k : cases) {
        CFrame frame(CRect(0, 0, 100, 100));
        for (const CRect& r : k.added)
            frame.invalidRect(r);
        EXPECT_EQ(frame.getDirtyRects(), k.expected);
    }
    CFrame hidden(CRect(0, 0, 100, 100));
    hidden.setVisible(false);
    // Hiding the frame may itself mark an area, so the list is emptied before the check that a
    // hidden frame takes no rectangle.
    hidden.clearDirtyRects();
    hidden.invalidRect(CRect(0, 0, 10, 10));
    EXPECT_TRUE(hidden.getDirtyRects().empty());
}

TEST(FramePaint, OnlyDirtyRectanglesReachTheWindow)
{
    guitest::pinFonts();
    auto platform = std::make_unique<OffscreenPlatformFrame>(100, 100);
    OffscreenPlatformFrame* window = platform.get();
    CFrame frame(CRect(0, 0, 100, 100), std::move(platform));
    frame.setBackgroundColor(CColor{255, 0, 0, 255});
    // The new colour marks the frame, which a pass would paint whole.
    frame.setDirty(false);
    frame.clearDirtyRects();
    frame.paintDirtyRects();
    EXPECT_EQ(window->attachCount, 0) << "a pass without rectangles makes no draw context";

    frame.invalidRect(CRect(50, 50, 60, 60));
    frame.paintDirtyRects();
    // The whole pass attaches to the window once.
    EXPECT_EQ(window->attachCount, 1);
    EXPECT_TRUE(frame.getDirtyRects().empty());
    EXPECT_EQ(pixelOf(window->getWindowImage(), 50, 50), (CColor{255, 0, 0, 255}));
    EXPECT_EQ(pixelOf(window->getWindowImage(), 59, 59), (CColor{255, 0, 0, 255}));
    // Right and bottom edges are exclusive: pixel 59 is painted and pixel 60 is not. An alpha of 0
    // means the window image was not touched there.
    EXPECT_EQ(pixelOf(window->getWindowImage(), 49, 55).alpha, 0);
    EXPECT_EQ(pixelOf(window->getWindowImage(), 60, 55).alpha, 0);
}

TEST(FramePaint, AViewMarkedDirtyIsPaintedWholeByAPassThatCoversItInPart)
{
    guitest::pinFonts();
    auto platform = std::make_unique<OffscreenPlatformFrame>(100, 100);
    OffscreenPlatformFrame* window = platform.get();
    CFrame frame(CRect(0, 0, 100, 100), std::move(platform));
    frame.setBackgroundColor(CColor{255, 255, 255, 255});
    auto* box = new CViewContainer(CRect(20, 20, 80, 80));
    box->setBackgroundColor(CColor{0, 0, 255, 255});
    frame.addView(box);
    // A full first pass puts the old blue on the window, so the later checks can tell repainted
    // pixels from stale ones.
    frame.invalid();
    frame.paintDirtyRects();
    ASSERT_EQ(pixelOf(window->getWindowImage(), 70, 70), (CColor{0, 0, 255, 255}));

    // As a click does: the view is marked, and a small rectangle over its corner is
    // invalidated, both before the next idle.
    box->setBackgroundColor(CColor{0, 255, 0, 255});
    ASSERT_TRUE(box->isDirty());
    // This covers only the corner of the box from (20, 20) to (30, 30). The point (70, 70) lies
    // outside it but inside the box, so it turns green only if the dirty mark widens the pass to
    // the whole view.
    frame.invalidRect(CRect(15, 15, 30, 30));
    frame.paintDirtyRects();
    EXPECT_EQ(pixelOf(window->getWindowImage(), 25, 25), (CColor{0, 255, 0, 255}));
    EXPECT_EQ(pixelOf(window->getWindowImage(), 70, 70), (CColor{0, 255, 0, 255})) << "the rest of the view is painted too";
    EXPECT_FALSE(box->isDirty());
    EXPECT_TRUE(frame.getDirtyRects().empty());
}

TEST(FramePaint, EndPaintCopiesOnlyNonEmptyRectangles)
{
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 20);
    CairoDrawContext context;
    ASSERT_TRUE(context.attachWindow(target, 20, 20));
    // Drawing goes to a buffer of the context and reaches the target in endPaint, which is why the
    // areas outside the copied rectangle stay transparent although all 20 by 20 pixels were
    // filled.
    context.beginPaint({});
    context.setClipRect(CRect(0, 0, 20, 20));
    context.setFillColor(CColor{0, 0, 255, 255});
    context.drawRect(CRect(0, 0, 20, 20), 1);
    // The first rectangle has no width. It must be skipped without ending the copy, as the second
    // still has to arrive, and without being taken for the full area, which would fill (15, 5) and
    // (5, 15).
    context.endPaint({CRect(0, 0, 0, 10), CRect(0, 0, 10, 10)});
    EXPECT_EQ(pixelOf(target, 5, 5), (CColor{0, 0, 255, 255}));
    EXPECT_EQ(pixelOf(target, 15, 5).alpha, 0);
    EXPECT_EQ(pixelOf(target, 5, 15).alpha, 0);
    // The context lets go of the target before the test destroys it.
    context.release();
    cairo_surface_destroy(target);
}

class SizeRecorder : public CFrameViewSizeChangedListener {
public:
    void viewSizeChanged(CFrame*, int w, int h) override { sizes.push_back({w, h}); }
    std::vector<std::pair<int, int>> sizes;
};

TEST(FramePaint, SetSizeRoundsForTheListenerAndIgnoresTheSameSize)
{
    guitest::pinFonts();
    CFrame frame(CRect(0, 0, 100, 100), std::make_unique<OffscreenPlatformFrame>(100, 100));
    SizeRecorder listener;
    frame.setSizeListener(&listener);
    EXPECT_TRUE(frame.setSize(300.4, 200.6));
    EXPECT_FALSE(frame.setSize(300.4, 200.6));
    // The listener gets the nearest whole numbers, 300 and 201, and has a single entry because the
    // repeated size was refused before reaching it.
    EXPECT_EQ(listener.sizes, (std::vector<std::pair<int, int>>{{300, 201}}));
    CRect geometry;
    EXPECT_TRUE(frame.getGeometry(geometry));
    // The geometry cuts the fraction off instead, so 200.6 shows here as 200 where the listener
    // was told 201.
    EXPECT_EQ(geometry, CRect(0, 0, 300, 200));
    // With the window marked inactive, even a new size is refused.
    frame.setWindowActive(false);
    EXPECT_FALSE(frame.setSize(10, 10));
}

// --- editor base and timers ----------------------------------------------------------

class NestingEditor : public AEffGUIEditor {
public:
    // Calls back into doIdleStuff from inside it. Without a guard there, this would recurse
    // without end.
    void idle() override
    {
        ++idles;
        doIdleStuff();
    }
    int idles = 0;
};

TEST(EditorBase, IdleDoesNotNestAndKnobModeIsShared)
{
    NestingEditor one, two;
    // Called twice because the guard must also be lifted again: if it stayed set after the first
    // call, idles would stop at 1.
    one.doIdleStuff();
    one.doIdleStuff();
    EXPECT_EQ(one.idles, 2) << "the nested call returned at once, the next outer one idled";
    EXPECT_TRUE(one.setKnobMode(2));
    EXPECT_EQ(two.getKnobMode(), 2);
    // Asking through the interface must give the same shared mode as asking the editor directly.
    EXPECT_EQ(static_cast<VSTGUIEditorInterface&>(two).getKnobMode(), 2);
    // The mode is shared by all editors in the process, so it is put back to 0 and does not leak
    // into later tests.
    one.setKnobMode(0);
    CKeyCode k;
    EXPECT_FALSE(one.onKeyDown(k)) << "no frame";
}

// Counts timer messages only, so a different notification cannot be mistaken for a firing.
class Counter : public CBaseObject {
public:
    std::int32_t notify(CBaseObject*, CMessage message) override
    {
        if (message == CVSTGUITimer::timerFiredMessage)
            ++fired;
        return 1;
    }
    int fired = 0;
};

TEST(EditorBase, TimersFireFromThePaintTickWhileRunning)
{
    Counter target;
    CVSTGUITimer timer(&target, 1);
    // Asking for the interval the timer was made with returns false, and so does stopping one that
    // was never started: making a timer does not start it.
    EXPECT_FALSE(timer.setInterval(1));
    EXPECT_FALSE(timer.stop());
    EXPECT_TRUE(timer.setInterval(2)) << "a stopped timer takes the interval";
    EXPECT_TRUE(timer.start());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The frame has no window and no tie to the timer; painting any frame drives the running
    // timers.
    CFrame frame(CRect(0, 0, 10, 10));
    frame.paintDirtyRects();
    // More than two intervals have passed but the count is 1: a tick fires a due timer once and
    // does not make up for missed intervals.
    EXPECT_EQ(target.fired, 1);
    EXPECT_TRUE(timer.stop());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The time slept would have been enough for another firing, so the unchanged count is due to
    // the stop.
    frame.paintDirtyRects();
    EXPECT_EQ(target.fired, 1);
}

// --- dialogs -----------------------------------------------------------------------

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        const std::string dir = ::testing::TempDir();
        zenity = dir + "/fake-zenity";
        // The temporary stream closes at the end of this statement, so the script is completely
        // written before anything can run it.
        std::ofstream(zenity) << "#!/bin/sh\nsleep 0.3\necho /x.wav\n";
        // A newly written file is not executable, so the script needs this before it can be
        // started.
        std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
        // The second program path points at nothing, so only the script can answer.
        setDialogProgramPaths(zenity.c_str(), "/nonexistent/kdialog");
    }
    // The paths are not part of the fixture object and would outlast it, so they are replaced to
    // keep later tests from starting the script.
    void TearDown() override { setDialogProgramPaths("", ""); }
    std::string zenity;
};

TEST_F(Dialogs, CompletionRunsOnceWhenTheDialogEnds)
{
    CFrame frame(CRect(0, 0, 10, 10));
    // Gets one entry per call of the completion, so a second call would show even with no paths.
    std::vector<std::vector<std::string>> answers;
    ASSERT_TRUE(selectFileToOpen("Open", nullptr, "", nullptr,
                                 FileDialogRequest{&frame,
                                                   [&](const std::vector<vktstring>& paths) {
                                                       answers.emplace_back();
                                                       for (const vktstring& p : paths)
                                                           answers.back().push_back(p.c_str());
                                                   }},
                                 false));
    // While one dialog runs, the frame refuses another; the last check shows that it accepts one
    // again afterwards.
    EXPECT_FALSE(frame.canOpenDialog("", nullptr, "", nullptr));
    // Polling must return at once without waiting for the script, and must not run the completion
    // early.
    frame.pollDialogs();
    EXPECT_TRUE(answers.empty()) << "still running";
    // Waits at most 500 times 10 ms, about 5 seconds, for a script that needs 0.3, and stops at
    // the first answer. A hanging dialog therefore fails the test instead of blocking it.
    for (int i = 0; i < 500 && answers.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        frame.pollDialogs();
    }
    // One more poll after the answer would reveal a completion that runs twice.
    frame.pollDialogs();
    EXPECT_EQ(answers, (std::vector<std::vector<std::string>>{{"/x.wav"}}));
    EXPECT_TRUE(frame.canOpenDialog("", nullptr, "", nullptr));
}

TEST_F(Dialogs, AFrameDestroyedWhileADialogRunsDropsTheCompletion)
{
    // Declared outside the frame's scope because the lambda holds a reference to it and the dialog
    // outlives the frame.
    int calls = 0;
    {
        // The block ends while the script is still sleeping, so the frame is destroyed with its
        // dialog open.
        CFrame frame(CRect(0, 0, 10, 10));
        ASSERT_TRUE(selectFileToOpen("Open", nullptr, "", nullptr,
                                     FileDialogRequest{&frame, [&](const std::vector<vktstring>&) { ++calls; }}, false));
    }
    bool reaped = false;
    for (int i = 0; i < 500 && !reaped; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // With the frame gone nobody polls for it, so this static call has to collect the ended
        // dialog. It returns true once it has done so, which ends the loop.
        reaped = CFrame::reapOrphanedDialogs();
    }
    EXPECT_TRUE(reaped);
    // Checked only after the dialog was collected, since that is the last moment at which the
    // completion could have run.
    EXPECT_EQ(calls, 0);
}

} // namespace
