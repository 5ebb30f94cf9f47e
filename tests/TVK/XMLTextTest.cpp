/*
 * Checks the XML scan that runs ahead of TinyXML, and parseXMLText, which refuses a text on the
 * scan's figures or hands it to the parser. Random texts are parsed by TinyXML itself and the tree
 * it built is measured and compared with xmlNestingDepth and xmlCost, which may report more but
 * not less. Fixed texts then pin exact counts, each bound, the log lines and the behaviour on a
 * small stack.
 */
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
    // Only elements add a level; the document, texts and comments pass on their children's depth.
    // A document holding <a>t<b/></a> gives 2.
    return deepest + (node.ToElement() ? 1 : 0);
}

// What TinyXML built, in the scan's terms.
void addTreeCost(const TiXmlNode& node, tessiv::XMLCost& cost)
{
    // Visits the children only, so the document node passed in first is not counted itself. The
    // figures add up in cost across the recursion, hence it must start from a fresh XMLCost.
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlElement* element = child->ToElement()) {
            ++cost.elements;
            std::size_t attributes = 0;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
                ++attributes;
                cost.valueBytes = std::max(cost.valueBytes, a->ValueStr().size());
            }
            cost.attributes += attributes;
            // The total sums over all elements while this keeps the largest single one: elements
            // with 2 and 1 attributes give 3 and 2.
            cost.elementAttributes = std::max(cost.elementAttributes, attributes);
        } else if (!child->ToDeclaration()) {
            ++cost.otherNodes;
            cost.textBytes = std::max(cost.textBytes, child->ValueStr().size());
        } else {
            // A declaration counts as a node, but its value is not measured.
            ++cost.otherNodes;
        }
        addTreeCost(*child, cost);
    }
}

// Detect maps to TinyXML's unknown encoding, in which the parser itself picks UTF-8 or legacy from
// a byte order mark or the declaration. Both sides must start from the same mode, or they would
// split the same bytes differently.
TiXmlEncoding tinyEncoding(XMLEncoding encoding)
{
    return encoding == XMLEncoding::UTF8     ? TIXML_ENCODING_UTF8
           : encoding == XMLEncoding::Legacy ? TIXML_ENCODING_LEGACY
                                             : TIXML_ENCODING_UNKNOWN;
}

// 20,000 texts of up to 40 random pieces, each parsed by TinyXML in every encoding the
// scan knows; check(text, encoding, document) compares the scan with what was built.
template <std::size_t N, typename Check>
void forRandomTexts(const char* (&pieces)[N], unsigned seed, Check check)
{
    // The generator's sequence is fixed by the standard, so a seed gives the same texts on each
    // run. Taking the remainder keeps that true, whereas the results of the standard distributions
    // vary between libraries.
    std::mt19937 random(seed);
    // An ASSERT inside check only leaves the lambda, so the loop has to look for a fatal failure
    // itself to stop.
    for (int round = 0; round < 20000 && !::testing::Test::HasFatalFailure(); ++round) {
        std::string text;
        const int length = 1 + int(random() % 40);
        for (int i = 0; i < length; ++i)
            text += pieces[random() % N];
        for (const XMLEncoding encoding : {XMLEncoding::Detect, XMLEncoding::UTF8, XMLEncoding::Legacy}) {
            TiXmlDocument document;
            // TinyXML moves on by the length a UTF-8 lead byte announces, up to four bytes. A text
            // ending in \xf0 would carry it past a single terminator, so four zero bytes are added
            // for it to land on.
            document.Parse((text + std::string(4, '\0')).c_str(), nullptr, tinyEncoding(encoding));
            check(text, encoding, document);
        }
    }
}

std::size_t scanned(const std::string& text, XMLEncoding encoding = XMLEncoding::Detect)
{
    // The limit lies far above the nesting used with this helper, 300 at most, so the depth comes
    // back as counted rather than cut short.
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
    // The comparison is "at least", not "equal": on malformed text the scan may count nesting that
    // TinyXML gave up on. A failure prints the text, which is enough to repeat it.
    forRandomTexts(pieces, 98, [](const std::string& text, XMLEncoding encoding, const TiXmlDocument& document) {
        ASSERT_GE(scanned(text, encoding), treeDepth(document)) << "text: " << text;
    });
}

