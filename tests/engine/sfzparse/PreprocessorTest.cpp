/*
 * Runs preprocessSFZ and stripComments over small SFZ texts and compares the text, encoding, log
 * and errors they give with expected strings. The fixture writes its input into a folder under
 * testDir(); run() stores main.sfz there, passes it through preprocessSFZ and hands back the
 * outputs in one Preprocessed. Files to be included must be written before run(), since the
 * directives are resolved during that call. A main file that cannot be used gives a false result,
 * while trouble further in, such as a bad include or an unknown macro, gives error text with a
 * true result.
 */
#include <SFZPreprocessor.h>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

using namespace tessiv::Vexa;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

// The starting values are the failure side, so a call that sets nothing cannot pass for a success.
struct Preprocessed {
    bool result = false;
    TextEncoding encoding = UE_UNKNOWN_8BIT;
    std::string text, log, errors;
};

class Preprocessor : public ::testing::Test {
protected:
    std::string dir = testDir() + "/sfz";

    // Replaces a file of the same name. The loops below rely on this: their cases share one
    // main.sfz, and the includes written before a loop stay in place for its cases.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = dir + "/" + name;
        EXPECT_TRUE(writeWholeFile(path, bytes));
        return path;
    }
    Preprocessed run(const std::string& bytes, SFZDefines defines = {})
    {
        return runFile(write("main.sfz", bytes), std::move(defines));
    }
    // Writes nothing, which lets a test name a path that does not exist. The defines are this
    // call's own copy, so whatever preprocessing does to them cannot reach the next case.
    static Preprocessed runFile(const std::string& path, SFZDefines defines = {})
    {
        Preprocessed p;
        p.result = preprocessSFZ(path, p.text, defines, p.encoding, &p.log, &p.errors);
        return p;
    }
};

TEST_F(Preprocessor, DetectsEncodingAndKeepsTheFileBytes)
{
    // textStart is only a prefix, because the finished text carries padding spaces at its end.
    // logHas lists pieces that must occur somewhere in the log, in no given order.
    struct Case {
        std::string bytes;
        SFZDefines defines;
        TextEncoding encoding;
        std::string textStart;
        std::vector<std::string> logHas;
    };
    // The accented letter is one byte at offset 19: 8 for the header, 1 for the space, 7 for
    // "sample=" and 3 for "caf". That is the offset the log has to name.
    const std::string latin = "<region> sample=caf\xE9.wav";
    // The encoding depends on the defines as well as the file: "sample=$S" is plain ASCII, but a
    // UTF-8 value for $S makes the whole file UTF-8. A byte order mark is removed from the text,
    // while Latin bytes come through unconverted.
    const Case cases[] = {
        {"<region> sample=a.wav", {}, UE_ASCII, "<region> sample=a.wav", {"Will use: ASCII encoding\n"}},
        {"<region> sample=$S", {{"$S", "\xC3\xA9.wav"}}, UE_UTF8, "<region> sample=\xC3\xA9.wav",
         {" defines uses UTF8, parsing whole file as such!\n", "Will use: UTF8 encoding\n"}},
        {latin, {}, UE_WINDOWS_LATIN, latin,
         {" binary detected! off:19 = 46\n", "file is binary, not ascii, investigating...\n",
          "UNKNOWN! Will use WINDOWS LATIN encoding!\n", "Will use: WINDOWS_LATIN/CP_ACP encoding\n"}},
        {"\xEF\xBB\xBF<region> sample=\xC3\xA9.wav", {}, UE_UTF8, "<region> sample=\xC3\xA9.wav",
         {"Will use: UTF8 encoding\n"}},
        // Valid UTF-8 without a mark is read as UTF-8; broken sequences keep Windows Latin.
        {"<region> sample=Fl\xC3\xB6te_C4.wav", {}, UE_UTF8, "<region> sample=Fl\xC3\xB6te_C4.wav",
         {"valid UTF8 without a mark, will use UTF8 encoding!\n", "Will use: UTF8 encoding\n"}},
        {"<region> sample=\xF0\x9F\x8E\xB9.wav", {}, UE_UTF8, "<region>", {"Will use: UTF8 encoding\n"}},
        {"<region> sample=\xC3(.wav", {}, UE_WINDOWS_LATIN, "<region>", {"UNKNOWN! Will use WINDOWS LATIN"}},
        {"<region> sample=\xC0\xAF.wav", {}, UE_WINDOWS_LATIN, "<region>", {"UNKNOWN!"}},     // overlong
        {"<region> sample=\xED\xA0\x80.wav", {}, UE_WINDOWS_LATIN, "<region>", {"UNKNOWN!"}}, // surrogate
        {"<region> sample=x.wav \xE2\x82", {}, UE_WINDOWS_LATIN, "<region>", {"UNKNOWN!"}},    // cut at the end
    };
    for (const Case& c : cases) {
        const Preprocessed p = run(c.bytes, c.defines);
        EXPECT_TRUE(p.result);
        EXPECT_EQ(p.encoding, c.encoding) << c.bytes;
        EXPECT_EQ(p.text.substr(0, c.textStart.size()), c.textStart) << c.bytes;
        for (const std::string& line : c.logHas)
            EXPECT_NE(p.log.find(line), std::string::npos) << line << " in " << p.log;
        EXPECT_EQ(p.errors, "");
    }
}

