// "KV01Slider" and "KV03Slider": defaults, switches that are true only when 1 or false
// only when 0, derived colours, option items, formats and fonts.
#include "EditorTestBed.h"

#include "KV01Slider.h"
#include "KV03Slider.h"

#include "CFontDesc.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

using tessiv::test::EditorTestBed;
using tessiv::test::LogCapture;

namespace {

// Builds sliders from GUI text and checks the settings, value texts and log lines that result.
// Each test opens its own bed, then fetches the controls through sliderAt(), which looks up the id
// made from the param attribute and casts to the wanted class, giving null if the id is unknown or
// the class differs. The sliders are reached through the bed, so it has to stay alive while they
// are used.
template <typename T>
T* sliderAt(EditorTestBed& bed, uint16_t index)
{
    return dynamic_cast<T*>(bed.control(makeDID(0, kActiveSlot, index)));
}

TEST(SliderElements, DefaultsOfBothSliders)
{
    EditorTestBed bed;
    ASSERT_TRUE(bed.openGui(R"(
  <KV01Slider param="1" x="10" y="10" w="20" h="100" knob_w="20" knob_h="10"/>
  <KV03Slider param="2" x="60" y="10" w="40" h="120" track_x="15" track_w="10" track_h="100"/>
)"));
    auto* a = sliderAt<KV01Slider>(bed, 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->getMin(), 0);
    EXPECT_EQ(a->getMax(), 1);
    EXPECT_EQ(a->getValue(), 0.5f);
    EXPECT_FALSE(a->isStepped());
    const KV01SliderSettings& s = a->settings();
    EXPECT_EQ(s.knobSize, CRect(0, 0, 20, 10)) << "relative to the slider";
    EXPECT_EQ(s.boxColor, (CColor{0, 0, 0, 255}));
    EXPECT_EQ(s.boxColor_disabled, s.boxColor) << "the disabled colour defaults to the colour as read";
    EXPECT_EQ(s.fillColor, (CColor{255, 255, 255, 0}));
    EXPECT_EQ(s.fontColor, (CColor{255, 255, 255, 255}));
    EXPECT_EQ(s.font, kFont9);
    EXPECT_TRUE(s.show_text && s.enable_keys && s.enable_mousewheel && s.textEdit_enabled);
    // This default follows another colour of the same slider: the knob's here, the track's for
    // KV03Slider below.
    EXPECT_EQ(s.textEdit_backColor, s.knobColor);
    EXPECT_EQ(a->valueText(0.5), "0.50");

    auto* b = sliderAt<KV03Slider>(bed, 2);
    ASSERT_NE(b, nullptr);
    const KV03SliderSettings& t = b->settings();
    // Left 15 plus width 10 gives right 25. The slider's own position, x="60", does not enter, and
    // the absent track_y counts as 0.
    EXPECT_EQ(t.trackRect, CRect(15, 0, 25, 100));
    EXPECT_EQ(t.labelFont, kFont12);
    EXPECT_EQ(t.valueFont, kFont11);
    EXPECT_EQ(t.knobBitmap, nullptr);
    EXPECT_EQ(t.textEdit_backColor, t.trackColor);
}

TEST(SliderElements, SwitchesColoursItemsAndFormats)
{
    EditorTestBed bed;
    // Has to exist before openGui(), because the refused format is reported while the sliders are
    // being built.
    LogCapture log;
    ASSERT_TRUE(bed.openGui(R"(
  <KV01Slider param="1" x="0" y="0" w="20" h="100" stepped="2" show_text="2" enable_keys="2" enable_mousewheel="0"
              boxColor="#10203080" format="%.1f Hz" factor="100" offset="5"/>
  <KV01Slider param="2" x="30" y="0" w="20" h="100" stepped="0">
    <OptionItem name="a" value="1"/><OptionItem name="b" value="1"/><OptionItem name="none"/>
  </KV01Slider>
  <KV01Slider param="3" x="60" y="0" w="20" h="100" vmax="20000" format="FORMAT_1000K"/>
  <KV01Slider param="4" x="90" y="0" w="20" h="100" format="%s slider"/>
  <KV03Slider param="5" x="120" y="0" w="40" h="120" label_font="Arial" label_font_size="10"
              format="FORMAT_FACTOROFFSET" modFillColor="#FF0000FF"/>
)", R"(highlight_Luminance="20")"));
    auto* plain = sliderAt<KV01Slider>(bed, 1);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->isStepped()) << "only 1 is true";
    EXPECT_TRUE(plain->settings().show_text) << "only 0 is false";
    EXPECT_TRUE(plain->settings().enable_keys);
    EXPECT_FALSE(plain->settings().enable_mousewheel);
    EXPECT_EQ(plain->settings().boxColor, (CColor{0x10, 0x20, 0x30, 0x80}));
    EXPECT_EQ(plain->settings().boxColor_disabled, plain->settings().boxColor);
    EXPECT_NE(plain->settings().boxColorHL, plain->settings().boxColor) << "lightened by the luminance";
    // 0.25 x 100 + 5 = 30, printed with one decimal by the given format.
    EXPECT_EQ(plain->valueText(0.25), "30.0 Hz") << "value x factor + offset";

    auto* items = sliderAt<KV01Slider>(bed, 2);
    ASSERT_NE(items, nullptr);
    // The items override the explicit stepped="0" in the description.
    EXPECT_TRUE(items->isStepped()) << "items make it stepped";
    EXPECT_EQ(items->settings().optionItems.size(), 3u);
    EXPECT_EQ(items->valueText(1), "b") << "a repeated value stands for its last item";
    EXPECT_EQ(items->valueText(0), "none") << "an item without a value has 0";

    // valueText() takes the value in the slider's own range, here up to 20000, not a 0 to 1
    // position: 12345 / 1000 is shown as 12.3.
    EXPECT_EQ(sliderAt<KV01Slider>(bed, 3)->valueText(12345), "12.3K");
    auto* refused = sliderAt<KV01Slider>(bed, 4);
    EXPECT_EQ(refused->valueText(0.5), "0.50") << "a refused format shows the plain default";
    // Counted after valueText() has run, so showing the value must not add a second line.
    EXPECT_EQ(log.count("%s slider"), 1) << "logged once, at build";

    auto* kv03 = sliderAt<KV03Slider>(bed, 5);
    ASSERT_NE(kv03, nullptr);
    EXPECT_EQ(kv03->valueText(0.5), "") << "no format text of its own";
    EXPECT_NE(kv03->settings().labelFont, kFont12);
    // Without any label font the value font is kFont11, as in the defaults test; once a label font
    // is given, the value font follows it.
    EXPECT_EQ(kv03->settings().valueFont, kv03->settings().labelFont) << "the label font is the value font's default";
    EXPECT_NE(kv03->settings().modFillColorHL, kv03->settings().modFillColor);
}

} // namespace
