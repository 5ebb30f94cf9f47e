// The tag list's three views: building, loading on the worker, layout, drawing and the
// selection rules of a click.
#include "KV01TagSelectionViewContainer.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"

#include <algorithm>
#include <cstring>

namespace {

using InnerView = KV01TagSelectionViewContainer::KV01TagSelection::KV01TagSelectionInnerView;
using IdList = std::vector<int64_t>;

constexpr int32_t kScrollbarInset = 2;

template <typename T> bool holds(const std::vector<T>& list, const T& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

void erase(IdList& list, int64_t tag) { list.erase(std::remove(list.begin(), list.end(), tag), list.end()); }

// A scroll bar of negative width would turn the inner view inside out.
KV01TagSelectionSettings sane(KV01TagSelectionSettings s)
{
    s.scrollbarSize = std::max(s.scrollbarSize, 0);
    return s;
}

// The inner view: the scroll view's width less the scroll bar, never below 0.
CRect innerRect(const KV01TagSelectionSettings& s)
{
    return CRect(0, 0, std::max(0.0, s.localRect.getWidth() - s.scrollbarSize), s.localRect.getHeight());
}

} // namespace

// ---- container --------------------------------------------------------------------------

KV01TagSelectionViewContainer::KV01TagSelectionViewContainer(const KV01TagSelectionSettings& settings)
    : CViewContainer(settings.rect, settings.frame), m_settings(sane(settings))
{
    CViewContainer::setBackgroundColor(m_settings.backgroundColor);
    m_tagSelection = new KV01TagSelection(m_settings);
    addView(m_tagSelection);
}

KV01TagSelectionViewContainer::~KV01TagSelectionViewContainer() = default;

void KV01TagSelectionViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CViewContainer::drawRect(context, updateRect);
    if (!context || !m_settings.frameDraw)
        return;
    context->setFrameColor(m_settings.frameColor);
    context->setLineWidth(m_settings.frameWidth);
    context->drawRect(m_size, 0);
}

bool KV01TagSelectionViewContainer::isTypeOf(const char* className) const
{
    return (className && std::strcmp(className, "KV01TagSelectionViewContainer") == 0) ||
           CViewContainer::isTypeOf(className);
}

void KV01TagSelectionViewContainer::setTagSource(BrowserDataTagSource* source)
{
    if (m_tagSelection)
        m_tagSelection->setTagSource(source);
}

void KV01TagSelectionViewContainer::addChangeListener(KV01TagSelectionChangeListener* listener)
{
    if (m_tagSelection)
        m_tagSelection->addChangeListener(listener);
}

void KV01TagSelectionViewContainer::removeChangeListener(KV01TagSelectionChangeListener* listener)
{
    if (m_tagSelection)
        m_tagSelection->removeChangeListener(listener);
}

// ---- scroll view ------------------------------------------------------------------------

KV01TagSelectionViewContainer::KV01TagSelection::KV01TagSelection(const KV01TagSelectionSettings& settings)
    : CScrollView(settings.localRect, settings.localRect, settings.frame,
                  kHorizontalScrollbar | kVerticalScrollbar | kDontDrawFrame, nullptr, sane(settings).scrollbarSize,
                  kScrollbarInset),
      m_settings(sane(settings))
{
    CScrollView::setBackgroundColor(m_settings.backgroundColor);
    setScrollbarColor(m_settings.scrollbarColor);
    setScrollbarBackgroundColor(m_settings.scrollbarBackgroundColor);
    setScrollbarFrameColor(m_settings.scrollbarFrameColor);
    setContainerTransparency(true);
    const CRect inner = innerRect(m_settings);
    setContainerSize(inner);
    m_innerView = new KV01TagSelectionInnerView(inner, m_settings, this);
    addView(m_innerView);
}

KV01TagSelectionViewContainer::KV01TagSelection::~KV01TagSelection() = default;

bool KV01TagSelectionViewContainer::KV01TagSelection::isTypeOf(const char* className) const
{
    return (className && std::strcmp(className, "KV01TagSelection") == 0) || CScrollView::isTypeOf(className);
}

bool KV01TagSelectionViewContainer::KV01TagSelection::invalidateDirtyViews()
{
    if (m_innerView)
        m_innerView->layoutIfStale();
    return CScrollView::invalidateDirtyViews();
}

