// The assignment map on an off-screen frame with a recording selection handler: what
// clicks, keys, drops and the clear-all button send, how the rows follow the entry
// block, renames written back into it, selection by shift and control, drag
// operations, the column formats from GUI files and a column 0 without height.
#include "GuiTestSupport.h"

#include "CDragContainer.h"
#include "CFrame.h"
#include "CTextEdit.h"
#include "CustomDataText.h"
#include "KV01AssignmentMapContainer.h"
#include "OffscreenPlatformFrame.h"
#include "STBTextEdit.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = KV01AssignmentMapContainer::KV01AssignmentMap::KV01AssignmentMapInnerView;
using tessiv::Vexa::CustomData;
using tessiv::Vexa::CustomDataClient;
using tessiv::Vexa::CustomDataKey;
using tessiv::Vexa::NestedMap;

// Drives an assignment map on an off-screen frame and compares the commands that reach its
// handlers, written out as lines of text. build() has to come first: it creates the map, adds the
// recording handler and fetches the rows view that the other helpers use. deliver() plays the
// engine's part by filling the entry block and passing it to the map. Tests that build several
// maps remove the old one from the frame first, and take() empties the recorder so that a step
// sees its own commands.
std::string list(const std::vector<int32_t>& v)
{
    std::string out = "[";
    for (size_t i = 0; i < v.size(); ++i)
        out += (i ? "," : "") + std::to_string(v[i]);
    return out + "]";
}

// Every command as one line: "<map> <command> <index or lists> <extra>".
struct RecordingHandler : AssignmentMapSelectionHandler {
    // The extra text comes last even when it is empty, so expected lines such as "pool select 2 "
    // end in a space.
    void onAssignmentCommand(AssignmentMap* map, const std::string& command, int32_t index, const std::string& extra) override
    {
        lines.push_back(map->getAssignmentMapName() + " " + command + " " + std::to_string(index) + " " + extra);
    }
    void onAssignmentRows(AssignmentMap* map, const std::string& command, const std::vector<int32_t>& rows,
                          const std::string& extra) override
    {
        lines.push_back(map->getAssignmentMapName() + " " + command + " " + list(rows) + " " + extra);
    }
    void onAssignmentItem(AssignmentMap*, const std::string& command, int32_t, const std::string&) override
    {
        lines.push_back("item " + command);
    }
    void onAssignmentTransfer(AssignmentMap* map, const std::string& command, const std::vector<int32_t>& sources,
                              const std::vector<int32_t>& destinations, const std::string& extra) override
    {
        lines.push_back(map->getAssignmentMapName() + " " + command + " " + list(sources) + "->" + list(destinations) + " " +
                        extra);
    }
    void onAssignmentBatch(AssignmentMap* map, const std::string& command) override
    {
        lines.push_back(map->getAssignmentMapName() + " " + command);
    }
    // Hands out the recorded lines and leaves the recorder empty, so the next comparison starts
    // from nothing.
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
    std::vector<std::string> lines;
};

struct Button : CControl {
    using CControl::CControl;
    void draw(CDrawContext*) override {}
};

struct Listener : CControlListener {
    void valueChanged(CControl*) override { ++changes; }
    int changes = 0;
};

// A drag whose operation views may change, as the platform's is.
class FakeDrag : public CDragContainer {
public:
    FakeDrag(std::int32_t type, std::string item, std::int32_t mode) : m_type(type), m_item(std::move(item)), mode(mode) {}
    // The pointer leads into the drag's own string, so it is good for as long as the drag lives.
    // The size does not count a terminator.
    void* first(std::int32_t& size, std::int32_t& type) override
    {
        size = std::int32_t(m_item.size());
        type = m_type;
        return m_item.data();
    }
    // The drag has a single item, so the second request already reports the end: no data, size 0
    // and an error type.
    void* next(std::int32_t& size, std::int32_t& type) override
    {
        size = 0;
        type = kError;
        return nullptr;
    }
    std::int32_t getType(std::int32_t i) const override { return i == 0 ? m_type : kError; }
    std::int32_t getCount() const override { return 1; }
    std::int32_t getDropMode() const override { return mode; }
    // The rows view changes the operation through this call, and the tests read the result from
    // the field.
    void setDropMode(std::int32_t m) override { mode = m; }

private:
    std::int32_t m_type;
    std::string m_item;

public:
    // Public so that a test can act as the drag's source and set the operation again between two
    // calls.
    std::int32_t mode;
};

// Hears the block's announcements the way every other client of it does.
struct OtherClient : CustomDataClient {
    // Writes a notice as kind and argument, so a change of the whole block reads "2/-1".
    void onCustomData(const CustomDataKey&, uint32_t kind, int32_t argument) override
    {
        heard.push_back(std::to_string(kind) + "/" + std::to_string(argument));
    }
    std::vector<std::string> heard;
};

// Four rows of 20 with the header band above them: column 0 is 40 wide, column 1 240,
// labelled from 1, names of "POOL" drags taken and given.
KV01AssignmentMapSettings poolSettings()
{
    KV01AssignmentMapSettings s;
    s.rect = CRect(10, 10, 310, 230);
    // Relative to the map: the rows start 20 below its top, which leaves the header band its
    // space.
    s.mapRect = CRect(0, 20, 300, 220);
    s.columns[0].rect = CRect(0, 0, 40, 20);
    s.columns[0].format = "%d";
    s.columns[0].name = "#";
    // Each column's rectangle starts at 0. The columns are laid side by side, so the two together
    // are 40 + 240 = 280 wide.
    s.columns[1].rect = CRect(0, 0, 240, 20);
    s.columns[1].format = "%s";
    s.columns[1].name = "Sample";
    s.numRows = 4;
    // Shifts the labels but not the indexes: row 0 shows "1" while commands still say 0.
    s.startIndexDisplay = 1;
    s.assignmentMapName = "pool";
    s.useCommands = true;
    s.supportsFileDrop = true;
    s.dragDrop.dragType = "POOL";
    // The map accepts the type it gives out, so its own rows can be dropped back on it.
    s.dragDrop.dropTypes = {"POOL"};
    s.dragDrop.dropEnabled = true;
    s.fontColor = CColor{255, 255, 255, 255};
    s.currentSelectionOverlayColor = CColor{0, 0, 255, 255};
    return s;
}

