/*
 * A view container that can be paired with a second container, its contextual version, which the
 * manager puts on screen and takes down. A click that the children leave alone asks the manager to
 * place the version, or, in a container with a closer, tells the closer on release. A container
 * with a changer also draws the text of the currently linked contextee in a rectangle, where a
 * menu or the keyboard picks another; both hand the choice to the manager through placeChoice. The
 * manager's link table is the one record of what is linked, so drawing, menu and keys look it up
 * afresh. Mouse points arrive in the parent's coordinates and are shifted by the container's
 * corner before they are compared with children or the changer.
 */
#include "KV01ViewContainer.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "COptionMenu2.h"
#include "CTextEdit.h"
#include "KV01ViewContainerManager.h"

#include <cstring>

KV01ViewContainer::KV01ViewContainer(const KV01ViewContainerSettings& settings, KV01ViewContainerManager* manager)
    : CViewContainer(settings.size, settings.frame), m_settings(settings), m_manager(manager),
      m_changerRect(settings.contextualChangerRect), m_changerMargin(settings.changerTextMargin)
{
    setBackgroundColor(settings.backgroundColor);
    setDisabledBackgroundColor(settings.backgroundColor);
    if (m_manager)
        m_manager->registerContainer(this);
}

KV01ViewContainer::~KV01ViewContainer()
{
    // The manager is asked to take the version down while this container is still registered with
    // it.
    if (m_manager) {
        if (isContextualShown())
            m_manager->removeContextual(m_settings.contextualTarget, m_settings.identifier);
        m_manager->forgetContainer(this);
    }
    // Whatever the manager knew: the version leaves its context before it goes, and
    // versions of others shown here go back to their owners.
    if (m_contextualVersion) {
        if (CViewContainer* shownIn = m_contextualVersion->holder())
            shownIn->removeView(m_contextualVersion, false);
        // Others may still hold the version, so its pointer back to this container is cleared
        // before the reference is dropped.
        m_contextualVersion->m_contextualOwner = nullptr;
        m_contextualVersion->dropReference();
        m_contextualVersion = nullptr;
    }
    // Collected first and removed afterwards, because removing a child inside forEachChild would
    // change the list being walked.
    std::vector<CView*> borrowed;
    forEachChild([&](CView* v) {
        if (auto* c = dynamic_cast<KV01ViewContainer*>(v); c && c->m_contextualOwner)
            borrowed.push_back(v);
    });
    for (CView* v : borrowed)
        CViewContainer::removeView(v, false, false);
    releaseChangerMenu();
}

// Gives up both references to the menu: the child's, through removeView, and the container's own.
// The member and the receiver are cleared first, so a loss of focus during the removal finds no
// menu to act on. Does nothing when there is no menu.
void KV01ViewContainer::releaseChangerMenu()
{
    if (!m_changerMenu)
        return;
    COptionMenu2* menu = m_changerMenu;
    m_changerMenu = nullptr;
    menu->setLooseFocusReceiver(nullptr);
    if (isChild(menu))
        CViewContainer::removeView(menu, true, false);
    menu->dropReference();
}

// Takes over the caller's reference: none is added for the new version, yet one is dropped when it
// is replaced or this container is destroyed. Null just releases the current version; the same
// version again, or the container itself, is ignored.
void KV01ViewContainer::setContextualVersion(KV01ViewContainer* version)
{
    if (version == m_contextualVersion || version == this)
        return;
    if (m_contextualVersion) {
        m_contextualVersion->m_contextualOwner = nullptr;
        m_contextualVersion->dropReference();
    }
    m_contextualVersion = version;
    if (version)
        version->m_contextualOwner = this;
}

// A version counts as shown as soon as a container holds it, even when that container is not
// attached yet.
bool KV01ViewContainer::isContextualShown() const
{
    return m_contextualVersion && (m_contextualVersion->isAttached() || m_contextualVersion->holder());
}

// The container this view sits in, attached or not; null when it has none or when the parent is
// not a container.
CViewContainer* KV01ViewContainer::holder() const
{
    if (m_parentView)
        return m_parentView->isTypeOf("CViewContainer") ? static_cast<CViewContainer*>(m_parentView) : nullptr;
    // The pending parent is kept after a removal from a container that was not attached.
    if (!m_attached && m_pendingParent && m_pendingParent->isChild(const_cast<KV01ViewContainer*>(this)))
        return m_pendingParent;
    return nullptr;
}

