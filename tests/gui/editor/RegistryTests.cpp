// The product editor's slot records and registrations: which record a data id
// addresses, slot counts and texts, registration by container with an index offset,
// unregistering one container, custom-data clients and the preset-menu record.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "CViewContainer.h"
#include "XMLPresetMenu.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

using tessiv::test::EditorTestBed;

namespace {

// Checks how the editor maps data ids to slot records, how registrations are tied to containers,
// and how preset-menu entries pass through XML. Most tests write a GUI file into a test bed, open
// a product on it and drive the editor through the bed's engine. In the Registry fixture,
// registerAll() fills the tables for one container, pushAll() sends a round of events, and
// counters in Listener and Client tell who heard them. Queued engine items are handed over by
// idle(), whereas slot activation is called on the editor directly. describeRegistry() gives the
// tables as text, so contents can be compared before and after a change.
constexpr char kGui[] = R"(<GUI w="300" h="200" backgroundColor="#000000FF">
  <NumericTextBox param="5" x="0" y="0" w="50" h="16"/>
</GUI>
)";

TEST(SlotRecords, DataIdsAddressTheirSlotsRecord)
{
    EditorTestBed bed;
    bed.write("gui.xml", kGui);
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 4, 2);
    ASSERT_NE(editor, nullptr);
    // With four instrument and two effect slots, effect slot 1 and instrument slot 3 become
    // active. The two differ so that a kActiveSlot lookup which mixed up the kinds would return
    // the wrong record.
    editor->setSlotActiveMain(makeDID(5, 1, 4), true);
    editor->setSlotActiveMain(makeDID(2, 3, 148), true);
    // The first part of an id picks the kind: 3 and 5 find effect records, 0, 1, 2 and 9
    // instrument records, 6 none. kActiveSlot stands for the active slot of that kind. A slot
    // number equal to the count is already out of range: effect slot 2 of two, instrument slot 4
    // of four.
    const struct {
        DID did;
        bool effect;
        int slot; // -1: no record
    } cases[] = {
        {makeDID(3, 2, 0), true, -1},         {makeDID(3, kActiveSlot, 0), true, 1}, {makeDID(5, 0, 0), true, 0},
        {makeDID(0, 3, 0), false, 3},         {makeDID(9, kActiveSlot, 0), false, 3}, {makeDID(2, 4, 0), false, -1},
        {makeDID(6, 0, 0), false, -1},        {makeDID(1, kActiveSlot, 0), false, 3},
    };
    for (const auto& c : cases) {
        DID resolved = 0;
        EditorSlotState* state = editor->getSlotState(c.did, &resolved);
        if (c.slot < 0) {
            EXPECT_EQ(state, nullptr) << std::hex << c.did;
            continue;
        }
        // Addressing the slot by its plain number must give the very same record, not an equal
        // copy. For makeDID(9, kActiveSlot, 0) the counterpart is makeDID(2, 3, 0).
        const DID other = makeDID(c.effect ? 5 : 2, uint16_t(c.slot), 0);
        EXPECT_EQ(state, editor->getSlotState(other)) << std::hex << c.did;
        EXPECT_EQ(didSlot(resolved), c.slot);
    }
    // Fresh records hold no program and default descriptors.
    for (DID did : {makeDID(2, 0, 0), makeDID(5, 1, 0)}) {
        const EditorSlotState* state = editor->getSlotState(did);
        ASSERT_NE(state, nullptr);
        EXPECT_EQ(state->programIndex, -1);
        EXPECT_EQ(state->bankId, -1);
        EXPECT_EQ(state->listKind, 1);
        EXPECT_TRUE(state->programPath.empty() && state->containerPaths.empty() && state->presetNames.empty());
        // The descriptor table has its full length before any program is loaded, so its last
        // index, 2047, can be read at once.
        EXPECT_EQ(state->parameterInfos.size(), 2048u);
        EXPECT_EQ(state->parameterInfos[2047].tag, ParameterInfo::kTag);
        EXPECT_EQ(state->parameterInfos[2047].maxValue, 1.0f);
    }
}

