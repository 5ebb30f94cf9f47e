/*
 * Checks what the system report writes to the log, either from prepared files or from the running
 * machine. The CPU and OS name tests delete the file, write the content of the case if it has any,
 * call the function with the path and compare the outcome. The memory and whole-report tests
 * depend on the real machine, so they match layout and counts instead of fixed figures.
 * logSystemInfo reports once per process, so its test has to make the first call, with the log
 * capture already open.
 */
#include "LogCapture.h"
#include "TestEnv.h"

#include <TVK/SystemReport.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

using tessiv::test::LogCapture;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {
std::vector<std::string> messagesOf(const LogCapture& log) { return log.messages(); }
} // namespace

TEST(SystemReport, CpuInfoLinesFollowTheFileLayout)
{
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
        // The lines before the closing "Active cores" line, whose number depends on the machine
        // and is checked apart.
        std::vector<std::string> expected;
    };
    // One known key is enough for the fixed order of speed, model and flags, as the second case
    // shows. A file with none of them gets its fields sorted by key, so "BogoMIPS" comes before
    // "Features" and "processor".
    const Case cases[] = {
        // Fields of the last processor listed win.
        {"x86",
         "processor\t: 0\ncpu MHz\t\t: 1000.0\nmodel name\t: Old\n\nprocessor\t: 1\ncpu MHz\t\t: 2095.5\n"
         "model name\t: Test CPU\nflags\t\t: fpu sse2\n",
         {"cpu MHz:2095.5", "model name:Test CPU", "flags:fpu sse2", "Detecting CPU speed: 2095.5 MHz"}},
        {"absent keys are empty", "cpu MHz : 800\n", {"cpu MHz:800", "model name:", "flags:", "Detecting CPU speed: 800 MHz"}},
        {"empty speed is 0", "cpu MHz :\nmodel name: M\n", {"cpu MHz:", "model name:M", "flags:", "Detecting CPU speed: 0 MHz"}},
        {"other layout", "processor : 0\nFeatures : neon\nBogoMIPS : 50.00\n",
         {"------/proc/cpuinfo is in a different format, logging fields out of order", "BogoMIPS:50.00",
          "Features:neon", "processor:0", "------", "Detecting CPU speed: 0 MHz"}},
        {"unreadable", nullptr, {"Detecting CPU speed: 0 MHz"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = testDir() + "/cpuinfo";
        // The cases share one path, so a file left by the previous case would be read in the case
        // that needs none.
        std::remove(path.c_str());
        if (c.content) {
            ASSERT_TRUE(writeWholeFile(path, c.content));
        }
        LogCapture log;
        logCPUInfo(path);
        std::vector<std::string> lines = messagesOf(log);
        // This has to stop the test on a wrong count, because back() and pop_back() below are
        // undefined on an empty list.
        ASSERT_EQ(lines.size(), c.expected.size() + 1);
        EXPECT_TRUE(std::regex_match(lines.back(), std::regex("Active cores : [0-9]+"))) << lines.back();
        lines.pop_back();
        EXPECT_EQ(lines, c.expected);
    }
}

TEST(SystemReport, OsPrettyName)
{
    struct Case {
        const char* content; // nullptr: no file
        const char* expected;
    };
    // PRETTY_NAME is used first, then VERSION if the former is empty or absent; NAME is not used.
    // Quotes go only as a pair around the whole value.
    const Case cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"\"x\n", "\"\"x"}, // not wrapped: kept as it is
        {"PRETTY_NAME=\nVERSION=\"12 (bookworm)\"\n", "12 (bookworm)"},
        {"VERSION=7\n", "7"},
        {"NAME=Other\nPRETTY_NAME=\n", "unchanged"},
        {nullptr, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        const std::string path = testDir() + "/os-release";
        std::remove(path.c_str());
        if (c.content) {
            ASSERT_TRUE(writeWholeFile(path, c.content));
        }
        // When no usable value is found, the caller's text must still be there.
        std::string name = "unchanged";
        getOSPrettyName(name, path);
        EXPECT_EQ(name, c.expected);
    }
}

TEST(SystemReport, MemoryLineHasEightLabelledFigures)
{
    LogCapture log;
    logMemoryInfo();
    const std::string text = log.text();
    // The figures vary, so the layout is matched as a whole. Only total and free physical memory
    // are captured, for the comparison that free does not exceed total.
    const std::regex layout("^I:[0-9]+:[0-9]+:-?[0-9]+:\n"
                            "Current Memory footprint:\n"
                            "([0-9]+) total Mbytes of physical memory\\.\n"
                            "([0-9]+) free  Mbytes of physical memory\\.\n\n"
                            "[0-9]+ total Mbytes of paging file\\.\n"
                            "[0-9]+ free  Mbytes of paging file\\.\n\n"
                            "[0-9]+ total Mbytes of virtual memory\\.\n"
                            "[0-9]+ free  Mbytes of virtual memory\\.\n"
                            "get_sbh_threshold:[0-9]+\n"
                            "distincs process heaps:[0-9]+\n\n$");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(text, m, layout)) << text;
    EXPECT_GT(std::stoull(m[1]), 0u);
    EXPECT_LE(std::stoull(m[2]), std::stoull(m[1]));
}

// Concurrent first calls and every later call: the report appears once.
TEST(SystemReport, RunsOncePerProcess)
{
    LogCapture log;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] { logSystemInfo(); });
    for (std::thread& t : threads)
        t.join();
    logSystemInfo();

    for (const char* once : {"System : ", "TIMER METHOD: gettimeofday()", "Detecting CPU speed: ",
                             "System: Little Endian", "Testing random numbers: ", "Math assessments passed",
                             "Initialising System Done!"})
        EXPECT_EQ(log.count(once), 1) << once;
    // Without this flag the loop would pass unnoticed if the line with the random numbers were
    // missing.
    bool sawRandom = false;
    for (const std::string& line : log.messages())
        if (line.rfind("Testing random numbers: ", 0) == 0) {
            sawRandom = true;
            // Three numbers each followed by a space, then a fourth that ends the line.
            EXPECT_TRUE(std::regex_match(line, std::regex("Testing random numbers: ([0-9.e-]+ ){3}[0-9.e-]+")))
                << line;
        }
    EXPECT_TRUE(sawRandom);
}
