// The browser view over an in-memory tree: opening and closing folders, clicks and
// their selections, keys that toggle, drags, the random pick, hovering, scaling, the
// drawn rows, and a view destroyed while its rebuild runs.
#include "BrowserTestSupport.h"

#include <TVK/TimeUtil.h>

#include <cairo.h>

#include <algorithm>
#include <map>
#include <set>

using namespace browsertest;

namespace {

// Root
//   1 Drums: 2 Kick.wav, 3 Snare.wav, 4 Sub: 5 Deep.wav
//   6 bass.wav
//   7 Empty (no children: an item)
//   8 Bells: 9 b1.wav
void fillDrums(TreeSource& source)
{
    // The second argument is the parent's id, with 0 for the root. These ids are what drags and
    // chosen items carry, while selection() gives row positions: in the closed tree bass.wav is
    // row 2 but id 6.
    source.add(1, 0, "Drums");
    source.add(2, 1, "Kick.wav");
    source.add(3, 1, "Snare.wav");
    source.add(4, 1, "Sub");
    source.add(5, 4, "Deep.wav");
    source.add(6, 0, "bass.wav");
    source.add(7, 0, "Empty");
    source.add(8, 0, "Bells");
    source.add(9, 8, "b1.wav");
}

using Names = std::vector<std::string>;

// As the preset source: the main text is the item's name, the file path comes apart,
// and the items in noFile have none.
struct NamedTree : TreeSource {
    // The base class fills the info first and only the main text is replaced, so item 2 reads
    // "name 2" while its path still ends in Kick.wav. A drag that took its file from the main text
    // would therefore show up as a wrong path. A failed lookup is passed on with nothing changed.
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override
    {
        if (!TreeSource::getItemInfo(item, info))
            return false;
        info.texts[0] = "name " + std::to_string(item);
        return true;
    }
    // The noFile check comes first, so for a listed item the base is never asked and out stays as
    // the caller left it.
    bool getFilePath(uint64_t item, std::string& out) override
    {
        return !noFile.count(item) && TreeSource::getFilePath(item, out);
    }
    std::set<uint64_t> noFile;
};

// Only what the view asks of a tag source: the selections it is given, per category.
struct SelectedTags : BrowserDataTagSource {
    bool getTagCategories(std::map<int32_t, std::string>&) override { return false; }
    bool getAllTags(uint32_t, std::map<int64_t, std::string>&) override { return false; }
    bool getTags(uint32_t, std::map<int64_t, std::string>&) override { return false; }
    int32_t getTagNameLevels(uint32_t) override { return 0; }
    bool getAvailableTags(uint32_t, std::vector<int64_t>&) override { return false; }
    bool getCompatibleTags(uint32_t, std::vector<int64_t>&) override { return false; }
    bool setSelectedTags(uint32_t category, const std::vector<int64_t>& tags) override
    {
        // The new list replaces the category's old one. An empty list clears the selection but
        // keeps the category's key.
        selected[category] = tags;
        return true;
    }
    bool getSelectedTags(uint32_t category, std::vector<int64_t>& tags) override
    {
        // Indexing the map creates an empty entry for a category that was never set, so asking for
        // it succeeds with no tags.
        tags = selected[category];
        return true;
    }
    std::map<uint32_t, std::vector<int64_t>> selected;
};

// Fixture whose tests address rows by their visible position, with Root as row 0. Opening or
// closing a folder renumbers the rows below it: Bells is row 4 in the closed tree and row 7 once
// Drums is open. Row numbers in a test therefore hold only for the folders open at that step.
class BrowserView : public BrowserTest {
public:
    void SetUp() override
    {
        BrowserTest::SetUp();
        fillDrums(source);
    }
    // Makes a view over the Drums tree without a tag source and waits for its first listing, so a
    // test can read rows as soon as this returns.
    void build(const KV01BrowserSettings& s)
    {
        make(s)->setDataSource(&source, nullptr);
        settle();
    }
    // Outlive every view, which leaves its source when it goes.
    TreeSource source;
    // Left empty by SetUp. The drag test fills it with a tree of its own, and the random pick uses
    // it as a source with nothing to choose.
    TreeSource other;
};

TEST_F(BrowserView, FoldersOpenFromTheirImageAndReopenAsTheyWereLeft)
{
    build(settings());
    EXPECT_EQ(names(), (Names{"Root", "Drums", "bass.wav", "Empty", "Bells"}));
    // The states read 1 for an open folder, 0 for a closed one and 255 for an item, in row order.
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 255, 255, 0})) << "an empty folder is an item";
    // Five rows of 20 with no spacing give 100; the three children of Drums then make it 8 * 20 =
    // 160.
    EXPECT_EQ(browser->getContentSize().getHeight(), 100);

    // The second argument is the row's depth, which places the image: 0 for Root, 1 for Drums and
    // Bells, 2 for Sub.
    clickImage(1, 1);
    EXPECT_EQ(names(), (Names{"Root", "Drums", "Kick.wav", "Snare.wav", "Sub", "bass.wav", "Empty", "Bells"}));
    EXPECT_EQ(selection(), (std::vector<uint64_t>{1}));
    EXPECT_EQ(browser->getContentSize().getHeight(), 160);
    // Opening Sub inserts Deep.wav at row 5 and pushes Bells from row 7 to row 8, so the next
    // click depends on this one having been made.
    clickImage(4, 2);
    clickImage(8, 1);
    EXPECT_EQ(names(), (Names{"Root", "Drums", "Kick.wav", "Snare.wav", "Sub", "Deep.wav", "bass.wav", "Empty",
                              "Bells", "b1.wav"}));

    clickImage(1, 1);
    EXPECT_EQ(names(), (Names{"Root", "Drums", "bass.wav", "Empty", "Bells", "b1.wav"}))
        << "closing removes exactly the folder's descendants";
    clickImage(1, 1);
    EXPECT_EQ(names(), (Names{"Root", "Drums", "Kick.wav", "Snare.wav", "Sub", "Deep.wav", "bass.wav", "Empty",
                              "Bells", "b1.wav"}))
        << "Sub opens again with its rows";

    // A click beside the image selects without opening; an item has no image to hit.
    press(6, kLButton, 15);
    EXPECT_EQ(names().size(), 10u);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{1, 6}));
}

