// The program list of a bank as hosts receive it through the engine's
// vendor-specific requests. It crosses the library boundary, so the layout is
// fixed: little-endian, natural x86-64 alignment. The bank owns the list and
// its records for as long as it lives.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessiv::Vexa {

struct ProgramListRecord {
    int32_t version;     // always 1
    char category[64];   // cut to 63 bytes, always NUL-terminated, zero-filled after
    char name[512];      // cut to 511 bytes, always NUL-terminated, zero-filled after
};

struct ProgramListExport {
    int32_t version;            // always 1
    int32_t count;              // number of records
    ProgramListRecord* records; // in the order of the bank's programs
};

static_assert(sizeof(ProgramListRecord) == 580);
static_assert(offsetof(ProgramListRecord, version) == 0);
static_assert(offsetof(ProgramListRecord, category) == 4);
static_assert(offsetof(ProgramListRecord, name) == 68);
static_assert(offsetof(ProgramListExport, version) == 0);
static_assert(offsetof(ProgramListExport, count) == 4);
static_assert(offsetof(ProgramListExport, records) == 8);
static_assert(sizeof(ProgramListExport) == 16);

} // namespace tessiv::Vexa