void KV01TagSelectionViewContainer::KV01TagSelection::setTagSource(BrowserDataTagSource* source)
{
    if (m_innerView)
        m_innerView->setTagSource(source);
}

void KV01TagSelectionViewContainer::KV01TagSelection::addChangeListener(KV01TagSelectionChangeListener* listener)
{
    if (m_innerView)
        m_innerView->addChangeListener(listener);
}

void KV01TagSelectionViewContainer::KV01TagSelection::removeChangeListener(KV01TagSelectionChangeListener* listener)
{
    if (m_innerView)
        m_innerView->removeChangeListener(listener);
}

// ---- inner view: sources, listeners, loading --------------------------------------------

InnerView::KV01TagSelectionInnerView(const CRect& size, const KV01TagSelectionSettings& settings,
                                     KV01TagSelection* scrollView)
    : CView(size), m_settings(sane(settings)), m_scrollView(scrollView),
      m_tagMarginWidth(m_settings.marginTags_width), m_tagMarginHeight(m_settings.marginTags_height),
      m_levelMarginHeight(m_settings.marginTagLevels_height)
{
}

InnerView::~KV01TagSelectionInnerView()
{
    // Neither a notification nor a load may reach the view once it is gone.
    if (BrowserDataTagSource* source = m_tagSource.exchange(nullptr))
        source->removeTagListener(this);
    // After the library's shutdown the worker is gone; asking for it would start a new one.
    if (tessiv::WorkerThread* worker = tessiv::WorkerThread::existing())
        worker->removeRequestsAndWait(this);
}

void InnerView::setTagSource(BrowserDataTagSource* source)
{
    BrowserDataTagSource* previous = m_tagSource.exchange(source);
    if (previous && previous != source) {
        previous->removeTagListener(this);
        // A load already running may still read the previous source; its owner may
        // destroy it once this returns.
        if (tessiv::WorkerThread* worker = tessiv::WorkerThread::existing())
            worker->removeRequestsAndWait(this);
    }
    if (source)
        source->addTagListener(this);
    if (tessiv::WorkerThread* worker = tessiv::WorkerThread::instance())
        worker->addToRequestQueue(this, 0, nullptr, nullptr, 0);
}

void InnerView::addChangeListener(KV01TagSelectionChangeListener* listener)
{
    if (listener && !std::count(m_changeListeners.begin(), m_changeListeners.end(), listener))
        m_changeListeners.push_back(listener);
}

void InnerView::removeChangeListener(KV01TagSelectionChangeListener* listener)
{
    m_changeListeners.erase(std::remove(m_changeListeners.begin(), m_changeListeners.end(), listener),
                            m_changeListeners.end());
}

InnerView::Snapshot InnerView::snapshot() const
{
    std::lock_guard<std::mutex> guard(m_tablesMutex);
    return Snapshot{m_tables, m_available, m_generation};
}

void InnerView::publish(std::shared_ptr<const TagTables> tables, std::shared_ptr<const IdList> available)
{
    {
        std::lock_guard<std::mutex> guard(m_tablesMutex);
        if (tables) {
            m_tables = std::move(tables);
            ++m_generation;
        }
        m_available = std::move(available);
    }
    markFromWorker();
}

void InnerView::markFromWorker()
{
    // Set after the swap: an idle that sees the mark finds the new tables.
    m_workerDirty.store(true, std::memory_order_release);
    CView::noteChange();
}

bool InnerView::isDirty() const { return CView::isDirty() || m_workerDirty.load(std::memory_order_acquire); }

void InnerView::setDirty(bool dirty)
{
    if (!dirty)
        m_workerDirty.store(false, std::memory_order_release);
    CView::setDirty(dirty);
}

