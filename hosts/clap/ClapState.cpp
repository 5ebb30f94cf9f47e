// State, ports, latency and voice information. The CLAP state stream carries the
// engine's chunk unchanged, with no header of ours.
#include "ClapPlugin.h"

#include <clap/stream.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace clapmodule;

namespace {

my_plug_t* self(const clap_plugin_t* p) { return my_plug_t::from(p); }

bool CLAP_ABI stateSave(const clap_plugin_t* p, const clap_ostream_t* stream)
{
    my_plug_t* plug = self(p);
    if (!stream || !stream->write || !plug->wrapper)
        return false;
    const void* chunk = nullptr;
    const uint64_t length = plug->wrapper->getChunk(&chunk);
    const auto* bytes = static_cast<const uint8_t*>(chunk);
    // No chunk means the engine could not give its state: saying true here would
    // let the host store an empty state and lose the sound without a word.
    if (length == 0 || !bytes) {
        plug->logLine("state save: the engine gave no state");
        return false;
    }
    // Streams may take the bytes in parts; a stream that stops taking them fails the save.
    uint64_t done = 0;
    while (done < length) {
        const int64_t n = stream->write(stream, bytes + done, length - done);
        if (n <= 0 || static_cast<uint64_t>(n) > length - done)
            return false;
        done += static_cast<uint64_t>(n);
    }
    return true;
}

bool CLAP_ABI stateLoad(const clap_plugin_t* p, const clap_istream_t* stream)
{
    my_plug_t* plug = self(p);
    if (!stream || !stream->read || !plug->wrapper)
        return false;
    std::vector<uint8_t> data;
    constexpr uint64_t kStep = 64 * 1024;
    for (;;) {
        const size_t had = data.size();
        data.resize(had + kStep);
        const int64_t n = stream->read(stream, data.data() + had, kStep);
        if (n < 0 || static_cast<uint64_t>(n) > kStep) {
            plug->logLine("state load: the host's stream failed");
            return false;
        }
        data.resize(had + static_cast<size_t>(n));
        if (n == 0)
            break;
        if (data.size() > kMaxStateBytes) {
            plug->logLine("state load: refused, larger than 64 MiB");
            return false;
        }
    }
    // An empty stream holds no state: refused, as the VST3 module refuses one, and
    // nothing changes.
    if (data.empty()) {
        plug->logLine("state load: refused, the stream is empty");
        return false;
    }
    return plug->wrapper->setChunk(data.data(), static_cast<uint32_t>(data.size())) == 0;
}

uint32_t CLAP_ABI latencyGet(const clap_plugin_t* p) { return self(p)->latency; }

uint32_t CLAP_ABI audioPortsCount(const clap_plugin_t*, bool isInput) { return isInput ? 0 : 1; }

bool CLAP_ABI audioPortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_audio_port_info_t* info)
{
    if (isInput || index != 0 || !info)
        return false;
    std::memset(info, 0, sizeof(*info));
    info->id = 0;
    std::snprintf(info->name, sizeof(info->name), "%s", "main");
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = 2;
    info->port_type = CLAP_PORT_STEREO;
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

uint32_t CLAP_ABI notePortsCount(const clap_plugin_t*, bool isInput) { return isInput ? 1 : 0; }

bool CLAP_ABI notePortsGet(const clap_plugin_t*, uint32_t index, bool isInput, clap_note_port_info_t* info)
{
    if (!isInput || index != 0 || !info)
        return false;
    std::memset(info, 0, sizeof(*info));
    info->id = 0;
    // MIDI 2 messages are not played, so the dialect is not offered.
    info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI | CLAP_NOTE_DIALECT_MIDI_MPE;
    info->preferred_dialect = CLAP_NOTE_DIALECT_CLAP;
    std::snprintf(info->name, sizeof(info->name), "%s", "My Port Name");
    return true;
}

bool CLAP_ABI voiceInfoGet(const clap_plugin_t* p, clap_voice_info_t* info)
{
    if (!info)
        return false;
    info->voice_count = self(p)->voiceCount.load();
    info->voice_capacity = kVoiceCapacity;
    info->flags = CLAP_VOICE_INFO_SUPPORTS_OVERLAPPING_NOTES;
    return true;
}

} // namespace

const clap_plugin_state_t g_clapState = {stateSave, stateLoad};
const clap_plugin_latency_t g_clapLatency = {latencyGet};
const clap_plugin_audio_ports_t g_clapAudioPorts = {audioPortsCount, audioPortsGet};
const clap_plugin_note_ports_t g_clapNotePorts = {notePortsCount, notePortsGet};
const clap_plugin_voice_info_t g_clapVoiceInfo = {voiceInfoGet};

void my_plug_t::onVoiceCount(int32_t count)
{
    const int32_t clamped = count < 1 ? 1 : (count > static_cast<int32_t>(kVoiceCapacity) ? kVoiceCapacity : count);
    voiceCount.store(static_cast<uint32_t>(clamped));
    if (!hostVoiceInfo)
        return;
    if (onMainThreadNow()) {
        hostVoiceInfo->changed(host);
        return;
    }
    voiceChangedPending.store(true);
    if (host && host->request_callback)
        host->request_callback(host);
}
