/*
 * Joins a platform window to the view tree and acts as the root of that tree. Input enters through
 * the mouse, wheel and key handlers, which offer it to the modal view, popups and overlays or the
 * focus view before ordinary children, and tasks queued meanwhile run once the outermost event
 * ends. Drawing is split: invalidRect() collects areas, idle() turns dirty marks into areas, and
 * paintDirtyRects() draws them. The frame holds bare pointers to the hover, focus, modal and
 * pressed views, which have to be cleared when such a view leaves. Dialogs run as separate
 * processes and are polled, so their answers arrive through pollDialogs().
 */
#include "CFrame.h"

#include "AEffGUIEditor.h"
#include "CDrawContext.h"
#include "CDrawShape.h"
#include "CFontDesc.h"
#include "PlatformServices.h"

#include <TVK/Log.h>
#include <TVK/TimerRectifier.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The cast is sound because the type name is checked first. Null and plain views both give null.
CViewContainer* containerOf(CView* view)
{
    return view && view->isTypeOf("CViewContainer") ? static_cast<CViewContainer*>(view) : nullptr;
}

// All four edges count as inside, so a point at x == right is a hit.
bool contains(const CRect& r, const CPoint& p) { return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom; }

template <typename T> bool listed(const std::vector<T*>& list, T* item) { return std::find(list.begin(), list.end(), item) != list.end(); }

// Removes the first match and keeps the order of the rest, which matters for overlays, where order
// is stacking.
template <typename T> bool unlist(std::vector<T*>& list, T* item)
{
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// One flag for all frames: a focus change that causes another is ignored.
bool g_focusChanging = false;

// Dialogs still running when their frame went: polled until they end so their
// records are freed and their processes reaped; nobody hears their answers. Those
// still running when the library goes are ended then.
struct OrphanedDialogs {
    std::vector<DialogProcess*> dialogs;
    std::vector<PopupBox*> popups;

    ~OrphanedDialogs()
    {
        for (DialogProcess* d : dialogs)
            closeFileDialog(d);
        for (PopupBox* b : popups)
            delete b;
    }
} g_orphans;

} // namespace

CFrame::CFrame(const CRect& size, VSTGUIEditorInterface* editor) : CViewContainer(size, nullptr, nullptr), m_editor(editor)
{
    initFrame();
}

// Of the style bits just the one worth 4 is read: 6 sets the flag, 3 does not. A null window
// leaves the frame without a platform, and the constructor does not report it.
CFrame::CFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor, double zoomFactor, std::int32_t style)
    : CViewContainer(size, nullptr, nullptr), m_editor(editor), m_zoomFactor(zoomFactor), m_styleFlag((style & 4) != 0)
{
    initFrame();
    open(systemWindow);
}

CFrame::CFrame(const CRect& size, std::unique_ptr<IPlatformFrame> platform, VSTGUIEditorInterface* editor)
    : CViewContainer(size, nullptr, nullptr), m_editor(editor)
{
    initFrame();
    installPlatform(std::move(platform));
}

void CFrame::initFrame()
{
    // The frame is its own parent frame and counts as attached from the start. The destructor
    // undoes the link once the children are gone.
    m_parentFrame = this;
    m_attached = true;
    m_initialSize = m_size;
    m_themeFont = kFont12;
    // Paired with releaseFontSystem() in the destructor. It runs before a window is opened, so
    // fonts are ready for the first paint.
    acquireFontSystem();
}

CFrame::~CFrame()
{
    // Nothing is dispatched any more: what views left behind goes now, and so does
    // whatever the teardown below hands over.
    m_eventDepth = 0;
    runDeferredTasks();
    // The modal view is taken out first with withForget false, so the removeAll(true) below does
    // not treat it like the other children.
    if (m_modalView)
        CViewContainer::removeView(m_modalView, false, false);
    for (CView* v : m_overlayViews)
        v->setVisible(false);
    for (CView* v : m_hiddenOverlayViews)
        v->setVisible(false);
    m_overlayViews.clear();
    m_hiddenOverlayViews.clear();
    if (m_platform)
        m_platform->setCursor(0);
    // These pointers are cleared before the children go, so nothing called during their removal
    // can reach a view through them.
    m_open = false;
    m_mouseDownView = nullptr;
    m_hoverView = nullptr;
    m_modalView = nullptr;
    m_focusView = nullptr;
    CViewContainer::removeAll(true);
    runDeferredTasks();
    m_parentFrame = nullptr;
    if (m_dragCaptionShown && m_dragCaption.font)
        m_dragCaption.font->dropReference();
    m_dragCaptionShown = false;
    releaseFontSystem();
    // A dialog process can outlive its window. Its record moves to the shared list, which
    // pollDialogs() of another frame goes on reaping.
    if (m_runningDialog)
        g_orphans.dialogs.push_back(m_runningDialog);
    // Boxes still waiting never started (the queue drops them): nothing runs to be reaped.
    if (PopupBox* running = m_popups.takeRunning())
        g_orphans.popups.push_back(running);
    // Dropped uncalled, since what it captured may belong to the frame that is going.
    m_dialogCompletion = nullptr;
    // The drawing context was created from the window, so it is released before the window is
    // destroyed.
    if (m_platformContext)
        m_platformContext->release();
    m_platformContext.reset();
    m_platform.reset();
}

