/*
 * Exercises the path a section body takes from raw text to regions: cleaning splits it into
 * opcodes with canonical names, the sample pre-pass turns sample values into full paths, and
 * parsing stores them in regions. Results go into objects the caller owns, a file record, a log
 * string and the sections themselves, so each test builds fresh ones. Cleaning has to run before
 * files are collected, because collection reads the opcode map that cleaning fills. The last tests
 * check what region copies share, and that equal label text is pooled.
 */
#include "RegionBodies.h"
#include "SFZCleaning.h"
#include "SFZRegionOpcodes.h"

#include <gtest/gtest.h>

#include <TVK/Log.h>

#include <sstream>

using namespace tessiv::Vexa;
using tessiv::test::parseBodies;

namespace {

// Wraps one body in a single region section, which is why logged failures read Section#0. The log
// and file belong to the caller, so messages and file-wide results can be checked after the
// sections are returned.
std::vector<SFZSection> clean(const std::string& body, std::string& log, SFZFile& file)
{
    std::vector<SFZSection> sections(1);
    sections[0].header = "region";
    sections[0].body = body;
    cleanSectionOpcodes(file, sections, log);
    return sections;
}

// "name=value" of every entry in map order.
std::vector<std::string> entries(const SFZSection& section)
{
    std::vector<std::string> out;
    for (const auto& [name, entry] : section.opcodes)
        out.push_back(name + "=" + entry.value);
    return out;
}

// The body mixes spaces around the equals sign, upper case, a repeated name and a value containing
// spaces. Both lokey entries survive in the order written, 61 before 60, so the map does not merge
// duplicates.
TEST(OpcodeCleaning, FilesCanonicalNamesInNameOrder)
{
    SFZFile file;
    std::string log;
    const auto sections = clean("LoKey = 61 lokey=60 hikey=62 sample=My Piano C4.wav amp_velcurve_064=0.5", log, file);
    EXPECT_EQ(entries(sections[0]), (std::vector<std::string>{"amp_velcurve_&=0.5", "hikey=62", "lokey=61",
                                                              "lokey=60", "sample=My Piano C4.wav"}));
    // The number taken out of the name is read as decimal despite its leading zero: 064 gives 64,
    // not octal 52. It counts as a plain index, so cc stays 0.
    const OpcodeIndices& curve = sections[0].opcodes.find("amp_velcurve_&")->second.indices;
    EXPECT_EQ(curve.count, 1);
    EXPECT_EQ(curve.index[0], 64);
    EXPECT_EQ(curve.cc, 0);
    EXPECT_EQ(log, "");
}

// Numbers become & and are counted, controller included: lfo2_freq_oncc14 has count 2 and cc 14.
// The highest controller accepted is 2047. On failure the name keeps its original text, as with
// 2048, a fourth number, or digits too long for 32 bits.
TEST(OpcodeCleaning, NormalisesNumbersAndControllers)
{
    struct Case {
        const char* name;
        bool ok;
        const char* canonical;
        int count;
        uint16_t cc;
    };
    const Case cases[] = {
        {"lfo2_freq_oncc14", true, "lfo&_freq_oncc&", 2, 14},
        {"eq1_freq2_oncc3", true, "eq&_freq&_oncc&", 3, 3},
        {"on_locc2047", true, "on_locc&", 1, 2047},
        {"on_locc2048", false, "on_locc2048", 1, 0},
        {"a1_b2_c3_d4", false, "a1_b2_c3_d4", 4, 3},
        {"cutoff_cc99999999999", false, "cutoff_cc99999999999", 0, 0},
        {"lokey", true, "lokey", 0, 0},
    };
    for (const Case& c : cases) {
        OpcodeIndices indices;
        // The name is rewritten in place, so each case works on its own mutable copy of the
        // literal.
        std::string name = c.name;
        std::set<uint16_t> controllers;
        EXPECT_EQ(normalizeOpcodeName(indices, name, controllers), c.ok) << c.name;
        EXPECT_EQ(name, c.canonical) << c.name;
        EXPECT_EQ(indices.count, c.count) << c.name;
        EXPECT_EQ(indices.cc, c.cc) << c.name;
    }
}

TEST(OpcodeCleaning, DropsFailedOpcodesAndKeepsTheRest)
{
    SFZFile file;
    std::string log;
    // Three opcodes fail: an empty value, a controller above 2047 and a name with four numbers.
    // The others are kept, so one bad opcode does not cost the section its good ones.
    const auto sections = clean("sample= lokey=60 on_locc2048=1 on_locc2047=1 a1b2c3d4=1 x=y=z", log, file);
    EXPECT_EQ(entries(sections[0]), (std::vector<std::string>{"lokey=60", "on_locc&=1", "x=y=z"}));
    // Failures are logged in body order under the name as written, not the & form.
    EXPECT_EQ(log, "Section#0: <region> cleaning opcode (sample) failed\n"
                   "Section#0: <region> cleaning opcode (on_locc2048) failed\n"
                   "Section#0: <region> cleaning opcode (a1b2c3d4) failed\n");
}

TEST(SamplePrePass, BuildsFullPathsUnderTheFileFolder)
{
    SFZFile file;
    file.sampleFolder = "/home/u/kit/";
    // Backslashes become slashes, and the default path goes between the folder and the name. An
    // absolute name skips both.
    EXPECT_EQ(makeSamplePath(file, "piano\\c4.wav", "Samples/"), "/home/u/kit/Samples/piano/c4.wav");
    EXPECT_EQ(makeSamplePath(file, "/abs/c4.wav", ""), "/abs/c4.wav");

    // The sample name contains spaces, so this shows that its value ends before lokey rather than
    // swallowing it.
    const auto parsed = parseBodies({"sample=My Piano C4.wav lokey=60"}, {}, false, "/kit/");
    EXPECT_EQ(parsed.field("lokey"), "60");
}

TEST(SamplePrePass, RewritesGeneratorsAndCollectsEachNameOnce)
{
    SFZFile file;
    file.sampleFolder = "/kit/";
    std::vector<SFZSection> sections(5);
    // The first two bodies get a generator prefix from oscillator and direction, the next two
    // repeat one generator name, and the last has no sample and so adds nothing to the set.
    const char* bodies[] = {"sample=saw.wav oscillator=on", "sample=a.wav direction=reverse",
                            "sample=*sine", "sample=*sine lokey=1", "waveguide=on"};
    for (size_t i = 0; i < sections.size(); ++i) {
        sections[i].header = "region";
        sections[i].body = bodies[i];
    }
    std::string log;
    // Must precede collectSampleFiles, which rewrites the sample values found in the cleaned
    // opcodes.
    cleanSectionOpcodes(file, sections, log);
    SourceFileSet set;
    collectSampleFiles(file, sections, set);
    EXPECT_EQ(sections[0].opcodes.find("sample")->second.value, "*oscillator|/kit/saw.wav");
    EXPECT_EQ(sections[1].opcodes.find("sample")->second.value, "*reverse|/kit/a.wav");
    std::vector<std::string> names;
    for (const auto& [name, info] : set.m_uniqueFiles)
        names.push_back(name);
    // Four sample opcodes leave three names, since *sine is stored once. The expected order is the
    // sorted order of the names.
    EXPECT_EQ(names, (std::vector<std::string>{"*oscillator|/kit/saw.wav", "*reverse|/kit/a.wav", "*sine"}));
    EXPECT_EQ(file.opcodeLevel, 1);
}

// A control section governs the regions after it until the next one, which starts again from
// defaults. The second control names no path or speed, so b.wav sits directly under /kit/ with a
// maxPitch of 8.0 instead of 2.5.
TEST(SamplePrePass, ControlSectionsSetAndResetTheDefaultPathAndHints)
{
    SFZFile file;
    file.sampleFolder = "/kit/";
    std::vector<SFZSection> sections(4);
    const char* headers[] = {"control", "region", "control", "region"};
    const char* bodies[] = {"default_path=Samples\\ hint_load_method=1 hint_max_speed=2.5", "sample=a.wav",
                            "hint_ram_based=2", "sample=b.wav"};
    for (size_t i = 0; i < sections.size(); ++i) {
        sections[i].header = headers[i];
        sections[i].body = bodies[i];
    }
    std::string log;
    cleanSectionOpcodes(file, sections, log);
    SourceFileSet set;
    collectSampleFiles(file, sections, set);
    ASSERT_EQ(set.m_uniqueFiles.size(), 2u);
    const SourceFileInfo& a = set.m_uniqueFiles.at("/kit/Samples/a.wav");
    EXPECT_EQ(a.loadMode, 1);
    EXPECT_EQ(a.maxPitch, 2.5);
    const SourceFileInfo& b = set.m_uniqueFiles.at("/kit/b.wav");
    EXPECT_EQ(b.loadMode, 2);
    EXPECT_EQ(b.maxPitch, 8.0);
    EXPECT_EQ(file.opcodeLevel, 2);
}

TEST(SamplePrePass, ShortSampleValuesAreLoggedAndLeftAlone)
{
    std::ostringstream processLog;
    tvklog::setStream(&processLog);
    const auto parsed = parseBodies({"sample=ab lokey=3"});
    // The logger was handed the address of a local stream, so it must be detached before that
    // stream is destroyed.
    tvklog::setStream(nullptr);
    EXPECT_NE(processLog.str().find("sample=ab too small right side"), std::string::npos);
    // The two-character sample value leaves the source unset, while the opcode after it still
    // applies.
    EXPECT_EQ(parsed.field("source"), "");
    EXPECT_EQ(parsed.field("lokey"), "3");
}

TEST(SamplePrePass, GeneratorsRegisterOnceAndAttach)
{
    auto parsed = parseBodies({"sample=*sine", "sample=*sine lokey=5"}, {}, true);
    ASSERT_EQ(parsed.refs.names.size(), 1u);
    // Two regions use the generator but only one reference is taken. The manager is a shared
    // instance, so this count also relies on nothing else holding *sine at the time.
    EXPECT_EQ(SourceManager::instance()->referenceCount("*sine", 0), 1);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(parsed.field("source", i), "*sine");
        EXPECT_EQ(parsed.field("loop_mode", i), "2");
        EXPECT_EQ(parsed.regions[i].region_label, parsed.regions[0].region_label);
    }
    EXPECT_EQ(parsed.file->opcodeLevel, 1);
}

