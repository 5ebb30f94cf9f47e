// The top-level window that holds the engine's editor below a 25-pixel menu bar.
// The editor is a foreign X11 child: the window maps it when it appears and sends
// it the XEMBED embedding notice. The window keeps the editor's size (the user
// cannot resize it), and Ctrl+Q quits with the pointer or the focus in the editor
// too. Main thread only.
#pragma once

#include <EditorHost.h>

#include <gtkmm/applicationwindow.h>

#include <string>
#include <utility>

namespace tessiv {

class AppWindow;

class WindowListenerAdapter {
public:
    virtual ~WindowListenerAdapter() = default;
    virtual void windowResized(AppWindow*, int, int) {}
    virtual void windowMoved(AppWindow*, int, int) {}
    virtual void windowMapped(AppWindow*) {}
    virtual void reservedNotification(AppWindow*) {}
    virtual void windowClosed(AppWindow*) {}
    virtual void windowFocused(AppWindow*) {}
    virtual void windowUnfocused(AppWindow*) {}
};

class AppWindow : public EditorWindow {
public:
    static constexpr int kMenuBarHeight = 25;

    AppWindow();
    ~AppWindow() override;
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    void build(int x, int y, int width, int height, WindowListenerAdapter* listener);

    void show() override;
    uint64_t getXid() override;
    void placeEmbeddedChild() override;
    void setContentSize(int width, int height) override;
    void setPosition(int x, int y);
    void setSize(int width, int height);
    std::pair<int, int> getContentSize();
    std::pair<int, int> getPosition();
    void setTitle(const std::string& title);
    void hide();
    void close();
    void present();

    Gtk::ApplicationWindow& gtkWindow() { return m_window; }
    bool resizePending() const { return m_resizePending; }

private:
    int scaleFactor();
    bool onConfigure(GdkEventConfigure* event);
    static GdkFilterReturn xembedFilter(GdkXEvent* xevent, GdkEvent* event, gpointer data);
    void resizeGtk(int width, int height);
    // The size the window keeps: the content's, with the menu bar.
    void fixSize(int width, int height);
    void grabQuitKey();
    // Puts a size other than the kept one back; true when it did.
    bool keepsFixedSize(int width, int height);

    int m_x = 0, m_y = 0;
    int m_width = 0, m_height = 0;
    bool m_visible = false;
    bool m_resizePending = false;
    int m_fixedWidth = 0, m_fixedHeight = 0;
    WindowListenerAdapter* m_listener = nullptr;
    Gtk::ApplicationWindow m_window;
    bool m_filterInstalled = false;
};

// Sends one XEMBED message; nothing when the atom does not exist.
void sendXEmbedMessage(unsigned long target, long data1, long message, long detail, long data2);

// A window for the editor, listening to the current program delegate.
AppWindow* createAppWindow(int x, int y, int width, int height, const std::string& title);
void setCurrentWindowListener(WindowListenerAdapter* listener);

} // namespace tessiv
