// The shell under a real X server (one xvfb-run for the whole program): the main
// window with the fake engine's editor embedded and served by the run loop, the
// Preferences dialog, the About box and the message shown without a dialog program,
// built and driven without running them.
#include <gtest/gtest.h>

#include "../ScriptedHost.h"
#include "FakeCastine.h"

#include <AppWindow.h>
#include <Application.h>
#include <Messages.h>
#include <MyApplication.h>
#include <PreferencesDialog.h>
#include <RunLoop.h>
#include <SMPLModule.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Dialogs.h>

#include <gdk/gdkx.h>
#include <gtkmm/main.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

namespace tessiv {
namespace {

using test::ScriptedHost;

// Pumps the default GLib main context by hand and checks the shell from three sides: window
// geometry asked of the X server, the lines the fake engine logs, and the requests the scripted
// host records. Timers, descriptor watches and X events are dispatched while spin or spinUntil
// runs, so a test acts, pumps until the effect shows, then compares; toggles and dialog responses
// are checked straight after the call. The application, the editor host, the dialog program paths
// and the message queue outlive a single test, so tests that fill or replace them clean up for the
// next one.
void spin(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // FALSE keeps the call from blocking, so everything already due is dispatched before the
        // short sleep. The clock is read between drains, which makes ms a lower bound and not an
        // exact time.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        g_usleep(2000);
    }
}

// Spins until `done` holds, for up to `seconds`: X and the loop's timers answer late
// on a loaded machine. False when the time ran out.
bool spinUntil(const std::function<bool()>& done, int seconds = 30)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop at all. The callers that drop the result rely on the EXPECT lines after
    // them to report a timeout.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        spin(2);
    }
    return true;
}

std::string hex(uint64_t id)
{
    // Room enough for the longest id: "0x", sixteen digits and the closing zero make 19
    // characters. The digits are upper case because the text is searched for in the fake's log, as
    // in 0x3A00007.
    char text[32];
    std::snprintf(text, sizeof text, "0x%llX", (unsigned long long)id);
    return text;
}

// x and y are relative to the parent window, as XGetGeometry reports them, so for an embedded
// child they give its place inside the shell's window.
struct Geometry {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
};

Geometry geometryOf(Window window)
{
    Display* display = gdk_x11_get_default_xdisplay();
    Window root = 0;
    Geometry g;
    unsigned border = 0, depth = 0;
    XGetGeometry(display, window, &root, &g.x, &g.y, &g.width, &g.height, &border, &depth);
    return g;
}

// Returns the direct children from the bottom of the stacking order to the top, as XQueryTree
// lists them. A failed query gives an empty vector, so callers check the size before indexing.
std::vector<Window> childrenOf(Window window)
{
    Display* display = gdk_x11_get_default_xdisplay();
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0) {
        out.assign(children, children + count);
        // Xlib allocated the list, so it is released here once the ids have been copied out.
        XFree(children);
    }
    return out;
}

class GtkShell : public ::testing::Test {
protected:
    // Runs once for GtkShell and again for Preferences, which inherits it. The function-local
    // static keeps a single Gtk::Main for the whole program, while each suite gets a newly
    // registered application with its menus.
    static void SetUpTestSuite()
    {
        static Gtk::Main main; // GTK on the display xvfb-run gives
        gtkApplication() = Gtk::Application::create("com.tessiv.test.shell", Gio::APPLICATION_NON_UNIQUE);
        // Registering by hand does the start-up that run() would do, without entering run(), so
        // the main context stays under the control of spin.
        gtkApplication()->register_application();
        buildMenuBar();
        Application::instance().installStandardMenus();
    }
};

// Lines of the fake's log without the descriptor and timer traffic.
std::vector<std::string> calls(FakeCastine& fake)
{
    std::vector<std::string> out;
    // rfind with position 0 can match nowhere but at the start of the line, which makes it a
    // prefix test. The blank after the number keeps a longer number such as 430 from being dropped
    // too.
    for (const std::string& line : fake.lines())
        if (line.rfind("43 ", 0) != 0 && line.rfind("44 ", 0) != 0)
            out.push_back(line);
    return out;
}

