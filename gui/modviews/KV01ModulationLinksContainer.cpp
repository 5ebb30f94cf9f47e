// The matrix's container (header, role buttons, custom data) and its scroll view.
#include "KV01ModulationLinksContainer.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CTextLabel.h"

#include <algorithm>
#include <cstring>

using Links = KV01ModulationLinksContainer::KV01ModulationLinks;
using InnerView = Links::KV01ModulationLinksInnerView;

namespace {

// Sums the unscaled widths, so callers multiply by the scale factor themselves. Only widths count,
// not where each rectangle starts: columns 100, 60 and 40 wide give 200 even if their rectangles
// leave gaps.
double columnsWidth(const std::vector<KV01ModulationLinksColumn>& columns)
{
    double width = 0.0;
    for (const KV01ModulationLinksColumn& column : columns)
        width += column.rect.getWidth();
    return width;
}

// Starting from 0.0 makes a table without columns report 0, so the area sized from it has no
// height.
double largestBottom(const std::vector<KV01ModulationLinksColumn>& columns)
{
    double bottom = 0.0;
    for (const KV01ModulationLinksColumn& column : columns)
        bottom = std::max(bottom, column.rect.bottom);
    return bottom;
}

} // namespace

// ---- container ----

KV01ModulationLinksContainer::KV01ModulationLinksContainer(const KV01ModulationLinksSettings& settings)
    : CViewContainer(settings.rect, settings.frame, nullptr), m_settings(settings)
{
    // The copied settings hold only a plain pointer to the font, so the container takes its own
    // reference here; the destructor drops it under the same null check.
    if (m_settings.font)
        m_settings.font->addReference();
    m_customDataKey = m_settings.dataTarget;
    CViewContainer::setBackgroundColor(m_settings.backgroundColor);
    // Must come before the next line: the scroll view's constructor creates the inner view that
    // owns the link list, and getModulationLinkList() would return null without it.
    m_scrollView = new KV01ModulationLinks(m_settings);
    getModulationLinkList()->setContainerClient(this);
    CViewContainer::addView(m_scrollView);
}

KV01ModulationLinksContainer::~KV01ModulationLinksContainer()
{
    if (m_settings.font)
        m_settings.font->dropReference();
}

bool KV01ModulationLinksContainer::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ModulationLinksContainer") == 0 || CViewContainer::isTypeOf(className);
}

// Null while there is no scroll view or inner view. The data source setters below then do nothing,
// and the list they were given is not kept for later.
ModulationLinkList* KV01ModulationLinksContainer::getModulationLinkList()
{
    InnerView* inner = m_scrollView ? m_scrollView->getInnerView() : nullptr;
    return inner ? &inner->getLinks() : nullptr;
}

void KV01ModulationLinksContainer::setHighlightLightness(double delta)
{
    CViewContainer::setHighlightLightness(delta);
    if (m_scrollView)
        m_scrollView->setHighlightLightness(delta);
}

void KV01ModulationLinksContainer::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    // Own copy of the factor, because the header and the cause line are worked out from unscaled
    // settings and font widths.
    m_scaleFactor = factor;
}

void KV01ModulationLinksContainer::onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind,
                                                std::int32_t argument)
{
    if (m_scrollView)
        m_scrollView->onCustomData(key, kind, argument);
}

void KV01ModulationLinksContainer::setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* list)
{
    if (ModulationLinkList* links = getModulationLinkList())
        links->setDestinationsDataSource(list);
}

void KV01ModulationLinksContainer::setSourcesDataSource(KV01ModulationLinksDataSourceSources* list)
{
    if (ModulationLinkList* links = getModulationLinkList())
        links->setSourcesDataSource(list);
}

void KV01ModulationLinksContainer::setMathsDataSource(KV01ModulationLinksDataSourceMaths* list)
{
    if (ModulationLinkList* links = getModulationLinkList())
        links->setMathsDataSource(list);
}

void KV01ModulationLinksContainer::setFuncsDataSource(KV01ModulationLinksDataSourceFuncs* list)
{
    if (ModulationLinkList* links = getModulationLinkList())
        links->setFuncsDataSource(list);
}

void KV01ModulationLinksContainer::setLayersDataSource(KV01ModulationLinksDataSourceLayers* list)
{
    if (ModulationLinkList* links = getModulationLinkList())
        links->setLayersDataSource(list);
}

