/*
 * Draws the toolkit's shapes, bitmaps and text with cairo into a memory image and copies the
 * changed parts to the window, if there is one. CairoDrawContext takes the calls and
 * CairoWindowSurface holds the image, the cairo context and the current colours, line settings,
 * pen and font. Setters only store values; a drawing call builds its path inside clipped(), and
 * applyDrawStyle then turns those values into cairo state and paints. A paint runs from beginPaint
 * through the drawing to endPaint, which presents the dirty rectangles. Painting and resizing are
 * held to the owner thread, and without an attached surface the calls do nothing.
 */
#include "CairoDrawContext.h"

#include "CairoWindowSurface.h"
#include "ControlMath.h"
#include "IPlatformFrame.h"
#include "ImageSurfaces.h"
#include "PangoFont.h"
#include "UiThread.h"

#include <cairo-xcb.h>

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace {

// Maps 0..255 to cairo's 0..1, so 255 gives exactly 1. Alpha is passed unmultiplied; cairo
// premultiplies it itself.
void setSource(cairo_t* cr, const CColor& c)
{
    cairo_set_source_rgba(cr, static_cast<double>(c.red / 255.0f), static_cast<double>(c.green / 255.0f),
                          static_cast<double>(c.blue / 255.0f), static_cast<double>(c.alpha / 255.0f));
}

bool emptyRect(const CRect& r) { return r.left >= r.right || r.top >= r.bottom; }

// cairo's fixed-point coordinates end near 2^23. Curves beyond that cannot be drawn,
// and flattening them would take practically forever on the user-interface thread.
constexpr double kMaxCurveCoordinate = 8388608.0;

// The comparison is negated so that NaN, for which every ordered comparison is false, is refused
// as well.
bool drawableCurve(const CRect& r)
{
    for (double v : {r.left, r.top, r.right, r.bottom})
        if (!(std::fabs(v) <= kMaxCurveCoordinate))
            return false;
    return true;
}

} // namespace

// Without a window, present stops after flushing the image. A size cairo refuses leaves an error
// surface here, which attachImage finds by its status.
CairoWindowSurface::CairoWindowSurface(int width, int height)
{
    backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr = cairo_create(backBuffer);
}

// Takes its own references to the window surface and its device, so the caller may drop its own.
// The image and cr come from resize, the same path as a later size change.
CairoWindowSurface::CairoWindowSurface(cairo_surface_t* window, int width, int height)
    : windowSurface(cairo_surface_reference(window))
{
    if (cairo_device_t* d = cairo_surface_get_device(window))
        device = cairo_device_reference(d);
    resize(width, height);
}

CairoWindowSurface::~CairoWindowSurface()
{
    cairo_destroy(cr);
    cairo_surface_destroy(backBuffer);
    if (windowSurface)
        cairo_surface_destroy(windowSurface);
    // An xcb device must let go of its connection before the connection closes.
    if (device) {
        cairo_device_finish(device);
        cairo_device_destroy(device);
    }
}

// The old pixels and cairo state are lost and the new image starts transparent, so the content
// must be drawn again; colours, pen and font are fields and survive. Not to be called between
// beginPaint and endPaint: the new cr lacks the saved state that endPaint restores.
void CairoWindowSurface::resize(int width, int height)
{
    width = std::max(width, 1);
    height = std::max(height, 1);
    // Cairo does not follow the window's size by itself; with the old size it would cut off
    // drawing in the newly gained area.
    if (windowSurface && cairo_surface_get_type(windowSurface) == CAIRO_SURFACE_TYPE_XCB)
        cairo_xcb_surface_set_size(windowSurface, width, height);
    if (cr)
        cairo_destroy(cr);
    if (backBuffer)
        cairo_surface_destroy(backBuffer);
    // Drawn here, in memory, for a window too: cairo's server-side drawing sends
    // requests holding bytes it never set. The server gets only the finished pixels.
    backBuffer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cr = cairo_create(backBuffer);
}

