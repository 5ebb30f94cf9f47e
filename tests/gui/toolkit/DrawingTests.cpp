// Containers and shapes drawn into an image surface.
#include "GuiTestSupport.h"

#include "CDrawShape.h"
#include "CViewContainer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using guitest::Canvas;
using guitest::isWhite;

constexpr CColor kBlue{0, 0, 255, 255};
constexpr CColor kRed{255, 0, 0, 255};

// Each colour channel may differ by up to the tolerance, inclusive: with 1, a wanted 127 accepts
// 126 to 128. Alpha is not compared, so a pixel with the right colour but another alpha still
// matches.
bool near(const CColor& a, const CColor& b, int tolerance = 1)
{
    return std::abs(a.red - b.red) <= tolerance && std::abs(a.green - b.green) <= tolerance
        && std::abs(a.blue - b.blue) <= tolerance;
}

::testing::AssertionResult colorIs(const CColor& got, const CColor& want, int tolerance = 1)
{
    if (near(got, want, tolerance))
        return ::testing::AssertionSuccess();
    // The casts make the channels print as numbers; a byte-sized channel would be streamed as a
    // character.
    return ::testing::AssertionFailure() << "got " << int(got.red) << "," << int(got.green) << "," << int(got.blue)
                                         << " want " << int(want.red) << "," << int(want.green) << "," << int(want.blue);
}

// Counts how often its parent reaches it, and still runs CView::draw so that the child goes
// through the base class's drawing as well. Tests read the count through the pointer they gave to
// addView, so the container must still be alive then.
struct DrawCounter : CView {
    using CView::CView;
    void draw(CDrawContext* c) override
    {
        ++draws;
        CView::draw(c);
    }
    int draws = 0;
};

TEST(ContainerDrawing, UnsetFrameColourOutlinesInTheFillColour)
{
    // The edge pixel tells the two passes apart. With no frame colour set it stays pure blue,
    // because outline and fill are the same colour; with red set, half coverage mixes 255 red and
    // 255 blue to about 127 each, hence the wider tolerance.
    for (bool unset : {true, false}) {
        Canvas canvas(40, 40);
        CViewContainer c(CRect(0, 0, 40, 40));
        c.setBackgroundColor(kBlue);
        if (!unset)
            c.setFrameColor(kRed);
        c.drawRect(&canvas.context(), CRect(0, 0, 40, 40));
        // The outline is centred on the edge: half of the edge pixel.
        if (unset)
            EXPECT_TRUE(colorIs(canvas.pixel(0, 20), kBlue));
        else
            EXPECT_TRUE(colorIs(canvas.pixel(0, 20), {127, 0, 127, 255}, 2));
        EXPECT_TRUE(colorIs(canvas.pixel(20, 20), kBlue));
    }
}

TEST(ContainerDrawing, FrameWidthFollowsTheScale)
{
    Canvas canvas(40, 40);
    CViewContainer c(CRect(0, 0, 20, 20));
    c.setBackgroundColor(kBlue);
    c.setFrameColor(kRed);
    c.setFrameWidth(2);
    // Both the bounds and the frame width are scaled: the 20-unit side becomes 40 pixels and the
    // width 2 becomes 4.
    c.setScaleFactor(2);
    c.drawRect(&canvas.context(), CRect(0, 0, 40, 40));
    // A 4 px stroke centred on the edge: 2 px of it inside.
    EXPECT_TRUE(colorIs(canvas.pixel(0, 20), kRed));
    EXPECT_TRUE(colorIs(canvas.pixel(1, 20), kRed));
    EXPECT_TRUE(colorIs(canvas.pixel(2, 20), kBlue));
    // The right edge lies at 40, so the inner half of the stroke covers columns 38 and 39, and 37
    // is the last column of plain fill.
    EXPECT_TRUE(colorIs(canvas.pixel(37, 20), kBlue));
    EXPECT_TRUE(colorIs(canvas.pixel(38, 20), kRed));
}

