// STAND-IN until U12
#include "DisplayControls.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"

#include <algorithm>
#include <cstring>

// Draws an oscilloscope's zero line and a progress bar that fills from left to right. Progress
// arrives as a count, is stored as a fraction of the maximum in the control's value, and becomes a
// width on drawing. The maximum has to be set before the progress, because the fraction is worked
// out when progress is set and a later maximum does not change it. The bar holds a counted
// reference to its font.
COscilloscope::COscilloscope(const CRect& size, std::int64_t tag, const std::string& target, CBitmap* background,
                             const CColor& zeroColor, const CColor& waveColor, const CColor& wave2Color)
    : CControl(size, nullptr, tag, background), m_target(target), m_zero(zeroColor), m_wave(waveColor), m_wave2(wave2Color)
{
}

void COscilloscope::draw(CDrawContext* context)
{
    CView::draw(context);
    const CRect r = getViewSize();
    const double y = (r.top + r.bottom) / 2;
    context->setFrameColor(m_zero);
    context->setLineWidth(1);
    context->moveTo(CPoint(r.left, y));
    context->lineTo(CPoint(r.right, y));
    setDirty(false);
}

bool COscilloscope::isTypeOf(const char* className) const
{
    return std::strcmp(className, "COscilloscope") == 0 || CControl::isTypeOf(className);
}

CProgressBar::CProgressBar(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* image, bool pump)
    : CControl(size, listener, tag, image), m_pump(pump)
{
    setValue(0);
}

CProgressBar::~CProgressBar()
{
    if (m_font)
        m_font->dropReference();
}

bool CProgressBar::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CProgressBar") == 0 || CControl::isTypeOf(className);
}

void CProgressBar::setColors(const CColor& unfilled, const CColor& filled, const CColor& text)
{
    m_unfilled = unfilled;
    m_filled = filled;
    m_textColor = text;
    setDirty();
}

void CProgressBar::setFont(CFontDesc* font)
{
    // Taking the new reference before dropping the old one keeps the font alive when the same font
    // is set again.
    if (font)
        font->addReference();
    if (m_font)
        m_font->dropReference();
    m_font = font;
}

void CProgressBar::setMaximum(std::int32_t count) { m_maximum = count; }

void CProgressBar::setProgress(std::int32_t done, const char* text)
{
    // No maximum yet, or more done than announced: keep the bar within its box.
    const float v = m_maximum > 0 ? std::clamp(float(done) / float(m_maximum), 0.0f, 1.0f) : 0.0f;
    // With a maximum of 12, 3 done gives 0.25 and 15 done is held at 1.
    setValue(v);
    m_text = text ? text : "";
    // The text can change while the value stays the same, so a redraw is requested in either case.
    setDirty();
}

void CProgressBar::finish()
{
    setValue(1);
    m_text.clear();
    setDirty();
}

void CProgressBar::draw(CDrawContext* context)
{
    const CRect r = getViewSize();
    CRect filled = r;
    // A bar 200 wide at value 0.25 is filled for 50.
    filled.right = r.left + r.getWidth() * std::clamp(double(getValue()), 0.0, 1.0);
    // With an image, neither the colours nor the text are drawn.
    if (CBitmap* image = getDrawBackground()) {
        image->draw(context, filled, CPoint(0, 0));
    } else {
        context->setFillColor(m_unfilled);
        context->drawRect(r, 1);
        context->setFillColor(m_filled);
        context->drawRect(filled, 1);
        if (!m_text.empty()) {
            context->setFont(m_font ? m_font : kFont10);
            context->setFontColor(m_textColor);
            context->drawString(m_text.c_str(), r, 1);
        }
    }
    setDirty(false);
}