// The flush comes first because the pixels are read directly below, past cairo, and pending
// drawing must have reached them.
void CairoWindowSurface::present(const std::vector<CRect>& dirty)
{
    cairo_surface_flush(backBuffer);
    if (!windowSurface)
        return;
    if (cairo_surface_status(backBuffer) != CAIRO_STATUS_SUCCESS)
        return;
    unsigned char* pixels = cairo_image_surface_get_data(backBuffer);
    const int stride = cairo_image_surface_get_stride(backBuffer);
    const int width = cairo_image_surface_get_width(backBuffer), height = cairo_image_surface_get_height(backBuffer);
    cairo_t* out = cairo_create(windowSurface);
    // Replaces the window's pixels, alpha included, instead of blending the new image over the old
    // one.
    cairo_set_operator(out, CAIRO_OPERATOR_SOURCE);
    for (const CRect& r : dirty) {
        if (emptyRect(r))
            continue;
        // The whole pixels the rectangle touches, inside the buffer; clamped before
        // the conversion, as a view's rectangle may lie far outside the int range.
        const int x0 = int(controls::clampToInt(std::floor(r.left), 0, width));
        // Floor and ceil widen to whole pixels: top 10.4 and bottom 20.2 give rows 10 up to, but
        // not including, 21.
        const int y0 = int(controls::clampToInt(std::floor(r.top), 0, height));
        const int x1 = int(controls::clampToInt(std::ceil(r.right), 0, width));
        const int y1 = int(controls::clampToInt(std::ceil(r.bottom), 0, height));
        // A rectangle wholly outside collapses in the clamp: left 300 and right 400 in a buffer
        // 200 wide both become 200.
        if (x0 >= x1 || y0 >= y1)
            continue;
        // A view of just these pixels, so that only they are uploaded.
        cairo_surface_t* part = cairo_image_surface_create_for_data(
            pixels + size_t(y0) * size_t(stride) + size_t(x0) * 4, CAIRO_FORMAT_ARGB32, x1 - x0, y1 - y0, stride);
        // The part's own origin is its top left pixel, so it is placed at x0, y0 to land where it
        // lies in the back buffer.
        cairo_set_source_surface(out, part, x0, y0);
        cairo_rectangle(out, x0, y0, x1 - x0, y1 - y0);
        cairo_fill(out);
        // The window keeps no pattern of a view that is about to go.
        cairo_set_source_rgb(out, 0, 0, 0);
        // The part borrows the back buffer's memory. Finishing it ends that use even if something
        // still holds a reference.
        cairo_surface_finish(part);
        cairo_surface_destroy(part);
    }
    cairo_surface_flush(windowSurface);
    cairo_destroy(out);
    // Cairo's flush only queues the requests on the connection; this sends them. Otherwise the
    // picture could wait until something else flushes.
    if (device && cairo_device_get_type(device) == CAIRO_DEVICE_TYPE_XCB)
        xcb_flush(cairo_xcb_device_get_connection(device));
}

// Paints the current path: 0 strokes it, 1 fills it, 2 does both. The settings are applied afresh
// on every call, because clipped() restores the cairo state after each drawing.
void CairoWindowSurface::applyDrawStyle(std::int32_t style)
{
    cairo_set_line_width(cr, lineWidth);
    cairo_set_line_cap(cr, lineCap == 1 ? CAIRO_LINE_CAP_ROUND : lineCap == 2 ? CAIRO_LINE_CAP_SQUARE : CAIRO_LINE_CAP_BUTT);
    // One dash entry serves as both the on and the off length, so a line of width 3 alternates 3
    // pixels drawn and 3 skipped.
    if (lineStyle != 0)
        cairo_set_dash(cr, &lineWidth, 1, 0);
    else
        cairo_set_dash(cr, nullptr, 0, 0);
    switch (style) {
    case 1:
        setSource(cr, fillColor);
        cairo_fill(cr);
        break;
    case 2:
        setSource(cr, fillColor);
        // Keeps the path for the stroke that follows. The frame is painted second and so lies over
        // the fill's edge.
        cairo_fill_preserve(cr);
        setSource(cr, frameColor);
        cairo_stroke(cr);
        break;
    case 0:
        setSource(cr, frameColor);
        cairo_stroke(cr);
        break;
    default:
        break;
    }
}

CairoDrawContext::CairoDrawContext() = default;
CairoDrawContext::~CairoDrawContext() = default;

// The new surface is checked before the old one is replaced, so a failure leaves the old image in
// use. Drawing settings are carried over, the pixels are not.
bool CairoDrawContext::attachImage(int width, int height)
{
    auto surface = std::make_unique<CairoWindowSurface>(width, height);
    if (cairo_surface_status(surface->backBuffer) != CAIRO_STATUS_SUCCESS || cairo_status(surface->cr) != CAIRO_STATUS_SUCCESS)
        return false;
    if (m_surface) {
        surface->fillColor = m_surface->fillColor;
        surface->frameColor = m_surface->frameColor;
        surface->fontColor = m_surface->fontColor;
        surface->lineWidth = m_surface->lineWidth;
        surface->lineCap = m_surface->lineCap;
        surface->lineStyle = m_surface->lineStyle;
        surface->pen = m_surface->pen;
        surface->font = m_surface->font;
    }
    m_surface = std::move(surface);
    return true;
}