class AssignmentMap : public ::testing::Test {
public:
    void SetUp() override
    {
        guitest::pinFonts();
        frame = new CFrame(CRect(0, 0, 400, 300), std::make_unique<OffscreenPlatformFrame>(400, 300));
    }
    void TearDown() override { frame->dropReference(); }

    // Builds the map on the frame with the recorder as its one handler.
    void build(KV01AssignmentMapSettings s)
    {
        // The settings are a copy, so a test can build again from the same ones with a single
        // field changed.
        s.frame = frame;
        s.editorListener = &editor;
        map = new KV01AssignmentMapContainer(s);
        map->addSelectionHandler(&handler);
        frame->addView(map);
        // Fetched anew for each build, because the earlier pointer belongs to the map that was
        // removed.
        rows = map->getScrollView()->getRowsView();
    }
    // A point in the middle of row r, in the rows view's parent coordinates.
    static CPoint at(int32_t row, double x = 20) { return CPoint(x, row * 20 + 10); }
    // Row r maps to y = r * 20 + 10, so a negative row gives a point above the view: -2 becomes
    // -30.
    CMouseResult press(int32_t row, CMouseButtons buttons = kLButton, double x = 20)
    {
        CPoint p = at(row, x);
        return rows->onMouseDown(p, buttons);
    }
    // The entry block with these entries, delivered whole.
    CustomData* deliver(const NestedMap& entries, uint32_t kind = 1)
    {
        key.parse("pool|0|7E87|00");
        key.type = 0x7E87;
        // The map and the second client ask for the same key and so share one block. A later
        // delivery rewrites that same block.
        CustomData* block = provider.getCustomData(map, key);
        provider.getCustomData(&other, key);
        // Marks the block as text before its rows are written as text.
        block->flags |= tessiv::Vexa::CDText;
        tessiv::Vexa::writeNestedMap(block, entries);
        key.block = block;
        // Kind 2 carries -1 for a change of the whole block; a full delivery carries 0.
        map->onCustomData(key, kind, kind == 2 ? -1 : 0);
        return block;
    }
    void draw() { draw(*map); }
    static void draw(KV01AssignmentMapContainer& container)
    {
        guitest::Canvas canvas(400, 300);
        Rows* view = container.getScrollView()->getRowsView();
        // Draws the rows view directly over its full size, without going through the frame.
        view->drawRect(&canvas.context(), view->getViewSize());
    }
    std::vector<int32_t> selection() const
    {
        std::vector<int32_t> out;
        map->getSelection(out);
        return out;
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        // Gives "entry=name" with "!" behind it for a load error. The count is asked first because
        // at() throws for an entry without a flag.
        for (const auto& [entry, name] : rows->getEntryNames())
            out.push_back(std::to_string(entry) + "=" + name + (rows->getLoadErrors().count(entry) &&
                                                                        rows->getLoadErrors().at(entry)
                                                                    ? "!"
                                                                    : ""));
        return out;
    }

    CFrame* frame = nullptr;
    KV01AssignmentMapContainer* map = nullptr;
    Rows* rows = nullptr;
    RecordingHandler handler;
    Listener editor;
    tessiv::Vexa::CustomDataProvider provider;
    CustomDataKey key;
    OtherClient other;
};

TEST_F(AssignmentMap, GeometryFollowsTheColumnsAndTheRowCount)
{
    build(poolSettings());
    // (numRows + 1) rows of B0, R0 + R1 wide; a map without rows keeps one row.
    EXPECT_EQ(map->getScrollView()->getContainerSize(), CRect(0, 0, 280, 100));
    // The rows view fills the scroll container: 40 + 240 across, and (4 + 1) * 20 = 100 down.
    EXPECT_EQ(rows->getViewSize(), CRect(0, 0, 280, 100));
    EXPECT_TRUE(map->isTypeOf("KV01AssignmentMapContainer"));
    EXPECT_TRUE(rows->isTypeOf("KV01AssignmentMapInnerView"));
    EXPECT_EQ(map->getAssignmentMapName(), "pool");

    KV01AssignmentMapSettings none = poolSettings();
    none.numRows = 0;
    KV01AssignmentMapContainer empty(none);
    EXPECT_EQ(empty.getScrollView()->getContainerSize(), CRect(0, 0, 280, 20));

    // Rebuilds the geometry from the unscaled columns: 280 by 100 doubles to 560 by 200, and the
    // header's 240 to 480.
    map->setScaleFactor(2);
    EXPECT_EQ(map->getScrollView()->getContainerSize(), CRect(0, 0, 560, 200));
    EXPECT_EQ(rows->getScaledColumns()[0], CRect(0, 0, 80, 40));
    EXPECT_EQ(map->getHeaderColumns()[1].rect, CRect(0, 0, 480, 40));
    // Row 1 of the scaled view is 40 high.
    EXPECT_EQ(rows->hitTestRow(CPoint(10, 50)), 1);
}

