// The product description reader: identity, slots, effects, aliases, id lists and
// the stored display preferences, on the fixture description and inline variants.
#include <BankManager.h>
#include <Setup.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Config.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using ProductSetup = tessiv::Vexa::Setup;
using tessiv::test::fixturePath;
using tessiv::test::LogCapture;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

const std::string kRequired = R"(<Property name="vendor" value="Acme"/>
  <Property name="product" value="Synth"/>
  <Property name="productID" value="1234"/>
  <Property name="supportURL" value="https://acme.example"/>)";

// Writes a description into this case's folder and returns its path.
std::string writeProduct(const std::string& setupBody, const std::string& name = "Product.xml")
{
    const std::string path = testDir() + "/product/" + name;
    writeWholeFile(path, "<?xml version=\"1.0\"?>\n<Setup>\n" + setupBody + "\n</Setup>\n");
    return path;
}

} // namespace

TEST(SetupOpen, ReadsEveryKindOfElementOfTheFixture)
{
    LogCapture log;
    ProductSetup setup;
    ASSERT_TRUE(setup.open(fixturePath("products/synth/Product.xml")));

    ASSERT_NE(setup.productRecord, nullptr);
    EXPECT_EQ(setup.productRecord->version, 1234);
    EXPECT_EQ(setup.productRecord->productId, 1234);
    EXPECT_STREQ(setup.productRecord->productName, "Synth");
    EXPECT_STREQ(setup.productRecord->vendorName, "Acme");
    EXPECT_STREQ(setup.productRecord->supportUrl, "https://acme.example/support");
    EXPECT_EQ(setup.displayName, "Synth v1.234");
    EXPECT_EQ(setup.productFolder, fixturePath("products/synth"));

    // No "slots" property: the number of declared slots, also in the record.
    EXPECT_EQ(setup.getProperty("slots"), "2");
    EXPECT_EQ(setup.productRecord->slotCount, 2);
    ASSERT_EQ(setup.slotSetups.size(), 2u);
    auto slot = setup.slotSetups.begin();
    EXPECT_EQ(slot->first, 1);
    EXPECT_EQ(slot->second.channel, 1);
    EXPECT_EQ(slot->second.polyphony, 32);
    EXPECT_EQ(slot->second.midiMode, 0);
    ++slot;
    EXPECT_EQ(slot->first, 3);
    EXPECT_EQ(slot->second.channel, 3);
    EXPECT_EQ(slot->second.midiMode, 4) << "midi_mode wins over midiMode";

    ASSERT_EQ(setup.effectSetups.size(), 3u);
    const auto& hall = setup.effectSetups.at(1);
    EXPECT_EQ(hall.name, "Hall");
    EXPECT_EQ(hall.bankId, 1001);
    EXPECT_TRUE(hall.receiveFullMidi);
    EXPECT_EQ(hall.vendorSpecific, "room=large");
    EXPECT_EQ(hall.params, (std::map<uint16_t, float>{{3, 0.5f}, {4, 2.0f}}));
    EXPECT_EQ(setup.effectSetups.at(0).name, "Echo");
    EXPECT_EQ(setup.effectSetups.at(0).bankId, -1);
    EXPECT_EQ(setup.effectSetups.at(UINT64_MAX).name, "Far");
    EXPECT_EQ(log.count("Setup::addEffect Unknown bus type aux1"), 1);

    EXPECT_EQ(setup.aliases.at(7).destination, 0x0002FFFF00010000u);
    // A second alias on a source replaces the destination and keeps the transform.
    EXPECT_EQ(setup.aliases.at(8).destination, 0x0002FFFF00010000u);
    EXPECT_EQ(setup.aliases.at(8).transform, "log");
    EXPECT_EQ(setup.aliases.count(9), 0u);
    EXPECT_EQ(log.count("addAlias missing destination element"), 1);

    EXPECT_EQ(setup.converters, (std::map<std::string, std::string>{{"mid", "MidiImport"}}));
    EXPECT_EQ(setup.whitelistedBanks, (std::set<int32_t>{1001, 1005, 1006, 1007}));
    EXPECT_EQ(setup.presetDatabaseProducts, (std::set<int32_t>{-1}));
    // Only "1" hides other presets.
    EXPECT_TRUE(setup.showOtherPresets());

    EXPECT_EQ(log.count("Setup::addProperty bad prop"), 1);
    EXPECT_EQ(log.count("Setup::scanChildren child->Type()==1 Hint"), 1);
    EXPECT_EQ(log.count("Setup::scanMulti child->Type()==1 Keyboard"), 1);
    EXPECT_EQ(log.count("No default bank specified!!!"), 1);
}