// Takes a point in the parent's coordinates, and all four edges count as inside. With the
// container's corner at (100, 50) and a changer of (10, 5, 60, 20), the point (160, 60) becomes
// (60, 10) and hits on the right edge.
bool KV01ViewContainer::hitsChanger(const CPoint& where) const
{
    const CPoint p(where.x - m_size.left, where.y - m_size.top);
    return p.x >= m_changerRect.left && p.x <= m_changerRect.right && p.y >= m_changerRect.top
           && p.y <= m_changerRect.bottom;
}

// The linked contextee, looked up by the upper-case identifier. A result that is not empty is sure
// to be a key of the changer mappings; drawRect and onKeyDown rely on that when they use it
// without a further check.
std::string KV01ViewContainer::shownContextee() const
{
    if (!m_manager)
        return {};
    const auto& links = m_manager->getContextLinks();
    const auto link = links.find(upperName(m_settings.identifier));
    if (link == links.end() || !m_settings.contextualChangerMappings.count(link->second))
        return {};
    return link->second;
}

// An empty choice means no change, which lets callers pass on their result without testing it.
void KV01ViewContainer::placeChoice(const std::string& choice)
{
    if (m_manager && !choice.empty())
        m_manager->placeContextual(upperName(m_settings.identifier), choice);
}

// No visible child takes the point (in the parent's coordinates).
bool KV01ViewContainer::emptySpot(const CPoint& where)
{
    const CPoint local(where.x - m_size.left, where.y - m_size.top);
    // The walk has no early end; the flag spares the remaining children their hit test.
    bool hit = false;
    forEachChild([&](CView* v) {
        if (!hit && v->isVisible() && v->getMouseEnabled() && v->hitTest(local, kLButton))
            hit = true;
    });
    return !hit;
}

CMouseResult KV01ViewContainer::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    // The base class receives the point by reference, so the original is kept for the tests that
    // follow.
    const CPoint at = where;
    const CMouseResult r = CViewContainer::onMouseDown(where, buttons);
    // The container acts on clicks its children did not take; m_contextualOnAnyClick lets it act
    // on handled ones too.
    const bool untaken = r == kMouseEventNotImplemented || r == kMouseEventNotHandled;
    if (!(untaken || (r == kMouseEventHandled && m_contextualOnAnyClick)) || !isActive())
        return r;
    // Placing the version comes before the closer and the changer, and the click is still answered
    // with the base class's result.
    if (m_contextualVersion && !isContextualShown()) {
        if (m_manager)
            m_manager->placeContextual(m_settings.contextualTarget, m_settings.identifier);
        return r;
    }
    // Claiming the press on an empty spot lets the release come back here, where onMouseUp does
    // the closing.
    if (m_closer)
        return emptySpot(at) ? kMouseEventHandled : r;
    // Here too the press is only claimed; the menu opens on the release.
    if (m_settings.contextualChanger && m_contextView && getNbViews() > 0 && hitsChanger(at))
        return kMouseEventHandled;
    return r;
}

CMouseResult KV01ViewContainer::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    const CPoint at = where;
    const CMouseResult r = CViewContainer::onMouseUp(where, buttons);
    if (r != kMouseEventNotHandled)
        return r;
    if (m_closer) {
        if (emptySpot(at))
            m_closer->valueChanged(nullptr);
        return r;
    }
    if (m_settings.contextualChanger && (buttons & kLButton) && hitsChanger(at)) {
        m_changerHovered = false;
        // The menu of an earlier click is kept until now, because notify takes it off the
        // container without dropping the container's reference.
        releaseChangerMenu();
        // The menu is a child of this container, so it is placed relative to the container's
        // corner.
        const CPoint p(at.x - m_size.left, at.y - m_size.top);
        m_changerMenu = new COptionMenu2(CRect(p.x, p.y, p.x + 100, p.y + 20), nullptr, 0, nullptr, nullptr, 512);
        m_changerMenu->setPopupOnly(true);
        m_changerMenu->setLooseFocusReceiver(this);
        // Entries are added in the map's key order; notify turns the chosen index back into a key
        // by the same order.
        for (const auto& [key, text] : m_settings.contextualChangerMappings)
            m_changerMenu->addEntry(text);
        // The container keeps its own reference; the child node takes another.
        m_changerMenu->addReference();
        CViewContainer::addView(m_changerMenu);
        m_changerHovered = false;
        if (CFrame* frame = getFrame())
            frame->setFocusView(m_changerMenu);
        m_changerMenu->takeFocus();
    }
    return r;
}

