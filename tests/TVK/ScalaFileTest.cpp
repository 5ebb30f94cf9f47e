#include <TVK/ScalaFile.h>

#include "LogCapture.h"
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using tessiv::test::LogCapture;

namespace {

const char kTwoPitchScale[] = "! comment\nMy scale\n 2\n3/2\n2/1\n";

std::string writeScale(const std::string& text, const std::string& name = "scale.scl")
{
    const std::string path = tessiv::test::testDir() + "/tunings/" + name;
    EXPECT_TRUE(tessiv::test::writeWholeFile(path, text));
    return path;
}

std::vector<double> tableOf(const ScalaFile& file)
{
    std::vector<double> table(ScalaFile::kKeys + 1, 12345.0);
    file.copyTable(table.data());
    EXPECT_EQ(table.back(), 12345.0) << "copyTable wrote past 128 entries";
    table.pop_back();
    return table;
}

bool allZero(const std::vector<double>& table)
{
    for (double v : table)
        if (v != 0.0)
            return false;
    return true;
}

bool hasErrorLine(const LogCapture& log, const std::string& needle)
{
    const std::string text = log.text();
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.rfind("E:", 0) == 0 && line.find(needle) != std::string::npos)
            return true;
        start = end + 1;
    }
    return false;
}

TEST(ScalaFile, LoadsRatiosAroundTheCentre)
{
    const std::string path = writeScale(kTwoPitchScale);
    LogCapture log;
    ScalaFile file(path, 60);
    ASSERT_TRUE(file.load());
    EXPECT_EQ(file.description(), "My scale");
    EXPECT_EQ(file.folder(), tessiv::test::testDir() + "/tunings/");
    ASSERT_EQ(file.pitches().size(), 2u);
    EXPECT_NEAR(file.pitches()[0].cents, 701.955000865, 1e-6);
    EXPECT_EQ(file.pitches()[0].numerator, 3);
    EXPECT_EQ(file.pitches()[0].denominator, 2);
    EXPECT_NEAR(file.pitches()[1].cents, 1200.0, 1e-9);
    EXPECT_EQ(log.count("Scala " + path + " center:60"), 1);

    // Degrees alternate 0, 701.955 with a period of 1200 per two keys.
    const std::vector<double> table = tableOf(file);
    EXPECT_EQ(table[60], 0.0);
    EXPECT_NEAR(table[61], 701.955000865 - 100.0, 1e-6);
    EXPECT_NEAR(table[62], 1200.0 - 200.0, 1e-9);
    EXPECT_NEAR(table[59], (-1200.0 + 701.955000865) + 100.0, 1e-6);
    EXPECT_NEAR(table[0], -30 * 1200.0 + 6000.0, 1e-6);
}

TEST(ScalaFile, TableShapes)
{
    std::string equal = "12 equal\n12\n";
    for (int step = 1; step <= 12; ++step)
        equal += std::to_string(step * 100) + ".0\n";

    struct Case {
        const char* label;
        std::string text;
        int centre;
        std::vector<std::pair<int, double>> expected; // key, offset
    } cases[] = {
        {"equal steps at 60", equal, 60, {{0, 0}, {59, 0}, {60, 0}, {61, 0}, {127, 0}}},
        {"equal steps at 0", equal, 0, {{0, 0}, {77, 0}, {127, 0}}},
        {"equal steps at 127", equal, 127, {{0, 0}, {126, 0}, {127, 0}}},
        {"five notes", "five\n5\n240.0\n480.0\n720.0\n960.0\n1200.0\n", 60,
         {{60, 0}, {61, 140}, {59, -140}, {65, 1200 - 500}, {55, -1200 + 500}}},
        {"octaves only", "octaves\n1\n2/1\n", 64, {{64, 0}, {65, 1100}, {63, -1100}, {0, -64 * 1100.0}, {127, 63 * 1100.0}}},
    };
    for (const Case& c : cases) {
        ScalaFile file(writeScale(c.text), c.centre);
        ASSERT_TRUE(file.load()) << c.label;
        const std::vector<double> table = tableOf(file);
        for (const auto& [key, offset] : c.expected)
            EXPECT_NEAR(table[key], offset, 1e-9) << c.label << " key " << key;
    }
}

TEST(ScalaFile, PitchLineForms)
{
    struct Case {
        const char* text;
        double cents;
        int32_t numerator, denominator;
    } cases[] = {
        {"100.0 ! semitone", 100.0, -1, -1},
        {"5/4", 386.3137138648348, 5, 4},
        {"3", 1901.955000865387, 3, 1},
        {" 7/4 harmonic seventh", 968.8259064691249, 7, 4},
        {"-50.5", -50.5, -1, -1},
        {"x/y", 0.0, -1, -1}, // unreadable halves keep -1: ratio 1
    };
    for (const Case& c : cases) {
        ScalaPitch pitch(c.text);
        EXPECT_TRUE(pitch.parse()) << c.text;
        EXPECT_NEAR(pitch.cents, c.cents, 1e-9) << c.text;
        EXPECT_NEAR(pitch.ratio, std::pow(2.0, c.cents / 1200.0), 1e-12) << c.text;
        EXPECT_EQ(pitch.numerator, c.numerator) << c.text;
        EXPECT_EQ(pitch.denominator, c.denominator) << c.text;
    }
}

