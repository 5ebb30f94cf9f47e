// The client's library, slot and preset requests: for hosts that manage the
// engine's slots themselves. The plug-in modules do not use them.
#include "VEXAWrapper.h"
#include "VEXAWrapperRecords.h"

#include <TVK/Log.h>

#include <cstring>
#include <new>

namespace {

// Cuts text to fit a fixed record field and always terminates it: with size 4, "abcdef" becomes
// "abc" and a zero. Null text gives an empty field. strncpy fills the rest of a short field with
// zeros, so no old bytes of a stack record reach the engine. size must be at least 1, since size -
// 1 is unsigned.
void copyText(char* destination, size_t size, const char* text)
{
    std::strncpy(destination, text ? text : "", size - 1);
    destination[size - 1] = 0;
}

// Returns null instead of throwing when memory runs out, so callers must test the result. Release
// it with delete[].
template <typename Entry>
Entry* makeEntries(uint32_t count)
{
    return new (std::nothrow) Entry[count];
}

} // namespace

namespace tessiv {

const void* VEXAWrapper::listPrograms()
{
    if (!hasEngine())
        return nullptr;
    // The engine writes the address of its list into this variable. The client neither stores nor
    // frees it.
    void* list = nullptr;
    const int32_t rc = vendor(VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED, &list);
    if (rc != 0 || list == nullptr) {
        logError("Engine: error from dispatcher");
        return nullptr;
    }
    return list;
}

bool VEXAWrapper::getSlotInfo(int32_t slot, std::string& name, int32_t& value)
{
    if (!hasEngine())
        return false;
    SlotInfoRecord record;
    record.version = 1;
    record.slot = static_cast<uint32_t>(slot);
    record.bankId = 0;
    if (vendor(VEXA_ENGINE_SLOT_GET, &record) != 0) {
        logError("Engine: error from dispatcher");
        return false;
    }
    // The request can succeed for a slot that has no program to report. Only status 3 counts as an
    // answer; otherwise name and value stay as the caller passed them.
    if (record.status != 3)
        return false;
    // The length is bounded by the field, so a name that fills it without a terminating zero is
    // still read correctly.
    name.assign(record.programName, strnlen(record.programName, sizeof(record.programName)));
    value = record.bankId;
    return true;
}

bool VEXAWrapper::getSlotInfo(int32_t slot, std::string& name)
{
    int32_t value = 0;
    return getSlotInfo(slot, name, value);
}

bool VEXAWrapper::setSlotProgram(int32_t bank, const char* name, int32_t slot)
{
    if (!hasEngine())
        return false;
    SlotInfoRecord record;
    record.version = 1;
    record.slot = static_cast<uint32_t>(slot);
    record.bankId = bank;
    copyText(record.programName, sizeof(record.programName), name);
    if (vendor(VEXA_ENGINE_SLOT_SET, &record) != 0) {
        logError("Engine: error loading patch", name ? name : "", " bank:", bank);
        return false;
    }
    return true;
}

// Sends -1 as the bank; a failure is then logged with bank -1.
bool VEXAWrapper::setSlotProgram(const char* name, int32_t slot)
{
    return setSlotProgram(-1, name, slot);
}

bool VEXAWrapper::emptySlot(int32_t slot)
{
    if (!hasEngine())
        return false;
    SlotInfoRecord record;
    record.version = 1;
    record.slot = static_cast<uint32_t>(slot);
    record.bankId = 0;
    return vendor(VEXA_ENGINE_SLOT_EMPTY, &record) == 0;
}

// Lists of unknown length: ask for the count, then hand the engine room for it.
namespace {

// A list comes in two requests: the first answers the count, the second fills an
// array of that many entries. The record keeps the array until the next fetch.
template <class Entry, class List, class Ask>
List* fetchCountedList(List& list, Ask&& ask)
{
    // The old array goes first, so a pointer from an earlier fetch of the same list, or to one of
    // its entries, is invalid from here on. Clearing entries and count makes the first request a
    // pure count query.
    delete[] list.entries;
    list.entries = nullptr;
    list.count = 0;
    list.version = 1;
    if (ask(&list) != 0 || list.count == 0)
        return nullptr;
    list.entries = makeEntries<Entry>(list.count);
    if (list.entries == nullptr) {
        list.count = 0;
        return nullptr;
    }
    // Same record again, now with entries set, which is how the engine is given room to fill. An
    // empty list never gets this far and returns null, just like a failure.
    return ask(&list) == 0 ? &list : nullptr;
}

} // namespace

const BankListRecord* VEXAWrapper::listBanks()
{
    if (!hasEngine())
        return nullptr;
    return fetchCountedList<BankListEntry>(m_records->bankList,
                                           [this](void* list) { return vendor(VEXA_ENGINE_BANKS_LIST, list); });
}

// Relies on the bank list kept by listBanks and does not fetch it: call listBanks first, or the
// count stays 0 and the result is null. The returned record belongs to the client and lasts until
// the next request for the same bank.
const ProgramListRecord* VEXAWrapper::listBankPrograms(int32_t bankId)
{
    if (!hasEngine())
        return nullptr;
    auto& stored = m_records->bankPrograms;
    // The stored record is dropped before the new request, so a failure below leaves nothing
    // stored for this bank.
    if (auto it = stored.find(bankId); it != stored.end()) {
        delete[] it->second->entries;
        delete it->second;
        stored.erase(it);
    }
    const BankListRecord& banks = m_records->bankList;
    uint32_t count = 0;
    for (uint32_t i = 0; banks.entries != nullptr && i < banks.count; ++i)
        if (banks.entries[i].bankId == bankId)
            count = banks.entries[i].programCount;
    if (count == 0)
        return nullptr;
    auto* record = new ProgramListRecord;
    record->bankId = bankId;
    record->count = count;
    record->entries = makeEntries<ProgramListEntry>(count);
    // The record is stored only after the engine has filled it; until then this function owns both
    // allocations and frees them on failure.
    if (record->entries == nullptr || vendor(VEXA_ENGINE_BANK_PROGRAM_LIST, record) != 0) {
        delete[] record->entries;
        delete record;
        return nullptr;
    }
    stored[bankId] = record;
    return record;
}

const PresetGroupListRecord* VEXAWrapper::listPresets()
{
    if (!hasEngine())
        return nullptr;
    // Set before the fetch, so getPresetInfo does not fetch again even when the list came back
    // empty or failed.
    m_records->presetListFetched = true;
    return fetchCountedList<PresetGroupEntry>(m_records->presetList,
                                              [this](void* list) { return vendor(VEXA_ENGINE_PRESETS_LIST, list); });
}

// Finds the group's preset count in the stored group list, then asks the engine to fill that many
// entries. Unlike listBankPrograms it fetches the group list itself if nobody has yet. The result
// stays valid until the same name is requested again.
const PresetListRecord* VEXAWrapper::getPresetInfo(const char* listName)
{
    if (!hasEngine() || listName == nullptr)
        return nullptr;
    auto& stored = m_records->presetDetails;
    if (auto it = stored.find(listName); it != stored.end()) {
        delete[] it->second->entries;
        delete it->second;
        stored.erase(it);
    }
    if (!m_records->presetListFetched)
        listPresets();
    const PresetGroupListRecord& groups = m_records->presetList;
    uint32_t count = 0;
    // The comparison stops at the field size, as a group name may fill its field. If two groups
    // share a name, the count of the last one is used.
    for (uint32_t i = 0; groups.entries != nullptr && i < groups.count; ++i)
        if (strncmp(groups.entries[i].groupName, listName, sizeof(groups.entries[i].groupName)) == 0)
            count = groups.entries[i].presetCount;
    if (count == 0)
        return nullptr;
    auto* record = new PresetListRecord;
    record->version = 1;
    record->count = count;
    copyText(record->groupName, sizeof(record->groupName), listName);
    record->entries = makeEntries<PresetListEntry>(count);
    if (record->entries == nullptr || vendor(VEXA_ENGINE_PRESET_INFO, record) != 0) {
        delete[] record->entries;
        delete record;
        return nullptr;
    }
    stored[listName] = record;
    return record;
}

bool VEXAWrapper::loadPreset(const PresetGroupEntry* group, const char* firstText, const char* secondText,
                             int32_t firstValue, int32_t secondValue)
{
    if (!hasEngine())
        return false;
    PresetLoadRecord record;
    record.version = 1;
    record.slot = static_cast<uint32_t>(firstValue);
    record.category = static_cast<uint32_t>(secondValue);
    copyText(record.presetName, sizeof(record.presetName), firstText);
    copyText(record.targetText, sizeof(record.targetText), secondText);
    // Only the pointer is passed, so the group must stay valid during the call. An entry from
    // listPresets does until the next listPresets.
    record.group = group;
    return vendor(VEXA_ENGINE_PRESET_LOAD, &record) == 0;
}

bool VEXAWrapper::setSlotMetadata(int32_t slot, int32_t value)
{
    if (!hasEngine())
        return false;
    SlotMetadataRecord record;
    record.slot = static_cast<uint32_t>(slot);
    record.read = 1;
    record.value = value;
    // Two checks: the request must be accepted and the record's status must come back as 1.
    return vendor(VEXA_ENGINE_METADATA_SET, &record) == 0 && record.status == 1;
}

bool VEXAWrapper::getSlotMetadata(int32_t slot, int32_t& value)
{
    if (!hasEngine())
        return false;
    SlotMetadataRecord record;
    record.slot = static_cast<uint32_t>(slot);
    record.read = 0;
    record.value = value;
    // read goes out as 0 and must come back as 1, which shows that the engine really filled in
    // value. Otherwise the caller's value is left unchanged.
    if (vendor(VEXA_ENGINE_METADATA_GET, &record) != 0 || record.status != 1 || record.read != 1)
        return false;
    value = record.value;
    return true;
}

bool VEXAWrapper::importFile(const char* path)
{
    return hasEngine() && call(m_engine, KSE_ENGINE_IMPORT_FILE, const_cast<char*>(path), nullptr, 0, 0) == 0;
}

bool VEXAWrapper::getSlotInfoBlock(void* destination)
{
    if (!hasEngine() || destination == nullptr)
        return false;
    void* block = nullptr;
    if (call(m_engine, KSE_SLOT_GET_INFO, &block, nullptr, 0, 0) != 0 || block == nullptr)
        return false;
    // The engine hands out a pointer to its own block, and the copy spares the caller from holding
    // it. destination must have room for kSlotInfoBlockSize bytes.
    std::memcpy(destination, block, kSlotInfoBlockSize);
    return true;
}

} // namespace tessiv