// Narrows twice: the fake picks the lines for prefix, then contains is looked for anywhere in
// each, so a call can ask for the ticks of one timer among all "44 " lines.
int count(FakeCastine& fake, const std::string& prefix, const std::string& contains)
{
    int n = 0;
    for (const std::string& line : fake.lines(prefix))
        if (line.find(contains) != std::string::npos)
            ++n;
    return n;
}

TEST_F(GtkShell, EditorIsEmbeddedAndServedByTheRunLoop)
{
    const std::string product = test::testDir() + "/product";
    FakeCastine::stage("quorvella Daskell", product);
    FakeCastine fake;
    ScriptedHost host; // answers the module's request for the command line
    ShellEditorHost editorHost;
    // Has to be set before showUI, and is taken back at the end of the test, because editorHost is
    // a local that the global pointer must not outlive.
    setEditorHost(&editorHost);
    Instance instance;
    instance.init();
    auto module = std::make_unique<SMPLModule>();
    ASSERT_TRUE(module->init(&instance, instance.getDSPInfo()));
    // Drops what module start-up logged, so that order[0] below is the first call made for the
    // editor.
    fake.clearLog();
    test::LogCapture log;

    // showUI answers false here although the editor does come up: its embedding is seen in the log
    // once polling has started and the loop has run.
    EXPECT_FALSE(module->showUI(nullptr));
    Application::instance().startPoll();
    spinUntil([&] { return !fake.lines("xembed embedder=").empty(); });

    ASSERT_EQ(Application::instance().windows().size(), 1u);
    AppWindow* window = Application::instance().windows().front();
    const uint64_t xid = window->getXid();
    ASSERT_NE(xid, 0u);
    // Size and children reach the server separately, so both are waited for. 505 is the editor's
    // 480 plus the 25 pixels above it, the same 25 checked as the editor's y.
    spinUntil([&] { return geometryOf(Window(xid)).height == 505u && childrenOf(Window(xid)).size() >= 2; });
    Geometry g = geometryOf(Window(xid));
    EXPECT_EQ(g.width, 640u);
    EXPECT_EQ(g.height, 505u);
    const std::vector<Window> children = childrenOf(Window(xid));
    ASSERT_GE(children.size(), 2u);
    // Index 1 is the second window from the bottom of the stacking order; the ASSERT on the size
    // above protects this access.
    const Geometry editor = geometryOf(children[1]);
    EXPECT_EQ(editor.width, 640u);
    EXPECT_EQ(editor.height, 480u);
    EXPECT_EQ(editor.x, 0);
    EXPECT_EQ(editor.y, 25);

    const std::vector<std::string> order = calls(fake);
    ASSERT_GE(order.size(), 7u) << fake.log();
    // The text from " engine=" on is cut off, so the comparison covers the path and not the engine
    // value that follows it.
    EXPECT_EQ(order[0].substr(0, order[0].find(" engine=")), "23 path=" + product + "/Product.xml");
    EXPECT_EQ(order[1].substr(0, 3), "27 ");
    EXPECT_EQ(order[2], "32 mask=0x88") << "the view's requests and the engine's messages";
    EXPECT_EQ(order[3].substr(0, 3), "25 ");
    EXPECT_NE(order[3].find("window=" + hex(xid) + " extra1=0 extra2=0"), std::string::npos) << order[3];
    EXPECT_EQ(order[4].substr(0, 3), "21 ");
    EXPECT_EQ(order[5].substr(0, 3), "27 ");
    // Exactly one embedding message is expected, and it must name the shell's window as the
    // embedder.
    EXPECT_EQ(fake.lines("xembed embedder=" + hex(xid) + " version=1").size(), 1u) << fake.log();

    // The editor asks for another size.
    fake.raise(nullptr, 0x2006, nullptr, nullptr, 800, 600, 0, 0.0f);
    // The requested 600 plus the 25 above the editor gives 625. The height is what the wait
    // watches; the width is compared afterwards.
    spinUntil([&] { return geometryOf(Window(xid)).height == 625u; });
    g = geometryOf(Window(xid));
    EXPECT_EQ(g.width, 800u);
    EXPECT_EQ(g.height, 625u);

    // Both timers tick; removing 2000 stops only that one.
    spinUntil([&] { return count(fake, "44 ", "timer=1998") >= 3 && count(fake, "44 ", "timer=2000") >= 1; });
    EXPECT_GE(count(fake, "44 ", "timer=1998"), 3);
    EXPECT_GE(count(fake, "44 ", "timer=2000"), 1);
    fake.raise(nullptr, 0x200F, nullptr, nullptr, 2000, 0, 0, 0.0f);
    // Cleared after the removal, so ticks from before it do not count. Three more ticks of 1998
    // then prove that the loop went on running while 2000 stayed silent.
    fake.clearLog();
    spinUntil([&] { return count(fake, "44 ", "timer=1998") >= 3; });
    EXPECT_EQ(count(fake, "44 ", "timer=2000"), 0);
    EXPECT_GE(count(fake, "44 ", "timer=1998"), 3);

    // A poke of the pipe reaches the editor as 43 with its descriptor.
    const int fd = Application::instance().pollFd();
    ASSERT_GE(fd, 0);
    fake.clearLog();
    ASSERT_TRUE(fake.pokeView());
    // The descriptor number is part of the match, so the call must carry the very descriptor that
    // pollFd returned.
    spinUntil([&] { return count(fake, "43 ", "fd=" + std::to_string(fd)) >= 1; });
    EXPECT_GE(count(fake, "43 ", "fd=" + std::to_string(fd)), 1);

    // A hung-up pipe is reported at most once more, with a warning; timers go on.
    ASSERT_TRUE(fake.closeViewPipe());
    // The loop does not run between closing the pipe and this line, so a report of the hang-up
    // cannot be lost by clearing the log.
    fake.clearLog();
    spinUntil([&] { return log.count("W:") >= 1 && count(fake, "44 ", "timer=1998") >= 3; });
    EXPECT_LE(count(fake, "43 ", "fd=" + std::to_string(fd)), 1);
    // The capture began before the editor opened, so this also says that nothing earlier in the
    // test logged a warning.
    EXPECT_EQ(log.count("W:"), 1) << log.text();
    EXPECT_GE(count(fake, "44 ", "timer=1998"), 3);

    // The module goes while the loop still runs: nothing of it stays registered.
    fake.clearLog();
    // Destroying the module must itself make the closing calls 22, 24 and 10 in that order: the
    // log is read straight afterwards, with no turn of the loop in between.
    module.reset();
    const std::vector<std::string> last = calls(fake);
    ASSERT_GE(last.size(), 3u);
    EXPECT_EQ(last[last.size() - 3].substr(0, 3), "22 ");
    EXPECT_EQ(last[last.size() - 2].substr(0, 3), "24 ");
    EXPECT_EQ(last.back().substr(0, 3), "10 ");
    EXPECT_EQ(fake.lines("34").size(), 1u) << "the callback is removed";
    EXPECT_EQ(GLibRunLoop::instance().timerCount(), 0u);
    EXPECT_EQ(GLibRunLoop::instance().watchCount(), 0u);
    // Gives the loop time with the module gone; a source left behind would be dispatched here into
    // destroyed objects.
    spin(100);
    setEditorHost(nullptr);
    // Walks a copy, because destroying a window takes it out of the list that windows() returns.
    for (AppWindow* w : std::list<AppWindow*>(Application::instance().windows()))
        Application::instance().destroyWindow(w);
}