TEST_F(BrowserView, ClicksShowInfoAndChooseItemsOrOnlySelectThem)
{
    // Each pass builds a fresh view, since the setting is handed over when the view is made. The
    // chooser outlives both views, so its list is cleared at the start of a pass.
    for (bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick);
        KV01BrowserSettings s = settings();
        s.doubleClickSelection = doubleClick;
        s.allowMultipleItemsSelection = false;
        build(s);
        chooser.chosen.clear();

        press(1);
        EXPECT_EQ(container->info, (std::array<std::string, 4>{"info 1 Drums", "info 2 Drums", "info 3 Drums",
                                                               "info 4 Drums"}));
        EXPECT_EQ(names().size(), 5u) << "a click on a folder's name does not open it";
        EXPECT_TRUE(chooser.chosen.empty());

        press(2);
        EXPECT_EQ(selection(), (std::vector<uint64_t>{2}));
        EXPECT_EQ(container->info[0], "info 1 bass.wav");
        if (!doubleClick) {
            // The last field is the item's id: row 2 is bass.wav, id 6.
            EXPECT_EQ(chooser.chosen, (std::vector<std::string>{"pool|load|6"}));
            EXPECT_EQ(chooser.sources.at(0), &source);
        } else {
            // With double-click selection on, the single press above has only selected the row.
            // Return then chooses it, and the double click adds a second, equal entry, so the
            // folder check below expects the count to stay at 2.
            EXPECT_TRUE(chooser.chosen.empty());
            EXPECT_EQ(key(Browser::kKeyReturn), 1);
            EXPECT_EQ(chooser.chosen, (std::vector<std::string>{"pool|load|6"}));
            press(2, kLButton | kDoubleClick);
            EXPECT_EQ(chooser.chosen, (std::vector<std::string>{"pool|load|6", "pool|load|6"}))
                << "a double click chooses too";
            press(1, kLButton | kDoubleClick);
            EXPECT_EQ(chooser.chosen.size(), 2u) << "a folder is never chosen";
        }
        destroyBrowser();
    }
}

