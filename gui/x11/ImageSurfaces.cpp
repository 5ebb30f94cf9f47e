#include "ImageSurfaces.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cairo.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csetjmp>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <chrono>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

template <typename... Args>
std::string concat(const Args&... args)
{
    std::ostringstream out;
    (out << ... << args);
    return out.str();
}

// False with the words in reason, or logged when the caller did not ask for them.
bool refuse(const std::string& path, std::string* reason, std::string words)
{
    if (reason)
        *reason = std::move(words);
    else
        logError("image ", path, " refused: ", words);
    return false;
}

bool sizeAllowed(const std::string& path, double width, double height, std::string* reason)
{
    if (std::isfinite(width) && std::isfinite(height) && width >= 0 && height >= 0 && width <= kMaxImageSide
        && height <= kMaxImageSide && width * height <= kMaxImagePixels)
        return true;
    if (!reason)
        return refuse(path, reason, concat(width, "x", height, " pixels is too large"));
    return refuse(path, reason,
                  concat("too large: ", width, "x", height, " pixels, the bound is ", std::uint64_t(kMaxImageSide),
                         " on a side and ", std::uint64_t(kMaxImagePixels), " in all"));
}

bool bytesAllowed(const std::string& path, std::uint64_t size, std::string* reason)
{
    if (size <= kMaxImageFileBytes)
        return true;
    return refuse(path, reason, concat("too large: ", size, " bytes, the bound is ", kMaxImageFileBytes));
}

std::uint64_t fileSize(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && st.st_size > 0 ? std::uint64_t(st.st_size) : 0;
}

// A FIFO or device would block the user-interface thread: only regular files are
// opened. A missing image is the caller's to report.
int openImageFile(const std::string& path)
{
    if (!fileExists(path) && isRegularFileOrAbsent(path, "image"))
        return -1;
    return openRegularFile(path, "image");
}

