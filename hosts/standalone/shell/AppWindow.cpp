/*
 * Wraps a GTK top-level window around an editor that lives in another client's X window. build
 * wires the signals and realizes the window, so that an X id exists for the event filter and the
 * key grab; show maps it later. When a child window is created inside, xembedFilter maps it and
 * announces the embedding. Sizes given by callers are the editor's, and fixSize adds the menu bar.
 * m_resizePending separates a size change asked for here, which is reported to the listener, from
 * one that came from outside, which is undone.
 */
#include "AppWindow.h"

#include "Application.h"

#include <TVK/Log.h>

#include <glibmm/main.h>

#include <gdk/gdkx.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cmath>

namespace tessiv {

namespace {
// Picked up by createAppWindow, so it has to be set before the window is created.
WindowListenerAdapter* g_currentListener = nullptr;

constexpr const char* kActions[][2] = {{"Application", "About"}, {"Application", "Preferences"},
                                       {"Application", "Quit"},  {"File", "Open"},
                                       {"File", "Saveas"},       {"File", "Saveasdefault"}};

// Caps Lock and Num Lock must not stop the Quit key.
constexpr unsigned kLockModifiers[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Looked up at each use, so the current keyboard mapping counts; 0 means that no key yields q.
unsigned quitKeycode(Display* display) { return XKeysymToKeycode(display, XK_q); }

// Ctrl+Q, whatever else is held apart from the lock keys.
bool isQuitKey(Display* display, const XKeyEvent& key)
{
    // Ctrl+Q with Caps Lock on matches, because the lock bits are masked out; Ctrl+Shift+Q does
    // not, because the Shift bit remains.
    return key.keycode == quitKeycode(display) && (key.state & ~(LockMask | Mod2Mask)) == ControlMask;
}

// The grabbed key comes as a core event, which GDK's input handling skips, and may be
// reported on any of the program's windows: one filter for all of them.
GdkFilterReturn quitKeyFilter(GdkXEvent* xevent, GdkEvent*, gpointer)
{
    // The type is tested before xkey is read, since XEvent is a union. The release is swallowed
    // along with the press, but only the press asks to quit.
    const XEvent* e = static_cast<const XEvent*>(xevent);
    if ((e->type != KeyPress && e->type != KeyRelease) || !isQuitKey(e->xkey.display, e->xkey))
        return GDK_FILTER_CONTINUE;
    // Quitting may ask first, in a dialog of its own: not from inside an event filter.
    if (e->type == KeyPress)
        Glib::signal_idle().connect_once(
            [] { Application::instance().handleMenuAction({"Application", "Quit"}, false); });
    return GDK_FILTER_REMOVE;
}
} // namespace

AppWindow::AppWindow() = default;

AppWindow::~AppWindow()
{
    // The filter was registered with this as its data; left in place, it would be called with a
    // pointer to a destroyed object.
    if (m_filterInstalled)
        if (GdkWindow* gdk = m_window.get_window() ? m_window.get_window()->gobj() : nullptr)
            gdk_window_remove_filter(gdk, &AppWindow::xembedFilter, this);
    if (gtkApplication())
        gtkApplication()->remove_window(m_window);
}

// The factor is fixed at 1, so the scaling in the size and position methods currently leaves their
// numbers unchanged.
int AppWindow::scaleFactor()
{
    logInfo("GTK Reported scale factor:", m_window.get_scale_factor(), " disregarding...");
    return 1;
}

void AppWindow::build(int x, int y, int width, int height, WindowListenerAdapter* listener)
{
    // The full mask includes substructure events, through which xembedFilter learns that a child
    // was created.
    m_window.set_events(Gdk::ALL_EVENTS_MASK);
    m_window.set_decorated(true);
    m_window.set_deletable(true);
    m_window.set_type_hint(Gdk::WINDOW_TYPE_HINT_NORMAL);
    m_window.set_skip_taskbar_hint(false);
    m_window.set_show_menubar(true);
    m_window.set_can_focus(true);
    m_window.set_title("title");

    m_window.signal_map().connect([this] { if (m_listener) m_listener->windowMapped(this); }, true);
    m_window.signal_configure_event().connect([this](GdkEventConfigure* e) { return onConfigure(e); }, false);
    m_window.signal_delete_event().connect(
        [this](GdkEventAny*) {
            // Closing the window quits: the delegate may keep it open (unsaved changes).
            if (DelegateAdapter* delegate = Application::instance().delegate(); delegate && !delegate->canQuit())
                return true;
            m_window.close();
            if (m_listener)
                m_listener->windowClosed(this); // may destroy this window
            return true;
        },
        true);
    m_window.signal_focus_in_event().connect([this](GdkEventFocus*) {
        if (m_listener)
            m_listener->windowFocused(this);
        return true;
    }, true);
    m_window.signal_focus_out_event().connect([this](GdkEventFocus*) {
        if (m_listener)
            m_listener->windowUnfocused(this);
        return true;
    }, true);

    // The window is as big as its editor, never bigger nor smaller: the editor has
    // one size at each zoom and cannot follow the window.
    m_window.set_resizable(false);
    fixSize(width, height);
    // Set before the resize, so that the first configure event is taken as the window's size and
    // not corrected.
    m_resizePending = true;
    m_window.resize(width, height + kMenuBarHeight);
    m_window.move(x, y);
    if (gtkApplication())
        gtkApplication()->add_window(m_window);
    // The handlers above test m_listener when they run, so it can be set this late, and a null
    // listener simply gets no calls.
    m_listener = listener;
    // Realizing creates the X window without showing it; the filter and the grab both need it.
    gtk_widget_realize(GTK_WIDGET(m_window.gobj()));
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window.gobj()))) {
        gdk_window_add_filter(gdk, &AppWindow::xembedFilter, this);
        m_filterInstalled = true;
        grabQuitKey();
    }
    for (const auto& action : kActions) {
        // The pair File and Open becomes the action File.Open. The lambda copies id, which ends
        // with this loop pass.
        const MenuItemId id{action[0], action[1]};
        m_window.add_action(std::string(action[0]) + "." + action[1],
                            [id] { Application::instance().handleMenuAction(id, false); });
    }
}

