// The preset database in process: handler operations, file states at open, the
// scanner's treatment of odd entries, and the connection shared by two threads.
#include <BankManager.h>
#include <DatabaseHandler.h>
#include <DatabaseManager.h>
#include <EngineManager.h>
#include <PresetBrowserDataSource.h>
#include <PresetFileScanner.h>
#include <PresetManager.h>

#include <LogCapture.h>
#include <SmallFileSystem.h>
#include <TestEnv.h>
#include <WorkerDrain.h>

#include <TVK/WorkerThread.h>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace tessiv;
using namespace tessiv::Vexa;
using tessiv::test::LogCapture;
namespace fs = std::filesystem;

namespace {

const char* const kProducts[] = {"PresetA", "PresetB"};

std::string systemRoot() { return test::testDir() + "/system"; }
std::string dbPath() { return test::testDir() + "/home/.config/Tessiv/Castine/DBs/dbPresets.db"; }
std::string presetFolder(int32_t id)
{
    const std::string name = kProducts[id - 1901];
    return systemRoot() + "/" + name + "/Presets/com.Tessiv.Castine." + name;
}

// Products 1901 and 1902 registered in the system folder, as the scripts make them.
void installProducts()
{
    std::string config = "{\"Products\":{";
    for (int32_t id : {1901, 1902}) {
        const std::string name = kProducts[id - 1901];
        const std::string folder = systemRoot() + "/" + name;
        config += std::string(id == 1901 ? "" : ",") + "\"" + std::to_string(id) +
                  "\":{\"vendor\":\"Tessiv\",\"product\":\"" + name + "\"}";
        test::writeWholeFile(systemRoot() + "/Tessiv/" + name + "/.config", "{\"base_dir\":\"" + folder + "\"}");
        test::writeWholeFile(folder + "/Product.xml",
                             "<Setup><Property name=\"productID\" value=\"" + std::to_string(id) +
                                 "\"/><Property name=\"default_bank\" value=\"Banks/main.xml\"/></Setup>");
        test::writeWholeFile(folder + "/Banks/main.xml",
                             "<Bank id=\"" + std::to_string(id) + "\" version=\"1\" name=\"" + name +
                                 "\" vendor=\"Tessiv\" product=\"" + name +
                                 "\"><Program name=\"Tone\"><Element id=\"0\" path=\"*Input\"/></Program></Bank>");
        fs::create_directories(presetFolder(id));
    }
    test::writeWholeFile(systemRoot() + "/.config", config + "}}");
}

void writePreset(const std::string& path, int version)
{
    test::writeWholeFile(path, "<Save version=\"" + std::to_string(version) +
                                   "\"><Attribute name=\"SoundType\" value=\"Bass\"/></Save>");
}

// An independent reader: answers the first column of every row as text.
std::vector<std::string> select(const std::string& path, const char* sql)
{
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_exec(
            db, sql,
            [](void* rows, int, char** values, char**) {
                static_cast<std::vector<std::string>*>(rows)->push_back(values[0] ? values[0] : "NULL");
                return 0;
            },
            &out, nullptr);
    }
    sqlite3_close(db);
    return out;
}

void writeSqlite(const std::string& path, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
}

class HandlerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(fs::path(dbPath()).parent_path());
        ASSERT_TRUE(handler.initialize(dbPath()));
        ASSERT_TRUE(handler.insertProduct(ProductRow{"Tessiv", "PresetA", 1, 1901, 0}));
        ASSERT_TRUE(handler.insertBank(BankRow{1901, "", "", "", 1, 0}));
        handler.reloadProductIds();
        handler.reloadBankIds();
    }

    LinkedPresetRow preset(const std::string& path) const
    {
        LinkedPresetRow row;
        row.name = "P";
        row.filepath = path;
        row.factory = true;
        row.productId = 1901;
        row.bankId = 1901;
        return row;
    }

    DatabaseHandler handler;
};

class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installProducts();
        WorkerThread::instance();
    }
    void TearDown() override
    {
        std::atomic<int32_t> done{0};
        WorkerThread::instance()->die(&done);
        WorkerThread::forget();
        DatabaseManager::destroy();
        PresetManager::destroy();
        BankManager::destroy();
    }
    // Opens the database with a data source whose reloads count the batches.
    DatabaseManager* open()
    {
        DatabaseManager* manager = DatabaseManager::instance();
        manager->initialize(false);
        source = manager->createPresetBrowserDataSource(232, {});
        source->addListener(&reloads);
        // The source's own first reload ends no batch, nor does the synchronisation of
        // the user's folders its creation asks for: two drains pass it and its reload.
        EXPECT_TRUE(test::drainWorker());
        EXPECT_TRUE(test::drainWorker());
        baseline = reloads.count.load();
        return manager;
    }
    void waitForBatches(uint64_t count)
    {
        // A scan pauses after every file, so a loaded machine stretches a 2000-file one.
        ASSERT_TRUE(test::eventually([&] { return reloads.count.load() >= baseline + count; }, 120));
    }

    struct ReloadCounter : BrowserDataSourceListener {
        std::atomic<uint64_t> count{0};
        void dataSourceChanged(BrowserDataSource*) override { ++count; }
    };
    ReloadCounter reloads;
    PresetBrowserDataSource* source = nullptr;
    uint64_t baseline = 0;
};

} // namespace

