// The browser over real folders with the worker running: the listing a draw asks for,
// what a draw shows while it runs, keys over the listed tree, the text filter, several
// roots opened by name, a view destroyed in the middle of a walk, and roots and names
// that are out of the ordinary.
#include "BrowserTestSupport.h"

#include "BrowserDataSourceFileLister.h"
#include "KV03BrowserDataSourceFileLister.h"

#include <filesystem>
#include <fstream>
#include <set>

#include <sys/stat.h>

using namespace browsertest;

namespace {

using Names = std::vector<std::string>;

// A name ending in '/' becomes an empty folder, any other name an empty file, and the return value
// is the full root path. Only the root and the '/' names are created here, so the parent folders
// of a name such as "Drums/Kick.wav" are left to writeWholeFile. A folder that already exists is
// kept along with whatever it holds.
std::string makeFolder(const std::string& name, const std::vector<std::string>& files)
{
    const std::string root = tessiv::test::testDir() + "/" + name;
    std::filesystem::create_directories(root);
    for (const std::string& file : files) {
        if (!file.empty() && file.back() == '/')
            std::filesystem::create_directories(root + "/" + file);
        else
            tessiv::test::writeWholeFile(root + "/" + file, "");
    }
    return root;
}

// Holds the lister busy inside its notification until released.
struct HoldingListener : BrowserDataSourceListener {
    // Runs on the thread that notifies. It reports its arrival through entered, then sleeps; the
    // wait gives up the mutex, which lets release() set the flag. Since released is not set back,
    // a notification that comes after release() passes straight through.
    void dataSourceChanged(BrowserDataSource*) override
    {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return released; });
    }
    // Gives up after 60 seconds and returns false, so a notification that does not come fails the
    // test instead of hanging it.
    bool waitEntered()
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
};

// A lister that tells who listens to it.
struct WatchedLister : BrowserDataSourceFileLister {
    // Same arguments as the fixture's lister(), so both kinds list alike.
    explicit WatchedLister(const std::string& root)
        : BrowserDataSourceFileLister(123, root, ".*", std::vector<std::string>{}, true)
    {
    }
    // The listener is noted before the base class learns of it and erased only after the base
    // class has let it go, so listens() answers false only once removal is complete. The base
    // calls run without this mutex held.
    void addListener(BrowserDataSourceListener* listener) override
    {
        {
            std::lock_guard lock(mutex);
            listeners.insert(listener);
        }
        BrowserDataSourceFileLister::addListener(listener);
    }
    void removeListener(BrowserDataSourceListener* listener) override
    {
        BrowserDataSourceFileLister::removeListener(listener);
        std::lock_guard lock(mutex);
        listeners.erase(listener);
    }
    bool listens(BrowserDataSourceListener* listener)
    {
        std::lock_guard lock(mutex);
        return listeners.count(listener) > 0;
    }
    std::mutex mutex;
    std::set<BrowserDataSourceListener*> listeners;
};

class BrowserListing : public BrowserTest {
public:
    // Every entry is listed, folders too, so an empty folder shows as an item. The
    // listers outlive every view, which leaves its source when it goes.
    BrowserDataSourceFileLister* lister(const std::string& root)
    {
        sources.push_back(
            std::make_unique<BrowserDataSourceFileLister>(123, root, ".*", std::vector<std::string>{}, true));
        // The cast is sound because the element was pushed just above. The pointer stays good when
        // the vector grows, since only the unique_ptrs move.
        return static_cast<BrowserDataSourceFileLister*>(sources.back().get());
    }
    // The view's first rebuild, the draw that asks for the listing, and the idle passes
    // until the listed rows are in.
    void listWith(BrowserDataSource& source, const KV01BrowserSettings& s)
    {
        make(s)->setDataSource(&source, nullptr);
        settle();
        draw();
        ASSERT_TRUE(tessiv::test::eventually([&] {
            frame->idle();
            return browser->getRows().size() > 1;
        }));
    }
    // The listed top level as the source gives it.
    static Names topLevel(BrowserDataSource& source)
    {
        std::vector<BrowserDataItem> children;
        source.getChildren(0, children, nullptr);
        Names out;
        for (const BrowserDataItem& child : children)
            out.push_back(child.name);
        return out;
    }
    // Needs at least one row, because the first is skipped unchecked.
    Names belowRoot() const
    {
        Names all = names();
        return Names(all.begin() + 1, all.end());
    }
    // Destroyed with the fixture, thus after TearDown has dropped the frame and dealt with the
    // worker.
    std::vector<std::unique_ptr<BrowserDataSource>> sources;
};

