// Bitmaps: loaders chosen by extension, refused files, scaled variants and release listeners.
#include "GuiTestSupport.h"

#include "CBitmap.h"
#include "ImageSurfaces.h"
#include "LogCapture.h"

#include <TestEnv.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <tuple>
#include <vector>

namespace {

// An icon of the installed Adwaita theme. The tests below count on its being there and on its own
// size of 16x16.
const std::string kFolderIcon = "/usr/share/icons/Adwaita/scalable/places/folder-symbolic.svg";

// Nothing is painted: a new ARGB32 surface is all zero, so the file holds a fully transparent
// image of the given size.
std::string writePng(const std::string& name, int width, int height)
{
    const std::string path = tessiv::test::testDir() + "/" + name;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return path;
}

std::string writeText(const std::string& name, const std::string& text)
{
    const std::string path = tessiv::test::testDir() + "/" + name;
    tessiv::test::writeWholeFile(path, text);
    return path;
}

TEST(Bitmaps, ExtensionChoosesTheLoaderWithCase)
{
    const std::string png = writePng("a.png", 7, 5);
    // This file holds the icon's real SVG text, so the zero size expected for it can only come
    // from the upper-case ending.
    const std::string upper = writeText("x.SVG", tessiv::test::readWholeFile(kFolderIcon));
    struct Case {
        std::string path;
        double width, height;
        bool stretched;
    } cases[] = {
        {png, 7, 5, true},
        {kFolderIcon, 16, 16, false},
        {upper, 0, 0, false},
        {writeText("x.jpg", "not an image"), 0, 0, false},
        {tessiv::test::testDir() + "/missing.png", 0, 0, true},
        {"", 0, 0, false},
    };
    for (const Case& k : cases) {
        CBitmap bitmap(k.path);
        EXPECT_EQ(bitmap.getWidth(), k.width) << k.path;
        EXPECT_EQ(bitmap.getHeight(), k.height) << k.path;
        // Stretching goes by the name, not by what was loaded: missing.png has no surface and
        // still counts as stretched, while x.jpg, which exists, does not.
        EXPECT_EQ(bitmap.isStretched(), k.stretched) << k.path;
        EXPECT_EQ(bitmap.getSurface() != nullptr, k.width > 0) << k.path;
    }
}

TEST(ImageSurfaces, SvgSizeIsTheImageSizeTimesTheScale)
{
    // Neither -1 can be a size, so the checks below also show that both values were written. The
    // sizes include the scale: 16 times 2.0 is 32.
    double w = -1, h = -1;
    _cairo_surface* s = createSurfaceFromSVG(kFolderIcon, w, h, 2.0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w, 32.0);
    EXPECT_EQ(h, 32.0);
    EXPECT_EQ(cairo_image_surface_get_width(s), 32);
    EXPECT_EQ(cairo_image_surface_get_height(s), 32);
    EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
    destroyCairoSurface(s);
    // Null must be accepted: later tests pass on whatever the loader returned, refused or not.
    destroyCairoSurface(nullptr);
}

TEST(ImageSurfaces, RefusedAndBrokenFilesGiveNullAndKeepTheOutValues)
{
    // The length 24 is spelled out because the literal contains zero bytes; a string made from the
    // bare literal would end at the first of them.
    const std::string cut = writeText("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10", 24) + std::string(76, 'x'));
    const std::string huge = writeText("huge.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='10'/>");
    const std::string giant = writeText("giant.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x50\0\0\0\x50\0", 24));
    for (const std::string& path : {cut, giant, tessiv::test::testDir() + "/none.png"}) {
        // Values no loader would set here by chance: if 3 and 4 are still there after the call, a
        // refusal has left the caller's variables alone.
        double w = 3, h = 4;
        EXPECT_EQ(createSurfaceFromPNG(path, w, h), nullptr) << path;
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 4);
    }
    double w = 3, h = 4;
    EXPECT_EQ(createSurfaceFromSVG(huge, w, h, 1.0), nullptr);
    // The text ends inside its first tag, so it is refused by the parser, whereas the file before
    // it is well-formed and refused for its width.
    EXPECT_EQ(createSurfaceFromSVG(writeText("bad.svg", "<svg"), w, h, 1.0), nullptr);
    EXPECT_EQ(w, 3);
}

