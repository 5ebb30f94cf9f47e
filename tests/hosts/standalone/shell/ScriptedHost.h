// A scripted engine host for the shell's tests: answers the KE_ENGINE_ requests
// from lists the test sets, and records every request.
#pragma once

#include <EngineManager.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tessiv::test {

// One recorded call, integers only: the two pointers and the float passed to the hook are not
// kept, so a test can check what was asked for but not the buffers.
struct Request {
    int32_t opcode, value, index, extra;
};

// Constructing a host installs it as the engine's request hook, and the requests the shell then
// makes read and change these fields. A test sets fields before the call under test and reads
// them, or `requests`, afterwards. Keep one host alive at a time, since the hook finds its host
// through the single pointer in current().
struct ScriptedHost {
    std::vector<AudioDeviceListEntry> audio;
    std::vector<MIDIDeviceListEntry> midi;
    std::vector<int32_t> rates{44100, 48000, 96000};
    std::vector<int32_t> sizes{128, 256, 512, 1024, 2048, 4096};
    // currentAudio stays -1 until a KE_ENGINE_AUDIODEVICE_SET request arrives or a test assigns
    // it.
    int32_t currentAudio = -1, rate = 48000, size = 512, pair = 0;
    uint8_t playing = 1;
    uint64_t callbacks = 0; // the audio device's callback count
    UsedMIDIDeviceList used;
    EngineArgumentList arguments;
    // The zero byte is part of the data: code that took the chunk for a C string would see 2 of
    // its 6 bytes.
    std::vector<uint8_t> chunk{'c', 'h', 0, 'u', 'n', 'k'};
    // The chunk without the values the instrument sets for itself (index 1); the
    // whole chunk when unset, as for an instrument that sets none.
    std::optional<std::vector<uint8_t>> work;
    // The last chunk that was not refused; a refused load leaves it as it was.
    std::vector<uint8_t> loaded;
    // Which chunks load (they then become the instrument's state); the rest are
    // refused, with `refusal` as the reason when the caller asks for one.
    std::function<bool(const std::vector<uint8_t>&)> accepts;
    std::string refusal;
    int32_t edits = -1; // the instrument's edit count; -1: it keeps none
    std::vector<Request> requests;
    std::function<int32_t(int32_t)> answer; // forced answer by opcode, -1 for none
    int32_t startFailure = 0;               // a failed audio start's cause, 0: it starts

    // The hook is a static function with no context argument, so this pointer is its only way to
    // the host.
    static ScriptedHost*& current()
    {
        static ScriptedHost* host = nullptr;
        return host;
    }
    ScriptedHost()
    {
        // Set before the hook is installed, and cleared after it is removed in the destructor,
        // because hook() dereferences the pointer without a check.
        current() = this;
        setEngineRequestHook(&hook);
    }
    ~ScriptedHost()
    {
        setEngineRequestHook(nullptr);
        current() = nullptr;
    }
    void addAudio(int32_t id, int32_t api, const char* name)
    {
        AudioDeviceListEntry e{};
        e.id = id;
        e.hostApi = api;
        // The entry starts zeroed and at most size - 1 characters are copied, so a name that is
        // too long is cut but still terminated.
        std::strncpy(e.name, name, sizeof e.name - 1);
        audio.push_back(e);
    }
    void addMidi(int32_t id, const char* name)
    {
        MIDIDeviceListEntry e{};
        e.id = id;
        std::strncpy(e.name, name, sizeof e.name - 1);
        midi.push_back(e);
    }
    std::vector<Request> sent(int32_t opcode) const
    {
        std::vector<Request> out;
        for (const Request& r : requests)
            if (r.opcode == opcode)
                out.push_back(r);
        return out;
    }
    bool wasSent(int32_t opcode) const { return !sent(opcode).empty(); }

    // Answers both steps of a list query: a null `ptr` asks for the count, otherwise up to
    // `capacity` items are copied and `out` gets the number copied. With the six default sizes and
    // a capacity of 4, the first four are copied and `out` is 4.
    template <typename T>
    static int32_t list(const std::vector<T>& items, void* ptr, void* out, int32_t capacity)
    {
        if (ptr == nullptr) {
            *static_cast<uint32_t*>(out) = uint32_t(items.size());
            return 0;
        }
        const size_t n = std::min(size_t(capacity), items.size());
        std::copy_n(items.begin(), n, static_cast<T*>(ptr));
        *static_cast<uint32_t*>(out) = uint32_t(n);
        return 0;
    }