bool CFrame::installPlatform(std::unique_ptr<IPlatformFrame> platform)
{
    // The new window exists before the old one goes.
    std::unique_ptr<IPlatformFrame> old = std::move(m_platform);
    m_platform = std::move(platform);
    // The context belongs to the old window and must go while that still exists.
    // createDrawContext() makes a new one when next asked.
    if (m_platformContext) {
        m_platformContext->release();
        m_platformContext.reset();
    }
    old.reset();
    if (m_platform)
        m_platform->setFrame(this);
    m_open = true;
    return hasWindow();
}

bool CFrame::open(void* systemWindow)
{
    if (!systemWindow)
        return false;
    m_systemWindow = systemWindow;
    // The argument points to a 64-bit value that holds the window id; it is not the id itself. X11
    // ids fit in 32 bits, so the upper half is masked off below: 0x100000005 becomes 5.
    m_parentWindow = *static_cast<std::uint64_t*>(systemWindow);
    return installPlatform(createX11PlatformFrame(static_cast<std::uint32_t>(m_parentWindow & 0xFFFFFFFFu), m_size));
}

bool CFrame::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CFrame") == 0 || CViewContainer::isTypeOf(className);
}

void CFrame::onViewRemoved(CView* view)
{
    // Called when a view leaves the tree, so that later events are not sent to it through a stale
    // pointer.
    if (m_hoverView == view)
        m_hoverView = nullptr;
    if (m_focusView == view)
        m_focusView = nullptr;
}

bool CFrame::setOpen(bool open)
{
    // Changes the flag alone; no window is opened or closed, and the result is true in both cases.
    m_open = open;
    return true;
}

// --- dirty rectangles and painting -----------------------------------------------

static double area(const CRect& r) { return r.getWidth() * r.getHeight(); }

