/*
 * Shows the current choice of a menu tree as text, opens the menu on a press and steps to
 * neighbouring entries by arrow buttons or keys. Popup choices, arrows and keys end in
 * selectEntry, which updates the text, the tag and the two forms of the position, path (names) and
 * indexPath (numbers), and then calls the listener. selectPath moves only that position and
 * setCurrentPath replaces only the shown text, so a caller that wants both changed calls both. The
 * arrow containers get their attach, scale, draw and mouse calls from the wrapper itself.
 */
#include "COptionMenu1Wrapper.h"

#include "CBitmap.h"
#include "CFrame.h"
#include "CKickButton.h"
#include "CViewContainerAttached.h"
#include "CDataBrowser.h"
#include "OptionMenuDrawn.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

bool menuIdleSuspended = false;

namespace {

// The wrapper whose menu was opened last, without a reference. It stays set after the popup
// closes, so users compare its menu with their own first.
COptionMenu1Wrapper* g_currentWrapper = nullptr;

// Sizes in view units: 40 pixels at scale 2 give 20. A scale of 0 or less leaves the pixels as
// they are, which also avoids a division by zero.
double bitmapWidth(const CBitmap* b) { return b->getScale() > 0 ? b->getWidth() / b->getScale() : b->getWidth(); }
double bitmapHeight(const CBitmap* b) { return b->getScale() > 0 ? b->getHeight() / b->getScale() : b->getHeight(); }

// addEntry stores a separator with an empty title; here it reads "-" again, the text the searches
// and walks below test for.
std::string entryTitle(const CMenuItem1* item) { return item->isSeparator() ? std::string("-") : item->getTitle(); }

// The n-th entry of menu, or null outside the list (getEntry clamps).
CMenuItem1* entryAt(const COptionMenu1* menu, std::int32_t i)
{
    return i >= 0 && i < menu->getNbEntries() ? menu->getEntry(i) : nullptr;
}

// Among the entries of parent that hold a sub-menu, the ordinal of the one holding sub.
std::int32_t subMenuOrdinal(const COptionMenu1* parent, const COptionMenu1* sub)
{
    // The counterpart of COptionMenu1::getSubMenu: for A, B{..}, C, D{..} the sub-menu of D has
    // ordinal 1. One that parent does not hold gives 0.
    std::int32_t n = 0;
    for (std::int32_t i = 0; i < parent->getNbEntries(); ++i) {
        COptionMenu1* s = parent->getEntry(i)->getSubmenu();
        if (s == sub)
            return n;
        if (s)
            ++n;
    }
    return 0;
}

// The first (or, searching backwards, the last) sub-menu of menu whose name is title.
COptionMenu1* subMenuNamed(const COptionMenu1* menu, const std::string& title, bool backwards)
{
    const std::int32_t count = menu->getNbEntries();
    for (std::int32_t k = 0; k < count; ++k) {
        COptionMenu1* s = menu->getEntry(backwards ? count - 1 - k : k)->getSubmenu();
        if (s && s->getName() == title)
            return s;
    }
    return nullptr;
}

std::int32_t entryIndexByTitle(const COptionMenu1* menu, const std::string& title, bool backwards)
{
    const std::int32_t count = menu->getNbEntries();
    for (std::int32_t k = 0; k < count; ++k) {
        const std::int32_t i = backwards ? count - 1 - k : k;
        if (entryTitle(menu->getEntry(i)) == title)
            return i;
    }
    return -1;
}

// Gives at least one part: "a/b" becomes a and b, "a/" becomes a and an empty part, and an empty
// text becomes one empty part.
std::vector<std::string> splitPath(const std::string& p)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t slash = p.find('/', start);
        parts.push_back(p.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos)
            return parts;
        start = slash + 1;
    }
}

// The button is half as high as its bitmap: one of 12 by 20 units gives a button of 12 by 10. The
// position counts from the container's corner.
CKickButton* makeArrow(CControlListener* listener, std::int64_t tag, CBitmap* bitmap, const CPoint& at)
{
    const double w = bitmapWidth(bitmap), h = bitmapHeight(bitmap) / 2;
    auto* button = new CKickButton(CRect(at.x, at.y, at.x + w, at.y + h), listener, tag, h, bitmap);
    button->setIgnoreMousePosition(true);
    return button;
}

