// COptionMenu: a parameter display showing the current entry of a list of CMenuItems;
// a click opens the list as a drawn popup (OptionMenuDrawn) inside the frame, and the
// menu is the frame's mouse observer exactly while the popup is open. A choice makes
// the menu holding the entry (this one or a sub-menu) take its index as value and
// current index; the listener hears that menu.
#pragma once

#include "CFrame.h"
#include "CParamDisplay.h"

#include <optional>
#include <string>
#include <vector>

class COptionMenu;
class OptionMenuDrawn;

// Sent to the loose-focus receiver when the menu loses the focus.
extern const char kMsgLooseFocus[];

class CMenuItem : public CBaseObject {
public:
    enum { kDisabled = 0x1, kTitle = 0x2, kChecked = 0x4, kSeparator = 0x8, kNeverChecked = 0x10 };

    CMenuItem(const char* title, std::int32_t flags = 0, const char* keycode = nullptr, std::int32_t keyModifiers = 0,
              CBitmap* icon = nullptr);
    CMenuItem(const char* title, COptionMenu* submenu, CBitmap* icon = nullptr);
    ~CMenuItem() override;

    virtual void setTitle(const char* title);
    virtual void setSubmenu(COptionMenu* submenu);
    virtual void setKey(const char* keycode, std::int32_t modifiers = 0);
    virtual void setEnabled(bool enabled);
    virtual void setChecked(bool checked);
    virtual void setIsTitle(bool title);
    virtual void setIsSeparator(bool separator);
    virtual void setIcon(CBitmap* icon);

    bool isEnabled() const { return !(flags & kDisabled); }
    bool isChecked() const { return (flags & kChecked) != 0; }
    bool isTitle() const { return (flags & kTitle) != 0; }
    bool isSeparator() const { return (flags & kSeparator) != 0; }
    // Null when the item has no title.
    const char* getTitle() const { return title ? title->c_str() : nullptr; }
    const char* getKeycode() const { return keycode ? keycode->c_str() : nullptr; }
    std::int32_t getKeyModifiers() const { return keyModifiers; }
    COptionMenu* getSubmenu() const { return submenu; }
    CBitmap* getIcon() const { return icon; }
    std::int32_t getFlags() const { return flags; }
    const std::string& getIdentifier() const { return identifier; }
    void setIdentifier(const std::string& id) { identifier = id; }
    const std::string& getTextToDraw() const { return textToDraw; }
    void setTextToDraw(const std::string& text) { textToDraw = text; }
    void addFlags(std::int32_t f) { flags |= f; }

private:
    std::optional<std::string> title;
    std::optional<std::string> keycode;
    COptionMenu* submenu = nullptr;
    CBitmap* icon = nullptr;
    std::int32_t flags = 0;
    std::int32_t keyModifiers = 0;
    std::string identifier;
    std::string textToDraw;
};

class COptionMenu : public CParamDisplay, public IMouseObserver {
public:
    // Style bit: every change of the current entry toggles that entry's check mark.
    static constexpr std::int32_t kCheckStyle = 0x1;

    COptionMenu(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background = nullptr,
                CBitmap* clickedBackground = nullptr, std::int32_t style = 0);
    ~COptionMenu() override;

    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    void looseFocus() override;
    void takeFocus() override;
    bool isTypeOf(const char* className) const override;
    void setValue(float value) override;

    void onMouseEntered(CView*, CFrame*) override {}
    void onMouseExited(CView*, CFrame*) override {}
    void onMouseMoved(CFrame*, const CPoint&) override {}
    // A press outside the popup (and its sub-popups) closes it without a choice.
    void onMouseDown(CFrame* frame, const CPoint& where) override;

    virtual void setValueAndIndex(float v);
    // The menu takes over the caller's reference. -1 or the count appends; other
    // negative indices and 0 put the item first; beyond the count it appends.
    virtual CMenuItem* addEntry(CMenuItem* item, std::int32_t index = -1);
    virtual CMenuItem* addSubMenuEntry(COptionMenu* submenu, const std::string& title);
    // "-" adds a separator at the end whatever the index and flags.
    virtual CMenuItem* addEntry(const std::string& title, std::int32_t index = -1, std::int32_t flags = 0);
    virtual CMenuItem* addSeparator();
    virtual CMenuItem* getCurrent() const;
    virtual std::int32_t getCurrentIndex(bool countSeparators = false) const;
    // Null when empty; clamped to the first and the last entry.
    virtual CMenuItem* getEntry(std::int32_t index) const;
    virtual std::int32_t getNbEntries() const { return static_cast<std::int32_t>(entries.size()); }
    virtual bool setCurrent(std::int32_t index, bool countSeparators = true);
    virtual bool removeEntry(std::int32_t index);
    virtual bool removeAllEntries();
    virtual std::int32_t getIndexOfTitle(const std::string& title) const;
    virtual bool checkEntry(std::int32_t index, bool checked);
    virtual bool checkEntryAlone(std::int32_t index);
    virtual bool isCheckedEntry(std::int32_t index) const;
    virtual void setAuxIndex(std::int32_t index) { auxIndex = index; }
    virtual std::int32_t getAuxIndex() const { return auxIndex; }
    virtual void setPreventIdle(bool prevent) { preventIdle = prevent; }
    virtual void extensionHook1() {}
    virtual void extensionHook2() {}
    virtual bool onObservedMouseDown(CFrame* frame, const CPoint& where);
    // From the popup: an entry without sub-menu was released on, in `menu`.
    virtual void onPopupChoice(COptionMenu* menu, std::int32_t index);

    // Cut to 255 bytes at a character boundary.
    void setDisplayText(const std::string& text);
    void clearDisplayText();
    void setCheckCurrentEntry(bool check) { checkCurrentEntry = check; }
    bool getCheckCurrentEntry() const { return checkCurrentEntry; }
    void uncheckAll();
    void setLooseFocusReceiver(CBaseObject* receiver) { looseFocusReceiver = receiver; }
    void setPopupOnly(bool only) { popupOnly = only; }
    bool isPopupOnly() const { return popupOnly; }
    void setExtraFlag1(bool f) { extraFlag1 = f; }
    void setExtraFlag2(bool f) { extraFlag2 = f; }
    bool getPreventIdle() const { return preventIdle; }
    std::int32_t getLastResultIndex() const { return lastResult; }
    // The menu that held the last choice and its value; null and -1 without one.
    COptionMenu* getLastResult(std::int32_t& index) const;
    COptionMenu* getSubMenu(std::int32_t index) const;
    OptionMenuDrawn* getPopup() const { return popup; }
    const char* getDisplayText() const { return displayTextSet ? displayText : nullptr; }

private:
    // Takes the popup out, clears the observer; the edit is the caller's to end.
    void dropPopup();
    void closePopup();

    std::vector<CMenuItem*> entries;
    std::int32_t currentIndex = -1;
    CBitmap* clickedBackground = nullptr;
    std::int32_t auxIndex = -1;
    std::int32_t lastResult = -1;
    COptionMenu* lastMenu = nullptr;
    char displayText[256] = {};
    bool displayTextSet = false;
    CBaseObject* looseFocusReceiver = nullptr;
    bool popupOnly = false;
    bool checkCurrentEntry = false;
    bool extraFlag1 = false;
    bool extraFlag2 = false;
    bool preventIdle = false;
    OptionMenuDrawn* popup = nullptr;
    CFrame* popupFrame = nullptr;
};
