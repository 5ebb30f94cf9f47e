/*
 * Paints a value as text in a box and keeps the fonts, colours and rectangles this needs. Control
 * runs from draw or a drawText overload through renderText, which clears the dirty flag, to
 * drawDisplay, which paints background, edge and text. The modulation box follows a parallel path
 * through renderModText and shares drawBox, drawEdge and drawClippedText with the main one.
 * Geometry is stored both as set and as scaled, so setScaleFactor starts from the unscaled values
 * each time. Colour setters only store and mark dirty; the ForState getters choose a colour at
 * paint time.
 */
#include "CParamDisplay.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"

#include <cstdio>
#include <cstring>

namespace {
// Draw modes for drawRect and drawRoundRect; drawBox fills first and strokes afterwards, so the
// fill can't cover the frame.
constexpr std::int32_t kDrawStroked = 0;
constexpr std::int32_t kDrawFilled = 1;
} // namespace

CParamDisplay::CParamDisplay(const CRect& size, CBitmap* background, std::int32_t s)
    : CControl(size, nullptr, 0, background), style(s), font(kFont12), textRect(size), unscaledTextRect(size), modFont(kFont12)
{
    // Both pointers start on the same font object but are released separately, so each takes its
    // own reference.
    font->addReference();
    modFont->addReference();
    setHoverTracking(true);
    // A control that draws nothing should not begin life asking for a repaint.
    if (style & kNoDrawStyle)
        setDirty(false);
}

CParamDisplay::~CParamDisplay()
{
    font->dropReference();
    modFont->dropReference();
}

bool CParamDisplay::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CParamDisplay") == 0 || CControl::isTypeOf(className);
}

// snprintf with the buffer's size: 3.4e38 prints 42 characters.
void CParamDisplay::draw(CDrawContext* context)
{
    // Output longer than 31 characters is cut off and still terminated, so an extreme value loses
    // its last digits instead of overrunning the buffer.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%2.2f", static_cast<double>(value));
    drawText(context, buffer, nullptr);
}

void CParamDisplay::setViewSize(const CRect& rect, bool invalidate)
{
    // Must run before the base call, while m_size is still the old size: a text rectangle that
    // filled the old view follows the new one, a custom one stays put.
    if (textRect == m_size)
        textRect = rect;
    CView::setViewSize(rect, invalidate);
    // In this mode rect is already in scaled coordinates, so the unscaled copy is found by
    // dividing: at factor 2 a width of 200 is stored as 100, and a later setScaleFactor(3) gives
    // 300.
    if (m_keepUnscaled) {
        textRect = rect;
        unscaledTextRect = rect.scaled(1.0 / scaleFactor);
    }
}

// The text rectangle and frame width are recomputed from their unscaled copies and not from the
// current values, so repeated changes of factor don't pile up rounding errors.
void CParamDisplay::setScaleFactor(double factor)
{
    CView::setScaleFactor(factor);
    scaleFactor = factor;
    textRect = unscaledTextRect.scaled(factor);
    frameWidth = unscaledFrameWidth * factor;
    // The modulation geometry is rescaled only while that display is enabled.
    if (modDisplayEnabled) {
        modRect = unscaledModRect.scaled(factor);
        modTextRect = unscaledModTextRect.scaled(factor);
        modFrameWidth = unscaledModFrameWidth * factor;
    }
}

void CParamDisplay::setFont(CFontDesc* f)
{
    setDirty(true);
    // The new reference is taken before the old one is dropped, so passing the font already held
    // can't destroy it in between. f must not be null.
    f->addReference();
    font->dropReference();
    font = f;
}

void CParamDisplay::setModFont(CFontDesc* f)
{
    f->addReference();
    modFont->dropReference();
    modFont = f;
}