CViewContainerAttached* makeContainer(const CRect& r, COptionMenu1Wrapper* owner)
{
    auto* c = new CViewContainerAttached(r, nullptr);
    c->setTransparency(true);
    c->setParentView(owner);
    return c;
}

// Clears the check marks of the menu tree; a sub-menu whose entry was marked forgets its current entry.
void clearMarks(COptionMenu1* menu)
{
    for (std::int32_t i = 0; i < menu->getNbEntries(); ++i) {
        CMenuItem1* item = menu->getEntry(i);
        COptionMenu1* sub = item->getSubmenu();
        if (sub && item->isChecked())
            sub->setCurrentIndex(-1);
        item->setChecked(false);
        if (sub)
            clearMarks(sub);
    }
}

void markEntry(COptionMenu1* menu, std::int32_t index)
{
    menu->setCurrentIndex(index);
    menu->getEntry(index)->setChecked(true);
    menu->setStyle(menu->getStyle() | 0x401);
}

} // namespace

COptionMenu1Wrapper* COptionMenu1Wrapper::currentWrapper() { return g_currentWrapper; }

COptionMenu1Wrapper::COptionMenu1Wrapper(const CRect& size, CControlListener* l, std::int64_t t, COptionMenu1* m,
                                         bool keys, CCoord spacing, double tolerance, CBitmap* prevBitmap,
                                         CBitmap* nextBitmap, CBitmap* background, std::int32_t layout,
                                         std::int32_t displayStyle, bool toArrows)
    : CParamDisplay(size, background, displayStyle), menu(m), arrowKeys(keys), arrowMargin(tolerance),
      baseArrowMargin(tolerance), sendToArrows(toArrows)
{
    setListener(l);
    setTag(t);
    if (menu && menu->getNbEntries() > 0)
        displayText = entryTitle(menu->getEntry(0));

    const double L = size.left, T = size.top, R = size.right, B = size.bottom, H = B - T;
    auto width = [](CBitmap* b) { return b ? bitmapWidth(b) : 0.0; };
    auto half = [](CBitmap* b) { return b ? bitmapHeight(b) / 2 : 0.0; };
    if (!prevBitmap && !nextBitmap)
        return;
    if (layout == 0 || layout == 1) {
        const double bw = prevBitmap ? width(prevBitmap) : width(nextBitmap);
        // With R = 100 and a bitmap 12 wide the container starts at 87, one unit wider than the
        // arrow; a second arrow of 12 beside it moves the start to 75.
        double left = R - (bw + 1);
        // Layout 1 puts the next arrow beside the previous one: the container grows leftwards.
        if (layout == 1 && prevBitmap && nextBitmap)
            left -= width(nextBitmap);
        // Both arrows share this one container, so valueChanged tells them apart by tag.
        prevContainer = makeContainer(CRect(left, T, R, B), this);
        if (layout == 0) {
            if (prevBitmap)
                prevContainer->addView(makeArrow(this, kPrevTag, prevBitmap, CPoint(0, 1)));
            if (nextBitmap)
                prevContainer->addView(makeArrow(this, kNextTag, nextBitmap, CPoint(0, H - 1 - half(nextBitmap))));
        } else {
            double x = 0;
            if (prevBitmap) {
                prevContainer->addView(makeArrow(this, kPrevTag, prevBitmap, CPoint(0, (H - half(prevBitmap)) / 2)));
                x = width(prevBitmap);
            }
            if (nextBitmap)
                prevContainer->addView(makeArrow(this, kNextTag, nextBitmap, CPoint(x, (H - half(nextBitmap)) / 2)));
        }
    } else if (layout == 2) {
        if (prevBitmap) {
            prevContainer = makeContainer(CRect(L + spacing, T, L + spacing + width(prevBitmap), B), this);
            prevContainer->addView(makeArrow(this, kPrevTag, prevBitmap, CPoint(0, (H - half(prevBitmap)) / 2)));
        }
        if (nextBitmap) {
            nextContainer = makeContainer(CRect(R - width(nextBitmap) - spacing, T, R, B), this);
            nextContainer->addView(makeArrow(this, kNextTag, nextBitmap, CPoint(0, (H - half(nextBitmap)) / 2)));
        }
        // The text runs between the arrows: from 0 to 100 with arrows 12 wide it keeps 13 to 87. A
        // missing arrow leaves its side at the full width.
        CRect text = size;
        text.left = L + (prevBitmap ? width(prevBitmap) + 1 : 0);
        text.right = R - (nextBitmap ? width(nextBitmap) + 1 : 0);
        setTextRect(text);
    }
}

