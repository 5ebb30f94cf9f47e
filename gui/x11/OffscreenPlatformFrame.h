// A window without a display: painted rectangles land in an image, events come from
// whoever holds the frame (they call its handlers directly), and the window calls
// the frame makes are recorded for inspection.
#pragma once

#include "IPlatformFrame.h"

#include <string>
#include <vector>

struct _cairo_surface;

class OffscreenPlatformFrame : public IPlatformFrame {
public:
    OffscreenPlatformFrame(int width, int height);
    ~OffscreenPlatformFrame() override;

    bool isValid() const override { return true; }
    void setFrame(CFrame* frame) override { m_frame = frame; }
    int getFileDescriptor() const override { return -1; }
    void processEvents() override { ++processCount; }
    bool getGeometry(CRect& rect) override;
    void setSize(const CRect& rect, bool resizeParent) override;
    void setCursor(std::int32_t type) override { cursor = type; }
    void grabPointer() override { ++grabCount; }
    void ungrabPointer() override
    {
        if (grabCount > 0)
            --grabCount;
    }
    bool setClipboardText(const char* text) override;
    bool getClipboardText(std::string& text) override;
    void startDragStrings(const CPoint&, const std::vector<std::string>& items, std::int32_t) override { dragged = items; }
    void startDragString(const CPoint&, const std::string& item, bool, bool) override { dragged = {item}; }
    bool attachDrawContext(CairoDrawContext& context) override;

    // What has reached the "screen": only rectangles copied by a paint pass.
    _cairo_surface* getWindowImage() const { return m_window; }

    int processCount = 0;
    int attachCount = 0;
    int grabCount = 0;
    std::int32_t cursor = 0;
    std::string clipboard;
    std::vector<std::string> dragged;

private:
    CFrame* m_frame = nullptr;
    _cairo_surface* m_window = nullptr;
    int m_width, m_height;
};
