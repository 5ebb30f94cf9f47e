/*
 * Checks the built smoke library from outside, as a program loading it would. One test loads it,
 * calls its entry point and reads back the log it wrote; the other lists its dynamic symbols with
 * nm and accepts a single versioned name.
 */
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <regex>
#include <string>

using SmokeFn = int (*)(const char*, const char*);

TEST(SmokeDeliverable, LoadsAndLogsThroughItsOwnCoreLibrary)
{
    void* lib = dlopen(TESSIV_SMOKE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // Looking up by version fails if the symbol is exported without that version node.
    auto fn = reinterpret_cast<SmokeFn>(dlvsym(lib, "tessivSmokeLog", "TESSIV_SMOKE_1.0"));
    ASSERT_NE(fn, nullptr) << dlerror();

    const std::string path = tessiv::test::testDir() + "/smoke.log";
    EXPECT_EQ(fn(path.c_str(), "hello"), 0);
    const std::string text = tessiv::test::readWholeFile(path);
    EXPECT_TRUE(std::regex_search(text, std::regex("\nI:[0-9]+:[0-9]+:-?[0-9]+:smoke: hello\n"))) << text;
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '@') << "the log was not closed";
    dlclose(lib);
}

TEST(SmokeDeliverable, ExportsOnlyItsVersionedEntry)
{
    const std::string cmd = std::string("nm -D --defined-only --with-symbol-versions ") + TESSIV_SMOKE_PATH;
    FILE* pipe = popen(cmd.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 512> line{};
    std::vector<std::string> names;
    while (fgets(line.data(), line.size(), pipe)) {
        std::string s(line.data());
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        // The version node itself shows up as an absolute symbol.
        if (s.find(" A TESSIV_SMOKE_1.0") != std::string::npos)
            continue;
        // The name is the last field of an nm line, after the address and type letter.
        names.push_back(s.substr(s.rfind(' ') + 1));
    }
    // pclose returns the command's status, so a failed nm is not mistaken for an empty list.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    EXPECT_EQ(names[0], "tessivSmokeLog@@TESSIV_SMOKE_1.0");
}
