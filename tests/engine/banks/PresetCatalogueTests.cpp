// The preset catalogue over a staged system folder, product folders named by the
// system configuration, and the user folder of this case's HOME.
#include <EngineManager.h>
#include <PresetManager.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Paths.h>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

using tessiv::PresetEntry;
using tessiv::PresetManager;
using tessiv::test::LogCapture;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// Stages preset files in three places, which the tests know by folder id: 0 for the factory
// folder, 1 for the user folder, and the product's own id for product folders.
class PresetCatalogue : public ::testing::Test {
protected:
    void SetUp() override { tessiv::Vexa::EngineManager::setStandardPaths(); }

    std::string factory() const { return testDir() + "/system/Presets"; }
    std::string user() const { return testDir() + "/home/.config/Tessiv/Castine/Presets"; }
    std::string products() const { return testDir() + "/products"; }

    static void touch(const std::string& path, const std::string& text = "<Preset/>")
    {
        ASSERT_TRUE(writeWholeFile(path, text)) << path;
    }
    // The engine's system configuration ("Products" members as JSON text).
    void setProducts(const std::string& members) const
    {
        // The members are pasted between the inner braces, so callers pass bare "id":{...} pairs
        // separated by commas.
        writeWholeFile(testDir() + "/system/.config", R"({"Products":{)" + members + "}}");
    }
    void setProductFolders(const std::string& domain, const std::string& members) const
    {
        writeWholeFile(testDir() + "/system/" + domain + "/.config", "{" + members + "}");
    }

    // Every entry in catalogue order.
    static std::vector<const PresetEntry*> all(PresetManager& presets)
    {
        std::vector<const PresetEntry*> out;
        // Relies on getPresetAt returning null just past the last entry; that null ends the loop.
        for (int64_t i = 0; const PresetEntry* entry = presets.getPresetAt(i); ++i)
            out.push_back(entry);
        return out;
    }

    static castine::PresetListEntry identifier(uint32_t folderId, const std::string& name, uint32_t version = 1)
    {
        // Zeroed first and filled with at most size - 1 characters, so the name always ends in a
        // zero byte, even when it was cut.
        castine::PresetListEntry id{};
        id.version = version;
        id.folderId = folderId;
        std::strncpy(id.presetName, name.c_str(), sizeof(id.presetName) - 1);
        return id;
    }
};

} // namespace

