/*
 * Covers finding plug-ins on disk and registering them. A PluginFactory scans its folder in the
 * constructor, compares it with two cache files in the user data folder and opens just the
 * libraries it cannot answer for from there, so the scan tests build one factory after another on
 * the same folder and compare logs, caches and a marker file. The registry tests need no
 * libraries: hand-made providers feed a Factory, which merges their lists by key, sends creation
 * requests to one provider and tells listeners about changes.
 */
#include "Factory.h"
#include "PluginFactory.h"

#include <EngineManager.h>

#include "FakeLibraries.h"
#include "LogCapture.h"
#include "SmallFileSystem.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>

using namespace tessiv::Vexa;
namespace fs = std::filesystem;
using tessiv::test::LogCapture;

namespace {

// Each test gets a folder with three fake libraries. The state that matters between two factories
// lies on disk, so constructing a second one stands for the next program start.
class PluginScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = tessiv::test::stageFakes(tessiv::test::testDir() + "/Plugins", {"proc", "source", "instr"});
        marker = tessiv::test::testDir() + "/marker.txt";
        // Opened fakes add a line to this file, which gives a count of loads that does not rely on
        // the factory's own log. It is set before any factory exists and removed in TearDown,
        // because the environment belongs to the whole process.
        setenv("FAKE_PLUGIN_MARKER", marker.c_str(), 1);
        EngineManager::setStandardPaths();
    }
    void TearDown() override { unsetenv("FAKE_PLUGIN_MARKER"); }

    static std::string userData()
    {
        std::string folder;
        EngineManager::getUserDataPath(folder);
        return folder;
    }
    std::string infoCache() const { return userData() + "/plugins.cache"; }
    std::string listCache() const { return userData() + "/pluginsfilelist.cache"; }
    // Counts line ends, so a last line without one would not be included.
    static size_t lineCount(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }
    // Keeps the factory's own order, which the exact comparisons in the tests rely on.
    std::vector<std::string> ids(PluginFactory& f)
    {
        std::vector<PluginDescription> list;
        f.getPlugins(list);
        std::vector<std::string> out;
        for (auto& d : list)
            out.push_back(d.id);
        return out;
    }

    std::string folder;
    std::string marker;
};

} // namespace

TEST_F(PluginScan, FirstScanProbesAndWritesBothCachesSecondOpensNothing)
{
    {
        // The inner block ends the first factory and its log before the second start, so the
        // counts below belong to that start alone.
        LogCapture log;
        PluginFactory f(folder);
        EXPECT_EQ(log.count("PluginFactory found 3 files"), 1);
        EXPECT_EQ(log.count("investigating:"), 3);
        EXPECT_EQ(ids(f), (std::vector<std::string>{"test.instr", "test.proc", "test.source"}));
    }
    const std::string info = tessiv::test::readWholeFile(infoCache());
    // The first line is the version and takes five characters with its line end, so plug-in lines
    // begin at offset 5. The four lines are this one plus three plug-ins.
    EXPECT_EQ(info.substr(0, 5), "2123\n");
    EXPECT_EQ(lineCount(info), 4u);
    EXPECT_EQ(lineCount(tessiv::test::readWholeFile(listCache())), 3u);
    const std::string markerBefore = tessiv::test::readWholeFile(marker);
    EXPECT_EQ(lineCount(markerBefore), 3u);
    const auto infoTime = fs::last_write_time(infoCache());

    LogCapture log;
    PluginFactory again(folder);
    EXPECT_EQ(log.count("investigating:"), 0);
    EXPECT_EQ(log.count("to add"), 0);
    EXPECT_EQ(log.count("cached:"), 3);
    // The marker is unchanged, so no library was opened, and the equal file time below shows that
    // the info cache was not written again.
    EXPECT_EQ(tessiv::test::readWholeFile(marker), markerBefore);
    EXPECT_EQ(fs::last_write_time(infoCache()), infoTime);
    EXPECT_EQ(ids(again).size(), 3u);
}