TEST(RegionCopy, CopiesAreDeepAndShareOnlySourcesAndLabels)
{
    auto parsed = parseBodies({"group_label=Strings amplitude_oncc7=1 cutoff2_cc3=5"});
    const SFZRegion& templ = parsed.regions[0];
    // Taken while the template is already alive, so later differences come only from the objects
    // made below.
    const int32_t before = SFZRegion::regionCount.load();

    SFZRegion copy = templ;
    SFZFile file;
    std::string log;
    std::vector<SFZSection> s = clean("amplitude_oncc7=50 amplitude_oncc8=1 cutoff2_cc3=9", log, file);
    // Parsing into the copy overwrites controller 7 and adds controller 8. Amplitude depths are
    // percentages, so the copy gets 50 / 100 = 0.5 while the template keeps 1 / 100 = 0.01. A
    // shared map would show up in the template.
    parseRegionOpcodes(file, log, copy, s[0].opcodes);
    EXPECT_EQ(templ.amplitudeCC.at(7).depth, 0.01f);
    EXPECT_EQ(templ.amplitudeCC.count(8), 0u);
    EXPECT_EQ(templ.filter[1].cutoffCC.at(3).depth, 5.0f);
    EXPECT_EQ(copy.amplitudeCC.at(7).depth, 0.5f);
    EXPECT_EQ(copy.group_label, templ.group_label);

    // Starts as a copy with filled maps, so the assignment below has to clear old entries and the
    // label, not just add to them.
    SFZRegion assigned = templ;
    assigned = SFZRegion::defaultRegion();
    EXPECT_TRUE(assigned.amplitudeCC.empty());
    EXPECT_TRUE(assigned.filter[1].cutoffCC.empty());
    EXPECT_EQ(assigned.group_label, nullptr);
    // Two copies are alive here and the count has not moved: copying and assigning are not
    // counted, whereas the default construction below is.
    EXPECT_EQ(SFZRegion::regionCount.load(), before);

    SFZRegion fresh;
    EXPECT_EQ(SFZRegion::regionCount.load(), before + 1);
}

TEST(RegionCopy, EqualLabelsShareOnePooledText)
{
    const auto parsed = parseBodies({"region_label=Pad", "name=Pad"});
    // Labels are compared by pointer, so this checks that both regions refer to the same pooled
    // text, not merely equal text.
    EXPECT_EQ(parsed.regions[0].region_label, parsed.regions[1].region_label);
    EXPECT_EQ(parsed.file->stringPool.size(), 1u);
}

} // namespace
