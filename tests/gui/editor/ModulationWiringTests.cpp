// The product editor's modulation wiring: the lists and handles that
// "modulationLinksDataSources" properties make (and keep for the controls built in
// between), destinations from the shown slot's descriptors, the handles' filters from
// its MIDI mode and data id 9/14, and the "modulationLinksViewMessage" command.
#include "EditorTestBed.h"

#include "CFrame.h"
#include "CTextLabel.h"
#include "COptionMenu2.h"
#include "KV01Knob.h"
#include "KV01ModulationLinksDataSourceDestinations.h"
#include "ModulationLinkList.h"
#include "ModulationLinksHandle.h"

#include <TVK/ParameterInfo.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <vector>

using tessiv::test::EditorTestBed;

namespace {

// The order of lines matters here. A knob takes the set that is current when it is built, so 774
// gets the first set and 775 the second, as do the source buttons after it. The prefix, layer and
// context menu properties come before both sets, so that both are made with them in force.
constexpr char kProperties[] = R"(
  <Property name="modulationDestinationsPrefixOrder" value="Mod ;Car "/>
  <Property name="modulationDestinationsPrefixTitles" value="Mod =Modulator;Car =Carrier"/>
  <Property name="modulationDestinationsPrefixCategories" value="1"/>
  <Property name="modulationLayersContents" value="A;Layer A;B;Layer B"/>
  <Property name="modulationLinksContextMenu" value="1"/>
  <Property name="modulationLinksDataSources" value="1"/>
  <KV01Knob param="774" x="10" y="10" w="40" h="40"/>
  <Property name="modulationLinksDataSources" value="1"/>
  <KV01Knob param="775" x="60" y="10" w="40" h="40"/>
  <KV01ModSourceTextButton param="5" x="110" y="10" w="40" h="20" codedName="CC1" text="CC1"/>
  <KV01ModSourceTextButton param="6" x="110" y="40" w="40" h="20" text="none"/>
  <NumericTextBox param="DID_SLOTMIDIMODE" x="0" y="100" w="50" h="16"/>
  <KV01TextButton x="200" y="10" w="40" h="20" text="+" command="modulationLinksViewMessage" data0="addLink"
                  data1="CC2"/>
)";

// Slot descriptors: 774 and 775 are destinations (their names differ per slot).
std::unique_ptr<ParameterInfo[]> descriptors(const char* prefix)
{
    // The array is indexed by parameter number, so it has to be longer than the highest number a
    // test fills in, which is 779. Entries not set here stay default constructed. Callers hold the
    // returned pointer until their test ends.
    auto infos = std::make_unique<ParameterInfo[]>(2048);
    const std::string level = std::string(prefix) + " Level", mult = std::string(prefix) + " Mult";
    // The upper limits matter to the tests on values: 774 is at its top at 63 and 775 at 15.
    infos[774] = ParameterInfo(level.c_str(), ParameterInfo::TypeFloat, 3, 0x0541, 0.0f, 63.0f, 39.0f);
    infos[774].index = 774;
    infos[775] = ParameterInfo(mult.c_str(), ParameterInfo::TypeFloat, 3, 0x0441, 0.0f, 15.0f, 1.0f);
    infos[775].index = 775;
    return infos;
}

// Goes from parameter to code and from code to display name. If the list has no code for the
// parameter the result is an empty string, so a comparison with an expected name fails with a
// readable message.
std::string codeName(const KV01ModulationLinksDataSourceDestinations& list, std::uint16_t parameter)
{
    std::int32_t code = 0;
    std::string name;
    if (list.getCodeForParameter(parameter, code))
        list.getCodeName(static_cast<std::uint32_t>(code), name);
    return name;
}

// What the links container is for the handle: the list of its inner view.
struct Host : ModulationLinksHost {
    // Not owned. It stays null until a test points it at a list of its own, and the handle reads
    // it through the getter below.
    ModulationLinkList* list = nullptr;
    ModulationLinkList* getModulationLinkList() override { return list; }
};

