/*
 * Starts the GTK application and holds what its parts share: the delegate, the window list, the
 * menu model and one polled descriptor. GTKApplication::init creates the Gtk application and
 * connects its signals; the startup signal runs startApplication, which installs the handlers,
 * fills in the standard menus and launches the delegate. Once the handlers are in, a new menu item
 * triggers buildMenuBar, which turns the whole model into a fresh Gio menu. Menu commands go
 * through handleMenuAction to the delegate or to quit. The delegate must be registered before init
 * for its id and name to be used.
 */
#include "Application.h"

#include "AppWindow.h"
#include "Messages.h"
#include "RunLoop.h"

#include <TVK/Log.h>

#include <giomm/menu.h>
#include <giomm/menuitem.h>
#include <glibmm/miscutils.h>

#include <gio/gio.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace tessiv {

Application& Application::instance()
{
    static Application app;
    return app;
}

Application::~Application() = default;

void Application::registerDelegate(std::unique_ptr<DelegateAdapter> delegate) { m_delegate = std::move(delegate); }

void Application::installHandlers(ApplicationHandlers handlers)
{
    // Both handlers are stored before the standard menus are added, because addMenuItem reports
    // through m_menusChanged. The delegate launches last, so it finds the menus and the quit
    // handler in place.
    m_quitHandler = std::move(handlers.quit);
    m_menusChanged = std::move(handlers.menusChanged);
    installStandardMenus();
    if (m_delegate)
        m_delegate->launch();
}

void Application::quit()
{
    // Bit 0 marks a quit in progress: a quit handler that calls quit() again returns here instead
    // of recursing. It is cleared afterwards, so a later quit is possible. A delegate that refuses
    // leaves the bit untouched.
    if (m_flags & 1u)
        return;
    if (m_delegate && !m_delegate->canQuit())
        return;
    m_flags |= 1u;
    if (m_quitHandler)
        m_quitHandler();
    m_flags &= ~1u;
}

AppWindow* Application::createWindow(int x, int y, int width, int height, WindowListenerAdapter* listener)
{
    auto* window = new AppWindow();
    // The window joins the list only after build, so code that runs during build does not find it
    // in windows(). The list holds plain pointers; destroyWindow is what deletes them.
    window->build(x, y, width, height, listener);
    m_windows.push_back(window);
    return window;
}

bool Application::destroyWindow(AppWindow* window)
{
    // The pointer is only compared until it is found, so one already destroyed gives false. It
    // leaves the list before the delete, so windows() does not show a window whose destructor is
    // running.
    const auto it = std::find(m_windows.begin(), m_windows.end(), window);
    if (it == m_windows.end())
        return false;
    m_windows.erase(it);
    delete window;
    return true;
}

// Creates the group's menu on first use and keeps insertion order. A repeated group and item pair
// is ignored: the first key stays and no change is reported.
void Application::addMenuItem(const MenuItemId& id, uint16_t key)
{
    auto menu = std::find_if(m_menus.begin(), m_menus.end(), [&](const AppMenu& m) { return m.name == id.group; });
    if (menu != m_menus.end()) {
        for (const AppMenuItem& item : menu->items)
            if (item.group == id.group && item.item == id.item)
                return;
        menu->items.push_back({id.group, id.item, key});
    } else {
        m_menus.push_back({id.group, {{id.group, id.item, key}}});
    }
    if (m_menusChanged)
        m_menusChanged();
}

void Application::installStandardMenus()
{
    addMenuItem({"Application", "About"}, 0);
    addMenuItem({"Application", "Preferences"}, 0);
    addMenuItem({"Application", "Quit"}, 'q');
    addMenuItem({"File", "Open"}, 0);
    addMenuItem({"File", "Saveas"}, 0);
    addMenuItem({"File", "Saveasdefault"}, 0);
}

std::vector<AppMenu> Application::getMenus(AppWindow* window) const
{
    // A null window asks for the model itself. Listed windows all get the same menus, as copies,
    // so a caller may change them freely.
    std::vector<AppMenu> menus;
    if (window != nullptr && std::find(m_windows.begin(), m_windows.end(), window) == m_windows.end())
        return menus;
    for (const AppMenu& menu : m_menus)
        if (!menu.items.empty())
            menus.push_back(menu);
    return menus;
}