// PNG files of each kind decode to the pixels cairo's own reader gives them.
TEST(ImageSurfaces, PngPixelsAreCairosOwn)
{
    // Every alpha and colour level once, over 64 x 64 pixels.
    cairo_surface_t* source = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    // Cairo keeps an ARGB32 pixel as one 32-bit number in the machine's own byte order, with alpha
    // in the top byte, so whole numbers are written here and not single bytes.
    auto* pixels = reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(source));
    for (int i = 0; i < 64 * 64; ++i) {
        // 7 is odd, so c passes through all 256 levels while i runs through 256 pixels, in another
        // order than alpha. Pixel 100 has alpha 100 and c = 700 & 255 = 188.
        const std::uint32_t a = std::uint32_t(i) & 0xFF, c = (std::uint32_t(i) * 7) & 0xFF;
        // Colours are stored multiplied by alpha, so none may exceed it; min keeps that rule.
        // Pixel 100 gets r = min(100, 188) = 100, g = min(100, 94) = 94 and b = min(100, 67) = 67.
        const std::uint32_t r = std::min(a, c), g = std::min(a, c / 2), b = std::min(a, 255 - c);
        pixels[i] = a << 24 | r << 16 | g << 8 | b;
    }
    // Cairo has to be told of pixels written behind its back before it uses the surface again.
    cairo_surface_mark_dirty(source);
    const std::string rgba = tessiv::test::testDir() + "/rgba.png";
    cairo_surface_write_to_png(source, rgba.c_str());
    cairo_surface_destroy(source);
    std::vector<std::string> paths = {rgba, writePng("clear.png", 5, 3)};
    // Gray, palette, 16-bit and interlaced files, as ImageMagick writes them.
    const std::string dir = tessiv::test::testDir() + "/";
    const std::string convert = "convert " + rgba + " ";
    // A conversion that fails adds no path, so the comparison below never opens a file that was
    // not written; the count after the loop reports the gap.
    for (const auto& [options, name] : {std::pair{"-colorspace Gray", "gray.png"}, {"-type Palette", "palette.png"},
                                        {"-depth 16", "deep.png"}, {"-interlace PNG", "interlaced.png"},
                                        {"-alpha off -type Grayscale -depth 1", "bits.png"}})
        if (std::system((convert + options + " " + dir + name + " 2>/dev/null").c_str()) == 0)
            paths.push_back(dir + name);
    // Two files made by cairo and five converted ones. EXPECT lets the files that do exist be
    // compared even when some are absent.
    EXPECT_GE(paths.size(), 7u) << "ImageMagick's convert wrote them all";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        double w = 0, h = 0;
        std::string reason;
        cairo_surface_t* ours = createSurfaceFromPNG(path, w, h, &reason);
        cairo_surface_t* theirs = cairo_image_surface_create_from_png(path.c_str());
        // ASSERT from here on for what the row comparison relies on: two valid surfaces of the
        // same size and stride. Going on without them would read outside one of the buffers.
        ASSERT_NE(ours, nullptr) << reason;
        ASSERT_EQ(cairo_surface_status(theirs), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(cairo_image_surface_get_format(ours), cairo_image_surface_get_format(theirs));
        const int width = cairo_image_surface_get_width(theirs), height = cairo_image_surface_get_height(theirs);
        ASSERT_EQ(w, width);
        ASSERT_EQ(h, height);
        const int stride = cairo_image_surface_get_stride(theirs);
        ASSERT_EQ(cairo_image_surface_get_stride(ours), stride);
        // Pending drawing must reach the pixel memory before it is read directly.
        cairo_surface_flush(ours);
        cairo_surface_flush(theirs);
        int differing = 0;
        // Rows are compared one at a time and only over their pixels, because the bytes between
        // the end of a row and the stride carry no image. A row counts once, however many of its
        // pixels differ.
        for (int y = 0; y < height; ++y)
            differing += std::memcmp(cairo_image_surface_get_data(ours) + y * stride,
                                     cairo_image_surface_get_data(theirs) + y * stride, std::size_t(width) * 4) != 0;
        EXPECT_EQ(differing, 0) << "rows";
        destroyCairoSurface(ours);
        cairo_surface_destroy(theirs);
    }
}

