// What the product editor does with the data its engine pushes at idle: keys, file
// names, parameter descriptors, the live modulation block, the set-value message,
// edit gestures and the active effect slot; a KV03 knob's modulation from another parameter.
#include "EditorTestBed.h"

#include "CTextLabel2.h"
#include "CFrame.h"
#include "COptionMenu2.h"
#include "CTabView.h"
#include "KV03Knob.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

using tessiv::test::EditorTestBed;

namespace {

// Records the file names the engine reports and shows the editor's protected tables.
class ProbedEditor : public XMLGUIEditor {
public:
    using XMLGUIEditor::XMLGUIEditor;
    using XMLGUIEditorBase::pendingValueNameMenus;
    // Records the call first and then forwards it, so the editor still does its own work, such as
    // setting the program path that a later test reads. The DID is stored as the editor passes it
    // on, after the active slot has been resolved.
    void updateFileName(DID did, const std::string& name, int32_t bankId) override
    {
        fileNames.push_back({did, name, bankId});
        XMLGUIEditor::updateFileName(did, name, bankId);
    }
    struct FileName {
        DID did;
        std::string name;
        int32_t bank;
    };
    std::vector<FileName> fileNames;
};

// SetUp casts the opened editor down to ProbedEditor with a static_cast, which is valid only
// because this maker builds one. A test that needs the probe must pass this maker to openProduct.
const EditorTestBed::ProductMaker kProbed = [](const std::string& path, tessiv::Vexa::ControllerListener** cell) {
    return new ProbedEditor(path, cell, 0, 1.0);
};

// Three text boxes on parameters 5, 7 and 9, one on slot select, the modulation block's key.
constexpr char kGui[] = R"(<GUI w="300" h="200" backgroundColor="#336699FF" modulatedParamSource="mod|0|30D1|00">
  <NumericTextBox param="5" x="0" y="0" w="50" h="16"/>
  <NumericTextBox param="7" x="0" y="20" w="50" h="16"/>
  <NumericTextBox param="9" x="0" y="40" w="50" h="16"/>
  <NumericTextBox param="DID_SLOTSELECT" x="0" y="60" w="50" h="16"/>
</GUI>
)";

class EngineData : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests use editor without
    // checking it again.
    void SetUp() override
    {
        bed.write("gui.xml", kGui);
        editor = static_cast<ProbedEditor*>(bed.openProduct("gui.xml", 4, 2, kProbed));
        ASSERT_NE(editor, nullptr);
    }
    // Queues one engine message and delivers it in the same call. Locals of the caller are
    // therefore alive when the editor reads them, but a test that wants two messages in one idle
    // must queue them itself.
    void push(DID did, const void* data, const void* extra)
    {
        bed.engine.queueEngineData(did, data, extra);
        editor->idle();
    }
    EditorTestBed bed;
    ProbedEditor* editor = nullptr;
};

struct KeysProbe : tessiv::Vexa::KeysListener {
    // Inside the initialiser list name and log mean the parameters, not the members. The log is
    // held by reference, so it must be declared before the probes that write to it.
    KeysProbe(std::string name, std::vector<std::string>& log) : name(std::move(name)), log(log) {}
    void keysChanged(const void* keyState) override
    {
        // The state arrives as an untyped pointer and is read as a terminated string, so tests
        // with this probe may push text only.
        log.push_back(name + ":" + static_cast<const char*>(keyState));
    }
    std::string name;
    std::vector<std::string>& log;
};

TEST_F(EngineData, KeyStateReachesItsSlotThenTheActiveSlotsListeners)
{
    std::vector<std::string> log;
    KeysProbe two("two", log), active("active", log), three("three", log);
    CFrame* owner = editor->getEditorFrame();
    // The active-slot listener is registered before the one for slot 2. The expected order, "two"
    // before "active", therefore comes from the dispatch and not from the order of registration.
    editor->addKeysListener(makeDID(2, kActiveSlot, 0), owner, &active);
    editor->addKeysListener(makeDID(2, 2, 0), owner, &two);
    editor->addKeysListener(makeDID(2, 3, 0), owner, &three);
    editor->setSlotActiveMain(makeDID(2, 2, 148), true);
    push(makeDID(2, 2, 145), "k2", "");
    // Slot 3 is not the active slot, so this state reaches its own listener and the active-slot
    // listener stays silent.
    push(makeDID(2, 3, 145), "k3", "");
    EXPECT_EQ(log, (std::vector<std::string>{"two:k2", "active:k2", "three:k3"}));
}