// Mixed case on purpose: the expected order puts "Bells" and "Drums" before "bass.wav", capitals
// first, with folders not grouped apart from files. "Snare.WAV" tests the filter's handling of
// case, and "empty/" is a folder without children.
const std::vector<std::string> kSounds = {"bass.wav", "Bells/b1.wav", "Drums/Kick.wav", "Drums/Snare.WAV",
                                          "Drums/Sub/Deep.wav", "notes.txt", "empty/"};

TEST_F(BrowserListing, ADrawAsksForTheListingAndKeysWalkTheTree)
{
    const std::string root = makeFolder("sounds", kSounds);
    BrowserDataSourceFileLister* source = lister(root);
    KV01BrowserSettings s = settings();
    s.allowMultipleItemsSelection = false;
    make(s)->setDataSource(source, nullptr);
    settle();
    EXPECT_EQ(names(), (Names{"Root"})) << "nothing is listed before a draw asks for it";
    draw();
    // No idle pass runs between the draw and this check, so the placeholder is seen however
    // quickly the worker finishes.
    EXPECT_EQ(names(), (Names{"...Listing Files..."}));
    ASSERT_TRUE(tessiv::test::eventually([&] {
        frame->idle();
        return browser->getRows().size() > 1;
    }));
    EXPECT_EQ(names(), (Names{root, "Bells", "Drums", "bass.wav", "empty", "notes.txt"}));
    // One state per row: 1 for an open folder, 0 for a closed one, 255 for a row with nothing to
    // open. The folder "empty" therefore gets 255 like a file.
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0, 255, 255, 255}));
    draw();
    EXPECT_EQ(names()[0], root) << "a listed lister is not asked again";

    // Selections are row indexes. Row 2 is "Drums"; opening it puts Kick.wav, Snare.WAV and Sub at
    // rows 3 to 5 and moves bass.wav from 3 to 6, nine rows in all.
    press(2);
    EXPECT_EQ(key(Browser::kKeyRight), 1);
    EXPECT_EQ(belowRoot(), (Names{"Bells", "Drums", "Kick.wav", "Snare.WAV", "Sub", "bass.wav", "empty", "notes.txt"}));
    EXPECT_EQ(key(Browser::kKeyDown), 1);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{3}));
    ASSERT_EQ(chooser.chosen.size(), 1u) << "Down onto an item chooses it";
    const uint64_t kick = browser->getRows()[3].id;
    EXPECT_EQ(chooser.chosen[0], "pool|load|" + std::to_string(kick));
    BrowserItemInfo info;
    ASSERT_TRUE(source->getItemInfo(kick, info));
    EXPECT_EQ(info.texts[0], root + "/Drums/Kick.wav");

    // From Kick.wav at row 3, two steps pass Snare.WAV at 4, which is the second item chosen, and
    // stop on the folder Sub at 5, which adds none.
    key(Browser::kKeyDown);
    key(Browser::kKeyDown);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{5}));
    EXPECT_EQ(chooser.chosen.size(), 2u) << "a folder reached by Down is not chosen";
    key(Browser::kKeyRight);
    key(Browser::kKeyDown);
    EXPECT_EQ(names()[6], "Deep.wav");
    EXPECT_EQ(selection(), (std::vector<uint64_t>{6}));
    key(Browser::kKeyLeft);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{5})) << "Left on an item selects its folder";
    key(Browser::kKeyLeft);
    EXPECT_EQ(names().size(), 9u) << "Left again closes it";

    // The search starts below the selected row 5, so it meets bass.wav at row 6 first. The next
    // 'b' finds nothing further down and goes round to Bells at row 1, which also shows that case
    // is ignored. 'z' matches no row and leaves the selection alone.
    EXPECT_EQ(key(0, 'b'), 1);
    EXPECT_EQ(names()[selection().at(0)], "bass.wav");
    key(0, 'b');
    EXPECT_EQ(names()[selection().at(0)], "Bells") << "the search wraps to the top";
    key(0, 'z');
    EXPECT_EQ(names()[selection().at(0)], "Bells");

    press(0);
    EXPECT_EQ(key(Browser::kKeyUp), 1);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{0})) << "Up on the root row changes nothing";
    key(Browser::kKeyLeft);
    EXPECT_EQ(names().size(), 1u) << "Left closes the open root row";
    key(Browser::kKeyLeft);
    key(Browser::kKeyDown);
    EXPECT_EQ(names().size(), 1u);
    EXPECT_EQ(selection(), (std::vector<uint64_t>{0}));
}

