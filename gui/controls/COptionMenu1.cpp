/*
 * Keeps a tree of reference-counted menu entries and runs the life of the popup that shows them. A
 * press begins an edit, and takeFocus opens the popup and makes the menu the frame's mouse
 * observer; a choice or a press outside ends in closePopup, which undoes all of this. Popup,
 * observer and edit belong to the menu that was opened, even when the chosen entry sits in a
 * sub-menu.
 */
#include "COptionMenu1.h"

#include "CBitmap.h"
#include "COptionMenu1Wrapper.h"
#include "OptionMenuDrawn.h"

#include <cmath>
#include <cstring>

CMenuItem1::CMenuItem1(const char* t, std::int32_t tg, std::int32_t f, const char* k, std::int32_t modifiers, CBaseObject* i)
    : title(t ? t : ""), flags(f), keyModifiers(modifiers), tag(tg)
{
    setKey(k, modifiers);
    setIcon(i);
}

// The item takes its own reference on the sub-menu and gives it back in the destructor, so a
// caller that made the sub-menu still holds its own.
CMenuItem1::CMenuItem1(const char* t, std::int32_t tg, COptionMenu1* sub, CBaseObject* i) : title(t ? t : ""), tag(tg)
{
    if (sub) {
        sub->addReference();
        submenu = sub;
    }
    setIcon(i);
}

CMenuItem1::~CMenuItem1()
{
    if (icon)
        icon->dropReference();
    if (submenu)
        submenu->dropReference();
}

void CMenuItem1::setKey(const char* k, std::int32_t modifiers)
{
    keycode = k ? std::optional<std::string>(k) : std::nullopt;
    keyModifiers = modifiers;
}

void CMenuItem1::setIcon(CBaseObject* i)
{
    // The new icon is referenced before the old one is dropped, so setting the same icon again
    // cannot delete it in between.
    if (i)
        i->addReference();
    if (icon)
        icon->dropReference();
    icon = i;
}

COptionMenu1::COptionMenu1(const CRect& size, CControlListener* l, std::int64_t t, CBitmap*, CBitmap* click, std::int32_t s)
    : CControl(size, l, t, nullptr), clickBitmap(click), style(s)
{
    if (clickBitmap)
        clickBitmap->addReference();
    setHoverTracking(true);
}

// Going while open takes the popup and the frame's observer along.
COptionMenu1::~COptionMenu1()
{
    dropPopup();
    removeAllEntries();
    if (clickBitmap)
        clickBitmap->dropReference();
}

bool COptionMenu1::isTypeOf(const char* className) const
{
    return std::strcmp(className, "COptionMenu1") == 0 || CControl::isTypeOf(className);
}

// With three entries, t = 1 inserts before the second, t = 3 or -1 appends and t = -2 goes first.
// The current index stays the same number, whichever entry that now is.
CMenuItem1* COptionMenu1::place(CMenuItem1* item, std::int32_t t, bool separator)
{
    const std::int32_t count = getNbEntries();
    if (t < -1)
        entries.insert(entries.begin(), item);
    else if (separator || t == -1 || t >= count)
        entries.push_back(item);
    else
        entries.insert(entries.begin() + t, item);
    return item;
}

CMenuItem1* COptionMenu1::addEntry(const char* title, std::int32_t t, std::int32_t flags)
{
    if (title && std::strcmp(title, "-") == 0)
        return place(new CMenuItem1("", 0, CMenuItem1::kSeparator), t, true);
    return place(new CMenuItem1(title, t, flags), t, false);
}

CMenuItem1* COptionMenu1::addSeparator(std::int32_t position)
{
    return place(new CMenuItem1("", 0, CMenuItem1::kSeparator), position < -1 ? position : -1, true);
}

// The entry holds a reference on the sub-menu, while parentMenu is a plain pointer back. The tag
// is -1, which makes the wrapper's walk look for a sub-menu instead of stopping at the entry.
CMenuItem1* COptionMenu1::addSubMenu(COptionMenu1* submenu, const char* title)
{
    if (submenu)
        submenu->parentMenu = this;
    return place(new CMenuItem1(title, -1, submenu), -1, false);
}