TEST_F(EngineData, FileNameBankIsTheLeadingNumberOfItsText)
{
    // Text without a leading number gives -1, and so do null and the empty string. Digits count up
    // to the first other character, so "7z" gives 7.
    const struct {
        const char* text;
        int32_t bank;
    } cases[] = {{"12", 12}, {nullptr, -1}, {"", -1}, {"x", -1}, {"-1", -1}, {"7z", 7}};
    for (const auto& c : cases) {
        editor->fileNames.clear();
        push(makeDID(2, 1, 146), "prog.sfz", c.text);
        ASSERT_EQ(editor->fileNames.size(), 1u) << (c.text ? c.text : "null");
        EXPECT_EQ(editor->fileNames[0].bank, c.bank) << (c.text ? c.text : "null");
        EXPECT_EQ(editor->fileNames[0].did, makeDID(2, 1, 146));
    }
    // The effect slot's file name resolves the active effect slot.
    editor->fileNames.clear();
    push(makeDID(5, kActiveSlot, 3), "fx", "3");
    ASSERT_EQ(editor->fileNames.size(), 1u);
    // The message was sent for kActiveSlot, yet the recorded DID names slot 0, the effect slot
    // that is active when the editor opens.
    EXPECT_EQ(editor->fileNames[0].did, makeDID(5, 0, 3));
    // A plain file becomes the slot's program path.
    EXPECT_EQ(editor->getSlotState(makeDID(2, 1, 0))->programPath, "prog.sfz");
}

TEST_F(EngineData, ValueNamesFillAPendingMenuOnceTheSlotHoldsAProgram)
{
    // The menu is made by hand on parameter 7, which also has a text box in the GUI. Adding it to
    // the frame hands over ownership, so the test does not delete it.
    auto* menu = new COptionMenu2(CRect(0, 100, 80, 116), editor, int64_t(makeDID(0, kActiveSlot, 7)));
    editor->getEditorFrame()->addView(menu);
    // A menu is filled only while it is in this table, so a menu that no GUI element created has
    // to be entered here under its DID.
    editor->pendingValueNameMenus.emplace(makeDID(0, kActiveSlot, 7), menu);
    // The engine's message is a plain array with one descriptor per parameter, so the buffer must
    // hold all 2048 even though the test sets just two.
    auto infos = std::make_unique<ParameterInfo[]>(2048);
    infos[7].setValueList("a|b|");
    infos[5].flags |= 0x01;
    // Leftover text on a parameter that the new descriptors leave empty. Its disappearance below
    // shows that the slot's old descriptors are cleared even when there is no program.
    editor->getSlotState(makeDID(2, 0, 0))->parameterInfos[3].setValueList("old|list");

    // No program: the slot's descriptors are cleared and the menu keeps waiting.
    push(makeDID(2, 0, 153), infos.get(), "");
    EXPECT_EQ(editor->getSlotState(makeDID(2, 0, 0))->parameterInfos[3].valueList, nullptr);
    EXPECT_EQ(menu->getNbEntries(), 0);
    EXPECT_EQ(editor->pendingValueNameMenus.size(), 1u);

    // Gives slot 0 a program. The same descriptors pushed again now fill the waiting menu.
    push(makeDID(2, 0, 146), "prog.sfz", "-1");
    push(makeDID(2, 0, 153), infos.get(), "");
    // The trailing separator of "a|b|" counts, so the list splits into "a", "b" and an empty third
    // title.
    ASSERT_EQ(menu->getNbEntries(), 3);
    auto title = [&](int i) {
        const char* t = menu->getEntry(i)->getTitle();
        return std::string(t ? t : "");
    };
    EXPECT_EQ(title(0), "a");
    EXPECT_EQ(title(1), "b");
    EXPECT_EQ(title(2), "");
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(menu->valueForIndex(float(k)), float(k));
    EXPECT_TRUE(editor->pendingValueNameMenus.empty());
    EXPECT_STREQ(editor->getSlotState(makeDID(2, 0, 0))->parameterInfos[7].valueList, "a|b|");
    EXPECT_TRUE(bed.control(makeDID(0, kActiveSlot, 5))->isLearnable());
    EXPECT_FALSE(bed.control(makeDID(0, kActiveSlot, 7))->isLearnable());

    // A second update leaves the menu as it is.
    infos[7].setValueList("x|y");
    push(makeDID(2, 0, 153), infos.get(), "");
    // "x|y" would make two entries. The menu left the pending table when it was first filled, so
    // it keeps its three.
    EXPECT_EQ(menu->getNbEntries(), 3);
}

