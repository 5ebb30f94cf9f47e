// The progress of a long engine job: a bar filled from the left by done / total, from
// a two-part bitmap (left half empty, right half full) or two colours, with an
// optional line of text over it. The editor drives it from the engine's progress codes.
#pragma once

#include "CControl.h"

#include <cstdint>
#include <string>

class CFontDesc;

class CProgressBar : public CControl {
public:
    static constexpr size_t kMaxText = 511;

    // The bitmap is not held: the editor's bitmap cache keeps it. The pump flag
    // changes nothing in the bar.
    CProgressBar(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* bitmap, bool pump);
    ~CProgressBar() override;

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* className) const override;

    // Not redrawn: the next setProgress shows it.
    void setMaximum(std::uint64_t total);
    void setProgress(std::uint64_t done, const char* text);
    void finish();
    void setColors(const CColor& unfilled, const CColor& filled, const CColor& text);
    void setFont(CFontDesc* font);

    bool isPump() const { return m_pump; }
    CBitmap* getBitmap() const { return m_bitmap; }
    std::uint64_t getTotal() const { return m_total; }
    std::uint64_t getDone() const { return m_done; }
    const std::string& getText() const { return m_text; }
    const CColor& getUnfilledColor() const { return m_unfilled; }
    const CColor& getFilledColor() const { return m_filled; }
    const CColor& getTextColor() const { return m_textColor; }
    CFontDesc* getFont() const { return m_font; }

private:
    CBitmap* m_bitmap;
    std::uint64_t m_total = 0;
    std::uint64_t m_done = 0;
    std::string m_text;
    CColor m_unfilled{255, 255, 255, 0}, m_filled{255, 255, 255, 0}, m_textColor{255, 255, 255, 0};
    CFontDesc* m_font = nullptr;
    bool m_pump;
};
