// The assignment target against a real custom-data provider: rows written by map
// commands, browser loads and drops, and what the block's other clients are told.
#include "KV01AssignmentMapTarget.h"

#include "CustomDataText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using tessiv::Vexa::CustomData;
using tessiv::Vexa::CustomDataKey;
using tessiv::Vexa::NestedMap;

namespace {

// Runs an assignment target against a real block provider and reads the results back from the
// blocks' text. In each test the fixture announces the blocks to the target first, since a map
// name without a block does nothing. The recorder is a client of the same blocks, so it hears what
// the target announces after a write. Filling a block through put() announces nothing, which is
// why the recorded notices can be compared exactly.
struct Notice {
    int64_t index;
    uint32_t kind;
    int32_t argument;
    bool operator==(const Notice&) const = default;
};

struct RecordingClient : tessiv::Vexa::CustomDataClient {
    std::vector<Notice> notices;
    void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument) override
    {
        notices.push_back({key.index, kind, argument});
    }
};

using Rows = NestedMap;

// Two assignment blocks, "pool" (id 3) and "bank" (id 5), announced to the target;
// a recorder listens to both.
class AssignmentTarget : public ::testing::Test {
protected:
    KV01AssignmentMapTargetSettings loading()
    {
        KV01AssignmentMapTargetSettings s;
        // Loads depend on the two file type values: with both at -1, loads, browser loads and
        // drops change nothing.
        s.fileType = 6;
        s.fileSubType = 7;
        s.useCommands = true;
        // Commands name a map and this table turns the name into a block id, so "pool" reaches the
        // block announced with index 3.
        s.mappings = {{"pool", 3}, {"bank", 5}};
        s.fileExtensions = {"wav", "aif"};
        s.fileDrop = true;
        return s;
    }

    CustomData* make(const std::string& name, int64_t index, KV01AssignmentMapTarget& target)
    {
        CustomDataKey key;
        key.type = KV01AssignmentMapTarget::kAssignmentBlockType;
        key.name = name;
        key.index = index;
        // Asking for the block in the recorder's name is what makes the recorder one of its
        // clients.
        CustomData* block = provider.getCustomData(&recorder, key);
        // The target takes its block from the key, so the pointer must be in place before the key
        // is announced.
        key.block = block;
        target.onCustomData(key, 0, 0);
        return block;
    }

    void setUpBlocks(KV01AssignmentMapTarget& target)
    {
        pool = make("pool", 3, target);
        bank = make("bank", 5, target);
    }

    static void put(CustomData* block, const Rows& rows) { tessiv::Vexa::writeNestedMap(block, rows); }
    // Parses the block's text anew on each call, so a test sees what was stored and not what the
    // target may remember.
    static Rows rows(const CustomData* block)
    {
        Rows out;
        tessiv::Vexa::readNestedMap(block, out, false);
        return out;
    }

    tessiv::Vexa::CustomDataProvider provider;
    RecordingClient recorder;
    CustomData* pool = nullptr;
    CustomData* bank = nullptr;
};

TEST_F(AssignmentTarget, LoadMakesOrUpdatesTheRowAndTellsTheOtherClients)
{
    KV01AssignmentMapTarget target(loading());
    setUpBlocks(target);
    // The old row has a command and a file name of its own, to show which fields a load replaces
    // and which it keeps.
    put(pool, {{1, {{"command", "copy"}, {"filename", "Kick"}, {"path", "/old.wav"}}}});

    target.assignmentCommand("load", 1, "/new/snare.wav", "pool");
    target.assignmentCommand("load", 4, "/new/hat.wav", "pool");

    // Row 1 existed, so it keeps "copy", takes the new path and loses the file name of the old
    // sample. Row 4 is new and gets "load" as its command.
    const Rows expected{{1, {{"command", "copy"}, {"path", "/new/snare.wav"}}},
                        {4, {{"command", "load"}, {"path", "/new/hat.wav"}}}};
    EXPECT_EQ(rows(pool), expected);
    // One notice for each load: block 3, kind 2, and -1 where a select would carry its row.
    EXPECT_EQ(recorder.notices, (std::vector<Notice>{{3, 2, -1}, {3, 2, -1}}));
    EXPECT_TRUE(rows(bank).empty());

    // Without useCommands a new row carries the path alone.
    auto plain = loading();
    plain.useCommands = false;
    KV01AssignmentMapTarget quiet(plain);
    // This target hears of bank's block alone, which is enough for a command to "bank".
    quiet.onCustomData({KV01AssignmentMapTarget::kAssignmentBlockType, 5, bank, "bank", 0}, 0, 0);
    quiet.assignmentCommand("load", 0, "/x.wav", "bank");
    EXPECT_EQ(rows(bank), (Rows{{0, {{"path", "/x.wav"}}}}));
}

