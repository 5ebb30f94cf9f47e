#include "EventScript.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Bytes {
    const char* line;
    uint8_t status, data1, data2;
};

TEST(EventScript, ChannelMessagesBecomeRawBytes)
{
    const Bytes cases[] = {
        {"0 on 60 100", 0x90, 60, 100},
        {"0 off 60 0 3", 0x82, 60, 0},
        {"0 cc 64 127 16", 0xBF, 64, 127},
        {"0 bend 8192", 0xE0, 0x00, 0x40},
        {"0 bend 16383 3", 0xE2, 0x7F, 0x7F},
        {"0 bend 0", 0xE0, 0, 0},
        {"0 bend 129", 0xE0, 1, 1},
        {"0 prog 5", 0xC0, 5, 0},
        {"0 prog 127 10", 0xC9, 127, 0},
        {"0 poly 60 40", 0xA0, 60, 40},
        {"0 poly 127 0 16", 0xAF, 127, 0},
    };
    for (const Bytes& c : cases) {
        std::vector<ScriptEvent> events;
        std::string error;
        ASSERT_TRUE(parseEventScript(c.line, 48000.0, events, error)) << c.line << ": " << error;
        ASSERT_EQ(events.size(), 1u) << c.line;
        EXPECT_EQ(events[0].status, c.status) << c.line;
        EXPECT_EQ(events[0].data1, c.data1) << c.line;
        EXPECT_EQ(events[0].data2, c.data2) << c.line;
    }
}

TEST(EventScript, OutOfRangeBendAndProgramAreRefusedWithTheLine)
{
    for (const char* line : {"0 bend 16384", "0 bend -1", "0 bend 8192 17", "0 bend", "0 prog 128", "0 prog 1 0",
                             "0 prog 1.5", "0 bend 100 1 2", "0 poly 60", "0 poly 128 1"}) {
        std::vector<ScriptEvent> events;
        std::string error;
        EXPECT_FALSE(parseEventScript(std::string("0 on 60 1\n") + line, 48000.0, events, error)) << line;
        EXPECT_NE(error.find("line 2"), std::string::npos) << line << ": " << error;
    }
}

TEST(EventScript, EventsKeepScriptOrderWithinAFrame)
{
    std::vector<ScriptEvent> events;
    std::string error;
    ASSERT_TRUE(parseEventScript("0.5s bend 100\n10 prog 2\n0.5s on 60 1\n", 48000.0, events, error)) << error;
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].frame, 10);
    EXPECT_EQ(events[1].frame, 24000);
    EXPECT_EQ(events[1].status, 0xE0);
    EXPECT_EQ(events[2].status, 0x90);
}

} // namespace
