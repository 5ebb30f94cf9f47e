// Requests of a started client: parameters, state chunk, editor, host callback and
// the library, slot and preset requests.
#include "ClientTestSupport.h"

#include <TVK/ParameterInfo.h>

#include <cmath>
#include <cstring>

namespace {

ParameterInfo descriptor(const char* name, uint32_t type, float minimum, float maximum)
{
    ParameterInfo info;
    info.setName(name);
    info.type = type;
    info.minValue = minimum;
    info.maxValue = maximum;
    info.flags = 0x03;
    return info;
}

class StartedClientTest : public ClientTest {
protected:
    void SetUp() override
    {
        ClientTest::SetUp();
        ASSERT_TRUE(start());
        fake->reset();
    }
    bool sent(const std::string& prefix) { return !fake->lines(prefix).empty(); }
};

} // namespace

TEST_F(StartedClientTest, ParametersAreConvertedByTheirDescriptorAndCachedPlain)
{
    const ParameterInfo level = descriptor("Level", ParameterInfo::TypeFloat, 0.0f, 10.0f);
    fake->setParameter(3, &level);

    client->setParameter(3, true, 0.5f);
    EXPECT_TRUE(sent("17 index=3 value=5"));
    bool changed = true;
    EXPECT_FLOAT_EQ(client->getParameter(3, true, changed), 0.5f);
    EXPECT_FALSE(changed) << "the cache already holds what was set";
    EXPECT_FLOAT_EQ(client->getParameter(3, false, changed), 5.0f) << "not normalised: plain for a float";

    // A change made elsewhere shows once.
    client->setParameterValue(3, 0, 0, 2.0f);
    EXPECT_FLOAT_EQ(client->getParameter(3, true, changed), 0.2f);
    EXPECT_TRUE(changed);
    client->getParameter(3, true, changed);
    EXPECT_FALSE(changed);

    // Without a descriptor the value passes unconverted; outside the cache nothing is sent.
    client->setParameter(4, true, 0.25f);
    EXPECT_FLOAT_EQ(client->getParameter(4, true, changed), 0.25f);
    fake->reset();
    client->setParameter(128, true, 1.0f);
    EXPECT_FLOAT_EQ(client->getParameter(128, true, changed), 0.0f);
    EXPECT_FALSE(changed);
    EXPECT_TRUE(fake->lines().empty());

    const ParameterInfo* info = nullptr;
    fake->setParameter(3, &level);
    EXPECT_TRUE(client->getParameterInfo(3, &info));
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(client->getParameterInfo(5, &info));
    EXPECT_EQ(info, nullptr);
}

TEST_F(StartedClientTest, SwitchesAreMappedToTheirOnAndOffValues)
{
    ParameterInfo power = descriptor("Power", ParameterInfo::TypeBool, 0.0f, 1.0f);
    power.factor = 4.0f; // on
    power.offset = 2.0f; // off
    fake->setParameter(9, &power);
    client->setParameter(9, false, 1.0f);
    EXPECT_TRUE(sent("17 index=9 value=4"));
    bool changed = false;
    EXPECT_FLOAT_EQ(client->getParameter(9, false, changed), 1.0f);
    client->setParameter(9, true, 0.0f);
    EXPECT_TRUE(sent("17 index=9 value=2"));
    EXPECT_FLOAT_EQ(client->getParameter(9, true, changed), 0.0f);
}

TEST_F(StartedClientTest, ParameterNamesFallBackAndAreCutToTheBuffer)
{
    const ParameterInfo longName = descriptor("Operator Feedback Amount", ParameterInfo::TypeFloat, 0.0f, 1.0f);
    fake->setParameter(2, &longName);
    char buffer[9];
    std::memset(buffer, 'x', sizeof(buffer));
    client->getParameterName(2, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "Operator");
    client->getParameterName(7, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "p007");
    char tiny[3];
    client->getParameterName(7, tiny, sizeof(tiny));
    EXPECT_STREQ(tiny, "p0");
}

TEST_F(StartedClientTest, ChunksRoundTripAndARefusalStillRefreshesTheCache)
{
    const ParameterInfo level = descriptor("Level", ParameterInfo::TypeFloat, 0.0f, 1.0f);
    fake->setParameter(1, &level);
    client->setParameter(1, false, 0.75f);
    const void* data = nullptr;
    const uint32_t length = client->getChunk(&data);
    ASSERT_EQ(length, 4096u);
    const std::string saved(static_cast<const char*>(data), length);
    EXPECT_EQ(saved.substr(0, 4), "FKCH");

    client->setParameter(1, false, 0.0f);
    fake->reset();
    fake->setParameter(1, &level);
    EXPECT_EQ(client->setChunk(saved.data(), length), 0);
    EXPECT_EQ(fake->lines("16 ").size(), 128u) << "every parameter is read again";
    bool changed = true;
    EXPECT_FLOAT_EQ(client->getParameter(1, false, changed), 0.75f);
    EXPECT_FALSE(changed) << "the refresh already cached the restored value";

    fake->reset();
    EXPECT_EQ(client->setChunk(saved.data(), length / 2), 2);
    EXPECT_EQ(client->setChunk(nullptr, 0), 2);
    EXPECT_EQ(fake->lines("16 ").size(), 256u);
    EXPECT_GE(capture->indexOf("engine error:2"), 0);

    // A cached copy is handed out without asking the engine.
    EXPECT_EQ(client->cacheChunk(), 4096u);
    fake->reset();
    const void* cached = nullptr;
    EXPECT_EQ(client->getChunk(&cached), 4096u);
    EXPECT_EQ(std::memcmp(cached, saved.data(), 4), 0);
    EXPECT_TRUE(fake->lines("18").empty());
}

