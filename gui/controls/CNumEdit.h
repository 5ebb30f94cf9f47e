// STAND-IN until U8
// A text edit that shows its value through a GUI file's checked printf format:
// (value + offset) x factor.
#pragma once

#include "CTextEdit.h"

#include <string>

class CNumEdit : public CTextEdit {
public:
    CNumEdit(const CRect& size, CControlListener* listener, std::int64_t tag, const std::string& format,
             CBitmap* background, double factor, double offset, std::int32_t style = 0);

    void setValue(float value) override;
    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* className) const override;
    std::string shownText() const;

private:
    std::string m_format;
    double m_factor;
    double m_offset;
};
