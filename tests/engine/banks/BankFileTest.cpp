/*
 * Reads bank and program XML from fixture files, from files written by the cases themselves and
 * from a document in memory, then checks both the records that result and the lines that were
 * logged. The BasicBank cases share one fixture, which opens banks/basic.xml anew for each case
 * and keeps two pointers into bank.programs. The plain cases build their own Bank or
 * ProgramInternal. Where log lines are counted, the LogCapture exists before the read, because the
 * counts cover what was written while it was alive. Many expected numbers depend on the fixture
 * XML, so a change there has to be matched here.
 */
#include "XmlText.h"

#include <Bank.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <gtest/gtest.h>

#include <iterator>
#include <map>

using tessiv::Vexa::Bank;
using tessiv::Vexa::ElementInternal;
using tessiv::Vexa::ProgramInternal;
using tessiv::test::fixturePath;
using tessiv::test::LogCapture;

namespace {

// gtest creates a new BasicBank for each TEST_F, so a case can't see the log lines or records of
// another.
class BasicBank : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(bank.open(fixturePath("banks/basic.xml"), error)) << error;
        auto range = bank.programs.equal_range("Piano");
        // Two entries share the name "Piano", and the second is reached with std::next, so the
        // count has to be certain before either iterator is dereferenced. A fatal failure in SetUp
        // also keeps gtest from running the case body, which is why the cases use piano and
        // pianoEffect without a null check.
        ASSERT_EQ(std::distance(range.first, range.second), 2);
        piano = &range.first->second;
        pianoEffect = &std::next(range.first)->second;
    }

    // Declared before bank, so it is destroyed after it and is still there while the bank is torn
    // down.
    LogCapture log;
    Bank bank;
    const ProgramInternal* piano = nullptr;
    const ProgramInternal* pianoEffect = nullptr;
};

TEST_F(BasicBank, RootAttributesAndChildren)
{
    EXPECT_EQ(bank.id, 1003);
    EXPECT_EQ(bank.version, 5u);
    EXPECT_EQ(bank.name, "Basic");
    EXPECT_EQ(bank.folder, fixturePath("banks"));
    EXPECT_EQ(bank.files, std::set<std::string>{fixturePath("banks/basic.xml")});
    EXPECT_TRUE(bank.pcSupport);
    EXPECT_FALSE(bank.cc7Support);
    EXPECT_FALSE(bank.cc10Support); // "yes" is not a number
    EXPECT_EQ(bank.defines.at("$data"), "/opt/x/Data");
    EXPECT_EQ(bank.properties, (tessiv::Vexa::TextMap{{"name", "Basic Bank"}}));
    EXPECT_EQ(log.count("BankBase::addProperty bad prop"), 1);
    EXPECT_EQ(log.count("Children child->Type()==1 Unknown"), 1);
    EXPECT_EQ(bank.programKinds, 3u);
}

TEST_F(BasicBank, ProgramEntries)
{
    // Programs without elements, or whose define fails, are skipped alone.
    EXPECT_EQ(bank.getProgramCount(), 3);
    EXPECT_EQ(bank.programs.count("Strange"), 1u);
    EXPECT_EQ(log.count("Bank program skipped:Empty"), 1);
    EXPECT_EQ(log.count("Bank program skipped:BadDefine"), 1);

    // Version 3 is below the bank's 5, so olderThanBank is 1. The second Piano entry has 7, which
    // gives 0 and one logged line about the higher version.
    EXPECT_EQ(piano->version, 3u);
    EXPECT_EQ(piano->olderThanBank, 1);
    EXPECT_EQ(piano->programType, 1);
    EXPECT_EQ(piano->category, "Keys");
    EXPECT_EQ(piano->modeOffset, 12);
    EXPECT_EQ(piano->exportFlag, 0);
    EXPECT_EQ(piano->bankFolder, bank.folder);
    EXPECT_EQ(piano->vendor, "Acme");

    EXPECT_EQ(pianoEffect->version, 7u);
    EXPECT_EQ(pianoEffect->olderThanBank, 0);
    EXPECT_EQ(pianoEffect->programType, 2); // "Effect" in any case
    EXPECT_EQ(pianoEffect->modeOffset, -1);
    EXPECT_EQ(pianoEffect->exportFlag, 1);
    EXPECT_EQ(log.count("progam member version(7) higher than bank version(5)"), 1);

    const ProgramInternal& strange = bank.programs.find("Strange")->second;
    EXPECT_EQ(strange.version, 5u);
    EXPECT_EQ(strange.programType, 1);
}

