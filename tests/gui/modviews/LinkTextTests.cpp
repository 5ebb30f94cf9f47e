// The links text between the engine's block and the rows: reading (keys to columns,
// code names to list entries, the offset and amount pair, sources and maths checked
// against the destination), writing (what is sent, when, and how a text too long for
// the block is cut) and input that is not what the editor writes.
#include "LinkTestBed.h"
#include "LogCapture.h"
#include "ModMatrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using modtest::kDestination;
using modtest::kFunc;
using modtest::kInv;
using modtest::kMath;
using modtest::kRange;
using modtest::kSource;
using modtest::LinkBed;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

} // namespace

TEST(ModulationLinkText, RoundTripOfOneLink)
{
    LinkBed bed;
    bed.announce("SOURCE=CC1;DESTINATION=Cutoff;OFFSET=0.5;AMOUNT=2;MATH=OFFSET;SOURCE_FUNC=SQUARED;TRIGGER_ZONE=3\n");
    ASSERT_EQ(bed.links.getRowCount(), 1);
    EXPECT_TRUE(bed.provider.calls.empty()) << "reading sends nothing";
    EXPECT_EQ(bed.cell(0, kRange).low, 1.0);
    EXPECT_EQ(bed.cell(0, kRange).high, 3.0);
    EXPECT_EQ(bed.cell(0, kSource).text, "CC 1");
    EXPECT_EQ(bed.cell(0, kSource).code, bed.source("CC1"));
    EXPECT_EQ(bed.cell(0, kSource).intValue, 1u);
    EXPECT_EQ(bed.cell(0, kDestination).text, "Cutoff");
    EXPECT_EQ(bed.cell(0, kMath).text, "Offset");
    EXPECT_EQ(bed.cell(0, kMath).intValue, 2u);
    EXPECT_EQ(bed.cell(0, kFunc).text, "Squared");
    EXPECT_EQ(bed.cell(0, kInv).intValue, 0u);

    bed.links.writeLinks();
    const std::string expected =
        "SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;SOURCE_FUNC=SQUARED;OFFSET=0.500000;AMOUNT=2.0;INV=0;TRIGGER_ZONE=3\n";
    EXPECT_EQ(bed.block.text(), expected);
    ASSERT_EQ(bed.provider.calls.size(), 1u);

    // The synth's own reader takes the written line as the link it was.
    QSB::ModMatrixRow row;
    ASSERT_TRUE(QSB::parseModMatrixRow(expected.substr(0, expected.size() - 1), row));
    EXPECT_EQ(row.source, "CC1");
    EXPECT_EQ(row.destination, "CUTOFF");
    EXPECT_FLOAT_EQ(row.offset, 0.5f);
    EXPECT_FLOAT_EQ(row.amount, 2.0f);
    EXPECT_EQ(row.math, QSB::parseModMath("OFFSET"));
    EXPECT_EQ(row.triggerZoneMask, 1u << 3);
}

TEST(ModulationLinkText, OffsetAndAmountInEitherOrderAndInvertedAmounts)
{
    struct Case {
        const char* items;
        double low, high;
        std::uint32_t inv;
        float engineAmount;
    };
    const Case cases[] = {
        {"OFFSET=0.5;AMOUNT=2", 1.0, 3.0, 0, 2.0f},
        {"AMOUNT=2;OFFSET=0.5", 1.0, 3.0, 0, 2.0f},
        {"AMOUNT=-2;OFFSET=0.5;INV=0", 1.0, 3.0, 1, -2.0f},
        {"INV=0;AMOUNT=-2;OFFSET=0.5", 1.0, 3.0, 1, -2.0f},
        // Without an INV item the sign must not be lost either.
        {"AMOUNT=-2;OFFSET=0.5", 1.0, 3.0, 1, -2.0f},
        // A negative amount that completes the pair is taken as it is.
        {"OFFSET=0.5;AMOUNT=-2", -1.0, -3.0, 0, -2.0f},
    };
    for (const Case& c : cases) {
        LinkBed bed;
        bed.announce(std::string("SOURCE=CC1;DESTINATION=Cutoff;") + c.items);
        ASSERT_EQ(bed.links.getRowCount(), 1) << c.items;
        EXPECT_EQ(bed.cell(0, kRange).low, c.low) << c.items;
        EXPECT_EQ(bed.cell(0, kRange).high, c.high) << c.items;
        EXPECT_EQ(bed.cell(0, kInv).intValue, c.inv) << c.items;
        bed.links.writeLinks();
        QSB::ModMatrixRow row;
        const std::vector<std::string> written = lines(bed.block.text());
        ASSERT_EQ(written.size(), 1u) << c.items;
        ASSERT_TRUE(QSB::parseModMatrixRow(written[0], row)) << written[0];
        EXPECT_FLOAT_EQ(row.amount, c.engineAmount) << written[0];
        EXPECT_FLOAT_EQ(row.offset, 0.5f) << written[0];
    }

    // An empty range writes offset 0, not the quotient of 0 by 0.
    LinkBed bed;
    bed.announce("SOURCE=CC1;DESTINATION=Cutoff;OFFSET=0.5;AMOUNT=0");
    bed.links.writeLinks();
    EXPECT_NE(bed.block.text().find("OFFSET=0.0;AMOUNT=0.0"), std::string::npos) << bed.block.text();
}