// A rectangle inside a listed one adds nothing; one that swallows or nearly fills
// its union with a listed one replaces it, and the scan starts again.
void CFrame::invalidRect(const CRect& rect)
{
    // The change is noted even when the frame is hidden or the rectangle is empty and nothing gets
    // listed.
    noteChange();
    if (!m_visible || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    CRect r = rect;
    // The scan restarts after each removal because a grown rectangle may now cover or join entries
    // already passed. It ends because each restart has made the list one shorter.
    for (bool again = true; again;) {
        again = false;
        for (std::size_t i = 0; i < m_dirtyRects.size(); ++i) {
            const CRect d = m_dirtyRects[i];
            if (d.rectInside(r))
                return;
            if (r.rectInside(d)) {
                m_dirtyRects.erase(m_dirtyRects.begin() + static_cast<std::ptrdiff_t>(i));
                again = true;
                break;
            }
            CRect u = d;
            u.unionWith(r);
            // Merge when the union costs no more area than the two parts. Two 10 by 10 squares
            // side by side have 200 together and a union of 200, so they become one. With a gap of
            // 10 between them the union is 300, and both stay listed.
            if (area(d) + area(r) >= area(u)) {
                m_dirtyRects.erase(m_dirtyRects.begin() + static_cast<std::ptrdiff_t>(i));
                r = u;
                again = true;
                break;
            }
        }
    }
    m_dirtyRects.push_back(r);
}

void CFrame::invalid()
{
    invalidRect(m_size);
    // The whole frame is already listed, so its own mark is not needed to get it painted.
    setDirty(false);
}

void CFrame::setDirtyInRect(const CRect& rect)
{
    forEachChild([&](CView* v) {
        const CRect s = v->getViewSize();
        // Edges are inclusive: a child that starts at 100 is marked by a rectangle that ends at
        // 100.
        if (s.left <= rect.right && rect.left <= s.right && s.top <= rect.bottom && rect.top <= s.bottom)
            v->setDirty(true);
    });
}

void CFrame::setScaleFactor(double factor)
{
    // The factor replaces the previous one. The drawn shapes are not views, so they need their own
    // loop.
    m_scaleFactor = factor;
    forEachChild([factor](CView* v) { v->setScaleFactor(factor); });
    for (CDrawShape* shape : m_drawShapes)
        shape->setScaleFactor(factor);
}

void CFrame::setViewSize(const CRect& rect, bool invalidate) { CViewContainer::setViewSize(rect, invalidate); }

CDrawContext* CFrame::createDrawContext(bool create)
{
    // Null when creation is not wanted, there is no window or the platform refuses. Otherwise the
    // caller owns one reference and must drop it. The platform context behind it is made once and
    // shared by later calls.
    if (!create || !hasWindow())
        return nullptr;
    if (!m_platformContext) {
        auto context = createPlatformDrawContext(*m_platform);
        if (!context)
            return nullptr;
        m_platformContext = std::move(context);
    }
    return new CDrawContext(this, nullptr, m_systemWindow, m_platformContext.get());
}

void CFrame::paintDirtyRects()
{
    // Timers go first, so what their handlers invalidate is painted in this same pass.
    CVSTGUITimer::fireDueTimers();
    // Replies waited for since the last pass (drawing, clipboard, grabs) may have
    // queued events that no readiness report will announce.
    if (m_platform && m_platform->hasQueuedEvents())
        m_platform->processEvents();
    // Dirty marks alone do not start a paint: idle() must have turned at least one into a
    // rectangle.
    if (m_dirtyRects.empty())
        return;
    CDrawContext* context = createDrawContext(true);
    if (!context) {
        // Nothing can be drawn without a context, so the areas are dropped instead of piling up.
        m_dirtyRects.clear();
        return;
    }
    // Views marked dirty since the last idle (a popup opened by the events just read)
    // go in whole: a rectangle covering one in part would draw that part and clear its
    // mark, leaving the rest unpainted.
    invalidateDirtyViews();
    // Taken before drawing: what a view invalidates while it draws (a list laid out at
    // its first draw dropping a scroll bar) is painted by the next pass, not lost.
    std::vector<CRect> rects;
    rects.swap(m_dirtyRects);
    m_platformContext->beginPaint(rects);
    for (const CRect& r : rects)
        drawRect(context, r);
    m_platformContext->endPaint(rects);
    // Gives back the reference that came with createDrawContext().
    context->dropReference();
}

void CFrame::draw(CDrawContext* context) { CFrame::drawRect(context, m_size); }

void CFrame::drawClipped(CDrawContext* context, CView* view, const CRect& updateRect, bool boundaries)
{
    // The view is drawn inside the overlap of its own area and the current clip, and is skipped
    // when they do not meet. The old clip is put back afterwards, so one view cannot narrow the
    // next.
    if (!checkChildUpdate(view, updateRect))
        return;
    const CRect saved = context->getClipRect();
    CRect clip = view->getViewSize();
    clip.clipTo(saved);
    if (!clip.isEmpty()) {
        context->setClipRect(clip);
        if (boundaries)
            view->drawBoundaries(context, updateRect, m_displayMode);
        else
            view->drawRect(context, updateRect);
    }
    context->setClipRect(saved);
}

void CFrame::noteDrawnText(const char* text, const CRect& box, const CRect& ink)
{
    m_drawnTexts.push_back({text ? text : "", box, ink});
    // Counts changes to the list, so a reader can tell that it changed without comparing texts.
    ++m_drawnTextsGeneration;
}

void CFrame::drawRect(CDrawContext* given, const CRect& updateRect)
{
#ifdef TESSIV_TEST_AIDS
    // What this paint covers is drawn again: the texts it held go.
    const CRect window = CRect(updateRect).offset(given ? given->getOffset() : CPoint(0, 0));
    const auto before = m_drawnTexts.size();
    std::erase_if(m_drawnTexts, [&](const DrawnText& t) {
        return t.box.left < window.right && window.left < t.box.right && t.box.top < window.bottom &&
               window.top < t.box.bottom;
    });
    // The generation moves on only if a text was really removed.
    if (m_drawnTexts.size() != before)
        ++m_drawnTextsGeneration;
#endif
    CDrawContext* context = given;
    // A borrowed context gets an extra reference and a new one already has its own, so the single
    // dropReference() at the end fits both cases.
    if (context)
        context->addReference();
    else if (!(context = createDrawContext(true)))
        return;
    const CRect saved = context->getClipRect();
    CRect clip = updateRect;
    clip.clipTo(saved);
    context->setClipRect(clip);
    // Painting order is stacking order: children, overlays, the modal view, the drag caption,
    // boundaries, then popups on top. getViewAt() and pressSpecialViews() search popups first and
    // overlays backwards to match.
    if (!updateRect.isEmpty())
        CViewContainer::drawRect(context, updateRect);
    for (CView* v : m_overlayViews)
        drawClipped(context, v, updateRect, false);
    if (m_modalView)
        drawClipped(context, m_modalView, updateRect, false);
    drawDragCaption(context);
    if (m_displayMode != 0) {
        if (!updateRect.isEmpty())
            CViewContainer::drawBoundaries(context, updateRect, m_displayMode);
        for (CView* v : m_overlayViews)
            drawClipped(context, v, updateRect, true);
    }
    // Popups are drawn while an overlay is listed or a display mode is on. getViewAt() and the
    // press routing likewise look at popups just when there are overlays.
    if (!m_overlayViews.empty() || m_displayMode != 0) {
        const CPoint offset = context->getOffset();
        const CPoint screen = context->getScreenOffset();
        // Popups are placed relative to the frame's corner, so the origin moves there and the
        // update area is shifted back. For a frame at 10,20 an area starting at 10,20 becomes one
        // starting at 0,0.
        context->setOffset(offset + m_size.getTopLeft());
        context->setScreenOffset(screen + m_size.getTopLeft());
        CRect local = updateRect;
        local.offset(-m_size.left, -m_size.top);
        local.clipTo(CRect(0, 0, m_size.getWidth(), m_size.getHeight()));
        for (CView* v : m_popupViews)
            if (v->isVisible())
                drawClipped(context, v, local, false);
        context->setOffset(offset);
        context->setScreenOffset(screen);
        setDirty(false);
    }
    context->setClipRect(saved);
    context->dropReference();
}

bool CFrame::idle()
{
    if (!isWindowActive())
        return false;
    // Just lists areas for the next paintDirtyRects(); nothing is drawn here.
    return invalidateDirtyViews();
}

void CFrame::doIdleStuff()
{
    if (m_editor)
        m_editor->doIdleStuff();
}

std::int32_t CFrame::getKnobMode() const { return m_editor ? m_editor->getKnobMode() : 0; }

void CFrame::beginEdit(std::int32_t tag)
{
    // An edit is bracketed by beginEdit() and endEdit() with the same tag. Without an editor both
    // do nothing.
    if (m_editor)
        m_editor->beginEdit(tag);
}

void CFrame::endEdit(std::int32_t tag)
{
    if (m_editor)
        m_editor->endEdit(tag);
}

bool CFrame::setSize(double width, double height)
{
    if (!isWindowActive())
        return false;
    // An unchanged size ends here, so the listener is not told and nothing is laid out again.
    if (width == m_size.getWidth() && height == m_size.getHeight())
        return false;
    const CRect r(m_size.left, m_size.top, m_size.left + width, m_size.top + height);
    if (!m_platform)
        return true;
    // The window and its drawing surface are resized before the views, so the repaint this causes
    // finds a surface of the new size.
    m_platform->setSize(r, true);
    if (m_platformContext)
        m_platformContext->resize(r);
    // Sizes are rounded to the nearest whole number, 100.5 giving 101. The views are resized after
    // this call, so the listener should use the arguments.
    if (m_sizeListener)
        m_sizeListener->viewSizeChanged(this, static_cast<int>(std::floor(width + 0.5)), static_cast<int>(std::floor(height + 0.5)));
    CViewContainer::setViewSize(r, true);
    return true;
}

bool CFrame::getGeometry(CRect& rect)
{
    // With no active window or no platform the caller's rectangle is left as it was. The result
    // reports the active state alone.
    if (m_windowActive && m_platform)
        m_platform->getGeometry(rect);
    return m_windowActive;
}

bool CFrame::getInitialSize(CRect& rect) const
{
    rect = m_initialSize;
    return true;
}

void CFrame::setDisplayMode(std::int32_t mode)
{
    // Any value but 0 makes drawRect() add view boundaries, which needs a full repaint.
    m_displayMode = mode;
    invalid();
}

void CFrame::setCursor(std::int32_t type)
{
    if (m_platform)
        m_platform->setCursor(type);
}

void CFrame::handlePlatformEvents()
{
    if (m_platform)
        m_platform->processEvents();
}

// --- dialogs -----------------------------------------------------------------------

void CFrame::setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& completion)
{
    m_runningDialog = dialog;
    m_dialogCompletion = completion;
}