TEST_F(BasicBank, GuiTargets)
{
    // Bank targets first, then the "gui" attribute for bank 1003's control sets,
    // then the program's own GUI children.
    const tessiv::Vexa::TextMap expected{{"main", "gui/main.xml"},
                                         {"*LEGACY_CONTROLS", "gui/piano.xml"},
                                         {"*VEXA_CONTROLS", "gui/piano.xml"},
                                         {"extra", "gui/extra.xml"}};
    // The whole map is compared, so a target too many fails as well as one too few. The single
    // "gui" attribute fills two keys, as bank 1003 has two control-set names; pianoEffect ends up
    // with the bank's "main" alone.
    EXPECT_EQ(piano->guiTargets, expected);
    EXPECT_EQ(pianoEffect->guiTargets, (tessiv::Vexa::TextMap{{"main", "gui/main.xml"}}));
    EXPECT_EQ(log.count("ProgramInternal::addGUI error 2"), 1);
}

TEST_F(BasicBank, Elements)
{
    // The first element of an id wins; a path shorter than 2 characters is
    // dropped; a negative id sorts after every other.
    std::vector<uint64_t> keys;
    for (const auto& entry : piano->elements)
        keys.push_back(entry.first);
    // Keys are unsigned 64-bit numbers, in which -1 becomes UINT64_MAX. That is what puts a
    // negative id at the end of the ordered map.
    EXPECT_EQ(keys, (std::vector<uint64_t>{0, 1, UINT64_MAX}));
    EXPECT_EQ(piano->getFirstElement()->path, "*Input");

    const ElementInternal& sample = piano->elements.at(1);
    EXPECT_EQ(sample.path, "samples/piano.sfz");
    EXPECT_EQ(sample.ioConfig, (std::array<uint8_t, 4>{1, 2, 1, 1}));
    EXPECT_EQ(sample.paramOffset, 16);
    EXPECT_TRUE(sample.paramGate);
    EXPECT_EQ(sample.defines.at("$own"), "/element/only");
    // Only the program's defines are replaced in vendor_specific.
    EXPECT_EQ(sample.vendorSpecific, "/opt/x/a.wav $own");
    EXPECT_EQ(sample.properties.at("aout"), "2.9");

    const ElementInternal& input = piano->elements.at(0);
    EXPECT_EQ(input.ioConfig, (std::array<uint8_t, 4>{2, 2, 1, 1}));
    EXPECT_EQ(input.vendorSpecific, "");
}

TEST_F(BasicBank, LinksInFileOrder)
{
    ASSERT_EQ(piano->links.size(), 2u); // the link without destination_pin is dropped
    EXPECT_EQ(piano->links[0].source, 0u);
    EXPECT_EQ(piano->links[0].sourcePin, "m0");
    EXPECT_EQ(piano->links[0].destination, 1u);
    // 4294967295 is the value -1 takes in 32 unsigned bits. The key for a negative element id is
    // UINT64_MAX, so the two numbers are not equal and can't be compared directly.
    EXPECT_EQ(piano->links[1].destination, 4294967295u);
    EXPECT_EQ(piano->links[1].destinationPin, "a0");
}