TEST_F(HandlerTest, HostileTextComesBackByteForByte)
{
    const std::string latin1 = "caf\xe9 na\xefve \xff\xfe";
    std::string kilobyte;
    while (kilobyte.size() < 1024)
        kilobyte += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb9";
    const std::vector<std::string> texts = {"it's", "say \"hi\"", "a;b", "x -- y", "'); DROP TABLE preset;--",
                                            kilobyte, latin1};
    for (const std::string& text : texts) {
        LinkedPresetRow row = preset(text);
        row.name = text;
        row.author = text;
        row.comment = text;
        ASSERT_TRUE(handler.insertPreset(row)) << text;
    }
    std::vector<PresetRow> stored;
    ASSERT_TRUE(handler.getPresetsOfProduct(1901, stored));
    ASSERT_EQ(stored.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(stored[i].name, texts[i]);
        EXPECT_EQ(stored[i].filepath, texts[i]);
        EXPECT_EQ(stored[i].author, texts[i]);
        EXPECT_EQ(stored[i].comment, texts[i]);
    }
    // A product whose texts hold SQL is matched by value when its version changes.
    ASSERT_TRUE(handler.insertProduct(ProductRow{texts[4], texts[1], 1, 1950, 0}));
    ASSERT_TRUE(handler.updateProductVersion(ProductRow{texts[4], texts[1], 7, 1950, 0}));
    EXPECT_EQ(select(dbPath(), "SELECT version FROM product WHERE productid=1950"), std::vector<std::string>{"7"});
    EXPECT_EQ(select(dbPath(), "SELECT count(*) FROM sqlite_master WHERE type='table'"),
              std::vector<std::string>{"11"});
}

TEST_F(HandlerTest, InsertPresetWritesAllOrNothing)
{
    LinkedPresetRow repeated = preset("Twice.castinex");
    repeated.soundTypes = {1, 1};
    EXPECT_FALSE(handler.insertPreset(repeated));
    LinkedPresetRow unknownProduct = preset("Orphan.castinex");
    unknownProduct.productId = 1999;
    EXPECT_FALSE(handler.insertPreset(unknownProduct));
    LinkedPresetRow unknownTag = preset("BadTag.castinex");
    unknownTag.attributes = {999};
    EXPECT_FALSE(handler.insertPreset(unknownTag));
    for (const char* table : {"preset", "preset_product", "preset_bank", "preset_soundtype", "preset_attribute"})
        EXPECT_EQ(select(dbPath(), (std::string("SELECT count(*) FROM ") + table).c_str()),
                  std::vector<std::string>{"0"})
            << table;

    LinkedPresetRow good = preset("Good.castinex");
    good.soundTypes = {10, 184};
    good.attributes = {20};
    ASSERT_TRUE(handler.insertPreset(good));
    LinkedPresetRow read;
    ASSERT_TRUE(handler.getPreset(read, 1));
    EXPECT_EQ(read.filepath, "Good.castinex");
    EXPECT_EQ(read.productId, 1901);
    EXPECT_EQ(read.bankId, 1901);
    EXPECT_EQ(read.soundTypes, (std::vector<int64_t>{10, 184}));
    EXPECT_EQ(read.attributes, std::vector<int64_t>{20});
}

TEST_F(HandlerTest, FailuresAnswerFalseAndKeepEarlierRows)
{
    LogCapture log;
    EXPECT_FALSE(handler.executeQueryNoResults("INSERT INTO nowhere VALUES (1)"));
    EXPECT_FALSE(handler.executeQueryNoResults("INSERT INTO attribute (name) VALUES ('Additive')"));
    // Row 3 overflows: the two rows before it arrive, and the answer is still false.
    std::vector<int64_t> ids;
    EXPECT_FALSE(handler.executeQueryResults("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                             "WHERE x < 5) SELECT CASE WHEN x < 3 THEN x ELSE "
                                             "abs(-9223372036854775807 - 1) END FROM c",
                                             DatabaseHandler::appendIdColumn0, &ids));
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(log.count("E:"), 3);

    std::vector<PresetRow> none;
    EXPECT_FALSE(handler.getPresetsOfProduct(1777, none));
    ScanningOperationRow odd{7, 1901, {}};
    ASSERT_TRUE(handler.insertScanningOperation(odd));
    EXPECT_EQ(select(dbPath(), "SELECT operation FROM preset_scanningoperation"), std::vector<std::string>{"1"});
    ASSERT_TRUE(handler.deleteScanningOperation(odd));
    EXPECT_EQ(select(dbPath(), "SELECT count(*) FROM preset_scanningoperation"), std::vector<std::string>{"0"});
}