// As with attachImage, a failure keeps what was attached. Here the drawing settings start anew,
// and the calling thread becomes the owner that later painting and resizing must run on.
bool CairoDrawContext::attachWindow(_cairo_surface* window, int width, int height)
{
    if (!window || cairo_surface_status(window) != CAIRO_STATUS_SUCCESS)
        return false;
    auto surface = std::make_unique<CairoWindowSurface>(window, width, height);
    if (cairo_surface_status(surface->backBuffer) != CAIRO_STATUS_SUCCESS || cairo_status(surface->cr) != CAIRO_STATUS_SUCCESS)
        return false;
    m_surface = std::move(surface);
    m_owner = std::this_thread::get_id();
    return true;
}

void CairoDrawContext::resize(const CRect& rect)
{
    // The casts drop fractions, so a width of 100.9 becomes 100; the surface itself raises
    // anything below 1 to 1.
    if (m_surface && onOwnerThread())
        m_surface->resize(static_cast<int>(rect.right - rect.left), static_cast<int>(rect.bottom - rect.top));
}

// The window's connection belongs to the thread that made the frame.
bool CairoDrawContext::onOwnerThread() const { return tessiv::onUiThread(m_owner); }

void CairoDrawContext::release() { m_surface.reset(); }

// The pointer is borrowed: a resize, a new attachment or release drops the image behind it.
_cairo_surface* CairoDrawContext::getImageSurface() const { return m_surface ? m_surface->backBuffer : nullptr; }

