#include "CatalogueSupport.h"

#include <Factory.h>
#include <LogCapture.h>

#include <filesystem>

using tessiv::Vexa::BankManager;
using tessiv::Vexa::ProgramRequest;
using tessiv::Vexa::ProgramWrapper;

namespace {

using Resolution = tessiv::test::CatalogueCase;

std::string pathOfElement0(const ProgramWrapper& wrapper)
{
    auto it = wrapper.program.elements.find(0);
    return it == wrapper.program.elements.end() ? "<none>" : it->second.path;
}

TEST_F(Resolution, BankProgramsByNameAndVersion)
{
    tessiv::test::installCatalogueRoot("products-resolve.json");
    const struct {
        int32_t bank;
        const char* name;
        int32_t version;
        bool ok;
        int32_t gotVersion;
        const char* element0;
        const char* logLine; // must appear once; null: nothing to look for
    } cases[] = {
        {1100, "Lead", 3, true, 2, "s/lead2.sfz", nullptr},
        {1100, "Lead", 1, true, 1, "s/lead1.sfz", nullptr},
        {1100, "Lead", -1, true, 2, "s/lead2.sfz", nullptr}, // unsigned: no such version
        {1100, "Twin", 2, true, 2, "s/second.sfz", nullptr},
        {1100, "Gap", 2, true, 1, "s/lead1.sfz",
         "BankManager::getProgramWrapper: progNameGapv:2 entry exists in bank but its missing important files!"},
        {1100, "Graph", 0, true, 2, "*Input", nullptr},
        {1100, "lead", 0, false, 0, nullptr, "BankManager::getProgramWrapper: lead not found in bank!!"},
        {999, "Lead", 0, false, 0, nullptr, "BankManager::getProgramWrapper inBankID:999 not found!"},
    };
    for (const auto& each : cases) {
        tessiv::test::LogCapture log;
        ProgramWrapper wrapper;
        const bool ok = catalogue().getProgramWrapper({each.name, each.bank, each.version}, wrapper);
        SCOPED_TRACE(std::string(each.name) + " v" + std::to_string(each.version));
        EXPECT_EQ(ok, each.ok);
        if (each.logLine) {
            EXPECT_EQ(log.count(each.logLine), 1);
        }
        if (!each.ok)
            continue;
        EXPECT_EQ(wrapper.name, each.name);
        EXPECT_EQ(wrapper.bankId, each.bank);
        EXPECT_EQ(wrapper.version, each.gotVersion);
        EXPECT_EQ(pathOfElement0(wrapper), each.element0);
        EXPECT_TRUE(wrapper.cc7Support);
        EXPECT_FALSE(wrapper.cc10Support);
    }
}

TEST_F(Resolution, WrapperOutlivesItsBank)
{
    const std::string root = tessiv::test::installCatalogueRoot("products-resolve.json");
    ProgramWrapper wrapper;
    ASSERT_TRUE(catalogue().getProgramWrapper({"Lead", 1100, 2}, wrapper));
    BankManager::destroy();
    EXPECT_EQ(wrapper.program.getElementPath(0), root + "/Versions/s/lead2.sfz");
}

TEST_F(Resolution, LegacyReverbNameFindsAnInstalledReverbProgram)
{
    const struct {
        const char* products; // null: no product at all
        bool ok;
        const char* name;
        int32_t bank;
    } cases[] = {
        {"products-resolve.json", true, "Conv+Hal", 1012},
        {"products-legacy.json", true, "Hallmere", 1004},
        {nullptr, false, nullptr, -1},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.products ? each.products : "none");
        if (each.products)
            tessiv::test::installCatalogueRoot(each.products);
        tessiv::test::LogCapture log;
        ProgramWrapper wrapper;
        const ProgramRequest request{"com.Halvoren.Hallmere", -1, 0};
        EXPECT_EQ(catalogue().getProgramWrapper(request, wrapper), each.ok);
        if (each.ok) {
            EXPECT_EQ(wrapper.name, each.name);
            EXPECT_EQ(wrapper.bankId, each.bank);
        } else {
            EXPECT_EQ(log.count(" BankManager::getProgramWrapper com.Halvoren.Hallmere unknown extension!"), 1);
        }
        BankManager::destroy();
        std::filesystem::remove_all(tessiv::test::testDir() + "/system");
    }
}

