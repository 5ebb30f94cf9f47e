// The preset browser data source over a database written through the handler's
// inserts, and the browser queries behind it.
#include <BankManager.h>
#include <DatabaseHandler.h>
#include <DatabaseManager.h>
#include <PresetBrowserDataSource.h>

#include <LogCapture.h>
#include <TestEnv.h>
#include <WorkerDrain.h>

#include <TVK/WorkerThread.h>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <thread>

using namespace tessiv;
using namespace tessiv::Vexa;
using tessiv::test::LogCapture;
namespace fs = std::filesystem;

namespace {

// These ids serve as product id and bank id alike: SetUp registers one bank per product under the
// same number, and add() links a preset to both with the single value. They are not database row
// ids; those are looked up into synthRow and keysRow.
constexpr int32_t kSynth = 1901;
constexpr int32_t kKeys = 1902;
// Vocabulary row ids, in the order the schema writes them.
constexpr int64_t kArpeggiated = 2, kChord = 3, kDry = 4, kFM = 5;
// The sound type ids belong to a two-level vocabulary: id 10 reads "Bass;Sub Bass" in the tag
// maps, while id 1 is plain "Bass".
constexpr int64_t kBass = 1, kAnalogBass = 2, kSubBass = 10;

std::string systemRoot() { return test::testDir() + "/system"; }
// An id other than kSynth maps to the Keys folder, so a third product would need a change here and
// in installProducts().
std::string installFolder(int32_t id) { return systemRoot() + (id == kSynth ? "/Synth" : "/Keys"); }

// Both products registered in the system folder, so the catalogue knows their folders.
void installProducts()
{
    // The JSON is put together as text. The comma goes in front of an entry unless it is kSynth,
    // so kSynth has to stay first in the loop; otherwise the object starts with a comma.
    std::string config = "{\"Products\":{";
    for (int32_t id : {kSynth, kKeys}) {
        const std::string name = id == kSynth ? "Synth" : "Keys";
        config += std::string(id == kSynth ? "" : ",") + "\"" + std::to_string(id) +
                  "\":{\"vendor\":\"Tessiv\",\"product\":\"" + name + "\"}";
        // This small file only points to the product's real folder through base_dir. The product
        // id must agree between the key in the system .config, productID in Product.xml and the
        // bank id, so all three come from the loop variable.
        test::writeWholeFile(systemRoot() + "/Tessiv/" + name + "/.config",
                             "{\"base_dir\":\"" + installFolder(id) + "\"}");
        test::writeWholeFile(installFolder(id) + "/Product.xml",
                             "<Setup><Property name=\"productID\" value=\"" + std::to_string(id) +
                                 "\"/><Property name=\"default_bank\" value=\"Banks/main.xml\"/></Setup>");
        test::writeWholeFile(installFolder(id) + "/Banks/main.xml",
                             "<Bank id=\"" + std::to_string(id) + "\" version=\"1\" name=\"" + name +
                                 "\" vendor=\"Tessiv\" product=\"" + name +
                                 "\"><Program name=\"Tone\"><Element id=\"0\" path=\"*Input\"/></Program></Bank>");
    }
    test::writeWholeFile(systemRoot() + "/.config", config + "}}");
}

// The counter is atomic because reloads call it on the worker thread, while setItemReadable()
// calls it on the test's own thread.
struct Changes : BrowserDataSourceListener {
    std::atomic<int> count{0};
    void dataSourceChanged(BrowserDataSource*) override { ++count; }
};

class PresetSourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The product files are written before the manager starts, and the worker exists before a
        // source can queue a reload on it.
        installProducts();
        WorkerThread::instance();
        manager = DatabaseManager::instance();
        manager->initialize(false);
        handler = manager->getHandler();
        ASSERT_TRUE(handler && handler->isOpen());
        // Product and bank get the same id, which is what lets add() pass one number for both.
        // Their version is 1, like the bank files on disk.
        for (int32_t id : {kSynth, kKeys}) {
            ASSERT_TRUE(handler->insertProduct(ProductRow{"Tessiv", id == kSynth ? "Synth" : "Keys", 1, id, 0}));
            ASSERT_TRUE(handler->insertBank(BankRow{id, id == kSynth ? "Synth" : "Keys", "", "", 1, 0}));
        }
        // The id reloads come after both products and banks are inserted and before the first
        // add(), because insertPreset() is given product and bank ids, not row ids.
        handler->reloadProductIds();
        handler->reloadBankIds();
        std::vector<ProductRow> products;
        // Row ids are read back rather than assumed: sources are opened with product ids such as
        // 1901, but product tags and the handler's filter queries work with the row ids.
        handler->getProducts(products);
        for (const ProductRow& row : products)
            (row.productId == kSynth ? synthRow : keysRow) = row.id;
    }
    // The worker stops before the managers go, since reloads still queued there work on the
    // manager's sources and handler.
    void TearDown() override
    {
        std::atomic<int32_t> done{0};
        WorkerThread::instance()->die(&done);
        WorkerThread::forget();
        DatabaseManager::destroy();
        BankManager::destroy();
    }

    // The result is the running number of calls in this test. It goes up even when an insert
    // fails, because EXPECT_TRUE records the failure and carries on.
    int64_t add(const std::string& path, int32_t product, std::vector<int64_t> attributes,
                std::vector<int64_t> soundTypes = {}, const std::string& author = "", const std::string& comment = "")
    {
        LinkedPresetRow row;
        // The name is the last path part without its extension: "A/B/Lead.castinex" gives "Lead".
        // On Linux only "/" separates, so "A/back\slash.castinex" gives "back\slash".
        row.name = fs::path(path).stem().string();
        row.filepath = path;
        row.author = author;
        row.comment = comment;
        row.productId = product;
        row.bankId = product;
        // As the scanner stores the files of a product's own preset folder.
        row.factory = true;
        row.attributes = std::move(attributes);
        row.soundTypes = std::move(soundTypes);
        EXPECT_TRUE(handler->insertPreset(row)) << path;
        return static_cast<int64_t>(++presets);
    }

    // A source over these product ids, its first reload done.
    PresetBrowserDataSource* open(const std::vector<int32_t>& products)
    {
        PresetBrowserDataSource* source = manager->createPresetBrowserDataSource(232, products);
        // The worker may run the first reload before or after the listener is attached, so the
        // count after open() is not a fixed number. Tests that check notifications take its
        // current value and compare against that.
        source->addListener(&changes);
        EXPECT_TRUE(test::drainWorker());
        return source;
    }

    // setSelectedTags() only queues a reload, so the drain is what makes the new listing visible
    // to the next line. A failed ASSERT here leaves just this helper; the calling test goes on.
    void select(PresetBrowserDataSource* source, uint32_t category, const std::vector<int64_t>& tags)
    {
        ASSERT_TRUE(source->setSelectedTags(category, tags));
        ASSERT_TRUE(test::drainWorker());
    }

    // "depth name" per node below the item, depth first, in child order.
    static std::vector<std::string> tree(BrowserDataSource* source, uint64_t item = 0, int depth = 1)
    {
        // A fresh vector is used per level because getChildren() adds to the list it is given.
        // Names are the displayed ones, so an unreadable preset shows its mark here.
        std::vector<std::string> lines;
        std::vector<BrowserDataItem> children;
        source->getChildren(item, children, nullptr);
        for (const BrowserDataItem& child : children) {
            lines.push_back(std::to_string(depth) + " " + child.name);
            for (const std::string& line : tree(source, child.id, depth + 1))
                lines.push_back(line);
        }
        return lines;
    }

    // Ids of the leaves (presets) by name, in tree order.
    static std::vector<uint64_t> leaves(BrowserDataSource* source, uint64_t item = 0)
    {
        // Item 0 is the root. The ids hold only until the next reload, which renumbers the items,
        // so callers fetch them again after a selection.
        std::vector<uint64_t> ids;
        std::vector<BrowserDataItem> children;
        source->getChildren(item, children, nullptr);
        for (const BrowserDataItem& child : children) {
            if (!source->hasChildren(child.id))
                ids.push_back(child.id);
            // The recursion also runs for a leaf, where it finds no children and adds nothing.
            for (uint64_t id : leaves(source, child.id))
                ids.push_back(id);
        }
        return ids;
    }

    // The names come from the item infos, not from the displayed nodes, so they carry no product
    // prefix and no unreadable mark. Sorting makes the comparison independent of the listing
    // order.
    static std::vector<std::string> leafNames(BrowserDataSource* source)
    {
        std::vector<std::string> names;
        for (uint64_t id : leaves(source)) {
            BrowserItemInfo info;
            source->getItemInfo(id, info);
            names.push_back(info.texts[0]);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    DatabaseManager* manager = nullptr;
    DatabaseHandler* handler = nullptr;
    int64_t synthRow = 0;
    int64_t keysRow = 0;
    int presets = 0;
    // One listener is shared by all sources a test opens, so the count is their sum. GoogleTest
    // builds a new fixture object per test, which starts it at zero again.
    Changes changes;
};

} // namespace

