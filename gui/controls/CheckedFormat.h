// printf formats from GUI files, applied to one number or one text. A format from a file must not
// read arguments it was not given or write through "%n": only one conversion of the
// expected kind and "%%" pass.
#pragma once

#include <string>

// True when format has exactly one %[flags][width][.prec][fFeEgG] conversion and
// otherwise only text and "%%".
bool isCheckedFormat(const std::string& format);

// The value through the format; empty (and one "E:" line per distinct format) when
// the format does not pass.
std::string formatChecked(const std::string& format, double value);

// Integer form: exactly one %[flags][width] conversion of d, i, u, x, X, o or c (no
// precision, no length modifier) and otherwise only text and "%%".
bool isCheckedIntFormat(const std::string& format);

// The value (clamped to the int range) through an integer format; empty and one "E:"
// line per distinct format when it does not pass. "%c" of 0 gives "".
std::string formatCheckedInt(const std::string& format, long long value);

// String form: exactly one %[flags][width][.prec]s conversion and otherwise only text
// and "%%".
bool isCheckedStringFormat(const std::string& format);

// The text through a string format; empty and one "E:" line per distinct format when
// it does not pass.
std::string formatCheckedString(const std::string& format, const std::string& text);
