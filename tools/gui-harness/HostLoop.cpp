/*
 * Runs a single-threaded event loop around an X connection, using poll() for descriptors and a
 * steady clock for timers. Opening the host window registers the X socket as an ordinary watch, so
 * X events, stdin commands and callers' descriptors are all served by runOnce(). runFor() and
 * runCommands() repeat that pass until time runs out, stdin closes or quit() sets the shared flag.
 * Callbacks run on the thread that calls the loop and may change the watch and timer lists, which
 * is why entries are found by id or index instead of by held iterators.
 */
#include "HostLoop.h"

#include <cairo.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace harness {

HostLoop::HostLoop() = default;

HostLoop::~HostLoop()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

bool HostLoop::openHostWindow(int width, int height, bool argb)
{
    // A busy X server refuses connections for a moment when its listen queue is
    // full (several harnesses starting at once): a few tries before giving up.
    constexpr int kTries = 5;
    // The pause grows with each attempt: 200, 400, 600 and 800 ms, so five failed tries sleep 2
    // seconds in total. The last try returns without sleeping.
    for (int attempt = 1;; ++attempt) {
        bool retry = false;
        if (tryOpenHostWindow(width, height, argb, retry))
            return true;
        if (!retry || attempt == kTries) {
            if (retry)
                m_error += " (" + std::to_string(kTries) + " tries)";
            return false;
        }
        ::usleep(static_cast<useconds_t>(attempt) * 200000);
    }
}

bool HostLoop::tryOpenHostWindow(int width, int height, bool argb, bool& retry)
{
    // A failed visual search below leaves its connection open, so a further call starts by closing
    // what an earlier one left.
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_window = 0;
    int screenNumber = 0;
    m_connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even on failure, so the error has to be asked for, and the
    // failed connection still has to be released with xcb_disconnect().
    if (const int failure = xcb_connection_has_error(m_connection)) {
        const char* display = std::getenv("DISPLAY");
        m_error = std::string("cannot open the X display \"") + (display ? display : "") + "\" (xcb error "
                  + std::to_string(failure) + ")";
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        // Without a display name there is nothing to wait for.
        retry = display && *display;
        return false;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
    // rem counts the current screen too, so stopping at 1 keeps the iterator on the last valid
    // screen even if screenNumber is too large.
    for (int i = 0; i < screenNumber && it.rem > 1; ++i)
        xcb_screen_next(&it);
    xcb_screen_t* screen = it.data;
    const xcb_window_t window = xcb_generate_id(m_connection);
    xcb_visualid_t visual = 0;
    if (argb)
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
            if (d.data->depth == 32)
                for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem && !visual; xcb_visualtype_next(&v))
                    if (v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR)
                        visual = v.data->visual_id;
    // retry stays false here: the same display would offer the same visuals again.
    if (argb && !visual) {
        m_error = "the display has no 32-bit visual";
        return false;
    }
    xcb_void_cookie_t made;
    if (visual) {
        // Another depth than the root's needs its own colormap and border pixel.
        const xcb_colormap_t colormap = xcb_generate_id(m_connection);
        xcb_create_colormap(m_connection, XCB_COLORMAP_ALLOC_NONE, colormap, screen->root, visual);
        // X reads the values in ascending order of their mask bits, whatever order the mask is
        // written in: back pixel, border pixel, event mask, colormap. A new attribute must be
        // inserted at its bit's place.
        const std::uint32_t values[] = {0xFFFFFFFFu, 0, XCB_EVENT_MASK_STRUCTURE_NOTIFY, colormap};
        made = xcb_create_window_checked(m_connection, 32, window, screen->root, 0, 0, static_cast<std::uint16_t>(width),
                                         static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
                                         XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                                         values);
    } else {
        const std::uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        made = xcb_create_window_checked(m_connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                                         static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                                         XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                                         XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    }
    // Waits for the server's verdict on the creation request; null means success. The window id
    // was chosen on the client side, so having one does not prove that the window exists.
    if (xcb_generic_error_t* error = xcb_request_check(m_connection, made)) {
        m_error = "X error " + std::to_string(error->error_code) + " creating the host window";
        std::free(error);
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        retry = true;
        return false;
    }
    m_window = window;
    xcb_map_window(m_connection, m_window);
    // The focus answer itself is unused. Waiting for it flushes the queue and makes sure the
    // server has processed the map request before the caller goes on.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    // The host's own events (structure changes) are read and ignored.
    watch(xcb_get_file_descriptor(m_connection), [this] {
        // Drains everything: one read from the socket can queue several events inside xcb, and
        // those left there would not make the descriptor readable again.
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_connection))
            std::free(e);
    });
    return true;
}

void HostLoop::resizeHostWindow(int width, int height)
{
    // Sizes from 1 to 32767 pass. Others leave the window as it is, without an error, as does a
    // call before the window exists.
    if (!m_connection || !m_window || width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return;
    const std::uint32_t size[] = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    xcb_configure_window(m_connection, m_window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    // A round trip: the new size holds before the editor draws into it.
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

int HostLoop::watch(int fd, std::function<void()> ready)
{
    // Watches and timers draw from one counter, so an id is unique across both lists. Registering
    // a descriptor twice gives two independent entries.
    m_watches.push_back({m_nextId, fd, std::move(ready)});
    return m_nextId++;
}

void HostLoop::unwatch(int id)
{
    m_watches.erase(std::remove_if(m_watches.begin(), m_watches.end(), [id](const Watch& w) { return w.id == id; }), m_watches.end());
}

int HostLoop::addTimer(int intervalMs, std::function<void()> tick)
{
    // The first tick comes one full interval after registration, not at once.
    m_timers.push_back({m_nextId, intervalMs, std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs), std::move(tick)});
    return m_nextId++;
}

void HostLoop::removeTimer(int id)
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [id](const Timer& t) { return t.id == id; }), m_timers.end());
}

