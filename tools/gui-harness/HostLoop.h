// A stand-in host for editor windows: a top-level X window to embed into, a poll
// loop over registered descriptors and timers, PNG screenshots of any window, and
// a command reader on stdin that answers each line with lines ending "ok" or
// "error TEXT". Used by gui-harness and by the editor's host tests.
#pragma once

#include <poll.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace harness {

class HostLoop {
public:
    HostLoop();
    ~HostLoop();
    HostLoop(const HostLoop&) = delete;
    HostLoop& operator=(const HostLoop&) = delete;

    // False (and the reason in error()) when the display cannot be reached or the
    // window not made, after a few tries. With argb the window has a 32-bit visual
    // with alpha, as compositing hosts use.
    bool openHostWindow(int width, int height, bool argb = false);
    std::uint32_t hostWindow() const { return m_window; }
    // The host window takes the size an embedded editor asks for.
    void resizeHostWindow(int width, int height);
    const std::string& error() const { return m_error; }

    // Called whenever the descriptor reads as ready.
    int watch(int fd, std::function<void()> ready);
    void unwatch(int id);
    int addTimer(int intervalMs, std::function<void()> tick);
    void removeTimer(int id);

    // One poll pass waiting at most timeoutMs; runs due timers and ready descriptors.
    void runOnce(int timeoutMs);
    // Runs for that long.
    void runFor(int ms);
    // Runs until quit() or stdin closes; each stdin line goes to the handler, which
    // writes its answer lines (the harness appends nothing).
    void runCommands(std::function<void(const std::string& line, std::ostream& out)> handler);
    void quit() { m_quit = true; }

    // The window's children, bottom first (an embedded editor is one of the host's).
    std::vector<std::uint32_t> children(std::uint32_t window);
    // The window's pixels to a PNG; false with a reason.
    bool screenshot(std::uint32_t window, const std::string& path, std::string& why);

private:
    // One try; retry tells whether another may succeed.
    bool tryOpenHostWindow(int width, int height, bool argb, bool& retry);

    struct Watch {
        int id;
        int fd;
        std::function<void()> ready;
    };
    struct Timer {
        int id;
        int interval;
        std::chrono::steady_clock::time_point due;
        std::function<void()> tick;
    };

    xcb_connection_t* m_connection = nullptr;
    std::uint32_t m_window = 0;
    std::string m_error;
    std::vector<Watch> m_watches;
    std::vector<Timer> m_timers;
    std::vector<pollfd> m_pollSet;
    int m_nextId = 1;
    bool m_quit = false;
};

} // namespace harness
