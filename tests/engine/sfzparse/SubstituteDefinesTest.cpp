#include <SubstituteDefines.h>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* text;
    const char* expected;
    int dualReports;
};

TEST(SubstituteDefines, ReplacesDefinedNamesOnly)
{
    const SFZDefines defines{{"$A", "1"}, {"$AB", "2"}, {"$dir", "/opt/x"}, {"$long", "0123456789abcdef"}};
    const Case cases[] = {
        {"$AB", "1B", 0}, // the first name in table order wins, even when a longer one fits
        {"$dir/a.wav", "/opt/x/a.wav", 0},
        {"$zz/x", "$zz/x", 0},                 // unknown names stay
        {"a$", "a$", 0},                       // a "$" at the end
        {"$$A", "$1", 0},                      // an unknown "$" before a known name
        {"$long$long", "0123456789abcdef0123456789abcdef", 0}, // the output outgrows the input
        {"no dollar", "no dollar", 0},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        std::string log;
        substituteDefines(text, defines, &log);
        EXPECT_EQ(text, c.expected) << c.text;
        EXPECT_EQ(log, "") << c.text;
    }
}

TEST(SubstituteDefines, ReportsDollarInsideReplacedName)
{
    // The second "$" belongs to the name just replaced, so it cannot start another.
    const SFZDefines defines{{"$a$b", "X"}, {"$b", "never"}};
    std::string text = "<$a$b>";
    std::string log;
    substituteDefines(text, defines, &log);
    EXPECT_EQ(text, "<X>");
    EXPECT_EQ(log, "Dual $ detected!!\n");

    // Without a message text the outcome is the same.
    text = "<$a$b>";
    substituteDefines(text, defines, nullptr);
    EXPECT_EQ(text, "<X>");
}

TEST(SubstituteDefines, IgnoresEmptyName)
{
    // An empty name would otherwise fit at every "$" and insert its value there.
    const SFZDefines defines{{"", "EMPTY"}, {"$k", "v"}};
    std::string text = "$k $u";
    substituteDefines(text, defines, nullptr);
    EXPECT_EQ(text, "v $u");
}

} // namespace
