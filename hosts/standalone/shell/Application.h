// The GTK application: the Application singleton (windows, delegate, handlers,
// menu model, the 25 ms descriptor poll), the delegate interface, the menu bar and
// the start-up handler. Main thread only.
#pragma once

#include <EditorHost.h>

#include <giomm/menu.h>
#include <gtkmm/application.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class PFileDialogManager;

namespace tessiv {

class AppWindow;
class WindowListenerAdapter;

class DelegateAdapter {
public:
    virtual ~DelegateAdapter() = default;
    virtual void launch() {}
    virtual void terminate() {}
    virtual bool canQuit() { return true; }
    virtual void showAbout() {}
    virtual bool canShowAbout() { return true; }
    virtual void showPreferences() {}
    virtual bool canShowPreferences() { return true; }
    virtual bool canOpen() { return true; }
    virtual void open() {}
    virtual bool canSaveAs() { return true; }
    virtual void saveAs() {}
    virtual bool canSaveAsDefault() { return true; }
    virtual void saveAsDefault() {}
    virtual void setFileDialogManager(PFileDialogManager*) {}
    virtual intptr_t reservedQuery() { return 0; }

    std::string name;
    std::string version;
    std::string applicationId;
    // Set when another instance holds the application's name but did not answer, so
    // this one runs on its own: why (for the start's message).
    std::string silentFirstInstance;
};

struct MenuItemId {
    std::string group;
    std::string item;
};

struct AppMenuItem {
    std::string group;
    std::string item;
    uint16_t key = 0;
};

struct AppMenu {
    std::string name;
    std::vector<AppMenuItem> items;
};

struct ApplicationHandlers {
    std::function<void()> quit;
    std::function<void()> menusChanged;
};

class Application : public TimerListener {
public:
    static Application& instance();
    ~Application() override;

    void registerDelegate(std::unique_ptr<DelegateAdapter> delegate);
    DelegateAdapter* delegate() const { return m_delegate.get(); }
    void installHandlers(ApplicationHandlers handlers);
    void quit();

    AppWindow* createWindow(int x, int y, int width, int height, WindowListenerAdapter* listener);
    // Removes the window from the list and destroys it; false when it is not listed.
    bool destroyWindow(AppWindow* window);
    const std::list<AppWindow*>& windows() const { return m_windows; }

    void addMenuItem(const MenuItemId& id, uint16_t key);
    void installStandardMenus();
    // The model without empty menus; empty for a window that is not listed.
    std::vector<AppMenu> getMenus(AppWindow* window = nullptr) const;
    bool handleMenuAction(const MenuItemId& id, bool query);

    void setFdPoll(int fd, FDListener* listener);
    void startPoll();
    // Stops the poll whatever descriptor it serves.
    void stopPoll();
    // Stops the poll only when it serves this descriptor.
    void stopPollOf(int fd);
    void onTimer(int timerId) override;
    int pollFd() const { return m_pollFd; }
    int pollTimerId() const { return m_pollTimerId; }

private:
    Application() = default;
    std::list<AppWindow*> m_windows;
    std::unique_ptr<DelegateAdapter> m_delegate;
    std::function<void()> m_quitHandler;
    std::function<void()> m_menusChanged;
    std::vector<AppMenu> m_menus;
    uint32_t m_flags = 0;
    int m_pollFd = -1;
    int m_pollTimerId = -1;
    FDListener* m_pollListener = nullptr;
};

// The process-wide Gtk application; empty until GTKApplication::init.
Glib::RefPtr<Gtk::Application>& gtkApplication();

class GTKApplication {
public:
    // GTK gets the program path alone: it opens no files, and the whole command
    // line already went to the engine host.
    bool init(int argc, char** argv);
};

void startApplication(GTKApplication* app);
// The bar's model, and the same installed on the Gtk application.
Glib::RefPtr<Gio::Menu> makeMenuBar();
void buildMenuBar();
// Label and action name of a menu item as the bar shows it.
std::string menuItemLabel(const AppMenuItem& item);
std::string menuActionName(const AppMenuItem& item);

} // namespace tessiv