TEST(SlotRecords, SlotCountsAndSlotTexts)
{
    EditorTestBed bed;
    bed.write("gui.xml", kGui);
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 16, 4);
    ASSERT_NE(editor, nullptr);
    // Bit 1 counts the instrument slots and bit 2 the effect slots; together they add up, 16 + 4 =
    // 20. The higher bits count nothing, so 0xFC gives 0.
    for (auto [flags, count] : {std::pair<uint32_t, uint32_t>{3, 20}, {2, 4}, {1, 16}, {0, 0}, {0xFC, 0}})
        EXPECT_EQ(editor->getSlotCount(flags), count) << flags;

    editor->getSlotState(makeDID(2, 1, 0))->itemTexts[4] = "four";
    // An id without a record yields "missing" plus the key, negative keys included. A record that
    // lacks the key leaves the caller's text alone, and only a stored text replaces it. Instrument
    // slot 16 and effect slot 4 are one past the end and therefore count as missing.
    const struct {
        DID did;
        int key;
        const char* expected;
    } cases[] = {{makeDID(6, 0, 0), 3, "missing3"},  {makeDID(2, 0, 0), 3, "given"},
                 {makeDID(2, 1, 0), 4, "four"},      {makeDID(0, 16, 0), -2, "missing-2"},
                 {makeDID(5, 4, 0), 1, "missing1"}, {makeDID(3, 3, 0), 1, "given"}};
    for (const auto& c : cases) {
        // Set anew for each case, because "given" must survive where the record has no text for
        // the key.
        std::string text = "given";
        editor->getSlotItemText(c.did, c.key, text);
        EXPECT_EQ(text, c.expected) << std::hex << c.did;
    }
    // Without a readable product description: 16 instrument slots, no effect slot.
    EditorTestBed broken;
    broken.write("Product.xml", "<GUI w=\"10\" h=\"10\"/>");
    // No open() follows: the slot counts and records are there from construction on.
    XMLGUIEditor lone(broken.folder() + "Product.xml", &broken.cell, 0, 1.0);
    EXPECT_EQ(lone.getSlotCount(3), 16u);
    EXPECT_NE(lone.getSlotState(makeDID(2, 15, 0)), nullptr);
    EXPECT_EQ(lone.getSlotState(makeDID(5, 0, 0)), nullptr);
}

// The empty draw() is enough here, since the tests look only at a control's tag and registration.
struct Plain : CControl {
    using CControl::CControl;
    void draw(CDrawContext*) override {}
};

struct Client : tessiv::Vexa::CustomDataClient {
    void onCustomData(const tessiv::Vexa::CustomDataKey&, uint32_t, int32_t) override { ++calls; }
    int calls = 0;
};

// One object takes all three kinds of notice. Instrument and effect slot changes share the counter
// slots, so a full round of pushAll() adds 2 to it.
struct Listener : tessiv::Vexa::SlotListener, tessiv::Vexa::KeysListener, tessiv::Vexa::OutputCountListener {
    void slotChanged(EditorSlotState*) override { ++slots; }
    void keysChanged(const void*) override { ++keys; }
    void outputCountChanged(uint64_t count) override { outputs = count; }
    int slots = 0, keys = 0;
    // Holds the last count received, not the number of calls, so a repeated push of the same count
    // leaves no trace in it.
    uint64_t outputs = 0;
};

