// The product's drawn rotary control: a ring, a fill arc from the minimum (or from the
// top, bipolar) to the value, the value text in the middle and, while the engine
// modulates the parameter, a thinner arc or a text for the modulated value.
#pragma once

#include "KV01ColorChangeListener.h"
#include "KnobControl.h"

struct KV01KnobSettings : KnobCommonSettings {
    std::int32_t trackWidth = 1;
    CColor backColor = kUnsetColor;
    CColor trackColor{127, 127, 127, 255};
    CColor fillColor{0, 0, 255, 255};
    CColor backColorHover = kUnsetColor;
    CColor trackColorHover{127, 127, 127, 255};
    CColor fillColorHover{0, 0, 255, 255};
    CColor backColorDisabled = kUnsetColor;
    CColor trackColorDisabled{127, 127, 127, 255};
    CColor fillColorDisabled{0, 0, 255, 255};
    CColor fontColor{255, 0, 0, 255};
    CColor fontColorHover{255, 0, 0, 255};
    // Null: the toolkit's default font.
    CFontDesc* font = nullptr;
    bool showTrack = true;
    bool showFill = true;
    bool showText = true;
    CColor modFillColor = kUnsetColor;
    CColor modFillColorHover = kUnsetColor;
    double modMargin = 0.0;
    // Relative to the knob's top-left corner.
    CRect modRect;
    CColor modTextColor = kUnsetColor;
    CFontDesc* modFont = nullptr;
    bool roundedRect = false;
    double roundedRectRatio = 0.0;
};

class KV01Knob : public KnobControl, public KV01ColorChangeListener {
public:
    KV01Knob(const KV01KnobSettings& settings, CControlListener* listener, std::int64_t tag);
    ~KV01Knob() override;

    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void bounceValue() override;
    void applyColorMap(const std::map<std::string, CColor>& colors) override;

    std::int32_t getScaledTrackWidth() const { return scaledTrackWidth; }
    // The rectangle the arcs are stroked in, in the parent's coordinates.
    CRect arcRect() const;
    const KV01KnobSettings& settings() const { return knob; }
    std::string describe() const override;

protected:
    CRect typedEntryRect() const override;

private:
    KV01KnobSettings knob;
    std::int32_t scaledTrackWidth = 1;
};
