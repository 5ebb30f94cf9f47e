/*
 * Renders audio block by block and owns the modules that do it. For each slot, process() gathers
 * MIDI events from the inputs and the file player, orders them by frame, lets the instrument
 * render into slotBuffer and passes that through the slot's gain to mixBus; the master gain then
 * fills the outputs, which the recorder and the meters read. The remaining methods change the maps
 * that process() walks, or forward a call to one module. init() has to come before
 * addInstrument(), because each slot gain is initialised with the owner and DSP info stored there.
 */
#include "GraphManager.h"

#include "AudioDevice.h"
#include "AudioStatKeeper.h"
#include "LockGuard.h"
#include "MIDIDeviceModule.h"
#include "StereoFileOutputModule.h"
#include "StereoGainModule.h"
#include "midifile/MIDIFilePlayer.h"

#include <TVK/Alloc.h>
#include <TVK/Log.h>

#include <algorithm>
#include <cstring>

namespace tessiv {

namespace {

// What the file player can hand over in one block: its events, the all-notes-off
// controllers and one release per tracked note.
constexpr size_t kPlayerRoom = MIDIFilePlayer::kMaxBlockEvents + 48 +
                               MIDINoteMonitor::kChannels * MIDINoteMonitor::kPairsPerSet;

// Deleting the old module first lets init() run again on a manager that is already set up; on the
// first run the slot is null and the delete does nothing.
template <typename T>
void replaceModule(T*& slot, Instance* owner, DSPInfo* info)
{
    delete slot;
    slot = new T();
    slot->init(owner, info);
}

void clearPlanes(float** planes, uint32_t frames)
{
    std::memset(planes[0], 0, frames * sizeof(float));
    std::memset(planes[1], 0, frames * sizeof(float));
}

} // namespace

GraphManager::GraphManager() = default;

GraphManager::~GraphManager()
{
    // The device goes first, while the instruments, buffers and output modules that process()
    // works with still exist.
    delete audioDevice;
    audioDevice = nullptr;
    for (auto& [slot, instrument] : instruments)
        delete instrument;
    instruments.clear();
    for (auto& [slot, gain] : slotGains)
        delete gain;
    slotGains.clear();
    slotEvents.clear();
    removeAllMIDIDevices();
    freeBuffers();
    delete rightMeter;
    delete leftMeter;
    delete midiFilePlayer;
    delete fileOutput;
    delete masterGain;
}

void GraphManager::freeBuffers()
{
    free_2d(slotBuffer);
    free_2d(mixBus);
    // Null pointers make process() return early and tell setDSPInfo() that there are no buffers to
    // rebuild.
    slotBuffer = mixBus = nullptr;
}

void GraphManager::allocateBuffers()
{
    freeBuffers();
    const uint32_t frames = dspInfo != nullptr ? dspInfo->blockSize : 0;
    slotBuffer = alloc_2d(2, frames);
    mixBus = alloc_2d(2, frames);
    // One counter for each offset from 0 to the block size: 512 frames give 513 counters. Without
    // DSP info there is a single counter, and sortByOffset() then leaves its list alone.
    offsetCounts.assign(size_t(frames) + 1, 0);
}

void GraphManager::init(Instance* inst, DSPInfo* info)
{
    // Both pointers are stored before anything else, since allocateBuffers() reads the block size
    // from dspInfo and the modules below are initialised with both.
    owner = inst;
    dspInfo = info;
    allocateBuffers();
    replaceModule(masterGain, owner, dspInfo);
    masterGain->setGain(1.0f);
    replaceModule(fileOutput, owner, dspInfo);
    replaceModule(midiFilePlayer, owner, dspInfo);
    delete leftMeter;
    leftMeter = new AudioStatKeeper();
    delete rightMeter;
    rightMeter = new AudioStatKeeper();
    sizeEventLists();
}

void GraphManager::setDSPInfo(DSPInfo* info)
{
    dspInfo = info;
    if (audioDevice != nullptr)
        audioDevice->setDSPInfo(info);
    if (midiFilePlayer != nullptr)
        midiFilePlayer->setDSPInfo(info);
    for (auto& [id, entry] : midiInputs)
        entry.module->setDSPInfo(info);
    for (auto& [id, entry] : midiOutputs)
        entry.module->setDSPInfo(info);
    for (auto& [slot, instrument] : instruments)
        instrument->setDSPInfo(info);
    for (auto& [slot, gain] : slotGains)
        gain->setDSPInfo(info);
    if (masterGain != nullptr)
        masterGain->setDSPInfo(info);
    if (fileOutput != nullptr)
        fileOutput->setDSPInfo(info);
    // Buffers are rebuilt only if init() has already made them; their size and the offset counters
    // follow the new block size.
    if (slotBuffer != nullptr || mixBus != nullptr)
        allocateBuffers();
    // This comes after the inputs have received the new info, because their setDSPInfo()
    // recomputes the maxEventsPerBlock() that is summed here.
    sizeEventLists();
}

void GraphManager::sizeEventLists()
{
    // One slot's list may have to take the player's events and those of all inputs in the same
    // block, so every list gets the full sum. Two inputs at 64 events each need kPlayerRoom + 128.
    // A list that already has more room keeps it.
    size_t room = kPlayerRoom;
    for (const auto& [id, entry] : midiInputs)
        room += entry.module->maxEventsPerBlock();
    for (auto& [slot, events] : slotEvents)
        events.reserve(room);
    // The scratch list needs the same room as the slot lists, because sortByOffset() swaps storage
    // with them.
    sortScratch.reserve(room);
}

void GraphManager::setAudioDevice(AudioDevice* device)
{
    // While the old device is being deleted, a process() call that finds the lock taken returns at
    // once instead of waiting for it.
    LockGuard guard(mutex);
    delete audioDevice;
    audioDevice = device;
}

void GraphManager::forEachStartable(void (Module::*operation)())
{
    for (auto& [slot, instrument] : instruments)
        (instrument->*operation)();
    for (auto* map : {&midiInputs, &midiOutputs})
        for (auto& [id, entry] : *map)
            (entry.module->*operation)();
}

void GraphManager::startModules()
{
    forEachStartable(&Module::start);
    // Sizes the lists again from the limits the inputs report once they have been started.
    sizeEventLists();
}

void GraphManager::stopModules() { forEachStartable(&Module::stop); }

// --- instrument slots -----------------------------------------------------------------

Module* GraphManager::instrumentAt(int32_t slot, const char* operation) const
{
    const auto it = instruments.find(slot);
    if (it == instruments.end()) {
        logError("GraphManager::", operation, ", no instrument in slot: ", slot);
        return nullptr;
    }
    return it->second;
}

// On success the manager owns the instrument and deletes it in removeInstrument() or the
// destructor. If the slot is taken, nothing changes and the instrument stays with the caller.
bool GraphManager::addInstrument(int32_t slot, Module* instrument)
{
    if (instruments.count(slot) != 0) {
        logError("GraphManager::addInstrument, already an instrument in slot: ", slot);
        return false;
    }
    // The gain is built and initialised before the lock is taken, so process() does not lose
    // blocks to that work.
    auto* gain = new StereoGainModule();
    gain->init(owner, dspInfo);
    gain->setGain(1.0f);
    // The list is sized before it is filed: the block thread must never grow it.
    HostMIDIEventList events;
    LockGuard guard(mutex);
    instruments[slot] = instrument;
    slotGains[slot] = gain;
    slotEvents[slot] = std::move(events);
    // The new list has no reserved room until this call. Making it under the same lock as the
    // insertions keeps process() from meeting a slot whose list would have to grow.
    sizeEventLists();
    return true;
}

bool GraphManager::removeInstrument(int32_t slot)
{
    // The check has to come before the indexing below, which would otherwise insert a null
    // instrument for an unknown slot.
    if (instruments.count(slot) == 0) {
        logError("GraphManager::removeInstrument, no instrument in slot: ", slot);
        return false;
    }
    // Instrument, gain and event list go under one lock, so process() finds either the whole slot
    // or none of it.
    LockGuard guard(mutex);
    delete instruments[slot];
    instruments.erase(slot);
    const auto gain = slotGains.find(slot);
    if (gain != slotGains.end()) {
        delete gain->second;
        slotGains.erase(gain);
    }
    slotEvents.erase(slot);
    return true;
}

bool GraphManager::showInstrumentUI(int32_t slot, void* argument)
{
    Module* m = instrumentAt(slot, "showInstrumentUI");
    return m != nullptr && m->showUI(argument);
}

bool GraphManager::closeInstrumentUI(int32_t slot)
{
    Module* m = instrumentAt(slot, "closeInstrumentUI");
    return m != nullptr && m->closeUI();
}

// The return value says whether the slot holds an instrument, and shown says whether its UI is
// open. An empty slot sets shown to false.
bool GraphManager::isInstrumentUIShown(int32_t slot, bool& shown)
{
    Module* m = instrumentAt(slot, "isInstrumentUIShown");
    shown = m != nullptr && m->isUIShown();
    return m != nullptr;
}

bool GraphManager::saveInstrumentChunk(int32_t slot, void** data, uint32_t* size, bool workOnly)
{
    Module* m = instrumentAt(slot, "saveInstrumentChunk");
    return m != nullptr && (workOnly ? m->saveWorkChunk(data, size) : m->saveChunk(data, size));
}

bool GraphManager::saveInstrumentChunkEnd(int32_t slot)
{
    Module* m = instrumentAt(slot, "saveInstrumentChunkEnd");
    return m != nullptr && m->saveChunkEnd();
}

bool GraphManager::loadInstrumentChunk(int32_t slot, const void* data, uint32_t size, std::string* why)
{
    Module* m = instrumentAt(slot, "loadInstrumentChunk");
    if (m == nullptr)
        return false;
    // The reason is fetched only when a module is present and refuses the data; for an empty slot
    // or a successful load, why keeps its old content.
    const bool loaded = m->loadChunk(data, size);
    if (!loaded && why != nullptr)
        *why = m->loadRefusal();
    return loaded;
}

bool GraphManager::instrumentChangeCount(int32_t slot, int32_t& count)
{
    Module* m = instrumentAt(slot, "instrumentChangeCount");
    return m != nullptr && m->changeCount(count);
}

bool GraphManager::setInstrumentDryGain(int32_t slot, float gain)
{
    const auto it = slotGains.find(slot);
    if (it == slotGains.end()) {
        logError("GraphManager::setInstrumentDryGain, no instrument in slot: ", slot);
        return false;
    }
    it->second->setGain(gain);
    return true;
}

// For an empty slot gain is left untouched, so the caller must check the result before using it.
bool GraphManager::getInstrumentDryGain(int32_t slot, float& gain)
{
    const auto it = slotGains.find(slot);
    if (it == slotGains.end()) {
        logError("GraphManager::getInstrumentDryGain, no instrument in slot: ", slot);
        return false;
    }
    gain = it->second->getGain();
    return true;
}

void GraphManager::setMasterGain(float gain)
{
    if (masterGain != nullptr)
        masterGain->setGain(gain);
}

// Answers 0 before init() has made the master gain, and 1 right after it.
float GraphManager::getMasterGain() const { return masterGain != nullptr ? masterGain->getGain() : 0.0f; }

// --- MIDI device modules ----------------------------------------------------------------

void GraphManager::addMIDIDevice(int32_t id, MIDIDeviceModule* module, int32_t remember)
{
    if (module == nullptr)
        return;
    LockGuard guard(mutex);
    (module->getDeviceType() == 0 ? midiInputs : midiOutputs)[id] = MIDIEntry{module, remember};
    // Still under the lock, so the lists have room for the new input's events before process() can
    // gather from it.
    sizeEventLists();
}

void GraphManager::removeMIDIDevice(int32_t id)
{
    LockGuard guard(mutex);
    // Inputs are searched first: an id present in both maps loses its input and keeps its output.
    // An unknown id is ignored without a log entry.
    std::map<int32_t, MIDIEntry>* map = midiInputs.count(id) != 0 ? &midiInputs : &midiOutputs;
    const auto it = map->find(id);
    if (it == map->end())
        return;
    delete it->second.module;
    map->erase(it);
}

void GraphManager::removeAllMIDIDevices()
{
    LockGuard guard(mutex);
    for (auto* map : {&midiInputs, &midiOutputs}) {
        for (auto& [id, entry] : *map)
            delete entry.module;
        map->clear();
    }
}

MIDIDeviceModule* GraphManager::findMIDIDevice(int32_t id) const
{
    for (const auto* map : {&midiInputs, &midiOutputs}) {
        const auto it = map->find(id);
        if (it != map->end())
            return it->second.module;
    }
    return nullptr;
}

// Appends to the list without clearing it, in ascending id order within each group. Any other
// selector adds nothing.
void GraphManager::listMIDIDevices(std::vector<std::pair<int32_t, int32_t>>& list, int32_t selector) const
{
    if (selector == 0 || selector == 2)
        for (const auto& [id, entry] : midiInputs)
            list.emplace_back(entry.module->getId(), entry.remember);
    if (selector == 1 || selector == 2)
        for (const auto& [id, entry] : midiOutputs)
            list.emplace_back(entry.module->getId(), entry.remember);
}

// --- MIDI file player and recording ------------------------------------------------------

bool GraphManager::playMIDIFile() { return midiFilePlayer != nullptr && (midiFilePlayer->play(), true); }

// The comma expression discards whatever the call yields and answers true, so the result only
// tells whether a player exists.
bool GraphManager::stopMIDIFile() { return midiFilePlayer != nullptr && (midiFilePlayer->stopPlayback(), true); }

bool GraphManager::isMIDIFilePlaying() const { return midiFilePlayer != nullptr && midiFilePlayer->isPlaying(); }

bool GraphManager::seekMIDIFile(float position)
{
    if (midiFilePlayer != nullptr)
        midiFilePlayer->seek(position);
    // True means there was a player to ask, not that the position was reached.
    return midiFilePlayer != nullptr;
}

double GraphManager::getMIDIFilePosition() const
{
    return midiFilePlayer != nullptr ? midiFilePlayer->getPosition() : 0.0;
}

bool GraphManager::loadMIDIFile(const vktstring& path)
{
    return midiFilePlayer != nullptr && midiFilePlayer->load(path);
}

bool GraphManager::setRecordingFile(const vktstring& path, int32_t fileType, int32_t reserved, int32_t bitsPerSample)
{
    return fileOutput != nullptr && fileOutput->setRecordingFile(path, fileType, reserved, bitsPerSample);
}

bool GraphManager::startRecording() { return fileOutput != nullptr && fileOutput->startRecording(); }

bool GraphManager::stopRecording() { return fileOutput != nullptr && fileOutput->stopRecording(); }

bool GraphManager::isRecording() const { return fileOutput != nullptr && fileOutput->isRecording(); }

// Without a recorder both values stay as the caller set them.
void GraphManager::getRecordingStatus(uint64_t& sizeKiB, uint64_t& seconds)
{
    if (fileOutput != nullptr)
        fileOutput->getRecordingStatus(sizeKiB, seconds);
}

bool GraphManager::getAudioStatForChannel(int32_t channel, bool& clip, float& level, float& hold, float& peak)
{
    // Channel 0 is left and 1 is right. Before init() even these find no meter and end in the
    // error branch.
    AudioStatKeeper* meter = channel == 0 ? leftMeter : channel == 1 ? rightMeter : nullptr;
    if (meter == nullptr) {
        logError("GraphManager::getAudioStatForChannel bad channel number : ", channel);
        return false;
    }
    return meter->read(clip, level, hold, peak);
}

// --- processing ----------------------------------------------------------------------

void GraphManager::sortByOffset(HostMIDIEventList& events)
{
    const size_t n = events.size();
    if (n < 2 || offsetCounts.size() < 2)
        return;
    // Counting sort over the block's offsets keeps equal offsets in arrival order.
    const size_t last = offsetCounts.size() - 1;
    // Offsets outside the block are clamped for sorting only; the event keeps its frame value.
    // With a block size of 512, frame 700 is sorted as 512 and a negative one as 0.
    const auto bucket = [last](const HostMIDIEvent& e) {
        const int32_t frame = int32_t(e.frame);
        return frame <= 0 ? size_t(0) : std::min(size_t(frame), last);
    };
    // The counters must be cleared each time, because the previous call may have left them as
    // write positions.
    std::fill(offsetCounts.begin(), offsetCounts.end(), 0u);
    bool sorted = true;
    for (size_t i = 0; i < n; ++i) {
        ++offsetCounts[bucket(events[i])];
        sorted = sorted && (i == 0 || bucket(events[i - 1]) <= bucket(events[i]));
    }
    // An ordered list needs no copying. A scratch list that is too small leaves the order as it
    // is, since growing it would allocate on the block thread.
    if (sorted || sortScratch.capacity() < n)
        return;
    // Turns each count into the index where that offset's first event goes; the copy below then
    // advances it with every event placed.
    uint32_t start = 0;
    for (uint32_t& count : offsetCounts) {
        const uint32_t c = count;
        count = start;
        start += c;
    }
    sortScratch.resize(n);
    for (const HostMIDIEvent& e : events)
        sortScratch[offsetCounts[bucket(e)]++] = e;
    // The slot takes over the scratch storage and gives up its own, and clear() keeps the
    // capacity, so neither side allocates.
    events.swap(sortScratch);
    sortScratch.clear();
}

void GraphManager::process(float** outputs, uint32_t frames)
{
    if (!mutex.tryLock())
        return;
    // An exception out of a module must not leave the graph locked for good.
    struct Unlock {
        Mutex& m;
        ~Unlock() { m.unlock(); }
    } unlock{mutex};
    // The buffers hold blockSize frames, so a larger request would run past their end. Unlock
    // releases the mutex on this early return too.
    if (mixBus == nullptr || slotBuffer == nullptr || dspInfo == nullptr || outputs == nullptr ||
        frames > dspInfo->blockSize)
        return;
    // Inside the lock: enabling or disabling a device deletes modules under it.
    for (auto& [id, entry] : midiInputs)
        entry.module->pollInput();
    for (auto& [id, entry] : midiOutputs)
        entry.module->pollInput();

    // The bus is cleared once per block because it collects all slots, while slotBuffer is cleared
    // anew for each instrument.
    clearPlanes(mixBus, frames);
    for (auto& [slot, instrument] : instruments) {
        // addInstrument() files a list with every instrument, so this lookup finds an entry and
        // does not insert one on the block thread.
        HostMIDIEventList& events = slotEvents[slot];
        for (auto& [id, entry] : midiInputs)
            entry.module->gatherEvents(events);
        if (midiFilePlayer != nullptr) {
            midiFilePlayer->processBlock();
            midiFilePlayer->takeEvents(events);
            // In an offline render, a player that has reached position 1.0 arms the recorder's
            // auto-stop. The check keeps later blocks from arming it again while it is still
            // armed.
            if (dspInfo->offline && midiFilePlayer->getPosition() == 1.0 && fileOutput != nullptr &&
                !fileOutput->isAutoStopArmed())
                fileOutput->armAutoStop(true);
        }
        // Needed because each input numbers its events from frame 0: two inputs can leave 0, 1, 2,
        // 0, 1 in the list.
        sortByOffset(events);
        clearPlanes(slotBuffer, frames);
        instrument->preProcess(timing.position / 0.001 * dspInfo->sampleRate, &timing);
        instrument->processEvents(events, nullptr, slotBuffer, frames, false);
        // Events belong to one block only; clearing keeps the reserved capacity for the next.
        events.clear();
        const auto gain = slotGains.find(slot);
        if (gain != slotGains.end())
            gain->second->process(slotBuffer, mixBus, frames, true);
    }
    // The master gain must run first, since the recorder and both meters read the finished outputs
    // and so see the level after it.
    if (masterGain != nullptr)
        masterGain->process(mixBus, outputs, frames, false);
    if (fileOutput != nullptr)
        fileOutput->process(outputs, nullptr, frames, false);
    if (leftMeter != nullptr)
        leftMeter->update(outputs[0], int32_t(frames), dspInfo->sampleRate, dspInfo->blockDuration);
    if (rightMeter != nullptr)
        rightMeter->update(outputs[1], int32_t(frames), dspInfo->sampleRate, dspInfo->blockDuration);
}

} // namespace tessiv
