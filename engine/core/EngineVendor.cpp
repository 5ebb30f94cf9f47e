// Vendor-specific requests (opcode 30): hosts ask about the engine and the product,
// read and set what an instrument slot plays, browse banks, programs and presets,
// load presets, and read or set a slot's metadata.
//
// Records come from the host and are trusted only as far as their size: texts are
// read up to their field's end whether or not a NUL is there, counts are checked
// against the arrays they describe, and a refused request writes nothing.
// Loading goes through the text commands, so a host load is logged, counted and
// refreshed in the views the same way as an editor's.
#include "Engine.h"

#include "EngineManager.h"
#include "HostCallbackManager.h"
#include "View.h"

#include <Bank.h>
#include <BankManager.h>
#include <BoundaryRecords.h>
#include <ISlotDetails.h>
#include <PresetManager.h>
#include <Setup.h>

#include <TVK/Log.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>

namespace tessiv::Vexa {

namespace {

namespace wire = ::castine;

static_assert(sizeof(ProductRecord) == sizeof(wire::ProductInfoRecord));
static_assert(offsetof(ProductRecord, supportUrl) == offsetof(wire::ProductInfoRecord, supportURL));

constexpr uint16_t kInstrumentCategory = 2;
constexpr float kMetadataSampleRate = 44100.0f;

// Field texts may fill their field without a terminator.
template <size_t N>
vktstring fieldText(const char (&field)[N])
{
    return vktstring(field, strnlen(field, N));
}

// At most `limit` bytes of the text, then zeros to the field's end, so the last
// byte is always a terminator.
template <size_t N>
void setField(char (&field)[N], const vktstring& text, size_t limit = N - 1)
{
    const size_t n = std::min({text.size(), limit, N - 1});
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, N - n);
}

vktstring hexNumber(int32_t number)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", uint32_t(number));
    return text;
}

// One request's context: the engine, for its log lines and its slots.
class Requests {
public:
    explicit Requests(Engine& engine) : m_engine(engine), m_self(static_cast<const void*>(&engine)) {}

    bool product(void* ptr)
    {
        const ProductRecord* record = m_engine.setup()->productRecord.get();
        if (!ptr || !record)
            return refuse(" VEXA_ENGINE_GET_CURRENT_PRODUCT bad ptr or no product record");
        std::memcpy(ptr, record, sizeof(wire::ProductInfoRecord));
        return true;
    }

    bool deprecatedProgramList(void* ptr)
    {
        logWarning(m_self, " VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED CALLED");
        if (!ptr)
            return refuse(" VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED bad ptr received");
        Bank* bank = m_engine.setup()->getDefaultBank();
        const ProgramListExport* list = bank ? bank->getProgramListExport() : nullptr;
        if (!list)
            return refuse(" VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED no default bank");
        std::memcpy(ptr, &list, sizeof list);
        return true;
    }

    bool info(void* ptr)
    {
        auto* r = static_cast<wire::EngineInfoRecord*>(ptr);
        if (!r || r->version != 1)
            return refuse(" VEXA_ENGINE_INFO bad ptr or version received");
        const EngineInfoStrings& strings = EngineManager::infoStrings();
        r->engineVersion = kCastineVersion;
        // Cut to the fields, terminated, and zero to their ends.
        auto copyField = [](char* field, std::size_t size, const char* text) {
            std::memset(field, 0, size);
            std::memcpy(field, text, strnlen(text, size - 1));
        };
        copyField(r->versionText, sizeof r->versionText, strings.version);
        copyField(r->details, sizeof r->details, strings.details);
        return true;
    }

