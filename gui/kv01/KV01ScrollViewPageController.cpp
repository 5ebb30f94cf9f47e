/*
 * Keeps a page number, the attached scroll views, the buttons and the name control in step. The
 * constructor builds child controls that report to valueChanged, which steps m_page itself for a
 * button, goes through setPage for the menu, and then passes the change to the editor. Both routes
 * scroll through moveViews, which works from m_page and m_lastPage; m_lastPage stays 0 until
 * addScrollView has run, so no page can turn before that. Names live in m_currentPageNames.
 * Renaming by the circle puts a text field into the frame, and notify collects its text when the
 * field loses focus.
 */
#include "KV01ScrollViewPageController.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFrame.h"
#include "CKickButton.h"
#include "COptionMenu2.h"
#include "CTextEdit.h"
#include "CTextLabel.h"

#include <algorithm>
#include <cstring>

namespace {

// Key under which the in-place rename field carries its controller's pointer, so that notify can
// tell its own field from other views that lose focus.
constexpr uint32_t kOwnerAttribute = 0x6f776e20; // 'own '

// The size a bitmap is drawn at.
double widthOf(const CBitmap* b) { return !b ? 0 : b->getScale() > 0 ? b->getWidth() / b->getScale() : b->getWidth(); }
// Pixels divided by the bitmap's scale: 40 pixels at scale 2 are drawn 20 high. A null bitmap
// counts as 0, so the layout still works without an image.
double heightOf(const CBitmap* b) { return !b ? 0 : b->getScale() > 0 ? b->getHeight() / b->getScale() : b->getHeight(); }

} // namespace

