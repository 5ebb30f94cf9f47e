/*
 * Checks the text and id helpers of the bank code directly, without opening a bank or building a
 * catalogue. Paths and control sets run through tables of independent rows, and the other cases
 * compare single calls.
 */
#include <BankManager.h>
#include <BankText.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(BankText, CollapseParentReferences)
{
    // Collapsing repeats until nothing is left to remove: "/a/b/../../c" first loses "/b/..",
    // giving "/a/../c", and then "/a/..", giving "/c".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/b/../c", "/a/c"},
        {"/a/b/../../c", "/c"},
        {"/b/s/../x.sfz", "/b/x.sfz"},
        {"/a/b/..x", "/ax"}, // any "/.." counts, also inside a name
        {"/plain/path.sfz", "/plain/path.sfz"},
        // No folder before the "/..": left as written, and the search goes on after it.
        {"./../x.sfz", "./../x.sfz"},
        {"./../a/b/../x.sfz", "./../a/x.sfz"},
        {"/../x", "/../x"},
        {"a/../b", "a/../b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(collapseParentReferences(c.in), c.out) << c.in;
}

TEST(BankText, ProductDomainShortensMakerName)
{
    EXPECT_EQ(makeProductDomain("Tessiv Instruments, Inc", "Castine"), "Tessiv/Castine");
    EXPECT_EQ(makeProductDomain("Acme", "Synth"), "Acme/Synth");
}

TEST(BankText, BankKeyOrder)
{
    std::vector<std::string> keys{"bank10", "Bank2", "bank1"};
    std::sort(keys.begin(), keys.end(), lessIgnoringCase);
    // Digits compare as characters, not as numbers, so "bank10" comes before "Bank2".
    EXPECT_EQ(keys, (std::vector<std::string>{"bank1", "bank10", "Bank2"}));

    EXPECT_TRUE(lessIgnoringCase("\xC3\xA9t\xC3\xA9", "A")); // UTF-8 bytes compare as negative
    EXPECT_FALSE(lessIgnoringCase("A", "\xC3\xA9t\xC3\xA9"));
    // Names that differ only in case are equal, so neither is less than the other; std::sort needs
    // that from its comparison.
    EXPECT_FALSE(lessIgnoringCase("ABC", "abc"));
    EXPECT_FALSE(lessIgnoringCase("abc", "ABC"));
    // '_' lies between the upper and the lower case letters: folding to lower case puts it first.
    EXPECT_TRUE(lessIgnoringCase("_", "A"));
    EXPECT_TRUE(lessIgnoringCase("_", "a"));
}

TEST(BankText, GuiControlSetsDependOnIdAlone)
{
    using tessiv::Vexa::BankManager;
    const std::vector<std::string> legacy{"*LEGACY_CONTROLS", "*VEXA_CONTROLS"};
    const std::vector<std::string> plain{"*VEXA_CONTROLS"};
    const struct {
        int32_t id;
        std::vector<std::string> names;
    } cases[] = {{1003, legacy}, {1004, legacy}, {1011, legacy}, {1009, {}}, {1012, plain}, {0, plain}, {-1, plain}};
    for (const auto& c : cases) {
        // An entry already in the list shows that names are appended and the list isn't cleared.
        std::vector<std::string> names{"kept"};
        BankManager::getGuiControlSets(c.id, names);
        std::vector<std::string> expected{"kept"};
        expected.insert(expected.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(names, expected) << c.id;
    }
}

} // namespace