TEST(ContainerDrawing, TransparentSkipsOnlyAnOpaqueBackground)
{
    // With transparency on, alpha 255 paints nothing and the canvas stays white. Alpha 128 is
    // still blended: red and green keep 255 - 128 = 127 of the white, while blue stays at 255.
    struct Case {
        std::uint8_t alpha;
        CColor centre;
    } cases[] = {{255, {255, 255, 255, 255}}, {128, {127, 127, 255, 255}}};
    for (const Case& k : cases) {
        Canvas canvas(20, 20);
        CViewContainer c(CRect(0, 0, 20, 20));
        c.setTransparency(true);
        c.setBackgroundColor({0, 0, 255, k.alpha});
        c.drawRect(&canvas.context(), CRect(0, 0, 20, 20));
        EXPECT_TRUE(colorIs(canvas.pixel(10, 10), k.centre, 2)) << "alpha " << int(k.alpha);
    }
}

TEST(ContainerDrawing, ChildOnlyTouchingTheUpdateRectangleIsNotDrawn)
{
    Canvas canvas(60, 60);
    CViewContainer c(CRect(0, 0, 60, 60));
    // Shares only the line x = 20 with the update rectangle 0 to 20, so their overlap has no area.
    // The other child starts at 15 and overlaps by 5.
    auto* touching = new DrawCounter(CRect(20, 0, 30, 10));
    auto* overlapping = new DrawCounter(CRect(15, 0, 25, 10));
    c.addView(touching);
    c.addView(overlapping);
    c.drawRect(&canvas.context(), CRect(0, 0, 20, 20));
    EXPECT_EQ(touching->draws, 0);
    EXPECT_EQ(overlapping->draws, 1);
    // checkChildUpdate counts a shared edge as a hit, so it is looser than the test drawRect
    // applies: the same child with the same rectangle gives true here and yet was not drawn.
    EXPECT_TRUE(c.checkChildUpdate(touching, CRect(0, 0, 20, 20)));
}

TEST(ContainerDrawing, ContextStateIsRestoredAndTheTreeIsClean)
{
    Canvas canvas(100, 100);
    CDrawContext& ctx = canvas.context();
    // The offsets are non-zero and differ from each other, so a reset to zero or a mix-up of the
    // two would show. The clip set afterwards is relative to the offset: (0, 0, 80, 80) reaches
    // the platform as (3, 4, 83, 84).
    ctx.setOffset(CPoint(3, 4));
    ctx.setScreenOffset(CPoint(5, 6));
    ctx.setClipRect(CRect(0, 0, 80, 80));
    const CRect clipBefore = ctx.getClipRect();

    CViewContainer outer(CRect(10, 10, 90, 90));
    auto* inner = new CViewContainer(CRect(5, 5, 40, 40));
    auto* leaf = new DrawCounter(CRect(2, 2, 10, 10));
    inner->addView(leaf);
    outer.addView(inner);
    leaf->setDirty(true);
    // Shows that a dirty leaf two levels down makes the outer container dirty; without this, the
    // final check for a clean tree could pass on a tree that was never dirty.
    ASSERT_TRUE(outer.isDirty());

    outer.drawRect(&ctx, CRect(0, 0, 100, 100));
    EXPECT_EQ(ctx.getClipRect(), clipBefore);
    EXPECT_EQ(ctx.getOffset(), CPoint(3, 4));
    EXPECT_EQ(ctx.getScreenOffset(), CPoint(5, 6));
    EXPECT_EQ(leaf->draws, 1);
    EXPECT_FALSE(outer.isDirty());
}

// The context's state as a shape may leave it.
struct ContextState {
    CColor frame, fill;
    double width;
    std::int32_t style;
    // The defaulted comparison covers each member, so a field added here is compared too, provided
    // stateOf fills it.
    bool operator==(const ContextState&) const = default;
};

// The values are matched to the members by position. Frame and fill have the same type, so
// swapping them would still compile.
ContextState stateOf(CDrawContext& c) { return {c.getFrameColor(), c.getFillColor(), c.getLineWidth(), c.getLineStyle()}; }