// Type 0 lays out previous button, name and next button from left to right. Type 1 has one button
// and no name control. With other types no child is made, so the rest of the code tests each
// control pointer before using it or compares it with the sender.
KV01ScrollViewPageController::KV01ScrollViewPageController(const KV01ScrollViewPageControllerSettings& settings,
                                                           CControlListener* editor)
    : CViewContainer(settings.size, settings.frame), m_settings(settings), m_editorListener(editor)
{
    setBackgroundColor(settings.backgroundColor);
    setDisabledBackgroundColor(settings.backgroundColorDisabled);
    const double W = settings.size.getWidth(), H = settings.size.getHeight();
    const double bw1 = widthOf(settings.image1), bh1 = heightOf(settings.image1);
    const double bw2 = widthOf(settings.image2), bh2 = heightOf(settings.image2);
    auto dress = [](CKickButton* button, CBitmap* disabled, CBitmap* hover) {
        if (disabled)
            button->setDisabledBitmap(disabled);
        // Hover tracking is switched on only together with a hover image.
        if (hover) {
            button->setHoverBackground(hover);
            button->setHoverTracking(true);
        }
    };
    if (settings.type == 0) {
        // Centred vertically: with H = 30 and an image 20 high, the button spans 5 to 25.
        m_previousButton = new CKickButton(CRect(0, (H - bh1) / 2, bw1, (H - bh1) / 2 + bh1), this, kPreviousTag,
                                           settings.image1, CPoint(0, 0));
        dress(m_previousButton, settings.image1Disabled, settings.image1Hover);
        addView(m_previousButton);
        if (settings.showPageName) {
            m_currentPageNames = settings.pageNames;
            // Leaves room for the circle. With W = 200 and bw2 = 20, the next button starts at 180
            // and the circle takes 170 to 175, so the name ends at 170; without the circle it ends
            // at 175.
            const double right = settings.circleEdit ? W - bw2 - 10 : W - bw2 - 5;
            CParamDisplay* shown = nullptr;
            // At most one of the three name controls is made. Later code finds out which by its
            // non-null pointer, not by this setting.
            if (settings.showPageNameType == 1) {
                m_pageNameLabel = new CTextLabel(CRect(bw1 + 5, 0, W - bw2 - (bw1 + 5), H), "", nullptr, 0x4000);
                shown = m_pageNameLabel;
            } else if (settings.showPageNameType == 2) {
                // The menu and the text field both have tag 0, so valueChanged recognises them by
                // pointer.
                m_pageMenu = new COptionMenu2(CRect(bw1 + 5, 0, right, H), this, 0, nullptr, nullptr,
                                              settings.showPageNameCheckCurrentValue ? 0x4601 : 0x4200);
                // The toolkit's views have no alpha: hover tracking alone marks the menu.
                if (settings.highlightLuminance != 0)
                    m_pageMenu->setHoverTracking(true);
                if (settings.showPageNameCheckCurrentValue)
                    m_pageMenu->setCheckCurrentEntry(true);
                // Entry i gets the value i, which lets updatePageNameControl select a page's entry
                // by passing the page number as the value.
                for (size_t i = 0; i < m_currentPageNames.size(); ++i) {
                    m_pageMenu->addEntry(m_currentPageNames[i], -1, 0);
                    m_pageMenu->addValueMapping(int32_t(i), float(i));
                }
                shown = m_pageMenu;
            } else if (settings.showPageNameType == 3) {
                const std::string first = m_currentPageNames.empty() ? std::string() : m_currentPageNames[0];
                m_pageNameEdit = new CTextEdit(CRect(bw1 + 5, 0, right, H), this, 0, first.c_str(), nullptr, 0x4000);
                shown = m_pageNameEdit;
            }
            if (shown) {
                if (settings.font)
                    shown->setFont(settings.font);
                shown->setFontColor(settings.fontColor);
                shown->setBackColor(settings.backgroundColor);
                shown->setHoriAlign(1);
                addView(shown);
            }
        }
        if (settings.circleEdit) {
            // A 5 by 5 square, unscaled and relative to the controller's corner. setScaleFactor
            // derives the scaled copy from it, and that copy serves both drawing and hit testing.
            m_circleRect = CRect(W - bw2 - 10, (H - 5) / 2, W - bw2 - 5, (H - 5) / 2 + 5);
            m_scaledCircleRect = m_circleRect;
        }
        m_nextButton = new CKickButton(CRect(W - bw2, (H - bh2) / 2, W, (H - bh2) / 2 + bh2), this, kNextTag,
                                       settings.image2, CPoint(0, 0));
        dress(m_nextButton, settings.image2Disabled, settings.image2Hover);
        addView(m_nextButton);
    } else if (settings.type == 1) {
        // The single button uses image1 but carries the next tag, so its clicks reach the next
        // branch of valueChanged, which wraps around for this type.
        m_nextButton = new CKickButton(CRect(0, (H - bh1) / 2, bw1, (H - bh1) / 2 + bh1), this, kNextTag,
                                       settings.image1, CPoint(0, 0));
        dress(m_nextButton, settings.image1Disabled, settings.image1Hover);
        addView(m_nextButton);
    }
}

KV01ScrollViewPageController::~KV01ScrollViewPageController()
{
    // The listener is told first, while the members are still intact.
    if (m_listener)
        m_listener->pageControllerDeleted(this);
    // A rename field may still be open. It is detached as a listener before our reference goes, so
    // it cannot report to a destroyed controller.
    if (m_inlineEdit) {
        m_inlineEdit->setEditListener(nullptr);
        m_inlineEdit->dropReference();
        m_inlineEdit = nullptr;
    }
}

bool KV01ScrollViewPageController::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ScrollViewPageController") == 0 || CViewContainer::isTypeOf(className);
}

