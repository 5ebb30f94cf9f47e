// Vendor-specific requests on an engine playing probe-bank, with banks 1901-1903
// registered in the system configuration and the system presets Pads/Warm
// (a target preset), Pads/Whole (a full preset) and Leads/Bright. Loads are
// checked by the command each request runs, as its log line shows.
#include "EngineFixture.h"

#include <BankManager.h>
#include <EngineManager.h>
#include <PresetManager.h>
#include <Setup.h>

#include <cstring>
#include <filesystem>

using tessiv::PresetManager;
using tessiv::Vexa::BankManager;
using tessiv::Vexa::Engine;
using namespace tessiv::test;
namespace wire = castine;

namespace {

// Records are filled with this byte before a request, so a byte that still holds it afterwards
// shows that the engine left it alone. It differs from zero, which keeps zero padding apart from
// untouched memory, and a whole uint32_t of it reads 0xA5A5A5A5.
constexpr uint8_t kFill = 0xA5;

// Members a test does not set hold junk: texts lack a terminator and pointers are neither null nor
// valid. A test must therefore set every member the request will read.
template <typename T>
T filled()
{
    T record;
    std::memset(static_cast<void*>(&record), kFill, sizeof record);
    return record;
}

bool allFill(const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i)
        if (bytes[i] != kFill)
            return false;
    return true;
}

// The array reference keeps the field's size N, and strnlen stops there, so a text that fills its
// field is not read past the end.
template <size_t N>
bool zeroAfterText(const char (&field)[N])
{
    for (size_t i = strnlen(field, N); i < N; ++i)
        if (field[i] != 0)
            return false;
    return true;
}

} // namespace

// Each test gets its own system folder. The files must be complete before the managers are
// created, and the managers must be ready before the product opens, so the order of steps in SetUp
// matters.
class engine_vendor : public EngineCase {
protected:
    void SetUp() override
    {
        EngineCase::SetUp();
        namespace fs = std::filesystem;
        const std::string system = testDir() + "/system";
        std::string products = R"({"Products":{)";
        for (const char* id : {"1901", "1902", "1903"}) {
            const std::string product = std::string("Probe") + id;
            // The comparison builds a std::string to compare characters, not pointers. Only the
            // first id goes without a leading comma, which keeps the joined list valid JSON; the
            // two braces that close it are added when the file is written.
            products += std::string(id == std::string("1901") ? "" : ",") + "\"" + id +
                        R"(":{"vendor":"Tessiv","product":")" + product + "\"}";
            // Each product's own .config names one bank file, read in place from the fixtures:
            // Probe1902 gets presets-bank/Banks/bank1902.xml.
            writeWholeFile(system + "/Tessiv/" + product + "/.config",
                           R"({"Banks":{"main":{"bank_path":")" +
                               fixturePath(std::string("presets-bank/Banks/bank") + id + ".xml") + "\"}}}");
        }
        writeWholeFile(system + "/.config", products + "}}");
        fs::copy(fixturePath("presets-bank/Presets"), system + "/Presets", fs::copy_options::recursive);
        // This goes into the copied Pads folder, so the fixtures stay as they are. Pads then holds
        // Warm.castinep and Whole.castinex, the two presets counted in the list test.
        writeWholeFile(system + "/Presets/Pads/Whole.castinex",
                       readWholeFile(fixturePath("products/probe-sine/default.castinex")));
        // Instances left by an earlier test would still describe that test's folder. Both are
        // dropped before the paths are set and the presets are read again.
        BankManager::destroy();
        PresetManager::destroy();
        tessiv::Vexa::EngineManager::setStandardPaths();
        PresetManager::instance()->init();
        m_engine = openProduct("probe-bank");
        ASSERT_TRUE(m_engine);
    }
    void TearDown() override
    {
        // The engine goes first, while the managers it was opened with still exist.
        m_engine.reset();
        BankManager::destroy();
        PresetManager::destroy();
    }

    bool request(int32_t sub, void* record) { return m_engine->vendorSpecific(sub, record, nullptr, 0.0f); }

    std::unique_ptr<Engine> m_engine;
};

TEST_F(engine_vendor, RequestsNeedAnOpenProduct)
{
    LogCapture log;
    // This engine was never opened, while m_engine has a product loaded.
    Engine closed;
    auto info = filled<wire::EngineInfoRecord>();
    info.version = 1;
    EXPECT_FALSE(closed.vendorSpecific(wire::VEXA_ENGINE_INFO, &info, nullptr, 0.0f));
    // The first four bytes are the version the test wrote itself, so the check starts behind them.
    EXPECT_TRUE(allFill(&info.engineVersion, sizeof info - 4));
    // The refusal of VEXA_ENGINE_INFO is logged under the name of the product request, and that is
    // the text to count.
    EXPECT_EQ(log.count(" VEXA_ENGINE_GET_CURRENT_PRODUCT setup is nullptr"), 1);

    // A product description without its record answers false, as a null record does.
    auto product = filled<wire::ProductInfoRecord>();
    // The engine stays open here; only the product record is taken out of its setup.
    m_engine->setup()->productRecord.reset();
    EXPECT_FALSE(request(wire::VEXA_ENGINE_GET_CURRENT_PRODUCT, &product));
    EXPECT_TRUE(allFill(&product, sizeof product));
    EXPECT_FALSE(request(wire::VEXA_ENGINE_GET_CURRENT_PRODUCT, nullptr));
}

