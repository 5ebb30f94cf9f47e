// The client's vendor requests against the real engine library, staged from the
// build's quorvella Daskell system folder (skipped when the build has none).
#include "ClientTestSupport.h"
#include "RealEngineStage.h"

#include <cstring>

namespace {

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

} // namespace