TEST_F(PresetCatalogue, InitCataloguesFactoryProductAndUserFolders)
{
    touch(factory() + "/Bass/Deep.castine");
    touch(factory() + "/Bass/notes.txt");
    // The vendor "Tessiv Instruments, Inc" has its settings under "Tessiv/Organ", so the vendor
    // text is not used literally as the folder name.
    setProducts(R"("9":{"vendor":"Tessiv Instruments, Inc","product":"Organ"},)"
                R"("10":{"vendor":"Acme","product":"Synth"})");
    // A preset_dir is used as it stands, while a base_dir gets "/Presets" appended, as the organ's
    // files below show.
    setProductFolders("Acme/Synth", R"("preset_dir":")" + products() + R"(/synth/Presets")");
    setProductFolders("Tessiv/Organ", R"("base_dir":")" + products() + R"(/organ")");
    touch(products() + "/synth/Presets/Keys/Bright.castinep");
    touch(products() + "/organ/Presets/Keys/Bright.castinep");
    touch(user() + "/Pads/Warm.castinep");
    touch(user() + "/Pads/Sub/Warm.castinep");
    // Lies directly in the user folder, so there is no subfolder to serve as its group. It is
    // catalogued as "error" under its own file name, and the log gets a line.
    touch(user() + "/Lone.castinex");
    // Files in this common folder are grouped by the product named in their text: 10 is Synth, so
    // the group becomes "com.Tessiv.Castine.Synth".
    touch(user() + "/com.Tessiv.Castine/Lead.castinex", R"(<Save productID="10" version="2"/>)");

    LogCapture log;
    PresetManager presets;
    presets.init();

    struct Expected {
        const char* group;
        const char* name;
        // Follows the extension: 0 for .castine, 1 for .castinex and 2 for .castinep. The "error"
        // entry has 0 in spite of its .castinex.
        int32_t kind;
        int32_t folderId;
        std::string path;
    };
    // Product keys go in byte order: "10" before "9".
    const Expected expected[] = {
        {"Bass", "Deep", 0, 0, factory() + "/Bass/Deep.castine"},
        {"Keys", "Bright", 2, 10, products() + "/synth/Presets/Keys/Bright.castinep"},
        {"Keys", "Bright", 2, 9, products() + "/organ/Presets/Keys/Bright.castinep"},
        {"Lone.castinex", "error", 0, 1, ""},
        {"Pads", "Sub/Warm", 2, 1, user() + "/Pads/Sub/Warm.castinep"},
        {"Pads", "Warm", 2, 1, user() + "/Pads/Warm.castinep"},
        {"com.Tessiv.Castine.Synth", "Lead", 1, 1, user() + "/com.Tessiv.Castine/Lead.castinex"},
    };
    const auto entries = all(presets);
    // Has to stop the test on a mismatch, because the loop below indexes both lists together.
    ASSERT_EQ(entries.size(), std::size(expected));
    EXPECT_EQ(presets.entryCount, int32_t(std::size(expected)));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i]->group, expected[i].group);
        EXPECT_EQ(entries[i]->name, expected[i].name);
        EXPECT_EQ(entries[i]->kind, expected[i].kind);
        EXPECT_EQ(entries[i]->folderId, expected[i].folderId);
        if (!expected[i].path.empty()) {
            EXPECT_EQ(presets.getPresetFilePath(*entries[i]), expected[i].path);
            EXPECT_TRUE(fileExists(expected[i].path));
        }
    }
    // The product comes from the file's text, while folderId stays 1 because the file lives in the
    // user folder.
    EXPECT_EQ(entries[6]->productId, 10);
    EXPECT_TRUE(entries[6]->inCommonFolder);
    EXPECT_EQ(log.count("subFill error: *" + user() + "*" + user() + "/Lone.castinex"), 1);

    EXPECT_EQ(presets.getFolderName(*entries[2]), "Organ");
    EXPECT_EQ(presets.getFolderName(0), "system");
    EXPECT_EQ(presets.getFolderPath(1), user());
    // An unknown folder id gives an empty name rather than an error.
    EXPECT_EQ(presets.getFolderName(77), "");

    // The stale entry must be gone afterwards: getPresetGroups replaces the map's content.
    std::map<std::string, int64_t> groups{{"stale", 1}};
    presets.getPresetGroups(groups);
    EXPECT_EQ(groups, (std::map<std::string, int64_t>{{"Bass", 1},
                                                      {"Keys", 2},
                                                      {"Lone.castinex", 1},
                                                      {"Pads", 2},
                                                      {"com.Tessiv.Castine.Synth", 1}}));
    std::map<int32_t, const PresetEntry*> inGroup;
    presets.getPresetsInGroup(inGroup, "Keys");
    // In contrast to getPresetGroups, this call adds to the map. An unknown group leaves the two
    // Keys entries in place.
    presets.getPresetsInGroup(inGroup, "None");
    EXPECT_EQ(inGroup, (std::map<int32_t, const PresetEntry*>{{1, entries[1]}, {2, entries[2]}}));

    // Lookups by identifier tell equal names apart by folder id.
    const castine::PresetListEntry organ = identifier(9, "Bright");
    EXPECT_EQ(presets.findPreset(&organ, "Keys"), entries[2]);
    const castine::PresetListEntry synth = identifier(10, "Bright");
    EXPECT_EQ(presets.findPreset(&synth, "Keys"), entries[1]);
    EXPECT_EQ(presets.findPreset(&synth, "Pads"), nullptr);
    // Folder and name match, but an identifier with version 2 finds nothing.
    const castine::PresetListEntry version2 = identifier(10, "Bright", 2);
    EXPECT_EQ(presets.findPreset(&version2, "Keys"), nullptr);
    EXPECT_EQ(presets.findPreset(nullptr, "Keys"), nullptr);
    castine::PresetListEntry unterminated = identifier(1, "");
    // Fills the whole array and leaves no terminating zero, so the lookup has to stop at the
    // array's size instead of reading on.
    std::memset(unterminated.presetName, 'x', sizeof(unterminated.presetName));
    EXPECT_EQ(presets.findPreset(&unterminated, "Pads"), nullptr);
    // An empty group searches all groups and yields the first match, here product 10's Bright,
    // which comes before product 9's.
    EXPECT_EQ(presets.findPresetByName("", "Bright"), entries[1]);
    EXPECT_EQ(presets.findPresetByName("Pads", "Warm"), entries[5]);
    EXPECT_EQ(presets.findPresetByName("Keys", "Warm"), nullptr);

    EXPECT_EQ(presets.getPresetAt(-1), nullptr);
    EXPECT_EQ(presets.getPresetAt(presets.entryCount), nullptr);
}