TEST(SetupOpen, VersionGivesDisplayNameAndNumber)
{
    struct Case {
        const char* version; // null: no property
        const char* displayName;
        int32_t number;
    };
    const Case cases[] = {
        {"1234", "Synth v1.234", 1234}, {"12", "Synth v1.2", 12},     {nullptr, "Synth v", 1},
        {"", "Synth v", 1},             {"12345", "Synth v1.234", 1234}, {"7", "Synth v7", 7},
        {"beta", "Synth vb.eta", 1},    {"9x1", "Synth v9.x1", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version ? c.version : "(none)");
        std::string body = kRequired;
        if (c.version)
            body += std::string("\n<Property name=\"version\" value=\"") + c.version + "\"/>";
        ProductSetup setup;
        ASSERT_TRUE(setup.open(writeProduct(body)));
        EXPECT_EQ(setup.displayName, c.displayName);
        EXPECT_EQ(setup.productRecord->version, c.number);
    }
}

TEST(SetupOpen, RefusesDescriptionsWithoutTheRequiredProperties)
{
    const char* required[] = {"vendor", "product", "productID", "supportURL"};
    for (const char* missing : required) {
        for (bool empty : {false, true}) {
            SCOPED_TRACE(std::string(missing) + (empty ? " empty" : " absent"));
            std::string body;
            for (const char* name : required)
                if (std::strcmp(name, missing) != 0 || empty)
                    body += std::string("<Property name=\"") + name + "\" value=\"" + (name == missing ? "" : "x")
                            + "\"/>\n";
            body += "<Property name=\"whitelisted_banks\" value=\"1001\"/>";
            LogCapture log;
            ProductSetup setup;
            EXPECT_FALSE(setup.open(writeProduct(body)));
            EXPECT_EQ(setup.productRecord, nullptr);
            EXPECT_TRUE(setup.whitelistedBanks.empty()) << "nothing after the check runs";
            EXPECT_EQ(log.count("E:") , 1);
            EXPECT_EQ(log.count("Setup::open in the file MISSING important property in setup"), 1);
        }
    }

    // Properties alone are not enough without a "Setup" element, and a bare one
    // still counts its slots.
    ProductSetup bare;
    EXPECT_FALSE(bare.open(writeProduct("<Multi><Slot id=\"4\"/></Multi>")));
    EXPECT_EQ(bare.getProperty("slots"), "1");
    const std::string other = testDir() + "/other.xml";
    writeWholeFile(other, "<Product>" + kRequired + "</Product>");
    ProductSetup wrongRoot;
    EXPECT_FALSE(wrongRoot.open(other));
    EXPECT_TRUE(wrongRoot.properties.empty() || wrongRoot.properties.count("vendor") == 0);
}

