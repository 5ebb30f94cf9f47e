// Image surfaces (32-bit premultiplied ARGB): from PNG files, rendered from SVG
// files, or over a caller's pixel buffer. The creator owns what comes back and
// releases it with destroyCairoSurface.
//
// Only regular files are read, and files larger than kMaxImageFileBytes or images
// larger than kMaxImageSide on a side or kMaxImagePixels in all are refused with an
// error line (or, when the caller asks for the reason, with the words in it): the
// sizes come from files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct _cairo_surface;

// An editor's largest image (its background) drawn at a 4x zoom is some 2,400 x
// 2,400 pixels: 16 Mpx hold that with room, and cost 64 MB as 32-bit pixels.
inline constexpr double kMaxImageSide = 16384;
inline constexpr double kMaxImagePixels = 16.0 * 1024 * 1024;
// A GUI's images are a few kB to a few MB.
inline constexpr std::uint64_t kMaxImageFileBytes = 64u << 20;
// What drawing one SVG may cost in memory, estimated before it is drawn: its pixels,
// a layer of them for the drawing, and for each filter step (an fe element or a CSS
// filter function) or mask eight layers more, as librsvg keeps about seven for a blur
// and one per named result. Twice the largest plain image fits.
inline constexpr std::uint64_t kMaxSvgDrawBytes = 256u << 20;
// What drawing one SVG may cost in time, estimated before it is drawn: its pixels
// times the layers librsvg draws them through. A group that a filter, mask, clip
// path, opacity below 1 or blend mode gives a layer of its own is one; each filter
// step eight more (a blur takes about as long as eight plain layers); each pattern
// fill 32 more and its tile's own (a scaled tile is drawn through a filter per pixel);
// all as often as uses draw them, through the uses they name in turn. A layer pixel
// takes some 25 ns, so the bound is under two seconds of drawing.
inline constexpr std::uint64_t kSvgLayersPerFilterStep = 8;
inline constexpr std::uint64_t kSvgLayersPerPatternFill = 32;
inline constexpr std::uint64_t kMaxSvgLayerPixels = 64'000'000;
// Where the count of layers stops: past any image's bound.
inline constexpr std::uint64_t kMaxSvgLayers = std::uint64_t(1) << 40;
// SVG files are drawn by a program of the system folder, in a process of its own:
// the SVG library ends its process on some files, and no count of the text bounds
// every slow path it has. The process gets kSvgDrawSeconds of processor time and
// kSvgDrawWallFactor times that in all, and kSvgDrawMemoryBytes of address space;
// past either the file is refused with the bound in the words. A shipped image takes
// some milliseconds.
inline constexpr const char* kSvgDrawProgramName = "tessiv-svg-draw";
inline constexpr std::uint64_t kSvgDrawSeconds = 2;
inline constexpr std::uint64_t kSvgDrawWallFactor = 5;
inline constexpr std::uint64_t kSvgDrawMemoryBytes = std::uint64_t(1536) << 20;
// Drawn images (and refusals) are kept by file, text and scale, in all at most this
// many bytes of pixels: each opening and zoom of an editor draws the same ones.
inline constexpr std::uint64_t kSvgCacheBytes = 128u << 20;

// While one lives (on any thread), SVG drawings share one drawing process: an editor's
// opening or zoom draws a dozen images for one start of the program. Without one,
// each drawing starts its own.
class SvgDrawBatch {
public:
    SvgDrawBatch();
    ~SvgDrawBatch();
    SvgDrawBatch(const SvgDrawBatch&) = delete;
    SvgDrawBatch& operator=(const SvgDrawBatch&) = delete;
};

// Null when there is no usable PNG at the path; the out values are then untouched.
// `reason` (when given) gets the words why, empty when opening the file failed (the
// opener logs that); a damaged file is named by what the decoder found wrong.
_cairo_surface* createSurfaceFromPNG(const std::string& path, double& width, double& height,
                                     std::string* reason = nullptr);
// Rendered at scale; the out values are the image size times the scale. Null when
// the file does not parse or is refused (too large, past kMaxSvgDrawBytes or the
// layer bound at this scale, or past the drawing process's bounds); `reason` as for
// PNG files.
_cairo_surface* createSurfaceFromSVG(const std::string& path, double& width, double& height, double scale,
                                     std::string* reason = nullptr);
// Over a caller-owned ARGB32 buffer; release it before the buffer.
_cairo_surface* createSurfaceForData(unsigned char* pixels, double width, double height);
// After the caller changed the pixels; also drops the image's copy on the X server.
void markSurfaceDirty(_cairo_surface* surface);
// What to draw an image from onto target: for a target on an X server, the image's
// copy on that server, made at the first draw (so that each draw sends no pixels);
// otherwise, or when no copy can be made, the image itself. Owned by the image.
_cairo_surface* drawableSurfaceFor(_cairo_surface* image, _cairo_surface* target);
// Calls change with every pixel of an ARGB32 or RGB24 image surface as straight (not
// premultiplied) red, green, blue, alpha; the alpha is kept whatever change does, and
// fully transparent pixels are skipped. False for a null or other surface.
bool transformSurfacePixels(_cairo_surface* surface, const std::function<void(std::uint8_t rgba[4])>& change);
void destroyCairoSurface(_cairo_surface* surface);
// The filter steps and masks the text of an SVG asks for, each entity reference of a
// text that declares entities counting them all once more (it may stand for them).
std::uint64_t svgLayerSteps(const std::string& text);
// The layers of the whole image that drawing the SVG takes (see kMaxSvgLayerPixels),
// each element named by a use, mask or pattern fill counted as often as it is drawn;
// at most kMaxSvgLayers.
std::uint64_t svgDrawnLayers(const std::string& text);
