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
    KSE_ENGINE_CHUNK_SAVE = 18,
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
// [process opcodes 15/31/42: audio thread; everything else: host UI thread]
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