COptionMenu1Wrapper::~COptionMenu1Wrapper()
{
    // A menu chosen from after its wrapper went must not reach it.
    if (g_currentWrapper == this)
        g_currentWrapper = nullptr;
    for (CViewContainerAttached* c : {prevContainer, nextContainer})
        if (c) {
            c->removeAll();
            c->dropReference();
        }
}

bool COptionMenu1Wrapper::isTypeOf(const char* className) const
{
    return std::strcmp(className, "COptionMenu1Wrapper") == 0 || CParamDisplay::isTypeOf(className);
}

bool COptionMenu1Wrapper::attached(CView* parent)
{
    if (!CParamDisplay::attached(parent))
        return false;
    for (CViewContainerAttached* c : {prevContainer, nextContainer})
        if (c)
            c->attached(this);
    return true;
}

bool COptionMenu1Wrapper::removed(CView* parent)
{
    for (CViewContainerAttached* c : {prevContainer, nextContainer})
        if (c)
            c->removed(this);
    return CParamDisplay::removed(parent);
}

void COptionMenu1Wrapper::setScaleFactor(double factor)
{
    CParamDisplay::setScaleFactor(factor);
    for (CViewContainerAttached* c : {prevContainer, nextContainer})
        if (c)
            c->setScaleFactor(factor);
    // Taken from the unscaled margin each time, so factors do not add up: a base of 4 gives 6 at
    // 1.5 and then 8 at 2.
    arrowMargin = factor * baseArrowMargin;
}

// Picks between the text of the last choice and the one given to setCurrentPath. In folder mode a
// positive tag puts the folder in front, as in [Bass]  Deep; with a path text, tag -5 does so too,
// and tag 0 unless the text is a lone dash. Other negative tags show the text alone.
std::string COptionMenu1Wrapper::shownText() const
{
    auto joined = [](const std::string& folder, const std::string& text) {
        return folder.empty() ? text : folder + "  " + text;
    };
    if (!setFromPath)
        return folderMode && lastTag > 0 ? joined(folderText, displayText) : displayText;
    if (!folderMode)
        return pathText;
    if (lastTag > 0 || lastTag == -5)
        return joined(pathFolderText, pathText);
    if (lastTag != 0)
        return pathText;
    return pathText != "-" ? joined(pathFolderText, pathText) : pathText;
}

void COptionMenu1Wrapper::draw(CDrawContext* context)
{
    if (menu && lastIndex >= 0 && menu->getNbEntries() > 0)
        drawText(context, shownText());
    else
        drawText(context, std::string());
    for (CViewContainerAttached* c : {prevContainer, nextContainer})
        if (c)
            c->draw(context);
    setDirty(false);
}

void COptionMenu1Wrapper::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CParamDisplay::drawBoundaries(context, updateRect, mode);
}

namespace {

// Entries are joined by bars and a sub-menu follows in braces, for example
// A:1|-:0|Bass:-1{Deep:2}. A separator shows 0 whatever tag it carries.
void describeEntries(const COptionMenu1* m, std::string& out)
{
    for (std::int32_t i = 0; i < m->getNbEntries(); ++i) {
        const CMenuItem1* item = m->getEntry(i);
        out += (i ? "|" : "") + entryTitle(item) + ":" + std::to_string(item->isSeparator() ? 0 : item->getTag());
        if (item->getSubmenu()) {
            out += "{";
            describeEntries(item->getSubmenu(), out);
            out += "}";
        }
    }
}

std::string rectText(const CRect& r)
{
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%g,%g,%g,%g", r.left, r.top, r.right, r.bottom);
    return buffer;
}

} // namespace

