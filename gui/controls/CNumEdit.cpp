/*
 * Keeps a number as float and as double and shows it as (x + offset) × factor. Typed or displayed
 * numbers take the way back through fromShown(), are held within the limits, and are then
 * formatted again, so the text shows the limited value and not the raw input.
 */
#include "CNumEdit.h"

#include "CheckedFormat.h"

#include <TVK/Strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>

CNumEdit::CNumEdit(const CRect& size, CControlListener* l, std::int64_t t, const std::string& f, CBitmap* background,
                   double fac, double off, std::int32_t s)
    : CTextEdit(size, l, t, nullptr, background, s), format(f), factor(fac), offset(off)
{
    setText(formatted(static_cast<double>(value)).c_str());
}

std::string CNumEdit::formatted(double x) const
{
    return format.empty() ? std::string() : formatChecked(format, (x + offset) * factor);
}

bool CNumEdit::fromShown(double shown, double& out) const
{
    if (!std::isfinite(shown))
        return false;
    // A factor of 0 has no inverse: the typed number stands as it is.
    const double v = factor == 0.0 ? shown : shown / factor - offset;
    // Dividing by a very small factor can overflow even for a finite input.
    if (!std::isfinite(v))
        return false;
    out = v;
    return true;
}

void CNumEdit::clampDouble()
{
    doubleValue = doubleValue < vmin ? vmin : std::min(doubleValue, vmax);
}

void CNumEdit::setValue(float v)
{
    if (v == value)
        return;
    CTextEdit::setValue(v);
    bounceValue();
    setText(formatted(static_cast<double>(value)).c_str());
    setDirty(true);
}

void CNumEdit::setDoubleValue(double x)
{
    if (x == doubleValue)
        return;
    // The CControl version is called because this class's setValue() would format the text from
    // the rounded float.
    CControl::setValue(static_cast<float>(x));
    doubleValue = x;
    bounceValue();
    clampDouble();
    setText(formatted(doubleValue).c_str());
    setDirty(true);
}

void CNumEdit::setDisplayedDouble(double shown)
{
    double v;
    if (!fromShown(shown, v))
        return;
    doubleValue = v;
    clampDouble();
    value = static_cast<float>(doubleValue);
    bounceValue();
    setText(formatted(doubleValue).c_str());
    setDirty(true);
}

void CNumEdit::setDisplayedValue(float shown)
{
    double v;
    if (!fromShown(static_cast<double>(shown), v))
        return;
    value = static_cast<float>(v < vmin ? vmin : std::min(v, vmax));
    bounceValue();
    setText(formatted(static_cast<double>(value)).c_str());
    setDirty(true);
}

void CNumEdit::takeFocus()
{
    const std::string shown = getTextBuffer();
    // The minimum turns "nothing but spaces" into an empty text; substr would throw at npos.
    std::string bare = shown.substr(std::min(shown.find_first_not_of(' '), shown.size()));
    // " 50.0 %" becomes "50.0", and "50%" becomes "50". This bare text stands only while the base
    // takes the focus; then the full text returns.
    bare = bare.substr(0, bare.find(' '));
    bare = bare.substr(0, bare.find('%'));
    setText(bare.c_str());
    CTextEdit::takeFocus();
    setText(shown.c_str());
}

void CNumEdit::editedTextStored(const char* old)
{
    // Unchanged text is not parsed, or a value of 0.1234 shown as "0.12" would lose its hidden
    // digits.
    if (std::strncmp(old, getTextBuffer(), kMaxBytes) == 0)
        return;
    double d = 0.0;
    double v = 0.0;
    if (!stringToDouble(getTextBuffer(), &d) || !fromShown(d, v)) {
        // Input that is no usable number restores the old text and leaves the value alone.
        setText(old);
        return;
    }
    const float before = value;
    doubleValue = v;
    clampDouble();
    value = static_cast<float>(doubleValue);
    bounceValue();
    setText(formatted(doubleValue).c_str());
    setDirty(true);
    // Compared after limiting: typing 20 at a maximum of 10 that is already set rewrites the text
    // but tells nobody.
    if (listener && value != before)
        listener->valueChanged(this);
}

bool CNumEdit::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CNumEdit") == 0 || CTextEdit::isTypeOf(className);
}
