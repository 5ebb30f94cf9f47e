// Assignment maps and targets in a product editor: what the two elements read and
// register, the routing of map commands by name, the targets' lifetime with the built
// views, and the maps' selections in the GUI state.
#include "EditorTestBed.h"

#include "CommandButtons.h"
#include "CustomDataText.h"
#include "KV01AssignmentMapContainer.h"
#include "KV01AssignmentMapTarget.h"
#include "VisibilityContainer.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

using tessiv::test::EditorTestBed;
using tessiv::test::allOf;
using tessiv::test::firstOf;
using tessiv::Vexa::NestedMap;

namespace {

// The smallest map the editor can route for: it supplies just the name by which targets are looked
// up. Left unset, the name is empty and commands from it reach no target.
struct NamedMap : AssignmentMap {
    std::string name;
    std::string getAssignmentMapName() const override { return name; }
};

// Records each call as one line: who, what and the arguments.
struct RecordingTarget : AssignmentMapTarget {
    // The log is shared by reference, so lines from several targets interleave in call order and
    // the test can check who was called first. The vector has to outlive the targets.
    RecordingTarget(std::string who, std::vector<std::string>& log) : who(std::move(who)), log(log) {}
    // Puts a comma after each number, the last included: rows 1 and 4 give "[1,4,]", no rows give
    // "[]".
    static std::string list(const std::vector<int32_t>& rows)
    {
        std::string out = "[";
        for (int32_t r : rows)
            out += std::to_string(r) + ",";
        return out + "]";
    }
    void assignmentCommand(const std::string& command, int32_t index, const std::string& extra,
                           const std::string& mapName) override
    {
        // An empty extra still leaves its two separators, which is why expected lines such as "a
        // select 2  pool" hold a double blank.
        log.push_back(who + " " + command + " " + std::to_string(index) + " " + extra + " " + mapName);
    }
    void assignmentRowsCommand(const std::string& command, const std::vector<int32_t>& rows,
                               const std::vector<int32_t>& destinations, const std::string& extra,
                               const std::string& mapName) override
    {
        log.push_back(who + " " + command + " " + list(rows) + list(destinations) + " " + extra + " " + mapName);
    }
    void assignmentBatch(const std::string& command, const std::string& mapName) override
    {
        log.push_back(who + " " + command + " " + mapName);
    }
    std::string who;
    std::vector<std::string>& log;
};

// Each test gets a new fixture, hence its own bed, files and editor. The helpers map and registry
// go through the editor pointer, so open must have succeeded before they are used.
class AssignmentElements : public ::testing::Test {
protected:
    // Wraps the body in a complete GUI file and opens the product on it. The result is returned so
    // that a test can stop at once on null instead of using a missing editor.
    XMLGUIEditor* open(const std::string& body)
    {
        bed.write("gui.xml", EditorTestBed::gui(body));
        editor = bed.openProduct("gui.xml");
        return editor;
    }
    // Picks the n-th container found in the built views, counted from 0, or null when there are
    // fewer, so callers assert before using it.
    KV01AssignmentMapContainer* map(size_t n = 0)
    {
        auto maps = allOf<KV01AssignmentMapContainer>(editor->getEditorFrame());
        return n < maps.size() ? maps[n] : nullptr;
    }
    std::string registry() const { return editor->describeRegistry(); }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
};

// The four targets cover the ways the attributes combine: lists with a repeated and a non-numeric
// mapping, the single name beside the plural one, a key range with too few parts, and a range that
// runs backwards.
TEST_F(AssignmentElements, TargetReadsItsSettingsAndRegistersEverywhere)
{
    ASSERT_TRUE(open(R"(
<KV01AssignmentMapTarget assignmentMapTargets="pool;bank" browserTargetItemLoad="browse" mappings="pool;3;bank;x;pool;9"
    fileDrop="1" fileMulti="1" useCommands="1" fileExtensions="wav;aif" fileType="6" fileSubType="7" numRows="4"
    dropListenerName="drops" targets_multi="key_|0|7E87|0;1;3"/>
<KV01AssignmentMapTarget assignmentMapTarget="solo" assignmentMapTargets="ignored" mappings="a;1;b" target="one|0|7E87|05"/>
<KV01AssignmentMapTarget assignmentMapTarget="solo" targets_multi="two;1"/>
<KV01AssignmentMapTarget targets_multi="down|0|7E87|0;3;1" targets="never|0|7E87|00"/>
<VisibilityContainer x="0" y="0" w="50" h="50" dropListener="drops"/>)"));
    const auto& targets = editor->getOwnedAssignmentMapTargets();
    // All four elements make a target, even those that bind no key or have no name. The count must
    // hold before the indexing below.
    ASSERT_EQ(targets.size(), 4u);
    const KV01AssignmentMapTargetSettings& first = targets[0]->settings();
    EXPECT_EQ(first.names, (std::vector<std::string>{"pool", "bank"}));
    // Mappings are read as name and number pairs. The first entry of a name stays, so pool keeps 3
    // and not 9, and the non-number x reads as 0.
    EXPECT_EQ(first.mappings, (std::map<std::string, int64_t>{{"pool", 3}, {"bank", 0}}));
    EXPECT_EQ(first.fileExtensions, (std::vector<std::string>{"wav", "aif"}));
    EXPECT_TRUE(first.fileDrop && first.fileMulti && first.useCommands);
    EXPECT_EQ(std::tie(first.fileType, first.fileSubType, first.numRows), std::make_tuple(6, 7, 4));
    // The single-name attribute wins, and the plural list next to it is not read.
    EXPECT_EQ(targets[1]->settings().names, (std::vector<std::string>{"solo"}));
    EXPECT_TRUE(targets[1]->settings().mappings.empty()) << "an odd number of parts enters nothing";
    EXPECT_TRUE(targets[3]->settings().names.empty()) << "a target without names is still made";

    // The range "key_|0|7E87|0;1;3" is a prefix, a first and a last number, both included: it must
    // bind the keys ending in 01, 02 and 03, and not 00.
    const std::string r = registry();
    for (const char* line : {"custom-data-client key=key_|0|7E87|01 count=1", "custom-data-client key=key_|0|7E87|02 count=1",
                             "custom-data-client key=key_|0|7E87|03 count=1", "custom-data-client key=one|0|7E87|05 count=1",
                             "assignment-map-target name=bank", "assignment-map-target name=pool"})
        EXPECT_NE(r.find(line), std::string::npos) << line << "\n" << r;
    // "targets_multi" with two parts, or last before first, binds no key, and "targets" is then not read.
    EXPECT_EQ(r.find("key_|0|7E87|00"), std::string::npos) << r;
    EXPECT_EQ(r.find("down|"), std::string::npos) << r;
    EXPECT_EQ(r.find("never|"), std::string::npos) << r;
    EXPECT_EQ(r.find("name=ignored"), std::string::npos) << r;

    // Containers find the target by its drop-listener name; blocks of its keys reach it.
    auto* container = firstOf<VisibilityContainer>(editor->getEditorFrame());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->acceptsFiles(), 1);
    // Queuing alone delivers nothing to the target here; the idle call that follows hands the
    // block over. It is filed under 2, the number its key ends in, and the other two bound keys
    // leave no entry.
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, "key_|0|7E87|02", 1);
    editor->idle();
    EXPECT_EQ(targets[0]->blocks(), (std::map<int64_t, tessiv::Vexa::CustomData*>{{2, bed.engine.block("key_|0|7E87|02")}}));
}

