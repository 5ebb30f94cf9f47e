// The links view: construction, layout after row changes, and drawing.
#include "KV01ModulationLinksContainer.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CheckedFormat.h"
#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceLists.h"

#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <sstream>
#include <vector>

using InnerView = KV01ModulationLinksContainer::KV01ModulationLinks::KV01ModulationLinksInnerView;

namespace {

// Takes or drops one reference for each place the settings name a font. The constructor and
// destructor both walk the same m_settings, so a font shared by three columns is taken three times
// and dropped three times. Changing the font pointers in m_settings between the two calls would
// unbalance the counts.
void retainFonts(const KV01ModulationLinksSettings& s, bool retain)
{
    auto touch = [retain](CFontDesc* font) {
        // A column may come without a font; drawRange then keeps whatever font the context already
        // has.
        if (!font)
            return;
        if (retain)
            font->addReference();
        else
            font->dropReference();
    };
    touch(s.font);
    touch(s.textEditFont);
    for (const KV01ModulationLinksColumn& column : s.columns)
        touch(column.font);
}

std::string printed(const char* format, double value)
{
    // snprintf cuts the text at 127 characters and still terminates it, so a very long number
    // cannot run past the buffer.
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

InnerView::KV01ModulationLinksInnerView(const CRect& size, const KV01ModulationLinksSettings& settings,
                                        KV01ModulationLinks* scrollView)
    : CView(size), m_settings(settings), m_links(settings.columns, settings.token0, settings.token1),
      m_scrollView(scrollView)
{
    retainFonts(m_settings, true);
    m_customDataKey = m_settings.dataTarget;
    setHoverTracking(true);
    setWantsFocus(m_settings.wantsFocus);
    // From here on m_links reports to this view, so members that the link callbacks read need
    // sensible values by this point.
    m_links.setObserver(this);
    // The first height computation reserves the add button's row.
    if (m_settings.addIconType != -1)
        m_addButtonRect = CRect(0, 0, 1, 1);
    // One setting drives both sides: with skipScroll set, the scroll view's own wheel scrolling is
    // off and this view needs no shift for the wheel; without it, both are the other way round.
    m_wheelNeedsShift = !m_settings.skipScroll;
    if (m_scrollView)
        m_scrollView->setWheelScrolling(!m_settings.skipScroll);
    // Starts with the unscaled rectangles, which is right for a factor of 1; setScaleFactor
    // rebuilds the whole set.
    m_scaled = {m_settings.rangeSliderDisplayRect, m_settings.rangeSliderSpacing, m_settings.rangeSliderRect,
                m_settings.rangeSliderKnobRect, m_settings.checkBoxRect};
}

InnerView::~KV01ModulationLinksInnerView()
{
    // The observer goes first, so nothing m_links does during the remaining steps can call back
    // into a view that is being torn down. The fonts go last, after the edit control has been
    // released.
    m_links.setObserver(nullptr);
    releaseEditControl(false);
    retainFonts(m_settings, false);
}

bool InnerView::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ModulationLinksInnerView") == 0 || CView::isTypeOf(className);
}

void InnerView::onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t)
{
    m_links.onCustomData(key, kind);
}

void InnerView::handleViewCommand(const std::string& message, bool) { m_links.handleMessage(message); }

void InnerView::setMouseOver(bool over)
{
    if (m_active && m_hoverTracking)
        m_mouseOver = over;
}

// The scaled slider and check box rectangles are recomputed from the unscaled settings, so
// repeated zooming does not pile up rounding errors. The add button's rectangle exists only in
// scaled form and is converted by the ratio of the factors: going from 1.5 to 3 doubles it.
void InnerView::setScaleFactor(double factor)
{
    const double old = m_scaleFactor;
    CView::setScaleFactor(factor);
    // An empty rectangle means that no add button has been reserved, and the test on the old
    // factor keeps the division valid.
    if (!m_addButtonRect.isEmpty() && old > 0)
        m_addButtonRect = m_addButtonRect.scaled(factor / old);
    m_scaleFactor = factor;
    m_scaled = {m_settings.rangeSliderDisplayRect.scaled(factor), m_settings.rangeSliderSpacing * factor,
                m_settings.rangeSliderRect.scaled(factor), m_settings.rangeSliderKnobRect.scaled(factor),
                m_settings.checkBoxRect.scaled(factor)};
}

// ---- layout ----

