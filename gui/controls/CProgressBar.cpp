/*
 * Shows a job's progress as a filled part over an empty one, with a line of text on top.
 * setProgress turns the two counts into a fraction and keeps it as the control's value, and draw
 * takes the width of the filled part from that value. The counts themselves decide whether the
 * filled part and the text appear at all, so setMaximum has to come before the setProgress that
 * relies on it.
 */
#include "CProgressBar.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"

#include <algorithm>
#include <cstring>

CProgressBar::CProgressBar(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* bitmap, bool pump)
    : CControl(size, listener, tag, nullptr), m_bitmap(bitmap), m_pump(pump)
{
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

void CProgressBar::setMaximum(std::uint64_t total) { m_total = total; }

void CProgressBar::setProgress(std::uint64_t done, const char* text)
{
    m_done = done;
    m_text = text ? text : "";
    if (m_text.size() > kMaxText) {
        // Cut on a character boundary so that the text stays valid UTF-8.
        size_t end = kMaxText;
        // m_text[end] is the first byte to go. If a three-byte character starts at 510, byte 511
        // is a continuation byte, so end steps back to 510 and the whole character is dropped.
        while (end > 0 && (static_cast<unsigned char>(m_text[end]) & 0xC0) == 0x80)
            --end;
        m_text.resize(end);
    }
    // Without a total there is no fraction: the bar stays empty.
    setValue(m_total ? float(m_done) / float(m_total) : 0.0f);
    invalid();
}

void CProgressBar::finish()
{
    // Equal counts are what draw takes for idle: it then paints the empty bar alone.
    m_done = m_total;
    setValue(0);
    m_text.clear();
    invalid();
}

void CProgressBar::setColors(const CColor& unfilled, const CColor& filled, const CColor& text)
{
    m_unfilled = unfilled;
    m_filled = filled;
    m_textColor = text;
}

void CProgressBar::setFont(CFontDesc* font)
{
    // The new reference comes first, so that setting the font already held cannot free it in
    // between. Null leaves the bar without a font of its own.
    if (font)
        font->addReference();
    if (m_font)
        m_font->dropReference();
    m_font = font;
}

void CProgressBar::draw(CDrawContext* context)
{
    const CRect r = getViewSize();
    if (m_bitmap) {
        m_bitmap->draw(context, r, CPoint(0, 0));
    } else {
        context->setFillColor(m_unfilled);
        context->drawRect(r, 1);
    }
    if (m_done != m_total) {
        // More done than announced still fills no more than the bar.
        const double v = std::clamp(double(getValue()), 0.0, 1.0);
        if (m_bitmap) {
            // Half the picture in view units: 400 pixels at scale 2 give 200 units and a half of
            // 100. At v = 0.25 a strip 25 wide is drawn from offset 100, where the full picture
            // begins.
            const double half = m_bitmap->getWidth() / m_bitmap->getScale() * 0.5;
            const CRect filled(r.left, r.top, r.left + v * half, r.bottom);
            if (filled.right > filled.left)
                m_bitmap->draw(context, filled, CPoint(half, 0));
        } else {
            const CRect filled(r.left, r.top, r.left + v * (r.right - r.left), r.bottom);
            if (filled.right > filled.left) {
                context->setFillColor(m_filled);
                context->drawRect(filled, 1);
            }
        }
        if (!m_text.empty()) {
            if (m_font)
                context->setFont(m_font);
            context->setFontColor(m_textColor);
            context->drawString(m_text.c_str(), r, 0);
        }
    }
    setDirty(false);
}
