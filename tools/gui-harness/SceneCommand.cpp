// `gui-harness scene NAME [--no-pump] [--scale S]`: a built-in scene in a frame
// embedded in a host window, driven over stdin. See kSceneHelp.
#include "SceneCommand.h"

#include "AEffGUIEditor.h"
#include "HostLoop.h"
#include "ViewTree.h"
#include "X11PlatformFrame.h"
#include "scenes/Scene.h"

#include <TVK/Dialogs.h>
#include <TVK/Log.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

namespace harness {
namespace {

// A minimal editor that owns one CFrame: open() creates it inside the host's window and close()
// deletes it. The size is fixed at construction and already includes the scale.
class SceneEditor : public AEffGUIEditor {
public:
    explicit SceneEditor(const CRect& size) : m_size(size)
    {
        // The base class rect has 16-bit edges, so the size must stay below 32768. The largest
        // scene, 600x400 at the top scale of 8, gives 4800x3200.
        rect.right = static_cast<std::int16_t>(size.right);
        rect.bottom = static_cast<std::int16_t>(size.bottom);
    }
    // The result tells sceneCommand whether the frame got its window. On false no scene is built
    // and the exit status is 2.
    bool open(void* window) override
    {
        AEffEditor::open(window);
        // Opening again replaces the earlier frame instead of leaking it. On the first open,
        // deleting null does nothing.
        delete frame;
        frame = new CFrame(m_size, window, this);
        return frame->hasWindow();
    }
    void close() override
    {
        delete frame;
        // Nulled so that a later open() or close() does not delete the same frame twice.
        frame = nullptr;
        AEffEditor::close();
    }

private:
    CRect m_size;
};

// Puts frame size changes into the event log, where the events command finds them. It is
// registered after the initial setScaleFactor, so nothing that call does to the size is logged.
class SizeLogger : public CFrameViewSizeChangedListener {
public:
    void viewSizeChanged(CFrame*, int width, int height) override
    {
        logEvent("viewSizeChanged width=" + std::to_string(width) + " height=" + std::to_string(height));
    }
};

std::string hexWindow(std::uint32_t id)
{
    // Room for "0x", eight hex digits and the terminator, 11 bytes at the longest.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", id);
    return buffer;
}

// What a command may touch. It holds references to sceneCommand's locals, and the loop callbacks
// refer to it in turn, so none of them may run after that block ends.
struct Session {
    HostLoop& host;
    SceneEditor& editor;
    SceneState& scene;
    // False with --no-pump. The watch and both 16 ms timers then do nothing, and the pump command
    // does their work.
    bool pumping;

    CFrame* frame() const { return editor.getFrame(); }