TEST_F(GtkShell, WindowSizesAndNotifications)
{
    struct Listener : WindowListenerAdapter {
        int resized = 0, moved = 0, closed = 0;
        void windowResized(AppWindow*, int, int) override { ++resized; }
        void windowMoved(AppWindow*, int, int) override { ++moved; }
        void windowClosed(AppWindow* w) override
        {
            ++closed;
            // The window is destroyed from inside its own close notification, so the test must not
            // touch the pointer once close() has returned.
            Application::instance().destroyWindow(w);
        }
    } listener;
    AppWindow* window = Application::instance().createWindow(50, 50, 300, 200, &listener);
    window->show();
    spin(200);
    window->setContentSize(0, 600);
    EXPECT_TRUE(window->resizePending()) << "a size below 1 changes nothing but stays pending";
    window->setContentSize(800, 600);
    // Both the server's geometry and the listener must catch up, and they do so at different
    // moments. The refused 0 by 600 leaves no trace in the final 800 by 625.
    spinUntil([&] { return geometryOf(Window(window->getXid())).height == 625u && listener.resized >= 1; });
    const Geometry g = geometryOf(Window(window->getXid()));
    EXPECT_EQ(g.width, 800u);
    EXPECT_EQ(g.height, 625u);
    EXPECT_GE(listener.resized, 1);
    window->close();
    // Checked with no spin in between: close() reaches the listener before it returns, and the
    // listener's destroyWindow has already emptied the list.
    EXPECT_EQ(listener.closed, 1);
    EXPECT_TRUE(Application::instance().windows().empty());
}