// Two containers, each with a control and every kind of registration.
class Registry : public ::testing::Test {
protected:
    void SetUp() override
    {
        bed.write("gui.xml", kGui);
        editor = bed.openProduct("gui.xml", 2, 1);
        ASSERT_NE(editor, nullptr);
        // Added in order after the file's own view, the containers show up in the registry text as
        // owner=/1 and owner=/2.
        for (CViewContainer*& c : containers) {
            c = new CViewContainer(CRect(0, 100, 100, 200));
            editor->getEditorFrame()->addView(c);
        }
    }
    // Only the control's index differs between the two containers. The listeners and the client
    // use the same ids and key for both, so an unregistration that went by id or key instead of by
    // container would also remove the other one's entries.
    void registerAll(int i, uint16_t index)
    {
        CViewContainer* c = containers[i];
        auto* control = new Plain(CRect(0, 0, 10, 10), editor, int64_t(makeDID(0, kActiveSlot, index)));
        c->addView(control);
        editor->registerControlsWithOffset(c, 0);
        editor->addSlotListener(makeDID(2, 0, 0), c, &listeners[i]);
        editor->addSlotListener(makeDID(5, 0, 0), c, &listeners[i]);
        editor->addKeysListener(makeDID(2, kActiveSlot, 0), c, &listeners[i]);
        editor->addOutputCountListener(c, &listeners[i]);
        editor->addCustomDataClient(makeDID(2, kActiveSlot, 0), c, "wave|0|7E87|00", &clients[i]);
    }
    void pushAll()
    {
        static const char keys[] = "keys";
        bed.engine.queueEngineData(makeDID(2, 0, 145), keys, "");
        // The output count is taken from the text: "(0,6)" arrives at the listeners as 6.
        bed.engine.queueEngineData(makeDID(9, kActiveSlot, 3), "(0,6)", "");
        bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, "wave|0|7E87|00", 2);
        editor->idle();
        // Activation notifies even if the slot is active already. The second round of a test
        // relies on this, as it activates the same slots 0 again.
        editor->setSlotActiveMain(makeDID(2, 0, 148), true);
        editor->setSlotActiveMain(makeDID(5, 0, 4), true);
    }
    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    CViewContainer* containers[2] = {};
    Listener listeners[2];
    Client clients[2];
};

TEST_F(Registry, UnregisteringAContainerLeavesTheOthersRegistrations)
{
    registerAll(0, 40);
    registerAll(1, 41);
    const std::string both = editor->describeRegistry();
    // The four numbers are the parts of the id in makeDID() order. The slot is listed as 65535,
    // which is kActiveSlot as registered, not the slot it currently stands for.
    EXPECT_NE(both.find("controls did=0,65535,40,0 count=1"), std::string::npos) << both;
    // Both containers' clients sit under one key, hence a count of 2 that must fall to 1, not
    // vanish, when one container leaves.
    EXPECT_NE(both.find("custom-data-client key=wave|0|7E87|00 count=2"), std::string::npos) << both;
    EXPECT_NE(both.find("keys-listener slot=65535 owner=/1"), std::string::npos) << both;
    pushAll();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(listeners[i].slots, 2);
        EXPECT_EQ(listeners[i].keys, 1);
        EXPECT_EQ(listeners[i].outputs, 6u);
        EXPECT_EQ(clients[i].calls, 1);
    }

    editor->unregisterContainer(containers[0]);
    const std::string left = editor->describeRegistry();
    // The line break belongs to the search text, so that only the owner /1 itself matches and not
    // a longer path starting with it.
    EXPECT_EQ(left.find("owner=/1\n"), std::string::npos) << left;
    EXPECT_EQ(left.find("did=0,65535,40,"), std::string::npos) << left;
    for (const char* line : {"controls did=0,65535,41,0 count=1", "instrument-slot-listener owner=/2",
                             "effect-slot-listener owner=/2", "keys-listener slot=65535 owner=/2",
                             "output-count-listener owner=/2", "custom-data-client key=wave|0|7E87|00 count=1",
                             "custom-data-owner owner=/2"})
        EXPECT_NE(left.find(line), std::string::npos) << line << "\n" << left;
    // The first container's views may go now: none of its registrations is used again.
    editor->clearGUIContainer(containers[0]);
    pushAll();
    EXPECT_EQ(listeners[0].slots, 2);
    EXPECT_EQ(listeners[0].keys, 1);
    EXPECT_EQ(clients[0].calls, 1);
    // Two more slot notices than after the first round, while the unregistered container's
    // listener stays at 2.
    EXPECT_EQ(listeners[1].slots, 4);
    EXPECT_EQ(listeners[1].keys, 2);
    EXPECT_EQ(clients[1].calls, 2);
    // Unregistering again, or a container that registered nothing, changes nothing.
    editor->unregisterContainer(containers[0]);
    editor->unregisterContainer(nullptr);
    EXPECT_EQ(editor->describeRegistry(), left);
}

