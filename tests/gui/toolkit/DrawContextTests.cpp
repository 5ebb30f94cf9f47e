// The draw-context front end: what it forwards, its font rule and its text clip.
#include "GuiTestSupport.h"

#include "CBitmap.h"
#include "CFontDesc.h"
#include "ImageSurfaces.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

using guitest::Canvas;

TEST(DrawContext, WithoutAFrameClipsToAThousandAndMeasuresNothingForNull)
{
    CDrawContext context(nullptr, nullptr, nullptr);
    EXPECT_EQ(context.getClipRect(), CRect(0, 0, 1000, 1000));
    EXPECT_EQ(context.getStringWidth(nullptr), -1.0);
    EXPECT_EQ(context.getFont(), kContextFont);
    EXPECT_EQ(context.getLineStyle(), 0);
    EXPECT_EQ(context.getLineWidth(), 1.0);
}

TEST(DrawContext, CachedValuesAreNotForwardedAgain)
{
    Canvas canvas(20, 20);
    CDrawContext& c = canvas.context();
    CairoDrawContext& platform = canvas.platform();

    c.setOffset(CPoint(10, 20));
    c.setClipRect(CRect(0, 0, 5, 5));
    EXPECT_EQ(platform.getClipRect(), CRect(10, 20, 15, 25));
    platform.setClipRect(CRect(0, 0, 20, 20));
    c.setClipRect(CRect(0, 0, 5, 5)); // cached: the platform keeps its own
    EXPECT_EQ(platform.getClipRect(), CRect(0, 0, 20, 20));
    c.setOffset(CPoint(0, 0));

    // The platform is told red behind the front end's back; the cached black is not sent again.
    c.setFillColor({0, 0, 0, 255});
    platform.setFillColor({255, 0, 0, 255});
    c.setFillColor({0, 0, 0, 255});
    c.drawRect(CRect(0, 0, 5, 5), 1);
    EXPECT_EQ(canvas.pixel(2, 2), (CColor{255, 0, 0, 255}));
    c.setFillColor({0, 0, 0, 254}); // only the alpha differs: forwarded
    c.drawRect(CRect(5, 5, 10, 10), 1);
    EXPECT_LE(canvas.pixel(7, 7).red, 1);
}

TEST(DrawContext, FontRuleKeepsOrDerivesDescriptions)
{
    CDrawContext context(nullptr, nullptr, nullptr);
    auto* f = new CFontDesc("Arial", 10, 0);
    context.setFont(f);
    EXPECT_EQ(context.getFont(), f);
    EXPECT_EQ(f->getNbReference(), 2);
    context.setFont(f, 10, -1); // its own size
    EXPECT_EQ(context.getFont(), f);
    EXPECT_EQ(f->getNbReference(), 2);

    context.setFont(f, 0, kBoldFace);
    CFontDesc* bold = context.getFont();
    ASSERT_NE(bold, f);
    EXPECT_STREQ(bold->getName(), "Arial");
    EXPECT_EQ(bold->getSize(), 10);
    EXPECT_EQ(bold->getStyle(), kBoldFace);
    EXPECT_EQ(f->getNbReference(), 1);

    // The current font set again while the context holds its only reference stays alive.
    context.setFont(bold);
    EXPECT_EQ(context.getFont(), bold);
    EXPECT_EQ(bold->getNbReference(), 1);
    context.setFont(f, 14);
    EXPECT_EQ(context.getFont()->getSize(), 14);
    context.setFont(nullptr);
    EXPECT_EQ(context.getFont()->getSize(), 14);
    f->dropReference();
}

TEST(DrawContext, DrawStringPutsTheClipBackAndNarrowsOutsideRectangles)
{
    guitest::pinFonts();
    acquireFontSystem();
    {
        Canvas canvas(60, 40);
        CDrawContext& c = canvas.context();
        c.setFont(kFont12);
        c.setFontColor({0, 0, 0, 255});
        c.setClipRect(CRect(0, 0, 30, 40));
        const CRect before = canvas.platform().getClipRect();
        c.drawString("Wide", CRect(40, 0, 60, 20), 0, true, 1);
        EXPECT_TRUE(canvas.blank());
        EXPECT_EQ(canvas.platform().getClipRect(), before);
        EXPECT_EQ(c.getClipRect(), CRect(0, 0, 30, 40));
        c.drawString("Wide", CRect(0, 0, 30, 20), 0, true, 1);
        EXPECT_FALSE(canvas.blank());
        EXPECT_TRUE(guitest::isWhite(canvas.pixel(0, 10))); // the inset keeps column 0 clear
        c.drawString(nullptr, CRect(0, 20, 30, 40));
    }
    releaseFontSystem();
}

