// The window under a CFrame. X11PlatformFrame is the real one; OffscreenPlatformFrame
// draws into an image and takes its events from the caller, for tests without X.
#pragma once

#include "CGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

class CairoDrawContext;
class CFrame;

class IPlatformFrame {
public:
    virtual ~IPlatformFrame() = default;

    // False when the window could not be made (no display); the frame then fails to open.
    virtual bool isValid() const = 0;
    virtual void setFrame(CFrame* frame) = 0;
    // -1 when there is nothing for the host to watch.
    virtual int getFileDescriptor() const = 0;
    virtual void processEvents() = 0;
    // Events already read from the connection (by a reply wait) that the descriptor
    // no longer reports.
    virtual bool hasQueuedEvents() { return false; }
    // Fills left/right/bottom from the window; false when the window gave no answer.
    virtual bool getGeometry(CRect& rect) = 0;
    // The part of the screen windows may take (the window manager's work area, else
    // the whole screen), in screen pixels; false when there is no screen to ask.
    virtual bool getWorkArea(CRect& area) { (void)area; return false; }
    virtual void setSize(const CRect& rect, bool resizeParent) = 0;
    virtual void setCursor(std::int32_t type) = 0;
    virtual void grabPointer() = 0;
    virtual void ungrabPointer() = 0;
    virtual bool setClipboardText(const char* text) = 0;
    virtual bool getClipboardText(std::string& text) = 0;
    virtual void startDragStrings(const CPoint& where, const std::vector<std::string>& items, std::int32_t dropMode) = 0;
    virtual void startDragString(const CPoint& where, const std::string& item, bool copy, bool move) = 0;
    // Gives the draw context a surface of the window's size; false when that fails.
    virtual bool attachDrawContext(CairoDrawContext& context) = 0;
};
