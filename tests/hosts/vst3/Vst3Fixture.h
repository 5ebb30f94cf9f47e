// Fixtures of the conformance tests: the fake engine staged in the test's system
// folder, and helpers that read the fake's call log.
#pragma once

#include "Vst3TestHost.h"

#include "FakeCastine.h"
#include "ModuleLog.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include <memory>
#include <string>
#include <vector>

namespace vst3host {

inline constexpr const char* kProduct = "quorvella Daskell";

// A VST3 text of plain ASCII as a std::string.
inline std::string narrow(const Steinberg::char16* text)
{
    std::string out;
    for (; *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

// The event lines ("ev ...") that followed the n-th "42 " line of the log.
inline std::vector<std::string> processCalls(FakeCastine& fake)
{
    std::vector<std::string> out;
    for (const std::string& line : fake.lines())
        if (line.rfind("42 ", 0) == 0 || line.rfind("ev ", 0) == 0)
            out.push_back(line);
    return out;
}

inline std::vector<std::string> opcodeLines(FakeCastine& fake)
{
    std::vector<std::string> out;
    for (const std::string& line : fake.lines())
        if (line.rfind("ev ", 0) != 0)
            out.push_back(line);
    return out;
}

inline std::string moduleLogText()
{
    return tessiv::test::openFileText("_VST3_vst3_conformance.log");
}

inline bool hasLine(FakeCastine& fake, const std::string& prefix)
{
    return !fake.lines(prefix).empty();
}

class Vst3Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module().getFactory, nullptr) << "bundle not loaded: " << bundlePath();
        productFolder = tessiv::test::testDir() + "/product";
        FakeCastine::stage(kProduct, productFolder);
        fake = std::make_unique<FakeCastine>();
        fake->reset();
    }

    void TearDown() override
    {
        for (auto& instance : instances)
            instance->destroy();
        instances.clear();
        fake.reset();
    }

    // A connected pair for a host of that name (started when rate > 0).
    Instance& makeInstance(const std::string& hostName = "Test Host", bool connect = true, double rate = 48000.0)
    {
        instances.push_back(std::make_unique<Instance>());
        Instance& i = *instances.back();
        EXPECT_TRUE(i.create(hostName, connect));
        if (rate > 0.0) {
            EXPECT_TRUE(i.start(rate, 512));
        }
        return i;
    }

    std::string productFolder;
    std::unique_ptr<FakeCastine> fake;
    std::vector<std::unique_ptr<Instance>> instances;
    AudioThread audio;
};

} // namespace vst3host
