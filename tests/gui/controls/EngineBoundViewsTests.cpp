// The views that show engine state from custom-data blocks (oscilloscope, picture) and
// the progress bar, drawn on off-screen canvases from crafted blocks.
#include "GuiTestSupport.h"

#include "CFrame.h"
#include "COscilloscope.h"
#include "CPictureData.h"
#include "CProgressBar.h"
#include "LogCapture.h"
#include "OffscreenPlatformFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessiv::test::LogCapture;
using tessiv::Vexa::CustomData;
using tessiv::Vexa::CustomDataKey;

// A zeroed block of the type's allocation, as the engine's provider makes it.
struct Block {
    // The storage is a vector of 64-bit words, hence the division of the allocation size by 8.
    // key.block points into that storage, so a copied Block would carry a key that still addresses
    // the original's bytes; the tests build each one in place and hand out its key by reference to
    // the live object.
    explicit Block(std::int32_t type) : bytes(CustomData::allocationSize(type) / 8, 0)
    {
        // The type goes into both the block and its key, so a view sees the same type whichever of
        // the two it checks.
        data()->type = type;
        key.type = type;
        key.block = data();
    }
    CustomData* data() { return reinterpret_cast<CustomData*>(bytes.data()); }
    std::uint8_t* raw() { return reinterpret_cast<std::uint8_t*>(bytes.data()); }
    // The argument's type decides how many bytes are written: 1.0f stores a four-byte float, a
    // std::uint16_t stores two bytes. A plain 1 where the field holds a float would store an
    // integer's bit pattern. memcpy also frees the offset from any alignment rule.
    template <typename T>
    void put(size_t offset, T value) { std::memcpy(raw() + offset, &value, sizeof value); }
    // T appears only in the return type, so callers have to name it, as in get<float>(offset), and
    // it has to match the type the field was written with.
    template <typename T>
    T get(size_t offset)
    {
        T value;
        std::memcpy(&value, raw() + offset, sizeof value);
        return value;
    }
    std::vector<std::uint64_t> bytes;
    CustomDataKey key;
};

// The channel that stands out of a pixel: 0 red, 1 green, 2 blue; -1 for none (white,
// grey, black). Lines are anti-aliased, so their pixels are tints of their colour.
int tint(const CColor& c)
{
    // A channel wins when it exceeds both others by more than 50. A pale red (255, 200, 200) still
    // gives 0, since 255 > 250, while (255, 210, 210) gives -1 and counts as background.
    const int v[3] = {c.red, c.green, c.blue};
    for (int i = 0; i < 3; ++i)
        if (v[i] > v[(i + 1) % 3] + 50 && v[i] > v[(i + 2) % 3] + 50)
            return i;
    return -1;
}

// Whether a pixel of rows y - 1 to y + 1 has the colour's tint (a one-pixel line
// may fall between two rows).
bool drawnNear(guitest::Canvas& canvas, int x, int y, const CColor& colour)
{
    // The top row is clamped at 0, the bottom one is not, so y + 1 has to lie on the canvas. The
    // colour passed in needs a tint of its own: a grey one has tint -1 and would match the white
    // background.
    for (int row = std::max(0, y - 1); row <= y + 1; ++row)
        if (tint(canvas.pixel(x, row)) == tint(colour))
            return true;
    return false;
}

// ---- oscilloscope ----

const CColor kZero{0, 0, 255, 255}, kWave{255, 0, 0, 255}, kWave2{0, 160, 0, 255};

