/*
 * Decides at each request between a fixed text and the formatted number, so nothing formatted is
 * stored.
 */
#include "CFormattedDisplay.h"

#include "CheckedFormat.h"

#include <cstring>

CFormattedDisplay::CFormattedDisplay(const CRect& size, const std::string& format, double factor, double offset)
    : CParamDisplay(size), m_format(format), m_factor(factor), m_offset(offset)
{
}

void CFormattedDisplay::setValue(float v)
{
    // Compared before the base takes the new value; setting the same value again keeps the fixed
    // text.
    if (v != value)
        m_showFixedText = false;
    CParamDisplay::setValue(v);
}

void CFormattedDisplay::setText(const std::string& t)
{
    m_fixedText = t;
    m_showFixedText = true;
    setDirty();
}

std::string CFormattedDisplay::text() const
{
    if (m_showFixedText)
        return m_fixedText;
    // Value 0.5 with offset 1 and factor 100 prints 150.
    return m_format.empty() ? std::string() : formatChecked(m_format, (static_cast<double>(value) + m_offset) * m_factor);
}

void CFormattedDisplay::draw(CDrawContext* context)
{
    drawText(context, text(), nullptr);
}

bool CFormattedDisplay::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CFormattedDisplay") == 0 || CParamDisplay::isTypeOf(className);
}