// With query set, tells whether the command is available now; otherwise runs it and returns true,
// even if there is no delegate to act. A run does not ask `can` first, except that quit() asks
// canQuit itself. A pair outside the table gives false in both modes.
bool Application::handleMenuAction(const MenuItemId& id, bool query)
{
    DelegateAdapter* d = m_delegate.get();
    struct Command {
        const char* group;
        const char* item;
        std::function<bool()> can;
        std::function<void()> run;
    };
    const Command commands[] = {
        {"Application", "Quit", [d] { return !d || d->canQuit(); }, [this] { quit(); }},
        {"Application", "About", [d] { return !d || d->canShowAbout(); }, [d] { if (d) d->showAbout(); }},
        {"Application", "Preferences", [d] { return !d || d->canShowPreferences(); },
         [d] { if (d) d->showPreferences(); }},
        {"File", "Open", [d] { return !d || d->canOpen(); }, [d] { if (d) d->open(); }},
        {"File", "Saveas", [d] { return !d || d->canSaveAs(); }, [d] { if (d) d->saveAs(); }},
        {"File", "Saveasdefault", [d] { return !d || d->canSaveAsDefault(); }, [d] { if (d) d->saveAsDefault(); }},
    };
    for (const Command& c : commands)
        if (id.group == c.group && id.item == c.item) {
            if (query)
                return c.can();
            c.run();
            return true;
        }
    return false;
}

void Application::setFdPoll(int fd, FDListener* listener)
{
    // Only records the pair; the timer begins with startPoll, which does nothing until both are
    // set. The listener is not owned and must outlive the poll.
    m_pollFd = fd;
    m_pollListener = listener;
}

void Application::startPoll()
{
    if (m_pollFd != -1 && m_pollListener != nullptr)
        m_pollTimerId = addRunLoopTimer(this, 25);
}

void Application::stopPoll()
{
    // Clearing the descriptor makes a second stop return here, and means that setFdPoll is needed
    // before the poll can start again.
    if (m_pollFd == -1 || m_pollTimerId == -1)
        return;
    m_pollListener = nullptr;
    removeRunLoopTimer(this, m_pollTimerId);
    m_pollFd = -1;
}

void Application::stopPollOf(int fd)
{
    if (fd == m_pollFd)
        stopPoll();
}

void Application::onTimer(int timerId)
{
    if (timerId != m_pollTimerId || m_pollFd == -1 || m_pollListener == nullptr)
        return;
    // A hung-up descriptor is left to its watch, which reports it once.
    pollfd probe{m_pollFd, POLLIN, 0};
    // The zero timeout keeps the main loop from blocking. The listener is called even when nothing
    // is waiting, so onFdReady must cope with an empty descriptor.
    if (::poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0)
        return;
    m_pollListener->onFdReady(m_pollFd);
}

Glib::RefPtr<Gtk::Application>& gtkApplication()
{
    // Returned by reference so that init can fill it. Callers test it first, since it is empty
    // before then.
    static Glib::RefPtr<Gtk::Application> app;
    return app;
}

namespace {

// The bus answers at once; a first instance that runs answers from its main loop in
// milliseconds. The whole probe stays under 3 s.
constexpr int kBusMs = 800;
// The two calls together wait at most 800 + 2000 = 2800 ms. The message divides this by 1000 in
// whole numbers, giving "2 s", so a value such as 2500 would also read as 2.
constexpr int kFirstMs = 2000;

// Why a first instance holding the application's name on the session bus cannot
// take this start over; "" when it answers, when none runs or with no bus.
// GApplication's own registration asks it with D-Bus's 25 s default and then gives
// up showing nothing, so the same question is asked first, with a short bound.
std::string silentFirstInstance(const std::string& id)
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        g_clear_error(&error);
        return "";
    }
    std::string reason;
    GVariant* owner = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "GetNameOwner",
                                                  g_variant_new("(s)", id.c_str()), G_VARIANT_TYPE("(s)"),
                                                  G_DBUS_CALL_FLAGS_NONE, kBusMs, nullptr, &error);
    // A name without an owner comes back as an error other than a timeout, and so leaves the
    // reason empty.
    if (owner != nullptr) {
        const gchar* name = nullptr;
        // "&s" borrows the string from `owner`, which is therefore released only after the second
        // call has used the name.
        g_variant_get(owner, "(&s)", &name);
        // The path GApplication exports its actions at.
        std::string path = "/" + id;
        // For example, "com.tessiv.standalone" becomes "/com/tessiv/standalone". Dashes become
        // underscores because D-Bus object paths do not allow them.
        std::replace(path.begin(), path.end(), '.', '/');
        std::replace(path.begin(), path.end(), '-', '_');
        GVariant* actions =
            g_dbus_connection_call_sync(bus, name, path.c_str(), "org.gtk.Actions", "DescribeAll", nullptr, nullptr,
                                        G_DBUS_CALL_FLAGS_NO_AUTO_START, kFirstMs, nullptr, &error);
        // The content of the reply does not matter. An error other than a timeout also leaves the
        // reason empty; only silence counts.
        if (actions != nullptr)
            g_variant_unref(actions);
        else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
            reason = "did not answer within " + std::to_string(kFirstMs / 1000) + " s (it may be stopped or hung)";
        g_variant_unref(owner);
    } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT)) {
        reason = "could not be asked: the session bus did not answer";
    }
    g_clear_error(&error);
    g_object_unref(bus);
    return reason;
}

} // namespace