std::string COptionMenu1Wrapper::describe() const
{
    std::string out = "text=\"" + shownText() + "\" path=\"" + path + "\" tag=" + std::to_string(lastTag);
    if (!menu)
        return out;
    out += " entries=";
    describeEntries(menu, out);
    if (OptionMenuDrawn* popup = menu->getPopup(); popup && popup->getBrowser()) {
        char height[32];
        std::snprintf(height, sizeof height, "%g", popup->dbGetRowHeight(nullptr));
        out += " popup=" + rectText(popup->getBrowser()->getViewSize()) + " rowheight=" + height +
               " hovered=" + std::to_string(popup->getHoveredRow());
        if (OptionMenuDrawn* sub = popup->getSubMenu(); sub && sub->getBrowser()) {
            char offset[32];
            std::snprintf(offset, sizeof offset, "%g", sub->getBrowser()->getScrollOffset().y);
            out += " subpopup=" + rectText(sub->getBrowser()->getViewSize()) + " subpopupoffset=" + offset +
                   " subhovered=" + std::to_string(sub->getHoveredRow());
        }
    }
    return out;
}

// x is an entry index in m, which may be a sub-menu. A value that is not finite or lies outside
// the list finds no entry and is treated like a command. setFromPath is left alone, so a text from
// setCurrentPath stays on show until resetDisplay.
void COptionMenu1Wrapper::selectEntry(COptionMenu1* m, float x)
{
    if (!m)
        return;
    lastIndex = std::isfinite(x) ? static_cast<std::int32_t>(x) : -1;
    CMenuItem1* item = entryAt(m, lastIndex);
    displayText = item ? entryTitle(item) : std::string();
    lastTag = item ? item->getTag() : -1;
    if (lastTag < 0) {
        // A command: the menu's first entry stands for it; the path stays.
        displayText = m->getNbEntries() > 0 ? entryTitle(m->getEntry(0)) : std::string();
    } else {
        if (folderMode)
            folderText = "[" + m->getName() + "]";
        path = entryTitle(item);
        indexPath.assign(1, lastIndex);
        // Climbs to the root, putting each level in front. Entry 3, Deep, in Bass, the root's
        // second sub-menu, gives the path Bass/Deep and the numbers 1, 3; the root's own name is
        // left out.
        for (COptionMenu1* sub = m; sub->getParentMenu(); sub = sub->getParentMenu()) {
            path = sub->getName() + "/" + path;
            indexPath.insert(indexPath.begin(), subMenuOrdinal(sub->getParentMenu(), sub));
        }
    }
    CControl::setValue(x);
    setDirty(true);
    if (listener)
        listener->valueChanged(this);
}

// The last number is an entry index, the ones before it are sub-menu ordinals: 1, 3 means entry 3
// of the root's second sub-menu. If an ordinal finds nothing, because the tree was refilled for
// example, the walk stays at the deepest menu reached. An empty list means entry 0 of the root.
COptionMenu1Wrapper::Position COptionMenu1Wrapper::resolveIndexPath() const
{
    Position at{menu, 0};
    if (!menu || indexPath.empty())
        return at;
    for (size_t k = 0; k + 1 < indexPath.size(); ++k) {
        COptionMenu1* sub = at.menu->getSubMenu(indexPath[k]);
        if (!sub)
            break;
        at.menu = sub;
    }
    at.index = indexPath.back();
    return at;
}

