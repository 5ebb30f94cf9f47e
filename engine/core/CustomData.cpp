/*
 * Keeps typed data blocks under text-like keys and reports their changes to clients at once and to
 * views later. getCustomData() finds or creates a block and attaches a client; setCustomData() and
 * notifyClients() call the clients directly and also leave one pending word per entry, which
 * flushPendingToView() hands to the view. m_lock guards the entry map, while notifyClients() works
 * without it through a published table and atomics, so a client may report a change from inside a
 * callback made under the lock. Blocks keep their address until the provider is destroyed.
 */
#include "CustomData.h"

#include "View.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tessiv::Vexa {

void clearCustomData(CustomData* block)
{
    // Only the first 18 bytes are cleared, so the callers in this class that need an empty payload
    // zero the whole block beforehand.
    std::memset(block, 0, 18);
    block->bigEndian = 0; // little-endian platform
    block->marker = 1;
}

// Name "Foo", number 3, type 0x1A and index 5 give "Foo|3|001A|05", the form parse() reads back. A
// key without a type or name has no text.
std::string CustomDataKey::text() const
{
    if (type == 0 || name.empty())
        return {};
    char tail[64];
    std::snprintf(tail, sizeof tail, "|%d|%04X|%02d", static_cast<int>(number), static_cast<unsigned>(type),
                  static_cast<int>(index));
    return name + tail;
}

void notifyChanged(CustomData* block, CustomDataClient* sender, uint32_t kind, int32_t argument)
{
    if (block && block->owner)
        block->owner->notifyClients(sender, block, kind, argument);
}

namespace {

// "%d" as written: an optional minus and decimal digits, inside int32.
bool parseKeyNumber(const std::string& field, int64_t& out)
{
    size_t digits = field.size();
    const char* p = field.c_str();
    if (!field.empty() && field[0] == '-')
        ++p, --digits;
    // Ten digits are enough for int32 and keep the sum below far inside int64, so the range check
    // afterwards sees the true value. A lone minus leaves no digits and is refused.
    if (digits == 0 || digits > 10)
        return false;
    int64_t value = 0;
    for (size_t i = 0; i < digits; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        value = value * 10 + (p[i] - '0');
    }
    value = field[0] == '-' ? -value : value;
    if (value < INT32_MIN || value > INT32_MAX)
        return false;
    out = value;
    return true;
}

// "%04X" as written: exactly four hexadecimal digits (either case).
bool parseKeyType(const std::string& field, int32_t& out)
{
    if (field.size() != 4)
        return false;
    int32_t value = 0;
    for (char c : field) {
        int nibble = 0;
        if (c >= '0' && c <= '9')
            nibble = c - '0';
        else if (c >= 'A' && c <= 'F')
            nibble = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            nibble = c - 'a' + 10;
        else
            return false;
        value = value * 16 + nibble;
    }
    out = value;
    return true;
}

} // namespace

// Reads either a plain name or the four fields text() writes. A plain name leaves the type as the
// caller set it. The fields go into locals first, so a refused text, the empty one included,
// leaves the key unchanged.
bool CustomDataKey::parse(const std::string& text)
{
    // A plain name addresses the block of the caller's type, number 0, index 0.
    if (!text.empty() && text.find('|') == std::string::npos) {
        name = text;
        number = 0;
        index = 0;
        return true;
    }
    std::vector<vktstring> fields;
    splitString(text, vktstring("|"), fields);
    int64_t parsedNumber = 0;
    int32_t parsedType = 0;
    // The index is written "%02d": two digits, 00 to 99.
    const bool ok = fields.size() == 4 && !fields[0].empty() && parseKeyNumber(fields[1], parsedNumber) &&
                    parseKeyType(fields[2], parsedType) && fields[3].size() == 2 && fields[3][0] >= '0' &&
                    fields[3][0] <= '9' && fields[3][1] >= '0' && fields[3][1] <= '9';
    if (!ok) {
        // A key half read would name a block nobody asked for, saved from then on.
        logError("CustomData key refused: \"", text, "\"");
        return false;
    }
    name = fields[0];
    number = parsedNumber;
    type = parsedType;
    index = (fields[3][0] - '0') * 10 + (fields[3][1] - '0');
    return true;
}