// The product level shows unless one product is selected; a leaf's infos are its
// file below the product's preset folder, its author and its comment.
TEST_F(PresetSourceTest, TreeFollowsStoredPathsAndProductSelection)
{
    add("A/B/Lead.castinex", kSynth, {kDry}, {}, "Ann", "bright");
    // The same path is stored twice on purpose: rows are not merged by path, so both show up as
    // "Lead".
    add("A/B/Lead.castinex", kSynth, {kFM});
    add("Pad.castinex", kKeys, {kDry});
    add("Orphan.castinex", kSynth, {}); // no attribute link: never listed

    // The first part of a stored path is joined to the product name: "A/B/Lead" of Synth becomes
    // "SynthA" > "B" > "Lead". With one product selected that level disappears, leaving "B" >
    // "Lead".
    const struct {
        std::vector<int32_t> products;
        std::vector<std::string> tree;
    } cases[] = {
        {{}, {"1 SynthA", "2 B", "3 Lead", "3 Lead", "1 KeysPad"}},
        {{kSynth, kKeys}, {"1 SynthA", "2 B", "3 Lead", "3 Lead", "1 KeysPad"}},
        {{kSynth}, {"1 B", "2 Lead", "2 Lead"}},
        // A product id without a product row is dropped: every product lists.
        {{4321}, {"1 SynthA", "2 B", "3 Lead", "3 Lead", "1 KeysPad"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.products));
        PresetBrowserDataSource* source = open(c.products);
        EXPECT_EQ(tree(source), c.tree);
        // The depth stays 3 in all four cases, also for {kSynth}, where the tree shows only two
        // levels.
        EXPECT_EQ(source->getMaxDepth(), 3u);

        // The first leaf is the first stored Lead, the one with author "Ann" and comment "bright";
        // the second has neither.
        const uint64_t lead = leaves(source).front();
        BrowserItemInfo info;
        // A leaf fills the first four texts. The fifth is preset here to show that the call leaves
        // it as it was.
        info.texts[4] = "kept";
        ASSERT_TRUE(source->getItemInfo(lead, info));
        // The first path part completes the preset folder's name: "A/B/Lead.castinex" turns into
        // "com.Tessiv.Castine.A" followed by "/B/Lead.castinex".
        EXPECT_EQ(info.texts, (std::array<std::string, 5>{"Lead",
                                                          installFolder(kSynth) +
                                                              "/Presets/com.Tessiv.Castine.A/B/Lead.castinex",
                                                          "Ann", "bright", "kept"}));
        std::string path;
        ASSERT_TRUE(source->getFilePath(lead, path));
        EXPECT_EQ(path, info.texts[1]);
        // Filtered, a folder shows only when a preset below it is accepted.
        struct OnlyOne : BrowserDataSourceFilter {
            uint64_t wanted = 0;
            bool accept(BrowserDataSource*, uint64_t item) override { return item == wanted; }
        } onlyLead, nothing;
        onlyLead.wanted = lead;
        nothing.wanted = 0; // the root, never offered
        std::vector<BrowserDataItem> all, shown, none;
        ASSERT_TRUE(source->getChildren(0, all, nullptr));
        ASSERT_TRUE(source->getChildren(0, shown, &onlyLead));
        ASSERT_TRUE(source->getChildren(0, none, &nothing));
        // Only the top node above the wanted preset passes, "SynthA" or, with one product, "B".
        // KeysPad is a top-level preset itself and is turned down.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].id, all[0].id);
        EXPECT_TRUE(none.empty());
        // A folder has no file and keeps the caller's infos.
        BrowserItemInfo folder;
        folder.texts[1] = "kept";
        // Item 1 is the first node below the root, which is a folder in all four cases.
        ASSERT_TRUE(source->getItemInfo(1, folder));
        EXPECT_EQ(folder.texts[1], "kept");
        EXPECT_FALSE(source->getFilePath(1, path));
        manager->destroyPresetBrowserDataSource(source);
    }
}

