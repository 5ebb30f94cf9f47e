/*
 * Runs the control side of one instrument instance: settings, suspend and resume, host parameters,
 * tuning, the chosen MIDI input, session loads and teardown. Settings are checked, then stored
 * under the engine mutex, sized into buffers and handed to every instrument and effect slot, in
 * that order, because slots read the values back from the engine. Parameter changes do not touch a
 * slot's sound directly; they are queued in the shared MIDI queue. Calls that mark or lock the
 * views keep the order views lock, then engine mutex. A load is bracketed by beginLoad and
 * endLoad, which decide between them whether the zoom and MIDI input must follow the document.
 */
#include "Engine.h"

#include "EditorView.h"

#include "HostCallbackManager.h"
#include "HostTimeInfo.h"

#include <BoundaryRecords.h>
#include <ESlotDetails.h>
#include <ISlotDetails.h>
#include <ProgramRequest.h>
#include <Setup.h>

#include <TVK/Log.h>
#include <TVK/Paths.h>
#include <TVK/SystemReport.h>
#include <TVK/TimeUtil.h>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tessiv::Vexa {

namespace {
// Stands for the current automation slot or level in a slot or kind argument; resolveSlot replaces
// it before any indexing.
constexpr uint16_t kCurrent = 0xFFFE;
// The block's room twice: the late events of a render join the next block's.
constexpr size_t kHostEventReserve = 2 * kMaxEngineBlockEvents;
constexpr size_t kSlotEventReserve = kBlockEventCapacity;
} // namespace

Engine::Engine() : m_statistics(std::make_unique<EngineStatistics>())
{
    // Each cell is stored explicitly, since before C++20 a default-constructed atomic holds no
    // defined value.
    for (auto& cell : m_values)
        cell.store(0.0f, std::memory_order_relaxed);
    // All 256 entries get a real handler, so a call through the table never meets an unset
    // pointer.
    for (auto& handler : m_controllerHandlers)
        handler = &Engine::emptyHandler;
    // Reserved here as well as at open, so no path can make the audio thread grow them.
    m_hostEvents.reserve(kHostEventReserve);
    m_lateEvents.reserve(kMaxEngineBlockEvents);
    m_drainedEvents.reserve(AsyncMIDIShare::kCapacity);
    m_slotOutEvents.reserve(kSlotEventReserve);
    // The flag starts raised, so whoever first checks it treats the parameters as changed.
    m_messageShare.set(ASYNCM_SPARAMS_DIRTY, 1);
    // The registry receives the address of a member, so the destructor has to unregister the same
    // key before that member goes.
    registerMessageShare(key(), &m_messageShare);
}

Engine::~Engine()
{
    // After this the service's thread posts nothing more here.
    if (tessiv::MIDIDevice::Factory* midi = tessiv::MIDIDevice::Factory::existing())
        midi->forgetListener(&m_deviceInput);
    tellOverflows(true);
    abandonDownloads();
    // Taken out of the registry before the slots are deleted, so a lookup by key no longer finds
    // an engine that is half gone.
    unregisterMessageShare(key());
    // The engine owns its slots through raw pointers. After close() both vectors are already empty
    // and these loops do nothing, so closing first causes no double delete.
    for (ISlotDetails* slot : instrumentSlots)
        delete slot;
    instrumentSlots.clear();
    for (ESlotDetails* slot : effectSlots)
        delete slot;
    effectSlots.clear();
}

// Expects a rate that setSettings has already checked, and m_paddedBlockSize already computed. The
// rate lives in m_audio, in its copy for the settings part and in the value given to
// setSampleRate; change them together or the slots and the engine disagree.
void Engine::applyAudioSettings(double r)
{
    m_audio.setRate(r, int32_t(m_paddedBlockSize));
    audio = m_audio;
    setSampleRate(r);
    paddedBlockSize = uint32_t(m_paddedBlockSize);
    m_windowFrames = 0;
    // A window is a tenth of a second, cut to whole frames: 44100 gives 4410 and 48000 gives 4800.
    // The count restarts with it, as frames counted at the old rate would not fit the new length.
    m_windowLength = uint32_t(int32_t(r / 10.0));
}