TEST_F(Registry, OwnerlessClientsAndClientsWithoutABlock)
{
    Client ownerless;
    // With no container as owner, this client is untouched by the unregisterContainer() calls
    // below and must still be told of changes.
    editor->addCustomDataClient(makeDID(2, kActiveSlot, 0), nullptr, "wave|0|7E87|00", &ownerless);
    // A key the engine cannot name, or no engine: nothing registered.
    Client refused;
    editor->addCustomDataClient(makeDID(2, kActiveSlot, 0), containers[0], "bad key|x", &refused);
    // The editor was given the address of this cell, so clearing it takes the engine away from the
    // open editor. It is set back before anything is delivered.
    bed.cell = nullptr;
    editor->addCustomDataClient(makeDID(2, kActiveSlot, 0), containers[0], "wave|0|7E87|00", &refused);
    bed.cell = &bed.engine;
    editor->unregisterContainer(containers[0]);
    editor->unregisterContainer(containers[1]);
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, "wave|0|7E87|00", 2);
    // The second argument names the client that made the change. The item before this one has no
    // sender and reaches ownerless; this one is its own and is skipped, which leaves one call.
    bed.engine.queueCustomData(makeDID(2, 0, 152), &ownerless, "wave|0|7E87|00", 2);
    editor->idle();
    EXPECT_EQ(ownerless.calls, 1); // not told of its own change
    EXPECT_EQ(refused.calls, 0);
}

TEST(SlotRecords, ReopeningRegistersAnew)
{
    EditorTestBed bed;
    bed.write("gui.xml", R"(<GUI w="100" h="100" modulatedParamSource="mod|0|30D1|00">
  <NumericTextBox param="5" x="0" y="0" w="50" h="16"/>
</GUI>
)");
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 2, 1);
    ASSERT_NE(editor, nullptr);
    Listener stale;
    // The frame itself serves as the owning container, so these entries have to go when the editor
    // closes.
    editor->addKeysListener(makeDID(2, kActiveSlot, 0), editor->getEditorFrame(), &stale);
    editor->addSlotListener(makeDID(2, 0, 0), editor->getEditorFrame(), &stale);
    const std::string first = editor->describeRegistry();
    EXPECT_NE(first.find("custom-data-client key=mod|0|30D1|00 count=1"), std::string::npos) << first;
    editor->close();
    EXPECT_EQ(editor->describeRegistry(), "");
    uint64_t window = 0;
    int32_t top = 0;
    ASSERT_TRUE(editor->open(&window, &top, true, 0));
    // The expected text keeps what came before the first stale listener, then adds the client line
    // that the GUI's modulatedParamSource creates again. The listeners added by hand must not
    // return.
    EXPECT_EQ(editor->describeRegistry(), first.substr(0, first.find("instrument-slot-listener")) +
                                              "custom-data-client key=mod|0|30D1|00 count=1\n");
    static const char keys[] = "k";
    editor->onEngineData(makeDID(2, 0, 145), keys, "");
    editor->setSlotActiveMain(makeDID(2, 1, 148), true);
    EXPECT_EQ(stale.keys + stale.slots, 0);
}

TEST_F(Registry, OffsetRaisesTheIndexModulo65536)
{
    // Only the index part moves, and it wraps without carrying into its neighbours: 65535 + 10 =
    // 65545, which becomes 9, with slot and last part unchanged. An offset of 65536 is a full turn
    // and leaves 7 as it was.
    const struct {
        DID tag;
        uint32_t offset;
        DID moved;
    } cases[] = {{makeDID(0, kActiveSlot, 65535, 3), 10, makeDID(0, kActiveSlot, 9, 3)},
                 {makeDID(2, 1, 100), 28, makeDID(2, 1, 128)},
                 {makeDID(3, 0, 7), 65536, makeDID(3, 0, 7)}};
    for (const auto& c : cases) {
        auto* inner = new CViewContainer(CRect(0, 0, 50, 50));
        containers[0]->addView(inner);
        auto* control = new Plain(CRect(0, 0, 10, 10), editor, int64_t(c.tag));
        inner->addView(control);
        // The control sits one level down, in inner, so the offset has to reach nested containers
        // as well.
        editor->registerControlsWithOffset(containers[0], c.offset);
        EXPECT_EQ(DID(control->getTag()), c.moved);
        EXPECT_EQ(bed.control(c.moved), control);
        // Must come before removeAll(), which discards the views; otherwise the registry would
        // keep a pointer to a control that is gone. Emptying the container also keeps the next
        // offset from moving this control again.
        editor->unregisterContainer(inner);
        containers[0]->removeAll(true);
    }
}