// Writes the back buffer, not the window, so it works for both kinds of attachment.
bool CairoDrawContext::writePNG(const std::string& path) const
{
    if (!m_surface)
        return false;
    cairo_surface_flush(m_surface->backBuffer);
    return cairo_surface_write_to_png(m_surface->backBuffer, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

// The saved state is taken back by endPaint, so the two must come in pairs; an unmatched restore
// puts cr into a lasting error state.
void CairoDrawContext::beginPaint(const std::vector<CRect>&)
{
    if (m_surface && onOwnerThread())
        cairo_save(m_surface->cr);
}

void CairoDrawContext::endPaint(const std::vector<CRect>& dirty)
{
    if (!m_surface || !onOwnerThread())
        return;
    cairo_restore(m_surface->cr);
    m_surface->present(dirty);
}

void CairoDrawContext::setFillColor(const CColor& color)
{
    if (m_surface)
        m_surface->fillColor = color;
}
void CairoDrawContext::setFrameColor(const CColor& color)
{
    if (m_surface)
        m_surface->frameColor = color;
}
void CairoDrawContext::setFontColor(const CColor& color)
{
    if (m_surface)
        m_surface->fontColor = color;
}
void CairoDrawContext::setLineWidth(double width)
{
    if (m_surface)
        m_surface->lineWidth = width;
}
void CairoDrawContext::setLineStyle(std::int32_t style)
{
    if (m_surface)
        m_surface->lineStyle = style;
}
void CairoDrawContext::setLineCap(std::int32_t cap)
{
    if (m_surface)
        m_surface->lineCap = cap;
}
void CairoDrawContext::setFont(PlatformFont* font)
{
    // Every platform font here is a pango one.
    if (m_surface)
        m_surface->font = static_cast<tessiv::PangoFont*>(font);
}

// Nothing at all happens under an empty clip.
template <typename F> void CairoDrawContext::clipped(F&& build)
{
    // Callers cannot assume that `build` runs; it is skipped without a surface, under an empty
    // clip or on another thread. When it runs, it runs before this returns, so lambdas may capture
    // locals by reference.
    if (!m_surface || emptyRect(m_clip) || !onOwnerThread())
        return;
    cairo_t* cr = m_surface->cr;
    cairo_save(cr);
    cairo_rectangle(cr, m_clip.left, m_clip.top, m_clip.getWidth(), m_clip.getHeight());
    cairo_clip(cr);
    // The clip already set is unaffected by the matrix change; from here `build` works in window
    // pixels.
    cairo_identity_matrix(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    build(cr);
    cairo_restore(cr);
}

void CairoDrawContext::moveTo(const CPoint& point)
{
    if (m_surface)
        m_surface->pen = point;
}

// The pen moves only when the segment was really handed to cairo. After a skipped call the next
// line still starts from the old pen position.
void CairoDrawContext::lineTo(const CPoint& point)
{
    bool drawn = false;
    clipped([&](cairo_t* cr) {
        setSource(cr, m_surface->frameColor);
        cairo_move_to(cr, m_surface->pen.x, m_surface->pen.y);
        cairo_line_to(cr, point.x, point.y);
        m_surface->applyDrawStyle(0);
        drawn = true;
    });
    if (drawn)
        m_surface->pen = point;
}

// Needs at least one point; both callers return early on an empty list.
static void tracePoints(cairo_t* cr, const std::vector<CPoint>& points)
{
    cairo_move_to(cr, points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(cr, points[i].x, points[i].y);
}

void CairoDrawContext::drawPolyline(const std::vector<CPoint>& points)
{
    if (points.empty())
        return;
    clipped([&](cairo_t* cr) {
        tracePoints(cr, points);
        m_surface->applyDrawStyle(0);
    });
}

void CairoDrawContext::drawPolygon(const std::vector<CPoint>& points, std::int32_t style, bool close)
{
    if (points.empty())
        return;
    clipped([&](cairo_t* cr) {
        tracePoints(cr, points);
        // Matters for the outline only, as cairo closes open paths itself when filling. The last
        // side is an ordinary line, so its end at the first point gets line caps and not a join.
        if (close)
            cairo_line_to(cr, points[0].x, points[0].y);
        m_surface->applyDrawStyle(style);
    });
}

void CairoDrawContext::drawRect(const CRect& rect, std::int32_t style)
{
    clipped([&](cairo_t* cr) {
        cairo_rectangle(cr, rect.left, rect.top, rect.getWidth(), rect.getHeight());
        m_surface->applyDrawStyle(style);
    });
}

void CairoDrawContext::drawRoundedRect(const CRect& rect, std::int32_t style, float radiusFactor)
{
    // The radius is a share of the shorter side: 0.25 on a 100 by 40 rectangle gives 10, and 0.5
    // makes the short ends half circles.
    const double r = radiusFactor * std::min(rect.getWidth(), rect.getHeight());
    if (!drawableCurve(rect) || !(std::fabs(r) <= kMaxCurveCoordinate))
        return;
    clipped([&](cairo_t* cr) {
        const double deg = M_PI / 180.0;
        // Starts without a current point; otherwise cairo would draw a line from it to the first
        // arc. The arcs run clockwise from the top right, and cairo links each to the next with a
        // straight side.
        cairo_new_sub_path(cr);
        cairo_arc(cr, rect.right - r, rect.top + r, r, -90 * deg, 0);
        cairo_arc(cr, rect.right - r, rect.bottom - r, r, 0, 90 * deg);
        cairo_arc(cr, rect.left + r, rect.bottom - r, r, 90 * deg, 180 * deg);
        cairo_arc(cr, rect.left + r, rect.top + r, r, 180 * deg, 270 * deg);
        cairo_close_path(cr);
        m_surface->applyDrawStyle(style);
    });
}

void CairoDrawContext::drawEllipse(const CRect& rect, std::int32_t style)
{
    // A zero-width or zero-height ellipse needs a singular matrix, which would
    // leave the shared cairo context in its error state: there is nothing to draw.
    if (rect.getWidth() == 0 || rect.getHeight() == 0 || !drawableCurve(rect))
        return;
    clipped([&](cairo_t* cr) {
        cairo_save(cr);
        cairo_translate(cr, rect.left + rect.getWidth() / 2, rect.top + rect.getHeight() / 2);
        cairo_scale(cr, rect.getWidth() / 2, rect.getHeight() / 2);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        // Restored before painting so that the stroke keeps an even width; under the scale it
        // would be stretched with the circle. The path stays, since cairo does not save or restore
        // it.
        cairo_restore(cr);
        m_surface->applyDrawStyle(style);
    });
}

void CairoDrawContext::drawArc(const CRect& rect, std::int32_t style, bool, float startAngle, float endAngle)
{
    if (!drawableCurve(rect) || !std::isfinite(startAngle) || !std::isfinite(endAngle))
        return;
    // Beyond one turn the path only repeats itself; cairo would flatten every turn.
    if (std::fabs(endAngle - startAngle) > 360.0f)
        endAngle = startAngle + (endAngle > startAngle ? 360.0f : -360.0f);
    clipped([&](cairo_t* cr) {
        // The rectangle's width alone sets the radius; its height only moves the centre.
        const double cx = rect.left + rect.getWidth() / 2, cy = rect.top + rect.getHeight() / 2;
        const double radius = rect.getWidth() / 2;
        const double deg = M_PI / 180.0;
        // Angles count from the top, hence the -90. In general positive ones go counter-clockwise:
        // 0 to 90 becomes -90 to -180, from the top to the left. The pair -160 to 160 is drawn
        // clockwise instead, from -250 to 70, which passes the top and leaves a gap of 40 degrees
        // at the bottom.
        if (startAngle == -160.0f && endAngle == 160.0f)
            cairo_arc(cr, cx, cy, radius, (startAngle - 90) * deg, (endAngle - 90) * deg);
        else
            cairo_arc_negative(cr, cx, cy, radius, (-startAngle - 90) * deg, (-endAngle - 90) * deg);
        m_surface->applyDrawStyle(style);
    });
}

void CairoDrawContext::drawBitmap(const CRect& dest, const CPoint& offset, _cairo_surface* image, bool stretch, double angle)
{
    if (!image || cairo_surface_status(image) != CAIRO_STATUS_SUCCESS)
        return;
    const double dw = dest.getWidth(), dh = dest.getHeight();
    const double iw = cairo_image_surface_get_width(image), ih = cairo_image_surface_get_height(image);
    int w = 0, h = 0;
    bool scale = false;
    // The source is the part of the image right of and below the offset. Unless stretching, one
    // image pixel covers one destination unit and `scale` stays false.
    if (stretch) {
        w = static_cast<int>(iw - offset.x);
        h = static_cast<int>(ih - offset.y);
        scale = w != dw || h != dh;
        // Scaling to or from nothing is a singular matrix, which would leave the
        // shared cairo context in its error state: such a bitmap draws nothing.
        if (scale && (dw <= 0 || dh <= 0 || w <= 0 || h <= 0))
            return;
    }
    clipped([&](cairo_t* cr) {
        cairo_translate(cr, dest.left, dest.top);
        cairo_rectangle(cr, 0, 0, dw, dh);
        cairo_clip(cr);
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(drawableSurfaceFor(image, cairo_get_target(cr)));
        // A pattern matrix maps destination to source, the reverse of a drawing matrix. With an
        // image 100 wide, offset 20 and a destination 40 wide, the factor is 80 / 40 = 2, so
        // destination x 10 reads source x 20 + 10 * 2 = 40.
        cairo_matrix_t m;
        cairo_matrix_init_translate(&m, offset.x, offset.y);
        if (scale)
            cairo_matrix_scale(&m, w / dw, h / dh);
        // Turned about the destination's centre, counter-clockwise for a positive angle.
        if (angle != 0.0 && std::isfinite(angle)) {
            cairo_matrix_translate(&m, dw / 2, dh / 2);
            cairo_matrix_rotate(&m, angle);
            cairo_matrix_translate(&m, -dw / 2, -dh / 2);
        }
        cairo_pattern_set_matrix(pattern, &m);
        cairo_set_source(cr, pattern);
        // With a positive offset this reaches left of or above the destination, and the clip set
        // above trims it. Without scaling, a negative offset starts the fill where the image's
        // first pixel falls.
        cairo_rectangle(cr, -offset.x, -offset.y, dw + offset.x, dh + offset.y);
        cairo_fill(cr);
        // Drops only this function's reference; cr holds its own until its source is replaced or
        // restored.
        cairo_pattern_destroy(pattern);
    });
}

void CairoDrawContext::drawString(const char* text, const CRect& rect, bool)
{
    // Tested before clipped() does so again, to avoid laying out text that would not be shown.
    if (!m_surface || emptyRect(m_clip) || !text || !m_surface->font)
        return;
    CPoint anchor(rect.left, rect.top);
    PangoLayout* layout = m_surface->font->createLayout(text, anchor);
    if (!layout)
        return;
    clipped([&](cairo_t* cr) {
        setSource(cr, m_surface->fontColor);
        cairo_move_to(cr, anchor.x, anchor.y);
        pango_cairo_show_layout(cr, layout);
    });
    // Released outside the lambda, so the layout is freed even when clipped() skips the drawing.
    g_object_unref(layout);
}

// The window picks the surface and attaches it. If it refuses, the unfinished context is destroyed
// here and the caller gets null.
std::unique_ptr<PlatformDrawContext> createPlatformDrawContext(IPlatformFrame& window)
{
    auto context = std::make_unique<CairoDrawContext>();
    if (!window.attachDrawContext(*context))
        return nullptr;
    return context;
}