// Every step of the walk is one (menu, index) state; coming back to a state seen
// before means the tree holds no entry to stop at.
COptionMenu1Wrapper::Position COptionMenu1Wrapper::findNext(COptionMenu1* m, std::int32_t i)
{
    // In a root of A, Bass{Deep, Sub}, Lead, where Bass has tag -1, the step after A enters Bass
    // and stops at Deep. The step after Sub runs off the end, climbs to the entry after Bass and
    // stops at Lead; the step after Lead starts again at A.
    std::set<std::pair<COptionMenu1*, std::int32_t>> seen;
    while (m && seen.insert({m, i}).second) {
        if (i < m->getNbEntries()) {
            CMenuItem1* item = m->getEntry(std::max(i, 0));
            const std::string title = entryTitle(item);
            if (item->getTag() < 0) {
                // The sub-menu is found by name, not through the item, so its name has to equal
                // the title of its entry; without a match the entry is passed over.
                if (COptionMenu1* sub = subMenuNamed(m, title, false)) {
                    m = sub;
                    i = 0;
                } else {
                    ++i;
                }
            } else if (title != "-") {
                return {m, std::max(i, 0)};
            } else {
                ++i;
            }
            continue;
        }
        COptionMenu1* parent = m->getParentMenu();
        if (!parent) {
            i = 0;
            continue;
        }
        // Back up to the entry that carries this menu's name; if the parent has none, there is no
        // neighbour.
        const std::int32_t at = entryIndexByTitle(parent, m->getName(), false);
        if (at < 0)
            return {};
        m = parent;
        i = at + 1;
    }
    return {};
}

// The mirror of findNext: a sub-menu is entered at its last entry, equal names are searched from
// the end and the root wraps to its last entry. With A, Bass{Deep, Sub}, Lead the step before Lead
// stops at Sub and the one before Deep at A.
COptionMenu1Wrapper::Position COptionMenu1Wrapper::findPrevious(COptionMenu1* m, std::int32_t i)
{
    std::set<std::pair<COptionMenu1*, std::int32_t>> seen;
    while (m && seen.insert({m, i}).second) {
        if (i >= 0) {
            CMenuItem1* item = m->getEntry(std::min(i, m->getNbEntries() - 1));
            if (!item)
                return {};
            const std::string title = entryTitle(item);
            if (item->getTag() < 0) {
                if (COptionMenu1* sub = subMenuNamed(m, title, true)) {
                    m = sub;
                    // An empty sub-menu starts at -1, so the next round climbs straight out of it.
                    i = sub->getNbEntries() - 1;
                } else {
                    --i;
                }
            } else if (title != "-") {
                return {m, std::min(i, m->getNbEntries() - 1)};
            } else {
                --i;
            }
            continue;
        }
        COptionMenu1* parent = m->getParentMenu();
        if (!parent) {
            i = m->getNbEntries() - 1;
            if (i < 0)
                return {};
            continue;
        }
        const std::int32_t at = entryIndexByTitle(parent, m->getName(), true);
        if (at < 0)
            return {};
        m = parent;
        i = at - 1;
    }
    return {};
}

COptionMenu1Wrapper::Position COptionMenu1Wrapper::neighbour(int step) const
{
    if (!menu)
        return {};
    // Starts from indexPath, which commands leave unchanged, so stepping goes on from the last
    // entry that was chosen with a tag of 0 or more or set by selectPath.
    const Position at = resolveIndexPath();
    return step > 0 ? findNext(at.menu, at.index + 1) : findPrevious(at.menu, at.index - 1);
}

std::int32_t COptionMenu1Wrapper::onKeyDown(CKeyCode& key)
{
    if (!arrowKeys)
        return -1;
    int step = 0;
    // Codes 13 and 14 step forward, 11 and 12 back. A key that is not used or finds no neighbour
    // returns -1, a step made returns 1.
    if (key.virt == 13 || key.virt == 14)
        step = 1;
    else if (key.virt == 11 || key.virt == 12)
        step = -1;
    else
        return -1;
    const Position p = neighbour(step);
    if (!p.menu || p.index < 0)
        return -1;
    selectEntry(p.menu, float(p.index));
    return 1;
}

