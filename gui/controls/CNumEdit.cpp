// STAND-IN until U8
#include "CNumEdit.h"

#include "CheckedFormat.h"

#include <cstring>

CNumEdit::CNumEdit(const CRect& size, CControlListener* listener, std::int64_t tag, const std::string& format,
                   CBitmap* background, double factor, double offset, std::int32_t style)
    : CTextEdit(size, listener, tag, nullptr, background, style), m_format(format), m_factor(factor), m_offset(offset)
{
}

std::string CNumEdit::shownText() const
{
    return m_format.empty() ? std::string() : formatChecked(m_format, (double(getValue()) + m_offset) * m_factor);
}

void CNumEdit::setValue(float v)
{
    CTextEdit::setValue(v);
    setText(shownText().c_str());
}

void CNumEdit::draw(CDrawContext* context)
{
    setText(shownText().c_str());
    CTextEdit::draw(context);
}

bool CNumEdit::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CNumEdit") == 0 || CTextEdit::isTypeOf(className);
}
