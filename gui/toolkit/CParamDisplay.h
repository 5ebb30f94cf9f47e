// CParamDisplay: a value shown as text in a box, the base of every text-bearing
// control. Draw order: background (bitmap, filled rectangle or rounded rectangle)
// with its frame, the 3D edge, then the text clipped to the text rectangle (shadow
// first). Colours follow the view's state: disabled, hover (active and mouse over),
// normal; every normal-colour setter also resets the hover colour to the normal one
// shifted by the highlight lightness. A second, smaller modulation box can be drawn
// with drawModText. Rectangles are in the parent's coordinates, like the view size.
#pragma once

#include "CControl.h"
#include "KV01ColorChangeListener.h"

#include <map>
#include <string>

class CFontDesc;

// Style bits.
inline constexpr std::int32_t kShadowText = 0x4;
// Either of these bits makes drawEdge paint and stops drawBox from stroking its own frame on a
// filled box.
inline constexpr std::int32_t k3DIn = 0x80;
inline constexpr std::int32_t k3DOut = 0x100;
// Suppresses only the text; the background, frame and edge are still drawn.
inline constexpr std::int32_t kNoTextStyle = 0x800;
// Suppresses all painting in renderText and renderModText, though both may still clear the dirty
// flag.
inline constexpr std::int32_t kNoDrawStyle = 0x1000;
// Honoured by drawBox only for a filled box; an outline drawn without a fill ignores it.
inline constexpr std::int32_t kNoFrame = 0x4000;
// Not interpreted here: its presence is handed to the context's drawString as a flag.
inline constexpr std::int32_t kStringFlagStyle = 0x8000;
inline constexpr std::int32_t kRoundRectStyle = 0x10000;
inline constexpr std::int32_t kTransparentFrameStyle = 0x20000;

// Subclasses can change what is painted by overriding renderText or renderModText, since the
// public drawText and drawModText overloads all pass through those two.
class CParamDisplay : public CControl, public KV01ColorChangeListener {
public:
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, std::int32_t style = 0);
    ~CParamDisplay() override;

    // The value with two decimals.
    void draw(CDrawContext* context) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;

    virtual void setFont(CFontDesc* font);
    virtual void setFontColor(const CColor& c);
    virtual void setBackColor(const CColor& c);
    virtual void setFrameColor(const CColor& c);
    virtual void setShadowColor(const CColor& c);
    virtual void setDisabledFontColor(const CColor& c);
    virtual void setDisabledBackColor(const CColor& c);
    virtual void setDisabledFrameColor(const CColor& c);
    virtual void setDisabledShadowColor(const CColor& c);
    virtual void setHoverFontColor(const CColor& c);
    virtual void setHoverBackColor(const CColor& c);
    virtual void setHoverFrameColor(const CColor& c);
    virtual void setHoverShadowColor(const CColor& c);
    virtual void setHoriAlign(std::int32_t align);
    // Sets the current and the unscaled rectangle alike, so the value counts as unscaled at the
    // next setScaleFactor: a width of 50 becomes 100 at factor 2. Doesn't mark the view dirty.
    virtual void setTextRect(const CRect& rect) { textRect = unscaledTextRect = rect; }
    virtual void setStyle(std::int32_t s);
    // 0 selects the default of 0.25 when drawing, so it can't be used to ask for square corners.
    virtual void setRoundRectRatio(float ratio) { roundRectRatio = ratio; }
    // Like setTextRect, stores the width as both current and unscaled; a width of 1 is drawn as 2
    // after setScaleFactor(2).
    virtual void setFrameWidth(double width) { frameWidth = unscaledFrameWidth = width; }
    virtual const CColor& getFrameColorForState() const;
    virtual const CColor& getFontColorForState() const;
    virtual const CColor& getBackColorForState() const;
    virtual const CColor& getShadowColorForState() const;
    virtual const CColor& getModFrameColorForState() const;
    virtual const CColor& getModFontColorForState() const;
    virtual const CColor& getModBackColorForState() const;
    // Takes a reference on the new font and releases the old one, but unlike setFont requests no
    // repaint.
    virtual void setModFont(CFontDesc* font);
    virtual void setModFontColor(const CColor& c);
    virtual void setModBackColor(const CColor& c);
    virtual void setModFrameColor(const CColor& c);
    // Call these three after the matching normal modulation setters, which overwrite the hover
    // colours.
    virtual void setHoverModFontColor(const CColor& c) { hoverModFontColor = c; }
    virtual void setHoverModBackColor(const CColor& c) { hoverModBackColor = c; }
    virtual void setHoverModFrameColor(const CColor& c) { hoverModFrameColor = c; }
    virtual void setModTextRect(const CRect& rect) { modTextRect = unscaledModTextRect = rect; }
    virtual void setModFrameWidth(double width) { modFrameWidth = unscaledModFrameWidth = width; }
    virtual void setModRect(const CRect& rect) { modRect = unscaledModRect = rect; }
    // While this is off, drawModText does nothing and setScaleFactor leaves the modulation
    // geometry alone.
    virtual void setModDisplayEnabled(bool enabled) { modDisplayEnabled = enabled; }
    // "backgroundColor" and "fontColor".
    void applyColorMap(const std::map<std::string, CColor>& colors) override;
    virtual void drawText(CDrawContext* context, const char* text, CBitmap* background = nullptr);
    virtual void drawText(CDrawContext* context, const std::string& text, CBitmap* background = nullptr);
    // At most one of the two texts is expected to be non-null; if both are given, text is the one
    // shown. Null or empty text still draws the box.
    virtual void renderText(CDrawContext* context, const char* text, const char* text2, CBitmap* background);
    virtual void drawModText(CDrawContext* context, const char* text);
    virtual void drawModText(CDrawContext* context, const std::string& text);
    virtual void renderModText(CDrawContext* context, const char* text, const char* text2);

    // Paints without looking at kNoDrawStyle or touching the dirty flag; renderText takes care of
    // both.
    void drawDisplay(CDrawContext* context, const char* text, const char* text2, CBitmap* background);

    std::int32_t getStyle() const { return style; }
    // Hands out the pointer without adding a reference, so a caller that keeps it past the next
    // setFont needs its own.
    CFontDesc* getFont() const { return font; }
    const CColor& getFontColor() const { return fontColor; }
    const CColor& getBackColor() const { return backColor; }
    const CColor& getFrameColor() const { return frameColor; }
    const CColor& getShadowColor() const { return shadowColor; }
    const CColor& getDisabledFontColor() const { return disabledFontColor; }
    const CColor& getDisabledBackColor() const { return disabledBackColor; }
    const CColor& getDisabledFrameColor() const { return disabledFrameColor; }
    const CColor& getDisabledShadowColor() const { return disabledShadowColor; }
    const CColor& getHoverFontColor() const { return hoverFontColor; }
    const CColor& getHoverBackColor() const { return hoverBackColor; }
    const CColor& getHoverFrameColor() const { return hoverFrameColor; }
    const CColor& getHoverShadowColor() const { return hoverShadowColor; }
    std::int32_t getHoriAlign() const { return horiAlign; }
    CFontDesc* getModFont() const { return modFont; }
    const CColor& getModFontColor() const { return modFontColor; }
    const CColor& getModBackColor() const { return modBackColor; }
    const CColor& getModFrameColor() const { return modFrameColor; }
    const CColor& getHoverModFontColor() const { return hoverModFontColor; }
    const CColor& getHoverModBackColor() const { return hoverModBackColor; }
    const CColor& getHoverModFrameColor() const { return hoverModFrameColor; }
    const CRect& getTextRect() const { return textRect; }
    // The width in use after scaling, not necessarily the one passed to setFrameWidth.
    double getFrameWidth() const { return frameWidth; }
    double getModFrameWidth() const { return modFrameWidth; }

