// The editor's value label: its control value as text, through a checked printf
// format applied to (value ^ power + offset) x factor, or through one of the named
// formats (pan, decibels on two curves, 7- and 14-bit MIDI). Without a format it
// shows the value once, then keeps a text set from outside.
#pragma once

#include "CTextLabel.h"

#include <string>

enum LabelFormatKind : std::int32_t {
    kLabelFormatPrintf = 0,
    kLabelFormatStereoPan = 1,
    kLabelFormatDbLinear = 2,
    kLabelFormatDbConcave = 3,
    kLabelFormatMidi7 = 4,
    kLabelFormatMidi14 = 5,
};

class CTextLabel2 : public CParamDisplay, public CTextDisplay {
public:
    static constexpr std::size_t kTextBytes = 256;

    CTextLabel2(const CRect& size, const char* text = nullptr, const std::string& format = {},
                CBitmap* background = nullptr, std::int32_t style = 0, float factor = 1.0f, float offset = 0.0f,
                float power = 1.0f);

    void draw(CDrawContext* context) override;
    void setDirty(bool dirty = true) override;
    void invalid() override;
    bool isTypeOf(const char* className) const override;
    // Stores the value only; the idle redraw picks it up.
    void setValue(float value) override;

    void setText(const char* text) override;
    const char* getText() const { return textBuffer; }
    void refresh() override { invalid(); }
    void redraw() { invalid(); }

    // Fills the text buffer as a drawing does and returns it.
    std::string text();
    std::int32_t getFormatKind() const { return formatKind; }
    const std::string& getFormat() const { return format; }
    float getFactor() const { return factor; }
    float getOffset() const { return offset; }
    float getPower() const { return power; }

protected:
    void updateText();

    float factor;
    float offset;
    float power;
    std::int32_t formatKind = kLabelFormatPrintf;
    std::string format;
    char textBuffer[kTextBytes] = {};
};
