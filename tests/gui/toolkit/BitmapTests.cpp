// Bitmaps: loaders chosen by extension, refused files, scaled variants and release listeners.
#include "GuiTestSupport.h"

#include "CBitmap.h"
#include "ImageSurfaces.h"

#include <TestEnv.h>

#include <cairo.h>
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

const std::string kFolderIcon = "/usr/share/icons/Adwaita/scalable/places/folder-symbolic.svg";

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
        EXPECT_EQ(bitmap.isStretched(), k.stretched) << k.path;
        EXPECT_EQ(bitmap.getSurface() != nullptr, k.width > 0) << k.path;
    }
}

TEST(ImageSurfaces, SvgSizeIsTheImageSizeTimesTheScale)
{
    double w = -1, h = -1;
    _cairo_surface* s = createSurfaceFromSVG(kFolderIcon, w, h, 2.0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w, 32.0);
    EXPECT_EQ(h, 32.0);
    EXPECT_EQ(cairo_image_surface_get_width(s), 32);
    EXPECT_EQ(cairo_image_surface_get_height(s), 32);
    EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
    destroyCairoSurface(s);
    destroyCairoSurface(nullptr);
}

TEST(ImageSurfaces, RefusedAndBrokenFilesGiveNullAndKeepTheOutValues)
{
    const std::string cut = writeText("cut.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x10\0\0\0\x10", 24) + std::string(76, 'x'));
    const std::string huge = writeText("huge.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='100000' height='10'/>");
    const std::string giant = writeText("giant.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x50\0\0\0\x50\0", 24));
    for (const std::string& path : {cut, giant, tessiv::test::testDir() + "/none.png"}) {
        double w = 3, h = 4;
        EXPECT_EQ(createSurfaceFromPNG(path, w, h), nullptr) << path;
        EXPECT_EQ(w, 3);
        EXPECT_EQ(h, 4);
    }
    double w = 3, h = 4;
    EXPECT_EQ(createSurfaceFromSVG(huge, w, h, 1.0), nullptr);
    EXPECT_EQ(createSurfaceFromSVG(writeText("bad.svg", "<svg"), w, h, 1.0), nullptr);
    EXPECT_EQ(w, 3);
}

TEST(Bitmaps, ScaledVariantsLiveWhileTheyHaveUsers)
{
    CBitmap bitmap(kFolderIcon);
    bitmap.acquireScaledVariant(1.0);
    EXPECT_EQ(bitmap.getScaledVariant(1.0), nullptr);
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
    EXPECT_EQ(png.getScaledVariant(2.0), nullptr);
}

TEST(Bitmaps, SetScaleOnPngOnlyStoresTheValue)
{
    CBitmap png(writePng("p.png", 4, 4));
    _cairo_surface* surface = png.getSurface();
    png.setScale(2.0);
    EXPECT_EQ(png.getScale(), 2.0);
    EXPECT_EQ(png.getSurface(), surface);
    EXPECT_EQ(png.getWidth(), 4);

    CBitmap svg(kFolderIcon);
    svg.setScale(2.0);
    EXPECT_EQ(svg.getWidth(), 16); // rendered again at scale 1
    EXPECT_NE(svg.getSurface(), nullptr);
}

struct Recorder : BitmapListener {
    Recorder(int id, std::vector<std::pair<int, int>>& calls) : id(id), calls(calls) {}
    void bitmapReleased(std::int32_t tag) override { calls.emplace_back(id, tag); }
    int id;
    std::vector<std::pair<int, int>>& calls;
};

TEST(Bitmaps, EveryDropReachesEveryListenerInIdOrder)
{
    std::vector<std::pair<int, int>> calls;
    Recorder first(1, calls), second(2, calls), gone(3, calls);
    auto* bitmap = new CBitmap();
    bitmap->setTag(42);
    EXPECT_EQ(bitmap->addReleaseListener(&first), 1);
    EXPECT_EQ(bitmap->addReleaseListener(&gone), 2);
    EXPECT_EQ(bitmap->addReleaseListener(&second), 3);
    EXPECT_TRUE(bitmap->removeReleaseListener(2));
    EXPECT_FALSE(bitmap->removeReleaseListener(2));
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
    EXPECT_EQ(canvas.pixel(4, 4), (CColor{255, 0, 0, 255}));
    EXPECT_EQ(canvas.pixel(15, 4), (CColor{0, 255, 0, 255}));
    EXPECT_EQ(canvas.pixel(4, 15), (CColor{0, 0, 255, 255}));
    EXPECT_EQ(canvas.pixel(15, 15), (CColor{0, 0, 0, 255}));
    EXPECT_TRUE(guitest::isWhite(canvas.pixel(21, 21)));

    // The icon keeps its 16x16 in a larger rectangle.
    CBitmap icon(kFolderIcon);
    icon.draw(&canvas.context(), CRect(30, 30, 60, 60), CPoint(0, 0));
    bool inkOutside = false, inkInside = false;
    for (int y = 30; y < 60; ++y)
        for (int x = 30; x < 60; ++x)
            if (!guitest::isWhite(canvas.pixel(x, y)))
                (x >= 46 || y >= 46 ? inkOutside : inkInside) = true;
    EXPECT_FALSE(inkOutside);
    EXPECT_TRUE(inkInside);
}

} // namespace