TEST_F(engine_vendor, InfoAndSlotTextsAreZeroPaddedToTheirFields)
{
    auto info = filled<wire::EngineInfoRecord>();
    info.version = 1;
    ASSERT_TRUE(request(wire::VEXA_ENGINE_INFO, &info));
    EXPECT_EQ(info.engineVersion, 2124u);
    EXPECT_STREQ(info.versionText, "2124");
    EXPECT_TRUE(zeroAfterText(info.versionText));
    EXPECT_TRUE(zeroAfterText(info.details));

    auto set = filled<wire::SlotInfoRecord>();
    set.version = 1;
    set.slot = 0;
    set.bankId = -1;
    std::strcpy(set.programName, "Sine A");
    ASSERT_TRUE(request(wire::VEXA_ENGINE_SLOT_SET, &set));
    auto get = filled<wire::SlotInfoRecord>();
    get.version = 1;
    get.slot = 0;
    ASSERT_TRUE(request(wire::VEXA_ENGINE_SLOT_GET, &get));
    ASSERT_EQ(get.status, 3u);
    // The slot was set with bank -1, so 1902 is the bank the engine found for "Sine A".
    EXPECT_EQ(get.bankId, 1902);
    EXPECT_EQ(get.productId, 1902u);
    EXPECT_STREQ(get.category, "Pads");
    EXPECT_STREQ(get.productName, "Probe1902");
    EXPECT_STREQ(get.vendorName, "Tessiv");
    EXPECT_STREQ(get.programName, "Sine A");
    // In this list the arrays decay to pointers and lose their size, which rules out
    // zeroAfterText. Byte 63 held 0xA5 before the request, so a zero there shows padding well past
    // the short text.
    for (const auto* field : {get.category, get.productName, get.vendorName})
        EXPECT_EQ(field[63], 0);
    EXPECT_TRUE(zeroAfterText(get.programName));
    EXPECT_TRUE(allFill(get.reserved, sizeof get.reserved));
}

TEST_F(engine_vendor, SlotSetChoosesTheBankToLoadFrom)
{
    const struct {
        int32_t bankId;
        const char* name;
        const char* command; // the load command's value and number
    } cases[] = {
        {-1, "/abs/lead.sfz", "load,/abs/lead.sfz,-1)"}, // a file path
        {-1, "Sine B", "load,Sine B,1902)"},             // the bank holding it
        {1901, "Sine B", "load,Sine B,1901)"},           // a known bank is kept
        {4711, "Sine A", "load,Sine A,1902)"},           // an unknown one is searched
        {-1, "Nope", "load,Nope,-1)"},
        {-1, "", "load,,-1)"},
    };
    for (const auto& c : cases) {
        // A capture made for each case counts that case's command alone.
        LogCapture log;
        auto r = filled<wire::SlotInfoRecord>();
        r.version = 2;
        r.slot = 0;
        r.bankId = c.bankId;
        std::strcpy(r.programName, c.name);
        EXPECT_TRUE(request(wire::VEXA_ENGINE_SLOT_SET, &r));
        // The closing parenthesis in each expected text pins the end of the bank number. "Nope" is
        // in no bank, yet the request still answers true and runs the command with -1.
        EXPECT_EQ(log.count(std::string("Engine::onCTRLCommand (0,2,0,") + c.command), 1) << c.name;
    }
    LogCapture log;
    auto r = filled<wire::SlotInfoRecord>();
    r.version = 1;
    // Slot 1 takes both requests with true but runs no command. Version 1 is not the cause, since
    // the slot text test loads slot 0 with it.
    r.slot = 1;
    std::strcpy(r.programName, "Sine A");
    EXPECT_TRUE(request(wire::VEXA_ENGINE_SLOT_SET, &r));
    EXPECT_TRUE(request(wire::VEXA_ENGINE_SLOT_EMPTY, &r));
    EXPECT_EQ(log.count("Engine::onCTRLCommand"), 0);
}