    bool slotGet(void* ptr)
    {
        auto* r = static_cast<wire::SlotInfoRecord*>(ptr);
        if (!slotRecordValid(r, "VEXA_ENGINE_SLOT_GET"))
            return false;
        ISlotDetails* slot = instrumentSlot(r->slot);
        if (!slot) {
            r->status = 1;
            return true;
        }
        if (!slot->isActive()) {
            r->status = 2;
            return true;
        }
        vktstring name;
        vktstring category;
        int32_t bankId = -1;
        // A reload on the worker thread replaces the program under the slot mutex.
        const bool locked = slot->mutex && slot->mutex->lock();
        name = slot->programState.program.name;
        category = slot->programState.program.program.category;
        bankId = slot->programState.program.bankId;
        if (locked)
            slot->mutex->unlock();

        if (r->version == 1) {
            r->slotAgain = r->slot;
            r->zero = 0;
        }
        r->bankId = bankId;
        setField(r->programName, name);
        setField(r->category, category);

        vktstring product;
        vktstring vendor;
        if (bankId == -1) {
            product = "Custom Patches";
            vendor = "Unknown User";
            r->productId = 0;
        } else if (Bank* bank = BankManager::instance() ? BankManager::instance()->getBank(bankId) : nullptr) {
            product = bank->product;
            vendor = bank->vendor;
            r->productId = uint32_t(bankId);
        } else {
            const Setup& setup = *m_engine.setup();
            product = setup.getProperty("product");
            vendor = setup.getProperty("vendor");
            int32_t id = 0;
            readLeadingInt(setup.getProperty("productID").c_str(), id);
            r->productId = uint32_t(id);
        }
        setField(r->productName, product);
        setField(r->vendorName, vendor);
        r->status = 3;
        return true;
    }

    bool slotSet(void* ptr)
    {
        auto* r = static_cast<wire::SlotInfoRecord*>(ptr);
        if (!slotRecordValid(r, "VEXA_ENGINE_SLOT_SET"))
            return false;
        logInfo(m_self, " VEXA_ENGINE_SLOT_SET: ", r->bankId, ",", r->slot);
        if (!instrumentSlot(r->slot))
            return true;
        const vktstring name = fieldText(r->programName);
        int32_t bankId = -1;
        BankManager* banks = BankManager::instance();
        if (r->bankId == -1 && !name.empty() && name[0] == '/')
            bankId = -1; // a file path
        else if (banks && banks->getBank(r->bankId))
            bankId = r->bankId;
        else if (banks)
            bankId = banks->findBankForProgram(name, m_engine.setup()->defaultBankId);
        m_engine.onCTRLCommand(makeDataId(kInstrumentCategory, uint16_t(r->slot), 0), "load", name, bankId);
        return true;
    }

    bool slotEmpty(void* ptr)
    {
        auto* r = static_cast<wire::SlotInfoRecord*>(ptr);
        if (!slotRecordValid(r, "VEXA_ENGINE_SLOT_EMPTY"))
            return false;
        if (instrumentSlot(r->slot))
            m_engine.onCTRLCommand(makeDataId(kInstrumentCategory, uint16_t(r->slot), 0), "empty", vktstring(), 0);
        return true;
    }

    bool banksList(void* ptr)
    {
        auto* r = static_cast<wire::BankListRecord*>(ptr);
        if (!r || r->version != 1)
            return refuse(" VEXA_ENGINE_BANKS_LIST bad ptr or version received");
        BankManager* manager = BankManager::instance();
        std::map<int32_t, Bank*> banks;
        if (manager)
            manager->getAllBanks(banks);
        if (!r->entries) {
            if (r->count != 0)
                return refuse(" VEXA_ENGINE_BANKS_LIST bad ptr or version received");
            r->count = uint32_t(banks.size());
            return true;
        }
        uint32_t filled = 0;
        for (const auto& [id, bank] : banks) {
            if (filled >= r->count)
                break;
            wire::BankListEntry& e = r->entries[filled++];
            e.version = 1;
            e.bankId = id;
            e.bankVersion = bank->version;
            e.programCount = uint32_t(bank->getProgramCount());
            setField(e.bankName, bank->name);
            setField(e.productName, bank->product);
            setField(e.vendorName, bank->vendor);
        }
        r->count = filled;
        return true;
    }