TEST_F(BasicBank, Parameters)
{
    // Unknown unit: no description, the default stays.
    EXPECT_FLOAT_EQ(piano->paramDefaults.at(5), 0.3f);
    EXPECT_EQ(piano->paramInfos.count(5), 0u);
    EXPECT_EQ(log.count("Unknown param unit for 5 (percent)"), 1);
    // "list" without a list: the same.
    EXPECT_EQ(piano->paramInfos.count(9), 0u);
    EXPECT_FLOAT_EQ(piano->paramDefaults.at(9), 1.0f);
    EXPECT_EQ(log.count("Param list missing details"), 1);

    const ParameterInfo list = piano->paramInfos.at(6);
    // Unary plus turns the field into a plain value; one narrower than int is promoted, so gtest
    // compares and prints a number, not a character.
    EXPECT_EQ(+list.type, 3u);
    EXPECT_EQ(+list.flags, 3);
    EXPECT_FLOAT_EQ(list.minValue, 0.0f);
    // Three names in the list go with the range 0 to 2, and the default 1 falls on the middle one,
    // "Half".
    EXPECT_FLOAT_EQ(list.maxValue, 2.0f);
    EXPECT_FLOAT_EQ(list.defaultValue, 1.0f);
    EXPECT_STREQ(list.name, "Mode");
    EXPECT_STREQ(list.valueList, "Off|Half|Full");

    // Switch values win over the display values they share a field with.
    const ParameterInfo toggle = piano->paramInfos.at(7);
    EXPECT_EQ(+toggle.flags, 1);
    EXPECT_EQ(+toggle.type, 2u);
    EXPECT_FLOAT_EQ(toggle.factor, 4.0f);
    EXPECT_FLOAT_EQ(toggle.offset, 2.0f);
    // The reverse of parameters 5 and 9: this one is described but has no stored default, so an
    // entry in one map doesn't imply an entry in the other.
    EXPECT_EQ(piano->paramDefaults.count(7), 0u);

    const ParameterInfo level = piano->paramInfos.at(8);
    EXPECT_EQ(+level.type, 5u);
    EXPECT_EQ(+level.displayMode, static_cast<uint32_t>(ParameterInfo::DisplayLinear2DB));
    EXPECT_FLOAT_EQ(level.defaultValue, 0.25f); // "0,25"
    EXPECT_FLOAT_EQ(level.minValue, -1.0f);
    // Only 6, 7 and 8 are described; 5 and 9 must not have slipped in.
    EXPECT_EQ(piano->paramInfos.size(), 3u);
}

TEST_F(BasicBank, HostParametersWrap)
{
    // Keys are 16 bits wide. A run of two starting at source 65535 and destination 10 gives 65535
    // to 10 and then 0 to 11: the source wraps while the destination simply goes on.
    const std::map<uint16_t, uint16_t> expected{{0, 11}, {100, 200}, {65535, 10}};
    EXPECT_EQ(piano->hostParams, expected);
    EXPECT_EQ(log.count("Program child->Type()==1 Property"), 1);
}

TEST(HostParams, HugeRunIsLimited)
{
    LogCapture log;
    ProgramInternal program;
    ASSERT_TRUE(banktest::scanProgram(program, R"(<Program>
        <HostParams source_id="5" destination_id="7" size="4000000000"/>
        <HostParams source_id="1" destination_id="2" size="0"/></Program>)"));
    // Keys wrap at 65536, so the run covers every key once.
    ASSERT_EQ(program.hostParams.size(), 65536u);
    EXPECT_EQ(program.hostParams.at(5), 7);
    // The destination wraps in the same way: 7 + 65535 is 65542, which leaves 6 in 16 bits.
    EXPECT_EQ(program.hostParams.at(4), 6); // 5 + 65535 wraps to 4
    EXPECT_EQ(log.count("size 4000000000"), 1);
}

TEST(BankOpen, LegacyRootAndControlSets)
{
    LogCapture log;
    Bank bank;
    std::string error;
    ASSERT_TRUE(bank.open(fixturePath("banks/legacy.xml"), error)) << error;
    EXPECT_EQ(log.count("Legacy VEXA Bank found!!!"), 1);
    // Must be fatal, since the next check dereferences begin(), which is undefined for an empty
    // container.
    ASSERT_EQ(bank.programs.size(), 1u);
    EXPECT_TRUE(bank.programs.begin()->second.guiTargets.empty()); // bank 1009 has no control sets
}

TEST(BankOpen, Failures)
{
    const std::string dir = tessiv::test::testDir();
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/other.xml", "<Instrument id=\"1\"/>"));
    // Each row fails at a different stage: the first file exists but doesn't parse, the second
    // isn't on disk, and the third parses but has an Instrument root. The backslash in the third
    // path comes back as a slash in the message, so separators are converted before the error text
    // is made.
    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {fixturePath("banks/notxml.xml"), "Bank::open doc not loaded! exists:1 row:1 col:1"},
        {dir + "/missing.xml", "Cannot find instrument bank file at " + dir + "/missing.xml"},
        {dir + "\\other.xml", "Bank::open :" + dir + "/other.xml no bank element"},
    };
    for (const auto& c : cases) {
        // A new bank for each row, so the check on files shows that this very failure left no path
        // behind.
        Bank bank;
        std::string error;
        EXPECT_FALSE(bank.open(c.path, error)) << c.path;
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(bank.files.empty());
    }
}