bool readAll(int fd, unsigned char* data, std::size_t length)
{
    while (length > 0) {
        ssize_t n = read(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// libpng's error handler jumps back to the setjmp of the step that called it, so
// each step is a function of its own with nothing to unwind; `error` keeps the words.
struct PNGReading {
    int fd = -1;
    std::string error;
};

void pngError(png_structp png, png_const_charp message)
{
    static_cast<PNGReading*>(png_get_error_ptr(png))->error = message && *message ? message : "damaged data";
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep data, size_t length)
{
    if (!readAll(static_cast<PNGReading*>(png_get_io_ptr(png))->fd, data, length))
        png_error(png, "the file ends early");
}

// The header and the conversions to 8-bit RGB with alpha or filler, as 4 bytes a pixel.
bool readPNGInfo(png_structp png, png_infop info)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (type == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_strip_16(png);
    if (depth < 8)
        png_set_packing(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling(png);
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return true;
}

bool readPNGRows(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

// R, G, B, A bytes to cairo's native-endian pixels: premultiplied (rounded as cairo
// rounds) with alpha, opaque without.
void toCairoPixels(unsigned char* row, int width, bool alpha)
{
    auto* out = reinterpret_cast<std::uint32_t*>(row);
    for (int x = 0; x < width; ++x) {
        const unsigned char* p = row + 4 * std::size_t(x);
        std::uint32_t r = p[0], g = p[1], b = p[2];
        const std::uint32_t a = alpha ? p[3] : 255;
        if (a != 255) {
            auto multiply = [a](std::uint32_t c) {
                const std::uint32_t t = a * c + 0x80;
                return (t + (t >> 8)) >> 8;
            };
            r = multiply(r);
            g = multiply(g);
            b = multiply(b);
        }
        out[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

// The decoded image, or null with the words why in `error`.
cairo_surface_t* decodePNG(int fd, std::string& error)
{
    PNGReading reading;
    reading.fd = fd;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &reading, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(png ? &png : nullptr, nullptr, nullptr);
        error = "out of memory";
        return nullptr;
    }
    png_set_read_fn(png, &reading, pngRead);
    cairo_surface_t* surface = nullptr;
    if (readPNGInfo(png, info)) {
        const png_uint_32 width = png_get_image_width(png, info), height = png_get_image_height(png, info);
        const bool alpha = png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB_ALPHA;
        if (png_get_rowbytes(png, info) != std::size_t(width) * 4) {
            reading.error = "a pixel layout this reader does not convert";
        } else if (width > kMaxImageSide || height > kMaxImageSide || double(width) * height > kMaxImagePixels) {
            reading.error = concat("too large: ", width, "x", height, " pixels");
        } else {
            surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, int(width),
                                                 int(height));
            if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
                reading.error = cairo_status_to_string(cairo_surface_status(surface));
            } else {
                unsigned char* data = cairo_image_surface_get_data(surface);
                const int stride = cairo_image_surface_get_stride(surface);
                std::vector<png_bytep> rows(height);
                for (png_uint_32 y = 0; y < height; ++y)
                    rows[y] = data + std::ptrdiff_t(y) * stride;
                if (readPNGRows(png, rows.data())) {
                    for (png_uint_32 y = 0; y < height; ++y)
                        toCairoPixels(rows[y], int(width), alpha);
                    cairo_surface_mark_dirty(surface);
                    png_destroy_read_struct(&png, &info, nullptr);
                    return surface;
                }
            }
            cairo_surface_destroy(surface);
            surface = nullptr;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    error = reading.error;
    return nullptr;
}

std::uint32_t bigEndian32(const unsigned char* p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

_cairo_surface* createSurfaceFromPNG(const std::string& path, double& width, double& height, std::string* reason)
{
    if (reason)
        reason->clear();
    if (!fileExists(path))
        return nullptr;
    int fd = openImageFile(path);
    if (fd < 0)
        return nullptr;
    auto fail = [&](const char* words) -> _cairo_surface* {
        close(fd);
        if (reason && words)
            *reason = words;
        return nullptr;
    };
    if (!bytesAllowed(path, fileSize(fd), reason))
        return fail(nullptr);
    // Signature and IHDR: the size is known before anything is decoded.
    unsigned char header[24];
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (!readAll(fd, header, sizeof header))
        return fail("not an image: shorter than a PNG header");
    if (std::memcmp(header, kSignature, 8) != 0)
        return fail("not an image: no PNG signature");
    if (std::memcmp(header + 12, "IHDR", 4) != 0)
        return fail("not an image: no PNG header chunk");
    if (!sizeAllowed(path, bigEndian32(header + 16), bigEndian32(header + 20), reason))
        return fail(nullptr);
    if (lseek(fd, 0, SEEK_SET) != 0)
        return fail("cannot be read again from its start");
    // Decoded here rather than by cairo, which names almost every fault of a file
    // "out of memory".
    std::string error;
    cairo_surface_t* surface = decodePNG(fd, error);
    close(fd);
    if (!surface) {
        if (reason)
            *reason = "damaged PNG: " + error;
        return nullptr;
    }
    width = cairo_image_surface_get_width(surface);
    height = cairo_image_surface_get_height(surface);
    return surface;
}

namespace {

// Occurrences of an ASCII word, in any case (CSS names are not case-sensitive).
std::uint64_t countWord(const std::string& text, const char* word)
{
    const std::size_t n = std::strlen(word);
    std::uint64_t count = 0;
    for (std::size_t i = 0; i + n <= text.size(); ++i)
        if (strncasecmp(text.data() + i, word, n) == 0) {
            ++count;
            i += n - 1;
        }
    return count;
}

bool namedAt(const std::string& text, std::size_t at, const char* name)
{
    return text.compare(at, std::strlen(name), name) == 0;
}

} // namespace

std::uint64_t svgLayerSteps(const std::string& text)
{
    std::uint64_t steps = 0, references = 0;
    for (std::size_t i = 0; i + 4 < text.size(); ++i) {
        const char c = text[i];
        // An element's name, after "<" or a namespace prefix's ":".
        const bool name = c == '<' || c == ':';
        if (name && text[i + 1] == 'f' && text[i + 2] == 'e' && std::isupper(static_cast<unsigned char>(text[i + 3])))
            ++steps;
        else if (name && namedAt(text, i + 1, "mask"))
            ++steps;
        else if (c == '&' && text[i + 1] != '#' && !namedAt(text, i + 1, "amp;") && !namedAt(text, i + 1, "lt;")
                 && !namedAt(text, i + 1, "gt;") && !namedAt(text, i + 1, "quot;") && !namedAt(text, i + 1, "apos;"))
            ++references;
    }
    for (const char* function : {"blur(", "brightness(", "contrast(", "drop-shadow(", "grayscale(", "hue-rotate(",
                                 "invert(", "opacity(", "saturate(", "sepia("})
        steps += countWord(text, function);
    if (text.find("<!ENTITY") != std::string::npos)
        steps *= 1 + references;
    return steps;
}

namespace {

// Elements a parent does not draw: they are drawn, if at all, where they are named.
bool drawnOnlyWhereNamed(const std::string& name)
{
    for (const char* other : {"defs", "filter", "pattern", "mask", "clipPath", "marker", "symbol", "linearGradient",
                              "radialGradient", "style", "script", "title", "desc", "metadata"})
        if (name == other)
            return true;
    return false;
}

bool isFilterStep(const std::string& name)
{
    return name.size() > 2 && name[0] == 'f' && name[1] == 'e' && std::isupper(static_cast<unsigned char>(name[2]));
}

// One element of the text as the layer count needs it: names without their
// namespace prefix, a style attribute's properties over the plain attributes.
struct SvgNode {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<std::size_t> children;

    void add(std::string key, std::string value)
    {
        // Only what the count reads is kept: librsvg has read the text already, so an
        // element count within its bound, but the values may be long.
        for (const char* kept : {"id", "class", "href", "mask", "fill", "stroke", "filter", "clip-path", "opacity",
                                 "mix-blend-mode", "isolation"})
            if (key == kept) {
                attributes.emplace_back(std::move(key), std::move(value));
                return;
            }
    }

    const std::string* find(const char* key) const
    {
        for (auto it = attributes.rbegin(); it != attributes.rend(); ++it)
            if (it->first == key)
                return &it->second;
        return nullptr;
    }

    // Whether any value given for the key (attribute, style sheet or style) passes.
    template <typename Test>
    bool any(const char* key, Test test) const
    {
        for (const auto& [name, value] : attributes)
            if (name == key && test(value))
                return true;
        return false;
    }
};

std::string localName(const std::string& name)
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string::npos ? name : name.substr(colon + 1);
}

std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

void addStyle(SvgNode& node, const std::string& style)
{
    std::size_t at = 0;
    while (at < style.size()) {
        std::size_t end = style.find(';', at);
        if (end == std::string::npos)
            end = style.size();
        const std::string item = style.substr(at, end - at);
        const std::size_t colon = item.find(':');
        if (colon != std::string::npos) {
            std::string key = trimmed(item.substr(0, colon));
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            node.add(key, trimmed(item.substr(colon + 1)));
        }
        at = end + 1;
    }
}

// The elements of the text, the first a root holding the document's top elements.
// Markup that is no element (comments, declarations, processing instructions, text)
// is passed over; an element left open ends with the text.
std::vector<SvgNode> svgNodes(const std::string& text, std::string& sheets)
{
    std::vector<SvgNode> nodes(1);
    std::vector<std::size_t> open{0};
    std::size_t i = 0;
    const std::size_t n = text.size();
    auto skipTo = [&](const char* end) {
        const std::size_t found = text.find(end, i);
        i = found == std::string::npos ? n : found + std::strlen(end);
    };
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            skipTo("-->");
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            skipTo("]]>");
        } else if (text.compare(i, 2, "<?") == 0) {
            skipTo("?>");
        } else if (text.compare(i, 2, "<!") == 0) {
            const std::size_t bracket = text.find('[', i), close = text.find('>', i);
            skipTo(bracket != std::string::npos && bracket < close ? "]>" : ">");
        } else if (text.compare(i, 2, "</") == 0) {
            if (open.size() > 1)
                open.pop_back();
            skipTo(">");
        } else {
            ++i;
            const std::size_t start = i;
            while (i < n && !std::isspace(static_cast<unsigned char>(text[i])) && text[i] != '/' && text[i] != '>')
                ++i;
            SvgNode node;
            node.name = localName(text.substr(start, i - start));
            bool closed = false;
            while (i < n && text[i] != '>') {
                if (text[i] == '/') {
                    closed = true;
                    ++i;
                    continue;
                }
                if (std::isspace(static_cast<unsigned char>(text[i]))) {
                    ++i;
                    continue;
                }
                const std::size_t keyStart = i;
                while (i < n && text[i] != '=' && text[i] != '>' && text[i] != '/' &&
                       !std::isspace(static_cast<unsigned char>(text[i])))
                    ++i;
                const std::string key = localName(text.substr(keyStart, i - keyStart));
                while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
                    ++i;
                if (i >= n || text[i] != '=')
                    continue;
                ++i;
                while (i < n && std::isspace(static_cast<unsigned char>(text[i])))
                    ++i;
                if (i >= n || (text[i] != '"' && text[i] != '\''))
                    continue;
                const char quote = text[i++];
                const std::size_t valueEnd = text.find(quote, i);
                const std::string value = text.substr(i, (valueEnd == std::string::npos ? n : valueEnd) - i);
                i = valueEnd == std::string::npos ? n : valueEnd + 1;
                closed = false;
                if (key == "style")
                    addStyle(node, value);
                else
                    node.add(key, value);
            }
            if (i < n)
                ++i;
            // A style sheet's text, its character data included, up to its end tag.
            if (!closed && node.name == "style") {
                std::size_t at = i;
                while (at < n) {
                    const std::size_t data = text.find("<![CDATA[", at), end = text.find("</", at);
                    if (data != std::string::npos && (end == std::string::npos || data < end)) {
                        sheets.append(text, at, data - at);
                        const std::size_t dataEnd = text.find("]]>", data);
                        sheets.append(text, data + 9, (dataEnd == std::string::npos ? n : dataEnd) - data - 9);
                        at = dataEnd == std::string::npos ? n : dataEnd + 3;
                        continue;
                    }
                    sheets.append(text, at, (end == std::string::npos ? n : end) - at);
                    at = end == std::string::npos ? n : end;
                    break;
                }
                sheets += '\n';
                i = at;
            }
            nodes[open.back()].children.push_back(nodes.size());
            nodes.push_back(std::move(node));
            if (!closed)
                open.push_back(nodes.size() - 1);
        }
    }
    return nodes;
}

// Whether a selector's last compound ("g.a#b", "*", ".a") may match the element: what
// the count cannot read (attribute selectors, pseudo-classes) is taken to match.
bool selectorMayMatch(const std::string& selector, const SvgNode& node)
{
    std::string compound = trimmed(selector);
    const std::size_t cut = compound.find_last_of(" \t\r\n>+~");
    if (cut != std::string::npos)
        compound = compound.substr(cut + 1);
    if (compound.empty())
        return true;
    std::size_t at = 0;
    auto part = [&]() {
        const std::size_t start = at;
        while (at < compound.size() && compound[at] != '.' && compound[at] != '#' && compound[at] != '[' &&
               compound[at] != ':')
            ++at;
        return compound.substr(start, at - start);
    };
    const std::string tag = part();
    if (!tag.empty() && tag != "*" && localName(tag) != node.name)
        return false;
    const std::string* classes = node.find("class");
    const std::string* id = node.find("id");
    while (at < compound.size()) {
        const char kind = compound[at++];
        const std::string name = part();
        if (name.empty())
            continue;
        if (kind == '#' && (!id || *id != name))
            return false;
        if (kind == '.') {
            bool found = false;
            std::size_t from = 0;
            const std::string list = classes ? " " + *classes + " " : std::string();
            while (!found && (from = list.find(name, from)) != std::string::npos) {
                found = std::isspace(static_cast<unsigned char>(list[from - 1])) &&
                        std::isspace(static_cast<unsigned char>(list[from + name.size()]));
                ++from;
            }
            if (!found)
                return false;
        }
        if (kind == '[')
            at = std::min(compound.size(), compound.find(']', at) == std::string::npos ? compound.size()
                                                                                       : compound.find(']', at) + 1);
    }
    return true;
}

// The style sheets' properties given to every element a rule's selector may match.
// Past some millions of selector tests the rest of the rules are taken to match every
// element: the count must not cost more than the drawing it bounds.
void applySheets(std::string sheets, std::vector<SvgNode>& nodes)
{
    constexpr std::uint64_t kMostTests = 4'000'000;
    std::uint64_t tests = 0;
    SvgNode rest;
    for (std::size_t open; (open = sheets.find("/*")) != std::string::npos;) {
        const std::size_t close = sheets.find("*/", open + 2);
        sheets.erase(open, close == std::string::npos ? std::string::npos : close + 2 - open);
    }
    std::size_t at = 0;
    while (at < sheets.size()) {
        const std::size_t brace = sheets.find('{', at);
        if (brace == std::string::npos)
            break;
        const std::size_t end = sheets.find('}', brace);
        const std::string selectors = sheets.substr(at, brace - at);
        SvgNode rule;
        addStyle(rule, sheets.substr(brace + 1, (end == std::string::npos ? sheets.size() : end) - brace - 1));
        at = end == std::string::npos ? sheets.size() : end + 1;
        if (rule.attributes.empty() || selectors.find('@') != std::string::npos)
            continue;
        std::size_t from = 0;
        while (from <= selectors.size()) {
            std::size_t comma = selectors.find(',', from);
            if (comma == std::string::npos)
                comma = selectors.size();
            const std::string selector = selectors.substr(from, comma - from);
            from = comma + 1;
            tests += nodes.size();
            if (tests > kMostTests) {
                for (const auto& [key, value] : rule.attributes)
                    if (key != "id" && key != "class" && key != "href" &&
                        !rest.any(key.c_str(), [&](const std::string& v) { return v == value; }) &&
                        rest.attributes.size() < 64)
                        rest.attributes.emplace_back(key, value);
                continue;
            }
            for (std::size_t k = 1; k < nodes.size(); ++k)
                if (selectorMayMatch(selector, nodes[k]))
                    for (const auto& [key, value] : rule.attributes)
                        nodes[k].attributes.emplace_back(key, value);
        }
    }
    if (!rest.attributes.empty())
        for (std::size_t k = 1; k < nodes.size(); ++k)
            for (const auto& [key, value] : rest.attributes)
                nodes[k].attributes.emplace_back(key, value);
}

// "url(#name)" (or a plain "#name"), the name; empty for anything else.
std::string referenceName(const std::string* value)
{
    if (!value)
        return {};
    std::string v = trimmed(*value);
    if (v.compare(0, 4, "url(") == 0) {
        const std::size_t close = v.find(')');
        v = trimmed(v.substr(4, close == std::string::npos ? std::string::npos : close - 4));
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
    }
    return v.size() > 1 && v[0] == '#' ? v.substr(1) : std::string();
}

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > kMaxSvgLayers - b ? kMaxSvgLayers : a + b;
}

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b)
{
    return b != 0 && a > kMaxSvgLayers / b ? kMaxSvgLayers : a * b;
}

std::uint64_t entityReferences(const std::string& text)
{
    std::uint64_t references = 0;
    for (std::size_t i = 0; i + 4 < text.size(); ++i)
        if (text[i] == '&' && text[i + 1] != '#' && !namedAt(text, i + 1, "amp;") && !namedAt(text, i + 1, "lt;") &&
            !namedAt(text, i + 1, "gt;") && !namedAt(text, i + 1, "quot;") && !namedAt(text, i + 1, "apos;"))
            ++references;
    return references;
}

} // namespace

std::uint64_t svgDrawnLayers(const std::string& text)
{
    std::string sheets;
    std::vector<SvgNode> nodes = svgNodes(text, sheets);
    if (!sheets.empty())
        applySheets(std::move(sheets), nodes);
    std::map<std::string, std::size_t> ids;
    for (std::size_t k = 1; k < nodes.size(); ++k)
        if (const std::string* id = nodes[k].find("id"))
            ids.emplace(*id, k);
    auto named = [&](const std::string& name) -> std::size_t {
        const auto found = name.empty() ? ids.end() : ids.find(name);
        return found == ids.end() ? 0 : found->second;
    };
    auto filterSteps = [&](std::size_t filter) {
        std::uint64_t steps = 0;
        for (std::size_t child : nodes[filter].children)
            steps += isFilterStep(nodes[child].name) ? 1 : 0;
        return steps;
    };
    // What an element names that is drawn with it, each as often as it is named.
    // [0] a use's element, [1] the mask, [2] and [3] the fill's and the stroke's pattern; 0 for none.
    auto references = [&](std::size_t k) {
        std::array<std::size_t, 4> out{};
        const SvgNode& node = nodes[k];
        if (node.name == "use")
            out[0] = named(referenceName(node.find("href")));
        out[1] = named(referenceName(node.find("mask")));
        std::size_t slot = 2;
        for (const char* paint : {"fill", "stroke"}) {
            std::size_t pattern = named(referenceName(node.find(paint)));
            // A pattern without content of its own draws the one it names.
            for (int hops = 0; pattern && nodes[pattern].name == "pattern" && nodes[pattern].children.empty() &&
                               hops < 16;
                 ++hops)
                pattern = named(referenceName(nodes[pattern].find("href")));
            out[slot++] = pattern && nodes[pattern].name == "pattern" ? pattern : 0;
        }
        return out;
    };
    // Each element's layers, drawn children and named elements first, without
    // recursion: a text may nest as deep as it is long. An element met again while
    // it is being counted (a cycle, which librsvg refuses to draw) adds nothing.
    enum : std::uint8_t { kNew, kCounting, kCounted };
    std::vector<std::uint8_t> state(nodes.size(), kNew);
    std::vector<std::uint64_t> layers(nodes.size(), 0);
    std::vector<std::pair<std::size_t, bool>> pending{{0, false}};
    while (!pending.empty()) {
        const auto [k, ready] = pending.back();
        pending.pop_back();
        const SvgNode& node = nodes[k];
        if (!ready) {
            if (state[k] != kNew)
                continue;
            state[k] = kCounting;
            pending.emplace_back(k, true);
            for (std::size_t child : node.children)
                if (state[child] == kNew)
                    pending.emplace_back(child, false);
            for (std::size_t r : references(k))
                if (r && state[r] == kNew)
                    pending.emplace_back(r, false);
            continue;
        }
        std::uint64_t total = 0;
        for (std::size_t child : node.children)
            if (!drawnOnlyWhereNamed(nodes[child].name) && state[child] == kCounted)
                total = saturatingAdd(total, layers[child]);
        bool group = false;
        if (const std::string* filter = node.find("filter"); filter && trimmed(*filter) != "none") {
            group = true;
            const std::size_t f = named(referenceName(filter));
            const std::uint64_t steps = f ? filterSteps(f) : countWord(*filter, "(");
            total = saturatingAdd(total, saturatingProduct(steps, kSvgLayersPerFilterStep));
        }
        const std::array<std::size_t, 4> drawn = references(k);
        if (node.name == "use" && drawn[0] && state[drawn[0]] == kCounted)
            total = saturatingAdd(total, layers[drawn[0]]);
        if (node.find("mask")) {
            group = true;
            if (drawn[1] && state[drawn[1]] == kCounted)
                total = saturatingAdd(total, layers[drawn[1]]);
        }
        for (std::size_t p : {drawn[2], drawn[3]})
            if (p)
                total = saturatingAdd(total, saturatingAdd(kSvgLayersPerPatternFill, state[p] == kCounted ? layers[p] : 0));
        // Where a style sheet and the element disagree, the count takes the costlier.
        group = group || node.any("clip-path", [](const std::string& v) { return trimmed(v) != "none"; }) ||
                node.any("opacity", [](const std::string& v) { return std::strtod(v.c_str(), nullptr) < 1.0; }) ||
                node.any("mix-blend-mode", [](const std::string& v) { return trimmed(v) != "normal"; }) ||
                node.any("isolation", [](const std::string& v) { return trimmed(v) == "isolate"; });
        layers[k] = saturatingAdd(total, group ? 1 : 0);
        state[k] = kCounted;
    }
    // An entity may stand for any part of the document: each reference counts it all
    // once more.
    if (text.find("<!ENTITY") != std::string::npos)
        return saturatingProduct(layers[0], saturatingAdd(1, entityReferences(text)));
    return layers[0];
}

namespace {

// Where the drawing program is: beside the library this code is in (the engine, which
// a system folder may name from elsewhere), else in the system folder; a build with
// the test suites falls back to the one it built.
std::string svgDrawProgram()
{
    static const std::string beside = [] {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void*>(&createSurfaceFromSVG), &info) && info.dli_fname) {
            const std::string module = info.dli_fname;
            if (const std::size_t slash = module.rfind('/'); slash != std::string::npos)
                return module.substr(0, slash + 1) + kSvgDrawProgramName;
        }
        return std::string();
    }();
    if (!beside.empty() && ::access(beside.c_str(), X_OK) == 0)
        return beside;
    std::string installed = getSystemFolder() + "/" + kSvgDrawProgramName;
#ifdef TESSIV_SVG_DRAW_BUILT
    if (::access(installed.c_str(), X_OK) != 0)
        return TESSIV_SVG_DRAW_BUILT;
#endif
    return installed;
}

std::uint64_t svgDrawSeconds()
{
#ifdef TESSIV_TEST_AIDS
    // A test stalls the drawing for a second, not for the editor's bound.
    if (const char* seconds = std::getenv("TESSIV_TEST_SVG_DRAW_SECONDS"); seconds && std::atoi(seconds) > 0)
        return std::uint64_t(std::atoi(seconds));
#endif
    return kSvgDrawSeconds;
}

// One drawing's end, as the cache keeps it: the image, or the words why not and
// whether they are a refusal (logged when the caller did not ask for them).
struct SvgDrawing {
    cairo_surface_t* surface = nullptr;
    double width = 0, height = 0;
    std::string words;
    bool refusal = false;
};

SvgDrawing svgFailure(std::string words, bool refusal = false)
{
    SvgDrawing out;
    out.words = std::move(words);
    out.refusal = refusal;
    return out;
}

// The drawing program's side of the exchange: a socket for its input and output,
// a pipe for its error output, and the time left.
class SvgDrawChild {
public:
    explicit SvgDrawChild(const std::string& program)
    {
        int channel[2] = {-1, -1}, errors[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
            return;
        if (::pipe2(errors, O_CLOEXEC) != 0) {
            ::close(channel[0]);
            ::close(channel[1]);
            return;
        }
        const std::string memory = std::to_string(kSvgDrawMemoryBytes >> 20);
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(memory.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, channel[1], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
        // A host may block or ignore signals on its threads: the program must still end
        // on its processor limit and on a kill.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE, SIGPROF, SIGCHLD})
            sigaddset(&defaults, sig);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int rc = ::posix_spawn(&m_pid, program.c_str(), &actions, &attr, argv.data(), environ);
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(channel[1]);
        ::close(errors[1]);
        if (rc != 0) {
            m_pid = -1;
            ::close(channel[0]);
            ::close(errors[0]);
            m_startError = std::strerror(rc);
            return;
        }
        m_channel = channel[0];
        m_errors = errors[0];
        ::fcntl(m_errors, F_SETFL, ::fcntl(m_errors, F_GETFL) | O_NONBLOCK);
    }

    ~SvgDrawChild() { end(); }

    bool started() const { return m_pid > 0; }
    bool ended() const { return m_pid <= 0; }

    // One file to draw: the time starts anew, and what the program said before is dropped.
    bool request(const std::string& path, double scale, std::uint64_t seconds)
    {
        m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSvgDrawWallFactor * seconds);
        m_errorText.clear();
        m_answered = false;
        char line[64];
        std::snprintf(line, sizeof line, "D %.17g %llu ", scale, static_cast<unsigned long long>(seconds));
        const std::string text = line + path + "\n";
        return m_channel >= 0 && ::send(m_channel, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }

    // Whether any byte came since the request: a program that ended before it (one
    // kept from an earlier request) is not this file's fault.
    bool answered() const { return m_answered; }
    const std::string& startError() const { return m_startError; }
    bool timedOut() const { return m_timedOut; }

    // A line of the exchange without its end; false when the program ended or the time is up.
    bool readLine(std::string& line)
    {
        for (;;) {
            if (const std::size_t end = m_input.find('\n'); end != std::string::npos) {
                line = m_input.substr(0, end);
                m_input.erase(0, end + 1);
                return true;
            }
            if (!fill())
                return false;
        }
    }

    // Exactly length bytes after the lines read so far.
    bool readBytes(unsigned char* data, std::size_t length)
    {
        const std::size_t buffered = std::min(length, m_input.size());
        std::memcpy(data, m_input.data(), buffered);
        m_input.erase(0, buffered);
        std::size_t have = buffered;
        while (have < length) {
            const ssize_t n = waitAndRead(reinterpret_cast<char*>(data) + have, length - have);
            if (n <= 0)
                return false;
            m_answered = true;
            have += std::size_t(n);
        }
        return true;
    }

    bool send(char c)
    {
        return m_channel >= 0 && ::send(m_channel, &c, 1, MSG_NOSIGNAL) == 1;
    }

    // Ends the exchange: the program reads the end of its input and stops; one that
    // does not by the deadline, or is past it already, is killed. The status is kept.
    void end()
    {
        if (m_channel >= 0) {
            ::close(m_channel);
            m_channel = -1;
            // A program between requests ends at once; one past its time is killed now.
            if (!m_timedOut)
                m_deadline = std::max(m_deadline, std::chrono::steady_clock::now() + std::chrono::seconds(2));
        }
        if (m_pid > 0) {
            for (;;) {
                drainErrors();
                int status = 0;
                const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
                if (done == m_pid) {
                    m_status = status;
                    break;
                }
                if (done < 0 && errno != EINTR)
                    break; // a host that reaps children itself had it reaped
                if (done == 0 && std::chrono::steady_clock::now() >= m_deadline) {
                    m_timedOut = true;
                    ::kill(m_pid, SIGKILL);
                    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
                    }
                    m_status = status;
                    break;
                }
                if (done == 0)
                    ::poll(nullptr, 0, 2);
            }
            m_pid = -1;
        }
        drainErrors();
        if (m_errors >= 0) {
            ::close(m_errors);
            m_errors = -1;
        }
    }

    int status() const { return m_status; }
    const std::string& errors() const { return m_errorText; }

private:
    bool fill()
    {
        char buffer[4096];
        const ssize_t n = waitAndRead(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_answered = true;
        m_input.append(buffer, std::size_t(n));
        return true;
    }

    ssize_t waitAndRead(char* data, std::size_t length)
    {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                m_timedOut = true;
                return -1;
            }
            pollfd fds[2] = {{m_channel, POLLIN, 0}, {m_errors, POLLIN, 0}};
            const int ready = ::poll(fds, m_errors >= 0 ? 2 : 1, int(std::min<long long>(left.count(), 1000)));
            if (ready < 0 && errno != EINTR)
                return -1;
            if (ready <= 0)
                continue;
            if (fds[1].revents)
                drainErrors();
            if (fds[0].revents) {
                const ssize_t n = ::read(m_channel, data, length);
                if (n < 0 && errno == EINTR)
                    continue;
                return n;
            }
        }
    }

    // What the program says on its error output; only the start is kept.
    void drainErrors()
    {
        if (m_errors < 0)
            return;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_errors, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0) {
                    ::close(m_errors);
                    m_errors = -1;
                }
                return;
            }
            if (m_errorText.size() < 4096)
                m_errorText.append(buffer, std::min<std::size_t>(std::size_t(n), 4096 - m_errorText.size()));
        }
    }

    std::chrono::steady_clock::time_point m_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    pid_t m_pid = -1;
    int m_channel = -1, m_errors = -1, m_status = 0;
    bool m_timedOut = false, m_answered = false;
    std::string m_input, m_errorText, m_startError;
};