TEST_F(AssignmentMap, HitTestFindsRowsAndNoneAboveBelowOrWithoutHeight)
{
    // Dividing y by the row height and cutting toward zero explains the results: 45 / 20 gives 2
    // and -5 / 20 gives 0. 85 / 20 gives 4, which is one past the last of four rows and so counts
    // as none.
    const struct {
        const char* name;
        double col0y, col0h;
        double y;
        int32_t row;
    } cases[] = {
        {"first row", 0, 20, 5, 0},
        {"third row", 0, 20, 45, 2},
        {"less than a row above counts as row 0", 0, 20, -5, 0},
        {"a row above", 0, 20, -25, -1},
        {"the spare band below the last row", 0, 20, 85, -1},
        {"band height is B0 - T0", 5, 20, 45, 2},
        {"column 0 of height 0", 0, 0, 10, -1},
        {"column 0 of negative height", 10, -5, 10, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV01AssignmentMapSettings s = poolSettings();
        // The rectangle needs a bottom edge, not a height. A top of 5 gives 5 to 25, where 45
        // still finds row 2; dividing by the bottom edge of 25 would give 1.
        s.columns[0].rect = CRect(0, c.col0y, 40, c.col0y + c.col0h);
        KV01AssignmentMapContainer container(s);
        EXPECT_EQ(container.getScrollView()->getRowsView()->hitTestRow(CPoint(10, c.y)), c.row);
    }
}

TEST_F(AssignmentMap, ColumnZeroOfHeightZeroTakesNoPressDropOrDrawing)
{
    KV01AssignmentMapSettings s = poolSettings();
    // Rows have no height here, so no point can be turned into a row.
    s.columns[0].rect = CRect(0, 0, 40, 0);
    build(s);
    // A named row is delivered so that drawing would have something to show and a press something
    // to select.
    deliver({{0, {{"filename", "a"}}}});
    EXPECT_EQ(press(0), kMouseEventNotHandled);
    rows->onFilesDropped({"/x/a.wav"}, 10, 0, 1);
    // The type and the row number are valid, which leaves the missing height as the reason nothing
    // is sent.
    rows->onTextDropped("POOL;1", 10, 0, 1);
    draw();
    EXPECT_TRUE(handler.lines.empty());
    EXPECT_TRUE(selection().empty());
}

TEST_F(AssignmentMap, FullDeliveryReplacesTheRowsAndIgnoresOtherBlocks)
{
    build(poolSettings());
    // A name from the pool for an entry that the delivery does not contain; a full delivery must
    // clear it.
    rows->onPoolEntryName(3, "stale");
    // Four kinds of entry: loaded, failed to load, without a name, and without any field. "loaded"
    // at "0" puts the error mark on the second.
    CustomData* block = deliver({{0, {{"filename", "kick"}, {"loaded", "1"}}},
                                 {1, {{"filename", "snare"}, {"loaded", "0"}}},
                                 {2, {{"path", "/x"}}},
                                 {5, {}}});
    EXPECT_EQ(names(), (std::vector<std::string>{"0=kick", "1=snare!"}));
    EXPECT_EQ(rows->getLoadErrors().count(2), 1u) << "an entry without a name still has its flag";
    EXPECT_EQ(rows->getEntryBlock(), block);

    // A block of another type changes nothing; a record without a block forgets it.
    CustomDataKey wave;
    wave.parse("wave|0|BA73|00");
    // A wave block's type. The map filters by type, so neither its names nor its entry block may
    // change.
    wave.type = 0xBA73;
    wave.block = provider.getCustomData(nullptr, wave);
    map->onCustomData(wave, 1, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"0=kick", "1=snare!"}));
    EXPECT_EQ(rows->getEntryBlock(), block);
    // A key without a block makes the view let go of its entry block, while the names it already
    // shows remain.
    map->onCustomData(CustomDataKey{}, 1, 0);
    EXPECT_EQ(rows->getEntryBlock(), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"0=kick", "1=snare!"}));

    // Entries with empty inner maps only: nothing named.
    deliver({});
    EXPECT_TRUE(names().empty());
}

TEST_F(AssignmentMap, ChangeDeliveryMergesNamesAndErrorMarks)
{
    build(poolSettings());
    deliver({{0, {{"filename", "kick"}}}, {1, {{"filename", "snare"}, {"loaded", "0"}}}, {2, {{"filename", "hat"}}}});
    // Selected before the change arrives, to show that a row stays selected after its entry has
    // gone.
    map->setSelection({2});
    // A change delivery also carries the complete map, so entry 2 goes because it is missing. As
    // for the flag, "0" and "x" both mark an error, and a missing one clears it.
    deliver({{0, {{"filename", "kick"}, {"loaded", "0"}}}, // a name gets an error mark
             {1, {{"filename", "snare"}}},                 // no "loaded" clears it
             {3, {{"filename", "tom"}, {"loaded", "x"}}},  // new, with an error
             {4, {{"filename", ""}}}},                     // nothing to show
            2);
    EXPECT_EQ(names(), (std::vector<std::string>{"0=kick!", "1=snare", "3=tom!"})) << "entry 2 was dropped";
    EXPECT_EQ(rows->getLoadErrors().count(2), 0u);
    EXPECT_EQ(selection(), std::vector<int32_t>{2}) << "deliveries keep the selection";

    // Entry 0 is present with an empty name, which takes the shown name away as if the entry were
    // missing. Entry 3 loses its mark because "loaded" is no longer there.
    deliver({{0, {{"filename", ""}}}, {1, {{"filename", "clap"}}}, {3, {{"filename", "tom"}}}}, 2);
    EXPECT_EQ(names(), (std::vector<std::string>{"1=clap", "3=tom"})) << "an empty name erases the entry's name";
}