// A preset that could not be loaded lists as such, through reloads, until it loads; its
// name for the menus and its file stay as they are.
TEST_F(PresetSourceTest, UnreadablePresetsAreMarkedUntilTheyLoad)
{
    add("A/Lead.castinex", kSynth, {kDry});
    add("A/Pad.castinex", kSynth, {kDry});
    PresetBrowserDataSource* source = open({kSynth});
    ASSERT_EQ(tree(source), (std::vector<std::string>{"1 Lead", "1 Pad"}));
    const uint64_t lead = leaves(source).front();
    const int told = changes.count;
    source->setItemReadable(lead, false);
    EXPECT_EQ(tree(source), (std::vector<std::string>{"1 Lead (cannot be read)", "1 Pad"}));
    // There is no drain before this check: marking an item changes the listing and tells the
    // listeners within the call itself.
    EXPECT_EQ(changes.count, told + 1);
    source->setItemReadable(lead, false);
    // Setting the mark an item already has tells nobody, so the count stays at told + 1.
    EXPECT_EQ(changes.count, told + 1);
    BrowserItemInfo info;
    ASSERT_TRUE(source->getItemInfo(lead, info));
    EXPECT_EQ(info.texts[0], "Lead");
    // A reload renumbers the items; the mark follows the file.
    select(source, PresetBrowserDataSource::kSoundAttribute, {kDry});
    EXPECT_EQ(tree(source), (std::vector<std::string>{"1 Lead (cannot be read)", "1 Pad"}));
    // The id is fetched again because the reload in between may have given this preset another
    // number than the one in lead.
    source->setItemReadable(leaves(source).front(), true);
    EXPECT_EQ(tree(source), (std::vector<std::string>{"1 Lead", "1 Pad"}));
    // Folders and unknown items are no presets.
    source->setItemReadable(0, false);
    source->setItemReadable(999, false);
    EXPECT_EQ(tree(source), (std::vector<std::string>{"1 Lead", "1 Pad"}));
    manager->destroyPresetBrowserDataSource(source);
}

