/*
 * Runs single Define nodes through ElementInternal::parseDefine and checks both the record's
 * defines map and the error text. Values starting from a "$" name are resolved from the record's
 * own defines or from the product's preferences file, which is looked up by vendor and product.
 * The main test writes that file first, then gives each table row a fresh record, so no row sees
 * another's defines.
 */
#include <ElementInternal.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <tinyxml.h>

#include <gtest/gtest.h>

using tessiv::Vexa::ElementInternal;
using tessiv::test::LogCapture;

namespace {

// The system preferences of the product "Acme/Synth" below the test's system root.
void writeProductPreferences()
{
    // sample_dir is /pref/sd here but /opt/x in the record built by acmeRecord, so a result shows
    // which of the two sources was read. A failed ASSERT leaves only this helper, not the calling
    // test.
    ASSERT_TRUE(tessiv::test::writeWholeFile(tessiv::test::testDir() + "/system/Acme/Synth/.config",
                                             R"({"k":{"a":"/pref/ka"},"sample_dir":"/pref/sd","one":"/pref/one"})"));
}

bool define(ElementInternal& record, const char* name, const char* value, std::string& error)
{
    TiXmlElement node("Define");
    node.SetAttribute("name", name);
    node.SetAttribute("value", value);
    return record.parseDefine(&node, error);
}

ElementInternal acmeRecord(bool oem)
{
    ElementInternal record;
    record.vendor = "Acme";
    record.product = "Synth";
    record.oemBank = oem;
    record.defines["$sample_dir"] = "/opt/x";
    record.defines["$kept"] = "old";
    return record;
}

TEST(Defines, ResolveAgainstDefinesThenPreferences)
{
    writeProductPreferences();
    const struct {
        bool oem;
        const char* name;
        const char* value;
        // True even where nothing could be resolved, provided the record already holds that name:
        // the $kept rows then keep "old".
        bool ok;
        const char* result; // the define afterwards, or the error text
    } cases[] = {
        {false, "$d", "/plain", true, "/plain"},
        {false, "$d", "$sample_dir/Data", true, "/opt/x/Data"},
        {false, "$d", "pre$sample_dir/a/$k", true, "pre/opt/x/a/$k"}, // text after the "/" is kept as written
        {false, "$d", "$k/a", true, "/pref/ka"},                 // key path ["k", "a"]
        {false, "$d", "$sample_dir", true, "/pref/sd"},          // a lone name always reads the preferences
        {false, "$d", "x:$one", true, "x:/pref/one"},
        {false, "$d", "x:$absent", true, "x:"},                   // missing preference: the text before "$"
        {false, "$d", "$absent", false, "Couldn't read define : $absent from preferences"},
        {false, "$d", "", false, "Couldn't read define :  from preferences"},
        {false, "$kept", "$absent", true, "old"},
        {true, "$d", "$sample_dir/Data", true, "/opt/x/Data"},
        {true, "$d", "$k/a", false, "Couldn't read define : $k/a from preferences"},
        {true, "$kept", "$k/a", true, "old"},
    };
    for (const auto& c : cases) {
        LogCapture log;
        ElementInternal record = acmeRecord(c.oem);
        std::string error;
        const std::string label = std::string(c.value) + (c.oem ? " oem" : "");
        ASSERT_EQ(define(record, c.name, c.value, error), c.ok) << label;
        if (c.ok) {
            EXPECT_EQ(record.defines.at(c.name), c.result) << label;
            EXPECT_EQ(error, "") << label;
        } else {
            EXPECT_EQ(error, c.result) << label;
            // A refused define must not leave an empty entry behind, since a later lookup would
            // take it for a resolved one.
            EXPECT_EQ(record.defines.count(c.name), 0u) << label;
        }
        // Only a non-OEM record complains about a define it cannot refresh.
        const bool complains = !c.oem && std::string(c.name) == "$kept";
        EXPECT_EQ(log.count("Something wrong with macro $kept"), complains ? 1 : 0) << label;
    }
}

TEST(Defines, IncompleteDefineOrRecord)
{
    ElementInternal record;
    std::string error;
    TiXmlElement noValue("Define");
    noValue.SetAttribute("name", "$x");
    // A node without a value counts as success and leaves the map alone.
    EXPECT_TRUE(record.parseDefine(&noValue, error)); // nothing happens
    EXPECT_TRUE(record.defines.empty());

    TiXmlText text("Define");
    EXPECT_FALSE(record.parseDefine(&text, error));
    EXPECT_EQ(error, "BankBase::parseDefine no element");

    // With no define named $k, "$k/a" needs the preferences, and these cannot be located without
    // both vendor and product.
    record.vendor = "Acme"; // no product
    EXPECT_FALSE(define(record, "$x", "$k/a", error));
    EXPECT_EQ(error, "scanDefines MISSING product or vendor!");
}

TEST(Defines, UnsafeVendorNeverReachesOutsideTheSystemRoot)
{
    // Where "<system root>/../evil/Synth/.config" would point.
    ASSERT_TRUE(tessiv::test::writeWholeFile(tessiv::test::testDir() + "/evil/Synth/.config",
                                             R"({"k":"SENTINEL"})"));
    ElementInternal record;
    record.vendor = "../evil";
    record.product = "Synth";
    std::string error;
    // The planted file does hold a "k", so following the ".." in the vendor would return true and
    // store SENTINEL.
    EXPECT_FALSE(define(record, "$k", "$k", error));
    EXPECT_EQ(error, "Couldn't read define : $k from preferences");
    EXPECT_EQ(record.defines.count("$k"), 0u);
}

} // namespace
