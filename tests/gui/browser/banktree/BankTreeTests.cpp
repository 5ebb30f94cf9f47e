// The bank tree over banks of a catalogue made in the test's system folder, and the
// program list's numbering and GUI paths.
#include <BankEncoder2.h>
#include <BankManager.h>
#include <BankProgramEntry.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include "../ListerTestSupport.h"

#include <gtest/gtest.h>

using tessiv::Vexa::Bank;
using tessiv::Vexa::BankManager;

namespace {

std::string systemRoot() { return tessiv::test::testDir() + "/system"; }

// Product 1001 "Strings" whose bank holds the given program elements, in a fresh
// catalogue.
Bank* installStrings(const std::string& programs)
{
    // The old manager goes first, so the instance() call at the end builds a new one over the
    // files written here. Tests that install twice go on with just the newer Bank pointer.
    BankManager::destroy();
    const std::string folder = systemRoot() + "/Strings";
    // The files form a chain: the catalogue entry names the product, the product's own .config
    // gives its folder, and Product.xml there names the bank file. The id 1001 stands in three of
    // them and has to agree.
    tessiv::test::writeWholeFile(systemRoot() + "/.config",
                                 "{\"Products\":{\"1001\":{\"vendor\":\"Tessiv\",\"product\":\"Strings\"}}}");
    tessiv::test::writeWholeFile(systemRoot() + "/Tessiv/Strings/.config", "{\"base_dir\":\"" + folder + "\"}");
    tessiv::test::writeWholeFile(folder + "/Product.xml",
                                 "<Setup><Property name=\"productID\" value=\"1001\"/>"
                                 "<Property name=\"default_bank\" value=\"Banks/main.xml\"/></Setup>");
    tessiv::test::writeWholeFile(folder + "/Banks/main.xml",
                                 "<Bank id=\"1001\" version=\"1\" name=\"Strings\" vendor=\"Tessiv\" "
                                 "product=\"StringsProduct\">" +
                                     programs + "</Bank>");
    return BankManager::instance()->getBank(1001);
}

// Name and attributes are pasted in unescaped, so the caller writes valid XML, quotes included. A
// slash in the name turns into a folder level of the tree.
std::string program(const std::string& name, const std::string& attributes = "")
{
    return "<Program name=\"" + name + "\" " + attributes + "><Element id=\"0\" path=\"*Input\"/></Program>";
}

// Notes the root's child count from inside each callback, which shows what a listener would read
// at that moment. The source pointer must be set before the first rebuild, because both change
// callbacks follow it; the destroyed callback does not, so one recorder can also listen to a
// second tree.
struct Events : TreeDataSourceListener {
    std::vector<std::string> seen;
    BankEncoder2* source = nullptr;
    void treeWillChange(TreeDataSource*) override { seen.push_back("will " + std::to_string(source->getChildCount(0))); }
    void treeChanged(TreeDataSource*) override { seen.push_back("changed " + std::to_string(source->getChildCount(0))); }
    void treeSourceDestroyed(TreeDataSource*) override { seen.push_back("destroyed"); }
};

class BankTree : public ::testing::Test {
protected:
    // The manager outlives a single test unless dropped, and its banks would then still be there
    // for the next one.
    void TearDown() override { BankManager::destroy(); }
};

} // namespace

TEST_F(BankTree, FreshTreeIsTheRootUnderTwoIds)
{
    BankEncoder2 source;
    std::string name;
    // Ids 0 and 1 both name the root, so 2 is the first id a bank node can get. Asking for a child
    // that is not there answers 0.
    for (uint32_t id : {0u, 1u}) {
        EXPECT_EQ(source.getChildCount(id), 0u);
        ASSERT_TRUE(source.getName(id, name));
        EXPECT_EQ(name, "CASTINE");
    }
    EXPECT_EQ(source.getMaxDepth(), 1u);
    EXPECT_FALSE(source.getName(2, name));
    EXPECT_EQ(source.getChildId(0, 0), 0u);
}