double InnerView::rowHeight() const
{
    // The first column sets the pitch for all rows, and its bottom edge counts as the height: a
    // bottom of 20 at a scale of 1.5 gives rows of 30. Without columns the height is 0.
    return m_settings.columns.empty() ? 0.0 : m_scaleFactor * m_settings.columns.front().rect.bottom;
}

double InnerView::tableLeft() const
{
    return m_settings.columns.empty() ? 0.0 : m_scaleFactor * m_settings.columns.front().rect.left;
}

double InnerView::tableWidth() const
{
    // Columns sit side by side, so only their widths count: 80, 60 and 40 at a scale of 2 give
    // 360. The indent from tableLeft is not included.
    double width = 0.0;
    for (const KV01ModulationLinksColumn& column : m_settings.columns)
        width += column.rect.getWidth();
    return width * m_scaleFactor;
}

CRect InnerView::rowRect(std::int32_t row) const
{
    // Rows are stacked from the view's own top in the parent's coordinates. With a top of 10 and a
    // pitch of 30, row 2 spans 70 to 100. The index is not checked here.
    const double h = rowHeight();
    const double top = m_size.top + row * h;
    return CRect(m_size.left, top, m_size.right, top + h);
}

void InnerView::linkRowsResized()
{
    // One row pitch for drawing, hit tests and the height; the add button takes a row.
    const std::int32_t rows = m_links.getRowCount() + (m_addButtonRect.isEmpty() ? 0 : 1);
    // Four links plus the add button at a pitch of 30 give 150. The same height goes to the view
    // and to the scroll container, which keeps the scroll range in step with what is drawn.
    const double height = rows * rowHeight();
    // The area a shorter table leaves is drawn again too: no row or "+" stays behind.
    invalid();
    setLayoutRect(this, CRect(m_size.left, m_size.top, m_size.right, m_size.top + height), true);
    if (m_scrollView)
        m_scrollView->setContainerSize(CRect(0, 0, tableWidth(), height), false, true);
    // The first call covered the old area; this one covers the new rectangle, which may be taller.
    invalid();
    causesMayHaveChanged();
}

// Repaints without a new layout, so it suits changes that leave the number of rows alone;
// linkRowsResized handles the others.
void InnerView::linkTableInvalid()
{
    invalid();
    causesMayHaveChanged();
}

void InnerView::causesMayHaveChanged()
{
    // The container is found through the scroll view's parent. Without a scroll view, or under a
    // parent of another type, the pointer is null and the cause line is left alone.
    auto* container = m_scrollView ? dynamic_cast<KV01ModulationLinksContainer*>(m_scrollView->getParentView())
                                   : nullptr;
    if (container)
        container->updateCauseLine();
}

void InnerView::linkRowAppendedForEditing()
{
    if (!m_scrollView)
        return;
    // Reads the container size that linkRowsResized sets, so the new row must be laid out before
    // this runs. The last two row heights are brought into view, which takes in the new link as
    // well as the add button below it: with an end of 150 and a pitch of 30, that is 90 to 150.
    const double end = m_scrollView->getContainerSize().bottom;
    m_scrollView->makeRectVisible(CRect(0, std::max(0.0, end - 2 * rowHeight()), tableWidth(), end));
}

void InnerView::linkCellsChanged()
{
    invalid();
    causesMayHaveChanged();
}

// ---- drawing ----

std::string InnerView::numberText(const ModulationLinkCell& cell, double x)
{
    // The cell's own format comes first and is applied to the scaled value. If formatChecked
    // returns nothing, the code falls through to the plain rules below, which use the unscaled
    // value.
    if (!cell.displayString.empty()) {
        std::string text = formatChecked(cell.displayString, x * cell.shownScale());
        if (!text.empty()) {
            if (text.size() > 127)
                text.resize(127);
            // Whole numbers lose their empty decimals under this format: "3.00 Hz" becomes "3 Hz",
            // while "3.50 Hz" stays. The comma form covers locales with a decimal comma.
            if (cell.displayString.find("%.2f") != std::string::npos) {
                std::size_t zeros = text.find(".00");
                if (zeros == std::string::npos)
                    zeros = text.find(",00");
                if (zeros != std::string::npos)
                    text.erase(zeros, 3);
            }
            return text;
        }
        // A format the file got wrong shows the value as if it had none.
    }
    if (x == ModulationLinkCell::kUnset)
        return "-";
    // Whole numbers show one decimal, so 5 reads "5.0". Zero is caught here too and never reaches
    // the small-magnitude test below. Infinity fails this test, because infinity minus itself is
    // not a number.
    if (std::fabs(x - std::trunc(x)) < 2.220446049250313e-16)
        return printed("%.1f", x);
    const double magnitude = std::fabs(x);
    // Two decimals would show 0.0000005 as "0.00", so tiny fractions switch to exponent form, as
    // do very large values that are not whole.
    return printed(magnitude >= 1e12 || magnitude <= 1e-6 ? "%.16e" : "%.2f", x);
}

