// The modulation matrix's reading of the links block (type 12499) as a saved state may
// hold it: the input fills the payload of a block of the engine's size, with or without
// a 0. It is read into the rows, written back, read again into the rows it left, and a
// link is added and its source's rows removed; the lists are those of a product GUI.
#include "../LinkTestBed.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    modtest::LinkBed bed;
    modtest::LinksBlock& block = bed.block;
    std::memcpy(block.payload(), data, std::min(size, block.payloadBytes()));
    bed.links.onCustomData(block.key(), 1);
    bed.links.writeLinks();
    bed.links.onCustomData(block.key(), 2);
    bed.links.addLink(bed.source("CC1"), bed.destination("Cutoff"));
    bed.links.updateRowAvailability(true);
    bed.links.removeRowsOfSource(bed.source("CC1"));
    bed.links.deleteRow(0);
    return 0;
}
