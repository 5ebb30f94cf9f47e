#include "ImageSurfaces.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cairo.h>
#include <gio/gio.h>
#include <librsvg/rsvg.h>
#include <png.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

    // The file itself is the base, so librsvg's rule holds: references only beside or below it.
    GFile* base = g_file_new_for_path(path.c_str());
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
    g_object_unref(stream);
    g_object_unref(base);
    if (!handle) {
        std::string words = concat("not an image: ", error && error->message ? error->message : "no SVG document");
        if (error)
            g_error_free(error);
        return fail(std::move(words));
    }
    if (error)
        g_error_free(error);

    double w = 0, h = 0;
    rsvg_handle_set_dpi(handle, 96.0);
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        g_object_unref(handle);
        return fail("no size in pixels: its width and height are missing or relative");
    }
    if (!sizeAllowed(path, w * scale, h * scale, reason)) {
        g_object_unref(handle);
        return nullptr;
    }
    // Filters and masks draw through layers of the whole image: a blur of a 16 Mpx
    // image would take half a gigabyte. Counted in the text, before anything is drawn.
    const std::uint64_t pixels =
        std::uint64_t(static_cast<int>(w * scale)) * std::uint64_t(static_cast<int>(h * scale));
    const std::uint64_t steps = std::min<std::uint64_t>(svgLayerSteps(bytes), kMaxSvgDrawBytes);
    const double cost = double(pixels) * 4.0 * (2.0 + 8.0 * double(steps));
    if (cost > double(kMaxSvgDrawBytes)) {
        g_object_unref(handle);
        refuse(path, reason,
               concat("too costly to draw: ", static_cast<int>(w * scale), "x", static_cast<int>(h * scale),
                      " pixels through ", steps, " filter steps or masks would take some ",
                      std::uint64_t(cost / (1 << 20)), " MiB, the bound is ", kMaxSvgDrawBytes >> 20, " MiB"));
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(w * scale), static_cast<int>(h * scale));
    if (const cairo_status_t status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        return fail(concat("cannot be drawn: ", cairo_status_to_string(status)));
    }
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
    if (scale > 0) {
        cairo_scale(cr, scale, scale);
        const RsvgRectangle viewport{0, 0, w, h};
        rsvg_handle_render_document(handle, cr, &viewport, nullptr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    g_object_unref(handle);
    width = w * scale;
    height = h * scale;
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