TEST_F(PresetCatalogue, CommonFolderTakesTheProductFromTheFileHead)
{
    struct Case {
        const char* file;
        std::string head;
        int32_t productId;
        const char* group;
    };
    // "<Save " has 6 characters, so 114 blanks put productID at offset 120 in row D. In row E it
    // starts at 114 + 2 + 6 = 122. Both rows end up without a product.
    const std::string pad(114, ' ');
    // At most four digits are read, so 12345 gives 1234. No folder with that id is registered,
    // which leaves the group name ending in a bare dot, just as for -1.
    const Case cases[] = {
        {"A.castinex", R"(<Save productID="12" version="2">)", 12, "com.Tessiv.Castine.Twelve"},
        {"B.castinep", R"(<Preset productID="12345">)", 1234, "com.Tessiv.Castine."},
        {"C.castine", "<Save x=\"1\" productID=\"12\"/>", 12, "com.Tessiv.Castine.Twelve"},
        {"D.castinex", "<Save " + pad + "productID=\"12\"/>", -1, "com.Tessiv.Castine."}, // word at byte 120
        {"E.castinex", pad + "  <Save productID=\"12\"/>", -1, "com.Tessiv.Castine."},     // word past the head
        {"F.castinex", R"(<Save productID="-1">)", -1, "com.Tessiv.Castine."},
        {"G.castinex", R"(<Save productID="abc">)", -1, "com.Tessiv.Castine."},
        {"H.castinex", "", -1, "com.Tessiv.Castine."},
    };
    // The letters A to H keep the entries in the order of the rows even though their groups
    // alternate; the comparison by index below depends on it.
    for (const Case& c : cases)
        touch(user() + "/com.Tessiv.Castine/" + c.file, c.head);

    PresetManager presets;
    // The folder does not exist and adds no entries, but the call still ties the name "Twelve" to
    // id 12, which the group names of rows A and C need.
    presets.addSubPresets(testDir() + "/nowhere", 12, "Twelve");
    presets.addSubPresets(user(), 1, "user");
    const auto entries = all(presets);
    ASSERT_EQ(entries.size(), std::size(cases));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(cases[i].file);
        EXPECT_EQ(entries[i]->productId, cases[i].productId);
        EXPECT_EQ(entries[i]->group, cases[i].group);
        EXPECT_TRUE(entries[i]->inCommonFolder);
        // Every kind comes back to the file on disk, in the common folder.
        EXPECT_EQ(presets.getPresetFilePath(*entries[i]), user() + "/com.Tessiv.Castine/" + cases[i].file);
    }
    // Only the user folder has a common folder.
    touch(testDir() + "/other/com.Tessiv.Castine/A.castinex", R"(<Save productID="12">)");
    presets.addSubPresets(testDir() + "/other", 5, "other");
    // Eight entries come from the rows, so index 8 is the file added last. In folder 5 the same
    // folder name is an ordinary group, without a product suffix.
    EXPECT_EQ(presets.getPresetAt(int64_t(std::size(cases)))->group, "com.Tessiv.Castine");
}