void HostLoop::runOnce(int timeoutMs)
{
    const auto now = std::chrono::steady_clock::now();
    // Rounded up: a timer due in a fraction of a millisecond would otherwise spin the
    // loop with zero timeouts until it is due.
    for (const Timer& t : m_timers) {
        // With 300 microseconds left, (300 + 999) / 1000 gives a 1 ms wait; 2000 gives exactly 2.
        // An overdue timer is clamped to 0 and makes poll() return at once.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(t.due - now).count();
        timeoutMs = std::max(0, std::min<int>(timeoutMs, static_cast<int>((std::max<long long>(left, 0) + 999) / 1000)));
    }
    // The member vector keeps its capacity between passes. A callback may run the loop again and
    // refill it, because the ready ids are collected before the first callback runs.
    std::vector<pollfd>& fds = m_pollSet;
    fds.clear();
    for (const Watch& w : m_watches)
        fds.push_back({w.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), timeoutMs);
    // By id, and each callback copied before it runs: a callback may add or remove entries.
    std::vector<int> ready;
    // Index i matches in both vectors only because nothing has changed m_watches since the set was
    // built. Hang-ups and errors count as ready too, so the callback can discover them by reading.
    for (std::size_t i = 0; i < fds.size(); ++i)
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
            ready.push_back(m_watches[i].id);
    for (int id : ready) {
        // Looked up afresh because an earlier callback in this pass may have removed this watch;
        // it is then skipped.
        auto it = std::find_if(m_watches.begin(), m_watches.end(), [id](const Watch& w) { return w.id == id; });
        if (it == m_watches.end())
            continue;
        const std::function<void()> callback = it->ready;
        callback();
    }
    // Read again after the descriptor callbacks, so timers that fell due while those ran are
    // served in this pass.
    const auto after = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < m_timers.size(); ++i) {
        if (after < m_timers[i].due)
            continue;
        // Set before the tick, which may move or remove the entry. Counting from now drops missed
        // intervals: a 20 ms timer served 70 ms late ticks once, then again 20 ms later.
        m_timers[i].due = after + std::chrono::milliseconds(m_timers[i].interval);
        auto tick = m_timers[i].tick;
        tick();
    }
}

void HostLoop::runFor(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The wait is recomputed for each pass, since a ready descriptor or timer can end one early. A
    // callback that runs long can overrun the end, and after quit() no pass runs.
    for (auto now = std::chrono::steady_clock::now(); now < end && !m_quit; now = std::chrono::steady_clock::now())
        runOnce(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()));
}

void HostLoop::runCommands(std::function<void(const std::string& line, std::ostream& out)> handler)
{
    // Holds input until its newline arrives: "wa" followed by "it 5\n" is handled as one line.
    std::string pending;
    bool closed = false;
    // The callback refers to this function's locals, so the watch must be removed before
    // returning. It only collects text; handlers run outside it and can therefore run the loop
    // themselves, as the pump and wait commands do.
    const int id = watch(STDIN_FILENO, [&] {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            closed = true;
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(n));
    });
    while (!m_quit && !closed) {
        runOnce(1000);
        // m_quit is tested before each line, so commands already buffered behind a quit are not
        // carried out.
        for (std::size_t end; !m_quit && (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            handler(line, std::cout);
            // A program reading the answers through a pipe would otherwise wait on text still held
            // in the buffer.
            std::cout.flush();
        }
    }
    unwatch(id);
}

std::vector<std::uint32_t> HostLoop::children(std::uint32_t window)
{
    std::vector<std::uint32_t> out;
    if (!m_connection)
        return out;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, window), nullptr);
    if (!tree)
        return out;
    // The ids lie inside the reply's memory, so they are copied before it is freed.
    const xcb_window_t* ids = xcb_query_tree_children(tree);
    out.assign(ids, ids + xcb_query_tree_children_length(tree));
    std::free(tree);
    return out;
}

// Needs an open connection; the screenshot callers in ProductCommand first obtain a non-zero
// editor window, which implies one.
bool HostLoop::screenshot(std::uint32_t window, const std::string& path, std::string& why)
{
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    if (!g) {
        why = "no such window";
        return false;
    }
    const int width = g->width, height = g->height, depth = g->depth;
    std::free(g);
    xcb_generic_error_t* error = nullptr;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        m_connection, xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(width),
                                    static_cast<std::uint16_t>(height), ~0u),
        &error);
    if (!image) {
        why = "the window's pixels cannot be read (unmapped?)";
        std::free(error);
        return false;
    }
    const int length = xcb_get_image_data_length(image);
    // The copy below assumes four bytes per pixel: 640 by 480 needs 1228800 bytes. Depth 24
    // qualifies only when its pixels are padded to 32 bits.
    if (depth < 24 || length < width * height * 4) {
        std::free(image);
        why = "unsupported window depth";
        return false;
    }
    // Depth 32 keeps its alpha in the PNG; for depth 24 the fourth byte is ignored.
    cairo_surface_t* surface = cairo_image_surface_create(depth == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    unsigned char* out = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* in = xcb_get_image_data(image);
    for (int y = 0; y < height; ++y)
        std::memcpy(out + y * stride, in + y * width * 4, static_cast<std::size_t>(width) * 4);
    // Cairo must be told that its pixels were changed directly, not through drawing calls.
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    std::free(image);
    if (!ok)
        why = "cannot write " + path;
    return ok;
}

} // namespace harness
