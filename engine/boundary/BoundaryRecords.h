// Wire records of castineOpcode. Host modules and the engine library are built
// apart, so every offset and width below is fixed; the static_asserts hold them.
// All integers little-endian, pointers 64 bits.
#pragma once

#include <cstddef>
#include <cstdint>

struct HostTimeInfo;

// Opcodes 8..44; anything else answers 3.
enum CastineOpcode : int32_t {
    KSE_ENGINE_INFO_STRING = 8,
    KSE_ENGINE_CREATE = 9,
    KSE_ENGINE_DESTROY = 10,
    KSE_ENGINE_SETTINGS_SET = 11,
    KSE_ENGINE_SUSPEND = 12,
    KSE_ENGINE_RESUME = 13,
    KSE_PRANDOM_OFF = 14,
    KSE_ENGINE_PROCESS_ARGS = 15,
    KSE_PARAM_GET = 16,
    KSE_PARAM_SET = 17,
    // ptr receives the chunk, ptrB its size (int32); index kChunkWorkOnly: the session
    // without the values the instrument sets for itself, to compare, never to store.
    KSE_ENGINE_CHUNK_SAVE = 18,
    // ptr the chunk, index its size; ptrB, when not null, receives the reason of a refusal
    // the engine can tell (zero-terminated, at most `value` bytes, empty for none).
    KSE_ENGINE_CHUNK_LOAD = 19,
    KSE_ENGINE_GET_VALUE = 20,
    KSE_ENGINE_ADD_VIEW = 21,
    KSE_ENGINE_REMOVE_VIEW = 22,
    KSE_VIEW_CREATE = 23,
    KSE_VIEW_DESTROY = 24,
    KSE_VIEW_OPEN = 25,
    KSE_VIEW_IDLE = 26,
    KSE_VIEW_GET_SIZE = 27,
    KSE_VIEW_GETPLATFORMCONTROL = 28,
    KSE_VIEW_DRAW = 29,
    KSE_ENGINE_VENDOR_SPECIFIC = 30,
    KSE_ENGINE_PROCESS = 31,
    KSE_ENGINE_SET_HOST_CALLBACK = 32,
    KSE_ENGINE_SETTINGS_EX_SET = 33,
    KSE_ENGINE_REMOVE_HOST_CALLBACK = 34,
    KSE_PARAM_GET_NAME = 35,
    // Any thread, the host's audio thread included: the next block starts from a new
    // instance's processing state. Waits for nothing and allocates nothing.
    KSE_ENGINE_RESTART = 36,
    KSE_PARAM_GET_INFO = 37,
    KSE_ENGINE_GET_LATENCY = 38,
    KSE_SLOT_GET_INFO = 39,
    KSE_ENGINE_IMPORT_FILE = 40,
    KSE_ENGINE_PROCESS2 = 42,
    KSE_VIEW_FD_READY = 43,
    KSE_VIEW_TIMER = 44,
};

// The one export. handle: engine (from 9) or view (from 23). Returns 0 done,
// 1 null handle, 2 failed or refused, 3 unknown/unsupported opcode, 5 failed
// import (40) or leaked sample memory at the last destroy (10).
// [process opcodes 15/31/42 and restart 36: audio thread; everything else: host UI thread]
using CastineOpcodeFn = int32_t (*)(void* handle, int32_t opcode, void* ptr, void* ptrB, intptr_t value,
                                    int32_t index, float opt, int32_t extra1, int32_t extra2);

// Who is loading us; the engine's host text and a few start-up choices follow it.
enum CastineHostKind : uint16_t {
    kHostStandalone = 0xFA90,
    kHostVst2 = 0xFA91,
    kHostVst3 = 0xFA92,
    kHostAu = 0xFA93,
    kHostAax = 0xFA94,
    kHostNoLogTest = 0xFA95, // library start opens no log file
    kHostClap = 0xFA96,
    kHostTvkTest = 0xFA97,   // plug-in libraries are unloaded fully on release
};

