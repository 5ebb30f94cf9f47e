/*
 * Converts text between UTF-16 and 8-bit strings. The direction towards 8 bits is strict and gives
 * up on a broken surrogate pair, while the UTF-8 reader puts U+FFFD for bytes it cannot decode and
 * carries on. The two functions that fill a fixed array cut what does not fit and close it with a
 * zero, unless its size is 0.
 */
#include "Vst3Text.h"

namespace vst3module {

bool utf16ToUtf8(const Steinberg::Vst::TChar* text, size_t maxUnits, std::string& out)
{
    out.clear();
    // A null text counts as empty and succeeds.
    if (text == nullptr)
        return true;
    for (size_t i = 0; i < maxUnits && text[i] != 0; ++i) {
        uint32_t c = static_cast<uint16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= maxUnits || static_cast<uint16_t>(text[i + 1]) < 0xDC00 ||
                static_cast<uint16_t>(text[i + 1]) > 0xDFFF) {
                out.clear();
                return false;
            }
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written below as
            // F0 9F 98 80. The ++i consumes the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint16_t>(text[++i]) - 0xDC00);
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            out.clear();
            return false;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return true;
}

void utf8ToUtf16(const char* text, Steinberg::Vst::TChar* out, size_t size)
{
    if (size == 0)
        return;
    size_t n = 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text ? text : "");
    auto put = [&](uint32_t unit) {
        if (n + 1 < size)
            out[n++] = static_cast<Steinberg::Vst::TChar>(unit);
    };
    while (*s != 0 && n + 1 < size) {
        uint32_t c = *s;
        int extra = 0;
        if (c < 0x80)
            extra = 0;
        else if ((c & 0xE0) == 0xC0)
            extra = 1, c &= 0x1F;
        else if ((c & 0xF0) == 0xE0)
            extra = 2, c &= 0x0F;
        else if ((c & 0xF8) == 0xF0)
            extra = 3, c &= 0x07;
        else {
            put(0xFFFD);
            ++s;
            continue;
        }
        ++s;
        bool ok = true;
        for (int k = 0; k < extra; ++k, ++s) {
            // The terminating zero fails this test too, so a cut sequence does not run past the
            // end. s stays on the offending byte, which the outer loop takes as a new start: C3 41
            // gives U+FFFD, then A.
            if ((*s & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = (c << 6) | (*s & 0x3F);
        }
        if (!ok || c > 0x10FFFF) {
            put(0xFFFD);
            continue;
        }
        if (c >= 0x10000) {
            // A pair needs two units plus the zero; stopping here keeps half a pair out of the
            // output.
            if (n + 2 >= size)
                break;
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c);
        }
    }
    out[n] = 0;
}

void widenBytes(const char* text, Steinberg::Vst::TChar* out, size_t size)
{
    if (size == 0)
        return;
    size_t n = 0;
    // Without the unsigned cast a byte such as E9 would widen to FFE9 where char is signed.
    for (const char* p = text ? text : ""; *p != 0 && n + 1 < size; ++p)
        out[n++] = static_cast<Steinberg::Vst::TChar>(static_cast<unsigned char>(*p));
    out[n] = 0;
}

} // namespace vst3module