void CFrame::dialogFinished()
{
    m_runningDialog = nullptr;
    m_dialogCompletion = nullptr;
}

void CFrame::setRunningPopup(MessageBoxProcess* box, const MessageBoxCompletion& completion)
{
    m_popups.setRunning(box, completion);
}

void CFrame::popupFinished() { m_popups.takeRunning(); }

bool CFrame::queuePopup(MessageBoxProcess* box, const MessageBoxCompletion& completion)
{
    // The box starts now or waits its turn in m_popups; the answer is true either way.
    m_popups.offer(box, completion);
    return true;
}

bool CFrame::reapOrphanedDialogs()
{
    std::vector<vktstring> paths;
    // A result of 0 means the dialog ended and its record was freed by the poll, so the pointer is
    // just forgotten. Message boxes are different and are deleted below. Paths and answers are
    // thrown away.
    std::erase_if(g_orphans.dialogs, [&](DialogProcess* d) { return pollFileDialog(d, paths) == 0; });
    int answer = 0;
    std::erase_if(g_orphans.popups, [&](PopupBox* b) {
        if (!b->finished(answer))
            return false;
        delete b;
        return true;
    });
    // True once no orphan is left, so a caller can repeat the call until then.
    return g_orphans.dialogs.empty() && g_orphans.popups.empty();
}

void CFrame::pollDialogs()
{
    // The list is shared, so any living frame clears up after those already closed.
    reapOrphanedDialogs();
    if (m_runningDialog) {
        std::vector<vktstring> paths;
        if (pollFileDialog(m_runningDialog, paths) == 0) {
            // The poll freed the record; forget it before the completion may start another.
            FileDialogCompletion completion = std::move(m_dialogCompletion);
            dialogFinished();
            if (completion)
                completion(paths);
        }
    }
    m_popups.poll();
}

// --- platform pass-through -----------------------------------------------------------

bool CFrame::setClipboardText(const char* text) { return m_platform && m_platform->setClipboardText(text ? text : ""); }

bool CFrame::getClipboardText(std::string& text) { return m_platform && m_platform->getClipboardText(text); }

void CFrame::startDragString(const CPoint& where, const std::string& item, bool copy, bool move,
                             const DragCaption& caption)
{
    if (!m_platform)
        return;
    // An empty caption text takes down an earlier caption and shows none. onMouseUp() hides the
    // caption again.
    showDragCaption(where, caption);
    m_platform->startDragString(where, item, copy, move);
}