// A damaged PNG is named by what is wrong with it, not as a want of memory.
TEST(ImageSurfaces, DamagedPngsNameTheirCause)
{
    const std::string whole = tessiv::test::readWholeFile(writePng("whole.png", 64, 64));
    // A PNG chunk is a four-byte length, a four-byte type, the data and a four-byte checksum. With
    // idat at the type, the length lies in the four bytes before it, the data begins at idat + 4
    // and the checksum at idat + 4 + length.
    const std::size_t idat = whole.find("IDAT");
    ASSERT_NE(idat, std::string::npos);
    // The length is stored with its highest byte first: bytes 0, 0, 1, 44 make 256 + 44 = 300. The
    // casts to uint8_t keep a char above 127 from becoming negative.
    const std::uint32_t length = std::uint32_t(std::uint8_t(whole[idat - 4])) << 24 |
                                 std::uint32_t(std::uint8_t(whole[idat - 3])) << 16 |
                                 std::uint32_t(std::uint8_t(whole[idat - 2])) << 8 | std::uint8_t(whole[idat - 1]);
    // A checksum that does not match its chunk.
    std::string crc = whole;
    // XOR with a value other than zero changes the byte whatever it was, so the checksum is sure
    // to be wrong.
    crc[idat + 4 + length] = char(crc[idat + 4 + length] ^ 0x55);
    // Compressed data damaged under a checksum made good.
    std::string data = whole;
    // The compressed data opens with a two-byte zlib header at idat + 4; this is the first byte
    // after it, so the header stays whole and the damage lies in the stream.
    data[idat + 6] = char(data[idat + 6] ^ 0x55);
    // CRC-32 as PNG uses it: start with all bits set, feed the bytes lowest bit first and invert
    // the result. Without a matching sum the file would be refused for its checksum, as crc.png
    // is, and the damaged stream would go untested.
    std::uint32_t sum = 0xFFFFFFFFu;
    // The checksum covers the chunk's type and data but not its length, hence the start at idat
    // and the 4 added to the end.
    for (std::size_t i = idat; i < idat + 4 + length; ++i) {
        sum ^= std::uint8_t(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            sum = sum & 1 ? (sum >> 1) ^ 0xEDB88320u : sum >> 1;
    }
    sum ^= 0xFFFFFFFFu;
    // Written back highest byte first: i = 0 takes the top byte with a shift of 24, i = 3 the
    // lowest with a shift of 0.
    for (int i = 0; i < 4; ++i)
        data[idat + 4 + length + std::size_t(i)] = char(sum >> (24 - 8 * i));
    const struct {
        const char* name;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"crc.png", crc, "damaged PNG: IDAT: CRC error"},
        {"data.png", data, "damaged PNG: IDAT: "},
        {"cut.png", whole.substr(0, whole.size() / 2), "damaged PNG: the file ends early"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double w = 3, h = 4;
        std::string reason;
        EXPECT_EQ(createSurfaceFromPNG(writeText(c.name, c.bytes), w, h, &reason), nullptr);
        // rfind from position 0 tests only the beginning. The words after "IDAT: " are left open
        // for data.png, where the table gives no more than the prefix.
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_EQ(reason.find("memory"), std::string::npos) << reason;
        EXPECT_EQ(w, 3);
    }
}

// 16 Mpx in all: an image of that many pixels and one of a row less are made, one of
// a column more is refused with the bound in the words, PNG or SVG.
TEST(ImageSurfaces, PixelBoundIsExact)
{
    // Builds the start of a PNG and stops before the header's checksum, with no image data at all.
    // The size must therefore be judged from the header alone; reading further would give a
    // different reason. Numbers go highest byte first: 4097 becomes 0, 0, 16, 1.
    auto pngHeader = [](std::uint32_t width, std::uint32_t height) {
        std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (std::uint32_t v : {width, height})
            for (int i = 3; i >= 0; --i)
                bytes += char(v >> (8 * i));
        return bytes + std::string("\x08\x06\0\0\0", 5);
    };
    // 4096 times 4096 is 16777216, the bound itself; one more column makes 16781312. Both sides
    // are far below 16384, so it is the total that refuses.
    const std::string over = "too large: 4097x4096 pixels, the bound is 16384 on a side and 16777216 in all";
    double w = 0, h = 0;
    std::string reason;
    EXPECT_EQ(createSurfaceFromPNG(writeText("over.png", pngHeader(4097, 4096)), w, h, &reason), nullptr);
    EXPECT_EQ(reason, over);
    for (const auto& [width, height, made] : {std::tuple{4096, 4095, true}, {4096, 4096, true}, {4097, 4096, false}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::string svg = writeText("edge.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='" +
                                                          std::to_string(width) + "' height='" +
                                                          std::to_string(height) + "'/>");
        cairo_surface_t* surface = createSurfaceFromSVG(svg, w, h, 1.0, &reason);
        EXPECT_EQ(surface != nullptr, made) << reason;
        if (!made) {
            EXPECT_EQ(reason, over);
        }
        destroyCairoSurface(surface);
    }
    // A 4x zoom of a quarter of it is the same image.
    const std::string quarter = writeText("quarter.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='1025' height='1024'/>");
    // The bound applies after scaling. Unscaled, the image has 1049600 pixels and would pass; at
    // 4.0 it is 4100x4096, or 16793600 pixels.
    EXPECT_EQ(createSurfaceFromSVG(quarter, w, h, 4.0, &reason), nullptr);
    EXPECT_EQ(reason, "too large: 4100x4096 pixels, the bound is 16384 on a side and 16777216 in all");
}

// Filters and masks draw through layers of the whole image: a few hundred bytes of
// blur over a 16 Mpx image would cost half a gigabyte. Past the drawing bound the
// image is refused with the cost in the words, before anything is drawn.
TEST(ImageSurfaces, SvgDrawingCostIsBounded)
{
    // A square image with one rectangle over all of it; defs goes before the rectangle and style
    // is put among its attributes, so a filter or mask acts on the whole area.
    const auto svg = [](int side, const std::string& defs, const std::string& style) {
        const std::string n = std::to_string(side);
        return "<svg xmlns='http://www.w3.org/2000/svg' width='" + n + "' height='" + n + "'>" + defs +
               "<rect width='" + n + "' height='" + n + "' fill='red' " + style + "/></svg>";
    };
    const std::string blur = "<filter id='f'><feGaussianBlur stdDeviation='50'/></filter>";
    // Forty offsets, each with a named result that the merge at the end reads, so none of them can
    // be dropped. At four bytes a pixel one layer of 1024x1024 takes 4 MiB and one of 256x256 a
    // sixteenth of that, which is why the same filter passes at the smaller side.
    std::string merged = "<filter id='m'>", nodes;
    for (int i = 0; i < 40; ++i) {
        merged += "<feOffset dx='" + std::to_string(i) + "' result='r" + std::to_string(i) + "'/>";
        nodes += "<feMergeNode in='r" + std::to_string(i) + "'/>";
    }
    merged += "<feMerge>" + nodes + "</feMerge></filter>";
    const std::string entities = "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY b \"<feOffset dx='1'/>\">"
                                 "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\">]>";
    // Besides size, the table varies the spelling: a filter may be an element, a function in a
    // style attribute in any letter case, or an element under a namespace prefix, and each must be
    // counted.
    const struct {
        std::string text;
        bool drawn;
    } cases[] = {
        {svg(4096, blur, "filter='url(#f)'"), false}, // 284 bytes that cost 494 MB drawn
        {svg(256, blur, "filter='url(#f)'"), true},
        {svg(4096, "", ""), true}, // as large as images go, without layers
        {svg(4096, "", "style='FILTER: Blur(30px)'"), false},
        {svg(1024, "<mask id='k'><rect width='9' height='9' fill='white'/></mask>", "mask='url(#k)'"), true},
        {svg(1024, merged, "filter='url(#m)'"), false},
        {svg(256, merged, "filter='url(#m)'"), true},
        {svg(1024, "<s:filter xmlns:s='http://www.w3.org/2000/svg' id='p'><s:feGaussianBlur stdDeviation='3'/>"
                   "</s:filter>", "filter='url(#p)'"), true},
        {svg(2900, "<s:filter xmlns:s='http://www.w3.org/2000/svg' id='p'><s:feGaussianBlur stdDeviation='3'/>"
                   "</s:filter>", "filter='url(#p)'"), false},
    };
    for (const auto& c : cases) {
        // Cut short because the merged filter alone runs to thousands of characters.
        SCOPED_TRACE(c.text.substr(0, 160));
        double w = 3, h = 4;
        std::string reason;
        cairo_surface_t* surface = createSurfaceFromSVG(writeText("cost.svg", c.text), w, h, 1.0, &reason);
        EXPECT_EQ(surface != nullptr, c.drawn) << reason;
        if (!c.drawn) {
            EXPECT_EQ(reason.rfind("too costly to draw: ", 0), 0u) << reason;
            EXPECT_NE(reason.find("the bound is 256 MiB"), std::string::npos) << reason;
            EXPECT_EQ(w, 3);
        }
        destroyCairoSurface(surface);
    }
    // An entity may stand for any number of steps: each reference counts them all once
    // more (counted only: librsvg leaks a declared entity's text).
    const std::string filtered = svg(1024, "<filter id='e'>&c;&c;&c;&c;</filter>", "filter='url(#e)'");
    // The text holds one offset, in the declaration of b, and twelve references: eight to b inside
    // c and four to c in the filter. Each reference adds the one step again, so 1 + 12 = 13.
    EXPECT_EQ(svgLayerSteps(entities + filtered), 13u);
    // Without a declaration, references add nothing, nor do the character references at the end:
    // the single offset stays 1.
    EXPECT_EQ(svgLayerSteps("<feOffset/>" + filtered + "&amp;&#38;"), 1u);
    // One blur element and two functions in the style attribute make 3.
    EXPECT_EQ(svgLayerSteps(svg(8, blur, "style='filter: blur(2px) drop-shadow(1px 1px 1px)'")), 3u);

    // Without a reason asked for, the refusal is a line of the log.
    tessiv::test::LogCapture log;
    double w = 0, h = 0;
    const std::string path = writeText("blur.svg", svg(4096, blur, "filter='url(#f)'"));
    EXPECT_EQ(createSurfaceFromSVG(path, w, h, 1.0), nullptr);
    EXPECT_EQ(log.count("image " + path + " refused: too costly to draw: 4096x4096 pixels through 1 filter steps"), 1)
        << log.text();
    // The bound is on what is drawn: the same image at a quarter of the scale is drawn.
    cairo_surface_t* small = createSurfaceFromSVG(path, w, h, 0.25);
    // At 0.25 the image is 1024x1024, a sixteenth of the pixels refused above.
    EXPECT_NE(small, nullptr);
    destroyCairoSurface(small);
}

// Time is not all memory: librsvg draws each use of a filtered element, each pattern
// fill and each group of its own anew. Past the time bound an image is refused with
// the layers and their cost in the words; the same drawings a few times over are drawn.
TEST(ImageSurfaces, SvgDrawingTimeIsBounded)
{
    // The xlink namespace is declared because the cases refer to elements both as xlink:href and
    // as plain href.
    const auto svg = [](int side, const std::string& body) {
        const std::string n = std::to_string(side);
        return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" + n +
               "' height='" + n + "'>" + body + "</svg>";
    };
    const auto times = [](int n, const std::string& text) {
        std::string all;
        for (int i = 0; i < n; ++i)
            all += text;
        return all;
    };
    // The blurred rectangle sits inside defs and is not drawn there; it costs something only where
    // a use refers to it.
    const std::string blurred = "<defs><filter id='f'><feGaussianBlur stdDeviation='5'/></filter>"
                                "<rect id='r' width='560' height='560' fill='red' filter='url(#f)'/></defs>";
    const std::string pattern = "<defs><pattern id='p' width='0.01' height='0.01'><circle cx='2' cy='2' r='1.5' "
                                "fill='blue'/></pattern></defs>";
    const std::string fill = "<rect width='560' height='560' fill='url(#p)'/>";
    // Opens n groups around one rectangle and closes them again, so the groups lie inside each
    // other and not side by side.
    const auto nested = [&](int n, const std::string& group) {
        return times(n, group) + "<rect width='2000' height='2000' fill='red'/>" + times(n, "</g>");
    };
    // Uses of uses: thirty in the text draw the blur a thousand times.
    const std::string tenfold = blurred + "<defs><g id='a'>" + times(10, "<use xlink:href='#r'/>") + "</g><g id='b'>" +
                                times(10, "<use href='#a'/>") + "</g></defs>" + times(10, "<use xlink:href='#b'/>");
    // One use of the blurred rectangle counts 9 layers, one pattern fill 32 and one blended or
    // half-transparent group 1. Layers times pixels must stay within 64 million: 560x560 is 313600
    // pixels, so 90 layers make 28 million and are drawn, while 9000 make 2822 million. At
    // 2000x2000, 3 groups make 12 million and 30 make 120 million.
    const struct {
        std::string text;
        std::uint64_t layers;
        bool drawn;
    } cases[] = {
        {svg(560, blurred + times(1000, "<use xlink:href='#r'/>")), 9000, false}, // 22 kB, over a minute
        {svg(560, blurred + times(10, "<use xlink:href='#r'/>")), 90, true},
        {svg(560, tenfold), 9000, false},
        {svg(560, pattern + times(200, fill)), 6400, false}, // 46 s
        {svg(560, pattern + fill), 32, true},
        {svg(2000, nested(30, "<g style='mix-blend-mode: multiply'>")), 30, false}, // 3 s
        {svg(2000, nested(3, "<g style='mix-blend-mode: multiply'>")), 3, true},
        {svg(2000, nested(30, "<g opacity='0.5'>")), 30, false},
        {svg(2000, nested(30, "<g opacity='1'>")), 0, true},
        // A style sheet's properties count for every element its rules may match.
        {svg(2000, "<style>/* b */ g.b { mix-blend-mode: multiply } rect { fill: red }</style>" +
                       nested(30, "<g class='a b'>")), 30, false},
        {svg(2000, "<style><![CDATA[ svg > g:first-child, #x { opacity: .5 } ]]></style>" +
                       nested(30, "<g>")), 30, false},
        {svg(2000, "<style>.c { mix-blend-mode: multiply }</style>" + nested(30, "<g class='cc'>")), 0, true},
        // A use of itself draws nothing: librsvg refuses the cycle.
        {svg(560, "<g id='c'><use href='#c'/></g>"), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 200));
        // The count errs on the high side with style sheets: "svg > g:first-child" fits only the
        // outermost group, yet all 30 count. Class names are compared whole, though: "a b"
        // contains b, while "cc" is not c and counts 0.
        EXPECT_EQ(svgDrawnLayers(c.text), c.layers);
        double w = 3, h = 4;
        std::string reason;
        cairo_surface_t* surface = createSurfaceFromSVG(writeText("time.svg", c.text), w, h, 1.0, &reason);
        EXPECT_EQ(surface != nullptr, c.drawn) << reason;
        if (!c.drawn) {
            // The table keeps no size of its own, so the one expected in the message is found from
            // the text.
            const std::string side = c.text.find("width='2000'") != std::string::npos ? "2000x2000" : "560x560";
            EXPECT_EQ(reason.rfind("too slow to draw: " + side + " pixels through " + std::to_string(c.layers) +
                                       " layers (filter steps, pattern fills and groups, as often as uses draw them)",
                                   0),
                      0u)
                << reason;
            EXPECT_NE(reason.find("million layer pixels, the bound is 64 million"), std::string::npos) << reason;
        }
        destroyCairoSurface(surface);
    }
    // Without a reason asked for, the refusal is a line naming the file and the cost.
    tessiv::test::LogCapture log;
    double w = 0, h = 0;
    // The first case again, this time with no string for the reason, so that the refusal goes to
    // the log.
    const std::string path = writeText("uses.svg", cases[0].text);
    EXPECT_EQ(createSurfaceFromSVG(path, w, h, 1.0), nullptr);
    EXPECT_EQ(log.count("image " + path + " refused: too slow to draw: 560x560 pixels through 9000 layers"), 1)
        << log.text();
}

// The SVG library ends its process on some files and spends minutes on others that
// no count of the text foresees. Each is drawn in a process of its own and refused
// with its cause at that process's bound; the editor's process goes on, and asking
// again gives the same answer (the refusal is kept).
TEST(ImageSurfaces, SvgLibraryFailuresAndStallsAreRefused)
{
    ::setenv("TESSIV_TEST_SVG_DRAW_SECONDS", "1", 1);
    const auto svg = [](int side, const std::string& body) {
        const std::string n = std::to_string(side);
        return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' width='" + n +
               "' height='" + n + "'>" + body + "</svg>";
    };
    const auto times = [](int n, const std::string& text) {
        std::string all;
        // Some texts below are repeated up to 100000 times; reserving avoids copying the growing
        // string again and again.
        all.reserve(text.size() * std::size_t(n));
        for (int i = 0; i < n; ++i)
            all += text;
        return all;
    };
    // The kernel has 10000 ones, the 100 by 100 values that an order of 100 asks for.
    std::string kernel, points, rules;
    for (int i = 0; i < 10000; ++i)
        kernel += i ? " 1" : "1";
    // 200000 points spread over a 500x500 area: i = 100 gives "100,200". A mid marker is drawn at
    // every point but the first and the last, and each marker here is a large circle.
    for (int i = 0; i < 200000; ++i)
        points += std::to_string(i % 500) + "," + std::to_string(i * 7 % 500) + " ";
    // Each of the 20000 rules asks for twenty g ancestors and a class of its own. Against the 2000
    // rectangles of the case below that makes 40 million pairs of rule and element, though only
    // rect.c1 fits one.
    for (int i = 0; i < 20000; ++i)
        rules += times(20, "g ") + "rect.c" + std::to_string(i) + " { fill: red }\n";
    // This document goes into a data URI, where its 400 blurs are hidden from any count made on
    // the outer text; only the time spent drawing gives them away.
    std::string inner = svg(500, "<filter id='f'><feGaussianBlur stdDeviation='30'/></filter>" +
                                     times(400, "<rect width='500' height='500' filter='url(#f)'/>"));
    // Base64 of the inner document, for a data URI.
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    // Three bytes make 24 bits and so four digits of six bits. Where the input ends early, the
    // missing digits become '=': a lone "A" encodes as "QQ==".
    for (std::size_t i = 0; i < inner.size(); i += 3) {
        // Through uint8_t first, so that a byte above 127 does not fill the upper bits when
        // widened.
        std::uint32_t v = std::uint32_t(std::uint8_t(inner[i])) << 16;
        if (i + 1 < inner.size())
            v |= std::uint32_t(std::uint8_t(inner[i + 1])) << 8;
        if (i + 2 < inner.size())
            v |= std::uint8_t(inner[i + 2]);
        encoded += kDigits[v >> 18];
        encoded += kDigits[(v >> 12) & 63];
        encoded += i + 1 < inner.size() ? kDigits[(v >> 6) & 63] : '=';
        encoded += i + 2 < inner.size() ? kDigits[v & 63] : '=';
    }
    // The 1 s in the words is the limit put into the environment at the top of this test; the two
    // must change together.
    const std::string slow = "too slow to draw: it took more than 1 s, the bound";
    const struct {
        const char* what;
        std::string text;
        std::string reason;
    } cases[] = {
        {"a convolution of order 100 (a panic of the library)",
         svg(200, "<filter id='f'><feConvolveMatrix order='100' kernelMatrix='" + kernel +
                      "'/></filter><rect width='200' height='200' fill='red' filter='url(#f)'/>"),
         "cannot be drawn: the SVG library failed on it (signal 6): Data storage buffer dimension mismatch."},
        {"markers", svg(500, "<marker id='m' markerWidth='400' markerHeight='400'><circle cx='200' cy='200' r='200'/>"
                             "</marker><polyline points='" + points + "' marker-mid='url(#m)' stroke='black'/>"),
         slow},
        {"an SVG as a data URI",
         svg(500, "<image width='500' height='500' href='data:image/svg+xml;base64," + encoded + "'/>"), slow},
        {"noise of 1000 octaves",
         svg(1000, "<filter id='t'><feTurbulence baseFrequency='0.05' numOctaves='1000'/></filter>"
                   "<rect width='1000' height='1000' filter='url(#t)'/>"),
         slow},
        {"style-sheet descendant rules",
         svg(500, "<style>" + rules + "</style>" + times(20, "<g>") +
                      times(2000, "<rect class='c1' width='1' height='1'/>") + times(20, "</g>")),
         slow},
        {"100,000 glyphs", svg(1000, "<text x='0' y='20' font-size='20'>" + times(100000, "W") + "</text>"), slow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same file, so a refusal remembered by its path alone would
        // answer the next case with the wrong reason.
        const std::string path = writeText("stall.svg", c.text);
        for (int attempt = 0; attempt < 2; ++attempt) {
            double w = 3, h = 4;
            std::string reason;
            EXPECT_EQ(createSurfaceFromSVG(path, w, h, 1.0, &reason), nullptr);
            // The whole text is compared, not just its start, so the second attempt must repeat
            // the first word for word.
            EXPECT_EQ(reason, c.reason) << "attempt " << attempt;
            EXPECT_EQ(w, 3);
        }
    }
    // Without a reason asked for, the refusal is a line naming the file.
    tessiv::test::LogCapture log;
    double w = 0, h = 0;
    const std::string path = writeText("panic.svg", cases[0].text);
    EXPECT_EQ(createSurfaceFromSVG(path, w, h, 1.0), nullptr);
    EXPECT_EQ(log.count("image " + path + " refused: cannot be drawn: the SVG library failed on it"), 1) << log.text();
    // A changed file is drawn anew; in a batch, whose drawing program one failure ends,
    // the next file is drawn by a new one, and the pixels are those of a drawing alone.
    const std::string red = svg(20, "<rect width='20' height='20' fill='red'/>");
    // Written over the file that was refused last, under the same name: it must now be drawn.
    const std::string changed = writeText("stall.svg", red);
    cairo_surface_t* alone = createSurfaceFromSVG(changed, w, h, 1.0);
    ASSERT_NE(alone, nullptr);
    {
        // Needs a name: a temporary would be destroyed at the semicolon, and the batch has to last
        // until the end of this block.
        const SvgDrawBatch batch;
        // The added spaces make each text new, so that no answer kept from earlier applies.
        // Drawable files alternate with a library failure and a stall, which shows that drawing
        // resumes after either.
        for (const std::string& text : {red + " ", cases[0].text + " ", red + "  ", cases[3].text + " ", red + "   "}) {
            std::string reason;
            cairo_surface_t* drawn = createSurfaceFromSVG(writeText("batch.svg", text), w, h, 1.0, &reason);
            // The texts that start with the red image are the ones expected to be drawn.
            EXPECT_EQ(drawn != nullptr, text.rfind(red, 0) == 0) << reason;
            if (drawn) {
                // All 20 rows including their padding are compared with the drawing made outside
                // the batch.
                EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(drawn), cairo_image_surface_get_data(alone),
                                      std::size_t(cairo_image_surface_get_stride(alone)) * 20),
                          0);
            } else {
                // Only two texts of the list are refused: the convolution for its failure, the
                // noise for its time.
                EXPECT_EQ(reason, text == cases[0].text + " " ? cases[0].reason : slow);
            }
            destroyCairoSurface(drawn);
        }
    }
    destroyCairoSurface(alone);
    ::unsetenv("TESSIV_TEST_SVG_DRAW_SECONDS");
}