TEST_F(GtkShell, WindowKeepsTheSizeOfItsContent)
{
    // No window manager holds the hints up here: a resize by another client is put back.
    WindowListenerAdapter listener;
    AppWindow* window = Application::instance().createWindow(50, 50, 300, 200, &listener);
    window->show();
    const Window xid = Window(window->getXid());
    ASSERT_TRUE(spinUntil([&] { return geometryOf(xid).height == 225u; }));
    EXPECT_FALSE(window->gtkWindow().get_resizable());
    // One size is larger than the window in both directions and one is smaller, so growing and
    // shrinking are both put back to 300 by 225.
    for (const auto& [width, height] : {std::pair{700u, 500u}, std::pair{120u, 90u}}) {
        Display* display = gdk_x11_get_default_xdisplay();
        XResizeWindow(display, xid, width, height);
        // Makes the server carry out the resize before the next line asks for the geometry. False
        // leaves the queued events in place, as GTK must still see them to react.
        XSync(display, False);
        EXPECT_EQ(geometryOf(xid).width, width) << "the server took the resize";
        EXPECT_TRUE(spinUntil([&] {
            const Geometry g = geometryOf(xid);
            return g.width == 300u && g.height == 225u;
        })) << width << "x" << height << " stayed " << geometryOf(xid).width << "x" << geometryOf(xid).height;
    }
    // The content's own size change moves the kept size with it.
    window->setContentSize(400, 300);
    EXPECT_TRUE(spinUntil([&] { return geometryOf(xid).height == 325u; }));
    // Waits past the first match, so that a late correction back to the old 300 by 225 would show
    // in the two checks below.
    spin(100);
    EXPECT_EQ(geometryOf(xid).width, 400u);
    EXPECT_EQ(geometryOf(xid).height, 325u);
    Application::instance().destroyWindow(window);
}

// The message window of the shell's file commands, when shown.
Gtk::Window* visibleMessage()
{
    // The title alone would not do, as other windows of the program may carry it, so the type and
    // the visibility are tested as well.
    for (Gtk::Window* w : Gtk::Window::list_toplevels())
        if (dynamic_cast<Gtk::MessageDialog*>(w) && w->get_visible() && w->get_title() == "quorvella Daskell")
            return w;
    return nullptr;
}

// A missing dialog gives an empty string instead of a crash, so a failed expectation shows up as a
// text mismatch.
std::string textOf(Gtk::MessageDialog* message) { return message ? message->property_text().get_value() : ""; }