TEST_F(BrowserView, PlainClicksAddOrReplaceRowsAsTheSettingsSay)
{
    // The clicks are row positions, and so are the expected selections. In the first case the
    // second click on row 3 does not take it out again. In the third, allowing several items in a
    // drag does not make plain clicks add up.
    struct Case {
        bool multipleSelection;
        bool multipleDrag;
        std::vector<size_t> clicks;
        std::vector<uint64_t> selected;
    } cases[] = {
        {true, false, {3, 5, 3}, {1, 3, 5}},
        {false, false, {3, 5, 3}, {3}},
        {false, true, {3, 5}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multipleSelection);
        KV01BrowserSettings s = settings();
        s.allowMultipleItemsSelection = c.multipleSelection;
        s.allowMultipleItemsDrag = c.multipleDrag;
        build(s);
        // Opening Drums makes row 5 exist, as the closed tree ends at row 4. It also selects row
        // 1, which is why the adding case still lists 1 and the replacing ones do not.
        clickImage(1, 1);
        for (size_t row : c.clicks)
            press(row);
        EXPECT_EQ(selection(), c.selected);
        destroyBrowser();
    }
}

TEST_F(BrowserView, ShiftAndControlDrawRangesAndToggleRows)
{
    KV01BrowserSettings s = settings();
    s.allowMultipleItemsDrag = true;
    build(s);
    clickImage(1, 1);
    clickImage(4, 2);
    // The last Shift target, row 8, is Bells at the very end of the list, so the ranges below need
    // exactly these nine rows.
    ASSERT_EQ(names().size(), 9u);

    // This plain click sets the anchor. Each Shift-click below replaces the selection with the
    // range from row 5 to the clicked row, upwards or downwards, and leaves the anchor in place: 5
    // to 8, 2 to 5, then 5 to 7.
    press(5);
    press(8, kLButton | kShift);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{5, 6, 7, 8}));
    press(2, kLButton | kShift);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{2, 3, 4, 5}));
    press(7, kLButton | kShift);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{5, 6, 7}));
    press(6, kLButton | kControl);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{5, 7}));
    // Adding a row back appends it, so the selection keeps the order of the clicks and not that of
    // the rows: 5, 7, 6.
    press(6, kLButton | kControl);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{5, 7, 6}));
    press(7);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{5, 7, 6})) << "a plain click on a selected row keeps the group";
    press(1);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{1}));
}

TEST_F(BrowserView, ReturnTurnsEverySelectedFolderOverOnce)
{
    KV01BrowserSettings s = settings();
    s.allowMultipleItemsDrag = true;
    build(s);
    press(1);
    // Space, Enter and Return all toggle. Drums opens and adds three rows, 5 to 8, then closes
    // again.
    EXPECT_EQ(key(Browser::kKeySpace), 1);
    EXPECT_EQ(names().size(), 8u);
    EXPECT_EQ(key(Browser::kKeyEnter), 1);
    EXPECT_EQ(names().size(), 5u);

    clickImage(1, 1); // Drums open, Bells now at row 7, closed
    // Control adds Bells to the selected Drums, giving rows 1 and 7. Return closes Drums, which
    // drops three rows and moves Bells from 7 to 4, and Bells must still be opened, once. The
    // selection ends as rows 1 and 4.
    press(7, kLButton | kControl);
    EXPECT_EQ(key(Browser::kKeyReturn), 1);
    EXPECT_EQ(names(), (Names{"Root", "Drums", "bass.wav", "Empty", "Bells", "b1.wav"}));
    EXPECT_EQ(selection(), (std::vector<uint64_t>{1, 4})) << "the selection follows its items";
    EXPECT_EQ(key(0, 0, 0), -1) << "a key with neither character nor known virtual key is not handled";
}

