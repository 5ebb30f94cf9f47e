// The scan over arbitrary bytes, in each encoding: it may never see less nesting,
// fewer nodes or attributes, or shorter values and texts than TinyXML builds from
// the same bytes.
#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif
#include <TVK/XMLText.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Counts elements on the longest path from the document down. Other nodes add nothing, so <a>t</a>
// gives 1.
std::size_t treeDepth(const TiXmlNode& node)
{
    std::size_t deepest = 0;
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling())
        deepest = std::max(deepest, treeDepth(*child));
    return deepest + (node.ToElement() ? 1 : 0);
}

// The first three fields are sums over the whole tree; the last three are the largest single case,
// so they are compared with the scan as maxima.
struct Built {
    std::size_t elements = 0, otherNodes = 0, attributes = 0, elementAttributes = 0, valueBytes = 0, textBytes = 0;
};

// Counts the descendants of node, not node itself, and adds to what built already holds.
void addBuilt(const TiXmlNode& node, Built& built)
{
    for (const TiXmlNode* child = node.FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlElement* element = child->ToElement()) {
            ++built.elements;
            std::size_t attributes = 0;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) {
                ++attributes;
                built.valueBytes = std::max(built.valueBytes, a->ValueStr().size());
            }
            built.attributes += attributes;
            built.elementAttributes = std::max(built.elementAttributes, attributes);
        } else {
            ++built.otherNodes;
            if (!child->ToDeclaration())
                built.textBytes = std::max(built.textBytes, child->ValueStr().size());
        }
        addBuilt(*child, built);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The fuzzer's bytes carry no terminator and may hold zeros, so they are copied with their
    // length. TinyXML stops at the first zero while the scan gets the full size.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const struct {
        tessiv::XMLEncoding ours;
        TiXmlEncoding theirs;
    } encodings[] = {{tessiv::XMLEncoding::Detect, TIXML_ENCODING_UNKNOWN},
                     {tessiv::XMLEncoding::UTF8, TIXML_ENCODING_UTF8},
                     {tessiv::XMLEncoding::Legacy, TIXML_ENCODING_LEGACY}};
    // The same bytes run in each encoding, as a lead byte that swallows a tag in UTF-8 is plain
    // text in legacy mode.
    for (const auto& e : encodings) {
        const std::size_t scanned = tessiv::xmlNestingDepth(text.data(), text.size(), e.ours, tessiv::kMaxXMLDepth);
        // Deeper than the bound is refused before TinyXML in the product; so here.
        if (scanned > tessiv::kMaxXMLDepth)
            continue;
        TiXmlDocument document;
        // The added zeros stop TinyXML when a lead byte at the end announces up to three more
        // bytes.
        document.Parse((text + std::string(4, '\0')).c_str(), nullptr, e.theirs);
        // Aborting is how a broken rule reaches the fuzzer, which then keeps the input.
        if (treeDepth(document) > scanned)
            std::abort();
        Built built;
        addBuilt(document, built);
        // Measured only for texts within the depth bound, since deeper ones never get this far.
        const tessiv::XMLCost seen = tessiv::xmlCost(text.data(), text.size(), e.ours);
        if (built.elements > seen.elements || built.otherNodes > seen.otherNodes ||
            built.attributes > seen.attributes || built.elementAttributes > seen.elementAttributes ||
            built.valueBytes > seen.valueBytes || built.textBytes > seen.textBytes)
            std::abort();
    }
    return 0;
}