// A live modulation block: indices, values by index and their count behind the header.
struct ModulationBlock {
    std::vector<std::pair<uint16_t, float>> entries;
    uint32_t count = 0;
    // The whole block is 32 bytes of header, 2048 two-byte indices, 2048 four-byte floats and a
    // four-byte count: 32 + 4096 + 8192 + 4 = 12324.
    int32_t size = 12324;
    // 12497 is 30D1 in hexadecimal, the same number as the third field of the key the tests use.
    int32_t type = 12497;
};

void fill(tessiv::Vexa::CustomData* block, const ModulationBlock& m)
{
    auto* bytes = reinterpret_cast<uint8_t*>(block);
    // Clears everything behind the 32-byte header: 4096 + 8192 + 4 = 12292 bytes. Index places
    // without an entry therefore read as parameter 0.
    std::memset(bytes + 32, 0, 12292);
    // Marks a parameter as having no value. It is 2 to the power 23, which a float holds exactly,
    // so it can be compared for equality. All 2048 places get it first, and the entries then
    // overwrite theirs.
    float none = 8388608.0f;
    for (int i = 0; i < 2048; ++i)
        std::memcpy(bytes + 4128 + 4 * i, &none, 4);
    for (size_t i = 0; i < m.entries.size(); ++i) {
        // The index goes to place i of the list, but its value goes to the place the index itself
        // names. Entry 0 with index 5 is written at 32, and its value at 4128 + 4 * 5 = 4148.
        std::memcpy(bytes + 32 + 2 * i, &m.entries[i].first, 2);
        // Index 3000 would put its value at 4128 + 12000 = 16128, past the end of the block. The
        // index is still listed, so the editor has to skip it by itself.
        if (m.entries[i].first < 2048)
            std::memcpy(bytes + 4128 + 4 * size_t(m.entries[i].first), &m.entries[i].second, 4);
    }
    // The count is taken from the case and not from the number of entries, so a case can claim 0
    // or 5000 whatever it lists.
    std::memcpy(bytes + 12320, &m.count, 4);
    block->size = m.size;
    block->type = m.type;
}

TEST_F(EngineData, LiveModulationShowsTheValuesOfTheBlock)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        ModulationBlock block;
        std::vector<float> shown; // parameters 5, 7, 9; NAN: not shown
        int stateDirty;
    } cases[] = {
        {"three entries, one without value", {{{5, 0.5f}, {7, 8388608.0f}, {9, 0.25f}}, 3}, {0.5f, NAN, 0.25f}, 1},
        {"count 0", {{{5, 0.5f}}, 0}, {NAN, NAN, NAN}, 0},
        {"count beyond the 2048 entries, an index beyond them, NaN and infinity",
         {{{3000, 1.0f}, {7, nan}, {9, inf}, {5, 0.75f}}, 5000},
         {0.75f, NAN, NAN},
         1},
        {"a block too short for its count", {{{5, 0.5f}}, 1, 12000}, {NAN, NAN, NAN}, 0},
        {"another type", {{{5, 0.5f}}, 1, 12324, 12498}, {NAN, NAN, NAN}, 0},
    };
    const std::string key = "mod|0|30D1|00";
    for (const auto& c : cases) {
        // The display state outlives a case, so it is reset here. Otherwise a rejected block would
        // seem to show what the case before it left.
        for (uint16_t p : {5, 7, 9})
            bed.control(makeDID(0, kActiveSlot, p))->setModValueShown(false);
        bed.engine.commands.clear();
        fill(bed.engine.block(key), c.block);
        bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, key, 2);
        editor->idle();
        const uint16_t parameters[] = {5, 7, 9};
        for (int i = 0; i < 3; ++i) {
            CControl* control = bed.control(makeDID(0, kActiveSlot, parameters[i]));
            // NaN marks "not shown" in the table and equals nothing, itself included, so the test
            // has to ask isnan instead of comparing.
            EXPECT_EQ(control->isModValueShown(), !std::isnan(c.shown[i])) << c.what << " " << parameters[i];
            if (!std::isnan(c.shown[i])) {
                EXPECT_EQ(control->getModValue(), c.shown[i]) << c.what;
            }
        }
        int dirty = 0;
        for (const auto& command : bed.engine.commands)
            dirty += command.text == "stateDirty";
        EXPECT_EQ(dirty, c.stateDirty) << c.what;
    }
    // A load (kind 1) hides every modulation display.
    fill(bed.engine.block(key), {{{5, 0.5f}}, 1});
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, key, 2);
    // Both messages wait for the same idle and are handled in the order they were queued. The
    // values are shown first and then hidden, which is what the check after it sees.
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, key, 1);
    editor->idle();
    EXPECT_FALSE(bed.control(makeDID(0, kActiveSlot, 5))->isModValueShown());
    // Another slot's block reaches nobody.
    bed.engine.queueCustomData(makeDID(2, 1, 152), nullptr, key, 2);
    editor->idle();
    EXPECT_FALSE(bed.control(makeDID(0, kActiveSlot, 5))->isModValueShown());
}

