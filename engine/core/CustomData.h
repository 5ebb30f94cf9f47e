// Keyed blocks of bytes that a slot owns and shares with its units, plug-ins and
// editor: block header, key, client interface, the provider's find/create, copy-in,
// change notification and hand-over to views, and the "CustomData" element form of
// one block.
//
// Threads: everything that finds, makes, copies or walks blocks takes the provider's
// lock "CDP". notifyClients does not: units call it from the audio thread while the
// user-interface thread may be adding blocks or clients. So entries and each entry's
// clients live in append-only arrays of fixed capacity whose counts are published
// with release and read with acquire; nothing is erased while the provider lives, and
// removeAllClients (which only resets client counts) must run under the slot's lock,
// which the audio thread merely tries.
#pragma once

#include <TVK/Mutex.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

class TiXmlElement;
class TiXmlNode;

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
    // Set by a plug-in host when the plug-in refused what a load put in; read and
    // cleared by setCustomData.
    CDRefused = 0x100,
};

class CustomDataServer;
class CustomDataClient;
class View;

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

// How a client reports its own change of a block: forwards to the block's owner.
void notifyChanged(CustomData* block, CustomDataClient* sender, uint32_t kind, int32_t argument);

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
// when the element holds neither "data" nor "adata". A payload that cannot be held
// (a "data" size beyond the block, a fix-up size or step index beyond the block or
// its table) leaves the block empty (size 0) with an error line; an over-long "adata"
// is not copied and leaves just the header (size 32).
bool fromXML(CustomData* block, const TiXmlElement* element, size_t blockBytes = 0);

// Each "CustomData" element is read into a block of 32 kB and each "CustomDataLarge"
// into one of 512 kB, so a small document of many such elements would cost
// gigabytes. A session or preset whose blocks would pass this is refused whole.
// A full session of sixteen slots takes a few tens of MB.
constexpr uint64_t kMaxDocumentCustomDataBytes = 128ull << 20;

// What the blocks of the elements anywhere below `node` take once read.
uint64_t customDataBytes(const TiXmlNode& node);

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
    // Reads name|n|TYPE|nn exactly as text() writes it (a non-empty name, an int32
    // number, four hexadecimal digits, a two-digit index); a text without "|" is a
    // plain name with number and index 0 and the type the caller set. Anything else
    // is refused with an error line and leaves the key unchanged.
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
    // Blocks one provider can report on without its lock, and clients per block;
    // far beyond what a slot's units and widgets ask for.
    static constexpr size_t kMaxBlocks = 4096;
    static constexpr size_t kMaxClientsPerBlock = 64;
    // Pending kind meaning "nothing to hand to the views".
    static constexpr uint32_t kNoPendingChange = 255;

    CustomDataProvider();
    ~CustomDataProvider() override;
    CustomDataProvider(const CustomDataProvider&) = delete;
    CustomDataProvider& operator=(const CustomDataProvider&) = delete;

    // The block of the key, made (zeroed, claimed) when missing; never null. A
    // given client joins the block's clients.
    CustomData* getCustomData(CustomDataClient* client, const CustomDataKey& key);
    // Copies a block in under a key; with notify, tells every client (kind 1). A
    // block whose type is not the key's is refused with an error line. False when
    // the block was refused, by the provider or by a client.
    virtual bool setCustomData(const CustomData* source, const CustomDataKey& key, bool notify);
    // Tells every client of the block except the sender, and keeps the change for
    // the views unless a load is still pending. Takes no lock: units call it from
    // the audio thread.
    void notifyClients(CustomDataClient* sender, CustomData* block, uint32_t kind, int32_t argument) override;
    // Every block as announced (kind 2, argument -1); pending changes stay.
    void announceAllToView(View* view, uint64_t context);
    // The pending change of every block that has one, which is then cleared.
    void flushPendingToView(View* view, uint64_t context);
    // Detaches every client; blocks count as claimed again (filled with flag 0x40).
    // Callers hold the slot's lock so that no audio-thread report walks the clients.
    // keepFilled: what a load has just put in stays filled, so the units that join
    // next take it up instead of starting the block over.
    void removeAllClients(bool keepFilled = false);
    // Puts every block back as getCustomData made it (zeroed, the key's type,
    // claimed), pending as loaded, and tells its clients it was made (kind 0);
    // addresses and keys stay. A slot does so before it restores its blocks from a
    // document, so blocks the document does not name keep nothing of an earlier
    // session. Callers hold the slot's lock.
    void resetAllBlocks();
    // Sets or clears the owner's mark (0x04) on every block.
    void setFlagOnAllBlocks(bool on);
    // Appends one "Target" child per block to be saved, in key-text order, named by
    // the block's key text and holding its "CustomData" element; partial leaves out
    // blocks flagged 0x80. Of blocks with equal key texts the later one is written.
    bool serialize(TiXmlElement* element, bool partial);

private:
    struct Entry {
        CustomDataKey key; // fixed once published
        CustomData* block = nullptr;
        // Pending change: kind in the low, argument in the high 32 bits.
        std::atomic<uint64_t> pending{0};
        std::atomic<CustomDataClient*> pendingSender{nullptr};
        std::atomic<uint32_t> clientCount{0};
        std::array<std::atomic<CustomDataClient*>, kMaxClientsPerBlock> clients{};
        bool claimed = true; // under the lock
    };

    Entry* findPublished(const CustomData* block) const;
    void addClient(Entry& entry, CustomDataClient* client);
    static void callClients(Entry& entry, CustomDataClient* sender, uint32_t kind, int32_t argument);

    tessiv::Mutex m_lock{"CDP"};
    std::deque<Entry> m_storage;              // owns the entries; never shrinks
    std::map<CustomData*, Entry*> m_entries;  // address order, for the locked walks
    std::array<Entry*, kMaxBlocks> m_table{}; // what notifyClients may read
    std::atomic<size_t> m_published{0};
    // Raised whenever an entry gets a pending change; lowered by the flush that looks.
    std::atomic<bool> m_anyPending{false};
};

} // namespace tessiv::Vexa