void CFrame::startDragStrings(const CPoint& where, const std::vector<std::string>& items, std::int32_t dropMode,
                              const DragCaption& caption)
{
    if (!m_platform)
        return;
    showDragCaption(where, caption);
    m_platform->startDragStrings(where, items, dropMode);
}

namespace {

// The caption's place: right of and below the pointer, clear of the cursor image.
constexpr double kCaptionOffsetX = 16, kCaptionOffsetY = 8;

std::vector<std::string> captionLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        // When no newline is left, find() gives the largest size_t and min() turns that into the
        // text length. A trailing newline adds no extra line, while two in a row give an empty
        // one.
        const size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Size 11 gives 15.4, rounded up to 16. The caption's rectangle and its drawing both use this, so
// they agree on the height.
double captionLineHeight(const CFontDesc* font) { return std::ceil((font ? font->getSize() : 11.0) * 1.4); }

} // namespace

CRect CFrame::getDragCaptionRect() const
{
    if (!m_dragCaptionShown)
        return CRect();
    // Wide enough for any glyph of the font: invalidation may cover more than is drawn.
    const std::vector<std::string> lines = captionLines(m_dragCaption.text);
    size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    // Length in bytes times font size is a generous width. Ten bytes at size 11 with the pointer
    // at 100,50 give left 116, top 58, a width of 114 and, for one line, a height of 18.
    const double size = m_dragCaption.font ? m_dragCaption.font->getSize() : 11.0;
    const double left = m_dragCaptionAt.x + kCaptionOffsetX, top = m_dragCaptionAt.y + kCaptionOffsetY;
    return CRect(left, top, left + std::ceil(double(longest) * size) + 4,
                 top + double(lines.size()) * captionLineHeight(m_dragCaption.font) + 2);
}

void CFrame::showDragCaption(const CPoint& where, const DragCaption& caption)
{
    // The old caption goes first, while its text and place are still known for the repaint and its
    // font can still be released.
    hideDragCaption();
    if (caption.text.empty())
        return;
    m_dragCaption = caption;
    // DragCaption holds a bare font pointer, so the frame takes its own reference;
    // hideDragCaption() or the destructor drops it.
    if (m_dragCaption.font)
        m_dragCaption.font->addReference();
    m_dragCaptionAt = where;
    m_dragCaptionShown = true;
    invalidRect(getDragCaptionRect());
}

void CFrame::moveDragCaption(const CPoint& where)
{
    if (!m_dragCaptionShown || where == m_dragCaptionAt)
        return;
    // The old place must be repainted as well as the new one, or a trail of captions would stay on
    // screen.
    invalidRect(getDragCaptionRect());
    m_dragCaptionAt = where;
    invalidRect(getDragCaptionRect());
}

void CFrame::hideDragCaption()
{
    if (!m_dragCaptionShown)
        return;
    // Must come before the flag is cleared, because getDragCaptionRect() returns an empty
    // rectangle once no caption is shown.
    invalidRect(getDragCaptionRect());
    m_dragCaptionShown = false;
    if (m_dragCaption.font)
        m_dragCaption.font->dropReference();
    m_dragCaption = DragCaption();
}

void CFrame::drawDragCaption(CDrawContext* context)
{
    if (!m_dragCaptionShown)
        return;
    const CRect area = getDragCaptionRect();
    // The fallback font is size 11, the same number the rectangle and line height assume without a
    // font.
    CFontDesc* font = m_dragCaption.font ? m_dragCaption.font : kFont11;
    const CColor unset{255, 255, 255, 0};
    context->setFont(font);
    // Fully transparent white stands for no colour given and is drawn as black.
    context->setFontColor(m_dragCaption.colour == unset ? CColor{0, 0, 0, 255} : m_dragCaption.colour);
    const double height = captionLineHeight(m_dragCaption.font);
    // One unit of margin above the text, from the two that getDragCaptionRect() adds to the
    // height.
    double top = area.top + 1;
    for (const std::string& line : captionLines(m_dragCaption.text)) {
        context->drawString(line.c_str(), CRect(area.left, top, area.right, top + height), 0);
        top += height;
    }
}

// --- special views and lists -----------------------------------------------------------

void CFrame::setMouseObserver(IMouseObserver* observer)
{
    m_mouseObserver = observer;
    // An observer needs movements from outside the window too, so the pointer is grabbed while one
    // is set and let go with null.
    if (m_platform) {
        if (observer)
            m_platform->grabPointer();
        else
            m_platform->ungrabPointer();
    }
}

void CFrame::registerKeyboardHook(IKeyboardHook* hook)
{
    // Null and repeated hooks are ignored. While at least one hook is registered, keys go to the
    // hooks and not to the views.
    if (hook && !listed(m_keyboardHooks, hook))
        m_keyboardHooks.push_back(hook);
}

void CFrame::unregisterKeyboardHook(IKeyboardHook* hook) { unlist(m_keyboardHooks, hook); }

