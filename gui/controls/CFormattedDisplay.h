// A value display that prints (value + offset) x factor through a checked printf
// format from the GUI file; without a usable format it draws nothing. A text set from
// outside is shown instead until the value changes.
#pragma once

#include "CParamDisplay.h"

#include <string>

class CFormattedDisplay : public CParamDisplay {
public:
    CFormattedDisplay(const CRect& size, const std::string& format, double factor = 1.0, double offset = 0.0);

    void draw(CDrawContext* context) override;
    void setValue(float value) override;
    void setText(const std::string& text);
    bool isTypeOf(const char* className) const override;
    std::string text() const;

private:
    std::string m_format;
    double m_factor;
    double m_offset;
    std::string m_fixedText;
    bool m_showFixedText = false;
};
