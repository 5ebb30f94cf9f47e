// The built-in 8 x 8 font and text drawing of the visualiser screen.
//
// Glyphs are drawn here as 5 x 8 pictures ('#' set, '.' clear, rows split by '|'),
// placed one pixel from the left edge of their 8-pixel cell; capitals and digits
// use rows 0-6, descenders reach row 7. The bitmap is built from them at compile
// time.
#include "Screen.h"

#include <array>
#include <cstddef>

namespace {

// 95 drawn characters plus one empty glyph for the space.
constexpr int kGlyphCount = 96;
// The index just past the drawn glyphs. buildBitmap never writes it, so it keeps its zero bytes.
constexpr int kBlankGlyph = 95;
// Must agree with the bitmapWidth that builtIn reports, because drawText works out its glyphs per
// row from that width.
constexpr int kGlyphsPerRow = 32;
constexpr int kArtWidth = 5;
constexpr int kArtRows = 8;
// 8 rows of 5 pixels and 7 separators between them: 47 characters.
constexpr size_t kArtLength = kArtRows * kArtWidth + (kArtRows - 1);

// Characters 33 to 127, in code order.
constexpr const char* kGlyphArt[kGlyphCount - 1] = {
    "..#..|..#..|..#..|..#..|..#..|.....|..#..|.....", // !
    ".#.#.|.#.#.|.#.#.|.....|.....|.....|.....|.....", // "
    ".#.#.|.#.#.|#####|.#.#.|#####|.#.#.|.#.#.|.....", // #
    "..#..|.####|#.#..|.###.|..#.#|####.|..#..|.....", // $
    "##...|##..#|...#.|..#..|.#...|#..##|...##|.....", // %
    ".##..|#..#.|#.#..|.#...|#.#.#|#..#.|.##.#|.....", // &
    "..#..|..#..|.#...|.....|.....|.....|.....|.....", // '
    "...#.|..#..|.#...|.#...|.#...|..#..|...#.|.....", // (
    ".#...|..#..|...#.|...#.|...#.|..#..|.#...|.....", // )
    ".....|..#..|#.#.#|.###.|#.#.#|..#..|.....|.....", // *
    ".....|..#..|..#..|#####|..#..|..#..|.....|.....", // +
    ".....|.....|.....|.....|.....|..#..|..#..|.#...", // ,
    ".....|.....|.....|#####|.....|.....|.....|.....", // -
    ".....|.....|.....|.....|.....|.##..|.##..|.....", // .
    ".....|....#|...#.|..#..|.#...|#....|.....|.....", // /
    ".###.|#...#|#..##|#.#.#|##..#|#...#|.###.|.....", // 0
    "..#..|.##..|..#..|..#..|..#..|..#..|.###.|.....", // 1
    ".###.|#...#|....#|...#.|..#..|.#...|#####|.....", // 2
    "#####|...#.|..#..|...#.|....#|#...#|.###.|.....", // 3
    "...#.|..##.|.#.#.|#..#.|#####|...#.|...#.|.....", // 4
    "#####|#....|####.|....#|....#|#...#|.###.|.....", // 5
    "..##.|.#...|#....|####.|#...#|#...#|.###.|.....", // 6
    "#####|....#|...#.|..#..|.#...|.#...|.#...|.....", // 7
    ".###.|#...#|#...#|.###.|#...#|#...#|.###.|.....", // 8
    ".###.|#...#|#...#|.####|....#|...#.|.##..|.....", // 9
    ".....|.##..|.##..|.....|.##..|.##..|.....|.....", // :
    ".....|.##..|.##..|.....|.##..|.##..|.#...|.....", // ;
    "...#.|..#..|.#...|#....|.#...|..#..|...#.|.....", // <
    ".....|.....|#####|.....|#####|.....|.....|.....", // =
    ".#...|..#..|...#.|....#|...#.|..#..|.#...|.....", // >
    ".###.|#...#|....#|...#.|..#..|.....|..#..|.....", // ?
    ".###.|#...#|....#|.##.#|#.#.#|#.#.#|.###.|.....", // @
    ".###.|#...#|#...#|#####|#...#|#...#|#...#|.....", // A
    "####.|#...#|#...#|####.|#...#|#...#|####.|.....", // B
    ".###.|#...#|#....|#....|#....|#...#|.###.|.....", // C
    "###..|#..#.|#...#|#...#|#...#|#..#.|###..|.....", // D
    "#####|#....|#....|####.|#....|#....|#####|.....", // E
    "#####|#....|#....|####.|#....|#....|#....|.....", // F
    ".###.|#...#|#....|#.###|#...#|#...#|.####|.....", // G
    "#...#|#...#|#...#|#####|#...#|#...#|#...#|.....", // H
    ".###.|..#..|..#..|..#..|..#..|..#..|.###.|.....", // I
    "..###|...#.|...#.|...#.|...#.|#..#.|.##..|.....", // J
    "#...#|#..#.|#.#..|##...|#.#..|#..#.|#...#|.....", // K
    "#....|#....|#....|#....|#....|#....|#####|.....", // L
    "#...#|##.##|#.#.#|#.#.#|#...#|#...#|#...#|.....", // M
    "#...#|#...#|##..#|#.#.#|#..##|#...#|#...#|.....", // N
    ".###.|#...#|#...#|#...#|#...#|#...#|.###.|.....", // O
    "####.|#...#|#...#|####.|#....|#....|#....|.....", // P
    ".###.|#...#|#...#|#...#|#.#.#|#..#.|.##.#|.....", // Q
    "####.|#...#|#...#|####.|#.#..|#..#.|#...#|.....", // R
    ".####|#....|#....|.###.|....#|....#|####.|.....", // S
    "#####|..#..|..#..|..#..|..#..|..#..|..#..|.....", // T
    "#...#|#...#|#...#|#...#|#...#|#...#|.###.|.....", // U
    "#...#|#...#|#...#|#...#|#...#|.#.#.|..#..|.....", // V
    "#...#|#...#|#...#|#.#.#|#.#.#|#.#.#|.#.#.|.....", // W
    "#...#|#...#|.#.#.|..#..|.#.#.|#...#|#...#|.....", // X
    "#...#|#...#|.#.#.|..#..|..#..|..#..|..#..|.....", // Y
    "#####|....#|...#.|..#..|.#...|#....|#####|.....", // Z
    ".###.|.#...|.#...|.#...|.#...|.#...|.###.|.....", // [
    ".....|#....|.#...|..#..|...#.|....#|.....|.....", // backslash
    ".###.|...#.|...#.|...#.|...#.|...#.|.###.|.....", // ]
    "..#..|.#.#.|#...#|.....|.....|.....|.....|.....", // ^
    ".....|.....|.....|.....|.....|.....|#####|.....", // _
    ".#...|..#..|...#.|.....|.....|.....|.....|.....", // `
    ".....|.....|.###.|....#|.####|#...#|.####|.....", // a
    "#....|#....|#.##.|##..#|#...#|#...#|####.|.....", // b
    ".....|.....|.###.|#....|#....|#...#|.###.|.....", // c
    "....#|....#|.##.#|#..##|#...#|#...#|.####|.....", // d
    ".....|.....|.###.|#...#|#####|#....|.###.|.....", // e
    "..##.|.#..#|.#...|###..|.#...|.#...|.#...|.....", // f
    ".....|.....|.####|#...#|#...#|.####|....#|.###.", // g
    "#....|#....|#.##.|##..#|#...#|#...#|#...#|.....", // h
    "..#..|.....|.##..|..#..|..#..|..#..|.###.|.....", // i
    "...#.|.....|..##.|...#.|...#.|...#.|#..#.|.##..", // j
    "#....|#....|#..#.|#.#..|##...|#.#..|#..#.|.....", // k
    ".##..|..#..|..#..|..#..|..#..|..#..|.###.|.....", // l
    ".....|.....|##.#.|#.#.#|#.#.#|#...#|#...#|.....", // m
    ".....|.....|#.##.|##..#|#...#|#...#|#...#|.....", // n
    ".....|.....|.###.|#...#|#...#|#...#|.###.|.....", // o
    ".....|.....|####.|#...#|#...#|####.|#....|#....", // p
    ".....|.....|.####|#...#|#...#|.####|....#|....#", // q
    ".....|.....|#.##.|##..#|#....|#....|#....|.....", // r
    ".....|.....|.####|#....|.###.|....#|####.|.....", // s
    ".#...|.#...|###..|.#...|.#...|.#..#|..##.|.....", // t
    ".....|.....|#...#|#...#|#...#|#..##|.##.#|.....", // u
    ".....|.....|#...#|#...#|#...#|.#.#.|..#..|.....", // v
    ".....|.....|#...#|#...#|#.#.#|#.#.#|.#.#.|.....", // w
    ".....|.....|#...#|.#.#.|..#..|.#.#.|#...#|.....", // x
    ".....|.....|#...#|#...#|#...#|.####|....#|.###.", // y
    ".....|.....|#####|...#.|..#..|.#...|#####|.....", // z
    "...#.|..#..|..#..|.#...|..#..|..#..|...#.|.....", // {
    "..#..|..#..|..#..|..#..|..#..|..#..|..#..|.....", // |
    ".#...|..#..|..#..|...#.|..#..|..#..|.#...|.....", // }
    ".....|.....|.#...|#.#.#|...#.|.....|.....|.....", // ~
    "..#..|.#.#.|#...#|#...#|#...#|#####|.....|.....", // 127: a small house
};

// A string length usable in constant expressions, which std::strlen is not guaranteed to be.
constexpr size_t length(const char* s)
{
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

// Checks the length before the characters, so the loop below cannot read past the end of a short
// picture.
constexpr bool artIsWellFormed()
{
    for (const char* art : kGlyphArt) {
        if (length(art) != kArtLength)
            return false;
        for (size_t i = 0; i < kArtLength; ++i) {
            // Rows repeat every six characters, so the separators sit at 5, 11, 17 and so on up to
            // 41.
            const bool separator = i % (kArtWidth + 1) == kArtWidth;
            if (separator ? art[i] != '|' : (art[i] != '#' && art[i] != '.'))
                return false;
        }
    }
    return true;
}
// buildBitmap indexes the pictures without checks of its own and relies on this. A missing table
// entry would be a null pointer, and reading through it is not a constant expression, so that
// stops the build as well.
static_assert(artIsWellFormed(), "every glyph is 8 rows of 5 pixels");

// Packs the pictures into a sheet 32 glyphs wide, one byte per glyph row. The rows of one glyph
// therefore lie 32 bytes apart, and each band of 32 glyphs fills 256 bytes.
constexpr std::array<uint8_t, kGlyphCount * kArtRows> buildBitmap()
{
    // The zero fill matters: it is what makes the last glyph blank.
    std::array<uint8_t, kGlyphCount * kArtRows> bitmap{};
    for (int g = 0; g < kGlyphCount - 1; ++g) {
        // Column within the band plus the bytes of the bands above. Glyph 40, the letter I, starts
        // at 8 + 256 = 264, and its row 3 is at 264 + 96 = 360.
        const int start = (g % kGlyphsPerRow) + kArtRows * kGlyphsPerRow * (g / kGlyphsPerRow);
        for (int row = 0; row < kArtRows; ++row) {
            // Column 0 becomes 0x40 and column 4 becomes 0x04, so "#...#" packs to 0x44. Bit 7 and
            // the two lowest bits stay clear and form the gap between letters.
            uint8_t bits = 0;
            for (int col = 0; col < kArtWidth; ++col)
                if (kGlyphArt[g][row * (kArtWidth + 1) + col] == '#')
                    bits |= static_cast<uint8_t>(0x40 >> col); // one pixel in from the left
            bitmap[start + row * kGlyphsPerRow] = bits;
        }
    }
    return bitmap;
}

// Maps each of the 256 byte values to a glyph index. drawText looks up bytes here without a range
// check, so the table has to cover them all.
constexpr std::array<uint8_t, 256> buildCharMap()
{
    std::array<uint8_t, 256> map{}; // unknown codes draw glyph 0, the exclamation mark
    // The pictures start at character 33: 'A' (65) gives glyph 32, the first of the second band.
    auto glyphOf = [](int code) { return static_cast<uint8_t>(code - 33); };
    for (int c = 33; c <= 127; ++c)
        map[c] = glyphOf(c);
    // Needs its own entry, as a space would otherwise draw glyph 0 like an unknown code.
    map[32] = kBlankGlyph;
    // Windows-1252 letters and quotes onto their ASCII base.
    auto fold = [&](int first, int last, char base) {
        for (int c = first; c <= last; ++c)
            map[c] = glyphOf(base);
    };
    // Codes without a line here keep glyph 0; 198 and 230, the joined AE letters, are examples.
    fold(138, 138, 'S');
    fold(142, 142, 'Z');
    fold(147, 148, '"');
    fold(154, 154, 's');
    fold(159, 159, 'Y');
    fold(181, 181, 'u');
    fold(192, 197, 'A');
    fold(199, 199, 'C');
    fold(200, 203, 'E');
    fold(204, 207, 'I');
    fold(208, 208, 'D');
    fold(209, 209, 'N');
    fold(210, 214, 'O');
    fold(215, 215, 'x');
    // The slashed O, capital here and small at 248, borrows the digit 0, whose picture has a
    // diagonal stroke.
    fold(216, 216, '0');
    fold(217, 220, 'U');
    fold(221, 221, 'Y');
    fold(223, 223, 'B');
    fold(224, 229, 'a');
    fold(231, 231, 'c');
    fold(232, 235, 'e');
    // For example, 233 falls in the line above and draws as 'e', glyph 101 - 33 = 68.
    fold(236, 239, 'i');
    fold(241, 241, 'n');
    fold(242, 246, 'o');
    fold(248, 248, '0');
    fold(249, 252, 'u');
    fold(253, 253, 'y');
    fold(255, 255, 'y');
    return map;
}

// Both tables have static storage, so the pointers builtIn hands out stay valid for the whole run
// of the program.
constexpr std::array<uint8_t, kGlyphCount * kArtRows> kBitmap = buildBitmap();
constexpr std::array<uint8_t, 256> kCharMap = buildCharMap();

} // namespace

// The returned font only points at the shared tables and owns nothing, so it can be copied and
// dropped freely.
EmuScreenFont EmuScreenFont::builtIn()
{
    EmuScreenFont font;
    font.glyphWidth = 8;
    font.glyphHeight = 8;
    // 32 glyphs of 8 pixels, the sheet layout buildBitmap uses.
    font.bitmapWidth = 256;
    font.charMap = kCharMap.data();
    font.bitmap = kBitmap.data();
    font.bitmapSize = kBitmap.size();
    return font;
}

// Draws length bytes and does not stop at a zero byte. The destination must hold stride * rows
// bytes, one per pixel; x and y may be negative, and what falls outside is clipped.
void EmuScreenFont::drawText(bool transparent, uint8_t* destination, uint64_t stride, uint64_t rows,
                             const char* text, uint64_t length, int64_t x, int64_t y, int32_t scale, int32_t lineStep,
                             uint8_t colour) const
{
    if (!destination || !bitmap || !charMap || !text || length == 0 || stride == 0 || rows == 0)
        return;
    // A bitmap narrower than one glyph would make perRow 0, and the division further down would
    // fail. A scale below 1 would stop the characters from moving right, which the early exit from
    // the loop depends on.
    if (glyphWidth == 0 || glyphHeight == 0 || bitmapWidth < glyphWidth || scale < 1)
        return;
    const uint64_t perRow = bitmapWidth / glyphWidth;
    const int64_t cellWidth = static_cast<int64_t>(glyphWidth) * scale;
    // Signed copies, so that comparisons with negative positions come out right; against an
    // unsigned stride, -1 would count as a huge number.
    const int64_t width = static_cast<int64_t>(stride);
    const int64_t height = static_cast<int64_t>(rows);

    for (uint64_t i = 0; i < length; ++i) {
        const int64_t left = x + static_cast<int64_t>(i) * cellWidth;
        if (left >= width)
            break; // every later character starts further right
        // Skips cells wholly left of the picture. The 8 is the number of bits drawn per row below.
        // With x = -10 and scale 1, the first character ends at -2 and is skipped; the second
        // starts at -2 and is drawn in part.
        if (left + 8 * static_cast<int64_t>(scale) <= 0)
            continue;
        // The cast keeps codes above 127 from turning into negative indexes where char is signed.
        const uint64_t g = charMap[static_cast<uint8_t>(text[i])];
        // The same layout formula as in buildBitmap, here with the font's own sizes.
        const uint64_t start = (g % perRow) + glyphHeight * perRow * (g / perRow);
        for (uint32_t j = 0; j < glyphHeight; ++j) {
            const uint64_t at = start + j * perRow;
            // Later rows lie further on in the bitmap, so the first one past its end finishes the
            // glyph.
            if (at >= bitmapSize)
                break;
            // Scale widens only. Each glyph row fills a single line, and lineStep sets the
            // distance to the next: 2 leaves every second line untouched, and a negative step
            // draws upwards.
            const int64_t row = y + static_cast<int64_t>(j) * lineStep;
            if (row < 0 || row >= height)
                continue;
            uint8_t* line = destination + row * width;
            const uint8_t bits = bitmap[at];
            for (int bit = 0; bit < 8; ++bit) {
                const bool set = (bits & (0x80 >> bit)) != 0;
                // Transparent text keeps the background under clear pixels. Otherwise they are
                // written as 0 over the full 8-pixel cell, which also wipes older text there.
                if (!set && transparent)
                    continue;
                const uint8_t value = set ? colour : 0;
                const int64_t column = left + static_cast<int64_t>(bit) * scale;
                for (int32_t s = 0; s < scale; ++s) {
                    // Clipped pixel by pixel, as a cell can straddle either edge. With left = -3
                    // and scale 2, bit 1 covers columns -1 and 0, and only column 0 is written.
                    const int64_t c = column + s;
                    if (c >= 0 && c < width)
                        line[c] = value;
                }
            }
        }
    }
}
