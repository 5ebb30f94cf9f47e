// Value texts of the KV01 and KV03 knobs and sliders, and the numbers of their typed
// entry. One small integer, the format kind, picks the rule; printf formats come from
// the GUI file and pass formatChecked (a refused one leaves the text as kind 0 does).
#pragma once

#include "CGeometry.h"

#include <cstddef>
#include <string>
#include <utility>

enum KnobFormatKind : int {
    kKnobFormatNone = 0,
    kKnobFormatPrintf = 1,        // any other "format" text: value x factor + offset
    kKnobFormatStereoPan = 2,     // "FORMAT_STEREOPAN"
    kKnobFormatDbLinear = 3,      // "FORMAT_LINEAR2DB_LINEAR"
    kKnobFormatDbConcave = 4,     // "FORMAT_LINEAR2DB", "FORMAT_LINEAR2DB_CONCAVE"
    kKnobFormatDbLinearBare = 5,  // "FORMAT_LINEAR2DB_LINEAR2"
    kKnobFormatDbConcaveBare = 6, // "FORMAT_LINEAR2DB_CONCAVE2"
    kKnobFormat1000K = 7,         // "FORMAT_1000K": value x factor + offset
    kKnobFormatFactorOffset = 8,  // "FORMAT_FACTOROFFSET": (value + offset) x factor
};

// The kind for a "format" attribute; a text that names no kind is a printf format
// (kind 1). An absent attribute is kind 0.
int knobFormatKind(const std::string& attribute);

inline constexpr std::size_t kKnobTextBytes = 16;

// Writes the text for x (prepared by valueTextNumber) into text, which holds at
// least 16 bytes and is cleared by the caller: at most 15 bytes with the zero. Kind 0,
// an unknown kind, a refused format and a number with no text leave it unchanged.
void formatValueText(int kind, char* text, const std::string& format, double x);

double valueTextNumber(int kind, double value, double offset, double factor);
// The number a typed-entry field opens on.
double toEntryNumber(int kind, double value, double offset, double factor);
// The typed-entry field's range for control values low..high.
std::pair<double, double> entryRange(int kind, double low, double high, double offset, double factor);
// The control value for a typed number; a factor of 0 (with an offset) leaves the
// number as typed.
double fromEntryNumber(int kind, double number, double offset, double factor);

class CNumEdit;

// The text colour itself when it stands out from the field's opaque background (a
// contrast ratio of 4.5 or more), else white or black, whichever stands out more.
CColor readableTextColor(const CColor& text, const CColor& back);
// The typed-entry field in the control's colours made readable, opening with the
// whole value selected; Escape keeps the value it opened with.
void prepareTypedEntry(CNumEdit& edit, const CColor& text, const CColor& back);
