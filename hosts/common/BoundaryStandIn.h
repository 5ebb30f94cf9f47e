// STAND-IN until the engine's boundary library carries them: the records of the
// engine library's entry that the hosts need and engine/boundary does not yet
// declare (a fixed-size event list and the vendor-specific requests). Reached only
// through EngineBoundary.h.
//
// All records are little-endian with the natural x86-64 alignment; the offsets are
// a wire format between separately built files and are asserted below.
#pragma once

#include <BoundaryRecords.h>
#include <EngineEvent.h>
#include <HostTimeInfo.h>

#include <cstddef>
#include <cstdint>

// The list form of version 2 records with room for the hosts' 2048 events.
struct EngineEventListRecord {
    static constexpr uint32_t kCapacity = 2048;
    EngineEventListHeader header;
    EngineEvent events[kCapacity];
};
static_assert(offsetof(EngineEventListRecord, events) == sizeof(EngineEventListHeader));
static_assert(sizeof(EngineEvent) == kEngineEventBytes);
static_assert(sizeof(EngineEventListRecord) == 8 + 2048 * 32);

// Vendor-specific requests of opcode 30 (the index) and their records.
enum VendorRequest : int32_t {
    VEXA_ENGINE_GET_CURRENT_PRODUCT = 0x10000,
    VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED = 0x10002,
    VEXA_ENGINE_INFO = 0x10003,
    VEXA_ENGINE_SLOT_GET = 0x10004,
    VEXA_ENGINE_SLOT_SET = 0x10005,
    VEXA_ENGINE_SLOT_EMPTY = 0x10006,
    VEXA_ENGINE_HOST_CALLBACK_ADD = 0x10007,
    VEXA_ENGINE_BANKS_LIST = 0x10008,
    VEXA_ENGINE_BANK_PROGRAM_LIST = 0x10009,
    VEXA_ENGINE_HOST_CALLBACK_REMOVE = 0x1000B,
    VEXA_ENGINE_PRESETS_LIST = 0x1000C,
    VEXA_ENGINE_PRESET_INFO = 0x1000D,
    VEXA_ENGINE_PRESET_LOAD = 0x1000E,
    VEXA_ENGINE_METADATA_SET = 0x1000F,
    VEXA_ENGINE_METADATA_GET = 0x10010,
};

struct ProductInfoRecord {
    uint32_t version = 1; // the product version on the way out
    uint32_t productId = 0;
    uint32_t slotCount = 0;
    char productName[64] = {};
    char vendorName[64] = {};
    char supportURL[512] = {};
};
static_assert(sizeof(ProductInfoRecord) == 652);
static_assert(offsetof(ProductInfoRecord, vendorName) == 76);
static_assert(offsetof(ProductInfoRecord, supportURL) == 140);

struct EngineInfoRecord {
    uint32_t version = 1;
    uint32_t engineVersion = 0;
    uint8_t reserved0[24] = {};
    char versionText[32] = {};
    uint8_t reserved1[64] = {};
    char details[128] = {};
};
static_assert(sizeof(EngineInfoRecord) == 256);
static_assert(offsetof(EngineInfoRecord, versionText) == 32);
static_assert(offsetof(EngineInfoRecord, details) == 128);

struct SlotInfoRecord {
    uint32_t version = 1;
    uint32_t slot = 0;
    uint32_t status = 0; // GET: 1 no such slot, 2 empty, 3 filled in
    uint32_t slotAgain = 0;
    uint32_t zero = 0;
    int32_t bankId = -1;
    uint32_t productId = 0;
    uint8_t reserved[292] = {};
    char category[64] = {};
    char productName[64] = {};
    char vendorName[64] = {};
    char programName[512] = {};
};
static_assert(sizeof(SlotInfoRecord) == 1024);
static_assert(offsetof(SlotInfoRecord, bankId) == 20);
static_assert(offsetof(SlotInfoRecord, category) == 320);
static_assert(offsetof(SlotInfoRecord, programName) == 512);

struct BankListEntry {
    uint32_t version = 1;
    int32_t bankId = -1;
    uint32_t bankVersion = 0;
    uint32_t programCount = 0;
    char bankName[512] = {};
    char productName[512] = {};
    char vendorName[512] = {};
};
static_assert(sizeof(BankListEntry) == 1552);

struct BankListRecord {
    uint32_t version = 1;
    uint32_t count = 0;
    BankListEntry* entries = nullptr;
};
static_assert(sizeof(BankListRecord) == 16);

struct ProgramListEntry {
    uint32_t version = 1;
    char category[64] = {};
    char programName[512] = {};
};
static_assert(sizeof(ProgramListEntry) == 580);

struct ProgramListRecord {
    int32_t bankId = 0;
    uint32_t count = 0;
    ProgramListEntry* entries = nullptr;
};
static_assert(sizeof(ProgramListRecord) == 16);

struct PresetGroupEntry {
    uint32_t version = 1;
    uint32_t presetCount = 0;
    uint8_t reserved[24] = {};
    char groupName[128] = {};
};
static_assert(sizeof(PresetGroupEntry) == 160);
static_assert(offsetof(PresetGroupEntry, groupName) == 32);

struct PresetGroupListRecord {
    uint32_t version = 1;
    uint32_t count = 0;
    PresetGroupEntry* entries = nullptr;
};
static_assert(sizeof(PresetGroupListRecord) == 16);

struct PresetListEntry {
    uint32_t version = 1;
    uint32_t folderId = 0;
    uint8_t reserved[24] = {};
    char presetName[512] = {};
};
static_assert(sizeof(PresetListEntry) == 544);

struct PresetListRecord {
    uint32_t version = 1;
    uint32_t count = 0;
    char groupName[128] = {};
    PresetListEntry* entries = nullptr;
};
static_assert(sizeof(PresetListRecord) == 144);
static_assert(offsetof(PresetListRecord, entries) == 136);

struct PresetLoadRecord {
    uint32_t version = 1;
    uint32_t slot = 0;
    uint32_t category = 0;
    uint8_t reserved0[20] = {};
    char presetName[128] = {};
    char targetText[128] = {};
    const PresetGroupEntry* group = nullptr;
};
static_assert(sizeof(PresetLoadRecord) == 296);
static_assert(offsetof(PresetLoadRecord, presetName) == 32);
static_assert(offsetof(PresetLoadRecord, targetText) == 160);
static_assert(offsetof(PresetLoadRecord, group) == 288);

struct SlotMetadataRecord {
    uint32_t version = 1;
    uint32_t key = 0x1001; // the slot's MIDI channel
    uint32_t slot = 0;
    uint32_t scope = 0;
    uint32_t direction = 0; // 1 = set; GET answers 1 when the value was read
    uint32_t reserved[2] = {};
    uint32_t status = 0;    // 1 done
    int32_t value = 0;
};
static_assert(sizeof(SlotMetadataRecord) == 36);
static_assert(offsetof(SlotMetadataRecord, status) == 28);
static_assert(offsetof(SlotMetadataRecord, value) == 32);

// Size of the engine's instrument slot information block (opcode 39).
inline constexpr size_t kSlotInfoBlockSize = 17709;