void COptionMenu1Wrapper::valueChanged(CControl* control)
{
    // The arrow buttons report here, as the wrapper is their listener. A report of 0 is ignored,
    // so a button that goes to 1 and back to 0 makes one step. arrowKeys switches the arrows off
    // along with the keys.
    if (!control || control->getValue() == 0.0f || !arrowKeys)
        return;
    int step = 0;
    if (control->getTag() == kPrevTag)
        step = -1;
    else if (control->getTag() == kNextTag)
        step = 1;
    else
        return;
    const Position p = neighbour(step);
    if (p.menu && p.index >= 0)
        selectEntry(p.menu, float(p.index));
}

// Tries up to three rounds: the point as it is; with sendToArrows, a point inside a container
// moved onto its arrow; with a margin, points just outside a container as well. A press stops at
// the first container that takes it, while a release goes to both in the first round.
CMouseResult COptionMenu1Wrapper::offerToArrows(CPoint& where, const CMouseButtons& buttons, bool release)
{
    auto handled = [](CMouseResult r) { return r != kMouseEventNotHandled && r != kMouseEventNotImplemented; };
    auto pass = [&](CViewContainerAttached* c, CPoint p) {
        return release ? c->onMouseUp(p, buttons) : c->onMouseDown(p, buttons);
    };
    CViewContainerAttached* const containers[] = {prevContainer, nextContainer};
    CMouseResult result = kMouseEventNotHandled;
    for (CViewContainerAttached* c : containers)
        if (c) {
            const CMouseResult r = pass(c, where);
            if (!release && handled(r))
                return r;
            result = handled(r) ? r : result;
        }
    if (handled(result))
        return result;
    // Then a press near the button: inside its container, and within the tolerance.
    auto clampedPass = [&](CViewContainerAttached* c, CRect area) -> CMouseResult {
        if (!area.pointInside(where) || c->getNbViews() == 0)
            return kMouseEventNotHandled;
        CRect button = c->getView(0)->getViewSize();
        // The arrow's rectangle counts from its container, so it is first moved to the coordinates
        // of the press. An arrow then at 87 to 99 gets a press at x = 105 as x = 98: right - 1
        // keeps the point inside.
        button.offset(c->getViewSize().getTopLeft());
        CPoint p(std::clamp(where.x, button.left, button.right - 1), std::clamp(where.y, button.top, button.bottom - 1));
        return pass(c, p);
    };
    if (sendToArrows)
        for (CViewContainerAttached* c : containers)
            if (c)
                if (const CMouseResult r = clampedPass(c, c->getViewSize()); handled(r))
                    return r;
    if (arrowMargin != 0)
        for (CViewContainerAttached* c : containers)
            if (c) {
                CRect grown = c->getViewSize();
                grown.left -= arrowMargin;
                grown.top -= arrowMargin;
                grown.right += arrowMargin;
                grown.bottom += arrowMargin;
                if (const CMouseResult r = clampedPass(c, grown); handled(r))
                    return r;
            }
    return kMouseEventNotHandled;
}

void COptionMenu1Wrapper::markPath()
{
    // For Bass/Deep this marks Bass in the root and Deep in the sub-menu and makes both current.
    // Old marks go first, so that only one branch carries them. menu must not be null, which
    // onMouseDown checks before the call.
    clearMarks(menu);
    if (path.empty())
        return;
    COptionMenu1* at = menu;
    for (const std::string& part : splitPath(path)) {
        if (COptionMenu1* sub = subMenuNamed(at, part, false)) {
            for (std::int32_t i = 0; i < at->getNbEntries(); ++i)
                if (at->getEntry(i)->getSubmenu() == sub) {
                    markEntry(at, i);
                    break;
                }
            at = sub;
        } else if (const std::int32_t i = entryIndexByTitle(at, part, false); i >= 0) {
            markEntry(at, i);
        }
    }
}