// Owns the single reference to an oscilloscope made with new, together with the block it is fed
// from. Nothing links the two until a test passes block.key to onCustomData.
struct Scope {
    explicit Scope(double width = 200, double height = 100)
        : block(OscilloscopeData::kBlockType),
          scope(new COscilloscope(CRect(0, 0, width, height), 0, "scope", nullptr, kZero, kWave, kWave2))
    {
        // Selects buffer A, the one filled below, as the source of the trace; the flag is stored
        // as a float.
        block.put(OscilloscopeData::kUseBufferA, 1.0f);
        // A diagonal in A: point i at (i / 2, i / 4), two points per column.
        for (std::int32_t i = 0; i < std::int32_t(OscilloscopeData::kPointCount); ++i) {
            // Each point takes 8 bytes, x first and y four bytes later, both 32-bit integers. The
            // divisions are integer ones: points 0 and 1 share x 0, and point 399 is (199, 99),
            // the far corner of the default 200 by 100 view.
            block.put(OscilloscopeData::kPointsA + size_t(i) * 8, i / 2);
            block.put(OscilloscopeData::kPointsA + size_t(i) * 8 + 4, i / 4);
        }
    }
    // The view writes its closing into the block when the last reference goes. Members are
    // destroyed after this body has run, so the block's memory is still there for that write. A
    // test that drops the reference itself sets scope to null to prevent a second release.
    ~Scope()
    {
        if (scope)
            scope->dropReference();
    }
    Block block;
    COscilloscope* scope;
};

// Follows one view through its life: a foreign block, its own block, a resize, and the last
// release, reading back each time what the view wrote into the block.
TEST(Oscilloscope, WritesItsSizeAtEachNotificationAndItsClosingAtTheEnd)
{
    Scope s(200, 80);
    // Set to 1 beforehand so that the 0 expected after the notification proves a write; in a
    // zeroed block the check would pass without one.
    s.block.put(OscilloscopeData::kViewClosed, 1.0f);
    Block other(0x0F13);
    s.scope->onCustomData(other.key, 2, 0);
    EXPECT_EQ(s.block.get<std::int32_t>(OscilloscopeData::kWidth), 0) << "another type is not read";
    s.scope->onCustomData(s.block.key, 2, 0);
    EXPECT_EQ(s.block.get<std::int32_t>(OscilloscopeData::kWidth), 200);
    EXPECT_EQ(s.block.get<std::int32_t>(OscilloscopeData::kHeight), 80);
    EXPECT_EQ(s.block.get<float>(OscilloscopeData::kViewClosed), 0.0f);
    EXPECT_TRUE(s.scope->isDirty());
    // The new size reaches the block with the next notification, not with setViewSize, so the
    // notification is repeated before the width is read.
    s.scope->setViewSize(CRect(0, 0, 150, 80));
    s.scope->onCustomData(s.block.key, 2, 0);
    EXPECT_EQ(s.block.get<std::int32_t>(OscilloscopeData::kWidth), 150) << "a resized view is followed";
    // Releases the last reference by hand, because the value to check is written during
    // destruction. The block belongs to s and outlives the view, so it can be read afterwards.
    s.scope->dropReference();
    s.scope = nullptr;
    EXPECT_EQ(s.block.get<float>(OscilloscopeData::kViewClosed), 1.0f);
}

