// The calling interface between the engine library and every engine plug-in:
// four exports, the instance handle, the host callback and the packed records
// both sides exchange. Every size and offset here is a contract between files
// built separately, so each is pinned by a static_assert. Little-endian, packed,
// 64-bit pointers. Records the host builds carry PLUGIN_INTERFACE_VERSION first.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tessiv::Vexa {

constexpr int32_t PLUGIN_INTERFACE_VERSION = 2123;

// Version thresholds the host adapts its calls at.
constexpr int32_t kVersionInitRecord = 1705;     // op 19 from here, op 0 below
constexpr int32_t kVersionFlags = 2077;          // op 7 right after op 19
constexpr int32_t kVersionCustomDataMsg = 1862;  // op 20 from here, op 16 below
constexpr int32_t kVersionCustomDataKeys = 2000; // op 20 carries key fields
constexpr int32_t kVersionFullEventBlock = 1889; // 2048 input events from here, 1024 below
constexpr int32_t kVersionChunkCounts = 1861;    // chunkCounts read only above this
constexpr int32_t kVersionExtraChunks = 2104;    // extra chunk lists read only above this

constexpr uint32_t kMaxEvents = 2048;
constexpr uint32_t kMaxEventsLegacy = 1024;
constexpr uint32_t kMaxChannels = 32;

enum PluginCategory : int32_t {
    PROCESSOR_PLUGIN = 0,
    SOURCE_PLUGIN = 1,
    INSTRUMENT_PLUGIN = 2,
};

// Dispatcher opcodes the host sends.
enum PluginOpcode : int32_t {
    plugin_init_legacy = 0,
    plugin_set_process_info = 2,
    plugin_get_flags = 7,
    plugin_resume = 8,
    plugin_suspend = 9,
    plugin_get_parameter_events = 10,
    plugin_source_start = 11,
    plugin_source_prefetch = 12,
    plugin_get_parameters = 15,
    plugin_custom_data_legacy = 16,
    plugin_check_io_config = 17,
    plugin_get_latency = 18,
    plugin_init = 19,
    plugin_custom_data = 20,
    plugin_instrument_message = 21,
    plugin_midi_message = 23,
    plugin_set_data_folder = 24,
    plugin_send_value = 25,
    plugin_send_text = 26,
    plugin_midi_notify_a = 27,
    plugin_midi_notify_b = 28,
    // Asked on the audio thread after a process call: *value = 1 when a call without
    // events would change nothing and write silence. Unserved, the value stays 0.
    plugin_query_rest = 29,
};

// Host requests a plug-in makes through its PluginHostCallback.
enum HostRequest : int32_t {
    host_log = 0,
    host_open_audiofile = 1,
    host_close_audiofile = 2,
    host_latency_changed = 3,
    host_latency_reference_changed = 4,
    host_get_version = 5,
    host_open_ram_file = 6,
    host_close_ram_file = 7,
    host_publish_custom_data = 8,
    host_set_parameter = 9,
    host_state_changed = 10,
    host_set_key_info = 11,
    host_midi_out = 12,
    host_note_frequency = 13,
    host_retuning_cents = 14,
    host_should_filter_note = 15,
    // pointer: why the file or data just handed over was refused, a NUL-terminated
    // line in the user's words without the file's name ("it is larger than …").
    host_refusal = 16,
};

// Instance flag bits answered to op 7.
constexpr int32_t kPluginFlagRawMidiInput = 0x08;
constexpr int32_t kPluginFlagDeviceNotices = 0x20;

#pragma pack(push, 1)

struct PluginHandle;
struct PluginHostCallback;
struct PluginEventBlock;

// Results come back through ptr or *value only; unserved opcodes leave both alone.
using PluginDispatcherFn = void (*)(PluginHandle* handle, int32_t opcode, void* ptr, int32_t* value);
// In-place audio: buffers hold one pointer per channel of `frames` floats. `time`
// is the engine's transport record of this block, or null. [audio thread]
using PluginProcessFn = void (*)(PluginHandle* handle, float** buffers, int32_t frames, PluginEventBlock* in,
                                 PluginEventBlock* out, void* time);