TEST_F(StartedClientTest, TheEditorIsCreatedOpenedAndClosedOnTheEngine)
{
    int32_t width = 0, height = 0;
    ASSERT_TRUE(client->getViewSize(width, height));
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_TRUE(sent("23 path=" + folder + "/Product.xml engine="));

    ASSERT_TRUE(client->openView(this, 0x1234, false));
    EXPECT_EQ(fake->lines("23 ").size(), 1u) << "the view made for the size is reused";
    EXPECT_TRUE(sent("25 view="));
    EXPECT_NE(fake->log().find("window=0x1234 extra1=0 extra2=8"), std::string::npos);
    EXPECT_TRUE(sent("21 view="));

    client->onFdReady(7);
    client->onTimer(1998);
    EXPECT_TRUE(sent("43 view="));
    EXPECT_NE(fake->log().find("44 view=") , std::string::npos);
    EXPECT_NE(fake->log().find("timer=1998"), std::string::npos);

    testing::internal::CaptureStderr();
    EXPECT_TRUE(client->openView(this, 0x99, true));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("host wants to create second window?"), std::string::npos);
    EXPECT_NE(fake->log().find("window=0x99 extra1=0 extra2=0"), std::string::npos);

    fake->reset();
    EXPECT_TRUE(client->closeView(this));
    const auto lines = fake->lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 3), "22 ");
    EXPECT_EQ(lines[1].substr(0, 3), "24 ");
    EXPECT_FALSE(client->hasView());
    fake->reset();
    EXPECT_FALSE(client->closeView(this));
    client->onTimer(1998);
    EXPECT_TRUE(fake->lines().empty()) << "nothing is sent without a view";
}

TEST_F(StartedClientTest, AFailedOpenDestroysTheViewAndReportsFalse)
{
    fake->setResult(25, -1, 2);
    EXPECT_FALSE(client->openView(this, 0x1234, false));
    EXPECT_TRUE(sent("24 view="));
    EXPECT_FALSE(sent("21 "));
    EXPECT_FALSE(client->hasView());
    EXPECT_EQ(fake->viewCount(), 0);

    fake->setResult(25, -1, -1);
    EXPECT_TRUE(client->openView(this, 0x1234, false)) << "the next open starts from a fresh view";
}

TEST_F(StartedClientTest, DestroyingAClientWithAnOpenViewClosesItFirst)
{
    ASSERT_TRUE(client->openView(this, 0x1234, false));
    fake->reset();
    client.reset();
    const auto lines = fake->lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].substr(0, 3), "22 ");
    EXPECT_EQ(lines[1].substr(0, 3), "24 ");
    EXPECT_EQ(lines.back().substr(0, 3), "10 ");
    EXPECT_EQ(fake->viewCount(), 0);
}

