// The editor against the fake engine's 640x480 view: creation, embedding, the
// descriptor and timers it borrows from the host, and rebuilding after destroy.
#include "ClapFixture.h"

#include <unistd.h>

using namespace clapharness;

// Starts a plugin that is initialised but not activated, since the editor needs no running audio,
// and fetches the three extension tables the tests work through. A failed assertion in SetUp keeps
// the test body from running, so the bodies use the tables without checking them.
class ClapGui : public ClapTest {
protected:
    void SetUp() override
    {
        ClapTest::SetUp();
        startPlugin(false);
        gui = host->ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
        fdSupport = host->ext<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
        timers = host->ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        ASSERT_TRUE(gui && fdSupport && timers);
        // Drops the opcodes logged during start-up, so each test sees its own.
        fake->reset();
    }

    // One pass of a host loop over the registered descriptors.
    void pollDescriptors()
    {
        // Walks a copy of the map: on_fd may lead the plugin to register or unregister a
        // descriptor, which would change host->fds under the loop.
        for (const auto& [fd, flags] : std::map<int, uint32_t>(host->fds)) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(fd, &set);
            // A zero timeout makes select a poll that returns at once, so a quiet descriptor is
            // skipped and not waited for.
            timeval none{0, 0};
            if (select(fd + 1, &set, nullptr, nullptr, &none) > 0)
                fdSupport->on_fd(plugin(), fd, CLAP_POSIX_FD_READ);
        }
    }

    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_posix_fd_support_t* fdSupport = nullptr;
    const clap_plugin_timer_support_t* timers = nullptr;
};