TEST_F(PluginScan, TouchReprobesAndRemoveDrops)
{
    { PluginFactory f(folder); }
    // Moves the time on from its old value, which is a sure change even where the file system
    // keeps coarse times.
    fs::last_write_time(folder + "/proc.so", fs::last_write_time(folder + "/proc.so") + std::chrono::seconds(5));
    {
        LogCapture log;
        PluginFactory f(folder);
        // A changed file counts twice: its old entry is removed and the new one added.
        EXPECT_EQ(log.count("PluginFactory 1 to add 1 to remove"), 1);
        EXPECT_EQ(log.count("investigating:"), 1);
        EXPECT_EQ(ids(f).size(), 3u);
    }
    fs::remove(folder + "/source.so");
    LogCapture log;
    PluginFactory f(folder);
    EXPECT_EQ(log.count("PluginFactory 0 to add 1 to remove"), 1);
    EXPECT_EQ(ids(f), (std::vector<std::string>{"test.instr", "test.proc"}));
    EXPECT_EQ(tessiv::test::readWholeFile(infoCache()).find("test.source"), std::string::npos);
    EXPECT_EQ(lineCount(tessiv::test::readWholeFile(listCache())), 2u);
}

TEST_F(PluginScan, DamagedOrHostileCachesAreRebuiltOrSkipped)
{
    { PluginFactory f(folder); }
    const std::string good = tessiv::test::readWholeFile(infoCache());
    // The first plug-in line, from offset 5 up to but not including its line end.
    const std::string firstLine = good.substr(5, good.find('\n', 5) - 5);
    const std::string outsider = tessiv::test::testDir() + "/outside.so";
    // A real fake library that could be opened, so the case that uses it tests the path check and
    // not a failure to load.
    fs::copy_file(tessiv::test::fakeLibrary("odd"), outsider);
    // Builds the short line form: 4 fields here, 16 zeros, then 6 numbers and the path make 27. It
    // points at proc.so, which is already in the file list, so the extra plug-in needs no probe.
    std::string legacy = "test.legacy:L:M:0";
    for (int i = 0; i < 16; ++i)
        legacy += ":0";
    legacy += ":0:1861:2048:1:2:2:" + folder + "/proc.so";
    struct Case {
        const char* name;
        std::string cache;
        // 3 means the cache was thrown away and every library opened again; 0 means it was used,
        // with at most the bad line left out.
        int probes; // libraries opened
        size_t plugins;
    } cases[] = {
        {"old version header", "2122\n" + good.substr(5), 3, 3},
        {"31-byte file", std::string(30, 'x') + "\n", 3, 3},
        {"duplicate id", good + firstLine + "\n", 3, 3},
        {"27-field legacy line is read", good + legacy + "\n", 0, 4},
        {"k = 99 line skipped", good + [&] {
             std::string l = "test.k99" + firstLine.substr(firstLine.find(':'));
             // numIOConfigs is the field before the two I/O numbers and the path
             size_t p = l.size();
             // Each pass moves p to the previous colon: before the path, before the two I/O
             // numbers in turn, and last before numIOConfigs. This counts on a line with one I/O
             // configuration and a path without colons.
             for (int i = 0; i < 4; ++i)
                 p = l.rfind(':', p - 1);
             return l.substr(0, p + 1) + "99" + l.substr(l.find(':', p + 1)) + "\n";
         }(), 0, 3},
        {"library outside the folder skipped", good + "test.out:O:M:0" + [] {
             std::string s;
             for (int i = 0; i < 80; ++i)
                 s += ":0";
             return s;
         }() + ":0:2123:2048:0:" + outsider + "\n", 0, 3},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tessiv::test::writeWholeFile(infoCache(), c.cache)) << c.name;
        // Every case starts from a matching file list, so only the info cache differs.
        { PluginFactory rebuild(folder); }
        // Written a second time because the factory just above may have replaced the damaged cache
        // with a good one.
        ASSERT_TRUE(tessiv::test::writeWholeFile(infoCache(), c.cache)) << c.name;
        // Clears the loads made so far, so the marker holds just those of the start under test.
        fs::remove(marker);
        LogCapture log;
        PluginFactory f(folder);
        EXPECT_EQ(log.count("investigating:"), c.probes) << c.name;
        EXPECT_EQ(ids(f).size(), c.plugins) << c.name;
        // The fake outside the folder would have left its id here if it had been opened, even for
        // a moment.
        EXPECT_EQ(tessiv::test::readWholeFile(marker).find("test.odd"), std::string::npos) << c.name;
        // rfind with position 0 can match only at the start, so this checks that each path lies
        // under the folder.
        for (const auto& [d, path] : f.descriptions())
            EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << c.name << " " << path;
        // Restore a good state for the next case.
        fs::remove(infoCache());
        fs::remove(listCache());
        { PluginFactory reset(folder); }
    }
}