// Looks for an exact, case-sensitive match in the list alone; the single scrollViewName is not
// consulted.
bool KV01ScrollViewPageController::containsScrollViewName(const std::string& name) const
{
    const auto& names = m_settings.scrollViewNames;
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Attaching a view goes back to page 0 and takes the page count from this view, so with several
// views the last one added decides. The pointer is kept for moveViews and must stay valid as long
// as pages can turn.
void KV01ScrollViewPageController::addScrollView(CScrollView* view)
{
    if (!view)
        return;
    m_scrollViews.push_back(view);
    m_page = 0;
    const double area = view->getContainerSize().getWidth(), width = view->getViewSize().getWidth();
    // An area no wider than the view, or a view without width, has the one page 0.
    const double pages = width > 0 ? area / width : 0;
    // Only whole pages count: an area of 1000 in a view 300 wide gives 3.33, cut to 3 pages, so
    // the last page is 2.
    m_lastPage = pages >= 1 ? int64_t(pages) - 1 : 0;
    if (m_previousButton)
        m_previousButton->setActive(false);
}

// Sizes are read afresh on each call, so this also realigns the views after scaling. For page 2 in
// a view 300 wide the rectangle runs from 600 to 899; the 1 taken off keeps it out of the next
// page. With a last page of 4 the scroll position becomes 2 / 4 = 0.5.
void KV01ScrollViewPageController::moveViews()
{
    for (CScrollView* view : m_scrollViews) {
        const CRect size = view->getViewSize();
        const double w = size.getWidth(), h = size.getHeight();
        view->makeRectVisible(CRect(double(m_page) * w, 0, double(m_page + 1) * w - 1, h));
        // page ÷ lastPage has no value with one page: that page is at the start.
        view->setHorizontalScrollPosition(m_lastPage > 0 ? float(m_page) / float(m_lastPage) : 0.0f);
    }
}

// There may be fewer names than pages; a page without a name gives an empty string.
std::string KV01ScrollViewPageController::currentPageName() const
{
    return m_page >= 0 && size_t(m_page) < m_currentPageNames.size() ? m_currentPageNames[size_t(m_page)]
                                                                     : std::string();
}

// Replaces an existing name only. The list is never extended here, so text for a page beyond its
// end is dropped.
void KV01ScrollViewPageController::setCurrentPageName(const std::string& text)
{
    if (m_page >= 0 && size_t(m_page) < m_currentPageNames.size())
        m_currentPageNames[size_t(m_page)] = text;
}

void KV01ScrollViewPageController::updatePageNameControl()
{
    if (!m_settings.showPageName)
        return;
    const std::string name = currentPageName();
    if (m_pageNameLabel) {
        m_pageNameLabel->setText(name.c_str());
        m_pageNameLabel->invalid();
    } else if (m_pageMenu) {
        m_pageMenu->setValue(float(m_page));
        m_pageMenu->invalid();
    } else if (m_pageNameEdit) {
        m_pageNameEdit->setText(name.c_str());
        m_pageNameEdit->invalid();
    }
}

// Ends the hover state before deactivating, so the button is not left marked as under the mouse.
// Null is accepted because type 1 has no previous button.
void KV01ScrollViewPageController::disable(CControl* button)
{
    if (!button)
        return;
    if (button->isMouseOver())
        button->setMouseOver(false);
    button->setActive(false);
}

void KV01ScrollViewPageController::valueChanged(CControl* control)
{
    // Only a nonzero value turns a page, so a kick button falling back to 0 does not count as a
    // second click.
    if (control && !m_scrollViews.empty() && control->getValue() != 0) {
        if (control->getTag() == kPreviousTag && control == m_previousButton) {
            if (m_page > 0) {
                --m_page;
                moveViews();
                if (m_page == 0) {
                    disable(m_previousButton);
                    m_previousButton->invalid();
                }
                // After a step back there is a page ahead again, so next becomes usable.
                if (m_nextButton) {
                    m_nextButton->setActive(true);
                    m_nextButton->invalid();
                }
                updatePageNameControl();
            }
        } else if (control->getTag() == kNextTag && control == m_nextButton) {
            if (m_settings.type == 0) {
                if (m_page < m_lastPage) {
                    ++m_page;
                    moveViews();
                    if (m_page == m_lastPage) {
                        disable(m_nextButton);
                        m_nextButton->invalid();
                    }
                    if (m_previousButton) {
                        m_previousButton->setActive(true);
                        m_previousButton->invalid();
                    }
                    updatePageNameControl();
                }
            } else {
                // Wraps around: with a last page of 2 the clicks go 0, 1, 2, 0. The button stays
                // active at the end, since there is always a next step.
                m_page = m_page + 1 > m_lastPage ? 0 : m_page + 1;
                moveViews();
                m_nextButton->setMouseOver(false);
                m_nextButton->invalid();
            }
        }
    }
    // Kept outside the nonzero check above, because choosing the first entry gives the value 0 and
    // must still lead to page 0.
    if (control && control == m_pageMenu) {
        setPage(m_pageMenu->getCurrentIndex());
    } else if (control && control == m_pageNameEdit) {
        if (const char* text = m_pageNameEdit->getTextBuffer())
            setCurrentPageName(text);
    }
    // Runs for each change, a button's return to 0 included, and comes last so the editor already
    // sees the new page or name.
    if (m_editorListener)
        m_editorListener->valueChanged(control);
}

void KV01ScrollViewPageController::setPage(int64_t page)
{
    const int64_t old = int64_t(int32_t(m_page));
    // Below 0 is page 0.
    m_page = std::max<int64_t>(page, 0);
    // Taken before the clamp below; a request for page 9 with a last page of 4 counts as being at
    // the end, just as page 4 does.
    const bool atLast = m_page >= m_lastPage;
    auto nextAtEnd = [&] {
        if (!atLast || !m_nextButton)
            return;
        m_nextButton->setMouseOver(false);
        // Only type 0 switches next off at the end; the cycling button must stay active to wrap
        // around.
        if (m_settings.type == 0)
            m_nextButton->setActive(false);
    };
    if (m_page > old) {
        if (m_page > m_lastPage)
            m_page = m_lastPage;
        if (!m_scrollViews.empty())
            moveViews();
        nextAtEnd();
        if (m_previousButton && m_page > 0)
            m_previousButton->setActive(true);
    } else if (m_page == old) {
        // The page is unchanged, so nothing scrolls and only the button states are rebuilt. Both
        // go on first and the ends are switched off after, so with a single page both type 0
        // buttons end up inactive.
        if (m_previousButton)
            m_previousButton->setActive(true);
        if (m_nextButton)
            m_nextButton->setActive(true);
        if (m_page == 0)
            disable(m_previousButton);
        nextAtEnd();
    } else {
        if (m_page <= m_lastPage && !m_scrollViews.empty())
            moveViews();
        if (m_page == 0)
            disable(m_previousButton);
        if (m_settings.type == 0 && m_nextButton && m_page < m_lastPage)
            m_nextButton->setActive(true);
    }
    updatePageNameControl();
}

// The names are stored even when none is shown, since getPageNames and the circle's rename field
// use them. A menu keeps its number of entries: 3 names on 5 entries retitle the first 3, and
// surplus names get no entry.
void KV01ScrollViewPageController::setPageNames(const std::vector<std::string>& names)
{
    m_currentPageNames = names;
    if (!m_settings.showPageName)
        return;
    const std::string name = currentPageName();
    if (m_pageNameLabel) {
        m_pageNameLabel->setText(name.c_str());
    } else if (m_pageNameEdit) {
        m_pageNameEdit->setText(name.c_str());
    } else if (m_pageMenu) {
        const int32_t entries = m_pageMenu->getNbEntries();
        for (size_t i = 0; i < names.size() && int32_t(i) < entries; ++i)
            if (CMenuItem* item = m_pageMenu->getEntry(int32_t(i)))
                item->setTitle(names[i].c_str());
        m_pageMenu->setValue(float(m_page));
        m_pageMenu->invalid();
    }
}

CMouseResult KV01ScrollViewPageController::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if ((buttons & kDoubleClick) && m_settings.circleEdit) {
        const CRect& own = getViewSize();
        // The circle is relative to the controller, so the controller's own origin is taken off
        // the mouse position first.
        const CPoint local(where.x - own.left, where.y - own.top);
        const CRect& c = m_scaledCircleRect;
        if (local.x >= c.left && local.x <= c.right && local.y >= c.top && local.y <= c.bottom && getFrame()) {
            if (m_inlineEdit) {
                m_inlineEdit->dropReference();
                m_inlineEdit = nullptr;
            }
            const double W = m_settings.size.getWidth(), H = m_settings.size.getHeight();
            const double bw1 = widthOf(m_settings.image1), bw2 = widthOf(m_settings.image2);
            CPoint corner(bw1 + 5, 0);
            // The field becomes a child of the frame rather than of this container, so its corner
            // must be in frame coordinates.
            localToFrame(corner);
            const std::string name = currentPageName();
            m_inlineEdit = new CTextEdit(CRect(corner.x, corner.y, corner.x + W - bw2 - 15, corner.y + H), nullptr, 0,
                                         name.c_str(), nullptr, 0x4000);
            if (m_settings.font)
                m_inlineEdit->setFont(m_settings.font);
            m_inlineEdit->setFontColor(m_settings.fontColor);
            m_inlineEdit->setBackColor(m_settings.backgroundColor);
            m_inlineEdit->setHoriAlign(1);
            KV01ScrollViewPageController* self = this;
            m_inlineEdit->setAttribute(kOwnerAttribute, sizeof self, &self);
            getFrame()->addView(m_inlineEdit);
            m_inlineEdit->setEditListener(this);
            m_inlineEdit->takeFocus();
            // A reference of our own, besides the frame's, keeps m_inlineEdit valid until notify
            // or the destructor gives it up.
            m_inlineEdit->addReference();
            getFrame()->setFocusView(m_inlineEdit);
            return kMouseEventHandled;
        }
    }
    return CViewContainer::onMouseDown(where, buttons);
}

