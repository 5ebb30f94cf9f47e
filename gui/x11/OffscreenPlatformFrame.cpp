/*
 * Stands in for a window with a Cairo ARGB32 image, which the constructor creates and the
 * destructor releases. attachDrawContext lends that image and the current size to a draw context
 * and counts the call, while the clipboard is a plain string in the object.
 */
#include "OffscreenPlatformFrame.h"

#include "CairoDrawContext.h"

#include <cairo.h>

OffscreenPlatformFrame::OffscreenPlatformFrame(int width, int height) : m_width(width), m_height(height)
{
    m_window = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
}

OffscreenPlatformFrame::~OffscreenPlatformFrame() { cairo_surface_destroy(m_window); }

bool OffscreenPlatformFrame::getGeometry(CRect& rect)
{
    rect.left = 0;
    rect.right = m_width;
    rect.bottom = rect.top + m_height;
    return true;
}

void OffscreenPlatformFrame::setSize(const CRect& rect, bool)
{
    m_width = static_cast<int>(rect.right - rect.left);
    m_height = static_cast<int>(rect.bottom - rect.top);
}

bool OffscreenPlatformFrame::setClipboardText(const char* text)
{
    // A null text empties the clipboard, since a std::string cannot be assigned from a null
    // pointer.
    clipboard = text ? text : "";
    return true;
}

bool OffscreenPlatformFrame::getClipboardText(std::string& text)
{
    text = clipboard;
    // An empty clipboard reports false, but text has been overwritten by then.
    return !clipboard.empty();
}

bool OffscreenPlatformFrame::attachDrawContext(CairoDrawContext& context)
{
    ++attachCount;
    return context.attachWindow(m_window, m_width, m_height);
}