// The host kind's name ("VST3.x plugin"), or null for a kind we do not know.
const char* castineHostKindName(uint16_t kind);

// The engine version times 1000; the hosts put it in the open record too.
constexpr uint16_t kCastineVersion = 2124;
// Marks an open record that carries the wrapper path at offset 40.
constexpr uint64_t kWrapperMarker = 0x5753534954574150ull; // "PAWTISSW"
// Only this index makes opcode 14 switch randomness off.
constexpr int32_t kPrandomOffGuard = 0x5EED0FF1;
// Opcode 18's index for the chunk that leaves out the values the instrument sets for itself.
constexpr int32_t kChunkWorkOnly = 1;

// Opcode 9's input. productPath: folder of the product (null or one character
// fails the open). wrapperPath is read only when hostVersion > 2114 and marker
// is kWrapperMarker. Borrowed for the call. [UI thread, before any engine op]
struct EngineOpenRecord {
    int64_t inputs = 0;
    int64_t outputs = 2;
    uint16_t hostKind = kHostStandalone;
    uint16_t hostVersion = kCastineVersion;
    uint8_t reserved[4] = {};
    const char* productPath = nullptr;
    uint64_t marker = 0;
    const char* wrapperPath = nullptr;
};
static_assert(sizeof(EngineOpenRecord) == 48);
static_assert(offsetof(EngineOpenRecord, hostKind) == 16);
static_assert(offsetof(EngineOpenRecord, productPath) == 24);
static_assert(offsetof(EngineOpenRecord, marker) == 32);
static_assert(offsetof(EngineOpenRecord, wrapperPath) == 40);

// Opcodes 11 (built by the entry) and 33 (caller's). flags bit 0: the counts
// are valid. [UI thread, not processing]
struct EngineSettingsRecord {
    int32_t version = 1;
    int32_t reserved0 = 0;
    int64_t inputs = 0;
    int64_t outputs = 0;
    uint32_t flags = 0;
    uint32_t reserved1 = 0;
    int64_t sampleRate = 0;
    int64_t maxBlock = 0;
};
static_assert(sizeof(EngineSettingsRecord) == 48);
static_assert(offsetof(EngineSettingsRecord, flags) == 24);
static_assert(offsetof(EngineSettingsRecord, sampleRate) == 32);
static_assert(offsetof(EngineSettingsRecord, maxBlock) == 40);
constexpr uint32_t kSettingsCountsValid = 1;

// One plain MIDI event of a host block. Status > 0xEF is skipped; data bytes are
// masked to 7 bits; annex is copied into the engine event unchanged.
struct HostMIDIEvent {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
    int8_t reserved = 0;
    uint32_t frame = 0;
    int32_t unused = 0;
    float annex = 0.0f; // copied bit for bit; the +Inf pattern marks an event to skip
};
static_assert(sizeof(HostMIDIEvent) == 16);

constexpr uint32_t kMaxBlockEvents = 1024;

// The events one process call hands the engine, and the room the engine gives a
// block, events carried from earlier calls included: the hosts' lists hold this many.
// What a call brings beyond it waits for the next calls (EventThinning.h), never cut off.
constexpr uint32_t kMaxCallEvents = 2048;

// The plain event block. count is never trusted beyond kMaxBlockEvents. On
// output the engine sets count 0, or copies the whole input block (MIDI thru).
struct EngineEventBlock {
    uint64_t count = 0;
    HostMIDIEvent events[kMaxBlockEvents];
};
static_assert(sizeof(EngineEventBlock) == 16392);

// Version-2 input form: bit 0 of `form` set, then `count` 32-byte engine events.
struct EngineEventListHeader {
    uint32_t count = 0;
    uint32_t form = 1;
};
static_assert(sizeof(EngineEventListHeader) == 8);
constexpr size_t kEngineEventBytes = 32;