bool GTKApplication::init(int argc, char** argv)
{
    Application& app = Application::instance();
    DelegateAdapter* delegate = app.delegate();
    const std::string id = delegate != nullptr ? delegate->applicationId : std::string("com.tessiv.standalone");
    // The Gtk application keeps the vector and reads it again in run(), so it lives as
    // long as the process.
    static char* programOnly[2] = {nullptr, nullptr};
    // The array is static for the reason above, and its second entry stays null as the usual argv
    // terminator.
    programOnly[0] = argc > 0 ? argv[0] : nullptr;
    int gtkArgc = argc > 0 ? 1 : 0;
    char** gtkArgv = programOnly;
    // A first instance that does not answer would cost this start 25 s and then
    // end it: it starts on its own instead, and says why once it is up.
    const std::string silent = silentFirstInstance(id);
    if (!silent.empty()) {
        logWarning("the instance already running ", silent, "; this one starts on its own");
        if (delegate != nullptr)
            delegate->silentFirstInstance = silent;
    }
    // NON_UNIQUE skips the registration that would wait for the silent instance. In the normal
    // case the id stays unique, and a second start is passed on to the first.
    gtkApplication() = Gtk::Application::create(gtkArgc, gtkArgv, id,
                                                silent.empty() ? Gio::APPLICATION_FLAGS_NONE
                                                               : Gio::APPLICATION_NON_UNIQUE);
    if (delegate != nullptr)
        Glib::set_application_name(delegate->name);
    gtkApplication()->signal_startup().connect([this] { startApplication(this); }, true);
    // A second start of the program reaches the first one as an activation (with a
    // session bus): the running window comes to the front.
    gtkApplication()->signal_activate().connect([] {
        // The list can be empty, as when the delegate's launch opened no window; then there is
        // nothing to raise. The message is placed after the window is presented, so it ends up in
        // front.
        const auto& windows = Application::instance().windows();
        if (!windows.empty()) {
            logInfo("activated: bringing the window to the front");
            windows.front()->gtkWindow().present();
            placeMessagesOver(windows.front()->gtkWindow());
        }
    });
    return true;
}

void startApplication(GTKApplication*)
{
    char link[4096];
    if (::readlink("/proc/self/exe", link, sizeof(link)) < 0)
        std::exit(-1);
    buildMenuBar();
    // Installing the handlers also launches the delegate, so a descriptor set during launch is
    // still in time for startPoll below.
    Application::instance().installHandlers({[] {
                                                 if (gtkApplication())
                                                     gtkApplication()->quit();
                                             },
                                             [] { buildMenuBar(); }});
    Application::instance().startPoll();
}

std::string menuItemLabel(const AppMenuItem& item)
{
    // Only the shown text changes; actions keep using the model's item name. Other items, such as
    // "Quit", are shown as they are.
    if (item.item == "Open")
        return "Open...";
    if (item.item == "Saveas")
        return "Save as...";
    if (item.item == "Saveasdefault")
        return "Save as default";
    return item.item;
}

std::string menuActionName(const AppMenuItem& item)
{
    // "File" and "Saveas" give "win.File.Saveas". The "win." prefix makes GTK look the action up
    // on the window, so it must be registered there under the same spelling, with underscores for
    // spaces.
    std::string name = "win." + item.group + "." + item.item;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

Glib::RefPtr<Gio::Menu> makeMenuBar()
{
    auto bar = Gio::Menu::create();
    for (const AppMenu& menu : Application::instance().getMenus()) {
        auto submenu = Gio::Menu::create();
        for (const AppMenuItem& item : menu.items) {
            if (item.item == "~")
                continue;
            auto entry = Gio::MenuItem::create(menuItemLabel(item), menuActionName(item));
            // Only the low byte of the key is used: 'q' gives "<Primary>q", which is Ctrl+Q on
            // X11. A key of 0 means no shortcut.
            if (item.key != 0)
                entry->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(
                                                        "<Primary>" + std::string(1, char(item.key & 0xFF))));
            submenu->append_item(entry);
        }
        bar->append_submenu(menu.name, submenu);
    }
    return bar;
}

void buildMenuBar()
{
    // Does nothing before init has created the application, so the model may be filled earlier;
    // startApplication builds the bar from it.
    if (gtkApplication())
        gtkApplication()->set_menubar(makeMenuBar());
}

} // namespace tessiv