    void command(const std::string& line, std::ostream& out);
};

// Splits the line into a verb and the text after it. The verbs handled here end their reply with a
// line "ok", preceded by any data, or answer with a single "error" line, so a driver knows when a
// reply is complete.
void Session::command(const std::string& line, std::ostream& out)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    std::string rest;
    std::getline(in, rest);
    // Just the one separating blank goes; the rest of the text is kept as typed. "setclip  hi"
    // with two blanks puts " hi" on the clipboard.
    if (!rest.empty() && rest.front() == ' ')
        rest.erase(0, 1);
    CFrame* f = frame();
    // A blank line still gets a reply, so a driver waiting for one does not hang.
    if (verb.empty()) {
        out << "ok\n";
    } else if (verb == "pump") {
        f->handlePlatformEvents();
        // With pumping on, the timers paint and idle already. Without it, painting follows the
        // events so that areas they made dirty are drawn by the same pump.
        if (!pumping) {
            f->paintDirtyRects();
            editor.doIdleStuff();
        }
        out << "ok\n";
    } else if (verb == "wait") {
        int ms = 0;
        if (!(std::istringstream(rest) >> ms) || ms < 0) {
            out << "error wait needs milliseconds\n";
            return;
        }
        host.runFor(ms);
        out << "ok\n";
    } else if (verb == "screenshot") {
        auto* platform = dynamic_cast<X11PlatformFrame*>(f->getPlatformFrame());
        std::string why;
        if (rest.empty())
            out << "error screenshot needs a file\n";
        else if (!platform || !host.screenshot(platform->getWindow(), rest, why))
            out << "error " << why << "\n";
        else
            out << "ok\n";
    } else if (verb == "events") {
        for (const std::string& e : eventLog())
            out << e << "\n";
        // Reading empties the log, so the next events command lists just what happened since this
        // one.
        eventLog().clear();
        out << "ok\n";
    } else if (verb == "tree") {
        // Labels a view by searching the scene's names for its pointer. Unnamed views get no
        // words, and describe is consulted for named ones only.
        dumpViewTree(f, out, [this](CView* v) {
            std::string words;
            for (const auto& [name, view] : scene.named)
                if (view == v)
                    words = "name=" + name + (scene.describe ? scene.describe(v) : std::string());
            return words;
        });
        out << "ok\n";
    } else if (verb == "scale") {
        double s = 0;
        if (!(std::istringstream(rest) >> s) || !(s >= 0.25 && s <= 8)) {
            out << "error scale needs a number from 0.25 to 8\n";
            return;
        }
        // As an editor zooms: the window grows with its views.
        const CRect unscaled = f->getUnscaledRect();
        // Starting from the unscaled rect keeps successive scale commands from multiplying. For a
        // 400x300 scene, "scale 2" asks for 800x600 and a following "scale 1.5" for 600x450.
        f->setSize(unscaled.getWidth() * s, unscaled.getHeight() * s);
        f->setScaleFactor(s);
        f->invalid();
        out << "ok\n";
    } else if (verb == "quit") {
        host.quit();
        out << "ok\n";
    } else if (verb == "invalidate") {
        CRect r;
        if (!(std::istringstream(rest) >> r.left >> r.top >> r.right >> r.bottom)) {
            out << "error invalidate needs L T R B\n";
            return;
        }
        // Everything now draws in other colours, so a screenshot shows what was repainted.
        const CColor b = f->getBackgroundColor();
        // A background of 240, 240, 240 becomes 15, 15, 15. A second invalidate turns the colours
        // back, so compare each screenshot with the one before it.
        f->setBackgroundColor(CColor{std::uint8_t(255 - b.red), std::uint8_t(255 - b.green), std::uint8_t(255 - b.blue), 255});
        invertProbeColours();
        // Drops all pending damage, including any the colour change caused. It has to come before
        // invalidRect, or more than the given rectangle would be repainted.
        f->setDirty(false);
        f->clearDirtyRects();
        f->invalidRect(r);
        out << "ok\n";
    } else if (verb == "setsize") {
        double w = 0, h = 0;
        if (!(std::istringstream(rest) >> w >> h) || w < 1 || h < 1 || w > 32767 || h > 32767) {
            out << "error setsize needs W H between 1 and 32767\n";
            return;
        }
        // The first line is the frame's own answer. A size it refuses gives "false" and still
        // "ok", because the command itself was carried out.
        out << (f->setSize(w, h) ? "true" : "false") << "\nok\n";
    } else if (verb == "modal" || verb == "overlay") {
        if (rest != "on" && rest != "off") {
            out << "error " << verb << " needs on or off\n";
            return;
        }
        const bool on = rest == "on";
        // Stays true for overlay, whose calls give no result here; modal replaces it with the
        // frame's answer.
        bool result = true;
        if (verb == "modal") {
            result = f->setModalView(on ? scene.modal : nullptr);
        } else if (on) {
            f->addOverlayView(scene.overlay);
        } else {
            f->removeOverlayView(scene.overlay);
        }
        f->invalid();
        out << (result ? "true" : "false") << "\nok\n";
    } else if (verb == "setclip") {
        f->setClipboardText(rest.c_str());
        out << "ok\n";
    } else if (verb == "getclip") {
        std::string text;
        if (!f->getClipboardText(text))
            out << "error no clipboard text\n";
        else
            out << "clip " << text << "\nok\n";
    } else if (verb == "dragstring") {
        f->startDragString(f->getLastMouseDown(), rest, true, false);
        out << "ok\n";
    } else if (verb == "dialog") {
        // The callback delivers the choice later, through the event log, for example: dialog done
        // count=1 "/tmp/a.png". The reply to this command says just whether a dialog was started.
        const bool started = selectFileToOpen("Open", nullptr, "", nullptr,
                                              FileDialogRequest{f, [](const std::vector<vktstring>& paths) {
                                                  std::string line = "dialog done count=" + std::to_string(paths.size());
                                                  for (const vktstring& p : paths)
                                                      line += " \"" + std::string(p.c_str()) + "\"";
                                                  logEvent(line);
                                              }},
                                              false);
        if (started)
            out << "ok\n";
        else
            out << "error a dialog is running\n";
    } else if (!scene.command || !scene.command(verb, rest, out)) {
        // The scene's own verbs are tried last, so a scene cannot replace a built-in one. A scene
        // without a command handler ends up here for any other verb.
        out << "error unknown command " << verb << "\n";
    }
}

} // namespace