void InnerView::drawNumber(CDrawContext* context, const ModulationLinkCell& cell, const CRect& rect, double value)
{
    context->drawString(numberText(cell, value).c_str(), rect, cell.textAlign);
}

// Sets the context's line, frame and font state once, which the row and button drawing then build
// on. The column extents must be stored before drawAddButton runs, since it looks up the last
// column there.
void InnerView::drawRect(CDrawContext* context, const CRect&)
{
    context->setLineWidth(m_settings.frameWidth);
    context->setFrameColor(m_settings.frameColor);
    context->setFont(m_settings.font);
    context->setFontColor(m_settings.textColor);
    const std::int32_t rows = m_links.getRowCount();
    if (rows > 0) {
        double x = tableLeft();
        for (std::size_t c = 0; c < m_settings.columns.size(); ++c) {
            const double w = m_settings.columns[c].rect.getWidth() * m_scaleFactor;
            // Only the horizontal extent is stored, relative to the view's left edge; top and
            // bottom stay 0 because the entry serves the column in every row.
            m_cellRects[static_cast<std::int32_t>(c)] = CRect(x, 0, x + w, 0);
            x += w;
        }
    }
    // Rows the clip leaves out would change no pixel: a long list costs only what shows.
    const CRect clip = context->getClipRect();
    for (std::int32_t i = 0; i < rows; ++i) {
        const CRect band = rowRect(i);
        if (band.bottom >= clip.top && band.top <= clip.bottom)
            drawRow(context, i);
    }
    drawAddButton(context);
    setDirty(false);
}

void InnerView::drawRow(CDrawContext* context, std::int32_t i)
{
    const ModulationLinkRow& row = m_links.getRows()[static_cast<std::size_t>(i)];
    const CRect band = rowRect(i);
    // Drawing needs the parent's coordinates, so m_size.left is added here, unlike in the extents
    // drawRect stores.
    const double x0 = m_size.left + tableLeft();
    std::vector<CRect> cells;
    double x = x0;
    for (const KV01ModulationLinksColumn& column : m_settings.columns) {
        const double w = column.rect.getWidth() * m_scaleFactor;
        cells.emplace_back(x, band.top, x + w, band.bottom);
        x += w;
    }
    if (m_settings.drawFill) {
        for (std::size_t c = 0; c < cells.size(); ++c) {
            const bool focused = i == m_focusRow && static_cast<std::int32_t>(c) == m_focusColumn;
            context->setFillColor(focused ? m_settings.fillColorHL : m_settings.fillColor);
            // The inset of two pixels on each side does not grow with the scale; it keeps the fill
            // clear of the frame lines.
            const CRect fill(cells[c].left + 2, cells[c].top + 2, cells[c].right - 2, cells[c].bottom - 2);
            if (m_settings.fillRoundedRatio != 0.0)
                context->drawRoundRect(fill, 1, static_cast<float>(m_settings.fillRoundedRatio));
            else
                context->drawRect(fill, 1);
        }
    }
    if (m_settings.drawFrame) {
        context->setFrameColor(m_settings.frameColor);
        context->setLineWidth(m_settings.frameWidth);
        // After the loop above, x is the right edge of the last cell, so the outline closes around
        // the whole row.
        context->drawPolygon({CPoint(x0, band.top), CPoint(x, band.top), CPoint(x, band.bottom),
                              CPoint(x0, band.bottom), CPoint(x0, band.top)});
        for (const CRect& cell : cells) {
            context->moveTo(CPoint(cell.right, band.top));
            context->lineTo(CPoint(cell.right, band.bottom));
        }
    }
    // A row that cannot move its destination as things stand reads dimmed.
    CColor text = m_settings.textColor;
    // Halving is an integer division: an alpha of 255 becomes 127.
    if (!m_links.rowActs(row))
        text.alpha = static_cast<std::uint8_t>(text.alpha / 2);
    context->setFontColor(text);
    for (std::size_t c = 0; c < cells.size(); ++c) {
        const auto column = static_cast<std::int32_t>(c);
        // A row can hold fewer cells or control types than there are columns. The surplus columns
        // keep their fill and frame but get no content.
        if (c >= row.cells.size() || c >= row.controlTypes.size())
            continue;
        const bool focused = i == m_focusRow && column == m_focusColumn;
        if (focused)
            context->setFontColor(m_settings.textColorHL);
        drawCell(context, row.cells[c], row.controlTypes[c], column, cells[c], focused);
        if (focused)
            context->setFontColor(text);
    }
    context->setFontColor(m_settings.textColor);
}