// All checks come before the lock and the first assignment, so a refused record leaves the engine
// exactly as it was. Once they pass, the result is true.
bool Engine::setSettings(const EngineSettingsRecord& record)
{
    // Refused values would divide by zero or overrun the adapter's tables: keep the
    // old settings and let the host know.
    if (record.sampleRate <= 0 || record.sampleRate > kMaxSampleRate) {
        logError(static_cast<const void*>(this), " Engine::setSettings refused, sample rate out of range:",
                 record.sampleRate);
        return false;
    }
    if (record.maxBlock < 0 || record.maxBlock > kMaxHostBlockSize) {
        logError(static_cast<const void*>(this), " Engine::setSettings refused, max block size out of range:",
                 record.maxBlock);
        return false;
    }
    // Counts are looked at only when the record flags them as valid; otherwise the present ones
    // stay. Outputs must be a single channel or whole pairs: 0, 1, 2 and 4 pass, 3 is refused.
    if ((record.flags & kSettingsCountsValid) &&
        (record.inputs < 0 || record.inputs > kMaxEngineChannels || record.outputs < 0 ||
         record.outputs > kMaxEngineChannels || (record.outputs > 1 && (record.outputs & 1)))) {
        logError(static_cast<const void*>(this), " Engine::setSettings refused, I/O : (", record.inputs, ",",
                 record.outputs, ")");
        return false;
    }

    const bool locked = m_mutex.lock();
    bool changed = false;
    if (record.flags & kSettingsCountsValid) {
        changed = record.inputs != m_inputs || record.outputs != m_outputs;
        m_inputs = record.inputs;
        m_outputs = record.outputs;
    }
    m_hostMaxBlockSize = uint64_t(record.maxBlock);
    // Rounds up to a multiple of 16: 500 becomes 515 and then 512, while 512 stays 512, 1 becomes
    // 16 and 0 stays 0. Hosts are still told the unpadded size.
    m_paddedBlockSize = (m_hostMaxBlockSize + 15) & ~uint64_t(15);
    logInfo(static_cast<const void*>(this), " Engine::setSettings SR:", record.sampleRate);
    logInfo(static_cast<const void*>(this), " Engine::setSettings hostMaxBs:", m_hostMaxBlockSize, " padded to ",
            m_paddedBlockSize);
    logInfo(static_cast<const void*>(this), " Engine::setSettings I/O : (", m_openInputs, ",", m_openOutputs, ")");

    if (!allocate(size_t(m_paddedBlockSize), size_t(m_inputs), size_t(m_outputs), m_auxPairs))
        logError(static_cast<const void*>(this), " Engine::setSettings could not allocate every block buffer");
    // The priming buffers are borrowed from the end of the work buffers, not owned, so they must
    // be fetched again after each allocation.
    if (workBuffers.size() >= 2) {
        primingBuffers[0] = workBuffers[kWorkBuffers - 2];
        primingBuffers[1] = workBuffers[kWorkBuffers - 1];
    } else {
        primingBuffers[0] = primingBuffers[1] = nullptr;
    }

    const double rate = double(record.sampleRate);
    // A stored rate of 0.0 means none was set yet, so the first one is neither logged as a change
    // nor counted as one.
    if (m_audio.sampleRate != 0.0 && m_audio.sampleRate != rate) {
        if (m_audioRendered.load(std::memory_order_relaxed))
            logWarning(static_cast<const void*>(this), " Engine::setSettings() sample rate change (",
                       m_audio.sampleRate, " -> ", rate, " )in the life time of Engine");
        else
            logInfo(static_cast<const void*>(this), " Engine::setSettings() sample rate before any audio (",
                    m_audio.sampleRate, " -> ", rate, " )");
        changed = true;
    }
    applyAudioSettings(rate);

    // Runs after the rate and block size are in place, since each slot takes its values from this
    // engine.
    for (ISlotDetails* slot : instrumentSlots)
        slot->setEngineSettings(this);
    for (ESlotDetails* slot : effectSlots)
        slot->setEngineSettings(this);

    m_adapter.reset(size_t(std::max<int64_t>(m_outputs, 0)));

    // These cells are compared as floats, the type they are stored in, so setting the same values
    // again causes no refresh. The enum index selects the private setValue, which only stores; the
    // data-id overload would also count a change.
    bool cellChanged = false;
    if (value(DID_MAXBUFFERSIZE) != float(m_hostMaxBlockSize)) {
        setValue(DID_MAXBUFFERSIZE, float(m_hostMaxBlockSize));
        cellChanged = true;
    }
    if (value(DID_SAMPLERATE) != float(rate)) {
        setValue(DID_SAMPLERATE, float(rate));
        cellChanged = true;
    }
    if (locked)
        m_mutex.unlock();
    // The views lock ranks above the engine mutex: mark the views only once it is free.
    if (cellChanged || changed)
        requestFullRefresh();
    return true;
}