TEST_F(PresetCatalogue, ProductFoldersFromTheConfiguration)
{
    // 2147483648 is one more than an int32_t can hold. 0 and 1 are numbers, but belong to the
    // factory and user folders.
    setProducts(R"("11":{"vendor":"V","product":"Base"},"12":{"vendor":"V","product":"Install"},)"
                R"("13":{"vendor":"V","product":"None"},"14":{"vendor":"","product":""},)"
                R"("15":{"vendor":"V","product":"Both"},"2147483648":{"vendor":"V","product":"Big"},)"
                R"("abc":{"vendor":"V","product":"Word"},"0":{"vendor":"V","product":"Zero"},)"
                R"("1":{"vendor":"V","product":"One"},"16x":{"vendor":"V","product":"Suffix"})");
    setProductFolders("V/Base", R"("base_dir":"/b\\ase")");
    setProductFolders("V/Install", R"("install_dir":"/install")");
    setProductFolders("V/Both", R"("preset_dir":"/preset","base_dir":"/base")");
    touch(user() + "/Pads/Warm.castinep");

    LogCapture log;
    PresetManager presets;
    presets.init();
    // The JSON text holds an escaped backslash, so the configured value is "/b\ase"; backslashes
    // are turned into slashes before "/Presets" is added.
    EXPECT_EQ(presets.getFolderPath(11), "/b/ase/Presets");
    EXPECT_EQ(presets.getFolderPath(12), "/install/Presets");
    // A product without folder settings stays known by name and has an empty path.
    EXPECT_EQ(presets.getFolderPath(13), "");
    EXPECT_EQ(presets.getFolderName(13), "None");
    EXPECT_EQ(presets.folderNames.count(14), 0u);
    // With both settings present, preset_dir wins over base_dir.
    EXPECT_EQ(presets.getFolderPath(15), "/preset");
    // Keys that are no product id cannot take over the factory or user folder.
    EXPECT_EQ(presets.getFolderName(0), "system");
    EXPECT_EQ(presets.getFolderPath(0), factory());
    EXPECT_EQ(presets.getFolderName(1), "user");
    EXPECT_EQ(presets.getFolderPath(1), user());
    // Ids 0 and 1 plus products 11, 12, 13 and 15. Product 14 is left out for its blank names.
    EXPECT_EQ(presets.folderNames.size(), 6u);
    // One warning for each rejected key: 2147483648, abc, 0, 1 and 16x. The blank product 14 is
    // dropped without one.
    EXPECT_EQ(log.count("W:"), 5);
    ASSERT_EQ(all(presets).size(), 1u);
    EXPECT_EQ(all(presets)[0]->folderId, 1);
}

