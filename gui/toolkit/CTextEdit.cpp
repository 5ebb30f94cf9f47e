#include "CTextEdit.h"

#include "STBTextEdit.h"
#include "Utf8Text.h"

#include <cstring>
#include <string>
#include <utility>

const char kMsgLooseFocus[] = "LooseFocus";

CTextEdit::CTextEdit(const CRect& size, CControlListener* l, std::int64_t t, const char* initial, CBitmap* background,
                     std::int32_t s)
    : CParamDisplay(size, background, s)
{
    listener = l;
    tag = t;
    storeText(initial);
    setWantsFocus(true);
}

CTextEdit::~CTextEdit()
{
    destroying = true;
    listener = nullptr;
    if (editView)
        looseFocus();
}

bool CTextEdit::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTextEdit") == 0 || CParamDisplay::isTypeOf(className);
}

void CTextEdit::storeText(const char* source)
{
    const std::string_view s = source ? source : "";
    const std::size_t n = utf8::cutLength(s, kMaxBytes);
    std::memcpy(text, s.data(), n);
    text[n] = 0;
}

void CTextEdit::setText(const char* t)
{
    if (!t) {
        if (text[0]) {
            text[0] = 0;
            setDirty(true);
        }
        return;
    }
    if (std::strcmp(text, t) == 0)
        return;
    storeText(t);
    setDirty(true);
}

void CTextEdit::getText(char* out) const
{
    if (out)
        std::memcpy(out, text, std::strlen(text) + 1);
}

void CTextEdit::setViewSize(const CRect& rect, bool invalidate) { CView::setViewSize(rect, invalidate); }

void CTextEdit::draw(CDrawContext* context)
{
    if (!editView)
        drawText(context, std::string(text), nullptr);
    setDirty(false);
}

CMouseResult CTextEdit::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (m_parentFrame && m_parentFrame->getFocusView() == this)
        return kMouseEventNotHandled;
    if ((style & kDoubleClickStyle) && !(buttons & kDoubleClick))
        return kMouseEventNotHandled;
    beginEdit();
    takeFocus();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

std::int32_t CTextEdit::onKeyDown(CKeyCode&) { return -1; }

void CTextEdit::takeFocus()
{
    if (editView || !m_parentFrame)
        return;
    textChanged = false;
    cancelled = false;
    editFrame = m_parentFrame;
    editView = new STBTextEdit(this);
    editFrame->addView(editView);
    editFrame->registerKeyboardHook(this);
}

std::int32_t CTextEdit::onKeyDown(const CKeyCode& key)
{
    if (key.virt == 4 || key.virt == 6 || key.virt == 19) {
        // The edit may be gone once the focus is lost: nothing of it is touched after.
        cancelling = key.virt == 6 && escapeCancels;
        looseFocus();
        return 1;
    }
    if (editView) {
        CKeyCode copy = key;
        editView->onKeyDown(copy);
    }
    return 1;
}

void CTextEdit::endEdit(bool)
{
    editing = false;
    if (m_parentFrame)
        m_parentFrame->endEdit(static_cast<std::int32_t>(tag));
    if (listener)
        listener->controlEndEdit(this);
    if (!ending && m_parentFrame)
        m_parentFrame->setFocusView(nullptr);
}

namespace {
// Keeps an edit alive through its own close: an owner told "LooseFocus" may release
// it, and the frame's focus change can run the close again from inside.
struct HoldWhileClosing {
    explicit HoldWhileClosing(CBaseObject* o) : object(o)
    {
        if (object)
            object->addReference();
    }
    ~HoldWhileClosing()
    {
        if (object)
            object->dropReference();
    }
    HoldWhileClosing(const HoldWhileClosing&) = delete;
    HoldWhileClosing& operator=(const HoldWhileClosing&) = delete;
    CBaseObject* object;
};
} // namespace

void CTextEdit::looseFocus()
{
    HoldWhileClosing hold(destroying ? nullptr : this);
    // Losing the frame's focus can run the close from inside: whichever call closes
    // reads the Escape.
    if (m_parentFrame && m_parentFrame->getFocusView() == this)
        m_parentFrame->setFocusView(nullptr);
    if (!editView)
        return;
    ending = 1;
    endEdit(true);
    ending = 0;
    char old[kMaxBytes + 1];
    std::memcpy(old, text, sizeof old);
    editFrame->unregisterKeyboardHook(this);
    cancelled = std::exchange(cancelling, false);
    if (!cancelled)
        storeText(editView->text().c_str());
    STBTextEdit* view = editView;
    editView = nullptr;
    editFrame->removeView(view, true, true);
    editFrame = nullptr;
    setDirty(true);
    editedTextStored(old);
    if (editListener) {
        editListener->notify(this, kMsgLooseFocus);
        return;
    }
    for (CView* p = m_parentView ? m_parentView : static_cast<CView*>(m_parentFrame); p; p = p->getParentView())
        if (p->notify(this, kMsgLooseFocus) == 1)
            break;
}

void CTextEdit::editedTextStored(const char* old)
{
    if (std::strcmp(old, text) != 0) {
        textChanged = true;
        if (listener)
            listener->valueChanged(this);
    }
}

// An edit taken out of the tree while editing commits first, so its editing view
// does not outlive it in the frame. The owner told "LooseFocus" may release the edit
// right there; it stays alive until its own removal is done.
bool CTextEdit::removed(CView* parent)
{
    HoldWhileClosing hold(destroying ? nullptr : this);
    if (editView)
        looseFocus();
    return CParamDisplay::removed(parent);
}