TEST_F(StartedClientTest, TheClientsOwnCallbackAnswersKnownCodesOnly)
{
    struct Case {
        uint32_t code;
        int32_t level;
        int32_t answer;
        const char* line;
    } cases[] = {
        {0x1000, 0, 0, "I:"}, {0x1000, 2, 0, "ENGINE ERROR: Title:"}, {0x1000, 7, 0, "T Content:B"},
        {0x1002, 0, 0, nullptr}, {0x2002, 0, 0, nullptr}, {0x2009, 0, 0, nullptr},
        {0x2003, 0, 2, "KSE_HostOpcode unknown id:8195"}, {0x0FFF, 0, 2, "KSE_HostOpcode unknown id:4095"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        recapture();
        EXPECT_EQ(tessiv::VEXAWrapper::hostCallback(c.code, "T", const_cast<char*>("B"), c.level, 0, 0, 0.0f, nullptr),
                  c.answer);
        if (c.line == nullptr)
            EXPECT_TRUE(capture->text().empty());
        else
            EXPECT_GE(capture->indexOf(c.line), 0) << capture->text();
    }
    recapture();
    tessiv::VEXAWrapper::hostCallback(0x1000, "T", const_cast<char*>("B"), 7, 0, 0, 0.0f, nullptr);
    EXPECT_EQ(capture->lines().size(), 1u) << "an unknown level writes only the content line";
    EXPECT_EQ(capture->count("E:"), 0);
}

TEST_F(StartedClientTest, ProcessingReachesTheEngineWithTheCallersRecord)
{
    auto list = std::make_unique<EngineEventListRecord>();
    list->header.count = 1;
    list->events[0].type = 0x390;
    list->events[0].number = 69;
    list->events[0].noteId = 7;
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    EngineProcessRecord record;
    record.version = 2;
    record.inEvents = list.get();
    record.outputs = outputs;
    record.frames = 512;
    client->process(&record);
    float peak = 0.0f;
    for (float v : left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_NEAR(peak, 0.5f, 0.01f);
    EXPECT_TRUE(sent("42 frames=512 events=1 time=0"));
    EXPECT_TRUE(sent("ev type=0x390 number=69"));
}

TEST_F(StartedClientTest, LibrarySlotAndPresetRequests)
{
    const BankListRecord* banks = client->listBanks();
    ASSERT_NE(banks, nullptr);
    ASSERT_EQ(banks->count, 2u);
    EXPECT_STREQ(banks->entries[0].bankName, "Fake Bank A");
    const ProgramListRecord* programs = client->listBankPrograms(1);
    ASSERT_NE(programs, nullptr);
    ASSERT_EQ(programs->count, 3u);
    EXPECT_STREQ(programs->entries[1].programName, "Fake Bass");
    fake->reset();
    EXPECT_EQ(client->listBankPrograms(99), nullptr);
    EXPECT_TRUE(fake->lines().empty()) << "an unknown bank has no programs to ask for";

    std::string name;
    EXPECT_FALSE(client->getSlotInfo(0, name)) << "the slot plays nothing yet";
    EXPECT_TRUE(client->setSlotProgram(1, "Fake Bass", 0));
    int32_t bank = 0;
    EXPECT_TRUE(client->getSlotInfo(0, name, bank));
    EXPECT_EQ(name, "Fake Bass");
    EXPECT_EQ(bank, 1);
    EXPECT_FALSE(client->setSlotProgram(1, "Nothing", 0));
    EXPECT_GE(capture->indexOf("Engine: error loading patchNothing bank:1"), 0);
    EXPECT_TRUE(client->emptySlot(0));
    EXPECT_FALSE(client->getSlotInfo(0, name));
    fake->setResult(30, 0x10004, 2);
    EXPECT_FALSE(client->getSlotInfo(0, name));
    EXPECT_GE(capture->indexOf("Engine: error from dispatcher"), 0);
    fake->setResult(30, 0x10004, -1);

    const PresetListRecord* presets = client->getPresetInfo("Factory");
    ASSERT_NE(presets, nullptr) << "the group list is fetched on first use";
    ASSERT_EQ(presets->count, 2u);
    EXPECT_STREQ(presets->entries[0].presetName, "Warm Pad");
    EXPECT_EQ(client->getPresetInfo("Nobody"), nullptr);
    const PresetGroupListRecord* groups = client->listPresets();
    ASSERT_NE(groups, nullptr);
    EXPECT_TRUE(client->loadPreset(&groups->entries[0], "Bright Lead", "", 0, 0));
    EXPECT_FALSE(client->loadPreset(&groups->entries[1], "Bright Lead", "", 0, 0)) << "not in the User group";
    EXPECT_FALSE(client->loadPreset(nullptr, "Unknown", "", 0, 0));

    int32_t channel = 0;
    EXPECT_TRUE(client->setSlotMetadata(0, 5));
    EXPECT_TRUE(client->getSlotMetadata(0, channel));
    EXPECT_EQ(channel, 5);
    EXPECT_FALSE(client->setSlotMetadata(3, 5));

    EXPECT_NE(client->listPrograms(), nullptr);
    EXPECT_TRUE(client->importFile(folder.c_str()));
    EXPECT_FALSE(client->importFile((folder + "/none.sbi").c_str()));
    std::vector<char> block(kSlotInfoBlockSize);
    EXPECT_TRUE(client->getSlotInfoBlock(block.data()));
    EXPECT_EQ(std::string(block.data(), 4), "FKSL");
}

TEST_F(ClientTest, WithoutAnEngineNothingIsSent)
{
    client = std::make_unique<tessiv::VEXAWrapper>(0xFA96, 2124, 128);
    bool changed = true;
    int32_t w = 0, h = 0;
    const void* data = nullptr;
    std::string name;
    char buffer[8] = "keep";
    EXPECT_FALSE(client->setAudioConfig(48000, 512, 0, 2));
    EXPECT_FALSE(client->resume(48000, 512, false, nullptr));
    EXPECT_FALSE(client->suspend());
    EXPECT_FLOAT_EQ(client->getParameter(0, true, changed), 0.0f);
    EXPECT_FALSE(changed);
    EXPECT_EQ(client->getChunk(&data), 0u);
    EXPECT_EQ(client->setChunk("abc", 3), 0);
    EXPECT_FALSE(client->createView());
    EXPECT_FALSE(client->openView(this, 1, false));
    EXPECT_FALSE(client->getViewSize(w, h));
    EXPECT_FALSE(client->getSlotInfo(0, name));
    EXPECT_EQ(client->listBanks(), nullptr);
    EXPECT_FALSE(client->registerHostCallback(nullptr, nullptr, 0));
    client->getParameterName(0, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "keep");
    client->process(nullptr);
    client.reset();
    EXPECT_TRUE(fake->lines().empty());
}
