// UTF-8 helpers of the text controls. Bytes that are not valid UTF-8 decode to the
// code points U+DC80..U+DCFF and encode back to the same bytes, so editing a text
// never changes bytes nobody touched.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

std::u32string decode(std::string_view text);
std::string encode(std::u32string_view text);
// The longest prefix of at most max bytes that ends on a character boundary.
std::size_t cutLength(std::string_view text, std::size_t max);
// A code point that may be typed: not a surrogate, not beyond U+10FFFF, not 0.
bool isInsertable(char32_t c);

} // namespace utf8