TEST_F(GtkShell, MessagesWaitTheirTurnAndStayUntilClosed)
{
    ScriptedHost host;
    MyApplication app;
    test::LogCapture log;
    app.launch(); // a first launch: the first-use hint
    ASSERT_TRUE(app.sampler());
    // Declared after app, so it is destroyed first: the listener, the editor host and the queue
    // are cleared while app is still alive, also when an ASSERT leaves the test early.
    struct Reset {
        ~Reset()
        {
            setCurrentWindowListener(nullptr);
            setEditorHost(nullptr);
            setDialogProgramPaths("", "");
            // A loop, because dismissing the shown message brings up the next one waiting.
            while (shownMessage())
                dismissMessage();
        }
    } reset;
    // The start-up messages show one after the other, none closing another.
    std::vector<std::string> shown;
    // The response closes one message and the next is shown by the time it returns, so no spin is
    // needed. The bound of 10 ends the loop if a message refuses to go.
    for (int i = 0; shownMessage() != nullptr && i < 10; ++i) {
        EXPECT_TRUE(shownMessage()->get_visible());
        EXPECT_FALSE(shownMessage()->get_modal()) << "the instrument stays playable";
        shown.push_back(textOf(shownMessage()));
        shownMessage()->response(Gtk::RESPONSE_OK);
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "This is the first time you are running this application. Please go to Preferences to "
                            "set your Audio and MIDI devices.");
    EXPECT_EQ(log.count("message shown: quorvella Daskell: This is the first time"), 1);

    const std::string missing = test::testDir() + "/no-such-program";
    // Both paths name a file that does not exist, which is what makes hasDialogProgram answer
    // false below.
    setDialogProgramPaths(missing, missing);
    ASSERT_FALSE(hasDialogProgram());
    EXPECT_EQ(std::string(noDialogProgramText()),
              "Tessiv products require 'zenity' or 'kdialog' to interact with the user");
    ASSERT_EQ(visibleMessage(), nullptr);
    // The text of open() is shown at once and so no longer waits; that is why the same text from
    // saveAs() counts as new and comes third, after "second".
    app.open();
    showMessage("quorvella Daskell", "second");
    app.saveAs();
    for (const std::string& expect : {std::string(noDialogProgramText()), std::string("second"),
                                     std::string(noDialogProgramText())}) {
        Gtk::Window* window = visibleMessage();
        ASSERT_TRUE(window);
        EXPECT_EQ(window, static_cast<Gtk::Window*>(shownMessage())) << "one window at a time";
        EXPECT_EQ(textOf(shownMessage()), expect);
        // Runs the loop for a while, so a message that closed by timer or by an event would be
        // caught by the next check.
        spin(50);
        EXPECT_TRUE(window->get_visible()) << "it stays until closed";
        shownMessage()->response(Gtk::RESPONSE_OK);
    }
    EXPECT_EQ(visibleMessage(), nullptr) << "OK closes the last one";
    EXPECT_EQ(waitingMessages(), 0u);

    // A flood by the shell's own road and the modules' (every other one): the queue of
    // the editor's boxes with its bound, then one message that counts the rest; a long
    // text is cut as the editor's boxes are; a refusal alike one still waiting adds nothing.
    for (int i = 0; i < 40; ++i) {
        // Text 1 is the overlong one, and being odd it goes by tellUser; its length is compared
        // with kMostBoxText further down.
        const std::string text = i == 1 ? std::string(50000, 'x') : "flood " + std::to_string(i);
        if (i % 2 == 0)
            showMessage("quorvella Daskell", text);
        else
            tellUser("quorvella Daskell", text);
        if (i == 5)
            showMessage("quorvella Daskell", "flood 4");
    }
    // "flood 0" is on screen and does not count as waiting. Texts 1 to 32 fill the queue, 33 to 39
    // are the seven left over, and the repeated "flood 4" was dropped because its twin was still
    // waiting.
    EXPECT_EQ(waitingMessages(), 32u);
    std::vector<std::string> flood;
    for (int i = 0; shownMessage() != nullptr && i < 50; ++i) {
        flood.push_back(textOf(shownMessage()));
        shownMessage()->response(Gtk::RESPONSE_OK);
    }
    // One shown at once, 32 from the queue and the closing count make 34. That closing message was
    // not part of the 32 reported by waitingMessages.
    ASSERT_EQ(flood.size(), 34u);
    EXPECT_EQ(flood[0], "flood 0");
    EXPECT_LE(flood[1].size(), kMostBoxText);
    for (size_t i = 2; i < 33; ++i)
        EXPECT_EQ(flood[i], "flood " + std::to_string(i)) << "in turn, whatever the road";
    EXPECT_EQ(flood[33], "7 more messages came while these were shown; the log holds them.");
    // Text 39 had no window of its own, yet it is logged. The count of 2 for "flood 4" below is
    // exact because the loop stops at 39, so no "flood 40" can match it.
    EXPECT_EQ(log.count("message shown: quorvella Daskell: flood 39"), 1) << "the log has every one";
    EXPECT_EQ(log.count("message shown: quorvella Daskell: flood 4"), 2) << "the one alike, too";
    // With a program the command goes on to its dialog and shows no message.
    setDialogProgramPaths("/bin/true", "");
    ASSERT_TRUE(hasDialogProgram());
    app.open();
    EXPECT_EQ(shownMessage(), nullptr);
}