TEST_F(PresetCatalogue, SavedPresetsJoinTheUserFolder)
{
    PresetManager presets;
    // Without a user folder nothing is added, yet the save is not refused.
    EXPECT_TRUE(presets.addSavedPreset(user() + "/Pads/New.castinep", true));
    EXPECT_EQ(presets.entryCount, 0);
    EXPECT_EQ(presets.getFolderPath(1), user());

    touch(user() + "/Pads/Old.castinep");
    presets.addSubPresets(user(), 1, "user");
    struct Case {
        std::string path;
        bool isNew;
        bool result;
        // A running total, because the rows share one catalogue: each row builds on those before
        // it, so their order matters.
        int32_t count;
    };
    // A preset is refused when it lies directly in the user folder, where it has no group, or
    // outside that folder. Saving over an existing one, with isNew false, succeeds without a
    // second entry. New and Saw are never written to disk, so adding them does not depend on the
    // file.
    const Case cases[] = {
        {user() + "/Loose.castinep", true, false, 1},
        {testDir() + "/elsewhere/Pads/X.castinep", true, false, 1},
        {user() + "/Pads/Old.castinep", false, true, 1},
        {user() + "/Pads/New.castinep", true, true, 2},
        {user() + "/Leads/Deep/Saw.castinex", true, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(presets.addSavedPreset(c.path, c.isNew), c.result);
        EXPECT_EQ(presets.entryCount, c.count);
    }
    // Saved presets go to the end: Saw is third after Old and New although "Leads" sorts before
    // "Pads".
    const PresetEntry* saw = presets.getPresetAt(2);
    EXPECT_EQ(saw->group, "Leads");
    // The first folder below the user folder is the group; deeper folders become part of the name.
    EXPECT_EQ(saw->name, "Deep/Saw");
    EXPECT_EQ(saw->kind, 1);
    EXPECT_EQ(presets.groupCounts.at("Pads"), 2);
}

TEST_F(PresetCatalogue, EntriesStayPutWhileTheCatalogueGrows)
{
    touch(testDir() + "/first/G/A.castinep");
    PresetManager presets;
    presets.addSubPresets(testDir() + "/first", 3, "first");
    // This pointer is held while 5000 more entries arrive. Storage that moves its elements as it
    // grows would leave it dangling.
    const PresetEntry* first = presets.getPresetAt(0);
    ASSERT_NE(first, nullptr);
    for (int i = 0; i < 5000; ++i)
        touch(testDir() + "/many/G" + std::to_string(i % 7) + "/P" + std::to_string(i) + ".castine", "");
    presets.addSubPresets(testDir() + "/many", 4, "many");
    // The one entry from the first folder plus the 5000 just added.
    EXPECT_EQ(presets.entryCount, 5001);
    EXPECT_EQ(first, presets.getPresetAt(0));
    EXPECT_EQ(first->name, "A");
    EXPECT_EQ(first->group, "G");
}

TEST_F(PresetCatalogue, OddCharactersInPaths)
{
    const std::string folder = testDir() + "/c:d";
    touch(folder + "/G:1/N:2.castinep");
    touch(folder + "/G:1/n.o.castinex");
    touch(folder + "/G:1/noext");
    // Only the last extension counts, so ".bak" keeps this file out, as the lack of any extension
    // does for noext. Two of the four files remain.
    touch(folder + "/G:1/weird.castinep.bak");
    PresetManager presets;
    presets.addSubPresets(folder, 7, "c:d");
    const auto entries = all(presets);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]->name, "N:2");
    // Only the final extension is cut off, so the dot inside the name survives. Uppercase N sorts
    // before lowercase n.
    EXPECT_EQ(entries[1]->name, "n.o");
    for (const PresetEntry* entry : entries)
        EXPECT_TRUE(fileExists(presets.getPresetFilePath(*entry)));
}

TEST_F(PresetCatalogue, LibraryTeardownStartsAnEmptyCatalogue)
{
    touch(user() + "/Pads/Warm.castinep");
    PresetManager* presets = PresetManager::instance();
    ASSERT_NE(presets, nullptr);
    presets->init();
    EXPECT_EQ(presets->entryCount, 1);
    {
        LogCapture log;
        // From here on the old presets pointer is invalid and must not be used.
        PresetManager::destroy();
        EXPECT_EQ(log.count("PresetManager destroyed"), 1);
    }
    PresetManager* fresh = PresetManager::instance();
    ASSERT_NE(fresh, nullptr);
    // The new manager is recognised by its empty content, not by its address, because an allocator
    // may hand out the same memory again.
    EXPECT_EQ(fresh->entryCount, 0);
    EXPECT_EQ(fresh->getPresetAt(0), nullptr);
    // Leaves no shared manager behind for tests that run later in the same process.
    PresetManager::destroy();
}