// Opens the editor on kProperties for each test and offers helpers that act as the engine or the
// mouse would. The helpers that queue engine data also call idle(), so their effect can be checked
// as soon as they return.
class ModulationWiring : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The description has to be written before openProduct, which loads it by name.
        bed.write("gui.xml", EditorTestBed::gui(kProperties));
        editor = bed.openProduct("gui.xml", 2);
        // A fatal failure in SetUp makes the framework skip the test body, so the tests use editor
        // without checking it again.
        ASSERT_NE(editor, nullptr);
    }
    // Slot s gets a program and its descriptors.
    void program(std::uint16_t slot, const ParameterInfo* infos)
    {
        // Both messages are queued first and taken in by the one idle() below. The raw descriptor
        // pointer is handed on, so the caller's array has to outlive this call.
        bed.engine.queueEngineData(makeDID(2, slot, 146), "prog.sfz", nullptr);
        bed.engine.queueEngineData(makeDID(2, slot, 153), infos, "");
        editor->idle();
    }
    // Clicks through the frame instead of calling the view, so the frame's own mouse dispatch is
    // covered too. The point is the middle of the view's rectangle: the knob at 10..50 is clicked
    // at (30, 30). This needs a view whose rectangle is in frame coordinates, and a child of a
    // nested container may not be.
    void rightClick(CView* view)
    {
        const CRect r = view->getViewSize();
        CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        editor->getEditorFrame()->onMouseDown(at, kRButton);
        editor->getEditorFrame()->onMouseUp(at, kRButton);
    }
    void midiMode(std::uint16_t slot, float mode)
    {
        // The block starts at data id 0, so entry 25 is data id 25, the id that the mode control
        // in the filter test is bound to. The other 143 settings are sent as zero along with it.
        std::vector<float> settings(144, 0.0f);
        settings[25] = mode;
        bed.engine.pendingBlocks.emplace_back(makeDID(2, slot, 0), settings);
        editor->idle();
    }
    // Borrowed pointers in the order the sets were made, so entry 0 belongs to the first property.
    // They hold until the editor closes and frees its sets.
    std::vector<ModulationLinksHandle*> handles() const
    {
        std::vector<ModulationLinksHandle*> out;
        for (const auto& set : editor->getModulationLinksSets().all())
            out.push_back(set->handle.get());
        return out;
    }

    // Declared before the editor pointer, which comes from the bed and is never deleted by the
    // fixture.
    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
};

} // namespace