// Works on a copy, so the stored normal colour is untouched; a lightness of 0 returns it
// unchanged.
CColor CParamDisplay::shifted(const CColor& c) const
{
    CColor out = c;
    if (m_highlightLightness != 0.0)
        adjustColorLightness(out, m_highlightLightness);
    return out;
}

// The hover colour is overwritten even when the normal colour is the same, so a custom hover
// colour has to be set after the normal one.
void CParamDisplay::setNormalColor(CColor& normal, CColor& hover, const CColor& c)
{
    if (!(c == normal) && m_active)
        setDirty(true);
    normal = c;
    hover = shifted(c);
}

// Callers pass whether the slot's state is the one now showing; a colour that isn't on screen is
// stored without a repaint.
void CParamDisplay::setStateColor(CColor& slot, const CColor& c, bool redrawWhenDifferent)
{
    if (!(c == slot) && redrawWhenDifferent)
        setDirty(true);
    slot = c;
}

void CParamDisplay::setFontColor(const CColor& c) { setNormalColor(fontColor, hoverFontColor, c); }
void CParamDisplay::setBackColor(const CColor& c) { setNormalColor(backColor, hoverBackColor, c); }
void CParamDisplay::setFrameColor(const CColor& c) { setNormalColor(frameColor, hoverFrameColor, c); }
void CParamDisplay::setShadowColor(const CColor& c) { setNormalColor(shadowColor, hoverShadowColor, c); }
void CParamDisplay::setDisabledFontColor(const CColor& c) { setStateColor(disabledFontColor, c, !m_active); }
void CParamDisplay::setDisabledBackColor(const CColor& c) { setStateColor(disabledBackColor, c, !m_active); }
void CParamDisplay::setDisabledFrameColor(const CColor& c) { setStateColor(disabledFrameColor, c, !m_active); }
void CParamDisplay::setDisabledShadowColor(const CColor& c) { setStateColor(disabledShadowColor, c, !m_active); }
void CParamDisplay::setHoverFontColor(const CColor& c) { setStateColor(hoverFontColor, c, m_mouseOver); }
void CParamDisplay::setHoverBackColor(const CColor& c) { setStateColor(hoverBackColor, c, m_mouseOver); }
void CParamDisplay::setHoverFrameColor(const CColor& c) { setStateColor(hoverFrameColor, c, m_mouseOver); }
void CParamDisplay::setHoverShadowColor(const CColor& c) { setStateColor(hoverShadowColor, c, m_mouseOver); }

// The modulation colours never redraw by themselves.
void CParamDisplay::setModFontColor(const CColor& c)
{
    modFontColor = c;
    hoverModFontColor = shifted(c);
}

void CParamDisplay::setModBackColor(const CColor& c)
{
    modBackColor = c;
    hoverModBackColor = shifted(c);
}

void CParamDisplay::setModFrameColor(const CColor& c)
{
    modFrameColor = c;
    hoverModFrameColor = shifted(c);
}

void CParamDisplay::setHoriAlign(std::int32_t align)
{
    if (align != horiAlign)
        setDirty(true);
    horiAlign = align;
}

void CParamDisplay::setStyle(std::int32_t s)
{
    if (s == style)
        return;
    style = s;
    setDirty(true);
}

// Inactive wins over hover, so a disabled control under the mouse keeps its disabled colour. The
// result refers to one of the arguments and lives only as long as that does.
const CColor& CParamDisplay::byState(const CColor& normal, const CColor& disabled, const CColor& hover) const
{
    if (!m_active)
        return disabled;
    return m_mouseOver ? hover : normal;
}