void InnerView::drawCell(CDrawContext* context, const ModulationLinkCell& cell, std::int32_t controlType,
                         std::int32_t column, const CRect& r, bool focused)
{
    using Column = KV01ModulationLinksColumn;
    // Tested before availability, so the delete icon is drawn even for a cell that is marked
    // unavailable.
    if (controlType == Column::kDeleteRow) {
        drawDeleteIcon(context, r, focused);
        return;
    }
    // Codes outside the known range draw nothing. This lets the default case below treat every
    // remaining code as a range slider.
    if (controlType < 0 || controlType > Column::kCheckBox)
        return;
    if (!cell.available) {
        context->drawString("N/A", r, cell.textAlign);
        return;
    }
    switch (controlType) {
    case Column::kTextEdit:
    case Column::kDynamicMenu:
        if (cell.entryType == Column::kInteger) {
            context->drawString(std::to_string(static_cast<std::int32_t>(cell.intValue)).c_str(), r, cell.textAlign);
        } else if (cell.entryType == Column::kDouble) {
            std::string text;
            formatDouble(text, false, cell.value);
            context->drawString(text.c_str(), r, cell.textAlign);
        } else if (cell.entryType == Column::kString) {
            // Kept off the next cell's line, and shortened with "…" where a name is
            // longer than its column: the menu shows it whole.
            const CRect box(cell.textAlign == 0 ? r.left : r.left + 2, r.top, r.right - 2, r.bottom);
            const std::string text = context->fitText(cell.text.empty() ? "-" : cell.text,
                                                      box.getWidth() - (cell.textAlign == 0 ? 1 : 0));
            context->drawString(text.c_str(), box, cell.textAlign);
        }
        break;
    case Column::kNumEdit:
        if (cell.entryType == Column::kDouble)
            drawNumber(context, cell, r, cell.value);
        break;
    case Column::kCheckBox: {
        // The configured rectangle is relative to the cell, so it is copied and moved to the
        // cell's corner. The state shows only in the fill colour, and any non-zero value counts as
        // on.
        CRect box = m_scaled.checkBoxRect;
        box.offset(r.left, r.top);
        context->setFillColor(cell.intValue != 0 ? m_settings.checkBoxOnColor : m_settings.checkBoxOffColor);
        context->drawRect(box, 1);
        break;
    }
    default:
        drawRange(context, cell, column, r, focused);
        break;
    }
}

void InnerView::drawDeleteIcon(CDrawContext* context, const CRect& r, bool focused)
{
    const CColor colour = focused ? m_settings.deleteIconColorHL : m_settings.deleteIconColor;
    const double w = r.getWidth(), h = r.getHeight();
    if (m_settings.deleteIconType == 0) {
        // The right and bottom edges lie halfway between the icon's start and the cell's far edge:
        // a cell of 40 by 20 at the origin gets an ellipse from 10 to 25 across and 5 to 12.5
        // down.
        const double left = r.left + w / 4, top = r.top + h / 4;
        context->setFillColor(colour);
        context->drawEllipse(CRect(left, top, (left + r.right) / 2, (top + r.bottom) / 2), 1);
    } else if (m_settings.deleteIconType == 1) {
        // The cross changes line width, cap and frame colour, so all three are saved and put back
        // for the drawing that follows. Its strokes cover the middle half of the cell: 10 to 30 in
        // a width of 40.
        const double width = context->getLineWidth();
        const std::int32_t cap = context->getLineCap();
        const CColor frame = context->getFrameColor();
        context->setLineCap(2);
        context->setLineWidth(1.0);
        context->setFrameColor(colour);
        context->moveTo(CPoint(r.left + w / 4, r.top + h / 4));
        context->lineTo(CPoint(r.right - w / 4, r.bottom - h / 4));
        context->moveTo(CPoint(r.left + w / 4, r.bottom - h / 4));
        context->lineTo(CPoint(r.right - w / 4, r.top + h / 4));
        context->setLineWidth(width);
        context->setLineCap(cap);
        context->setFrameColor(frame);
    }
}