// What the product ships draws at every zoom the editor offers.
TEST(ImageSurfaces, EveryProductSvgIsDrawn)
{
    namespace fs = std::filesystem;
    int drawn = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(TESSIV_SOURCE_DIR "/products")) {
        // Matches the lower-case ending only, the same one the bitmap loader accepts.
        if (!entry.is_regular_file() || entry.path().extension() != ".svg")
            continue;
        for (double scale : {1.0, 2.0, 4.0}) {
            double w = 0, h = 0;
            std::string reason;
            cairo_surface_t* surface = createSurfaceFromSVG(entry.path().string(), w, h, scale, &reason);
            EXPECT_NE(surface, nullptr) << entry.path() << " at " << scale << ": " << reason;
            destroyCairoSurface(surface);
        }
        // Counts files and not drawings, whether or not each scale succeeded. It is there for the
        // check below: without it a folder holding no SVG at all would pass.
        ++drawn;
    }
    EXPECT_GT(drawn, 0);
}

TEST(Bitmaps, ScaledVariantsLiveWhileTheyHaveUsers)
{
    CBitmap bitmap(kFolderIcon);
    // Scale 1.0 makes no variant, as the bitmap's own surface already has that size.
    bitmap.acquireScaledVariant(1.0);
    EXPECT_EQ(bitmap.getScaledVariant(1.0), nullptr);
    // Two users of one scale share one surface. The first release must leave the same pointer in
    // place and only the second may remove it.
    bitmap.acquireScaledVariant(2.0);
    bitmap.acquireScaledVariant(2.0);
    _cairo_surface* variant = bitmap.getScaledVariant(2.0);
    ASSERT_NE(variant, nullptr);
    EXPECT_EQ(cairo_image_surface_get_width(variant), 32);
    bitmap.releaseScaledVariant(2.0);
    EXPECT_EQ(bitmap.getScaledVariant(2.0), variant);
    bitmap.releaseScaledVariant(2.0);
    EXPECT_EQ(bitmap.getScaledVariant(2.0), nullptr);
    bitmap.releaseScaledVariant(2.0); // no users left: nothing happens

    CBitmap png(writePng("p.png", 4, 4));
    png.acquireScaledVariant(2.0);
    // An SVG is rendered anew for a scale; a PNG has no variant even with a user registered.
    EXPECT_EQ(png.getScaledVariant(2.0), nullptr);
}

