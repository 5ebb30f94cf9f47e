// The step editor's panel: on/off with its resizing, role binding, the loop-point
// controls, the frame menu and its paging, grid changes, modulated frames, the
// engine's custom properties and folding.
#include "StepEditorFixture.h"

#include "COptionMenu2.h"

using steptest::StepEditorTest;

namespace {

using StepPanel = StepEditorTest;

// Flattens a menu into one string, with "|" between entries and "-" for a separator, so that a
// whole menu can be compared at once and a mismatch shows its content.
std::string entries(COptionMenu* menu)
{
    std::string out;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
        const CMenuItem* item = menu->getEntry(i);
        // The separator test comes first, and a null title becomes an empty string, since a
        // std::string must not be built from a null pointer.
        out += (i ? "|" : "") + std::string(item->isSeparator() ? "-" : item->getTitle() ? item->getTitle() : "");
    }
    return out;
}

// setValue() stands for a value from the engine, and a direct valueChanged() for the user's hand
// on the control. Both switch the panel, but only the second is passed on to the recorder.
TEST_F(StepPanel, OnOffFollowsOnlyWholeValuesAndMayResizeThePanel)
{
    panelSettings.resizeOnOnOff = true;
    panelSettings.resizeW = 300;
    panelSettings.resizeH = 20;
    build();
    auto* onOff = new steptest::Knob;
    auto* follower = new steptest::Knob;
    // The container takes over the reference from new, so the test does not release these controls
    // itself.
    panel->addView(onOff);
    panel->addView(follower);
    panel->setRoleControl("onOff", onOff);
    // The follower has no role of its own; it is listed here to be switched together with the
    // panel.
    panel->addEnabledByOnOff(follower);
    onOff->setValue(0.5f);
    EXPECT_TRUE(panel->isActive()) << "0.5 changes nothing";
    onOff->setValue(0.0f);
    EXPECT_FALSE(panel->isActive());
    EXPECT_FALSE(follower->isActive());
    EXPECT_FALSE(steps()->isActive());
    // Switching off takes the size from the settings, 300 x 20, and switching on brings back the
    // 400 x 300 from before.
    EXPECT_EQ(panel->getViewSize(), CRect(0, 0, 300, 20));
    EXPECT_EQ(down(stepMiddle(2), above(50)), kMouseEventNotHandled) << "an inactive view ignores the mouse";
    onOff->setValue(1.0f);
    EXPECT_TRUE(panel->isActive());
    EXPECT_TRUE(steps()->isActive());
    EXPECT_EQ(panel->getViewSize(), CRect(0, 0, 400, 300));
    EXPECT_TRUE(recorder.changes.empty()) << "value changes from the engine are not sent back";
    // setValue() alone adds nothing to the recorder, so the single entry counted below comes from
    // valueChanged().
    onOff->setValue(0.0f);
    panel->valueChanged(onOff);
    EXPECT_EQ(recorder.changes.size(), 1u) << "a user's change is passed on";
}

// The role is spelled "foldMode", so "foldmode" binds nothing. The control even keeps its own
// listener, which shows that a failed binding leaves it untouched.
TEST_F(StepPanel, RolesBindByExactNameOnly)
{
    build();
    auto* folded = new steptest::Knob;
    steptest::Recorder other;
    folded->setListener(&other);
    panel->addView(folded);
    panel->setRoleControl("foldmode", folded);
    EXPECT_EQ(folded->getListener(), &other);
    EXPECT_EQ(panel->getRoleControl("foldmode"), nullptr);
    auto* first = new steptest::Knob, *second = new steptest::Knob;
    panel->addView(first);
    panel->addView(second);
    panel->setRoleControl("clear", first);
    panel->setRoleControl("clear", second);
    EXPECT_EQ(panel->getRoleControl("clear"), second) << "a second control of a role replaces the first";
    // Losing the role does not detach the control: the panel is still its listener.
    EXPECT_EQ(first->getListener(), panel);
}