TEST_F(Preprocessor, StripsComments)
{
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a/* x */b", "a b"},
        {"a // note\nb", "a \nb"},
        {"s=\"x//y\" //z", "s=\"x//y\" "},             // quotes protect comment markers
        {"a/\"//b\nc", "a/\"\nc"},                      // a quote right after a slash opens nothing
        {"a // x\\\nhidden\nb", "a \nb"},               // a backslash carries the comment on
        {"a // x\\\r\nhidden\r\nb", "a \r\nb"},
        {"\"q\\\nr\"", "\"qr\""},                       // a continued line inside quotes
        {"a /* open", "a "},                           // an open block runs to the end
        {"a/\\\n/c\nd", "a\nd"},                        // slash, continued line, slash
        {"x\xFFy", "xy"},
        {"end/", "end/"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        stripComments(text);
        EXPECT_EQ(text, c.out) << c.in;
    }
}

TEST_F(Preprocessor, ResultIsOneLineEndingInSpaces)
{
    const Preprocessed p = run("<region>\tlokey=1\r\n/* c */hikey=2\x01\n");
    ASSERT_TRUE(p.result);
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise compare as
    // negative and fail.
    for (char c : p.text)
        EXPECT_GE(static_cast<unsigned char>(c), 0x20);
    // Must stay an ASSERT: with a shorter text, size() - 4 in the next line would wrap round to a
    // huge offset.
    ASSERT_GE(p.text.size(), 4u);
    EXPECT_EQ(p.text.substr(p.text.size() - 4), "    ");
    // Three spaces, one each for the carriage return, the line feed and the comment between the
    // two opcodes.
    EXPECT_NE(p.text.find("lokey=1   hikey=2"), std::string::npos) << p.text;
}

TEST_F(Preprocessor, ReportsUnreadableMainFiles)
{
    Preprocessed p = runFile(dir + "/absent.sfz");
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.errors, dir + "/absent.sfz cannot be found!");
    p = run("");
    EXPECT_FALSE(p.result);
    EXPECT_EQ(p.errors, dir + "/main.sfz is empty!");
    EXPECT_EQ(p.text, "");
    // Wide text would read as nothing past its first NUL: refused, naming the encoding.
    const struct {
        std::string bytes;
        const char* name;
    } wide[] = {
        {std::string("\xFF\xFE<\0r\0", 6), "UTF16LE"},
        {std::string("\xFE\xFF\0<\0r", 6), "UTF16BE"},
        {std::string("<\0r\0e\0", 6), "UTF-16"},
    };
    for (const auto& w : wide) {
        p = run(w.bytes);
        EXPECT_FALSE(p.result) << w.name;
        EXPECT_EQ(p.errors, dir + "/main.sfz is " + w.name + " text; SFZ files are read as UTF-8 or Latin text\n");
    }
}

TEST_F(Preprocessor, IncludesRelativeToTheMainFolder)
{
    write("sub/a.sfz", "<group> lokey=1 #include \"b.sfz\"");
    write("b.sfz", "/* b */ <region> sample=b.wav // tail");
    // A decoy: sub/a.sfz asks for "b.sfz" and has this one beside it, but the name must resolve
    // against the folder of main.sfz.
    write("sub/b.sfz", "<region> sample=wrong.wav");
    const Preprocessed p = run("#include \"sub/a.sfz\"\n<control>");
    EXPECT_TRUE(p.result);
    EXPECT_EQ(p.errors, "");
    EXPECT_NE(p.text.find("<group> lokey=1  <region> sample=b.wav"), std::string::npos) << p.text;
    EXPECT_EQ(p.text.find("wrong"), std::string::npos);
    EXPECT_NE(p.log.find("sfz #include \"" + dir + "/sub/a.sfz\"\n"), std::string::npos) << p.log;
}