TEST(ModulationLinkText, UnknownDestinationsDropTheirRows)
{
    LinkBed bed;
    tessiv::test::LogCapture log;
    bed.announce("SOURCE=CC1;DESTINATION=Nope;INV=1\nSOURCE=CC2;DESTINATION=Pan\n");
    EXPECT_EQ(log.count("could not find destination with code name : Nope row will be skipped"), 1) << log.text();
    EXPECT_EQ(log.count("E:"), 1) << log.text();
    ASSERT_EQ(bed.links.getRowCount(), 1);
    EXPECT_EQ(bed.cell(0, kSource).text, "CC 2");
    EXPECT_EQ(bed.links.getLinkLines().size(), 2u) << "the engine's line stays until the next write";
    bed.links.writeLinks();
    EXPECT_EQ(bed.block.text(), "SOURCE=CC2;DESTINATION=Pan;INV=0\n");
}

// A maths word the editor does not know (a session written elsewhere) is played by the
// synthesizer as Offset: the row shows Offset, and what it writes back plays the same.
TEST(ModulationLinkText, UnknownMathsReadAsTheSynthesizerPlaysThem)
{
    for (const char* line : {"SOURCE=CC1;MATH=ADD;DESTINATION=Cutoff", "SOURCE=CC1;DESTINATION=Cutoff;MATH=nope"}) {
        QSB::ModMatrixRow engine;
        ASSERT_TRUE(QSB::parseModMatrixRow(line, engine)) << line;
        LinkBed bed;
        tessiv::test::LogCapture log;
        bed.announce(std::string(line) + "\n");
        EXPECT_EQ(log.count("is not known: read as Offset"), 1) << log.text();
        ASSERT_EQ(bed.links.getRowCount(), 1) << line;
        EXPECT_EQ(bed.cell(0, kMath).text, "Offset") << line;
        bed.links.writeLinks();
        QSB::ModMatrixRow written;
        ASSERT_TRUE(QSB::parseModMatrixRow(lines(bed.block.text()).at(0), written)) << bed.block.text();
        EXPECT_EQ(written.math, engine.math) << bed.block.text();
        EXPECT_EQ(written.math, 2) << "Offset";
    }
}

TEST(ModulationLinkText, SourcesAndMathsFollowTheDestinationInEitherOrder)
{
    struct Case {
        const char* line;
        const char* source;
        const char* math;
    };
    const Case cases[] = {
        // Step editors do not fit Cutoff: the first source that does is None.
        {"SOURCE=STEP0;DESTINATION=Cutoff", "None", "-"},
        {"DESTINATION=Cutoff;SOURCE=STEP0", "None", "-"},
        {"DESTINATION=Steps;SOURCE=STEP0", "Step 1", "-"},
        {"SOURCE=STEP0;DESTINATION=Steps", "Step 1", "-"},
        {"SOURCE=NOPE", "None", "-"},
        {"DESTINATION=Steps;SOURCE=NOPE", "None", "-"},
        // Pan allows Offset only.
        {"SOURCE=CC1;MATH=SCALE;DESTINATION=Pan", "CC 1", "Offset"},
        {"SOURCE=CC1;DESTINATION=Pan;MATH=SCALE", "CC 1", "Offset"},
        {"SOURCE=CC1;DESTINATION=Cutoff;MATH=SCALE", "CC 1", "Scale"},
        {"MATH=ACCUM", "-", "Accum"},
    };
    for (const Case& c : cases) {
        LinkBed bed;
        bed.announce(c.line);
        ASSERT_EQ(bed.links.getRowCount(), 1) << c.line;
        const std::string source = bed.cell(0, kSource).text.empty() ? "-" : bed.cell(0, kSource).text;
        const std::string math = bed.cell(0, kMath).text.empty() ? "-" : bed.cell(0, kMath).text;
        EXPECT_EQ(source, c.source) << c.line;
        EXPECT_EQ(math, c.math) << c.line;
    }
}