namespace {

// Kind and argument share one word so that both change in a single atomic step: the kind sits in
// the low 32 bits and the argument in the high 32, so kind 2 with argument -1 is
// 0xFFFFFFFF00000002.
constexpr uint64_t packPending(uint32_t kind, int32_t argument)
{
    return uint64_t(kind) | (uint64_t(static_cast<uint32_t>(argument)) << 32);
}
constexpr uint32_t pendingKind(uint64_t word) { return static_cast<uint32_t>(word); }
constexpr int32_t pendingArgument(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word >> 32)); }

// The lock is not recursive and may fail to be taken; then the work runs without it.
class ProviderLock {
public:
    explicit ProviderLock(tessiv::Mutex& mutex) : m_mutex(mutex), m_locked(mutex.lock()) {}
    ~ProviderLock()
    {
        if (m_locked)
            m_mutex.unlock();
    }
    ProviderLock(const ProviderLock&) = delete;
    ProviderLock& operator=(const ProviderLock&) = delete;

private:
    tessiv::Mutex& m_mutex;
    bool m_locked;
};

} // namespace

CustomDataProvider::CustomDataProvider() = default;

CustomDataProvider::~CustomDataProvider()
{
    ProviderLock lock(m_lock);
    // Emptying the published table comes first, so findPublished() no longer leads to the blocks
    // freed below.
    m_published.store(0, std::memory_order_release);
    for (auto& [block, entry] : m_entries)
        std::free(block);
    m_entries.clear();
    m_storage.clear();
}

// Runs without m_lock. The acquire load pairs with the release store in getCustomData(), so the
// table places below the count are already filled in. Places are only appended while the provider
// lives, and a block that was never published yields null.
CustomDataProvider::Entry* CustomDataProvider::findPublished(const CustomData* block) const
{
    const size_t count = m_published.load(std::memory_order_acquire);
    for (size_t i = 0; i < count; ++i)
        if (m_table[i]->block == block)
            return m_table[i];
    return nullptr;
}

void CustomDataProvider::addClient(Entry& entry, CustomDataClient* client)
{
    const uint32_t count = entry.clientCount.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i)
        if (entry.clients[i].load(std::memory_order_relaxed) == client)
            return;
    if (count >= kMaxClientsPerBlock) {
        logError("CustomData ", entry.key.text(), " has too many clients; one more left out");
        return;
    }
    // The pointer is stored before the count is raised, because callClients() may run at the same
    // time without the lock and must not read an unfilled place.
    entry.clients[count].store(client, std::memory_order_relaxed);
    entry.clientCount.store(count + 1, std::memory_order_release);
}

void CustomDataProvider::callClients(Entry& entry, CustomDataClient* sender, uint32_t kind, int32_t argument)
{
    // The count is read once, so a client attached during the loop first hears of the next change.
    // The sender is skipped, as it knows its own change.
    const uint32_t count = entry.clientCount.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < count; ++i) {
        CustomDataClient* client = entry.clients[i].load(std::memory_order_relaxed);
        if (client && client != sender)
            client->onCustomData(entry.key, kind, argument);
    }
}

// Finds the block for the key or makes a zeroed one; repeated calls return the same address. A
// null client just claims the block without attaching anyone, which is how setCustomData() uses
// it.
CustomData* CustomDataProvider::getCustomData(CustomDataClient* client, const CustomDataKey& key)
{
    ProviderLock lock(m_lock);
    Entry* found = nullptr;
    for (auto& [block, entry] : m_entries) {
        if (entry->key == key && block->type == key.type) {
            found = entry;
            break;
        }
    }
    if (!found) {
        const size_t bytes = CustomData::allocationSize(key.type);
        auto* block = static_cast<CustomData*>(std::calloc(1, bytes));
        clearCustomData(block);
        block->type = key.type;
        block->size = CustomData::isLarge(key.type) ? static_cast<int32_t>(bytes) : 0;
        block->flags = CDClaimed;
        block->owner = this;
        // m_entries and m_table keep pointers to this element, so m_storage must be a container
        // that does not move its elements when it grows.
        found = &m_storage.emplace_back();
        found->key = key;
        found->key.block = block;
        found->block = block;
        m_entries.emplace(block, found);
        // A new entry is pending as made (kind 0).
        m_anyPending.store(true, std::memory_order_release);
        const size_t published = m_published.load(std::memory_order_relaxed);
        if (published < kMaxBlocks) {
            // The place is written before the count is published, for readers that hold no lock. A
            // block beyond the table still lives in m_entries, so it is saved and flushed like the
            // others.
            m_table[published] = found;
            m_published.store(published + 1, std::memory_order_release);
        } else {
            logError("CustomData ", key.text(), " beyond ", kMaxBlocks, " blocks: its changes reach no client");
        }
    }
    found->claimed = true;
    if (client)
        addClient(*found, client);
    return found->block;
}