TEST_F(Preprocessor, ReportsBadIncludes)
{
    write("utf16.sfz", std::string("\xFF\xFE<\0", 4));
    write("open.sfz", "<region> /* never closed");
    write("self.sfz", "<group> #include \"self.sfz\"");
    // In this chain ping.sfz sits at include levels 1, 3, 5 and pong.sfz at 2, 4, 6. The expected
    // error names ping.sfz, so it also depends on the depth limit refusing an odd level.
    write("ping.sfz", "#include \"pong.sfz\"");
    write("pong.sfz", "#include \"ping.sfz\"");
    ASSERT_EQ(::mkfifo((dir + "/pipe.sfz").c_str(), 0600), 0);
    const struct {
        std::string directive;
        std::string error;
    } cases[] = {
        {"#include \"nope.sfz\"", "#include file not found: " + dir + "/nope.sfz\n"},
        {"#include \"$D/x.sfz\"", "#include file not found: " + dir + "/$D/x.sfz\n"}, // taken literally
        {"#include \"utf16.sfz\"", "unsupported file format received:2\n"},
        {"#include \"open.sfz\"", "removeComments /* comment not closed\n"},
        {"#include \"self.sfz\"", "#include depth limit reached: " + dir + "/self.sfz\n"},
        {"#include \"ping.sfz\"", "#include depth limit reached: " + dir + "/ping.sfz\n"},
        {"#include \"pipe.sfz\"", "#include is a FIFO, not a regular file: " + dir + "/pipe.sfz\n"},
        {"#include \"/dev/zero\"", "#include is a character device, not a regular file: /dev/zero\n"},
        {"#include \"" + dir + "\"", "#include is a folder, not a regular file: " + dir + "\n"},
    };
    for (const auto& c : cases) {
        // A FIFO or a device read here would hang the case until the test's time limit.
        const Preprocessed p = run("<region> " + c.directive + " lokey=1", {{"$D", "x"}});
        // A refused include costs only itself: the directive disappears and the opcode after it
        // survives. The errors are compared whole, so a file that includes itself must report the
        // limit once and not at every level.
        EXPECT_TRUE(p.result);
        EXPECT_EQ(p.errors, c.error) << c.directive;
        EXPECT_EQ(p.text.find("#include"), std::string::npos) << c.directive;
        EXPECT_NE(p.text.find("lokey=1"), std::string::npos) << c.directive;
    }
}

TEST_F(Preprocessor, LimitsIncludeReads)
{
    // A tree of includes that fans out reads the same files again and again.
    write("leaf.sfz", "<region> ");
    std::string text;
    // Ten directives more than may be read. The first kMaxIncludeReads give a region each; the
    // last ten vanish from the text and share a single error line.
    for (int i = 0; i < kMaxIncludeReads + 10; ++i)
        text += "#include \"leaf.sfz\" ";
    const Preprocessed p = run(text);
    EXPECT_EQ(p.errors, "#include limit reached: " + dir + "/leaf.sfz\n");
    size_t regions = 0;
    for (size_t at = p.text.find("<region>"); at != std::string::npos; at = p.text.find("<region>", at + 1))
        ++regions;
    EXPECT_EQ(regions, static_cast<size_t>(kMaxIncludeReads));
    EXPECT_EQ(p.text.find("#include"), std::string::npos);
}

TEST_F(Preprocessor, ReplacesDefines)
{
    // $AB is taken as $A followed by a B, so it gives "1B" and not 2. A macro used before its
    // #define is an error and leaves nothing behind: "v=$A/x" becomes "v=/x". In the nested case c
    // goes from $C to $B to $A and stops there, while b starts one step nearer and reaches 7.
    const struct {
        std::string text;
        std::string expected; // in the text
        std::string error;
        std::string log;
    } cases[] = {
        {"#define $A 1 #define $AB 2 v=$AB", "v=1B", "", ""},
        {"v=$A/x #define $A 1", "v=/x", "Macro $A not defined!\n", ""},
        {"#define $A 1 #define $A 2 v=$A", "v=2", "", "Overwriting define: $A last:1 new:2\n"},
        // One level of nesting resolves in the second pass; the third stays.
        {"#define $C $B #define $B $A #define $A 7 c=$C b=$B", "c=$A b=7", "", ""},
        // A missing name is ignored and the scan goes on.
        {"#define  $X 1 <region> v=$Y", "<region> v=", "Macro $Y not defined!\n",
         "#define without a name ignored: $X\n"},
    };
    for (const auto& c : cases) {
        const Preprocessed p = run(c.text);
        EXPECT_TRUE(p.result);
        EXPECT_NE(p.text.find(c.expected), std::string::npos) << c.text << " -> " << p.text;
        EXPECT_EQ(p.errors, c.error) << c.text;
        // An empty log entry means that the log is not checked, not that it must be empty.
        if (!c.log.empty()) {
            EXPECT_NE(p.log.find(c.log), std::string::npos) << p.log;
        }
        EXPECT_EQ(p.text.find("#define"), std::string::npos);
    }
}

TEST_F(Preprocessor, StopsGrowingAtTheTextLimit)
{
    // 64 uses of $B, each 64 uses of a 64 KiB $A: 256 MiB once the second pass
    // resolves the nesting.
    std::string text = "#define $A " + std::string(65536, 'a') + " #define $B ";
    for (int i = 0; i < 64; ++i)
        text += "$A";
    text += " <region> ";
    for (int i = 0; i < 64; ++i)
        text += "$B ";
    const Preprocessed p = run(text);
    // Reaching the limit is reported but does not fail the call. The message must come once,
    // although many replacements are still to be made at that point.
    EXPECT_TRUE(p.result);
    EXPECT_EQ(p.errors, "SFZ text too large\n");
    EXPECT_LE(p.text.size(), kMaxTextBytes + 1);
}

} // namespace