// The first line of what the image library said before it ended, shortened.
std::string libraryWords(const std::string& errors)
{
    std::string first = errors.substr(0, errors.find('\n'));
    // "thread 'main' panicked at 'what', where": the what.
    if (const std::size_t at = first.find("panicked at '"); at != std::string::npos) {
        first = first.substr(at + 13);
        first = first.substr(0, first.find("', "));
    }
    if (first.size() > 160)
        first = first.substr(0, 160) + "…";
    return trimmed(first);
}

// One exchange with the drawing program; `healthy` says whether it ended as the
// exchange says (an image or the words why not), so that the program can take the
// next request. The checks that need the image's size are made here, between the
// size and the drawing.
SvgDrawing exchange(SvgDrawChild& child, const std::string& path, const std::string& bytes, double scale,
                    std::uint64_t seconds, bool& healthy)
{
    healthy = false;
    std::string line;
    if (!child.request(path, scale, seconds) || !child.readLine(line))
        return {};
    healthy = true;
    if (line.rfind("E ", 0) == 0)
        return svgFailure(line.substr(2));
    double w = 0, h = 0;
    if (line.rfind("S ", 0) != 0) {
        healthy = false;
        return {};
    }
    std::istringstream size(line.substr(2));
    size >> w >> h;
    std::string words;
    auto refused = [&](std::string why) {
        healthy = child.send('n');
        return svgFailure(std::move(why), true);
    };
    if (!sizeAllowed(path, w * scale, h * scale, &words))
        return refused(std::move(words));
    // Filters and masks draw through layers of the whole image: a blur of a 16 Mpx
    // image would take half a gigabyte. Counted in the text, before anything is drawn.
    const std::uint64_t pixels =
        std::uint64_t(static_cast<int>(w * scale)) * std::uint64_t(static_cast<int>(h * scale));
    const std::uint64_t steps = std::min<std::uint64_t>(svgLayerSteps(bytes), kMaxSvgDrawBytes);
    const double cost = double(pixels) * 4.0 * (2.0 + 8.0 * double(steps));
    if (cost > double(kMaxSvgDrawBytes))
        return refused(concat("too costly to draw: ", static_cast<int>(w * scale), "x", static_cast<int>(h * scale),
                              " pixels through ", steps, " filter steps or masks would take some ",
                              std::uint64_t(cost / (1 << 20)), " MiB, the bound is ", kMaxSvgDrawBytes >> 20, " MiB"));
    // Memory is not all: librsvg draws each use of a filtered element, each pattern fill
    // and each group of its own again, which no count of the text shows.
    const std::uint64_t layers = svgDrawnLayers(bytes);
    const double work = double(pixels) * double(layers);
    if (work > double(kMaxSvgLayerPixels))
        return refused(concat("too slow to draw: ", static_cast<int>(w * scale), "x", static_cast<int>(h * scale),
                              " pixels through ", layers,
                              " layers (filter steps, pattern fills and groups, as often as uses draw them) would "
                              "take some ",
                              std::uint64_t(work / 1e6), " million layer pixels, the bound is ",
                              kMaxSvgLayerPixels / 1000000, " million"));
    healthy = false;
    if (!child.send('g') || !child.readLine(line))
        return {};
    if (line.rfind("E ", 0) == 0) {
        healthy = true;
        return svgFailure(line.substr(2));
    }
    int width = -1, height = -1, stride = -1;
    if (line.rfind("P ", 0) == 0) {
        std::istringstream header(line.substr(2));
        header >> width >> height >> stride;
    }
    if (width != static_cast<int>(w * scale) || height != static_cast<int>(h * scale) || stride < 4 * width ||
        stride > 4 * width + 64)
        return {};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return svgFailure(concat("cannot be drawn: ", cairo_status_to_string(status)));
    }
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int own = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> row(std::size_t(stride) + 1);
    for (int y = 0; y < height; ++y) {
        if (!child.readBytes(row.data(), std::size_t(stride))) {
            cairo_surface_destroy(surface);
            return {};
        }
        std::memcpy(data + std::ptrdiff_t(y) * own, row.data(), std::size_t(4) * std::size_t(width));
    }
    cairo_surface_mark_dirty(surface);
    healthy = true;
    SvgDrawing out;
    out.surface = surface;
    out.width = w * scale;
    out.height = h * scale;
    return out;
}

