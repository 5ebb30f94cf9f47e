// The command, text, hold and note buttons on an off-screen frame, driven through the
// frame's mouse events: what each reports, in which edit gestures, and what it sends.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "CommandButtons.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Everything a listener hears, in order: "begin", "change V", "end".
struct Recorder : CControlListener {
    std::vector<std::string> events;
    // The cast cuts off fractions: 0 and 1 come out exactly, but 0.5 would be logged as "change
    // 0".
    void valueChanged(CControl* c) override { events.push_back("change " + std::to_string(int(c->getValue()))); }
    void controlBeginEdit(CControl*) override { events.push_back("begin"); }
    void controlEndEdit(CControl*) override { events.push_back("end"); }
    std::string joined() const
    {
        std::string out;
        for (const std::string& e : events)
            out += (out.empty() ? "" : ", ") + e;
        return out;
    }
    // Counts just the value changes, for tests that do not care about the gestures around them.
    int changes() const
    {
        int n = 0;
        for (const std::string& e : events)
            n += e.compare(0, 6, "change") == 0;
        return n;
    }
};

// Gives each test a 200 by 100 frame without a window, and a log the buttons report to. The
// helpers down, move and up send events through the frame, so hit testing takes part; they drop
// the mouse result, and tests that need it call the button directly.
class Buttons : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 200, 100), std::make_unique<OffscreenPlatformFrame>(200, 100));
    }
    // The frame is reference counted, so it is let go by dropping the creator's reference and not
    // by delete.
    void TearDown() override { frame->dropReference(); }
    // The frame keeps the creator's reference beside its own.
    template <typename T>
    T* add(T* view)
    {
        frame->addView(view);
        return view;
    }
    void down(CPoint p, CMouseButtons b = kLButton) { frame->onMouseDown(p, b); }
    void move(CPoint p, CMouseButtons b = kLButton) { frame->onMouseMoved(p, b); }
    void up(CPoint p, CMouseButtons b = kLButton) { frame->onMouseUp(p, b); }

    CFrame* frame = nullptr;
    Recorder log;
    // The buttons added to the frame mostly span 10 to 40 both ways, so (20, 20) hits them, while
    // (150, 80) misses them but still lies in the frame.
    const CPoint inside{20, 20};
    const CPoint outside{150, 80};
};

TEST_F(Buttons, CommandButtonReportsOneClickOnReleaseInsideOnly)
{
    struct Case {
        const char* name;
        bool releaseInside;
        int changes;
    } cases[] = {{"inside", true, 1}, {"outside", false, 0}};
    for (const Case& c : cases) {
        log.events.clear();
        auto* b = add(new CKickButtonCommand(CRect(10, 10, 40, 40), &log, 9, nullptr, CPoint(), 0, "run", "7", nullptr));
        down(inside);
        move(c.releaseInside ? inside : outside);
        up(c.releaseInside ? inside : outside);
        EXPECT_EQ(log.changes(), c.changes) << c.name << ": " << log.joined();
        if (c.changes) {
            // The change is the second event heard. The value in it is 1 although the button reads
            // 0 right after the release, so a listener has to read the value during the call.
            EXPECT_EQ(log.events[1], "change 1") << "the listener sees the pressed value";
        }
        EXPECT_EQ(b->getValue(), 0.0f) << c.name;
        EXPECT_FALSE(b->isEditing()) << c.name;
        // The next case puts its button at the same place, so this one has to leave the frame
        // first.
        frame->removeView(b, true);
    }
}

TEST_F(Buttons, CommandMixinKeepsAStringWhenGivenNone)
{
    // A null datum given to the constructor becomes an empty string, whereas a null given later to
    // setCommand leaves the old text standing.
    CKickButtonCommand b(CRect(0, 0, 10, 10), nullptr, 0, nullptr, CPoint(), 0, "load", nullptr, "t");
    EXPECT_EQ(b.getCommand(), "load");
    EXPECT_EQ(b.getData0(), "");
    b.setCommand(static_cast<const char*>(nullptr));
    b.setData1("u");
    EXPECT_EQ(b.getCommand(), "load");
    EXPECT_EQ(b.getData1(), "u");
    EXPECT_TRUE(b.isTypeOf("CKickButtonCommand"));
    EXPECT_TRUE(b.isTypeOf("CControl"));
    EXPECT_FALSE(b.isTypeOf("CKickButton")) << "it answers for itself, CControl and CView only";
}

