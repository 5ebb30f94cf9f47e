/*
 * Keeps a list of reference-counted menu items, tracks the current one and runs the popup for
 * choosing another. A press goes through onMouseDown, which begins the edit, to takeFocus, which
 * opens the popup and registers the menu as the frame's observer. This ends in closePopup, either
 * from onPopupChoice, which first stores and reports the choice, or from a press outside the
 * popup. Lookups by getEntry clamp the index, so code that must tell -1 from the first entry tests
 * for it separately.
 */
#include "COptionMenu.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "OptionMenuDrawn.h"
#include "Utf8Text.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Keeps a null text apart from an empty one; separators, for example, have an empty title.
std::optional<std::string> copyOf(const char* text) { return text ? std::optional<std::string>(text) : std::nullopt; }

template <typename T> void replaceRef(T*& slot, T* object)
{
    // The new object gets its reference first, so setting the object already held does not destroy
    // it when the slot has the last reference.
    if (object)
        object->addReference();
    if (slot)
        slot->dropReference();
    slot = object;
}

} // namespace

// --- items ---------------------------------------------------------------------------

CMenuItem::CMenuItem(const char* t, std::int32_t f, const char* k, std::int32_t modifiers, CBitmap* i)
    : title(copyOf(t)), keycode(copyOf(k)), flags(f), keyModifiers(modifiers)
{
    setIcon(i);
}

CMenuItem::CMenuItem(const char* t, COptionMenu* sub, CBitmap* i) : title(copyOf(t))
{
    setSubmenu(sub);
    setIcon(i);
}

CMenuItem::~CMenuItem()
{
    if (icon)
        icon->dropReference();
    if (submenu)
        submenu->dropReference();
}

void CMenuItem::setTitle(const char* t) { title = copyOf(t); }
void CMenuItem::setSubmenu(COptionMenu* sub) { replaceRef(submenu, sub); }
void CMenuItem::setIcon(CBitmap* i) { replaceRef(icon, i); }

void CMenuItem::setKey(const char* k, std::int32_t modifiers)
{
    keycode = copyOf(k);
    keyModifiers = modifiers;
}

void CMenuItem::setEnabled(bool enabled) { flags = enabled ? flags & ~kDisabled : flags | kDisabled; }

void CMenuItem::setChecked(bool checked)
{
    if (checked && !(flags & kNeverChecked))
        flags |= kChecked;
    else
        flags &= ~kChecked;
}

void CMenuItem::setIsTitle(bool t) { flags = t ? flags | kTitle : flags & ~kTitle; }
void CMenuItem::setIsSeparator(bool s) { flags = s ? flags | kSeparator : flags & ~kSeparator; }

// --- menu ----------------------------------------------------------------------------

COptionMenu::COptionMenu(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background,
                         CBitmap* clicked, std::int32_t s)
    : CParamDisplay(size, background, s)
{
    listener = l;
    tag = t;
    replaceRef(clickedBackground, clicked);
}

// A menu that goes while its popup is open takes the popup and the frame's observer with it.
COptionMenu::~COptionMenu()
{
    // Goes first, while the entries the popup was opened on still exist.
    dropPopup();
    removeAllEntries();
    if (clickedBackground)
        clickedBackground->dropReference();
}

bool COptionMenu::isTypeOf(const char* className) const
{
    return std::strcmp(className, "COptionMenu") == 0 || CParamDisplay::isTypeOf(className);
}

// Stores both as given, without the range check and check mark toggle of setValue. onPopupChoice
// calls it on the menu that holds the chosen entry, which may be a sub-menu.
void COptionMenu::setValueAndIndex(float v)
{
    value = v;
    currentIndex = static_cast<std::int32_t>(v);
}

CMenuItem* COptionMenu::addEntry(CMenuItem* item, std::int32_t index)
{
    if (!item)
        return nullptr;
    const auto count = static_cast<std::int32_t>(entries.size());
    if (index == -1 || index >= count)
        entries.push_back(item);
    else if (index <= 0)
        entries.insert(entries.begin(), item);
    else
        entries.insert(entries.begin() + index, item);
    return item;
}

CMenuItem* COptionMenu::addSubMenuEntry(COptionMenu* submenu, const std::string& title)
{
    // The item takes its own reference to the submenu, so the caller still has to drop the one it
    // holds.
    return addEntry(new CMenuItem(title.c_str(), submenu));
}

CMenuItem* COptionMenu::addEntry(const std::string& title, std::int32_t index, std::int32_t flags)
{
    if (title == "-")
        return addSeparator();
    return addEntry(new CMenuItem(title.c_str(), flags), index);
}

CMenuItem* COptionMenu::addSeparator() { return addEntry(new CMenuItem("", CMenuItem::kSeparator)); }

// An index of -1 gives the first entry, not null, because getEntry clamps.
CMenuItem* COptionMenu::getCurrent() const { return getEntry(currentIndex); }

