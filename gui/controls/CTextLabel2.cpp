/*
 * Turns a control value into text in a fixed buffer and draws it. The constructor matches the
 * format against a few names and otherwise treats it as a printf format. draw and text both go
 * through updateText, which rewrites the buffer from the value, so a text given to setText lasts
 * beyond the next drawing if there is no format, or if the format is refused or the value is NaN.
 */
#include "CTextLabel2.h"

#include "CheckedFormat.h"

#include <SharedTables.h>
#include <TVK/MidiText.h>

#include <cmath>
#include <cstdio>
#include <cstring>

CTextLabel2::CTextLabel2(const CRect& size, const char*, const std::string& f, CBitmap* background, std::int32_t s,
                         float fac, float off, float pow)
    : CParamDisplay(size, background, s), factor(fac), offset(off), power(pow), format(f)
{
    static const std::pair<const char*, std::int32_t> names[] = {
        {"FORMAT_LINEAR2DB", kLabelFormatDbConcave},
        {"FORMAT_STEREOPAN", kLabelFormatStereoPan},
        {"FORMAT_LINEAR2DB_CONCAVE", kLabelFormatDbConcave},
        {"FORMAT_LINEAR2DB_LINEAR", kLabelFormatDbLinear},
        {"FORMAT_FLOAT2MIDI7", kLabelFormatMidi7},
        {"FORMAT_FLOAT2MIDI14", kLabelFormatMidi14},
    };
    // The whole string must match; anything else stays a printf format. Two of the names share the
    // concave curve.
    for (const auto& [name, kind] : names)
        if (format == name)
            formatKind = kind;
    if (formatKind == kLabelFormatPrintf && !format.empty() && !isCheckedFormat(format))
        formatChecked(format, 0.0); // logged once, at build
}

void CTextLabel2::setValue(float v)
{
    // Counted as a change (the tree dump of the tests looks at the count); the frame's
    // idle redraws the label because its value differs from the one last drawn.
    if (!(v == value))
        noteChange();
    value = v;
}

void CTextLabel2::setText(const char* t)
{
    // Null keeps the present text, and a longer one is cut to 255 bytes plus the terminator.
    if (!t)
        return;
    std::snprintf(textBuffer, kTextBytes, "%s", t);
    CParamDisplay::setDirty(true);
}

void CTextLabel2::setDirty(bool dirty) { CParamDisplay::setDirty(dirty); }

void CTextLabel2::invalid()
{
    // The redraw is already requested here, so the dirty mark is cleared at once.
    invalidRect(getViewSize());
    setDirty(false);
}

bool CTextLabel2::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CTextLabel2") == 0 || CParamDisplay::isTypeOf(className);
}

void CTextLabel2::updateText()
{
    const double v = value;
    char* out = textBuffer;
    // The value is written while the buffer is still empty. From then on the buffer has text and
    // is left alone, whatever the value does.
    if (format.empty()) {
        if (!out[0])
            std::snprintf(out, kTextBytes, "%.0f", v);
        return;
    }
    // Text for a value that has none (NaN) stays as it was.
    if (std::isnan(v))
        return;
    switch (formatKind) {
    case kLabelFormatStereoPan:
        // 0.5 is the centre, and each side runs to 100%: 0.25 gives " 50% L" and 0.75 gives " 50%
        // R". Values from 0.49 to 0.51 show "C".
        if (v < static_cast<double>(0.49f))
            std::snprintf(out, kTextBytes, "%3.f%% L", std::fabs((v - 0.5) * 200.0));
        else if (v > static_cast<double>(0.51f))
            std::snprintf(out, kTextBytes, "%3.f%% R", (v - 0.5) * 200.0);
        else
            std::snprintf(out, kTextBytes, "C");
        return;
    case kLabelFormatDbLinear:
        // Zero and negative values have no logarithm and are caught here. Further on, 0.5 gives 20
        // x log10(0.5) = -6.02, shown as " -6 dB".
        if (v < static_cast<double>(0.000001f))
            std::snprintf(out, kTextBytes, "-oo dB");
        else if (v == 1.0)
            std::snprintf(out, kTextBytes, "0 dB");
        else
            std::snprintf(out, kTextBytes, "%+3.f dB", 20.0 * std::log10(v));
        return;
    case kLabelFormatDbConcave: {
        if (v < static_cast<double>(0.000001f)) {
            std::snprintf(out, kTextBytes, "-oo dB");
        } else if (v > static_cast<double>(0.99999f)) {
            std::snprintf(out, kTextBytes, "0 dB");
        } else {
            tessiv::Vexa::initSharedTables();
            // 0.5 x 127 = 63.5 picks entry 63. The ends were handled above, so the index stays
            // within the table's 0 to 126; the table must be initialised before this read.
            const int i = static_cast<int>(v * 127.0) & 0x7F;
            std::snprintf(out, kTextBytes, "%3.f dB", tessiv::Vexa::velocityDbTable[i]);
        }
        return;
    }
    case kLabelFormatMidi7:
        std::snprintf(out, kTextBytes, "%03d", floatToMIDI7(static_cast<float>(v)));
        return;
    case kLabelFormatMidi14:
        std::snprintf(out, kTextBytes, "%05d", floatToMIDI14(static_cast<float>(v)) & 0xFFFF);
        return;
    default: {
        double w = v;
        // A power of 1 or less leaves the value as it is. With value 0.5, power 2, offset 1 and
        // factor 10 the format receives (0.25 + 1) x 10 = 12.5.
        if (power > 1.0f)
            w = std::pow(w, static_cast<double>(power));
        // A refused format shows what a label without a format shows.
        if (!isCheckedFormat(format)) {
            if (!out[0])
                std::snprintf(out, kTextBytes, "%.0f", v);
            return;
        }
        // The finished text goes through "%s", so a percent sign in it is not read as a format
        // again.
        std::snprintf(out, kTextBytes, "%s", formatChecked(format, (w + offset) * factor).c_str());
        return;
    }
    }
}

std::string CTextLabel2::text()
{
    updateText();
    return textBuffer;
}

void CTextLabel2::draw(CDrawContext* context)
{
    updateText();
    drawText(context, textBuffer, nullptr);
    setDirty(false);
}