void CFrame::addOverlayView(CView* view)
{
    if (!view || listed(m_overlayViews, view))
        return;
    // The last one added lies on top. No reference is taken and the view does not become a child,
    // so it must be taken off the list before it is destroyed.
    m_overlayViews.push_back(view);
    view->setVisible(true);
}

void CFrame::removeOverlayView(CView* view)
{
    if (!listed(m_overlayViews, view))
        return;
    view->setVisible(false);
    unlist(m_overlayViews, view);
}

void CFrame::collectOverlayRects(std::map<CView*, CRect>& rects) const
{
    // emplace() keeps an entry that is already there, so a map filled earlier retains its first
    // rectangles.
    for (CView* v : m_overlayViews)
        rects.emplace(v, v->getViewSize());
}

void CFrame::addPopupView(CView* view)
{
    // Unlike an overlay, a popup is not made visible here, and drawRect() skips it while it is
    // hidden.
    if (view && !listed(m_popupViews, view))
        m_popupViews.push_back(view);
}

void CFrame::removePopupView(CView* view) { unlist(m_popupViews, view); }

bool CFrame::setModalView(CView* view)
{
    if (view) {
        // One modal view at a time, and not one that already sits in a tree. The test comes before
        // anything is changed, so a refusal has no effect.
        if (m_modalView || view->isAttached())
            return false;
        m_modalView = view;
        // Overlays are set aside in their order, so that ending the modal state can bring the same
        // ones back.
        for (CView* v : m_overlayViews) {
            m_hiddenOverlayViews.push_back(v);
            v->setVisible(false);
        }
        m_overlayViews.clear();
        return CViewContainer::addView(view);
    }
    // withForget is false, as in clearViews() and the destructor. CFrame::removeView() also clears
    // m_modalView.
    if (m_modalView)
        CFrame::removeView(m_modalView, false, true);
    for (CView* v : m_hiddenOverlayViews) {
        m_overlayViews.push_back(v);
        v->setVisible(true);
    }
    m_hiddenOverlayViews.clear();
    m_modalView = nullptr;
    return true;
}

bool CFrame::removeView(CView* view, bool withForget, bool invalidate)
{
    // The pointers are cleared before the base class removes the view, which may not exist
    // afterwards.
    if (m_modalView == view)
        m_modalView = nullptr;
    if (m_mouseDownView == view)
        m_mouseDownView = nullptr;
    if (m_dragTarget == view)
        m_dragTarget = nullptr;
    return CViewContainer::removeView(view, withForget, invalidate);
}

bool CFrame::removeAll(bool withForget)
{
    m_hoverView = nullptr;
    m_modalView = nullptr;
    m_focusView = nullptr;
    return CViewContainer::removeAll(withForget);
}

void CFrame::clearViews()
{
    // The same order as in the destructor: the modal view comes out without the forget, overlays
    // are hidden and unlisted, then the children go.
    if (m_modalView)
        CViewContainer::removeView(m_modalView, false, true);
    for (CView* v : m_overlayViews)
        v->setVisible(false);
    for (CView* v : m_hiddenOverlayViews)
        v->setVisible(false);
    m_overlayViews.clear();
    m_hiddenOverlayViews.clear();
    CFrame::removeAll(true);
}

// --- focus ---------------------------------------------------------------------------

static void notifyAncestors(CView* view, CFrame* frame, CMessage message)
{
    // Goes up from the parent and stops below the frame, which gets no message itself.
    for (CView* p = view->getParentView(); p && p != frame; p = p->getParentView())
        p->notify(view, message);
}

void CFrame::setFocusView(CView* view)
{
    if (view == m_focusView || g_focusChanging)
        return;
    g_focusChanging = true;
    CView* old = m_focusView;
    // Set before anybody is told, so handlers already see the new focus. A view that does not want
    // focus is stored too but gets no dirty mark and no message.
    m_focusView = view;
    if (view && view->wantsFocus()) {
        view->setDirty(true);
        notifyAncestors(view, this, kMsgNewFocusView);
    }
    if (old) {
        if (old->wantsFocus()) {
            old->setDirty(true);
            notifyAncestors(old, this, kMsgOldFocusView);
        }
        // The old view hears last, after the new one is in place. If it tries to move the focus
        // from here, g_focusChanging makes that call return at once.
        old->looseFocus();
    }
    g_focusChanging = false;
}

void CFrame::giveFocusTo(CView* view)
{
    if (!view || !view->wantsFocus())
        return;
    // Stored directly, without the messages of setFocusView(). If takeFocus() leads back to
    // setFocusView() with this view, that call finds it already set and returns.
    m_focusView = view;
    view->takeFocus();
}