TEST_F(PluginScan, CreatesObjectsByCategory)
{
    // Adds to the three libraries staged by SetUp, which stay in the folder.
    tessiv::test::stageFakes(folder, {"legacycat", "odd"});
    PluginFactory f(folder);
    struct Case {
        const char* id;
        const char* kind;
    } cases[] = {{"test.proc", "processor"},   {"test.source", "source"}, {"test.legacycat", "source"},
                 {"test.instr", "instrument"}, {"test.odd", "none"},       {"test.missing", "none"}};
    for (const Case& c : cases) {
        std::unique_ptr<Plugin> p(f.createPlugin(c.id));
        // The first cast that fits decides the name, so a class has to be tried before any class
        // it derives from.
        const std::string kind = !p                                       ? "none"
                                 : dynamic_cast<InstrumentPlugin*>(p.get()) ? "instrument"
                                 : dynamic_cast<ProcessorPlugin*>(p.get())  ? "processor"
                                 : dynamic_cast<SourcePlugin*>(p.get())     ? "source"
                                                                            : "other";
        // An odd category and an unknown id both end in a null pointer, not in an object of some
        // default kind.
        EXPECT_EQ(kind, c.kind) << c.id;
    }
}

namespace {

// Makes no plug-in; it just remembers the id it was asked for, so a test can see which provider a
// request reached.
class ListProvider : public VexaPluginFactory {
public:
    std::vector<PluginDescription> list;
    std::string created;
    // Appends to the list and leaves what is already there.
    void getPlugins(std::vector<PluginDescription>& out) override { out.insert(out.end(), list.begin(), list.end()); }
    Plugin* createPlugin(const std::string& id) override
    {
        created = id;
        return nullptr;
    }
};

PluginDescription desc(const std::string& id, const std::string& menu, const std::string& name = "n")
{
    PluginDescription d;
    d.id = id;
    d.menuPath = menu;
    d.name = name;
    return d;
}

// Adds up the descriptions received, not the calls, so an empty notification leaves no trace and a
// doubled one counts twice.
struct Recorder : PluginRegistryListener {
    int added = 0, removed = 0;
    void pluginsAdded(const std::vector<PluginDescription>& l) override { added += int(l.size()); }
    void pluginsRemoved(const std::vector<PluginDescription>& l) override { removed += int(l.size()); }
};

} // namespace

TEST(PluginRegistry, KeysAndProvidersFollowEntryOrder)
{
    Factory registry;
    EXPECT_FALSE(registry.isPluginRegistered("x"));
    EXPECT_EQ(registry.createPlugin("x"), nullptr);

    // The plain pointers stay in use after addProvider, to read which provider was asked.
    auto* a = new ListProvider;
    a->list = {desc("ab", "c", "first")};
    auto* b = new ListProvider;
    b->list = {desc("a", "bc", "second")};
    registry.addProvider(a);
    registry.addProvider(b);
    std::vector<PluginDescription> all;
    registry.getPlugins(all);
    ASSERT_EQ(all.size(), 1u); // "ab"+"c" and "a"+"bc" are one key
    // The first provider's description is the one kept, even though creation goes to the later
    // provider, as the last check shows.
    EXPECT_EQ(all[0].name, "first");
    EXPECT_TRUE(registry.isPluginRegistered("a"));
    registry.createPlugin("a");
    EXPECT_EQ(b->created, "a");
    EXPECT_TRUE(registry.isPluginRegistered("ab"));
    registry.createPlugin("ab");
    EXPECT_EQ(b->created, "ab"); // the later provider took the key over
}

TEST(PluginRegistry, UpdateNotifiesOnlyKeyChangesAndRemovalHidesIdentifier)
{
    Factory registry;
    Recorder rec;
    registry.addListener(&rec);
    // Registered twice on purpose: the single removal counted below shows that a listener is told
    // once.
    registry.addListener(&rec);
    auto* a = new ListProvider;
    a->list = {desc("x", "m1")};
    auto* b = new ListProvider;
    b->list = {desc("x", "m2")};
    registry.addProvider(a);
    registry.addProvider(b);

    registry.updatePlugins(a, {desc("x", "m1", "old")}, {desc("x", "m1", "new")});
    // Id and menu path are the same before and after, so a new name alone tells listeners nothing.
    EXPECT_EQ(rec.added + rec.removed, 0);

    registry.removePlugins(b);
    EXPECT_EQ(rec.removed, 1);
    // The first provider still offers "x" under another menu path and stays in the list, yet the
    // lookup by id no longer finds it once the later provider is gone.
    EXPECT_FALSE(registry.isPluginRegistered("x"));
    std::vector<PluginDescription> all;
    registry.getPlugins(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].menuPath, "m1");
    // The recorder is destroyed before the registry, being declared after it, so it is taken out
    // first. The second removal must do nothing.
    registry.removeListener(&rec);
    registry.removeListener(&rec);
}

