#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include <TVK/XMLText.h>

#include "LogCapture.h"
#include "SmallStack.h"
#include "TestEnv.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <random>
#include <string>

using tessiv::XMLEncoding;
using tessiv::test::LogCapture;
using tessiv::test::repeated;

namespace {

// How deep TinyXML went: the tree it linked, a document that failed half-way too.
std::size_t treeDepth(const TiXmlNode& node)
{
    std::size_t deepest = 0;
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        deepest = std::max(deepest, treeDepth(*child));
    return deepest + (node.ToElement() ? 1 : 0);
}

std::size_t scanned(const std::string& text, XMLEncoding encoding = XMLEncoding::Detect)
{
    return tessiv::xmlNestingDepth(text.data(), text.size(), encoding, 1u << 20);
}

} // namespace

// The scan stands in for TinyXML's recursion: it may never see less nesting than
// the parser builds, whatever the bytes. Random texts from the pieces that change
// how TinyXML tokenizes (comments, CDATA, quotes, declarations, UTF-8 lead bytes).
TEST(XMLText, ScanNeverSeesLessNestingThanTheParserBuilds)
{
    const char* pieces[] = {"<a>", "</a>", "<a/>", "<b x='", "<b x=\"", "'", "\"", ">", "/>", "<!--", "-->",
                            "<![CDATA[", "]]>", "<?xml version='1.0'?>", "<?xml encoding='latin1'?>",
                            "<?xml foo=\"", "<!DOCTYPE ", "<1", "\xe0", "\xc3", "\xf0", "&#x41;", " ", "t", "</"};
    const std::size_t count = sizeof pieces / sizeof *pieces;
    std::mt19937 random(98);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const int length = 1 + int(random() % 40);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % count];
        for (const XMLEncoding encoding : {XMLEncoding::Detect, XMLEncoding::UTF8, XMLEncoding::Legacy}) {
            TiXmlDocument document;
            std::string padded = text + std::string(4, '\0');
            const TiXmlEncoding tiny = encoding == XMLEncoding::UTF8     ? TIXML_ENCODING_UTF8
                                       : encoding == XMLEncoding::Legacy ? TIXML_ENCODING_LEGACY
                                                                         : TIXML_ENCODING_UNKNOWN;
            document.Parse(padded.c_str(), nullptr, tiny);
            ASSERT_GE(scanned(text, encoding), treeDepth(document)) << "text: " << text;
        }
    }
}

TEST(XMLText, WellFormedNestingIsCountedExactly)
{
    EXPECT_EQ(scanned("<?xml version=\"1.0\"?><!-- <x> --><a b='>' c=\"/\"><b/><c><![CDATA[<d>]]></c></a>"), 2u);
    EXPECT_EQ(scanned(repeated("<a>", 300) + repeated("</a>", 300)), 300u);
    EXPECT_EQ(scanned(""), 0u);
}

// Each text nests 1,000 levels while holding close tags TinyXML never sees as
// such; every one is refused before the parser, with one line naming it.
TEST(XMLText, HiddenCloseTagsDoNotHideNesting)
{
    struct Case {
        const char* what;
        std::string level;
        std::string prefix;
    };
    const Case cases[] = {
        {"comment", "<a><!--</a>-->", ""},
        {"CDATA", "<a><![CDATA[</a>]]>", ""},
        {"quoted value", "<a x=\"</a>\" y='></a>'>", ""},
        {"UTF-8 lead byte in text", "<a>\xe0</a>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"},
        {"UTF-8 lead byte in a value", "<a x=\"\xe0\"></a>\">", "\xef\xbb\xbf"},
        {"declaration value", "<a><?xml version=\"</a>\"?>", ""},
        {"unknown node", "<a><!DOCTYPE </a>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = c.prefix + repeated(c.level, 1000);
        LogCapture log;
        TiXmlDocument document;
        EXPECT_FALSE(tessiv::parseXMLText(document, text, "case.xml"));
        EXPECT_EQ(log.count("E:"), 1) << log.text();
        EXPECT_EQ(log.count("Cannot read case.xml: elements nested deeper than 256 levels"), 1) << log.text();
        EXPECT_EQ(document.FirstChild(), nullptr);
    }
}

// On a host thread's 512 kB stack: the deepest accepted document parses and goes
// away, the deep ones are refused without touching the parser.
TEST(XMLText, SmallStackTakesTheBoundAndRefusesBeyondIt)
{
    for (const int levels : {256, 257, 40000, 50000}) {
        SCOPED_TRACE(levels);
        const std::string text = repeated("<Element name='x'>", levels) + repeated("</Element>", levels);
        bool parsed = false;
        LogCapture log;
        ASSERT_TRUE(tessiv::test::runOnSmallStack([&] {
            TiXmlDocument document;
            parsed = tessiv::parseXMLText(document, text, "deep.xml");
        }));
        EXPECT_EQ(parsed, levels <= 256);
        EXPECT_EQ(log.count("E:"), levels <= 256 ? 0 : 1) << log.text();
    }
}

TEST(XMLText, ParseErrorsNameTheFileLineAndColumn)
{
    const struct {
        std::string text;
        const char* logged;
    } cases[] = {
        {"<GUI>\n  <Button x='1'>\n</GUI>", "Cannot read view.xml: Error reading end tag. at line 3 column 1"},
        {"", "Cannot read view.xml: Error document empty."},
        {"<GUI a=1 b='2></GUI>", "Cannot read view.xml: Error parsing Element. at line 1 column 10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        TiXmlDocument document;
        EXPECT_FALSE(tessiv::parseXMLText(document, c.text, "view.xml"));
        EXPECT_EQ(log.count(c.logged), 1) << log.text();
        EXPECT_EQ(log.count("E:"), 1) << log.text();
    }
}