TEST_F(Resolution, FilesWithoutABank)
{
    const std::string tmp = tessiv::test::testDir() + "/tmp";
    const std::string sfz = tmp + "/Inst/Lone.SFZ";
    ASSERT_TRUE(tessiv::test::writeWholeFile(sfz, "<region> sample=*sine\n"));
    ASSERT_TRUE(tessiv::test::writeWholeFile(
        tmp + "/P.CASTINEG", tessiv::test::readWholeFile(tessiv::test::fixturePath("banks/program.castineg"))));
    std::string backslashed = sfz;
    for (char& ch : backslashed)
        if (ch == '/')
            ch = '\\';

    // A lone SFZ file, written with backslashes: one element under key 0.
    {
        ProgramWrapper wrapper;
        ASSERT_TRUE(catalogue().getProgramWrapper({backslashed, -1, 5}, wrapper));
        ASSERT_EQ(wrapper.program.elements.size(), 1u);
        EXPECT_EQ(pathOfElement0(wrapper), sfz);
        EXPECT_EQ(wrapper.name, sfz);
        EXPECT_EQ(wrapper.bankId, -1);
        EXPECT_EQ(wrapper.version, 0);
        EXPECT_TRUE(wrapper.program.links.empty());
        EXPECT_TRUE(wrapper.isSingleSFZ());
    }
    {
        ProgramWrapper wrapper;
        ASSERT_TRUE(catalogue().getProgramWrapper({tmp + "/P.CASTINEG", -1, 0}, wrapper));
        EXPECT_EQ(wrapper.program.elements.size(), 3u);
        EXPECT_EQ(wrapper.name, tmp + "/P.CASTINEG");
        EXPECT_FALSE(wrapper.isSingleSFZ());
    }

    const struct {
        std::string name;
        const char* logLine;
    } failures[] = {
        {tmp + "/none.sfz", "BankManager::getProgramWrapper: lone SFZ"},
        {"*com.acme.Plugin|" + tmp + "/x.sfz", "BankManager::getProgramWrapper: lone SFZ"},
        {tmp + "/none.castineg", "Bank::open doc not loaded! exists:0"},
        {"x.txt", " BankManager::getProgramWrapper x.txt unknown extension!"},
        {"*com.acme.Plugin", " BankManager::getProgramWrapper *com.acme.Plugin converter error!"},
        {"*com.acme.Absent|/x/loop.wav", "Required plugin to load this filetypewav is not available com.acme.Absent"},
    };
    for (const auto& each : failures) {
        tessiv::test::LogCapture log;
        ProgramWrapper wrapper;
        EXPECT_FALSE(catalogue().getProgramWrapper({each.name, -1, 0}, wrapper)) << each.name;
        EXPECT_EQ(log.count(each.logLine), 1) << each.name;
    }
    // The "<address> " in front of the two catalogue lines.
    tessiv::test::LogCapture log;
    ProgramWrapper wrapper;
    catalogue().getProgramWrapper({"x.txt", -1, 0}, wrapper);
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0].rfind("0x", 0), 0u) << log.messages()[0];
}

class PluginFiles : public Resolution {
protected:
    static constexpr const char* kId = "com.test.Looper";
    void SetUp() override
    {
        Resolution::SetUp();
        tessiv::Vexa::Factory::instance().registerInProcess(kId, [] { return nullptr; });
    }
    void TearDown() override
    {
        tessiv::Vexa::Factory::instance().unregisterInProcess(kId);
        Resolution::TearDown();
    }
};