TEST_F(PresetSourceTest, EmptyDatabaseAndUnknownIds)
{
    PresetBrowserDataSource* source = open({});
    EXPECT_FALSE(source->hasChildren(0));
    // The entry put in beforehand shows that an empty root answers true, yet neither adds to nor
    // clears the caller's list.
    std::vector<BrowserDataItem> children{{99, "before"}};
    EXPECT_TRUE(source->getChildren(0, children, nullptr));
    EXPECT_EQ(children.size(), 1u);
    BrowserItemInfo info;
    ASSERT_TRUE(source->getItemInfo(0, info));
    EXPECT_EQ(info.texts[0], "Presets");

    EXPECT_FALSE(source->getChildren(5, children, nullptr));
    EXPECT_FALSE(source->getItemInfo(5, info));
    std::string name = "kept";
    EXPECT_FALSE(source->getItemName(5, name));
    EXPECT_EQ(name, "kept");
    // Categories run from 0 to 3, so 4 is refused; compatible tags are refused for the bank
    // category, 1, as well. The 42 has to survive all three refusals.
    std::vector<int64_t> tags{42};
    EXPECT_FALSE(source->getAvailableTags(4, tags));
    EXPECT_FALSE(source->getCompatibleTags(1, tags));
    EXPECT_FALSE(source->setSelectedTags(4, tags));
    EXPECT_EQ(tags, std::vector<int64_t>{42});
    EXPECT_EQ(source->getTagNameLevels(4), 0);
    EXPECT_EQ(source->getTagNameLevels(3), 2);
    std::map<int64_t, std::string> map;
    EXPECT_FALSE(source->getTags(4, map));
}

