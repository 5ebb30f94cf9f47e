// What the link list tests share: the matrix columns of a product GUI, the five lists
// with a few destinations, a links block of the engine's size whose provider records
// every change it is told of, and a link list wired to all of them.
#pragma once

#include "CustomData.h"
#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceLists.h"
#include "ModulationLinkList.h"

#include <TVK/ParameterInfo.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace modtest {

// A provider that only records what its clients report.
struct RecordingProvider : tessiv::Vexa::CustomDataServer {
    // The two pointers are only borrowed and kept for comparing by address: a test checks that the
    // sender is the bed's container client and the block is the one announced.
    struct Call {
        tessiv::Vexa::CustomDataClient* sender;
        tessiv::Vexa::CustomData* block;
        std::uint32_t kind;
        std::int32_t argument;
    };
    std::vector<Call> calls;
    void notifyClients(tessiv::Vexa::CustomDataClient* sender, tessiv::Vexa::CustomData* block, std::uint32_t kind,
                       std::int32_t argument) override
    {
        calls.push_back({sender, block, kind, argument});
    }
};

// A links block allocated at exactly the given size, as the provider allocates it;
// the sanitizer sees any read past it.
struct LinksBlock {
    // calloc zeroes the header and payload, so a new block starts with version 0, size 0 and an
    // empty text. The size must cover at least the header, because the type is written at once.
    explicit LinksBlock(std::size_t bytes = tessiv::Vexa::kCustomDataSize)
        : bytes(bytes), memory(static_cast<std::uint8_t*>(std::calloc(1, bytes)))
    {
        block()->type = ModulationLinkList::kLinksBlockType;
    }
    ~LinksBlock() { std::free(memory); }
    // The block owns raw memory, so a copy would free the same allocation twice.
    LinksBlock(const LinksBlock&) = delete;
    LinksBlock& operator=(const LinksBlock&) = delete;

    tessiv::Vexa::CustomData* block() { return reinterpret_cast<tessiv::Vexa::CustomData*>(memory); }
    char* payload() { return reinterpret_cast<char*>(block()->payload()); }
    std::size_t payloadBytes() const { return bytes - tessiv::Vexa::kCustomDataHeaderSize; }
    // Clearing the whole payload first keeps the tail of a longer earlier text from showing behind
    // a shorter one. A text that fills the payload gets no closing 0, a longer one is cut, and the
    // size in the header is left alone.
    void setText(const std::string& text)
    {
        std::memset(payload(), 0, payloadBytes());
        std::memcpy(payload(), text.data(), std::min(text.size(), payloadBytes()));
    }
    std::string text() { return std::string(payload(), strnlen(payload(), payloadBytes())); }
    tessiv::Vexa::CustomDataKey key()
    {
        tessiv::Vexa::CustomDataKey k;
        // The key names the links type whatever the block's header says, so a test can change the
        // header's type alone and see the block refused.
        k.type = ModulationLinkList::kLinksBlockType;
        k.name = "com.Tessiv.Emulator.OPLL";
        k.block = block();
        return k;
    }

    std::size_t bytes;
    std::uint8_t* memory;
};

// modFlags and flags are separate words in which the same number means different things: Steps has
// 0x40 in modFlags, Level has it in flags, and the layer column's filter for flag 64 opens only
// for Level.
inline ParameterInfo descriptor(const char* name, std::uint16_t number, std::uint16_t modFlags, std::uint8_t modes,
                                float minimum = 0.0f, std::uint8_t flags = 0)
{
    ParameterInfo info(name, ParameterInfo::TypeFloat, modes, modFlags, minimum, 1.0f, 0.0f);
    info.index = number;
    info.flags = flags;
    return info;
}

inline KV01ModulationLinksColumn listColumn(const char* keyword, const char* type)
{
    KV01ModulationLinksColumn c;
    c.rect = CRect(0, 0, 80, 20);
    c.name = keyword;
    c.controltype = KV01ModulationLinksColumn::kDynamicMenu;
    c.entryType = KV01ModulationLinksColumn::kString;
    c.keyword = keyword;
    c.dataSourceType = type;
    return c;
}