// The cost bounds stand in for TinyXML's memory and time: no figure of the scan
// may be below what the parser built from the same bytes, even half-way.
TEST(XMLText, ScanNeverSeesLessCostThanTheParserBuilds)
{
    const char* pieces[] = {"<a>", "</a>", "<a/>", "<b x='1'", " y=\"22\"", " z=333", "=", "'", "\"", ">", "/>",
                            "<!--", "-->", "<![CDATA[", "]]>", "<?xml version='1.0'?>", "<!DOCTYPE ", "\xe0", "\xc3",
                            "&#x41;", "&amp;", " ", "\n", "t", "text", "</", "<c d=e f='g'/>"};
    forRandomTexts(pieces, 77, [](const std::string& text, XMLEncoding encoding, const TiXmlDocument& document) {
        tessiv::XMLCost built;
        addTreeCost(document, built);
        // The scan gets the text without the padding zeros the parser saw, so its figures must
        // hold from the plain bytes alone.
        const tessiv::XMLCost seen = tessiv::xmlCost(text.data(), text.size(), encoding);
        ASSERT_GE(seen.elements, built.elements) << "text: " << text;
        ASSERT_GE(seen.otherNodes, built.otherNodes) << "text: " << text;
        ASSERT_GE(seen.attributes, built.attributes) << "text: " << text;
        ASSERT_GE(seen.elementAttributes, built.elementAttributes) << "text: " << text;
        ASSERT_GE(seen.valueBytes, built.valueBytes) << "text: " << text;
        ASSERT_GE(seen.textBytes, built.textBytes) << "text: " << text;
    });
}

TEST(XMLText, WellFormedCostIsCountedAsWritten)
{
    // Elements are a and d; attributes are b, c and e, two of them on a. The longest value is
    // "two" with 3 bytes. The longest text is the declaration, measured with its markers: 21 bytes
    // against 13 for the comment.
    const std::string text = "<?xml version=\"1.0\"?>\n<!-- note -->\n<a b='1' c=\"two\">\n  <d e=fg/>text<![CDATA[x]]></a>";
    const tessiv::XMLCost cost = tessiv::xmlCost(text.data(), text.size(), XMLEncoding::Detect);
    EXPECT_EQ(cost.elements, 2u);
    EXPECT_EQ(cost.otherNodes, 4u); // declaration, comment, text, CDATA; no blank runs
    EXPECT_EQ(cost.attributes, 3u);
    EXPECT_EQ(cost.elementAttributes, 2u);
    EXPECT_EQ(cost.valueBytes, 3u);
    EXPECT_EQ(cost.textBytes, std::string("<?xml version=\"1.0\"?>").size());
    EXPECT_EQ(cost.bytes, text.size());
}