const CColor& CParamDisplay::getFrameColorForState() const { return byState(frameColor, disabledFrameColor, hoverFrameColor); }
const CColor& CParamDisplay::getFontColorForState() const { return byState(fontColor, disabledFontColor, hoverFontColor); }
const CColor& CParamDisplay::getBackColorForState() const { return byState(backColor, disabledBackColor, hoverBackColor); }
const CColor& CParamDisplay::getShadowColorForState() const
{
    return byState(shadowColor, disabledShadowColor, hoverShadowColor);
}
// The modulation colours have no disabled variant, so an inactive control gets kUnsetColor for all
// three.
const CColor& CParamDisplay::getModFrameColorForState() const { return byState(modFrameColor, kUnsetColor, hoverModFrameColor); }
const CColor& CParamDisplay::getModFontColorForState() const { return byState(modFontColor, kUnsetColor, hoverModFontColor); }
const CColor& CParamDisplay::getModBackColorForState() const { return byState(modBackColor, kUnsetColor, hoverModBackColor); }

// Keys that are missing leave their colours alone. A colour equal to the current one is skipped,
// which also preserves a custom hover colour; two changes still cause a single setDirty.
void CParamDisplay::applyColorMap(const std::map<std::string, CColor>& colors)
{
    bool changed = false;
    if (auto it = colors.find("backgroundColor"); it != colors.end() && !(it->second == backColor)) {
        backColor = it->second;
        hoverBackColor = shifted(backColor);
        changed = true;
    }
    if (auto it = colors.find("fontColor"); it != colors.end() && !(it->second == fontColor)) {
        fontColor = it->second;
        hoverFontColor = shifted(fontColor);
        changed = true;
    }
    if (changed)
        setDirty(true);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text, CBitmap* background)
{
    // The copy keeps the characters alive for the whole render, whatever happens to the caller's
    // buffer. Null is passed on as null, not as an empty string.
    const std::string copy = text ? text : "";
    renderText(context, text ? copy.c_str() : nullptr, nullptr, background);
}

void CParamDisplay::drawText(CDrawContext* context, const std::string& text, CBitmap* background)
{
    // Strings from this overload travel in the second text slot; drawClippedText takes the first
    // slot that isn't null.
    renderText(context, nullptr, text.c_str(), background);
}

void CParamDisplay::renderText(CDrawContext* context, const char* text, const char* text2, CBitmap* background)
{
    // Cleared even when the style forbids drawing, otherwise an undrawn control would stay dirty.
    setDirty(false);
    if (!(style & kNoDrawStyle))
        drawDisplay(context, text, text2, background);
}

void CParamDisplay::drawModText(CDrawContext* context, const char* text)
{
    const std::string copy = text ? text : "";
    renderModText(context, text ? copy.c_str() : nullptr, nullptr);
}

void CParamDisplay::drawModText(CDrawContext* context, const std::string& text) { renderModText(context, nullptr, text.c_str()); }

void CParamDisplay::drawBox(CDrawContext* context, const CRect& r, double width, const CColor& back, const CColor& frame,
                            bool filled)
{
    // A ratio of exactly 0 stands for the default of 0.25.
    const float ratio = roundRectRatio == 0.0f ? 0.25f : roundRectRatio;
    const bool round = (style & kRoundRectStyle) != 0;
    // Without a fill, only an outline can appear: square for kTransparentFrameStyle, which is
    // tested first and so beats the rounded style, rounded for kRoundRectStyle, and nothing when
    // neither is set.
    if (!filled) {
        if (style & kTransparentFrameStyle) {
            context->setLineWidth(width);
            context->setFrameColor(frame);
            context->drawRect(r, kDrawStroked);
        } else if (round) {
            context->setLineWidth(width);
            context->setFrameColor(frame);
            context->drawRoundRect(r, kDrawStroked, ratio);
        }
        return;
    }
    context->setFillColor(back);
    if (round)
        context->drawRoundRect(r, kDrawFilled, ratio);
    else
        context->drawRect(r, kDrawFilled);
    // With a 3D style drawEdge supplies the border, so the plain frame is left out here.
    if (style & (k3DIn | k3DOut | kNoFrame))
        return;
    context->setLineWidth(width);
    context->setFrameColor(frame);
    if (round)
        context->drawRoundRect(r, kDrawStroked, ratio);
    else
        context->drawRect(r, kDrawStroked);
}