TEST_F(StepPanel, ASecondLoopPointControlReplacesTheFirst)
{
    build();
    DummyCControl* replaced = panel->getLoopEndControl();
    // The extra reference keeps the old control alive after the panel lets go, so that its count
    // can still be read. It has to be exactly 1 then, the test's own, which is dropped below.
    replaced->addReference();
    DummyCControl* next = panel->createLoopPointControl(makeTag(0, 102), true);
    EXPECT_EQ(panel->getLoopEndControl(), next);
    EXPECT_EQ(replaced->getNbReference(), 1) << "the panel let go of the one it replaced";
    replaced->dropReference();
    EXPECT_EQ(panel->getLoopStartControl(), loopStart);
}

TEST_F(StepPanel, ModulatedLoopPointsAndFramesAreShown)
{
    build();
    auto* grid = new steptest::Knob;
    auto* selection = new steptest::Knob;
    panel->addView(grid);
    panel->addView(selection);
    // The maxima are raised before the values are set, so that 16 steps and the modulated page lie
    // within the controls' ranges.
    grid->setMax(64);
    selection->setMax(128);
    grid->setValueDirect(16);
    panel->setRoleControl("gridScale", grid);
    panel->setRoleControl("frameSelection", selection);
    selection->setModMax(128);
    // The fraction is cut off, not rounded: 2.7 is page 2, and 2 * 16 steps gives offset 32.
    // Rounding would give page 3 and offset 48.
    selection->setModValue(2.7f);
    EXPECT_EQ(steps()->getFrameOffset(), 32);
    steps()->setLoopStart(2);
    steps()->setLoopEnd(5);
    loopStart->setModValueShown(true);
    // Cut off in the same way, 0.75 is step 0. It lies below the loop's own start of 2, which does
    // not hold it back.
    loopStart->setModValue(0.75f);
    EXPECT_EQ(steps()->getLoopStartMod(), 0u);
}

TEST_F(StepPanel, TheFrameMenuListsPagesAndPagesTheRing)
{
    build();
    auto* grid = new COptionMenu2(CRect(0, 0, 40, 20), nullptr, 0);
    for (int32_t i = 0; i < 3; ++i) {
        // Entry i stands for the value 8 << i, so the menu offers 8, 16 and 32 steps. The mapping
        // is what lets setValue(16) below mean sixteen steps and not entry 16.
        grid->addEntry(std::to_string(8 << i));
        grid->addValueMapping(i, float(8 << i));
    }
    grid->setValue(16);
    auto* menu = new COptionMenu2(CRect(50, 0, 90, 20), nullptr, 0);
    panel->addView(grid);
    panel->addView(menu);
    panel->setRoleControl("gridScale", grid);
    panel->setRoleControl("frameSelection", menu);
    panel->rebuildFrameMenu();
    std::string want;
    // The list ends at 128 pages, although the ring of 16384 steps would hold 1024 frames of 16.
    for (int p = 0; p < 128; ++p)
        want += std::to_string(p) + "|";
    EXPECT_EQ(entries(menu), want + "-|Frame Selection");
    // Entry 129 is the title line, after pages 0 to 127 and the separator at 128. Both bits of 18
    // have to be set, which is why the mask is compared with itself and not with zero.
    EXPECT_EQ(menu->getEntry(129)->getFlags() & 18, 18);
    EXPECT_DOUBLE_EQ(menu->getMax(), 128);
    EXPECT_DOUBLE_EQ(menu->getModMax(), 127);

    // Choosing an entry and then calling valueChanged() plays the user's selection.
    menu->setValueAndIndex(2);
    panel->valueChanged(menu);
    EXPECT_EQ(steps()->getFrameOffset(), 32);
    down(stepMiddle(0), above(30));
    EXPECT_EQ(block.step(32), 3) << "page 2 of 16 steps: step 0 is ring index 32";

    // Eight steps a frame from offset 32 keeps page 2: offset 16.
    grid->setValueAndIndex(0);
    panel->valueChanged(grid);
    EXPECT_EQ(steps()->getNumSteps(), 8u);
    EXPECT_EQ(steps()->getFrameOffset(), 16);
    EXPECT_EQ(block.count(), 8);
}