TEST(SetupOpen, BusTextNamesTheEffectBus)
{
    struct Case {
        const char* bus;
        uint64_t number;
        bool logged;
    };
    const Case cases[] = {
        {"audio_aux1", 1, false},          {"audio_aux7", 7, false},   {"audio_aux12x", 12, false},
        {"audio_aux-1", UINT64_MAX, false}, {"audio_aux", 0, true},     {"aux1", 0, true},
        {"audio_auxiliary", 0, true},      {"Audio_aux2", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bus);
        LogCapture log;
        ProductSetup setup;
        ASSERT_TRUE(setup.open(
            writeProduct(kRequired + "<Effects><Effect name=\"Fx\" bus=\"" + c.bus + "\"/></Effects>")));
        ASSERT_EQ(setup.effectSetups.size(), 1u);
        EXPECT_EQ(setup.effectSetups.begin()->first, c.number);
        EXPECT_EQ(setup.effectSetups.begin()->second.bus, c.number);
        EXPECT_EQ(log.count(std::string("Setup::addEffect Unknown bus type ") + c.bus), c.logged ? 1 : 0);
    }

    // A later effect on the same bus replaces the earlier one with its parameters;
    // an effect without name or bus is skipped.
    LogCapture log;
    ProductSetup setup;
    ASSERT_TRUE(setup.open(writeProduct(kRequired + R"(<Effects>
        <Effect name="A" bus="audio_aux2"><Param id="1" value="1"/></Effect>
        <Effect name="B" bus="audio_aux2"><Param id="2" value="-400"/></Effect>
        <Effect bus="audio_aux3"/><Effect name="C"/></Effects>)")));
    ASSERT_EQ(setup.effectSetups.size(), 1u);
    EXPECT_EQ(setup.effectSetups.at(2).name, "B");
    EXPECT_EQ(setup.effectSetups.at(2).params, (std::map<uint16_t, float>{{2, -400.0f}}));
    EXPECT_EQ(log.count("addEffect missing important element"), 2);
}

TEST(SetupOpen, SlotAttributesAndDefaults)
{
    ProductSetup setup;
    ASSERT_TRUE(setup.open(writeProduct(kRequired + R"(<Multi><Slot id="5"/>
        <Slot id="2" channel="9" polyphony="8" midiMode="1"/></Multi>
        <Multi><Slot id="2" polyphony="64"/><Slot id="65537" channel="-1"/></Multi>)")));
    ASSERT_EQ(setup.slotSetups.size(), 3u);
    EXPECT_EQ(setup.slotSetups.at(5).channel, 5);
    EXPECT_EQ(setup.slotSetups.at(5).polyphony, 32);
    // The later slot with the same id replaces the earlier one whole.
    EXPECT_EQ(setup.slotSetups.at(2).channel, 2);
    EXPECT_EQ(setup.slotSetups.at(2).polyphony, 64);
    EXPECT_EQ(setup.slotSetups.at(2).midiMode, 0);
    // Ids are cut to 16 bits; unsigned numbers wrap.
    EXPECT_EQ(setup.slotSetups.at(1).channel, -1);
    EXPECT_EQ(setup.getProperty("slots"), "3");
}

// Slots and effect entries are held to kMaxSlots: one past it is left out with a
// line, a slot already read may still be replaced, and thousands give a few lines.
TEST(SetupOpen, SlotsAndEffectsStopAtTheBound)
{
    constexpr int bound = int(ProductSetup::kMaxSlots);
    auto slots = [](int count) {
        std::string text = "<Multi>";
        for (int i = 0; i < count; ++i)
            text += "<Slot id=\"" + std::to_string(i) + "\"/>";
        return text + "<Slot id=\"0\" polyphony=\"7\"/></Multi>";
    };
    auto effects = [](int count) {
        std::string text = "<Effects>";
        for (int i = 0; i < count; ++i)
            text += "<Effect name=\"fx" + std::to_string(i) + "\" bus=\"audio_aux" + std::to_string(i) + "\"/>";
        return text + "</Effects>";
    };
    for (const int count : {bound - 1, bound, bound + 1, 4000}) {
        SCOPED_TRACE(count);
        LogCapture log;
        ProductSetup setup;
        const std::string path = writeProduct(kRequired + slots(count) + effects(count));
        ASSERT_TRUE(setup.open(path));
        EXPECT_EQ(setup.slotSetups.size(), size_t(std::min(count, bound)));
        EXPECT_EQ(setup.effectSetups.size(), size_t(std::min(count, bound)));
        EXPECT_EQ(setup.slotSetups.at(0).polyphony, 7);
        const int left = std::max(0, count - bound);
        // Ten lines of the file's errors, then one with the count.
        const int errors = 2 * left;
        EXPECT_EQ(log.count("E:"), std::min(errors, 10) + (errors > 10 ? 1 : 0)) << log.text();
        if (left > 0) {
            EXPECT_EQ(log.count("Product file: slot 64 left out, more than 64 instrument slots: " + path), 1);
        }
        if (errors > 10) {
            EXPECT_EQ(log.count("product file " + path + ": " + std::to_string(errors - 10) + " more lines not shown (" +
                                std::to_string(errors - 10) + " E:"),
                      1)
                << log.text();
        }
    }
}

TEST(SetupIdList, ItemsAndRanges)
{
    struct Case {
        const char* text;
        std::set<int32_t> ids;
        int errors;
    };
    const Case cases[] = {
        {"1001|[1005:1007]|12", {1001, 1005, 1006, 1007}, 0},
        {"[1007:1005]|[1000 1005]|abc", {}, 0},
        {"abcd|-5000|+1234", {0, -5000, 1234}, 0},
        {"1001||1001", {1001}, 0},
        {"[2147483645:2147483647]", {2147483645, 2147483646, 2147483647}, 0},
        {"[-2147483648:-2147483647]", {INT32_MIN, INT32_MIN + 1}, 0},
        {"1001|[0:2147483647]|1002", {1001, 1002}, 1},
        {"[-2147483648:2147483647]", {}, 1},
        {"[1:65537]|[1:65536]", {}, 1}, // the second fills 1..65536
        {"", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        std::set<int32_t> ids;
        tessiv::Vexa::parseIdList(c.text, ids, "whitelisted_banks");
        if (std::string(c.text) == "[1:65537]|[1:65536]") {
            EXPECT_EQ(ids.size(), 65536u);
        } else {
            EXPECT_EQ(ids, c.ids);
        }
        EXPECT_EQ(log.count("E:"), c.errors);
        if (c.errors) {
            EXPECT_EQ(log.count("whitelisted_banks"), 1) << "the error names the list";
        }
    }
}

TEST(SetupOpen, IdListPropertiesAndPresetDatabaseProducts)
{
    LogCapture log;
    ProductSetup setup;
    ASSERT_TRUE(setup.open(writeProduct(kRequired + R"(
        <Property name="whitelisted_banks" value="[0:2147483647]|2001"/>
        <Property name="blacklisted_banks" value="[3001:3002]"/>
        <Property name="presetDatabaseProducts" value="-1|1234"/>
        <Property name="hide_other_presets" value="1"/>)")));
    EXPECT_EQ(setup.whitelistedBanks, (std::set<int32_t>{2001}));
    EXPECT_EQ(setup.blacklistedBanks, (std::set<int32_t>{3001, 3002}));
    // "-1" counts only as the whole value.
    EXPECT_EQ(setup.presetDatabaseProducts, (std::set<int32_t>{1234}));
    EXPECT_FALSE(setup.showOtherPresets());
    EXPECT_EQ(log.count("[0:2147483647]"), 1);
}

TEST(SetupOpen, AliasesBindDataIds)
{
    LogCapture log;
    ProductSetup setup;
    ASSERT_TRUE(setup.open(writeProduct(kRequired + R"(<Aliases>
        <Alias source="1" destination="DID_AUXSEND0" transform="sqrt"/>
        <Alias source="1" destination="DID_AUXSEND1"/>
        <Alias source="2" destination="DID_AUXSEND1" param="DID_AUXSEND0" slot="3"/>
        <Alias source="3" destination="5" eslot="2"/>
        <Alias source="65540" destination="NOT_A_NAME"/>
        <Alias param="DID_AUXSEND0"/>
        <Comment/></Aliases>)")));
    EXPECT_EQ(setup.aliases.at(1).destination, 0x0002FFFF00010000u);
    EXPECT_EQ(setup.aliases.at(1).transform, "sqrt");
    EXPECT_EQ(setup.aliases.at(2).destination, 0x0002000300000000u);
    EXPECT_EQ(setup.aliases.at(3).destination, 0x0003000200050000u);
    EXPECT_EQ(setup.aliases.at(4).destination, 0x0000FFFF00000000u);
    EXPECT_EQ(setup.aliases.size(), 4u);
    EXPECT_EQ(log.count("addAlias missing destination element"), 1);
    EXPECT_EQ(log.count("Setup::scanAliases child->Type()==1 Comment"), 1);
}

TEST(SetupOpen, StoredDisplayPreferences)
{
    struct Case {
        const char* stored; // null: nothing stored
        const char* code;
        int32_t preference;
        int32_t current;
    };
    const Case cases[] = {
        {nullptr, "en", 1, 1}, {"fr", "fr", 2, 2}, {"ja", "ja", 3, 3},
        {"de", "de", 1, 1},    {"sys", "sys", 1, 1}, {"en", "en", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(none)");
        tessiv::test::LogCapture log;
        if (c.stored)
            ASSERT_TRUE(setConfigString("Acme/Synth", "displayLanguage", c.stored, tessiv::CONFIG_USER));
        else
            removeConfigKey("Acme/Synth", "displayLanguage", tessiv::CONFIG_USER);
        ProductSetup setup;
        ASSERT_TRUE(setup.open(writeProduct(kRequired)));
        EXPECT_EQ(setup.languageCode, c.code);
        EXPECT_EQ(setup.languagePreference, c.preference);
        EXPECT_EQ(setup.languagePreferenceText, std::to_string(c.preference));
        EXPECT_EQ(setup.currentLanguage, c.current);
    }

    // The skin: the system level, overridden by the user level.
    ASSERT_TRUE(writeWholeFile(testDir() + "/system/Acme/Synth/.config", R"({"displaySkinVariant":2})"));
    ProductSetup systemOnly;
    ASSERT_TRUE(systemOnly.open(writeProduct(kRequired)));
    EXPECT_EQ(systemOnly.skinVariant, 2);
    EXPECT_EQ(systemOnly.skinVariantText, "2");
    ASSERT_TRUE(setConfigInt("Acme/Synth", "displaySkinVariant", 5, tessiv::CONFIG_USER));
    ProductSetup both;
    ASSERT_TRUE(both.open(writeProduct(kRequired)));
    EXPECT_EQ(both.skinVariant, 5);
}

TEST(SetupOpen, DefaultBankByExactPath)
{
    tessiv::Vexa::BankManager* banks = tessiv::Vexa::BankManager::instance();
    ASSERT_NE(banks, nullptr);
    auto* bank = new tessiv::Vexa::Bank;
    bank->id = 1005;
    bank->files.insert(testDir() + "/product/Banks/Synth.xml");
    banks->registerBank(bank);

    ProductSetup found;
    ASSERT_TRUE(found.open(writeProduct(kRequired + R"(<Property name="default_bank" value="Banks/Synth.xml"/>)")));
    EXPECT_EQ(found.defaultBankId, 1005);
    EXPECT_EQ(found.getDefaultBank(), bank);

    LogCapture log;
    ProductSetup missing;
    ASSERT_TRUE(missing.open(writeProduct(kRequired + R"(<Property name="default_bank" value="banks/Synth.xml"/>)")));
    EXPECT_EQ(missing.defaultBankId, 0);
    EXPECT_EQ(missing.getDefaultBank(), nullptr);
    EXPECT_EQ(log.count("Setup default bank error path:" + testDir() + "/product/banks/Synth.xml"), 1);
    tessiv::Vexa::BankManager::destroy();
}

TEST(SetupOpen, LongTextsAreCutInTheRecord)
{
    const std::string longName(100, 'n');
    const std::string longUrl(600, 'u');
    ProductSetup setup;
    ASSERT_TRUE(setup.open(writeProduct(R"(<Property name="vendor" value="Acme"/>
        <Property name="product" value=")" + longName + R"("/>
        <Property name="productID" value="-1"/>
        <Property name="slots" value="0x10"/>
        <Property name="supportURL" value=")" + longUrl + "\"/>")));
    const auto& record = *setup.productRecord;
    EXPECT_EQ(std::string(record.productName), longName.substr(0, 63));
    EXPECT_EQ(std::string(record.supportUrl), longUrl.substr(0, 511));
    EXPECT_EQ(record.productId, -1) << "unsigned numbers wrap";
    EXPECT_EQ(record.slotCount, 0);
    const char* vendorTail = record.vendorName + 5;
    EXPECT_TRUE(std::all_of(vendorTail, record.vendorName + 64, [](char c) { return c == 0; }));
    // The whole name stays in the properties and the display name.
    EXPECT_EQ(setup.displayName, longName + " v");
}

TEST(SetupOpen, HostileFilesFailCleanly)
{
    // Texts are bytes: what TinyXML accepts is kept as it stands, and nothing
    // reads past a file that ends inside a character.
    const std::string refused[] = {
        fixturePath("products/truncated.xml"),
        fixturePath("products/lead-byte-end.xml"),
        testDir() + "/absent/Product.xml",
        testDir(),
    };
    for (const std::string& path : refused) {
        SCOPED_TRACE(path);
        LogCapture log;
        ProductSetup setup;
        EXPECT_FALSE(setup.open(path));
        EXPECT_EQ(setup.productRecord, nullptr);
    }
    ProductSetup bytes;
    if (bytes.open(fixturePath("products/non-utf8.xml"))) {
        EXPECT_EQ(std::string(bytes.productRecord->vendorName), "Ac\xff\xfeme");
    }
    LogCapture log;
    ProductSetup absent;
    EXPECT_FALSE(absent.open(testDir() + "/absent/Product.xml"));
    EXPECT_EQ(log.count("Setup::open doc not loaded! file exists:0"), 1);
}

TEST(SetupOpenDeathTest, OpensOncePerObject)
{
    ProductSetup setup;
    const std::string path = writeProduct(kRequired);
    ASSERT_TRUE(setup.open(path));
    EXPECT_DEBUG_DEATH(EXPECT_FALSE(setup.open(path)), "once per object");
}