TEST(Bitmaps, SetScaleOnPngOnlyStoresTheValue)
{
    CBitmap png(writePng("p.png", 4, 4));
    _cairo_surface* surface = png.getSurface();
    png.setScale(2.0);
    EXPECT_EQ(png.getScale(), 2.0);
    // The same pointer as before: the PNG was neither loaded nor scaled again.
    EXPECT_EQ(png.getSurface(), surface);
    EXPECT_EQ(png.getWidth(), 4);

    CBitmap svg(kFolderIcon);
    svg.setScale(2.0);
    EXPECT_EQ(svg.getWidth(), 16); // rendered again at scale 1
    EXPECT_NE(svg.getSurface(), nullptr);
}

// Writes its own id and the bitmap's tag into a list shared by all recorders, which makes the
// order between listeners visible. The list is held by reference and must outlive them.
struct Recorder : BitmapListener {
    Recorder(int id, std::vector<std::pair<int, int>>& calls) : id(id), calls(calls) {}
    void bitmapReleased(std::int32_t tag) override { calls.emplace_back(id, tag); }
    int id;
    std::vector<std::pair<int, int>>& calls;
};

// The ids returned are those of registration, not of the recorders: the recorder named gone has
// number 3 but gets id 2, and second gets id 3. Removing id 2 therefore takes out gone, and a
// second removal finds nothing.
TEST(Bitmaps, EveryDropReachesEveryListenerInIdOrder)
{
    std::vector<std::pair<int, int>> calls;
    Recorder first(1, calls), second(2, calls), gone(3, calls);
    // Made with new because its references decide how long it lives; it is not touched after the
    // last drop.
    auto* bitmap = new CBitmap();
    bitmap->setTag(42);
    EXPECT_EQ(bitmap->addReleaseListener(&first), 1);
    EXPECT_EQ(bitmap->addReleaseListener(&gone), 2);
    EXPECT_EQ(bitmap->addReleaseListener(&second), 3);
    EXPECT_TRUE(bitmap->removeReleaseListener(2));
    EXPECT_FALSE(bitmap->removeReleaseListener(2));
    // The count goes from 1 to 3, then to 2 silently, to 1 and to 0. The two drops that are not
    // silent each reach both remaining listeners, which gives the four entries expected at the
    // end.
    bitmap->addReference();
    bitmap->addReference();
    bitmap->dropReferenceSilently();
    EXPECT_TRUE(calls.empty());
    bitmap->dropReference();
    bitmap->dropReference(); // the last one
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 42}, {2, 42}, {1, 42}, {2, 42}}));
}