void InnerView::handleRequest(int32_t, void*, const std::atomic<int32_t>*)
{
    BrowserDataTagSource* source = m_tagSource.load();
    auto tables = std::make_shared<TagTables>();
    // Empty to begin with: a source that leaves the list untouched must not inherit
    // what the previous source made available.
    auto available = std::make_shared<IdList>();
    if (source) {
        const auto type = static_cast<uint32_t>(m_settings.tagType);
        std::map<int64_t, std::string> names;
        source->getTags(type, names);
        source->getAvailableTags(type, *available);
        tables->layoutKind = source->getTagNameLevels(type);
        if (tables->layoutKind == 1) {
            tables->tagNames = std::move(names);
        } else if (tables->layoutKind == 2) {
            std::map<int64_t, std::string> pending;
            for (auto& [id, name] : names) {
                if (name.find(';') == std::string::npos) {
                    tables->topLevelTags.push_back(id);
                    tables->tagNames.emplace(id, name);
                } else {
                    pending.emplace(id, std::move(name));
                }
            }
            // A child goes to the first top-level tag whose name and ";" begin its own;
            // what follows (further ";" included) is its text.
            for (int64_t top : tables->topLevelTags) {
                const std::string prefix = tables->tagNames[top] + ";";
                for (auto it = pending.begin(); it != pending.end();) {
                    if (it->second.compare(0, prefix.size(), prefix) == 0) {
                        tables->childTags.emplace(top, it->first);
                        tables->tagNames.emplace(it->first, it->second.substr(prefix.size()));
                        it = pending.erase(it);
                    } else {
                        ++it;
                    }
                }
            }
        }
    }
    publish(std::move(tables), std::move(available));
}

void InnerView::tagsChanged(uint32_t category, BrowserDataTagSource* source)
{
    if (category != static_cast<uint32_t>(m_settings.tagType) || !source || source != m_tagSource.load())
        return;
    // The same source: one that leaves the list untouched keeps what it had.
    auto available = std::make_shared<IdList>();
    {
        std::lock_guard<std::mutex> guard(m_tablesMutex);
        if (m_available)
            *available = *m_available;
    }
    source->getAvailableTags(category, *available);
    publish(nullptr, std::move(available));
}

// ---- inner view: read-outs --------------------------------------------------------------

std::string InnerView::tagText(int64_t tag) const
{
    const Snapshot current = snapshot();
    if (!current.tables)
        return {};
    const auto it = current.tables->tagNames.find(tag);
    return it == current.tables->tagNames.end() ? std::string() : it->second;
}

int32_t InnerView::getLayoutKind() const
{
    const Snapshot current = snapshot();
    return current.tables ? current.tables->layoutKind : 0;
}

IdList InnerView::getAvailableTags() const
{
    const Snapshot current = snapshot();
    return current.available ? *current.available : IdList();
}

// ---- inner view: layout and drawing -----------------------------------------------------

void InnerView::layout(const Snapshot& current)
{
    m_cells.clear();
    m_cellsGeneration = current.generation;
    m_layoutStale = false;
    const TagTables& tables = *current.tables;
    const double width = m_size.getWidth();
    const CFrame* frame = getFrame();
    const double scale = frame ? frame->getScaleFactor() : 1.0;
    CFontDesc* font = m_settings.font ? m_settings.font : kFont12;
    const double rowHeight = scale * font->getSize() * 1.2;
    const double mw = m_tagMarginWidth, mh = m_tagMarginHeight;

    // Lays the tags out in rows from y0; answers the bottom of the last row (y0 for none).
    auto flow = [&](const std::vector<std::pair<int64_t, const std::string*>>& tags, double y0) {
        double x = mw, y = y0;
        for (const auto& [tag, text] : tags) {
            // Measured as a drawing at the frame's scale measures, so that a click can
            // lay the list out without one.
            const double w = font->getStringWidth(text->c_str(), scale);
            if (x + w > width) {
                y += rowHeight + mh;
                x = mw;
            }
            m_cells.push_back(TagCell{x, y, x + w, y + rowHeight, tag});
            x += w + mw;
        }
        return tags.empty() ? y0 : y + rowHeight;
    };

    double content = 0;
    if (tables.layoutKind == 1) {
        std::vector<std::pair<int64_t, const std::string*>> all;
        for (const auto& [tag, text] : tables.tagNames)
            all.emplace_back(tag, &text);
        content = flow(all, mh) + 2 * mh;
    } else {
        std::vector<std::pair<int64_t, const std::string*>> top;
        for (int64_t tag : tables.topLevelTags)
            top.emplace_back(tag, &tables.tagNames.at(tag));
        const double levelTop = flow(top, mh) + mh + m_levelMarginHeight;
        // By text, byte order; of equal texts the first collected stays.
        std::map<std::string, int64_t> byText;
        for (int64_t parent : tables.topLevelTags) {
            if (!holds(m_selectedTags, parent))
                continue;
            const auto range = tables.childTags.equal_range(parent);
            for (auto it = range.first; it != range.second; ++it)
                byText.emplace(tables.tagNames.at(it->second), it->second);
        }
        std::vector<std::pair<int64_t, const std::string*>> second;
        for (const auto& [text, tag] : byText)
            second.emplace_back(tag, &text);
        content = flow(second, levelTop) + 2 * mh;
    }

    const CRect size(m_size.left, m_size.top, m_size.right, m_size.top + content);
    if (!(size == m_size))
        setLayoutRect(this, size, false);
    const CRect container(0, 0, width, content);
    if (m_scrollView && !(m_scrollView->getContainerSize() == container))
        m_scrollView->setContainerSize(container);
}