TEST_F(ModulationWiring, EachPropertyMakesASetAndEarlierControlsKeepTheirs)
{
    // A reference and not a copy, so that the counts read after close() and after the reopening
    // are the live ones.
    const ModulationLinksDataSourceSets& sets = editor->getModulationLinksSets();
    ASSERT_EQ(sets.count(), 2u);
    ModulationLinksDataSources& first = *sets.all()[0];
    ModulationLinksDataSources* current = editor->getModulationLinksDataSources();
    // The current set is the one made last. The first stays in the list because controls built
    // earlier still point to it.
    ASSERT_EQ(current, sets.all()[1].get());
    // Controls are registered under kActiveSlot and not under a slot number, so these lookups do
    // not depend on which slot is shown.
    auto* early = dynamic_cast<KV01Knob*>(bed.control(makeDID(0, kActiveSlot, 774)));
    auto* late = dynamic_cast<KV01Knob*>(bed.control(makeDID(0, kActiveSlot, 775)));
    ASSERT_NE(early, nullptr);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(early->getDestinationsDataSource(), first.destinations.get());
    EXPECT_EQ(early->getLinksHandle(), first.handle.get());
    EXPECT_EQ(late->getSourcesDataSource(), current->sources.get());
    EXPECT_EQ(late->getLinksHandle(), current->handle.get());
    auto* named = dynamic_cast<KV01ModSourceTextButton*>(bed.control(makeDID(0, kActiveSlot, 5)));
    auto* unnamed = dynamic_cast<KV01ModSourceTextButton*>(bed.control(makeDID(0, kActiveSlot, 6)));
    ASSERT_NE(named, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(named->getSourcesDataSource(), current->sources.get());
    EXPECT_EQ(named->getDestinationsDataSource(), current->destinations.get());
    EXPECT_EQ(named->getLinksHandle(), current->handle.get());
    EXPECT_EQ(unnamed->getLinksHandle(), nullptr) << "no source name, no wiring";
    std::string layer;
    // The layer property is a flat list of pairs, code then title. "A;Layer A;B;Layer B" gives row
    // 0 "Layer A" and row 1 "Layer B".
    EXPECT_TRUE(current->layers->getDisplayName(1, layer));
    EXPECT_EQ(layer, "Layer B");

    // The descriptors reach every set, grouped by the properties read before.
    auto infos = descriptors("Mod");
    // infos is declared in the test's own scope because the reopened editor further down still
    // takes its names from these descriptors.
    program(0, infos.get());
    for (const auto& set : sets.all()) {
        EXPECT_EQ(codeName(*set->destinations, 774), "Mod Level");
        std::vector<ModulationListEntry> top;
        set->destinations->getChildren(0, top, nullptr);
        // Entry 0 is left unchecked. The two prefix groups follow it in the order "Mod ;Car ",
        // under their titles. "Carrier" is listed although no descriptor here starts with "Car ".
        ASSERT_EQ(top.size(), 3u);
        EXPECT_EQ(top[1].name, "Modulator");
        EXPECT_EQ(top[2].name, "Carrier");
    }
    // The knob built between the two properties still opens its menu.
    rightClick(early);
    // The early knob works through the first set. If making the second set had released the first,
    // this click would go through pointers to freed objects.
    ASSERT_NE(early->heldMenu(), nullptr);
    EXPECT_EQ(early->heldMenu()->getParentView(), editor->getEditorFrame());

    // Closing frees the sets; the next open makes them anew, its destinations from the
    // descriptors the slot kept.
    editor->close();
    EXPECT_EQ(sets.count(), 0u);
    uint64_t window = 0;
    int32_t top = 0;
    ASSERT_TRUE(editor->open(&window, &top, true, 0));
    ASSERT_EQ(sets.count(), 2u);
    EXPECT_EQ(codeName(*editor->getModulationLinksDataSources()->destinations, 774), "Mod Level");
    auto* reopened = dynamic_cast<KV01Knob*>(bed.control(makeDID(0, kActiveSlot, 775)));
    ASSERT_NE(reopened, nullptr);
    rightClick(reopened);
    EXPECT_NE(reopened->heldMenu(), nullptr);
}

TEST_F(ModulationWiring, DestinationsAreTheShownSlotsParameters)
{
    // Parameter 774 is "Mod Level" in one array and "Car Level" in the other, so the name alone
    // tells which slot's descriptors fill the list.
    auto zero = descriptors("Mod"), one = descriptors("Car");
    program(0, zero.get());
    program(1, one.get());
    // Taken once and kept through both slot changes: the same list object is refilled, so reading
    // through this reference shows the new names.
    const KV01ModulationLinksDataSourceDestinations& destinations =
        *editor->getModulationLinksDataSources()->destinations;
    EXPECT_EQ(codeName(destinations, 774), "Mod Level") << "slot 1 is not shown";
    // Nothing is sent to slot 1 after the switch. Its names have to come from the descriptors it
    // received while slot 0 was shown.
    editor->setSlotActiveMain(makeDID(2, 1, 148), true);
    EXPECT_EQ(codeName(destinations, 774), "Car Level");
    editor->setSlotActiveMain(makeDID(2, 0, 148), true);
    EXPECT_EQ(codeName(destinations, 774), "Mod Level");
}

// The parameters at the top of their range follow the shown slot's values, and a list
// made again or a slot's new descriptors get them from the next block, changed or not.
TEST_F(ModulationWiring, TopDestinationsFollowTheValuesAndNewDescriptors)
{
    auto infos = descriptors("Mod");
    program(0, infos.get());
    const auto top = [&] { return editor->getModulationLinksDataSources()->destinations->getTopParameters(); };
    // Entry n is the value of parameter n, because the block is sent with start id 0.
    std::vector<float> block(1024, 0.0f);
    block[774] = 63.0f;
    editor->setParameters(makeDID(0, 0, 0), block.data(), int32_t(block.size()));
    // 774 is at its maximum of 63, while 775 is at 0 of 15 and stays out.
    EXPECT_EQ(top(), (std::set<std::uint16_t>{774}));
    block[775] = 15.0f;
    editor->setParameters(makeDID(0, 0, 0), block.data(), int32_t(block.size()));
    EXPECT_EQ(top(), (std::set<std::uint16_t>{774, 775}));
    // One step below the maximum is enough to leave the set. 775 stays in, which shows that
    // parameters are judged one by one.
    block[774] = 62.0f;
    editor->setParameters(makeDID(0, 0, 0), block.data(), int32_t(block.size()));
    EXPECT_EQ(top(), (std::set<std::uint16_t>{775}));
    // New descriptors: 775's top is now 31, the same block leaves it below.
    infos[775] = ParameterInfo("Mod Mult", ParameterInfo::TypeFloat, 3, 0x0441, 0.0f, 31.0f, 1.0f);
    infos[775].index = 775;
    // The maximum of 774 drops to 62, the value it already has in the block. Together with the new
    // 31 for 775 this turns the answer round, from {775} to {774}, without any value changing.
    infos[774] = ParameterInfo("Mod Level", ParameterInfo::TypeFloat, 3, 0x0541, 0.0f, 62.0f, 39.0f);
    infos[774].index = 774;
    program(0, infos.get());
    // The block is the same as the last one sent, so an update that skipped unchanged values would
    // still give the old set here.
    editor->setParameters(makeDID(0, 0, 0), block.data(), int32_t(block.size()));
    EXPECT_EQ(top(), (std::set<std::uint16_t>{774}));
}

// Views that show by the acting rules: the rules the menus offer destinations by, over
// the shown slot's values, each name acting or (with "!") present and inert. A line with
// "cause" reads the rule's words, the same words the matrix's rows get.
TEST(ModulationWiringActing, ViewsShowWhileTheirDestinationsAct)
{
    EditorTestBed bed;
    // A rule reads name=conditions:cause, with rules separated by ";". Within the conditions "&"
    // binds tighter than "|", and the numbers are parameters of the shown slot. "Mod *" covers
    // names that start with "Mod ", Release among them, so Release has to meet its own rule and
    // the general one.
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <Property name="modulationDestinationsActing"
      value="Mod Release=512 eq 1 &amp; 796 eq 0 &amp; 770 eq 1|528 eq 1 &amp; 797 eq 0 &amp; 770 eq 1:Percussive only;Mod *=512 eq 1 &amp; 796 eq 0|528 eq 1 &amp; 797 eq 0:User patch only;Layer=512 eq 1"/>
  <Property name="modulationLinksDataSources" value="1"/>
  <VisibilityContainer x="0" y="0" w="300" h="100">
    <StaticText x="0" y="0" w="50" h="20" text="panel" acting="Mod Level"/>
    <StaticText x="0" y="20" w="50" h="20" text="rom" acting="Layer&amp;!Mod Level"/>
    <StaticText x="0" y="40" w="50" h="20" text="either" acting="!Layer|Mod Mult"/>
    <StaticText x="0" y="60" w="50" h="20" text="absent" acting="!Missing"/>
    <StaticText x="0" y="80" w="150" h="20" text="Release" acting="!Mod Release" cause="Mod Release"/>
  </VisibilityContainer>
)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 2);
    ASSERT_NE(editor, nullptr);
    std::map<std::string, CTextLabel*> views;
    // Keyed by the text from the description. The count below makes sure that there are five
    // labels and that no two share a text.
    for (CTextLabel* label : tessiv::test::allOf<CTextLabel>(editor->getEditorFrame()))
        views[label->getText() ? label->getText() : ""] = label;
    ASSERT_EQ(views.size(), 5u);
    // Held by pointer because the label's text changes to "Release: ..." later on, while the map
    // keeps the old key.
    CTextLabel* const release = views["Release"];
    // One digit per view in the order of the names: "10101" means that panel, either and Release
    // are visible.
    const auto shown = [&] {
        std::string out;
        for (const char* name : {"panel", "rom", "either", "absent", "Release"})
            out += views[name]->isVisible() ? "1" : "0";
        return out;
    };
    auto infos = descriptors("Mod");
    // Parameter 512 has two parts: its value is a condition in the rules, and its name "Layer" is
    // itself a term in the views' acting attributes.
    infos[512] = ParameterInfo("Layer", ParameterInfo::TypeBool, 3, 0, 0.0f, 1.0f, 1.0f);
    infos[512].index = 512;
    infos[779] = ParameterInfo("Mod Release", ParameterInfo::TypeFloat, 3, 0x0441, 0.0f, 15.0f, 0.0f);
    infos[779].index = 779;
    bed.engine.queueEngineData(makeDID(2, 0, 146), "prog.dsk", nullptr);
    bed.engine.queueEngineData(makeDID(2, 0, 153), infos.get(), "");
    editor->idle();
    const KV01ModulationLinksDataSourceDestinations& destinations =
        *editor->getModulationLinksDataSources()->destinations;
    std::int32_t releaseCode = 0;
    // The code is looked up after the descriptors have arrived, since the list has no "Mod
    // Release" before that. It is then used for all the cases.
    ASSERT_TRUE(destinations.getCodeForParameter(779, releaseCode));
    struct Case {
        float layer1, instrument1, layer2, instrument2, percussive;
        const char* shown;
        const char* cause; // the line's and the rows' words while Release cannot act
    };
    // Take the third row: 512 is 1 but 796 is 3 and 528 is 0, so "Mod *" fails while "Layer"
    // holds. That hides panel and either, and shows rom and Release. Release fails both of its
    // rules there and the general rule's words win, "User patch only"; in the first row just its
    // own rule fails, so "Percussive only" is given. "absent" is 0 throughout, as no descriptor is
    // named "Missing".
    const Case cases[] = {
        {1, 0, 0, 0, 0, "10101", "Percussive only"}, // layer 1 plays the user patch
        {1, 0, 0, 0, 1, "10100", ""},
        {1, 3, 0, 0, 1, "01001", "User patch only"}, // a ROM instrument
        {1, 3, 1, 0, 1, "10100", ""},                // ... beside layer 2 on the user patch
        {1, 3, 1, 0, 0, "10101", "Percussive only"},
        {0, 0, 1, 5, 0, "00101", "User patch only"}, // layer 1 off, layer 2 on a ROM instrument
    };
    for (const Case& c : cases) {
        std::vector<float> block(1024, 0.0f);
        block[512] = c.layer1;
        block[796] = c.instrument1;
        block[528] = c.layer2;
        block[797] = c.instrument2;
        block[770] = c.percussive;
        editor->setParameters(makeDID(0, 0, 0), block.data(), int32_t(block.size()));
        const std::string where = std::to_string(c.layer1) + " " + std::to_string(c.instrument1) + " "
                                  + std::to_string(c.layer2) + " " + std::to_string(c.instrument2) + " "
                                  + std::to_string(c.percussive);
        EXPECT_EQ(shown(), c.shown) << where;
        // An empty cause means that the destination acts.
        EXPECT_EQ(destinations.inertCause(std::uint32_t(releaseCode)), c.cause) << where;
        // In the rows without a cause the Release label is hidden, so its text is not checked.
        if (*c.cause) {
            EXPECT_EQ(std::string(release->getText()), std::string("Release: ") + c.cause) << where;
        }
    }
    // Another kind of program has none of the names: nothing shows, not even "!" terms.
    auto other = descriptors("Osc");
    // No block follows, so the new descriptors by themselves have to bring the views up to date.
    bed.engine.queueEngineData(makeDID(2, 0, 153), other.get(), "");
    editor->idle();
    EXPECT_EQ(shown(), "00000");
}

