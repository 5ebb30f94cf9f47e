// The command reader of the conformance programs' editor modes ("clap_conformance
// editor", "vst3_conformance editor"): each host wraps its plug-in's editor in an
// EditorMode, and the same lines drive both from the editor checks' script.
#pragma once

#include "RealEngineStage.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace tessiv::test {

class EditorMode {
public:
    virtual ~EditorMode() = default;
    // Prints the set-up lines of a new editor.
    virtual void open(std::ostream& out) = 0;
    // Closes it and prints what stayed registered.
    virtual void close(std::ostream& out) = 0;
    // Runs the host's loop.
    virtual void wait(int ms) = 0;
    // The parameter edits the host saw since the last call: "begin ID "NAME"",
    // "value ID "NAME" V", "end ID "NAME"".
    virtual std::vector<std::string> takeEdits() = 0;
    virtual bool valueOf(const std::string& name, double& value) = 0;
    // What the plug-in told the host about its whole state since the last call:
    // CLAP "mark_dirty", "request_restart", "rescan FLAGS"; VST3 "restart FLAGS",
    // "dirty STATE".
    virtual std::vector<std::string> takeChanges() = 0;
    virtual std::vector<std::string> violations() = 0;
    virtual std::uint32_t hostWindow() = 0;
    virtual std::uint32_t editorWindow() = 0;
};

inline std::string hexWindow(std::uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

// Loads the module with `load` and gives DISPLAY back afterwards (the modules take
// it away so that their message boxes never wait for anyone; the editor needs it).
// The staged engine library stays loaded after the module lets go, so the leak
// checker still knows the start-up allocations of the window libraries it brought.
inline bool loadModuleForEditor(const std::function<bool()>& load)
{
    const char* display = std::getenv("DISPLAY");
    const std::string keep = display ? display : "";
    if (!load())
        return false;
    if (!keep.empty())
        setenv("DISPLAY", keep.c_str(), 1);
    const std::string stage = realEngineStage();
    if (!stage.empty())
        dlopen((stage + "/libCastine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return true;
}

// Opens the editor, prints "ready host=0x… editor=0x…" and answers commands on stdin
// with lines ending "ok": wait MS, edits, changes, get NAME ("value=V"), close,
// open, violations, quit. Closes the editor at the end; answers the exit status.
inline int runEditorCommands(EditorMode& mode)
{
    mode.open(std::cout);
    std::cout << "ready host=" << hexWindow(mode.hostWindow()) << " editor=" << hexWindow(mode.editorWindow())
              << std::endl;
    int status = 0;
    for (std::string line; std::getline(std::cin, line);) {
        std::istringstream in(line);
        std::string verb;
        in >> verb;
        if (verb == "wait") {
            int ms = 0;
            in >> ms;
            mode.wait(ms > 0 ? ms : 0);
        } else if (verb == "edits") {
            for (const std::string& edit : mode.takeEdits())
                std::cout << edit << "\n";
        } else if (verb == "changes") {
            for (const std::string& change : mode.takeChanges())
                std::cout << change << "\n";
        } else if (verb == "get") {
            std::string name;
            std::getline(in >> std::ws, name);
            double value = 0.0;
            char text[48] = "value=none";
            if (mode.valueOf(name, value))
                std::snprintf(text, sizeof text, "value=%.9f", value);
            std::cout << text << "\n";
        } else if (verb == "close") {
            mode.close(std::cout);
        } else if (verb == "open") {
            mode.open(std::cout);
            std::cout << "editor=" << hexWindow(mode.editorWindow()) << "\n";
        } else if (verb == "violations") {
            for (const std::string& v : mode.violations())
                std::cout << "violation " << v << "\n";
        } else if (verb == "quit") {
            std::cout << "ok" << std::endl;
            break;
        } else if (!verb.empty()) {
            std::cout << "error unknown command " << verb << std::endl;
            status = 1;
            continue;
        }
        std::cout << "ok" << std::endl;
    }
    mode.close(std::cout);
    std::cout.flush();
    return status;
}

} // namespace tessiv::test
