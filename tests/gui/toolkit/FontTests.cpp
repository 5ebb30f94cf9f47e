// Font descriptions, the standard fonts and the font system, with the pinned fonts.
#include "GuiTestSupport.h"

#include "CFontDesc.h"
#include "PangoFont.h"

#include <fontconfig/fontconfig.h>
#include <pango/pango.h>
#include <pango/pangofc-fontmap.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <TestEnv.h>

namespace {

// Holds the font system for one test. gtest runs TearDown even when an ASSERT ends the body early,
// so the acquire keeps its matching release. The FontSystem tests below stay out of this fixture
// because they control starting and stopping themselves.
class Fonts : public ::testing::Test {
protected:
    void SetUp() override
    {
        guitest::pinFonts();
        acquireFontSystem();
    }
    void TearDown() override { releaseFontSystem(); }
};

TEST_F(Fonts, NarrowLettersMeasureNarrower)
{
    CFontDesc font("Arial", 12, 0);
    const double narrow = font.getStringWidth("iiii", 1.0);
    const double wide = font.getStringWidth("WWWW", 1.0);
    EXPECT_GT(narrow, 0);
    EXPECT_LT(narrow, wide);
    // The same text at scale 2 is about twice as wide.
    EXPECT_NEAR(font.getStringWidth("WWWW", 2.0), 2 * wide, 2);
}

TEST_F(Fonts, ScaledCopiesAreMadeOnceAndDroppedBySize)
{
    CFontDesc font("Arial", 12, 0);
    const double first = font.getStringWidth("Hello", 1.5);
    // The width is dropped on purpose: a second call at the same scale must find the copy made by
    // the first, so the count stays at 1.
    font.getStringWidth("Hello", 1.5);
    EXPECT_EQ(font.getScaledFontCount(), 1u);
    font.setName("Arial"); // same name keeps the cache
    EXPECT_EQ(font.getScaledFontCount(), 1u);
    font.setSize(24);
    EXPECT_EQ(font.getScaledFontCount(), 0u);
    // Going from 12 to 24 should about double the width. The bound of 1.5 times leaves room for
    // rounding but fails if the old copy were still measured.
    EXPECT_GT(font.getStringWidth("Hello", 1.5), first * 1.5);
    EXPECT_EQ(font.getScaledFontCount(), 1u);
}

TEST_F(Fonts, WeightStepsAndBoldLoadTheirWeights)
{
    // Style 3 expects 700 and italic although its step of -2 alone gives 200, so a bold style wins
    // over the step. Steps -3 to 4 map to the listed weights, with no step giving 500, and a step
    // outside them, such as 9, falls back to 400.
    struct Case {
        std::int32_t style, step;
        int weight;
        bool italic;
    } cases[] = {
        {3, -2, 700, true}, {0, -3, 100, false}, {0, -2, 200, false}, {0, -1, 300, false}, {0, 0, 400, false},
        {0, 1, 600, false}, {0, 2, 700, false},   {0, 3, 800, false},  {0, 4, 900, false}, {0, 9, 400, false},
    };
    for (const Case& k : cases) {
        CFontDesc font("Arial", 12, k.style);
        font.setWeight(k.step);
        auto* platform = static_cast<tessiv::PangoFont*>(font.getPlatformFont());
        // The font must be loaded before its description is read, as there is none until then.
        ASSERT_NE(platform->getPangoFont(1.0), nullptr);
        const PangoFontDescription* loaded = platform->getLoadedDescription();
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(pango_font_description_get_weight(loaded), k.weight) << "style " << k.style << " step " << k.step;
        EXPECT_EQ(pango_font_description_get_style(loaded) == PANGO_STYLE_ITALIC, k.italic) << "style " << k.style;
        // Pango keeps sizes in units of 1/1024 point, so 12 is stored as 12288.
        EXPECT_EQ(pango_font_description_get_size(loaded), 12 * PANGO_SCALE);
    }
}

TEST_F(Fonts, ChangesDropTheLoadedFontButTheNameDoesNot)
{
    CFontDesc font("Arial", 12, 0);
    auto* platform = static_cast<tessiv::PangoFont*>(font.getPlatformFont());
    EXPECT_EQ(platform->getStringWidth("Hello"), 0); // not loaded yet
    platform->getPangoFont(1.0);
    // This setter must leave the loaded font in place, while the weight change after it must drop
    // it because another face is needed.
    font.setFontFile("/nowhere/x.ttf");
    EXPECT_NE(platform->getLoadedDescription(), nullptr);
    font.setWeight(2);
    EXPECT_EQ(platform->getLoadedDescription(), nullptr);
}

TEST_F(Fonts, LayoutMovesTheAnchorFromBaselineToTopLeft)
{
    CFontDesc font("Arial", 20, kUnderlineFace);
    CPoint anchor(10, 30);
    // The anchor is passed by reference and rewritten: y goes in as the baseline and comes out as
    // the top of the layout. With a baseline 18 below the top, 30 becomes 12.
    _PangoLayout* layout = static_cast<tessiv::PangoFont*>(font.getPlatformFont())->createLayout("Hg", anchor);
    ASSERT_NE(layout, nullptr);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    const double baseline = pango_units_to_double(pango_layout_iter_get_baseline(iter));
    pango_layout_iter_free(iter);
    EXPECT_GT(baseline, 10);
    EXPECT_EQ(anchor.x, 10);
    EXPECT_DOUBLE_EQ(anchor.y, 30 - baseline);
    // Underlined in the layout, but never in measurements.
    EXPECT_NE(pango_layout_get_attributes(layout), nullptr);
    // The caller owns the layout returned by createLayout. The attribute list read above still
    // belongs to the layout and is not freed.
    g_object_unref(layout);
}

// Ink is where the glyphs cover, from the baseline start drawString anchors at: a
// descender reaches below the baseline, capitals above it, and both stay within the
// line's logical height.
TEST_F(Fonts, InkExtentsAreTheGlyphsAroundTheBaselineStart)
{
    CFontDesc font("Arial", 20, 0);
    PlatformFont* platform = font.getPlatformFont();
    CRect flat, low;
    ASSERT_TRUE(platform->getInkExtents("HHH", flat));
    ASSERT_TRUE(platform->getInkExtents("ggg", low));
    // Values are relative to the baseline with y growing downwards, so capitals have a negative
    // top and a bottom near 0, and descenders a positive bottom.
    EXPECT_LT(flat.top, -10);
    EXPECT_NEAR(flat.bottom, 0, 0.5);
    EXPECT_GT(low.bottom, 3);
    EXPECT_LT(low.bottom, 8);
    EXPECT_GT(flat.getWidth(), 20);
    EXPECT_LE(flat.right, platform->getStringWidth("HHH") + 1);
    CRect none;
    // Blank text still succeeds and gives an empty rectangle, so a true result does not mean there
    // is ink.
    ASSERT_TRUE(platform->getInkExtents("   ", none));
    EXPECT_EQ(none.getWidth(), 0);
}

TEST_F(Fonts, RegisteredFileReplacesTheFallbackOnce)
{
    // Works on a copy so that the file can be deleted later in the test.
    const std::string copy = tessiv::test::testDir() + "/DejaVuSerif.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf", copy);
    CFontDesc serif("DejaVu Serif", 12, 0);
    CFontDesc fallback("DejaVu Sans", 12, 0);
    const char* text = "Hello, serif world";
    // Until the file is registered, the serif family resolves to the same fallback, hence equal
    // widths.
    EXPECT_EQ(serif.getStringWidth(text, 1.0), fallback.getStringWidth(text, 1.0));