TEST_F(ModulationWiring, FiltersFollowTheShownSlotsMidiMode)
{
    const std::vector<ModulationLinksHandle*> all = handles();
    // Fatal on purpose: entries 0 and 1 are read directly further down.
    ASSERT_EQ(all.size(), 2u);
    struct Case {
        std::uint16_t slot;
        float mode;
        bool source, row;
    } cases[] = {
        {0, 5.0f, true, false},
        {0, 3.9f, false, true},
        {1, 5.0f, false, true}, // another slot's mode changes nothing
        {0, std::numeric_limits<float>::quiet_NaN(), false, false},
        {0, 1e30f, false, false},
        {0, 5.5f, true, false},
    };
    // The rows build on each other, as the editor keeps its state between them. The third expects
    // what the second left behind, since slot 1 is not shown. Fractions are cut off and not
    // rounded: 3.9 counts as 3 and sets the row filter, 5.5 counts as 5 and sets the source
    // filter. NaN and 1e30 have no integer value to convert to, and leave both filters off.
    for (const Case& c : cases) {
        midiMode(c.slot, c.mode);
        for (ModulationLinksHandle* handle : all) {
            EXPECT_EQ(handle->getSourceFilterFlag(), c.source) << c.slot << " " << c.mode;
            EXPECT_EQ(handle->getRowFilterFlag(), c.row) << c.slot << " " << c.mode;
        }
    }
    // From a control bound to the mode.
    CControl* mode = bed.control(makeDID(2, kActiveSlot, 25));
    ASSERT_NE(mode, nullptr);
    // Raised first, so that 3 lies inside the control's range.
    mode->setMax(16.0f);
    mode->setValue(3.0f);
    // The report is made by hand. The last row left the source filter on, so both flags have to
    // change, and one is checked on each handle.
    editor->valueChanged(mode);
    EXPECT_TRUE(all[0]->getRowFilterFlag());
    EXPECT_FALSE(all[1]->getSourceFilterFlag());

    // The second source flag is separate from the mode: it is still off after all the changes
    // above. The message that sets it carries no data, its id is enough.
    EXPECT_FALSE(all[0]->getSourceFilterFlag2());
    bed.engine.queueEngineData(makeDID(9, 0, 14), nullptr, nullptr);
    editor->idle();
    for (ModulationLinksHandle* handle : all)
        EXPECT_TRUE(handle->getSourceFilterFlag2());
}