// Why no drawing came from a program that ended or ran out of its time or memory.
SvgDrawing endedWithoutDrawing(SvgDrawChild& child, std::uint64_t seconds)
{
    child.end();
    const int status = child.status();
    const std::string said = libraryWords(child.errors());
    if (child.timedOut() || (WIFSIGNALED(status) && (WTERMSIG(status) == SIGPROF || WTERMSIG(status) == SIGKILL)))
        return svgFailure(concat("too slow to draw: it took more than ", seconds, " s, the bound"), true);
    if (said.find("memory allocation of") != std::string::npos || said.find("out of memory") != std::string::npos)
        return svgFailure(concat("too costly to draw: it needs more than ", kSvgDrawMemoryBytes >> 20,
                                 " MiB, the bound"),
                          true);
    if (WIFSIGNALED(status))
        return svgFailure(concat("cannot be drawn: the SVG library failed on it (signal ", WTERMSIG(status), ")",
                                 said.empty() ? "" : ": ", said),
                          true);
    return svgFailure(concat("cannot be drawn: the drawing program ended without an image",
                             said.empty() ? "" : ": ", said),
                      true);
}

// The drawing program, kept while a batch lives (an editor's opening or zoom draws
// a dozen images: one start for all), else started for each drawing. Drawings are
// one at a time.
struct SvgDrawService {
    std::mutex mutex;
    int batches = 0;
    std::unique_ptr<SvgDrawChild> child;
};