TEST(ScalaFile, CountMismatchIsRefused)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"! comment\nMy scale\n3\n3/2\n2/1\n", ": its count says 3 pitches, the file has 2"},
        {"My scale\n1\n3/2\n2/1\n", ": its count says 1 pitches, the file has 2"},
        {"My scale\nmany\n3/2\n", ": line 2: the pitch count 'many' is not a number of pitches"},
        {"My scale\n-2\n3/2\n", ": line 2: the pitch count '-2' is not a number of pitches"},
        {"! only a description\nMy scale\n", ": it has no pitch count"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        const std::string path = writeScale(c.text);
        ScalaFile file(path, 60);
        EXPECT_FALSE(file.load()) << c.text;
        EXPECT_TRUE(hasErrorLine(log, "Scala " + path + c.message)) << log.text();
        EXPECT_EQ(log.count("E:"), 1) << log.text();
        EXPECT_EQ(": " + file.refusal(), c.message);
        EXPECT_TRUE(allZero(tableOf(file))) << c.text;
    }
    // The description line may be empty: the count follows it.
    ScalaFile untitled(writeScale("\n2\n3/2\n2/1\n"), 60);
    ASSERT_TRUE(untitled.load()) << untitled.refusal();
    EXPECT_EQ(untitled.description(), "");
    EXPECT_EQ(untitled.pitches().size(), 2u);
}

// Pitches and keys that would put NaN or infinite frequencies into the voices.
TEST(ScalaFile, UnplayableScalesAreRefused)
{
    struct Case {
        const char* label;
        std::string text;
        int centre;
        const char* message;
    } cases[] = {
        {"zero over zero", "s\n2\n0/0\n2/1\n", 60, "line 3: the pitch '0/0' has a zero denominator"},
        {"zero denominator", "s\n2\n3/2\n3/0\n", 60, "line 4: the pitch '3/0' has a zero denominator"},
        {"zero ratio", "s\n1\n0/5\n", 60, "line 3: the pitch '0/5' is not a ratio above zero"},
        {"negative ratio", "s\n1\n-1\n", 60, "line 3: the pitch '-1' is not a ratio above zero"},
        {"negative denominator", "s\n1\n3/-2\n", 60, "line 3: the pitch '3/-2' is not a ratio above zero"},
        {"overflowing numerator", "! c\ns\n1\n99999999999/2\n", 60,
         "line 4: the pitch '99999999999/2' holds a number too large to read"},
        {"overflowing cents", "s\n1\n1e400.0\n", 60, "line 3: the pitch '1e400.0' is too large an interval"},
        {"no pitch number", "s\n1\nfoo\n", 60, "line 3: the pitch 'foo' is not a number"},
        {"no pitches", "s\n0\n", 60, "the scale has no pitches"},
        {"centre above 127", "s\n1\n2/1\n", 200, "its centre key 200 is outside 0..127"},
        {"centre below 0", "s\n1\n2/1\n", -1, "its centre key -1 is outside 0..127"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        ScalaFile file(writeScale(c.text), c.centre);
        EXPECT_FALSE(file.load()) << c.label;
        EXPECT_TRUE(hasErrorLine(log, c.message)) << c.label << "\n" << log.text();
        EXPECT_EQ(file.refusal(), c.message) << c.label;
        EXPECT_FALSE(file.buildTable()) << c.label;
        EXPECT_TRUE(allZero(tableOf(file))) << c.label;
    }
}

TEST(ScalaFile, ByteOrderMarkCommentsAndLineEnds)
{
    ScalaFile bom(writeScale("\xEF\xBB\xBFMarked\r\n2\r\n3/2\r2/1\r\n"), 60);
    ASSERT_TRUE(bom.load());
    EXPECT_EQ(bom.description(), "Marked");
    EXPECT_EQ(bom.pitches().size(), 2u);

    // A description starting with "!" is a comment; the next line describes.
    ScalaFile comment(writeScale("!Not this\n  Kept as read  \n1\n2/1\n"), 60);
    ASSERT_TRUE(comment.load());
    EXPECT_EQ(comment.description(), "  Kept as read  ");
}

TEST(ScalaFile, MissingFileFailsQuietly)
{
    LogCapture log;
    ScalaFile file(tessiv::test::testDir() + "/absent.scl", 60);
    EXPECT_FALSE(file.load());
    EXPECT_EQ(log.text(), "");
}

TEST(ScalaFile, ReloadStartsAfresh)
{
    const std::string path = writeScale(kTwoPitchScale);
    ScalaFile file(path, 60);
    ASSERT_TRUE(file.load());
    ASSERT_TRUE(file.load());
    EXPECT_EQ(file.pitches().size(), 2u);

    tessiv::test::writeWholeFile(path, "My scale\n3\n3/2\n2/1\n");
    EXPECT_FALSE(file.load());
    EXPECT_TRUE(allZero(tableOf(file)));
}

} // namespace