TEST_F(engine_vendor, PresetLoadRunsTheCommandForTargetAndKind)
{
    const std::string presets = testDir() + "/system/Presets";
    auto pads = filled<wire::PresetGroupEntry>();
    pads.version = 1;
    std::strcpy(pads.groupName, "Pads");
    // The copy has the same group name, so the version alone makes the last case fail.
    auto unversioned = pads;
    unversioned.version = 2;
    // The category becomes the second number of the command. An empty target gives
    // "load:castinep|" for Warm but "load:*" for Whole; target "Root" gives "load:castinep" for
    // both; "R" is appended after the bar. Warm is also found without a group, while Bright is
    // refused because it lies in Leads, not Pads.
    const struct {
        const char* name;
        const char* target;
        const wire::PresetGroupEntry* group;
        uint32_t category;
        std::string line; // empty: refused
    } cases[] = {
        {"Warm", "Root", &pads, 2, "(0,2,0,load:castinep," + presets + "/Pads/Warm.castinep,0)"},
        {"Warm", "", nullptr, 2, "(0,2,0,load:castinep|," + presets + "/Pads/Warm.castinep,0)"},
        {"Warm", "R", &pads, 5, "(0,5,0,load:castinep|R," + presets + "/Pads/Warm.castinep,0)"},
        {"Whole", "", &pads, 2, "(0,2,0,load:*," + presets + "/Pads/Whole.castinex,0)"},
        {"Whole", "Root", &pads, 2, "(0,2,0,load:castinep," + presets + "/Pads/Whole.castinex,0)"},
        {"Bright", "", &pads, 2, ""},
        {"Warm", "", &unversioned, 2, ""},
    };
    for (const auto& c : cases) {
        LogCapture log;
        auto r = filled<wire::PresetLoadRecord>();
        r.slot = 0;
        r.category = c.category;
        std::strcpy(r.presetName, c.name);
        std::strcpy(r.targetText, c.target);
        // This must be set even when it is null, because the fill leaves a junk pointer behind.
        r.group = c.group;
        EXPECT_EQ(request(wire::VEXA_ENGINE_PRESET_LOAD, &r), !c.line.empty()) << c.name << "/" << c.target;
        if (c.line.empty())
            EXPECT_EQ(log.count(" VEXA_ENGINE_PRESET_LOAD cannot find presetUID"), 1);
        else
            EXPECT_EQ(log.count("Engine::onCTRLCommand " + c.line), 1) << c.line;
    }
}

TEST_F(engine_vendor, RefusedListsWriteNothing)
{
    wire::BankListEntry banks[2];
    std::memset(static_cast<void*>(banks), kFill, sizeof banks);
    wire::BankListRecord bankList{1, 2, nullptr};
    EXPECT_FALSE(request(wire::VEXA_ENGINE_BANKS_LIST, &bankList));
    EXPECT_EQ(bankList.count, 2u);
    bankList = {2, 0, nullptr};
    EXPECT_FALSE(request(wire::VEXA_ENGINE_BANKS_LIST, &bankList));
    // A count of zero with a real array is accepted, unlike the null arrays before it.
    bankList = {1, 0, banks}; // room for none
    EXPECT_TRUE(request(wire::VEXA_ENGINE_BANKS_LIST, &bankList));
    EXPECT_EQ(bankList.count, 0u);
    EXPECT_TRUE(allFill(banks, sizeof banks));

    wire::ProgramListEntry programs[3];
    std::memset(static_cast<void*>(programs), kFill, sizeof programs);
    // Bank 1902 has two programs. Room for three is accepted, the count comes back as 2 and the
    // third entry stays untouched.
    wire::ProgramListRecord programList{1902, 3, programs};
    ASSERT_TRUE(request(wire::VEXA_ENGINE_BANK_PROGRAM_LIST, &programList));
    EXPECT_EQ(programList.count, 2u);
    EXPECT_EQ(programs[0].version, 0xA5A5A5A5u); // the entry's first word is the host's
    EXPECT_STREQ(programs[1].programName, "Sine B");
    EXPECT_TRUE(allFill(&programs[2], sizeof programs[2]));

    wire::PresetGroupEntry groups[3];
    std::memset(static_cast<void*>(groups), kFill, sizeof groups);
    // Spare room is not accepted here: a count of 3 for two groups is refused whole, and the same
    // record passes with 2.
    wire::PresetGroupListRecord groupList{1, 3, groups};
    EXPECT_FALSE(request(wire::VEXA_ENGINE_PRESETS_LIST, &groupList));
    EXPECT_TRUE(allFill(groups, sizeof groups));
    groupList.count = 2;
    ASSERT_TRUE(request(wire::VEXA_ENGINE_PRESETS_LIST, &groupList));
    EXPECT_STREQ(groups[1].groupName, "Pads");
    EXPECT_EQ(groups[1].presetCount, 2u);
    EXPECT_EQ(groups[1].version, 0xA5A5A5A5u);

    wire::PresetListEntry entries[2];
    std::memset(static_cast<void*>(entries), kFill, sizeof entries);
    auto list = filled<wire::PresetListRecord>();
    // Pads holds two presets, so room for one is too little, and not even the first entry is
    // written.
    list.count = 1;
    std::strcpy(list.groupName, "Pads");
    list.entries = entries;
    EXPECT_FALSE(request(wire::VEXA_ENGINE_PRESET_INFO, &list));
    EXPECT_TRUE(allFill(entries, sizeof entries));
    list.entries = nullptr;
    list.count = 0;
    EXPECT_FALSE(request(wire::VEXA_ENGINE_PRESET_INFO, &list));
}