// Binding a role again replaces the stored pointer. The earlier control still reports here, but
// runCommand no longer matches it, so its changes are only passed on.
void KV01ModulationLinksContainer::bindRoleControl(const std::string& role, CControl* control)
{
    if (!control)
        return;
    if (role == "addRow")
        m_addRowControl = control;
    else if (role == "deleteAll")
        m_deleteAllControl = control;
    else if (role == "tabSelection")
        m_tabSelectionControl = control;
    else if (role == "close")
        m_closeControl = control;
    else if (role == "causeLine") {
        // A control that is not a text label gives null, which leaves the cause line unbound. The
        // early return keeps the container from becoming the label's listener.
        m_causeLine = dynamic_cast<CTextLabel*>(control);
        updateCauseLine();
        return;
    } else
        return;
    // The close button keeps reporting to its own listener only.
    if (role != "close")
        control->setListener(this);
}

void KV01ModulationLinksContainer::updateCauseLine()
{
    const ModulationLinkList* links = m_causeLine ? getModulationLinkList() : nullptr;
    if (!links)
        return;
    std::string text = links->causeLine();
    CFontDesc* const font = m_causeLine->getFont();
    // The view size includes the scale factor while the text is measured at 1.0, so the width is
    // scaled back first. A label 300 wide at factor 1.5 offers 200; a text of 230 is then replaced
    // by the list's alternative wording, which is not measured again.
    const double width = m_causeLine->getViewSize().getWidth() / m_scaleFactor;
    if (font && font->getStringWidth(text.c_str(), 1.0) > width)
        text = links->causeLine(true);
    // Setting the text only when it differs lets this be called after every change without
    // touching a label that already reads right.
    const char* const shown = m_causeLine->getText();
    if (!shown || text != shown)
        m_causeLine->setText(text.c_str());
}

void KV01ModulationLinksContainer::runCommand(CControl* control)
{
    // Changes to other values, such as a button going back to 0, start nothing. Since control is
    // not null past this point, a role that was never bound cannot match below.
    if (!control || control->getValue() != 1.0f)
        return;
    InnerView* inner = m_scrollView ? m_scrollView->getInnerView() : nullptr;
    if (control == m_addRowControl) {
        if (inner)
            inner->getLinks().appendEmptyRow();
    } else if (control == m_deleteAllControl) {
        if (inner)
            inner->getLinks().deleteAllRows();
    } else if (control == m_tabSelectionControl && m_settings.tabSelector) {
        m_settings.tabSelector->selectTab(m_settings.tabSelectionViewName, m_settings.tabSelectionIndex);
        // As if the close button had been clicked.
        if (CControl* close = m_closeControl) {
            // The listener is called by hand after the value is set, so it reads 1 from the
            // button. It is the button's own listener, because bindRoleControl leaves that one in
            // place.
            close->setValue(1.0f);
            if (CControlListener* listener = close->getListener())
                listener->valueChanged(close);
        }
    }
}

void KV01ModulationLinksContainer::valueChanged(CControl* control)
{
    // The command runs first, so the settings' listener sees the rows as they are after it.
    runCommand(control);
    if (m_settings.controlListener)
        m_settings.controlListener->valueChanged(control);
}

// The value argument is ignored; runCommand reads the value from the control.
void KV01ModulationLinksContainer::controlValueChanged(CControl* control, float) { runCommand(control); }

void KV01ModulationLinksContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CViewContainer::drawRect(context, updateRect);
    drawHeader(context);
}