// Source plug-ins only: renders `frames` into the voice; 1 = rendered.
using PluginSourceRenderFn = int32_t (*)(PluginHandle* handle, void* voice, int32_t frames);
using PluginHostCallbackFn = void (*)(PluginHostCallback* self, int32_t request, int64_t argument, void* pointer);

// Lives inside the plug-in's instance, owned by it until deleteInstance.
struct PluginHandle {
    int32_t version;
    PluginDispatcherFn dispatcher;
    PluginProcessFn process;
    PluginSourceRenderFn sourceRender; // null for effects and instruments
    void* object;                      // the plug-in's own; the host never reads it
};

// Owned by the host object that made the instance; valid until deleteInstance returns.
struct PluginHostCallback {
    PluginHostCallbackFn callback;
    void* owner; // host-private
};

// Sent with op 2; defaults are 44100 Hz and 256 frames until settings arrive.
struct PluginProcessInfo {
    double sampleRate;
    int32_t sampleRateInt;
    double samplePeriod;
    int32_t blockSize;
    double blockDuration;
    double blockPeriod;
    uint8_t reserved[5];
};

// Byte-identical to the engine's own event record.
struct PluginEvent {
    uint32_t type;
    int32_t number;
    float value;
    uint8_t midi[3];
    uint8_t flags;
    uint16_t channel;
    uint16_t slotKind;
    uint32_t noteId;
    float auxValue;
    int32_t sampleOffset;
};

struct PluginEventBlock {
    uint64_t count;
    PluginEvent events[kMaxEvents];
};

// Op 19.
struct PluginInitRecord {
    int32_t version;
    int32_t reserved0;
    int64_t result; // 1 = ready
    const char* instanceName;
    const char* folder;
    int64_t initValue;
    uint8_t reserved1[24];
};

// Op 17.
struct PluginIOConfigQuery {
    int32_t inputs;
    int32_t outputs;
};

// Op 18.
struct PluginLatencyInfo {
    int32_t one;
    int32_t tail;
    int32_t latency;
    int32_t reserved;
};

// Op 20: a custom-data block was changed by someone else.
struct PluginCustomDataMessage {
    int32_t version;
    void* block;
    const char* name;     // versions 1862-1999 only
    uint64_t chunkIndex;  // versions from 2000
    uint64_t reason;      // versions from 2000
    int32_t flag;         // versions from 2000
    uint64_t instance;    // versions from 2000
};

// Op 23: MIDI from an input device. [MIDI device thread]
struct PluginMidiMessage {
    int32_t version;
    int32_t reserved0;
    int32_t kind; // 0 short message, 1 data block
    int32_t reserved1;
    uint64_t length;
    uint64_t reserved2;
    const uint8_t* data;
    uint32_t message;
};

// Op 21: a slot-level notification for instrument plug-ins.
struct InstrumentMessage {
    int32_t version;
    int32_t reserved;
    int32_t type;
    int64_t intValue;
    void* pointerValue;
    double realValue;
};

struct PluginIOConfig {
    int32_t inputs;
    int32_t outputs;
};

// Filled by fillVexaPluginInfo after the host has prepared it.
struct PluginInfoRecord {
    char id[256];
    PluginIOConfig ioConfigs[24];
    uint32_t numIOConfigs;
    uint32_t singleChunkType;
    uint32_t reserved0;
    uint32_t version;
    uint32_t midiMode;
    uint32_t sessionSize;
    uint32_t chunkTypes[8];
    uint32_t numChunkTypes;
    uint32_t numExtraChunkTypes;
    char name[256];
    uint8_t reserved1[256];
    char menuPath[256];
    uint32_t extraChunkTypes[32];
    uint32_t extraChunkCounts[32];
    int32_t category;
    uint32_t chunkCounts[8];
    uint8_t reserved2[476];
};

struct PluginAudioSection {
    uint64_t start;
    uint64_t second; // end or length, as the audio-file factory reports it
    char name[48];
};