// Two targets share the name pool and one is registered under bank between them. Routing goes by
// the map's name, and targets of one name are called in the order they were added.
TEST_F(AssignmentElements, CommandsReachTheTargetsOfTheMapsNameInOrder)
{
    ASSERT_TRUE(open(""));
    std::vector<std::string> log;
    RecordingTarget a("a", log), b("b", log), other("other", log);
    editor->addAssignmentMapTarget("pool", &a);
    editor->addAssignmentMapTarget("bank", &other);
    editor->addAssignmentMapTarget("pool", &b);
    NamedMap pool;
    pool.name = "pool";
    editor->onAssignmentCommand(&pool, "select", 2, "");
    // A single item arrives through the same target method as a plain command, with the path as
    // the extra text.
    editor->onAssignmentItem(&pool, "load", 3, "/s.wav");
    // Rows without a transfer reach the target with an empty destination list, logged as "[]".
    editor->onAssignmentRows(&pool, "unloadMulti", {1, 4}, "");
    // The name bank is passed on as extra text only: the target registered under bank gets no
    // call, as its absence from the log shows.
    editor->onAssignmentTransfer(&pool, "move", {2}, {3}, "bank");
    editor->onAssignmentBatch(&pool, "load_multi_start");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "a select 2  pool", "b select 2  pool", "a load 3 /s.wav pool", "b load 3 /s.wav pool",
                       "a unloadMulti [1,4,][]  pool", "b unloadMulti [1,4,][]  pool", "a move [2,][3,] bank pool",
                       "b move [2,][3,] bank pool", "a load_multi_start pool", "b load_multi_start pool"}));
    log.clear();
    NamedMap unnamed;
    editor->onAssignmentCommand(&unnamed, "select", 1, "");
    // A null map is accepted and, like the unnamed one, reaches nobody.
    editor->onAssignmentBatch(nullptr, "load_multi_stop");
    EXPECT_TRUE(log.empty());
}

