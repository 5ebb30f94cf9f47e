// Window and drawing calls from a thread other than the frame's are refused, so a
// host's audio thread can never reach the X server.
#include "CairoDrawContext.h"
#include "X11PlatformFrame.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdlib>
#include <string>
#include <thread>

TEST(UiThread, CallsFromAnotherThreadAreRefusedAndLoggedOnce)
{
    tessiv::test::LogCapture log;
    X11PlatformFrame window; // made here: this is its thread
    std::thread([&] { window.create(0, CRect(0, 0, 10, 10)); }).join();
    EXPECT_FALSE(window.isValid()) << "no window, not even a connection attempt";
    EXPECT_EQ(log.count("X11 call off the UI thread"), 1);

    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 4, 4);
    CairoDrawContext context;
    ASSERT_TRUE(context.attachWindow(target, 4, 4));
    context.setClipRect(CRect(0, 0, 4, 4));
    context.setFillColor(CColor{255, 0, 0, 255});
    std::thread([&] {
        context.drawRect(CRect(0, 0, 4, 4), 1);
        context.endPaint({CRect(0, 0, 4, 4)});
    }).join();
    context.endPaint({CRect(0, 0, 4, 4)});
    cairo_surface_flush(target);
    EXPECT_EQ(cairo_image_surface_get_data(target)[3], 0) << "nothing was drawn off the thread";
    EXPECT_EQ(log.count("X11 call off the UI thread"), 1) << "logged once per process";
    context.release();
    cairo_surface_destroy(target);
}

// Without a display the window is not made: the failure is logged with the display's
// name and nothing reads the failed connection's setup.
TEST(X11Window, NoDisplayMakesNoWindow)
{
    const char* saved = std::getenv("DISPLAY");
    const std::string display = saved ? saved : "";
    setenv("DISPLAY", ":987", 1);
    tessiv::test::LogCapture log;
    X11PlatformFrame window;
    window.create(0, CRect(0, 0, 10, 10));
    EXPECT_FALSE(window.isValid());
    EXPECT_EQ(window.getFileDescriptor(), -1);
    EXPECT_EQ(log.count("xcbError"), 1) << "the first failure, then one retry";
    EXPECT_GE(log.indexOf("\":987\""), 0) << log.text();
    if (saved)
        setenv("DISPLAY", display.c_str(), 1);
    else
        unsetenv("DISPLAY");
}