TEST(PresetMenuRecord, WritesItsSlotByKind)
{
    // Only the slot number is stored, under a name chosen by kind, so the index is lost. Reading
    // supplies a fixed one: makeDID(2, 3, 0) returns with index 149, and an effect id with index
    // 1. Kind 9 writes no slot and reads back as 0.
    const struct {
        DID id;
        const char* slotAttribute;
        DID readBack;
    } cases[] = {{makeDID(2, 3, 0), "islot", makeDID(2, 3, 149)},
                 {makeDID(5, 3, 1), "eslot", makeDID(5, 3, 1)},
                 {makeDID(9, 3, 0), nullptr, 0}};
    for (const auto& c : cases) {
        TiXmlElement parent("GUI");
        XMLPresetMenu entry("fx", "Hall", "", c.id);
        EXPECT_TRUE(entry.write(&parent));
        const TiXmlElement* written = parent.FirstChildElement("PresetMenu");
        ASSERT_NE(written, nullptr);
        for (const char* name : {"islot", "eslot"})
            EXPECT_EQ(written->Attribute(name) != nullptr, c.slotAttribute && std::string(name) == c.slotAttribute);
        if (c.slotAttribute) {
            EXPECT_STREQ(written->Attribute(c.slotAttribute), "3");
        }
        EXPECT_STREQ(written->Attribute("path"), "");
        XMLPresetMenu back;
        EXPECT_TRUE(back.read(written));
        EXPECT_EQ(back.target, "fx");
        EXPECT_EQ(back.text, "Hall");
        EXPECT_EQ(back.path, "");
        EXPECT_EQ(back.presetNameId, c.readBack);
    }
}

TEST(PresetMenuRecord, ReadsSlotsAsTheStateWroteThem)
{
    // An entry with an empty or absent text or target stays wholly blank, its slot included.
    // Otherwise the number is cut to 16 bits: 70000 - 65536 = 4464, and -1 becomes 0xFFFF. Text
    // without a number gives 0xFFFF for islot but 0 for eslot. If both are present eslot wins, and
    // empty values count as absent.
    const struct {
        const char* attributes;
        DID id;
        const char* target;
        const char* path;
    } cases[] = {
        {R"(target="fx" text="Hall" path="p")", 0, "fx", "p"},
        {R"(target="fx" text="" islot="2")", 0, "", ""},
        {R"(text="Hall" islot="2")", 0, "", ""},
        {R"(target="fx" text="Hall" islot="x")", makeDID(2, 0xFFFF, 149), "fx", ""},
        {R"(target="fx" text="Hall" eslot="x")", makeDID(5, 0, 1), "fx", ""},
        {R"(target="fx" text="Hall" islot="-1")", makeDID(2, 0xFFFF, 149), "fx", ""},
        {R"(target="fx" text="Hall" islot="70000")", makeDID(2, 4464, 149), "fx", ""},
        {R"(target="fx" text="Hall" islot=" 3abc")", makeDID(2, 3, 149), "fx", ""},
        {R"(target="fx" text="Hall" islot="1" eslot="2")", makeDID(5, 2, 1), "fx", ""},
        {R"(target="fx" text="Hall" islot="" eslot="")", 0, "fx", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.attributes);
        TiXmlDocument document;
        document.Parse((std::string("<PresetMenu ") + c.attributes + "/>").c_str());
        XMLPresetMenu record;
        // True even for the entries left blank, so a caller has to look at the fields to tell
        // whether an entry was usable.
        EXPECT_TRUE(record.read(document.RootElement()));
        EXPECT_EQ(record.presetNameId, c.id);
        EXPECT_EQ(record.target, c.target);
        EXPECT_EQ(record.path, c.path);
    }
}

} // namespace