TEST_F(Buttons, TextButtonReportsOnPressOrOnReleaseInsideWithZero)
{
    // Without highlight the button reports at the press, outside an edit gesture, and its result
    // tells the caller that no move or release is needed. With highlight it waits for the release
    // and reports after the gesture has ended. The reported value is 0 in both ways.
    struct Case {
        const char* name;
        bool pressHighlight;
        CMouseButtons buttons;
        bool releaseInside;
        const char* events;
        CMouseResult downResult;
    } cases[] = {
        {"plain press", false, kLButton, true, "change 0", kMouseDownEventHandledButDontNeedMovedOrUpEvents},
        {"plain right press", false, kRButton, true, "", kMouseEventNotHandled},
        {"highlight inside", true, kLButton, true, "begin, end, change 0", kMouseEventHandled},
        {"highlight outside", true, kLButton, false, "begin, end", kMouseEventHandled},
    };
    for (const Case& c : cases) {
        log.events.clear();
        CTextButton b(CRect(10, 10, 40, 40), &log, 3, "OK", nullptr, 0, c.pressHighlight);
        b.setSelectedBackColor(CColor(1, 2, 3, 255));
        CPoint at = inside;
        EXPECT_EQ(b.onMouseDown(at, c.buttons), c.downResult) << c.name;
        if (c.pressHighlight) {
            EXPECT_EQ(b.getValue(), 1.0f) << c.name;
            EXPECT_EQ(b.getBackColorForState(), CColor(1, 2, 3, 255)) << "pressed: the selected colours";
        }
        CPoint release = c.releaseInside ? inside : outside;
        // Move and release are sent in the plain cases too, where they must add no event and leave
        // the value at 0.
        b.onMouseMoved(release, c.buttons);
        b.onMouseUp(release, c.buttons);
        EXPECT_EQ(log.joined(), c.events) << c.name;
        EXPECT_EQ(b.getValue(), 0.0f) << c.name;
        EXPECT_EQ(b.getBackColorForState(), b.getBackColor()) << c.name;
    }
    CTextButton longText(CRect(), nullptr, 0, std::string(300, 'x').c_str(), nullptr, 0, false);
    // Text is cut to 255 characters, here from 300.
    EXPECT_EQ(longText.getText().size(), 255u);
}

TEST_F(Buttons, TextButtonDrawsTheSelectedColoursWhilePressedInside)
{
    const CColor back(200, 40, 40, 255), selected(40, 40, 200, 255);
    // Empty text and no frame line leave nothing but the background under the sampled pixel.
    CTextButton b(CRect(0, 0, 40, 20), &log, 0, "", nullptr, kNoFrame, true);
    b.setBackColor(back);
    b.setSelectedBackColor(selected);
    // Draws on a new canvas each time, so a colour from an earlier state cannot show through.
    auto pixel = [&b] {
        guitest::Canvas canvas(40, 20);
        b.draw(&canvas.context());
        EXPECT_FALSE(b.isDirty()) << "drawing clears the dirty flag";
        return canvas.pixel(3, 3);
    };
    EXPECT_EQ(pixel(), back);
    CPoint in(10, 10), out(100, 100);
    b.onMouseDown(in, kLButton);
    EXPECT_EQ(pixel(), selected);
    b.onMouseMoved(out, kLButton);
    EXPECT_EQ(pixel(), back) << "dragged outside: the saved value shows";
    b.onMouseUp(out, kLButton);
    EXPECT_EQ(pixel(), back);
}