// Keeps the outer size, menu bar included, that keepsFixedSize compares with. Callers pass the
// editor's size alone.
void AppWindow::fixSize(int width, int height)
{
    m_fixedWidth = width;
    m_fixedHeight = height + kMenuBarHeight;
    m_window.set_size_request(m_fixedWidth, m_fixedHeight);
}

void AppWindow::grabQuitKey()
{
    // The editor is another client's window that selects key presses: with the pointer
    // over it, or with the focus in it, GTK would never see the accelerator. A passive
    // grab on the top level takes Ctrl+Q first wherever it is pressed in the window.
    Display* display = gdk_x11_get_default_xdisplay();
    const Window own = Window(getXid());
    const unsigned keycode = quitKeycode(display);
    // Without a window there is nothing to grab on. Keycode 0 must not reach XGrabKey, where it is
    // AnyKey and would take all keys pressed with Ctrl.
    if (own == 0 || keycode == 0)
        return;
    static bool filtered = false;
    if (!filtered) {
        // A null window makes the filter see the events of all the program's windows, so one
        // installation serves each AppWindow.
        gdk_window_add_filter(nullptr, &quitKeyFilter, nullptr);
        filtered = true;
    }
    // X compares the modifiers of a grab exactly, so each of the four lock key combinations needs
    // its own grab.
    for (const unsigned locks : kLockModifiers)
        XGrabKey(display, int(keycode), ControlMask | locks, own, True, GrabModeAsync, GrabModeAsync);
    XFlush(display);
}

// Returns whether the size was off. A fixed width below 1 means that no size has been set yet, so
// nothing is enforced.
bool AppWindow::keepsFixedSize(int width, int height)
{
    if (m_fixedWidth < 1 || (width == m_fixedWidth && height == m_fixedHeight))
        return false;
    // Without a window manager nobody holds the size hints up: put the size back.
    if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window.gobj())))
        gdk_window_resize(gdk, m_fixedWidth, m_fixedHeight);
    return true;
}

bool AppWindow::onConfigure(GdkEventConfigure* event)
{
    // Must come before the flag is cleared below; otherwise a requested size would be checked in
    // the same event that reports it.
    if (!m_resizePending)
        keepsFixedSize(event->width, event->height);
    if (m_resizePending) {
        if (event->width != m_width || event->height != m_height) {
            m_width = event->width;
            m_height = event->height;
            if (m_listener)
                m_listener->windowResized(this, m_width, m_height);
        }
        // One request covers one configure event, even if the size turned out the same; later
        // events are held to the fixed size again.
        m_resizePending = false;
    }
    if (event->x != m_x || event->y != m_y) {
        m_x = event->x;
        m_y = event->y;
        if (m_listener)
            m_listener->windowMoved(this, m_x, m_y);
    }
    // False lets GTK's own configure handling run as well.
    return false;
}

// Each path returns GDK_FILTER_CONTINUE, so GDK still handles the event. The window's own creation
// is passed over, since only a child is to be embedded.
GdkFilterReturn AppWindow::xembedFilter(GdkXEvent* xevent, GdkEvent*, gpointer data)
{
    auto* self = static_cast<AppWindow*>(data);
    const XEvent* e = static_cast<const XEvent*>(xevent);
    if (e->type != CreateNotify)
        return GDK_FILTER_CONTINUE;
    const Window created = e->xcreatewindow.window;
    const Window own = Window(self->getXid());
    if (created == own)
        return GDK_FILTER_CONTINUE;
    Display* display = gdk_x11_get_default_xdisplay();
    XMapWindow(display, created);
    // True asks for an existing atom only. If no client has created it, the child stays mapped but
    // gets no message.
    const Atom xembed = XInternAtom(display, "_XEMBED", True);
    if (xembed == None)
        return GDK_FILTER_CONTINUE;
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = created;
    message.xclient.message_type = xembed;
    message.xclient.format = 32;
    message.xclient.data.l[0] = 0;          // CurrentTime
    message.xclient.data.l[1] = 0;          // XEMBED_EMBEDDED_NOTIFY
    message.xclient.data.l[2] = 0;
    message.xclient.data.l[3] = long(own);  // the embedder
    message.xclient.data.l[4] = 1;          // protocol version
    XSendEvent(display, created, False, NoEventMask, &message);
    // Waits until the server has processed the mapping and the message.
    XSync(display, False);
    return GDK_FILTER_CONTINUE;
}