TEST_F(BrowserListing, ADrawDuringTheFillReturnsAndShowsListingFiles)
{
    const std::string root = makeFolder("sounds", kSounds);
    BrowserDataSourceFileLister* source = lister(root);
    HoldingListener holder;
    source->addListener(&holder);
    // Lets the worker go and leaves the lister whatever becomes of the test.
    struct Leave {
        HoldingListener& holder;
        BrowserDataSource* source;
        ~Leave()
        {
            holder.release();
            source->removeListener(&holder);
        }
    } leave{holder, source};
    make(settings())->setDataSource(source, nullptr);
    settle();
    draw();
    // From here the worker is known to be inside the notification, so the busy check and the
    // second draw do not depend on timing. A draw that waited for the listing would hang here.
    ASSERT_TRUE(holder.waitEntered());
    EXPECT_TRUE(source->isBusy());
    draw();
    frame->idle();
    EXPECT_EQ(names(), (Names{"...Listing Files..."}));
    holder.release();
    ASSERT_TRUE(tessiv::test::eventually([&] {
        frame->idle();
        return browser->getRows().size() > 1;
    }));
    EXPECT_EQ(names()[0], root);
}

TEST_F(BrowserListing, TheTextFilterListsMatchingItemsWithTheirFoldersOpen)
{
    const std::string root = makeFolder("sounds", kSounds);
    BrowserDataSourceFileLister* source = lister(root);
    listWith(*source, settings());
    // Both spellings must give the same nine rows, Snare.WAV included, while notes.txt and the
    // folder "empty" drop out. Names are read straight after setTextFilter, so the rows have to be
    // rebuilt within that call.
    for (const char* text : {"wav", "WaV"}) {
        SCOPED_TRACE(text);
        browser->setTextFilter(text);
        EXPECT_EQ(belowRoot(),
                  (Names{"Bells", "b1.wav", "Drums", "Kick.wav", "Snare.WAV", "Sub", "Deep.wav", "bass.wav"}));
        EXPECT_EQ(states(), (std::vector<int>{1, 1, 255, 1, 255, 255, 1, 255, 255}));
    }
    browser->setTextFilter("");
    EXPECT_FALSE(browser->hasNameFilter());
    EXPECT_EQ(belowRoot(), (Names{"Bells", "Drums", "bass.wav", "empty", "notes.txt"}));
    EXPECT_EQ(states(), (std::vector<int>{1, 0, 0, 255, 255, 255}));
}

TEST_F(BrowserListing, SeveralRootsOpenThoseNamedInTheSettings)
{
    const std::string a = makeFolder("a", {"x.wav", "in/y.wav"});
    const std::string b = makeFolder("b", {"z.wav"});
    sources.push_back(std::make_unique<KV03BrowserDataSourceFileLister>(
        234, "", std::vector<FileListerRoot>{{1, a, "A", {".wav"}}, {2, b, "B", {".wav"}}}, true));
    KV01BrowserSettings s = settings();
    s.autoExpandSingleLevelRoots = {"A"};
    listWith(*sources.back(), s);
    // listWith returns as soon as there is more than one row, which "Files", "A" and "B" already
    // satisfy. This further round lets the children of the opened "A" come in too.
    settle();
    frame->idle();
    EXPECT_EQ(names(), (Names{"Files", "A", "in", "x.wav", "B"}));
    EXPECT_EQ(states(), (std::vector<int>{1, 1, 0, 255, 0}));
    // "A" is already open when the filter opens matching folders, the case in which its rows could
    // be added twice.
    browser->setTextFilter("wav");
    EXPECT_EQ(names(), (Names{"Files", "A", "in", "y.wav", "x.wav", "B", "z.wav"})) << "A's rows appear once";
}