// A map built from the GUI file drives a target built from it: a row command lands in
// the target's block, the other clients of the block hear of it.
TEST_F(AssignmentElements, MapCommandsEditTheTargetsBlock)
{
    ASSERT_TRUE(open(R"(
<KV01AssignmentMapContainer x="10" y="10" w="200" h="120" assignmentMapName="samples" target="samples|0|7E87|04">
  <KV01AssignmentMap x="0" y="20" w="200" h="100" numRows="4" col0_x="0" col0_y="0" col0_w="30" col0_h="20"
      col1_x="30" col1_y="0" col1_w="150" col1_h="20" useCommands="1"/>
</KV01AssignmentMapContainer>
<KV01AssignmentMapTarget assignmentMapTarget="samples" mappings="samples;4" fileType="6" fileSubType="7"
    useCommands="1" target="samples|0|7E87|04"/>)"));
    tessiv::Vexa::CustomData* block = bed.engine.block("samples|0|7E87|04");
    // Rows 2 and 3 are written straight into the block, so the map learns of them only once the
    // block is queued and idle has run.
    tessiv::Vexa::writeNestedMap(block, {{2, {{"filename", "Kick"}}}, {3, {{"filename", "Hat"}}}});
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, "samples|0|7E87|04", 1);
    editor->idle();
    KV01AssignmentMapContainer* container = map();
    ASSERT_TRUE(container);
    auto* rows = container->getScrollView()->getRowsView();
    ASSERT_EQ(rows->getEntryNames().size(), 2u);
    rows->sendAssignmentCommand("load", 2, "/s/kick.wav");
    rows->sendAssignmentCommand("unload", 3, "");
    NestedMap stored;
    tessiv::Vexa::readNestedMap(block, stored, false);
    // The load replaced the whole entry of row 2, so its filename is gone from the block, and the
    // unload removed row 3 altogether.
    EXPECT_EQ(stored, (NestedMap{{2, {{"command", "load"}, {"path", "/s/kick.wav"}}}}));
    // The map hears the change through the engine, as any other client of the block.
    bed.engine.customData.flushPendingToView(editor, makeDID(2, 0, 152));
    // Row 2 still shows Kick although its stored entry now holds just a command and a path; row 3
    // has left the names along with its entry.
    EXPECT_EQ(rows->getEntryNames(), (std::map<uint64_t, std::string>{{2, "Kick"}}));
}