std::int32_t KV01ViewContainer::notify(CBaseObject* sender, CMessage message)
{
    if (!m_changerMenu || sender != static_cast<CBaseObject*>(m_changerMenu) || !message
        || std::strcmp(message, kMsgLooseFocus) != 0)
        return CViewContainer::notify(sender, message);
    // The menu has closed: the index is read and turned into a choice before the menu is taken
    // down.
    COptionMenu2* menu = m_changerMenu;
    const std::int32_t i = menu->getLastResultIndex();
    const std::string h = upperName(m_settings.identifier);
    std::string choice;
    if (i >= 0 && size_t(i) < m_settings.contextualChangerMappings.size()) {
        // With the keys A and B, index 1 advances one step and gives B. If B is linked already,
        // the choice stays empty and placeChoice does nothing.
        auto it = m_settings.contextualChangerMappings.begin();
        std::advance(it, i);
        const auto& links = m_manager ? m_manager->getContextLinks() : std::map<std::string, std::string>();
        const auto link = links.find(h);
        if (link == links.end() || link->second != it->first)
            choice = it->first;
    }
    // The focus is released before the menu is removed. The container's own reference is not
    // dropped here, as the menu is the sender of this very call.
    if (CFrame* frame = getFrame(); frame && frame->getFocusView() == menu)
        frame->setFocusView(nullptr);
    if (isChild(menu))
        CViewContainer::removeView(menu, true, false);
    // Placed last, when the menu has left the container and the focus.
    if (i >= 0 && !h.empty())
        placeChoice(choice);
    // A negative index means nothing was picked: the hover is cleared and the text redrawn in its
    // normal colour.
    if (i < 0) {
        m_changerHovered = false;
        invalid();
    }
    return 1;
}

std::int32_t KV01ViewContainer::onKeyDown(CKeyCode& key)
{
    if (!m_settings.contextualChanger || !getFrame() || !m_mouseInside)
        return -1;
    // m_lastMouse is relative to the container, while hitsChanger expects the parent's
    // coordinates, so the corner is added back.
    const CPoint at(m_lastMouse.x + m_size.left, m_lastMouse.y + m_size.top);
    if (!m_manager || !hitsChanger(at))
        return -1;
    const std::string shown = shownContextee();
    if (!shown.empty()) {
        const auto& map = m_settings.contextualChangerMappings;
        auto it = map.find(shown);
        std::string choice;
        // Both directions wrap round. With the keys A, B and C, going forward from C gives A, and
        // going back from A gives C. Other keys leave the choice empty.
        if (key.virt == 13 || key.virt == 14) {
            ++it;
            choice = it == map.end() ? map.begin()->first : it->first;
        } else if (key.virt == 11 || key.virt == 12) {
            choice = it == map.begin() ? map.rbegin()->first : std::prev(it)->first;
        }
        placeChoice(choice);
    }
    // Over the changer a key is consumed even when it changes nothing.
    return 1;
}

CMouseResult KV01ViewContainer::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    const CPoint at = where;
    // Noted before the children see the move, whatever they answer, because onKeyDown gets no
    // mouse position and depends on these two.
    m_mouseInside = true;
    m_lastMouse = CPoint(at.x - m_size.left, at.y - m_size.top);
    const CMouseResult r = CViewContainer::onMouseMoved(where, buttons);
    // A drag with the left button stays claimed while it is over an empty spot, matching the press
    // that a closer is waiting on.
    if (r == kMouseEventNotHandled && m_closer && (buttons & kLButton))
        return emptySpot(at) ? kMouseEventHandled : r;
    if (!m_settings.contextualChanger)
        return r;
    if (r == kMouseEventNotHandled && isActive() && hitsChanger(at)) {
        // Redraws when the hover begins, not on each move within the rectangle.
        if (!m_changerHovered) {
            m_changerHovered = true;
            invalid();
        }
        return r;
    }
    // Reached when the point has left the rectangle, a child took the move or the container is
    // inactive; each of these ends the hover.
    if (m_changerHovered) {
        m_changerHovered = false;
        invalid();
    }
    return r;
}

