// printf formats from GUI files, applied to one double. A format from a file must not
// read arguments it was not given or write through "%n": only one floating-point
// conversion (flags, width, precision allowed) and "%%" pass.
#pragma once

#include <string>

// True when format has exactly one %[flags][width][.prec][fFeEgG] conversion and
// otherwise only text and "%%".
bool isCheckedFormat(const std::string& format);

// The value through the format; empty (and one "E:" line per distinct format) when
// the format does not pass.
std::string formatChecked(const std::string& format, double value);
