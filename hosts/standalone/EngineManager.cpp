/*
 * Answers the shell's numbered requests by passing them through one dispatch switch to the engine
 * instance and to the graph, device and factory singletons. A request goes to the hook while one
 * is set, otherwise to the manager, which keeps the engine instance, the argument list and the
 * log. Initialisation makes the instance and registers it with the devices before the graph
 * receives it; shutdown takes this apart in a fixed order, and the manager is destroyed after
 * that. Changes of audio device, rate, block size or offline mode are refused while audio plays,
 * so playback has to stop first.
 */
#include "EngineManager.h"

#include "AudioDevice.h"
#include "DeviceFactory.h"
#include "DeviceManager.h"
#include "GraphManager.h"
#include "MIDIDeviceModule.h"
#include "MIDIPorts.h"
#include "Module.h"
#include "SMPLModule.h"
#include "audiofile/Streamer.h"

#include <ProductDescriptor.h>

#include <TVK/Paths.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// Null means that the manager answers; being atomic, the pointer is read whole even while it is
// being replaced.
std::atomic<EngineRequestHook> g_hook{nullptr};

// Host-API codes of the audio device list, by HostApiKind.
int32_t listHostApiCode(int32_t kind)
{
    // Kinds without a case share 0 with MME, so a 0 does not prove the device is MME. The 2 for
    // ASIO is also what the device list tests to fill isAsio, so the two must change together.
    switch (kind) {
    case tessiv::kHostApiMME: return 0;
    case tessiv::kHostApiDirectSound: return 1;
    case tessiv::kHostApiASIO: return 2;
    case tessiv::kHostApiCoreAudio: return 10;
    case tessiv::kHostApiWASAPI: return 3;
    case tessiv::kHostApiALSA: return 20;
    case tessiv::kHostApiPulseAudio: return 21;
    case tessiv::kHostApiJACK: return 22;
    default: return 0;
    }
}

// The list protocol: count query, or fill up to the capacity and report how many.
template <typename Entry, typename Item, typename Fill>
int32_t answerList(const std::vector<Item>& items, void* ptr, void* out, int32_t capacity, Fill fill)
{
    // With 5 items, a null ptr reports 5; an array with a capacity of 3 then gets the first 3 and
    // the count says 3. Capacity is in entries, not bytes.
    auto* count = static_cast<uint32_t*>(out);
    if (ptr == nullptr) {
        if (count == nullptr)
            return 1;
        *count = uint32_t(items.size());
        return 0;
    }
    auto* entries = static_cast<Entry*>(ptr);
    // The sign is tested before the cast, because -1 as a size_t is a huge number and would let
    // the loop write past the caller's array.
    const size_t n = capacity > 0 ? std::min(size_t(capacity), items.size()) : 0;
    for (size_t i = 0; i < n; ++i)
        fill(entries[i], items[i]);
    // The entries are already written when a missing count turns the answer into 1.
    if (count == nullptr)
        return 1;
    *count = uint32_t(n);
    return 0;
}

tessiv::AudioDevice* currentAudioDevice()
{
    // A missing graph and a graph without a device both come out as null, so callers need one
    // check for the two.
    tessiv::GraphManager* graph = tessiv::GraphManager::existing();
    return graph != nullptr ? graph->getAudioDevice() : nullptr;
}

void copyName(char* to, size_t room, const std::string& name)
{
    // Cuts by bytes and terminates in every case: with a room of 128, a 200-byte name keeps its
    // first 127 bytes. The room must be at least 1, since room - 1 wraps round at 0.
    const size_t n = std::min(name.size(), room - 1);
    std::memcpy(to, name.data(), n);
    to[n] = '\0';
}

} // namespace

int32_t sendEngineOpcode(int32_t opcode, void* ptr, void* out, int32_t value, int32_t index, int32_t extra,
                         float opt)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if the hook is
    // replaced in between. While a hook is set the manager is neither asked for nor destroyed, not
    // even by a shutdown request.
    if (EngineRequestHook hook = g_hook.load())
        return hook(opcode, ptr, out, value, index, extra, opt);
    tessiv::EngineManager* manager = tessiv::EngineManager::instance();
    if (manager == nullptr)
        return 3; // a request from inside the manager's own construction
    const int32_t result = manager->dispatch(opcode, ptr, out, value, index, extra, opt);
    // Destroyed after dispatch has returned, because dispatch runs as a member of this object; the
    // result is already held in a local.
    if (opcode == KE_ENGINE_SHUTDOWN)
        tessiv::EngineManager::destroy();
    return result;
}