// The two zooms lie on either side of the 0.25 branch. The step per column is 10^(5 x zoom - 1.5):
// 0.3 gives 10^0 = 1 and the full trace, 0.2 gives about 0.316 and the interpolated one.
TEST(Oscilloscope, FullTraceAtZoomOneInterpolatedBelowInItsOwnColours)
{
    for (float zoom : {0.3f, 0.2f}) {
        Scope s;
        s.block.put(OscilloscopeData::kZoom, zoom);
        // Has to come before draw: it hands the view its block and writes the width of 200 that
        // the point counts below rest on.
        s.scope->onCustomData(s.block.key, 2, 0);
        guitest::Canvas canvas(200, 100);
        s.scope->draw(&canvas.context());
        EXPECT_FALSE(s.scope->isDirty());
        const std::vector<CPoint>& points = s.scope->getPoints();
        if (zoom > 0.25f) {
            ASSERT_EQ(points.size(), 400u) << "2n buffer points";
            EXPECT_EQ(points[399], CPoint(199, 99));
            // The diagonal passes through this spot: point 320 is (320 / 2, 320 / 4) = (160, 80).
            EXPECT_TRUE(drawnNear(canvas, 160, 80, kWave));
        } else {
            ASSERT_EQ(points.size(), 200u) << "one point per column";
            // Computed from the float zoom widened to double, since 0.2f and 0.2 differ slightly
            // and the points are compared for exact equality.
            const double t = std::pow(10.0, 5.0 * double(zoom) - 1.5);
            double p = 0;
            for (int i = 1; i < 200; ++i) {
                // The position is summed up column by column; i * t could round differently and
                // move a truncated y by one.
                p += t;
                // For column 10, p is about 3.16, so j = 3 and f is about 0.16. Buffer points 6
                // and 8 have y 1 and 2, the blend is about 1.16, and the expected point is (10,
                // 1).
                const double j = std::trunc(p), f = p - j;
                // y of buffer point k is k / 4: points 2j and 2j + 2.
                const double y = std::trunc(std::floor(2 * j / 4) * (1 - f) + std::floor((2 * j + 2) / 4) * f);
                ASSERT_EQ(points[size_t(i)], CPoint(i, y)) << i;
            }
            EXPECT_TRUE(drawnNear(canvas, 160, int(points[160].y), kWave2));
            // At a third of the step the trace has only reached a y of about 25 in column 160, so
            // colour at row 80 would mean the full trace was drawn as well.
            EXPECT_FALSE(drawnNear(canvas, 160, 80, kWave2)) << "the full trace's place stays empty";
        }
        // 100 / 2 - 1 = 49. In column 20 both traces are still far above, at row 10 or less, so
        // they cannot hide the line.
        EXPECT_TRUE(drawnNear(canvas, 20, 49, kZero)) << "zero line at the middle less one";
    }
}

// Modes are stored as floats in steps of 0.25, so modes one and two are 0.25 and 0.5. Each case
// checks both that the line is where it should be and that no other row holds grey light.
TEST(Oscilloscope, LevelLineOnlyForModesOneAndTwo)
{
    // The rows follow from the level: 0.75 gives trunc(98 x 0.25) + 1 = 25, 1.0 gives 0 + 1 = 1,
    // and 0.0 gives 98 + 1 = 99, which puts the extremes just inside the view.
    const struct {
        float mode, level;
        int row; // -1: no line
    } cases[] = {{0.25f, 0.75f, 25}, {0.5f, 1.0f, 1}, {0.25f, 0.0f, 99}, {0.0f, 0.75f, -1}, {0.75f, 0.75f, -1}, {1.0f, 0.75f, -1}};
    for (const auto& c : cases) {
        Scope s;
        s.block.put(OscilloscopeData::kLevelMode, c.mode);
        s.block.put(OscilloscopeData::kLevel, c.level);
        s.block.put(OscilloscopeData::kZoom, 0.3f);
        s.scope->onCustomData(s.block.key, 2, 0);
        // Must follow onCustomData, which writes the view's real width of 200 into this field. Set
        // earlier, the 0 would be overwritten and the trace drawn.
        s.block.put(OscilloscopeData::kWidth, 0); // no trace
        // On black the grey (229, 229, 229) line is the only light.
        guitest::Canvas canvas(200, 101);
        canvas.platform().setFillColor({0, 0, 0, 255});
        canvas.platform().drawRect(CRect(0, 0, 200, 101), 1);
        s.scope->draw(&canvas.context());
        // y = trunc((h - 2)(1 - level)) + 1 with h = 100.
        auto lit = [&](int y) {
            const CColor p = canvas.pixel(150, y);
            // A one-pixel line that falls between two rows leaves about half its light in each,
            // near 114 of 229, so the limit is 90. Requiring equal channels keeps the blue zero
            // line from counting as lit.
            return p.red > 90 && p.red == p.green && p.green == p.blue;
        };
        for (int row = 0; row < 100; ++row) {
            // Allows the row above too, for a line split between two rows; the check after the
            // loop then asks for light in at least one of the pair.
            const bool onLine = c.row >= 0 && (row == c.row || row == c.row - 1);
            if (!onLine) {
                ASSERT_FALSE(lit(row)) << c.mode << " " << c.level << " row " << row;
            }
        }
        if (c.row >= 0) {
            EXPECT_TRUE(lit(c.row) || lit(c.row - 1)) << c.mode << " " << c.level;
        }
    }
}