// A text wider than the room keeps its longest start that fits, with "…" after it, never
// a split character or a trailing blank; one that fits stays whole.
TEST(DrawContext, FitTextShortensWithAnEllipsisOnlyWhatDoesNotFit)
{
    guitest::pinFonts();
    acquireFontSystem();
    {
        Canvas canvas(200, 40);
        CDrawContext& c = canvas.context();
        c.setFont(kFont11);
        const std::string name = "Layer 1 Volume steps";
        const double whole = c.getStringWidth(name.c_str());
        EXPECT_EQ(c.fitText(name, whole), name);
        const std::string cut = c.fitText(name, whole - 1);
        EXPECT_LT(cut.size(), name.size() + 3);
        EXPECT_EQ(cut.substr(cut.size() - 3), "\u2026");
        EXPECT_EQ(name.rfind(cut.substr(0, cut.size() - 3), 0), 0u) << cut;
        EXPECT_LE(c.getStringWidth(cut.c_str()), whole - 1);
        EXPECT_NE(cut[cut.size() - 4], ' ') << cut;
        // "Layer 1 " + "…" fits where "Layer 1 V…" does not: the blank goes.
        const double room = c.getStringWidth("Layer 1\u2026");
        EXPECT_EQ(c.fitText(name, room), "Layer 1\u2026");
        // Two-byte characters are kept or dropped whole.
        const std::string accents = "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
        const std::string shorter = c.fitText(accents, c.getStringWidth(accents.c_str()) / 2);
        EXPECT_EQ((shorter.size() - 3) % 2, 0u) << shorter;
        EXPECT_EQ(c.fitText(name, 0), "\u2026");
    }
    releaseFontSystem();
}

TEST(DrawContext, EmptyPointListsAndSingularBitmapsDrawNothingAndSpoilNothing)
{
    Canvas canvas(20, 20);
    CDrawContext& c = canvas.context();
    c.setFrameColor({0, 0, 0, 255});
    c.drawPolygon({});
    c.drawPolygonPoints(nullptr, 0, 1, true);
    c.drawLines(nullptr, 0);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    for (CPoint offset : {CPoint(8, 0), CPoint(0, 9), CPoint(12, 12)})
        c.drawBitmap(CRect(0, 0, 10, 10), offset, image, true, 0.0);
    c.drawBitmap(CRect(0, 0, 0, 10), CPoint(0, 0), image, true, 0.0);
    c.drawEllipse(CRect(5, 5, 15, 5), 0);
    destroyCairoSurface(image);
    EXPECT_TRUE(canvas.blank());
    c.setFillColor({0, 0, 255, 255});
    c.drawRect(CRect(10, 10, 20, 20), 1);
    EXPECT_EQ(canvas.pixel(15, 15), (CColor{0, 0, 255, 255}));
}

TEST(DrawContext, DrawPointRestoresWidthAndColour)
{
    Canvas canvas(20, 20);
    CDrawContext& c = canvas.context();
    c.setLineWidth(5);
    c.setFrameColor({0, 255, 0, 255});
    c.drawPoint(CPoint(10, 10), {255, 0, 0, 255});
    EXPECT_EQ(c.getLineWidth(), 5);
    EXPECT_EQ(c.getFrameColor(), (CColor{0, 255, 0, 255}));
    EXPECT_EQ(c.getPenPosition(), CPoint(11, 10));
    EXPECT_FALSE(guitest::isWhite(canvas.pixel(10, 10)));
    EXPECT_TRUE(guitest::isWhite(canvas.pixel(12, 10)));
}

TEST(DrawContext, LineToUnderAnEmptyClipKeepsThePen)
{
    Canvas canvas(20, 20);
    CDrawContext& c = canvas.context();
    CairoDrawContext& platform = canvas.platform();
    c.setFrameColor({0, 0, 0, 255});
    c.moveTo(CPoint(2, 10));
    platform.setClipRect(CRect(0, 0, 0, 0));
    platform.lineTo(CPoint(18, 2));
    EXPECT_TRUE(canvas.blank());
    platform.setClipRect(CRect(0, 0, 20, 20));
    platform.lineTo(CPoint(18, 10)); // from the old pen: a horizontal line
    EXPECT_FALSE(guitest::isWhite(canvas.pixel(4, 10)));
    EXPECT_TRUE(guitest::isWhite(canvas.pixel(17, 4)));
}

} // namespace

#include "CairoWindowSurface.h"

namespace {

// Dirty rectangles far outside the int range are cut to the buffer before they
// become whole pixels: the part inside is copied to the window, the rest is nothing.
TEST(DrawContext, DirtyRectanglesPastTheIntRangeCopyTheirPartInside)
{
    cairo_surface_t* window = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    {
        CairoWindowSurface surface(window, 8, 8);
        cairo_set_source_rgb(surface.cr, 1, 1, 1);
        cairo_paint(surface.cr);
        surface.present({CRect(-3e9, -3e9, 2147483648.0, 4), CRect(2, 6, 1e300, 1e300),
                         CRect(2147483648.0, 0, 4294967296.0, 8), CRect(-1e18, 0, -2147483649.0, 8)});
    }
    cairo_surface_flush(window);
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(window));
    const int stride = cairo_image_surface_get_stride(window) / 4;
    int white = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            white += pixels[y * stride + x] == 0xFFFFFFFFu;
    EXPECT_EQ(white, 8 * 4 + 6 * 2);
    cairo_surface_destroy(window);
}

} // namespace