TEST(Bitmaps, PngStretchesAndSvgDrawsAtItsSize)
{
    // A 40x40 PNG of four colour quarters, drawn into 20x20: each quarter one colour.
    const std::string path = tessiv::test::testDir() + "/q.png";
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 40);
    cairo_t* cr = cairo_create(s);
    // Each row is x, y, red, green, blue: red at the top left, green at the top right, blue at the
    // bottom left and black at the bottom right.
    const double quarters[4][5] = {{0, 0, 1, 0, 0}, {20, 0, 0, 1, 0}, {0, 20, 0, 0, 1}, {20, 20, 0, 0, 0}};
    for (const auto& q : quarters) {
        cairo_set_source_rgb(cr, q[2], q[3], q[4]);
        cairo_rectangle(cr, q[0], q[1], 20, 20);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);

    guitest::Canvas canvas(60, 60);
    CBitmap bitmap(path);
    bitmap.draw(&canvas.context(), CRect(0, 0, 20, 20), CPoint(0, 0));
    // Halved in size, each quarter covers 10x10 pixels. The points tested lie well away from the
    // seams at 10, where scaling may mix neighbouring colours.
    EXPECT_EQ(canvas.pixel(4, 4), (CColor{255, 0, 0, 255}));
    EXPECT_EQ(canvas.pixel(15, 4), (CColor{0, 255, 0, 255}));
    EXPECT_EQ(canvas.pixel(4, 15), (CColor{0, 0, 255, 255}));
    EXPECT_EQ(canvas.pixel(15, 15), (CColor{0, 0, 0, 255}));
    // One pixel beyond the 20x20 target, which must still be the white of the canvas.
    EXPECT_TRUE(guitest::isWhite(canvas.pixel(21, 21)));

    // The icon keeps its 16x16 in a larger rectangle.
    CBitmap icon(kFolderIcon);
    icon.draw(&canvas.context(), CRect(30, 30, 60, 60), CPoint(0, 0));
    bool inkOutside = false, inkInside = false;
    // The icon starts at 30 and is 16 wide and high, so its pixels end before 46. Anything not
    // white from there on, in either direction, would mean it had been stretched.
    for (int y = 30; y < 60; ++y)
        for (int x = 30; x < 60; ++x)
            if (!guitest::isWhite(canvas.pixel(x, y)))
                (x >= 46 || y >= 46 ? inkOutside : inkInside) = true;
    EXPECT_FALSE(inkOutside);
    // Without this check an icon that drew nothing would pass the one above.
    EXPECT_TRUE(inkInside);
}

} // namespace