SvgDrawService& svgDrawService()
{
    static SvgDrawService service;
    return service;
}

// Draws in a process of its own, bounded in processor time, memory and time.
SvgDrawing drawSvgInChild(const std::string& path, const std::string& bytes, double scale)
{
    SvgDrawService& service = svgDrawService();
    std::lock_guard<std::mutex> lock(service.mutex);
    const std::string program = svgDrawProgram();
    const std::uint64_t seconds = svgDrawSeconds();
    SvgDrawing out;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool kept = service.child != nullptr;
        if (!kept) {
            service.child = std::make_unique<SvgDrawChild>(program);
            if (!service.child->started()) {
                out = svgFailure(concat("cannot be drawn: the drawing program ", program, " cannot be started: ",
                                        service.child->startError()),
                                 true);
                service.child.reset();
                return out;
            }
        }
        bool healthy = false;
        out = exchange(*service.child, path, bytes, scale, seconds, healthy);
        if (healthy)
            break;
        // A kept program that had ended before this request says nothing of this file.
        const bool before = kept && !service.child->answered() && !service.child->timedOut();
        out = endedWithoutDrawing(*service.child, seconds);
        service.child.reset();
        if (!before)
            break;
    }
    if (service.batches == 0)
        service.child.reset();
    return out;
}

} // namespace