bool COptionMenu1::removeAllEntries()
{
    // The list is emptied first, so whatever runs while the items go finds no entry that is
    // already released.
    std::vector<CMenuItem1*> old;
    old.swap(entries);
    for (CMenuItem1* item : old)
        item->dropReference();
    return true;
}

CMenuItem1* COptionMenu1::findEntryByTitle(const char* title) const
{
    for (CMenuItem1* item : entries)
        if (title && std::strcmp(item->getTitle(), title) == 0)
            return item;
    return nullptr;
}

// Counts only entries that hold a sub-menu: for A, B{..}, C, D{..} an n of 1 gives the sub-menu of
// D.
COptionMenu1* COptionMenu1::getSubMenu(std::int32_t n) const
{
    for (CMenuItem1* item : entries)
        if (item->getSubmenu() && n-- == 0)
            return item->getSubmenu();
    return nullptr;
}

std::int32_t COptionMenu1::countSubMenus() const
{
    std::int32_t count = 0;
    for (CMenuItem1* item : entries)
        count += item->getSubmenu() ? 1 : 0;
    return count;
}

void COptionMenu1::setValue(float v)
{
    if (!std::isfinite(v))
        return;
    // The fraction is cut towards zero, so 2.9 selects entry 2 and -0.5 entry 0.
    const auto index = static_cast<std::int64_t>(v);
    if (index < 0 || index >= getNbEntries())
        return;
    current = static_cast<std::int32_t>(index);
    setDirty(true);
}

CMouseResult COptionMenu1::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    lastButtons = buttons;
    if (!(buttons & 0x8a))
        return kMouseEventNotHandled;
    beginEdit();
    if (clickBitmap)
        invalid();
    takeFocus();
    if (isDirty())
        invalid();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void COptionMenu1::takeFocus()
{
    CFrame* frame = getFrame();
    if (!frame)
        return;
    lastResultIndex = -1;
    lastResultMenu = nullptr;
    OptionMenuDrawn::close(popup);
    // Shown through a wrapper, the list opens at the wrapper: the list itself keeps
    // the rectangle it was made with, whatever the zoom.
    COptionMenu1Wrapper* wrapper = COptionMenu1Wrapper::currentWrapper();
    CView* anchor = wrapper && wrapper->getMenu() == this && wrapper->getFrame() == frame ? wrapper : nullptr;
    popup = new OptionMenuDrawn(nullptr, this, nullptr, CPoint(), CPoint(), false, anchor);
    popup->setMenu(nullptr, this);
    popup->takeKeys();
    // From here presses on the frame reach closeIfOutside. The frame is remembered so that
    // dropPopup can sign off from the same one later.
    frame->setMouseObserver(this);
    popupFrame = frame;
}

void COptionMenu1::dropPopup()
{
    OptionMenuDrawn::close(popup);
    // Another observer that has taken the place since is left in it.
    if (popupFrame && popupFrame->getMouseObserver() == this)
        popupFrame->setMouseObserver(nullptr);
    popupFrame = nullptr;
}

void COptionMenu1::closePopup()
{
    dropPopup();
    endEdit(true);
}

void COptionMenu1::onPopupChoice(COptionMenu1* menu, std::int32_t index)
{
    if (index >= 0 && menu) {
        // The wrapper's listener may refill the menu tree: the chosen sub-menu stays
        // alive until this choice is through.
        menu->addReference();
        lastResultMenu = menu;
        lastResultIndex = index;
        menu->current = index;
        // The wrapper that opened this menu shows the choice; a wrapper of another
        // menu, still current from an earlier opening, is left alone.
        if (COptionMenu1Wrapper* wrapper = COptionMenu1Wrapper::currentWrapper(); wrapper && wrapper->getMenu() == this)
            wrapper->selectEntry(menu, static_cast<float>(index));
        menu->setValueDirect(static_cast<float>(index));
        // The listener is this menu's own, also for an entry of a sub-menu. It is told after the
        // index is stored, and the popup closes only after it returns.
        if (listener)
            listener->valueChanged(menu);
        menu->dropReference();
    }
    closePopup();
}

bool COptionMenu1::closeIfOutside(const CPoint& where)
{
    if (popup && popup->containsPoint(where))
        return true;
    closePopup();
    return false;
}
