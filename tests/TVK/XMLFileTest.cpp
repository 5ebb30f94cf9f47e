/*
 * Feeds markup to XMLFile from memory and from disk and compares the visitor calls it makes, in
 * order, with expected lines. Recorder turns each callback into a string, and eventsOf runs one
 * fresh reader and recorder per markup, so cases share no state. The later tests use a reader
 * directly, for refused arguments, reopening and reading single bytes. A source must be opened
 * before its markup can be read, and it must outlive the parse.
 */
#include <TVK/VirtualFile.h>
#include <TVK/XMLFile.h>

#include "TestEnv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tessiv::XMLFile;

namespace {

// Writes one line per event, as the markup command of tvk-cli does.
class Recorder : public tessiv::XMLVisitor {
public:
    std::vector<std::string> events;

    bool onInstruction(const char* text) override { return add("instruction ", text); }
    bool onOpenTag(const char* name) override { return add("open ", name); }
    bool onCloseTag(const char* name) override { return add("close ", name); }
    bool onEmptyTag(const char* name) override { return add("empty ", name); }
    bool onElement(const tessiv::XMLAttributes& attributes) override
    {
        // An element without kept attributes leaves the bare word "element", which is how the
        // v='1' of the item case shows: single quotes give no attribute there.
        std::string line = "element";
        for (const auto& [name, value] : attributes)
            line += " (" + name + ", " + value + ")";
        events.push_back(line);
        return true;
    }
    bool onText(const char* text) override { return add("text ", text); }
    bool onError(const char* message, std::uint64_t position) override
    {
        return add("error ", std::string(message) + " at " + std::to_string(position));
    }

private:
    bool add(const char* what, const std::string& text)
    {
        events.push_back(what + text);
        return false; // the reader ignores results
    }
};

// Empty markup is never opened, so that case also checks that a reader without a source parses to
// true with no events.
std::vector<std::string> eventsOf(const std::string& markup, std::size_t bufferSize = 256)
{
    tessiv::VirtualRAMFile file(markup.data(), markup.size());
    XMLFile reader;
    Recorder recorder;
    if (!markup.empty()) {
        EXPECT_TRUE(reader.open(&file));
    }
    EXPECT_TRUE(reader.parseMarkup(&recorder, bufferSize));
    return recorder.events;
}

struct MarkupCase {
    const char* markup;
    std::vector<std::string> events;
};

TEST(XMLFile, ReportsEventsOfEachConstruct)
{
    // Positions in errors count bytes from zero: in <?a<b?> the second '<' is byte 3. Text is
    // reported at a line feed or at the next '<', without leading blanks but with trailing ones,
    // so "  no line feed" yields nothing.
    const MarkupCase cases[] = {
        {"<a>hello</a>", {"open a", "text hello", "close a"}},
        {"<Chip type=\"x\" clock=\"3\">", {"open Chip", "element (type, x) (clock, 3)"}},
        {"<Chip type=\"x\" clock=\"3\"/>", {"empty Chip", "element (type, x) (clock, 3)"}},
        {"<t a=\"b=c\" >", {"open t", "element (a, b=c)"}},
        {"<t a = \"1\"\n  b=\"x\ry\">", {"open t", "element (a, 1) (b, xy)"}},
        {"<br/>", {"close br"}},
        {"<a >x=\"1\">", {"open a", "element (>x, 1)"}},
        {"<!-- a - b -- c --->\n<x>", {"open x"}},
        {"<?xml version=\"1.0\"?>", {"instruction xml version=\"1.0\""}},
        {"<root>\n  <item v='1'/>\n  line one  \r\n</root>",
         {"open root", "empty item", "element", "text line one  \r", "close root"}},
        {"  no line feed", {}},
        {"<open tag", {}},
        {"<?a<b?>", {"error Instruction not closed at 3", "instruction ab"}},
        {"<t \"v\">", {"error Missing equal sign at 4", "error Missing equal sign at 6"}},
        {"<t a=\"1\" <", {"error Tag not closed at 9"}},
        {"", {}},
    };
    for (const MarkupCase& c : cases) {
        SCOPED_TRACE(c.markup);
        EXPECT_EQ(eventsOf(c.markup), c.events);
    }
}

TEST(XMLFile, KeepsTheFirstBytesOfTokensLongerThanTheBuffer)
{
    // The line feed is needed for the text to be reported at all. A buffer of n bytes keeps n - 1
    // of a token: 256 leaves 255.
    const std::vector<std::string> text = eventsOf(std::string(100000, 'x') + "\n", 256);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0], "text " + std::string(255, 'x'));

    // Names and attribute texts are cut alike; a 4-byte buffer still finds comments.
    EXPECT_EQ(eventsOf("<abcd e=\"fgh\"><!-- c --><x>", 4),
              (std::vector<std::string>{"open abc", "element (e, f)", "open x"}));
    // Two is the smallest size tested that works, keeping one byte of each name.
    EXPECT_EQ(eventsOf("<ab>", 2), std::vector<std::string>{"open a"});

    Recorder recorder;
    XMLFile reader;
    // Being unopened is not what fails here, as the empty case above parses to true; the false
    // comes from the buffer size or the null visitor.
    EXPECT_FALSE(reader.parseMarkup(&recorder, 1));
    EXPECT_FALSE(reader.parseMarkup(&recorder, 0));
    EXPECT_FALSE(reader.parseMarkup(nullptr, 256));
}

