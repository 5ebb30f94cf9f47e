// The "CustomData" element form of one block and the per-type fix-ups that run
// after a block is read back. Kept apart from the in-memory core so that code which
// never reads or writes XML does not link TinyXML.
#ifndef TIXML_USE_STL
#define TIXML_USE_STL
#endif

#include "CustomData.h"

#include <SessionValue.h>

#include <TVK/Log.h>

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace tessiv::Vexa {

namespace {

std::atomic<ProductPathResolver> g_productPathResolver{nullptr};

// Blocks whose last-but-some byte terminates a text that their users keep.
constexpr size_t kTextGuardByte = 32287;
// Step tables: index of the last used entry at payload offset 6, the table at 32.
constexpr size_t kStepLastIndexOffset = 6;
constexpr size_t kStepTableOffset = 32;
constexpr size_t kStepTableLength = 16384;
// File references: path text in payload bytes 0-511, the resolved path in 512-1023.
constexpr size_t kFileRefResolvedOffset = 512;
constexpr size_t kFileRefFieldLength = 512;

// A whole number of the block's header, held to 32 bits (or less, by `most`).
unsigned scanUnsigned(const char* text, unsigned fallback, const char* name, double most = 4294967295.0)
{
    if (!text)
        return fallback;
    return unsigned(readSessionValue(std::string("CustomData ") + name, text,
                                     SessionRange{0.0, most, double(fallback)}, ValueKind::Integer));
}

int hexNibble(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

size_t capacityOf(const CustomData* block, size_t blockBytes)
{
    return blockBytes ? blockBytes : CustomData::allocationSize(block->type);
}

// The product folder joined with the payload path, made canonical; empty when the
// result leaves the folder, so a document cannot point a file element anywhere else.
std::string resolveInsideFolder(const std::string& folder, const std::string& relative)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::weakly_canonical(fs::absolute(fs::path(folder), error), error);
    if (error)
        return {};
    const fs::path joined = fs::weakly_canonical(fs::absolute(fs::path(folder + "/" + relative), error), error);
    if (error)
        return {};
    auto b = base.begin();
    auto j = joined.begin();
    for (; b != base.end(); ++b, ++j) {
        // weakly_canonical keeps a trailing separator as an empty last element.
        if (b->empty() && std::next(b) == base.end())
            break;
        if (j == joined.end() || *b != *j)
            return {};
    }
    return joined.string();
}

void fixFileReference(CustomData* block)
{
    uint8_t* payload = block->payload();
    const std::string text(reinterpret_cast<const char*>(payload), strnlen(reinterpret_cast<const char*>(payload),
                                                                          kFileRefFieldLength));
    std::string resolved;
    if (block->product == 0) {
        resolved = text;
    } else {
        std::string folder;
        const ProductPathResolver resolver = g_productPathResolver.load();
        if (resolver && resolver(block->product, folder)) {
            resolved = resolveInsideFolder(folder, text);
            if (resolved.empty())
                logError("PostFix CustomData FILEREF_TYPE path outside product:", block->product, " ", text);
            else if (resolved.size() >= kFileRefFieldLength) {
                // A cut path could name another file, or a folder above the product's.
                logError("PostFix CustomData FILEREF_TYPE path too long:", block->product, " ", resolved.size());
                resolved.clear();
            }
        } else {
            logError("PostFix CustomData FILEREF_TYPE cant find product:", block->product);
        }
    }
    const size_t n = std::min(resolved.size(), kFileRefFieldLength);
    std::memcpy(payload + kFileRefResolvedOffset, resolved.data(), n);
    if (n < kFileRefFieldLength)
        payload[kFileRefResolvedOffset + n] = 0;
    payload[kFileRefResolvedOffset + kFileRefFieldLength - 1] = 0;
    // The size covers the resolved path: clients read a block only within its size.
    const int32_t covered = static_cast<int32_t>(kCustomDataHeaderSize + kFileRefResolvedOffset + n + 1);
    if (block->size < covered)
        block->size = covered;
}

// The sizes some types derive from their own content; a size that would reach past
// the block is refused like a broken payload.
void applyFixUp(CustomData* block, size_t capacity)
{
    // The provider's block of this type is what the size must fit, whatever the
    // reader allocated.
    capacity = std::min(capacity, CustomData::allocationSize(block->type));
    uint8_t* raw = reinterpret_cast<uint8_t*>(block);
    uint8_t* payload = block->payload();
    int64_t size = block->size;
    switch (block->type) {
    case 0x30D3:
    case 0x7E87:
    case 0x9073:
        if (kTextGuardByte < capacity)
            raw[kTextGuardByte] = 0;
        return;
    case 0x575A: {
        uint16_t last = 0;
        std::memcpy(&last, payload + kStepLastIndexOffset, sizeof last);
        uint8_t* table = payload + kStepTableOffset;
        if (last >= kStepTableLength) {
            logError("CustomData type: ", static_cast<uint32_t>(block->type), " step index beyond table:", last);
            block->size = 0;
            return;
        }
        if (last != 0) {
            size = int64_t(last) + 65;
            if (last < kStepTableLength - 1)
                std::memset(table + last + 1, 0, kStepTableLength - 1 - last);
        } else {
            size = 64;
            for (size_t i = 0; i < kStepTableLength; ++i) {
                if (table[i] != 0) {
                    last = static_cast<uint16_t>(i);
                    size = int64_t(i) + 65;
                }
            }
            std::memcpy(payload + kStepLastIndexOffset, &last, sizeof last);
        }
        break;
    }
    case 0xC665: {
        int32_t points = 0;
        std::memcpy(&points, payload, sizeof points);
        size = 36 + 16 * int64_t(points);
        break;
    }
    case FILEREF_TYPE:
        fixFileReference(block);
        return;
    default:
        return;
    }
    if (size < int64_t(kCustomDataHeaderSize) || size > int64_t(capacity)) {
        logError("CustomData type: ", static_cast<uint32_t>(block->type), " size beyond block:", size);
        size = 0;
    }
    block->size = static_cast<int32_t>(size);
}

} // namespace

void setProductPathResolver(ProductPathResolver resolver) { g_productPathResolver.store(resolver); }

bool isToBeSaved(const CustomData* block, bool partial)
{
    return block->size != 0 && block->type != 0 && (block->flags & CDToBeSaved) &&
           !((block->flags & CDSessionOnly) && partial);
}

TiXmlElement* toXML(const CustomData* block, size_t blockBytes)
{
    const size_t capacity = capacityOf(block, blockBytes);
    const size_t payloadCapacity = capacity - kCustomDataHeaderSize;
    const auto size = static_cast<uint32_t>(block->size);
    const bool text = block->flags & CDText;
    const char* payload = reinterpret_cast<const char*>(block) + kCustomDataHeaderSize;

    std::string adata;
    if (text) {
        adata.assign(payload, strnlen(payload, payloadCapacity));
        if (adata.size() > kCustomDataTextLimit) {
            // A marker text in its place would be saved as if it were the data; the
            // caller reports the save as failed instead.
            logError("CustomData type: ", static_cast<uint32_t>(block->type), " text too long to write: ",
                     adata.size());
            return nullptr;
        }
    } else if (size < kCustomDataHeaderSize || size > capacity) {
        logError("CustomData type: ", static_cast<uint32_t>(block->type), " size beyond block:", size);
        return nullptr;
    }

    auto* element = new TiXmlElement(size <= kCustomDataSize ? "CustomData" : "CustomDataLarge");
    char number[16];
    std::snprintf(number, sizeof number, "%04X", static_cast<unsigned>(block->type));
    element->SetAttribute("htype", number);
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(block->version));
    element->SetAttribute("version", number);
    if (block->product != 0) {
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(block->product));
        element->SetAttribute("product", number);
    }
    if (text) {
        element->SetAttribute("adata", adata);
        return element;
    }
    const uint32_t bytes = size - kCustomDataHeaderSize;
    std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(bytes));
    element->SetAttribute("size", number);
    element->SetAttribute("endian", "0"); // little-endian platform
    static const char digits[] = "0123456789ABCDEF";
    std::string hex(size_t(bytes) * 2, '0');
    const auto* data = reinterpret_cast<const uint8_t*>(payload);
    for (uint32_t i = 0; i < bytes; ++i) {
        hex[2 * i] = digits[data[i] >> 4];
        hex[2 * i + 1] = digits[data[i] & 0x0F];
    }
    element->SetAttribute("data", hex);
    return element;
}

