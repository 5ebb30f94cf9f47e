// The client's vendor requests against the real engine library, staged from the
// build's quorvella Daskell system folder (skipped when the build has none).
#include "ClientTestSupport.h"
#include "RealEngineStage.h"

#include <zlib.h>

#include <cstring>
#include <regex>
#include <vector>

namespace {

// The session text of a state chunk ("" when it is none).
std::string sessionText(const void* bytes, uint32_t length)
{
    const auto* chunk = static_cast<const uint8_t*>(bytes);
    if (length <= 8 || std::memcmp(chunk, "CEXK", 4) != 0)
        return "";
    uLongf size = uLongf(chunk[4]) | uLongf(chunk[5]) << 8 | uLongf(chunk[6]) << 16 | uLongf(chunk[7]) << 24;
    std::string text(size, '\0');
    if (uncompress(reinterpret_cast<Bytef*>(text.data()), &size, chunk + 8, uLong(length - 8)) != Z_OK)
        return "";
    text.resize(size);
    return text;
}

class hosts_common_real_engine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (tessiv::test::realEngineStage().empty())
            GTEST_SKIP() << "no staged engine in this build";
        unsetenv("DISPLAY");
        ASSERT_FALSE(tessiv::test::stageRealEngine("User").empty());
        client = std::make_unique<tessiv::VEXAWrapper>(0xFA96, 2124, 128);
        tessiv::test::EngineStartLeaksIgnored ignored;
        ASSERT_TRUE(init_internal(client.get(), 48000, 512, kTestProduct, false));
    }
    void TearDown() override { client.reset(); }

    std::unique_ptr<tessiv::VEXAWrapper> client;
};

TEST_F(hosts_common_real_engine, ListsTheBankAndPlaysTheChosenProgram)
{
    const BankListRecord* banks = client->listBanks();
    ASSERT_NE(banks, nullptr);
    bool found = false;
    for (uint32_t i = 0; i < banks->count; ++i) {
        if (banks->entries[i].bankId != 1201)
            continue;
        found = true;
        EXPECT_STREQ(banks->entries[i].bankName, "Daskell");
        EXPECT_GT(banks->entries[i].programCount, 15u);
    }
    EXPECT_TRUE(found) << "bank 1201 not listed";

    std::string name;
    ASSERT_TRUE(client->getSlotInfo(0, name));
    EXPECT_EQ(name, "User") << "the default session's program";
    ASSERT_TRUE(client->setSlotProgram(1201, "Violin", 0));
    ASSERT_TRUE(client->getSlotInfo(0, name));
    EXPECT_EQ(name, "Violin");
}

TEST_F(hosts_common_real_engine, RefusesAnUnknownPreset)
{
    EXPECT_FALSE(client->loadPreset(nullptr, "No Such Preset", "", 0, 2));
    std::string name;
    ASSERT_TRUE(client->getSlotInfo(0, name));
    EXPECT_EQ(name, "User") << "a refused request leaves the slot as it was";
}

// A host's state naming a program no bank holds is refused before it replaces
// anything, and the host that asks is told why.
TEST_F(hosts_common_real_engine, RefusesAStateWhoseProgramIsMissingAndSaysWhy)
{
    ASSERT_TRUE(client->setSlotProgram(1201, "Violin", 0));
    const void* bytes = nullptr;
    const uint32_t length = client->getChunk(&bytes);
    ASSERT_GT(length, 8u);
    const std::vector<uint8_t> chunk(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    std::string text = sessionText(chunk.data(), length);
    ASSERT_FALSE(text.empty());
    text = std::regex_replace(text, std::regex(R"((<Slot id="0" name=")Violin")"), "$1NoSuchProgram\"",
                              std::regex_constants::format_first_only);
    ASSERT_NE(text.find("NoSuchProgram"), std::string::npos);
    std::vector<uint8_t> forged(8 + compressBound(uLong(text.size())));
    uLongf packed = uLongf(forged.size() - 8);
    ASSERT_EQ(compress(forged.data() + 8, &packed, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())),
              Z_OK);
    forged.resize(8 + packed);
    std::memcpy(forged.data(), chunk.data(), 4);
    for (int i = 0; i < 4; ++i)
        forged[size_t(4 + i)] = uint8_t(text.size() >> (8 * i));

    std::string why;
    EXPECT_NE(client->setChunk(forged.data(), uint32_t(forged.size()), &why), 0);
    EXPECT_EQ(why, "its program \"NoSuchProgram\" of bank 1201 is not in this instrument");
    std::string name;
    ASSERT_TRUE(client->getSlotInfo(0, name));
    EXPECT_EQ(name, "Violin") << "the refused state left the slot as it was";
    // The state as it was still loads, and says nothing.
    EXPECT_EQ(client->setChunk(chunk.data(), uint32_t(chunk.size()), &why), 0);
    EXPECT_EQ(why, "");
}

// The chip rate the synth reports once it runs stays in the state and is what the
// work form (what the standalone compares) leaves out; nothing else differs.
TEST_F(hosts_common_real_engine, TheWorkFormLeavesOutOnlyWhatTheInstrumentSetsForItself)
{
    ASSERT_TRUE(client->resume(48000, 512, false, nullptr));
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    for (int i = 0; i < 4; ++i)
        client->processArgs(outputs, nullptr, 512);
    const void* bytes = nullptr;
    uint32_t length = client->getChunk(&bytes);
    const std::string whole = sessionText(bytes, length);
    length = client->getWorkChunk(&bytes);
    const std::string work = sessionText(bytes, length);
    const std::regex rate(R"(\s*<Param id="262" [^>]*/>)");
    ASSERT_TRUE(std::regex_search(whole, rate)) << whole;
    EXPECT_EQ(work, std::regex_replace(whole, rate, ""));

    // The value is still read from a state: the whole one loads and saves the same.
    std::vector<uint8_t> saved;
    length = client->getChunk(&bytes);
    saved.assign(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + length);
    EXPECT_EQ(client->setChunk(saved.data(), uint32_t(saved.size())), 0);
    length = client->getChunk(&bytes);
    EXPECT_TRUE(std::regex_search(sessionText(bytes, length), rate));
}

} // namespace