    ASSERT_TRUE(addApplicationFontFile(copy));
    // The serif description has already measured with the fallback, so its cached font must go
    // before the new file can show.
    serif.clearPlatformFontCache();
    EXPECT_NE(serif.getStringWidth(text, 1.0), fallback.getStringWidth(text, 1.0));

    // Already registered: answered from the list, so even a vanished file is fine.
    std::filesystem::remove(copy);
    EXPECT_TRUE(addApplicationFontFile(copy));
    // A path never registered still fails when no file is there, which shows that the success
    // above came from the list.
    EXPECT_FALSE(addApplicationFontFile(copy + ".missing"));
}

TEST(FontSystem, StandardFontsMeasureAlikeAcrossARestart)
{
    guitest::pinFonts();
    acquireFontSystem();
    const double before = kFont12->getStringWidth("Hello", 1.0);
    const double scaled = kContextFont->getStringWidth("Hello", 2.0);
    releaseFontSystem();
    acquireFontSystem();
    EXPECT_EQ(kFont12->getStringWidth("Hello", 1.0), before);
    EXPECT_EQ(kContextFont->getStringWidth("Hello", 2.0), scaled);
    // Zero is what measuring gives without a font system, so this keeps the equalities above from
    // passing on two zeros.
    EXPECT_GT(before, 0);
    releaseFontSystem();
}

// Each editor open starts the font system: a new configuration per start would
// load every font again and keep growing the host.
TEST(FontSystem, ARestartKeepsTheConfigurationAndRegistersNoFileTwice)
{
    guitest::pinFonts();
    const std::string copy = tessiv::test::testDir() + "/DejaVuSansMono.ttf";
    std::filesystem::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", copy);
    // Uses a fresh description on each call, so the answer comes from the font map in use at that
    // moment, or is null if no font loads.
    auto configuration = [] {
        CFontDesc font("DejaVu Sans", 12, 0);
        PangoFont* loaded = static_cast<tessiv::PangoFont*>(font.getPlatformFont())->getPangoFont(1.0);
        return loaded ? pango_fc_font_map_get_config(PANGO_FC_FONT_MAP(pango_font_get_font_map(loaded))) : nullptr;
    };
    // Fontconfig returns null when the configuration has no application fonts, which counts as 0.
    auto applicationFonts = [](FcConfig* config) {
        FcFontSet* set = FcConfigGetFonts(config, FcSetApplication);
        return set ? set->nfont : 0;
    };
    acquireFontSystem();
    FcConfig* first = configuration();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(addApplicationFontFile(copy));
    // Taken as a baseline because other application fonts may be registered too; only growth after
    // the restart matters.
    const int fonts = applicationFonts(first);
    EXPECT_GT(fonts, 0);
    releaseFontSystem();

    acquireFontSystem();
    // Compares the pointers: the same configuration object must survive the release.
    EXPECT_EQ(configuration(), first);
    EXPECT_TRUE(addApplicationFontFile(copy));
    EXPECT_EQ(applicationFonts(first), fonts);
    releaseFontSystem();
}

// Depends on the tests run earlier in the process having released what they acquired.
TEST(FontSystem, WithoutTheFontSystemNothingMeasures)
{
    CFontDesc font("Arial", 12, 0);
    EXPECT_EQ(font.getStringWidth("Hello", 1.0), 0);
}

TEST(FontDescriptions, EqualityIgnoresWeightAndFile)
{
    CFontDesc a("Arial", 12, 1), b("Arial", 12, 1), c("Arial", 13, 1);
    // Equal descriptions can therefore still draw with different weights, which matters to code
    // that uses == to skip an update.
    b.setWeight(3);
    b.setFontFile("/x.ttf");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    CFontDesc unnamed(nullptr, 10, 0);
    EXPECT_EQ(unnamed.getName(), nullptr);
}

} // namespace