TEST_F(AssignmentTarget, MoveAndCopyInsideOneMap)
{
    struct Case {
        const char* command;
        std::vector<int32_t> sources, destinations;
        Rows expected;
    };
    const Rows start{{0, {{"path", "/a.wav"}, {"command", "load"}}}, {1, {{"path", "/b.wav"}}}, {2, {{"path", "/c"}}}};
    // Builds the row a transfer should leave behind. Both ids are "3" because an empty source map
    // name means the destination map itself.
    auto moved = [](const char* command, const char* path, int slot) {
        return std::map<std::string, std::string>{{"command", command},   {"path", path},
                                                  {"source_cdi", "3"},    {"dest_cdi", "3"},
                                                  {"source_slot", std::to_string(slot)}};
    };
    // Sources and destinations pair up by position: {0, 1} to {5, 6} puts row 0 at 5 and row 1 at
    // 6. The "load" that row 0 carried is replaced by the transfer's own command.
    const std::vector<Case> cases{
        {"move", {0, 1}, {5, 6}, {{2, {{"path", "/c"}}}, {5, moved("move", "/a.wav", 0)}, {6, moved("move", "/b.wav", 1)}}},
        {"copy",
         {0, 1},
         {5, 6},
         {{0, start.at(0)}, {1, start.at(1)}, {2, {{"path", "/c"}}}, {5, moved("copy", "/a.wav", 0)}, {6, moved("copy", "/b.wav", 1)}}},
        // Every listed source row leaves; only as many land as there are destinations.
        {"move", {0, 1, 2}, {7}, {{7, moved("move", "/a.wav", 0)}}},
        // A missing source row lands as an empty row and replaces what was there.
        {"move", {9, 0}, {2, 8}, {{1, {{"path", "/b.wav"}}}, {2, {}}, {8, moved("move", "/a.wav", 0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " case " + std::to_string(&c - cases.data()));
        KV01AssignmentMapTarget target(loading());
        setUpBlocks(target);
        put(pool, start);
        target.assignmentRowsCommand(c.command, c.sources, c.destinations, "", "pool");
        // Empty rows are not kept by the text form.
        Rows expected = c.expected;
        // The expected empty row 2 of the last case cannot be read back from text, so it is taken
        // out before the comparison.
        std::erase_if(expected, [](const auto& row) { return row.second.empty(); });
        EXPECT_EQ(rows(pool), expected);
        // One notice covers the whole transfer, even when two rows moved.
        EXPECT_EQ(recorder.notices, (std::vector<Notice>{{3, 2, -1}}));
        // The recorder belongs to the fixture, so old notices would otherwise be counted in the
        // next case.
        recorder.notices.clear();
    }
}

TEST_F(AssignmentTarget, MoveFromAnotherMapWritesBothBlocks)
{
    KV01AssignmentMapTarget target(loading());
    setUpBlocks(target);
    put(bank, {{2, {{"path", "/b.wav"}, {"filename", "B"}}}});
    put(pool, {{0, {{"path", "/keep.wav"}}}});

    target.assignmentRowsCommand("move", {2}, {1}, "bank", "pool");

    // Fields the command does not set, here "filename", travel with the row. The ids record the
    // way it went: from row 2 of block 5 to block 3.
    const Rows expected{{0, {{"path", "/keep.wav"}}},
                        {1,
                         {{"command", "move"},
                          {"path", "/b.wav"},
                          {"filename", "B"},
                          {"source_cdi", "5"},
                          {"source_slot", "2"},
                          {"dest_cdi", "3"}}}};
    EXPECT_EQ(rows(pool), expected);
    EXPECT_TRUE(rows(bank).empty());
    // A move between maps changes two blocks, and each is announced once, the destination before
    // the source.
    EXPECT_EQ(recorder.notices, (std::vector<Notice>{{3, 2, -1}, {5, 2, -1}}));

    // A map name without a block moves nothing.
    recorder.notices.clear();
    target.assignmentRowsCommand("move", {1}, {0}, "nowhere", "pool");
    EXPECT_EQ(rows(pool), expected);
    EXPECT_TRUE(recorder.notices.empty());
}

TEST_F(AssignmentTarget, UnloadCommandsRemoveRows)
{
    KV01AssignmentMapTarget target(loading());
    setUpBlocks(target);
    const Rows start{{0, {{"path", "/0"}}}, {1, {{"path", "/1"}}}, {2, {{"path", "/2"}}}, {3, {{"path", "/3"}}}};
    put(pool, start);

    // Row 11 does not exist and is passed over; the other two still go.
    target.assignmentRowsCommand("unloadMulti", {0, 2, 11}, {}, "", "pool");
    EXPECT_EQ(rows(pool), (Rows{{1, {{"path", "/1"}}}, {3, {{"path", "/3"}}}}));
    target.assignmentCommand("unload", 3, "", "pool");
    EXPECT_EQ(rows(pool), (Rows{{1, {{"path", "/1"}}}}));
    // The index plays no part in this command: row 1 is removed although 0 is passed.
    target.assignmentCommand("unloadAll", 0, "", "pool");
    EXPECT_TRUE(rows(pool).empty());
    // An emptied block keeps a size of 32 and does not drop to 0.
    EXPECT_EQ(pool->size, 32);
    EXPECT_EQ(recorder.notices.size(), 3u);

    // Commands outside the vocabulary and the multi-load brackets change nothing.
    put(pool, start);
    recorder.notices.clear();
    target.assignmentCommand("rename", 0, "/x", "pool");
    // "unload" is known as a command for one row but not for a list of rows; the list form is
    // "unloadMulti".
    target.assignmentRowsCommand("unload", {0}, {}, "", "pool");
    target.assignmentBatch("load_multi_start", "pool");
    target.assignmentBatch("load_multi_stop", "pool");
    EXPECT_EQ(rows(pool), start);
    EXPECT_TRUE(recorder.notices.empty());
}

TEST_F(AssignmentTarget, SelectAnnouncesTheRowAndWritesNothing)
{
    KV01AssignmentMapTarget target(loading());
    setUpBlocks(target);
    put(pool, {{2, {{"path", "/2"}}}});
    // Copies the raw memory from the block's start, header included, so that a change the parsed
    // rows would not show is noticed too.
    std::vector<uint8_t> before(reinterpret_cast<uint8_t*>(pool), reinterpret_cast<uint8_t*>(pool) + 32768);

    target.assignmentCommand("select", 2, "", "pool");

    // The row travels in the argument with 65536 set on top, here 65538, which keeps it apart from
    // the -1 of a changed block.
    EXPECT_EQ(recorder.notices, (std::vector<Notice>{{3, 2, 2 | 65536}}));
    EXPECT_EQ(std::memcmp(before.data(), pool, before.size()), 0);
}

TEST_F(AssignmentTarget, WithoutTheFileTypeLoadsChangeNothingButTheRestWorks)
{
    auto settings = loading();
    settings.fileType = -1;
    settings.fileSubType = -1;
    KV01AssignmentMapTarget target(settings);
    setUpBlocks(target);
    const Rows start{{0, {{"path", "/0"}}}, {1, {{"path", "/1"}}}};
    put(pool, start);

    // All three ways to load a file are tried: a map command, the browser and a drop.
    target.assignmentCommand("load", 0, "/new.wav", "pool");
    target.loadItem("load", "/new.wav", "pool");
    target.onFilesDropped({"/new.wav"}, 0, 0, 0);
    EXPECT_EQ(rows(pool), start);
    EXPECT_TRUE(recorder.notices.empty());

    // Copying and unloading work on rows that are already there and do not need the file type.
    target.assignmentRowsCommand("copy", {0}, {4}, "", "pool");
    EXPECT_EQ(rows(pool).count(4), 1u);
    target.assignmentCommand("unload", 1, "", "pool");
    EXPECT_EQ(rows(pool).count(1), 0u);
}

TEST_F(AssignmentTarget, BrowserLoadsGoToRowZeroOfTheBrowsersBlock)
{
    KV01AssignmentMapTarget target(loading());
    setUpBlocks(target);
    // Three calls that must write nothing: a command other than "load", an empty path and a name
    // without a mapping.
    target.loadItem("select", "/a.wav", "bank");
    target.loadItem("load", "", "bank");
    target.loadItem("load", "/a.wav", "unmapped");
    EXPECT_TRUE(rows(bank).empty());
    target.loadItem("load", "/a.wav", "bank");
    EXPECT_EQ(rows(bank), (Rows{{0, {{"command", "load"}, {"path", "/a.wav"}}}}));
    EXPECT_TRUE(rows(pool).empty());
}

TEST_F(AssignmentTarget, DropsTakeListedExtensionsIntoTheFirstMapping)
{
    struct Case {
        std::vector<std::string> listed;
        bool multi;
        std::set<std::string> files;
        std::string expectedPath; // empty: nothing assigned
        size_t notices;
    };
    // The file's extension is lowered before the lookup but the listed one is taken as written. So
    // "KICK.WAV" matches "wav" and fails against "WAV".
    const std::vector<Case> cases{
        {{"wav"}, false, {"/s/KICK.WAV"}, "/s/KICK.WAV", 1},
        {{"WAV"}, false, {"/s/KICK.WAV"}, "", 0},
        {{"wav"}, false, {"/s/notes.txt", "/s/noext"}, "", 0},
        // The set's order is byte-wise: without fileMulti the first listed file wins.
        {{"wav"}, false, {"/s/b.wav", "/s/a.txt", "/s/c.wav"}, "/s/b.wav", 1},
        {{"wav"}, true, {"/s/b.wav", "/s/a.txt", "/s/c.wav"}, "/s/c.wav", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(&c - cases.data()));
        auto settings = loading();
        settings.fileExtensions = c.listed;
        settings.fileMulti = c.multi;
        KV01AssignmentMapTarget target(settings);
        recorder.notices.clear();
        setUpBlocks(target);
        // The provider keeps its blocks from case to case, so both are emptied before the drop.
        put(pool, {});
        put(bank, {});
        target.onFilesDropped(c.files, 10, 20, 1);
        // "bank" sorts before "pool": the first mapping is bank's block.
        const Rows got = rows(bank);
        if (c.expectedPath.empty())
            EXPECT_TRUE(got.empty());
        else
            EXPECT_EQ(got.at(0).at("path"), c.expectedPath);
        EXPECT_TRUE(rows(pool).empty());
        // With fileMulti both wav files are loaded into row 0 one after the other: two notices,
        // and the later path stays.
        EXPECT_EQ(recorder.notices.size(), c.notices);
    }
    auto settings = loading();
    EXPECT_EQ(KV01AssignmentMapTarget(settings).acceptsFiles(), 1);
    // Without fileDrop the target takes no files itself but still gives the name of its drop
    // listener.
    settings.fileDrop = false;
    settings.dropListenerName = "drops";
    KV01AssignmentMapTarget named(settings);
    EXPECT_EQ(named.acceptsFiles(), 0);
    EXPECT_EQ(named.acceptsText(), 0);
    EXPECT_STREQ(named.getDropListenerName(), "drops");
}

TEST_F(AssignmentTarget, KeepsTheFirstAssignmentBlockOfAnId)
{
    KV01AssignmentMapTarget target(loading());
    setUpBlocks(target);
    // A second block for id 3, in fact bank's memory. The target must go on using the first one.
    CustomDataKey other{KV01AssignmentMapTarget::kAssignmentBlockType, 3, bank, "again", 0};
    target.onCustomData(other, 1, 0);
    EXPECT_EQ(target.blockOf("pool"), pool);
    CustomDataKey wave{0xBA73, 7, nullptr, "wave", 0};
    // The block is real, so the type in the key is the one reason left for the target to pass it
    // over.
    wave.block = provider.getCustomData(nullptr, wave);
    target.onCustomData(wave, 0, 0);
    EXPECT_EQ(target.blocks().count(7), 0u);
    EXPECT_EQ(target.blocks().size(), 2u);
}

// Rows that cannot be stored leave the block as it was: a negative or far row, and a
// map whose text outgrows the block.
TEST_F(AssignmentTarget, RowsThatCannotBeStoredLeaveTheBlockAlone)
{
    KV01AssignmentMapTarget target(loading());
    setUpBlocks(target);
    const Rows start{{0, {{"path", "/0"}}}};
    put(pool, start);
    // None of these rows can be stored: one is negative, one is far out of range though it fits
    // the integer, and one is a negative copy destination.
    target.assignmentCommand("load", -1, "/neg.wav", "pool");
    target.assignmentCommand("load", 2000000000, "/far.wav", "pool");
    target.assignmentRowsCommand("copy", {0}, {-5}, "", "pool");
    EXPECT_EQ(rows(pool), start);

    // A path of 20005 characters. One such row fits into the block; two would need more than 40000
    // bytes.
    const std::string longPath = "/" + std::string(20000, 'p') + ".wav";
    target.assignmentCommand("load", 1, longPath, "pool");
    target.assignmentCommand("load", 2, longPath, "pool");
    const Rows got = rows(pool);
    // The second long load is dropped as a whole: rows 0 and 1 are still there, and row 1's path
    // is not cut short.
    EXPECT_EQ(got.size(), 2u);
    EXPECT_EQ(got.at(0), start.at(0));
    EXPECT_EQ(got.at(1).at("path"), longPath);
}

} // namespace