TEST_F(PluginFiles, BuildsAGraphAroundThePlugin)
{
    ProgramWrapper wrapper;
    const std::string name = std::string("*") + kId + "|/x/loop.wav";
    ASSERT_TRUE(catalogue().getProgramWrapper({name, -1, 3}, wrapper));
    EXPECT_EQ(wrapper.name, name);
    EXPECT_EQ(wrapper.bankId, -1);
    EXPECT_EQ(wrapper.version, 0);
    EXPECT_EQ(wrapper.program.name, "loop");

    std::map<uint64_t, std::string> paths;
    for (const auto& [key, element] : wrapper.program.elements)
        paths[key] = element.path;
    EXPECT_EQ(paths, (std::map<uint64_t, std::string>{
                         {0, "*Input"}, {1, std::string("*") + kId}, {2, "*Output"}, {3, "*KeyboardStats"}}));
    EXPECT_EQ(wrapper.program.elements.at(1).vendorSpecific, "/x/loop.wav");

    std::vector<std::string> links;
    for (const auto& link : wrapper.program.links)
        links.push_back(std::to_string(link.source) + ":" + link.sourcePin + ">" + std::to_string(link.destination) +
                        ":" + link.destinationPin);
    EXPECT_EQ(links, (std::vector<std::string>{"0:m0>3:m0", "3:m0>1:m0", "1:m0>2:m0", "0:a0>1:a0", "0:a1>1:a1",
                                               "1:a0>2:a0", "1:a1>2:a1"}));
}

TEST_F(PluginFiles, MarkupInThePathComesBackUnchangedAndNoFileIsWritten)
{
    namespace fs = std::filesystem;
    const std::string tmp = tessiv::test::testDir() + "/tmp";
    auto listing = [&] {
        std::vector<std::string> entries;
        for (const auto& entry : fs::recursive_directory_iterator(tmp))
            entries.push_back(entry.path().string());
        return entries;
    };
    const std::vector<std::string> before = listing();

    const std::string files[] = {
        "/x/a<b&c\"d'e>.wav",
        "/x/<Element id=\"9\" path=\"*Evil\"/>.wav",
        "/x/tab\there\nnew line &amp; $name.wav",
        "/x/\xC3\xA9t\xC3\xA9 \xFF\xFE.wav",
    };
    for (const std::string& file : files) {
        ProgramWrapper wrapper;
        ASSERT_TRUE(catalogue().getProgramWrapper({std::string("*") + kId + "|" + file, -1, 0}, wrapper)) << file;
        EXPECT_EQ(wrapper.program.elements.size(), 4u) << file;
        EXPECT_EQ(wrapper.program.elements.at(1).vendorSpecific, file);
    }
    for (int i = 0; i < 1000; ++i) {
        ProgramWrapper wrapper;
        catalogue().getProgramWrapper({std::string("*") + kId + "|" + files[0], -1, 0}, wrapper);
    }
    EXPECT_EQ(listing(), before);
}

TEST_F(Resolution, SFZPathOfARequest)
{
    const std::string root = tessiv::test::installCatalogueRoot("products-resolve.json");
    const struct {
        ProgramRequest request;
        bool ok;
        std::string path;
    } cases[] = {
        {{"anything.txt", -1, 0}, true, "anything.txt"},
        {{"Lead", 1100, 1}, true, root + "/Versions/s/lead1.sfz"},
        {{"Keyed", 1100, 0}, true, "ERROR"}, // its only element is not element 0
        {{"Graph", 1100, 0}, false, "unchanged"},
        {{"Lead", 1200, 0}, false, "unchanged"},
    };
    for (const auto& each : cases) {
        vktstring path = "unchanged";
        EXPECT_EQ(catalogue().getProgramSFZPath(each.request, path), each.ok) << each.request.name;
        EXPECT_EQ(path, each.path) << each.request.name;
    }
}

} // namespace