TEST(ModulationLinkText, KeysFindTheirColumnsOrStayExtraItems)
{
    LinkBed bed;
    // Keywords match unchanged or upper-cased; range keys only unchanged; an item
    // without "=" is key and value at once; an empty key is dropped.
    bed.announce("source=CC1;Destination=Cutoff;inv=1;offset=0.5;AMOUNT=2;FLAG;=5\n");
    ASSERT_EQ(bed.links.getRowCount(), 1);
    EXPECT_EQ(bed.cell(0, kSource).text, "CC 1");
    EXPECT_EQ(bed.cell(0, kInv).intValue, 1u);
    const auto& extras = bed.links.getRows()[0].extraItems;
    ASSERT_EQ(extras.size(), 2u);
    EXPECT_EQ(extras[0], (std::pair<std::string, std::string>{"0.5", "offset"}));
    EXPECT_EQ(extras[1], (std::pair<std::string, std::string>{"FLAG", "FLAG"}));
    bed.links.writeLinks();
    EXPECT_EQ(bed.block.text(), "SOURCE=CC1;DESTINATION=Cutoff;INV=1;offset=0.5;FLAG=FLAG\n");

    // Rows are reused by position: cells a line does not mention keep their values,
    // extra items stay and take a new value when their key comes again.
    bed.announce("SOURCE=CC2;DESTINATION=Cutoff;offset=0.7\nSOURCE=CC3;DESTINATION=Pan\n");
    ASSERT_EQ(bed.links.getRowCount(), 2);
    EXPECT_EQ(bed.cell(0, kInv).intValue, 1u);
    EXPECT_EQ(bed.links.getRows()[0].extraItems[0].first, "0.7");
    EXPECT_EQ(bed.links.getRows()[0].extraItems.size(), 2u);
    EXPECT_EQ(bed.links.getRows()[1].lineIndex, 1);
    bed.announce("SOURCE=CC4;DESTINATION=Pan\n");
    ASSERT_EQ(bed.links.getRowCount(), 1) << "rows beyond the lines go";
    EXPECT_EQ(bed.cell(0, kSource).text, "CC 4");
}

TEST(ModulationLinkText, StringColumnsWithoutListAndLayers)
{
    auto columns = modtest::matrixColumns();
    KV01ModulationLinksColumn name;
    name.keyword = "NAME";
    name.entryType = KV01ModulationLinksColumn::kString;
    name.controltype = KV01ModulationLinksColumn::kTextEdit;
    columns.push_back(name);
    columns.push_back(modtest::listColumn("LAYER", "layers"));
    LinkBed bed(columns);
    bed.announce("SOURCE=CC1;DESTINATION=Cutoff;NAME=mY nAME;LAYER=B\nSOURCE=CC1;DESTINATION=Cutoff;LAYER=Z\n");
    ASSERT_EQ(bed.links.getRowCount(), 2);
    EXPECT_EQ(bed.cell(0, 7).text, "my name") << "first character kept, the others small";
    EXPECT_EQ(bed.cell(0, 8).code, 1u);
    EXPECT_EQ(bed.cell(0, 8).text, "Layer B");
    EXPECT_EQ(bed.cell(1, 8).code, 0u);
    EXPECT_EQ(bed.cell(1, 8).text, "None");
    bed.links.writeLinks();
    EXPECT_EQ(lines(bed.block.text())[0], "SOURCE=CC1;DESTINATION=Cutoff;INV=0;NAME=MY NAME;LAYER=B");
}

