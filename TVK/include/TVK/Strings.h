// The text layer of the core library: the system string type, conversions from other
// encodings, encoding detection and the small text and number tools every subsystem uses.
//
// Everything here works on bytes: nothing decodes UTF-8, so bytes 0x80-0xFF pass through
// trimming, case changes, splitting and searching unchanged. All functions are stateless,
// safe on any thread, and never log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <TVK/TextEncoding.h>

// UTF-8 by convention; nothing checks or normalises it.
using vktstring = std::string;

// ---- Conversions into UTF-8 (always succeed) ----

// UE_WINDOWS_LATIN: bytes as ISO 8859-1 code points; UE_OEM: code page 437; any other
// id copies the bytes unchanged.
vktstring VKTSConv(const vktstring& text, TextEncoding encoding = UE_UTF8);
// Null gives "".
vktstring VKTSConv(const char* text, TextEncoding encoding = UE_UTF8);
// Length 0 gives "" without reading the pointer.
vktstring VKTSConv(std::size_t length, const char* text, TextEncoding encoding);

// Unit by unit; a high surrogate ends the text (pairs are never combined), a lone low
// surrogate is written as three bytes.
vktstring VKTSConvCrudeUTF16_TO_UTF8(const std::u16string& text);
// Zero-terminated; null gives "".
vktstring VKTSConvCrudeUTF16_TO_UTF8(const char16_t* text);
// Zero-terminated 32-bit units, each cut to its low 16 bits and converted as UTF-16.
vktstring VKTSConvCrudeUTF32_TO_UTF8(const wchar_t* text);
vktstring VKTSConvToUTF8(const vktstring& text);

// ---- Splitting, joining, replacing ----

// Appends the segments between separators (empty ones included); a text without the
// separator is appended whole only when `out` is still empty. `out` is never cleared.
void splitString(const vktstring& text, const vktstring& separator, std::vector<vktstring>& out);
void splitString(std::string_view text, std::string_view separator, std::vector<std::string_view>& out);
void splitString(const std::wstring& text, const std::wstring& separator, std::vector<std::wstring>& out);

// Left to right, non-overlapping; `out` may be `text`.
void replaceAll(const vktstring& text, vktstring& out, const vktstring& from, const vktstring& to);
void replaceAll(const std::wstring& text, std::wstring& out, const std::wstring& from, const std::wstring& to);

vktstring escapeXML(const vktstring& text);

// Clears `out`; LF, CR and CR LF each end a line. True when the text is empty or at
// least one line came out.
bool splitLines(const vktstring& text, std::vector<vktstring>& out, bool skipEmpty);

// Removes every CR and LF in place.
void removeLineBreaks(vktstring& text);
void removeLineBreaks(std::wstring& text);

// ---- Trimming, case, characters (`out` may be `in`) ----

void trimLeadingSpaces(const vktstring& in, vktstring& out);  // 0x20 only
void trimTrailingSpaces(const vktstring& in, vktstring& out); // 0x20 only
void trimWhitespace(const vktstring& in, vktstring& out);     // every byte <= 0x20
void toLowerCase(const vktstring& in, vktstring& out);
void toUpperCase(const vktstring& in, vktstring& out);
void toForwardSlashes(const vktstring& in, vktstring& out);
void toForwardSlashes(const char* in, vktstring& out); // null gives ""
void toForwardSlashes(const std::wstring& in, std::wstring& out);

// In place: \ / * ? > < | : and blank become "_". The text ends at its first zero byte.
void sanitizeFileName(char* text);
void sanitizeFileName(vktstring& text);

// ---- Number text ----

// Locale-independent decimal reader: "." or "," as separator, exponent letters e E d D.
// Range errors only set errno to ERANGE: overflow gives 4294967295.0, underflow 0.
// `end` (may be null) receives the position after the last character used.
double parseNumberText(const char* text, const char** end);

// False for null or "" (out untouched); else *out = the parsed value, and true only when
// the whole text was used.
bool stringToDouble(const char* text, double* out);
// As stringToDouble, but *out is written only on success.
bool stringToFloat(const char* text, float* out);

// Integral values as "%.1f", magnitudes >= 1e12 or <= 1e-6 as "%.16e", others as "%f".
void formatDouble(vktstring& out, bool commaToDot, double value);