TEST_F(AssignmentMap, ClicksSelectAndTheDeleteMarkUnloads)
{
    for (bool multiple : {false, true}) {
        SCOPED_TRACE(multiple ? "deleteMultiple" : "single delete");
        KV01AssignmentMapSettings s = poolSettings();
        s.deleteMultiple = multiple;
        s.dragDrop.multipleDrag = true;
        build(s);
        deliver({{1, {{"filename", "a"}}}, {2, {{"filename", "b"}}}});
        EXPECT_EQ(press(2), kMouseEventHandled);
        EXPECT_EQ(handler.take(), std::vector<std::string>{"pool select 2 "});
        // The second press is on a row that is already selected and at x = 20, far from the delete
        // mark, so there is nothing new to tell.
        EXPECT_EQ(press(2), kMouseEventHandled);
        EXPECT_TRUE(handler.take().empty()) << "a selected row off the mark sends nothing";
        EXPECT_EQ(press(1, kLButton | kControl), kMouseEventHandled);
        EXPECT_TRUE(handler.take().empty()) << "control toggles without a command";
        // Control adds the row at the end, so the order is that of the clicks and not of the rows.
        EXPECT_EQ(selection(), (std::vector<int32_t>{2, 1}));
        draw();
        // The mark is a square as high as a row at the right end: 280 - 20 = 260. Its rectangle is
        // relative to a row, so the top is 0 for row 2 as well.
        EXPECT_EQ(rows->getDeleteIconRect(), CRect(260, 0, 280, 20));
        // x = 270 lies on the mark. With deleteMultiple the whole selection goes in click order;
        // otherwise just the pressed row does, although two are selected.
        EXPECT_EQ(press(1, kLButton, 270), kMouseEventHandled);
        EXPECT_EQ(handler.take(), std::vector<std::string>{multiple ? "pool unloadMulti [2,1] " : "pool unload 1 "});
        EXPECT_EQ(press(-2), kMouseEventNotHandled);
        EXPECT_EQ(press(0, kRButton), kMouseEventNotHandled);
        frame->removeView(map);
    }
}

TEST_F(AssignmentMap, ShiftExtendsFromTheLastSelectedRow)
{
    KV01AssignmentMapSettings s = poolSettings();
    s.numRows = 10;
    s.dragDrop.multipleDrag = true;
    build(s);
    // The steps build on each other: each starts from the selection and direction the one before
    // left behind. Direction 0 means no extension yet, 1 is forward, and 255 is backward, which is
    // -1 in an unsigned byte.
    const struct {
        int32_t row;
        CMouseButtons buttons;
        std::vector<int32_t> selection;
        uint8_t direction;
    } steps[] = {
        {5, kLButton, {5}, 0},
        {2, kLButton | kShift, {2, 3, 4, 5}, 255},       // one row: the range, backward
        {7, kLButton | kShift, {5, 6, 7}, 255},          // from the last selected row
        {4, kLButton | kShift, {}, 255},                 // from 7 up to 4: nothing
        {3, kLButton | kShift, {3}, 255},                // from the row itself
        {5, kLButton | kShift, {3, 4, 5}, 1},            // one row again: forward
        {7, kLButton | kShift, {3, 4, 5, 5, 6, 7}, 1},   // forward past the anchor: appended
        {8, kLButton, {8}, 1},                           // a plain click keeps the direction
        {6, kLButton | kShift, {6, 7, 8}, 255},
        {4, kLButton | kShift, {6, 5, 4, 6, 7, 8}, 255}, // backward below the anchor: in front
    };
    // The trace names the pressed row. A failure in one step can bring down the later ones, so the
    // first is the one to look at.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.row);
        press(step.row, step.buttons);
        EXPECT_EQ(selection(), step.selection);
        EXPECT_EQ(rows->getExtendDirection(), step.direction);
    }
    EXPECT_EQ(handler.take(), (std::vector<std::string>{"pool select 5 ", "pool select 8 "})) << "shift sends nothing";
}

TEST_F(AssignmentMap, KeysSelectWithArrowsAndSwallowDelete)
{
    KV01AssignmentMapSettings s = poolSettings();
    s.useArrowKeys = true;
    build(s);
    // Sends one key without a character. The name hides the fixture's block key inside this test.
    auto key = [&](int32_t virt) {
        CKeyCode k{0, virt, 0};
        return rows->onKeyDown(k);
    };
    // The selection carries over from step to step. With four rows, up from none gives 3, down
    // from 3 wraps to 0, left from 0 wraps back to 3, right gives 0 again and down ends on 1.
    const struct {
        int32_t virt;
        int32_t result;
        const char* sent;
    } steps[] = {
        {Rows::kKeyUp, 1, "pool select 3 "},   // nothing selected: up goes to the last row
        {Rows::kKeyDown, 1, "pool select 0 "}, // and wraps
        {Rows::kKeyLeft, 1, "pool select 3 "},
        {Rows::kKeyRight, 1, "pool select 0 "},
        {Rows::kKeyDown, 1, "pool select 1 "},
        {Rows::kKeyBackspace, 1, nullptr},
        {Rows::kKeyDelete, 1, nullptr},
        {40, -1, nullptr},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.virt);
        EXPECT_EQ(key(step.virt), step.result);
        const std::vector<std::string> sent = handler.take();
        // A step without a line expects an empty list. Backspace and delete are therefore consumed
        // with result 1 but send no command.
        EXPECT_EQ(sent, step.sent ? std::vector<std::string>{step.sent} : std::vector<std::string>{});
    }
    EXPECT_EQ(selection(), std::vector<int32_t>{1});
    map->setSelection({1, 2});
    // Moving needs one clear starting row, so with two selected the key is passed on.
    EXPECT_EQ(key(Rows::kKeyDown), -1) << "two selected rows";
    map->setSelection({});
    // Deleting keys are swallowed while a row is selected; without a selection they go on to
    // others.
    EXPECT_EQ(key(Rows::kKeyBackspace), -1) << "nothing selected";

    frame->removeView(map);
    s.useArrowKeys = false;
    build(s);
    EXPECT_EQ(key(Rows::kKeyDown), -1);
    frame->removeView(map);
    s.useArrowKeys = true;
    // With no rows there is nothing to wrap around to, so the arrow is not handled even though
    // arrow keys are on.
    s.numRows = 0;
    build(s);
    EXPECT_EQ(key(Rows::kKeyDown), -1) << "no rows, no select";
    EXPECT_TRUE(handler.lines.empty());
}