// One tag of a million attributes holds no more than the bound: one error, the
// rest dropped, and the next tag starts afresh.
TEST(XMLFile, KeepsNoMoreAttributesOnATagThanTheBound)
{
    std::string markup = "<t";
    for (std::size_t i = 0; i < 1000000; ++i)
        markup += " a=\"1\"";
    markup += "><u b=\"2\">";
    // Five events are due: one error for the whole overflow, then open and element for each of the
    // two tags.
    const std::vector<std::string> events = eventsOf(markup);
    ASSERT_EQ(events.size(), 5u);
    // rfind with position 0 is a prefix test, so the byte position after "at " is left open.
    EXPECT_EQ(events[0].rfind("error Too many attributes at ", 0), 0u) << events[0];
    EXPECT_EQ(events[1], "open t");
    std::string kept = "element";
    for (std::size_t i = 0; i < XMLFile::kMaxTagAttributes; ++i)
        kept += " (a, 1)";
    EXPECT_EQ(events[2], kept);
    EXPECT_EQ(events[3], "open u");
    EXPECT_EQ(events[4], "element (b, 2)");
}

TEST(XMLFile, OpensRegularFilesAndStartsOverOnEachOpen)
{
    const std::string dir = tessiv::test::testDir();
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/one.xml", "<one>\n"));
    ASSERT_TRUE(tessiv::test::writeWholeFile(dir + "/two.xml", "<?two?>"));

    XMLFile reader;
    EXPECT_FALSE(reader.open(dir + "/missing.xml"));
    EXPECT_FALSE(reader.open(dir)) << "a folder is not read";
    EXPECT_FALSE(reader.open(static_cast<tessiv::VirtualFile*>(nullptr)));
    // A file object that exists but was never opened must be refused, just like a null pointer.
    tessiv::VKTFile closed(dir + "/missing.xml");
    EXPECT_FALSE(reader.open(&closed));

    Recorder recorder;
    ASSERT_TRUE(reader.open(dir + "/one.xml"));
    ASSERT_TRUE(reader.parseMarkup(&recorder, 64));
    ASSERT_TRUE(reader.open(dir + "/two.xml"));
    ASSERT_TRUE(reader.parseMarkup(&recorder, 64));
    // The recorder is shared by both parses, so leftovers of the first file would show up between
    // or after these two events.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"open one", "instruction two"}));

    const std::string bytes = "ab";
    tessiv::VirtualRAMFile file(bytes.data(), bytes.size());
    ASSERT_TRUE(reader.open(&file));
    // Starts as true so that the first read has to clear it. The flag is set together with the
    // last byte, not by a further read.
    bool atEnd = true;
    EXPECT_EQ(reader.readByte(atEnd), 'a');
    EXPECT_FALSE(atEnd);
    EXPECT_EQ(reader.readByte(atEnd), 'b');
    EXPECT_TRUE(atEnd);
}

} // namespace
