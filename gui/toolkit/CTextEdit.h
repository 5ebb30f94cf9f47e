// CTextEdit: a one-line text of at most 255 bytes (UTF-8, never cut inside a
// character), edited in place. A click opens an editing view (STBTextEdit) over the
// control as a child of the frame and hooks the frame's keys; Return, Escape or
// keypad Enter, or the loss of focus, copies the edited text back and closes the
// view. The listener hears begin, end, then valueChanged only when the text changed.
#pragma once

#include "CFrame.h"
#include "CParamDisplay.h"

class STBTextEdit;

// Sent to the edit listener, or up the tree, when editing ends.
extern const char kMsgLooseFocus[];

// The edit opens only on a double click.
inline constexpr std::int32_t kDoubleClickStyle = 0x2000;

class CTextEdit : public CParamDisplay, public IKeyboardHook {
public:
    static constexpr std::size_t kMaxBytes = 255;

    CTextEdit(const CRect& size, CControlListener* listener, std::int64_t tag, const char* text = nullptr,
              CBitmap* background = nullptr, std::int32_t style = 0);
    ~CTextEdit() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    void parentSizeChanged() override {}
    void looseFocus() override;
    void takeFocus() override;
    bool removed(CView* parent) override;
    bool isTypeOf(const char* className) const override;
    void endEdit(bool releaseFocus = true) override;
    std::int32_t onKeyDown(const CKeyCode& key) override;
    std::int32_t onKeyUp(const CKeyCode&) override { return 1; }

    virtual void setText(const char* text);
    // out must hold 256 bytes.
    virtual void getText(char* out) const;
    virtual const char* getTextBuffer() const { return text; }
    virtual bool isTextChanged() const { return textChanged; }
    virtual void handleEditKey(const CKeyCode& key) { onKeyDown(key); }
    virtual void extensionHook() {}

    void setEditListener(CBaseObject* l) { editListener = l; }
    void setInitialSelection(std::int32_t start, std::int32_t end)
    {
        initialSelectionStart = start;
        initialSelectionEnd = end;
    }
    void getInitialSelection(std::int32_t& start, std::int32_t& end) const
    {
        start = initialSelectionStart;
        end = initialSelectionEnd;
    }
    STBTextEdit* getEditView() const { return editView; }
    // Escape ends the edit keeping the text it started with.
    void setEscapeCancels(bool cancels) { escapeCancels = cancels; }
    // True when the last edit ended by Escape under setEscapeCancels.
    bool wasCancelled() const { return cancelled; }

protected:
    // Called when editing ends, once the edited text has replaced old (255 bytes at
    // most) and before the edit listener hears of it.
    virtual void editedTextStored(const char* old);

private:
    void storeText(const char* source);

    STBTextEdit* editView = nullptr;
    char text[kMaxBytes + 1] = {};
    bool textChanged = false;
    std::int32_t ending = 0;
    bool destroying = false;
    bool escapeCancels = false;
    bool cancelling = false;
    bool cancelled = false;
    CBaseObject* editListener = nullptr;
    std::int32_t initialSelectionStart = -1;
    std::int32_t initialSelectionEnd = -1;
    // The frame the editing view lives in, kept so it can be removed after the edit left the tree.
    CFrame* editFrame = nullptr;
};