// Filled and stroked, dashed and wide: every state a shape sets differs from the context's.
void makeBusy(CDrawShape& shape)
{
    shape.setDrawStyle(2);
    shape.setFillColor(kBlue);
    shape.setFrameColor(kRed);
    shape.setLineWidth(3);
    shape.setLineStyle(1);
}

TEST(ShapeDrawing, NoneTypeAndHiddenShapesDrawNothingAndLeaveTheContext)
{
    // Each variant applies one reason not to draw: the none type, then each visibility flag alone.
    // Either flag being false is enough to hide the shape.
    for (int variant = 0; variant < 3; ++variant) {
        Canvas canvas(40, 40);
        const ContextState before = stateOf(canvas.context());
        CDrawShape shape(CRect(5, 5, 35, 35));
        makeBusy(shape);
        if (variant == 0)
            shape.setShapeType(kShapeNone);
        else if (variant == 1)
            shape.setFirstVisibility(false);
        else
            shape.setSecondVisibility(false);
        shape.draw(&canvas.context(), 1.0f);
        EXPECT_TRUE(canvas.blank()) << "variant " << variant;
        EXPECT_TRUE(stateOf(canvas.context()) == before) << "variant " << variant;
    }
}

TEST(ShapeDrawing, DrawnShapeRestoresTheContext)
{
    Canvas canvas(40, 40);
    const ContextState before = stateOf(canvas.context());
    CDrawShape shape(CRect(5, 5, 35, 35));
    makeBusy(shape);
    shape.draw(&canvas.context(), 1.0f);
    // Proves that the shape was really drawn, so the state comparison below is not met by a draw
    // that did nothing.
    EXPECT_TRUE(colorIs(canvas.pixel(20, 20), kBlue));
    EXPECT_TRUE(stateOf(canvas.context()) == before);
}

TEST(ShapeDrawing, LineOfHeightOneIsHorizontal)
{
    struct Case {
        CRect bounds;
        bool reverse;
        // One pixel inside the expected stroke and one outside it.
        CPoint inked, blank;
    } cases[] = {
        {CRect(10, 10, 50, 11), false, CPoint(45, 10), CPoint(45, 11)},  // horizontal at y 10
        {CRect(10, 10, 11, 50), false, CPoint(10, 45), CPoint(11, 45)},  // vertical at x 10
        {CRect(10, 10, 11, 50), true, CPoint(11, 12), CPoint(8, 45)},    // diagonal (11,10)-(10,50)
    };
    for (const Case& k : cases) {
        Canvas canvas(60, 60);
        CDrawShape line(k.bounds);
        line.setShapeType(kShapeLine);
        line.setFrameColor({0, 0, 0, 255});
        line.setLineWidth(2);
        line.setReversePoints(k.reverse);
        line.draw(&canvas.context(), 1.0f);
        EXPECT_FALSE(isWhite(canvas.pixel(int(k.inked.x), int(k.inked.y))));
        // A width of 2 centred on y 10 inks rows 9 and 10, so the horizontal case also checks the
        // row above. The other cases, with a height of 40, subtract 0 and test the same pixel
        // again.
        EXPECT_FALSE(isWhite(canvas.pixel(int(k.inked.x), int(k.inked.y) - (k.bounds.getHeight() == 1 ? 1 : 0))));
        EXPECT_TRUE(isWhite(canvas.pixel(int(k.blank.x), int(k.blank.y))));
    }
}

TEST(ShapeDrawing, AlphaHalvesStrokeAndFillAlphaTruncating)
{
    Canvas canvas(40, 40);
    CDrawShape shape(CRect(5, 5, 35, 35));
    shape.setDrawStyle(2);
    // 201 * 0.5 is 100.5, which truncates to 100; red and green then keep 155 of the white.
    shape.setFillColor({0, 0, 255, 201});
    shape.setFrameColor({255, 0, 0, 255});
    // Centred on the left edge at x 5, the stroke spans 3 to 7, so column 3 has stroke but no fill
    // under it.
    shape.setLineWidth(4);
    shape.draw(&canvas.context(), 0.5f);
    // Fill alpha 100 (not 101), blue over white.
    EXPECT_TRUE(colorIs(canvas.pixel(20, 20), {155, 155, 255, 255}, 1));
    // Stroke alpha 127 red over the fill, on the outer half of the edge over white.
    EXPECT_TRUE(colorIs(canvas.pixel(3, 20), {255, 128, 128, 255}, 1));
}

