#include "GuiTestSupport.h"

#include <TestEnv.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

// fontconfig keeps its configuration and pattern caches for the process's life; the
// core library's PortMidi suppression is replaced by this one, so it is named again.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:find_default_device\n";
}

namespace guitest {

void pinFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Not below the running case's folder: that goes when the case passes, while
    // fontconfig keeps reading the folder for the rest of the process.
    const fs::path base = fs::path(tessiv::test::processDir()) / "gui-fonts";
    fs::create_directories(base / "share/fonts");
    for (const char* name : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf"})
        fs::copy_file(fs::path("/usr/share/fonts/truetype/dejavu") / name, base / "share/fonts" / name,
                      fs::copy_options::overwrite_existing);
    setenv("FONTCONFIG_FILE", tessiv::test::fixturePath("gui/fonts.conf").c_str(), 1);
    setenv("XDG_DATA_HOME", (base / "share").c_str(), 1);
    setenv("XDG_DATA_DIRS", (base / "share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base / "cache").c_str(), 1);
}

namespace {

// The font system keeps its fontconfig configuration for the life of the process, so
// the pinned fonts must be in place before the first case of the program draws text,
// whichever case that is.
class PinFontsFirst : public ::testing::Environment {
    void SetUp() override { pinFonts(); }
};
[[maybe_unused]] ::testing::Environment* const kPinFontsFirst = ::testing::AddGlobalTestEnvironment(new PinFontsFirst);

} // namespace

Canvas::Canvas(int width, int height) : m_width(width), m_height(height)
{
    const CRect whole(0, 0, width, height);
    m_platform.attachImage(width, height);
    m_platform.setClipRect(whole);
    m_platform.setFillColor({255, 255, 255, 255});
    m_platform.drawRect(whole, 1);
    m_context = new CDrawContext(nullptr, nullptr, nullptr, &m_platform);
    m_context->setClipRect(whole);
}

Canvas::~Canvas() { m_context->dropReference(); }

CColor Canvas::pixel(int x, int y)
{
    cairo_surface_t* s = m_platform.getImageSurface();
    cairo_surface_flush(s);
    const unsigned char* row = cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s);
    const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[x];
    return {std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v), std::uint8_t(v >> 24)};
}

bool Canvas::blank()
{
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (!isWhite(pixel(x, y)))
                return false;
    return true;
}

bool isWhite(const CColor& c) { return c.red == 255 && c.green == 255 && c.blue == 255; }

} // namespace guitest
