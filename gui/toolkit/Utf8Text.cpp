/*
 * Maps text between bytes and code points without losing a byte. The decoder reads one character
 * at a time and falls back to a single escaped byte when a sequence fails its checks; the encoder
 * undoes both forms. The functions share no state, so the escape range is the one agreement
 * between them.
 */
#include "Utf8Text.h"

namespace utf8 {

namespace {
constexpr char32_t kEscapeBase = 0xDC00;

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }
} // namespace

std::u32string decode(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        int extra = 0;
        char32_t c = 0, least = 0;
        if (b < 0x80) {
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, c = b & 0x07, least = 0x10000;
        } else {
            extra = -1;
        }
        // A lone ASCII byte needs no further room; a longer sequence must end inside the text, so
        // a lead byte at the very end is escaped.
        bool ok = extra >= 0 && i + extra < text.size() + (extra == 0 ? 1 : 0);
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char n = static_cast<unsigned char>(text[i + k]);
            if (!continuation(n))
                ok = false;
            else
                c = (c << 6) | (n & 0x3F);
        }
        // Overlong forms would encode back shorter, and a surrogate could pass for an escape: ED
        // B2 80 would give U+DC80 and return as the single byte 80. Rejected, it becomes three
        // escapes and returns whole.
        if (ok && extra > 0 && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)))
            ok = false;
        if (!ok) {
            out.push_back(kEscapeBase + b);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

std::string encode(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) {
        // Tested before the three-byte branch, whose range includes the escapes.
        if (c >= kEscapeBase + 0x80 && c <= kEscapeBase + 0xFF) {
            out.push_back(static_cast<char>(c - kEscapeBase));
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c <= 0x10FFFF) {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::size_t cutLength(std::string_view text, std::size_t max)
{
    if (text.size() <= max)
        return text.size();
    // Back to the lead byte of the character the cut would split (at most three
    // steps: a longer run of continuation bytes is no character anyway).
    std::size_t n = max;
    // text[n] is the first byte left out. For 61 C3 A9 and max 2 it is A9, so n drops to 1 and the
    // split character goes entirely.
    for (int steps = 0; n > 0 && steps < 3 && continuation(static_cast<unsigned char>(text[n])); ++steps)
        --n;
    if (continuation(static_cast<unsigned char>(text[n])))
        return max;
    return n;
}

bool isInsertable(char32_t c) { return c != 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

} // namespace utf8