TEST_F(GtkShell, AboutBox)
{
    const auto about = makeAboutDialog();
    EXPECT_EQ(about->get_version(), "2124");
    EXPECT_EQ(about->get_program_name(), "quorvella Daskell");
    // It names no part of the editor (there is no settings tab), and its icon is the
    // program's own, drawn from the copy built in.
    const std::string comments = about->get_comments();
    EXPECT_EQ(comments.find("tab"), std::string::npos) << comments;
    const auto logo = about->get_logo();
    // An ASSERT, because the two lines after it dereference the logo.
    ASSERT_TRUE(logo);
    EXPECT_EQ(logo->get_width(), 128);
    EXPECT_EQ(logo->get_height(), 128);
}

class Preferences : public GtkShell {
protected:
    // gtest builds a new fixture for each test, so the host starts from these devices every time.
    // Messages belong to the process instead and are cleared here and in TearDown. MIDI device 4
    // is the one in use, which the dialog shows as "In B(in)" ticked.
    void SetUp() override
    {
        host.addAudio(0, 20, "pulse");
        host.addAudio(1, 99, "odd");
        host.addMidi(3, "In A(in)");
        host.addMidi(4, "In B(in)");
        host.currentAudio = 0;
        host.used = {{4, 1}};
        clearMessages();
    }
    void TearDown() override { clearMessages(); }
    static void clearMessages()
    {
        while (shownMessage())
            dismissMessage();
    }
    // Joins label and state into one string, with a star for an active item, so a whole menu is
    // compared in one expectation and a mismatch prints readably.
    static std::vector<std::string> labels(const auto& items)
    {
        std::vector<std::string> out;
        for (const auto& item : items)
            out.push_back(item->get_label() + (item->get_active() ? "*" : ""));
        return out;
    }
    ScriptedHost host;
};

