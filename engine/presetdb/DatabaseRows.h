// The records in which preset-database rows travel between the handler, the
// synchronisation, the scanner and the browser. Texts are UTF-8 bytes as stored;
// a NULL column reads as the empty text.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <vector>

namespace tessiv::Vexa {

struct ProductRow {
    vktstring vendor;
    vktstring name;
    uint32_t version = 0;
    int32_t productId = 0;
    int64_t id = 0; // 0 until read from the database
};

struct BankRow {
    int32_t bankId = 0;
    vktstring name;
    vktstring subname;
    vktstring subsubname;
    int32_t version = 0;
    int64_t id = 0;
};

struct PresetRow {
    vktstring name;
    vktstring filepath;
    bool factory = false;
    uint32_t version = 0;
    vktstring author;
    vktstring comment;
    int64_t id = 0;
};

// A preset together with its links.
struct LinkedPresetRow : PresetRow {
    std::vector<int64_t> soundTypes; // soundtype.id
    std::vector<int64_t> attributes; // attribute.id
    int32_t bankId = 0;
    int64_t bankRowId = 0; // bank_preset.id; read by the browser listing only
    // The product id; the joined readers put the product's row id here instead.
    int32_t productId = 0;
};

struct ScanningOperationRow {
    int32_t operation = 0; // stored as 0, or 1 for any other value
    int32_t varI = 0;
    vktstring varS; // empty: NULL
};

} // namespace tessiv::Vexa