TEST_F(EngineData, SetValueMessageNamesTheActiveSlotOfItsKind)
{
    // The two kinds of slot get different numbers, 1 for effects and 3 for instruments, so a
    // mix-up would show in the DIDs below.
    editor->setSlotActiveMain(makeDID(5, 1, 4), true);
    editor->setSlotActiveMain(makeDID(2, 3, 148), true);
    const struct {
        DID sent, heard;
    } cases[] = {{makeDID(3, kActiveSlot, 4), makeDID(3, 1, 4)},
                 {makeDID(0, kActiveSlot, 4), makeDID(0, 3, 4)},
                 {makeDID(7, kActiveSlot, 4), makeDID(7, kActiveSlot, 4)},
                 {makeDID(3, 0, 4), makeDID(3, 0, 4)}};
    for (const auto& c : cases) {
        bed.engine.values.clear();
        EXPECT_EQ(editor->onControlMessage(nullptr, XMLGUIEditor::kSetValueMessage, &c.sent, 0.25f), 0);
        ASSERT_EQ(bed.engine.values.size(), 1u);
        EXPECT_EQ(bed.engine.values[0].first, c.heard);
        EXPECT_EQ(bed.engine.values[0].second, 0.25f);
    }
    bed.engine.values.clear();
    const DID did = makeDID(3, 0, 4);
    // Any message other than kSetValueMessage, here 1, must send nothing to the engine even with a
    // valid DID.
    editor->onControlMessage(nullptr, 1, &did, 0.25f);
    EXPECT_TRUE(bed.engine.values.empty());
}

TEST_F(EngineData, SlotSelectBindingsSendNoEditGestures)
{
    for (DID did : {makeDID(2, kActiveSlot, 148), makeDID(0, kActiveSlot, 5)}) {
        bed.engine.gestures.clear();
        CControl* control = bed.control(did);
        ASSERT_NE(control, nullptr);
        control->beginEdit();
        control->endEdit();
        // Zero stands for "no gesture expected". That works because makeDID(0, 0, 5), the other
        // outcome, is not zero; its active slot has been resolved to slot 0.
        const DID heard = didCategory(did) == 2 ? 0 : makeDID(0, 0, 5);
        if (heard) {
            EXPECT_EQ(bed.engine.gestures, (std::vector<std::string>{"begin " + std::to_string(heard),
                                                                     "end " + std::to_string(heard)}));
        } else {
            EXPECT_TRUE(bed.engine.gestures.empty());
        }
    }
}

struct SlotProbe : tessiv::Vexa::SlotListener {
    // Keeps the pointer as it comes, null included, since a change of a slot that does not exist
    // is reported with a null state.
    void slotChanged(EditorSlotState* state) override { states.push_back(state); }
    std::vector<EditorSlotState*> states;
};

