// The curve editor container: the default fill of a new block, role controls by name
// and their user and engine paths, the on/off state and the loop-point controls.
#include "CurveTestSupport.h"

#include "CTextLabel.h"
#include "DummyCControl.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace curvetest;

namespace {

TEST(CurveEditorContainer, ANewBlockGetsTheDefaultCurveAndOthersAreShownAsTheyAre)
{
    OnFrame f;
    Block fresh;
    fresh.get()->size = 0;
    f.deliver(fresh);
    CustomData* b = fresh.get();
    EXPECT_EQ(b->size, 4132);
    EXPECT_EQ(b->version, 1);
    // The mask looks at both bits together and ignores the other flags.
    EXPECT_EQ(b->flags & 0x11u, 0x10u) << "0x01 cleared, 0x10 set";
    ASSERT_EQ(fresh.count(), 5u);
    // The times do not ascend, 0.3 coming after 0.4, so they cannot be positions on one time axis.
    const float times[] = {0, 0.4f, 0.3f, 0.3f, 1.0f}, levels[] = {0, 1, 0.6f, 0.6f, 0};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(fresh.at(i).time, times[i]) << i;
        EXPECT_EQ(fresh.at(i).level, levels[i]) << i;
    }
    uint32_t bits = 0;
    // Compares the exact bits of the curve value, so a difference too small to see in decimals
    // still fails. Copying the bytes avoids reading a float through an integer pointer.
    std::memcpy(&bits, &fresh.at(2).curve, 4);
    EXPECT_EQ(bits, 0xC125C91Du);
    std::memcpy(&bits, &fresh.at(4).curve, 4);
    EXPECT_EQ(bits, 0xC125C91Du);
    EXPECT_TRUE(fresh.server.calls.empty()) << "the default fill is not announced";
    EXPECT_EQ(f.view->getSegmentList(), b);

    Block shown;
    shown.set({def(0, 0.25f, 0, 254), def(1, 0.5f)});
    f.deliver(shown);
    EXPECT_EQ(shown.count(), 2u);
    EXPECT_EQ(shown.at(0).level, 0.25f) << "a block without 0x01 stays as it is";
    EXPECT_EQ(f.view->getSegmentList(), shown.get());

    Block other;
    other.get()->type = 0x575A;
    f.deliver(other);
    EXPECT_EQ(f.view->getSegmentList(), shown.get()) << "another type is ignored";
    EXPECT_EQ(other.count(), 0u);
}

TEST(CurveEditorContainer, RolesBindByNameAndParameterNumbersFollowThePrefix)
{
    OnFrame f;
    // Each control has its own allocation, because the container keeps pointers to them and a
    // growing vector would move the controls themselves.
    std::vector<std::unique_ptr<Plain>> controls;
    auto control = [&](const std::string& role) {
        controls.push_back(std::make_unique<Plain>(CRect(0, 0, 10, 10)));
        f.container->bindRoleControl(role, controls.back().get());
        return controls.back().get();
    };
    // The number after the prefix is cut to 8 bits, so 300 becomes 300 - 256 = 44. A missing or
    // unreadable number gives 0, so two of these roles land on the same entry; each is therefore
    // checked right after its own binding.
    const struct {
        const char* role;
        int parameter; // -1: not a parameter role
    } cases[] = {{"curveParameter_7", 7}, {"curveParameter_", 0}, {"curveParameter_x", 0}, {"curveParameter_300", 44}};
    for (const auto& c : cases) {
        CControl* p = control(c.role);
        const auto& parameters = f.container->getParameterControls();
        ASSERT_TRUE(parameters.count(uint8_t(c.parameter))) << c.role;
        EXPECT_EQ(parameters.at(uint8_t(c.parameter)), p) << c.role;
        EXPECT_EQ(p->getListener(), f.container) << c.role;
    }
    for (const char* role : {"onOff", "loopMode", "zoomIn", "clear", "gridScale", "copyToCB"}) {
        CControl* c = control(role);
        EXPECT_EQ(f.container->getRoleControl(role), c) << role;
        EXPECT_EQ(c->getListener(), f.container) << role;
    }
    CControl* stranger = control("unknownRole");
    EXPECT_EQ(stranger->getListener(), nullptr) << "a role outside the table leaves the control alone";
}

