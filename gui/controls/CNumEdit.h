// A text edit for a number: it shows (value + offset) x factor through a checked
// printf format from the GUI file and reads a typed number back through the inverse.
// Beside the float control value it keeps a double for views that need the precision.
// The editor opens on the bare number: leading blanks, a unit after a blank and a
// percent sign are left out.
#pragma once

#include "CTextEdit.h"

#include <string>

class CNumEdit : public CTextEdit {
public:
    CNumEdit(const CRect& size, CControlListener* listener, std::int64_t tag, const std::string& format,
             CBitmap* background, double factor, double offset, std::int32_t style = 0);

    void setValue(float value) override;
    void takeFocus() override;
    bool isTypeOf(const char* className) const override;

    void setDoubleValue(double x);
    double getDoubleValue() const { return doubleValue; }
    void setDisplayedDouble(double shown);
    void setDisplayedValue(float shown);

    const std::string& getFormat() const { return format; }
    double getFactor() const { return factor; }
    double getOffset() const { return offset; }
    // The text for a value; empty without a format or with a refused one.
    std::string formatted(double x) const;
    // The control value for a shown number: number / factor - offset, or the number
    // itself for a factor of 0; false for a number that is not finite.
    bool fromShown(double shown, double& out) const;

protected:
    void editedTextStored(const char* old) override;

private:
    void clampDouble();

    std::string format;
    double factor;
    double offset;
    double doubleValue = 0.0;
};