void KV01ModulationLinksContainer::drawHeader(CDrawContext* context)
{
    // In the coordinates the container is drawn in (its parent's), on top of the children.
    const double s = m_scaleFactor;
    const CRect& r = m_settings.rect;
    const CRect& links = m_settings.links;
    const auto& columns = m_settings.columns;
    // The links rectangle is relative to the container, so both tops are added before scaling.
    // With r.top 10, links.top 30 and factor 2 the header ends at 80; a first column with bottom
    // 20 makes it 40 high, from 40 to 80.
    const double bottom = (r.top + links.top) * s;
    const double height = columns.empty() ? 0.0 : columns.front().rect.bottom * s;
    const double x0 = (r.left + links.left + (columns.empty() ? 0.0 : columns.front().rect.left)) * s;
    const double top = bottom - height;
    std::vector<CRect> cells;
    double x = x0;
    // Cells are laid edge to edge by width; only the first column's left is used, through x0.
    for (const KV01ModulationLinksColumn& column : columns) {
        const double w = column.rect.getWidth() * s;
        cells.emplace_back(x, top, x + w, bottom);
        x += w;
    }
    if (m_settings.drawFill) {
        context->setFillColor(m_settings.fillColor);
        for (const CRect& cell : cells) {
            // The inset of 2 on each side is not scaled, so the gap between fills stays the same
            // at every factor.
            const CRect fill(cell.left + 2, cell.top + 2, cell.right - 2, cell.bottom - 2);
            if (m_settings.fillRoundedRatio != 0.0)
                context->drawRoundRect(fill, 1, static_cast<float>(m_settings.fillRoundedRatio));
            else
                context->drawRect(fill, 1);
        }
    }
    if (m_settings.drawFrame) {
        context->setLineWidth(m_settings.frameWidth * s);
        context->setFrameColor(m_settings.frameColor);
        const double right = x0 + columnsWidth(columns) * s;
        // The first point is repeated to close the outline. The loop below adds each cell's right
        // edge, the last one falling on the outline's right side.
        context->drawPolygon(
            {CPoint(x0, top), CPoint(right, top), CPoint(right, bottom), CPoint(x0, bottom), CPoint(x0, top)});
        for (const CRect& cell : cells) {
            context->moveTo(CPoint(cell.right, top));
            context->lineTo(CPoint(cell.right, bottom));
        }
    }
    context->setFont(m_settings.font);
    context->setFontColor(m_settings.textColor);
    // cells has exactly one entry per column in the same order, so one index serves both.
    for (std::size_t i = 0; i < cells.size(); ++i)
        context->drawString(columns[i].name.c_str(), cells[i], columns[i].alignment);
}

// ---- scroll view ----

Links::KV01ModulationLinks(const KV01ModulationLinksSettings& settings)
    : CScrollView(settings.links, settings.links, settings.frame,
                  kHorizontalScrollbar | kVerticalScrollbar | kDontDrawFrame, nullptr, settings.scrollbarWidth, 2),
      m_settings(settings)
{
    m_customDataKey = m_settings.dataTarget;
    setBackgroundColor(m_settings.backgroundColor);
    setScrollbarColor(m_settings.scrollbarColor);
    setScrollbarBackgroundColor(m_settings.scrollbarBackgroundColor);
    setScrollbarFrameColor(m_settings.scrollbarFrameColor);
    setContainerTransparency(true);
    // Starting size, unscaled: four rows of the tallest column. Bottoms of 20 and 24 give a height
    // of 96.
    setContainerSize(CRect(0, 0, columnsWidth(m_settings.columns), 4 * largestBottom(m_settings.columns)), false,
                     false);
    // At the scrolled area's origin: the rows start right under the header.
    const CRect& links = m_settings.links;
    m_innerView = new InnerView(CRect(0, 0, links.getWidth(), links.getHeight()), m_settings, this);
    addView(m_innerView);
}

bool Links::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ModulationLinks") == 0 || CScrollView::isTypeOf(className);
}

void Links::setHighlightLightness(double delta)
{
    CScrollView::setHighlightLightness(delta);
    if (m_innerView)
        m_innerView->setHighlightLightness(delta);
}

void Links::setScaleFactor(double factor)
{
    // The base class goes first, so the inner view's height read below is the one after scaling
    // and is not multiplied again. The width comes from unscaled settings and is: 400 at factor
    // 1.25 becomes 500.
    CScrollView::setScaleFactor(factor);
    if (m_innerView)
        setContainerSize(CRect(0, 0, columnsWidth(m_settings.columns) * factor,
                               m_innerView->getViewSize().getHeight()),
                         false, true);
}

bool Links::advanceNextFocusView(CView* current, bool reverse)
{
    if (!m_innerView || !m_settings.wantsFocus)
        return CScrollView::advanceNextFocusView(current, reverse);
    // The inner view picks its next cell before it gets the frame's focus. Returning true reports
    // the move as handled, so Tab stays within the table; current plays no part here.
    m_innerView->advanceFocus(reverse);
    if (CFrame* frame = getFrame())
        frame->setFocusView(m_innerView);
    return true;
}

void Links::onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t argument)
{
    // Last step of the path from the container through this view; the inner view acts on the data.
    if (m_innerView)
        m_innerView->onCustomData(key, kind, argument);
}