TEST_F(Preferences, ItemsShowTheCurrentChoicesAndSendChanges)
{
    {
        PreferencesDialog dialog;
        EXPECT_EQ(host.playing, 0) << "audio stops while the dialog exists";
        dialog.build();
        EXPECT_EQ(labels(dialog.midiItems()), (std::vector<std::string>{"In A(in)", "In B(in)*"}));
        EXPECT_EQ(labels(dialog.audioItems()), (std::vector<std::string>{"ALSA pulse*", "something odd"}));
        EXPECT_EQ(labels(dialog.rateItems()), (std::vector<std::string>{"44100 Hz", "48000 Hz*", "96000 Hz"}));
        EXPECT_EQ(labels(dialog.bufferItems()),
                  (std::vector<std::string>{"128", "256", "512*", "1024", "2048", "4096"}));
        EXPECT_FALSE(host.wasSent(KE_ENGINE_AUDIODEVICE_SETTINGS)) << "building sends nothing";

        host.requests.clear();
        dialog.rateItems()[2]->set_active(true);
        // Choosing a radio item changes two of them, 48000 Hz off and 96000 Hz on, yet one request
        // may go out. It carries the new rate as value and the unchanged buffer size, 512, as
        // index.
        ASSERT_EQ(host.sent(KE_ENGINE_AUDIODEVICE_SETTINGS).size(), 1u);
        EXPECT_EQ(host.sent(KE_ENGINE_AUDIODEVICE_SETTINGS)[0].value, 96000);
        EXPECT_EQ(host.sent(KE_ENGINE_AUDIODEVICE_SETTINGS)[0].index, 512);

        host.requests.clear();
        // Set before the device is changed, so that refilling the rate menu for the new device
        // finds 22050 alone.
        host.rates = {22050};
        dialog.audioItems()[1]->set_active(true);
        ASSERT_FALSE(host.requests.empty());
        // The device must be set before the lists are asked for again, otherwise the menus would
        // describe the old one.
        EXPECT_EQ(host.requests.front().opcode, KE_ENGINE_AUDIODEVICE_SET);
        EXPECT_EQ(host.requests.front().value, 1);
        // GTK keeps one radio item of a group active; the current rate is not offered,
        // and nothing is sent for it.
        EXPECT_EQ(labels(dialog.rateItems()), (std::vector<std::string>{"22050 Hz*"})) << "rates refilled";
        EXPECT_FALSE(host.wasSent(KE_ENGINE_AUDIODEVICE_SETTINGS));
        EXPECT_TRUE(host.wasSent(KE_ENGINE_AUDIODEVICE_SAMPLERATE_LIST));

        host.requests.clear();
        // The item is already ticked, so it is switched off first to make the second call a real
        // change. Off is sent as index -1 and on as index 1, both with device id 4 as value.
        dialog.midiItems()[1]->set_active(false);
        dialog.midiItems()[1]->set_active(true);
        const auto enables = host.sent(KE_ENGINE_MIDIDEVICE_ENABLE);
        ASSERT_EQ(enables.size(), 2u);
        EXPECT_EQ(enables[0].value, 4);
        EXPECT_EQ(enables[0].index, -1);
        EXPECT_EQ(enables[1].index, 1);
        EXPECT_EQ(enables[1].extra, 1) << "remembered";
        // Emptied last, so the start request checked after the brace can come from nothing but the
        // dialog's destruction.
        host.requests.clear();
    }
    EXPECT_TRUE(host.wasSent(KE_ENGINE_AUDIO_START)) << "audio starts again when the dialog goes";
}

// Each choice the engine host took is told, so the settings store it even where it
// equals the fallback for a missing device; building and refused choices tell nothing.
TEST_F(Preferences, ChoicesTakenAreTold)
{
    PreferencesDialog dialog;
    std::vector<samplerapp::AudioChoice> told;
    // Set before build(), so a notification caused by filling the menus would land in told and
    // fail the next check.
    dialog.setChoiceListener([&](samplerapp::AudioChoice choice) { told.push_back(choice); });
    dialog.build();
    EXPECT_TRUE(told.empty());
    dialog.bufferItems()[0]->set_active(true);
    dialog.audioItems()[1]->set_active(true);
    // The items are fetched anew after the device change, because that choice refills the rate
    // menu and the earlier items are gone.
    dialog.rateItems()[0]->set_active(true);
    dialog.midiItems()[0]->set_active(!dialog.midiItems()[0]->get_active());
    // Gives 1, a refusal, for setting a device and for enabling a MIDI input. The two choices made
    // under it must therefore be missing from the four told below.
    host.answer = [](int32_t opcode) {
        return opcode == KE_ENGINE_AUDIODEVICE_SET || opcode == KE_ENGINE_MIDIDEVICE_ENABLE ? 1 : -1;
    };
    dialog.audioItems()[0]->set_active(true);
    dialog.midiItems()[1]->set_active(!dialog.midiItems()[1]->get_active());
    host.answer = nullptr;
    using samplerapp::AudioChoice;
    EXPECT_EQ(told, (std::vector<AudioChoice>{AudioChoice::Size, AudioChoice::Device, AudioChoice::Rate,
                                              AudioChoice::Midi}));
}

