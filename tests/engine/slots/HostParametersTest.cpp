/*
 * Checks the translation between host parameter numbers and a slot's internal indices, and the
 * descriptors and values read through it. Without a program each valid number maps to itself; a
 * load puts the program's pairs in place of that, and empty brings the identity back. A lookup
 * without a partner returns false and sets its output to 0xFFFF. The last test fills the value
 * arrays by hand to see which entries collectParameterValues picks in each mode.
 */
#include "SlotTestSupport.h"

#include <LogCapture.h>

#include <cmath>

using namespace tessiv::Vexa;
using tessiv::test::SlotCase;

namespace {

using HostParameters = SlotCase;

TEST_F(HostParameters, IdentityWithoutHostParameters)
{
    auto slot = makeSlot();
    uint16_t internal = 0;
    EXPECT_TRUE(slot->hostToInternalParameter(5, internal));
    EXPECT_EQ(internal, 5);
    // 2048 is the first number past the range. The output is overwritten, so the 5 from the call
    // before cannot be mistaken for a result.
    EXPECT_FALSE(slot->hostToInternalParameter(2048, internal));
    EXPECT_EQ(internal, 0xFFFF);
    uint16_t host = 0;
    EXPECT_TRUE(slot->internalToHostParameter(5, host));
    EXPECT_EQ(host, 5);
    EXPECT_EQ(slot->hostParameterInfo(2048), nullptr);
    EXPECT_EQ(slot->hostParameterValue(2048), 0.0f);
}

TEST_F(HostParameters, ProgramPairsMapBothWaysAndOutOfRangePairsAreSkipped)
{
    installBank();
    auto slot = makeSlot();
    // Must exist before the load, which is when the skipped pair is logged.
    tessiv::test::LogCapture log;
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    EXPECT_EQ(log.count("SlotBase::buildHostParameterMap skipped host:65535"), 1);

    uint16_t internal = 0;
    EXPECT_TRUE(slot->hostToInternalParameter(0, internal));
    EXPECT_EQ(internal, 300);
    EXPECT_FALSE(slot->hostToInternalParameter(1, internal));
    EXPECT_EQ(internal, 0xFFFF);
    EXPECT_FALSE(slot->hostToInternalParameter(65535, internal));

    uint16_t host = 0;
    EXPECT_TRUE(slot->internalToHostParameter(300, host));
    EXPECT_EQ(host, 0);
    // Once a program has published pairs, index 5 no longer maps to itself as it does in an empty
    // slot.
    EXPECT_FALSE(slot->internalToHostParameter(5, host));
    EXPECT_EQ(host, 0xFFFF);

    // Host 0 reads the descriptor and value behind index 300.
    const ParameterInfo* info = slot->hostParameterInfo(0);
    ASSERT_NE(info, nullptr);
    const char* name = info->name;
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Level");
    EXPECT_FLOAT_EQ(slot->hostParameterValue(0), 0.25f);
    EXPECT_EQ(slot->hostParameterInfo(1), nullptr);
}

TEST_F(HostParameters, DescriptorsHandedToHostsOutliveLaterLoads)
{
    installBank();
    auto slot = makeSlot();
    ASSERT_TRUE(load(*slot, "Minimal", 1009));
    const ParameterInfo* before = slot->hostParameterInfo(0);
    ASSERT_NE(before, nullptr);
    // Keeps the pointer, not a copy of the text, so the check after the load and the empty reads
    // the very same memory.
    const char* name = before->name;
    ASSERT_TRUE(load(*slot, "Second", 1009));
    slot->empty(nullptr);
    // The earlier descriptor and its name are still readable (ASan would object).
    EXPECT_STREQ(name, "Level");
    // After empty: identity, and index 300 no longer has a name.
    const ParameterInfo* now = slot->hostParameterInfo(300);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->name, nullptr);
}

TEST_F(HostParameters, CollectParameterValuesByMode)
{
    auto slot = makeSlot();
    slot->programState.defaultValues[10] = 0.5f;
    slot->programState.defaultValues[300] = 0.25f;
    slot->parameterValues[10] = 0.5f;   // at its default
    slot->parameterValues[300] = 0.75f; // differs
    // NaN compares unequal to everything, itself included.
    slot->parameterValues[5] = NAN;     // always differs
    slot->parameterValues[150] = 0.9f;  // undescribed in 142..255: skipped
    slot->parameterValues[260] = 0.1f;

    std::map<uint16_t, float> out;
    // Mode 0 picks values that differ from their default: 5, 260 and 300. Index 10 equals its
    // default, and 150 is left out although it differs.
    slot->collectParameterValues(out, 0, 0, 2048);
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(std::isnan(out.at(5)));
    EXPECT_FLOAT_EQ(out.at(300), 0.75f);
    EXPECT_FLOAT_EQ(out.at(260), 0.1f);

    out.clear();
    // Keys count from the start of the range, so 260 - 256 gives 4 and 300 - 256 gives 44. Index 5
    // lies before the start, and a last argument beyond the 2048 parameters adds no entries.
    slot->collectParameterValues(out, 0, 256, 0xFFFF);
    EXPECT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out.at(4), 0.1f);   // index 260
    EXPECT_FLOAT_EQ(out.at(44), 0.75f); // index 300

    out.clear();
    slot->collectParameterValues(out, 1, 0, 2048);
    // Mode 1 also takes values at their default, all but the 114 undescribed indices 142..255:
    // 2048 - 114 = 1934.
    EXPECT_EQ(out.size(), 2048u - (256 - 142));
    out.clear();
    slot->collectParameterValues(out, 2, 0, 2048);
    EXPECT_TRUE(out.empty());
}

} // namespace