// Two start-up habits kept as they are, since cache files in the field depend on
// them: a library that is no plug-in stays in the file list without a cache line,
// so every second start finds the lists uneven and drops both caches, and the start
// after that probes everything again; and a plug-in id offered by two libraries is
// found again as a duplicate at every start.
TEST_F(PluginScan, NonPluginLibraryMakesAlternateStartsReprobe)
{
    tessiv::test::stageFakes(folder, {"notplugin"});
    // Start 0 probes all 4 files. Start 1 serves the 3 plug-ins from the cache, sees 4 files
    // against 3 lines and deletes both caches. Start 2 finds none and probes 4 again.
    const int expected[] = {4, 0, 4, 0};
    for (int start = 0; start < 4; ++start) {
        LogCapture log;
        PluginFactory f(folder);
        EXPECT_EQ(log.count("investigating:"), expected[start]) << "start " << start;
        EXPECT_EQ(log.count("Plugin file list is larger than cached list??"), start % 2) << "start " << start;
        EXPECT_EQ(fs::exists(infoCache()), start % 2 == 0) << "start " << start;
        EXPECT_EQ(ids(f).size(), 3u) << "start " << start;
    }
}

TEST_F(PluginScan, DuplicateIdIsFoundAgainAtEveryStart)
{
    // The copy offers the id test.proc a second time from another path.
    fs::copy_file(folder + "/proc.so", folder + "/proc-copy.so");
    for (int start = 0; start < 3; ++start) {
        LogCapture log;
        PluginFactory f(folder);
        const auto list = ids(f);
        EXPECT_EQ(std::count(list.begin(), list.end(), "test.proc"), 1) << "start " << start;
        // Pins the number of probes for the first start alone; for later ones the bound of 0
        // leaves it open.
        EXPECT_GE(log.count("investigating:"), start == 0 ? 4 : 0) << "start " << start;
        if (start > 0) {
            EXPECT_EQ(log.count("Duplicate entry found in cache!! (test.proc)"), 1) << "start " << start;
        }
    }
}

// A full disk never leaves a cache cut mid-line: a write that fails is reported, and
// both caches go, so the next start probes again instead of trusting half of them.
TEST_F(PluginScan, CachesThatCannotBeWrittenAreReportedAndRemoved)
{
    const std::string data = userData();
    fs::create_directories(data);
    // The outcome must be the same with no room at all and with a little left.
    for (const size_t spare : {size_t(0), size_t(4096)}) {
        SCOPED_TRACE(spare);
        // What happens inside is gathered into one string and compared once at the end. An empty
        // answer means the small file system could not be set up, and the test is then skipped.
        const std::optional<std::string> answer = tessiv::test::inSmallFileSystem(data, 64 << 10, [&] {
            if (!tessiv::test::fillFileSystem(data, spare))
                return std::string("cannot fill the file system");
            std::string report;
            {
                // The first factory and its log end with this block, before the filler goes and
                // the next start is made.
                LogCapture log;
                PluginFactory f(folder);
                report += "plugins=" + std::to_string(ids(f).size()) +
                          " failed=" + std::to_string(log.count("Plugin caches not written")) +
                          " info=" + (fs::exists(infoCache()) ? "kept" : "gone") +
                          " list=" + (fs::exists(listCache()) ? "kept" : "gone");
            }
            // Room again: the next start probes every library and writes both whole.
            fs::remove(data + "/filler");
            LogCapture log;
            PluginFactory f(folder);
            report += " | probes=" + std::to_string(log.count("investigating:")) +
                      " info=" + std::to_string(lineCount(tessiv::test::readWholeFile(infoCache()))) +
                      " list=" + std::to_string(lineCount(tessiv::test::readWholeFile(listCache())));
            return report;
        });
        if (!answer)
            GTEST_SKIP() << "no mount namespace for a small file system here";
        // Plug-ins are still listed although neither cache could be kept. The next start writes 4
        // info lines, the version and 3 plug-ins, and 3 list lines.
        EXPECT_EQ(*answer, "plugins=3 failed=1 info=gone list=gone | probes=3 info=4 list=3");
    }
}
