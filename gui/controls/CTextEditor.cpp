/*
 * Shows the text of a custom-data block and lets the user edit it in a temporary field.
 * onCustomData remembers the block and copies its text into m_text, which draw paints and
 * measures. A click makes a CTextEdit on the frame, marked with this editor's pointer and
 * reporting to it. When that field loses focus, notify copies its text into the block and m_text,
 * tells the block's clients and takes the field down.
 */
#include "CTextEditor.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CTextEdit.h"

#include <cstring>

using tessiv::Vexa::CustomData;
using tessiv::Vexa::kCustomDataHeaderSize;
using tessiv::Vexa::kCustomDataSize;

namespace {

// A text block's payload may lack its terminator: read no further than it reaches.
constexpr std::size_t kTextCapacity = kCustomDataSize - kCustomDataHeaderSize;

} // namespace

// The default font is referenced like a given one, so the destructor can drop m_font without
// asking where it came from.
CTextEditor::CTextEditor(const TextEditorSettings& settings)
    : CView(settings.rect), m_settings(settings), m_font(settings.font ? settings.font : kFont12),
      m_key(settings.target), m_textRect(settings.textRect), m_text(settings.defaultText)
{
    m_font->addReference();
}

CTextEditor::~CTextEditor()
{
    // The frame may still hold an open field, so the field must forget this listener before the
    // editor is gone.
    if (m_edit) {
        m_edit->setEditListener(nullptr);
        m_edit->dropReference();
    }
    m_font->dropReference();
}

bool CTextEditor::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTextEditor") == 0 || CView::isTypeOf(className);
}

void CTextEditor::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t, int32_t)
{
    // An absent, empty or foreign block changes nothing: the earlier block and its text stay in
    // use.
    CustomData* block = key.block;
    if (!block || block->size <= 0 || block->type != kBlockType)
        return;
    m_block = block;
    const char* text = reinterpret_cast<const char*>(block->payload());
    m_text.assign(text, strnlen(text, kTextCapacity));
    invalid();
}

void CTextEditor::slotChanged(EditorSlotState*) { invalid(); }

void CTextEditor::draw(CDrawContext* context)
{
    context->setFont(m_font);
    const bool over = isMouseOver();
    // Being inactive overrides hovering for the text colour alone; the fill and the frame still
    // follow the mouse.
    context->setFontColor(!isActive() ? m_settings.disabledTextColor
                                      : over ? m_settings.hoverTextColor : m_settings.textColor);
    context->setFillColor(over ? m_settings.hoverBackColor : m_settings.backColor);
    context->setFrameColor(over ? m_settings.hoverFrameColor : m_settings.frameColor);
    const CRect& r = getViewSize();
    context->drawRect(r, 1);
    // The right and bottom of m_textRect are a width and a height. With the view at 100, a left of
    // 5 and a right of 80, the text runs from 105 to 185.
    const CRect text(r.left + m_textRect.left, r.top + m_textRect.top, r.left + m_textRect.left + m_textRect.right,
                     r.top + m_textRect.top + m_textRect.bottom);
    context->drawTextInRect(m_text.c_str(), text, m_settings.alignment);
    // The average width per byte, kept for placing the caret on a click: 60 units over 10 bytes
    // give 6. Empty text keeps the last average.
    if (!m_text.empty()) {
        const double width = context->getStringWidth(m_text.c_str());
        if (width > 0)
            m_charWidth = width / double(m_text.size());
    }
    setDirty(false);
}

CMouseResult CTextEditor::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    CFrame* frame = getFrame();
    if (!m_settings.editable || !(buttons & kLButton) || !frame)
        return kMouseEventNotHandled;
    if (m_edit) {
        m_edit->dropReference();
        m_edit = nullptr;
    }
    // The field becomes a child of the frame, not of this view, so its rectangle must be in frame
    // coordinates.
    CPoint topLeft(getViewSize().left, getViewSize().top);
    localToFrame(topLeft);
    const CRect at(topLeft.x + m_textRect.left, topLeft.y + m_textRect.top,
                   topLeft.x + m_textRect.left + m_textRect.right, topLeft.y + m_textRect.top + m_textRect.bottom);
    auto* edit = new CTextEdit(at, nullptr, 0, m_text.c_str(), nullptr, 0);
    edit->setFont(m_font);
    edit->setFontColor(m_settings.editTextColor);
    edit->setBackColor(m_settings.editBackColor);
    edit->setHoriAlign(m_settings.alignment);
    CTextEditor* self = this;
    // notify compares this pointer with itself to recognise a field that this editor opened.
    edit->setAttribute(kOwnerAttribute, sizeof self, &self);
    frame->addView(edit);
    edit->setEditListener(this);
    // The estimate counts from the left edge, so it serves alignment 0 alone. At 6 units per byte
    // a click 20 units into the text gives caret 3; a click past the end sets no caret here.
    if (m_settings.alignment == 0 && m_charWidth > 0) {
        const auto caret = static_cast<std::int64_t>((where.x - (getViewSize().left + m_textRect.left)) / m_charWidth);
        if (caret >= 0 && caret < std::int64_t(m_text.size()))
            edit->setInitialSelection(std::int32_t(caret), std::int32_t(caret));
    }
    edit->takeFocus();
    // This reference is the editor's own. It is dropped in notify, at the next click or in the
    // destructor.
    edit->addReference();
    m_edit = edit;
    frame->setFocusView(edit);
    invalid();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

std::int32_t CTextEditor::notify(CBaseObject* sender, CMessage message)
{
    auto* edit = dynamic_cast<CTextEdit*>(sender);
    CTextEditor* owner = nullptr;
    std::int32_t size = 0;
    // A focus loss is taken over when a block is known and the sending field carries this editor's
    // pointer; other messages go on to CView.
    if (message != kMsgLooseFocus || !m_block || !edit ||
        !edit->getAttribute(kOwnerAttribute, sizeof owner, &owner, size) || size != sizeof owner || owner != this)
        return CView::notify(sender, message);
    char text[CTextEdit::kMaxBytes + 1] = {};
    edit->getText(text);
    // For "Lead" the length is 4: four bytes are copied, a terminator follows, and the block's
    // size becomes the header plus 5.
    const std::size_t length = strnlen(text, CTextEdit::kMaxBytes);
    std::memcpy(m_block->payload(), text, length);
    m_block->payload()[length] = 0;
    // The size follows the text, so that saving and readers see all of it.
    m_block->size = std::int32_t(kCustomDataHeaderSize + length + 1);
    m_text.assign(text, length);
    tessiv::Vexa::notifyChanged(m_block, this, 2, 0);
    if (CFrame* frame = getFrame()) {
        frame->setFocusView(nullptr);
        frame->removeView(edit, true, true);
    }
    // The editor's reference has kept the field alive through its removal from the frame, so it
    // can still be detached here before being released.
    if (m_edit == edit) {
        m_edit->setEditListener(nullptr);
        m_edit->dropReference();
        m_edit = nullptr;
    }
    setDirty(true);
    if (isDirty())
        invalid();
    return 1;
}

void CTextEditor::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    // Scaling starts from the unscaled settings, so zooms do not build up: a left of 10 becomes 20
    // at factor 2 and then 15 at 1.5, not 30.
    const CRect& u = m_settings.textRect;
    m_textRect = CRect(u.left * factor, u.top * factor, u.right * factor, u.bottom * factor);
}