void InnerView::knobPositions(const ModulationLinkCell& cell, double trackLeft, double trackWidth, double& low,
                              double& high)
{
    // Both knobs rest at the track's start when the range is empty, reversed, infinite or not a
    // number. The negated comparison below is what catches the last case.
    low = high = trackLeft;
    const double span = cell.max - cell.min;
    if (!(span > 0.0) || !std::isfinite(span))
        return;
    // Values outside the range keep their knob at the track's end.
    auto place = [&](double v) {
        // With a range of 0 to 10 on a track starting at 100 and 80 wide, 2.5 lands at 120, and 12
        // is held at 180. A fraction that is not finite goes to the start.
        const double f = (v - cell.min) / span;
        return trackLeft + (std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0) * trackWidth;
    };
    low = place(cell.low);
    high = place(cell.high);
}

InnerView::RangeParts InnerView::rangeParts(const ModulationLinkCell& cell, const CRect& r) const
{
    // Builds the parts from left to right: low number, track with both knobs, high number. Take a
    // cell at 200, a number box from 0 to 40, a spacing of 5 and a track with left 0 and width
    // 100: the low number spans 200 to 240 and the track 245 to 345.
    RangeParts parts;
    parts.lowText = m_scaled.rangeSliderDisplayRect;
    parts.lowText.offset(r.left, r.top);
    const CRect& track = m_scaled.rangeSliderRect;
    const double trackLeft = parts.lowText.right + m_scaled.rangeSliderSpacing + track.left;
    parts.track = CRect(trackLeft, r.top + track.top, trackLeft + track.getWidth(), r.top + track.top + track.getHeight());
    double xLo = 0, xHi = 0;
    knobPositions(cell, parts.track.left, parts.track.getWidth(), xLo, xHi);
    const CRect& knob = m_scaled.rangeSliderKnobRect;
    // A knob's left edge marks its value, so at the maximum the knob stands wholly beyond the
    // track's end.
    parts.lowKnob = CRect(xLo, r.top + knob.top, xLo + knob.getWidth(), r.top + knob.top + knob.getHeight());
    parts.highKnob = CRect(xHi, r.top + knob.top, xHi + knob.getWidth(), r.top + knob.top + knob.getHeight());
    const CRect& box = m_scaled.rangeSliderDisplayRect;
    // The high number follows the high knob rather than the track, so it shifts sideways as the
    // value changes. In the example above, an 8 wide knob at the maximum ends at 353 and the
    // number starts at 358.
    const double highLeft = parts.highKnob.right + m_scaled.rangeSliderSpacing + box.left;
    parts.highText = CRect(highLeft, r.top + box.top, highLeft + box.getWidth(), r.top + box.top + box.getHeight());
    return parts;
}

void InnerView::drawRange(CDrawContext* context, const ModulationLinkCell& cell, std::int32_t column, const CRect& r,
                          bool focused)
{
    const KV01ModulationLinksColumn& descriptor = m_settings.columns[static_cast<std::size_t>(column)];
    CFontDesc* saved = context->getFont();
    if (descriptor.font)
        context->setFont(descriptor.font);
    // Without focus, p gets a value different from kNoPart, because kNoPart on a focused cell
    // means the cell as a whole and highlights both numbers.
    const std::int32_t p = focused ? m_focusPart : kNoPart - 1;
    const RangeParts parts = rangeParts(cell, r);
    auto& extents = m_partRects[column];
    // Stored relative to the view's left edge and without a vertical extent, in the same form as
    // m_cellRects.
    auto local = [this](const CRect& part) { return CRect(part.left - m_size.left, 0, part.right - m_size.left, 0); };
    extents[0] = local(parts.lowText);
    extents[1] = local(parts.track);
    extents[2] = local(parts.highText);

    context->setFontColor(focused && (p == kNoPart || p == kLowText) ? m_settings.textColorHL : m_settings.textColor);
    if (cell.available)
        drawNumber(context, cell, parts.lowText, cell.low);
    else
        context->drawString("N/A", parts.lowText, cell.textAlign);
    if (cell.available) {
        context->setFillColor(m_settings.rangeSliderTrackColor);
        context->drawRect(parts.track, 1);
        context->setFillColor(p == kLowKnob ? m_settings.rangeSliderKnobColorHL : m_settings.rangeSliderKnobColor);
        context->drawRect(parts.lowKnob, 1);
        context->setFillColor(p == kBar ? m_settings.rangeSliderFillColorHL : m_settings.rangeSliderFillColor);
        // The bar fills the gap between the knobs at the track's height: knobs at 120 to 128 and
        // 180 to 188 leave a bar from 128 to 180.
        context->drawRect(CRect(parts.lowKnob.right, parts.track.top, parts.highKnob.left, parts.track.bottom), 1);
        context->setFillColor(p == kHighKnob ? m_settings.rangeSliderKnobColorHL : m_settings.rangeSliderKnobColor);
        context->drawRect(parts.highKnob, 1);
    }
    context->setFontColor(focused && (p == kHighText || p == kNoPart) ? m_settings.textColorHL : m_settings.textColor);
    if (cell.available)
        drawNumber(context, cell, parts.highText, cell.high);
    else
        context->drawString("N/A", parts.highText, cell.textAlign);
    if (descriptor.font)
        context->setFont(saved);
}