TEST_F(AssignmentMap, DroppedFilesLoadFromTheRowInBatches)
{
    // The set hands over its files in sorted order, one to a row. From row 2 of 4 there is space
    // for two, so c.wav is left out without a message. The last row filled ends up selected, and a
    // single file is sent without the batch brackets.
    const struct {
        const char* name;
        std::set<std::string> files;
        int32_t row;
        std::vector<std::string> sent;
        std::vector<int32_t> selection;
    } cases[] = {
        {"three files from row 2 of 4",
         {"/s/a.wav", "/s/b.wav", "/s/c.wav"},
         2,
         {"pool load_multi_start", "pool load 2 /s/a.wav", "pool load 3 /s/b.wav", "pool load_multi_stop"},
         {3}},
        {"one file", {"/s/kick.wav"}, 1, {"pool load 1 /s/kick.wav"}, {1}},
        {"above the rows", {"/s/a.wav", "/s/b.wav"}, -2, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        build(poolSettings());
        // The height is worked out as in at(), so row -2 drops at -30, above the view.
        rows->onFilesDropped(c.files, 10, c.row * 20 + 10, 2);
        EXPECT_EQ(handler.take(), c.sent);
        EXPECT_EQ(selection(), c.selection);
        frame->removeView(map);
    }
    build(poolSettings());
    // A backslash is part of a file's name.
    rows->onFilesDropped({"/s/a.wav", "/s/back\\slash.wav"}, 10, 50, 2);
    // The name is what follows the last slash, and the backslash stays in it. y = 50 is the middle
    // of row 2.
    EXPECT_EQ(names(), (std::vector<std::string>{"2=a.wav", "3=back\\slash.wav"}))
        << "the names show before the target answers";
    // Drops the lines of this load, because the last check of the test wants an empty recorder.
    handler.take();
    frame->removeView(map);

    KV01AssignmentMapSettings s = poolSettings();
    s.supportsFileDrop = false;
    build(s);
    EXPECT_EQ(rows->acceptsFiles(), 0);
    // Calling the drop directly passes by acceptsFiles(), so the handler of the drop has to check
    // the setting again.
    rows->onFilesDropped({"/s/a.wav"}, 10, 10, 2);
    EXPECT_TRUE(handler.lines.empty());
}

TEST_F(AssignmentMap, DroppedRowsMoveOrCopyWithTheirExtraText)
{
    // The dragged text is a type followed by source rows, and the drop row and those after it
    // become the destinations. Operation 1 moves and 2 copies. "POOL;1;2;" on row 1 would land
    // exactly where it came from, so nothing is sent.
    const struct {
        const char* name;
        std::vector<std::string> dropTypes;
        // The extra text depends on where the map's name stands in the first drop type. In
        // "pool:A" the ':' behind the name is the separator, so "browser:X" gives "browser". In
        // "A.pool" it is the '.' before the name, so "B.pool" gives ".pool". The comparison minds
        // case: "POOL" does not contain "pool" and gives nothing.
        std::string dragType, mapName, text;
        int32_t row, operation;
        std::vector<std::string> sent;
    } cases[] = {
        {"own drag one row lower", {"POOL"}, "POOL", "pool", "POOL;2", 3, 1, {"pool move [2]->[3] "}},
        {"own drag copied", {"POOL"}, "POOL", "pool", "POOL;2", 3, 2, {"pool copy [2]->[3] "}},
        {"own drag back onto its rows", {"POOL"}, "POOL", "pool", "POOL;1;2;", 1, 1, {}},
        {"sources past the last row keep their place",
         {"POOL"}, "POOL", "pool", "POOL;0;1;7", 2, 1, {"pool move [0,1,7]->[2,3] "}},
        {"no type matches", {"POOL"}, "POOL", "pool", "OTHER;1", 1, 1, {}},
        {"nothing after the type", {"POOL"}, "POOL", "pool", "POOL;;", 1, 1, {}},
        {"name first: the text before the separator",
         {"pool:A", "pool:B", "browser:X"}, "pool:A", "pool", "browser:X;4", 0, 1, {"pool move [4]->[0] browser"}},
        {"name later: the rest from the separator on",
         {"A.pool", "B.pool"}, "A.pool", "pool", "B.pool;4", 0, 2, {"pool copy [4]->[0] .pool"}},
        {"name absent from the first type", {"X", "Y"}, "X", "pool", "Y;4", 0, 1, {"pool move [4]->[0] "}},
        {"the last matching type wins", {"PO", "POOL"}, "PO", "pool", "POOL;4", 0, 1, {"pool move [4]->[0] "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV01AssignmentMapSettings s = poolSettings();
        s.dragDrop.dropTypes = c.dropTypes;
        s.dragDrop.dragType = c.dragType;
        s.assignmentMapName = c.mapName;
        build(s);
        FakeDrag drag(CDragContainer::kUnicodeText, c.text, 2);
        // Entering first sets the row under the drag, so the checks after the drop prove that it
        // was reset.
        rows->onDragEnter(&drag, at(c.row));
        rows->onTextDropped(c.text, 10, c.row * 20 + 10, c.operation);
        EXPECT_EQ(handler.take(), c.sent);
        EXPECT_EQ(rows->getDragOverRow(), -1);
        // No forced operation may survive the drop, as it would otherwise reach into the next
        // drag.
        EXPECT_FALSE(rows->getForcedOperation());
        frame->removeView(map);
    }
}

TEST_F(AssignmentMap, DragOperationIsForcedRefusedAndRestored)
{
    // Each drag starts with operation 2. A file drag is forced to 1 while it is over the rows and
    // gets its 2 back on leaving. A refused drag goes to 0 and is left at 1.
    const struct {
        const char* name;
        bool supportsFileDrop, copyForeign;
        std::vector<std::string> dropTypes;
        std::int32_t type;
        std::string item;
        bool accepted;
        std::int32_t whileOver, afterLeave;
    } cases[] = {
        {"files are forced to 1", true, false, {"POOL"}, CDragContainer::kFile, "/a.wav", true, 1, 2},
        {"files without file drops are refused", false, false, {"POOL"}, CDragContainer::kFile, "/a.wav", false, 0, 1},
        {"own text keeps its operation", true, true, {"POOL"}, CDragContainer::kText, "POOL;1", true, 2, 2},
        {"foreign text copied", true, true, {"POOL", "X"}, CDragContainer::kText, "X;1", true, 1, 2},
        {"text without drop types", true, true, {}, CDragContainer::kUnicodeText, "X;1", false, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KV01AssignmentMapSettings s = poolSettings();
        s.supportsFileDrop = c.supportsFileDrop;
        s.copyItemOnNotSelfDragDrop = c.copyForeign;
        s.dragDrop.dropTypes = c.dropTypes;
        build(s);
        FakeDrag drag(c.type, c.item, 2);
        rows->onDragEnter(&drag, at(1));
        EXPECT_EQ(rows->getDropAccepted(), c.accepted);
        EXPECT_EQ(rows->getDragOverRow(), c.accepted ? 1 : -1);
        if (c.accepted) {
            // Puts the operation back as a drag source might, so the value checked below must come
            // from the move and not from the entry.
            drag.mode = 2;
            rows->onDragMove(&drag, at(3));
            EXPECT_EQ(rows->getDragOverRow(), 3);
        }
        EXPECT_EQ(drag.mode, c.whileOver);
        rows->onDragLeave(&drag, at(3));
        EXPECT_EQ(drag.mode, c.afterLeave);
        EXPECT_EQ(rows->getDragOverRow(), -1);
        frame->removeView(map);
    }
}

TEST_F(AssignmentMap, RowDragsCarryTheirEntriesOncePerPress)
{
    // The frame was created over this very type in SetUp, so the cast holds. It collects the text
    // of each drag that is started.
    auto* platform = static_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame());
    KV01AssignmentMapSettings s = poolSettings();
    // Rows and entries differ here: row 1 is entry 11. The drag text and the names use entries,
    // while the selection and the dragged rows use rows.
    s.startIndex = 10;
    s.numRows = 4;
    build(s);
    rows->onPoolEntryName(11, "b");
    CPoint p = at(1);
    // The press arms the drag and the first move with the button held starts it.
    press(1);
    EXPECT_EQ(rows->onMouseMoved(p, kLButton), kMouseEventHandled);
    EXPECT_EQ(platform->dragged, std::vector<std::string>{"POOL;11"});
    EXPECT_EQ(rows->getDraggedRow(), 1);
    platform->dragged.clear();
    EXPECT_EQ(rows->onMouseMoved(p, kLButton), kMouseEventNotHandled);
    EXPECT_TRUE(platform->dragged.empty()) << "one drag per press";

    // A new press arms a new drag, so the refusal that follows is due to the missing name alone.
    press(0);
    p = at(0);
    EXPECT_EQ(rows->onMouseMoved(p, kLButton), kMouseEventNotHandled) << "row 0 (entry 10) has no name";
    frame->removeView(map);

    s.dragDrop.multipleDrag = true;
    build(s);
    rows->onPoolEntryName(10, "a");
    rows->onPoolEntryName(12, "c");
    // Row 2 is listed twice on purpose. The selection keeps the duplicate, as the state text at
    // the end shows, but the drag must carry the row once.
    map->setSelection({2, 1, 2, 0});
    press(0, kLButton | kControl); // toggles row 0 out
    press(0, kLButton | kControl); // and back in
    p = at(2);
    EXPECT_EQ(rows->onMouseMoved(p, kLButton), kMouseEventHandled);
    // Entries follow in selection order, and with several rows each one ends in a semicolon,
    // unlike the single "POOL;11" above. The name given to entry 11 belonged to the map removed
    // before.
    EXPECT_EQ(platform->dragged, std::vector<std::string>{"POOL;12;10;"}) << "row 1 (entry 11) has no name here";
    // The nameless row 1 is missing from the text but still counts among the dragged rows.
    EXPECT_EQ(rows->getDraggedRows(), (std::vector<int32_t>{2, 1, 0}));
    EXPECT_EQ(rows->describeState(), " rows=4 selection=2;1;2;0; active=-1 names=10:a|12:c");
}

TEST_F(AssignmentMap, RenameWritesTheBlockAndTellsTheOtherClients)
{
    build(poolSettings());
    // Entry 0 has a file name in the block and entry 2 has just a path, which decides later
    // whether a rename is written back.
    CustomData* block = deliver({{0, {{"filename", "kick"}, {"path", "/s"}}}, {2, {{"path", "/t"}}}});
    EXPECT_EQ(press(0, kLButton | kDoubleClick), kMouseEventHandled);
    EXPECT_EQ(rows->getActiveRow(), 0);
    CTextEdit* edit = rows->getRenameEdit();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(frame->getFocusView(), edit);
    ASSERT_NE(edit->getEditView(), nullptr);
    EXPECT_EQ(edit->getEditView()->text(), "kick");
    // The keys replace the whole text with "Kick", and the last one, enter, commits it.
    for (CKeyCode k : {CKeyCode{1, 0, 8}, CKeyCode{0, 22, 0}, CKeyCode{'K', 0, 0}, CKeyCode{'i', 0, 0},
                       CKeyCode{'c', 0, 0}, CKeyCode{'k', 0, 0}, CKeyCode{0, 4, 0}})
        frame->onKeyDown(k);
    EXPECT_FALSE(frame->isChild(edit));
    EXPECT_EQ(names(), std::vector<std::string>{"0=Kick"});
    NestedMap written;
    tessiv::Vexa::readNestedMap(block, written, false);
    // The rename marks the row with its own command and leaves the path alone.
    EXPECT_EQ(written[0], (std::map<std::string, std::string>{{"command", "map_rename"}, {"filename", "Kick"}, {"path", "/s"}}));
    EXPECT_EQ(written[2], (std::map<std::string, std::string>{{"path", "/t"}}));
    // One notice for one rename. The map gives itself as the sender, so it is not told of its own
    // change.
    EXPECT_EQ(other.heard, std::vector<std::string>{"2/-1"}) << "the map itself is the sender";
    // A rename travels through the block; the selection handlers hear nothing of it.
    EXPECT_TRUE(handler.lines.empty());

    // An entry without "filename" (row 2) or no name at all (row 1): the shown name only.
    other.heard.clear();
    // A name from the pool is enough to open the edit on row 2, even though its entry in the block
    // has no file name.
    rows->onPoolEntryName(2, "loose");
    press(2, kLButton | kDoubleClick);
    ASSERT_NE(rows->getRenameEdit(), nullptr);
    for (CKeyCode k : {CKeyCode{1, 0, 8}, CKeyCode{0, 22, 0}, CKeyCode{'x', 0, 0}, CKeyCode{0, 4, 0}})
        frame->onKeyDown(k);
    EXPECT_EQ(rows->getEntryNames().at(2), "x");
    // The new name is shown but not stored, so there is no change to announce.
    EXPECT_TRUE(other.heard.empty());
    press(1, kLButton | kDoubleClick);
    // The double click still makes the row active, but without a name there is no text to edit.
    EXPECT_EQ(rows->getActiveRow(), 1);
    EXPECT_EQ(frame->getFocusView(), nullptr) << "no name, no edit";

    // Without rename a double click is a plain click.
    frame->removeView(map);
    KV01AssignmentMapSettings s = poolSettings();
    s.rename = false;
    build(s);
    press(1, kLButton | kDoubleClick);
    EXPECT_EQ(handler.take(), std::vector<std::string>{"pool select 1 "});
    EXPECT_EQ(rows->getActiveRow(), -1);
}

TEST_F(AssignmentMap, UnchangedRenameWritesNothing)
{
    build(poolSettings());
    CustomData* block = deliver({{0, {{"filename", "kick"}}}});
    // Keeps the block's text as it stands, so that even a mere rewrite with an added "command"
    // would be noticed.
    const std::string before(reinterpret_cast<const char*>(block->payload()));
    press(0, kLButton | kDoubleClick);
    // Enter without any typing commits the same name. The edit closes and gives up the focus, but
    // nothing is written.
    CKeyCode enter{0, 4, 0};
    frame->onKeyDown(enter);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(block->payload())), before);
    EXPECT_TRUE(other.heard.empty());
    EXPECT_EQ(frame->getFocusView(), nullptr);
}

TEST_F(AssignmentMap, ContainerClearsSelectsAndFollowsSlots)
{
    for (bool preset : {false, true}) {
        SCOPED_TRACE(preset ? "preset mode" : "no preset mode");
        KV01AssignmentMapSettings s = poolSettings();
        s.outsideClearsSelection = preset;
        s.presetMode = preset;
        build(s);
        auto* clear = new Button(CRect(0, 0, 10, 10));
        map->addView(clear);
        // A role the map does not know must not make this control the clear-all button.
        map->bindRoleControl("other", clear);
        EXPECT_EQ(map->getClearAllControl(), nullptr);
        map->bindRoleControl("clearAll", clear);
        deliver({{0, {{"filename", "a"}}}});
        map->setSelection({0, 2});
        // Makes row 1 active without touching the selection, which is still {0, 2} further down.
        // Row 1 has no name, so no edit opens and takes the focus.
        press(1, kLButton | kDoubleClick);

        // A slot change takes back the active row in preset mode only; otherwise it stays on row
        // 1.
        map->onSlotState(nullptr);
        EXPECT_EQ(rows->getActiveRow(), preset ? -1 : 1);

        // A press on the header band: outside the rows.
        CPoint header(100, 20);
        // The map starts at 10, 10 on the frame, so this point is 10 below its top and above the
        // rows, which begin at 20. The press is used up only when it may clear the selection.
        EXPECT_EQ(frame->onMouseDown(header, kLButton), preset ? kMouseEventHandled : kMouseEventNotHandled);
        frame->onMouseUp(header, kLButton);
        EXPECT_EQ(selection(), (preset ? std::vector<int32_t>{} : std::vector<int32_t>{0, 2}));

        map->setSelection({3});
        // Names and selection go at once, without waiting for the engine to deliver an empty
        // block.
        map->valueChanged(clear);
        EXPECT_EQ(handler.take(), std::vector<std::string>{"pool unloadAll 0 "});
        EXPECT_TRUE(names().empty());
        EXPECT_TRUE(selection().empty());
        EXPECT_EQ(editor.changes, 1) << "the editor hears of the control too";
        // The listener lives in the fixture, so its count must start at 0 again for the second
        // mode.
        editor.changes = 0;

        // The container passes a pool name on to its rows view, where it shows without any
        // delivery.
        map->onPoolEntryName(2, "pooled");
        EXPECT_EQ(names(), std::vector<std::string>{"2=pooled"});
        frame->removeView(map);
    }
}

TEST_F(AssignmentMap, EveryHandlerHearsEveryCommandInOrder)
{
    build(poolSettings());
    RecordingHandler second;
    map->addSelectionHandler(&second);
    EXPECT_EQ(map->getHandlers().size(), 2u);
    // The scroll view keeps a handler list of its own, and a handler added to the container has to
    // reach it too.
    EXPECT_EQ(map->getScrollView()->getHandlers().size(), 2u);
    // The rows are sent in the order given, 3 before 1, and are not sorted.
    rows->sendRowsCommand({3, 1});
    // The flag chooses "copy" here; for the batch calls below, true sends the start and false the
    // stop.
    rows->sendTransfer({1}, {2}, true, "e");
    rows->sendBatch(true);
    rows->sendBatch(false);
    rows->sendAssignmentCommand("unload", 2, "");
    const std::vector<std::string> expected{"pool unloadMulti [3,1] ", "pool copy [1]->[2] e", "pool load_multi_start",
                                            "pool load_multi_stop", "pool unload 2 "};
    EXPECT_EQ(handler.take(), expected);
    EXPECT_EQ(second.take(), expected);
}

TEST_F(AssignmentMap, ColumnFormatsFromTheFileFallBackToPlainOnes)
{
    // Column 0 formats a number and column 1 a string. A format that does not take exactly that
    // one value gives way to "%d" or "%s". The label is the row plus the display start, so row 0
    // from 65 prints "A" with "%c". "%-6.3s|" cuts "kick" to three letters and pads it to six. An
    // empty format is allowed and shows nothing.
    const struct {
        const char* name;
        std::string col0, col1;
        int32_t startIndexDisplay;
        std::vector<std::string> labels;
        std::string shown;
        int refusals;
    } cases[] = {
        {"plain", "%d", "%s", 1, {"1", "2", "3"}, "kick", 0},
        {"letters", "%c", "[%s]", 65, {"A", "B", "C"}, "[kick]", 0},
        {"padded", "%02d.", "%-6.3s|", 0, {"00.", "01.", "02."}, "kic   |", 0},
        {"%n refused", "%s%n", "%d map name", 1, {"1", "2", "3"}, "kick", 2},
        {"two conversions refused", "row %d%d", "map %s%s", 0, {"0", "1", "2"}, "kick", 2},
        {"no format, no text", "", "", 0, {"", "", ""}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Capturing starts before the map is built, so that a refusal reported at any point from
        // there on is counted.
        tessiv::test::LogCapture log;
        KV01AssignmentMapSettings s = poolSettings();
        s.columns[0].format = c.col0;
        s.columns[1].format = c.col1;
        s.startIndexDisplay = c.startIndexDisplay;
        KV01AssignmentMapContainer container(s);
        Rows* view = container.getScrollView()->getRowsView();
        EXPECT_EQ((std::vector<std::string>{view->rowLabel(0), view->rowLabel(1), view->rowLabel(2)}), c.labels);
        EXPECT_EQ(view->nameText("kick"), c.shown);
        // Reported once per distinct format, however often it is used (the formats
        // here are used by no other test of this program).
        KV01AssignmentMapContainer again(s);
        // Drawing a second map uses both formats again. The count must still be 2, one for each
        // bad column.
        draw(again);
        EXPECT_EQ(log.count("format refused"), c.refusals);
    }
    EXPECT_EQ(formatAssignmentName("%s", std::string(300, 'a')).size(), 127u) << "labels stop at 127 bytes";
}

TEST_F(AssignmentMap, DrawingShowsSelectionAndLeavesNoRowsUndrawn)
{
    KV01AssignmentMapSettings s = poolSettings();
    s.drawFrame = true;
    s.frameWidth = 2;
    s.frameColor = CColor{255, 0, 0, 255};
    // The shared settings use white text, which would not show on the white canvas when the
    // column's name is looked for below.
    s.fontColor = CColor{0, 0, 0, 255};
    build(s);
    deliver({{1, {{"filename", "kick"}}}});
    map->setSelection({1});
    guitest::Canvas canvas(400, 300);
    rows->drawRect(&canvas.context(), rows->getViewSize());
    // Row 1 covers 20 to 40, so y = 30 is its middle. The overlay colour is opaque, hence full
    // blue without any red.
    const CColor overlay = canvas.pixel(150, 30);
    EXPECT_EQ(overlay.blue, 255);
    EXPECT_EQ(overlay.red, 0);
    EXPECT_TRUE(guitest::isWhite(canvas.pixel(150, 50))) << "row 2 is neither selected nor framed inside";
    EXPECT_EQ(rows->getDeleteIconRect(), CRect(260, 0, 280, 20));

    // The header band sits one row high over the scroll view: outline and column names.
    guitest::Canvas header(400, 300);
    // The map is drawn in frame coordinates. Its top is at 10, and the line between the columns
    // stands at 10 + 40 = 50.
    map->drawRect(&header.context(), map->getViewSize());
    EXPECT_EQ(header.pixel(150, 10), (CColor{255, 0, 0, 255})) << "top of the band";
    EXPECT_EQ(header.pixel(50, 20), (CColor{255, 0, 0, 255})) << "the column separator";
    // Counts the pixels that are not white inside column 1's header, kept clear of the frame
    // lines. The low bound asks for some lettering without depending on exact glyph shapes.
    int inked = 0;
    for (int x = 52; x < 120; ++x)
        for (int y = 12; y < 29; ++y)
            inked += guitest::isWhite(header.pixel(x, y)) ? 0 : 1;
    EXPECT_GT(inked, 10) << "column 1's name";

    KV01AssignmentMapSettings empty = poolSettings();
    // Even without rows the container stays one band high, so the view has an area to draw in but
    // must leave it untouched.
    empty.numRows = 0;
    KV01AssignmentMapContainer none(empty);
    guitest::Canvas blank(400, 300);
    none.getScrollView()->getRowsView()->drawRect(&blank.context(), CRect(0, 0, 400, 300));
    EXPECT_TRUE(blank.blank());
}

} // namespace
