/*
 * Tests the bank catalogue: how it is built from installed products, how banks, programs, paths
 * and defines are found in it, and how it behaves when many threads ask for it first. The first
 * use of the catalogue builds it, so cases that need products install the fixture tree before
 * that, and cases that count build lines start their LogCapture before it too. The other cases
 * register banks made by hand. The fixture class destroys the catalogue after each case, so no
 * bank carries over into the next.
 */
#include "CatalogueSupport.h"

#include <LogCapture.h>

#include <TVK/Config.h>

#include <latch>
#include <thread>

using tessiv::Vexa::Bank;
using tessiv::Vexa::BankManager;
using tessiv::Vexa::ProgramInternal;
using tessiv::Vexa::ProgramRequest;

namespace {

using Catalogue = tessiv::test::CatalogueCase;

// A bank with one single-file program per name.
Bank* makeBank(int32_t id, const std::string& folder, const std::vector<std::pair<std::string, std::string>>& programs)
{
    // The cases pass this pointer to registerBank and don't delete it themselves.
    auto* bank = new Bank;
    bank->id = id;
    // A fixed number that differs from the placeholders used in the lookups; it comes back as the
    // version of a found program.
    bank->version = 9;
    bank->folder = folder;
    for (const auto& [name, file] : programs) {
        ProgramInternal program;
        program.name = name;
        program.bankFolder = folder;
        program.elements[0].path = file;
        bank->programs.emplace(name, program);
    }
    return bank;
}

std::vector<int32_t> idsOf(const std::map<int32_t, Bank*>& banks)
{
    // The map is walked in ascending key order, so expected lists have to be written in ascending
    // order too.
    std::vector<int32_t> ids;
    for (const auto& entry : banks)
        ids.push_back(entry.first);
    return ids;
}

TEST_F(Catalogue, BuildsFromRegisteredProductsAndSkipsTheBadOnes)
{
    // The tree must be in place and the capture running before catalogue() is called, as that call
    // reads the products and writes the lines counted below.
    const std::string root = tessiv::test::installCatalogueRoot();
    tessiv::test::LogCapture log;
    BankManager& c = catalogue();

    std::map<int32_t, Bank*> banks;
    c.getAllBanks(banks);
    EXPECT_EQ(idsOf(banks), (std::vector<int32_t>{1003, 1205, 1600}));

    // Full product: its default bank, its folder under the product id, its GUI folder.
    const Bank* daskell = c.getBank(1003);
    ASSERT_TRUE(daskell);
    EXPECT_EQ(daskell->name, "Daskell");
    EXPECT_EQ(daskell->folder, root + "/Daskell/Banks");
    EXPECT_EQ(daskell->guiFolder, "GUI");
    vktstring folder;
    EXPECT_TRUE(c.getProductPath(7, folder));
    EXPECT_EQ(folder, root + "/Daskell");
    EXPECT_FALSE(c.getProductPath(8, folder));
    EXPECT_EQ(c.getBankIdForPath(root + "/Daskell/Banks/main.xml"), 1003);
    // Paths are matched exactly: one trailing slash is enough to miss the bank, and 0 stands for
    // no bank.
    EXPECT_EQ(c.getBankIdByPath(root + "/Daskell/Banks/main.xml/"), 0);

    // A product listed file by file: both files into one record, A before b.
    const Bank* strings = c.getBank(1205);
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->getProgramCount(), 2);
    EXPECT_EQ(strings->guiFolder, "StringsGUI");
    const std::string text = log.text();
    const auto openA = text.find("Bank::open before create doc:" + root + "/Strings/A.xml");
    const auto openB = text.find("Bank::open before create doc:" + root + "/Strings/b.xml");
    // Both lines must be found before their positions are compared. npos is the largest value, so
    // a missing openB would let the order check pass.
    ASSERT_NE(openA, std::string::npos);
    ASSERT_NE(openB, std::string::npos);
    EXPECT_LT(openA, openB);
    // A "Banks" entry without a path is passed over; the product's good file counts.
    ASSERT_TRUE(c.getBank(1600));
    EXPECT_EQ(c.getBank(1600)->programs.count("Harp"), 1u);