TEST_F(Buttons, HoldButtonGesturesFollowHoldMode)
{
    // Without hold mode the press is a complete gesture and the release another. With it the first
    // gesture stays open while the button is down; the release closes it and then sends the change
    // to 0 in a gesture of its own.
    struct Case {
        bool holdMode;
        const char* afterPress;
        const char* afterRelease;
    } cases[] = {
        {false, "begin, change 1, end", "begin, change 1, end, begin, change 0, end"},
        {true, "begin, change 1", "begin, change 1, end, begin, change 0, end"},
    };
    for (const Case& c : cases) {
        log.events.clear();
        auto* b = add(new CHoldButton(CRect(10, 10, 40, 40), &log, 5, 0, nullptr));
        b->setHoldMode(c.holdMode);
        down(inside);
        EXPECT_EQ(log.joined(), c.afterPress) << c.holdMode;
        // After the press the button is still being edited in hold mode alone.
        EXPECT_EQ(b->isEditing(), c.holdMode);
        up(inside);
        EXPECT_EQ(log.joined(), c.afterRelease) << c.holdMode;
        frame->removeView(b, true);
    }
}

// Counts the assignment menus asked for.
struct MenuHold : CHoldButton {
    using CHoldButton::CHoldButton;
    // Replaces the real menu by a record of its arguments, so a test can check who asked, with
    // which tag and from which container.
    void openMenu(CControl* control, const CPoint& where, int64_t tag, CViewContainer* container, CFrame*) override
    {
        opened.push_back({control, where, tag, container});
    }
    struct Open {
        CControl* control;
        CPoint where;
        int64_t tag;
        CViewContainer* container;
    };
    std::vector<Open> opened;
};