bool CustomDataProvider::setCustomData(const CustomData* source, const CustomDataKey& key, bool notify)
{
    if (!source)
        return false;
    // The type belongs to the key: a block of another type would re-type the stored
    // one, and a later lookup by the key would no longer find it.
    if (source->type != key.type) {
        char types[32];
        std::snprintf(types, sizeof types, "%04X for %04X", static_cast<unsigned>(source->type),
                      static_cast<unsigned>(key.type));
        logError("CustomData ", key.text(), " refused: a block of type ", types);
        return false;
    }
    // getCustomData() takes m_lock itself and the lock is not recursive, so this call has to come
    // before the lock below.
    CustomData* block = getCustomData(nullptr, key);
    ProviderLock lock(m_lock);
    const size_t capacity = CustomData::allocationSize(block->type);
    // At least kCustomDataSize bytes are copied, even for a size of 0 or less, and never more than
    // the block's allocation.
    size_t bytes = std::max<size_t>(source->size > 0 ? static_cast<size_t>(source->size) : 0, kCustomDataSize);
    bytes = std::min(bytes, std::min(capacity, CustomData::allocationSize(source->type)));
    std::memmove(block, source, bytes);
    // Nothing of the block's earlier content stays behind the copied part.
    if (bytes < capacity)
        std::memset(reinterpret_cast<uint8_t*>(block) + bytes, 0, capacity - bytes);
    // A large source copied into a normal block keeps a size the block cannot hold;
    // its readers would run past the block.
    if (static_cast<uint32_t>(block->size) > capacity) {
        logError("CustomData ", key.text(), " size ", static_cast<uint32_t>(block->size), " beyond block of ",
                 capacity, ": left empty");
        // The check reads the size as unsigned, so a negative one is caught too: -1 counts as
        // 4294967295.
        block->size = 0;
    }
    // The copy also brought over the source's flags and owner. Both are put right here, and
    // CDRefused is lowered so that after the callbacks it can only speak for this call.
    block->flags = (block->flags | CDFilled) & ~uint32_t(CDRefused);
    block->owner = this;
    if (!notify)
        return true;
    Entry& entry = *m_entries.at(block);
    uint64_t word = entry.pending.load(std::memory_order_relaxed);
    // A failed exchange reloads word, so the new value is rebuilt from the current one. The kind
    // becomes 1 and the argument stays: a pending (2, 7) turns into (1, 7).
    while (!entry.pending.compare_exchange_weak(word, packPending(1, pendingArgument(word)),
                                                std::memory_order_acq_rel))
        ;
    m_anyPending.store(true, std::memory_order_release);
    callClients(entry, nullptr, 1, 0);
    // Clients are called synchronously and refuse by raising CDRefused on the block. The result
    // tells the caller, but the new content stays in place.
    const bool refused = block->flags & CDRefused;
    block->flags &= ~uint32_t(CDRefused);
    return !refused;
}

// Clients are told at once; for the views only the latest report is kept, except that a pending
// kind 1 holds until the next flush. With (1, 0) pending, a report of (2, 5) reaches the clients,
// yet the view later gets (1, 0). A block missing from the table is ignored.
void CustomDataProvider::notifyClients(CustomDataClient* sender, CustomData* block, uint32_t kind, int32_t argument)
{
    Entry* entry = findPublished(block);
    if (!entry)
        return;
    uint64_t word = entry->pending.load(std::memory_order_relaxed);
    while (pendingKind(word) != 1) {
        if (entry->pending.compare_exchange_weak(word, packPending(kind, argument), std::memory_order_acq_rel)) {
            entry->pendingSender.store(sender, std::memory_order_release);
            break;
        }
    }
    m_anyPending.store(true, std::memory_order_release);
    callClients(*entry, sender, kind, argument);
}

// Tells a view about every block whether it changed or not. The pending words are left alone, so a
// later flush may report the same blocks again.
void CustomDataProvider::announceAllToView(View* view, uint64_t context)
{
    if (!view || !view->receivesCustomData())
        return;
    ProviderLock lock(m_lock);
    for (auto& [block, entry] : m_entries)
        view->onCustomData(context, nullptr, entry->key, 2, -1);
}