TEST_F(BankTree, ProgramsBecomeFoldersAndLeavesWithTheirEntries)
{
    // The file order is Violin, Cello, Echo, Old, while the walk (id, depth, name) comes out
    // sorted by name. Echo is left out because it is an effect.
    Bank* bank = installStrings(program("Solo/Violin", "category=\"Bowed\" gui=\"gui\\main.xml\"") +
                                program("Cello") + program("Echo", "type=\"effect\"") +
                                program("Old", "version=\"0\""));
    ASSERT_NE(bank, nullptr);
    BankEncoder2 source;
    source.addBank(bank, false);
    // A superseded instrument is still an instrument of the tree.
    EXPECT_EQ(listertest::walk(source), (std::vector<std::string>{"2 1 Strings", "3 2 Cello", "4 2 Old", "5 2 Solo", "6 3 Violin"}));
    // Depth counts levels with the root included: root, Strings, Solo, Violin make 4, although the
    // walk gives Violin depth 3.
    EXPECT_EQ(source.getMaxDepth(), 4u);
    EXPECT_EQ(source.getChildId(2, 2), 5u);

    BankProgramEntry cello, violin;
    ASSERT_TRUE(source.getProgramEntry(3, cello));
    ASSERT_TRUE(source.getProgramEntry(6, violin));
    // The index is the place in the sorted list of accepted programs: Cello 0, Old 1, Solo/Violin
    // 2. Echo would sort between Cello and Old but takes no number, otherwise Violin would be 3.
    EXPECT_EQ(cello.index, 0);
    EXPECT_EQ(violin.index, 2);
    EXPECT_EQ(violin.bankId, 1001);
    EXPECT_EQ(violin.key, "Solo/Violin");
    // The gui attribute holds a single backslash, which is turned into a slash before the path is
    // put under the bank's folder.
    EXPECT_EQ(violin.guiFiles.at("*VEXA_CONTROLS"), bank->folder + "/gui/main.xml");
    EXPECT_FALSE(source.getProgramEntry(5, violin)); // a folder

    BrowserItemInfo info;
    ASSERT_TRUE(source.getItemInfo(6, info));
    // The texts are program, vendor, product, bank and category. Vendor and product match the Bank
    // element, hence StringsProduct and not the catalogue's Strings.
    EXPECT_EQ(info.texts, (std::array<std::string, 5>{"Violin", "Tessiv", "StringsProduct", "Strings", "Bowed"}));
    EXPECT_FALSE(source.getItemInfo(5, info));
    std::string path = "kept";
    // A program answers true and a folder false, but neither call writes to the string, so the
    // true here does not mean that a path was delivered.
    EXPECT_TRUE(source.getFilePath(6, path));
    EXPECT_FALSE(source.getFilePath(5, path));
    EXPECT_EQ(path, "kept");
    std::string name;
    // The node is picked by the low 32 bits; the 7 in the upper half makes no difference to the
    // name.
    ASSERT_TRUE(source.getItemName((uint64_t{7} << 32) | 6, name));
    EXPECT_EQ(name, "Violin");

    // The bank leaves the catalogue: its programs tell nothing more.
    BankManager::destroy();
    // The tree was not rebuilt, yet the answer changes, so item details depend on the catalogue
    // still holding the bank and not just on the nodes.
    EXPECT_FALSE(source.getItemInfo(6, info));
}

TEST_F(BankTree, UnexportedProgramsOnlyForTheOwnBank)
{
    // With false as second argument the unexported Cello is skipped and takes no index either,
    // which makes Violin number 0.
    Bank* bank = installStrings(program("Solo/Violin") + program("Cello", "export=\"0\""));
    BankEncoder2 source;
    source.addBank(bank, false);
    EXPECT_EQ(listertest::walk(source), (std::vector<std::string>{"2 1 Strings", "3 2 Solo", "4 3 Violin"}));
    BankProgramEntry violin;
    ASSERT_TRUE(source.getProgramEntry(4, violin));
    EXPECT_EQ(violin.index, 0);
    EXPECT_FALSE(violin.fromOwnBank);

    // Starting a rebuild drops the old nodes. Without that the second addBank would add to the
    // first three lines instead of giving the four for Strings, Cello, Solo and Violin.
    source.beginRebuild();
    source.addBank(bank, true);
    source.endRebuild();
    EXPECT_EQ(listertest::walk(source).size(), 4u);

    // No program qualifies: no bank node.
    Bank* effects = installStrings(program("Echo", "type=\"effect\""));
    BankEncoder2 empty;
    // Passing true lets in unexported programs but not effects, and a null bank adds nothing.
    empty.addBank(effects, true);
    empty.addBank(nullptr, true);
    EXPECT_TRUE(listertest::walk(empty).empty());
}

