// X11PlatformFrame: the frame's child window inside the host's window, on a
// connection of its own. XEMBED client; XDND advertised only. The host watches the
// connection's descriptor and the frame drains it with processEvents; nothing here
// blocks except short replies (atoms, grabs, geometry, a selection read).
// Every operation checks that it runs on the thread that made the window.
#pragma once

#include "IPlatformFrame.h"

#include <memory>
#include <thread>

struct xcb_connection_t;
struct xcb_visualtype_t;

class X11PlatformFrame : public IPlatformFrame {
public:
    X11PlatformFrame();
    ~X11PlatformFrame() override;

    // A new window replaces the old one only once it exists.
    void create(std::uint32_t parentWindow, const CRect& frameRect);
    void destroy();

    bool isValid() const override;
    void setFrame(CFrame* frame) override;
    int getFileDescriptor() const override;
    void processEvents() override;
    bool hasQueuedEvents() override;
    bool getGeometry(CRect& rect) override;
    bool getWorkArea(CRect& area) override;
    void setSize(const CRect& rect, bool resizeParent) override;
    void setCursor(std::int32_t type) override;
    void grabPointer() override;
    void ungrabPointer() override;
    bool setClipboardText(const char* text) override;
    bool getClipboardText(std::string& text) override;
    void startDragStrings(const CPoint& where, const std::vector<std::string>& items, std::int32_t dropMode) override;
    void startDragString(const CPoint& where, const std::string& item, bool copy, bool move) override;
    bool attachDrawContext(CairoDrawContext& context) override;

    std::uint32_t getWindow() const;
    xcb_connection_t* getConnection() const;
    xcb_visualtype_t* getVisual() const;
    CRect getFrameRect() const;

    struct Impl;

private:
    bool onOwnerThread() const;

    std::unique_ptr<Impl> m_impl;
    CFrame* m_frame = nullptr;
    std::thread::id m_owner = std::this_thread::get_id();
};
