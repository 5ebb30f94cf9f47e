// Fixtures of the conformance tests: the module loaded, the fake engine staged in
// the test's system folder, and a host whose thread checks every test must pass.
#pragma once

#include "ClapTestHost.h"

#include "FakeCastine.h"
#include "ModuleLog.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace clapharness {

inline constexpr const char* kProduct = "quorvella Daskell";

// The fake's log lines starting with a prefix, with the prefix's opcode only.
inline std::vector<std::string> opcodes(FakeCastine& fake)
{
    std::vector<std::string> ops;
    for (const std::string& line : fake.lines()) {
        if (line.rfind("ev ", 0) == 0)
            continue;
        ops.push_back(line.substr(0, line.find(' ')));
    }
    return ops;
}

inline std::string moduleLogText()
{
    return tessiv::test::openFileText("_CLAP_clap_conformance.log");
}

class ClapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(module().factory, nullptr) << "module not loaded: " << modulePath();
        productFolder = tessiv::test::testDir() + "/product";
        FakeCastine::stage(kProduct, productFolder);
        fake = std::make_unique<FakeCastine>();
        fake->reset();
    }

    void TearDown() override
    {
        if (host) {
            EXPECT_TRUE(host->violations().empty()) << host->violations().front();
        }
        host.reset();
        fake.reset();
    }

    // A created and initialised plug-in (and, with activate, active and processing).
    void startPlugin(bool activate = true)
    {
        host = std::make_unique<TestHost>();
        ASSERT_NE(host->create(), nullptr);
        ASSERT_TRUE(plugin()->init(plugin()));
        if (activate) {
            ASSERT_TRUE(plugin()->activate(plugin(), 48000.0, 32, 512));
            bool started = false;
            host->onAudioThread([&] { started = plugin()->start_processing(plugin()); });
            ASSERT_TRUE(started);
        }
    }

    void stopPlugin()
    {
        host->onAudioThread([&] { plugin()->stop_processing(plugin()); });
        plugin()->deactivate(plugin());
    }

    const clap_plugin_t* plugin() const { return host->plugin(); }

    std::string productFolder;
    std::unique_ptr<FakeCastine> fake;
    std::unique_ptr<TestHost> host;
};

} // namespace clapharness