// Ids of one category are alternatives, the categories must all hold.
TEST_F(PresetSourceTest, SelectionsNarrowTheListing)
{
    add("S/Arp.castinex", kSynth, {kArpeggiated}, {kBass});
    add("S/Chord.castinex", kSynth, {kChord, kDry}, {kSubBass});
    add("S/Dry.castinex", kSynth, {kDry}, {kAnalogBass});
    add("K/Arp.castinex", kKeys, {kArpeggiated}, {kBass});
    PresetBrowserDataSource* source = open({kSynth});

    select(source, PresetBrowserDataSource::kSoundAttribute, {kArpeggiated, kChord});
    // Arp matches through kArpeggiated and Chord through kChord, so one match is enough. Dry has
    // neither, and the Arp in Keys falls outside the product the source was opened with.
    EXPECT_EQ(leafNames(source), (std::vector<std::string>{"Arp", "Chord"}));
    std::vector<int64_t> available;
    source->getAvailableTags(PresetBrowserDataSource::kSoundType, available);
    EXPECT_EQ(available, (std::vector<int64_t>{kBass, kSubBass}));
    source->getAvailableTags(PresetBrowserDataSource::kSoundAttribute, available);
    // The preset Chord also carries kDry, but only selected attributes come back. The list still
    // held {1, 10} from the call before, so the answer replaces the contents instead of adding to
    // them.
    EXPECT_EQ(available, (std::vector<int64_t>{kArpeggiated, kChord}));

    // Sound types replace the attribute selection.
    select(source, PresetBrowserDataSource::kSoundType, {kSubBass, kAnalogBass});
    // The 99 must vanish: an empty selection clears the caller's list.
    std::vector<int64_t> attributes{99};
    source->getSelectedTags(PresetBrowserDataSource::kSoundAttribute, attributes);
    EXPECT_TRUE(attributes.empty());
    EXPECT_EQ(leafNames(source), (std::vector<std::string>{"Chord", "Dry"}));

    // An empty product selection lifts the limit given when the source was opened, which brings
    // the Keys preset into the next listing.
    select(source, PresetBrowserDataSource::kProduct, {});
    select(source, PresetBrowserDataSource::kSoundType, {kBass});
    EXPECT_EQ(tree(source), (std::vector<std::string>{"1 SynthS", "2 Arp", "1 KeysK", "2 Arp"}));
    source->getAvailableTags(PresetBrowserDataSource::kProduct, available);
    // Product tags are row ids, not 1901 and 1902.
    EXPECT_EQ(available, (std::vector<int64_t>{synthRow, keysRow}));
}