std::int32_t COptionMenu::getCurrentIndex(bool countSeparators) const
{
    if (countSeparators || entries.empty())
        return currentIndex;
    const auto count = static_cast<std::int32_t>(entries.size());
    const std::int32_t last = currentIndex < 0 || currentIndex >= count ? count - 1 : currentIndex;
    std::int32_t separators = 0;
    // Separators up to and including the current position are taken off: in A, separator, B the
    // current index 2 becomes 1.
    for (std::int32_t i = 0; i <= last; ++i)
        separators += entries[static_cast<std::size_t>(i)]->isSeparator() ? 1 : 0;
    return currentIndex - separators;
}

CMenuItem* COptionMenu::getEntry(std::int32_t index) const
{
    if (entries.empty())
        return nullptr;
    if (index >= static_cast<std::int32_t>(entries.size()))
        return entries.back();
    return index < 1 ? entries.front() : entries[static_cast<std::size_t>(index)];
}

bool COptionMenu::setCurrent(std::int32_t index, bool countSeparators)
{
    CMenuItem* item = nullptr;
    if (countSeparators) {
        if (entries.empty())
            return false;
        item = getEntry(index);
        if (!item || item->isSeparator())
            return false;
        currentIndex = index;
    } else {
        // Here index counts only entries that are not separators, and each separator passed moves
        // it one on. In A, separator, B, C index 1 becomes 2, which is B. The loop limit grows
        // with index, so later separators are met too.
        if (!entries.empty() && index >= 0)
            for (std::int32_t i = 0; i < static_cast<std::int32_t>(entries.size()) && i <= index; ++i)
                if (entries[static_cast<std::size_t>(i)]->isSeparator())
                    ++index;
        currentIndex = index;
        item = getEntry(currentIndex);
    }
    // Without the -1 test the clamped lookup would toggle the first entry.
    if (currentIndex != -1 && item && (style & kCheckStyle))
        item->setChecked(!item->isChecked());
    setDirty(true);
    return true;
}

bool COptionMenu::removeEntry(std::int32_t index)
{
    // Clamping makes an index past the end remove the last entry; false means the list is empty.
    CMenuItem* item = getEntry(index);
    if (!item)
        return false;
    std::erase(entries, item);
    item->dropReference();
    return true;
}

bool COptionMenu::removeAllEntries()
{
    std::vector<CMenuItem*> old;
    // The list is already empty when the items go, so code run by their destruction finds no
    // released pointers in it.
    old.swap(entries);
    for (CMenuItem* item : old)
        item->dropReference();
    return true;
}

std::int32_t COptionMenu::getIndexOfTitle(const std::string& title) const
{
    // Separators have an empty title, so an empty search is refused instead of finding one of
    // them.
    if (title.empty())
        return -1;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (const char* t = entries[i]->getTitle(); t && title == t)
            return static_cast<std::int32_t>(i);
    return -1;
}

bool COptionMenu::checkEntry(std::int32_t index, bool checked)
{
    CMenuItem* item = getEntry(index);
    if (!item)
        return false;
    item->setChecked(checked);
    return true;
}

bool COptionMenu::checkEntryAlone(std::int32_t index)
{
    // The index is compared, not clamped: one outside the list clears every mark.
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i]->setChecked(static_cast<std::int32_t>(i) == index);
    return true;
}

bool COptionMenu::isCheckedEntry(std::int32_t index) const
{
    const CMenuItem* item = getEntry(index);
    return item && item->isChecked();
}

void COptionMenu::uncheckAll()
{
    for (CMenuItem* item : entries)
        if (item->isChecked())
            item->setChecked(false);
}

void COptionMenu::setDisplayText(const std::string& text)
{
    const std::size_t n = utf8::cutLength(text, sizeof displayText - 1);
    std::memcpy(displayText, text.data(), n);
    displayText[n] = 0;
    displayTextSet = true;
    setDirty(true);
}

void COptionMenu::clearDisplayText()
{
    displayTextSet = false;
    setDirty(true);
}

COptionMenu* COptionMenu::getLastResult(std::int32_t& index) const
{
    if (!lastMenu) {
        index = -1;
        return nullptr;
    }
    // The index itself: a derived menu's getValue may answer a translated value.
    index = static_cast<std::int32_t>(lastMenu->CControl::getValue());
    return lastMenu;
}

COptionMenu* COptionMenu::getSubMenu(std::int32_t index) const
{
    const CMenuItem* item = getEntry(index);
    return item ? item->getSubmenu() : nullptr;
}

void COptionMenu::setValue(float v)
{
    // Converting NaN or infinity to an integer is undefined, so they are turned away before the
    // cast.
    if (!std::isfinite(v))
        return;
    const auto index = static_cast<std::int64_t>(v);
    if (index < 0 || index >= getNbEntries())
        return;
    currentIndex = static_cast<std::int32_t>(index);
    // Setting the same entry again toggles its mark back.
    if (style & kCheckStyle)
        if (CMenuItem* item = getCurrent())
            item->setChecked(!item->isChecked());
    CControl::setValue(v);
    setDirty(true);
}

