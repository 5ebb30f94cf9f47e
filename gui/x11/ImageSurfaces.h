// Image surfaces (32-bit premultiplied ARGB): from PNG files, rendered from SVG
// files, or over a caller's pixel buffer. The creator owns what comes back and
// releases it with destroyCairoSurface.
//
// Only regular files are read, and images larger than kMaxImageSide on a side or
// kMaxImagePixels in all are refused with an error line: the sizes come from files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct _cairo_surface;

inline constexpr double kMaxImageSide = 16384;
inline constexpr double kMaxImagePixels = 64.0 * 1024 * 1024;

// Null when there is no usable PNG at the path; the out values are then untouched.
_cairo_surface* createSurfaceFromPNG(const std::string& path, double& width, double& height);
// Rendered at scale; the out values are the image size times the scale. Null when
// the file does not parse or is refused.
_cairo_surface* createSurfaceFromSVG(const std::string& path, double& width, double& height, double scale);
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
