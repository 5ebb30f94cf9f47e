/*
 * Builds the audio and MIDI device tables, hands their records out and back, and turns play and
 * stop requests into calls on a device or an offline thread. initialiseDevices fills the tables;
 * acquiring a record marks it unavailable, and a valid, unavailable audio record with a device
 * attached counts as held, which is what play, stop and close act on. playStopRequest takes the
 * instance's lock, then privPlay or privStop picks the offline thread or the held devices from the
 * instance's offline flag. The hot-plug handlers edit the MIDI table and remember lost ports by
 * base name, so that a returning port is switched on again.
 */
#include "DeviceManager.h"

#include "AudioDevice.h"
#include "DeviceFactory.h"
#include "DeviceLibraryMessages.h"
#include "EngineManager.h"
#include "LockGuard.h"
#include "MIDIDeviceModule.h"
#include "Module.h"
#include "OfflineThread.h"
#include "PortAudioTable.h"

#include <TVK/Log.h>

#include <algorithm>
#include <atomic>
#include <sstream>

namespace tessiv {

namespace {

const std::string kDashes(79, '-');

void logDashes() { logInfo(kDashes); }

const MIDIPortSource kPortTable = {&listMIDIPorts, &findMIDIPort};
// Only the pointer is held, so a source put in place must outlive its use here. The release store
// pairs with the acquire load in ports(), so a reader of the new pointer also sees the function
// pointers written before it.
std::atomic<const MIDIPortSource*> g_portSource{&kPortTable};

const MIDIPortSource& ports() { return *g_portSource.load(std::memory_order_acquire); }

// Turns a null text into an empty one, so the log lines can take the result as it is.
const char* errorText(PaError code)
{
    const char* text = portAudio().getErrorText(code);
    return text != nullptr ? text : "";
}

// Runs the action of the device of every taken, valid record in table order; each
// answer overwrites the one before, and no such record answers false.
bool runHeldDevices(const std::vector<AudioDeviceRecord*>& records, int32_t count, bool (AudioDevice::*action)())
{
    bool result = false;
    // Both bounds matter: audioDeviceCount is set only after enumeration returns, so the count and
    // the vector's size can differ for a while.
    for (int32_t i = 0; i < count && size_t(i) < records.size(); ++i) {
        AudioDeviceRecord* record = records[size_t(i)];
        // Held means taken, valid and with a device attached. Unavailable alone is not enough: a
        // record PortAudio gave no information for also has available false, but it is not valid
        // and has no device to call.
        if (!record->available && record->valid && record->device != nullptr)
            result = (record->device->*action)();
    }
    return result;
}

// Stops and ends the state's offline thread, which deletes itself; nothing without one.
void endOfflineThread(InstanceDeviceState& state)
{
    // The state's pointer is cleared before the thread is stopped, so the state never names an
    // object that may already have deleted itself. For the same reason nothing here deletes the
    // thread.
    if (OfflineThread* thread = state.offlineThread) {
        state.offlineThread = nullptr;
        thread->stop();
        thread->kill();
    }
}

} // namespace

void setMIDIPortSource(const MIDIPortSource* source)
{
    g_portSource.store(source != nullptr ? source : &kPortTable, std::memory_order_release);
}

// Maps PortAudio's type id to the manager's own numbering, and the two do not line up: id 8 gives
// kHostApiALSA, which is 5, while id 5 gives kHostApiCoreAudio, which is 3. An id without a case,
// such as 7, gives -1, and enumeration then marks the device invalid.
int32_t hostApiKindOf(int32_t paTypeId)
{
    switch (paTypeId) {
    case 2: return kHostApiMME;
    case 1: return kHostApiDirectSound;
    case 3: return kHostApiASIO;
    case 5: return kHostApiCoreAudio;
    case 13: return kHostApiWASAPI;
    case 8: return kHostApiALSA;
    case 16: return kHostApiPulseAudio; // not in Debian's PortAudio headers
    case 12: return kHostApiJACK;
    default: return -1;
    }
}

DeviceManager::DeviceManager() = default;

DeviceManager::~DeviceManager()
{
    // close() empties the device tables and the instance states but leaves the taken MIDI names
    // and the pending reconnects, so they are cleared here.
    close();
    midiInputNames.clear();
    midiOutputNames.clear();
    pendingReconnects.clear();
}

// --- instances ----------------------------------------------------------------------

void DeviceManager::registerInstance(Instance* instance)
{
    if (instance == nullptr) {
        logError("DeviceManager::registerInstance: no instance");
        return;
    }
    // A state going away takes its offline thread along: nothing could reach it after.
    std::unique_ptr<InstanceDeviceState>& state = instanceStates[instance];
    // The lookup above inserts an empty pointer for a new instance, so this is null on a first
    // registration and set only when a state is being replaced.
    if (state)
        endOfflineThread(*state);
    state = std::make_unique<InstanceDeviceState>(instance);
}

void DeviceManager::unregisterInstance(Instance* instance)
{
    const auto it = instanceStates.find(instance);
    if (it == instanceStates.end()) {
        logError("DeviceManager::unregisterInstance: instance not registered");
        return;
    }
    // The state holds the thread by raw pointer, so erasing the state would not end it; this has
    // to come first.
    endOfflineThread(*it->second);
    instanceStates.erase(it);
}

// Looks up without inserting, so asking about an unknown instance leaves the map unchanged. It
// writes to the log on a miss, which is why the per-block services do their own silent lookup.
InstanceDeviceState* DeviceManager::stateOf(Instance* instance, const char* operation)
{
    const auto it = instanceStates.find(instance);
    if (it == instanceStates.end()) {
        logError("DeviceManager::", operation, ": instance not registered");
        return nullptr;
    }
    return it->second.get();
}

// --- play state ---------------------------------------------------------------------

bool DeviceManager::playStopRequest(Instance* instance, bool play)
{
    InstanceDeviceState* state = stateOf(instance, "playStopRequest");
    if (state == nullptr)
        return false;
    // The result tells whether the state changed, not whether the instance plays: a play request
    // while playing and a stop request while stopped both log an error and answer false.
    bool result = false;
    {
        LockGuard guard(state->lock);
        logInfo("###### PSR LOCK ACQUIRED ######");
        if (play) {
            if (state->playing) {
                logError("no play when playing");
            } else {
                logInfo("playReq 1");
                logInfo("playReq 2");
                result = privPlay(*state);
                logInfo("playReq 3");
            }
        } else {
            if (!state->playing) {
                logError("no stop when not playing");
            } else {
                logInfo("stopReq 1");
                result = privStop(*state);
                logInfo("stopReq 2");
                logInfo("stopReq 3");
            }
        }
        logInfo("###### PSR LOCK RELEASED ###### sc:", result ? 1 : 0);
    }
    return result;
}

// Called with the instance's lock held. An offline instance starts its offline thread and fails if
// setOffline made none; any other instance, including one without DSP info, starts the held
// devices.
bool DeviceManager::privPlay(InstanceDeviceState& state)
{
    logInfo("DeviceManager::privPlay()");
    bool result = false;
    const DSPInfo* info = state.instance->getDSPInfo();
    if (info != nullptr && info->offline) {
        result = state.offlineThread != nullptr && state.offlineThread->start(state.instance) != 0;
    } else {
        result = runHeldDevices(audioDevices, audioDeviceCount, &AudioDevice::onPlay);
    }
    // The reason is refreshed on every attempt, so lastStartFailure describes the latest one and a
    // successful start clears an older failure.
    startFailure = result ? AudioStartFailure::None : heldDeviceFailure();
    state.playing = result;
    return result;
}

// Uses the same test for a held record as runHeldDevices, so the reason comes from a device that
// was asked to start. Keep the two tests alike.
AudioStartFailure DeviceManager::heldDeviceFailure() const
{
    for (int32_t i = 0; i < audioDeviceCount && size_t(i) < audioDevices.size(); ++i) {
        const AudioDeviceRecord* record = audioDevices[size_t(i)];
        if (!record->available && record->valid && record->device != nullptr)
            return record->device->lastStartFailure();
    }
    return AudioStartFailure::NoDevice;
}

// Called with the instance's lock held. Offline, it asks the thread to stop only if it is running;
// otherwise the result stays false and the state is unchanged.
bool DeviceManager::privStop(InstanceDeviceState& state)
{
    logInfo("DeviceManager::privStop()");
    bool result = false;
    const DSPInfo* info = state.instance->getDSPInfo();
    if (info != nullptr && info->offline) {
        if (state.offlineThread != nullptr && state.offlineThread->isRunning())
            result = state.offlineThread->stop() != 0;
    } else {
        result = runHeldDevices(audioDevices, audioDeviceCount, &AudioDevice::onStop);
    }
    // A stop that fails leaves playing set, so a later stop request is still let through instead
    // of being refused as not playing. The load is zeroed because no further block would bring it
    // down.
    if (result) {
        state.cpuLoad.store(0.0f, std::memory_order_relaxed);
        state.playing = false;
    }
    logInfo("DeviceManager::privStop(), exiting, stateChanged:", result ? 1 : 0);
    return result;
}

bool DeviceManager::isPlaying(Instance* instance, bool lock)
{
    InstanceDeviceState* state = stateOf(instance, "isPlaying");
    if (state == nullptr)
        return false;
    // Pass false from code already inside a play, stop or offline request, which holds this lock.
    if (!lock)
        return state->playing;
    LockGuard guard(state->lock);
    return state->playing;
}

void DeviceManager::setOffline(Instance* instance, bool on)
{
    InstanceDeviceState* state = stateOf(instance, "setOffline");
    if (state == nullptr)
        return;
    LockGuard guard(state->lock);
    logInfo("###### PSR LOCK ACQUIRED for setOffline ######");
    logInfo("DeviceManager::setOffline(", on ? 1 : 0, ")");
    // Ending the old thread first covers both directions: switching off leaves none, and switching
    // on twice replaces the thread instead of losing track of the first. The new thread is only
    // created here; privPlay starts it.
    endOfflineThread(*state);
    if (on)
        state->offlineThread = new OfflineThread();
    logInfo("###### PSR LOCK RELEASED for setOffline ######");
}

// --- audio device table ---------------------------------------------------------------

AudioDeviceRecord* DeviceManager::getAudioDeviceRecord(int32_t index)
{
    if (index < 0 || size_t(index) >= audioDevices.size()) {
        logError("DeviceManager: no audio device ", index);
        return nullptr;
    }
    return audioDevices[size_t(index)];
}

// Notes in the instance's state which device it claims, and refuses an unknown instance, an index
// outside the table, a second claim, or a device without outputs. The record itself stays
// available until acquireAudioDevice marks it.
bool DeviceManager::allocateAudioDevice(Instance* instance, int32_t index)
{
    InstanceDeviceState* state = stateOf(instance, "allocateAudioDevice");
    const AudioDeviceRecord* record = getAudioDeviceRecord(index);
    if (state == nullptr || record == nullptr || state->audioAllocated || record->maxOutputs < 1)
        return false;
    state->audioDeviceIndex = index;
    state->audioAllocated = true;
    return true;
}

void DeviceManager::setAudioDevice(int32_t index, AudioDevice* device)
{
    if (AudioDeviceRecord* record = getAudioDeviceRecord(index))
        record->device = device;
}

void DeviceManager::acquireAudioDevice(int32_t index)
{
    if (AudioDeviceRecord* record = getAudioDeviceRecord(index))
        record->available = false;
}

AudioDeviceRecord* DeviceManager::releaseAudioDevice(Instance* instance, int32_t index)
{
    AudioDeviceRecord* record = getAudioDeviceRecord(index);
    if (record == nullptr)
        return nullptr;
    // A device without a registered context still gives its record back.
    const auto it = instanceStates.find(instance);
    // The claim is dropped only if it is for this index: releasing device 3 must not free an
    // instance that has claimed device 5.
    if (it != instanceStates.end() && it->second->audioDeviceIndex == index)
        it->second->audioAllocated = false;
    // The device pointer stays in the record. Once available is true the record no longer counts
    // as held, so play, stop and close pass it by.
    record->available = true;
    return record;
}

// --- MIDI device table ------------------------------------------------------------------

MIDIDeviceRecord* DeviceManager::findMidiDevice(int32_t portId)
{
    const auto it = midiDevices.find(portId);
    return it == midiDevices.end() ? nullptr : it->second;
}

void DeviceManager::setMidiDevice(int32_t portId, MIDIDeviceModule* module)
{
    if (MIDIDeviceRecord* record = findMidiDevice(portId))
        record->module = module;
    else
        logError("DeviceManager::setMidiDevice: no MIDI device ", portId);
}

void DeviceManager::acquireMidiDevice(int32_t portId)
{
    if (MIDIDeviceRecord* record = findMidiDevice(portId))
        record->available = false;
    else
        logError("DeviceManager::acquireMidiDevice: no MIDI device ", portId);
}

void DeviceManager::releaseMidiDevice(int32_t portId)
{
    // Gives the record back and forgets the module without deleting it; whoever holds the module
    // still has to do that.
    MIDIDeviceRecord* record = findMidiDevice(portId);
    if (record == nullptr)
        return;
    logInfo("DeviceManager : ", record->name, " was deallocated");
    record->available = true;
    record->module = nullptr;
}

void DeviceManager::listMidiDevices(std::vector<MIDIDeviceRecord*>& records)
{
    for (const auto& [id, record] : midiDevices)
        records.push_back(record);
}

void DeviceManager::releaseAllMidiDevices()
{
    for (const auto& [id, record] : midiDevices) {
        // The pointer is kept in a local because release() may lead back to releaseMidiDevice,
        // which clears record->module; the delete below must still reach the object.
        MIDIDeviceModule* module = record->module;
        if (module == nullptr)
            continue;
        module->release();
        record->module = nullptr;
        delete module;
    }
}

// --- per block ----------------------------------------------------------------------

void DeviceManager::pollMidiInputs()
{
    // Walks the table without a lock on the block thread, so no record may be added or removed and
    // no module deleted meanwhile. Modules are polled whatever their direction.
    for (const auto& [id, record] : midiDevices)
        if (record->module != nullptr)
            record->module->pollInput();
}

void DeviceManager::addProcessedFrames(Instance* instance)
{
    // An unregistered instance is passed over silently, as this runs for each block and must not
    // log. find is used rather than operator[], which would allocate a new entry.
    const auto it = instanceStates.find(instance);
    if (it == instanceStates.end())
        return;
    const DSPInfo* info = instance->getDSPInfo();
    // Relaxed order is enough because the counter stands alone and no other data is published
    // through it. Three blocks of 256 frames add 768.
    if (info != nullptr)
        it->second->processedFrames.fetch_add(info->blockSize, std::memory_order_relaxed);
}

void DeviceManager::setCpuLoad(Instance* instance, float load)
{
    const auto it = instanceStates.find(instance);
    if (it != instanceStates.end())
        it->second->cpuLoad.store(load, std::memory_order_relaxed);
}

float DeviceManager::getCpuLoad(Instance* instance)
{
    const InstanceDeviceState* state = stateOf(instance, "getCpuLoad");
    return state != nullptr ? state->cpuLoad.load(std::memory_order_relaxed) : 0.0f;
}

uint64_t DeviceManager::getProcessedFrames(Instance* instance)
{
    const InstanceDeviceState* state = stateOf(instance, "getProcessedFrames");
    return state != nullptr ? state->processedFrames.load(std::memory_order_relaxed) : 0;
}

void DeviceManager::resetProcessedFrames(Instance* instance)
{
    if (InstanceDeviceState* state = stateOf(instance, "resetProcessedFrames"))
        state->processedFrames.store(0, std::memory_order_relaxed);
}

// --- enumeration ----------------------------------------------------------------------

void DeviceManager::initialiseDevices()
{
    const PortAudioTable& pa = portAudio();
    const char* version = pa.getVersionText();
    logInfo("Using ", version != nullptr ? version : "");
    logInfo("Initialising Devices...");
    logDashes();
    try {
        // Lives until the end of the try block, so the library messages go to the log during
        // start-up, when PortAudio probes the host APIs, and the earlier printers are back before
        // enumeration.
        const DeviceLibraryMessages quiet;
        const PaError code = pa.initialize();
        if (code != paNoError) {
            logError("Pa_Initialize Error number: ", code, " Error message: ", errorText(code));
            audioDeviceCount = 0;
        } else {
            // Set only on success, because Pa_Terminate must be matched with a Pa_Initialize that
            // succeeded; close() reads this flag.
            paInitialised = true;
        }
    } catch (...) {
        logInfo("Unknown exception while calling Pa_Initialize()!");
    }
    logInfo("Passed Pa_Initialize()");
    // Runs even after a failed start: PortAudio then answers the device count with a negative
    // error code, which gives 0 and an empty table. MIDI does not depend on PortAudio and is
    // enumerated either way.
    audioDeviceCount = enumerateAudioDevices();
    enumerateMidiDevices();
}

int32_t DeviceManager::enumerateAudioDevices()
{
    const PortAudioTable& pa = portAudio();
    logInfo("Now enumerating Audio Devices...");
    const PaDeviceIndex n = pa.getDeviceCount();
    logInfo("Passed Pa_CountDevices()");
    if (n < 0) {
        logError("ERROR: Pa_CountDevices returned ", n);
        logError("An error occured while using the portaudio stream");
        logError("Error number: ", n, " Error message: ", errorText(n));
        return 0;
    }
    logInfo("Found ", n, " :");
    if (n == 0) {
        logDashes();
        return 0;
    }
    for (PaDeviceIndex i = 0; i < n; ++i) {
        auto* record = new AudioDeviceRecord();
        // The record goes into the table before anything about the device is known, so a skipped
        // device keeps its place and the vector index equals the PortAudio index. Device 2 stays
        // at index 2 even if device 1 is rejected.
        audioDevices.push_back(record);
        logDashes();
        const std::string line = "Dev:" + std::to_string(i);
        try {
            const PaDeviceInfo* info = pa.getDeviceInfo(i);
            if (info == nullptr) {
                logError(line, " pointer is null! skipping device");
                continue;
            }
            record->maxInputs = info->maxInputChannels;
            record->maxOutputs = info->maxOutputChannels;
            record->defaultLowInputLatency = info->defaultLowInputLatency;
            record->defaultLowOutputLatency = info->defaultLowOutputLatency;
            record->defaultHighInputLatency = info->defaultHighInputLatency;
            record->defaultHighOutputLatency = info->defaultHighOutputLatency;
            record->defaultSampleRate = info->defaultSampleRate;
            // Every device with information starts out accepted; the checks below withdraw the
            // flags one by one.
            record->available = record->valid = record->usableForOutput = true;
            logInfo(line);

            const PaHostApiInfo* api = pa.getHostApiInfo(info->hostApi);
            // A missing host API becomes -1, which hostApiKindOf does not know, so the device
            // takes the unsupported path below.
            const int32_t typeId = api != nullptr ? int32_t(api->type) : -1;
            record->hostApiName = api != nullptr && api->name != nullptr ? api->name : "";
            const int32_t kind = hostApiKindOf(typeId);
            if (kind < 0) {
                record->valid = record->usableForOutput = false;
                logError(line, " unsupported host API(", typeId, ") skipping");
                continue;
            }
            record->hostApiType = kind;

            // Copied into strings because PortAudio owns the text and it does not outlive
            // Pa_Terminate.
            const std::string name = info->name != nullptr ? info->name : "";
            record->paName = name;
            if (record->maxInputs > 0 && record->maxOutputs > 0) {
                record->name = name;
                record->kind = 2;
                // A duplex device has one PortAudio index for both directions. With input or
                // output only, the other field keeps its -1.
                record->paInputDevice = record->paOutputDevice = i;
            } else if (record->maxInputs > 0) {
                record->name = name;
                record->kind = 0;
                record->usableForOutput = false;
                record->paInputDevice = i;
            } else if (record->maxOutputs > 0) {
                record->name = name;
                record->kind = 1;
                record->paOutputDevice = i;
            } else {
                logError("This device is way screwed up!");
                record->name = name + "(BAD)";
                record->usableForOutput = false;
            }

            logInfo("API  = ", record->hostApiName);
            logInfo("Name = ", record->name, " Max Inputs   = ", record->maxInputs,
                    ", Max Outputs = ", record->maxOutputs);
            logInfo("Default LowInputLatency:", record->defaultLowInputLatency);
            logInfo("Default LowOutputLatency:", record->defaultLowOutputLatency);
            logInfo("Default HighInputLatency:", record->defaultHighInputLatency);
            logInfo("Default HighOutputLatency:", record->defaultHighOutputLatency);
            logInfo("Default SampleRate:", record->defaultSampleRate);
            logDashes();

            // Checked last, so it overrides the cases above: a device with one input and one
            // output is recorded as duplex but ends up invalid.
            if (record->maxOutputs == 1) {
                logInfo("mono output device, do not use!");
                record->valid = record->usableForOutput = false;
            }
        } catch (...) {
            logError(" has caused an unknown exception while fetching info from it");
            record->valid = record->usableForOutput = false;
        }
    }
    logDashes();
    return n;
}

// Input and output names are kept apart, so an input and an output may both be "Keys". A second
// input "Keys" becomes "Keys_1" and a third "Keys_2". Only the map's keys matter; the stored 0 is
// a filler.
std::string DeviceManager::uniqueBaseName(const std::string& name, bool input)
{
    std::map<std::string, int32_t>& taken = input ? midiInputNames : midiOutputNames;
    std::string candidate = name;
    for (int n = 1; taken.count(candidate) != 0; ++n)
        candidate = name + "_" + std::to_string(n);
    taken[candidate] = 0;
    return candidate;
}

bool DeviceManager::makeMidiRecord(int32_t portId, MIDIDeviceRecord& record)
{
    // The port is looked up before a name is taken, so an unknown id fails without using one up.
    const MIDIPortRecord* port = ports().find(portId);
    if (port == nullptr) {
        logError("DeviceManager: no MIDI port ", portId);
        return false;
    }
    record.interfaceName = port->interfaceName;
    const bool input = port->isInput != 0;
    record.baseName = uniqueBaseName(port->name, input);
    record.isInput = input ? 1 : 0;
    // Input wins for a port that reports both directions, so a record never has both flags set.
    // Such a port named "Keys" is shown as "Keys(in)".
    record.isOutput = !input && port->isOutput != 0 ? 1 : 0;
    record.name = record.baseName + (input ? "(in)" : record.isOutput != 0 ? "(out)" : "");
    record.available = true;
    record.present = port->present;
    record.portId = portId;
    return true;
}

void DeviceManager::enumerateMidiDevices()
{
    logInfo("Now enumerating MIDI Devices...");
    std::vector<int32_t> ids;
    ports().list(ids);
    for (const int32_t id : ids) {
        if (midiDevices.count(id) != 0)
            continue; // the table lists each id once; never leak a record
        auto* record = new MIDIDeviceRecord();
        try {
            if (!makeMidiRecord(id, *record)) {
                delete record;
                continue;
            }
        } catch (...) {
            record->present = false;
        }
        midiDevices[id] = record;
    }
    int32_t counter = 0;
    for (const auto& [id, record] : midiDevices) {
        // The number in the line is only a running count in port id order: ports 4 and 9 are
        // logged as MIDI_0 and MIDI_1.
        std::string line = "MIDI_" + std::to_string(counter++) + " interf:*" + record->interfaceName + "* ";
        if (record->isOutput >= 1) {
            line += record->name;
            record->kind = 1;
        } else if (record->isInput >= 1) {
            line += record->name;
            record->kind = 0;
        } else {
            line += "device is VERY strange";
            logError(line);
        }
        logInfo(line);
    }
    logDashes();
}

// --- close ----------------------------------------------------------------------------

void DeviceManager::close()
{
    logInfo("DeviceManager::close() in");
    // Device objects go first: their destructors close streams, which needs a
    // running PortAudio.
    for (AudioDeviceRecord* record : audioDevices) {
        // Only devices still holding a record are deleted here; one that was released belongs to
        // someone else. The record's pointer is cleared before the destructor runs.
        if (!record->available && record->valid && record->device != nullptr) {
            AudioDevice* device = record->device;
            record->device = nullptr;
            delete device;
        }
    }
    if (paInitialised) {
        try {
            const PaError code = portAudio().terminate();
            if (code != paNoError)
                logError("ERROR: DeviceManager::close() Pa_Terminate Error number: ", code, " Error message: ",
                         errorText(code));
        } catch (...) {
            logError("ERROR: DeviceManager::close() Unknown exception in Pa_Terminate()");
        }
        // Cleared even when terminating failed, so a second close(), such as the destructor's
        // after an explicit one, does not end PortAudio twice.
        paInitialised = false;
    }
    logInfo("Passed Pa_Terminate()");
    for (AudioDeviceRecord* record : audioDevices)
        delete record;
    audioDevices.clear();
    audioDeviceCount = 0;
    // The records do not own their modules. releaseAllMidiDevices finds modules through this
    // table, so it has to run before close().
    for (const auto& [id, record] : midiDevices)
        delete record;
    midiDevices.clear();
    // A thread left rendering would reach for a manager that is gone.
    for (const auto& [instance, state] : instanceStates)
        endOfflineThread(*state);
    instanceStates.clear();
    logInfo("DeviceManager::close() out");
}

// --- hot-plug -------------------------------------------------------------------------

void DeviceManager::deviceCountChanged()
{
    // Changes neither table; it raises the flag that hasDeviceCountChanged reads.
    deviceCountChangedFlag = true;
    logInfo("DeviceManager::deviceCountChanged");
}

void DeviceManager::handleAudioDevicesRemoved(const int32_t* indices, int32_t count)
{
    if (indices == nullptr || count <= 0)
        return;
    for (int32_t k = 0; k < count; ++k)
        logInfo("Device removed! : ", indices[k]);
    // Requests below may not change the map; collect the instances first.
    std::vector<Instance*> instances;
    for (const auto& [instance, state] : instanceStates)
        instances.push_back(instance);
    for (Instance* instance : instances) {
        const DSPInfo* info = instance->getDSPInfo();
        // An offline instance renders on its own thread, so losing an audio device does not stop
        // it.
        if (info != nullptr && info->offline)
            continue;
        for (AudioDeviceRecord* record : audioDevices) {
            if (record->available || !record->valid || record->device == nullptr)
                continue;
            for (int32_t k = 0; k < count; ++k) {
                const int32_t index = indices[k];
                if (record->device->getPaInputDevice() != index && record->device->getPaOutputDevice() != index)
                    continue;
                logInfo("Allocated device removed! : ", index);
                // Asked again for each match, because one device can match twice, for example when
                // its input and its output index are both in the list. The second time the
                // instance is normally stopped and no needless request is made.
                if (isPlaying(instance, false))
                    playStopRequest(instance, false);
            }
        }
    }
}

void DeviceManager::handleMidiDeviceRemoved(int32_t portId)
{
    const MIDIDeviceRecord* record = findMidiDevice(portId);
    if (record != nullptr && !record->available && record->present) {
        // Copied before the opcode and the erase below, because the record is deleted at the end.
        // Only a port in use is remembered; an idle one is simply dropped.
        const PendingMIDIReconnect pending{record->isInput > 0 ? 1 : 0, record->baseName};
        logInfo("removed MIDI Device is used : ", pending.baseName);
        // Switching the input off deletes its module, which gives the record back.
        sendEngineOpcode(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, portId, -1, 0, 0.0f);
        pendingReconnects.push_back(pending);
    }
    if (MIDIDeviceFactory* factory = MIDIDeviceFactory::existing())
        factory->removeDevice(portId);
    // Looked up afresh, since the opcode and the factory ran in between.
    const auto it = midiDevices.find(portId);
    if (it == midiDevices.end())
        return;
    MIDIDeviceRecord* removed = it->second;
    (removed->isInput > 0 ? midiInputNames : midiOutputNames).erase(removed->baseName);
    // With its base name freed above, the port can get the same name on its return. If "Keys_1"
    // leaves while "Keys" stays, the returning port finds "Keys" taken and becomes "Keys_1" again,
    // which matches its pending entry.
    midiDevices.erase(it);
    delete removed;
}

void DeviceManager::handleMidiDeviceAdded(int32_t portId)
{
    if (midiDevices.count(portId) != 0) {
        logError("DeviceManager::handleMidiDeviceAdded: MIDI device ", portId, " is already known");
        return;
    }
    // Owned here until makeMidiRecord succeeds, so an unknown port leaves neither a record nor a
    // table entry behind.
    auto record = std::make_unique<MIDIDeviceRecord>();
    if (!makeMidiRecord(portId, *record))
        return;
    record->kind = record->isOutput != 0 ? 1 : 0;
    MIDIDeviceRecord* added = record.release();
    // The record must be in the table before the factory and the opcode below are given its port
    // id.
    midiDevices[portId] = added;

    if (MIDIDeviceFactory* factory = MIDIDeviceFactory::existing())
        factory->addDevice(portId);

    const PendingMIDIReconnect wanted{added->isInput > 0 ? 1 : 0, added->baseName};
    const auto matches = [&](const PendingMIDIReconnect& p) {
        // The port id is not compared, since a replugged device may come back under another one.
        // Direction is, because an input and an output can share a base name.
        return p.direction == wanted.direction && p.baseName == wanted.baseName;
    };
    if (std::none_of(pendingReconnects.begin(), pendingReconnects.end(), matches))
        return;
    // Switching the input on creates and acquires a new module for the record.
    sendEngineOpcode(KE_ENGINE_MIDIDEVICE_ENABLE, nullptr, nullptr, portId, 1, 0, 0.0f);
    logInfo("newly connected device is re-enabled : ", wanted.baseName);
    // Read again because the opcode may have changed the record. The module is started only if
    // switching on really acquired the record and attached one.
    const MIDIDeviceRecord* now = findMidiDevice(portId);
    if (now != nullptr && !now->available && now->present && now->module != nullptr)
        now->module->start();
    // Searched again, as the opcode ran since the first search. One entry is removed for each port
    // that returns.
    const auto pending = std::find_if(pendingReconnects.begin(), pendingReconnects.end(), matches);
    if (pending != pendingReconnects.end())
        pendingReconnects.erase(pending);
}

void DeviceManager::renameDevice(int32_t id, const std::string& name)
{
    logInfo("TODO renaming :", id, " with ", name);
}

} // namespace tessiv