// One product with one sound type (or attribute) gives the tags that occur with it;
// anything else gives none.
TEST_F(PresetSourceTest, CompatibleTagsNeedOneProductAndOneTag)
{
    add("a.castinex", kSynth, {kDry, kFM}, {kBass});
    add("b.castinex", kSynth, {kChord}, {kSubBass});
    add("c.castinex", kKeys, {kArpeggiated}, {kBass});
    PresetBrowserDataSource* one = open({kSynth});
    select(one, PresetBrowserDataSource::kSoundType, {kBass});
    std::vector<int64_t> compatible;
    ASSERT_TRUE(one->getCompatibleTags(PresetBrowserDataSource::kSoundAttribute, compatible));
    std::sort(compatible.begin(), compatible.end());
    // Only a.castinex counts. c.castinex shares kBass but belongs to Keys, so its kArpeggiated
    // must not appear.
    EXPECT_EQ(compatible, (std::vector<int64_t>{kDry, kFM}));

    select(one, PresetBrowserDataSource::kSoundAttribute, {kChord});
    ASSERT_TRUE(one->getCompatibleTags(PresetBrowserDataSource::kSoundType, compatible));
    EXPECT_EQ(compatible, std::vector<int64_t>{kSubBass});

    PresetBrowserDataSource* two = open({kSynth, kKeys});
    select(two, PresetBrowserDataSource::kSoundType, {kBass});
    ASSERT_TRUE(two->getCompatibleTags(PresetBrowserDataSource::kSoundAttribute, compatible));
    // The call still answers true, and it empties the list, which held kSubBass from the previous
    // query.
    EXPECT_TRUE(compatible.empty());
}

TEST_F(PresetSourceTest, TagMapsPerCategory)
{
    add("a.castinex", kSynth, {kDry}, {kSubBass});
    add("b.castinex", kKeys, {kFM}, {kBass});
    PresetBrowserDataSource* source = open({kSynth});

    // The old text for key 2 is overwritten here, unlike in getTags() below, where an entry
    // already in the map keeps its text.
    std::map<int32_t, std::string> categories{{2, "old"}};
    ASSERT_TRUE(source->getTagCategories(categories));
    EXPECT_EQ(categories, (std::map<int32_t, std::string>{
                              {0, "Product"}, {1, "Bank"}, {2, "Sound Attribute"}, {3, "Sound Type"}}));

    std::map<int64_t, std::string> tags{{kDry, "kept"}};
    ASSERT_TRUE(source->getTags(PresetBrowserDataSource::kSoundAttribute, tags));
    // kFM is absent because only the Keys preset uses it and the source is limited to Synth.
    EXPECT_EQ(tags, (std::map<int64_t, std::string>{{kDry, "kept"}}));
    tags.clear();
    ASSERT_TRUE(source->getTags(PresetBrowserDataSource::kSoundType, tags));
    EXPECT_EQ(tags, (std::map<int64_t, std::string>{{kSubBass, "Bass;Sub Bass"}}));
    tags.clear();
    ASSERT_TRUE(source->getAllTags(PresetBrowserDataSource::kSoundType, tags));
    // getAllTags() goes beyond the tags in use: kBass occurs only in Keys, yet this Synth source
    // returns it.
    EXPECT_EQ(tags[kBass], "Bass");
    EXPECT_EQ(tags[kSubBass], "Bass;Sub Bass");
    tags.clear();
    ASSERT_TRUE(source->getTags(PresetBrowserDataSource::kProduct, tags));
    // The product map names both products although the source was opened for one; otherwise the
    // other could not be offered for selection.
    EXPECT_EQ(tags, (std::map<int64_t, std::string>{{synthRow, "Synth"}, {keysRow, "Keys"}}));
    tags.clear();
    ASSERT_TRUE(source->getAllTags(PresetBrowserDataSource::kBank, tags));
    EXPECT_EQ(tags.size(), 2u);

    // Two products: every preset counts.
    select(source, PresetBrowserDataSource::kProduct, {synthRow, keysRow});
    tags.clear();
    source->getTags(PresetBrowserDataSource::kSoundAttribute, tags);
    EXPECT_EQ(tags.size(), 2u);
}