// The view is 1000 columns wide, but the width it asks for stops at 640, and two points for each
// of these columns make the 1280 limit. The three zooms give steps of 1, about 0.316 and about
// 0.056, so both ways of building the trace are covered.
TEST(Oscilloscope, WideViewAsksForAndReadsNoMoreThanTheBuffer)
{
    for (float zoom : {0.3f, 0.2f, 0.05f}) {
        Scope s(1000, 100);
        s.block.put(OscilloscopeData::kZoom, zoom);
        // Buffer B right behind A: a read past A's last point would show its y.
        for (size_t i = 0; i < OscilloscopeData::kPointCount; ++i)
            s.block.put(OscilloscopeData::kPointsB + i * 8 + 4, 1000000);
        s.scope->onCustomData(s.block.key, 2, 0);
        EXPECT_EQ(s.block.get<std::int32_t>(OscilloscopeData::kWidth), 640);
        // The points stay readable after draw through getPoints, so an overread shows up as a y of
        // 1000000 without looking at pixels.
        guitest::Canvas canvas(1000, 100);
        s.scope->draw(&canvas.context());
        EXPECT_LE(s.scope->getPoints().size(), 1280u);
        for (const CPoint& p : s.scope->getPoints())
            ASSERT_LT(p.y, 1000000) << zoom;
        // An engine that writes a larger width back is not followed past the buffer.
        s.block.put(OscilloscopeData::kWidth, 5000);
        s.scope->draw(&canvas.context());
        EXPECT_LE(s.scope->getPoints().size(), 1280u);
        for (const CPoint& p : s.scope->getPoints())
            ASSERT_LT(p.y, 1000000) << zoom;
    }
}

// ---- progress bar ----

TEST(ProgressBar, FillsDoneOverTotalAndShowsOnlyTheBackgroundWhenIdle)
{
    const CColor unfilled{0, 0, 255, 255}, filled{255, 0, 0, 255};
    // One bar serves all steps, so each starts from the state the previous one left. The finished
    // step comes after an overfull one and so has a full bar to empty.
    CProgressBar bar(CRect(0, 0, 200, 10), nullptr, 0, nullptr, false);
    bar.setColors(unfilled, filled, {0, 0, 0, 255});
    struct Step {
        const char* what;
        std::uint64_t total, done; // done ~0: finish
        int filledColumns;
    } steps[] = {
        {"total 0, then progress", 0, 100, 0}, // no fraction without a total: empty
        {"half", 200, 100, 100},
        {"more than announced", 200, 300, 200},
        {"finished", 200, ~0ull, 0},
    };
    // The maximum is set first in each round, because the fraction is done over total: 100 of 200
    // fills 200 x 0.5 = 100 columns, and 300 of 200 is held at the full 200.
    for (const Step& s : steps) {
        bar.setMaximum(s.total);
        if (s.done == ~0ull)
            bar.finish();
        else
            bar.setProgress(s.done, "text");
        guitest::Canvas canvas(200, 10);
        bar.draw(&canvas.context());
        // Columns 99 and 100 sit on either side of the half-way edge, so an error of one column in
        // the fill shows.
        for (int x : {0, 50, 99, 100, 150, 199}) {
            const bool full = x < s.filledColumns;
            EXPECT_EQ(canvas.pixel(x, 0), full ? filled : unfilled) << s.what << " column " << x;
        }
    }
    // Both checks rest on the last step being finish: the steps before it left the text "text" and
    // a value above 0.
    EXPECT_EQ(bar.getValue(), 0.0f) << "finish sets the value 0";
    EXPECT_EQ(bar.getText(), "");
}