// True when an input event structure is the list form (bit 0 of byte 4); a block
// has the zero high half of its count there.
inline bool isEngineEventList(const void* events)
{
    return events && (static_cast<const uint8_t*>(events)[4] & 1) != 0;
}

// Opcodes 15/31/42. inEvents: block, or (version 2) list; may be null. outEvents:
// a block or null. time may be null (120 bpm). frames 0..host max block.
// [audio thread]
struct EngineProcessRecord {
    int32_t version = 2;
    int32_t reserved0 = 0;
    void* inEvents = nullptr;
    EngineEventBlock* outEvents = nullptr;
    float** inputs = nullptr;
    float** outputs = nullptr;
    HostTimeInfo* time = nullptr;
    int32_t frames = 0;
    int32_t reserved1 = 0;
};
static_assert(sizeof(EngineProcessRecord) == 56);
static_assert(offsetof(EngineProcessRecord, time) == 40);
static_assert(offsetof(EngineProcessRecord, frames) == 48);

// Opcode 38, and 13 when ptr is set. version is left as the caller set it.
struct EngineLatencyRecord {
    int32_t version = kCastineVersion;
    uint32_t frames = 0;
    double milliseconds = 0.0;
};
static_assert(sizeof(EngineLatencyRecord) == 16);

// Opcode 20: the change counter lands at offset 4.
struct EngineValueRecord {
    int32_t reserved = 0;
    int32_t changes = 0;
};
static_assert(sizeof(EngineValueRecord) == 8);

// Opcode 8's process-wide texts, each zero-terminated within its field.
struct EngineInfoStrings {
    char version[32];
    char details[128];
};
static_assert(sizeof(EngineInfoStrings) == 160);

// Host side of the engine's callbacks: (code, subject, detail, a, b, c, f, user
// data). The engine ignores the answer; hosts give 0 handled, 2 unknown.
using HostCallbackFn = int32_t (*)(uint32_t code, const void* subject, void* detail, int32_t a, int32_t b, int32_t c,
                                   float f, void* userData);

// The 32-byte registration record of opcode 30/0x10007 and opcodes 32/34.
struct HostCallbackRecord {
    int32_t version = 1;
    int32_t reserved0 = 0;
    HostCallbackFn callback = nullptr;
    void* userData = nullptr;
    int32_t kindMask = -1; // -1 = every kind
    int32_t reserved1 = 0;
};
static_assert(sizeof(HostCallbackRecord) == 32);
static_assert(offsetof(HostCallbackRecord, kindMask) == 24);