TEST_F(BankTree, RebuildAnswersEmptyAndForgetsOldIds)
{
    Bank* bank = installStrings(program("Solo/Violin") + program("Cello"));
    BankEncoder2 source;
    Events events;
    events.source = &source;
    source.addListener(&events);
    // Adding the same listener twice counts once: the rebuild below is heard as one pair of
    // events, and one removeListener at the end is enough.
    source.addListener(&events);
    source.addBank(bank, false);

    source.beginRebuild();
    std::vector<BrowserDataItem> children;
    EXPECT_FALSE(source.getChildren(0, children, nullptr));
    EXPECT_EQ(source.getChildCount(0), 0u);
    EXPECT_FALSE(source.hasChildren(0));
    source.endRebuild();
    // The bank was in the tree before the rebuild, so "will 0" shows that the source already
    // answers empty when the first callback runs. The addBank call outside a rebuild told no one.
    EXPECT_EQ(events.seen, (std::vector<std::string>{"will 0", "changed 0"}));

    // Fewer programs: the old leaf ids are gone, and so are their entries.
    Bank* smaller = installStrings(program("Cello"));
    // Numbering starts again at 2. The first tree had Strings 2, Cello 3, Solo 4, Violin 5; the
    // new one ends at Cello 3, so id 5 must fail while 3 answers again.
    source.beginRebuild();
    source.addBank(smaller, false);
    source.endRebuild();
    BrowserItemInfo info;
    BankProgramEntry entry;
    EXPECT_FALSE(source.getItemInfo(5, info));
    EXPECT_FALSE(source.getProgramEntry(5, entry));
    EXPECT_TRUE(source.getProgramEntry(3, entry));
    {
        BankEncoder2 other;
        other.addListener(&events);
    }
    EXPECT_EQ(events.seen.back(), "destroyed");
    // The recorder is declared after the source and is destroyed before it, so it has to be taken
    // off or the source's destructor would call a dead listener.
    source.removeListener(&events);
}

TEST_F(BankTree, FilterShowsTheWayToAcceptedPrograms)
{
    // Folders have no item info, so this filter refuses them itself; Strings and Solo are shown
    // just because an accepted program lies below. Ids stay those of the unfiltered tree, which is
    // why 3 (Cello) is missing from the walk.
    struct ViolinOnly : BrowserDataSourceFilter {
        bool accept(BrowserDataSource* source, uint64_t item) override
        {
            BrowserItemInfo info;
            return source->getItemInfo(item, info) && info.texts[0] == "Violin";
        }
    } filter;
    Bank* bank = installStrings(program("Solo/Violin") + program("Cello") + program("Tutti/Ensemble"));
    BankEncoder2 source;
    source.addBank(bank, false);
    EXPECT_EQ(listertest::walk(source, &filter), (std::vector<std::string>{"2 1 Strings", "4 2 Solo", "5 3 Violin"}));
}

TEST(ProgramList, PacksBankAndIndex)
{
    // The bank id fills the part above the low 16 bits and the index the part below. An index over
    // 0xFFFF is cut, 0x12345 to 0x2345, and does not spill into the bank id.
    EXPECT_EQ(packProgramReference(1001, 2), 1001 * 65536 + 2);
    EXPECT_EQ(packProgramReference(1001, 0x12345), 1001 * 65536 + 0x2345);
}

TEST(ProgramList, GuiPathsExpandVariablesAgainstTheBankFolder)
{
    ProgramList list(nullptr);
    list.variables["$SAMPLES"] = "/opt/x";
    list.variables["$SUB"] = "sub";
    // Variables are expanded before the path is judged absolute: $SAMPLES gives /opt/x, so /b is
    // not put in front. An unknown variable stays as written and the path then counts as relative.
    const struct {
        const char* path;
        const char* resolved;
    } cases[] = {
        {"$SAMPLES/gui/main.xml", "/opt/x/gui/main.xml"},
        {"gui\\main.xml", "/b/gui/main.xml"},
        {"$MISSING/a", "/b/$MISSING/a"},
        {"a/$TAIL", "/b/a/$TAIL"},
        {"a/$SUB/c.xml", "/b/a/sub/c.xml"},
        {"/abs/$SUB/x", "/abs/sub/x"},
    };
    for (const auto& c : cases) {
        std::string out;
        ASSERT_TRUE(list.resolveGuiFile(c.path, "/b", out)) << c.path;
        EXPECT_EQ(out, c.resolved) << c.path;
    }
    tessiv::test::LogCapture log;
    std::string out = "kept";
    // An empty path is refused with one error line that names the bank folder, and the caller's
    // string is left as it was.
    EXPECT_FALSE(list.resolveGuiFile("", "/b", out));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(log.count("E:"), 1);
    EXPECT_EQ(log.count("empty guiControls /b"), 1);
}