TEST(ProgressBar, TextIsCutTo511AndMaximumAloneRedrawsNothing)
{
    CProgressBar bar(CRect(0, 0, 200, 10), nullptr, 0, nullptr, true);
    EXPECT_TRUE(bar.isTypeOf("CProgressBar"));
    EXPECT_TRUE(bar.isTypeOf("CControl"));
    guitest::Canvas canvas(200, 10);
    // Drawing clears the dirty flag first; otherwise the check after setMaximum could not tell a
    // new redraw request from the bar's initial state.
    bar.draw(&canvas.context());
    bar.setMaximum(10);
    EXPECT_FALSE(bar.isDirty()) << "setMaximum alone does not redraw";
    bar.setProgress(5, std::string(600, 'x').c_str());
    EXPECT_EQ(bar.getText().size(), 511u);
    EXPECT_FLOAT_EQ(bar.getValue(), 0.5f);
    // A null text is accepted and empties the 511 characters left by the call before.
    bar.setProgress(6, nullptr);
    EXPECT_EQ(bar.getText(), "");
}

// ---- palette picture ----

struct Picture {
    explicit Picture(std::uint16_t w, std::uint16_t h) : block(PalettePicture::kBlockType) { resize(w, h); }
    // Rewrites the two size fields and leaves palette and indices as they are. A view takes notice
    // at its next onCustomData, so a test that resizes has to notify again.
    void resize(std::uint16_t w, std::uint16_t h)
    {
        block.put(PalettePicture::kWidth, w);
        block.put(PalettePicture::kHeight, h);
    }
    // The palette is three separate planes, one per channel, so one colour is spread over three
    // places, each at the plane's start plus the index.
    void colour(int index, std::uint8_t r, std::uint8_t g, std::uint8_t b)
    {
        block.raw()[PalettePicture::kRed + index] = r;
        block.raw()[PalettePicture::kGreen + index] = g;
        block.raw()[PalettePicture::kBlue + index] = b;
    }
    Block block;
};

TEST(PictureData, PaletteIndicesBecomeArgbPixelsAtThePicturesOwnSize)
{
    Picture pic(4, 2);
    pic.colour(3, 255, 128, 0);
    pic.colour(1, 10, 20, 30);
    // Odd pixels use entry 3 and even pixels entry 1, so a shift by one pixel or a mixed-up row
    // changes the colour found.
    for (int i = 0; i < 8; ++i)
        pic.block.raw()[PalettePicture::kIndices + i] = i % 2 ? 3 : 1;
    auto* view = new CPictureData({CRect(0, 0, 20, 20), nullptr, "pic", true});
    EXPECT_EQ(view->getCustomDataKey(), "pic");
    guitest::Canvas canvas(20, 20);
    // This draw runs before any block has arrived and must leave the canvas untouched; the same
    // canvas is then used for the real picture.
    view->draw(&canvas.context());
    EXPECT_TRUE(canvas.blank()) << "nothing before a picture";
    view->onCustomData(pic.block.key, 2, 0);
    EXPECT_TRUE(view->isDirty());
    view->draw(&canvas.context());
    ASSERT_EQ(view->getPixels().size(), 8u);
    // Alpha is the top byte, then red, green, blue: 255, 128, 0 become FF, 80, 00. Pixel 0 below
    // uses entry 1, whose 10, 20, 30 become 0A, 14, 1E.
    EXPECT_EQ(view->getPixels()[1], 0xFFFF8000u);
    EXPECT_EQ(view->getPixels()[0], 0xFF0A141Eu);
    EXPECT_EQ(canvas.pixel(1, 0), (CColor{255, 128, 0, 255}));
    // Pixel (2, 1) is index 1 x 4 + 2 = 6, an even one, hence entry 1.
    EXPECT_EQ(canvas.pixel(2, 1), (CColor{10, 20, 30, 255}));
    EXPECT_TRUE(guitest::isWhite(canvas.pixel(5, 0))) << "drawn at its own size";

    // A larger second picture gets pixels of its own size.
    pic.resize(8, 4);
    for (int i = 0; i < 32; ++i)
        pic.block.raw()[PalettePicture::kIndices + i] = 3;
    view->onCustomData(pic.block.key, 2, 0);
    // A fresh canvas, so that white at column 8 shows where the second picture ends and nothing
    // remains from the first.
    guitest::Canvas second(20, 20);
    view->draw(&second.context());
    EXPECT_EQ(view->getSurfaceWidth(), 8);
    EXPECT_EQ(view->getPixels().size(), 32u);
    EXPECT_EQ(second.pixel(7, 3), (CColor{255, 128, 0, 255}));
    EXPECT_TRUE(guitest::isWhite(second.pixel(8, 0)));
    view->dropReference();
}