TEST(ModulationLinkText, WhenTheListIsSent)
{
    LinkBed bed;
    bed.links.addLink(bed.source("CC1"), bed.destination("Cutoff"));
    EXPECT_TRUE(bed.provider.calls.empty()) << "nothing before the engine announced the block";
    EXPECT_EQ(bed.block.block()->version, 0);

    bed.announce("");
    EXPECT_EQ(bed.links.getRowCount(), 0);
    bed.links.addLink(bed.source("CC1"), bed.destination("Cutoff"));
    tessiv::Vexa::CustomData* block = bed.block.block();
    EXPECT_EQ(block->version, 2068);
    EXPECT_EQ(block->flags & 0x08u, 0x08u);
    const std::string text = "SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;INV=0\n";
    EXPECT_EQ(bed.block.text(), text);
    EXPECT_EQ(bed.block.payload()[text.size()], 0);
    ASSERT_EQ(bed.provider.calls.size(), 1u);
    EXPECT_EQ(bed.provider.calls[0].sender, &bed.containerClient);
    EXPECT_EQ(bed.provider.calls[0].block, block);
    EXPECT_EQ(bed.provider.calls[0].kind, 2u);
    EXPECT_EQ(bed.provider.calls[0].argument, 1);

    bed.links.writeLinks();
    EXPECT_EQ(bed.provider.calls.size(), 1u) << "an unchanged text is not sent again";

    // No rows: a zeroed payload, every time.
    std::memset(bed.block.payload() + 200, 'x', 10);
    bed.links.deleteAllRows();
    EXPECT_EQ(bed.provider.calls.size(), 2u);
    EXPECT_TRUE(std::all_of(bed.block.payload(), bed.block.payload() + bed.block.payloadBytes(),
                            [](char c) { return c == 0; }));
    bed.links.writeLinks();
    EXPECT_EQ(bed.provider.calls.size(), 3u);

    // After the engine's text was read, the next write goes out even unchanged.
    bed.announce(text, 2);
    EXPECT_EQ(bed.provider.calls.size(), 3u);
    bed.links.writeLinks();
    EXPECT_EQ(bed.provider.calls.size(), 4u);
    EXPECT_EQ(bed.block.text(), text);

    // Blocks of another type or state are not taken.
    modtest::LinksBlock other;
    other.block()->type = 0x30D1;
    other.setText("SOURCE=CC2;DESTINATION=Pan\n");
    bed.links.onCustomData(other.key(), 1);
    bed.announce("SOURCE=CC2;DESTINATION=Pan\n", 0);
    EXPECT_EQ(bed.links.getEngineData(), bed.block.block());
    EXPECT_EQ(bed.links.getRowCount(), 1);
    EXPECT_EQ(bed.cell(0, kSource).text, "CC 1");

    // Without the lists no row has a code name; the engine's links are left alone.
    const std::string before = bed.block.text();
    bed.links.setDestinationsDataSource(nullptr);
    bed.links.deleteAllRows();
    EXPECT_EQ(bed.provider.calls.size(), 4u);
    EXPECT_EQ(bed.block.text(), before);
}

TEST(ModulationLinkText, EachSentTextLiesWithinTheBlocksSize)
{
    // The synthesizer reads the text within the block's size, and leaves the size at
    // what it read: after an emptied block the next link must still reach it.
    LinkBed bed;
    bed.announce("");
    auto withinSize = [&] {
        const tessiv::Vexa::CustomData* block = bed.block.block();
        const std::size_t size = block->size > 0 ? std::size_t(block->size) : 0;
        const std::size_t header = tessiv::Vexa::kCustomDataHeaderSize;
        const std::size_t room = size > header ? size - header : 0;
        return std::string(bed.block.payload(), strnlen(bed.block.payload(), room));
    };
    const std::uint32_t cc1 = bed.source("CC1"), cutoff = bed.destination("Cutoff");
    const std::string text = "SOURCE=CC1;DESTINATION=Cutoff;MATH=OFFSET;INV=0\n";
    bed.links.addLink(cc1, cutoff);
    EXPECT_EQ(withinSize(), text);
    bed.links.removeLink(cc1, cutoff);
    EXPECT_EQ(bed.block.block()->size, int32_t(tessiv::Vexa::kCustomDataHeaderSize + 1));
    bed.links.addLink(cc1, cutoff);
    EXPECT_EQ(bed.block.block()->size, int32_t(tessiv::Vexa::kCustomDataHeaderSize + text.size() + 1));
    EXPECT_EQ(withinSize(), text);
}

TEST(ModulationLinkText, PayloadsAreReadWithinTheBlock)
{
    const std::string line = "SOURCE=CC1;DESTINATION=Cutoff\n";
    // Exactly the engine's block size, and a larger buffer: neither holds a 0.
    for (const std::size_t bytes : {tessiv::Vexa::kCustomDataSize, std::size_t(40000 + 32)}) {
        LinkBed bed;
        modtest::LinksBlock full(bytes);
        for (std::size_t i = 0; i < full.payloadBytes(); ++i)
            full.payload()[i] = line[i % line.size()];
        bed.links.onCustomData(full.key(), 1);
        std::size_t read = 0;
        for (const std::string& l : bed.links.getLinkLines())
            read += l.size() + 1;
        EXPECT_LE(read, tessiv::Vexa::kCustomDataSize - 32 + 1) << bytes;
        EXPECT_EQ(bed.links.getLinkLines().size(), (tessiv::Vexa::kCustomDataSize - 32 + line.size() - 1) / line.size())
            << bytes;
    }
}

