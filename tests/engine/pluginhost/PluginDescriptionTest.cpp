/*
 * Turns raw plug-in records into PluginDescription values and checks the rules applied on the way:
 * defaults for old records, limits on counts, and which chunk lists are read for which version.
 * The tests go through convert(), which prepares a valid minimal record and lets a lambda change
 * just the fields under test.
 */
#include "PluginDescription.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace tessiv::Vexa;

namespace {

// The fill callback runs last, so it can override the id, name and menu path set here as well as
// the prepared defaults.
PluginDescription convert(const std::function<void(PluginInfoRecord&)>& fill)
{
    auto record = std::make_unique<PluginInfoRecord>();
    preparePluginInfoRecord(*record);
    std::strcpy(record->id, "com.test.x");
    std::strcpy(record->name, "X");
    std::strcpy(record->menuPath, "A\tB");
    fill(*record);
    return PluginDescription::fromRecord(*record, "/lib/x.so");
}

// Types from 100 and count 3 mark the first list, types from 200 and count 5 the extra one, so a
// result shows where it came from. Both arrays are filled whole whatever n and t say, which keeps
// counts such as 9 and 33 from writing past the record.
void fillLists(PluginInfoRecord& r, uint32_t n, uint32_t t)
{
    r.numChunkTypes = n;
    r.numExtraChunkTypes = t;
    for (uint32_t i = 0; i < 8; ++i) {
        r.chunkTypes[i] = 100 + i;
        r.chunkCounts[i] = 3;
    }
    for (uint32_t j = 0; j < 32; ++j) {
        r.extraChunkTypes[j] = 200 + j;
        r.extraChunkCounts[j] = 5;
    }
}

} // namespace

TEST(PluginDescription, LegacyRecordWithOnlyTextsBecomesSource)
{
    tessiv::test::LogCapture log;
    const PluginDescription d = convert([](PluginInfoRecord&) {});
    EXPECT_EQ(d.id, "com.test.x");
    EXPECT_EQ(d.menuPath, "A\tB");
    // The key is the id followed directly by the menu path, with nothing in between.
    EXPECT_EQ(d.key(), "com.test.xA\tB");
    // The lambda sets no category, which is what brings the fallback and its warning; the other
    // tests set one.
    EXPECT_EQ(d.category, SOURCE_PLUGIN);
    EXPECT_EQ(d.numIOConfigs, 1u);
    EXPECT_EQ(d.ioConfigs[0].inputs, 2);
    EXPECT_EQ(d.ioConfigs[0].outputs, 2);
    EXPECT_EQ(d.sessionSize, 2048u);
    EXPECT_EQ(d.numChunkTypes, 0u);
    EXPECT_EQ(d.version, 0u);
    EXPECT_EQ(log.count("W:"), 1);
    EXPECT_EQ(log.count("/lib/x.so Legacy plugin without a category! forcing SOURCE_PLUGIN!"), 1);
}

struct ChunkCase {
    const char* name;
    uint32_t version;
    uint32_t single;
    uint32_t n;
    uint32_t t;
    uint64_t expectedCount;
    uint64_t firstCount;   // count of entry 0
    uint64_t countAtN;     // count of entry n (first extra), when present
};

// GoogleTest finds this by argument type and prints the case name in place of the raw bytes of the
// struct.
void PrintTo(const ChunkCase& c, std::ostream* os)
{
    *os << c.name;
}

class PluginDescriptionChunks : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(PluginDescriptionChunks, ReadsListsByVersion)
{
    const ChunkCase c = GetParam();
    tessiv::test::LogCapture log;
    const PluginDescription d = convert([&](PluginInfoRecord& r) {
        r.category = 0;
        r.version = c.version;
        r.singleChunkType = c.single;
        fillLists(r, c.n, c.t);
    });
    // Has to stop the test on failure, since the entries read below depend on this count.
    ASSERT_EQ(d.numChunkTypes, c.expectedCount) << c.name;
    if (c.expectedCount > 0) {
        EXPECT_EQ(d.chunkTypes[0].count, c.firstCount) << c.name;
    }
    if (c.single) {
        EXPECT_EQ(d.chunkTypes[0].type, c.single) << c.name;
    }
    // The first extra entry comes right after the first list, at index min(n, 8). With 9 + 33 that
    // is index 8, where a count of 5 shows that the ninth item of the first list was dropped.
    if (c.expectedCount > std::min<uint32_t>(c.n, 8) && !c.single) {
        EXPECT_EQ(d.chunkTypes[std::min<uint32_t>(c.n, 8)].count, c.countAtN) << c.name;
    }
    // Entries past the count must be empty, so nothing from an ignored or clamped list is left
    // behind.
    for (size_t i = d.numChunkTypes; i < d.chunkTypes.size(); ++i)
        EXPECT_EQ(d.chunkTypes[i].type, 0u) << c.name << " entry " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PluginDescriptionChunks,
    ::testing::Values(ChunkCase{"single wins over both lists", 2123, 0x77, 8, 32, 1, 1, 0},
                      ChunkCase{"no first list, no second either", 2123, 0, 0, 3, 0, 0, 0},
                      ChunkCase{"1861 counts are 1", 1861, 0, 4, 0, 4, 1, 0},
                      ChunkCase{"1862 takes counts", 1862, 0, 4, 0, 4, 3, 0},
                      ChunkCase{"2000 ignores extras", 2000, 0, 2, 5, 2, 3, 0},
                      ChunkCase{"2104 still ignores extras", 2104, 0, 2, 5, 2, 3, 0},
                      ChunkCase{"8 + 32 fill all 40", 2123, 0, 8, 32, 40, 3, 5},
                      ChunkCase{"9 + 33 are clamped", 2123, 0, 9, 33, 40, 3, 5}),
    [](const auto& info) {
        std::string s = info.param.name;
        // GoogleTest accepts only letters, digits and underscores here, so "8 + 32 fill all 40"
        // becomes "8___32_fill_all_40". Case names must still differ after this change.
        for (char& ch : s)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return s;
    });

TEST(PluginDescription, ZeroCountsDifferBetweenLists)
{
    const PluginDescription d = convert([](PluginInfoRecord& r) {
        r.category = 0;
        r.version = 2123;
        fillLists(r, 1, 1);
        r.chunkCounts[0] = 0;
        r.extraChunkCounts[0] = 0;
    });
    ASSERT_EQ(d.numChunkTypes, 2u);
    // A count of 0 in the first list is raised to 1, while the same 0 in the extra list is kept.
    EXPECT_EQ(d.chunkTypes[0].count, 1u);
    EXPECT_EQ(d.chunkTypes[1].count, 0u);
}

TEST(PluginDescription, KeepsOddCategoryAndNegativeIOAndClampsIOCount)
{
    tessiv::test::LogCapture log;
    const PluginDescription d = convert([](PluginInfoRecord& r) {
        r.category = 7;
        r.ioConfigs[0] = {-2, -2};
        r.numIOConfigs = 25;
        // Without a terminator the name has to end at the edge of its field; a size of 256 shows
        // that reading did not run on into the next one.
        std::memset(r.name, 'n', sizeof r.name); // no NUL: all 256 bytes
    });
    EXPECT_EQ(d.category, 7);
    EXPECT_EQ(d.ioConfigs[0].inputs, -2);
    // 25 is cut to 24 and logged, whereas the odd category and the negative channel numbers above
    // are kept as given.
    EXPECT_EQ(d.numIOConfigs, 24u);
    EXPECT_EQ(d.name.size(), 256u);
    EXPECT_GE(log.count("/lib/x.so numIOConfigs 25"), 1);
}