void deserialize(CustomData* block, uint32_t payloadSize, const char* hexText, size_t blockBytes)
{
    const size_t length = std::strlen(hexText);
    const uint64_t wanted = uint64_t(payloadSize) * 2;
    if (length != wanted) {
        logError("CustomData::deserialize strlen mismach:", length, " vs ", wanted);
        return;
    }
    const size_t capacity = capacityOf(block, blockBytes);
    if (payloadSize > capacity - kCustomDataHeaderSize) {
        logError("CustomData::deserialize size beyond block:", payloadSize, " vs ",
                 capacity - kCustomDataHeaderSize);
        return;
    }
    uint8_t* payload = block->payload();
    for (uint32_t i = 0; i < payloadSize; ++i)
        payload[i] = static_cast<uint8_t>(hexNibble(hexText[2 * i]) << 4 | hexNibble(hexText[2 * i + 1]));
    block->size = static_cast<int32_t>(payloadSize + kCustomDataHeaderSize);
}

bool fromXML(CustomData* block, const TiXmlElement* element, size_t blockBytes)
{
    const size_t capacity = capacityOf(block, blockBytes);

    block->type = 0;
    if (const char* htype = element->Attribute("htype")) {
        unsigned value = 0;
        if (std::sscanf(htype, "%X", &value) == 1)
            block->type = static_cast<int32_t>(value);
    } else {
        block->type = static_cast<int32_t>(scanUnsigned(element->Attribute("type"), 0, "type"));
    }
    block->size = 0;
    block->version = static_cast<int32_t>(scanUnsigned(element->Attribute("version"), 0, "version"));
    block->product = static_cast<uint16_t>(scanUnsigned(element->Attribute("product"), 0, "product", 65535.0));

    if (const char* data = element->Attribute("data")) {
        const unsigned size = scanUnsigned(element->Attribute("size"), 0, "size");
        deserialize(block, size, data, capacity);
    } else if (const std::string* adata = element->Attribute(std::string("adata"))) {
        block->flags |= CDText;
        if (adata->size() <= kCustomDataTextLimit) {
            // The NUL goes along when it still fits the payload.
            const size_t payloadCapacity = capacity - kCustomDataHeaderSize;
            std::memcpy(block->payload(), adata->c_str(), std::min(adata->size() + 1, payloadCapacity));
            block->size = static_cast<int32_t>(adata->size() + kCustomDataHeaderSize);
        } else {
            // Not copied: the payload stays empty and the size names just the header.
            block->size = static_cast<int32_t>(kCustomDataHeaderSize);
        }
    } else {
        logError("CustomData type: ", static_cast<uint32_t>(block->type), " no adata nor data");
        return false;
    }
    block->flags |= CDFilled;
    applyFixUp(block, capacity);
    block->flags |= CDToBeSaved;
    return true;
}

uint64_t customDataBytes(const TiXmlNode& node)
{
    uint64_t bytes = 0;
    for (const TiXmlElement* child = node.FirstChildElement(); child; child = child->NextSiblingElement()) {
        if (child->ValueStr() == "CustomData")
            bytes += kCustomDataSize;
        else if (child->ValueStr() == "CustomDataLarge")
            bytes += kCustomDataLargeSize;
        else
            bytes += customDataBytes(*child);
    }
    return bytes;
}

} // namespace tessiv::Vexa