    for (const std::string& line : {
             std::string("Bank manager created"),
             std::string("addRegisteredBanks missing product/vendor pair!"),
             std::string("Acme Wide invalid range"),
             std::string("Acme Copy has problems"),
             std::string("BankManager::addFullProduct doc not loaded! exists:1"),
             std::string("bank:4000 range error!"),
             std::string("Cannot add bank:" + root + "/Range/bank.xml"),
             std::string("Cannot add bank:" + root + "/Missing/none.xml"),
             // A second product on the same folder finds its default bank taken.
             std::string("addDefaultBank assert!"),
             std::string("Cannot add bank:" + root + "/Daskell/Banks/main.xml"),
         })
        EXPECT_EQ(log.count(line), 1) << line;
    // Of all the bad products only the missing bank file raises a message for the user; the others
    // show up just in the log.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].first, "CASTINE Bank Manager");
    EXPECT_EQ(dialogs.messages[0].second, "Bank load error on none\nCannot find instrument bank file at " + root +
                                              "/Missing/none.xml\nPlease reinstall this product.");
    EXPECT_FALSE(c.getProductPath(0, folder));
    // The number of seconds varies, so the line is recognised by its middle and its ending. "
    // seconds." has 9 characters, and the test for a size above 9 keeps the unsigned subtraction
    // from wrapping.
    int timings = 0;
    for (const std::string& line : log.lines())
        timings += line.find(":External banks loaded in ") != std::string::npos && line.size() > 9 &&
                   line.compare(line.size() - 9, 9, " seconds.") == 0;
    EXPECT_EQ(timings, 1);
    // The product with "base_dir" reads only its Product.xml, never its "Banks".
    EXPECT_EQ(c.getBankIdForPath(root + "/Copy/copy.xml"), 0);
}

TEST_F(Catalogue, GuiFolderFollowsDisplayLanguage)
{
    tessiv::test::installCatalogueRoot();
    const struct {
        const char* language; // null: not set
        const char* folder;
    } cases[] = {{nullptr, "GUI"}, {"en", "GUI"}, {"fr", "GUI_fr"}, {"ja", "GUI"}, {"sys", "GUI"}};
    // The row without a language has to come first, because a value once set stays for the rows
    // after it. The catalogue is destroyed at the end of each row so that the next one is built
    // with the new setting.
    for (const auto& each : cases) {
        if (each.language) {
            ASSERT_TRUE(setConfigString("Tessiv/Daskell", "displayLanguage", each.language, tessiv::CONFIG_USER));
        }
        ASSERT_TRUE(catalogue().getBank(1003));
        EXPECT_EQ(catalogue().getBank(1003)->guiFolder, each.folder) << (each.language ? each.language : "unset");
        BankManager::destroy();
    }
}

TEST_F(Catalogue, ListsBanksByIdRange)
{
    BankManager& c = catalogue();
    c.registerBank(makeBank(1003, "/p", {{"Piano", "p.sfz"}}));
    c.registerBank(makeBank(2100, "/o", {{"Piano", "p.sfz"}}));
    c.registerBank(makeBank(4000, "/c", {{"Flute", "f.sfz"}}));

    // The entry 5 is there beforehand to show that getProductBanks adds to the map it is given.
    std::map<int32_t, Bank*> products{{5, nullptr}};
    c.getProductBanks(products);
    EXPECT_EQ(idsOf(products), (std::vector<int32_t>{5, 1003}));

    std::map<int32_t, Bank*> others{{4000, nullptr}, {7, nullptr}};
    // Bank 4000 is taken out even though the caller's map already held it, while the unrelated 7
    // stays.
    c.getBanksExcept(others, 4000);
    EXPECT_EQ(idsOf(others), (std::vector<int32_t>{7, 1003, 2100}));

    // Both ends, 1000 and 3899, belong to the range. getProductBanks doesn't go by this range: it
    // left out 2100, which lies between them.
    for (const auto& [id, expected] : std::vector<std::pair<int32_t, bool>>{
             {999, false}, {1000, true}, {3899, true}, {3900, false}})
        EXPECT_EQ(BankManager::isProductBankId(id), expected) << id;

    // The preferred bank first, then the lowest id that has the name.
    EXPECT_EQ(c.findBankForProgram("Piano", 4000), 1003);
    // Bank 2100 has a "Piano" itself, so it wins over the lower 1003. Bank 4000 in the line above
    // has none, so the search fell back to 1003. The name must match in case, and -1 means that no
    // bank has it.
    EXPECT_EQ(c.findBankForProgram("Piano", 2100), 2100);
    EXPECT_EQ(c.findBankForProgram("Flute", 1003), 4000);
    EXPECT_EQ(c.findBankForProgram("Harp", 4000), -1);
    EXPECT_EQ(c.findBankForProgram("piano", 4000), -1);
}

