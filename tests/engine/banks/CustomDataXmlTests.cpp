// The element form of one custom-data block: the per-type fix-ups after reading
// and the refusals that keep a payload inside its block.
#include <CustomData.h>

#include "LogCapture.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace tessiv::Vexa;
using tessiv::test::LogCapture;

namespace {

// Hex text of a payload of `bytes` bytes with the given bytes at the start.
std::string hexPayload(size_t bytes, const std::vector<uint8_t>& head)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string hex(2 * bytes, '0');
    for (size_t i = 0; i < head.size(); ++i) {
        hex[2 * i] = digits[head[i] >> 4];
        hex[2 * i + 1] = digits[head[i] & 15];
    }
    return hex;
}

struct Read {
    std::vector<uint8_t> raw = std::vector<uint8_t>(kCustomDataSize, 0);
    CustomData* block() { return reinterpret_cast<CustomData*>(raw.data()); }
    uint8_t* payload() { return raw.data() + kCustomDataHeaderSize; }
};

Read readElement(const std::string& xml, bool* result = nullptr)
{
    Read r;
    clearCustomData(r.block());
    TiXmlDocument document;
    document.Parse(xml.c_str());
    const bool ok = fromXML(r.block(), document.RootElement(), r.raw.size());
    if (result)
        *result = ok;
    return r;
}

TEST(CustomDataXml, FixUpsByType)
{
    // Step table: last used index 5, a stray byte after it is cleared.
    std::vector<uint8_t> steps(64, 0);
    steps[6] = 5;
    steps[32 + 5] = 1;
    steps[32 + 9] = 7;
    Read r = readElement("<CustomData htype=\"575A\" size=\"64\" data=\"" + hexPayload(64, steps) + "\"/>");
    EXPECT_EQ(r.block()->size, 5 + 65);
    EXPECT_EQ(r.payload()[32 + 9], 0);
    EXPECT_EQ(r.payload()[32 + 5], 1);

    // Step table without an index: the last non-zero byte sets it.
    steps[6] = 0;
    r = readElement("<CustomData htype=\"575A\" size=\"64\" data=\"" + hexPayload(64, steps) + "\"/>");
    EXPECT_EQ(r.block()->size, 9 + 65);
    EXPECT_EQ(r.payload()[6], 9);

    // Curve: 36 + 16 per point, also for a payload that failed to decode.
    r = readElement(R"(<CustomData htype="C665" size="4" data="03000000"/>)");
    EXPECT_EQ(r.block()->size, 36 + 16 * 3);
    {
        LogCapture log;
        r = readElement(R"(<CustomData htype="C665" size="2" data="0"/>)");
        EXPECT_EQ(r.block()->size, 36);
        // A point count that would reach past the block is refused, not wrapped.
        r = readElement(R"(<CustomData htype="C665" size="4" data="FFFFFF7F"/>)");
        EXPECT_EQ(r.block()->size, 0);
        EXPECT_EQ(log.count("size beyond block"), 1) << log.text();
    }

    // Text-state blocks get a terminator at block byte 32,287.
    std::vector<uint8_t> full(32736, 0x41);
    r = readElement("<CustomData htype=\"7E87\" size=\"32736\" data=\"" + hexPayload(32736, full) + "\"/>");
    EXPECT_EQ(r.raw[32287], 0);
    EXPECT_EQ(r.raw[32286], 0x41);
    EXPECT_EQ(r.block()->size, 32768);
    EXPECT_EQ(r.block()->flags & (CDFilled | CDToBeSaved), uint32_t(CDFilled | CDToBeSaved));
}

TEST(CustomDataXml, FileReferences)
{
    Read r = readElement(R"(<CustomData htype="F113" adata="Samples/kick.wav"/>)");
    EXPECT_STREQ(reinterpret_cast<const char*>(r.payload() + 512), "Samples/kick.wav");

    setProductPathResolver([](int32_t product, std::string& folder) {
        folder = "/opt/products/" + std::to_string(product);
        return product == 42;
    });
    r = readElement(R"(<CustomData htype="F113" product="42" adata="a.wav"/>)");
    EXPECT_STREQ(reinterpret_cast<const char*>(r.payload() + 512), "/opt/products/42/a.wav");
    // Clients read a block only within its size, so the size reaches past the path.
    EXPECT_GE(r.block()->size, int32_t(32 + 512 + sizeof "/opt/products/42/a.wav"));
    {
        LogCapture log;
        r = readElement(R"(<CustomData htype="F113" product="43" adata="a.wav"/>)");
        EXPECT_STREQ(reinterpret_cast<const char*>(r.payload() + 512), "");
        EXPECT_EQ(log.count("PostFix CustomData FILEREF_TYPE cant find product:43"), 1);
    }
    // A resolved path longer than its field is cut, still terminated.
    r = readElement("<CustomData htype=\"F113\" adata=\"" + std::string(600, 'p') + "\"/>");
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(r.payload() + 512)), 511u);
    setProductPathResolver(nullptr);
}

TEST(CustomDataXml, WriterRefusesWhatItCannotWriteWhole)
{
    std::vector<uint8_t> raw(kCustomDataSize, 0);
    auto* block = reinterpret_cast<CustomData*>(raw.data());
    block->type = 0x1234;
    block->flags = CDToBeSaved;
    LogCapture log;

    // A size the block cannot hold (a header copied from a larger block).
    block->size = 40000;
    EXPECT_EQ(toXML(block, raw.size()), nullptr);

    block->size = 35;
    std::unique_ptr<TiXmlElement> element(toXML(block, raw.size()));
    ASSERT_TRUE(element);
    EXPECT_STREQ(element->Attribute("data"), "000000");

    // A text payload without a terminator stops at the block's end.
    block->flags |= CDText;
    std::memset(raw.data() + 32, 'q', raw.size() - 32);
    element.reset(toXML(block, raw.size()));
    ASSERT_TRUE(element);
    EXPECT_EQ(std::strlen(element->Attribute("adata")), 32736u);
    EXPECT_EQ(log.count("E:"), 1);
}

} // namespace