bool CFrame::advanceNextFocusView(CView* current, bool reverse)
{
    // While a modal view is up, focus stays within it. Starting from the modal view itself means
    // starting at its first candidate.
    if (m_modalView) {
        if (CViewContainer* c = containerOf(m_modalView))
            return c->advanceNextFocusView(current == m_modalView ? nullptr : current, reverse);
        // A modal view that is no container has nowhere to go on to: it gets the focus once, then
        // the answer is false.
        if (current == m_modalView)
            return false;
        setFocusView(m_modalView);
        return true;
    }
    if (!current)
        current = m_focusView;
    if (!current)
        return CViewContainer::advanceNextFocusView(nullptr, reverse);
    if (isChild(current)) {
        if (CViewContainer::advanceNextFocusView(current, reverse))
            return true;
        // Past the last candidate the focus is cleared and false returned, so onKeyDown() can
        // offer the key to the hover view.
        setFocusView(nullptr);
        return false;
    }
    CView* child = current;
    // For a nested view, each container on the way up looks for the next candidate after the
    // branch just left. On reaching the frame, the search goes on with that branch in place of the
    // view.
    for (CViewContainer* c = containerOf(current->getParentView()); c; c = containerOf(c->getParentView())) {
        if (c == this)
            return CFrame::advanceNextFocusView(child, reverse);
        if (c->advanceNextFocusView(child, reverse))
            return true;
        child = c;
    }
    return CViewContainer::advanceNextFocusView(current, reverse);
}

// --- routing -------------------------------------------------------------------------

struct CFrame::EventScope {
    // Handlers can nest when a view causes another event, so the depth is counted instead of kept
    // as a flag.
    explicit EventScope(CFrame& f) : frame(f) { ++frame.m_eventDepth; }
    // Runs on every way out of a handler, so early returns cannot leave the depth raised. Just the
    // outermost scope runs the tasks.
    ~EventScope()
    {
        if (--frame.m_eventDepth == 0)
            frame.runDeferredTasks();
    }
    CFrame& frame;
};

void CFrame::runAfterEvent(std::function<void()> task)
{
    if (!task)
        return;
    // Waiting until the event ends keeps a task that destroys a view from running while that
    // view's handler may still be on the stack. Outside an event the task runs at once.
    if (m_eventDepth > 0)
        m_afterEvent.push_back(std::move(task));
    else
        task();
}

void CFrame::runDeferredTasks()
{
    while (!m_afterEvent.empty()) {
        std::vector<std::function<void()>> tasks;
        // The tasks are moved out first, so one that queues another does not alter the vector
        // being walked. The outer loop picks up what was added.
        tasks.swap(m_afterEvent);
        for (auto& t : tasks)
            t();
    }
}

CView* CFrame::getViewAt(const CPoint& where, bool deep, bool selfWhenNone) const
{
    if (!m_overlayViews.empty()) {
        auto test = [&](CView* v) -> CView* {
            // Tests the mouseable area, which can differ from the view's size.
            if (!contains(v->getMouseableAreaRef(), where))
                return nullptr;
            // A container may find nothing and return null; the search then goes on with the view
            // below it.
            if (deep)
                if (CViewContainer* c = containerOf(v))
                    return c->getViewAt(where, deep, selfWhenNone);
            return v;
        };
        for (CView* v : m_popupViews)
            if (CView* r = test(v))
                return r;
        for (auto it = m_overlayViews.rbegin(); it != m_overlayViews.rend(); ++it)
            if (CView* r = test(*it))
                return r;
    }
    return CViewContainer::getViewAt(where, deep, selfWhenNone);
}

bool CFrame::pressSpecialViews(CPoint& where, const CMouseButtons& buttons, CMouseResult& result)
{
    auto press = [&](CView* v) {
        // True from here means that a view was hit, not that it took the press. The first hit ends
        // the search, and result says whether it was handled.
        if (!v->hitTest(where, buttons))
            return false;
        result = v->onMouseDown(where, buttons);
        // Just a view that handled the press gets the following moves and the release.
        if (result == kMouseEventHandled)
            m_mouseDownView = v;
        return true;
    };
    for (CView* v : m_popupViews)
        if (press(v))
            return true;
    for (auto it = m_overlayViews.rbegin(); it != m_overlayViews.rend(); ++it)
        if (press(*it))
            return true;
    return false;
}

CMouseResult CFrame::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    EventScope scope(*this);
    m_lastMouseDown = where;
    m_mouseDownView = nullptr;
    // Focus is dropped before the press is passed on, so the view under the pointer can claim it.
    if (m_focusView)
        setFocusView(nullptr);
    if (m_mouseObserver)
        m_mouseObserver->onMouseDown(this, where);
    // Presses outside the modal view end here and never reach overlays or children.
    if (m_modalView) {
        if (m_modalView->hitTest(where, buttons) && m_modalView->onMouseDown(where, buttons) == kMouseEventHandled) {
            m_mouseDownView = m_modalView;
            return kMouseEventHandled;
        }
        return kMouseEventNotHandled;
    }
    CMouseResult result = kMouseEventNotHandled;
    if (!m_overlayViews.empty() && pressSpecialViews(where, buttons, result))
        return result;
    if (m_mouseMode != 0)
        return CViewContainer::onModeMouseDown(where, buttons, m_mouseMode);
    return CViewContainer::onMouseDown(where, buttons);
}

CMouseResult CFrame::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    EventScope scope(*this);
    hideDragCaption();
    if (!m_mouseDownView)
        return kMouseEventNotHandled;
    // The release goes to the pressed view wherever the pointer is now, measured from the frame's
    // corner: 15,30 in a frame at 10,20 becomes 5,10.
    CPoint local = where - m_size.getTopLeft();
    CView* v = m_mouseDownView;
    if (m_mouseMode != 0)
        v->onModeMouseUp(local, buttons, m_mouseMode);
    else
        v->onMouseUp(local, buttons);
    m_mouseDownView = nullptr;
    return kMouseEventHandled;
}