    static int32_t hook(int32_t opcode, void* ptr, void* out, int32_t value, int32_t index, int32_t extra, float)
    {
        ScriptedHost& h = *current();
        // Recorded before any answer is chosen, so forced and refused requests show up in sent()
        // too.
        h.requests.push_back({opcode, value, index, extra});
        if (h.answer)
            if (const int32_t forced = h.answer(opcode); forced >= 0)
                return forced;
        switch (opcode) {
        case KE_ENGINE_AUDIODEVICE_LIST: return list(h.audio, ptr, out, value);
        case KE_ENGINE_MIDIDEVICE_LIST: return list(h.midi, ptr, out, value);
        case KE_ENGINE_AUDIODEVICE_SAMPLERATE_LIST: return list(h.rates, ptr, out, value);
        case KE_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST: return list(h.sizes, ptr, out, value);
        case KE_ENGINE_AUDIODEVICE_SET: h.currentAudio = value; return 0;
        case KE_ENGINE_AUDIODEVICE_GET: *static_cast<int32_t*>(ptr) = h.currentAudio; return 0;
        case KE_ENGINE_AUDIODEVICE_SETTINGS: h.rate = value; h.size = index; return 0;
        case KE_ENGINE_AUDIODEVICE_SETTINGS_GET:
            *static_cast<int32_t*>(ptr) = h.rate;
            *static_cast<int32_t*>(out) = h.size;
            return 0;
        case KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET: h.pair = value; return 0;
        case KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET: *static_cast<int32_t*>(ptr) = h.pair; return 0;
        case KE_ENGINE_AUDIO_ISPLAYING:
            *static_cast<uint8_t*>(ptr) = h.playing;
            if (out != nullptr)
                *static_cast<uint64_t*>(out) = h.callbacks;
            return 0;
        case KE_ENGINE_AUDIO_START:
            // A failed start reports its cause only if the caller passed `out`, and leaves
            // `playing` unchanged.
            if (h.startFailure != 0) {
                if (out != nullptr)
                    *static_cast<int32_t*>(out) = h.startFailure;
                return 7;
            }
            h.playing = 1;
            return 0;
        case KE_ENGINE_AUDIO_STOP: h.playing = 0; return 0;
        case KE_ENGINE_MIDIDEVICE_ENABLE:
            // Index -1 removes every entry with this id. Any other index appends without looking
            // for duplicates, so enabling id 2 three times leaves three entries.
            if (index == -1)
                std::erase_if(h.used, [&](const UsedMIDIDevice& u) { return u.id == value; });
            else
                h.used.push_back({value, extra});
            return 0;
        case KE_ENGINE_MIDIDEVICE_GETUSED:
            for (const UsedMIDIDevice& u : h.used)
                static_cast<UsedMIDIDeviceList*>(ptr)->push_back(u);
            return 0;
        case KE_ENGINE_INSTRUMENT_ADD: return 3;
        case KE_ENGINE_INSTRUMENT_GUI_SHOW: return 1;
        case KE_ENGINE_INSTRUMENT_CHUNK_SAVE: {
            // The caller gets a pointer into the host's own vector, not a copy, so the vector must
            // not change while the caller reads it.
            std::vector<uint8_t>& given = index == 1 && h.work ? *h.work : h.chunk;
            *static_cast<void**>(ptr) = given.data();
            *static_cast<uint32_t*>(out) = uint32_t(given.size());
            return 0;
        }
        case KE_ENGINE_INSTRUMENT_CHUNK_SAVE_END: return 1;
        case KE_ENGINE_INSTRUMENT_CHUNK_LOAD: {
            const std::vector<uint8_t> data(static_cast<uint8_t*>(ptr), static_cast<uint8_t*>(ptr) + extra);
            if (h.accepts && !h.accepts(data)) {
                if (out != nullptr)
                    *static_cast<std::string*>(out) = h.refusal;
                return 1;
            }
            h.loaded = data;
            // Only a host with `accepts` set takes the loaded bytes as its new state; without it,
            // later saves still return the original chunk.
            if (h.accepts)
                h.chunk = data;
            return 0;
        }
        case KE_ENGINE_INSTRUMENT_CHANGES:
            if (h.edits < 0)
                return 1;
            *static_cast<int32_t*>(ptr) = h.edits;
            return 0;
        case KE_ENGINE_APP_ARGUMENTS_GET: *static_cast<EngineArgumentList*>(ptr) = h.arguments; return 0;
        // Opcodes not listed, such as KE_ENGINE_SHUTDOWN, are recorded and answered with 0.
        default: return 0;
        }
    }
};

} // namespace tessiv::test