TEST_F(ModulationWiring, TheLinksViewMessageReachesTheContainersList)
{
    ModulationLinksDataSources* set = editor->getModulationLinksDataSources();
    // A list with a single SOURCE column is enough, because the command fills in nothing but the
    // source.
    KV01ModulationLinksColumn source;
    source.controltype = KV01ModulationLinksColumn::kDynamicMenu;
    source.entryType = KV01ModulationLinksColumn::kString;
    source.keyword = "SOURCE";
    source.dataSourceType = "source";
    ModulationLinkList list({source}, ";", "=");
    list.setSourcesDataSource(set->sources.get());
    // The button has a command and no param, and is found under this id.
    CControl* button = bed.control(makeDID(9, kActiveSlot, 0));
    ASSERT_NE(button, nullptr);

    // Without a container the command goes nowhere.
    const size_t commands = bed.engine.commands.size();
    editor->valueChanged(button);
    Host host;
    host.list = &list;
    set->handle->setContainer(&host);
    editor->valueChanged(button);
    // Exactly one row for two presses: the first, made before the container was set, must not be
    // kept and carried out later.
    ASSERT_EQ(list.getRowCount(), 1);
    std::uint32_t cc2 = 0;
    set->sources->codeForName("CC2", cc2);
    // The row holds a code and not the name, so "CC2" from the button's data1 is resolved through
    // the same data source before comparing.
    EXPECT_EQ(list.sourceOf(list.getRows()[0]), cc2);
    EXPECT_EQ(bed.engine.commands.size(), commands) << "nothing goes to the engine";
}