// Texts and ids travel bound: a hostile comment comes back byte for byte and every
// table stays.
TEST_F(PresetSourceTest, HostileTextsComeBackUnchanged)
{
    const std::string comment = "'); DROP TABLE preset;--";
    // The byte \xff is not valid in UTF-8, so the author comes back intact only if nothing on the
    // way checks or converts the text.
    const std::string author = "O'Brien \"x\" \xff";
    add("It's/\"quoted\" ;--.castinex", kSynth, {kDry}, {}, author, comment);
    PresetBrowserDataSource* source = open({kSynth});
    const std::vector<uint64_t> ids = leaves(source);
    ASSERT_EQ(ids.size(), 1u);
    BrowserItemInfo info;
    ASSERT_TRUE(source->getItemInfo(ids[0], info));
    EXPECT_EQ(info.texts[0], "\"quoted\" ;--");
    EXPECT_EQ(info.texts[2], author);
    EXPECT_EQ(info.texts[3], comment);
    std::vector<std::string> tables;
    // The callback is a plain function pointer plus a void pointer, so the lambda may capture
    // nothing and reaches the vector through the second argument.
    handler->executeQueryResults(
        "SELECT name FROM sqlite_master WHERE type='table'",
        [](void* out, const DatabaseRow& row) { static_cast<std::vector<std::string>*>(out)->push_back(row.text(0)); },
        &tables);
    EXPECT_EQ(tables.size(), 11u);
}

// Only "/" parts a stored path: a backslash is a character of the name, so the row,
// the name a load gives the menus and the file are those of the one preset.
TEST_F(PresetSourceTest, BackslashesStayInTheName)
{
    add("A/back\\slash.castinex", kSynth, {kDry});
    add("A/B\\C/Pad.castinex", kSynth, {kDry});
    PresetBrowserDataSource* source = open({kSynth});
    // With one product the leading "A" is not shown. "B\C" stays one folder at depth 1 with Pad
    // below it; splitting at the backslash would give an extra level.
    EXPECT_EQ(tree(source), (std::vector<std::string>{"1 back\\slash", "1 B\\C", "2 Pad"}));
    const uint64_t first = leaves(source).front();
    BrowserItemInfo info;
    ASSERT_TRUE(source->getItemInfo(first, info));
    EXPECT_EQ(info.texts[0], "back\\slash");
    EXPECT_EQ(info.texts[1], installFolder(kSynth) + "/Presets/com.Tessiv.Castine.A/back\\slash.castinex");
    std::string name;
    ASSERT_TRUE(source->getItemName(first, name));
    EXPECT_EQ(name, "back\\slash");
    manager->destroyPresetBrowserDataSource(source);
}

// The listing's rows of one preset merge into one entry with its sound types; the
// bank selection does not narrow.
TEST_F(PresetSourceTest, FilteredQueryMergesRowsOfOnePreset)
{
    // Two attributes and two sound types make 2 x 2 = 4 combinations for this one preset, which
    // still has to come out as a single entry.
    add("a.castinex", kSynth, {kDry, kFM}, {kBass, kSubBass});
    add("b.castinex", kSynth, {kDry}, {});
    const struct {
        std::vector<int64_t> soundTypes;
        std::vector<std::string> names;
    } cases[] = {{{}, {"a", "b"}}, {{kBass}, {"a"}}, {{kBass, kSubBass}, {"a"}}, {{kAnalogBass}, {}}};
    for (const auto& c : cases) {
        std::vector<LinkedPresetRow> rows;
        // No bank has the number 12345, so a filter on it would leave all four cases empty.
        ASSERT_TRUE(handler->getFilteredPresets({synthRow}, {12345}, c.soundTypes, {}, rows));
        std::vector<std::string> names;
        for (const LinkedPresetRow& row : rows)
            names.push_back(row.name);
        EXPECT_EQ(names, c.names);
        if (!rows.empty() && rows[0].name == "a") {
            EXPECT_EQ(rows[0].attributes, (std::vector<int64_t>{kDry, kFM}));
            // This also holds when only kBass was asked for: the filter picks the preset, but the
            // entry keeps its full set of sound types.
            EXPECT_EQ(rows[0].soundTypes, (std::vector<int64_t>{kBass, kSubBass}));
            // In these results productId holds the product's row id, whereas the same field took
            // 1901 on insert.
            EXPECT_EQ(rows[0].productId, synthRow);
            EXPECT_NE(rows[0].bankRowId, 0);
        }
    }
    // Lists of two or more, or no product: nothing runs and the list stays.
    std::vector<int64_t> ids{7};
    handler->getAttributesWithSoundType(ids, {synthRow}, {kBass, kSubBass});
    handler->getAttributesWithSoundType(ids, {}, {kBass});
    EXPECT_EQ(ids, std::vector<int64_t>{7});
}