// What lies at the database path before the start, and what the start must make of it.
TEST(DatabaseFileTest, UnusableFilesAreKeptAsideAndReplaced)
{
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        bool setAside;
    };
    const std::vector<Case> cases = {
        {"random bytes",
         [](const std::string& path) {
             std::string noise(4096, '\0');
             for (size_t i = 0; i < noise.size(); ++i)
                 noise[i] = static_cast<char>((i * 2654435761u) >> 13);
             test::writeWholeFile(path, noise);
         },
         true},
        {"half-truncated database",
         [](const std::string& path) {
             {
                 DatabaseHandler full;
                 ASSERT_TRUE(full.initialize(path));
             }
             fs::resize_file(path, fs::file_size(path) / 2);
         },
         true},
        {"foreign database", [](const std::string& path) { writeSqlite(path, "CREATE TABLE notes(text TEXT);"); },
         true},
        {"zero-length file", [](const std::string& path) { test::writeWholeFile(path, ""); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = test::testDir() + "/tmp/" + std::to_string(&c - cases.data());
        const std::string path = folder + "/dbPresets.db";
        fs::create_directories(folder);
        c.make(path);
        LogCapture log;
        DatabaseHandler handler;
        ASSERT_TRUE(handler.initialize(path));
        EXPECT_EQ(fs::exists(path + ".corrupt-1"), c.setAside);
        EXPECT_EQ(log.count("dbPresets.db.corrupt-1"), c.setAside ? 1 : 0);
        EXPECT_EQ(select(path, "SELECT count(*) FROM attribute"), std::vector<std::string>{"20"});
        EXPECT_EQ(select(path, "SELECT valueI FROM database_information"), std::vector<std::string>{"1001"});
    }
}

TEST(DatabaseFileTest, OldVersionsAreWipedOnceAndCurrentOnesKept)
{
    const std::string path = test::testDir() + "/tmp/dbPresets.db";
    {
        DatabaseHandler handler;
        ASSERT_TRUE(handler.initialize(path));
    }
    writeSqlite(path, "INSERT INTO product (name, vendor, version, productid) VALUES ('A', 'V', 1, 1901);"
                      "INSERT INTO preset_scanningoperation (operation, varI) VALUES (0, 1901);");
    const auto reopen = [&] {
        DatabaseHandler handler;
        ASSERT_TRUE(handler.initialize(path));
    };
    reopen();
    EXPECT_EQ(select(path, "SELECT count(*) FROM product"), std::vector<std::string>{"1"});

    // No version row: wiped, and the row is written so the next start keeps the data.
    writeSqlite(path, "DELETE FROM database_information;");
    reopen();
    EXPECT_EQ(select(path, "SELECT valueI FROM database_information WHERE name='version'"),
              std::vector<std::string>{"1001"});
    EXPECT_EQ(select(path, "SELECT count(*) FROM product"), std::vector<std::string>{"0"});
    writeSqlite(path, "INSERT INTO product (name, vendor, version, productid) VALUES ('A', 'V', 1, 1901);");
    reopen();
    EXPECT_EQ(select(path, "SELECT count(*) FROM product"), std::vector<std::string>{"1"});

    writeSqlite(path, "UPDATE database_information SET valueI=1000;");
    reopen();
    EXPECT_EQ(select(path, "SELECT count(*) FROM product"), std::vector<std::string>{"0"});
    EXPECT_EQ(select(path, "SELECT valueI FROM database_information"), std::vector<std::string>{"1001"});
    EXPECT_EQ(select(path, "SELECT count(*) FROM soundtype"), std::vector<std::string>{"184"});
    EXPECT_EQ(select(path, "SELECT varI FROM preset_scanningoperation"), std::vector<std::string>{"1901"});
}

TEST_F(ManagerTest, ScanSkipsEntriesThatAreNoRegularFiles)
{
    writePreset(presetFolder(1901) + "/Good.castinex", 1);
    ASSERT_EQ(mkfifo((presetFolder(1901) + "/pipe.castinex").c_str(), 0600), 0);
    fs::create_directories(presetFolder(1901) + "/x.castinex");
    writePreset(presetFolder(1901) + "/x.castinex/Inner.castinex", 1);
    std::ofstream(presetFolder(1901) + "/Huge.castinex").seekp(PresetFileScanner::kMaxPresetFileBytes) << 'x';

    LogCapture log;
    DatabaseManager* manager = open();
    ASSERT_TRUE(manager->hasDatabase());
    manager->syncProduct(1901);
    waitForBatches(1);
    EXPECT_EQ(select(dbPath(), "SELECT filepath FROM preset ORDER BY filepath"),
              (std::vector<std::string>{"PresetA/Good.castinex", "PresetA/x.castinex/Inner.castinex"}));
    EXPECT_EQ(log.count("W:"), 1);
    EXPECT_EQ(log.count("pipe.castinex: is a FIFO, not a regular file"), 1);
    EXPECT_EQ(log.count("PresetA/x.castinex: is a folder, not a regular file"), 1);
    EXPECT_EQ(log.count("Huge.castinex: larger than 16 MiB"), 1);
    EXPECT_EQ(select(dbPath(), "SELECT count(*) FROM preset_scanningoperation"), std::vector<std::string>{"0"});
}

TEST_F(ManagerTest, NoHomeMeansNoDatabaseAndOneErrorLine)
{
    setenv("HOME", "", 1);
    LogCapture log;
    DatabaseManager* manager = open();
    EXPECT_FALSE(manager->hasDatabase());
    manager->syncProduct(1901);
    EXPECT_EQ(log.count("E:"), 1);
}

// The worker inserts presets of 1901 while this thread synchronises and inserts
// presets of 1902 on the same connection: every link must name its own product.
TEST_F(ManagerTest, TwoThreadsOnOneConnectionKeepLinksApart)
{
    for (int i = 0; i < 2000; ++i)
        writePreset(presetFolder(1901) + "/p" + std::to_string(i) + ".castinex", 1);
    DatabaseManager* manager = open();
    ASSERT_TRUE(manager->hasDatabase());
    DatabaseHandler* handler = manager->getHandler();
    manager->syncProduct(1901);
    for (int i = 0; i < 200; ++i) {
        manager->syncProduct(1902);
        LinkedPresetRow row;
        row.name = "b" + std::to_string(i);
        row.filepath = "PresetB/b" + std::to_string(i) + ".castinex";
        row.productId = 1902;
        row.bankId = 1902;
        row.soundTypes = {1};
        row.attributes = {1};
        EXPECT_TRUE(handler->insertPreset(row));
        // Spread over the scan, which takes a worker pause per file.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // 1901's batch, then 1902's, queued behind it.
    waitForBatches(2);
    EXPECT_EQ(select(dbPath(), "SELECT count(*) FROM preset"), std::vector<std::string>{"2200"});
    // Each preset: one product link and one bank link, both to the product its path names.
    EXPECT_EQ(select(dbPath(),
                     "SELECT count(*) FROM preset p WHERE "
                     "(SELECT count(*) FROM preset_product WHERE preset_id = p.id) != 1 OR "
                     "(SELECT count(*) FROM preset_bank WHERE preset_id = p.id) != 1 OR "
                     "(SELECT product.name FROM preset_product JOIN product ON product.id = product_id "
                     " WHERE preset_id = p.id) != substr(p.filepath, 1, 7) OR "
                     "(SELECT bank_preset.bankid FROM preset_bank JOIN bank_preset ON bank_preset.id = "
                     " bank_preset_id WHERE preset_id = p.id) != "
                     "(SELECT product.productid FROM preset_product JOIN product ON product.id = product_id "
                     " WHERE preset_id = p.id)"),
              std::vector<std::string>{"0"});
    EXPECT_TRUE(select(dbPath(), "PRAGMA foreign_key_check").empty());
}

// A second full scan finds every file stored and adds nothing; an update scan that
// cannot read what is stored changes nothing and keeps its journal row.
TEST_F(ManagerTest, ScansNeverDuplicateOrGuess)
{
    writePreset(presetFolder(1901) + "/a.castinex", 1);
    writePreset(presetFolder(1901) + "/b.castinex", 1);
    writePreset(presetFolder(1902) + "/c.castinex", 1);
    DatabaseManager* manager = open();
    ASSERT_TRUE(manager->hasDatabase());
    manager->syncProduct(1901);
    waitForBatches(1);

    LogCapture log;
    PresetFileScanner* scanner = manager->getScanner();
    scanner->addNewProduct(1901);
    scanner->queueProductScans();
    waitForBatches(2);
    EXPECT_EQ(select(dbPath(), "SELECT count(*) FROM preset"), std::vector<std::string>{"2"});

    // 1902 has no product row, so its stored presets cannot be read.
    scanner->addChangedProduct(1902);
    scanner->queueProductScans();
    waitForBatches(3);
    EXPECT_EQ(select(dbPath(), "SELECT count(*) FROM preset"), std::vector<std::string>{"2"});
    EXPECT_EQ(select(dbPath(), "SELECT operation || ',' || varI FROM preset_scanningoperation"),
              std::vector<std::string>{"1,1902"});
    EXPECT_EQ(log.count("cannot read the presets of product 1902"), 1);
}

// The user's presets of a product: found by the product's scans in the user's preset
// folder, added when saved there (only there, and once however often saved), listed by
// the browser source at their own path, and dropped by an update scan once deleted.
TEST_F(ManagerTest, UserPresetsOfAProductAreStoredBesideItsFactoryPresets)
{
    const std::string user = test::testDir() + "/home/.config/Tessiv/Castine/Presets/com.Tessiv.Castine.PresetA";
    writePreset(presetFolder(1901) + "/Factory.castinex", 1);
    writePreset(user + "/Old.castinex", 1);
    DatabaseManager* manager = open();
    ASSERT_TRUE(manager->hasDatabase());
    manager->syncProduct(1901);
    waitForBatches(1);
    const char* rows = "SELECT filepath || ',' || factory FROM preset ORDER BY filepath";
    EXPECT_EQ(select(dbPath(), rows),
              (std::vector<std::string>{"PresetA/Factory.castinex,1", "PresetA/Old.castinex,0"}));

    writePreset(user + "/Mine.castinex", 1);
    writePreset(user + "/Part.castinep", 1);
    writePreset(presetFolder(1902) + "/../Elsewhere.castinex", 1);
    manager->addSavedPreset(1901, user + "/Part.castinep");
    manager->addSavedPreset(1901, presetFolder(1902) + "/../Elsewhere.castinex");
    manager->addSavedPreset(1901, user + "/Mine.castinex");
    manager->addSavedPreset(1901, user + "/Mine.castinex");
    // The folder's watch synchronises too; whichever road comes first, one row a file.
    const std::vector<std::string> three{"PresetA/Factory.castinex,1", "PresetA/Mine.castinex,0",
                                         "PresetA/Old.castinex,0"};
    EXPECT_TRUE(test::eventually([&] { return select(dbPath(), rows) == three; }, 60));
    ASSERT_TRUE(test::drainWorker());
    ASSERT_TRUE(test::drainWorker());
    EXPECT_EQ(select(dbPath(), rows), three);

    std::set<std::string> paths;
    for (uint64_t item = 0; item < 16; ++item) {
        std::string path;
        if (source->getFilePath(item, path))
            paths.insert(path);
    }
    EXPECT_EQ(paths, (std::set<std::string>{presetFolder(1901) + "/Factory.castinex", user + "/Mine.castinex",
                                            user + "/Old.castinex"}));

    fs::remove(user + "/Old.castinex");
    manager->getScanner()->addChangedProduct(1901);
    manager->getScanner()->queueProductScans();
    const std::vector<std::string> two{"PresetA/Factory.castinex,1", "PresetA/Mine.castinex,0"};
    EXPECT_TRUE(test::eventually([&] { return select(dbPath(), rows) == two; }, 60));
}

namespace {

// The names a source lists, folders as "folder/", marks included, depth first.
void listNames(BrowserDataSource* source, uint64_t item, const std::string& prefix, std::vector<std::string>& out)
{
    std::vector<BrowserDataItem> children;
    source->getChildren(item, children, nullptr);
    for (const BrowserDataItem& child : children) {
        if (source->hasChildren(child.id))
            listNames(source, child.id, prefix + child.name + "/", out);
        else
            out.push_back(prefix + child.name);
    }
}

std::vector<std::string> listed(BrowserDataSource* source)
{
    std::vector<std::string> out;
    listNames(source, 0, "", out);
    std::sort(out.begin(), out.end());
    return out;
}

// The user's entries of the product's group in the catalogue the preset menus read.
std::vector<std::string> catalogued()
{
    std::vector<std::string> out;
    std::map<int32_t, const PresetEntry*> entries;
    PresetManager::instance()->getPresetsInGroup(entries, "com.Tessiv.Castine.PresetA");
    for (const auto& [index, entry] : entries)
        if (entry->folderId == 1 && entry->kind == 1)
            out.push_back(entry->name);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// The user's folder as it is on disk reaches the browser when it opens and while it
// is open: files added (also in a new subfolder), changed, damaged or removed; the
// catalogue the menus read lists the same files.
TEST_F(ManagerTest, TheBrowserFollowsTheUsersPresetFolder)
{
    const std::string user = test::testDir() + "/home/.config/Tessiv/Castine/Presets/com.Tessiv.Castine.PresetA";
    writePreset(user + "/User/Mine.castinex", 1);
    EngineManager::setStandardPaths();
    PresetManager::instance()->init();
    DatabaseManager* manager = open();
    ASSERT_TRUE(manager->hasDatabase());
    manager->syncProduct(1901);
    waitForBatches(1);
    manager->destroyPresetBrowserDataSource(source);
    source = nullptr;

    // Between two openings: a copy beside Mine, a file in a subfolder, a damaged file.
    fs::copy_file(user + "/User/Mine.castinex", user + "/User/Copy.castinex");
    writePreset(user + "/Sub/Deep.castinex", 1);
    test::writeWholeFile(user + "/User/Broken.castinex", "<Save version=\"1\"><Attribute");
    source = manager->createPresetBrowserDataSource(232, {1901});
    const auto follows = [&](const std::vector<std::string>& browser, const std::vector<std::string>& menu) {
        const bool same = test::eventually(
            [&] { return listed(source) == browser && catalogued() == menu; }, 60);
        EXPECT_TRUE(same) << ::testing::PrintToString(listed(source)) << " "
                          << ::testing::PrintToString(catalogued());
    };
    follows({"Sub/Deep", "User/Broken (cannot be read)", "User/Copy", "User/Mine"},
            {"Sub/Deep", "User/Broken", "User/Copy", "User/Mine"});

    // While open: one removed, the damaged one mended, one new in a new folder, one
    // changed under the same version.
    fs::remove(user + "/User/Copy.castinex");
    writePreset(user + "/User/Broken.castinex", 1);
    writePreset(user + "/New/Later/Fresh.castinex", 1);
    test::writeWholeFile(user + "/Sub/Deep.castinex",
                         "<Save version=\"1\"><Attribute name=\"Comment\" value=\"now\"/></Save>");
    follows({"New/Later/Fresh", "Sub/Deep", "User/Broken", "User/Mine"},
            {"New/Later/Fresh", "Sub/Deep", "User/Broken", "User/Mine"});
    EXPECT_TRUE(test::eventually(
        [&] { return select(dbPath(), "SELECT comment FROM preset WHERE name='Deep'") == std::vector<std::string>{"now"}; },
        60));
    EXPECT_EQ(select(dbPath(), "SELECT count(*) FROM preset"), std::vector<std::string>{"4"});

    // A file damaged while open is marked; a load that succeeds takes the mark away.
    // Moved in whole, so that one change is seen and no later one comes.
    test::writeWholeFile(test::testDir() + "/junk", "junk");
    fs::rename(test::testDir() + "/junk", user + "/User/Mine.castinex");
    follows({"New/Later/Fresh", "Sub/Deep", "User/Broken", "User/Mine (cannot be read)"},
            {"New/Later/Fresh", "Sub/Deep", "User/Broken", "User/Mine"});
    ASSERT_TRUE(test::drainWorker());
    ASSERT_TRUE(test::drainWorker());
    manager->setPresetReadable(user + "/User/Mine.castinex", true);
    EXPECT_EQ(listed(source), (std::vector<std::string>{"New/Later/Fresh", "Sub/Deep", "User/Broken", "User/Mine"}));
}

// Another process takes the database after the editor opened and holds it: the
// browser still follows the folder (a save, a copy, a removal), from memory; once the
// other process lets go, the next synchronisation writes the file again and brings it
// up to date.
TEST_F(ManagerTest, TheBrowserFollowsTheFolderWhileAnotherProcessHoldsTheDatabase)
{
    const std::string user = test::testDir() + "/home/.config/Tessiv/Castine/Presets/com.Tessiv.Castine.PresetA";
    writePreset(user + "/User/Mine.castinex", 1);
    writePreset(user + "/User/Old.castinex", 1);
    EngineManager::setStandardPaths();
    PresetManager::instance()->init();
    DatabaseManager::setBusyTimeoutMs(200);
    DatabaseManager* manager = open();
    manager->syncProduct(1901);
    waitForBatches(1);
    manager->destroyPresetBrowserDataSource(source);
    source = manager->createPresetBrowserDataSource(232, {1901});
    const auto follows = [&](const std::vector<std::string>& browser) {
        EXPECT_TRUE(test::eventually([&] { return listed(source) == browser; }, 60))
            << ::testing::PrintToString(listed(source));
    };
    follows({"User/Mine", "User/Old"});

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(dbPath().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE; DELETE FROM attribute WHERE id=1", nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(other);
    writePreset(user + "/User/Saved.castinex", 1);
    manager->addSavedPreset(1901, user + "/User/Saved.castinex");
    fs::copy_file(user + "/User/Mine.castinex", user + "/User/Copy.castinex");
    fs::remove(user + "/User/Old.castinex");
    follows({"User/Copy", "User/Mine", "User/Saved"});
    EXPECT_TRUE(manager->getHandler()->readOnly());
    std::string outcome;
    EXPECT_TRUE(test::eventually(
        [&] { return manager->takeSaveOutcome(user + "/User/Saved.castinex", outcome); }, 60));
    EXPECT_NE(outcome.find("cannot store it now (the browser lists it for this session)"), std::string::npos)
        << outcome;

    // Let go; the next change the watch sees (or the next opening) writes the file again.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    writePreset(user + "/User/After.castinex", 1);
    follows({"User/After", "User/Copy", "User/Mine", "User/Saved"});
    const char* rows = "SELECT name FROM preset WHERE factory=0 ORDER BY name";
    EXPECT_TRUE(test::eventually(
        [&] {
            return select(dbPath(), rows) == std::vector<std::string>{"After", "Copy", "Mine", "Saved"};
        },
        60))
        << ::testing::PrintToString(select(dbPath(), rows));
    EXPECT_FALSE(manager->getHandler()->readOnly());
}

namespace {

// What the browser lists and finds: every preset in order with its comment, and the
// presets of the first attribute.
std::string browserListing(DatabaseHandler& handler)
{
    std::vector<LinkedPresetRow> all;
    std::vector<LinkedPresetRow> found;
    const bool listed = handler.getFilteredPresets({}, {}, {}, {}, all);
    const bool searched = handler.getFilteredPresets({}, {}, {}, {1}, found);
    std::map<int64_t, vktstring> tags;
    handler.getUsedAttributes(tags, {});
    std::string text = listed && searched ? "" : "failed ";
    for (const LinkedPresetRow& row : all)
        text += row.name + (row.comment.empty() ? "" : ":" + row.comment) + " ";
    return text + "found=" + std::to_string(found.size()) + " tags=" + std::to_string(tags.size());
}

} // namespace

// A full file system is no damaged file: the database stays where it is with every
// row; without room for its WAL index the start reads it into memory, so the browser
// still lists and finds every preset and this session's rows go to memory, never to
// the file, and once there is room it opens for writing again.
TEST(DatabaseFileTest, AFullDiskKeepsTheDatabaseInPlace)
{
    const std::string seed = test::testDir() + "/seed/dbPresets.db";
    fs::create_directories(fs::path(seed).parent_path());
    std::string listing;
    {
        DatabaseHandler handler;
        ASSERT_TRUE(handler.initialize(seed));
        ASSERT_TRUE(handler.insertProduct(ProductRow{"Tessiv", "PresetA", 1, 1901, 0}));
        ASSERT_TRUE(handler.insertBank(BankRow{1901, "", "", "", 1, 0}));
        handler.reloadProductIds();
        handler.reloadBankIds();
        for (int i = 0; i < 40; ++i) {
            LinkedPresetRow row;
            row.name = "P" + std::to_string(i);
            row.filepath = "PresetA/p" + std::to_string(i) + ".castinex";
            row.productId = 1901;
            row.bankId = 1901;
            row.soundTypes = {1};
            row.attributes = {1};
            ASSERT_TRUE(handler.insertPreset(row));
        }
        listing = browserListing(handler);
    }
    const std::vector<std::string> rows = select(seed, "SELECT name FROM preset ORDER BY name");
    ASSERT_EQ(rows.size(), 40u);
    ASSERT_NE(listing.find("P1 "), std::string::npos);
    ASSERT_NE(listing.find("found=40 tags=1"), std::string::npos);
    // The WAL's one change: P1 gets a comment.
    std::string changed = listing;
    changed.replace(changed.find("P1 "), 3, "P1:w ");

    enum class Wal { None, Shared, Orphan };
    struct Case {
        const char* name;
        std::size_t spare;
        Wal wal;
        std::string expected;
    };
    // Without room for the WAL index the file is read into memory, which takes the
    // inserts; with another connection's index in place it opens for writing, and the
    // first write that fails for room moves the session to memory, which takes it and
    // the next one, saying so once.
    const std::string copied = "opened=yes readonly=yes insert=yes,yes aside=0 errors=2 kept=1\n"
                               "integrity=ok same=1\nagain=yes readonly=no";
    for (const Case& c :
         {Case{"4 kB left", 4096, Wal::None, copied}, Case{"none left", 0, Wal::None, copied},
          Case{"a WAL file shared with another connection", 0, Wal::Shared,
               "wal opened=yes readonly=no insert=yes,yes aside=0 errors=2 kept=1\nintegrity=ok same=1\n"
               "again=yes readonly=no"},
          Case{"a WAL file without its index", 0, Wal::Orphan, "wal " + copied}}) {
        SCOPED_TRACE(c.name);
        const std::string folder = test::testDir() + "/small" + std::to_string(c.spare) + "-" +
                                   std::to_string(static_cast<int>(c.wal));
        const std::string path = folder + "/dbPresets.db";
        const std::string expectedListing = c.wal == Wal::None ? listing : changed;
        const std::optional<std::string> answer = test::inSmallFileSystem(folder, 1 << 20, [&] {
            std::string report;
            fs::copy_file(seed, path);
            sqlite3* writer = nullptr;
            if (c.wal != Wal::None) {
                // An open connection with an unmerged write keeps its WAL file.
                sqlite3_open(path.c_str(), &writer);
                sqlite3_exec(writer, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                             "UPDATE preset SET comment='w' WHERE name='P1';", nullptr, nullptr, nullptr);
                if (c.wal == Wal::Orphan) {
                    // As after a crash: the WAL stays, its index is gone.
                    sqlite3_db_config(writer, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
                    sqlite3_close(writer);
                    writer = nullptr;
                    ::unlink((path + "-shm").c_str());
                }
                report += fs::exists(path + "-wal") && fs::file_size(path + "-wal") > 0 ? "wal " : "no wal ";
            }
            if (!test::fillFileSystem(folder, c.spare))
                return std::string("cannot fill the file system");
            {
                LogCapture log;
                DatabaseHandler handler;
                const bool opened = handler.initialize(path);
                report += std::string("opened=") + (opened ? "yes" : "no") +
                          " readonly=" + (handler.readOnly() ? "yes" : "no");
                if (opened) {
                    const std::string seen = browserListing(handler);
                    if (seen != expectedListing)
                        return "the browser lists " + seen;
                    report += " insert=";
                    for (const char* name : {"Q", "R"}) {
                        LinkedPresetRow row;
                        row.name = name;
                        row.filepath = std::string("PresetA/") + name + ".castinex";
                        row.productId = 1901;
                        row.bankId = 1901;
                        row.attributes = {1};
                        report += std::string(handler.insertPreset(row) ? "yes" : "no") + (*name == 'Q' ? "," : "");
                    }
                    if (!handler.readOnly())
                        return std::string("the refused inserts left the session on the file");
                    if (handler.readOnly() && browserListing(handler).find("Q R found=") == std::string::npos)
                        return "the memory copy lists " + browserListing(handler);
                }
                report += " aside=" + std::to_string(fs::exists(path + ".corrupt-1")) +
                          " errors=" + std::to_string(log.count("E:")) +
                          " kept=" + std::to_string(log.count("cannot write " + path + " now (")) +
                          "\n";
            }
            if (writer)
                sqlite3_close(writer);
            // A WAL index too short to be one would keep every reader out.
            if (fs::exists(path + "-shm") && fs::file_size(path + "-shm") < 32768)
                return report + "a WAL index of " + std::to_string(fs::file_size(path + "-shm")) + " bytes is left";
            // A reader needs room for the WAL index too.
            ::unlink((folder + "/filler").c_str());
            report += "integrity=" + select(path, "PRAGMA integrity_check").at(0) +
                      " same=" + std::to_string(select(path, "SELECT name FROM preset ORDER BY name") == rows) + "\n";
            DatabaseHandler again;
            report += std::string("again=") + (again.initialize(path) ? "yes" : "no") +
                      " readonly=" + (again.readOnly() ? "yes" : "no");
            if (browserListing(again) != expectedListing)
                return report + " but lists " + browserListing(again);
            return report;
        });
        if (!answer)
            GTEST_SKIP() << "no mount namespace for a small file system here";
        EXPECT_EQ(*answer, c.expected);
    }
}

// The engine's side of a database read into memory: the browser source lists the
// stored presets, and the scanner works on the copy.
// No fixture: the parent runs no worker thread to fork in the middle of its work.
TEST(DatabaseFileTest, AFullDiskLeavesTheEnginesBrowserItsPresets)
{
    installProducts();
    const std::string seed = test::testDir() + "/seed.db";
    {
        DatabaseHandler handler;
        ASSERT_TRUE(handler.initialize(seed));
        ASSERT_TRUE(handler.insertProduct(ProductRow{"Tessiv", "PresetA", 1, 1901, 0}));
        ASSERT_TRUE(handler.insertBank(BankRow{1901, "", "", "", 1, 0}));
        handler.reloadProductIds();
        handler.reloadBankIds();
        for (const char* name : {"A", "B", "C"}) {
            LinkedPresetRow row;
            row.name = name;
            row.filepath = std::string("PresetA/") + name + ".castinex";
            row.productId = 1901;
            row.bankId = 1901;
            row.soundTypes = {1};
            row.attributes = {1};
            ASSERT_TRUE(handler.insertPreset(row));
        }
    }
    // A file the stored version does not know: a scan would store it.
    writePreset(presetFolder(1901) + "/D.castinex", 1);
    const std::string folder = fs::path(dbPath()).parent_path().string();
    fs::create_directories(folder);
    const std::optional<std::string> answer = test::inSmallFileSystem(folder, 1 << 20, [&] {
        fs::copy_file(seed, dbPath());
        if (!test::fillFileSystem(folder))
            return std::string("cannot fill the file system");
        LogCapture log;
        DatabaseManager* manager = DatabaseManager::instance();
        manager->initialize(true);
        std::string report = std::string("readonly=") + (manager->getHandler()->readOnly() ? "yes" : "no") +
                             " scanner=" + (manager->hasDatabase() ? "yes" : "no");
        PresetBrowserDataSource* browser = manager->createPresetBrowserDataSource(232, {1901});
        // Here rather than on the child's worker, so that it is done when read.
        browser->reload();
        std::set<std::string> paths;
        for (uint64_t item = 0; item < 16; ++item) {
            std::string path;
            if (browser->getFilePath(item, path))
                paths.insert(fs::path(path).filename().string());
        }
        for (const std::string& name : paths)
            report += " " + name;
        manager->syncProduct(1901);
        manager->syncProducts({1901, 1902});
        manager->addSavedPreset(1901, presetFolder(1901) + "/D.castinex");
        report += " refused=" + std::to_string(log.count("read-only this session")) +
                  " errors=" + std::to_string(log.count("E:"));
        return report;
    });
    if (!answer)
        GTEST_SKIP() << "no mount namespace for a small file system here";
    // Errors: the failed check and the copy's line at the start; the synchronisations
    // go to memory without a word.
    EXPECT_EQ(*answer, "readonly=yes scanner=yes A.castinex B.castinex C.castinex refused=0 errors=2");
}

// Another connection's WAL index in place, the file opens for writing and every write
// fails for room: the first failed write says so and moves the database to memory (a
// second line), where it and this scan are stored; the next synchronisation finds the
// product up to date there and says nothing.
TEST(DatabaseFileTest, AScanOnAFullDiskSaysSoOncePerSynchronisation)
{
    installProducts();
    const std::string seed = test::testDir() + "/seed.db";
    {
        DatabaseHandler handler;
        ASSERT_TRUE(handler.initialize(seed));
        // Version 0 against the installed 1: every synchronisation updates and rescans it.
        ASSERT_TRUE(handler.insertProduct(ProductRow{"Tessiv", "PresetA", 0, 1901, 0}));
        ASSERT_TRUE(handler.insertBank(BankRow{1901, "", "", "", 0, 0}));
    }
    for (const char* name : {"D", "E", "F"})
        writePreset(presetFolder(1901) + "/" + name + ".castinex", 1);
    const std::string folder = fs::path(dbPath()).parent_path().string();
    fs::create_directories(folder);
    const std::optional<std::string> answer = test::inSmallFileSystem(folder, 1 << 20, [&] {
        fs::copy_file(seed, dbPath());
        sqlite3* other = nullptr;
        sqlite3_open(dbPath().c_str(), &other);
        sqlite3_exec(other, "SELECT count(*) FROM preset", nullptr, nullptr, nullptr);
        if (!fs::exists(dbPath() + "-shm") || !test::fillFileSystem(folder))
            return std::string("cannot fill the file system");
        // Whatever worker the parent had did not come along into this process.
        WorkerThread::forget();
        WorkerThread::instance();
        LogCapture log;
        DatabaseManager* manager = DatabaseManager::instance();
        manager->initialize(false);
        std::string report = std::string("readonly=") + (manager->getHandler()->readOnly() ? "yes" : "no") +
                             " scanner=" + (manager->hasDatabase() ? "yes" : "no");
        if (!manager->hasDatabase())
            return report;
        for (int sync = 1; sync <= 2; ++sync) {
            const uint64_t batches = manager->getScanner()->batchesQueued();
            manager->syncProduct(1901);
            if (manager->getScanner()->batchesQueued() != batches + (sync == 1 ? 1 : 0))
                return report + " scans queued: " + std::to_string(manager->getScanner()->batchesQueued() - batches);
            // The batch's last request reloads the sources: three drains pass the
            // product scan, the file requests it queued and that reload.
            for (int drain = 0; drain < 3; ++drain)
                if (!test::drainWorker())
                    return report + " the worker did not drain";
            report += " errors=" + std::to_string(log.count("E:"));
        }
        report += " stored=" + std::to_string(log.count("not stored"));
        report += std::string(" memory=") + (manager->getHandler()->readOnly() ? "yes" : "no");
        std::vector<PresetRow> rows;
        manager->getHandler()->getPresetsOfProduct(1901, rows);
        report += " rows=" + std::to_string(rows.size());
        sqlite3_close(other);
        return report;
    });
    if (!answer)
        GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(*answer, "readonly=no scanner=yes errors=2 errors=2 stored=0 memory=yes rows=3");
}

// A database file that cannot be written (its folder read-only, with or without the
// file) or that another process holds locked (in WAL or in rollback-journal mode) is
// read where it can be read: the browser lists and finds every preset, factory and
// user, a preset saved this session too, and the save says on screen that the file
// did not get it.
TEST(DatabaseFileTest, AnUnwritableDatabaseStillListsEveryPreset)
{
    installProducts();
    const std::string user = test::testDir() + "/home/.config/Tessiv/Castine/Presets/com.Tessiv.Castine.PresetA";
    writePreset(presetFolder(1901) + "/Factory.castinex", 1);
    writePreset(user + "/User/Mine.castinex", 1);
    const std::string seed = test::testDir() + "/seed.db";
    {
        DatabaseHandler handler;
        ASSERT_TRUE(handler.initialize(seed));
        ASSERT_TRUE(handler.insertProduct(ProductRow{"Tessiv", "PresetA", 1, 1901, 0}));
        ASSERT_TRUE(handler.insertBank(BankRow{1901, "", "", "", 1, 0}));
        handler.reloadProductIds();
        handler.reloadBankIds();
        LinkedPresetRow row;
        row.name = "Factory";
        row.filepath = "PresetA/Factory.castinex";
        row.factory = true;
        row.productId = 1901;
        row.bankId = 1901;
        row.soundTypes = {1};
        row.attributes = {20};
        ASSERT_TRUE(handler.insertPreset(row));
    }
    enum class Lock { None, Wal, Rollback };
    const struct {
        const char* name;
        bool file;
        bool readOnly;
        Lock lock;
    } cases[] = {
        {"a read-only folder", true, true, Lock::None},
        {"a read-only folder without the file", false, true, Lock::None},
        {"locked by another process in WAL mode", true, false, Lock::Wal},
        {"locked by another process in rollback mode", true, false, Lock::Rollback},
    };
    const std::string folder = fs::path(dbPath()).parent_path().string();
    fs::create_directories(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(user + "/User/Saved.castinex");
        const std::optional<std::string> answer = test::inSmallFileSystem(folder, 1 << 20, [&] {
            if (c.file)
                fs::copy_file(seed, dbPath());
            sqlite3* other = nullptr;
            if (c.lock != Lock::None) {
                sqlite3_open(dbPath().c_str(), &other);
                const char* sql = c.lock == Lock::Wal
                                      ? "PRAGMA journal_mode=WAL; BEGIN EXCLUSIVE; DELETE FROM attribute WHERE id=1"
                                      : "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE; DELETE FROM attribute WHERE id=1";
                if (sqlite3_exec(other, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
                    return std::string("cannot lock: ") + sqlite3_errmsg(other);
            }
            if (c.readOnly && !test::makeReadOnly(folder))
                return std::string("cannot make the folder read-only");
            WorkerThread::forget();
            WorkerThread::instance();
            DatabaseManager::setBusyTimeoutMs(200);
            DatabaseManager* manager = DatabaseManager::instance();
            manager->initialize(false);
            // As an engine and then its editor open.
            manager->syncProduct(1901);
            PresetBrowserDataSource* source = manager->createPresetBrowserDataSource(232, {1901});
            writePreset(user + "/User/Saved.castinex", 1);
            manager->addSavedPreset(1901, user + "/User/Saved.castinex");
            const std::vector<std::string> every{"Factory", "User/Mine", "User/Saved"};
            if (!test::eventually([&] { return listed(source) == every; }, 60))
                return "the browser lists " + ::testing::PrintToString(listed(source));
            // Find by a tag: every file here has none, so "N/A".
            std::vector<LinkedPresetRow> found;
            manager->getHandler()->getFilteredPresets({}, {}, {}, {20}, found);
            std::string report = "found=" + std::to_string(found.size());
            std::string outcome;
            const bool known = test::eventually(
                [&] { return manager->takeSaveOutcome(user + "/User/Saved.castinex", outcome); }, 60);
            report += std::string(" notices=") + (known ? "1" : "0") + " \"" + outcome + "\"";
            if (other)
                sqlite3_close(other);
            return report;
        });
        if (!answer)
            GTEST_SKIP() << "no mount namespace for a small file system here";
        EXPECT_EQ(*answer, std::string("found=3") + " notices=1 \"The preset \"Saved\" is saved, but the preset database cannot store "
                                   "it now (the browser lists it for this session); the next opening that can write "
                                   "the database adds it.\"");
    }
}
