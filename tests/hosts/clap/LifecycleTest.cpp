// Lifecycle against the fake engine: the opcodes each host call leads to, and the
// start-up failures that must leave a host with false answers and no crash.
#include "ClapFixture.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace clapharness;


// Takes one instance from init to destroy. The log is cleared between steps, so each comparison
// sees the opcodes of the step under test; a call that leaks an opcode into its neighbour's list
// fails there.
TEST_F(ClapTest, HostCallsBecomeEngineOpcodesInOrder)
{
    // Builds its host by hand and not through startPlugin, so that the opcodes sent by init can be
    // looked at before activation adds more.
    host = std::make_unique<TestHost>();
    ASSERT_NE(host->create(), nullptr);
    ASSERT_TRUE(plugin()->init(plugin()));
    const std::vector<std::string> init = fake->lines();
    // Guards the indexing below. More than six lines are allowed; the first six are fixed.
    ASSERT_GE(init.size(), 6u);
    EXPECT_EQ(init[0].substr(0, 2), "8 ");
    // The start of the line is compared exactly. The folder depends on where the test runs and is
    // looked for separately.
    EXPECT_EQ(init[1].rfind("9 ins=0 outs=2 kind=0xFA96 ", 0), 0u) << init[1];
    EXPECT_NE(init[1].find("folder=" + productFolder), std::string::npos) << init[1];
    EXPECT_EQ(init[2], "30/0x10003");
    EXPECT_EQ(init[3], "30/0x10007 mask=0xF0");
    EXPECT_EQ(init[4], "30/0x10000");
    // Init sets up the engine with 44100 and 1024 before the host has named its own values;
    // activate then replaces them.
    EXPECT_EQ(init[5], "11 rate=44100 block=1024");

    fake->reset();
    // The fraction is cut, not rounded: 48000.7 reaches the engine as 48000. The block size sent
    // is the host's largest, 512.
    ASSERT_TRUE(plugin()->activate(plugin(), 48000.7, 32, 512));
    EXPECT_EQ(fake->lines(),
              (std::vector<std::string>{"33 ins=0 outs=2 flags=1 rate=48000 block=512", "13 offline=0 latency=0"}));

    // On the audio thread only the restart, which waits for nothing, reaches the engine.
    fake->reset();
    bool started = false;
    host->onAudioThread([&] { started = plugin()->start_processing(plugin()); });
    EXPECT_TRUE(started);
    // The first start after activation sends nothing. A start that follows a stop sends 36, as
    // checked further down.
    EXPECT_EQ(fake->lines(), std::vector<std::string>{});

    fake->reset();
    host->onAudioThread([&] { plugin()->stop_processing(plugin()); });
    EXPECT_EQ(fake->lines(), std::vector<std::string>{});

    // A reset, stopped or processing, and a start after a stop each restart the engine.
    fake->reset();
    host->onAudioThread([&] { plugin()->reset(plugin()); });
    EXPECT_EQ(fake->lines(), std::vector<std::string>{"36"});
    fake->reset();
    host->onAudioThread([&] { started = plugin()->start_processing(plugin()); });
    ASSERT_TRUE(started);
    EXPECT_EQ(fake->lines(), std::vector<std::string>{"36"});
    fake->reset();
    host->onAudioThread([&] { plugin()->reset(plugin()); });
    EXPECT_EQ(fake->lines(), std::vector<std::string>{"36"});
    host->onAudioThread([&] { plugin()->stop_processing(plugin()); });
    // Cleared after the stop, so that the 12 below is known to come from deactivate alone.
    fake->reset();
    plugin()->deactivate(plugin());
    EXPECT_EQ(fake->lines(), std::vector<std::string>{"12"});

    fake->reset();
    ASSERT_EQ(fake->engineCount(), 1);
    host->destroy();
    // Destroying the instance sends 34, then 10, and the engine count falls to zero, so no engine
    // outlives its plugin.
    EXPECT_EQ(opcodes(*fake), (std::vector<std::string>{"34", "10"}));
    EXPECT_EQ(fake->engineCount(), 0);

    const std::string log = moduleLogText();
    for (const char* needle : {"Trying to dlopen", "queried details: ", "ProductId:", "activate()",
                               "start_processing()", "stop_processing()", "reset()", "deactivate()", "close()"})
        EXPECT_NE(log.find(needle), std::string::npos) << needle;
}