// Each bound refuses the text whole, before the parser, with one line that
// names the document, the count and the bound; one below it parses.
TEST(XMLText, EachBoundRefusesWithTheCountAndTheBound)
{
    // Small bounds keep the texts short. They are spaced so that a case meant for one bound stays
    // within the others.
    tessiv::XMLBounds bounds;
    bounds.elements = 50;
    bounds.otherNodes = 20;
    bounds.attributes = 100;
    bounds.elementAttributes = 8;
    bounds.valueBytes = 64;
    bounds.textBytes = 64;
    bounds.bytes = 4096;
    // Numbered names keep the attributes of one element distinct.
    auto attributes = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += " a" + std::to_string(i) + "='1'";
        return text;
    };
    // The enclosing <r> counts as an element, so 49 <e/> make 50 and pass. 17 elements of 6
    // attributes give 102 without exceeding 8 on one. A comment includes its markers: 60 + 7 = 67.
    // Blank runs are not texts, so 4000 blanks pass the 64-byte text bound, while 5000 with 14
    // bytes of tags exceed the total. An unquoted value counts one byte more than the same value
    // in quotes.
    const struct {
        std::string body;
        const char* logged; // empty: parses
    } cases[] = {
        {repeated("<e/>", 49), ""},
        {repeated("<e/>", 50), "51 elements, more than the bound of 50"},
        {repeated("<e/>t", 20), ""},
        {repeated("<e/>t", 21), "21 texts, comments and other nodes, more than the bound of 20"},
        {repeated("<!--c-->", 21), "21 texts, comments and other nodes, more than the bound of 20"},
        {"<e" + attributes(8) + "/>", ""},
        {"<e" + attributes(9) + "/>", "9 attributes on one element, more than the bound of 8"},
        {repeated("<e" + attributes(6) + "/>", 17), "102 attributes, more than the bound of 100"},
        {"<e v='" + std::string(64, 'x') + "'/>", ""},
        {"<e v='" + std::string(65, 'x') + "'/>", "65 bytes in one attribute value, more than the bound of 64"},
        {"<e v=" + std::string(64, 'x') + "/>", "65 bytes in one attribute value, more than the bound of 64"},
        {"<e>" + std::string(65, 'x') + "</e>", "65 bytes in one text or comment, more than the bound of 64"},
        {"<!--" + std::string(60, 'x') + "-->", "67 bytes in one text or comment, more than the bound of 64"},
        {"<e>" + std::string(4000, ' ') + "</e>", ""},
        {"<e>" + std::string(5000, ' ') + "</e>", "5014 bytes of text, more than the bound of 4096"},
    };
    for (const auto& c : cases) {
        const std::string text = "<r>" + c.body + "</r>";
        // Some texts run to thousands of bytes; the start is enough to tell the cases apart.
        SCOPED_TRACE(text.substr(0, 80));
        LogCapture log;
        TiXmlDocument document;
        const bool parsed = tessiv::parseXMLText(document, text, "case.xml", XMLEncoding::Detect, bounds);
        EXPECT_EQ(parsed, !*c.logged);
        EXPECT_EQ(log.count("E:"), *c.logged ? 1 : 0) << log.text();
        if (*c.logged) {
            EXPECT_EQ(log.count(std::string("Cannot read case.xml: ") + c.logged), 1) << log.text();
            // An untouched document shows that the refusal came before parsing, not from a parser
            // error.
            EXPECT_EQ(document.FirstChild(), nullptr);
        }
    }
}

TEST(XMLText, WellFormedNestingIsCountedExactly)
{
    // The tag in the comment, the '>' and '/' in quotes and the tag in CDATA must not count. That
    // leaves b and c inside a, so 2.
    EXPECT_EQ(scanned("<?xml version=\"1.0\"?><!-- <x> --><a b='>' c=\"/\"><b/><c><![CDATA[<d>]]></c></a>"), 2u);
    // 300 is above the depth parseXMLText accepts; the scan alone counts and does not refuse.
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
    // A scan that took these close tags as real would see each level end at once and report a
    // depth near 1. In UTF-8, \xe0 announces three bytes and so swallows the next two: "</" in
    // text, or the closing quote and '>' in a value. The encoding declaration and the byte order
    // mark switch detection to UTF-8 for those two cases.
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
    // 256 and 257 sit on either side of the bound; the larger counts would need very deep
    // recursion if they reached the parser.
    for (const int levels : {256, 257, 40000, 50000}) {
        SCOPED_TRACE(levels);
        const std::string text = repeated("<Element name='x'>", levels) + repeated("</Element>", levels);
        bool parsed = false;
        LogCapture log;
        // The document lives inside the lambda, so its destructor, which recurses through the tree
        // as well, also runs on the small stack.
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
    // The reported place is where parsing stopped: the </GUI> that meets an open Button, or the
    // attribute b whose quote is never closed, at column 10. An empty document has no position to
    // report.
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
        // Counts all error lines, so a second message beside the expected one fails too.
        EXPECT_EQ(log.count("E:"), 1) << log.text();
    }
}
