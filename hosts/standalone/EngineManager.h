// The standalone's internal requests: the shell asks everything of the audio side
// through sendEngineOpcode and the KE_ENGINE_ codes, answered by the EngineManager
// singleton (made by the first request, gone after KE_ENGINE_SHUTDOWN).
//
// Results: 0 done, 1 refused, 3 not handled, 7 audio start or stop failed, 9 a MIDI
// device failed to initialise. Main thread only; not re-entrant except for the
// shutdown running the stop.
#pragma once

#include <TVK/Log.h>
#include <TVK/Singleton.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum EngineRequestCode : int32_t {
    KE_ENGINE_VERSION = 260,
    KE_ENGINE_INITIALIZE = 261,
    KE_ENGINE_SHUTDOWN = 262,
    KE_ENGINE_IDLE = 263,
    KE_ENGINE_OFFLINE_SET = 264,
    KE_ENGINE_AUDIODEVICE_LIST = 280,
    KE_ENGINE_AUDIODEVICE_SET = 281,
    KE_ENGINE_AUDIODEVICE_GET = 282,
    KE_ENGINE_AUDIODEVICE_SHOWPANEL = 283,
    KE_ENGINE_AUDIODEVICE_SAMPLERATE_LIST = 284,
    KE_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST = 285,
    KE_ENGINE_AUDIODEVICE_SETTINGS = 286,
    KE_ENGINE_AUDIODEVICE_SETTINGS_GET = 287,
    KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET = 288,
    KE_ENGINE_AUDIODEVICE_LATENCY_GET = 289,
    KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET = 290,
    KE_ENGINE_AUDIO_START = 300,
    KE_ENGINE_AUDIO_STOP = 301,
    KE_ENGINE_AUDIO_ISPLAYING = 302,
    KE_ENGINE_MIDI_PLAY = 303,
    KE_ENGINE_MIDI_STOP = 304,
    KE_ENGINE_MIDI_SEEK = 305,
    KE_ENGINE_MIDI_POSITION_GET = 306,
    KE_ENGINE_MIDI_LOAD = 307,
    KE_ENGINE_INSTRUMENT_ADD = 330,
    KE_ENGINE_INSTRUMENT_REMOVE = 331,
    KE_ENGINE_INSTRUMENT_GUI_SHOW = 332,
    KE_ENGINE_INSTRUMENT_GUI_CLOSE = 333,
    // ptr: a void* for the chunk, out: a uint32_t for its size; index 1: without the
    // values the instrument sets for itself, to compare the musician's work, never to store.
    KE_ENGINE_INSTRUMENT_CHUNK_SAVE = 335,
    KE_ENGINE_INSTRUMENT_CHUNK_SAVE_END = 336,
    KE_ENGINE_INSTRUMENT_CHUNK_LOAD = 337,
    // ptr: an int32_t for the instrument's count of edits (editor, host, MIDI), which
    // the audio alone never moves.
    KE_ENGINE_INSTRUMENT_CHANGES = 338,
    KE_ENGINE_MIDIDEVICE_LIST = 510,
    KE_ENGINE_MIDIDEVICE_GET = 511,
    KE_ENGINE_MIDIDEVICE_ENABLE = 512,
    KE_ENGINE_MIDIDEVICE_GETUSED = 513,
    KE_ENGINE_RECORDING_FILE_SET = 530,
    KE_ENGINE_RECORDING_START = 531,
    KE_ENGINE_RECORDING_STOP = 532,
    KE_ENGINE_RECORDING_ISRECORDING = 533,
    KE_ENGINE_APP_ARGUMENTS_SET = 560,
    KE_ENGINE_APP_ARGUMENTS_GET = 561,
};

struct AudioDeviceListEntry {
    int32_t id;
    int32_t hostApi;
    char name[128];
    uint8_t isAsio;
    int32_t defaultSampleRate;
    int32_t maxOutputs;
};

struct MIDIDeviceListEntry {
    int32_t id;
    char name[256];
};

struct UsedMIDIDevice {
    int32_t id;
    int32_t remember;
};

// ptr of 513 and of 560/561.
using UsedMIDIDeviceList = std::vector<UsedMIDIDevice>;
using EngineArgumentList = std::vector<std::string>;

int32_t sendEngineOpcode(int32_t opcode, void* ptr, void* out, int32_t value, int32_t index, int32_t extra,
                         float opt);

// Takes every request in place of the manager while set (tests of callers); null
// hands them to the manager again.
using EngineRequestHook = int32_t (*)(int32_t opcode, void* ptr, void* out, int32_t value, int32_t index,
                                      int32_t extra, float opt);
void setEngineRequestHook(EngineRequestHook hook);

namespace tessiv {

class Instance;

class EngineManager : public Singleton<EngineManager> {
public:
    static constexpr const char* kProductName = "quorvella Daskell";

    EngineManager();
    virtual ~EngineManager();

    int32_t dispatch(int32_t opcode, void* ptr, void* out, int32_t value, int32_t index, int32_t extra, float opt);

    // Empty when the per-user folder cannot be made; the log then goes to stderr.
    const std::string& getAppSupportFolder() const { return appSupportFolder; }
    Instance* getInstance() const { return engineInstance; }

private:
    int32_t initialize();
    int32_t shutdown();
    int32_t setAudioDevice(int32_t id);
    int32_t audioSettings(int32_t rate, int32_t size);
    // 0, or 7 with the cause (AudioStartFailure) in *cause when given.
    int32_t audioStart(int32_t* cause = nullptr);
    int32_t audioStop();
    int32_t offlineSet(int32_t value);
    int32_t addInstrument();
    int32_t enableMIDIDevice(int32_t id, int32_t index, int32_t remember);
    bool playing();
    // An audio device, or offline rendering, is there to run blocks.
    bool canRender();

    std::string appSupportFolder;
    EngineArgumentList arguments;
    std::unique_ptr<ConsoleLogger> logger;
    bool logToStderr = false;
    Instance* engineInstance = nullptr;
};

} // namespace tessiv
