// The standalone's fixed processing graph and the owner of every audio-side module:
// numbered instrument slots with their dry gains, the MIDI device modules, the one
// audio device, the MIDI file player and the output chain (master gain, recorder
// tap, two level meters).
//
// Threads: process() runs on the audio callback or the offline render thread;
// everything else on the user-interface thread. "Graph" is taken around changes of
// the maps and the device; process() only tries it and skips a busy block. The
// block path allocates nothing: event lists are sized on the user-interface thread
// whenever a slot or an input comes or the block size changes.
#pragma once

#include "Module.h"

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/Strings.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace tessiv {

class AudioDevice;
class AudioStatKeeper;
class MIDIDeviceModule;
class MIDIFilePlayer;
class StereoFileOutputModule;
class StereoGainModule;

class GraphManager : public Singleton<GraphManager> {
public:
    GraphManager();
    virtual ~GraphManager();

    void init(Instance* owner, DSPInfo* info);
    // Audio stopped only.
    void setDSPInfo(DSPInfo* info);

    void setAudioDevice(AudioDevice* device);
    AudioDevice* getAudioDevice() const { return audioDevice; }

    void startModules();
    void stopModules();

    // --- instrument slots: an empty slot logs an error and answers false ---
    bool addInstrument(int32_t slot, Module* instrument);
    bool removeInstrument(int32_t slot);
    bool showInstrumentUI(int32_t slot, void* argument);
    bool closeInstrumentUI(int32_t slot);
    bool isInstrumentUIShown(int32_t slot, bool& shown);
    // workOnly: without the values the instrument sets for itself (Module::saveWorkChunk).
    bool saveInstrumentChunk(int32_t slot, void** data, uint32_t* size, bool workOnly = false);
    bool saveInstrumentChunkEnd(int32_t slot);
    // why, when given, receives the module's reason for a refusal.
    bool loadInstrumentChunk(int32_t slot, const void* data, uint32_t size, std::string* why = nullptr);
    bool instrumentChangeCount(int32_t slot, int32_t& count);
    bool setInstrumentDryGain(int32_t slot, float gain);
    bool getInstrumentDryGain(int32_t slot, float& gain);
    void setMasterGain(float gain);
    float getMasterGain() const;

    // --- MIDI device modules ---
    void addMIDIDevice(int32_t id, MIDIDeviceModule* module, int32_t remember);
    void removeMIDIDevice(int32_t id);
    // Every MIDI device module goes, under the lock (shutdown).
    void removeAllMIDIDevices();
    MIDIDeviceModule* findMIDIDevice(int32_t id) const;
    // (id, remember) pairs: selector 0 inputs, 1 outputs, 2 inputs then outputs.
    void listMIDIDevices(std::vector<std::pair<int32_t, int32_t>>& list, int32_t selector) const;

    // --- MIDI file player ---
    bool playMIDIFile();
    bool stopMIDIFile();
    bool isMIDIFilePlaying() const;
    bool seekMIDIFile(float position);
    double getMIDIFilePosition() const;
    bool loadMIDIFile(const vktstring& path);

    // --- recording ---
    bool setRecordingFile(const vktstring& path, int32_t fileType, int32_t reserved, int32_t bitsPerSample);
    bool startRecording();
    bool stopRecording();
    bool isRecording() const;
    void getRecordingStatus(uint64_t& sizeKiB, uint64_t& seconds);

    bool getAudioStatForChannel(int32_t channel, bool& clip, float& level, float& hold, float& peak);

    // One block into planes 0 and 1 of outputs; frames at most the block size.
    void process(float** outputs, uint32_t frames);

    // For tests: the lock process() tries.
    Mutex& graphLock() { return mutex; }
    StereoFileOutputModule* getFileOutput() const { return fileOutput; }

private:
    struct MIDIEntry {
        MIDIDeviceModule* module;
        int32_t remember;
    };
    struct Timing {
        double position = 0.0;
    };

    Module* instrumentAt(int32_t slot, const char* operation) const;
    // Instruments by slot, then MIDI inputs, then MIDI outputs, by id.
    void forEachStartable(void (Module::*operation)());
    // Reserves every slot's list for what one block can bring (user-interface thread).
    void sizeEventLists();
    // Stable by frame offset, through the scratch list; no allocation.
    void sortByOffset(HostMIDIEventList& events);
    void freeBuffers();
    void allocateBuffers();

    AudioDevice* audioDevice = nullptr;
    std::map<int32_t, MIDIEntry> midiInputs;
    std::map<int32_t, MIDIEntry> midiOutputs;
    float** slotBuffer = nullptr;
    float** mixBus = nullptr;
    std::map<int32_t, Module*> instruments;
    std::map<int32_t, HostMIDIEventList> slotEvents;
    std::map<int32_t, StereoGainModule*> slotGains;
    StereoGainModule* masterGain = nullptr;
    StereoFileOutputModule* fileOutput = nullptr;
    MIDIFilePlayer* midiFilePlayer = nullptr;
    AudioStatKeeper* leftMeter = nullptr;
    AudioStatKeeper* rightMeter = nullptr;
    Timing timing;
    Instance* owner = nullptr;
    DSPInfo* dspInfo = nullptr;
    Mutex mutex{"Graph"};

    HostMIDIEventList sortScratch;
    std::vector<uint32_t> offsetCounts; // block size + 1 buckets
};

} // namespace tessiv