TEST_F(EngineData, ActiveEffectSlotTellsEffectSlotListenersAndLightsItsIndicator)
{
    SlotProbe instrument, effect;
    CFrame* owner = editor->getEditorFrame();
    editor->addSlotListener(makeDID(0, 0, 0), owner, &instrument);
    editor->addSlotListener(makeDID(5, 0, 0), owner, &effect);
    // The same probe is registered for categories 5 and 7, and yet one change of the effect slot
    // must reach it once.
    editor->addSlotListener(makeDID(7, 0, 0), owner, &effect);
    editor->setSlotActiveMain(makeDID(5, 1, 4), false); // not the active one, not forced
    EXPECT_EQ(editor->getActiveEffectSlot(), 0);
    EXPECT_TRUE(effect.states.empty());
    editor->setSlotActiveMain(makeDID(5, 1, 4), true);
    EXPECT_EQ(editor->getActiveEffectSlot(), 1);
    ASSERT_EQ(effect.states.size(), 1u);
    EXPECT_EQ(effect.states[0], editor->getSlotState(makeDID(5, 1, 0)));
    EXPECT_TRUE(instrument.states.empty());
    // A category-3 change reaches nobody; a slot beyond the count gives no state.
    editor->onSlotChanged(makeDID(3, 1, 0));
    EXPECT_EQ(effect.states.size(), 1u);
    // The instrument listener was registered with category 0 and is told about a category 2
    // change. Slot 9 does not exist, so it is called with null and listeners must allow for that.
    editor->onSlotChanged(makeDID(2, 9, 0));
    ASSERT_EQ(instrument.states.size(), 1u);
    EXPECT_EQ(instrument.states[0], nullptr);
}

TEST_F(EngineData, ProductGuiWithoutImageOpensOnItsBackgroundColour)
{
    const CColor c = editor->getEditorFrame()->getBackgroundColor();
    EXPECT_EQ(c, (CColor{51, 102, 153, 255}));
    // Without "backgroundColor" too: opaque black.
    EditorTestBed plain;
    plain.write("gui.xml", "<GUI w=\"100\" h=\"100\"/>");
    XMLGUIEditor* bare = plain.openProduct("gui.xml");
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->getEditorFrame()->getBackgroundColor(), (CColor{0, 0, 0, 255}));
    // The generic editor still needs its image.
    EditorTestBed generic;
    generic.write("gui.xml", "<GUI w=\"100\" h=\"100\" backgroundColor=\"#336699FF\"/>");
    EXPECT_NE(generic.openGeneric("gui.xml", false), nullptr);
}

TEST_F(EngineData, SectionCountsAndLogicLevelsNeedTheirSlot)
{
    // Logic levels need a slot; category 9 texts go to {9, 0, index}.
    push(makeDID(2, 0, 156), "ON", "");
    EXPECT_EQ(editor->getSlotState(makeDID(2, 0, 0))->logicLevelTexts[1], "ON");
    push(makeDID(2, 7, 156), "X", ""); // no such slot: ignored
    // For section data the extra pointer carries an int32_t count and not text as in the other
    // messages.
    int32_t counts = 40;
    std::vector<float> sections(40, 3.0f);
    push(makeDID(1, 0, 0), sections.data(), &counts);
    // Bound by reference, so the last check sees the slot's array as it is after the second push
    // and not a copy from before it.
    const auto& cached = editor->getSlotState(makeDID(1, 0, 0))->sfzSectionCounts;
    EXPECT_EQ(cached[15], 3.0f);
    counts = -5;
    sections.assign(40, 4.0f);
    push(makeDID(1, 0, 0), sections.data(), &counts);
    // A negative count drops the message: the old 3 is still there and the new 4 was not stored.
    EXPECT_EQ(cached[0], 3.0f);
}

} // namespace

