/*
 * Rewrites label text from outside: one label takes a string from a configuration set and reports
 * the change, the other turns a number into text by range or format.
 */
#include "TextLabels.h"

#include "CheckedFormat.h"

#include <cstring>

CTextLabel3::CTextLabel3(const CRect& size, const char* text, CBitmap* background, std::int32_t style)
    : CTextLabel(size, text, background, style)
{
}

bool CTextLabel3::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTextLabel3") == 0 || CTextLabel::isTypeOf(className);
}

void CTextLabel3::configurationSetText(KV01ViewConfigurationSet*, const std::string&, const std::string& text)
{
    setText(text.c_str());
    // The listener is told last, so it finds the new text in place.
    if (valueListener)
        valueListener->valueChanged(this);
}

CTextLabel4::CTextLabel4(const CRect& size, const char* text, const std::string& f, std::int32_t style)
    : CTextLabel(size, text, nullptr, style), format(f)
{
}

bool CTextLabel4::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTextLabel4") == 0 || CTextLabel::isTypeOf(className);
}

void CTextLabel4::setValue(float v)
{
    // Where ranges 0 to 1 and 1 to 2 meet, 1 takes the first. NaN fails both comparisons and falls
    // through to the format.
    for (const auto& [range, text] : ranges)
        if (range.first <= v && v <= range.second) {
            setText(text.c_str());
            return;
        }
    // The format comes from a GUI file: only one floating-point conversion may read the value.
    std::string shown = format.empty() ? std::string() : formatChecked(format, v);
    // Cuts at 31 bytes, not characters.
    if (shown.size() > 31)
        shown.resize(31);
    setText(shown.c_str());
}