TEST(CurveEditorContainer, UserChangesReachTheEditorAndEngineChangesOnlyTheView)
{
    OnFrame f;
    Block block;
    fillDefault(block);
    f.deliver(block);
    Plain clear(CRect(0, 0, 10, 10)), zoomIn(CRect(0, 0, 10, 10)), grid(CRect(0, 0, 10, 10));
    f.container->bindRoleControl("clear", &clear);
    f.container->bindRoleControl("zoomIn", &zoomIn);
    f.container->bindRoleControl("gridScale", &grid);

    // Only a full press counts: 0 is the release and 0.5 is not yet a press. The curve keeps its
    // five points both times.
    for (float v : {0.5f, 0.0f}) {
        clear.setValueDirect(v);
        f.container->valueChanged(&clear);
        EXPECT_EQ(block.count(), 5u) << "clear at " << v << " does nothing";
    }
    clear.setValueDirect(1.0f);
    f.container->valueChanged(&clear);
    EXPECT_EQ(block.count(), 4u);
    // The size is brought down to the points in use, 100 for the four that remain.
    EXPECT_EQ(block.get()->size, 100);
    // The two changes that did nothing to the curve are passed on as well, so the count is 3 and
    // not 1.
    ASSERT_EQ(f.listener.changed.size(), 3u) << "each user change reaches the editor's listener";

    f.container->valueChanged(&zoomIn);
    EXPECT_EQ(f.view->getTimeWidth(), 8.0);
    f.container->valueChangedFromEngine(&zoomIn);
    EXPECT_EQ(f.view->getTimeWidth(), 8.0) << "zoom only on the user's change";
    // The fraction is cut off, not rounded, or this would give 17.
    grid.setValueDirect(16.7f);
    f.container->valueChangedFromEngine(&grid);
    EXPECT_EQ(f.view->getGridScale(), 16);
    EXPECT_EQ(f.listener.changed.size(), 4u) << "the engine path is not passed on";
}

TEST(CurveEditorContainer, OnOffSwitchesTheListedViewsAndTheEditingView)
{
    OnFrame f;
    Plain onOff(CRect(0, 0, 10, 10));
    auto* listed = new Plain(CRect(0, 0, 10, 10));
    auto* unlisted = new Plain(CRect(0, 0, 10, 10));
    f.container->addView(listed);
    f.container->addView(unlisted);
    // Being a child is not enough to follow the switch; a view must also be put on this list.
    f.container->addOnOffView(listed);
    f.container->bindRoleControl("onOff", &onOff);

    // The value 0.5 keeps whatever state came before, which is why it appears once after 0 and
    // once after 1. Only the two ends switch.
    const struct {
        float value;
        bool active;
    } steps[] = {{1.0f, true}, {0.0f, false}, {0.5f, false}, {1.0f, true}, {0.5f, true}, {0.0f, false}};
    // Nothing calls valueChanged by hand here. The change reaches the container because binding
    // the role made it the control's listener.
    for (const auto& step : steps) {
        onOff.setValue(step.value);
        EXPECT_EQ(f.container->isActive(), step.active) << step.value;
        EXPECT_EQ(listed->isActive(), step.active) << step.value;
        EXPECT_EQ(f.view->isActive(), step.active) << step.value;
        EXPECT_TRUE(unlisted->isActive()) << "a view that is not listed stays";
    }
}