std::int32_t KV01ScrollViewPageController::notify(CBaseObject* sender, CMessage message)
{
    auto* view = dynamic_cast<CView*>(sender);
    KV01ScrollViewPageController* owner = nullptr;
    int32_t size = 0;
    // Accepts only a field whose stored pointer is this controller; any other message goes to the
    // base class.
    if (message == kMsgLooseFocus && view &&
        view->getAttribute(kOwnerAttribute, sizeof owner, &owner, size) && size == sizeof owner && owner == this) {
        auto* edit = dynamic_cast<CTextEdit*>(view);
        if (!edit)
            return 1;
        // Copied before the field is removed, because its buffer may go with it. hasText separates
        // a null buffer, which leaves the name alone, from empty text, which is stored as an empty
        // name.
        const std::string text = edit->getTextBuffer() ? edit->getTextBuffer() : "";
        const bool hasText = edit->getTextBuffer() != nullptr;
        if (CFrame* frame = getFrame()) {
            frame->setFocusView(nullptr);
            // Clearing the member first lets the removal happen once: a repeated message for the
            // same field no longer matches.
            if (edit == m_inlineEdit) {
                m_inlineEdit = nullptr;
                edit->setEditListener(nullptr);
                // Ours and the frame's reference both go.
                frame->removeView(edit, true);
                edit->dropReference();
            }
        }
        if (hasText) {
            setCurrentPageName(text);
            if (m_pageNameLabel) {
                m_pageNameLabel->setText(text.c_str());
            } else if (m_pageMenu) {
                // Only the current page's entry is retitled, matching the one name that
                // setCurrentPageName has just replaced.
                if (CMenuItem* item = m_pageMenu->getEntry(int32_t(m_page)))
                    item->setTitle(text.c_str());
                m_pageMenu->invalid();
            } else if (m_pageNameEdit) {
                m_pageNameEdit->setText(text.c_str());
            }
        }
        return 1;
    }
    return CViewContainer::notify(sender, message);
}

void KV01ScrollViewPageController::drawRect(CDrawContext* context, const CRect& updateRect)
{
    // The children are drawn first, so the circle lies on top of them.
    CViewContainer::drawRect(context, updateRect);
    if (!m_settings.circleEdit || !context)
        return;
    context->setFrameColor(m_settings.circleEditColor);
    context->setFillColor(m_settings.circleEditColor);
    CRect circle = m_scaledCircleRect;
    // Moves the circle from controller-relative coordinates to those of the view's rectangle, the
    // reverse of the subtraction in onMouseDown.
    circle.offset(getViewSize().left, getViewSize().top);
    context->drawEllipse(circle, 1);
}

void KV01ScrollViewPageController::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    // Always computed from the unscaled rectangle, so factors do not build up: a left edge of 170
    // is 255 at 1.5 and 340 at a later 2.
    m_scaledCircleRect = CRect(m_circleRect.left * factor, m_circleRect.top * factor, m_circleRect.right * factor,
                               m_circleRect.bottom * factor);
    if (!m_scrollViews.empty())
        moveViews();
}