TEST_F(BrowserView, DragsCarryIdsAndCaptionsUpToTheLimit)
{
    // 12 A, 15 B, and folder 20 "Ten" with the items 21 to 30.
    TreeSource& tree = other;
    tree.add(12, 0, "A");
    tree.add(15, 0, "B");
    tree.add(20, 0, "Ten");
    for (uint64_t id = 21; id <= 30; ++id)
        tree.add(id, 20, "t" + std::to_string(id));
    // Only moves the mouse with the button held, so the press that arms the drag has to come
    // before it.
    auto dragFrom = [&](size_t row, double x = 150) {
        CPoint p = at(row, x);
        return browser->onMouseMoved(p, kLButton);
    };
    // Takes the settings by value, so the type "T" filled in here does not change the caller's
    // copy. The window is shared by all views of the test, hence the cleared list.
    auto start = [&](KV01BrowserSettings s) {
        s.dragType = s.dragType.empty() ? "T" : s.dragType;
        make(s)->setDataSource(&tree, nullptr);
        settle();
        window->dragged.clear();
    };

    KV01BrowserSettings several = settings();
    several.allowMultipleItemsDrag = true;
    several.dragFontColor = CColor{1, 2, 3, 255};
    start(several);
    press(1);
    CPoint p = at(2);
    // Sent straight to the view with no release after it, so the move that follows belongs to a
    // press still held down.
    browser->onMouseDown(p, kLButton | kControl);
    EXPECT_EQ(dragFrom(2), kMouseEventHandled);
    // When several items may be dragged, each id ends with a semicolon and each caption with a
    // line break. The single-item drag further down has neither: "T;12" and "A".
    EXPECT_EQ(window->dragged, (std::vector<std::string>{"T;12;15;"}));
    EXPECT_EQ(browser->getLastDrag().caption, "A\nB\n");
    ASSERT_NE(frame->getDragCaption(), nullptr) << "the frame shows the caption while dragging";
    EXPECT_EQ(frame->getDragCaption()->text, "A\nB\n");
    EXPECT_EQ(frame->getDragCaption()->font, several.dragFont);
    EXPECT_EQ(frame->getDragCaption()->colour, several.dragFontColor);
    window->dragged.clear();
    dragFrom(2);
    EXPECT_TRUE(window->dragged.empty()) << "one drag per press";
    // The tree shows four rows, Root, A, B and the closed Ten, so row 7 lies below the last one.
    CPoint below = at(7);
    browser->onMouseDown(below, kLButton);
    EXPECT_EQ(dragFrom(7), kMouseEventNotHandled);
    EXPECT_TRUE(window->dragged.empty()) << "a press below the rows drags nothing";
    EXPECT_EQ(selection().size(), 2u) << "and keeps the selection";
    destroyBrowser();

    KV01BrowserSettings one = settings();
    one.dragEnabled = true;
    start(one);
    CPoint q = at(1);
    browser->onMouseDown(q, kLButton);
    dragFrom(1);
    EXPECT_EQ(window->dragged, (std::vector<std::string>{"T;12"}));
    EXPECT_EQ(browser->getLastDrag().caption, "A");
    destroyBrowser();

    // Row 3 is the folder Ten, which stands for its ten items and is not counted itself. A limit
    // of 3 cuts them to 3, -1 carries all 10, and 0 starts no drag, although the move is still
    // reported as handled.
    struct Limit {
        int32_t limit;
        size_t carried;
    } limits[] = {{3, 3}, {-1, 10}, {0, 0}};
    for (const Limit& l : limits) {
        SCOPED_TRACE(l.limit);
        KV01BrowserSettings s = settings();
        s.allowMultipleItemsDrag = true;
        s.multipleItemsLimit = l.limit;
        start(s);
        press(3);
        // The refused move does not use up the press: the next move, from the text, still starts
        // the drag.
        EXPECT_EQ(dragFrom(3, 8), kMouseEventNotHandled) << "never from the folder's image or left of it";
        EXPECT_EQ(dragFrom(3), kMouseEventHandled);
        EXPECT_EQ(window->dragged.size(), l.carried ? 1u : 0u);
        if (l.carried) {
            EXPECT_EQ(browser->getLastDrag().ids.size(), l.carried);
        }
        destroyBrowser();
    }

    // With the type "FILE" the drag carries plain paths, without type or ids.
    KV01BrowserSettings files = settings();
    files.allowMultipleItemsDrag = true;
    files.dragType = "FILE";
    start(files);
    press(1);
    CPoint r = at(2);
    browser->onMouseDown(r, kLButton | kControl);
    dragFrom(2);
    EXPECT_EQ(window->dragged, (std::vector<std::string>{"/tree/A", "/tree/B"}));
}