void InnerView::drawRect(CDrawContext* context, const CRect&)
{
    if (!context)
        return;
    CView::draw(context);
    const Snapshot current = snapshot();
    const int32_t kind = current.tables ? current.tables->layoutKind : 0;
    if (kind != 1 && kind != 2)
        return;
    const KV01TagSelectionSettings& s = m_settings;
    context->setFont(s.font ? s.font : kFont12);
    context->setFrameColor(s.selectedTagOverlayFrameColor);
    context->setFillColor(s.selectedTagOverlayFillColor);
    context->setLineWidth(s.selectedTagOverlayFrameWidth);
    const int32_t style = s.selectedTagOverlayFillDraw ? (s.selectedTagOverlayFrameDraw ? 2 : 1)
                                                       : (s.selectedTagOverlayFrameDraw ? 0 : 1);

    // Normally laid out already, before the invalidation; the size a layout gives the
    // view now is clipped to the old one for this painting.
    if (m_cells.empty() || m_layoutStale || m_cellsGeneration != current.generation)
        layout(current);
    if (m_cells.empty())
        return;

    const IdList none;
    const IdList& available = current.available ? *current.available : none;
    for (const TagCell& cell : m_cells) {
        const bool selected = holds(m_selectedTags, cell.tag);
        CColor colour = selected ? s.selectedTagFontColor : s.fontColor;
        if (!available.empty() && !holds(available, cell.tag))
            colour = s.disabledFontColor;
        context->setFontColor(colour);
        CRect r(cell.left, cell.top, cell.right, cell.bottom);
        r.offset(m_size.left, m_size.top);
        const auto text = current.tables->tagNames.find(cell.tag);
        // A cell is as high as 1.2 font sizes and as wide as the text's advance: drawn
        // centred in a box that reaches half-way into the margins around it, so that
        // descenders and overhangs keep their pixels while the text stays in place.
        const CRect box(r.left - m_tagMarginWidth / 2, r.top - m_tagMarginHeight / 2, r.right + m_tagMarginWidth / 2,
                        r.bottom + m_tagMarginHeight / 2);
        if (text != current.tables->tagNames.end())
            context->drawString(text->second.c_str(), box, 1);
        if (!selected)
            continue;
        const CRect overlay(r.left - 2, r.top - 2, r.right + 2, r.bottom + 2);
        if (s.selectedTagOverlayShape == 0)
            context->drawRect(overlay, style);
        else if (s.selectedTagOverlayShape == 1)
            context->drawRoundRect(overlay, style, static_cast<float>(s.selectedTagOverlayShapeParam));
    }
}

void InnerView::layoutIfStale()
{
    const Snapshot current = snapshot();
    const int32_t kind = current.tables ? current.tables->layoutKind : 0;
    if (kind != 1 && kind != 2)
        return;
    if (m_cells.empty() || m_layoutStale || m_cellsGeneration != current.generation)
        layout(current);
}

void InnerView::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    m_tagMarginWidth = m_settings.marginTags_width * factor;
    m_tagMarginHeight = m_settings.marginTags_height * factor;
    m_levelMarginHeight = m_settings.marginTagLevels_height * factor;
    m_layoutStale = true;
}

// ---- inner view: clicks -----------------------------------------------------------------