// The argument order differs from the message layout: message goes to slot 1, detail to 2, data1
// to 3 and data2 to 4, while slot 0, the time, stays 0. Nothing is sent if the atom does not
// exist.
void sendXEmbedMessage(unsigned long target, long data1, long message, long detail, long data2)
{
    Display* display = gdk_x11_get_default_xdisplay();
    const Atom xembed = XInternAtom(display, "_XEMBED", True);
    if (xembed == None)
        return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = target;
    e.xclient.message_type = xembed;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0;
    e.xclient.data.l[1] = message;
    e.xclient.data.l[2] = detail;
    e.xclient.data.l[3] = data1;
    e.xclient.data.l[4] = data2;
    XSendEvent(display, target, False, NoEventMask, &e);
    XSync(display, False);
}

void AppWindow::show()
{
    // Zeroing the stored geometry makes the first configure event count as a change, so the
    // listener hears of the real position unless it is 0, 0.
    m_x = m_y = 0;
    m_width = m_height = 0;
    m_visible = true;
    m_window.show_all();
    m_window.present();
}

// Returns 0 until the window is realized, which callers here take as no window yet.
uint64_t AppWindow::getXid()
{
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(m_window.gobj()));
    return gdk != nullptr ? uint64_t(gdk_x11_window_get_xid(gdk)) : 0;
}

void AppWindow::placeEmbeddedChild()
{
    const Window own = Window(getXid());
    if (own == 0)
        return;
    Display* display = gdk_x11_get_default_xdisplay();
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, own, &root, &parent, &children, &count) == 0)
        return;
    // XQueryTree lists children from the bottom of the stack up, so this is the second lowest.
    // With fewer than two children nothing is moved. The coordinates are relative to this window,
    // which puts the child right under the menu bar.
    if (count >= 2)
        XMoveWindow(display, children[1], 0, kMenuBarHeight);
    if (children != nullptr)
        XFree(children);
    XFlush(display);
}

void AppWindow::resizeGtk(int width, int height)
{
    const int scale = scaleFactor();
    const int w = int(std::ceil(double(width) * scale));
    const int h = int(std::ceil(double(height) * scale));
    if (w < 1 || h < 1)
        return;
    // The fixed size changes before the resize, so the configure event that follows is compared
    // with the new size and not put back. Sizes below 1 never get here and leave the old one in
    // force.
    fixSize(w, h);
    m_window.resize(w, h + kMenuBarHeight);
    m_width = width;
    m_height = height;
}

void AppWindow::setContentSize(int width, int height)
{
    // Marks the resize as requested, so onConfigure reports the outcome to the listener.
    m_resizePending = true;
    resizeGtk(width, height);
}

// Unlike setContentSize, this does not set m_resizePending, so by itself it causes no
// windowResized call.
void AppWindow::setSize(int width, int height) { resizeGtk(width, height); }

void AppWindow::setPosition(int x, int y)
{
    const int scale = scaleFactor();
    m_window.move(int(std::floor(double(x) * scale)), int(std::floor(double(y) * scale)));
    // Before the window is shown, getPosition answers from these fields; afterwards onConfigure
    // keeps them up to date.
    if (!m_visible) {
        m_x = x;
        m_y = y;
    }
}

std::pair<int, int> AppWindow::getContentSize()
{
    // A hidden window answers with the last stored size, a visible one with GTK's current
    // allocation.
    if (!m_visible)
        return {m_width, m_height};
    const int scale = scaleFactor();
    return {m_window.get_allocated_width() / scale, m_window.get_allocated_height() / scale};
}

std::pair<int, int> AppWindow::getPosition()
{
    if (!m_visible)
        return {m_x, m_y};
    const int scale = scaleFactor();
    int x = 0, y = 0;
    m_window.get_position(x, y);
    return {x / scale, y / scale};
}

void AppWindow::setTitle(const std::string& title) { m_window.set_title(title); }

void AppWindow::hide()
{
    m_visible = false;
    m_window.hide();
}

void AppWindow::close()
{
    m_window.close();
    // Kept as the last step, because the listener may destroy this window in the call.
    if (m_listener)
        m_listener->windowClosed(this);
}

void AppWindow::present() { m_window.present(); }

void setCurrentWindowListener(WindowListenerAdapter* listener) { g_currentListener = listener; }

AppWindow* createAppWindow(int x, int y, int width, int height, const std::string& title)
{
    AppWindow* window = Application::instance().createWindow(x, y, width, height, g_currentListener);
    // build gives the window a fixed title, so the caller's is set once the window exists.
    window->setTitle(title);
    return window;
}

} // namespace tessiv
