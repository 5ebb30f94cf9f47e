// STAND-IN until E2: the in-memory core, the block's XML form and the provider's
// session writer; the view hand-over comes with the engine core.
//
// Keyed blocks of bytes that a slot owns and shares with its units, plug-ins and
// editor: block header, key, client interface, the provider's find/create, copy-in
// and notification, and the "CustomData" element form of one block.
#pragma once

#include <TVK/Mutex.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

class TiXmlElement;

namespace tessiv::Vexa {

constexpr int32_t FILEREF_TYPE = 0xF113;
constexpr size_t kCustomDataSize = 32768;
constexpr size_t kCustomDataLargeSize = 524288;
constexpr size_t kCustomDataHeaderSize = 32;

// Flag bits of the block header.
enum CustomDataFlag : uint32_t {
    CDClaimed = 0x01,
    CDFilled = 0x02,
    CDOwnerMark = 0x04,
    CDToBeSaved = 0x10,
    CDText = 0x20,
    CDKeepFilled = 0x40,
    CDSessionOnly = 0x80,
};

class CustomDataServer;

// The header of a block; the payload follows. Plug-ins see it as raw bytes.
struct CustomData {
    int32_t type;
    int32_t size; // including this header; 0 = empty
    int32_t version;
    uint32_t flags;
    uint8_t reserved0;
    uint8_t delivered;
    uint8_t bigEndian;
    uint8_t marker;
    uint16_t product;
    uint16_t reserved1;
    CustomDataServer* owner;

    uint8_t* payload() { return reinterpret_cast<uint8_t*>(this) + kCustomDataHeaderSize; }
    static bool isLarge(int32_t type) { return type == 0x8B17 || type == 0xBA73; }
    static size_t allocationSize(int32_t type) { return isLarge(type) ? kCustomDataLargeSize : kCustomDataSize; }
};
static_assert(sizeof(CustomData) == kCustomDataHeaderSize);

// Header bytes 0-17 to 0, the endian byte and the marker set.
void clearCustomData(CustomData* block);

// ---- XML form (CustomDataXml.cpp; links TinyXML) ----

// Longest text payload that is read or written.
constexpr size_t kCustomDataTextLimit = kCustomDataSize - kCustomDataHeaderSize;

// size and type set, flag 0x10 set, and not (0x80 set and partial).
bool isToBeSaved(const CustomData* block, bool partial);

// The block as a "CustomData" (size <= 32,768) or "CustomDataLarge" element; the
// caller owns it. blockBytes is the allocation behind the block (0: the size its
// type gives). Null, with an error line, when the payload cannot be written whole:
// a text longer than kCustomDataTextLimit or a size beyond the allocation.
TiXmlElement* toXML(const CustomData* block, size_t blockBytes = 0);

// Fills a zeroed, allocated block of blockBytes bytes (0: the size of the type the
// caller put into the header) from an element, then runs the type's fix-up. False
// when the element holds neither "data" nor "adata".
bool fromXML(CustomData* block, const TiXmlElement* element, size_t blockBytes = 0);

// Decodes hexText into the payload and sets size = payloadSize + 32. A text that is
// not exactly twice payloadSize long, or bytes beyond the block's payload, are
// refused with an error line: the payload stays zero and size 0.
void deserialize(CustomData* block, uint32_t payloadSize, const char* hexText, size_t blockBytes);

// Resolves a product id to its folder for file-reference blocks; the bank manager
// registers itself, since the engine core cannot reach it directly.
using ProductPathResolver = bool (*)(int32_t productId, std::string& folder);
void setProductPathResolver(ProductPathResolver resolver);

struct CustomDataKey {
    int32_t type = 0;
    int64_t index = 0;
    CustomData* block = nullptr;
    std::string name;
    int64_t number = 0;

    bool operator==(const CustomDataKey& o) const
    {
        return type == o.type && index == o.index && name == o.name && number == o.number;
    }
    // name|number|TYPE|index as "%s|%d|%04X|%02d"; empty for type 0 or no name.
    std::string text() const;
    // Splits name|n|TYPE|nn; any other shape keeps the whole text as the name, with
    // number and index 0 and the type as the caller set it. Always true.
    bool parse(const std::string& text);
};

// One entry of a client's request list: how many blocks of a type it wants.
struct CustomDataTypeRequest {
    int32_t type = 0;
    uint64_t count = 0;
};
static_assert(sizeof(CustomDataTypeRequest) == 16);

class CustomDataClient {
public:
    virtual ~CustomDataClient() = default;
    virtual void getCustomDataTypes(std::vector<CustomDataTypeRequest>& requests) { (void)requests; }
    virtual const std::string& getCustomDataKey() const { return m_customDataKey; }
    // kind 0 made, 1 replaced by a load, 2 changed by a client.
    virtual void onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument)
    {
        (void)key, (void)kind, (void)argument;
    }

protected:
    std::string m_customDataKey;
};

class CustomDataServer {
public:
    virtual ~CustomDataServer() = default;
    virtual void notifyClients(CustomDataClient* sender, CustomData* block, uint32_t kind, int32_t argument)
    {
        (void)sender, (void)block, (void)kind, (void)argument;
    }
};

class CustomDataProvider : public CustomDataServer {
public:
    CustomDataProvider();
    ~CustomDataProvider() override;
    CustomDataProvider(const CustomDataProvider&) = delete;
    CustomDataProvider& operator=(const CustomDataProvider&) = delete;

    // The block of the key, made (zeroed, claimed) when missing; never null. A
    // given client joins the block's clients.
    CustomData* getCustomData(CustomDataClient* client, const CustomDataKey& key);
    // Copies a block in under a key; with notify, tells every client (kind 1).
    virtual void setCustomData(const CustomData* source, const CustomDataKey& key, bool notify);
    // Tells every client of the block except the sender. Takes no lock: units call
    // it from the audio thread.
    void notifyClients(CustomDataClient* sender, CustomData* block, uint32_t kind, int32_t argument) override;
    // Detaches every client; blocks count as claimed again (filled with flag 0x40).
    void removeAllClients();
    // Appends one "Target" child per block to be saved, in key order, named by the
    // block's key text and holding its "CustomData" element; compact leaves out
    // blocks flagged 0x80. Blocks without a key text are skipped.
    void serialize(TiXmlElement* element, bool compact);

private:
    struct Entry {
        CustomDataKey key;
        std::set<CustomDataClient*> clients;
        uint32_t pendingKind = 0;
        uint32_t pendingArgument = 0;
        CustomDataClient* pendingSender = nullptr;
        bool claimed = true;
    };

    tessiv::Mutex m_lock{"CDP"};
    std::map<CustomData*, Entry> m_entries;
};

} // namespace tessiv::Vexa
