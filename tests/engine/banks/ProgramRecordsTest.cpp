/*
 * Checks what banks and programs hand to their callers: element paths resolved against a folder,
 * the exported program list, and programs that are copied or moved. Single programs are scanned
 * straight from XML text, while whole banks are opened from a file. The list tests share a byte
 * counter that spans banks, so they read it before and after and look at the difference. The last
 * tests drop or move the source first and then read what is left.
 */
#include "XmlText.h"

#include <Bank.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

using tessiv::Vexa::Bank;
using tessiv::Vexa::ProgramInternal;
using tessiv::Vexa::ProgramListExport;
using tessiv::Vexa::ProgramListRecord;

namespace {

// Covers four kinds of path: a starred name, a relative one with a step back inside it, an
// absolute one and one that starts by going up. The bank folder is left unset for the tests to
// fill in.
ProgramInternal programWithPaths()
{
    ProgramInternal program;
    EXPECT_TRUE(banktest::scanProgram(program, R"(<Program>
        <Element id="0" path="*Input"/>
        <Element id="1" path="s/../x.sfz"/>
        <Element id="2" path="/abs/y.sfz"/>
        <Element id="3" path="../z.sfz"/></Program>)"));
    return program;
}

TEST(ElementPath, Resolution)
{
    ProgramInternal loose = programWithPaths();
    ProgramInternal inBank = programWithPaths();
    inBank.bankFolder = "/b";
    ProgramInternal bareBank = programWithPaths();
    bareBank.bankFolder = "."; // a bank opened by bare file name
    // The reference is a file, and its folder is what counts: "/ref/dir" here, and "." for the
    // bare file name below.
    const std::optional<std::string> reference = std::string("/ref/dir/file.castineg");
    const std::optional<std::string> bareReference = std::string("file.castineg");
    // In a bank, "s/../x.sfz" is joined to "/b" and the "s/.." drops out, giving "/b/x.sfz". The
    // starred name is joined like any other there, but gives INTERNAL without a bank. A relative
    // path with neither bank nor reference gives ERROR, as does an unknown id, while an absolute
    // path needs no folder.
    const struct {
        const ProgramInternal* program;
        uint64_t id;
        std::optional<std::string> reference;
        const char* path;
    } cases[] = {
        {&inBank, 1, std::nullopt, "/b/x.sfz"},
        {&inBank, 0, std::nullopt, "/b/*Input"},
        {&inBank, 9, std::nullopt, "ERROR"},
        {&loose, 0, std::nullopt, "INTERNAL"},
        {&loose, 1, std::nullopt, "ERROR"},
        {&loose, 1, reference, "/ref/dir/x.sfz"},
        {&loose, 1, bareReference, "./x.sfz"},
        {&loose, 2, std::nullopt, "/abs/y.sfz"},
        // Nothing to remove before the "/..": kept, and the call returns.
        {&loose, 3, bareReference, "./../z.sfz"},
        {&bareBank, 3, std::nullopt, "./../z.sfz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.program->getElementPath(c.id, c.reference), c.path) << c.id;
}

TEST(ProgramList, RecordsAndHeader)
{
    // Both texts are longer than their record fields, which keep 63 and 511 characters and a
    // closing zero.
    const std::string category(70, 'c');
    const std::string longName(600, 'n');
    const std::string path = tessiv::test::testDir() + "/list.xml";
    ASSERT_TRUE(tessiv::test::writeWholeFile(path, "<Bank id=\"1\">"
        "<Program name=\"B\" category=\"" + category + "\"><Element path=\"b.sfz\"/></Program>"
        "<Program name=\"A\" version=\"1\"><Element path=\"a.sfz\"/></Program>"
        "<Program name=\"" + longName + "\"><Element path=\"c.sfz\"/></Program>"
        "<Program name=\"A\" version=\"2\"><Element path=\"a2.sfz\"/></Program></Bank>"));
    Bank bank;
    std::string error;
    ASSERT_TRUE(bank.open(path, error)) << error;

    tessiv::test::LogCapture log;
    // The counter is shared by all banks and may already hold bytes from other tests, so only its
    // growth is checked: four programs at 580 bytes each.
    const uint64_t before = Bank::exportedBytes();
    const ProgramListExport* list = bank.getProgramListExport();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(Bank::exportedBytes() - before, 4u * 580u);
    EXPECT_EQ(log.count("total exportUsedMem for banks is now:"), 1);

    // The header as hosts read it, from raw bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(list);
    int32_t version = 0;
    int32_t count = 0;
    const ProgramListRecord* records = nullptr;
    // Fixed offsets are used instead of the struct's members, so a moved field fails here even
    // though the code would still compile.
    std::memcpy(&version, bytes + 0, 4);
    std::memcpy(&count, bytes + 4, 4);
    std::memcpy(&records, bytes + 8, sizeof(records));
    EXPECT_EQ(version, 1);
    ASSERT_EQ(count, 4);

    // By name, equal names in reading order.
    const char* names[] = {"A", "A", "B", nullptr};
    for (int i = 0; i < count; ++i) {
        // This is 1 even for the program with version="2", so it is not the program's own version
        // attribute.
        EXPECT_EQ(records[i].version, 1);
        if (names[i]) {
            EXPECT_STREQ(records[i].name, names[i]);
        }
    }
    const ProgramListRecord& b = records[2];
    EXPECT_EQ(std::string(b.category), category.substr(0, 63));
    EXPECT_EQ(b.category[63], '\0');
    EXPECT_EQ(std::string(records[3].name), longName.substr(0, 511));
    EXPECT_EQ(std::string(records[0].category), "");
    for (std::size_t i = 1; i < sizeof(records[0].category); ++i)
        EXPECT_EQ(records[0].category[i], '\0');

    // Built once: later calls return the same list, also after programs were added.
    bank.programs.emplace("Z", bank.programs.begin()->second);
    // The bank now has five programs, but the list keeps its address and its count of four.
    EXPECT_EQ(bank.getProgramListExport(), list);
    EXPECT_EQ(list->count, 4);
    EXPECT_EQ(Bank::exportedBytes() - before, 4u * 580u);
}

TEST(ProgramList, FirstCallsFromSeveralThreadsBuildOneList)
{
    Bank bank;
    std::string error;
    ASSERT_TRUE(bank.open(tessiv::test::fixturePath("banks/basic.xml"), error));
    const uint64_t before = Bank::exportedBytes();
    // Each thread writes to a slot of its own, so the results need no lock. The joins below must
    // come before the slots are read.
    const ProgramListExport* seen[4] = {};
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&bank, &slot] { slot = bank.getProgramListExport(); });
    for (auto& t : threads)
        t.join();
    for (const auto* list : seen)
        EXPECT_EQ(list, seen[0]);
    // The bank has three programs. A second build in another thread would add its bytes too and
    // show up here.
    EXPECT_EQ(Bank::exportedBytes() - before, 3u * 580u);
}

TEST(ProgramRecords, CopyOutlivesItsSource)
{
    // Declared outside the block so that it is still there after the bank is gone.
    ProgramInternal copy;
    {
        auto bank = std::make_unique<Bank>();
        std::string error;
        ASSERT_TRUE(bank->open(tessiv::test::fixturePath("banks/basic.xml"), error));
        const ProgramInternal& source = bank->programs.find("Piano")->second;
        copy = source;
        ProgramInternal constructed(source);
        EXPECT_EQ(constructed.elements.size(), source.elements.size());
        bank.reset(); // the source and its bank go away
    }
    ASSERT_EQ(copy.elements.size(), 3u);
    EXPECT_EQ(copy.elements.at(1).vendorSpecific, "/opt/x/a.wav $own");
    EXPECT_EQ(copy.elements.at(1).defines.at("$own"), "/element/only");
    ASSERT_EQ(copy.links.size(), 2u);
    EXPECT_EQ(copy.links[1].sourcePin, "a0");
    // The texts are read after the bank was destroyed, so they must not point into its memory.
    const ParameterInfo list = copy.paramInfos.at(6);
    EXPECT_STREQ(list.name, "Mode");
    EXPECT_STREQ(list.valueList, "Off|Half|Full");
    ASSERT_TRUE(copy.bankFolder.has_value());
    EXPECT_EQ(*copy.bankFolder, tessiv::test::fixturePath("banks"));
    EXPECT_EQ(copy.guiTargets.at("extra"), "gui/extra.xml");
}

TEST(ProgramRecords, MoveKeepsTheSourceIdentity)
{
    // Moving takes the graph and tables; the identity part is copied.
    ProgramInternal source = programWithPaths();
    source.name = "Moved";
    source.defines["$d"] = "v";
    // The source is read again after the move on purpose: its name and defines have to keep their
    // values.
    ProgramInternal target(std::move(source));
    EXPECT_EQ(target.elements.size(), 4u);
    EXPECT_EQ(target.name, "Moved");
    EXPECT_EQ(source.name, "Moved");
    EXPECT_EQ(source.defines.at("$d"), "v");
}

} // namespace