CMouseResult InnerView::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!(buttons & kLButton))
        return kMouseEventNotHandled;
    const double x = where.x - m_size.left, y = where.y - m_size.top;
    const auto cell = std::find_if(m_cells.begin(), m_cells.end(), [&](const TagCell& c) {
        return x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
    });
    if (cell == m_cells.end())
        return kMouseEventHandled;
    const Snapshot current = snapshot();
    if (current.available && !current.available->empty() && !holds(*current.available, cell->tag))
        return kMouseEventHandled;
    applyClick(cell->tag, (buttons & kControl) != 0, current);
    // The new second level is laid out now, so that the view has its new height before
    // it is invalidated: laid out while drawing, the rows below the old height would
    // stay clipped away until some later redraw.
    layoutIfStale();

    // Copies: a listener may leave, or change the selection, while being told.
    const std::vector<KV01TagSelectionChangeListener*> listeners = m_changeListeners;
    const IdList reported = m_reportedTags;
    for (KV01TagSelectionChangeListener* listener : listeners)
        if (holds(m_changeListeners, listener))
            listener->tagSelectionChanged(m_settings.tagType, reported);
    invalid();
    return kMouseEventHandled;
}

void InnerView::applyClick(int64_t tag, bool control, const Snapshot& current)
{
    IdList& S = m_selectedTags;
    IdList& R = m_reportedTags;
    // Control adds to a selection only where there may be more than one.
    control = control && m_settings.allowMultiple;
    const bool selected = holds(S, tag);
    // Nothing stays selected, so nothing stays reported: a top-level tag's second
    // level leaves the report with it.
    if (!m_settings.allowMultiple && !selected && !S.empty()) {
        S.clear();
        R.clear();
    }
    const int32_t kind = current.tables ? current.tables->layoutKind : 0;
    if (kind == 1) {
        if (!selected) {
            if (!control) {
                S.clear();
                R.clear();
            }
            S.push_back(tag);
            R.push_back(tag);
        } else {
            erase(S, tag);
            erase(R, tag);
        }
        return;
    }
    if (kind != 2)
        return;

    const TagTables& tables = *current.tables;
    auto childrenOf = [&](int64_t parent) {
        IdList children;
        const auto range = tables.childTags.equal_range(parent);
        for (auto it = range.first; it != range.second; ++it)
            children.push_back(it->second);
        return children;
    };
    if (holds(tables.topLevelTags, tag)) {
        const IdList children = childrenOf(tag);
        if (!selected) {
            if (!control) {
                S.clear();
                R.clear();
            }
            S.push_back(tag);
            R.push_back(tag);
            R.insert(R.end(), children.begin(), children.end());
        } else {
            erase(S, tag);
            erase(R, tag);
            for (int64_t child : children) {
                erase(S, child);
                erase(R, child);
            }
        }
    } else {
        const auto entry = std::find_if(tables.childTags.begin(), tables.childTags.end(),
                                        [&](const auto& link) { return link.second == tag; });
        if (entry == tables.childTags.end())
            return;
        const int64_t parent = entry->first;
        const IdList siblings = childrenOf(parent);
        if (!selected) {
            if (control) {
                for (int64_t sibling : siblings)
                    if (holds(R, sibling) && !holds(S, sibling))
                        erase(R, sibling);
            } else {
                S.clear();
                R.clear();
                S.push_back(parent);
            }
            S.push_back(tag);
            R.push_back(tag);
        } else {
            erase(S, tag);
            erase(R, tag);
            // The parent stands for its whole second level again; what a Control-click
            // left reported is reported once.
            if (std::none_of(siblings.begin(), siblings.end(), [&](int64_t sibling) { return holds(S, sibling); })) {
                if (!holds(R, parent))
                    R.push_back(parent);
                for (int64_t sibling : siblings)
                    if (!holds(R, sibling))
                        R.push_back(sibling);
            }
        }
    }
    // The second level shows the children of the selected top-level tags.
    m_layoutStale = true;
}

int32_t InnerView::onKeyDown(CKeyCode&) { return -1; }

bool InnerView::isTypeOf(const char* className) const
{
    return (className && std::strcmp(className, "KV01TagSelectionInnerView") == 0) || CView::isTypeOf(className);
}