// SOURCE, DESTINATION, MATH, SOURCE_FUNC, OFFSET;AMOUNT range, INV check box, delete.
inline std::vector<KV01ModulationLinksColumn> matrixColumns()
{
    std::vector<KV01ModulationLinksColumn> columns{listColumn("SOURCE", "source"),
                                                   listColumn("DESTINATION", "destination"), listColumn("MATH", "math"),
                                                   listColumn("SOURCE_FUNC", "func")};
    KV01ModulationLinksColumn range;
    range.rect = CRect(0, 0, 160, 20);
    range.controltype = KV01ModulationLinksColumn::kRangeSlider;
    range.entryType = KV01ModulationLinksColumn::kDouble;
    // One cell holds both items as its two ends: low is OFFSET times AMOUNT and high is low plus
    // AMOUNT. OFFSET=0.5;AMOUNT=2 gives 1.0 and 3.0, and writing divides back, 1.0 / 2.0 = 0.5.
    range.keywords = {"OFFSET", "AMOUNT"};
    range.entryMin = -9.0;
    range.entryMax = 9.0;
    columns.push_back(range);
    KV01ModulationLinksColumn inv;
    inv.rect = CRect(0, 0, 20, 20);
    inv.controltype = KV01ModulationLinksColumn::kCheckBox;
    inv.entryType = KV01ModulationLinksColumn::kInteger;
    inv.keyword = "INV";
    inv.intEntryMax = 1;
    columns.push_back(inv);
    // This column has no keyword and adds nothing to the text, yet it counts as the seventh
    // column: a line of eight items exceeds the columns and leaves its row at the defaults.
    KV01ModulationLinksColumn erase;
    erase.rect = CRect(0, 0, 20, 20);
    erase.controltype = KV01ModulationLinksColumn::kDeleteRow;
    erase.entryType = KV01ModulationLinksColumn::kDelete;
    columns.push_back(erase);
    return columns;
}

// The values are indices into matrixColumns() and must follow its order; columns that a test
// appends start at 7.
enum Column { kSource = 0, kDestination, kMath, kFunc, kRange, kInv, kDelete };

// Cutoff (flags 1, every maths mode), Pan (flags 1, Offset only), Steps (step-editor
// flags 0x40, Replace only), Level (random flags 1024).
inline std::vector<ParameterInfo> destinationDescriptors()
{
    // The numbers 774 to 777 are what the tests pass to setTopParameters and setInertParameters.
    return {descriptor("Cutoff", 774, 1, 15), descriptor("Pan", 775, 1, 2, -1.0f),
            descriptor("Steps", 776, 0x40, 1), descriptor("Level", 777, 1024, 15, 0.0f, 0x40)};
}

// The list is declared last, so it is built after the sources, provider and block it is wired to,
// and destroyed before them.
struct LinkBed {
    explicit LinkBed(std::vector<KV01ModulationLinksColumn> columns = matrixColumns())
        : links(std::move(columns), ";", "=")
    {
        const std::vector<ParameterInfo> infos = destinationDescriptors();
        destinations.loadFromParameters(infos.data(), infos.size());
        links.setDestinationsDataSource(&destinations);
        links.setSourcesDataSource(&sources);
        links.setMathsDataSource(&maths);
        links.setFuncsDataSource(&funcs);
        links.setLayersDataSource(&layers);
        links.setContainerClient(&containerClient);
        // A written list reports its change through the block's owner, which is how it ends up in
        // provider.calls.
        block.block()->owner = &provider;
    }

    // The engine announces the block with this text.
    void announce(const std::string& text, std::uint32_t state = 1)
    {
        // The text must be in place before the call, which reads it into rows. States 1 and 2 are
        // taken; with state 0 the rows stay as they were, though the payload already holds the new
        // text.
        block.setText(text);
        links.onCustomData(block.key(), state);
    }
    // Takes the name used in the links text, such as CC1, not the "CC 1" shown in the cell.
    std::uint32_t source(const char* codeName)
    {
        std::uint32_t code = 0;
        sources.codeForName(codeName, code);
        return code;
    }
    std::uint32_t destination(const char* codeName)
    {
        std::uint32_t code = 0;
        destinations.codeForName(codeName, code);
        return code;
    }
    // The reference points into the row vector, so fetch it again after rows are added or removed.
    // A change made through it reaches the block only with the next write.
    ModulationLinkCell& cell(std::size_t row, std::size_t column) { return links.getRows().at(row).cells.at(column); }

    KV01ModulationLinksDataSourceDestinations destinations{"fake", false};
    KV01ModulationLinksDataSourceSources sources{"fake2", false};
    KV01ModulationLinksDataSourceMaths maths{"fake3"};
    KV01ModulationLinksDataSourceFuncs funcs{"fake3"};
    // Code names and shown names alternate: LAYER=B reads as "Layer B" with code 1.
    KV01ModulationLinksDataSourceLayers layers{"fake3", "A;Layer A;B;Layer B"};
    tessiv::Vexa::CustomDataClient containerClient;
    RecordingProvider provider;
    LinksBlock block;
    ModulationLinkList links;
};

} // namespace modtest
