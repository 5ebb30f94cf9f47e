// The instrument slot's life, events, block processing, views, emptying and the
// live reload of an edited SFZ file. Settings and mixing: ISlotSettings.cpp;
// program loading: ISlotLoading.cpp.
#include "ISlotDetails.h"

#include "EventQueue.h"
#include "SlotReloadLink.h"
#include "HostCallbackManager.h"
#include "InstrumentGraph.h"
#include "KeyboardStats.h"
#include "RelaxedValue.h"
#include "View.h"

#include <BankManager.h>
#include <ProgramRequest.h>

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/WorkerThread.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace tessiv::Vexa {


namespace {

// The worker-thread end of the live reload. The request number carries the link's generation at
// the time the job was queued, and data is a heap-allocated shared_ptr that keeps the link alive
// while the job waits.
class ReloadUnit final : public tessiv::WorkerUnit {
public:
    void handleRequest(int32_t request, void* data, const std::atomic<int32_t>*) override
    {
        auto* held = static_cast<std::shared_ptr<SlotReloadLink>*>(data);
        // The reference moves into a local and the heap holder is freed at once, so both returns
        // below are leak-free. The local is declared before the guard and so destroyed after it:
        // the mutex inside the link is released before the link can go.
        std::shared_ptr<SlotReloadLink> link = std::move(*held);
        delete held;
        std::lock_guard<std::mutex> guard(link->lock);
        // A job queued at generation 4 is dropped once stopFolderWatcher has raised the count to
        // 5, so a change to the previous file cannot reload the program that replaced it.
        if (link->slot && link->generation.load() == request)
            link->slot->reload();
    }
};

ReloadUnit g_reloadUnit;

// Frees the same holder that handleRequest deletes, so for one job only one of the two may run.
void releaseReloadJob(uint64_t, void* data)
{
    delete static_cast<std::shared_ptr<SlotReloadLink>*>(data);
}

// Data ids of the slot's view traffic.
constexpr uint16_t kDidKeyVels = 0x91;
constexpr uint16_t kDidFileName = 0x92;
constexpr uint16_t kDidParamInfos = 0x99;
// The data id index an instrument slot names itself by when it hands custom data to views.
constexpr uint16_t kCustomDataContext = 152;
// First of four consecutive ids, one per logic level text: 155 to 158.
constexpr uint16_t kDidLogicLevel0 = 155;

} // namespace

ISlotDetails::ISlotDetails()
{
    mutex = new WakingMutex("ISlotProcMut", false);
    m_parameterCount = uint16_t(kSlotParameterCount);
    // appendWithinCapacity treats the capacity as a hard limit and never grows the list, so this
    // reservation is what gives the queue its room. With no capacity, every event would be
    // dropped.
    inputEvents.reserve(kSlotEventCapacity);
    for (SlotDynamic& send : sends) {
        send.mode = 1;
        send.base = 1.0;
        send.init(SlotDynamic::Identity, 0.0f, 1.0f);
    }
    // An all-zero word would read as a real request (value 0, fade 0), so each send needs the
    // explicit marker before resting looks at it.
    for (auto& request : m_sendRequests)
        request.store(kNoSendRequest, std::memory_order_relaxed);
    // The array starts at zero, so only settings with another starting value are listed. A channel
    // of -1 makes filterEvents accept every channel.
    settings[SettingFirstMainSend] = 1.0f;
    settings[SettingChannel] = -1.0f;
    settings[SettingMidiMode] = 1.0f;
    settings[SettingPolyphony] = 128.0f;
    settings[SettingPitchBendRange] = -1.0f;
    settings[SettingVelocityTracking] = 1.0f;
    writeKeyboardHeader();
    // Taken once here: the accessor locks, and the audio thread reports through it.
    // The manager outlives every engine and so every slot.
    m_callbacks = HostCallbackManager::instance();
    // The link is shared rather than owned outright because a queued reload job may hold it longer
    // than the slot does. Its slot pointer is a plain one and keeps nothing alive.
    m_reloadLink = std::make_shared<SlotReloadLink>();
    m_reloadLink->slot = this;
    // Published before any load, because filterEvent and the host queries read the tables without
    // the mutex.
    publishParameterTables(parameterInfos, uint16_t(kSlotParameterCount));
}

void ISlotDetails::writeKeyboardHeader()
{
    const uint32_t header[4] = {0x1234, 0, 1, 0};
    std::memcpy(keyboardInfo, header, sizeof header);
    keyboardInfo[keyboard::kCurrentKeyswitch] = keyboard::kNoKeyswitch;
}

// The context holds pointers to the slot's own members, not copies, so whatever keeps it must not
// outlive the slot.
SlotContext ISlotDetails::makeContext()
{
    SlotContext context;
    context.tuning = &tuning;
    context.polyphony = &polyphony;
    context.midiMode = &midiMode;
    context.pbRange = &pitchBendRange;
    context.velTrack = &velocityTracking;
    context.keyboardInfo = keyboardInfo;
    context.keyboardListener = this;
    context.customDataProvider = this;
    context.settings = settings;
    return context;
}

void ISlotDetails::invokeHost(uint32_t code, const void* subject, int32_t a, int32_t b, int32_t c, float f)
{
    if (m_callbacks)
        m_callbacks->invoke(engineSettings, code, subject, nullptr, a, b, c, f);
}

void ISlotDetails::notifySlotChanged()
{
    invokeHost(0x2005, nullptr, index, 0, 0, 0.0f);
}

// The key is ignored: a change to any key is reported as a change of the whole slot.
void ISlotDetails::keyboardInfoChanged(uint8_t)
{
    notifySlotChanged();
}

// Waits for the mutex, unlike restart. An empty slot still returns true; false means only that the
// lock was not obtained.
bool ISlotDetails::resume()
{
    if (!mutex->lock())
        return false;
    if (processor)
        static_cast<Unit*>(processor)->resume();
    mutex->unlock();
    return true;
}

bool ISlotDetails::suspend()
{
    if (!mutex->lock())
        return false;
    if (processor)
        static_cast<Unit*>(processor)->suspend();
    mutex->unlock();
    return true;
}

// Try-locks, so a slot busy with a load returns false with nothing touched, its queued events
// included. On success the events queued before the restart are discarded.
bool ISlotDetails::restart()
{
    if (!mutex->tryLock())
        return false;
    if (processor) {
        static_cast<Unit*>(processor)->suspend();
        static_cast<Unit*>(processor)->resume();
    }
    mutex->unlock();
    inputEvents.clear();
    return true;
}

bool ISlotDetails::loadGenericFile(const std::string& text, std::string& data)
{
    if (!mutex->lock())
        return false;
    bool result = false;
    // Only a graph can take this call. A lone SFZInstrument or an empty slot fails the cast and
    // the result stays false.
    if (auto* graph = dynamic_cast<InstrumentGraph*>(instrument)) {
        void* pointer = data.data();
        result = graph->callPluginOp26ById(text.c_str(), &pointer) != 0;
    }
    mutex->unlock();
    return result;
}

bool ISlotDetails::saveGenericFile(const std::string& text, std::string& data)
{
    if (!mutex->lock())
        return false;
    bool result = false;
    if (auto* graph = dynamic_cast<InstrumentGraph*>(instrument)) {
        void* pointer = data.data();
        result = graph->callPluginOp25ById(text.c_str(), &pointer) != 0;
    }
    mutex->unlock();
    return result;
}

void ISlotDetails::setEngineSettings(EngineSettings* settingsRecord)
{
    if (!mutex->lock())
        return;
    // Stored even when the slot is empty, since invokeHost and holdOutput read it from the slot
    // itself.
    engineSettings = settingsRecord;
    if (processor)
        static_cast<Unit*>(processor)->setSettings(settingsRecord);
    mutex->unlock();
}

bool ISlotDetails::setTuning(const TuningSpec& spec)
{
    if (!mutex->lock())
        return false;
    // The mutex keeps process from transposing events with a half-read tuning. The instrument is
    // handed the source again even when the read failed; the return value reports only the read.
    const bool read = tuning.loadScala(spec);
    if (instrument)
        instrument->setTuningSource(&tuning);
    mutex->unlock();
    return read;
}

void ISlotDetails::setMTSActive(bool on)
{
    if (!mutex->lock())
        return;
    tuning.setMTSActive(on);
    if (instrument)
        instrument->setTuningSource(&tuning);
    mutex->unlock();
}

CustomData* ISlotDetails::getCustomData(const std::string& key)
{
    CustomDataKey address;
    if (!address.parse(key))
        return nullptr;
    return CustomDataProvider::getCustomData(nullptr, address);
}

// ---- events and the block ------------------------------------------------------

void ISlotDetails::addEvent(const EngineEvent& event)
{
    // In mode 5 note events get the lowest status bit set, so 0x90 becomes 0x91 and 0x80 becomes
    // 0x81, while the event's channel field stays as it was. Other event types are queued
    // unmarked. The atomic_ref is needed because midiMode is a plain integer that empty stores
    // from another thread.
    if (std::atomic_ref<int32_t>(midiMode).load(std::memory_order_relaxed) == 5 &&
        (event.type == EngineEvent::NoteOff || event.type == EngineEvent::NoteOn)) {
        EngineEvent marked = event;
        marked.status |= 0x01;
        appendWithinCapacity(inputEvents, marked);
        return;
    }
    appendWithinCapacity(inputEvents, event);
}

void ISlotDetails::filterEvents(const EngineEventList& blockEvents, bool report)
{
    // Fetched once per block, so all its events are mapped through the same tables even if a load
    // publishes new ones meanwhile.
    const HostParameterTables* tables = hostTables();
    const float channel = settingValue(SettingChannel);
    if (channel == -1.0f) {
        for (const EngineEvent& event : blockEvents)
            filterEvent(event, report, tables);
        return;
    }
    // Any other value names one channel; one no int can hold matches nothing sane.
    const bool usable = channel > -2147483648.0f && channel < 2147483647.0f;
    // The range test comes first because converting a float that does not fit an int is undefined;
    // NaN fails both comparisons and is caught too. A setting of 3.0 selects channel 3, and an
    // unusable one becomes 0xFFFE.
    const auto wanted = uint16_t(usable ? int32_t(channel) : 0xFFFE);
    for (const EngineEvent& event : blockEvents)
        if (event.channel == wanted)
            filterEvent(event, report, tables);
}

// Does two independent jobs: it queues the event for the next process call, then may report it to
// the host. A full queue or an unmapped host number does not prevent the report.
void ISlotDetails::filterEvent(const EngineEvent& event, bool report, const HostParameterTables* tables)
{
    if (event.type == EngineEvent::HostParameter || event.type == EngineEvent::HostModulation) {
        uint16_t internal;
        // A host number with no internal parameter is dropped here without a trace; it is not
        // queued under its host number.
        if (mapHost(tables, uint16_t(event.number), m_parameterCount, internal)) {
            EngineEvent mapped = event;
            mapped.number = internal;
            float value = event.value;
            tables->infos[internal].unpackSwitch(value);
            mapped.value = value;
            // After mapping, a host parameter change looks like an ordinary controller to the
            // processor. Host modulation keeps its own type and differs only in number and value.
            if (event.type == EngineEvent::HostParameter)
                mapped.type = EngineEvent::Controller;
            appendWithinCapacity(inputEvents, mapped);
        }
    } else {
        appendWithinCapacity(inputEvents, event);
    }

    // The mask removes the channel, so control changes on all 16 channels (0xB0 to 0xBF) pass. Of
    // these, only controllers that have both a name and a host number are reported.
    if (!report || (event.status & 0xF0) != 0xB0)
        return;
    const uint16_t controller = event.data1;
    const ParameterInfo& info = tables->infos[controller];
    const char* name = info.name;
    uint16_t host;
    if (name && internalToHostParameter(controller, host))
        invokeHost(0x2003, &info, 0, host, 1, event.value);
}

bool ISlotDetails::process(float** audio, EngineEventList& outEvents, int frames, const HostTimeInfo* transport,
                           EngineStatistics* statistics)
{
    // Busy with a load: skip the block but keep the events, so no note-off is lost.
    if (!mutex->tryLock())
        return false;
    // An idle slot throws its events away, unlike a busy one: kept, they would sound late when a
    // program becomes active.
    if (!processor || !active.load(std::memory_order_relaxed)) {
        mutex->unlock();
        inputEvents.clear();
        return false;
    }
    // Rewrites the queued events in place, so it must run exactly once per block and before the
    // processor reads them.
    tuning.applyTransposition(inputEvents);
    const uint32_t flags = processor->process(inputEvents, outEvents, audio, frames, transport);
    // Must follow the rendering, as it limits the finished sum in the same buffers, and must stay
    // under the mutex that guards the hold's state.
    holdOutput(audio, frames);
    if (flags & ProcessStateChanged)
        stateChanged();
    // The figures are added, not assigned, so one record can total several slots; the caller has
    // to zero it. The texts are stored as bare pointers, which refreshPending later reads on the
    // other thread.
    if (statistics && instrument) {
        if (const InstrumentStatistics* record = instrument->getStatistics()) {
            for (int i = 0; i < 5; ++i)
                statistics->figures[i] += record->figures[i];
            for (int i = 0; i < 4; ++i)
                logicLevelTexts[i].store(record->texts[i], std::memory_order_relaxed);
        }
    }
    mutex->unlock();
    inputEvents.clear();
    return true;
}

void ISlotDetails::holdOutput(float** audio, int frames)
{
    if (!audio || !audio[0] || !audio[1])
        return;
    // Without engine settings the hold works at an assumed rate of 48000 Hz.
    if (m_outputHold.hold(audio, 2, frames, engineSettings ? engineSettings->sampleRate : 48000.0))
        tellOutputHeld();
}

void ISlotDetails::tellOutputHeld() { m_outputHold.tell("instrument slot ", index); }

// The lock-free checks come first and the try-lock last. With mixedSends 5 (binary 101) only sends
// 0 and 2 are examined, so a pending request on send 1 does not keep the slot awake.
bool ISlotDetails::resting(uint32_t mixedSends)
{
    if (!inputEvents.empty())
        return false;
    // A send the engine does not mix keeps its request for when it does.
    for (size_t k = 0; k < kSlotSendCount; ++k)
        if ((mixedSends >> k & 1) != 0 &&
            (m_sendRequests[k].load(std::memory_order_relaxed) != kNoSendRequest || sends[k].rampRemaining > 0 ||
             sends[k].value != sends[k].previous))
            return false;
    // A load holds the mutex and may swap the program.
    if (!mutex->tryLock())
        return false;
    // An empty or inactive slot yields false here, so it does not count as resting.
    const bool quiet = processor && active.load(std::memory_order_relaxed) && processor->resting();
    mutex->unlock();
    return quiet;
}

// ---- views -----------------------------------------------------------------

void ISlotDetails::refreshViewCompletely(View* view)
{
    if (!view)
        return;
    // What changes with a program goes out here; refreshPending then adds the values. The
    // full-refresh flag is cleared only at the end, once everything has been sent.
    const std::string bankText = std::to_string(programState.program.bankId);
    view->onEngineData(makeDataId(2, index, kDidFileName), programState.program.name.c_str(), bankText.c_str());
    const int32_t figureCount = 16;
    view->onEngineData(makeDataId(1, index, 0), fileStatistics, &figureCount);
    view->onEngineData(makeDataId(2, index, kDidParamInfos), parameterInfos, "");
    announceAllToView(view, makeDataId(2, index, kCustomDataContext));
    refreshPending(view);
    refreshAll.store(false, std::memory_order_relaxed);
}

void ISlotDetails::refreshPending(View* view)
{
    // With no active program, only the settings and the pending custom data are sent.
    if (active.load(std::memory_order_acquire)) {
        view->onEngineData(makeDataId(2, index, kDidKeyVels), keyboardInfo, "");
        for (int i = 0; i < 4; ++i) {
            const char* text = logicLevelTexts[i].load(std::memory_order_relaxed);
            // Compares addresses, not characters: a text is sent again only when the instrument
            // supplies a different pointer.
            if (text == logicLevelTextsSent[i])
                continue;
            view->onEngineData(makeDataId(2, index, uint16_t(kDidLogicLevel0 + i)), (text && *text) ? text : "-",
                               "");
            logicLevelTextsSent[i] = text;
        }
        for (size_t i = 0; i < kSlotParameterCount; ++i)
            m_viewValues[i] = parameterValue(uint16_t(i));
        view->setParameters(makeDataId(0, index, 0), m_viewValues, int32_t(kSlotParameterCount));
    }
    // Sends the first 144 of the 256 settings, so a higher number such as SettingSoloOther (151)
    // never reaches a view this way.
    for (uint16_t i = 0; i < 144; ++i)
        m_viewSettings[i] = settingValue(i);
    view->setParameters(makeDataId(2, index, 0), m_viewSettings, 144);
    flushPendingToView(view, makeDataId(2, index, kCustomDataContext));
}

bool ISlotDetails::refreshView(View* view)
{
    // Read once up front because refreshViewCompletely clears the flag, while the caller must
    // learn whether a full refresh was due. With no view the flag stays set for a later call.
    const bool all = refreshAll.load(std::memory_order_relaxed);
    if (!view)
        return all;
    if (all)
        refreshViewCompletely(view);
    else
        refreshPending(view);
    return all;
}

// ---- emptying ------------------------------------------------------------------

void ISlotDetails::empty(const ProgramRequest* request)
{
    // Only a null request or one without a name clears the slot. A request naming a program skips
    // straight to the state change below.
    if (!request || request->name.empty()) {
        // The watcher's reload takes the slot mutex: stop it before taking that mutex.
        stopFolderWatcher();
        if (mutex->lock()) {
            deleteProcessor();
            active.store(false, std::memory_order_release);
            std::memset(keyboardInfo, 0, sizeof keyboardInfo);
            std::memset(fileStatistics, 0, sizeof fileStatistics);
            for (auto& text : logicLevelTexts)
                text.store(nullptr, std::memory_order_relaxed);
            buildHostParameterMap({}, uint16_t(kSlotParameterCount));
            programState.keptKeyswitchName.clear();
            programState.restoreKeyswitch = 255;
            for (size_t i = 0; i < kSlotParameterCount; ++i) {
                // The mutex does not keep views out, as they read these values without it, hence
                // the relaxed store.
                relaxedStore(parameterValues[i], 0.0f);
                parameterInfos[i].clear();
            }
            // Polyphony, MIDI mode, bend range and velocity tracking each exist twice: as a member
            // that the slot context points to and as a numbered setting that views read. Both
            // copies must be reset together or they disagree.
            polyphony = defaultPolyphony;
            storeSetting(SettingPolyphony, float(defaultPolyphony));
            std::atomic_ref<int32_t>(midiMode).store(int32_t(defaultMidiMode), std::memory_order_relaxed);
            monoRetrigger = false;
            monoReleaseVelocity = false;
            storeSetting(SettingTuning, 0.0f);
            storeSetting(SettingVelocityTracking, 1.0f);
            storeSetting(SettingMonoRetrigger, 0.0f);
            storeSetting(SettingMonoReleaseVelocity, 0.0f);
            storeSetting(SettingChannel, float(defaultChannel));
            storeSetting(SettingMidiMode, float(defaultMidiMode));
            pitchBendRange = -1.0;
            velocityTracking = 1.0;
            storeSetting(SettingPitchBendRange, -1.0f);
            storeSetting(SettingPitchTranspose, 0.0f);
            storeSetting(SettingMidiTranspose, 0.0f);
            storeSetting(SettingMidiOctave, 0.0f);
            programState.program = ProgramWrapper();
            tuning.reset();
            programState.restoredValues.clear();
            programState.keptValues.clear();
            programState.defaultValues.clear();
            if (SourceManager* sources = SourceManager::instance())
                sources->removeRefs(sourceRefs.names);
            // Comes after the infos are cleared, so host queries stop seeing the removed program's
            // parameters.
            publishParameterTables(parameterInfos, uint16_t(kSlotParameterCount));
            mutex->unlock();
        }
    }
    stateChanged();
}

void ISlotDetails::deleteProcessor(bool keepFilled)
{
    // The graph and the lone instrument are both Processors; the graph's InstrumentBase
    // part is not its first base, so delete through the Processor side. Its units
    // are custom-data clients: none may be called once they are gone.
    tellOutputHeld();
    delete processor;
    processor = nullptr;
    removeAllClients(keepFilled);
    // The instrument is the same object as the processor just deleted, seen through another base,
    // so it is only nulled. The bank is not freed here either.
    instrument = nullptr;
    bank = nullptr;
}

// ---- live reload ----------------------------------------------------------------

void ISlotDetails::startFolderWatcher()
{
    // An existing watcher is kept as it is, so following a different file requires
    // stopFolderWatcher first.
    if (folderWatcher)
        return;
    const ProgramWrapper& program = programState.program;
    if (!program.isSingleSFZ() || BankManager::isProductBankId(program.bankId))
        return;
    const vktstring path = program.program.getElementPath(0);
    if (!fileExists(path))
        return;
    logInfo("starting FolderWatcher");
    // Watches the parent folder but names one file: for /a/b.sfz that is folder /a and file b.sfz.
    // The context is a bare pointer, valid because the slot's own share keeps the link alive.
    folderWatcher = new tessiv::FolderWatcher(getParentFolder(path), {getFileName(path)}, &onWatchedFileChanged,
                                              m_reloadLink.get());
}

void ISlotDetails::stopFolderWatcher()
{
    if (!folderWatcher)
        return;
    logInfo("stopping FolderWatcher");
    // Jobs queued by the old watcher must not reload what comes next.
    m_reloadLink->generation.fetch_add(1);
    int32_t done = 0;
    folderWatcher->die(&done);
    folderWatcher = nullptr;
}

void ISlotDetails::onWatchedFileChanged(const char* name, void* context)
{
    auto* link = static_cast<SlotReloadLink*>(context);
    // The slot outlives its watcher (it stops the watcher before it goes), so it is here.
    logInfo("islot:", link->slot ? link->slot->index : 0, " ", name ? name : "",
            " was externally modified! Reloading...");
    // The reload builds graphs and may show dialogs: not on the watcher's thread.
    tessiv::WorkerThread* worker = tessiv::WorkerThread::instance();
    if (!worker)
        return;
    // Gives the job its own share of the link, so the link still exists when the worker reaches
    // it, even if the slot has gone. The generation is read now, for handleRequest to compare
    // later.
    auto* held = new std::shared_ptr<SlotReloadLink>(link->shared_from_this());
    worker->addToRequestQueue(&g_reloadUnit, link->generation.load(), held, &releaseReloadJob, 0);
}

// ---- relaxed reads ---------------------------------------------------------------

float ISlotDetails::settingValue(uint16_t number) const
{
    if (number >= kSlotSettingCount)
        return 0.0f;
    return relaxedLoad(settings[number]);
}

float ISlotDetails::parameterValue(uint16_t internalIndex) const
{
    if (internalIndex >= kSlotParameterCount)
        return 0.0f;
    return relaxedLoad(parameterValues[internalIndex]);
}

// Unlike settingValue this checks no range: the number must be below kSlotSettingCount.
void ISlotDetails::storeSetting(uint16_t number, float value)
{
    relaxedStore(settings[number], value);
}

// ---- parameters ------------------------------------------------------------------

const ParameterInfo* ISlotDetails::hostParameterInfo(uint16_t host) const
{
    const HostParameterTables* tables = hostTables();
    uint16_t internal;
    if (!mapHost(tables, host, m_parameterCount, internal))
        return nullptr;
    return &tables->infos[internal];
}

float ISlotDetails::hostParameterValue(uint16_t host) const
{
    uint16_t internal;
    if (!mapHost(hostTables(), host, m_parameterCount, internal))
        return 0.0f;
    return parameterValue(internal);
}

// Points into the slot's own array, whereas hostParameterInfo takes a host number and answers from
// the published tables.
ParameterInfo* ISlotDetails::parameterInfoAt(uint16_t internalIndex)
{
    return internalIndex < kSlotParameterCount ? &parameterInfos[internalIndex] : nullptr;
}

// Mode 1 collects every value and mode 0 only those that differ from the program's default; any
// other mode adds nothing.
void ISlotDetails::collectParameterValues(std::map<uint16_t, float>& out, int mode, uint16_t first,
                                          uint16_t end) const
{
    const uint16_t last = std::min<uint16_t>(end, uint16_t(kSlotParameterCount));
    for (uint32_t i = first; i < last; ++i) {
        // Keys count from first: with first 512, parameter 515 is stored under 3.
        const uint16_t key = uint16_t(i - first);
        const uint8_t flags = parameterInfos[i].flags;
        // Parameters 142 to 255 are left out unless their info came from a description, whatever
        // the mode.
        if (i >= 142 && i <= 255 && !(flags & ParameterInfo::FlagFromDescription))
            continue;
        const float value = parameterValue(uint16_t(i));
        if (mode == 1) {
            out[key] = value;
        } else if (mode == 0) {
            const auto found = programState.defaultValues.find(uint16_t(i));
            const float fallback = found == programState.defaultValues.end() ? 0.0f : found->second;
            // Written as a negated equality so that NaN, which equals nothing, is collected too. A
            // parameter without a recorded default is compared with 0.
            if (!(value == fallback))
                out[key] = value;
        }
    }
}

} // namespace tessiv::Vexa