TEST_F(BrowserView, FileDragsCarryFilePathsAndSkipItemsWithoutOne)
{
    NamedTree presets;
    fillDrums(presets);
    presets.noFile = {3, 6}; // Snare.wav, bass.wav
    auto moveFrom = [&](size_t row) {
        CPoint p = at(row);
        return browser->onMouseMoved(p, kLButton);
    };
    KV01BrowserSettings several = settings();
    several.allowMultipleItemsDrag = true;
    several.dragType = "FILE";
    make(several)->setDataSource(&presets, nullptr);
    settle();
    // Empty, bass.wav and the folder Drums, in that order.
    press(3);
    // Control keeps the order of the clicks, so the selection is Empty, bass.wav, Drums, and the
    // drag must list its files in that order rather than from top to bottom.
    for (size_t row : {2, 1}) {
        CPoint p = at(row);
        browser->onMouseDown(p, kLButton | kControl);
    }
    EXPECT_EQ(moveFrom(1), kMouseEventHandled);
    // Empty gives its path and bass.wav is skipped. The closed folder Drums gives Kick.wav, skips
    // Snare.wav and reaches down into Sub for Deep.wav. The ids 7, 2, 5 leave out the same items,
    // so ids and files stay paired.
    EXPECT_EQ(window->dragged,
              (std::vector<std::string>{"/tree/Empty", "/tree/Drums/Kick.wav", "/tree/Drums/Sub/Deep.wav"}));
    EXPECT_EQ(browser->getLastDrag().ids, (std::vector<uint64_t>{7, 2, 5}));
    destroyBrowser();

    KV01BrowserSettings one = settings();
    one.dragEnabled = true;
    one.dragType = "FILE";
    make(one)->setDataSource(&presets, nullptr);
    settle();
    // Row 3 is Empty, which has a path. Row 2 is bass.wav, which has none, so no drag starts at
    // all. Both rows use the same view, so the list is cleared for each.
    for (size_t row : {3, 2}) {
        SCOPED_TRACE(row);
        window->dragged.clear();
        CPoint p = at(row);
        browser->onMouseDown(p, kLButton);
        moveFrom(row);
        EXPECT_EQ(window->dragged, row == 3 ? std::vector<std::string>{"/tree/Empty"} : std::vector<std::string>{});
    }
    destroyBrowser(); // before its source goes
}

TEST_F(BrowserView, AClosedRootRowOpensAgainWhenListedAgain)
{
    build(settings());
    const Names top{"Root", "Drums", "bass.wav", "Empty", "Bells"};
    // Closed by Left, then by its image; listed again by a notice, a new text filter and
    // the random pick.
    press(0);
    key(Browser::kKeyLeft);
    ASSERT_EQ(names(), Names{"Root"});
    // The notice leaves the new rows pending, and invalidateDirtyViews puts them in place.
    browser->dataSourceChanged(&source);
    browser->invalidateDirtyViews();
    EXPECT_EQ(names(), top);
    EXPECT_EQ(states().at(0), BrowserRow::kOpenFolder);
    press(0);
    key(Browser::kKeyRight);
    EXPECT_EQ(names(), top) << "opening it again lists no row twice";

    clickImage(0, 0);
    ASSERT_EQ(names(), Names{"Root"});
    browser->setTextFilter("");
    EXPECT_EQ(names(), top);
    EXPECT_EQ(states().at(0), BrowserRow::kOpenFolder);

    clickImage(0, 0);
    ASSERT_EQ(names(), Names{"Root"});
    browser->selectRandomFile();
    // Root and all nine nodes, since the pick opens every folder.
    EXPECT_EQ(names().size(), 10u);
    EXPECT_EQ(states().at(0), BrowserRow::kOpenFolder);
}