// Checks the arguments, opens a host window, puts the editor's frame in it, builds the named scene
// and then serves commands. Teardown runs the other way: scene, editor, host. Returns 0 after a
// session and 2 for bad arguments or a failed setup.
int sceneCommand(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << kSceneUsage;
        return 2;
    }
    const std::string name = argv[2];
    bool pump = true;
    bool argb = false;
    std::string images;
    double scale = 1.0;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-pump") == 0) {
            pump = false;
        } else if (std::strcmp(argv[i], "--argb-host") == 0) {
            argb = true;
        } else if (std::strcmp(argv[i], "--images") == 0 && i + 1 < argc) {
            // The value is consumed here. An option that is the last word fails the i + 1 test and
            // is reported as an unknown argument.
            images = argv[++i];
        } else if (std::strcmp(argv[i], "--scale") == 0 && i + 1 < argc) {
            char* end = nullptr;
            scale = std::strtod(argv[++i], &end);
            // *end catches trailing text such as "1.5x". The negated range test also rejects NaN,
            // which strtod accepts, and an empty word, which gives 0.
            if (*end || !(scale >= 0.25 && scale <= 8)) {
                std::cerr << "gui-harness: --scale needs a number from 0.25 to 8\n";
                return 2;
            }
        } else {
            std::cerr << "gui-harness: unknown argument \"" << argv[i] << "\"\n" << kSceneUsage;
            return 2;
        }
    }
    // An empty size means the name is unknown, which is found out before any window is opened.
    const CRect unscaled = sceneSize(name);
    if (unscaled.isEmpty()) {
        std::cerr << "gui-harness: unknown scene \"" << name << "\"\n";
        return 2;
    }
    // Log output goes to stderr because stdout carries the ready line and the replies.
    tvklog::setStream(&std::cerr);
    // Windows get the scaled size while scenes are laid out unscaled: 600x400 at 1.5 opens a
    // 900x600 window.
    const CRect size = unscaled.scaled(scale);
    int status = 0;
    {
        HostLoop host;
        if (!host.openHostWindow(static_cast<int>(size.right), static_cast<int>(size.bottom), argb)) {
            logError(host.error());
            status = 2;
        } else {
            SceneEditor editor(size);
            // The editor is given the address of this variable, not the id, so it is kept in the
            // same block as the editor until after close().
            std::uint64_t handle = host.hostWindow();
            SceneState scene;
            // The frame is given a pointer to this, so it has to live until editor.close() has
            // deleted the frame.
            SizeLogger sizeLogger;
            if (!editor.open(&handle)) {
                status = 2;
            } else {
                // The frame and the image folder must be set before buildScene, which adds views
                // to the one and loads from the other.
                scene.frame = editor.getFrame();
                scene.imagesDir = images;
                if (!buildScene(name, scene)) {
                    std::cerr << "gui-harness: unknown scene \"" << name << "\"\n";
                    status = 2;
                } else {
                    CFrame* frame = editor.getFrame();
                    frame->setScaleFactor(scale);
                    frame->setSizeListener(&sizeLogger);
                    auto* platform = dynamic_cast<X11PlatformFrame*>(frame->getPlatformFrame());
                    Session session{host, editor, scene, pump};
                    // With --no-pump the events stay queued on the connection until a pump command
                    // handles them.
                    host.watch(frame->getFileDescriptor(), [&] {
                        if (session.pumping)
                            editor.getFrame()->handlePlatformEvents();
                    });
                    // Without pumping the frame stays as created: painting would read
                    // the window's queued events too.
                    host.addTimer(16, [&] {
                        if (session.pumping)
                            editor.getFrame()->paintDirtyRects();
                    });
                    host.addTimer(16, [&] {
                        if (session.pumping)
                            editor.doIdleStuff();
                    });
                    // Not tied to pumping, so a file dialog can finish with --no-pump too.
                    host.addTimer(1000, [&] { editor.getFrame()->pollDialogs(); });
                    // std::endl flushes, so a driver reading a pipe sees this line before it has
                    // to send anything.
                    std::cout << "ready host=" << hexWindow(host.hostWindow()) << " frame=" << hexWindow(platform->getWindow())
                              << std::endl;
                    host.runCommands([&](const std::string& line, std::ostream& out) { session.command(line, out); });
                    // Must come before editor.close(): releasing the controls scene still uses the
                    // frame, which close() deletes.
                    releaseScene(scene);
                }
            }
            // Also reached when open() or buildScene() failed, so a frame made by then is deleted.
            editor.close();
        }
    }
    tvklog::setStream(nullptr);
    return status;
}

} // namespace harness