TEST_F(ClapGui, EmbedsTheEditorAndLendsItTheHostLoop)
{
    EXPECT_TRUE(gui->is_api_supported(plugin(), CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(gui->is_api_supported(plugin(), CLAP_WINDOW_API_WAYLAND, false));
    ASSERT_TRUE(gui->create(plugin(), CLAP_WINDOW_API_X11, false));
    // rfind with position 0 matches at the very start or not at all, so a result of 0 means
    // "begins with". This idiom recurs in these tests.
    EXPECT_EQ(fake->lines("23 ").at(0).rfind("23 path=" + productFolder + "/Product.xml", 0), 0u);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(plugin(), &w, &h));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    EXPECT_FALSE(gui->set_size(plugin(), 800, 600));
    EXPECT_FALSE(gui->can_resize(plugin()));

    fake->reset();
    clap_window_t window{CLAP_WINDOW_API_X11, {}};
    window.x11 = 0x1234;
    ASSERT_TRUE(gui->set_parent(plugin(), &window));
    const std::vector<std::string> ops = opcodes(*fake);
    // Opcode 25 carries the parent window and has to come before 21. Creation sent 23 earlier,
    // cleared by the reset above.
    ASSERT_EQ(ops, (std::vector<std::string>{"25", "21"}));
    const std::string open = fake->lines("25 ").at(0);
    EXPECT_NE(open.find("window=0x1234"), std::string::npos) << open;
    EXPECT_NE(open.find("extra2=8"), std::string::npos) << open;

    ASSERT_EQ(host->fds.size(), 1u);
    EXPECT_EQ(host->fds.begin()->second, static_cast<uint32_t>(CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR));
    ASSERT_EQ(host->timers.size(), 2u);

    fake->reset();
    pollDescriptors();
    // Registered but silent: select reports nothing, so on_fd is not called and no 43 is sent.
    // After pokeView the same pass sends exactly one.
    EXPECT_TRUE(fake->lines("43 ").empty()) << "nothing to read yet";
    ASSERT_TRUE(fake->pokeView());
    pollDescriptors();
    EXPECT_EQ(fake->lines("43 ").size(), 1u);

    fake->reset();
    // The host hands out the timer ids, so the test finds each by its period. That works because
    // the two periods, 40 and 100, differ.
    std::map<uint32_t, clap_id> hostIdByPeriod;
    for (const auto& [id, period] : host->timers)
        hostIdByPeriod[period] = id;
    timers->on_timer(plugin(), hostIdByPeriod.at(40));
    timers->on_timer(plugin(), hostIdByPeriod.at(100));
    // 999 matches no registered timer and must send no tick. The two real ids reach the engine
    // under its own numbers: period 40 as 1998, period 100 as 2000.
    timers->on_timer(plugin(), 999);
    const std::vector<std::string> ticks = fake->lines("44 ");
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_NE(ticks[0].find("timer=1998"), std::string::npos);
    EXPECT_NE(ticks[1].find("timer=2000"), std::string::npos);

    // The engine drops its slow timer: only that host timer goes.
    host->clearCalls();
    fake->raise(nullptr, 0x200F, nullptr, nullptr, 2000, 0, 0, 0.0f);
    EXPECT_EQ(host->calls(), std::vector<std::string>{"unregister_timer " + std::to_string(hostIdByPeriod.at(100))});
    EXPECT_EQ(host->timers.size(), 1u);

    fake->reset();
    // Closing sends 22, then 24, and gives back what is still registered: the descriptor and the
    // period-40 timer.
    gui->destroy(plugin());
    EXPECT_EQ(opcodes(*fake), (std::vector<std::string>{"22", "24"}));
    EXPECT_TRUE(host->fds.empty());
    EXPECT_TRUE(host->timers.empty());

    fake->reset();
    ASSERT_TRUE(gui->create(plugin(), CLAP_WINDOW_API_X11, false));
    ASSERT_TRUE(gui->set_parent(plugin(), &window));
    EXPECT_EQ(opcodes(*fake), (std::vector<std::string>{"23", "25", "21"}));
    // The rebuilt editor registers both timers again, including the one the engine dropped in the
    // first round.
    EXPECT_EQ(host->timers.size(), 2u);
    gui->destroy(plugin());
}

TEST_F(ClapGui, RefusedTimersAndDescriptorsAreNeverHandedBack)
{
    // Set before the editor exists, so the registrations made by set_parent are refused.
    // set_parent itself must still succeed.
    host->refuseLoopServices = true;
    ASSERT_TRUE(gui->create(plugin(), CLAP_WINDOW_API_X11, false));
    clap_window_t window{CLAP_WINDOW_API_X11, {}};
    window.x11 = 0x1234;
    ASSERT_TRUE(gui->set_parent(plugin(), &window));
    // One attempt each, with no retry. The descriptor flags are read (1) and error (4), so the
    // logged call is "register_fd 5".
    EXPECT_EQ(host->count("register_timer 40 refused"), 1);
    EXPECT_EQ(host->count("register_fd " + std::to_string(CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR)), 1);
    // The host's own timer 0 and descriptors must stay untouched through the close.
    fake->raise(nullptr, 0x200F, nullptr, nullptr, 1998, 0, 0, 0.0f);
    gui->destroy(plugin());
    // The shared prefix catches both unregister_timer and unregister_fd, whether from the engine
    // dropping timer 1998 or from destroy.
    for (const std::string& call : host->calls())
        EXPECT_EQ(call.rfind("unregister_", 0), std::string::npos) << call;
}

TEST_F(ClapGui, NoEditorIsRefusedOnceAndLoggedOnce)
{
    // 23 is the opcode gui->create sends, so scripting its result makes creation fail while the
    // engine itself keeps running.
    fake->setResult(23, -1, 2);
    EXPECT_FALSE(gui->create(plugin(), CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(gui->create(plugin(), CLAP_WINDOW_API_X11, false));
    // Starting from 7 shows that a failed get_size writes zeros and does not leave the caller's
    // values standing.
    uint32_t w = 7, h = 7;
    EXPECT_FALSE(gui->get_size(plugin(), &w, &h));
    EXPECT_EQ(w, 0u);
    EXPECT_EQ(h, 0u);
    clap_window_t window{CLAP_WINDOW_API_X11, {}};
    window.x11 = 0x1234;
    EXPECT_FALSE(gui->set_parent(plugin(), &window));
    // Without an editor, set_parent has to stop before the engine: no 25 is sent.
    EXPECT_TRUE(fake->lines("25 ").empty());

    // Processing goes on without an editor.
    ASSERT_TRUE(plugin()->activate(plugin(), 48000.0, 32, 512));
    bool started = false;
    // CLAP calls start_processing on the audio thread, so the answer comes back through a captured
    // flag.
    host->onAudioThread([&] { started = plugin()->start_processing(plugin()); });
    EXPECT_TRUE(started);
    EXPECT_EQ(host->process(64), CLAP_PROCESS_CONTINUE);
    stopPlugin();
}

TEST_F(ClapGui, ResizeRequestsReachTheHost)
{
    // The width and height raised with 0x2006 pass to the host unchanged, in that order.
    fake->raise(nullptr, 0x2006, nullptr, nullptr, 700, 500, 0, 0.0f);
    EXPECT_EQ(host->count("request_resize 700 500"), 1);
    EXPECT_EQ(fake->raise(nullptr, 0x200A, nullptr, nullptr, 0, 0, 0, 0.0f), 1);
}