CMouseResult KV01ViewContainer::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    m_mouseInside = false;
    const CMouseResult r = CView::onMouseExited(where, buttons);
    // The exit is reported as handled when it had a hover to clear.
    if (r != kMouseEventHandled && m_changerHovered) {
        m_changerHovered = false;
        invalid();
        return kMouseEventHandled;
    }
    return r;
}

void KV01ViewContainer::drawRect(CDrawContext* context, const CRect& updateRect)
{
    const bool shown = isContextualShown();
    // In this mode the contextual colour replaces the background, so it lies beneath the children.
    // It is chosen anew at each drawing, since the version may have come or gone since the last
    // one.
    if (m_settings.contextualFillBefore)
        m_backgroundColor = shown ? m_settings.contextualFillColor : m_settings.backgroundColor;
    CViewContainer::drawRect(context, updateRect);
    // In the other mode the fill and frame are drawn after the children and lie over them.
    if (!m_settings.contextualFillBefore && shown) {
        context->setFillColor(m_settings.contextualFillColor);
        context->setLineWidth(m_settings.contextualFrameWidth * getScaleFactor());
        context->setFrameColor(m_settings.contextualFrameColor);
        context->drawRect(m_size, m_settings.contextualDrawStyle);
    }
    if (m_settings.contextualChanger) {
        const std::string contextee = shownContextee();
        if (!contextee.empty()) {
            const std::string& text = m_settings.contextualChangerMappings.at(contextee);
            context->setFont(m_settings.changerFont ? m_settings.changerFont : kFont12);
            context->setFontColor(!isActive()         ? m_settings.changerFontColorDisabled
                                  : m_changerHovered ? m_settings.changerFontColorHL
                                                     : m_settings.changerFontColor);
            // The rectangle and margin are already scaled. The margin shifts the whole rectangle
            // and does not narrow it: a corner of (100, 50), a changer of (10, 5, 60, 20) and a
            // margin of 4 give (114, 55, 164, 70).
            CRect r = m_changerRect;
            r.offset(m_size.left + m_changerMargin, m_size.top);
            context->drawTextInRect(text.c_str(), r, m_settings.changerTextAlignment);
        }
    }
}

CView* KV01ViewContainer::getViewAt(const CPoint& where, bool deep, bool selfWhenNone) const
{
    if (CView* found = CViewContainer::getViewAt(where, deep, false))
        return found;
    // The changer is no child view, so its area is reported as this container even when the caller
    // asked not to get the container itself.
    if (m_settings.contextualChanger && hitsChanger(where))
        return const_cast<KV01ViewContainer*>(this);
    return selfWhenNone ? const_cast<KV01ViewContainer*>(this) : nullptr;
}

bool KV01ViewContainer::addView(CView* view)
{
    const bool added = CViewContainer::addView(view);
    m_changerHovered = false;
    return added;
}

bool KV01ViewContainer::removed(CView* parent)
{
    const bool result = CViewContainer::removed(parent);
    // The version goes down together with this container, unless m_keepContextual is set while it
    // is removed.
    if (!m_keepContextual && isContextualShown() && m_manager)
        m_manager->removeContextual(m_settings.contextualTarget, m_settings.identifier);
    m_changerHovered = false;
    m_mouseInside = false;
    return result;
}

bool KV01ViewContainer::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ViewContainer") == 0 || CViewContainer::isTypeOf(className);
}

void KV01ViewContainer::setActive(bool active)
{
    CViewContainer::setActive(active);
    // Passes the state down the chain of versions. The base class's method is called on each, so
    // that no link starts a walk of its own, and a chain that leads back here ends at this
    // container.
    for (KV01ViewContainer* v = m_contextualVersion; v && v != this; v = v->m_contextualVersion)
        v->CViewContainer::setActive(active);
}

void KV01ViewContainer::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    // A version that is not shown has no parent to pass the factor on, so it gets it here.
    if (m_contextualVersion && !isContextualShown())
        m_contextualVersion->setScaleFactor(factor);
    // Always computed from the unscaled settings, so factors do not pile up: a left edge of 10
    // becomes 15 at 1.5 and then 20 at 2, not 30.
    const CRect& c = m_settings.contextualChangerRect;
    m_changerRect = CRect(c.left * factor, c.top * factor, c.right * factor, c.bottom * factor);
    m_changerMargin = m_settings.changerTextMargin * factor;
}