// Clears the displayed block size and load first, so the views do not go on showing figures from
// the last block while nothing runs.
void Engine::suspend()
{
    const bool locked = m_mutex.lock();
    logInfo(static_cast<const void*>(this), " Engine::suspend() in");
    setValue(DID_CURBUFFERSIZE, 0.0f);
    setValue(DID_CURCORE, 0.0f);
    for (ISlotDetails* slot : instrumentSlots)
        slot->suspend();
    for (ESlotDetails* slot : effectSlots)
        slot->suspend();
    logInfo(static_cast<const void*>(this), " Engine::suspend() out");
    if (locked)
        m_mutex.unlock();
}

void Engine::resume(bool offlineMode, void* latencyOut)
{
    const bool locked = m_mutex.lock();
    logInfo(static_cast<const void*>(this), " Engine::resume() in, offline:", offlineMode ? 1 : 0,
            " live:", liveMode);
    // Set before the slots resume, so a slot that reads the mode while resuming sees the new one.
    offlineRendering = offlineMode ? 1 : 0;
    // A resume starts from a fresh instance's processing state: the slots reset
    // theirs, and the frame adapter forgets the blocks before.
    m_adapter.reset(size_t(std::max<int64_t>(m_outputs, 0)));
    // These events are placed on frames the adapter held, and the reset above has just dropped
    // those frames.
    m_lateEvents.clear();
    for (ISlotDetails* slot : instrumentSlots)
        slot->resume();
    for (ESlotDetails* slot : effectSlots)
        slot->resume();
    // Only a lock we obtained is ours to release.
    if (locked)
        m_mutex.unlock();
    // Asked for after the release because getLatencyInfo takes the engine mutex itself.
    if (latencyOut)
        getLatencyInfo(latencyOut);
    logInfo(static_cast<const void*>(this), " Engine::resume() out", offlineRendering);
}

// Reports the largest latency among the effect slots, not their sum: slots of 64 and 256 samples
// at 48000 give 256 samples and about 5.33 ms. In live mode both figures are zero. The caller's
// record needs at least 16 bytes, and its first four are left alone.
void Engine::getLatencyInfo(void* out)
{
    if (!out)
        return;
    const bool locked = m_mutex.lock();
    uint32_t samples = 0;
    double ms = 0.0;
    if (liveMode == 0) {
        uint64_t largest = 0;
        for (ESlotDetails* slot : effectSlots) {
            uint64_t latency = 0, maxLatency = 0;
            slot->getLatency(latency, maxLatency);
            largest = std::max(largest, latency);
        }
        samples = uint32_t(largest);
        ms = double(largest) * (1.0 / m_audio.sampleRate) * 1000.0;
    }
    auto* bytes = static_cast<uint8_t*>(out);
    std::memcpy(bytes + 4, &samples, sizeof samples);
    std::memcpy(bytes + 8, &ms, sizeof ms);
    if (locked)
        m_mutex.unlock();
}

void Engine::changeCount(void* out)
{
    if (!out)
        return;
    // The counter is kept as a float like every value cell and is converted to an integer only
    // here.
    const int32_t n = int32_t(value(DID_CHANGES));
    std::memcpy(static_cast<uint8_t*>(out) + 4, &n, sizeof n);
}

void Engine::getSlotCounts(uint16_t& instruments, uint16_t& effects)
{
    instruments = uint16_t(instrumentSlots.size());
    effects = uint16_t(effectSlots.size());
}

// Rewrites both arguments in place, so callers index with the resolved numbers afterwards. Kind 0
// selects the instrument slots and kind 3 the effect slots; any other kind, or a slot past the
// end, gives false and must not be used as an index.
bool Engine::resolveSlot(uint16_t& slot, uint16_t& kind) const
{
    if (slot == kCurrent)
        slot = uint16_t(automationSlot);
    if (kind == kCurrent)
        kind = uint16_t(automationLevel);
    if (kind == 0)
        return slot < instrumentSlots.size();
    if (kind == 3)
        return slot < effectSlots.size();
    return false;
}

// Translates the host's parameter number into the slot's own and queues the change, leaving the
// slot itself untouched.
float Engine::postParameter(uint16_t parameter, uint16_t slot, uint16_t kind, float v)
{
    if (resolveSlot(slot, kind)) {
        uint16_t internal = 0;
        const bool mapped = kind == 0 ? instrumentSlots[slot]->hostToInternalParameter(parameter, internal)
                                      : effectSlots[slot]->hostToInternalParameter(parameter, internal);
        if (mapped)
            m_midiShare.push(AsyncAddress{0, internal, slot, kind}, 0xB0, v);
    }
    // Counted even when the slot is missing or the parameter has no mapping, so a rising counter
    // does not prove that a change was queued.
    const float n = value(DID_CHANGES) + 1.0f;
    setValue(DID_CHANGES, n);
    return n;
}

