// The standalone's one owner of the audio device table (from PortAudio), the MIDI
// device table (from the MIDI port table) and each instance's play state.
//
// Threads: everything runs on the user-interface thread except the per-block
// services (pollMidiInputs, addProcessedFrames, setCpuLoad), which the audio
// callback or the offline thread call without a lock. The tables are therefore
// changed only at start-up, at close and in the hot-plug handlers, and those run
// while audio is stopped.
//
// Every play, stop and offline switch of an instance runs under its "psr" lock;
// nothing inside a request takes it again.
#pragma once

#include "AudioStartFailure.h"
#include "MIDIPorts.h"

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessiv {

class AudioDevice;
class Instance;
class MIDIDeviceModule;
class OfflineThread;

// The device manager's own numbering of PortAudio host APIs.
enum HostApiKind : int32_t {
    kHostApiMME = 0,
    kHostApiDirectSound = 1,
    kHostApiASIO = 2,
    kHostApiCoreAudio = 3,
    kHostApiWASAPI = 4,
    kHostApiALSA = 5,
    kHostApiPulseAudio = 6,
    kHostApiJACK = 7,
};

// The kind of a PortAudio host API type id; -1 for the ones not supported.
int32_t hostApiKindOf(int32_t paTypeId);

struct AudioDeviceRecord {
    AudioDevice* device = nullptr; // not owned, except at close
    int32_t kind = 0;              // 0 input only, 1 output only, 2 duplex
    std::string name;              // shown and stored in the settings
    std::string hostApiName;
    int32_t hostApiType = 0;
    double defaultLowInputLatency = 0.0;
    double defaultLowOutputLatency = 0.0;
    double defaultHighInputLatency = 0.0;
    double defaultHighOutputLatency = 0.0;
    double defaultSampleRate = 0.0;
    std::string paName;
    int32_t paInputDevice = -1;
    int32_t paOutputDevice = -1;
    int32_t maxInputs = 0;
    int32_t maxOutputs = 0;
    bool available = false;
    bool valid = false;
    bool usableForOutput = false;
};

struct MIDIDeviceRecord {
    MIDIDeviceModule* module = nullptr; // not owned
    int32_t kind = 0;                   // 0 input, 1 output
    std::string name;                   // baseName + "(in)" or "(out)"
    std::string baseName;               // unique among the ports of one direction
    int32_t isInput = 0;
    int32_t isOutput = 0;
    int32_t portId = -1;
    bool available = false;
    bool present = false;
    std::string interfaceName;
};

// A MIDI port that went away while in use: 1 input, 0 output.
struct PendingMIDIReconnect {
    int32_t direction;
    std::string baseName;
};

struct InstanceDeviceState {
    explicit InstanceDeviceState(Instance* owner) : instance(owner) {}

    Instance* instance;
    OfflineThread* offlineThread = nullptr;
    bool audioAllocated = false;
    std::atomic<uint64_t> processedFrames{0}; // written by the block thread
    bool playing = false;
    Mutex lock{"psr"};
    std::atomic<float> cpuLoad{0.0f}; // written by the block thread
    int32_t audioDeviceIndex = 0;
};

// Where the MIDI enumeration and the hot-plug handlers read the ports: the
// process's MIDI port table unless a test puts a scripted one in place.
struct MIDIPortSource {
    void (*list)(std::vector<int32_t>& ids);
    const MIDIPortRecord* (*find)(int32_t portId);
};
void setMIDIPortSource(const MIDIPortSource* source);

class DeviceManager : public Singleton<DeviceManager> {
public:
    DeviceManager();
    virtual ~DeviceManager();

    // --- instances ---
    // A second registration replaces the state, destroying the old one. A state that
    // goes (here, at unregistration or at close) stops and ends its offline thread.
    void registerInstance(Instance* instance);
    void unregisterInstance(Instance* instance);

    // --- play state (under the instance's "psr" lock) ---
    // True when the state changed.
    bool playStopRequest(Instance* instance, bool play);
    // Why the last start request failed (None after one that started).
    AudioStartFailure lastStartFailure() const { return startFailure; }
    bool isPlaying(Instance* instance, bool lock);
    // The caller refuses the switch while the instance plays and sets the
    // instance's offline flag first.
    void setOffline(Instance* instance, bool on);

    // --- audio device table ---
    int32_t getAudioDeviceCount() const { return audioDeviceCount; }
    // Null, with an error line, outside the table.
    AudioDeviceRecord* getAudioDeviceRecord(int32_t index);
    const std::vector<AudioDeviceRecord*>& getAudioDeviceRecords() const { return audioDevices; }
    bool allocateAudioDevice(Instance* instance, int32_t index);
    void setAudioDevice(int32_t index, AudioDevice* device);
    void acquireAudioDevice(int32_t index);
    AudioDeviceRecord* releaseAudioDevice(Instance* instance, int32_t index);

    // --- MIDI device table ---
    // Null for a port id not in the table; never adds one.
    MIDIDeviceRecord* findMidiDevice(int32_t portId);
    void setMidiDevice(int32_t portId, MIDIDeviceModule* module);
    void acquireMidiDevice(int32_t portId);
    void releaseMidiDevice(int32_t portId);
    // In ascending port id.
    void listMidiDevices(std::vector<MIDIDeviceRecord*>& records);
    void releaseAllMidiDevices();

    // --- per block, on the block thread: no lock, no allocation ---
    void pollMidiInputs();
    void addProcessedFrames(Instance* instance);
    void setCpuLoad(Instance* instance, float load);
    float getCpuLoad(Instance* instance);
    uint64_t getProcessedFrames(Instance* instance);
    void resetProcessedFrames(Instance* instance);

    // --- life cycle ---
    // Starts PortAudio and fills both tables; once per manager.
    void initialiseDevices();
    // Every PortAudio index gets a record, accepted or not; 0 on a PortAudio error.
    int32_t enumerateAudioDevices();
    void enumerateMidiDevices();
    // Stops and deletes the device objects still holding records, then ends PortAudio
    // and frees the tables.
    void close();

    // --- hot-plug ---
    // Nothing in the standalone calls these: whatever does must keep audio stopped
    // while they run, since they restructure the tables the block thread walks.
    void deviceCountChanged();
    bool hasDeviceCountChanged() const { return deviceCountChangedFlag; }
    void rescanDevices() {}
    void handleAudioDevicesRemoved(const int32_t* indices, int32_t count);
    void handleMidiDeviceRemoved(int32_t portId);
    void handleMidiDeviceAdded(int32_t portId);
    void renameDevice(int32_t id, const std::string& name);

    const std::vector<PendingMIDIReconnect>& getPendingReconnects() const { return pendingReconnects; }

private:
    // Null, with an error line naming the operation, for an unregistered instance.
    InstanceDeviceState* stateOf(Instance* instance, const char* operation);
    bool privPlay(InstanceDeviceState& state);
    bool privStop(InstanceDeviceState& state);
    // The first held device's failure; NoDevice when none is held.
    AudioStartFailure heldDeviceFailure() const;
    // Fills a new record from the port table's record; false when the port is unknown.
    bool makeMidiRecord(int32_t portId, MIDIDeviceRecord& record);
    std::string uniqueBaseName(const std::string& name, bool input);

    std::map<Instance*, std::unique_ptr<InstanceDeviceState>> instanceStates;
    std::vector<AudioDeviceRecord*> audioDevices;
    int32_t audioDeviceCount = 0;
    std::map<int32_t, MIDIDeviceRecord*> midiDevices;
    std::map<std::string, int32_t> midiInputNames;
    std::map<std::string, int32_t> midiOutputNames;
    std::vector<PendingMIDIReconnect> pendingReconnects;
    bool deviceCountChangedFlag = false;
    bool paInitialised = false;
    AudioStartFailure startFailure = AudioStartFailure::None;
};

} // namespace tessiv
