// The product editor's command controls on an off-screen frame: zoom, MIDI learn,
// file dialogs through a fake dialog program and the update check against a local
// web service, with the download on the worker thread.
#include "EditorTestBed.h"

#include "BankManager.h"
#include "CAnimKnob.h"
#include "CCommandControl.h"
#include "CFrame.h"
#include "COptionMenu.h"

#include <TVK/Config.h>
#include <TVK/Dialogs.h>
#include <TVK/WorkerThread.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

using tessiv::test::EditorTestBed;

namespace {

// A control that carries a command, as command buttons and option menus do.
class CommandSwitch : public CControl, public CCommandControl {
public:
    // The default tag is the same DID as kCommands below; a test that wants another slot or part
    // sets it with setTag. Tests build the control on the stack and pass it to valueChanged
    // themselves, so it need not sit in a frame.
    CommandSwitch(const std::string& command, const std::string& data0 = {}, const std::string& data1 = {})
        : CControl(CRect(0, 0, 10, 10), nullptr, int64_t(makeDID(9, kActiveSlot, 0)))
    {
        setCommand(command);
        setData0(data0);
        setData1(data1);
    }
    void draw(CDrawContext*) override {}
};

// A path that cannot be opened gives an empty string, the same as an empty file. Tests for which
// the difference matters ask std::filesystem::exists first.
std::string readFile(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

const DID kCommands = makeDID(9, kActiveSlot, 0);

// A GUI of 300 x 200 with a knob of 40 x 40 at (10, 10) bound to parameter 5.
std::string knobGui(EditorTestBed& bed)
{
    // The strip holds ten frames one above the other, 400 / 10 = 40 high, which makes the knob 40
    // x 40 at zoom 1.
    bed.writeImage("knob.svg", 40, 400);
    return EditorTestBed::gui(R"(<Knob x="10" y="10" image="knob.svg" frames="10" param="5"/>)");
}

// The returned pointer stays with the test bed; callers use it and do not delete it. The zoom goes
// to the constructor and takes effect while the bed opens the editor, so the frame is already
// zoomed when this returns.
XMLGUIEditor* product(EditorTestBed& bed, double zoom)
{
    bed.write("gui.xml", knobGui(bed));
    return bed.openProduct("gui.xml", 1, 0, [zoom](const std::string& path, tessiv::Vexa::ControllerListener** cell) {
        return new XMLGUIEditor(path, cell, 0, zoom);
    });
}

TEST(CommandControls, ZoomRatioScalesFrameViewsAndHostSize)
{
    // width and height are the 300 x 200 description times chosen, not times constructed: 300 *
    // 1.5 = 450 and 200 * 1.5 = 300. The three cases zoom in, keep the zoom, and zoom out from 2.0
    // to 1.0.
    struct Case {
        double constructed, chosen;
        int width, height;
    };
    for (const Case c : {Case{1.0, 1.5, 450, 300}, Case{1.5, 1.5, 450, 300}, Case{2.0, 1.0, 300, 200}}) {
        SCOPED_TRACE(c.constructed);
        EditorTestBed bed;
        XMLGUIEditor* editor = product(bed, c.constructed);
        ASSERT_TRUE(editor);
        CFrame* frame = editor->getEditorFrame();
        // Built at the description's size, then zoomed by open.
        EXPECT_EQ(frame->getUnscaledRect().getWidth(), 300);
        // Exact comparison works here because 1.0, 1.5 and 2.0 have exact binary forms, also after
        // the trip through the control's float value.
        EXPECT_EQ(frame->getScaleFactor(), c.constructed);
        EXPECT_EQ(editor->width(), int(300 * c.constructed));
        // Opening may have sent commands of its own; dropping them leaves just what the zoom sends
        // for the comparison at the end of the case.
        bed.engine.commands.clear();

        CommandSwitch zoom("ui_zoomRatio");
        // The maximum is raised before the value is set, so that 1.5 lies within the control's
        // range whatever its default is.
        zoom.setMax(8);
        zoom.setValue(float(c.chosen));
        editor->valueChanged(&zoom);
        EXPECT_EQ(frame->getScaleFactor(), c.chosen);
        EXPECT_EQ(frame->getViewSize().getWidth(), c.width);
        EXPECT_EQ(frame->getViewSize().getHeight(), c.height);
        EXPECT_EQ(editor->zoomRatio(), c.chosen);
        // The knob is found by the DID of parameter 5, the number in its param attribute. The cast
        // also checks that the Knob element became a CAnimKnob.
        auto* knob = dynamic_cast<CAnimKnob*>(bed.control(makeDID(0, kActiveSlot, 5)));
        ASSERT_TRUE(knob);
        // Position and size both scale from the description: at 1.5 the knob is 60 wide and starts
        // at 15. Had the new zoom been applied on top of the old one, the case from 2.0 to 1.0
        // would fail here.
        EXPECT_EQ(knob->getViewSize().getWidth(), 40 * c.chosen);
        EXPECT_EQ(knob->getViewSize().left, 10 * c.chosen);
        // The host hears of a new size only when there is one.
        const auto sent = bed.engine.commandTexts();
        // The command names the height before the width, so going from 1.0 to 1.5 expects
        // "viewSizeChanged 300 450".
        if (c.constructed == c.chosen)
            EXPECT_TRUE(sent.empty());
        else
            EXPECT_EQ(sent, std::vector<std::string>{"viewSizeChanged " + std::to_string(c.height) + " " +
                                                     std::to_string(c.width)});
    }
}

TEST(CommandControls, ZoomLeavesHiddenExpandablePanelsOutOfTheSize)
{
    EditorTestBed bed;
    bed.write("gui.xml", R"(<GUI w="800" h="600" backgroundColor="#000000ff"></GUI>)");
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_TRUE(editor);
    CFrame* frame = editor->getEditorFrame();
    // The panel covers the lowest 100 of the frame's 600, so hiding it must leave 500. It is added
    // to the frame and also registered by name, since the expand state is saved and restored by
    // that name.
    auto* panel = new CViewContainer(CRect(0, 500, 800, 600));
    frame->addView(panel);
    editor->addExpandableView("panel", panel);
    // Hiding the panel shrinks the editor by its height; zooming keeps it out.
    editor->restoreExpandedViews({{"panel", false}});
    EXPECT_FALSE(panel->isVisible());
    EXPECT_EQ(frame->getViewSize().getHeight(), 500);
    // The zoom has to start from the shrunken height: 500 * 2 = 1000. A result of 1200 would mean
    // that the description's full 600 had been used and the hidden panel's space had come back.
    editor->onScaleFactorChanged(2.0);
    EXPECT_EQ(frame->getViewSize().getWidth(), 1600);
    EXPECT_EQ(frame->getViewSize().getHeight(), 1000);
    // The saved state must still say hidden after the zoom, as a resize that showed the panel
    // again would change what gets stored.
    std::map<std::string, bool> shown;
    editor->getExpandedViews(shown);
    EXPECT_EQ(shown, (std::map<std::string, bool>{{"panel", false}}));
    // Names without a panel are left alone.
    editor->restoreExpandedViews({{"other", true}});
    EXPECT_EQ(frame->getViewSize().getHeight(), 1000);
}

TEST(CommandControls, MidiLearnTogglesDisplayAndClickMode)
{
    EditorTestBed bed;
    XMLGUIEditor* editor = product(bed, 1.0);
    ASSERT_TRUE(editor);
    CFrame* frame = editor->getEditorFrame();
    CommandSwitch learn("ui_midilearn");
    // A toggle switches the display mode between 0 and 1 and leaves 8888 as it is. Click mode is
    // turned on before each step, so clicks tells whether the toggle kept it: it stays on just
    // when the mode becomes 1.
    struct Step {
        int32_t before, after;
        bool clicks;
    };
    for (const Step s : {Step{0, 1, true}, Step{1, 0, false}, Step{8888, 8888, false}}) {
        frame->setDisplayMode(s.before);
        frame->setLearnClickMode(true);
        editor->valueChanged(&learn);
        EXPECT_EQ(frame->getDisplayMode(), s.after) << s.before;
        EXPECT_EQ(frame->getLearnClickMode(), s.clicks) << s.before;
    }
    // A learn click selects; the next toggle clears the selection and its highlight.
    auto* knob = bed.control(makeDID(0, kActiveSlot, 5));
    // The highlight on the knob and the editor's selection are separate states. The test sets the
    // highlight by hand so that it can see the toggle clear both.
    knob->setLearnSelected(true);
    // With 0 as second argument the call selects nothing; with 1 it selects the knob.
    editor->selectLearnControl(knob, 0);
    EXPECT_EQ(editor->getLearnSelection(), nullptr);
    editor->selectLearnControl(knob, 1);
    EXPECT_EQ(editor->getLearnSelection(), knob);
    // The frame is still in mode 8888 from the last step, so the selection must be cleared even by
    // a toggle that does not change the mode.
    editor->valueChanged(&learn);
    EXPECT_EQ(editor->getLearnSelection(), nullptr);
    EXPECT_FALSE(knob->isLearnSelected());
    // Learn is handled inside the editor. If the engine got any command at all, the last one must
    // not start with "ui_"; rfind with position 0 is a prefix test.
    EXPECT_TRUE(bed.engine.commandTexts().empty() || bed.engine.commandTexts().back().rfind("ui_", 0) != 0);
}

// Records the view configurations the commands ask for.
class ConfigurationEditor : public XMLGUIEditor {
public:
    using XMLGUIEditor::XMLGUIEditor;
    // Entries are "set:configuration" in call order, so a test can compare the whole sequence at
    // once.
    std::vector<std::string> applied;

protected:
    // The base method is not called: the request is recorded and the views stay as they are.
    void applyViewConfiguration(const std::string& set, const std::string& configuration) override
    {
        applied.push_back(set + ":" + configuration);
    }
};

TEST(CommandControls, ViewConfigurationByTheMenusIdentifierElseItsTitle)
{
    EditorTestBed bed;
    // One item has a stringValue and the other has just a name, which covers both sources of the
    // configuration's identifier.
    bed.write("gui.xml", EditorTestBed::gui(R"(
<OptionMenu param="DID_COMMANDS" command="KV01ViewConfigurationSet" data0="views" x="0" y="0" w="50" h="20">
  <OptionItem name="Titled" value="0" stringValue="ident"/>
  <OptionItem name="Plain" value="1"/>
</OptionMenu>)"));
    ConfigurationEditor* editor = nullptr;
    // The factory stores the pointer in the outer variable because the test needs the derived type
    // to read applied.
    ASSERT_TRUE(bed.openProduct("gui.xml", 1, 0, [&](const std::string& path, tessiv::Vexa::ControllerListener** cell) {
        editor = new ConfigurationEditor(path, cell, 0, 1.0);
        return editor;
    }));
    CControl* menu = bed.control(kCommands);
    ASSERT_TRUE(menu);
    bed.engine.commands.clear();
    // The menu's value picks the item: 0 gives "ident" from stringValue, and 1 falls back to the
    // title "Plain".
    for (float value : {0.0f, 1.0f}) {
        menu->setValue(value);
        editor->valueChanged(menu);
    }
    // A control that is no menu applies "none".
    CommandSwitch button("KV01ViewConfigurationSet", "views");
    editor->valueChanged(&button);
    EXPECT_EQ(editor->applied, (std::vector<std::string>{"views:ident", "views:Plain", "views:none"}));
    // View configurations are the editor's own business, so nothing may reach the engine.
    EXPECT_TRUE(bed.engine.commands.empty());
}

// A product editor whose dialogs are the fake dialog program.
class ProductCommandDialogs : public ::testing::Test {
protected:
    // The environment is set before any dialog starts, since a child process gets its copy at
    // launch. The second program path names a file that does not exist, which leaves the fake
    // program as the one that can answer. A failed ASSERT in here keeps the test body from
    // running.
    void SetUp() override
    {
        log = bed.folder() + "dialog";
        ::setenv("FAKE_DIALOG_LOG", log.c_str(), 1);
        setDialogProgramPaths(TESSIV_SOURCE_DIR "/tests/fixtures/dialogs/fake-dialog", "/nonexistent/kdialog");
        editor = product(bed, 1.0);
        ASSERT_TRUE(editor);
        bed.engine.commands.clear();
    }
    // Environment variables outlive the fixture, so they are removed here; otherwise the next test
    // in the process would start with this one's answer and status.
    void TearDown() override
    {
        setDialogProgramPaths("", "");
        for (const char* name : {"FAKE_DIALOG_LOG", "FAKE_DIALOG_ANSWER", "FAKE_DIALOG_STATUS"})
            ::unsetenv(name);
    }
    // Must be called before run() or check(), as the dialog process sees the values in force when
    // it starts. A status of 0 stands for an accepted dialog, 1 for a cancelled or declined one.
    void answer(const std::string& text, int status = 0)
    {
        ::setenv("FAKE_DIALOG_ANSWER", text.c_str(), 1);
        ::setenv("FAKE_DIALOG_STATUS", std::to_string(status).c_str(), 1);
    }
    // Ticks the dialog timer until the file dialog and message box have answered.
    void waitForDialog()
    {
        CFrame* frame = editor->getEditorFrame();
        // Ends at once if no dialog is open. The limit is 6000 * 10 ms, about a minute plus the
        // ticks; running into it raises no failure here, so the assertions after the call have to
        // notice it.
        for (int i = 0; i < 6000 && !(frame->canOpenDialog("", nullptr, "", nullptr) &&
                                      frame->canOpenPopup("", "", nullptr));
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // The answer is picked up by the editor's timer on this thread. Sleeping alone would
            // not finish the dialog.
            editor->onTimer(kDialogTimer);
        }
    }
    std::string arguments() const { return readFile(log + ".args"); }
    // The old argument record is deleted first, so that empty arguments afterwards mean that no
    // dialog ran in this call, not that an earlier one is being read again.
    void run(CommandSwitch& control, DID did = kCommands)
    {
        std::filesystem::remove(log + ".args");
        control.setTag(int64_t(did));
        editor->valueChanged(&control);
        waitForDialog();
    }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    std::string log;
};

TEST_F(ProductCommandDialogs, LoadAndSaveDialogsSendTheChosenPath)
{
    // No "default_path_sfz" in the product: the dialog starts nowhere in particular.
    answer("/a/b/x.sfz\n");
    // The first data text is the file type, which becomes the filter, and the second is the
    // dialog's title.
    CommandSwitch load("load_sfz", "sfz", "Pick");
    run(load);
    std::string args = arguments();
    // The filter texts are the editor's, in its language.
    EXPECT_NE(args.find("--file-filter=SFZ File | *.sfz\n--file-filter=Any Type (*.*) | *"), std::string::npos) << args;
    EXPECT_EQ(args.find("--filename="), std::string::npos) << args;
    EXPECT_NE(args.find("--title=Pick"), std::string::npos) << args;
    // The folder keeps its trailing slash, and the newline that ends the dialog's answer does not
    // get into the path sent.
    EXPECT_EQ(editor->getLastPresetFolder(), "/a/b/");
    EXPECT_EQ(bed.engine.commandTexts(), std::vector<std::string>{"load_sfz /a/b/x.sfz 0"});

    // A save starts in the folder of the last answer.
    bed.engine.commands.clear();
    answer("/c/y.castinep\n");
    CommandSwitch save("savepreset", "castinep");
    run(save);
    args = arguments();
    EXPECT_NE(args.find("--save"), std::string::npos) << args;
    // The start folder comes from the load dialog above, although this is another command with
    // another file type. The new answer then moves the folder on to "/c/".
    EXPECT_NE(args.find("--filename=/a/b/"), std::string::npos) << args;
    EXPECT_EQ(bed.engine.commandTexts(), std::vector<std::string>{"savepreset /c/y.castinep 0"});
    EXPECT_EQ(editor->getLastPresetFolder(), "/c/");

    // Types separated by ";" give the dialog with a list of types, empty ones kept.
    bed.engine.commands.clear();
    answer("", 1);
    // "wav;" splits into "wav" and an empty type, and the empty one still yields its own filter, "
    // File | *.".
    CommandSwitch types("load_sample", "wav;");
    run(types);
    args = arguments();
    EXPECT_NE(args.find("--file-filter=WAV File | *.wav\n--file-filter= File | *.\n--file-filter=Any Type (*.*) | *"),
              std::string::npos)
        << args;
    // A cancelled dialog sends no command and leaves the last folder as the save set it.
    EXPECT_TRUE(bed.engine.commands.empty());
    EXPECT_EQ(editor->getLastPresetFolder(), "/c/");
}

TEST_F(ProductCommandDialogs, ImportAndPlainCommands)
{
    struct Case {
        const char* command;
        const char* data0;
        const char* answer;
        int status;
        std::vector<std::string> sent;
    };
    // A cancelled import still sends a command, refresh_slot. Its argument is empty, which is why
    // the expected text has two blanks before the 0. The "folder:" and "expandingView|" commands
    // send nothing.
    const std::vector<Case> cases = {
        {"import", "", "/i/voice.sbi\n", 0, {"importFILE /i/voice.sbi -1"}},
        {"import", "", "", 1, {"refresh_slot  0"}},
        {"reload_slot", "x", "", 0, {"reload_slot x 0"}},
        {"folder:other", "x", "", 0, {}},
        {"expandingView|nothing", "x", "", 0, {}},
        // Without a slot record "edit" is just another command.
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + std::string(" ") + c.answer);
        bed.engine.commands.clear();
        answer(c.answer, c.status);
        CommandSwitch control(c.command, c.data0);
        run(control);
        EXPECT_EQ(bed.engine.commandTexts(), c.sent);
        // The control's tag was made with kActiveSlot, but the commands arrive with slot 0: the
        // editor puts in the real slot before sending.
        for (const auto& sent : bed.engine.commands)
            EXPECT_EQ(sent.did, makeDID(9, 0, 0));
        // The import title is the editor's text in its language.
        if (c.command == std::string("import")) {
            EXPECT_NE(arguments().find("--title=Please select file"), std::string::npos) << arguments();
        }
    }
    // A slot command control reaches the commands too, for its slot.
    answer("", 1);
    CommandSwitch import("import");
    run(import, makeDID(2, kActiveSlot, 154));
    // An ASSERT is needed here, because back() on an empty list in the next line would be
    // undefined.
    ASSERT_EQ(bed.engine.commandTexts(), std::vector<std::string>{"refresh_slot  0"});
    EXPECT_EQ(bed.engine.commands.back().did, makeDID(2, 0, 154));
}

// A web service on 127.0.0.1 that answers every request with the body it holds, or
// holds each connection open without a word.
class VersionService {
public:
    explicit VersionService(bool silent = false) : m_silent(silent)
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port is left at zero, so the system picks a free one and getsockname reads it back.
        // Tests running side by side therefore do not compete for a fixed port.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        ::listen(m_socket, 8);
        // Started last, when the socket is already listening: a client that connects before the
        // thread reaches accept waits in the backlog.
        m_thread = std::thread([this] { serve(); });
    }
    // The serving thread normally sits in accept, where it cannot see m_stop. Shutting the socket
    // down makes accept fail, which ends the loop. The thread must be joined before the members
    // go, as it uses them, and destroying a joinable std::thread would terminate the program.
    ~VersionService()
    {
        m_stop = true;
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    int port() const { return m_port; }
    void setBody(const std::string& body)
    {
        // The serving thread reads the body under the same lock, so a test can change it between
        // requests.
        std::lock_guard<std::mutex> lock(m_lock);
        m_body = body;
    }
    int requests() const { return m_requests; }

private:
    void serve()
    {
        // Connections of a silent service are kept open here until the loop ends. Closing them at
        // once would fail the client's transfer early, and the editor could not be watched while
        // it waits.
        std::vector<int> held;
        while (!m_stop) {
            const int client = ::accept(m_socket, nullptr, nullptr);
            if (client < 0)
                break;
            // Counted on accept, before anything is read, so a silent service reports its
            // connections too.
            ++m_requests;
            if (m_silent) {
                held.push_back(client);
                continue;
            }
            char buffer[4096];
            std::string request;
            // A read may return just part of the request, so the pieces are collected until the
            // blank line that ends the headers. A client that closes early ends the loop as well.
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t n = ::read(client, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                request.append(buffer, size_t(n));
            }
            std::string body;
            {
                // The body is copied so that the lock is not held during the write to the client.
                std::lock_guard<std::mutex> lock(m_lock);
                body = m_body;
            }
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body;
            (void)!::write(client, reply.data(), reply.size());
            ::close(client);
        }
        for (int client : held)
            ::close(client);
    }

    bool m_silent;
    int m_socket = -1;
    int m_port = 0;
    // The stop flag and the counter are shared between the test's thread and the serving thread
    // without m_lock, hence atomic; m_lock guards m_body alone.
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::mutex m_lock;
    std::string m_body;
    std::thread m_thread;
};

// The update check with the service address in the system configuration, the fake
// dialog for its boxes and the fake desktop opener.
class UpdateCheck : public ProductCommandDialogs {
protected:
    // The system root and PATH are changed before the base class opens the editor, so the editor
    // starts with them in place. The bed is a member built with the fixture, so its folder can be
    // used this early.
    void SetUp() override
    {
        root = bed.folder() + "system";
        std::filesystem::create_directories(root);
        const char* system = std::getenv("TESSIV_SYSTEM_ROOT");
        // An empty oldRoot records that the variable was not set, and TearDown then removes it
        // instead of setting it.
        oldRoot = system ? system : "";
        ::setenv("TESSIV_SYSTEM_ROOT", root.c_str(), 1);
        desktopLog = bed.folder() + "desktop";
        ::setenv("FAKE_DESKTOP_LOG", desktopLog.c_str(), 1);
        // The fake opener's folder goes in front of the old PATH, so its programs are found before
        // installed ones of the same name, while the rest stays reachable.
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        ::setenv("PATH", (TESSIV_SOURCE_DIR "/tests/fixtures/dialogs/bin:" + oldPath).c_str(), 1);
        ProductCommandDialogs::SetUp();
    }
    void TearDown() override
    {
        ProductCommandDialogs::TearDown();
        ::setenv("PATH", oldPath.c_str(), 1);
        if (oldRoot.empty())
            ::unsetenv("TESSIV_SYSTEM_ROOT");
        else
            ::setenv("TESSIV_SYSTEM_ROOT", oldRoot.c_str(), 1);
        ::unsetenv("FAKE_DESKTOP_LOG");
        // The checks' downloads ran on the worker thread; it goes with the test.
        if (auto* worker = tessiv::WorkerThread::existing()) {
            std::atomic<int32_t> done{0};
            worker->die(&done);
        }
    }
    // Writes to the configuration under the root set in SetUp. It must be called again for each
    // new service, because the port differs.
    void useService(int port)
    {
        ASSERT_TRUE(setConfigString("Tessiv/Castine", "versionCheckURL",
                                    "http://127.0.0.1:" + std::to_string(port) + "/v/", tessiv::CONFIG_SYSTEM));
    }
    // Idles the editor until the check has ended and its box has answered.
    void check()
    {
        // With the old record gone, a missing ".args" file after the check means that no box was
        // shown.
        std::filesystem::remove(log + ".args");
        CommandSwitch control("versioncheck_engine", "", "Update");
        control.setTag(int64_t(kCommands));
        // This starts the check and returns while the download runs on the worker thread. The
        // result is taken up by idle() on this thread, so the loop has to keep idling.
        editor->valueChanged(&control);
        for (int i = 0; i < 6000 && editor->versionCheckRunning(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            editor->idle();
        }
        EXPECT_FALSE(editor->versionCheckRunning());
        // The check ends before its box is answered, so the box is waited for separately.
        waitForDialog();
    }
    // Returns false if no finished record appears within about a minute; target then holds
    // whatever was written so far.
    bool opened(std::string& target)
    {
        // The opener is started without waiting; its record is whole once ".done" exists.
        for (int i = 0; i < 6000 && !std::filesystem::exists(desktopLog + ".done"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        target = readFile(desktopLog);
        return std::filesystem::exists(desktopLog + ".done");
    }

    std::string root, oldRoot, desktopLog, oldPath;
};

TEST_F(UpdateCheck, AnswersByVersionAndOffersOnlyWebAddresses)
{
    VersionService service;
    useService(service.port());
    EXPECT_EQ(XMLGUIEditor::versionCheckPrefix(), "http://127.0.0.1:" + std::to_string(service.port()) + "/v/");

    struct Case {
        const char* body;
        int status;
        const char* shown; // in the box's arguments; "" for no box
        const char* opened; // what the desktop opens; "" for nothing
    };
    // The first line is the version and the address follows, with blank lines skipped. 2124 counts
    // as current, 2130 is newer and shown as 2.130, and 2000 is older than the running build. A
    // newer version whose address is missing, plain http or a file address gives no box at all.
    // Status 1 declines the offer, so nothing is opened.
    const Case cases[] = {
        {"2124\nhttps://example.invalid/d\n", 0, "You have the latest version", ""},
        {"2130\n\n\nhttps://example.invalid/d\n", 0,
         "A new version is available (2.130), would you like to download it?\nhttps://example.invalid/d",
         "https://example.invalid/d\n"},
        {"2130\nhttps://example.invalid/d\n", 1, "A new version is available (2.130)", ""},
        {"2000\nhttps://example.invalid/d\n", 0, "You have an unreleased version", ""},
        {"2130\n", 0, "", ""},
        {"2130\nhttp://127.0.0.1/x\n", 0, "", ""},
        {"2130\nfile:///etc/passwd\n", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Both files must go: opened() waits for ".done", and one left from the case before would
        // let it read too early.
        std::filesystem::remove(desktopLog);
        std::filesystem::remove(desktopLog + ".done");
        service.setBody(c.body);
        answer("", c.status);
        check();
        const std::string args = std::filesystem::exists(log + ".args") ? arguments() : std::string();
        if (*c.shown) {
            EXPECT_NE(args.find(c.shown), std::string::npos) << args;
            EXPECT_NE(args.find("--title=Update"), std::string::npos) << args;
        } else {
            EXPECT_EQ(args, "");
        }
        std::string target;
        if (*c.opened) {
            ASSERT_TRUE(opened(target));
            EXPECT_EQ(target, c.opened);
        } else {
            EXPECT_FALSE(std::filesystem::exists(desktopLog));
        }
    }
    // One request for each case, including those without a box: a rejected address is not retried.
    EXPECT_EQ(service.requests(), int(std::size(cases)));
}

TEST_F(UpdateCheck, EditOpensOnlyAnExistingSfzFile)
{
    bed.write("x.sfz", "<region> sample=a.wav\n");
    bed.write("x.txt", "text");
    struct Case {
        std::string program;
        bool opened;
    };
    // Both conditions are tried apart: missing.sfz has the right ending but does not exist, while
    // x.txt and /etc/passwd exist or are named without it.
    const Case cases[] = {{bed.folder() + "x.sfz", true},
                          {bed.folder() + "x.txt", false},
                          {bed.folder() + "missing.sfz", false},
                          {"/etc/passwd", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        std::filesystem::remove(desktopLog);
        std::filesystem::remove(desktopLog + ".done");
        // Gives slot 0 its file name, which the "edit" command then uses; the control itself
        // carries no path.
        editor->updateFileName(makeDID(2, 0, 146), c.program, -1);
        CommandSwitch edit("edit");
        editor->valueChanged(&edit);
        std::string target;
        if (c.opened) {
            ASSERT_TRUE(opened(target));
            EXPECT_EQ(target, c.program + "\n");
        } else {
            EXPECT_FALSE(std::filesystem::exists(desktopLog));
        }
    }
    // With a file name known for the slot, "edit" is dealt with in the editor, and even a refused
    // file does not pass the command on to the engine.
    EXPECT_TRUE(bed.engine.commands.empty());
    // The editor goes first, while the bank manager still exists. The fixture's editor pointer
    // must not be used after this, and TearDown does not use it.
    bed.editor.reset();
    tessiv::Vexa::BankManager::destroy();
}

TEST_F(UpdateCheck, AddressRulesAndSilentService)
{
    // Plain http only to this machine; anything else falls back to the vendor's address.
    for (const char* refused : {"http://example.invalid/", "file:///etc/", "ftp://127.0.0.1/"}) {
        // Storing the address succeeds in each case; the rule is applied when the prefix is read.
        // The ftp address shows that naming this machine is not enough without http.
        ASSERT_TRUE(setConfigString("Tessiv/Castine", "versionCheckURL", refused, tessiv::CONFIG_SYSTEM));
        EXPECT_EQ(XMLGUIEditor::versionCheckPrefix().rfind("https://", 0), 0u) << refused;
    }
    // An https address is taken as it stands, whatever its host.
    ASSERT_TRUE(setConfigString("Tessiv/Castine", "versionCheckURL", "https://mirror.invalid/", tessiv::CONFIG_SYSTEM));
    EXPECT_EQ(XMLGUIEditor::versionCheckPrefix(), "https://mirror.invalid/");

    // A service that never answers holds only the worker thread: the editor idles and paints.
    auto silent = std::make_unique<VersionService>(true);
    useService(silent->port());
    CommandSwitch control("versioncheck_engine", "", "Update");
    control.setTag(int64_t(kCommands));
    editor->valueChanged(&control);
    // Waits until the connection is counted, so that the worker is really held by the transfer
    // when the painting below is tried.
    for (int i = 0; i < 6000 && silent->requests() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(silent->requests(), 1);
    CFrame* frame = editor->getEditorFrame();
    for (int i = 0; i < 5; ++i) {
        // Each round marks the frame dirty, and the paint timer must leave no dirty area behind.
        // If the check blocked this thread, the loop would hang instead.
        frame->invalid();
        editor->idle();
        editor->onTimer(kPaintTimer);
        EXPECT_TRUE(frame->getDirtyRects().empty());
    }
    EXPECT_TRUE(editor->versionCheckRunning());
    // The service goes away: the transfer fails and the check ends without a box.
    silent.reset();
    for (int i = 0; i < 6000 && editor->versionCheckRunning(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        editor->idle();
    }
    EXPECT_FALSE(editor->versionCheckRunning());
    EXPECT_FALSE(std::filesystem::exists(log + ".args"));
}

} // namespace