    bool programList(void* ptr)
    {
        auto* r = static_cast<wire::ProgramListRecord*>(ptr);
        if (!r)
            return refuse(" VEXA_ENGINE_BANK_PROGRAM_LIST bad ptr received");
        Bank* bank = BankManager::instance() ? BankManager::instance()->getBank(r->bankId) : nullptr;
        if (!bank)
            return refuse(" VEXA_ENGINE_BANK_PROGRAM_LIST invalid bank");
        if (!r->entries) {
            if (r->count != 0)
                return refuse(" VEXA_ENGINE_BANK_PROGRAM_LIST bad ptr received");
            r->count = uint32_t(bank->getProgramCount());
            return true;
        }
        const ProgramListExport* list = bank->getProgramListExport();
        if (!list)
            return refuse(" VEXA_ENGINE_BANK_PROGRAM_LIST no program list");
        const uint32_t filled = std::min(r->count, uint32_t(std::max(list->count, 0)));
        for (uint32_t i = 0; i < filled; ++i) {
            static_assert(sizeof(wire::ProgramListEntry::category) == sizeof(ProgramListRecord::category));
            static_assert(sizeof(wire::ProgramListEntry::programName) == sizeof(ProgramListRecord::name));
            // The bank's records are cut and terminated already.
            std::memcpy(r->entries[i].category, list->records[i].category, sizeof r->entries[i].category);
            std::memcpy(r->entries[i].programName, list->records[i].name, sizeof r->entries[i].programName);
        }
        r->count = filled;
        return true;
    }

    bool presetsList(void* ptr)
    {
        auto* r = static_cast<wire::PresetGroupListRecord*>(ptr);
        if (!r || r->version != 1)
            return refuse(" VEXA_ENGINE_PRESETS_LIST bad ptr or version received");
        std::map<vktstring, int64_t> groups;
        if (PresetManager* presets = PresetManager::instance())
            presets->getPresetGroups(groups);
        if (!r->entries) {
            if (r->count != 0)
                return refuse(" VEXA_ENGINE_PRESETS_LIST bad ptr or version received");
            r->count = uint32_t(groups.size());
            return true;
        }
        if (r->count != groups.size())
            return refuse(" VEXA_ENGINE_PRESETS_LIST discrepancy in number of groups allocated");
        size_t i = 0;
        for (const auto& [name, count] : groups) {
            wire::PresetGroupEntry& e = r->entries[i++];
            e.presetCount = uint32_t(count);
            setField(e.groupName, name);
        }
        return true;
    }

    bool presetInfo(void* ptr)
    {
        auto* r = static_cast<wire::PresetListRecord*>(ptr);
        if (!r || !r->entries)
            return refuse(" VEXA_ENGINE_PRESET_INFO bad ptr received");
        std::map<int32_t, const PresetEntry*> presets;
        if (PresetManager* manager = PresetManager::instance())
            manager->getPresetsInGroup(presets, fieldText(r->groupName));
        if (r->count != presets.size())
            return refuse(" VEXA_ENGINE_PRESET_INFO discrepancy in number of presets allocated");
        size_t i = 0;
        for (const auto& [index, entry] : presets) {
            wire::PresetListEntry& e = r->entries[i++];
            e.folderId = uint32_t(entry->folderId);
            setField(e.presetName, entry->name);
        }
        return true;
    }

    bool presetLoad(void* ptr)
    {
        auto* r = static_cast<wire::PresetLoadRecord*>(ptr);
        if (!r)
            return refuse(" VEXA_ENGINE_PRESET_LOAD bad ptr received");
        PresetManager* manager = PresetManager::instance();
        const vktstring name = fieldText(r->presetName);
        const PresetEntry* entry = nullptr;
        // A group entry the host did not mark as version 1 names no group we know.
        if (manager && !r->group)
            entry = manager->findPresetByName(vktstring(), name);
        else if (manager && r->group->version == 1)
            entry = manager->findPresetByName(fieldText(r->group->groupName), name);
        if (!entry)
            return refuse(" VEXA_ENGINE_PRESET_LOAD cannot find presetUID");
        const vktstring path = manager->getPresetFilePath(*entry);
        const vktstring target = fieldText(r->targetText);
        vktstring command = "load:castinep";
        if (target.size() < 2)
            command = entry->kind == 2 ? "load:castinep|" + target : vktstring("load:*");
        m_engine.onCTRLCommand(makeDataId(uint16_t(r->category), uint16_t(r->slot), 0), command, path, 0);
        return true;
    }