// The refused size is announced twice but logged once, the picture shown before survives, and a
// later size that fits is accepted without another error.
TEST(PictureData, IndicesBeyondTheBlockAreRefusedWithOneErrorLine)
{
    Picture pic(2, 2);
    // The block starts zeroed, so all four pixels already refer to entry 0 and no indices need
    // writing.
    pic.colour(0, 1, 2, 3);
    auto* view = new CPictureData({CRect(0, 0, 10, 10), nullptr, "pic", true});
    view->onCustomData(pic.block.key, 2, 0);
    guitest::Canvas canvas(10, 10);
    view->draw(&canvas.context());
    EXPECT_EQ(canvas.pixel(1, 1), (CColor{1, 2, 3, 255}));
    LogCapture log;
    // 812 + 1024 x 600 bytes lie far beyond the 512 KiB block.
    pic.resize(1024, 600);
    // Sent twice with the same bad size, to show that the error line is not repeated at each
    // notification.
    view->onCustomData(pic.block.key, 2, 0);
    view->onCustomData(pic.block.key, 2, 0);
    EXPECT_EQ(log.count("E:"), 1) << log.text();
    view->draw(&canvas.context());
    EXPECT_EQ(view->getSurfaceWidth(), 2) << "the earlier picture stays";
    // A picture that fits the block is taken again.
    pic.resize(1000, 523);
    // 812 + 1000 x 523 = 523812 bytes, just under the block's 524288; one more row of 1000 would
    // exceed it.
    view->onCustomData(pic.block.key, 2, 0);
    view->draw(&canvas.context());
    EXPECT_EQ(view->getSurfaceWidth(), 1000);
    EXPECT_EQ(log.count("E:"), 1);
    view->dropReference();
}

// Both steps are checked, the notification and the draw: neither may spend work on a picture that
// an overlay hides completely.
TEST(PictureData, AViewCoveredWholeByAnOverlayNeitherConvertsNorDraws)
{
    Picture pic(4, 4);
    pic.colour(0, 9, 9, 9);
    auto* frame = new CFrame(CRect(0, 0, 100, 100), std::make_unique<OffscreenPlatformFrame>(100, 100));
    auto* view = new CPictureData({CRect(10, 10, 30, 30), frame, "pic", true});
    frame->addView(view);
    auto* overlay = new CView(CRect(0, 0, 50, 50));
    // The overlay spans 0 to 50 in both directions and so encloses the view's 10 to 30. It is
    // added as a child and then registered as an overlay. The test itself releases neither view,
    // only the frame.
    frame->addView(overlay);
    frame->addOverlayView(overlay);
    // Clears the flag left by adding the view, so that the next check shows what the notification
    // did.
    view->setDirty(false);
    view->onCustomData(pic.block.key, 2, 0);
    EXPECT_FALSE(view->isDirty()) << "covered: not marked";
    guitest::Canvas canvas(100, 100);
    view->draw(&canvas.context());
    EXPECT_TRUE(view->getPixels().empty()) << "covered: nothing converted";
    EXPECT_TRUE(canvas.blank());
    // Partly uncovered, it draws.
    overlay->setViewSize(CRect(0, 0, 20, 20));
    // The overlay now ends at 20, in the middle of the view. The block is sent again because the
    // notification is what marks the view dirty.
    view->onCustomData(pic.block.key, 2, 0);
    EXPECT_TRUE(view->isDirty());
    view->draw(&canvas.context());
    EXPECT_EQ(view->getPixels().size(), 16u);
    // The overlay is taken off the frame's overlay list before the reference to the frame is given
    // up.
    frame->removeOverlayView(overlay);
    frame->dropReference();
}

} // namespace