TEST_F(BrowserView, AResetDropsRowsListedBeforeIt)
{
    build(settings());
    clickImage(1, 1);
    browser->dataSourceChanged(&source);
    // Without rows waiting here, the reset would have nothing to drop and the checks below would
    // prove nothing.
    ASSERT_TRUE(browser->hasPendingRows());
    browser->resetToRoot();
    EXPECT_FALSE(browser->hasPendingRows());
    // This is the step that would bring the old rows back if the reset had kept them.
    browser->invalidateDirtyViews();
    draw();
    EXPECT_EQ(names(), Names{"Root"});
}

TEST_F(BrowserView, FoldersListOpenWhileAFilterOrSoundTagsAreSet)
{
    SelectedTags tags;
    make(settings())->setDataSource(&source, &tags);
    settle();
    // What the source's reload after a tag change would do.
    auto relist = [&] {
        // Waits for a listing already under way before the notice asks for a new one, so the rows
        // read afterwards come from the latest filter and tags.
        settle();
        browser->dataSourceChanged(&source);
        browser->invalidateDirtyViews();
    };
    auto closedFolders = [&] {
        const std::vector<int> all = states();
        return std::count(all.begin(), all.end(), int(BrowserRow::kClosedFolder));
    };

    browser->setTextFilter("wav");
    browser->tagSelectionChanged(2, {});
    EXPECT_TRUE(browser->isExpandAll()) << "clearing tags keeps the filter's open folders";
    relist();
    // Only Empty drops out of the ten rows. Drums, Sub and Bells do not contain "wav" themselves
    // but stay for the items below them.
    EXPECT_EQ(names().size(), 9u);
    EXPECT_EQ(closedFolders(), 0);

    browser->setTextFilter("");
    browser->tagSelectionChanged(3, {5});
    EXPECT_TRUE(browser->isExpandAll());
    browser->setProductFilter({1});
    EXPECT_TRUE(browser->isExpandAll()) << "a product keeps the sound types' open folders";
    relist();
    EXPECT_EQ(closedFolders(), 0);
    // Tags in category 2 or 3 are each enough to keep folders open. Clearing 3 while 2 still holds
    // a tag changes nothing; clearing 2 as well ends it. The product filter is still set then, so
    // a product alone does not open folders.
    browser->tagSelectionChanged(2, {4});
    browser->tagSelectionChanged(3, {});
    EXPECT_TRUE(browser->isExpandAll());
    browser->tagSelectionChanged(2, {});
    EXPECT_FALSE(browser->isExpandAll());
    relist();
    // Drums and Bells. Sub is closed too but not listed while Drums is.
    EXPECT_EQ(closedFolders(), 2);
}

TEST_F(BrowserView, RandomPickChoosesItemsOnlyAndEndsWithoutAny)
{
    // A tree without items: the pick has to come to an end and leave chooser and selection empty.
    make(settings())->setDataSource(&other, nullptr);
    settle();
    browser->selectRandomFile();
    EXPECT_TRUE(chooser.chosen.empty());
    EXPECT_TRUE(browser->getSelection().empty());
    destroyBrowser();

    build(settings());
    // The ids without children, Empty among them.
    const std::set<uint64_t> items{2, 3, 5, 6, 7, 9};
    // Fixed seeds make a failure repeatable. The checks hold for whichever item is picked, so they
    // do not depend on the generator's sequence.
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        seedRandom(seed);
        chooser.chosen.clear();
        browser->selectRandomFile();
        ASSERT_EQ(chooser.chosen.size(), 1u);
        ASSERT_EQ(selection().size(), 1u);
        // The selection holds a row position, so the row has to be looked up to compare its id
        // with the chosen one.
        const BrowserRow& row = browser->getRows().at(selection()[0]);
        EXPECT_EQ(row.state, BrowserRow::kItem);
        EXPECT_TRUE(items.count(row.id)) << row.id;
        EXPECT_EQ(chooser.chosen[0], "pool|load|" + std::to_string(row.id));
    }
    EXPECT_EQ(names().size(), 10u) << "the pick lists the whole tree open";
}