TEST_F(BrowserListing, DestroyingTheViewStopsItsListersWalk)
{
    // Enough entries that a walk is still under way when the view goes; should one end
    // first all the same, another view tries again.
    const std::string root = tessiv::test::testDir() + "/big";
    for (int f = 0; f < 100; ++f) {
        const std::string folder = root + "/f" + std::to_string(f);
        std::filesystem::create_directories(folder);
        for (int i = 0; i < 200; ++i)
            std::ofstream(folder + "/s" + std::to_string(i) + ".wav");
    }
    bool stopped = false;
    for (int attempt = 0; attempt < 5 && !stopped; ++attempt) {
        BrowserDataSourceFileLister* source = lister(root);
        make(settings())->setDataSource(source, nullptr);
        settle();
        draw();
        // A quick walk can end before isBusy() is ever seen true, so finished contents end the
        // wait as well.
        ASSERT_TRUE(tessiv::test::eventually([&] { return source->isBusy() || source->hasContents(); }));
        destroyBrowser();
        // Checked without any waiting, so the request must have ended by the time destroyBrowser()
        // returns.
        EXPECT_FALSE(source->isBusy()) << "the view waits for its running request";
        stopped = !source->hasContents();
    }
    EXPECT_TRUE(stopped) << "a stopped walk leaves the lister without a listing";
}

TEST_F(BrowserListing, OddRootsAndNamesListWhatTheListerHolds)
{
    const std::string plain = makeFolder("plain", {"a.wav", "s/b.wav"});
    const std::string odd = makeFolder("odd", {"back\\slash.wav", "s\\t/u.wav", "v.wav"});
    // Opening a fifo for reading normally blocks until a writer appears, so a lister that opened
    // its entries would get stuck on this one.
    ASSERT_EQ(mkfifo((odd + "/pipe").c_str(), 0600), 0);
    struct Case {
        std::string name;
        std::string root;
        std::string shown;
    } cases[] = {
        {"trailing slash", plain + "/", plain},
        {"missing folder", plain + "/gone", plain + "/gone"},
        {"fifo and backslashes", odd, odd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrowserDataSourceFileLister* source = lister(c.root);
        make(settings())->setDataSource(source, nullptr);
        settle();
        draw();
        // Row count cannot end this wait as it does in listWith: the missing folder yields a root
        // row with nothing below it. An empty listing has to count as contents here.
        ASSERT_TRUE(tessiv::test::eventually([&] {
            frame->idle();
            return source->hasContents() && !browser->hasPendingRows() && names()[0] != "...Listing Files...";
        }));
        EXPECT_EQ(names()[0], c.shown);
        // Compared with the lister's own answer, so the test demands that view and lister agree
        // without fixing how the fifo or the backslash names are listed.
        EXPECT_EQ(belowRoot(), topLevel(*source));
        destroyBrowser();
    }
}

} // namespace

TEST_F(BrowserListing, ASecondSourceReplacesTheFirstAndItsRootRow)
{
    sources.push_back(std::make_unique<WatchedLister>(makeFolder("first", {"a.wav", "b.wav"})));
    auto* first = static_cast<WatchedLister*>(sources.back().get());
    const std::string secondRoot = makeFolder("second", {"c.wav"});
    BrowserDataSourceFileLister* second = lister(secondRoot);
    listWith(*first, settings());
    // The root row plus a.wav and b.wav.
    ASSERT_EQ(names().size(), 3u);
    ASSERT_TRUE(first->listens(browser));
    // Selects a.wav, so that the empty selection expected after the switch is a real change.
    press(1);

    browser->setDataSource(second, nullptr);
    EXPECT_EQ(names(), (Names{"Root"})) << "the old rows and root row go at once";
    EXPECT_FALSE(first->listens(browser)) << "the view left the first lister";
    EXPECT_TRUE(selection().empty());
    // The new source starts over like the first: it shows "Root" until a draw asks for its
    // listing.
    settle();
    draw();
    ASSERT_TRUE(tessiv::test::eventually([&] {
        frame->idle();
        return browser->getRows().size() > 1;
    }));
    EXPECT_EQ(names(), (Names{secondRoot, "c.wav"}));
    EXPECT_EQ(browser->getDataSource(), second);
}