// Requests 1 and 2. The host zeroes its own fields when it serves request 1.
struct PluginAudioFileRequest {
    int32_t version;
    int32_t result;
    const char* path;
    double sampleRate;
    uint64_t channelCount;
    float* channels[kMaxChannels];
    uint64_t frames;
    uint32_t sectionCount;
    // Host-written: non-zero when the file's data ended before its header said, so that
    // frames holds only what was there.
    uint32_t cutShort;
    uint8_t reserved[24];
    void* file;    // host-private
    void* buffers; // host-private
    PluginAudioSection* sections; // versions 2 and above
};

// Requests 6 and 7.
struct PluginRamFileRequest {
    int32_t version;
    int32_t result;
    int32_t size;
    int32_t reserved;
    uint64_t extra[2];
    const char* path;
    void* data;
    void* container; // host-private
};

// Request 9.
struct PluginParameterReport {
    int32_t reserved0;
    int16_t number;
    int16_t reserved1;
    int32_t kind; // 2 = value change
    float value;
};

#pragma pack(pop)

#define VEXA_CHECK(T, size) static_assert(sizeof(T) == size, #T " size")
#define VEXA_AT(T, f, off) static_assert(offsetof(T, f) == off, #T "::" #f " offset")

VEXA_CHECK(PluginHandle, 36);
VEXA_AT(PluginHandle, dispatcher, 4);
VEXA_AT(PluginHandle, process, 12);
VEXA_AT(PluginHandle, sourceRender, 20);
VEXA_AT(PluginHandle, object, 28);
VEXA_CHECK(PluginHostCallback, 16);
VEXA_AT(PluginHostCallback, owner, 8);
VEXA_CHECK(PluginProcessInfo, 45);
VEXA_AT(PluginProcessInfo, sampleRateInt, 8);
VEXA_AT(PluginProcessInfo, samplePeriod, 12);
VEXA_AT(PluginProcessInfo, blockSize, 20);
VEXA_AT(PluginProcessInfo, blockDuration, 24);
VEXA_AT(PluginProcessInfo, blockPeriod, 32);
VEXA_AT(PluginProcessInfo, reserved, 40);
VEXA_CHECK(PluginEvent, 32);
VEXA_AT(PluginEvent, number, 4);
VEXA_AT(PluginEvent, value, 8);
VEXA_AT(PluginEvent, midi, 12);
VEXA_AT(PluginEvent, flags, 15);
VEXA_AT(PluginEvent, channel, 16);
VEXA_AT(PluginEvent, slotKind, 18);
VEXA_AT(PluginEvent, noteId, 20);
VEXA_AT(PluginEvent, auxValue, 24);
VEXA_AT(PluginEvent, sampleOffset, 28);
VEXA_CHECK(PluginEventBlock, 65544);
VEXA_AT(PluginEventBlock, events, 8);
VEXA_CHECK(PluginInitRecord, 64);
VEXA_AT(PluginInitRecord, result, 8);
VEXA_AT(PluginInitRecord, instanceName, 16);
VEXA_AT(PluginInitRecord, folder, 24);
VEXA_AT(PluginInitRecord, initValue, 32);
VEXA_AT(PluginInitRecord, reserved1, 40);
VEXA_CHECK(PluginIOConfigQuery, 8);
VEXA_AT(PluginIOConfigQuery, outputs, 4);
VEXA_CHECK(PluginLatencyInfo, 16);
VEXA_AT(PluginLatencyInfo, tail, 4);
VEXA_AT(PluginLatencyInfo, latency, 8);
VEXA_CHECK(PluginCustomDataMessage, 48);
VEXA_AT(PluginCustomDataMessage, block, 4);
VEXA_AT(PluginCustomDataMessage, name, 12);
VEXA_AT(PluginCustomDataMessage, chunkIndex, 20);
VEXA_AT(PluginCustomDataMessage, reason, 28);
VEXA_AT(PluginCustomDataMessage, flag, 36);
VEXA_AT(PluginCustomDataMessage, instance, 40);
VEXA_CHECK(PluginMidiMessage, 44);
VEXA_AT(PluginMidiMessage, kind, 8);
VEXA_AT(PluginMidiMessage, length, 16);
VEXA_AT(PluginMidiMessage, data, 32);
VEXA_AT(PluginMidiMessage, message, 40);
VEXA_CHECK(InstrumentMessage, 36);
VEXA_AT(InstrumentMessage, type, 8);
VEXA_AT(InstrumentMessage, intValue, 12);
VEXA_AT(InstrumentMessage, pointerValue, 20);
VEXA_AT(InstrumentMessage, realValue, 28);
VEXA_CHECK(PluginIOConfig, 8);
VEXA_CHECK(PluginInfoRecord, 2048);
VEXA_AT(PluginInfoRecord, ioConfigs, 256);
VEXA_AT(PluginInfoRecord, numIOConfigs, 448);
VEXA_AT(PluginInfoRecord, singleChunkType, 452);
VEXA_AT(PluginInfoRecord, version, 460);
VEXA_AT(PluginInfoRecord, midiMode, 464);
VEXA_AT(PluginInfoRecord, sessionSize, 468);
VEXA_AT(PluginInfoRecord, chunkTypes, 472);
VEXA_AT(PluginInfoRecord, numChunkTypes, 504);
VEXA_AT(PluginInfoRecord, numExtraChunkTypes, 508);
VEXA_AT(PluginInfoRecord, name, 512);
VEXA_AT(PluginInfoRecord, menuPath, 1024);
VEXA_AT(PluginInfoRecord, extraChunkTypes, 1280);
VEXA_AT(PluginInfoRecord, extraChunkCounts, 1408);
VEXA_AT(PluginInfoRecord, category, 1536);
VEXA_AT(PluginInfoRecord, chunkCounts, 1540);
VEXA_AT(PluginInfoRecord, reserved2, 1572);
VEXA_CHECK(PluginAudioSection, 64);
VEXA_AT(PluginAudioSection, name, 16);
VEXA_CHECK(PluginAudioFileRequest, 352);
VEXA_AT(PluginAudioFileRequest, result, 4);
VEXA_AT(PluginAudioFileRequest, path, 8);
VEXA_AT(PluginAudioFileRequest, sampleRate, 16);
VEXA_AT(PluginAudioFileRequest, channelCount, 24);
VEXA_AT(PluginAudioFileRequest, channels, 32);
VEXA_AT(PluginAudioFileRequest, frames, 288);
VEXA_AT(PluginAudioFileRequest, sectionCount, 296);
VEXA_AT(PluginAudioFileRequest, cutShort, 300);
VEXA_AT(PluginAudioFileRequest, file, 328);
VEXA_AT(PluginAudioFileRequest, buffers, 336);
VEXA_AT(PluginAudioFileRequest, sections, 344);
VEXA_CHECK(PluginRamFileRequest, 56);
VEXA_AT(PluginRamFileRequest, size, 8);
VEXA_AT(PluginRamFileRequest, extra, 16);
VEXA_AT(PluginRamFileRequest, path, 32);
VEXA_AT(PluginRamFileRequest, data, 40);
VEXA_AT(PluginRamFileRequest, container, 48);
VEXA_CHECK(PluginParameterReport, 16);
VEXA_AT(PluginParameterReport, number, 4);
VEXA_AT(PluginParameterReport, kind, 8);
VEXA_AT(PluginParameterReport, value, 12);

#undef VEXA_CHECK
#undef VEXA_AT

} // namespace tessiv::Vexa

namespace tessiv::Vexa {

// The four exports of every plug-in library (C linkage, version node VEXASDK_1.0),
// as the host resolves them.
using GetNumVexaPluginsFn = int32_t (*)();
using FillVexaPluginInfoFn = int32_t (*)(int32_t index, PluginInfoRecord* record);
using NewInstanceFn = PluginHandle* (*)(const char* id, PluginHostCallback* host);
using DeleteInstanceFn = void (*)(PluginHandle* handle);

} // namespace tessiv::Vexa