    bool metadata(void* ptr, bool set)
    {
        auto* r = static_cast<wire::SlotMetadataRecord*>(ptr);
        if (!r || r->version != 1)
            return refuse(set ? " VEXA_ENGINE_METADATA_SET bad ptr or version received"
                              : " VEXA_ENGINE_METADATA_GET bad ptr or version received");
        ISlotDetails* slot = nullptr;
        if (r->key != wire::kMetadataMidiChannel)
            r->status = 2;
        else if (r->scope != 0)
            r->status = 4;
        else if (!(slot = instrumentSlot(r->slot)))
            r->status = 3;
        else if (set) {
            slot->setSetting(SettingChannel, float(r->value), kMetadataSampleRate);
            slot->stateChanged();
            r->status = 1;
        } else {
            r->read = 1;
            r->value = int32_t(slot->settingValue(SettingChannel));
            r->status = 1;
        }
        return true;
    }

private:
    bool refuse(const char* text)
    {
        logError(m_self, text);
        return false;
    }

    bool slotRecordValid(const wire::SlotInfoRecord* r, const char* request)
    {
        if (r && (r->version == 1 || r->version == 2))
            return true;
        logError(m_self, " ", request, " bad ptr or version received");
        if (r)
            logError(m_self, " ", request, " version:", r->version);
        return false;
    }

    ISlotDetails* instrumentSlot(uint32_t index) const
    {
        return index < m_engine.instrumentSlots.size() ? m_engine.instrumentSlots[index] : nullptr;
    }

    Engine& m_engine;
    const void* m_self;
};

} // namespace

bool Engine::vendorSpecific(int32_t subOpcode, void* ptr, void* value, float opt)
{
    (void)value, (void)opt;
    logInfo(static_cast<const void*>(this), " Engine::vendorSpecific: ", hexNumber(subOpcode));
    if (!m_setup) {
        logError(static_cast<const void*>(this), " VEXA_ENGINE_GET_CURRENT_PRODUCT setup is nullptr");
        return false;
    }
    if (subOpcode < wire::kFirstVendorRequest || subOpcode > wire::kLastVendorRequest) {
        logError(static_cast<const void*>(this), " vendorSpecific received unknown id:", hexNumber(subOpcode));
        return true;
    }
    Requests requests(*this);
    HostCallbackManager* callbacks = HostCallbackManager::instance();
    switch (subOpcode) {
    case wire::VEXA_ENGINE_GET_CURRENT_PRODUCT:
        return requests.product(ptr);
    case wire::VEXA_FUTURE1:
        logError(static_cast<const void*>(this), " VEXA_FUTURE1 not yet implemented");
        return false;
    case wire::VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED:
        return requests.deprecatedProgramList(ptr);
    case wire::VEXA_ENGINE_INFO:
        return requests.info(ptr);
    case wire::VEXA_ENGINE_SLOT_GET:
        return requests.slotGet(ptr);
    case wire::VEXA_ENGINE_SLOT_SET:
        return requests.slotSet(ptr);
    case wire::VEXA_ENGINE_SLOT_EMPTY:
        return requests.slotEmpty(ptr);
    case wire::VEXA_ENGINE_HOST_CALLBACK_ADD:
        if (!ptr || !callbacks)
            return false;
        callbacks->add(*static_cast<const HostCallbackRecord*>(ptr), key());
        return true;
    case wire::VEXA_ENGINE_BANKS_LIST:
        return requests.banksList(ptr);
    case wire::VEXA_ENGINE_BANK_PROGRAM_LIST:
        return requests.programList(ptr);
    case wire::VEXA_ENGINE_HOST_CALLBACK_REMOVE:
        if (!ptr || !callbacks)
            return false;
        callbacks->remove(*static_cast<const HostCallbackRecord*>(ptr), key());
        return true;
    case wire::VEXA_ENGINE_PRESETS_LIST:
        return requests.presetsList(ptr);
    case wire::VEXA_ENGINE_PRESET_INFO:
        return requests.presetInfo(ptr);
    case wire::VEXA_ENGINE_PRESET_LOAD:
        return requests.presetLoad(ptr);
    case wire::VEXA_ENGINE_METADATA_SET:
        return requests.metadata(ptr, true);
    case wire::VEXA_ENGINE_METADATA_GET:
        return requests.metadata(ptr, false);
    default: // 0x1000A
        logError(static_cast<const void*>(this), " opcode not yet implemented");
        return false;
    }
}

} // namespace tessiv::Vexa