float Engine::hostParameterValue(uint16_t parameter, uint16_t slot, uint16_t kind)
{
    if (!resolveSlot(slot, kind))
        return 0.0f;
    return kind == 0 ? instrumentSlots[slot]->hostParameterValue(parameter)
                     : effectSlots[slot]->hostParameterValue(parameter);
}

const ParameterInfo* Engine::hostParameterInfo(uint16_t parameter, uint16_t slot, uint16_t kind)
{
    if (!resolveSlot(slot, kind))
        return nullptr;
    const ParameterInfo* info = kind == 0 ? instrumentSlots[slot]->hostParameterInfo(parameter)
                                          : effectSlots[slot]->hostParameterInfo(parameter);
    if (!info)
        return nullptr;
    // A parameter not marked visible to the host gets the same null answer as one that does not
    // exist.
    const uint8_t flags = info->flags;
    return (flags & ParameterInfo::FlagHostVisible) ? info : nullptr;
}

void* Engine::slotInfoBlock(uint16_t slot)
{
    if (slot == kCurrent)
        slot = uint16_t(automationSlot);
    if (slot >= instrumentSlots.size())
        return nullptr;
    return instrumentSlots[slot]->keyboardInfo;
}

bool Engine::setProgram(uint16_t slot, const ProgramRequest& request)
{
    logInfo(static_cast<const void*>(this), " Engine::setProgram(", request.name, ", bankID:", request.bankId);
    if (slot >= instrumentSlots.size())
        return false;
    std::string errorText;
    const bool ok = instrumentSlots[slot]->setProgram(request, errorText);
    // A successful load can also leave a text, and then the dialog appears although the result is
    // true. The slot is named in the title only when there are several to tell apart, counted from
    // 0.
    if (!ok || !errorText.empty()) {
        const vktstring title =
            instrumentSlots.size() > 1 ? "slot " + std::to_string(unsigned(slot)) + " :" : vktstring();
        messageDialog(key(), title, errorText, false);
    }
    logMemoryInfo();
    return ok;
}

bool Engine::loadScala(const vktstring& fileName, uint8_t centre)
{
    scalaFile = fileName;
    scalaCenter = centre;
    // The product's default tuning folder applies only to a relative file name. An absolute path,
    // or a product without that property, clears the folder so that none is left from an earlier
    // load.
    const vktstring property = m_setup ? m_setup->getProperty("default_path_scl") : vktstring();
    if (isRelativePath(fileName) && !property.empty())
        toForwardSlashes(m_productFolder + "/" + property, m_scalaFolder);
    else
        m_scalaFolder.clear();
    TuningSpec spec;
    spec.file = scalaFile;
    spec.folder = m_scalaFolder;
    spec.referenceNote = centre;
    bool read = true;
    for (ISlotDetails* slot : instrumentSlots)
        read = slot->setTuning(spec) && read;
    m_messageShare.set(ASYNCM_SCALA_DIRTY, 1);
    return read;
}

void Engine::setMTSActive(bool on)
{
    for (ISlotDetails* slot : instrumentSlots)
        slot->setMTSActive(on);
}

// Lowers midiInputRead, so that endLoad finds it raised only if the document itself brought a MIDI
// input setting.
void Engine::beginLoad()
{
    userSettings.readZoom(getView(0));
    userSettings.midiInputRead = false;
}

// Device number -1 means no input. Choosing the input already in use succeeds at once without
// reopening it, so its held notes carry on.
bool Engine::chooseMIDIInput(int64_t deviceNumber)
{
    tessiv::MIDIDevice::Factory* midi = tessiv::MIDIDevice::Factory::existing();
    if (!midi)
        return false;
    if (deviceNumber == m_midiInputNumber)
        return true;
    // The notes the old input holds are let go on the service's thread.
    if (m_midiInputNumber != -1)
        midi->closeDeviceInput(m_midiInputNumber, &m_deviceInput);
    m_midiInputNumber = -1;
    if (deviceNumber == -1) {
        userSettings.midiInput.clear();
        return true;
    }
    // The previous input is closed by now, so a failed open leaves the instance with no input, and
    // the stored name is not changed.
    if (!midi->openDeviceInput(deviceNumber, &m_deviceInput))
        return false;
    // Stored only after the open succeeded, so the number always refers to an input that a later
    // choice has to close. The name is looked up as well, because the session saves names rather
    // than numbers.
    m_midiInputNumber = deviceNumber;
    for (const auto& [name, number] : midi->inputDevices())
        if (number == deviceNumber)
            userSettings.midiInput = name;
    return true;
}