TEST(ShapeDrawing, PointShapesNeedEnoughPoints)
{
    struct Case {
        std::int32_t type;
        std::vector<CPoint> points;
        int inkedRows; // rows 0..39 holding ink
    } cases[] = {
        {kShapePolygon, {}, 0},
        {kShapeSegments, {CPoint(0, 20)}, 0},
        // Segment points are relative to the bounds: one line at y 5 + 20, the odd point unused.
        {kShapeSegments, {CPoint(0, 20), CPoint(20, 20), CPoint(0, 30)}, 2},
        {kShapeCubic, {CPoint(0, 0), CPoint(30, 30)}, 0},
    };
    for (const Case& k : cases) {
        Canvas canvas(40, 40);
        CDrawShape shape(CRect(5, 5, 35, 35));
        shape.setShapeType(k.type);
        shape.setPoints(k.points);
        shape.setFrameColor({0, 0, 0, 255});
        // Centred on y 25, this width inks rows 24 and 25, the 2 rows expected for the one
        // complete segment.
        shape.setLineWidth(2);
        shape.draw(&canvas.context(), 1.0f);
        int rows = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                if (!isWhite(canvas.pixel(x, y))) {
                    ++rows;
                    // One inked pixel settles the row, so each row counts once at most.
                    break;
                }
        EXPECT_EQ(rows, k.inkedRows) << "type " << k.type << " with " << k.points.size() << " points";
    }
}

TEST(ShapeDrawing, ContainerDrawsShapesInItsOwnCoordinates)
{
    Canvas canvas(40, 40);
    CViewContainer c(CRect(10, 10, 30, 30));
    // An opaque background is not painted in this mode, so pixels no shape covers keep the white
    // of the canvas.
    c.setTransparency(true);
    auto* shape = new CDrawShape(CRect(0, 0, 5, 5));
    shape->setDrawStyle(1);
    shape->setFillColor(kBlue);
    c.addDrawShape(shape);
    auto* clipped = new CDrawShape(CRect(10, 10, 20, 20));
    clipped->setShapeType(kShapeRoundedRect);
    clipped->setDrawStyle(1);
    clipped->setFillColor(kRed);
    // The clip area is in the container's coordinates, like the bounds. Shifted by 10, the shape
    // spans 20 to 30 and its clip ends at x 25, so column 23 is red and column 27 stays white.
    clipped->setClipArea(CRect(10, 10, 15, 20)); // left half only
    c.addDrawShape(clipped);
    c.drawRect(&canvas.context(), CRect(0, 0, 40, 40));
    EXPECT_EQ(canvas.pixel(12, 12), kBlue);
    EXPECT_TRUE(isWhite(canvas.pixel(16, 16)));
    EXPECT_EQ(canvas.pixel(23, 25), kRed);
    EXPECT_TRUE(isWhite(canvas.pixel(27, 25)));
    // The shape's own clip area must not outlast its drawing.
    EXPECT_EQ(canvas.context().getClipRect(), CRect(0, 0, 40, 40));
}

TEST(ShapeDrawing, ScaleKeepsAtLeastOnePixelOfLine)
{
    CDrawShape shape(CRect(10, 10, 20, 20));
    shape.setScaleFactor(0.5);
    // The line width stops at 1 when scaled by 0.5, while the bounds scale in full, from 10 to 5
    // and from 20 to 10.
    EXPECT_EQ(shape.getLineWidth(), 1.0);
    EXPECT_EQ(shape.getBounds(), CRect(5, 5, 10, 10));
}

} // namespace