SvgDrawBatch::SvgDrawBatch()
{
    std::lock_guard<std::mutex> lock(svgDrawService().mutex);
    ++svgDrawService().batches;
}

SvgDrawBatch::~SvgDrawBatch()
{
    SvgDrawService& service = svgDrawService();
    std::lock_guard<std::mutex> lock(service.mutex);
    if (--service.batches == 0)
        service.child.reset();
}

namespace {

// Drawn images and refusals by file, text and scale: an editor draws the same images
// at each opening and zoom, and a refused file costs its bound once.
struct SvgCacheKey {
    std::string path;
    double scale;
    std::uint64_t seconds;
    std::size_t length;
    std::size_t hash;
    bool operator<(const SvgCacheKey& other) const
    {
        return std::tie(path, scale, seconds, length, hash) <
               std::tie(other.path, other.scale, other.seconds, other.length, other.hash);
    }
};

struct SvgCache {
    std::mutex mutex;
    std::map<SvgCacheKey, SvgDrawing> entries;
    std::vector<SvgCacheKey> order; // oldest first
    std::uint64_t bytes = 0;
    ~SvgCache()
    {
        for (auto& [key, drawing] : entries)
            cairo_surface_destroy(drawing.surface);
    }
};

SvgCache& svgCache()
{
    static SvgCache cache;
    return cache;
}

std::uint64_t surfaceBytes(cairo_surface_t* surface)
{
    return surface ? std::uint64_t(cairo_image_surface_get_stride(surface)) * std::uint64_t(cairo_image_surface_get_height(surface))
                   : 0;
}

// The caller's own copy: callers change pixels and destroy what they get.
cairo_surface_t* copyOf(cairo_surface_t* image)
{
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    cairo_surface_t* copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_surface_flush(image);
    std::memcpy(cairo_image_surface_get_data(copy), cairo_image_surface_get_data(image),
                std::size_t(cairo_image_surface_get_stride(image)) * std::size_t(h));
    cairo_surface_mark_dirty(copy);
    return copy;
}

} // namespace