void COptionMenu::draw(CDrawContext* context)
{
    if (popupOnly)
        return;
    std::string text;
    // A set display text wins over the entry, whose text to draw wins over its title.
    if (displayTextSet) {
        text = displayText;
    } else if (const CMenuItem* item = getCurrent()) {
        text = !item->getTextToDraw().empty() ? item->getTextToDraw() : (item->getTitle() ? item->getTitle() : "");
    }
    CBitmap* back = m_parentFrame && m_parentFrame->getFocusView() == this ? clickedBackground : nullptr;
    drawText(context, text, back);
    if (modDisplayEnabled && modValueShown) {
        const double m = std::trunc(static_cast<double>(modValue));
        // NaN fails both comparisons and, like values outside the int range, becomes INT_MIN, so
        // the cast stays defined; getEntry then clamps that to the first entry.
        const std::int32_t index = m >= INT_MIN && m <= INT_MAX ? static_cast<std::int32_t>(m) : INT_MIN;
        const CMenuItem* item = getEntry(index);
        std::string modText;
        if (item && !item->isTitle() && !item->getSubmenu())
            modText = !item->getTextToDraw().empty() ? item->getTextToDraw() : (item->getTitle() ? item->getTitle() : "");
        else
            modText = std::to_string(index);
        drawModText(context, modText);
    }
    setDirty(false);
}

void COptionMenu::drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode)
{
    CView::drawBoundaries(context, updateRect, mode);
    if (mode != 1 || !m_active || !learnable || !m_parentFrame || !context)
        return;
    CColor color = m_parentFrame->getThemeColor1();
    // An assigned control shows the assigned colour even when it is also selected.
    if (learnAssigned)
        color = m_parentFrame->getThemeColor3();
    else if (learnSelected)
        color = m_parentFrame->getThemeColor2();
    context->setFillColor(color);
    context->drawRect(m_size, 1);
}

CMouseResult COptionMenu::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & 0x8a))
        return kMouseEventNotHandled;
    beginEdit();
    if (clickedBackground)
        invalid();
    // The qualified name skips virtual dispatch, so a subclass's takeFocus does not run on a
    // press.
    COptionMenu::takeFocus();
    if (isDirty())
        invalid();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void COptionMenu::looseFocus()
{
    if (looseFocusReceiver)
        looseFocusReceiver->notify(this, kMsgLooseFocus);
}

void COptionMenu::takeFocus()
{
    CFrame* frame = getFrame();
    if (!frame)
        return;
    // Cleared before opening, so after a popup closed without a choice getLastResult gives null
    // and -1.
    lastResult = -1;
    lastMenu = nullptr;
    // The -1 test keeps the first entry unmarked when nothing is current, as getCurrent would
    // return it.
    if (checkCurrentEntry)
        for (CMenuItem* item : entries)
            item->setChecked(currentIndex != -1 && item == getCurrent());
    OptionMenuDrawn::close(popup);
    popup = new OptionMenuDrawn(this, nullptr, nullptr, CPoint(), CPoint(), false);
    popup->setMenu(this, nullptr);
    popup->takeKeys();
    frame->setMouseObserver(this);
    // Remembered so that dropPopup clears the observer on the frame where it was set, even if the
    // view has since left it.
    popupFrame = frame;
}

void COptionMenu::dropPopup()
{
    OptionMenuDrawn::close(popup);
    // Another observer that has taken the place since then stays registered.
    if (popupFrame && popupFrame->getMouseObserver() == this)
        popupFrame->setMouseObserver(nullptr);
    popupFrame = nullptr;
}

void COptionMenu::closePopup()
{
    dropPopup();
    endEdit(true);
}

void COptionMenu::onPopupChoice(COptionMenu* menu, std::int32_t index)
{
    if (index >= 0 && menu) {
        lastResult = index;
        lastMenu = menu;
        // The value goes to the menu holding the entry before the report, so the listener can read
        // the new choice from it. The popup and the edit belong to this menu and close after the
        // report.
        menu->setValueAndIndex(static_cast<float>(index));
        if (listener)
            listener->valueChanged(menu);
        else
            looseFocus();
        // Redrawn whole: the popup's closing repaints only the part it covered.
        invalid();
    }
    closePopup();
}

void COptionMenu::onMouseDown(CFrame*, const CPoint& where)
{
    if (popup && popup->containsPoint(where))
        return;
    closePopup();
}

bool COptionMenu::onObservedMouseDown(CFrame* frame, const CPoint& where)
{
    // Asked before onMouseDown, which may close the popup and so lose the answer.
    const bool inside = popup && popup->containsPoint(where);
    onMouseDown(frame, where);
    return inside;
}
