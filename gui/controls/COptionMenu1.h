// COptionMenu1: a list menu that draws nothing itself. It holds CMenuItem1 entries
// (title, flags, integer tag, optional sub-menu) and, on a press or takeFocus, opens
// the drawn popup (OptionMenuDrawn) over the frame; the choice reaches the listener
// with the (sub-)menu that holds the entry, whose tag the listener reads. While the
// popup is open the menu is the frame's mouse observer and its edit is begun.
#pragma once

#include "CControl.h"
#include "CFrame.h"

#include <optional>
#include <string>
#include <vector>

class COptionMenu1;
class OptionMenuDrawn;


class CMenuItem1 : public CBaseObject {
public:
    enum { kDisabled = 0x1, kTitle = 0x2, kChecked = 0x4, kSeparator = 0x8 };

    CMenuItem1(const char* title, std::int32_t tag, std::int32_t flags = 0, const char* keycode = nullptr,
               std::int32_t keyModifiers = 0, CBaseObject* icon = nullptr);
    CMenuItem1(const char* title, std::int32_t tag, COptionMenu1* submenu, CBaseObject* icon = nullptr);
    ~CMenuItem1() override;

    bool isEnabled() const { return !(flags & kDisabled); }
    bool isTitle() const { return (flags & kTitle) != 0; }
    bool isChecked() const { return (flags & kChecked) != 0; }
    bool isSeparator() const { return (flags & kSeparator) != 0; }
    const char* getTitle() const { return title.c_str(); }
    const char* getKeycode() const { return keycode ? keycode->c_str() : nullptr; }
    std::int32_t getKeyModifiers() const { return keyModifiers; }
    COptionMenu1* getSubmenu() const { return submenu; }
    CBaseObject* getIcon() const { return icon; }
    std::int32_t getTag() const { return tag; }
    std::int32_t getFlags() const { return flags; }

    void setEnabled(bool on) { setFlag(kDisabled, !on); }
    void setIsTitle(bool on) { setFlag(kTitle, on); }
    void setChecked(bool on) { setFlag(kChecked, on); }
    void setIsSeparator(bool on) { setFlag(kSeparator, on); }
    void setTitle(const char* t) { title = t ? t : ""; }
    void setKey(const char* k, std::int32_t modifiers);
    void setTag(std::int32_t t) { tag = t; }
    void setIcon(CBaseObject* i);

private:
    void setFlag(std::int32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

    std::string title;
    std::optional<std::string> keycode;
    COptionMenu1* submenu = nullptr;
    CBaseObject* icon = nullptr;
    std::int32_t flags = 0;
    std::int32_t keyModifiers = 0;
    std::int32_t tag = 0;
};

class COptionMenu1 : public CControl, public IMouseObserver {
public:
    COptionMenu1(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background = nullptr,
                 CBitmap* clickBitmap = nullptr, std::int32_t style = 0);
    ~COptionMenu1() override;

    void draw(CDrawContext*) override {}
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    void takeFocus() override;
    bool isTypeOf(const char* className) const override;
    // An index in range becomes the current entry; the control value stays.
    void setValue(float value) override;
    // True inside the popup or an open sub-popup; otherwise the popup closes.
    virtual bool closeIfOutside(const CPoint& where);
    // From the popup: an entry without sub-menu was chosen in `menu` (this or a sub-menu).
    virtual void onPopupChoice(COptionMenu1* menu, std::int32_t index);

    void onMouseEntered(CView*, CFrame*) override {}
    void onMouseExited(CView*, CFrame*) override {}
    void onMouseDown(CFrame*, const CPoint& where) override { closeIfOutside(where); }

    // "-" makes a separator (tag 0). Placement by tag: -1 or >= count appends, below -1
    // goes first, 0..count-1 inserts there; a separator is appended unless below -1.
    CMenuItem1* addEntry(const char* title, std::int32_t tag = -1, std::int32_t flags = 0);
    CMenuItem1* addSeparator(std::int32_t position = -1);
    CMenuItem1* addSubMenu(COptionMenu1* submenu, const char* title);
    bool removeAllEntries();
    void chooseEntry(COptionMenu1* menu, std::int32_t index) { onPopupChoice(menu, index); }

    std::int32_t getNbEntries() const { return static_cast<std::int32_t>(entries.size()); }
    // Clamped to the first and the last entry; null when empty.
    CMenuItem1* getEntry(std::int32_t index) const
    {
        if (entries.empty())
            return nullptr;
        if (index >= getNbEntries())
            return entries.back();
        return index <= 0 ? entries.front() : entries[static_cast<std::size_t>(index)];
    }
    CMenuItem1* getCurrentEntry() const { return getEntry(current); }
    std::int32_t getCurrent() const { return current; }
    // Any index, -1 included (no current entry).
    void setCurrentIndex(std::int32_t index) { current = index; }
    CMenuItem1* findEntryByTitle(const char* title) const;
    COptionMenu1* getSubMenu(std::int32_t n) const;
    std::int32_t countSubMenus() const;
    std::int32_t getStyle() const { return style; }
    void setStyle(std::int32_t s) { style = s; }
    void setName(const std::string& n) { name = n; }
    const std::string& getName() const { return name; }
    COptionMenu1* getParentMenu() const { return parentMenu; }
    std::int32_t getLastResultIndex() const { return lastResultIndex; }
    COptionMenu1* getLastResultMenu() const { return lastResultMenu; }
    std::int32_t getLastButtons() const { return lastButtons; }
    OptionMenuDrawn* getPopup() const { return popup; }

private:
    CMenuItem1* place(CMenuItem1* item, std::int32_t tag, bool separator);
    void dropPopup();
    void closePopup();

    std::vector<CMenuItem1*> entries;
    std::int32_t current = -1;
    CBitmap* clickBitmap = nullptr;
    std::int32_t lastButtons = kRButton;
    std::int32_t lastResultIndex = -1;
    std::int32_t style;
    COptionMenu1* lastResultMenu = nullptr;
    COptionMenu1* parentMenu = nullptr;
    std::string name;
    OptionMenuDrawn* popup = nullptr;
    CFrame* popupFrame = nullptr;
};