TEST(CurveEditorContainer, RoleControlsReachTheViewWhetherBoundBeforeOrAfterIt)
{
    KV01CurveEditorSettings s = fixtureSettings();
    // Only a sync value listed here turns musical time on, so the sync control below is set to 2
    // to match.
    s.useMusicalTimeValues = {2};
    // Declared ahead of both editors, so these controls are destroyed after the containers that
    // point to them.
    Plain sync(CRect(0, 0, 10, 10)), num(CRect(0, 0, 10, 10)), den(CRect(0, 0, 10, 10)), grid(CRect(0, 0, 10, 10));
    auto* label = new CTextLabel(CRect(0, 0, 50, 10));
    sync.setValueDirect(2);
    num.setValueDirect(3);
    den.setValueDirect(8);
    grid.setValueDirect(12);

    guitest::pinFonts();
    KV01CurveEditorContainerSettings c;
    c.rect = CRect(0, 0, 400, 240);
    KV01CurveEditor before(c, nullptr);
    before.addView(label);
    before.bindRoleControl("syncMode", &sync);
    before.bindRoleControl("timesignum", &num);
    before.bindRoleControl("timesigden", &den);
    before.bindRoleControl("gridScale", &grid);
    before.bindRoleControl("curveTimeDisplay", label);
    // The editing view is set up only now, so it has to pick up the values of the controls bound
    // earlier, without any of them changing.
    before.setEditorSettings(s);
    Editor* v = before.getEditingView();
    EXPECT_TRUE(v->getMusicalTime());
    EXPECT_EQ(v->getTimeSigNumerator(), 3);
    EXPECT_EQ(v->getTimeSigDenominator(), 8);
    EXPECT_EQ(v->getGridScale(), 12);

    KV01CurveEditor after(c, nullptr);
    after.setEditorSettings(s);
    // A numerator other than the 3 used above shows that this editor read the control at the
    // moment of binding.
    num.setValueDirect(5);
    after.bindRoleControl("syncMode", &sync);
    after.bindRoleControl("timesignum", &num);
    EXPECT_TRUE(after.getEditingView()->getMusicalTime()) << "bound after the view, they act at once";
    EXPECT_EQ(after.getEditingView()->getTimeSigNumerator(), 5);
}

TEST(CurveEditorContainer, LoopPointControlsCarryTheLoopFromTheEngine)
{
    OnFrame f;
    Block block;
    fillDefault(block);
    f.deliver(block);
    // The second argument picks the end of the loop: false for the start, true for the end. The
    // container becomes the listener of what it returns.
    DummyCControl* start = f.container->setModulationDummy(0x1234, false);
    DummyCControl* end = f.container->setModulationDummy(0x1235, true);
    EXPECT_EQ(f.container->getLoopStartControl(), start);
    EXPECT_EQ(f.container->getLoopEndControl(), end);
    EXPECT_EQ(start->getTag(), 0x1234);
    EXPECT_EQ(start->getListener(), f.container);
    DummyCControl* again = f.container->setModulationDummy(0x1236, true);
    EXPECT_EQ(f.container->getLoopEndControl(), again) << "a second end control replaces the first";

    // The start goes to 3 first, and the end then arrives at 1. Since 3 to 1 would be a reversed
    // loop, the start falls back to 0 and the loop runs from 0 to 1.
    start->setValue(3);
    again->setValue(1);
    EXPECT_EQ(f.view->getLoopStartIndex(), 0) << "an end below the start moves the start to 0";
    EXPECT_EQ(f.view->getLoopEndIndex(), 1);
    start->setValue(-1);
    EXPECT_EQ(f.view->getLoopStartIndex(), Editor::kNone);

    // Parameter values of any size: whole numbers, saturated.
    const float inf = std::numeric_limits<float>::infinity();
    // Converting a float that is not a number or lies outside the integer range is undefined in
    // C++, so the value must be limited beforehand. There is no expected result here; painting
    // after each value makes sure that the stored indices can be drawn with.
    for (float v : {1000.0f, -5.0f, 1e30f, -inf, std::numeric_limits<float>::quiet_NaN()}) {
        start->setValue(v);
        again->setValue(v);
        f.paint();
    }
    f.container->valueChanged(start);
    EXPECT_EQ(f.listener.changed.back(), start) << "the user path only passes the value on";
}

} // namespace