// ---- Vendor-specific requests (opcode 30: sub-operation = index, record = ptr) ----
// Every answer is 0 (done) or 2 (refused: a bad record, or nothing to answer);
// a refusal writes nothing into the record. Texts are zero-terminated UTF-8 in
// fixed fields; the engine never reads an incoming text past its field, so a
// host may fill one to the brim. Fields not named in a request stay untouched.
// [host UI thread]
//
// Scenarios:
// 1. Who is this: INFO (engine version), GET_CURRENT_PRODUCT (product record).
// 2. What plays: SLOT_GET; SLOT_SET with a program name (bank id, or -1 with an
//    absolute file path); SLOT_EMPTY.
// 3. Browse: BANKS_LIST / BANK_PROGRAM_LIST / PRESETS_LIST, each first with count 0
//    and a null array (the engine stores how many there are), then with an array
//    of that many entries; PRESET_INFO lists one group; PRESET_LOAD loads one.
// 4. Metadata: METADATA_SET / _GET of key 0x1001, the slot's MIDI channel.
//
// In a namespace of their own: the host modules bring them in by name.
namespace castine {

enum VendorRequest : int32_t {
    VEXA_ENGINE_GET_CURRENT_PRODUCT = 0x10000,
    VEXA_FUTURE1 = 0x10001,
    VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED = 0x10002, // record: 8 bytes that receive a list pointer
    VEXA_ENGINE_INFO = 0x10003,
    VEXA_ENGINE_SLOT_GET = 0x10004,
    VEXA_ENGINE_SLOT_SET = 0x10005,
    VEXA_ENGINE_SLOT_EMPTY = 0x10006,
    VEXA_ENGINE_HOST_CALLBACK_ADD = 0x10007, // HostCallbackRecord
    VEXA_ENGINE_BANKS_LIST = 0x10008,
    VEXA_ENGINE_BANK_PROGRAM_LIST = 0x10009,
    VEXA_ENGINE_HOST_CALLBACK_REMOVE = 0x1000B,
    VEXA_ENGINE_PRESETS_LIST = 0x1000C,
    VEXA_ENGINE_PRESET_INFO = 0x1000D,
    VEXA_ENGINE_PRESET_LOAD = 0x1000E,
    VEXA_ENGINE_METADATA_SET = 0x1000F,
    VEXA_ENGINE_METADATA_GET = 0x10010,
};
// Numbers outside this range are answered 0 and ignored.
constexpr int32_t kFirstVendorRequest = 0x10000;
constexpr int32_t kLastVendorRequest = 0x10010;

// GET_CURRENT_PRODUCT: a copy of the product description's record.
struct ProductInfoRecord {
    uint32_t version = 1; // out: the first four characters of "version" as a number
    uint32_t productId = 0;
    uint32_t slotCount = 0;
    char productName[64] = {};
    char vendorName[64] = {};
    char supportURL[512] = {};
};
static_assert(sizeof(ProductInfoRecord) == 652);
static_assert(offsetof(ProductInfoRecord, productName) == 12);
static_assert(offsetof(ProductInfoRecord, vendorName) == 76);
static_assert(offsetof(ProductInfoRecord, supportURL) == 140);

// INFO: version must be 1; the texts are those of opcode 8, zero-padded to the
// whole field. The reserved bytes stay as the host left them.
struct EngineInfoRecord {
    uint32_t version = 1;
    uint32_t engineVersion = 0; // out: 2124
    uint8_t reserved0[24] = {};
    char versionText[32] = {};
    uint8_t reserved1[64] = {};
    char details[128] = {};
};
static_assert(sizeof(EngineInfoRecord) == 256);
static_assert(offsetof(EngineInfoRecord, versionText) == 32);
static_assert(offsetof(EngineInfoRecord, details) == 128);

// SLOT_GET / SLOT_SET / SLOT_EMPTY on an instrument slot. version 1 or 2; only
// version 1 has GET write slotAgain and zero.
struct SlotInfoRecord {
    uint32_t version = 1;
    uint32_t slot = 0;
    uint32_t status = 0; // GET: 1 no such slot, 2 the slot plays nothing, 3 filled in
    uint32_t slotAgain = 0;
    uint32_t zero = 0;
    int32_t bankId = -1; // -1: programName is a file path (SET) or not from a bank (GET)
    uint32_t productId = 0;
    uint8_t reserved[292] = {};
    char category[64] = {};
    char productName[64] = {};
    char vendorName[64] = {};
    char programName[512] = {};
};
static_assert(sizeof(SlotInfoRecord) == 1024);
static_assert(offsetof(SlotInfoRecord, bankId) == 20);
static_assert(offsetof(SlotInfoRecord, productId) == 24);
static_assert(offsetof(SlotInfoRecord, category) == 320);
static_assert(offsetof(SlotInfoRecord, productName) == 384);
static_assert(offsetof(SlotInfoRecord, vendorName) == 448);
static_assert(offsetof(SlotInfoRecord, programName) == 512);

struct BankListEntry {
    uint32_t version = 1;
    int32_t bankId = 0;
    uint32_t bankVersion = 0;
    uint32_t programCount = 0;
    char bankName[512] = {};
    char productName[512] = {};
    char vendorName[512] = {};
};
static_assert(sizeof(BankListEntry) == 1552);
static_assert(offsetof(BankListEntry, productName) == 528);
static_assert(offsetof(BankListEntry, vendorName) == 1040);

// BANKS_LIST: version must be 1; entries in ascending bank id.
struct BankListRecord {
    uint32_t version = 1;
    uint32_t count = 0; // in: entries provided; out: entries filled, or banks (counting form)
    BankListEntry* entries = nullptr;
};
static_assert(sizeof(BankListRecord) == 16);

struct ProgramListEntry {
    uint32_t version = 1; // untouched by the engine
    char category[64] = {};
    char programName[512] = {};
};
static_assert(sizeof(ProgramListEntry) == 580);
static_assert(offsetof(ProgramListEntry, programName) == 68);

// BANK_PROGRAM_LIST: the programs of one bank, in the bank's order.
struct ProgramListRecord {
    int32_t bankId = 0;
    uint32_t count = 0; // as in BankListRecord
    ProgramListEntry* entries = nullptr;
};
static_assert(sizeof(ProgramListRecord) == 16);

struct PresetGroupEntry {
    uint32_t version = 1; // untouched by the engine; PRESET_LOAD wants 1
    uint32_t presetCount = 0;
    uint8_t reserved[24] = {};
    char groupName[128] = {};
};
static_assert(sizeof(PresetGroupEntry) == 160);
static_assert(offsetof(PresetGroupEntry, groupName) == 32);

// PRESETS_LIST: version must be 1; count must be 0 (counting form) or the
// number of groups. Groups in name order.
struct PresetGroupListRecord {
    uint32_t version = 1;
    uint32_t count = 0;
    PresetGroupEntry* entries = nullptr;
};
static_assert(sizeof(PresetGroupListRecord) == 16);

struct PresetListEntry {
    uint32_t version = 1; // untouched by the engine
    uint32_t folderId = 0;
    uint8_t reserved[24] = {};
    char presetName[512] = {};
};
static_assert(sizeof(PresetListEntry) == 544);
static_assert(offsetof(PresetListEntry, presetName) == 32);

// PRESET_INFO: count must equal the group's number of presets; entries not null.
struct PresetListRecord {
    uint32_t version = 1; // not read
    uint32_t count = 0;
    char groupName[128] = {};
    PresetListEntry* entries = nullptr;
};
static_assert(sizeof(PresetListRecord) == 144);
static_assert(offsetof(PresetListRecord, groupName) == 8);
static_assert(offsetof(PresetListRecord, entries) == 136);

// PRESET_LOAD: low 16 bits of slot and category used (categories 0-2 address an
// instrument slot, 3-5 an effect slot). A target of 2 or more characters loads
// the preset with the product's import settings.
struct PresetLoadRecord {
    uint32_t version = 1; // not read
    uint32_t slot = 0;
    uint32_t category = 2;
    uint8_t reserved0[20] = {};
    char presetName[128] = {};
    char targetText[128] = {};
    const PresetGroupEntry* group = nullptr; // limits the search when its version is 1
};
static_assert(sizeof(PresetLoadRecord) == 296);
static_assert(offsetof(PresetLoadRecord, presetName) == 32);
static_assert(offsetof(PresetLoadRecord, targetText) == 160);
static_assert(offsetof(PresetLoadRecord, group) == 288);

constexpr uint32_t kMetadataMidiChannel = 0x1001;

// METADATA_SET / _GET: version must be 1; the answer is in status.
struct SlotMetadataRecord {
    uint32_t version = 1;
    uint32_t key = kMetadataMidiChannel;
    uint32_t slot = 0;
    uint32_t scope = 0;
    uint32_t read = 0; // GET: 1 when value was read
    uint32_t reserved[2] = {};
    uint32_t status = 0; // 1 done, 2 unknown key, 3 no such slot, 4 scope not 0
    int32_t value = 0;
};
static_assert(sizeof(SlotMetadataRecord) == 36);
static_assert(offsetof(SlotMetadataRecord, read) == 16);
static_assert(offsetof(SlotMetadataRecord, status) == 28);
static_assert(offsetof(SlotMetadataRecord, value) == 32);

} // namespace castine