_cairo_surface* createSurfaceFromSVG(const std::string& path, double& width, double& height, double scale,
                                     std::string* reason)
{
    if (reason)
        reason->clear();
    int fd = openImageFile(path);
    if (fd < 0)
        return nullptr;
    const std::uint64_t size = fileSize(fd);
    if (!bytesAllowed(path, size, reason)) {
        close(fd);
        return nullptr;
    }
    std::string bytes(static_cast<std::size_t>(size), '\0');
    const bool read = readAll(fd, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    close(fd);
    auto fail = [reason](std::string words) -> _cairo_surface* {
        if (reason)
            *reason = std::move(words);
        return nullptr;
    };
    if (bytes.empty())
        return fail("it is empty");
    if (!read)
        return fail("cannot be read to its end");

    // Drawn outside: a panic of the SVG library ends its process, and its slow paths
    // (markers, nested images, noise octaves, style sheets, glyphs) stop at the bound.
    SvgCache& cache = svgCache();
    const SvgCacheKey key{path, scale, svgDrawSeconds(), bytes.size(), std::hash<std::string>{}(bytes)};
    std::unique_lock<std::mutex> lock(cache.mutex);
    auto found = cache.entries.find(key);
    if (found == cache.entries.end()) {
        lock.unlock();
        SvgDrawing drawing = drawSvgInChild(path, bytes, scale);
        lock.lock();
        found = cache.entries.find(key);
        if (found == cache.entries.end()) {
            const std::uint64_t cost = surfaceBytes(drawing.surface);
            while (!cache.order.empty() && cache.bytes + cost > kSvgCacheBytes) {
                auto oldest = cache.entries.find(cache.order.front());
                cache.bytes -= surfaceBytes(oldest->second.surface);
                cairo_surface_destroy(oldest->second.surface);
                cache.entries.erase(oldest);
                cache.order.erase(cache.order.begin());
            }
            if (cost <= kSvgCacheBytes) {
                cache.bytes += cost;
                cache.order.push_back(key);
                found = cache.entries.emplace(key, std::move(drawing)).first;
            } else {
                lock.unlock();
                width = drawing.width;
                height = drawing.height;
                return drawing.surface;
            }
        } else {
            cairo_surface_destroy(drawing.surface);
        }
    }
    const SvgDrawing& drawing = found->second;
    if (!drawing.surface) {
        if (drawing.refusal)
            refuse(path, reason, drawing.words);
        else
            fail(drawing.words);
        return nullptr;
    }
    cairo_surface_t* surface = copyOf(drawing.surface);
    if (!surface)
        return fail("cannot be drawn: out of memory");
    width = drawing.width;
    height = drawing.height;
    return surface;
}

_cairo_surface* createSurfaceForData(unsigned char* pixels, double width, double height)
{
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    return cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h,
                                               cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w));
}