// Each case breaks the configuration or the engine file in one way. In all of them create still
// works, init and then activate answer false, and no engine comes into being.
TEST_F(ClapTest, StartUpFailuresLeaveEveryCallFalse)
{
    const std::string textFile = tessiv::test::testDir() + "/not-a-library.so";
    ASSERT_TRUE(tessiv::test::writeWholeFile(textFile, "plain text, no ELF header\n"));
    struct Case {
        const char* what;
        std::string folder;
        std::string engine;
        std::string logged; // empty: nothing may be loaded at all
    };
    const Case cases[] = {
        {"no base_dir", "", FakeCastine::path(), ""},
        {"no path", productFolder, "", "init_internal*Tessiv Engine configuration engine path is empty!*"},
        {"missing library", productFolder, tessiv::test::testDir() + "/missing.so", "The engine was not found: "},
        {"text file", productFolder, textFile, "dlopen(" + textFile + ") failed!dlerror :"},
        {"relative path", productFolder, "relative/fake_castine.so", "E:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // stage() only adds keys: start each case from empty configuration files.
        const std::string root = std::getenv("TESSIV_SYSTEM_ROOT");
        std::remove((root + "/.config").c_str());
        std::remove((root + "/Tessiv/" + kProduct + "/.config").c_str());
        FakeCastine::stage(kProduct, c.folder, c.engine);
        fake->reset();
        // The module log grows from case to case. Its length is taken here so that the search
        // below covers this case's text and cannot match a message left by an earlier one.
        const size_t logBefore = moduleLogText().size();
        TestHost h;
        const clap_plugin_t* p = h.create();
        ASSERT_NE(p, nullptr);
        EXPECT_FALSE(p->init(p));
        // A host may go on after a failed init, so activate has to cope with there being no
        // engine.
        EXPECT_FALSE(p->activate(p, 48000.0, 32, 512));
        EXPECT_EQ(fake->engineCount(), 0);
        EXPECT_TRUE(fake->lines().empty());
        const std::string added = moduleLogText().substr(logBefore);
        // An empty `logged` skips the message check: the "no base_dir" case is judged by the
        // engine count and the empty opcode list.
        if (!c.logged.empty()) {
            EXPECT_NE(added.find(c.logged), std::string::npos) << added;
        }
        // Destroyed before the violations are read, so that calls made on the way out are covered
        // too.
        h.destroy();
        EXPECT_TRUE(h.violations().empty());
    }
}

// Two plugins share the loaded module. Removing the first, while the second holds a note, must
// leave the second's engine alive and sounding.
TEST_F(ClapTest, TwoInstancesPlayAndOutliveEachOther)
{
    startPlugin();
    TestHost other;
    const clap_plugin_t* second = other.create();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->init(second));
    ASSERT_TRUE(second->activate(second, 48000.0, 32, 512));
    bool started = false;
    other.onAudioThread([&] { started = second->start_processing(second); });
    ASSERT_TRUE(started);
    EXPECT_EQ(fake->engineCount(), 2);

    // One event list serves both instances: note id 7 on key 69, so each has its own voice for the
    // same note.
    InputEvents on;
    on.add(noteEvent(CLAP_EVENT_NOTE_ON, 7, 69));
    host->process(512, &on);
    other.process(512, &on);
    // The first plugin is stopped and deactivated before its host goes away, and the engine count
    // then drops from 2 to 1.
    stopPlugin();
    host.reset();
    EXPECT_EQ(fake->engineCount(), 1);

    // Rendered after the first instance is gone, so the peak below is sound made by the survivor
    // alone.
    other.process(512);
    float peak = 0.0f;
    for (float s : other.left)
        peak = std::max(peak, std::fabs(s));
    EXPECT_GT(peak, 0.1f) << "the remaining instance still sounds";
    // Teardown keeps CLAP's order: stop on the audio thread, then deactivate, then destroy.
    other.onAudioThread([&] { second->stop_processing(second); });
    second->deactivate(second);
    other.destroy();
    EXPECT_EQ(fake->engineCount(), 0);
    EXPECT_TRUE(other.violations().empty());
}