void CParamDisplay::drawEdge(CDrawContext* context, const CRect& r, double width, const CColor& back, const CColor& frame)
{
    if (!(style & (k3DIn | k3DOut)))
        return;
    // k3DIn wins if both bits are set. It paints left and top in the back colour and right and
    // bottom in the frame colour; k3DOut swaps them.
    const bool in = (style & k3DIn) != 0;
    context->setLineWidth(width);
    context->setFrameColor(in ? back : frame);
    // For a rectangle of (0, 0, 100, 20) the first stroke runs (0, 20), (0, 1), (99, 1) and the
    // second (99, 1), (99, 20), (0, 20).
    context->moveTo(CPoint(r.left, r.bottom));
    context->lineTo(CPoint(r.left, r.top + 1));
    context->lineTo(CPoint(r.right - 1, r.top + 1));
    context->setFrameColor(in ? frame : back);
    context->moveTo(CPoint(r.right - 1, r.top + 1));
    context->lineTo(CPoint(r.right - 1, r.bottom));
    context->lineTo(CPoint(r.left, r.bottom));
}

// The shadow argument also tells the two boxes apart: true uses the main font colour and permits a
// shadow, false uses the modulation font colour.
void CParamDisplay::drawClippedText(CDrawContext* context, const CRect& rect, CFontDesc* textFont, const char* text,
                                    const char* text2, bool shadow)
{
    const char* shown = text ? text : text2;
    if ((style & kNoTextStyle) || !shown || !*shown)
        return;
    const CRect saved = context->getClipRect();
    CRect clip = rect;
    // Intersecting with the clip already in force keeps the text inside both areas; the saved clip
    // is restored at the end for whatever is drawn next.
    clip.clipTo(saved);
    context->setClipRect(clip);
    context->setFont(textFont, 0, -1);
    const bool flag = (style & kStringFlagStyle) != 0;
    if (shadow && (style & kShadowText)) {
        context->setFontColor(getShadowColorForState());
        // Offsets a temporary copy, so rect is still in place for the text drawn over the shadow.
        context->drawString(shown, CRect(rect).offset(1, 1), horiAlign, flag, 1);
    }
    context->setFontColor(shadow ? getFontColorForState() : getModFontColorForState());
    context->drawString(shown, rect, horiAlign, flag, 1);
    context->setClipRect(saved);
}

void CParamDisplay::drawDisplay(CDrawContext* context, const char* text, const char* text2, CBitmap* background)
{
    // A bitmap passed by the caller takes precedence over the control's own. Either one replaces
    // drawBox, so the plain frame is drawn only when there is no bitmap, while the 3D edge is
    // drawn in both cases.
    if (!background)
        background = getDrawBackground();
    if (background) {
        if (m_transparent)
            background->drawTransparent(context, m_size, CPoint(0, 0));
        else
            background->draw(context, m_size, CPoint(0, 0));
    } else {
        drawBox(context, m_size, frameWidth, getBackColorForState(), getFrameColorForState(), !m_transparent);
    }
    drawEdge(context, m_size, frameWidth, getBackColorForState(), getFrameColorForState());
    drawClippedText(context, textRect, font, text, text2, true);
}

void CParamDisplay::renderModText(CDrawContext* context, const char* text, const char* text2)
{
    // Leaves before setDirty, so a call with the modulation display off doesn't swallow a pending
    // repaint.
    if (!modDisplayEnabled)
        return;
    setDirty(false);
    if (style & kNoDrawStyle)
        return;
    drawBox(context, modRect, modFrameWidth, getModBackColorForState(), getModFrameColorForState(), !m_transparent);
    drawEdge(context, modRect, modFrameWidth, getModBackColorForState(), getModFrameColorForState());
    drawClippedText(context, modTextRect, modFont, text, text2, false);
}