void Engine::endLoad()
{
    // A loaded session may bring another zoom ratio and other shown panels.
    if (auto* editor = dynamic_cast<EditorView*>(getView(0))) {
        // The ratio is applied only if the load changed it and the editor does not show it
        // already, which spares a needless resize.
        if (userSettings.zoomRatio != userSettings.zoomRatioBeforeLoad && editor->zoomRatio() != userSettings.zoomRatio)
            editor->setZoomRatio(userSettings.zoomRatio);
        editor->restoreExpandedViews(userSettings.visibilityChangers);
    }
    // The input the document names plays this instance; one not here now stays named,
    // so the next save keeps it.
    if (userSettings.midiInputRead) {
        const std::string wanted = userSettings.midiInput;
        int64_t number = -1;
        if (tessiv::MIDIDevice::Factory* midi = tessiv::MIDIDevice::Factory::existing()) {
            const auto found = midi->inputDevices().find(wanted);
            if (found != midi->inputDevices().end())
                number = found->second;
        }
        if (!wanted.empty() && number == -1)
            logWarning(static_cast<const void*>(this), " the session's MIDI input \"", wanted, "\" is not here now");
        chooseMIDIInput(number);
        // Needed because choosing -1 may have cleared the name, as happens when another input was
        // open and the wanted device is absent.
        userSettings.midiInput = wanted;
    }
    requestFullRefresh();
    // Changes still queued from before the load would otherwise be played over the values just
    // loaded.
    m_midiShare.clear();
}

bool Engine::keepGUIElement(const TiXmlElement* element)
{
    // Keeps a deep copy, so the caller's element stays its own; null drops the copy kept so far.
    m_keptGUIElement.reset(element ? static_cast<TiXmlElement*>(element->Clone()) : nullptr);
    return true;
}

void Engine::pushEngineSettings(View* view)
{
    if (!view)
        return;
    // The view identifies settings by position alone, so the order and the zero cells are part of
    // the agreement: inserting an entry would shift every one behind it.
    const float cells[16] = {float(streaming),
                             float(quality),
                             float(globalPolyphony),
                             globalTuning,
                             float(scalaCenter),
                             float(maxStreamRAM()),
                             float(midiOutMode),
                             float(automationSlot),
                             float(automationLevel),
                             float(liveMode),
                             0.0f,
                             float(mtsActive),
                             0.0f,
                             0.0f,
                             0.0f,
                             0.0f};
    // Sent from a member rather than the local array, so the pointer given to the view outlives
    // this call; the next push overwrites the contents.
    std::memcpy(m_settingsScratch, cells, sizeof cells);
    view->setParameters(makeDataId(8, 0xFFFF, 0, 0), m_settingsScratch, 16);
}

void Engine::handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag)
{
    (void)data, (void)dieFlag;
    if (request != 1)
        return;
    EngineProcessRecord record{};
    record.version = 2;
    process(record);
}

// Tears down in dependency order: slots first, then what points at them, then the buffers. The
// views lock is taken before the engine mutex, as the lock order demands, and they are released in
// reverse. A later destruction finds nothing left to delete.
void Engine::close()
{
    logInfo(static_cast<const void*>(this), " Engine::close()1");
    tellOverflows(true);
    abandonDownloads();
    const bool viewsLocked = m_viewsMutex.lock();
    // The audio thread must not be inside render while the slots go.
    const bool locked = m_mutex.lock();
    m_outputHold.tell(static_cast<const void*>(this), " Engine");
    m_setup.reset();
    for (ISlotDetails* slot : instrumentSlots)
        delete slot;
    instrumentSlots.clear();
    logInfo(static_cast<const void*>(this), " Engine::close()2");
    for (ESlotDetails* slot : effectSlots)
        delete slot;
    effectSlots.clear();
    // The table holds plain pointers to the effect slots just deleted, so it must not keep them.
    std::fill(std::begin(m_auxBusTable), std::end(m_auxBusTable), nullptr);
    logInfo(static_cast<const void*>(this), " Engine::close()3");
    m_keptGUIElement.reset();
    m_lastViewState.reset();
    logInfo(static_cast<const void*>(this), " Engine::close()4");
    release();
    // These point into the work buffers that release() has given up.
    primingBuffers[0] = primingBuffers[1] = nullptr;
    m_opened = false;
    logInfo(static_cast<const void*>(this), " Engine::close() out");
    if (locked)
        m_mutex.unlock();
    if (viewsLocked)
        m_viewsMutex.unlock();
}

} // namespace tessiv::Vexa