// After an extended paste the frame, the grid menu and the loop agree: a count the menu
// lacks gives the menu's nearest entry, and a loop beyond the frame comes into it.
TEST_F(StepPanel, AnExtendedPasteLeavesFrameMenuAndLoopInAgreement)
{
    struct Case {
        const char* what;
        bool withMenu;
        const char* text;
        uint64_t steps, loopStart, loopEnd;
    };
    // Fields 1 and 2 of the text are the value range, field 4 is the step count, 5 the loop mode,
    // 6 and 7 the loop, and the values follow. A start beyond the frame resets the loop to the
    // whole frame, so 50..60 becomes 0..7; if only the end is beyond, it alone is pulled in, so
    // 2..60 becomes 2..15.
    const Case cases[] = {
        {"count the menu lacks", true, "KV01StepEditorEx;0;15;0;4;2;50;60;1;2;3;4;", 8, 0, 7},
        {"count the menu has", true, "KV01StepEditorEx;0;15;0;16;2;2;60;1;2;3;4;", 16, 2, 15},
        {"loop inside", true, "KV01StepEditorEx;0;15;0;32;2;3;9;1;2;", 32, 3, 9},
        {"no menu", false, "KV01StepEditorEx;0;15;0;4;2;50;60;1;2;3;4;", 4, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        build();
        COptionMenu2* grid = nullptr;
        if (c.withMenu) {
            // The menu offers 8, 16 and 32 and starts at 16. A pasted count of 4 therefore has to
            // move both the menu and the frame to 8.
            grid = new COptionMenu2(CRect(0, 0, 40, 20), nullptr, 0);
            for (int32_t i = 0; i < 3; ++i) {
                grid->addEntry(std::to_string(8 << i));
                grid->addValueMapping(i, float(8 << i));
            }
            grid->setValue(16);
            panel->addView(grid);
            panel->setRoleControl("gridScale", grid);
        }
        clipboard() = c.text;
        steps()->pasteFromClipboard();
        EXPECT_EQ(steps()->getNumSteps(), c.steps);
        EXPECT_EQ(block.count(), c.steps);
        if (grid) {
            EXPECT_EQ(grid->getValue(), float(c.steps));
        }
        EXPECT_EQ(steps()->getLoopStart(), c.loopStart);
        EXPECT_EQ(steps()->getLoopEnd(), c.loopEnd);
        EXPECT_EQ(loopStart->getValue(), float(c.loopStart));
        EXPECT_EQ(loopEnd->getValue(), float(c.loopEnd));
        // The next case builds a new panel, so the old one has to leave the frame first.
        frame->removeView(panel);
    }
}

TEST_F(StepPanel, FrameSubmenusHoldTenPagesEach)
{
    panelSettings.frameSelectionSubMenus = true;
    panelSettings.frameSelectionSubMenusDivider = 10;
    build();
    auto* menu = new COptionMenu2(CRect(50, 0, 90, 20), nullptr, 0);
    panel->addView(menu);
    panel->setRoleControl("frameSelection", menu);
    panel->buildFrameMenu(3);
    // 128 pages in tens make twelve full submenus and a thirteenth with the last eight pages.
    ASSERT_EQ(panel->getFrameSubMenus().size(), 13u);
    EXPECT_EQ(entries(panel->getFrameSubMenus().back()), "120|121|122|123|124|125|126|127");
    EXPECT_EQ(menu->getEntry(12)->getTitle(), std::string("120 - 127"));
    EXPECT_TRUE(panel->getFrameSubMenus()[0]->isCheckedEntry(3));
    EXPECT_EQ(menu->getDisplayText(), std::string("3"));

    COptionMenu2* tens = panel->getFrameSubMenus()[1];
    // Entry 4 of the second submenu is page 1 * 10 + 4 = 14.
    tens->setValueAndIndex(4);
    panel->valueChanged(tens);
    EXPECT_EQ(steps()->getFrameOffset(), 14 * 16);
    EXPECT_EQ(menu->getDisplayText(), std::string("14"));
    // The check mark has to move between submenus; otherwise page 3 would stay marked beside page
    // 14.
    EXPECT_FALSE(panel->getFrameSubMenus()[0]->isCheckedEntry(3));
    EXPECT_TRUE(tens->isCheckedEntry(4));
    ASSERT_FALSE(recorder.changes.empty());
    // The recorder sees the main menu with the full page number, not the submenu with its local
    // index 4.
    EXPECT_EQ(recorder.changes.back(), std::make_pair(static_cast<CControl*>(menu), 14.0f))
        << "the frame selection goes on with the page";

    // The divider is used to split the pages, so 0 needs its own path. The panel is built again
    // for the changed settings, and the flat menu has 128 pages, a separator and a title: 130
    // entries.
    panelSettings.frameSelectionSubMenusDivider = 0;
    frame->removeView(panel);
    build();
    menu = new COptionMenu2(CRect(50, 0, 90, 20), nullptr, 0);
    panel->addView(menu);
    panel->setRoleControl("frameSelection", menu);
    panel->rebuildFrameMenu();
    EXPECT_TRUE(panel->getFrameSubMenus().empty()) << "a divider of 0 gives the flat menu";
    EXPECT_EQ(menu->getNbEntries(), 130);
}

TEST_F(StepPanel, AGridChangeFromTheEngineKeepsLoopPointsItCarries)
{
    build();
    auto* grid = new steptest::Knob;
    grid->setMax(64);
    grid->setValueDirect(16);
    panel->addView(grid);
    panel->setRoleControl("gridScale", grid);
    steps()->takeLoopStart(2);
    steps()->takeLoopEnd(5);
    // Brings the controls to the same loop as the view by setValueDirect(), so that both agree
    // before the grid changes.
    loopStart->setValueDirect(2);
    loopEnd->setValueDirect(5);
    // The recorder now answers as if the engine were applying a block of parameters. Growing the
    // frame would normally stretch the loop to 0..31, which would overwrite the loop points that
    // came with the block.
    recorder.applying = true;
    recorder.engineValue = 5;
    grid->setValue(32);
    EXPECT_EQ(steps()->getNumSteps(), 32u);
    EXPECT_EQ(steps()->getLoopEnd(), 5u) << "the block's loop points stay";
    recorder.applying = false;
    // With that state over, the same kind of change from 32 to 64 steps stretches the loop to the
    // whole frame.
    grid->setValue(64);
    EXPECT_EQ(steps()->getLoopStart(), 0u) << "a change outside a parameter block refits";
    EXPECT_EQ(steps()->getLoopEnd(), 63u);
}

TEST_F(StepPanel, CustomPropertiesSetRangeColourModesAndRows)
{
    build();
    steps()->applyProperties({{"VMIN", "-64"}});
    EXPECT_EQ(steps()->getVmin(), 0) << "VMIN alone changes nothing";
    // The range is taken because both ends are present. The colour is written as red, green, blue,
    // alpha, so the last pair 80 becomes alpha 128.
    steps()->applyProperties({{"VMIN", "-64"}, {"VMAX", "63"}, {"BGCOLOR", "#FF000080"}, {"VLINESMOD", "0"}});
    EXPECT_EQ(steps()->getFullVmin(), -64);
    EXPECT_EQ(steps()->getVmax(), 63);
    EXPECT_EQ(steps()->getBackgroundColor(), (CColor{255, 0, 0, 128}));
    EXPECT_EQ(steps()->getValueLinesModulus(), 0);
    steps()->applyProperties({});
    EXPECT_EQ(steps()->getValueLinesModulus(), 10) << "without the key the modulus returns to 10";
    // The bit values are separated by "|", one for each row.
    steps()->applyProperties({{"BITMODE", "1"}, {"BITMODEBITVALUEPERROW", "1|2|4"}, {"BITMODENUMROWS", "3"}});
    EXPECT_TRUE(steps()->isBitMode());
    EXPECT_EQ(steps()->getBitValues(), (std::vector<int32_t>{1, 2, 4}));
    // Bit mode is switched off again so that the click below paints a value. With equal ends the
    // unit is 0, and the conversion from height to value must not divide by it.
    steps()->applyProperties({{"VMIN", "5"}, {"VMAX", "5"}, {"BITMODE", "0"}});
    EXPECT_DOUBLE_EQ(steps()->getValueUnit(), 0);
    setFrame({0, 0});
    down(stepMiddle(1), above(140));
    EXPECT_EQ(block.step(1), 5) << "one value wide: every point is that value";
}

TEST_F(StepPanel, FoldingNarrowsABipolarRangeToTheRingsValues)
{
    build();
    steps()->applyProperties({{"VMIN", "-64"}, {"VMAX", "63"}});
    setFrame({-10, 20, 4});
    // This value sits far outside the frame on show. It is smaller than 20, so it does not widen
    // the folded range.
    setFrame({7}, 5000);
    auto* fold = new steptest::Knob;
    panel->addView(fold);
    panel->setRoleControl("foldMode", fold);
    fold->setValue(1);
    panel->valueChanged(fold);
    // The largest magnitude in use is 20, and it sets both ends, so zero stays in the middle. The
    // -10 does not give a lower end of its own.
    EXPECT_EQ(steps()->getVmin(), -20);
    EXPECT_EQ(steps()->getVmax(), 20);
    fold->setValue(0);
    panel->valueChanged(fold);
    // Folding changes only the range on show: the full range is kept and comes back.
    EXPECT_EQ(steps()->getVmin(), -64);
    EXPECT_EQ(steps()->getVmax(), 63);
}

TEST_F(StepPanel, ABlockOfAnotherTypeIsIgnoredAndTheSameBlockReFolds)
{
    build();
    steptest::Block other;
    // Only the type is changed, so it alone decides that this block is refused and the view keeps
    // the first one.
    other.header()->type = 0xC665;
    tessiv::Vexa::CustomDataKey key;
    key.block = other.header();
    panel->onCustomData(key, 1, 0);
    EXPECT_EQ(steps()->getSequence(), block.header());
    steps()->applyProperties({{"VMIN", "-64"}, {"VMAX", "63"}});
    steps()->setFoldMode(true);
    // Written straight into the block, these values are unknown to the view until the block
    // arrives again. The changed flag is what asks for the new folding.
    setFrame({30, -3});
    block.header()->flags |= stepblock::kFlagChanged;
    arrive(2);
    EXPECT_EQ(steps()->getVmax(), 30) << "a changed block is folded again";
    // The flags are replaced, not added to, so the changed flag is gone and the loaded state alone
    // is tested.
    block.header()->flags = stepblock::kFlagLoaded | stepblock::kFlagSaved;
    arrive(1);
    EXPECT_FALSE(steps()->getFoldMode()) << "a loaded block switches fold off";
}

TEST_F(StepPanel, TheTreeLineAndTheKeyText)
{
    build();
    EXPECT_EQ(panel->getCustomDataKey(), "com.Tessiv.Castine.KVStepEditor");
    const std::string line = steps()->describe();
    // Only the start of the line is checked, which leaves room for more fields behind it. An unset
    // loop point is printed as "-".
    EXPECT_EQ(line.rfind("numSteps=16 frameOffset=0 range=0..15 loop=-..-", 0), 0u) << line;
    EXPECT_TRUE(panel->isTypeOf("KV01StepEditor"));
    EXPECT_TRUE(panel->isTypeOf("CViewContainer"));
    EXPECT_TRUE(steps()->isTypeOf("KV01StepEditorEditor"));
    EXPECT_FALSE(steps()->isTypeOf("CViewContainer"));
}

} // namespace