TEST_F(Buttons, HoldButtonRightClickOpensTheMenuOnReleaseWithoutAChange)
{
    auto* b = add(new MenuHold(CRect(10, 10, 40, 40), &log, 77, 0, nullptr));
    down(inside, kRButton);
    EXPECT_TRUE(b->opened.empty()) << "not on the press";
    up(inside, kRButton);
    ASSERT_EQ(b->opened.size(), 1u);
    EXPECT_EQ(b->opened[0].control, b);
    EXPECT_EQ(b->opened[0].tag, 77);
    EXPECT_EQ(b->opened[0].container, frame);
    EXPECT_TRUE(log.events.empty()) << log.joined();
    EXPECT_EQ(b->getValue(), 0.0f);

    // An inactive button refuses the left press as well as the right release, so the number of
    // menus stays at one. The direct calls make the results visible.
    b->setActive(false);
    CPoint at = inside;
    EXPECT_EQ(b->onMouseDown(at, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(b->onMouseUp(at, kRButton), kMouseEventNotHandled);
    EXPECT_EQ(b->opened.size(), 1u);
}

TEST_F(Buttons, HoldButtonPolygonHoverIsExclusiveAmongSiblingsWhenManaged)
{
    // Two triangles over their buttons' upper-left halves.
    auto triangle = [](double x, double y) {
        // The right angle sits in the upper-left corner and the legs are 30 long, so a point is
        // inside while its distances from that corner add up to at most 30. For the left button
        // (15, 15) gives 5 + 5 = 10, inside; (37, 37) gives 27 + 27 = 54, outside.
        return std::vector<CPoint>{CPoint(x, y), CPoint(x + 30, y), CPoint(x, y + 30)};
    };
    auto* left = add(new CHoldButton(CRect(10, 10, 40, 40), &log, 1, 0, nullptr));
    auto* right = add(new CHoldButton(CRect(60, 10, 90, 40), &log, 2, 0, nullptr));
    for (auto [b, x] : {std::pair{left, 10.0}, std::pair{right, 60.0}}) {
        b->setCustomMouseableArea(triangle(x, 10));
        b->setHoverTracking(true);
        // Both siblings are managed; this is what makes the hover of one end that of the other
        // further down.
        b->setManageHLStates(true);
    }
    // This area covers the tip (15, 15) used below, so a release there falls inside both the
    // triangle and the crossing area.
    left->setCrossingAreas({CRect(10, 10, 20, 20)});

    CPoint corner(37, 37); // inside the rectangle, outside the triangle
    // The event counts as handled even though the polygon is missed, so the result alone does not
    // tell whether the hover is on.
    EXPECT_EQ(left->onMouseEntered(corner, 0), kMouseEventHandled);
    EXPECT_FALSE(left->isMouseOver());
    CPoint tip(15, 15);
    left->onMouseEntered(tip, 0);
    EXPECT_TRUE(left->isMouseOver());
    CPoint rightTip(65, 15);
    right->onMouseEntered(rightTip, 0);
    EXPECT_TRUE(right->isMouseOver());
    EXPECT_FALSE(left->isMouseOver()) << "the managed sibling loses its hover";

    // Dragging with the button held follows the polygon.
    CPoint rightCorner(87, 37);
    right->onMouseMoved(rightCorner, kLButton);
    EXPECT_FALSE(right->isMouseOver());
    right->onMouseMoved(rightTip, 0);
    EXPECT_FALSE(right->isMouseOver()) << "only a drag moves the hover";
    right->onMouseMoved(rightTip, kLButton);
    EXPECT_TRUE(right->isMouseOver());

    // A release inside a crossing area drops the hover.
    left->onMouseEntered(tip, 0);
    down(tip);
    up(tip);
    // The pointer is still inside the triangle, so it is the crossing area that ends the hover.
    EXPECT_FALSE(left->isMouseOver());
}

// Records the coded messages a note button sends.
struct NoteTarget : CBaseObject {
    struct Message {
        CBaseObject* sender;
        int32_t code;
        CMIDINoteButton::NoteEvent event;
        float value;
    };
    std::vector<Message> messages;
    // The event arrives as an untyped pointer and is copied out, so the record does not depend on
    // the sender's memory after the call. Data must point to a whole NoteEvent, whatever the code.
    int32_t notifyCode(CBaseObject* sender, int32_t code, void* data, float value) override
    {
        Message m{sender, code, {}, value};
        std::memcpy(&m.event, data, sizeof m.event);
        messages.push_back(m);
        return 0;
    }
};

TEST_F(Buttons, NoteButtonSendsNoteOnAtPressAndNoteOffAtRelease)
{
    NoteTarget target;
    auto* b = add(new CMIDINoteButton(CRect(10, 10, 40, 40), &log, 4, nullptr, CPoint(), 0));
    b->setNote(-1, 60, 100);
    b->setMIDITarget(&target);
    down(inside);
    EXPECT_EQ(b->getValue(), 1.0f);
    up(outside);
    ASSERT_EQ(target.messages.size(), 2u) << "the release sends wherever it happens";
    struct {
        // The value packs note times 256 plus velocity: 60 * 256 + 100 = 15460 at the press, and
        // 60 * 256 + 0 = 15360 at the release.
        float value;
    } expected[] = {{15460}, {15360}};
    for (size_t i = 0; i < 2; ++i) {
        const auto& m = target.messages[i];
        EXPECT_EQ(m.sender, b);
        EXPECT_EQ(m.code, 45323);
        EXPECT_EQ(m.value, expected[i].value) << i;
        // Read as a data id: sub-index 0, index 0x90, slot -1 (the active slot), category 2.
        EXPECT_EQ(m.event.reserved, 0);
        // Both messages carry the note-on status 0x90. The release is a note-on with velocity 0,
        // which MIDI treats as note off, so the two differ in the value alone.
        EXPECT_EQ(m.event.status, 0x90);
        EXPECT_EQ(m.event.channel, -1);
        EXPECT_EQ(m.event.kind, 2);
    }
    EXPECT_EQ(b->getValue(), 0.0f);
    EXPECT_EQ(log.changes(), 0) << "the control listener hears no note: " << log.joined();

    // The button stays in the frame until TearDown and outlives the local target, so clearing the
    // pointer also keeps it from referring to a dead object.
    b->setMIDITarget(nullptr);
    down(inside);
    EXPECT_EQ(b->getValue(), 1.0f) << "without a target it still moves";
    up(inside);
    EXPECT_EQ(b->getValue(), 0.0f);
    EXPECT_EQ(target.messages.size(), 2u);
}

} // namespace
