// STAND-IN until U12
// The oscilloscope and the progress bar as far as the stock builders and the
// progress callback need them: they store what they are given and draw simply.
#pragma once

#include "CControl.h"

#include <string>

class CFontDesc;

// The background with a zero line; the engine's waveform data arrives later.
class COscilloscope : public CControl {
public:
    COscilloscope(const CRect& size, std::int64_t tag, const std::string& target, CBitmap* background,
                  const CColor& zeroColor, const CColor& waveColor, const CColor& wave2Color);

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* className) const override;
    const std::string& getCustomDataKey() const { return m_target; }
    const CColor& getZeroColor() const { return m_zero; }
    const CColor& getWaveColor() const { return m_wave; }
    const CColor& getWave2Color() const { return m_wave2; }

private:
    std::string m_target;
    CColor m_zero, m_wave, m_wave2;
};

// Filled left to right by value = done / maximum; from its image when it has one,
// else from its colours with the optional text over it.
class CProgressBar : public CControl {
public:
    CProgressBar(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* image, bool pump);
    ~CProgressBar() override;

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* className) const override;
    void setColors(const CColor& unfilled, const CColor& filled, const CColor& text);
    void setFont(CFontDesc* font);
    void setMaximum(std::int32_t count);
    void setProgress(std::int32_t done, const char* text);
    void finish();

    bool isPump() const { return m_pump; }
    std::int32_t getMaximum() const { return m_maximum; }
    const std::string& getText() const { return m_text; }
    const CColor& getUnfilledColor() const { return m_unfilled; }
    const CColor& getFilledColor() const { return m_filled; }
    const CColor& getTextColor() const { return m_textColor; }
    CFontDesc* getFont() const { return m_font; }

private:
    bool m_pump;
    std::int32_t m_maximum = 0;
    std::string m_text;
    CColor m_unfilled{255, 255, 255, 0}, m_filled{255, 255, 255, 0}, m_textColor{255, 255, 255, 0};
    CFontDesc* m_font = nullptr;
};