CMouseResult COptionMenu1Wrapper::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    if (!isActive())
        return kMouseEventNotHandled;
    lastButtons = buttons;
    // A press without the left button and without 0x80 opens nothing; the right button only moves
    // the focus here.
    if (!(buttons & kLButton) && !(buttons & 0x80)) {
        if (buttons & kRButton) {
            if (CFrame* frame = getFrame())
                frame->setFocusView(this);
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        return kMouseEventNotHandled;
    }
    if (prevContainer || nextContainer) {
        const CMouseResult r = offerToArrows(where, buttons, false);
        if (r != kMouseEventNotHandled && r != kMouseEventNotImplemented) {
            // If an arrow took the focus with the press, it comes back to the wrapper, so that
            // keys keep reaching onKeyDown.
            if (CFrame* frame = getFrame())
                if (CView* focus = frame->getFocusView())
                    if ((prevContainer && prevContainer->isChild(focus)) ||
                        (nextContainer && nextContainer->isChild(focus))) {
                        frame->setFocusView(this);
                        invalid();
                    }
            return r;
        }
    }
    if (!menu)
        return kMouseEventNotHandled;
    if (preventIdle)
        menuIdleSuspended = true;
    if (folderMode)
        markPath();
    menu->beginEdit();
    // Has to be set before takeFocus, which asks for the current wrapper to anchor the popup;
    // onPopupChoice later uses it to pass the choice back.
    g_currentWrapper = this;
    menu->takeFocus();
    if (CFrame* frame = getFrame(); frame && !frame->getFocusView())
        frame->setFocusView(this);
    if (isDirty())
        invalid();
    menuIdleSuspended = false;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseResult COptionMenu1Wrapper::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    if (!prevContainer && !nextContainer)
        return kMouseEventNotHandled;
    return offerToArrows(where, buttons, true);
}

CMouseResult COptionMenu1Wrapper::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    // Without a previous container the move counts as handled at once. The next container is asked
    // only when the previous one does not return kMouseEventHandled.
    if (!prevContainer)
        return kMouseEventHandled;
    const CMouseResult r = prevContainer->onMouseMoved(where, buttons);
    if (r == kMouseEventHandled || !nextContainer)
        return r;
    return nextContainer->onMouseMoved(where, buttons);
}

// The folder comes from path, not from text: Bass/Deep gives [Bass], a path without a slash gives
// none. For a new path selectPath therefore has to run first.
void COptionMenu1Wrapper::setCurrentPath(const std::string& text)
{
    setFromPath = true;
    if (folderMode) {
        const std::vector<std::string> parts = splitPath(path);
        pathFolderText = parts.size() >= 2 && !path.empty() ? "[" + parts[parts.size() - 2] + "]" : std::string();
    }
    pathText = text;
    setDirty(true);
    invalid();
}

void COptionMenu1Wrapper::resetDisplay()
{
    setFromPath = false;
    setDirty(true);
}

// Moves the position without touching the shown text, the tag or the listener. The numbers are
// gathered in a separate list, so a failed search leaves path and indexPath as they were; a path
// equal to the current one succeeds without a search.
bool COptionMenu1Wrapper::selectPath(const std::string& p)
{
    if (!menu)
        return false;
    if (p == path)
        return true;
    const std::vector<std::string> parts = splitPath(p);
    if (parts.empty())
        return false;
    std::vector<std::int32_t> found;
    COptionMenu1* at = menu;
    for (size_t k = 0; k + 1 < parts.size(); ++k) {
        // The first entry whose sub-menu has that name.
        for (std::int32_t i = 0, ordinal = 0; i < at->getNbEntries(); ++i) {
            COptionMenu1* sub = at->getEntry(i)->getSubmenu();
            if (!sub)
                continue;
            if (sub->getName() == parts[k]) {
                // Ordinals count only entries with a sub-menu, as resolveIndexPath expects:
                // Bass/Deep becomes 1, 3 if Bass is the second of them and Deep its entry 3.
                found.push_back(ordinal);
                at = sub;
                break;
            }
            ++ordinal;
        }
    }
    const std::string& last = parts.back();
    if (last.empty())
        return false;
    const std::int32_t index = entryIndexByTitle(at, last, false);
    if (index < 0 || at->getEntry(index)->isSeparator())
        return false;
    found.push_back(index);
    indexPath = found;
    path = p;
    return true;
}