void InnerView::drawAddButton(CDrawContext* context)
{
    const std::int32_t type = m_settings.addIconType;
    if (type != 0 && type != 1)
        return;
    const double s = m_scaleFactor;
    const CRect& icon = m_settings.addIconRect;
    const std::int32_t rows = m_links.getRowCount();
    CRect r;
    // The button takes the row slot just below the last link, the one linkRowsResized adds to the
    // height.
    r.top = m_size.top + rows * rowHeight();
    r.bottom = r.top + s * icon.getHeight();
    if (type == 0) {
        r.left = s * icon.left;
    } else {
        // Type 1 lines up with the last column. If no row has been drawn yet, that column has no
        // entry and the button starts at the table's right edge instead.
        const auto last = m_cellRects.find(lastColumn());
        r.left = last != m_cellRects.end() ? last->second.left : tableLeft() + tableWidth();
    }
    r.right = r.left + s * icon.getWidth();
    if (type == 1)
        r = CRect(r.left + 2, r.top + 2, r.right - 2, r.bottom - 2);
    // Kept view-local across, like the cells; vertically in the parent's coordinates.
    m_addButtonRect = r;
    // The focus row equal to the link count stands for the button, since link rows run from 0 to
    // one less than that.
    const bool focused = m_focusRow == rows && m_focusColumn == lastColumn();
    CRect shown = r;
    shown.offset(m_size.left, 0);
    context->setFillColor(focused ? m_settings.addIconBackgroundColorHL : m_settings.addIconBackgroundColor);
    context->drawRoundRect(shown, 1, static_cast<float>(m_settings.addIconRoundedRatio));
    const double width = m_settings.addIconLineWidth;
    const double cx = (shown.left + shown.right) / 2, cy = (shown.top + shown.bottom) / 2;
    context->setFrameColor(focused ? m_settings.addIconLineColorHL : m_settings.addIconLineColor);
    context->setLineWidth(width);
    // The plus is one full vertical stroke and two horizontal halves that stop at its sides, so
    // the strokes do not overlap. With a centre of 50 and a line width of 2, the halves end at 49
    // and resume at 51.
    context->moveTo(CPoint(cx, shown.top + 2));
    context->lineTo(CPoint(cx, shown.bottom - 2));
    context->moveTo(CPoint(shown.left + 2, cy));
    context->lineTo(CPoint(cx - width / 2, cy));
    context->moveTo(CPoint(cx + width / 2, cy));
    context->lineTo(CPoint(shown.right - 2, cy));
    // Puts back the frame width and colour that drawRect set at the start.
    context->setLineWidth(m_settings.frameWidth);
    context->setFrameColor(m_settings.frameColor);
}

std::string InnerView::describe() const
{
    std::ostringstream out;
    // Gives one line of state, such as "rows=3 focus=1,2,0 dragging=0 edit=0". An edit control
    // counts only while it is attached; one that merely exists reads as 0.
    out << "rows=" << m_links.getRowCount() << " focus=" << m_focusRow << "," << m_focusColumn << "," << m_focusPart
        << " dragging=" << (m_dragging ? 1 : 0) << " edit=" << (m_editControl && m_editControl->isAttached() ? 1 : 0);
    return out.str();
}