CMouseResult CFrame::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    EventScope scope(*this);
    moveDragCaption(where);
    if (m_mouseObserver)
        m_mouseObserver->onMouseMoved(this, where);
    // The modal view gets the moves directly, and hover tracking rests meanwhile.
    if (m_modalView)
        return m_modalView->onMouseMoved(where, buttons);
    if (m_mouseDownView) {
        CPoint local = where - m_size.getTopLeft();
        const CMouseResult r = m_mouseMode != 0 ? m_mouseDownView->onModeMouseMoved(local, buttons, m_mouseMode)
                                                : m_mouseDownView->onMouseMoved(local, buttons);
        // The pressed view keeps the pointer as long as it handles the moves. Once it declines, it
        // is let go and this same move continues as a hover.
        if (r == kMouseEventHandled)
            return r;
        m_mouseDownView = nullptr;
    }
    CView* v = getViewAt(where, true);
    auto localOf = [&](CView* view) {
        CPoint p = where;
        view->frameToLocal(p);
        return p;
    };
    // Still over the same view: a plain move, reported with no buttons.
    if (v == m_hoverView) {
        if (!v)
            return kMouseEventNotHandled;
        CPoint p = localOf(v);
        return v->onMouseMoved(p, 0);
    }
    // The old view is told of the exit before the new one is entered, so two views are never
    // hovered at once.
    if (CView* old = m_hoverView) {
        CPoint p = localOf(old);
        old->onMouseExited(p, buttons);
        if (m_mouseObserver)
            m_mouseObserver->onMouseExited(old, this);
        m_hoverView = nullptr;
    }
    if (!v)
        return kMouseEventHandled;
    CPoint p = localOf(v);
    if (m_mouseMode != 0)
        v->onModeMouseEntered(p, buttons, m_mouseMode);
    else
        v->onMouseEntered(p, buttons);
    m_hoverView = v;
    if (m_mouseObserver)
        m_mouseObserver->onMouseEntered(v, this);
    return kMouseEventHandled;
}

CMouseResult CFrame::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    EventScope scope(*this);
    // The pointer left the window, so the hover ends here; no later move would end it.
    if (CView* v = m_hoverView) {
        CPoint p = where;
        v->frameToLocal(p);
        if (m_mouseMode != 0)
            v->onModeMouseExited(p, buttons, m_mouseMode);
        else
            v->onMouseExited(p, buttons);
        if (m_mouseObserver)
            m_mouseObserver->onMouseExited(v, this);
        m_hoverView = nullptr;
    }
    return kMouseEventHandled;
}

std::int32_t CFrame::onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    EventScope scope(*this);
    // The wheel is ignored while a view holds the pointer.
    if (m_mouseDownView)
        return 0;
    // A shallow search: the top view at that point gets the wheel, and a container decides itself
    // what to do with it.
    CView* target = m_modalView ? m_modalView : getViewAt(where, false);
    if (!target)
        return 0;
    return target->onWheel(where, axis, distance, buttons);
}

std::int32_t CFrame::onKeyDown(CKeyCode& key)
{
    EventScope scope(*this);
    if (!m_keyboardHooks.empty()) {
        // Walks a copy, since a hook may unregister itself during the call. With hooks present the
        // key counts as handled and views do not see it.
        for (IKeyboardHook* hook : std::vector<IKeyboardHook*>(m_keyboardHooks))
            hook->onKeyDown(key);
        return 1;
    }
    if (m_focusView) {
        const std::int32_t r = m_focusView->onKeyDown(key);
        // -1 means not handled and passes the key on: focus view, modal view, focus navigation,
        // then hover view.
        if (r != -1)
            return r;
    }
    if (m_modalView) {
        const std::int32_t r = m_modalView->onKeyDown(key);
        if (r != -1)
            return r;
    }
    if (key.virt == 2) {
        m_tabNavigation = true;
        // Bit 0 of the modifier reverses the direction. m_tabNavigation is true just during this
        // call, so code reached from it can tell key navigation from other focus changes.
        const bool moved = advanceNextFocusView(m_focusView, (key.modifier & 1) != 0);
        m_tabNavigation = false;
        if (moved)
            return 1;
    }
    return m_hoverView ? m_hoverView->onKeyDown(key) : -1;
}

std::int32_t CFrame::onKeyUp(CKeyCode& key)
{
    EventScope scope(*this);
    if (!m_keyboardHooks.empty()) {
        for (IKeyboardHook* hook : std::vector<IKeyboardHook*>(m_keyboardHooks))
            hook->onKeyUp(key);
        return 1;
    }
    // The same order as for a key press, without the navigation step.
    for (CView* v : {m_focusView, m_modalView, m_hoverView}) {
        if (!v)
            continue;
        const std::int32_t r = v->onKeyUp(key);
        if (r != -1)
            return r;
    }
    return -1;
}