// A scan batch's end reloads the live sources; a destroyed one is no longer in the list.
TEST_F(PresetSourceTest, BatchEndReloadsLiveSourcesOnly)
{
    PresetBrowserDataSource* kept = open({});
    PresetBrowserDataSource* dropped = open({});
    manager->destroyPresetBrowserDataSource(dropped);
    // Both sources report to the same listener, so a dropped source that still reloaded would
    // raise the count by two instead of one.
    const int before = changes.count.load();
    add("New.castinex", kSynth, {kDry});
    manager->reloadAllSources();
    EXPECT_EQ(changes.count.load(), before + 1);
    EXPECT_EQ(tree(kept), std::vector<std::string>{"1 SynthNew"});
}

// A table dropped behind the source's back: the reload logs the failed query and
// lists the root alone.
TEST_F(PresetSourceTest, MissingTableLeavesTheRootAlone)
{
    add("a.castinex", kSynth, {kDry});
    PresetBrowserDataSource* source = open({});
    ASSERT_EQ(tree(source).size(), 1u);
    ASSERT_TRUE(handler->executeQueryNoResults("DROP TABLE preset_attribute"));
    // The capture starts after the table is dropped, so the lines counted below come from the
    // reload and the listing.
    LogCapture log;
    // The product selection was already empty; setting it again serves to queue a reload.
    select(source, PresetBrowserDataSource::kProduct, {});
    EXPECT_TRUE(tree(source).empty());
    EXPECT_GE(log.count("E:"), 1);
    EXPECT_GE(log.count("preset_attribute"), 1);
}

// A source destroyed while its reload tells the listeners waits for the reload to end;
// its queued reloads go with it.
TEST_F(PresetSourceTest, DestroyWaitsForARunningReload)
{
    // The flags form a handshake: entered says the worker is inside the callback, release lets it
    // go on, and left shows that the callback ran to its end.
    struct Blocking : BrowserDataSourceListener {
        std::atomic<bool> entered{false}, release{false}, left{false};
        void dataSourceChanged(BrowserDataSource*) override
        {
            entered = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            left = true;
        }
    } blocking;
    add("a.castinex", kSynth, {kDry});
    PresetBrowserDataSource* source = open({});
    source->addListener(&blocking);
    for (int i = 0; i < 5; ++i)
        source->setSelectedTags(PresetBrowserDataSource::kProduct, {});
    // Destroying may begin only once the worker is held inside the callback; earlier, there might
    // be no running reload to wait for.
    ASSERT_TRUE(test::eventually([&] { return blocking.entered.load(); }));

    std::atomic<bool> destroyed{false};
    // The destroy call needs its own thread. It blocks until the callback returns, and the
    // callback waits for the release set further down by this thread, so calling it here would
    // hang.
    std::thread closer([&] {
        manager->destroyPresetBrowserDataSource(source);
        destroyed = true;
    });
    // The pause gives the closer time to get through if it did not wait, in which case destroyed
    // would already be true.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(destroyed.load());
    blocking.release = true;
    closer.join();
    // After the join this must hold, since the destroy call may return only when the callback has
    // finished.
    EXPECT_TRUE(blocking.left.load());
    // The four reloads still queued were dropped with the source.
    EXPECT_TRUE(test::drainWorker());
}