TEST(ModulationWiringCarriers, EveryTargetCarrierJoinsOnlyWhenSwitchedOn)
{
    const std::string carriers = R"(
  <KV01Knob param="10" x="0" y="0" w="20" h="20"/>
  <KV03Knob param="11" x="20" y="0" w="20" h="20"/>
  <KV01Slider param="12" x="40" y="0" w="20" h="60"/>
  <KV03Slider param="13" x="60" y="0" w="20" h="60"/>
  <KV01TextDisplay param="14" x="80" y="0" w="40" h="20"/>
  <KV01OnOffButton param="15" x="120" y="0" w="20" h="20"/>
  <KV01TextButton param="16" x="140" y="0" w="20" h="20" text="t"/>
  <KV01CheckButtons param="17" x="160" y="0" w="40" h="20"/>
  <HoldButton param="18" x="0" y="80" w="20" h="20" image="grey.svg"/>
  <OptionMenu param="19" x="30" y="80" w="60" h="20"><OptionItem name="a" value="0"/></OptionMenu>
  <KV01OptionMenuPool param="20" x="100" y="80" w="60" h="20"/>
)";
    // Each pass has its own bed, so nothing wired with the switch on can carry over into the pass
    // with it off.
    for (const bool on : {true, false}) {
        EditorTestBed bed;
        bed.writeImage("grey.svg", 20, 40);
        // Placed before the carriers in the description, since the wiring happens while they are
        // being built.
        const std::string menu = on ? R"(<Property name="modulationLinksContextMenu" value="1"/>)" : "";
        bed.write("gui.xml",
                  EditorTestBed::gui(R"(<Property name="modulationLinksDataSources" value="1"/>)" + menu + carriers));
        XMLGUIEditor* editor = bed.openProduct("gui.xml");
        ASSERT_NE(editor, nullptr);
        ModulationLinksDataSources* set = editor->getModulationLinksDataSources();
        ASSERT_NE(set, nullptr);
        // The bounds match the param numbers in the text above. A carrier added there needs the
        // loop extended, or it goes untested.
        for (uint16_t parameter = 10; parameter <= 20; ++parameter) {
            auto* target = dynamic_cast<KV01ModulationTargetControl*>(bed.control(makeDID(0, kActiveSlot, parameter)));
            // Null either when the control was not built or when its class is no modulation
            // target; both end the test.
            ASSERT_NE(target, nullptr) << parameter;
            // The sample-pool menu is wired whatever the switch says.
            const bool wired = on || parameter == 20;
            // With the switch off the set still exists, so a null pointer here shows that the
            // carrier was left alone and not that there was nothing to join.
            EXPECT_EQ(target->getSourcesDataSource(), wired ? set->sources.get() : nullptr) << parameter << on;
            EXPECT_EQ(target->getDestinationsDataSource(), wired ? set->destinations.get() : nullptr) << parameter;
            EXPECT_EQ(target->getLinksHandle(), wired ? set->handle.get() : nullptr) << parameter;
        }
    }
}