void CustomDataProvider::flushPendingToView(View* view, uint64_t context)
{
    // Without a receiving view the pending changes are still taken and dropped, so a view that
    // comes later needs announceAllToView() to learn of the blocks.
    const bool receives = view && view->receivesCustomData();
    // Most idles find nothing: the walk is skipped until a change is kept. A change
    // kept after this exchange raises the mark again for the next flush.
    if (!m_anyPending.exchange(false, std::memory_order_acq_rel))
        return;
    ProviderLock lock(m_lock);
    for (auto& [block, entry] : m_entries) {
        // Taken in one step, so that a report arriving meanwhile stays pending.
        const uint64_t word = entry->pending.exchange(packPending(kNoPendingChange, 0), std::memory_order_acq_rel);
        if (pendingKind(word) == kNoPendingChange)
            continue;
        CustomDataClient* sender = entry->pendingSender.exchange(nullptr, std::memory_order_acq_rel);
        if (receives)
            view->onCustomData(context, sender, entry->key, pendingKind(word), pendingArgument(word));
    }
}

// Detaches the clients but keeps the blocks and their content. CDKeepFilled blocks end up filled
// and unclaimed whatever keepFilled says; the others go back to claimed and unfilled unless
// keepFilled is set, which leaves their flags as they were.
void CustomDataProvider::removeAllClients(bool keepFilled)
{
    ProviderLock lock(m_lock);
    for (auto& [block, entry] : m_entries) {
        if (block->flags & CDKeepFilled)
            block->flags = (block->flags & ~CDClaimed) | CDFilled;
        else if (!keepFilled)
            block->flags = (block->flags & ~CDFilled) | CDClaimed;
        // The old pointers stay in their places but lie beyond the count, and addClient()
        // overwrites them.
        entry->clientCount.store(0, std::memory_order_release);
        entry->claimed = false;
    }
}

// Empties the blocks in place, so pointers held by clients stay valid. The type is restored from
// the key, because lookups compare the two.
void CustomDataProvider::resetAllBlocks()
{
    ProviderLock lock(m_lock);
    for (auto& [block, entry] : m_entries) {
        const size_t bytes = CustomData::allocationSize(entry->key.type);
        std::memset(block, 0, bytes);
        clearCustomData(block);
        block->type = entry->key.type;
        block->size = CustomData::isLarge(entry->key.type) ? static_cast<int32_t>(bytes) : 0;
        block->flags = CDClaimed;
        block->owner = this;
        // The views learn of it as of a load; clients still attached (units a slot
        // keeps across the load) as of a block just made, so they fill in defaults.
        uint64_t word = entry->pending.load(std::memory_order_relaxed);
        // This is set before the clients are called: notifyClients() does not replace a pending
        // kind 1, so reports they make while filling in defaults cannot displace the load message.
        while (!entry->pending.compare_exchange_weak(word, packPending(1, 0), std::memory_order_acq_rel))
            ;
        entry->pendingSender.store(nullptr, std::memory_order_release);
        m_anyPending.store(true, std::memory_order_release);
        callClients(*entry, nullptr, 0, 0);
    }
}

void CustomDataProvider::setFlagOnAllBlocks(bool on)
{
    ProviderLock lock(m_lock);
    for (auto& [block, entry] : m_entries) {
        if (on)
            block->flags |= CDOwnerMark;
        else
            block->flags &= ~uint32_t(CDOwnerMark);
    }
}

bool CustomDataProvider::serialize(TiXmlElement* element, bool partial)
{
    if (!element)
        return true;
    ProviderLock lock(m_lock);
    // Sorting by key text makes the order of the written elements independent of block addresses.
    std::map<std::string, const CustomData*> toWrite;
    for (auto& [block, entry] : m_entries)
        if (isToBeSaved(block, partial))
            toWrite[entry->key.text()] = block;
    for (auto& [key, block] : toWrite) {
        TiXmlElement* data = toXML(block, CustomData::allocationSize(block->type));
        if (!data)
            continue;
        auto* target = new TiXmlElement("Target");
        target->SetAttribute("name", key);
        target->LinkEndChild(data);
        // LinkEndChild hands ownership to the parent, so nothing is deleted here.
        element->LinkEndChild(target);
    }
    return true;
}


} // namespace tessiv::Vexa
