// The chip screen as media-dump play --vis writes it: expected texts are drawn with
// the synth's font into a scratch screen and compared with the picture region by
// region.
#include "Screen.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

constexpr int kColumns = 320;
constexpr int kRows = 224;
// Indexed by the colour number that drawText leaves in the scratch screen: 10 gives 55 FF 55, 15
// gives FF FF FF. The lookup has no range check, so a Text must use a colour from 0 to 15.
constexpr uint8_t kCga[16][3] = {{0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
                                 {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
                                 {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
                                 {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};

// Two chips on an MSX; the YM2413 writes every quarter second up to 1 s.
const char* kTwoChips = R"(format vgm
header sn76489=3579545 ym2413=3579545
gd3 track="Theme" game="Game" system="MSX"
w sn76489 0 0x9F
w sn76489 0 0xBF
wait 11025
w ym2413 0x10 0x22
wait 11025
w ym2413 0x20 0x19
wait 11025
w ym2413 0x30 0x00
wait 11025
w ym2413 0x20 0x09
wait 735
end
)";

// While ok is false, rgb is empty and has no pixel to index, which is why the tests assert ok
// before they compare anything.
struct Picture {
    std::vector<uint8_t> rgb; // kRows x kColumns x 3
    bool ok = false;
};

// x and y are the top left pixel of the first cell. A cell is 8 pixels wide and 8 * lineStep high,
// so step 2 makes 16 rows.
struct Text {
    std::string text;
    int x, y;
    int lineStep;
    uint8_t colour;
};

class chip_screen : public ::testing::Test {
protected:
    std::string song(const std::string& name, const std::string& script)
    {
        const std::string dir = testDir() + "/screen/";
        EXPECT_TRUE(writeWholeFile(dir + name + ".txt", script));
        const std::string command = "python3 " TESSIV_CHIPMUSIC_PY " " + dir + name + ".txt " + dir + name;
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return dir + name;
    }

    Picture play(const std::string& file, int page, double seconds)
    {
        // The page is part of the name, so pages 0 and 3 of one song land in separate files.
        const std::string out = file + "-" + std::to_string(page) + ".ppm";
        const std::string command = std::string(TESSIV_MEDIA_DUMP) + " play " + file + " --vis " + out + " --page " +
                                    std::to_string(page) + " --seconds " + std::to_string(seconds) + " >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        Picture p;
        const std::string bytes = readWholeFile(out);
        const std::string head = "P6\n320 224\n255\n";
        // The size must match exactly: 15 header bytes plus 224 * 320 * 3 = 215040 pixel bytes. A
        // picture of another size or a cut one comes back with ok false.
        if (bytes.size() != head.size() + size_t(kRows * kColumns * 3) || bytes.compare(0, head.size(), head) != 0)
            return p;
        p.rgb.assign(bytes.begin() + head.size(), bytes.end());
        p.ok = true;
        return p;
    }

    // The text's cells drawn on black must equal the picture's there.
    static void expectText(const Picture& p, const Text& t)
    {
        std::vector<uint8_t> scratch(kRows * kColumns, 0);
        const EmuScreenFont font = EmuScreenFont::builtIn();
        font.drawText(true, scratch.data(), kColumns, kRows, t.text.data(), t.text.size(), t.x, t.y, 1, t.lineStep,
                      t.colour);
        int differing = 0;
        const int height = 8 * t.lineStep;
        // Whole cells are compared, background included, so stray pixels behind the letters count
        // as differences too. Cells past the right or bottom edge are clipped; pixels outside the
        // text's cells are not looked at.
        for (int y = t.y; y < t.y + height && y < kRows; ++y)
            for (int x = t.x; x < t.x + 8 * int(t.text.size()) && x < kColumns; ++x) {
                const uint8_t* want = kCga[scratch[y * kColumns + x]];
                const uint8_t* got = &p.rgb[(y * kColumns + x) * 3];
                differing += want[0] != got[0] || want[1] != got[1] || want[2] != got[2];
            }
        EXPECT_EQ(differing, 0) << "\"" << t.text << "\" at (" << t.x << ", " << t.y << ")";
    }
};

TEST_F(chip_screen, informationPageShowsBannerSystemChipsAndTime)
{
    const Picture p = play(song("two-chips.vgm", kTwoChips), 0, 1.2);
    ASSERT_TRUE(p.ok);
    // Pixels must hit a table entry exactly; expectText compares bytes without tolerance.
    for (size_t i = 0; i < p.rgb.size(); i += 3) {
        bool cga = false;
        for (const auto& c : kCga)
            cga = cga || (p.rgb[i] == c[0] && p.rgb[i + 1] == c[1] && p.rgb[i + 2] == c[2]);
        ASSERT_TRUE(cga) << "pixel " << i / 3 << " is no CGA colour";
    }
    // The banner has line step 2 and fills rows 8 to 23. Chip names are padded on the left so that
    // the clocks line up: YM2413 gets one space more than SN76489.
    const Text texts[] = {
        {"Tessiv VGM Player v1.123", 8, 8, 2, 15},
        {"MSX", 8, 40, 1, 15},
        {"Stream 0:  SN76489 (3.58MHz)", 8, 72, 1, 10},
        {"Stream 1:   YM2413 (3.58MHz)", 8, 88, 1, 10},
        {"Game", 8, 120, 1, 15},
        {"Song  1 /  1", 8, 136, 1, 15},
        {"Theme", 8, 152, 1, 15},
        {"Time:  0:01", 8, 208, 1, 15},
    };
    for (const Text& t : texts)
        expectText(p, t);
}

TEST_F(chip_screen, registerPageShowsWrittenValues)
{
    const Picture p = play(song("regs.vgm", kTwoChips), 1, 1.2);
    ASSERT_TRUE(p.ok);
    // Positions follow the register number: 0x10 higher is 16 pixels lower, and the next register
    // is 20 pixels to the right. 0x20 was written 0x19 and then 0x09, so an old value left
    // standing would fail here.
    expectText(p, {"22", 8, 24, 1, 15});      // 0x10
    expectText(p, {"09", 8, 40, 1, 15});      // 0x20, last value
    expectText(p, {"00", 8 + 20, 40, 1, 15}); // 0x21, drawn when the chip was announced
}

TEST_F(chip_screen, kilohertzClockAndMinutes)
{
    // 123 waits of 22050 samples and one of 735 make 2712885, about 61.52 s at 44100 per second.
    // The expected 1:02 is the nearest second, where cutting off the fraction would give 1:01.
    // Likewise 99999 Hz must round to 100.0kHz.
    const std::string script = "format vgm\nheader ym2413=99999\n" + [] {
        std::string body;
        for (int i = 0; i < 123; ++i)
            body += "wait 22050\nw ym2413 0x20 " + std::to_string(i & 1) + "\n";
        return body;
    }() + "wait 735\nend\n";
    const Picture p = play(song("khz.vgm", script), 0, 61.6);
    ASSERT_TRUE(p.ok);
    expectText(p, {"Stream 0:   YM2413 (100.0kHz)", 8, 56, 1, 10});
    expectText(p, {"Time:  1:02", 8, 208, 1, 15});
}

TEST_F(chip_screen, longTitleStaysOnTheCanvasAndPageThreeShowsNothing)
{
    const std::string title(500, 'T');
    const std::string script = std::string("format vgm\nheader ym2413=3579545\ngd3 track=\"") + title +
                               "\" game=\"" + title + "\"\nw ym2413 0x10 0x22\nwait 4410\nw ym2413 0x10 0x23\nend\n";
    const std::string file = song("long.vgm", script);
    const Picture shown = play(file, 0, 0.2);
    ASSERT_TRUE(shown.ok);
    // 38 cells of 8 pixels from x = 8 end at 312, which leaves a margin of 8 on the right as on
    // the left. Without a system or a second chip, the game line sits at 88 instead of 120.
    expectText(shown, {std::string(38, 'T'), 8, 88, 1, 15});
    const Picture hidden = play(file, 3, 0.2);
    // Needed before the comparison with black, which an empty picture would pass.
    ASSERT_TRUE(hidden.ok);
    EXPECT_EQ(hidden.rgb, std::vector<uint8_t>(hidden.rgb.size(), 0));
}

} // namespace
