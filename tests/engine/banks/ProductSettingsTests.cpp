// Product settings: property lookups, the import request, and display preferences
// stored in the product's user configuration and found again by the next open.
#include <Setup.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Config.h>
#include <TVK/Paths.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using tessiv::Vexa::PresetRequest;
using ProductSetup = tessiv::Vexa::Setup;
using tessiv::test::LogCapture;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// The path is the same for each call, so a later call replaces the product written before. Vendor
// and product together make the configuration name, "Acme/Synth" for most tests, and extra is
// placed as raw XML inside the Setup element.
std::string writeProduct(const std::string& vendor, const std::string& extra = "")
{
    const std::string path = testDir() + "/product/Product.xml";
    writeWholeFile(path, "<Setup><Property name=\"vendor\" value=\"" + vendor + R"("/>
        <Property name="product" value="Synth"/><Property name="productID" value="1234"/>
        <Property name="supportURL" value="x"/>)" + extra + "</Setup>");
    return path;
}

} // namespace

TEST(ProductSettings, IntegerAndTextProperties)
{
    ProductSetup setup;
    ASSERT_TRUE(setup.open(writeProduct("Acme", R"(<Property name="a" value="12x"/>
        <Property name="b" value="abc"/><Property name="c" value="  -7"/><Property name="d" value=""/>
        <Property name="e" value="+42"/><Property name="f" value="4294967297"/>)")));
    struct Case {
        const char* name;
        bool found;
        int32_t value;
    };
    // Reading stops at the first character that is not part of the number, so "12x" gives 12. A
    // text without digits counts as found and gives 0. 4294967297 is 2^32 + 1, of which the low 32
    // bits leave 1. Names are case-sensitive: "A" is not "a".
    const Case cases[] = {{"a", true, 12}, {"b", true, 0},  {"c", true, -7}, {"d", true, 0},
                          {"e", true, 42}, {"f", true, 1}, {"g", false, 99}, {"A", false, 99}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at a value that no property has, so an untouched output shows for names that are
        // not found.
        int32_t value = 99;
        EXPECT_EQ(setup.getIntProperty(c.name, value), c.found);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_EQ(setup.getProperty("vendor"), "Acme");
    EXPECT_EQ(setup.getProperty("Vendor"), "");
}

TEST(ProductSettings, LocalImportRequest)
{
    struct Case {
        const char* properties;
        const char* target;
        uint16_t lo;
        uint16_t hi;
        int32_t behaviour;
    };
    // The bounds are cut to 16 bits: 70000 - 65536 = 4464, and -1 becomes 65535. An empty upper
    // bound keeps the full range up to 65535 instead of closing it at 0. The behaviour keeps its
    // sign.
    const Case cases[] = {
        {"", "", 0, 65535, 0},
        {R"(<Property name="localImportTarget" value="Root"/><Property name="localImportParamLo" value="10"/>
            <Property name="localImportParamHi" value="70000"/><Property name="localImportParamBehaviour" value="2"/>)",
         "Root", 10, 4464, 2},
        {R"(<Property name="localImportParamLo" value="abc"/><Property name="localImportParamHi" value=""/>
            <Property name="localImportParamBehaviour" value="-3"/>)",
         "", 0, 65535, -3},
        {R"(<Property name="localImportParamLo" value="-1"/>)", "", 65535, 65535, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.properties);
        ProductSetup setup;
        ASSERT_TRUE(setup.open(writeProduct("Acme", c.properties)));
        // The sample path is passed through as it is, and the one target property fills both the
        // type and the name of the request.
        const PresetRequest request = setup.getLocalImportSettings("/samples/a.sfz");
        EXPECT_EQ(request.path, "/samples/a.sfz");
        EXPECT_EQ(request.targetType, c.target);
        EXPECT_EQ(request.targetName, c.target);
        EXPECT_EQ(request.paramLo, c.lo);
        EXPECT_EQ(request.paramHi, c.hi);
        EXPECT_EQ(request.behaviour, c.behaviour);
    }
}

TEST(ProductSettings, LanguagePreferenceIsStoredAndFoundAgain)
{
    struct Case {
        int32_t preference;
        const char* stored;
        int32_t currentAfterOpen;
    };
    // 5 names no language: the code stays and is written again.
    const Case cases[] = {{2, "fr", 2}, {3, "ja", 3}, {0, "sys", 1}, {1, "en", 1}, {5, "en", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preference);
        // The user configuration outlives the setup object, so a language stored by the previous
        // case would otherwise be picked up by the open below.
        removeConfigKey("Acme/Synth", "displayLanguage", tessiv::CONFIG_USER);
        ProductSetup setup;
        ASSERT_TRUE(setup.open(writeProduct("Acme")));
        setup.setLanguagePreference(c.preference);
        EXPECT_EQ(setup.languagePreference, c.preference);
        EXPECT_EQ(setup.languagePreferenceText, std::to_string(c.preference));
        EXPECT_EQ(setup.languageCode, c.stored);
        EXPECT_EQ(setup.currentLanguage, 1) << "only setLanguage changes the language in use";
        std::string stored;
        // Reads the configuration directly, so a wrong stored code is seen here and not just
        // through the reopened setup.
        ASSERT_TRUE(getConfigString("Acme/Synth", "displayLanguage", stored, tessiv::CONFIG_USER));
        EXPECT_EQ(stored, c.stored);

        ProductSetup reopened;
        // A new object on the same product can know the choice only from the configuration. "sys"
        // comes back as language 1 in this environment.
        ASSERT_TRUE(reopened.open(writeProduct("Acme")));
        EXPECT_EQ(reopened.languageCode, c.stored);
        EXPECT_EQ(reopened.currentLanguage, c.currentAfterOpen);
    }
}

TEST(ProductSettings, SkinOptionAndMakerDomain)
{
    ProductSetup setup;
    ASSERT_TRUE(setup.open(writeProduct(kMakerFullName)));
    // The skin is stored as a number and the language as its code. Both end up in one file, which
    // is compared as a whole below, so an extra key would fail the test.
    setup.setSkinOption(3);
    setup.setLanguagePreference(2);
    EXPECT_EQ(setup.skinVariantText, "3");
    // The maker's full name is stored under its short name.
    EXPECT_EQ(readWholeFile(testDir() + "/home/.config/Tessiv/Synth/.config"),
              R"({"displayLanguage":"fr","displaySkinVariant":3})");

    ProductSetup reopened;
    ASSERT_TRUE(reopened.open(writeProduct(kMakerFullName)));
    EXPECT_EQ(reopened.skinVariant, 3);
    EXPECT_EQ(reopened.skinVariantText, "3");
    // The preference number is found again from the stored code "fr".
    EXPECT_EQ(reopened.languagePreference, 2);
    // Changes the language in use and leaves the stored preference at 2.
    reopened.setLanguage(3);
    EXPECT_EQ(reopened.currentLanguage, 3);
    EXPECT_EQ(reopened.languagePreference, 2);
}

TEST(ProductSettings, SettersWithoutProductRecordStoreNothing)
{
    LogCapture log;
    ProductSetup setup;
    // The failed open leaves the setup without vendor and product, so there is no place to store
    // to. The setters still change the fields in memory, and each logs one warning.
    ASSERT_FALSE(setup.open(testDir() + "/absent.xml"));
    setup.setLanguagePreference(3);
    setup.setSkinOption(4);
    EXPECT_EQ(setup.languageCode, "ja");
    EXPECT_EQ(setup.languagePreference, 3);
    EXPECT_EQ(setup.skinVariant, 4);
    EXPECT_EQ(setup.skinVariantText, "4");
    EXPECT_EQ(log.count("W:"), 2);
    // Not even the configuration folder may be created.
    EXPECT_FALSE(fileExists(testDir() + "/home/.config"));
}

TEST(ProductSettings, PresetDatabaseProductsAreCopied)
{
    ProductSetup setup;
    ASSERT_TRUE(setup.open(writeProduct("Acme", R"(<Property name="presetDatabaseProducts" value="1234|5678"/>)")));
    // Filled beforehand to show that the call replaces the content and doesn't add to it. The
    // property is split at the bar into two ids.
    std::set<int32_t> products{1, 2, 3};
    setup.getPresetDatabaseProducts(products);
    EXPECT_EQ(products, (std::set<int32_t>{1234, 5678}));
    EXPECT_EQ(tessiv::Vexa::getVersionCheckExtraText(setup), "");
}