namespace {

// An image's copy on one X server; an image drawn onto another server's surface
// replaces it.
struct ServerCopy {
    cairo_device_t* device = nullptr;
    cairo_surface_t* surface = nullptr;
};

const cairo_user_data_key_t kServerCopyKey{};

void destroyServerCopy(void* data)
{
    auto* copy = static_cast<ServerCopy*>(data);
    cairo_surface_destroy(copy->surface);
    cairo_device_destroy(copy->device);
    delete copy;
}

void dropServerCopy(cairo_surface_t* image)
{
    if (image && cairo_surface_get_user_data(image, &kServerCopyKey))
        cairo_surface_set_user_data(image, &kServerCopyKey, nullptr, nullptr);
}

} // namespace

void markSurfaceDirty(_cairo_surface* surface)
{
    cairo_surface_mark_dirty(surface);
    dropServerCopy(surface);
}

_cairo_surface* drawableSurfaceFor(_cairo_surface* image, _cairo_surface* target)
{
    if (!image || !target || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE
        || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_XCB)
        return image;
    cairo_device_t* device = cairo_surface_get_device(target);
    if (auto* copy = static_cast<ServerCopy*>(cairo_surface_get_user_data(image, &kServerCopyKey)); copy && copy->device == device)
        return copy->surface;
    const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
    if (width <= 0 || height <= 0)
        return image;
    cairo_surface_t* made = cairo_surface_create_similar(target, cairo_surface_get_content(image), width, height);
    cairo_t* cr = cairo_create(made);
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    const bool drawn = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    cairo_surface_flush(made);
    if (!drawn || cairo_surface_status(made) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(made);
        return image;
    }
    auto* copy = new ServerCopy{cairo_device_reference(device), made};
    if (cairo_surface_set_user_data(image, &kServerCopyKey, copy, destroyServerCopy) != CAIRO_STATUS_SUCCESS) {
        destroyServerCopy(copy);
        return image;
    }
    return made;
}

bool transformSurfacePixels(_cairo_surface* surface, const std::function<void(std::uint8_t rgba[4])>& change)
{
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE)
        return false;
    // Opaque PNG files load without alpha.
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    const bool opaque = format == CAIRO_FORMAT_RGB24;
    if (!opaque && format != CAIRO_FORMAT_ARGB32)
        return false;
    cairo_surface_flush(surface);
    dropServerCopy(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = row[x];
            const std::uint32_t a = opaque ? 255 : p >> 24;
            if (a == 0)
                continue;
            auto straight = [a](std::uint32_t c) { return std::uint8_t(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
            std::uint8_t rgba[4] = {straight((p >> 16) & 0xFF), straight((p >> 8) & 0xFF), straight(p & 0xFF),
                                    std::uint8_t(a)};
            change(rgba);
            auto premultiplied = [a](std::uint8_t c) { return (std::uint32_t(c) * a + 127) / 255; };
            row[x] = (p & 0xFF000000u) | (premultiplied(rgba[0]) << 16) | (premultiplied(rgba[1]) << 8)
                     | premultiplied(rgba[2]);
        }
    }
    cairo_surface_mark_dirty(surface);
    return true;
}

void destroyCairoSurface(_cairo_surface* surface)
{
    if (surface)
        cairo_surface_destroy(surface);
}