TEST_F(Catalogue, FindsTheProgramThatPlaysAFile)
{
    BankManager& c = catalogue();
    // Bank /a/b is a candidate for files under /a/bc too; the exact path decides.
    c.registerBank(makeBank(1001, "/a/b", {{"Near", "x.sfz"}, {"Sibling", "../bc/y.sfz"}}));
    c.registerBank(makeBank(1002, "/a/bc", {{"Far", "x.sfz"}}));

    // "Sibling" belongs to bank 1001 but plays a file outside its folder: "/a/b" with
    // "../bc/y.sfz" collapses to "/a/bc/y.sfz". That is why the folder alone can't decide, and why
    // "/a/bc/x.sfz" still goes to bank 1002.
    const struct {
        const char* file;
        const char* name; // null: no program
        int32_t bank;
    } cases[] = {
        {"/a/b/x.sfz", "Near", 1001},  {"/a/bc/y.sfz", "Sibling", 1001}, {"/a/bc/x.sfz", "Far", 1002},
        {"/a/b/z.sfz", nullptr, 0},    {"/elsewhere/x.sfz", nullptr, 0}, {"/a/b/x.sfz/", nullptr, 0},
    };
    for (const auto& each : cases) {
        // Placeholder values that no bank here uses, so a failed search can be seen to leave the
        // name alone.
        ProgramRequest found{"untouched", -7, -7};
        const bool ok = c.findProgramForFile(each.file, found);
        EXPECT_EQ(ok, each.name != nullptr) << each.file;
        if (each.name) {
            EXPECT_EQ(found.name, each.name) << each.file;
            EXPECT_EQ(found.bankId, each.bank) << each.file;
            EXPECT_EQ(found.version, 9) << each.file;
        } else {
            EXPECT_EQ(found.name, "untouched") << each.file;
        }
    }
}

TEST_F(Catalogue, ControlSetNamesAndPathDefines)
{
    tessiv::test::LogCapture log;
    const struct {
        int32_t id;
        const char* name;
    } sets[] = {{1003, "*LEGACY_CONTROLS"}, {1011, "*LEGACY_CONTROLS"}, {1009, "*CHIP_CONTROLS"},
                {1012, "*CASTINE_CONTROLS"}, {1005, "unchanged"}};
    for (const auto& each : sets) {
        // Reset for each row, so "unchanged" after the call means that nothing was written, as for
        // 1005. Bank 1009 does get a name here, although getGuiControlSets adds none for it.
        vktstring name = "unchanged";
        BankManager::getControlSetName(each.id, name);
        EXPECT_EQ(name, each.name) << each.id;
    }
    EXPECT_EQ(log.count("CASTINE 1.132+ should be bundled with DARAZUVARU!!!!! UPDATE ME!!!"), 1);

    BankManager& c = catalogue();
    Bank* product = makeBank(1003, "/p", {});
    product->guiFolder = "GUI";
    c.registerBank(product);
    Bank* converted = makeBank(4000, "/c", {});
    c.registerBank(converted);

    // An existing "$1003_path" is overwritten and a key the catalogue doesn't know is kept. Bank
    // 4000 adds nothing as long as it has no GUI folder.
    std::map<vktstring, vktstring> defines{{"$1003_path", "old"}, {"$own", "kept"}};
    c.getPathDefines(defines);
    EXPECT_EQ(defines, (std::map<vktstring, vktstring>{
                           {"$TKEYON", "hdcc151"}, {"$1003_path", "/p"}, {"$1003_guifolder", "GUI"}, {"$own", "kept"}}));

    // Set after registering, and still seen by the next call, because the catalogue works with
    // this same Bank object.
    converted->guiFolder = "Skin";
    defines.clear();
    c.getPathDefines(defines);
    // Has to come before the operator[] below, which would itself insert a missing key.
    EXPECT_EQ(defines.count("$4000_guifolder"), 1u);
    EXPECT_EQ(defines["$4000_guifolder"], "Skin");
    EXPECT_EQ(defines.count("$4000_path"), 0u);
}

TEST_F(Catalogue, ColdAccessFromManyThreadsBuildsOneCatalogue)
{
    tessiv::test::installCatalogueRoot();
    constexpr int kThreads = 8;
    // Sized before the threads start and never resized, so each thread writes its own slot without
    // a lock.
    std::vector<BankManager*> seen(kThreads, nullptr);
    {
        tessiv::test::LogCapture log;
        // Holds every thread until all eight have arrived, so that their first calls to instance()
        // overlap as much as possible.
        std::latch start(kThreads);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                seen[i] = BankManager::instance();
            });
        // Joining makes the writes to seen visible here and must come before the first read.
        for (std::thread& t : threads)
            t.join();
        ASSERT_TRUE(seen[0]);
        for (BankManager* each : seen)
            EXPECT_EQ(each, seen[0]);
        EXPECT_EQ(log.count("Bank manager created"), 1);
        EXPECT_EQ(seen[0]->getBankCount(), 3);

        // After the teardown the next use builds a fresh catalogue.
        BankManager::destroy();
        // After destroy() the pointers in seen no longer refer to a live catalogue, so the checks
        // below call instance() again. The log still covers the first build, which makes the
        // created count 2.
        EXPECT_EQ(log.count("Bank manager destroyed"), 1);
        ASSERT_TRUE(BankManager::instance());
        EXPECT_EQ(log.count("Bank manager created"), 2);
        EXPECT_EQ(BankManager::instance()->getBankCount(), 3);
    }
}

} // namespace