TEST_F(BrowserView, HoveringFollowsTheMouseAndScalingTheGeometry)
{
    KV01BrowserSettings s = settings();
    s.hovering = true;
    s.entriesHeightSpacing = 2;
    build(s);
    CPoint over = at(0);
    // The view starts at y 10. One spacing of 2 and two steps of 22 put the top of row 2 at 56,
    // and 5 more lands inside it, at 61.
    over.y = 10 + 2 + 22 * 2 + 5;
    browser->onMouseMoved(over, 0);
    EXPECT_EQ(browser->getHoveredRow(), 2);
    CPoint out(300, 280);
    browser->onMouseExited(out, 0);
    EXPECT_EQ(browser->getHoveredRow(), -1);

    // Each row takes its height of 20 plus a spacing of 2, with one more spacing for the edge:
    // 112. At scale 2 the same sum is 5 * 44 + 4 = 224.
    EXPECT_EQ(browser->getContentSize().getHeight(), 5 * 22 + 2);
    browser->setScaleFactor(2);
    EXPECT_EQ(browser->getRowHeight(), 40);
    EXPECT_EQ(browser->getRowSpacing(), 4);
    EXPECT_EQ(browser->getIndent(), 20);
    EXPECT_EQ(browser->getScrollbarWidth(), 16);
    EXPECT_EQ(browser->getContentSize().getHeight(), 5 * 44 + 4);
}

TEST_F(BrowserView, DrawnRowsShowTheSelectionBand)
{
    build(settings());
    press(2);
    // Marks the whole frame dirty and paints it at once, so the window image holds the new
    // selection before it is read.
    frame->invalid();
    frame->paintDirtyRects();
    cairo_surface_t* shot = window->getWindowImage();
    ASSERT_NE(shot, nullptr);
    // Cairo may still hold back drawing; the surface has to be flushed before its pixels are read
    // directly.
    cairo_surface_flush(shot);
    const std::string png = tessiv::test::testDir() + "/browser.png";
    cairo_surface_write_to_png(shot, png.c_str());
    const unsigned char* data = cairo_image_surface_get_data(shot);
    const int stride = cairo_image_surface_get_stride(shot);
    auto pixel = [&](int x, int y) {
        // Rows are stride bytes apart, which can be more than the width times 4. Each pixel is a
        // 32-bit word in native byte order with alpha on top, then red, green and blue, so
        // shifting works on either byte order.
        const uint32_t v = *reinterpret_cast<const uint32_t*>(data + y * stride + x * 4);
        return CColor{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), uint8_t(v >> 24)};
    };
    // Row 2's band spans y 50..70 in the frame; far right of its text it is all blue.
    EXPECT_EQ(pixel(180, 60), (CColor{0, 0, 255, 255}));
    // The same x in row 1, which spans y 30 to 50: the band must not reach beyond its own row.
    EXPECT_NE(pixel(180, 40), (CColor{0, 0, 255, 255}));
    // Drums' closed folder image: green at x 20..30, y 30..40.
    const CColor folder = pixel(25, 35);
    EXPECT_EQ(folder.green, 153);
    EXPECT_EQ(folder.red, 0);
}

TEST_F(BrowserView, ADestroyedViewWaitsForItsRunningRebuild)
{
    // Must come before the source is handed over, or the first listing could run through unheld.
    // The view is then made without settle(), as that listing is meant to be still running.
    source.hold();
    make(settings())->setDataSource(&source, nullptr);
    // Makes sure the worker is really inside the source. Destroying the view earlier could pass
    // without any wait being tested.
    ASSERT_TRUE(source.waitUntilHeld()) << "the first rebuild lists on the worker";
    // The rebuild is held inside the source until the view leaves it; the destructor
    // must then wait for it before the view's memory goes.
    destroyBrowser();
    EXPECT_TRUE(source.left);
    EXPECT_EQ(source.listingsDone, 1) << "the held listing returned before the view went";
    EXPECT_TRUE(tessiv::test::drainWorker());
}

} // namespace
