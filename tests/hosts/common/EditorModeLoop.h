// The command reader of the conformance programs' editor modes ("clap_conformance
// editor", "vst3_conformance editor"): each host wraps its plug-in's editor in an
// EditorMode, and the same lines drive both from the editor checks' script.
#pragma once

#include "RealEngineStage.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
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
    // The largest sample the rendering has written since the last call; -1 unknown.
    virtual double takePeak() { return -1.0; }
    // The same of a second instance without an editor ("editor --second"), and the
    // first's state loaded into it; -1 and false when there is none.
    virtual double takeSecondPeak() { return -1.0; }
    virtual bool copyStateToSecond() { return false; }
    virtual std::uint32_t hostWindow() = 0;
    virtual std::uint32_t editorWindow() = 0;
};

// "editor --second": a second instance, without an editor, renders beside the first.
inline bool wantsSecond(const std::vector<std::string>& args)
{
    return std::find(args.begin(), args.end(), "--second") != args.end();
}

// The largest sample an instance wrote since the last take: noted on the audio
// thread, taken on the main one.
class PeakMeter {
public:
    void note(const std::vector<float>& left, const std::vector<float>& right)
    {
        float peak = m_peak.load(std::memory_order_relaxed);
        for (const std::vector<float>* channel : {&left, &right})
            for (float v : *channel)
                peak = std::max(peak, std::fabs(v));
        m_peak.store(peak, std::memory_order_relaxed);
    }
    double take() { return m_peak.exchange(0.0f); }

private:
    std::atomic<float> m_peak{0.0f};
};

// Calls `block` once each `frames` at `rate` of the clock until running clears, as an
// audio device asks for its blocks.
inline void renderPaced(const std::atomic<bool>& running, int frames, double rate, const std::function<void()>& block)
{
    auto next = std::chrono::steady_clock::now();
    while (running) {
        block();
        next += std::chrono::microseconds(static_cast<long long>(1e6 * frames / rate));
        std::this_thread::sleep_until(next);
    }
}

inline std::string hexWindow(std::uint32_t id)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", id);
    return text;
}

// Loads the module with `load` and gives DISPLAY back afterwards (the modules take
// it away so that their message boxes never wait for anyone; the editor needs it).
// With holdEngine the staged engine library stays loaded after the module lets go,
// so the leak checker still knows the start-up allocations of the window libraries
// it brought; without, only the module decides.
inline bool loadModuleForEditor(const std::function<bool()>& load, bool holdEngine = true)
{
    const char* display = std::getenv("DISPLAY");
    const std::string keep = display ? display : "";
    if (!load())
        return false;
    if (!keep.empty())
        setenv("DISPLAY", keep.c_str(), 1);
    const std::string stage = realEngineStage();
    if (holdEngine && !stage.empty())
        dlopen((stage + "/libCastine.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    return true;
}

inline long residentKilobytes()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `wait` in short steps until `done` holds, for at most about 20 s: a loaded
// machine maps and destroys windows late, and the X server may answer the host's
// queries before it has handled the editor's own requests.
inline bool waitFor(const std::function<void(int)>& wait, const std::function<bool()>& done)
{
    for (int i = 0; i < 400 && !done(); ++i)
        wait(50);
    return done();
}

// "cycles [N]" (50 when not given): N whole instance lives, each one created,
// activated, its editor opened and closed, and destroyed, as a user removing the
// instrument and adding it again. cycle runs one and answers whether every step
// went as a host expects (its lines go out only when not). After each: "cycle I
// rss=KB resident=0|1", resident telling whether the engine library is still loaded
// once the module let go of it. The first line is "sanitized=0|1".
inline int runCycles(const std::vector<std::string>& args, const std::function<bool(std::ostream&)>& cycle)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    std::cout << "sanitized=1" << std::endl;
#else
    std::cout << "sanitized=0" << std::endl;
#endif
    const int count = args.size() >= 3 ? std::atoi(args[2].c_str()) : 50;
    const std::string library = realEngineStage() + "/libCastine.so";
    for (int i = 1; i <= count; ++i) {
        std::ostringstream lines;
        if (!cycle(lines)) {
            std::cout << lines.str() << "cycle " << i << " failed" << std::endl;
            return 1;
        }
        void* still = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (still)
            dlclose(still);
        std::cout << "cycle " << i << " rss=" << residentKilobytes() << " resident=" << (still != nullptr)
                  << std::endl;
    }
    return 0;
}

// Opens the editor, prints "ready host=0x… editor=0x…" and answers commands on stdin
// with lines ending "ok": wait MS, edits, changes, get NAME ("value=V"), peak
// ("peak=V"), peak2 ("peak2=V": the second instance), copystate (the first's state
// into the second: "copystate=0|1"), close, open, violations, quit. Closes the editor at the end; answers the exit status.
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
        } else if (verb == "peak") {
            char text[48];
            std::snprintf(text, sizeof text, "peak=%.9f", mode.takePeak());
            std::cout << text << "\n";
        } else if (verb == "peak2") {
            char text[48];
            std::snprintf(text, sizeof text, "peak2=%.9f", mode.takeSecondPeak());
            std::cout << text << "\n";
        } else if (verb == "copystate") {
            std::cout << "copystate=" << mode.copyStateToSecond() << "\n";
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