TEST(ModulationLinkText, ATooLongTextIsCutAtALineEnd)
{
    LinkBed bed;
    bed.announce("");
    bed.links.addLink(bed.source("CC1"), bed.destination("Cutoff"));
    bed.cell(0, kRange).low = 0.123456789;
    bed.cell(0, kRange).high = 0.987654321;
    const ModulationLinkRow row = bed.links.getRows()[0];
    for (int i = 1; i < 500; ++i)
        bed.links.getRows().push_back(row);
    const std::string full = bed.links.buildText();
    ASSERT_GT(full.size(), ModulationLinkList::kMaxLinksText);
    const std::size_t lineLength = full.find('\n') + 1;

    tessiv::test::LogCapture log;
    bed.links.writeLinks();
    const std::string sent = bed.block.text();
    const std::size_t kept = ModulationLinkList::kMaxLinksText / lineLength;
    EXPECT_EQ(sent.size(), kept * lineLength);
    EXPECT_EQ(sent, full.substr(0, sent.size()));
    EXPECT_EQ(log.count("W:"), 1) << log.text();
    EXPECT_EQ(log.count(std::to_string(500 - kept) + " links were not sent"), 1) << log.text();
    QSB::ModMatrixRow parsed;
    const std::vector<std::string> written = lines(sent);
    ASSERT_EQ(written.size(), kept);
    EXPECT_TRUE(QSB::parseModMatrixRow(written.back(), parsed));
    EXPECT_NEAR(parsed.amount, 0.987654321 - 0.123456789, 1e-6);
}

TEST(ModulationLinkText, InputTheEditorNeverWrites)
{
    // More items than columns: the row keeps its defaults and is not written.
    LinkBed bed;
    tessiv::test::LogCapture log;
    bed.announce("SOURCE=CC1;DESTINATION=Cutoff;A=1;B=2;C=3;D=4;E=5;F=6\n"
                 "=5;SOURCE=CC1;=;DESTINATION=Cutoff\n");
    ASSERT_EQ(bed.links.getRowCount(), 2);
    EXPECT_EQ(bed.cell(0, kSource).code, 0u);
    EXPECT_TRUE(bed.links.getRows()[0].extraItems.empty());
    EXPECT_EQ(bed.cell(1, kDestination).text, "Cutoff") << "empty keys are skipped";
    bed.links.writeLinks();
    EXPECT_EQ(bed.block.text(), "SOURCE=CC1;DESTINATION=Cutoff;INV=0\n");
    EXPECT_EQ(log.count("E:"), 0);

    // Generated lines from the link vocabulary and worse, read into reused rows; what
    // is written back is always whole links the synth reads.
    std::mt19937 random(12499);
    const std::vector<std::string> keys{"SOURCE", "DESTINATION", "MATH", "SOURCE_FUNC", "OFFSET", "AMOUNT", "INV",
                                        "source", "Amount", "", "X", "TRIGGER_ZONE", "\x01\xff", "SOURCE2"};
    const std::vector<std::string> values{"CC1", "STEP3", "Cutoff", "Pan", "Steps", "OFFSET", "SCALE", "SQRT_INV",
                                          "-1e400", "nan", "1e308", "-0", "", "2147483648", "-99999999999",
                                          "0.5", "-2", ";", "=", "\r", "inf", "Nope"};
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    int total = 0, written = 0;
    for (int round = 0; round < 10; ++round) {
        std::string text;
        for (int i = 0; i < 500; ++i, ++total) {
            const int items = int(random() % 8);
            // Half the lines start as a link and then go astray.
            int k = 0;
            if (items >= 2 && random() % 2) {
                text += random() % 2 ? "SOURCE=CC1;DESTINATION=Cutoff" : "SOURCE=STEP3;DESTINATION=Steps";
                text += items > 2 ? ";" : "";
                k = 2;
            }
            for (; k < items; ++k)
                text += pick(keys) + (random() % 5 ? "=" : "") + pick(values) + (k + 1 < items ? ";" : "");
            text += random() % 7 ? "\n" : "\r\n";
        }
        ASSERT_LT(text.size(), bed.block.payloadBytes());
        bed.announce(text, 1 + round % 2);
        EXPECT_LE(bed.links.getRows().size(), bed.links.getLinkLines().size());
        bed.links.writeLinks();
        for (const std::string& line : lines(bed.block.text())) {
            QSB::ModMatrixRow parsed;
            EXPECT_EQ(line.rfind("SOURCE=", 0), 0u) << line;
            EXPECT_NE(line.find(";DESTINATION="), std::string::npos) << line;
            QSB::parseModMatrixRow(line, parsed);
            EXPECT_FALSE(parsed.source.empty()) << line;
            ++written;
        }
    }
    EXPECT_EQ(total, 5000);
    EXPECT_GT(written, 500) << "many generated lines are links";
}