TEST_F(Preferences, CurrentValuesShowBesideTheButtons)
{
    PreferencesDialog dialog;
    dialog.build();
    using Values = std::vector<std::string>;
    // The order is MIDI inputs, audio device, sample rate, buffer size; several MIDI inputs are
    // joined by a comma and a blank, as the second comparison shows.
    EXPECT_EQ(dialog.shownValues(), (Values{"In B(in)", "ALSA pulse", "48000 Hz", "512"}));
    dialog.rateItems()[2]->set_active(true);
    dialog.bufferItems()[0]->set_active(true);
    dialog.midiItems()[0]->set_active(true);
    EXPECT_EQ(dialog.shownValues(), (Values{"In A(in), In B(in)", "ALSA pulse", "96000 Hz", "128"}));
    dialog.midiItems()[0]->set_active(false);
    dialog.midiItems()[1]->set_active(false);
    EXPECT_EQ(dialog.shownValues()[0], "None");
    // What the engine host refuses is not shown as chosen.
    host.answer = [](int32_t opcode) { return opcode == KE_ENGINE_MIDIDEVICE_ENABLE ? 1 : -1; };
    dialog.midiItems()[0]->set_active(true);
    EXPECT_EQ(dialog.shownValues()[0], "None");
    host.answer = nullptr;
    dialog.audioItems()[1]->set_active(true);
    EXPECT_EQ(dialog.shownValues()[1], "something odd");
}

TEST_F(Preferences, FailedChangesAndAFailedRestartAreShown)
{
    {
        PreferencesDialog dialog;
        dialog.build();
        host.answer = [](int32_t opcode) {
            return opcode == KE_ENGINE_MIDIDEVICE_ENABLE || opcode == KE_ENGINE_AUDIODEVICE_SETTINGS ? 1 : -1;
        };
        dialog.midiItems()[0]->set_active(true);
        dialog.rateItems()[2]->set_active(true);
        host.answer = nullptr;
        // Set after the two refused changes and before the brace, so it strikes the restart made
        // when the dialog is destroyed and becomes the third message.
        host.startFailure = 2; // the device is busy
    }
    std::vector<std::string> texts;
    while (shownMessage()) {
        EXPECT_EQ(shownMessage()->get_title(), "quorvella Daskell");
        texts.push_back(textOf(shownMessage()));
        dismissMessage();
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], "The MIDI input In A(in) could not be opened: another program may be using it, or it is gone.");
    EXPECT_EQ(texts[1], "The audio device ALSA pulse refused the sample rate of 96000 Hz.");
    EXPECT_EQ(texts[2], "The audio did not start again on ALSA pulse. The audio device is busy: another program is "
                        "using it. Close that program or choose another device in Audio/MIDI Preferences.");

    // A restart that works says nothing.
    host.startFailure = 0;
    { PreferencesDialog dialog; }
    // The dialog above was not even built: creating and destroying it is enough to stop and
    // restart the audio.
    EXPECT_EQ(shownMessage(), nullptr);
}

TEST_F(Preferences, EmptyListsGiveEmptyMenus)
{
    // The devices are taken away before the dialog exists, and the rate and size lists are refused
    // instead of being empty, so both ways to an empty menu are covered.
    host.audio.clear();
    host.midi.clear();
    host.answer = [](int32_t opcode) {
        return opcode == KE_ENGINE_AUDIODEVICE_SAMPLERATE_LIST || opcode == KE_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST ? 1
                                                                                                                : -1;
    };
    PreferencesDialog dialog;
    dialog.build();
    EXPECT_TRUE(dialog.midiItems().empty());
    EXPECT_TRUE(dialog.audioItems().empty());
    EXPECT_TRUE(dialog.rateItems().empty());
    EXPECT_TRUE(dialog.bufferItems().empty());
    // Rate and size are still shown although their menus are empty, so these texts come from the
    // current settings and not from a ticked item.
    EXPECT_EQ(dialog.shownValues(), (std::vector<std::string>{"None", "None", "48000 Hz", "512"}));
}

} // namespace
} // namespace tessiv