namespace {

// The parent takes ownership of the tab view, so the returned pointer is good only as long as the
// frame is. All three tabs exist before the view is added, which makes index 2 a valid choice.
CTabView* addTabs(CViewContainer* parent, CFrame* frame)
{
    auto* tabs = new CTabView(CRect(0, 100, 200, 200), frame, CRect(0, 0, 40, 40));
    for (int i = 0; i < 3; ++i)
        tabs->addTab(new CView(CRect(0, 20, 200, 100)), "t");
    parent->addView(tabs);
    return tabs;
}

TEST_F(EngineData, SelectTabSwitchesTheFirstTabViewOfTheFrameOnly)
{
    CFrame* frame = editor->getEditorFrame();
    auto* inner = new CViewContainer(CRect(0, 0, 300, 200));
    // This container is added before the other two tab views, so a search that went into
    // containers would find the deep one first. Its tab staying at 0 shows that only direct
    // children of the frame are considered.
    frame->addView(inner);
    CTabView* deep = addTabs(inner, frame);
    CTabView* first = addTabs(frame, frame);
    CTabView* second = addTabs(frame, frame);
    editor->selectTab(2);
    EXPECT_EQ(first->getCurrentTab(), 2);
    EXPECT_EQ(second->getCurrentTab(), 0);
    EXPECT_EQ(deep->getCurrentTab(), 0);
}

TEST(EngineTexts, VersionAndTuningTextsReachTheirLabels)
{
    EditorTestBed bed;
    bed.write("gui.xml", R"(<GUI w="300" h="200">
  <Label param="DID_VERSION" x="0" y="0" w="80" h="16"/>
  <Label param="DID_SCALANAME" x="0" y="20" w="80" h="16"/>
  <Label param="DID_LOGIC_LEVEL1" x="0" y="40" w="80" h="16"/>
</GUI>
)");
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 2);
    ASSERT_NE(editor, nullptr);
    // Casts without a check, so each DID passed in must belong to a Label of the GUI above.
    auto shown = [&](DID did) { return static_cast<CTextLabel2*>(bed.control(did))->text(); };
    // Calls the handler directly, without the queue, so the labels can be checked with no idle in
    // between.
    editor->onEngineData(makeDID(9, kActiveSlot, 2), "1.234", "");
    // The message carries a full path and the label shows its last part only.
    editor->onEngineData(makeDID(9, kActiveSlot, 1), "/tunings/just.scl", "");
    // Sent for slot 0 but shown by a label bound to the active slot, because slot 0 is active. The
    // same message for slot 1 leaves the label alone.
    editor->onEngineData(makeDID(2, 0, 156), "ON", "");
    EXPECT_EQ(shown(makeDID(9, kActiveSlot, 2)), "1.234");
    EXPECT_EQ(shown(makeDID(9, kActiveSlot, 1)), "just.scl");
    EXPECT_EQ(shown(makeDID(2, kActiveSlot, 156)), "ON");
    // Another slot's logic level is kept for that slot, not shown.
    editor->onEngineData(makeDID(2, 1, 156), "OFF", "");
    EXPECT_EQ(shown(makeDID(2, kActiveSlot, 156)), "ON");
    EXPECT_EQ(editor->getSlotState(makeDID(2, 1, 0))->logicLevelTexts[1], "OFF");
    editor->setControlLabelText(2, "9.9");
    EXPECT_EQ(shown(makeDID(9, kActiveSlot, 2)), "9.9");
    // An empty text does not blank the label; it keeps the last one.
    editor->setControlLabelText(2, "");
    EXPECT_EQ(shown(makeDID(9, kActiveSlot, 2)), "9.9");
}

TEST_F(EngineData, DroppedTextIsLoggedOnly)
{
    tessiv::test::LogCapture log;
    // Drops what opening the editor sent, so that the emptiness check below speaks of the drop
    // alone.
    bed.engine.commands.clear();
    editor->onTextDropped("hello", 12, 34, 0);
    EXPECT_EQ(log.count("droppedText hello,12,34"), 1);
    EXPECT_TRUE(bed.engine.commands.empty());
}

} // namespace

namespace {

TEST(EngineDataKnobs, AnotherParametersLiveValueFeedsAKV03KnobsModulation)
{
    EditorTestBed bed;
    bed.write("gui.xml", R"(<GUI w="300" h="200" backgroundColor="#336699FF" modulatedParamSource="mod|0|30D1|00">
  <KV03Knob param="5" x="0" y="0" w="40" h="40" mod_param="9" mod_paramvmin="0" mod_paramvmax="127"/>
</GUI>
)");
    ASSERT_NE(bed.openProduct("gui.xml", 4, 2, kProbed), nullptr);
    auto* knob = dynamic_cast<KV03Knob*>(bed.control(makeDID(0, kActiveSlot, 5)));
    ASSERT_NE(knob, nullptr);
    const std::string key = "mod|0|30D1|00";
    // Parameter 9 alone gets a value and the knob's own parameter 5 has none, so what the knob
    // shows can come only through mod_param.
    fill(bed.engine.block(key), {{{9, 63.5f}}, 1});
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, key, 2);
    bed.editor->idle();
    EXPECT_TRUE(knob->isModValueShown());
    EXPECT_EQ(knob->getModValue(), 63.5f) << "kept on the parameter's own range";
    // The range from mod_paramvmin to mod_paramvmax maps the value: (63.5 - 0) / (127 - 0) = 0.5.
    EXPECT_NEAR(knob->mappedModValue(), 0.5, 1e-6) << "drawn on the knob's";
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, key, 1);
    bed.editor->idle();
    EXPECT_FALSE(knob->isModValueShown()) << "a load hides it";
}

} // namespace
