/*
 * Checks how an XML element's attributes become a packed data id, and which ids the known names
 * stand for. The first test sends small documents through parseElement and parseParamBinding, with
 * a fresh table per row so no default slot carries over. The second reads an untouched table:
 * sample names, near misses that must fail, then rules that hold for each entry.
 */
#include "DIDTable.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <optional>
#include <string>

namespace {

// Returns a copy, because the root belongs to doc and dies with it on return. Text without a root
// gives an element without attributes, so a broken row would bind like one with neither param nor
// destination.
TiXmlElement parseElement(const std::string& xml)
{
    TiXmlDocument doc;
    doc.Parse(xml.c_str());
    const TiXmlElement* root = doc.RootElement();
    return root ? *root : TiXmlElement("none");
}

struct BindingCase {
    const char* xml;
    int32_t offset;
    // No value passes a null pointer, and the element's own attributes count. A text takes the
    // place of param: DID_BPM wins over param 5 and gives category 6, index 17.
    std::optional<std::string> targetText;
    uint16_t defaultSlot;
    DID expected;
};

TEST(DIDTable, ParseParamBindingCases)
{
    // The offset is added to the resolved index, which is kept to 16 bits: 5 + 100 gives 105,
    // 65535 + 1 gives 0. With eslot a small number such as 5 lands in category 3, while
    // DID_EFILENAME keeps its 5; eslot also wins over slot. An empty eslot takes the default slot,
    // but slot -1 becomes 0xFFFF even when the default is 4. An empty param still hides
    // destination.
    const BindingCase cases[] = {
        {R"(<C param="5"/>)", 100, {}, kActiveSlot, makeDID(0, 0xFFFF, 105)},
        {R"(<C param="5" eslot="2"/>)", 0, {}, kActiveSlot, makeDID(3, 2, 5)},
        {R"(<C param="5" eslot=""/>)", 0, {}, kActiveSlot, makeDID(3, 0xFFFF, 5)},
        {R"(<C param="5" eslot=""/>)", 0, {}, 7, makeDID(3, 7, 5)},
        {R"(<C param="-400" eslot="2"/>)", 50, {}, kActiveSlot, makeDID(2, 2, 146)},
        {R"(<C param="-1"/>)", 0, {}, kActiveSlot, makeDID(0, 0xFFFF, 0xFFFF)},
        {R"(<C param="DID_KEYVELS" slot="3"/>)", 100, {}, kActiveSlot, makeDID(2, 3, 145)},
        {R"(<C param="DID_UNKNOWN" eslot="1"/>)", 0, {}, kActiveSlot, makeDID(0, 1, 0)},
        {R"(<C param="DID_EFILENAME" eslot="1"/>)", 0, {}, kActiveSlot, makeDID(5, 1, 3)},
        {R"(<C param="3" slot="-1"/>)", 0, {}, 4, makeDID(0, 0xFFFF, 3)},
        {R"(<C param="3" slot="x"/>)", 0, {}, 4, makeDID(0, 0, 3)},
        {R"(<C param="3" slot="70001"/>)", 0, {}, 4, makeDID(0, 70001 & 0xFFFF, 3)},
        {R"(<C param="3" slot="1" eslot="2"/>)", 0, {}, kActiveSlot, makeDID(3, 2, 3)},
        {R"(<C param="" destination="7"/>)", 0, {}, kActiveSlot, makeDID(0, 0xFFFF, 0)},
        {R"(<C destination="7"/>)", 10, {}, kActiveSlot, makeDID(0, 0xFFFF, 17)},
        {R"(<C/>)", 10, {}, kActiveSlot, makeDID(0, 0xFFFF, 0)},
        {R"(<C eslot="4"/>)", 10, {}, kActiveSlot, makeDID(3, 4, 0)},
        {R"(<C param="12abc"/>)", 0, {}, kActiveSlot, makeDID(0, 0xFFFF, 12)},
        {R"(<C param="+"/>)", 9, {}, kActiveSlot, makeDID(0, 0xFFFF, 9)},
        {R"(<C param="99999999999999999999"/>)", 0, {}, kActiveSlot, makeDID(0, 0xFFFF, 0xFFFF)},
        {R"(<C param=" 5"/>)", 0, {}, kActiveSlot, makeDID(0, 0xFFFF, 0)},
        {R"(<C param="65535"/>)", 1, {}, kActiveSlot, makeDID(0, 0xFFFF, 0)},
        {R"(<C param="5"/>)", 0, std::string("DID_BPM"), kActiveSlot, makeDID(6, 0xFFFF, 17)},
        {R"(<C param="DID_BPM"/>)", 2, std::string("8"), kActiveSlot, makeDID(0, 0xFFFF, 10)},
    };
    for (const BindingCase& c : cases) {
        DIDTable table;
        table.setDefaultSlot(c.defaultSlot);
        const TiXmlElement element = parseElement(c.xml);
        const DID got = table.parseParamBinding(element, c.offset, c.targetText ? c.targetText->c_str() : nullptr);
        EXPECT_EQ(got, c.expected) << c.xml << " offset " << c.offset << std::hex << " got 0x" << got;
    }
}

TEST(DIDTable, NameTable)
{
    const DIDTable table;
    EXPECT_EQ(table.names().size(), 217u);
    EXPECT_EQ(table.getDefaultSlot(), 0xFFFF);
    EXPECT_EQ(table.getSpareValue(), 0);

    struct Named {
        const char* name;
        uint16_t category, index;
    };
    // Numbered names run on from their first index: DID_MAINSEND0 is 8, so DID_MAINSEND9 is 17.
    // Two names may share an id, as both do at index 31.
    const Named named[] = {
        {"DID_SFZGLOBALS", 1, 0},     {"DID_SFZSIZE", 1, 10},          {"DID_AUXSEND7", 2, 7},
        {"DID_MAINSEND0", 2, 8},      {"DID_MAINSEND9", 2, 17},        {"DID_MAINSEND15", 2, 23},
        {"DID_SLOTCHAN", 2, 24},      {"DID_SLOTPTRANS", 2, 31},       {"DID_SLOTTRANSPOSE", 2, 31},
        {"DID_SLOTMTRANS", 2, 32},    {"DID_SLOTTIMBRESHIFT", 2, 38},  {"DID_SLOTSETTING31", 2, 79},
        {"DID_SLOTVOLATILE0", 2, 80}, {"DID_SLOTVOLATILE63", 2, 143},  {"DID_KEYBOARDGUI", 2, 144},
        {"DID_SLOTCOMMAND", 2, 154},  {"DID_LOGIC_LEVEL3", 2, 158},    {"DID_ESLOTSELECT", 5, 4},
        {"DID_PPQBAR", 6, 24},        {"DID_MTS_ACTIVE", 8, 11},       {"DID_IO_CONFIG", 9, 3},
        {"DID_PRODUCTVERSION", 9, 7}, {"DID_PRODUCT_DISPLAYSKINVARIANT", 9, 12},
        {"DID_PRODUCT_SESSION_VERSION", 9, 17},
    };
    for (const Named& n : named)
        EXPECT_EQ(table.lookupDataId(n.name), makeDID(n.category, 0xFFFF, n.index)) << n.name;

    // Lookup is exact: other case, a trailing blank or a padded number such as 09 all miss and
    // give category 0, index 0.
    for (const char* unknown : {"", "DID_", "did_keyvels", "DID_KEYVELS ", "DID_MAINSEND09", "DID_SLOTSETTING32"})
        EXPECT_EQ(table.lookupDataId(unknown), makeDID(0, 0xFFFF, 0)) << '"' << unknown << '"';

    for (const auto& [name, id] : table.names()) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(name.rfind("DID_", 0), 0u) << name;
        EXPECT_EQ(didSlot(id), 0xFFFF) << name;
        EXPECT_EQ(didSubIndex(id), 0) << name;
        EXPECT_NE(didCategory(id), 4) << name;
        EXPECT_NE(didCategory(id), 7) << name;
    }
}

} // namespace