void setEngineRequestHook(EngineRequestHook hook) { g_hook.store(hook); }

namespace tessiv {

EngineManager::EngineManager()
{
    // One full vendor name is replaced by the short one in the folder's path; every other full
    // name is used as it stands. Changing this choice moves the folder and the log with it.
    const std::string maker = std::strcmp(kVendorFullName, "Tessiv Klangwerk, Inc") == 0 ? kVendorShortName
                                                                                          : kVendorFullName;
    appSupportFolder = getUserDataFolder(maker, kProductName);
    if (appSupportFolder.empty()) {
        // Never a log under a fixed name in whatever folder the process runs in.
        std::fprintf(stderr, "can't get app support path, logging to standard error only\n");
        logToStderr = true;
        tvklog::setStream(&std::cerr);
        return;
    }
    logger = std::make_unique<ConsoleLogger>();
    logger->open(appSupportFolder + "/" + kProductName + " Standalone.log");
}

EngineManager::~EngineManager()
{
    // Takes back the stream the constructor set in its fallback branch. In that branch no logger
    // was made, and the reset below does nothing.
    if (logToStderr)
        tvklog::setStream(nullptr);
    logger.reset();
}

bool EngineManager::playing()
{
    // No engine or no device manager counts as not playing, so a caller that goes on to use the
    // engine has to test engineInstance itself.
    DeviceManager* manager = DeviceManager::existing();
    return engineInstance != nullptr && manager != nullptr && manager->isPlaying(engineInstance, true);
}

int32_t EngineManager::dispatch(int32_t opcode, void* ptr, void* out, int32_t value, int32_t index, int32_t extra,
                                float opt)
{
    // The meaning of ptr, out, value, index and extra changes with the opcode, and the casts below
    // cannot check what the caller passed: a wrong pointer type goes unnoticed.
    switch (opcode) {
    case KE_ENGINE_VERSION:
        logInfo("KE_ENGINE_VERSION");
        if (ptr == nullptr)
            return 1;
        // Six characters and the terminator make 7, so the caller's buffer needs at least 7 bytes.
        std::memcpy(ptr, "v2.116", 7);
        return 0;
    case KE_ENGINE_INITIALIZE: return initialize();
    case KE_ENGINE_SHUTDOWN: return shutdown();
    case KE_ENGINE_IDLE:
        if (engineInstance != nullptr) {
            engineInstance->guiIdle();
            engineInstance->nonGUIIdle();
        }
        return 3;
    case KE_ENGINE_OFFLINE_SET:
        logInfo("KE_ENGINE_OFFLINE_SET");
        return offlineSet(value);
    case KE_ENGINE_AUDIODEVICE_LIST: {
        logInfo("KE_ENGINE_AUDIODEVICE_LIST");
        // Without a factory the list stays empty, and the caller gets a count of 0 rather than a
        // refusal.
        std::vector<int32_t> ids;
        if (Factory* factory = Factory::existing())
            factory->getAudioDeviceFactory()->listDevices(ids);
        return answerList<AudioDeviceListEntry>(ids, ptr, out, value, [](AudioDeviceListEntry& e, int32_t id) {
            // An id without a record still takes up an entry and is counted. Its other fields keep
            // what the caller had in them, so an array cleared beforehand shows such an entry by
            // its empty name.
            const AudioDeviceRecord* record = DeviceManager::instance()->getAudioDeviceRecord(id);
            e.id = id;
            if (record == nullptr)
                return;
            e.hostApi = listHostApiCode(record->hostApiType);
            copyName(e.name, sizeof e.name, record->name);
            e.isAsio = e.hostApi == 2 ? 1 : 0;
            e.defaultSampleRate = int32_t(record->defaultSampleRate);
            e.maxOutputs = record->maxOutputs;
        });
    }
    case KE_ENGINE_AUDIODEVICE_SET:
        logInfo("KE_ENGINE_AUDIODEVICE_SET");
        return setAudioDevice(value);
    case KE_ENGINE_AUDIODEVICE_GET: {
        logInfo("KE_ENGINE_AUDIODEVICE_GET");
        if (ptr == nullptr)
            return 1;
        // The -1 for no device is also the id with which KE_ENGINE_AUDIODEVICE_SET clears the
        // device.
        AudioDevice* device = currentAudioDevice();
        *static_cast<int32_t*>(ptr) = device != nullptr ? device->getId() : -1;
        return 0;
    }
    case KE_ENGINE_AUDIODEVICE_SHOWPANEL: logInfo("KE_ENGINE_AUDIODEVICE_SHOWPANEL"); return 3;
    case KE_ENGINE_AUDIODEVICE_SAMPLERATE_LIST:
    case KE_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST: {
        const bool rates = opcode == KE_ENGINE_AUDIODEVICE_SAMPLERATE_LIST;
        const char* name = rates ? "KE_ENGINE_AUDIODEVICE_SAMPLERATE_LIST" : "KE_ENGINE_AUDIODEVICE_BUFFERSIZE_LIST";
        logInfo(name);
        AudioDevice* device = currentAudioDevice();
        if (device == nullptr)
            return 1;
        std::vector<int32_t> list;
        // The device is asked afresh for the count query and again for the fill, so the count
        // reported by the fill is the one to use.
        const bool listed = rates ? device->listAvailableSampleRates(list) : device->listAvailableBufferSizes(list);
        if (!listed) {
            // The suffix tells which half of the exchange failed: 1 is the count query, 2 the
            // fill.
            logError(name, ptr == nullptr ? " failed1" : " failed2");
            return 1;
        }
        return answerList<int32_t>(list, ptr, out, value, [](int32_t& e, int32_t v) { e = v; });
    }
    case KE_ENGINE_AUDIODEVICE_SETTINGS:
        logInfo("KE_ENGINE_AUDIODEVICE_SETTINGS");
        return audioSettings(value, index);
    case KE_ENGINE_AUDIODEVICE_SETTINGS_GET: {
        logInfo("KE_ENGINE_AUDIODEVICE_SETTINGS_GET");
        // Reports the engine's own settings, not the device's. A settings request can put another
        // rate in place of the one asked for and still answer 0, so a caller reads the outcome
        // here.
        const DSPInfo* info = engineInstance != nullptr ? engineInstance->getDSPInfo() : nullptr;
        if (ptr == nullptr || out == nullptr || info == nullptr)
            return 1;
        *static_cast<int32_t*>(ptr) = int32_t(info->sampleRateHz);
        *static_cast<int32_t*>(out) = int32_t(info->blockSize);
        return 0;
    }
    case KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET: {
        logInfo("KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_SET");
        AudioDevice* device = currentAudioDevice();
        // A missing device or running playback gives 3, while a pair the device itself turns down
        // gives 1.
        if (device == nullptr || playing())
            return 3;
        return device->setOutputStereoPair(value) ? 0 : 1;
    }
    case KE_ENGINE_AUDIODEVICE_LATENCY_GET: {
        logInfo("KE_ENGINE_AUDIODEVICE_LATENCY_GET");
        AudioDevice* device = currentAudioDevice();
        double ms = 0.0;
        // The tests run from left to right, so the device is asked for its latency after it is
        // known to exist and to be playing; ptr stays untouched when any of them fails.
        if (ptr == nullptr || device == nullptr || !playing() || !device->getLatencyMs(ms))
            return 1;
        *static_cast<float*>(ptr) = float(ms);
        return 0;
    }
    case KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET: {
        logInfo("KE_ENGINE_AUDIODEVICE_OUTPUTSTEREOPAIR_GET");
        AudioDevice* device = currentAudioDevice();
        if (ptr == nullptr || device == nullptr)
            return 1;
        *static_cast<int32_t*>(ptr) = device->getOutputStereoPair();
        return 0;
    }
    case KE_ENGINE_AUDIO_START: logInfo("KE_ENGINE_AUDIO_START"); return audioStart(static_cast<int32_t*>(out));
    case KE_ENGINE_AUDIO_STOP: logInfo("KE_ENGINE_AUDIO_STOP"); return audioStop();
    case KE_ENGINE_AUDIO_ISPLAYING:
        // out, when given, is a uint64_t for the audio device's callback count: the
        // shell's watch for a device that stopped, asked every few seconds, unlogged.
        if (out == nullptr)
            logInfo("KE_ENGINE_AUDIO_ISPLAYING");
        // The flag's place is required even when the caller wants just the callback count.
        if (ptr == nullptr)
            return 1;
        *static_cast<uint8_t*>(ptr) = playing() ? 1 : 0;
        if (out != nullptr) {
            AudioDevice* device = currentAudioDevice();
            *static_cast<uint64_t*>(out) = device != nullptr ? device->callbackCount() : 0;
        }
        return 0;
    case KE_ENGINE_MIDI_PLAY:
        logInfo("KE_ENGINE_MIDI_PLAY");
        GraphManager::instance()->playMIDIFile();
        return 0;
    case KE_ENGINE_MIDI_STOP:
        logInfo("KE_ENGINE_MIDI_STOP");
        GraphManager::instance()->stopMIDIFile();
        return 0;
    case KE_ENGINE_MIDI_SEEK:
        logInfo("KE_ENGINE_MIDI_SEEK");
        GraphManager::instance()->seekMIDIFile(opt);
        return 0;
    case KE_ENGINE_MIDI_POSITION_GET:
        if (ptr == nullptr)
            return 1;
        *static_cast<double*>(ptr) = GraphManager::instance()->getMIDIFilePosition();
        return 0;
    case KE_ENGINE_MIDI_LOAD:
        logInfo("KE_ENGINE_MIDI_LOAD");
        // A null path answers 3, so 1 is left to mean that the file did not load.
        if (ptr == nullptr)
            return 3;
        return GraphManager::instance()->loadMIDIFile(static_cast<const char*>(ptr)) ? 0 : 1;
    case KE_ENGINE_INSTRUMENT_ADD: logInfo("KE_ENGINE_INSTRUMENT_ADD"); return addInstrument();
    case KE_ENGINE_INSTRUMENT_REMOVE:
        logInfo("KE_ENGINE_INSTRUMENT_REMOVE");
        return GraphManager::instance()->removeInstrument(value) ? 0 : 1;
    case KE_ENGINE_INSTRUMENT_GUI_SHOW:
        logInfo("KE_ENGINE_INSTRUMENT_GUI_SHOW");
        return GraphManager::instance()->showInstrumentUI(value, ptr) ? 0 : 1;
    case KE_ENGINE_INSTRUMENT_GUI_CLOSE:
        logInfo("KE_ENGINE_INSTRUMENT_GUI_CLOSE");
        return GraphManager::instance()->closeInstrumentUI(value) ? 0 : 1;
    case KE_ENGINE_INSTRUMENT_CHUNK_SAVE:
        logInfo("KE_ENGINE_INSTRUMENT_CHUNK_SAVE");
        if (ptr == nullptr || out == nullptr)
            return 1;
        // An index other than 1 gives the full chunk, the form to store.
        return GraphManager::instance()->saveInstrumentChunk(value, static_cast<void**>(ptr),
                                                              static_cast<uint32_t*>(out), index == 1)
                   ? 0
                   : 1;
    case KE_ENGINE_INSTRUMENT_CHUNK_SAVE_END:
        logInfo("KE_ENGINE_INSTRUMENT_CHUNK_SAVE_END");
        return GraphManager::instance()->saveInstrumentChunkEnd(value) ? 0 : 1;
    case KE_ENGINE_INSTRUMENT_CHUNK_LOAD:
        logInfo("KE_ENGINE_INSTRUMENT_CHUNK_LOAD");
        // Refused before the graph is asked, so out receives no reason in this case.
        if (ptr == nullptr || extra == 0)
            return 1;
        // out, when given, is a std::string that receives why the chunk was refused.
        return GraphManager::instance()->loadInstrumentChunk(value, ptr, uint32_t(extra),
                                                             static_cast<std::string*>(out))
                   ? 0
                   : 1;
    case KE_ENGINE_INSTRUMENT_CHANGES:
        if (ptr == nullptr)
            return 1;
        return GraphManager::instance()->instrumentChangeCount(value, *static_cast<int32_t*>(ptr)) ? 0 : 1;
    case KE_ENGINE_MIDIDEVICE_LIST: {
        logInfo("KE_ENGINE_MIDIDEVICE_LIST");
        std::vector<int32_t> ids;
        MIDIDeviceFactory::instance()->listDevices(ids, index);
        return answerList<MIDIDeviceListEntry>(ids, ptr, out, value, [](MIDIDeviceListEntry& e, int32_t id) {
            e.id = id;
            // When no record is found the entry keeps its id, and the name stays as the caller
            // passed it in.
            if (const MIDIDeviceRecord* record = DeviceManager::instance()->findMidiDevice(id))
                copyName(e.name, sizeof e.name, record->name);
        });
    }
    case KE_ENGINE_MIDIDEVICE_GET: {
        logInfo("KE_ENGINE_MIDIDEVICE_GET");
        if (ptr == nullptr)
            return 1;
        GraphManager* graph = GraphManager::existing();
        // A missing graph and a device the graph does not hold both answer -1 with result 0: the
        // question itself succeeded.
        MIDIDeviceModule* module = graph != nullptr ? graph->findMIDIDevice(value) : nullptr;
        *static_cast<int32_t*>(ptr) = module != nullptr ? module->getId() : -1;
        return 0;
    }
    case KE_ENGINE_MIDIDEVICE_ENABLE:
        logInfo("KE_ENGINE_MIDIDEVICE_ENABLE");
        return enableMIDIDevice(value, index, extra);
    case KE_ENGINE_MIDIDEVICE_GETUSED: {
        logInfo("KE_ENGINE_MIDIDEVICE_GETUSED");
        if (ptr == nullptr)
            return 1;
        std::vector<std::pair<int32_t, int32_t>> pairs;
        if (GraphManager* graph = GraphManager::existing())
            graph->listMIDIDevices(pairs, value);
        // Appends without clearing, so a list used a second time must be emptied by the caller
        // first.
        for (const auto& [id, remember] : pairs)
            static_cast<UsedMIDIDeviceList*>(ptr)->push_back({id, remember});
        return 0;
    }
    case KE_ENGINE_RECORDING_FILE_SET:
        logInfo("KE_ENGINE_RECORDING_FILE_SET");
        // Other combinations of value and index are refused before the graph sees them. The call
        // below takes extra between value and index, not in the order of the request.
        if (ptr == nullptr || value != 0 || index != 32)
            return 1;
        return GraphManager::instance()->setRecordingFile(static_cast<const char*>(ptr), value, extra, index) ? 0
                                                                                                               : 1;
    case KE_ENGINE_RECORDING_START:
        logInfo("KE_ENGINE_RECORDING_START");
        return GraphManager::instance()->startRecording() ? 0 : 1;
    case KE_ENGINE_RECORDING_STOP:
        logInfo("KE_ENGINE_RECORDING_STOP");
        return GraphManager::instance()->stopRecording() ? 0 : 1;
    case KE_ENGINE_RECORDING_ISRECORDING:
        // Writes a 32-bit flag, whereas KE_ENGINE_AUDIO_ISPLAYING writes a single byte; the
        // caller's variable has to match.
        if (ptr == nullptr)
            return 1;
        *static_cast<int32_t*>(ptr) = GraphManager::instance()->isRecording() ? 1 : 0;
        return 0;
    case KE_ENGINE_APP_ARGUMENTS_SET:
        logInfo("KE_ENGINE_APP_ARGUMENTS_SET");
        if (ptr == nullptr)
            return 1;
        // Copies the whole list over the earlier one, so the caller may drop its own afterwards.
        // The copy lasts as long as the manager.
        arguments = *static_cast<const EngineArgumentList*>(ptr);
        return 0;
    case KE_ENGINE_APP_ARGUMENTS_GET:
        logInfo("KE_ENGINE_APP_ARGUMENTS_GET");
        if (ptr == nullptr)
            return 1;
        *static_cast<EngineArgumentList*>(ptr) = arguments;
        return 0;
    default: return 3;
    }
}

int32_t EngineManager::initialize()
{
    logInfo("KE_ENGINE_INITIALIZE");
    // A repeated request keeps the existing instance, but still runs the steps after this block
    // again.
    if (engineInstance == nullptr) {
        engineInstance = new Instance();
        engineInstance->init();
    }
    DeviceManager* devices = DeviceManager::instance();
    devices->initialiseDevices();
    // Needs the instance made and initialised above; the graph then takes both the instance and
    // its DSP info.
    devices->registerInstance(engineInstance);
    // The result is dropped because the call is there to bring the factory into being: the audio
    // device list looks it up with existing() and stays empty without it.
    Factory::instance();
    GraphManager::instance()->init(engineInstance, engineInstance->getDSPInfo());
    recording::Streamer::instance();
    logInfo("KE_ENGINE_INITIALIZE OK");
    return 0;
}

int32_t EngineManager::shutdown()
{
    logInfo("KE_ENGINE_SHUTDOWN");
    // The result is ignored, since 7 is the ordinary answer when nothing is playing.
    dispatch(KE_ENGINE_AUDIO_STOP, nullptr, nullptr, 0, 0, 0, 0.0f);
    // Looked up with existing(), as is the graph below, so that a shutdown without an earlier
    // initialisation does not build what it is about to take down. That is why both are tested for
    // null.
    DeviceManager* devices = DeviceManager::existing();
    // The render thread must be gone before the graph it renders.
    if (devices != nullptr && engineInstance != nullptr)
        devices->setOffline(engineInstance, false);
    // MIDI modules close their streams while the service still runs; the service
    // stops before the engine goes, whose library ends PortMidi for the process.
    GraphManager* graph = GraphManager::existing();
    if (graph != nullptr)
        graph->removeAllMIDIDevices();
    releaseMIDIPorts();
    GraphManager::destroy();
    if (devices != nullptr) {
        // Undoes registerInstance, and has to run while both the device manager and the instance
        // exist.
        if (engineInstance != nullptr)
            devices->unregisterInstance(engineInstance);
        DeviceManager::destroy();
    }
    Factory::destroy();
    MIDIDeviceFactory::destroy();
    recording::Streamer::shutdown();
    // Comes after the graph and the device manager are gone, since both were handed this pointer.
    // Clearing it makes later requests see that there is no engine, and lets a new initialisation
    // make another.
    delete engineInstance;
    engineInstance = nullptr;
    return 0;
}

int32_t EngineManager::offlineSet(int32_t value)
{
    if (engineInstance == nullptr || playing())
        return 1;
    // Any value other than 1 switches offline mode off.
    const bool on = value == 1;
    engineInstance->setOffline(on);
    // Fetched after the switch, so the graph gets the info as it stands in the new mode.
    GraphManager::instance()->setDSPInfo(engineInstance->getDSPInfo());
    DeviceManager::instance()->setOffline(engineInstance, on);
    return 0;
}

int32_t EngineManager::setAudioDevice(int32_t id)
{
    if (engineInstance == nullptr || playing())
        return 1;
    GraphManager* graph = GraphManager::instance();
    // The old device is let go before the new one is made, so each failure below leaves the graph
    // without a device; the caller has to choose again before live playback can start.
    graph->setAudioDevice(nullptr);
    if (id == -1)
        return 0;
    Module* module = nullptr;
    try {
        // Failure can show as an exception, or as a module that is null or not an AudioDevice.
        // Both answer 1, and the delete below is harmless on null.
        module = Factory::instance()->getAudioDeviceFactory()->createDeviceAt(engineInstance, id);
    } catch (const InstantiationException& e) {
        logError("KE_ENGINE_AUDIODEVICE_SET: ", e.what());
        return 1;
    }
    auto* device = dynamic_cast<AudioDevice*>(module);
    if (device == nullptr) {
        delete module;
        return 1;
    }
    // The device is initialised and acquired before the graph gets it, so the graph does not see
    // one that is half set up.
    device->init(engineInstance, engineInstance->getDSPInfo());
    device->acquire();
    graph->setAudioDevice(device);
    return 0;
}

int32_t EngineManager::audioSettings(int32_t rate, int32_t size)
{
    if (engineInstance == nullptr || playing())
        return 1;
    // Checked before the engine or a device is touched, so a refused size leaves the settings in
    // force as they were.
    if (size < 1 || size > int32_t(DSPInfo::kMaxBlockSize)) {
        logError("KE_ENGINE_AUDIODEVICE_SETTINGS, buffer size out of range: ", size);
        return 1;
    }
    GraphManager* graph = GraphManager::instance();
    // Without a device there is no list to check against, and the rate goes to the engine as
    // asked.
    if (AudioDevice* device = graph->getAudioDevice()) {
        std::vector<int32_t> rates;
        if (!device->listAvailableSampleRates(rates) || rates.empty()) {
            logError("KE_ENGINE_AUDIODEVICE_SETTINGS, SEVERE DEVICE ERROR");
            return 1;
        }
        // An unsupported rate is replaced, not refused: asked for 96000 with a device that lists
        // 44100 and 48000, this sets 44100 and the request still answers 0.
        if (std::find(rates.begin(), rates.end(), rate) == rates.end()) {
            logError("KE_ENGINE_AUDIODEVICE_SETTINGS, current device does NOT support ", rate, "Hz, reverting to ",
                     rates.front());
            rate = rates.front();
        }
    }
    // The engine is reset first, because the graph's DSP info is read from it on the next line.
    engineInstance->resetStaticDSP(rate, size);
    graph->setDSPInfo(engineInstance->getDSPInfo());
    return 0;
}

bool EngineManager::canRender()
{
    // Uses engineInstance without a test, so a caller must have ruled out null, as audioStart and
    // audioStop do.
    const DSPInfo* info = engineInstance->getDSPInfo();
    return currentAudioDevice() != nullptr || (info != nullptr && info->offline);
}

int32_t EngineManager::audioStart(int32_t* cause)
{
    // The caller's message names the cause: no device to play on, one another program
    // holds, one that refuses the rate.
    const auto answer = [cause](AudioStartFailure failure) {
        // Written on success too, as None, so a cause left from an earlier attempt does not linger
        // in the caller's variable.
        if (cause != nullptr)
            *cause = int32_t(failure);
        return failure == AudioStartFailure::None ? 0 : 7;
    };
    if (engineInstance == nullptr)
        return answer(AudioStartFailure::Other);
    GraphManager* graph = GraphManager::instance();
    // A start while already playing fails as Other and returns before the modules are started a
    // second time.
    if (playing())
        return answer(AudioStartFailure::Other);
    if (!canRender())
        return answer(AudioStartFailure::NoDevice);
    // The modules are started before playback is requested, so the first blocks find them running.
    // audioStop goes the other way round: playback first, then the modules.
    graph->startModules();
    DeviceManager* devices = DeviceManager::instance();
    // lastStartFailure is read after the request has failed, so the cause belongs to this attempt.
    return answer(devices->playStopRequest(engineInstance, true) ? AudioStartFailure::None
                                                                 : devices->lastStartFailure());
}

int32_t EngineManager::audioStop()
{
    if (engineInstance == nullptr)
        return 7;
    GraphManager* graph = GraphManager::instance();
    // Stopping when nothing plays answers 7, the same code as a stop that failed.
    if (!canRender() || !playing())
        return 7;
    // The outcome is kept rather than returned at once, so the modules are stopped even when the
    // request fails.
    const bool stopped = DeviceManager::instance()->playStopRequest(engineInstance, false);
    graph->stopModules();
    return stopped ? 0 : 7;
}

int32_t EngineManager::addInstrument()
{
    if (engineInstance == nullptr)
        return 1;
    // The module is this method's to delete until the graph accepts it, hence the delete on both
    // failure paths. It is started before it is handed over.
    auto* module = new SMPLModule();
    if (!module->init(engineInstance, engineInstance->getDSPInfo())) {
        delete module;
        return 1;
    }
    module->start();
    if (!GraphManager::instance()->addInstrument(0, module)) {
        delete module;
        return 1;
    }
    return 3;
}

int32_t EngineManager::enableMIDIDevice(int32_t id, int32_t index, int32_t remember)
{
    // An index of -1 means removal. It needs no engine, and answers 0 whether or not the device
    // was in use.
    if (index == -1) {
        if (GraphManager* graph = GraphManager::existing())
            graph->removeMIDIDevice(id);
        return 0;
    }
    if (engineInstance == nullptr)
        return 1;
    Module* created = MIDIDeviceFactory::instance()->createDeviceAt(engineInstance, id);
    auto* module = dynamic_cast<MIDIDeviceModule*>(created);
    if (module == nullptr) {
        // Deletes created, not module: after a failed cast module is null, and an object of
        // another type would be lost.
        delete created;
        return 1;
    }
    if (!module->init(engineInstance, engineInstance->getDSPInfo())) {
        logError("MIDIDevice can't be loaded!, choose another");
        delete module;
        // A code of its own, so the caller can tell a device that would not initialise from a
        // missing engine or an id that gave no MIDI module, which answer 1.
        return 9;
    }
    // Acquired after init has succeeded and before the graph holds it; from the next call on, this
    // method no longer deletes the module.
    module->acquire();
    GraphManager::instance()->addMIDIDevice(id, module, remember);
    return 0;
}

} // namespace tessiv