// The first container sets nearly everything, the second nothing but its rectangle, so the
// settings read from the file can be told from the defaults.
TEST_F(AssignmentElements, ContainerReadsItsMapAndBindsItsControls)
{
    ASSERT_TRUE(open(R"(
<KV01AssignmentMapContainer x="10" y="10" w="200" h="150" assignmentMapName="pool" waveEditorPoolTarget="pool"
    outsideClearsSelection="1">
  <KV01AssignmentMap x="0" y="30" w="200" h="100" col0_x="0" col0_y="0" col0_w="30" col0_h="20" col_0alignment="right"
      col1_x="30" col1_y="0" col1_w="150" col1_h="20" col_1alignment="center" col0_format="%d" col1_name="Name"
      numRows="8" startIndexDisplay="1" rename="0" deleteIcon="0" supportsFileDrop="1" useArrowKeys="1"
      dropEnabled="1" dragType="POOL" dropTypes="POOL|FILE"/>
  <TextButton x="0" y="0" w="40" h="20" text="Clear" role="clearAll"/>
  <StaticImage x="50" y="0" w="20" h="20" role="clearAll"/>
</KV01AssignmentMapContainer>
<KV01AssignmentMapContainer x="10" y="200" w="100" h="50"/>)"));
    KV01AssignmentMapContainer* first = map(0);
    KV01AssignmentMapContainer* bare = map(1);
    ASSERT_TRUE(first && bare);
    const KV01AssignmentMapSettings& s = first->getSettings();
    // Width and height become right and bottom edges: x 10 with w 200 gives 210, y 10 with h 150
    // gives 160.
    EXPECT_EQ(s.rect, CRect(10, 10, 210, 160));
    EXPECT_EQ(s.mapRect, CRect(0, 30, 200, 130)) << "the map is placed inside the container";
    // Alignments are stored as numbers: left 0, center 1, right 2.
    EXPECT_EQ(s.columns[0].alignment, 2);
    EXPECT_EQ(s.columns[1].alignment, 1);
    EXPECT_EQ(s.columns[1].name, "Name");
    EXPECT_EQ(std::tie(s.numRows, s.startIndexDisplay), std::make_tuple(8, 1));
    EXPECT_FALSE(s.rename || s.deleteIcon);
    EXPECT_TRUE(s.supportsFileDrop && s.useArrowKeys && s.outsideClearsSelection && s.dragDrop.dropEnabled);
    // Drop types are split at the bar, unlike the names and file extensions of a target, which are
    // split at the semicolon.
    EXPECT_EQ(s.dragDrop.dropTypes, (std::vector<std::string>{"POOL", "FILE"}));
    // Two children carry the clearAll role, a text button and an image; the button is the one that
    // is bound.
    ASSERT_TRUE(first->getClearAllControl());
    EXPECT_TRUE(dynamic_cast<CTextButton*>(first->getClearAllControl()));
    EXPECT_EQ(first->getHandlers(), (std::vector<AssignmentMapSelectionHandler*>{editor}));

    // Without a map child: the defaults, both columns left-aligned; without a name: not listed.
    EXPECT_EQ(bare->getSettings().numRows, 0);
    EXPECT_EQ(bare->getSettings().columns[0].alignment, 0);
    EXPECT_TRUE(bare->getSettings().deleteIcon && bare->getSettings().rename);
    EXPECT_EQ(editor->getAssignmentMaps(), (std::vector<KV01AssignmentMapContainer*>{first}));
    // No wave editor of its pool yet: the map waits for one.
    EXPECT_NE(registry().find("waiting-pool-listener pool=pool"), std::string::npos) << registry();
}

// The editor owns its targets: closing drops them with every registration, and the
// next open builds its own, once.
TEST_F(AssignmentElements, TargetsGoWithTheBuiltViews)
{
    ASSERT_TRUE(open(R"(<KV01AssignmentMapTarget assignmentMapTarget="pool" mappings="pool;1" dropListenerName="d"
    browserTargetItemLoad="b" target="pool|0|7E87|01"/>)"));
    // Kept as a copy of the text, so the state after the second open can be compared with it line
    // for line.
    const std::string first = registry();
    ASSERT_NE(first.find("custom-data-client key=pool|0|7E87|01 count=1"), std::string::npos) << first;
    editor->close();
    EXPECT_TRUE(editor->getOwnedAssignmentMapTargets().empty());
    EXPECT_TRUE(editor->getAssignmentMapTargets().empty());
    // An empty description means that no name, key, drop listener or browser entry of the closed
    // views is left.
    EXPECT_EQ(registry(), "");
    uint64_t window = 0;
    int32_t top = 0;
    ASSERT_TRUE(editor->open(&window, &top, true, 0));
    EXPECT_EQ(editor->getOwnedAssignmentMapTargets().size(), 1u);
    // A registration surviving the close would show here as an extra line or a higher count.
    EXPECT_EQ(registry(), first);
    // The block reaches the new target only.
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, "pool|0|7E87|01", 1);
    editor->idle();
    EXPECT_EQ(editor->getOwnedAssignmentMapTargets()[0]->blockOf("pool"), bed.engine.block("pool|0|7E87|01"));
}

// Runs a save, change and restore cycle for one, several and no selected rows, then malformed
// text, then the name-to-rows exchange that bypasses the XML.
TEST_F(AssignmentElements, SelectionsLiveInTheGuiState)
{
    ASSERT_TRUE(open(R"(
<KV01AssignmentMapContainer x="0" y="0" w="200" h="100" assignmentMapName="pool">
  <KV01AssignmentMap x="0" y="0" w="200" h="100" numRows="8" col0_x="0" col0_y="0" col0_w="30" col0_h="10"/>
</KV01AssignmentMapContainer>
<KV01AssignmentMapContainer x="0" y="100" w="200" h="100" assignmentMapName="bank">
  <KV01AssignmentMap x="0" y="0" w="200" h="100" numRows="8" col0_x="0" col0_y="0" col0_w="30" col0_h="10"/>
</KV01AssignmentMapContainer>)"));
    KV01AssignmentMapContainer* pool = map(0);
    KV01AssignmentMapContainer* bank = map(1);
    ASSERT_TRUE(pool && bank);
    auto selection = [](KV01AssignmentMapContainer* m) {
        std::vector<int32_t> rows;
        m->getSelection(rows);
        return rows;
    };
    struct Case {
        std::vector<int32_t> rows;
        const char* text;
    };
    // The saved text depends on the count: one row is written bare as "3", several each get a
    // semicolon, as in "1;3;", and none gives an empty string.
    for (const Case& c : {Case{{3}, "3"}, Case{{1, 3}, "1;3;"}, Case{{}, ""}}) {
        pool->setSelection(c.rows);
        bank->setSelection({5});
        TiXmlElement state("GUI");
        ASSERT_TRUE(editor->saveState(&state, 0));
        const TiXmlElement* child = state.FirstChildElement("KV01AssignmentMap");
        ASSERT_TRUE(child);
        EXPECT_STREQ(child->Attribute("name"), "pool");
        EXPECT_STREQ(child->Attribute("currentSelection"), c.text);
        // Both selections are changed before restoring, so a restore that did nothing would fail.
        // In the empty case this also proves that empty text clears row 7 rather than being
        // skipped.
        pool->setSelection({7});
        bank->setSelection({});
        ASSERT_TRUE(editor->restoreState(&state));
        EXPECT_EQ(selection(pool), c.rows);
        EXPECT_EQ(selection(bank), (std::vector<int32_t>{5}));
    }
    // Text that names no row restores none.
    TiXmlElement bad("GUI");
    TiXmlElement child("KV01AssignmentMap");
    child.SetAttribute("name", "pool");
    // Holds a non-number, an empty part and a negative row, none of which may end up selected.
    child.SetAttribute("currentSelection", "abc;;-2;");
    // TinyXML inserts a clone, so the attributes have to be set before this call; later changes to
    // child would not reach the state.
    bad.InsertEndChild(child);
    // Starts from a real selection, so the empty result shows that bad text clears the map instead
    // of leaving it as it was.
    pool->setSelection({4});
    ASSERT_TRUE(editor->restoreState(&bad));
    EXPECT_TRUE(selection(pool).empty());

    // The engine's road between two editors: name -> rows, the first map of a name.
    pool->setSelection({2, 6});
    std::map<std::string, std::vector<int32_t>> states{{"pool", {9}}};
    editor->getAssignmentMapStates(states);
    // An entry already present is kept: pool stays at 9 although the map has rows 2 and 6
    // selected. Only the missing bank is added, still with row 5, since the malformed state did
    // not mention it.
    EXPECT_EQ(states, (std::map<std::string, std::vector<int32_t>>{{"pool", {9}}, {"bank", {5}}}));
    // Only maps named in the argument change. The unknown name is ignored, and pool, which is not
    // listed, keeps its rows.
    editor->restoreAssignmentMapStates({{"bank", {1, 2}}, {"nowhere", {3}}});
    EXPECT_EQ(selection(bank), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(selection(pool), (std::vector<int32_t>{2, 6}));
}

} // namespace
