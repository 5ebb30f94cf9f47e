// Images drawn onto the window's buffer come from a copy on the X server, made once:
// a repaint sends no pixels. Needs a display (the gui_x11_server_copies test gives it one).
#include "ImageSurfaces.h"

#include <gtest/gtest.h>

#include <cairo-xcb.h>
#include <cairo.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Draws images onto a buffer kept on the X server and checks which surface serves as the source
// and which pixels arrive. SetUp wraps an 8x8 pixmap as a cairo surface and derives the buffer
// from it; the tests then ask drawableSurfaceFor for a source and compare the colours paintedPixel
// reads back. TearDown's null checks let it run after a skipped or partial SetUp, or a second time
// once a test has cleared the pointers.
class ServerCopies : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display";
        int screenNumber = 0;
        connection = xcb_connect(nullptr, &screenNumber);
        ASSERT_EQ(xcb_connection_has_error(connection), 0);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_visualtype_t* visual = nullptr;
        // Cairo needs the visual's full description, while the screen gives only the root visual's
        // id, so the depths are searched for it. The break leaves only the inner loop; the !visual
        // test ends the outer one.
        for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d))
            for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == screen->root_visual) {
                    visual = v.data;
                    break;
                }
        ASSERT_NE(visual, nullptr);
        pixmap = xcb_generate_id(connection);
        xcb_create_pixmap(connection, screen->root_depth, pixmap, screen->root, 8, 8);
        window = cairo_xcb_surface_create(connection, pixmap, visual, 8, 8);
        // The window's buffer, as the draw context makes it.
        buffer = cairo_surface_create_similar(window, CAIRO_CONTENT_COLOR_ALPHA, 8, 8);
        ASSERT_EQ(cairo_surface_status(buffer), CAIRO_STATUS_SUCCESS);
    }

    void TearDown() override
    {
        if (buffer)
            cairo_surface_destroy(buffer);
        if (window) {
            // The extra reference keeps the device usable after the surface goes. Finishing the
            // device must come before xcb_disconnect, since it gives up what cairo holds on that
            // connection.
            cairo_device_t* device = cairo_device_reference(cairo_surface_get_device(window));
            cairo_surface_destroy(window);
            cairo_device_finish(device);
            cairo_device_destroy(device);
        }
        if (connection) {
            xcb_free_pixmap(connection, pixmap);
            xcb_disconnect(connection);
        }
    }

    // The buffer's pixel at (1, 1) after painting from the image's drawable surface.
    std::uint32_t paintedPixel(cairo_surface_t* image)
    {
        cairo_t* cr = cairo_create(buffer);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, drawableSurfaceFor(image, buffer), 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_t* read = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        cr = cairo_create(read);
        cairo_set_source_surface(cr, buffer, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(read);
        // One stride down and one element in is pixel (1, 1). ARGB32 keeps a pixel in a
        // native-endian 32-bit word, so opaque red reads 0xFFFF0000 on any byte order.
        const auto* row = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(read) + cairo_image_surface_get_stride(read));
        const std::uint32_t pixel = row[1];
        cairo_surface_destroy(read);
        return pixel;
    }

    static cairo_surface_t* filledImage(double r, double g, double b)
    {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
        cairo_t* cr = cairo_create(image);
        cairo_set_source_rgba(cr, r, g, b, 1.0);
        cairo_paint(cr);
        cairo_destroy(cr);
        return image;
    }

    xcb_connection_t* connection = nullptr;
    xcb_pixmap_t pixmap = 0;
    cairo_surface_t* window = nullptr;
    cairo_surface_t* buffer = nullptr;
};

TEST_F(ServerCopies, MadeOnceAndRemadeWhenThePixelsChange)
{
    cairo_surface_t* image = filledImage(1, 0, 0);
    cairo_surface_t* copy = drawableSurfaceFor(image, buffer);
    ASSERT_NE(copy, image);
    EXPECT_EQ(cairo_surface_get_type(copy), CAIRO_SURFACE_TYPE_XCB);
    EXPECT_EQ(drawableSurfaceFor(image, buffer), copy) << "one copy per image and server";
    EXPECT_EQ(paintedPixel(image), 0xFFFF0000u);

    // Changed pixels reach the next draw.
    transformSurfacePixels(image, [](std::uint8_t rgba[4]) { rgba[0] = 0, rgba[1] = 255; });
    EXPECT_EQ(paintedPixel(image), 0xFF00FF00u);
    // This change is made with cairo directly, not through transformSurfacePixels, so
    // markSurfaceDirty reports it before the next paint is expected to be blue.
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_paint(cr);
    cairo_destroy(cr);
    markSurfaceDirty(image);
    EXPECT_EQ(paintedPixel(image), 0xFF0000FFu);

    // An image target draws from the image itself.
    cairo_surface_t* plain = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    EXPECT_EQ(drawableSurfaceFor(image, plain), image);
    cairo_surface_destroy(plain);
    cairo_surface_destroy(image);
}

// Bitmaps outlive editor windows: an image whose copy's server connection is gone is
// released without touching that connection.
TEST_F(ServerCopies, AnImageOutlivesItsCopysConnection)
{
    cairo_surface_t* image = filledImage(0, 1, 0);
    ASSERT_NE(drawableSurfaceFor(image, buffer), image);
    // Called by hand to close the connection while the image still lives. The pointers are cleared
    // afterwards because the framework calls TearDown again when the test ends, which would
    // otherwise release them twice.
    TearDown();
    buffer = nullptr;
    window = nullptr;
    connection = nullptr;
    cairo_surface_destroy(image);
}

} // namespace