TEST(BankOpen, SyntaxErrorPosition)
{
    const std::string path = tessiv::test::testDir() + "/bad.xml";
    // The parser reports where the wrong closing tag starts: on the second row two spaces and
    // "<A>" take columns 1 to 5, so "</B>" begins at column 6.
    ASSERT_TRUE(tessiv::test::writeWholeFile(path, "<Bank>\n  <A></B>\n</Bank>\n"));
    Bank bank;
    std::string error;
    EXPECT_FALSE(bank.open(path, error));
    EXPECT_EQ(error, "Bank::open doc not loaded! exists:1 row:2 col:6");
}

TEST(BankOpen, FailingDefineStopsTheRestButOpens)
{
    const std::string path = tessiv::test::testDir() + "/stop.xml";
    // Order in the file decides the outcome. "Before" is already stored when the define fails, and
    // "After" is never reached, yet open still returns true. A define that fails inside a program
    // costs only that program, as BadDefine shows in the ProgramEntries case.
    ASSERT_TRUE(tessiv::test::writeWholeFile(path, R"(<Bank id="2200" vendor="Acme" product="Synth">
        <Program name="Before"><Element path="a.sfz"/></Program>
        <Define name="$x" value="$nowhere"/>
        <Program name="After"><Element path="b.sfz"/></Program></Bank>)"));
    LogCapture log;
    Bank bank;
    std::string error;
    ASSERT_TRUE(bank.open(path, error)) << error;
    EXPECT_EQ(bank.programs.size(), 1u);
    EXPECT_EQ(bank.programs.count("Before"), 1u);
    EXPECT_EQ(log.count("Bank::scanChildren parse:Couldn't read define : $nowhere from preferences"), 1);
}

// A bank of thousands of elements of each fault: each kind of line comes ten times,
// and one more line per kind says how many more there were.
TEST(BankOpen, RepeatedFaultsGiveOneLineAndACount)
{
    using tessiv::test::repeated;
    const int n = 2000;
    const std::string path = tessiv::test::testDir() + "/flood.xml";
    // Most elements repeat one kind of fault 2000 times. The 101 HostParams runs ask for
    // 2147483647 keys each, about 217 billion in total, so the case finishes in reasonable time
    // only because a run is limited, as HugeRunIsLimited checks.
    ASSERT_TRUE(tessiv::test::writeWholeFile(
        path, R"(<Bank id="2300" vendor="Acme" product="Synth" version="1">)" + repeated("<Junk/>", n) +
                  repeated("<Program/>", n) + repeated("<Property/>", n) +
                  repeated(R"(<Program name="v" version="9"><Element path="a.sfz"><Odd/></Element><Odd/>)"
                           R"(<Param id="1" unit="furlong"/><Param id="2" unit="list"/><GUI/></Program>)",
                           n) +
                  R"(<Program name="h"><Element path="a.sfz"/>)" +
                  repeated(R"(<HostParams source_id="0" destination_id="0" size="2147483647"/>)", 101) +
                  "</Program></Bank>"));
    LogCapture log;
    Bank bank;
    std::string error;
    ASSERT_TRUE(bank.open(path, error)) << error;
    // The 2000 programs named "v" are all kept under the same name, and "h" makes 2001; the 2000
    // empty ones are skipped.
    EXPECT_EQ(bank.programs.size(), size_t(n) + 1);
    // Ten errors, ten warnings and at most a hundred info lines, then the count (and
    // the few lines of the open around the read).
    const std::string more = "bank file " + path + ": ";
    EXPECT_EQ(log.count(more), 1) << log.text().substr(0, 3000);
    EXPECT_LE(log.count("E:"), 10 + 1);
    EXPECT_LE(log.count("W:"), 10 + 1);
    EXPECT_LE(log.count("I:"), 100 + 5);
    for (const char* line : {"Children child->Type()==1 ", "Bank program skipped:"})
        EXPECT_GE(log.count(line), 1) << line;
    // The limits above add up to 11 + 11 + 105 = 127 lines, so 150 leaves a little room and still
    // fails if one kind of line escapes its limit.
    EXPECT_LT(log.lines().size(), 150u);
}

TEST(BankOpen, SecondFileAddsToTheSameBank)
{
    Bank bank;
    std::string error;
    ASSERT_TRUE(bank.open(fixturePath("banks/basic.xml"), error));
    // Opening a second file replaces the root attributes, here id, name and pcSupport (true after
    // basic.xml), but adds to the collections: 3 programs and 1 more make 4.
    ASSERT_TRUE(bank.open(fixturePath("banks/legacy.xml"), error));
    EXPECT_EQ(bank.files.size(), 2u);
    EXPECT_EQ(bank.id, 1009);
    EXPECT_EQ(bank.name, "Old");
    EXPECT_FALSE(bank.pcSupport);
    EXPECT_EQ(bank.getProgramCount(), 4);
    EXPECT_EQ(bank.guiTargets.count("main"), 1u); // kept from the first file
}

TEST(ProgramFile, Reads)
{
    LogCapture log;
    ProgramInternal program;
    ASSERT_TRUE(program.loadFile(fixturePath("banks/program.castineg")));
    EXPECT_EQ(program.id, 3);
    EXPECT_EQ(program.version, 2u);
    EXPECT_EQ(program.name, "Loose");
    // Attributes only a bank entry has are not read from a program file.
    EXPECT_EQ(program.category, "");
    EXPECT_EQ(program.programType, 1);
    // Empty for a loose program file, whereas a program read from a bank holds that bank's folder.
    EXPECT_FALSE(program.bankFolder.has_value());
    ASSERT_EQ(program.elements.size(), 3u);
    EXPECT_EQ(program.elements.at(1).vendorSpecific, "/s/loop.wav");
    EXPECT_EQ(program.links.size(), 2u);
    EXPECT_EQ(log.count("Bank::open after  create doc:" + fixturePath("banks/program.castineg")), 1);

    ProgramInternal legacy;
    ASSERT_TRUE(legacy.loadFile(fixturePath("banks/legacy-program.castineg")));
    EXPECT_EQ(legacy.name, "Older");
    EXPECT_EQ(legacy.elements.size(), 1u);
}

TEST(ProgramFile, UnreadableLeavesProgramEmpty)
{
    LogCapture log;
    const struct {
        std::string path;
        const char* line;
    } cases[] = {
        {fixturePath("banks/notxml.xml"), "Bank::open doc not loaded! exists:1"},
        {tessiv::test::testDir() + "/none.castineg", "Bank::open doc not loaded! exists:0"},
    };
    for (const auto& c : cases) {
        ProgramInternal program;
        // loadFile returns true here as well, so its result doesn't tell a caller whether the file
        // could be read. The empty element map and the logged line do, with exists:1 for a file
        // that is there and exists:0 for one that isn't.
        EXPECT_TRUE(program.loadFile(c.path));
        EXPECT_TRUE(program.elements.empty());
        EXPECT_EQ(log.count(c.line), 1) << c.path;
    }
}

} // namespace

namespace {

TEST(BankOpen, ElementBuiltInMemory)
{
    // The catalogue builds banks for folders of loose SFZ files this way.
    TiXmlDocument document;
    document.Parse(R"(<Bank id="5000" name="User" vendor="you" product="files" cc7_support="1">
        <Program name="one"><Element path="one.sfz"/></Program></Bank>)");
    Bank bank;
    // The root element belongs to document, which therefore has to outlive this call. With no file
    // behind the bank, the folder is passed in, its backslashes become slashes, and files stays
    // empty.
    ASSERT_TRUE(bank.openElement(document.RootElement(), "C:\\sfz\\user"));
    EXPECT_EQ(bank.folder, "C:/sfz/user");
    EXPECT_EQ(bank.id, 5000);
    EXPECT_TRUE(bank.cc7Support);
    EXPECT_TRUE(bank.files.empty());
    ASSERT_EQ(bank.programs.size(), 1u);
    EXPECT_EQ(bank.programs.begin()->second.getElementPath(0), "C:/sfz/user/one.sfz");
}

} // namespace
