// The PNG loader over any bytes: a surface or a refusal with words, never a crash.
#include "ImageSurfaces.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static std::string path;
    if (path.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pngfuzz-" + std::to_string(getpid()) + ".png";
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file || (size && std::fwrite(data, 1, size, file) != size))
        std::abort();
    std::fclose(file);
    double width = -1, height = -1;
    std::string reason;
    _cairo_surface* surface = createSurfaceFromPNG(path, width, height, &reason);
    if (surface) {
        if (cairo_image_surface_get_width(surface) != int(width) || cairo_image_surface_get_height(surface) != int(height))
            std::abort();
        destroyCairoSurface(surface);
    } else if (reason.empty() && size > 0) {
        std::abort(); // every refusal of a file that opened says why
    }
    return 0;
}