protected:
    // Stores a normal colour (redrawing when it changed on an active view) and
    // resets its hover colour from it.
    void setNormalColor(CColor& normal, CColor& hover, const CColor& c);
    // Unlike setNormalColor, touches no other slot, so a disabled or hover colour can be changed
    // on its own.
    void setStateColor(CColor& slot, const CColor& c, bool redrawWhenDifferent);
    CColor shifted(const CColor& c) const;
    const CColor& byState(const CColor& normal, const CColor& disabled, const CColor& hover) const;
    // Background and frame of r; the 3D edge when asked.
    void drawBox(CDrawContext* context, const CRect& r, double width, const CColor& back, const CColor& frame, bool filled);
    // Separate from drawBox because the edge is also drawn over a bitmap background; does nothing
    // without a 3D style bit.
    void drawEdge(CDrawContext* context, const CRect& r, double width, const CColor& back, const CColor& frame);
    void drawClippedText(CDrawContext* context, const CRect& rect, CFontDesc* textFont, const char* text, const char* text2,
                         bool shadow);

    std::int32_t horiAlign = 1;
    std::int32_t style;
    // Counted reference owned by this object: set to a shared font in the constructor, swapped in
    // setFont, dropped in the destructor.
    CFontDesc* font = nullptr;
    CColor fontColor{255, 255, 255, 255};
    CColor backColor{0, 0, 0, 255};
    CColor frameColor{0, 0, 0, 255};
    CColor shadowColor{255, 0, 0, 255};
    CColor disabledFontColor{255, 255, 255, 255};
    CColor disabledBackColor{0, 0, 0, 255};
    CColor disabledFrameColor{0, 0, 0, 255};
    CColor disabledShadowColor{255, 0, 0, 255};
    // The hover defaults equal the normal ones, so hovering changes nothing visible until a colour
    // setter or a non-zero highlight lightness comes into play.
    CColor hoverFontColor{255, 255, 255, 255};
    CColor hoverBackColor{0, 0, 0, 255};
    CColor hoverFrameColor{0, 0, 0, 255};
    CColor hoverShadowColor{255, 0, 0, 255};
    CRect textRect;
    // The source for setScaleFactor. When the view is resized with m_keepUnscaled set, it is
    // recomputed from the new rectangle and scaleFactor.
    CRect unscaledTextRect;
    float roundRectRatio = 0.0f;
    double frameWidth = 1.0;
    double unscaledFrameWidth = 1.0;
    // The last factor applied, needed to turn a scaled rectangle back into an unscaled one.
    double scaleFactor = 1.0;
    bool modDisplayEnabled = false;
    CFontDesc* modFont = nullptr;
    CColor modFontColor = kUnsetColor;
    CColor modBackColor = kUnsetColor;
    CColor modFrameColor = kUnsetColor;
    CColor hoverModFontColor = kUnsetColor;
    CColor hoverModBackColor = kUnsetColor;
    CColor hoverModFrameColor = kUnsetColor;
    CRect modTextRect, unscaledModTextRect;
    double modFrameWidth = 0.0, unscaledModFrameWidth = 0.0;
    CRect modRect, unscaledModRect;
};
