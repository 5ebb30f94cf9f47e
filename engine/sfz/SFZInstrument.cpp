/*
 * Loads a sample instrument and turns events into audio, block by block. setFile drops the earlier
 * file and then builds voices, pedal routes, listeners, effects and start values from the new one.
 * process runs the MIDI effects, cuts the block at its events and alternates between rendering the
 * active voices and dispatching events; the double mix is then converted to float, down-sampled if
 * needed, given its volume and passed through the audio effects. An event reaches sound through
 * the region index: regionMatches decides, startLayer takes a voice from the pools and registers
 * it with the groups, and renderRun gives it back when it ends. Key records, controller values and
 * the two voice owners are shared by these paths, so the order of updates inside a handler
 * matters.
 */
#include "SFZInstrument.h"

#include "Preset.h"
#include "SFZFileLoad.h"
#include "SFZFileTables.h"
#include "SerialTarget.h"
#include "SourceManager.h"
#include "VolModulator.h"

#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <speex/speex_resampler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace tessiv::Vexa {

namespace {

constexpr uint32_t kModulatorScratch = 4096;
// Used for the constructor's log line only; no allocation here takes its size from it.
constexpr uint64_t kAllocatedBytes = 3538944;

// Lets currentFile return a reference even with no file loaded; the static object is created on
// the first call and then kept.
const SFZFileSummary& defaultSummary()
{
    static const SFZFileSummary summary;
    return summary;
}

// Event numbers are signed 32-bit, while the key records and note lists are indexed 0 to 127, so
// this test comes before each narrowing to uint8_t.
bool isKey(int32_t number) { return number >= 0 && number <= 127; }

// Room the audio chains' controller output may take without growing a list.
constexpr size_t kChainEvents = kBlockEventCapacity;

InstrumentEffectDescription describeEffect(const SFZEffect& effect)
{
    InstrumentEffectDescription d;
    d.type = effect.type;
    d.bus = effect.bus;
    d.parameters = effect.vendor_specific;
    // Clamped before narrowing, so 70000 becomes 65535 instead of wrapping to 4464.
    d.paramOffset = uint16_t(std::clamp<int32_t>(effect.param_offset, 0, 0xFFFF));
    return d;
}

} // namespace

SFZInstrument::SFZInstrument(const SlotContext& context, const SlotParameterRef& parameters)
    : SFZMIDIManager(context, parameters)
{
    // Gives the host time a usable tempo and metre before the first block brings the transport's
    // own.
    m_hostTime.tempo = 120.0;
    m_hostTime.timeSigNumerator = 4;
    m_hostTime.timeSigDenominator = 4;
    m_hostTime.update(256, nullptr, 1, 44100.0);
    initModulationContext(2048, 2048);
    logInfo(static_cast<const void*>(this), " Instrument ualloced:", kAllocatedBytes);
    // Reserved up front, because process clears and refills these lists and should find their room
    // already there.
    for (EngineEventList& list : m_midiFxEvents)
        list.reserve(SFZBlockEvents::kCapacity);
    m_postFxEvents.reserve(kChainEvents);
    resetHandlers();
}

SFZInstrument::~SFZInstrument()
{
    const void* self = static_cast<const void*>(this);
    logInfo(self, " SFZInstrument::~SFZInstrument()in");
    // Runs while the members are still alive, since voices, effects and the file have to be taken
    // down in order.
    if (m_file)
        clearFile();
    // clearFile already frees the resampler and nulls the pointer. This covers an instrument
    // without a file, for which the audio settings alone can have created one.
    if (m_resampler)
        speex_resampler_destroy(m_resampler);
    m_resampler = nullptr;
    logInfo(self, " SFZInstrument::~SFZInstrument()out");
}

// Each controller gets a callable entry, so dispatch needs no null test. clearFile calls this too,
// which removes the pedal handlers the old file had installed.
void SFZInstrument::resetHandlers()
{
    m_handlers.fill(&SFZInstrument::noHandler);
    m_handlers[120] = &SFZInstrument::allSoundOffHandler;
    m_handlers[123] = &SFZInstrument::allNotesOffHandler;
    m_handlers[128] = &SFZInstrument::pitchBendHandler;
}

bool SFZInstrument::getIOChannels(IOConfig* config)
{
    // Without a file the channel count is not settled, so no layout is reported.
    if (!config || !m_file)
        return false;
    config->inputs = 2;
    config->outputs = declaredOutputs(m_channels);
    return true;
}

const SFZFileSummary& SFZInstrument::currentFile() const { return m_file ? m_file->summary : defaultSummary(); }

InstrumentStatistics* SFZInstrument::getStatistics()
{
    const int64_t active = m_groups.activeCount();
    // Use is worked out as pool capacity minus free entries. The returned pointer names a member
    // that the next call overwrites.
    m_statistics.figures[0] = keysDown;
    m_statistics.figures[1] = int64_t(SFZVoicePools::kFilters - m_pools.freeFilters.size());
    m_statistics.figures[2] = active;
    m_statistics.figures[3] = active + int64_t(SFZVoicePools::kEnvelopes - m_pools.freeEnvelopes.size());
    m_statistics.figures[4] = int64_t(SFZVoicePools::kLFOs - m_pools.freeLFOs.size());
    return &m_statistics;
}

// ---- Engine attachment ----

void SFZInstrument::setEngine(const EngineSettings* settings)
{
    // The engine object is the instrument's context, never changed through it but
    // for the render buffers, which belong to the loading thread.
    engine = const_cast<EngineSettings*>(settings);
    // Null only detaches the engine; the last audio settings, the voices and the file stay as they
    // are.
    if (!settings)
        return;
    applyAudioSettings(settings->audio);
    if (m_effects)
        m_effects->setSettings(settings);
    if (m_volume)
        m_volume->setModContext(this);
}

void SFZInstrument::applyAudioSettings(const EngineAudioSettings& audio)
{
    engineAudio = audio;
    // The render rate is settled first. Voices started at the old rate are then dropped, and the
    // shared modulators, which the reset does not restart, begin again.
    initOversampling();
    resetLayers();
    startSharedModulators();
}

void SFZInstrument::initOversampling()
{
    // The shift is a power of two: with 1, two frames are rendered for each output frame; with 0,
    // no resampler is used.
    m_shift = oversamplingShift(m_minSampleRate, engineAudio.sampleRateInt);
    renderAudio = renderSettings(engineAudio, m_shift);
    if (m_shift != 0) {
        // Channel count and rates are given when the resampler is created, so a change of either
        // needs a new one.
        if (m_resampler)
            speex_resampler_destroy(m_resampler);
        int error = 0;
        const auto rate = spx_uint32_t(engineAudio.sampleRateInt);
        // Converts from the render rate back to the engine's: at 44100 with a shift of 1, from
        // 88200 to 44100.
        m_resampler = speex_resampler_init(m_channels, rate << m_shift, rate, 0, &error);
        if (!m_resampler || error != RESAMPLER_ERR_SUCCESS) {
            logError(static_cast<const void*>(this), " osamp init error");
            if (m_resampler)
                speex_resampler_destroy(m_resampler);
            // With a non-zero shift and no resampler, process finds that it cannot render and puts
            // out silence.
            m_resampler = nullptr;
        } else {
            // Drops the leading zeros the filter would otherwise put out first.
            speex_resampler_skip_zeros(m_resampler);
        }
    }
    if (engine) {
        // Sized for the larger of the two block lengths, then in oversampled frames: 512 with a
        // shift of 1 reserves 1024 per channel. process compares each block with this layout and
        // stays silent if it does not fit.
        const int32_t block = std::max<int32_t>(engineAudio.blockSize, int32_t(engine->paddedBlockSize));
        if (block > 0 && !engine->renderBuffers.reserve(m_channels, uint32_t(block) << m_shift))
            logError(static_cast<const void*>(this), " instrument: no render buffers for ", m_channels, " x ",
                     uint32_t(block) << m_shift);
    }
}

void SFZInstrument::startSharedModulators()
{
    // Passes null when no file is loaded. The modulators are set up again before each start, so
    // they begin from their first state.
    m_pools.setupSharedModulators(m_file.get());
    for (auto& [number, modulator] : m_pools.globalModulators)
        modulator->start();
}

void SFZInstrument::resume()
{
    if (m_effects)
        m_effects->resume();
}

void SFZInstrument::suspend()
{
    // Voices are dropped here and not in resume, so playing begins again with no leftover notes.
    resetLayers();
    startSharedModulators();
    if (m_effects)
        m_effects->suspend();
}

// ---- Loading ----

bool SFZInstrument::setFile(SourceRefList& sourceRefs, const vktstring& path,
                            const std::map<vktstring, vktstring>& defines, SlotProgramState& state,
                            std::string& errorText)
{
    const void* self = static_cast<const void*>(this);
    // One count for every line of the read, whatever part of the load raises it.
    DocumentLines lines("SFZ file " + path);
    logInfo(self, " SFZInstrument::setFile(", path, ")");
    const double started = getWallClockSeconds();
    // The old file goes before the new one is opened, so a failed load leaves no earlier
    // instrument playing.
    if (m_file)
        clearFile();

    uint32_t channels = 2;
    std::string text;
    std::unique_ptr<SFZFile> file;
    const bool opened = openInstrumentFile(file, sourceRefs, path, defines, engine, state.program.bankId, text,
                                           channels, self);
    errorText += text;
    // Taken over even when opening failed, so after a false result m_file can hold whatever the
    // read produced; the next load or the destructor clears it.
    m_file = std::move(file);
    if (!opened)
        return false;
    const SFZFileSummary& summary = m_file->summary;
    SFZRegionIndex& index = m_file->index;
    // Detaches the clients of the slot's blocks first: the units of an earlier file are gone.
    setupCustomData(*this, m_context.customDataProvider, this, *m_file, engine && engine->flagCustomDataAfterLoad,
                    self);

    // The session size comes from the file and can be large, so a failed allocation becomes an
    // error text instead of an exception that leaves the load.
    try {
        if (m_pools.allocateVoiceSessions(summary.sessionSize))
            m_pools.bindLayers(this);
    } catch (const std::bad_alloc&) {
        // The voices keep their old blocks; the file cannot play with them.
        errorText += "Not enough memory for the voices of this instrument!\n";
        logError(self, " instrument: voice sessions of ", summary.sessionSize, " bytes not allocated");
        return false;
    }

    // The channel count and the minimum rate are stored first, because initOversampling reads
    // both.
    m_channels = channels;
    m_minSampleRate = m_file->control.hint_min_samplerate;
    logInfo(self, " instrument:: RenderDSP chans:", m_channels, " minSR:", m_minSampleRate);
    initOversampling();
    m_groups.setGroups(index.groups);

    // Ties a pedal to its handler and to the two events it sends to the keys, so sustain and
    // sostenuto share one loop.
    struct PedalRoute {
        const SFZPedal& pedal;
        Handler handler;
        int32_t down, up;
        const char* stolen;
    };
    for (const PedalRoute& route :
         {PedalRoute{m_file->sustain, &SFZInstrument::sustainHandler, SustainDown, SustainUp,
                     "sustain_cc stealing internal CC routing:"},
          PedalRoute{m_file->sostenuto, &SFZInstrument::sostenutoHandler, SostenutoDown, SostenutoUp,
                     "sostenuto_cc stealing previous internal CC routing:"}}) {
        if (!route.pedal.used)
            continue;
        const uint8_t c = route.pedal.controller;
        // A controller that already has a handler keeps it. Sustain comes first in the list, so a
        // sostenuto pedal on the same controller is logged and ignored, as is a pedal on 120 or
        // 123.
        if (m_handlers[c] != &SFZInstrument::noHandler) {
            logError(self, " ", route.stolen, int(c));
            continue;
        }
        // Applies the controller's current value once, so a pedal that is already down counts from
        // the start without waiting for its next message.
        pedal(controller(c), route.pedal, route.down, route.up);
        m_handlers[c] = route.handler;
    }

    keyswitches.setLayout(keyswitchLayout(summary));
    setupExtCC(*this, index, self);
    // Controller-started regions listen to their controllers.
    for (const auto& [c, region] : index.startCC)
        registerController(c);

    // Comes before the volume setup, because the effects may add defaults for controllers 7 and 10
    // that the emplace calls below then leave alone.
    loadEffects(state);
    const bool ownVolume =
        handlesController(state.program.cc7Support, index.controllers, state.program.program.paramInfos, 7);
    const bool ownPan =
        handlesController(state.program.cc10Support, index.controllers, state.program.program.paramInfos, 10);
    float* values = m_parameters.values;
    // A count above 10 ensures that the cells for both 7 and 10 exist. Pan is handled only
    // together with volume; own pan alone builds no modulator here.
    if (ownVolume && values && m_parameters.count > 10) {
        if (ownPan) {
            auto modulator = std::make_unique<VolPanModulator>();
            modulator->setModContext(this);
            // emplace keeps a default that is already present; 0 applies only where neither the
            // program nor the effects supplied one.
            float& default7 = state.defaultValues.emplace(7, 0.0f).first->second;
            float& default10 = state.defaultValues.emplace(10, 0.0f).first->second;
            modulator->setup(values + 7, &default7, values + 10, &default10);
            m_volume = std::move(modulator);
        } else {
            auto modulator = std::make_unique<VolModulator>();
            modulator->setModContext(this);
            float& default7 = state.defaultValues.emplace(7, 0.0f).first->second;
            modulator->setup(values + 7, &default7, 1.0);
            m_volume = std::move(modulator);
        }
    }

    // Start values: the set_cc defaults of controllers whose name changed, under the
    // slot's kept and restored values.
    ControllerValueMap starts;
    describeControllers(state, ownVolume, ownPan, starts);
    EngineEventList events;
    mergeDefaultValues(state, starts, events, &m_parameters);
    // Start values take the same path as played events, so stored values, listeners and
    // controller-started regions all see them.
    for (const EngineEvent& e : events)
        dispatchEvent(e);
    if (m_effects)
        m_effects->primeEffects(events);

    const uint8_t keyswitch = keyswitchToRestore(state, keyswitches, path, self);
    if (keyswitch != keyboard::kNoKeyswitch) {
        // Regions learn the switch directly; the on and off pair then records it in the tracker
        // without leaving the key held.
        sendRegionsKeyswitch(keyswitch);
        keyswitches.noteOn(keyswitch);
        keyswitches.noteOff(keyswitch);
    }

    // Runs again at the end, when the start values are in place, so the shared modulators begin
    // with them.
    startSharedModulators();
    m_silentFrames = 0;
    const double finished = getWallClockSeconds();
    logInfo(self, " instrument: before:", started, " after:", finished, " d:", finished - started);
    return true;
}

// After clearFile, so no effects of an earlier file are left.
void SFZInstrument::loadEffects(SlotProgramState& state)
{
    // No effects means no object at all; the other methods take a null m_effects as "nothing to
    // run".
    if (m_file->effects.empty())
        return;
    std::vector<InstrumentEffectDescription> descriptions;
    for (const SFZEffect& effect : m_file->effects)
        descriptions.push_back(describeEffect(effect));
    m_effects = std::make_unique<InstrumentEffects>();
    m_effects->setSettings(engine);
    ControllerValueMap declared;
    m_effects->init(descriptions, declared, m_context.customDataProvider);
    // The program's own defaults win over what the effects declare.
    for (const auto& [c, value] : declared)
        state.defaultValues.emplace(c, value);
}

void SFZInstrument::describeControllers(SlotProgramState& state, bool ownVolume, bool ownPan,
                                        ControllerValueMap& starts)
{
    // Works on a copy, since 7 and 10 may be added below and the file's own index must not gain
    // them.
    std::map<uint16_t, ControllerInfo> described = m_file->index.controllers;
    for (const auto& [c, own] : {std::pair<uint16_t, bool>{7, ownVolume}, {10, ownPan}}) {
        if (!own || described.count(c) != 0)
            continue;
        ControllerInfo& info = described[c];
        const auto d = state.defaultValues.find(c);
        info.defaultValue = d != state.defaultValues.end() ? d->second : 0.0f;
        info.hasDefault = true;
    }
    if (!m_parameters.infos)
        return;
    for (const auto& [c, info] : described) {
        // Folds the number into 0 to 2047; a controller beyond the slot's parameter count gets no
        // description.
        const uint16_t i = c & 0x7FF;
        if (i >= m_parameters.count)
            continue;
        ParameterInfo& p = m_parameters.infos[i];
        const bool hadName = p.name != nullptr;
        // The name is copied before reset, as the pointer belongs to the description about to be
        // cleared. The comparison below needs it.
        const std::string previous = hadName ? p.name : "";
        p.reset();
        p.flags = ParameterInfo::FlagFromDescription | (info.highResolution ? 4 : 0);
        double low = 0.0, high = 1.0;
        sourceRange(c, low, high);
        p.minValue = float(low);
        p.maxValue = float(high);
        p.defaultValue = info.defaultValue;
        // Sources marked as no controller stay hidden from the host.
        if (!(sourceFlags(c) & SourceNotController))
            p.flags |= ParameterInfo::FlagHostVisible;
        std::string name = info.label;
        // Unlabelled controllers get a name from their number: 7 becomes "CC007" and 200 becomes
        // "P200". Above 127 this applies only to those the host can see.
        if (name.empty() && (c < 128 || (p.flags & ParameterInfo::FlagHostVisible))) {
            char text[16];
            std::snprintf(text, sizeof text, c < 128 ? "CC%03d" : "P%03d", unsigned(c));
            name = text;
        }
        // A controller that keeps its name keeps the value the slot kept for it when the
        // file comes again; with nothing kept the file's own start value applies.
        if (info.hasDefault && (!hadName || previous != name || !state.keptValues.count(c)))
            starts[c] = info.defaultValue;
        p.setName(name.c_str());
        p.displayMode = uint32_t(info.displayMode);
        p.setFormat(info.displayFormat.c_str());
        p.factor = info.displayFactor;
        p.offset = info.displayOffset;
    }
}

void SFZInstrument::clearFile()
{
    const void* self = static_cast<const void*>(this);
    logInfo(self, " instrument::clearFile in");
    // Reports how many regions went unnamed before the counts for this file are dropped.
    ceilingLines.finish(self, " instrument: regions that went past the voice's ceiling of +24 dB over full scale and "
                              "were held to it, not named: ");
    offsetLines.finish(self, " instrument: regions whose offset controllers moved a note past the sample's end, "
                             "not named: ");
    m_statistics = InstrumentStatistics();
    // Voices point at regions inside the file, so they are reset while m_file still exists; the
    // volume stage and the effects also go before it.
    resetLayers();
    if (m_volume)
        m_volume->release();
    m_volume.reset();
    if (m_effects)
        m_effects->close();
    m_effects.reset();
    m_file.reset();
    clearControllerRegistrations();
    // Null takes away the shared modulators that were set up from the file just freed.
    m_pools.setupSharedModulators(nullptr);
    elapsedTime = 0.0;
    resetCurveSlots();
    // Puts back the default table, otherwise a controller the old file used as a pedal would stay
    // bound.
    resetHandlers();
    if (m_resampler)
        speex_resampler_destroy(m_resampler);
    m_resampler = nullptr;
    logInfo(self, " instrument::clearFile out");
}

void SFZInstrument::resetLayers()
{
    const void* self = static_cast<const void*>(this);
    logInfo(self, " instrument::resetLayers in");
    // The groups' lists point at voices the pools own, so the groups are emptied before the pools
    // take the voices back.
    m_groups.resetAll();
    m_pools.resetPools(this);
    // Pedal state is read again from the controllers, so a pedal still down stays down after the
    // reset. With a threshold of 0.5 and a controller at 0.7, each key starts out as held by it.
    const auto held = [&](const SFZPedal& p) { return m_file && p.used && controller(p.controller) >= p.threshold; };
    const bool sustain = m_file && held(m_file->sustain);
    const bool sostenuto = m_file && held(m_file->sostenuto);
    for (SFZKeyRecord& k : keys) {
        k.velocity = k.lastVelocity = k.releaseVelocity = k.polyAftertouch = 0.0f;
        k.noteOnTime = k.noteOffTime = 0.0;
        k.pedals.reset(sustain, sostenuto);
    }
    keyswitches.allNotesOff();
    // Must agree with the velocities cleared above: noteOn and noteOff count keys by comparing a
    // key's old velocity with 0.
    keysDown = 0;
    // The render clock restarts together with the note times zeroed above, so differences between
    // them stay meaningful.
    renderedFrames = 0;
    renderTime = 0.0;
    m_silentFrames = 0;
    logInfo(self, " instrument::resetLayers out");
}

// ---- Block processing ----

uint32_t SFZInstrument::process(const EngineEventList& in, EngineEventList& out, float** audio, int frames,
                                const HostTimeInfo* transport)
{
    blockFrames = 0;
    // A negative count is treated as 0: events are still handled, but nothing is rendered.
    const uint32_t n = frames > 0 ? uint32_t(frames) : 0;
    const EngineEventList& events = m_blockEvents.prepare(runMidiChain(in, audio, int(n), transport), n, elapsedTime,
                                                          this);
    const uint32_t renderFrames = n << m_shift;
    const RenderBuffers::Layout* buffers = engine ? engine->renderBuffers.current() : nullptr;
    // All of these are needed for audio: frames, a buffer layout that fits, an output, and a
    // resampler when oversampling. When one is missing, events still take effect and the outputs
    // that exist are zeroed.
    const bool canRender = n > 0 && buffers && buffers->fits(m_channels, renderFrames) && audio &&
                           (m_shift == 0 || m_resampler);
    if (canRender)
        for (uint32_t c = 0; c < m_channels; ++c) {
            // The cursors start at the head of each channel and move forward with each run. All
            // voices of the block share these buffers, so they begin at zero.
            m_cursors[c] = buffers->channel(c);
            std::memset(m_cursors[c], 0, size_t(renderFrames) * sizeof(double));
        }

    // Done before the block's events, so regions with a tempo window are matched against the
    // current tempo.
    trackTempo(transport);
    // The shared modulators advance over the whole block before a voice renders.
    advanceInPieces(n, m_shift, kModulatorScratch, [this](uint32_t piece) {
        for (auto& [number, modulator] : m_pools.globalModulators)
            modulator->process(int32_t(piece));
    });

    // Turns the event list into a sequence of runs and events, so an event takes effect between
    // two runs and not only at the block's start.
    prepareMIDI(events, m_segments, int32_t(n), 4, 256, m_shift);
    for (const SFZSegment& s : m_segments) {
        if (s.kind == SFZSegment::Run) {
            if (canRender)
                renderRun(s.frames);
        } else if (m_midiMode == 1) {
            dispatchEvent(s.event);
        } else if (m_midiMode == 5 && (s.event.flags & EngineEvent::RawFromHost) && (s.event.type & 0xFFFF00) == 0) {
            // Mode 5 accepts only raw host messages and treats the MIDI channel as the note's id;
            // other events in the list are passed over.
            dispatchChannelEvent(s.event);
        }
    }
    // MIDI thru only into room the caller made: the audio thread never grows a list.
    if (out.capacity() - out.size() >= events.size())
        out.insert(out.end(), events.begin(), events.end());

    uint32_t flags = 0;
    // Once the count of frames without a rendering voice reaches the limit, conversion and
    // resampling are skipped and zeros go out. A voice that renders, new preset values or a new
    // file set the count back to 0.
    const bool silent = !canRender || m_silentFrames >= kSilenceLimit;
    if (n > 0 && !silent)
        convertBuffers(int(n));
    // A mono instrument gets this chain while there is still one channel, before mixOutputs copies
    // it to the outputs. When silent, the chain still runs, with no audio and 0 frames, so its
    // units keep receiving events.
    if (m_effects && m_channels == 1)
        flags |= runChain(m_effects->monoPreMixChain, events, silent ? nullptr : m_floatBuffers.data(),
                          silent ? 0 : int(n), transport);
    if (n > 0) {
        flags |= 2;
        mixOutputs(audio, int(n), silent);
    }
    if (m_effects)
        runChain(m_effects->postMixChain, events, audio, audio ? int(n) : 0, transport);
    // Added after the decision above, in output frames, so the block that reaches the limit is
    // still converted.
    m_silentFrames += n;
    if (engineAudio.sampleRate > 0.0)
        elapsedTime += double(n) / engineAudio.sampleRate;
    return flags;
}

const EngineEventList& SFZInstrument::runMidiChain(const EngineEventList& in, float** audio, int frames,
                                                   const HostTimeInfo* transport)
{
    if (!m_effects)
        return in;
    // Each unit reads what the one before it wrote, from the other list.
    const EngineEventList* from = &in;
    size_t side = 0;
    for (Processor* unit : m_effects->midiChain) {
        // The two member lists take turns: with three units the data goes from the input to list
        // 0, to list 1 and back to list 0. The reference returned may name one of them, so it
        // holds only until the next call.
        EngineEventList& to = m_midiFxEvents[side];
        to.clear();
        unit->process(*from, to, audio, frames, transport);
        from = &to;
        side ^= 1;
    }
    return *from;
}

uint32_t SFZInstrument::runChain(const std::vector<Processor*>& chain, const EngineEventList& events, float** audio,
                                 int frames, const HostTimeInfo* transport)
{
    uint32_t flags = 0;
    for (Processor* unit : chain) {
        // Units in this chain all read the same events. What a unit writes goes only into the
        // parameter values and is not passed to the next one.
        m_postFxEvents.clear();
        flags |= unit->process(events, m_postFxEvents, audio, frames, transport);
        if (m_parameters.values)
            copyControllerValues(m_parameters.values, m_parameters.count, m_postFxEvents, 0);
    }
    return flags;
}

void SFZInstrument::applyPreset(CustomDataProvider*, const Preset& preset, EngineEventList& out)
{
    applyTargetState(preset.targets, out);
}

void SFZInstrument::applyTargetState(const std::map<std::string, SerialTarget>& targets, EngineEventList& events)
{
    const auto root = targets.find("Root");
    // The controller values of "Root" are added first. The targets, "Root" among them, are then
    // offered to the effects, which may append events of their own.
    if (root != targets.end())
        appendControllerEvents(events, root->second.values, 0);
    if (m_effects)
        for (const auto& [name, target] : targets)
            m_effects->setTarget(target, events);
    // Dispatches the complete list, including events the caller had already put in it.
    for (const EngineEvent& e : events)
        dispatchEvent(e);
    m_silentFrames = 0;
}

void SFZInstrument::renderRun(uint64_t frames)
{
    // Falls back to 44100, so the divisions below never meet a rate of 0.
    const double rate = renderAudio.sampleRate > 0.0 ? renderAudio.sampleRate : 44100.0;
    // The run's length in beats: at 120 bpm and 44100, 22050 frames are one beat.
    m_hostTime.blockAdvance = m_hostTime.tempo / 60.0 / rate * double(frames);
    const int32_t count = int32_t(frames);
    for (uint8_t note = 0; note < 128; ++note) {
        for (SFZLayer* layer = m_groups.firstActive(note); layer;) {
            // Read before rendering, because releaseVoice takes an ended voice out of the list
            // being walked.
            SFZLayer* next = layer->activeNext;
            const bool alive = layer->render(m_cursors.data(), count, int32_t(m_channels), &m_hostTime);
            // Reset for a voice that ends in this run as well, since it may still have written
            // sound.
            m_silentFrames = 0;
            if (!alive)
                releaseVoice(layer);
            layer = next;
        }
    }
    // Moves on even when no voice played, so the next run is written at its right place in the
    // block.
    for (uint32_t c = 0; c < m_channels; ++c)
        m_cursors[c] += frames;
    // blockFrames counts output frames and renderedFrames counts oversampled ones: with a shift of
    // 1, a run of 128 adds 64 and 128.
    blockFrames += int32_t(frames >> m_shift);
    renderedFrames += frames;
    // Derived from the total count and not summed run by run, so rounding errors do not build up.
    renderTime = double(renderedFrames) / rate;
}

void SFZInstrument::convertBuffers(int frames)
{
    // Uses the engine and the layout without a check: process calls this only after finding that
    // it can render.
    const RenderBuffers::Layout* buffers = engine->renderBuffers.current();
    const uint32_t renderFrames = uint32_t(frames) << m_shift;
    for (uint32_t c = 0; c < m_channels; ++c) {
        // Floats overwrite the doubles they were read from, front to back.
        double* source = buffers->channel(c);
        // Float i ends at byte 4i + 4 and double i starts at 8i, so going forward a write never
        // reaches a double still to be read. Going backward it would.
        auto* samples = reinterpret_cast<float*>(source);
        // Finite voices can still sum past the float range: the host never gets inf.
        for (uint32_t i = 0; i < renderFrames; ++i) {
            constexpr double kLargest = std::numeric_limits<float>::max();
            const double x = source[i];
            samples[i] = std::isfinite(x) ? float(std::clamp(x, -kLargest, kLargest)) : 0.0f;
        }
        m_floatBuffers[c] = samples;
        if (m_shift == 0)
            continue;
        // Down-sampled into the buffer's second half, past the oversampled floats.
        float* down = samples + renderFrames;
        // Both lengths are read and written by the call. Space is no problem: n doubles hold 2n
        // floats, the oversampled input fills the first n, and the shorter output goes after them.
        spx_uint32_t inLength = renderFrames;
        spx_uint32_t outLength = spx_uint32_t(frames);
        speex_resampler_process_float(m_resampler, c, samples, &inLength, down, &outLength);
        // The resampler may deliver fewer frames than asked, so the tail is zeroed instead of
        // showing old buffer content.
        if (outLength < spx_uint32_t(frames))
            std::memset(down + outLength, 0, (size_t(frames) - outLength) * sizeof(float));
        m_floatBuffers[c] = down;
    }
}

void SFZInstrument::mixOutputs(float** audio, int frames, bool silent)
{
    const uint32_t outputs = declaredOutputs(m_channels);
    bool ramp = false;
    // Updated on silent blocks too, so the volume keeps following its controllers while nothing
    // sounds.
    if (m_volume)
        ramp = m_volume->update(frames);
    if (silent) {
        // Only this branch tests audio for null, because a block that is not silent has already
        // been found to have it.
        for (uint32_t c = 0; c < outputs; ++c)
            if (audio && audio[c])
                std::memset(audio[c], 0, size_t(frames) * sizeof(float));
        return;
    }
    if (m_volume) {
        m_volume->apply(audio, m_floatBuffers.data(), frames, int32_t(m_channels), ramp);
        return;
    }
    // A mono instrument copies its one channel to each declared output.
    for (uint32_t c = 0; c < outputs; ++c)
        if (audio[c])
            std::memcpy(audio[c], m_floatBuffers[m_channels == 1 ? 0 : c], size_t(frames) * sizeof(float));
}

void SFZInstrument::releaseVoice(SFZLayer* layer)
{
    // Taken out of the groups first; once the pools have the voice back, a new note may receive
    // it.
    m_groups.unregisterVoice(layer);
    m_pools.releaseLayer(layer);
}

void SFZInstrument::trackTempo(const HostTimeInfo* transport)
{
    const double tempo = transport ? transport->tempo : 120.0;
    m_hostTime.tempo = tempo;
    // An unchanged tempo ends here, so listeners and tempo-started regions hear of changes only.
    // Without a transport the tempo is 120.
    if (tempo == m_lastTempo)
        return;
    m_lastTempo = tempo;
    // The tempo is published as controller 142, with the value stored first so that listeners and
    // region windows read the new one.
    setController(142, float(tempo));
    registerController(142);
    dispatchController(142);
    triggerByController(142, float(tempo));
}

void SFZInstrument::notifyController(uint16_t c, float value)
{
    // A controller without an entry starts no regions either, which is why setFile registers those
    // that start regions.
    if (!hasListenerEntry(c))
        return;
    dispatchController(c);
    triggerByController(c, value);
}

// ---- Events ----

void SFZInstrument::dispatchEvent(const EngineEvent& e)
{
    // Drawn once per event, so the regions tested for one note compare their random windows with
    // the same number.
    eventRandom = randomUnitFloat();
    // Only event types with bits above the low byte carry an id; the others use -1, which stands
    // for a note without one.
    noteId = (e.type & 0xFFFF00) != 0 ? e.noteId : -1;
    channel = uint8_t(e.channel);
    const float value = e.value;
    // Tested before anything is stored, so NaN or infinity never reaches a controller or a key
    // record.
    if (!std::isfinite(value))
        return;
    switch (e.type) {
    case EngineEvent::NoteOff:
    case EngineEvent::NoteOffId:
        if (!isKey(e.number))
            return;
        lastKey = uint8_t(e.number);
        // Controller 132 takes the release value and 131 the strike value, each stored before the
        // note is handled so that the voices it starts can read it.
        setController(132, value);
        noteOff(uint8_t(e.number), value);
        break;
    case EngineEvent::NoteOn:
    case EngineEvent::NoteOnId:
        if (!isKey(e.number))
            return;
        lastKey = uint8_t(e.number);
        setController(131, value);
        alternate ^= 1;
        // A note-on with value 0 counts as a release of the key.
        if (value > 0.0f)
            noteOn(uint8_t(e.number), value, std::isfinite(e.annex) ? e.annex : 0.0f);
        else
            releaseKey(uint8_t(e.number));
        break;
    case EngineEvent::PolyPressure:
        if (!isKey(e.number))
            return;
        // Stored before the trigger call, because regionMatches checks the key's pressure window.
        keys[size_t(e.number)].polyAftertouch = value;
        triggerByController(130, value);
        break;
    case EngineEvent::Controller: {
        // Folds the number into 0 to 2047 before it is used as an index.
        const uint16_t c = uint16_t(e.number & 0x7FF);
        setController(c, value);
        // An infinite annex or cleared low flag bits skip the handler only; the value is still
        // stored and the listeners are still told.
        if (e.annex != std::numeric_limits<float>::infinity() && (e.flags & 3) != 0)
            (this->*m_handlers[c])(value);
        notifyController(c, value);
        break;
    }
    case EngineEvent::ProgramChange:
        // Only a file with program conditions has its held keys released, and that happens while
        // the old program is still the current one.
        if (m_file && m_file->summary.hasProgramCondition)
            for (uint8_t k = 0; k < 128; ++k)
                if (keys[k].velocity > 0.0f)
                    releaseKey(k);
        program = uint8_t(e.number);
        break;
    case EngineEvent::PitchBend:
        setController(128, value);
        // Active voices are repitched right after the new bend is stored, so notes already
        // sounding follow it.
        m_groups.repitchAll();
        registerController(128);
        dispatchController(128);
        triggerByController(128, value);
        break;
    case EngineEvent::NoteExpression:
        // Looks through all keys, as the event is matched by note id and not by key. Other
        // expression numbers are ignored.
        if (e.number == 2)
            for (uint8_t note = 0; note < 128; ++note)
                for (SFZLayer* l = m_groups.firstActive(note); l; l = l->activeNext)
                    if (l->eventId == e.noteId)
                        l->bendCents = value;
        break;
    default:
        break;
    }
}

void SFZInstrument::dispatchChannelEvent(const EngineEvent& e)
{
    const uint8_t status = e.status & 0xF0;
    const uint8_t ch = e.status & 0x0F;
    const uint8_t d1 = e.data1 & 0x7F, d2 = e.data2 & 0x7F;
    eventRandom = randomUnitFloat();
    // The channel serves as the id, so notes on the same key but from different channels stay
    // apart.
    noteId = ch;
    channel = ch;
    EngineEvent note = e;
    note.noteId = ch;
    note.number = d1;
    switch (status) {
    case 0x90:
        // A note-on message with velocity 0 is a note-off by MIDI convention.
        note.type = d2 != 0 ? EngineEvent::NoteOnId : EngineEvent::NoteOffId;
        note.value = float(d2) / 127.0f;
        dispatchEvent(note);
        break;
    case 0x80:
        note.type = EngineEvent::NoteOffId;
        note.value = float(d2) / 127.0f;
        dispatchEvent(note);
        break;
    case 0xC0:
        note.type = EngineEvent::ProgramChange;
        dispatchEvent(note);
        break;
    case 0xE0: {
        // Two 7-bit halves make 0 to 16383 with 8192 as the centre. 12288 gives 0.5 x 4800 = 2400
        // cents, applied only to the voices of this channel.
        const int v = d1 | (d2 << 7);
        const double cents = double(v - 8192) / 8192.0 * 4800.0;
        for (uint8_t k = 0; k < 128; ++k)
            for (SFZLayer* l = m_groups.firstActive(k); l; l = l->activeNext)
                if (l->eventId == ch)
                    l->bendCents = cents;
        break;
    }
    case 0xB0: {
        const float value = float(d2) / 127.0f;
        // noteId still holds the channel while the handler runs, which lets allNotesOffHandler
        // tell one channel's message from a general one.
        setController(d1, value);
        (this->*m_handlers[d1])(value);
        notifyController(d1, value);
        break;
    }
    default:
        break;
    }
}

void SFZInstrument::noteOn(uint8_t k, float v, float x)
{
    k &= 127;
    SFZKeyRecord& key = keys[k];
    // Taken before the velocity is overwritten, so a key struck again without a note-off is
    // counted once in keysDown.
    const bool wasDown = key.velocity != 0.0f;
    key.velocity = v;
    key.lastVelocity = v;
    key.noteOnTime = renderTime;
    const bool keyswitch = keyswitches.isKeyswitch(k);
    if (keyswitch) {
        // The pedal state can ask for a release at key-down; the earlier notes of this key then
        // end before new ones start.
        if (key.pedals.handle(KeyDown) == KeyPedalAction::Release)
            releaseNote(k, -1);
        keyswitches.noteOn(k);
        // Done before the region lookup below, so regions that depend on this switch already see
        // it. Keyswitch keys leave the phrase, delta and previous-key values alone.
        sendRegionsKeyswitch(k);
    } else {
        // The first key pressed while no other is down opens a phrase, and its velocity and key
        // are kept for it.
        if (keysDown == 0) {
            phraseVelocity = v;
            phraseKey = k;
        }
        // The distance from the previous note, taken before previousKey is replaced: 60 followed
        // by 64 gives 4.
        keyDelta = int32_t(k) - int32_t(previousKey);
        if (key.pedals.handle(KeyDown) == KeyPedalAction::Release)
            releaseNote(k, -1);
        keyswitches.noteOn(k);
    }
    if (m_file) {
        // Map 0 is searched for each note, and then map 1 for a note with no key down or map 2 for
        // one played over held keys. keysDown is raised only later, so here it still describes the
        // moment before this note.
        for (size_t map : {size_t(0), size_t(keysDown != 0 ? 2 : 1)}) {
            auto range = m_file->index.triggers[map].equal_range(k);
            for (auto it = range.first; it != range.second && !m_pools.freeLayers.empty(); ++it)
                if (regionMatches(k, *it->second, v))
                    startLayer(k, *it->second, v, x);
        }
    }
    if (!wasDown)
        ++keysDown;
    // Updated last, because regionMatches compares a region's sw_previous with the key before this
    // one.
    if (!keyswitch) {
        previousKey = k;
        previousVelocity = v;
    }
}

void SFZInstrument::noteOff(uint8_t k, float r)
{
    k &= 127;
    SFZKeyRecord& key = keys[k];
    key.releaseVelocity = r;
    // Remembered so that only a key that was down lowers the count; a repeated note-off cannot
    // push keysDown below 0.
    const float was = key.velocity;
    key.velocity = 0.0f;
    key.noteOffTime = renderTime;
    keyswitches.noteOff(k);
    const KeyPedalAction action = key.pedals.handle(KeyUp);
    // Without an id, the key's pedal state alone decides. With an id, the voice is either marked
    // as held by a pedal or released by that id.
    if (noteId == -1) {
        if (action == KeyPedalAction::Release)
            releaseNote(k, -1);
    } else if (key.pedals.holdsNotes()) {
        // A note with an id meets the pedals as any other: its release waits for them.
        for (SFZLayer* v = m_groups.firstActive(k); v; v = v->activeNext)
            if (v->eventId == noteId)
                v->pedalHeld = true;
    } else {
        // Also when the key's state did not count this note down: another note with
        // an id on the same key ended first.
        releaseNote(k, noteId);
    }
    if (m_file) {
        // Regions of map 4 start at the key-up itself, whatever the pedals do, and play at the
        // velocity of the strike. Those of map 3 wait in releaseNote for the real release.
        auto range = m_file->index.triggers[4].equal_range(k);
        for (auto it = range.first; it != range.second && !m_pools.freeLayers.empty(); ++it)
            if (regionMatches(k, *it->second, key.lastVelocity))
                startLayer(k, *it->second, key.lastVelocity, 0.0);
    }
    if (was > 0.0f)
        --keysDown;
}

void SFZInstrument::releaseNote(uint8_t k, int32_t id)
{
    k &= 127;
    // Ends the voices of this id first; the loop after it catches those whose own note-off came
    // earlier under a pedal.
    m_groups.releaseEvent(k, id);
    // Voices a pedal held past their own note-off end with the key's release.
    for (SFZLayer* v = m_groups.firstActive(k); v; v = v->activeNext)
        if (v->pedalHeld)
            v->release();
    if (m_file) {
        auto range = m_file->index.triggers[3].equal_range(k);
        for (SFZLayer* v = m_groups.firstActive(k); v && range.first != range.second; v = v->activeNext) {
            // Voices started here come after and are release voices themselves.
            if ((v->eventId != id && !v->pedalHeld) || !v->region || v->region->trigger > 2)
                continue;
            // A voice already being cut off quickly starts no release region, unless its region
            // sets rt_dead.
            if (!v->region->rt_dead && v->ampEG.state == SFZLayerEG::FastRelease)
                continue;
            // Uses the voice's own velocity and not the key's, which a later strike may have
            // changed. Each voice that qualifies starts its own matching regions.
            const float w = v->velocity();
            for (auto it = range.first; it != range.second && !m_pools.freeLayers.empty(); ++it)
                if (regionMatches(k, *it->second, w))
                    startLayer(k, *it->second, w, 0.0);
        }
    }
    // Cleared only now, because the loop above uses the flag to tell which voices this release
    // concerns.
    for (SFZLayer* v = m_groups.firstActive(k); v; v = v->activeNext)
        v->pedalHeld = false;
}

void SFZInstrument::triggerByController(uint16_t c, float x)
{
    if (!m_file)
        return;
    // A region without a window for this controller is tested against the default range.
    static const SFZCCRange kWhole{};
    auto range = m_file->index.startCC.equal_range(c);
    for (auto it = range.first; it != range.second && !m_pools.freeLayers.empty(); ++it) {
        SFZRegion& r = *it->second;
        // The key must index the 128-key tables: a keycenter of 255 starts nothing.
        if (!isKey(r.pitch_keycenter))
            continue;
        const auto found = r.startCCRanges.find(c);
        const SFZCCRange& window = found != r.startCCRanges.end() ? found->second : kWhole;
        // The window includes lo and excludes hi. A value inside it starts the region on each
        // call, not just on entering the window, and the voice plays at full velocity.
        if (window.lo <= x && x < window.hi && regionMatches(r.pitch_keycenter, r, 1.0f))
            startLayer(r.pitch_keycenter, r, 1.0f, 0.0);
    }
}

// Tests the conditions that change nothing first and the two that keep state last, so a note
// refused by velocity or controllers does not use up a sequence turn or a place in the group.
bool SFZInstrument::regionMatches(uint8_t k, SFZRegion& r, float v)
{
    k &= 127;
    if (!(r.lovel <= v && v < r.hivel) || !(r.xfin_lovel <= v && v <= r.xfout_hivel))
        return false;
    // 255 means the condition is not set. sw_default holds the last switch pressed, written by
    // sendRegionsKeyswitch.
    if (r.sw_lolast != 255 && !(r.sw_lolast <= r.sw_default && r.sw_default <= r.sw_hilast))
        return false;
    if (r.sw_previous != 255 && r.sw_previous != previousKey)
        return false;
    if (r.sw_down != 255 && keys[r.sw_down & 127].velocity == 0.0f)
        return false;
    if (r.sw_up != 255 && keys[r.sw_up & 127].velocity > 0.0f)
        return false;
    for (const auto& [c, window] : r.ccRanges) {
        // Each controller window has to hold; one value outside its window refuses the region.
        const float value = sourceRaw(*this, c);
        if (!(window.lo <= value && value < window.hi))
            return false;
    }
    if (program < r.loprog || program > r.hiprog)
        return false;
    const float pressure = keys[k].polyAftertouch;
    if (!(r.lopolyaft <= pressure && pressure < r.hipolyaft))
        return false;
    // The upper end is excluded, so regions with 0 to 0.5 and 0.5 to 1 never both accept the same
    // draw.
    if (!(r.lorand <= eventRandom && eventRandom < r.hirand))
        return false;
    const float bpm = float(m_hostTime.tempo);
    if (!(r.lobpm <= bpm && bpm < r.hibpm))
        return false;
    if (r.seq_length != 0) {
        if (r.seqCounter > r.seq_length)
            r.seqCounter = 0;
        // The counter moves on for each note that gets this far, whether or not it is this
        // region's turn; that is what makes regions alternate.
        const bool turn = r.seqCounter == r.seq_position;
        ++r.seqCounter;
        if (!turn)
            return false;
    }
    // Without a slot setting the limit is 256. A true result from admit has to be followed by
    // startLayer, which registers the voice or takes the admission back with cancel.
    const uint32_t polyphony = m_context.polyphony ? *m_context.polyphony : 256u;
    return m_groups.admit(r.group, k, polyphony, v);
}

void SFZInstrument::startLayer(uint8_t k, SFZRegion& r, float v, double x)
{
    // Choking comes before the end test, so a region with an end of -1 can silence other groups
    // without sounding itself.
    m_groups.chokeGroups(r.group);
    if (r.end == -1.0) {
        m_groups.cancel(r.group);
        return;
    }
    // Voices read their velocity from the note-on cell: release and controller
    // starts bring their own.
    const float noteVelocity = controller(131);
    setController(131, v);
    // Offline, a voice reads its blocks itself: no streamer to fall behind.
    const uint8_t directReads = engine && engine->offlineRendering != 0 ? 1 : 0;
    SFZLayer* layer = m_pools.startLayer(r, k, noteId, x, directReads);
    // Restored before the null check, so a failed start does not leave the borrowed velocity
    // behind either.
    setController(131, noteVelocity);
    // No voice was started, so the place admit gave out is returned.
    if (!layer) {
        m_groups.cancel(r.group);
        return;
    }
    m_groups.registerVoice(layer, r.group, k);
}

void SFZInstrument::sendRegionsKeyswitch(uint8_t key)
{
    if (!m_file)
        return;
    // Only regions indexed under this key are changed; the others keep the switch they last saw.
    auto range = m_file->index.keyswitchRange.equal_range(key);
    for (auto it = range.first; it != range.second; ++it)
        it->second->sw_default = key;
}

// ---- Controller handlers ----

void SFZInstrument::allSoundOffHandler(float)
{
    // The reset also stops what the shared modulators were doing, so they are started again for
    // the notes that follow.
    resetLayers();
    startSharedModulators();
}

void SFZInstrument::allNotesOffHandler(float)
{
    for (uint8_t k = 0; k < 128; ++k) {
        // Keys that are not down are skipped; voices that a pedal still holds on them are left to
        // that pedal.
        if (keys[k].velocity <= 0.0f)
            continue;
        // Notes with ids end with the key as well (a channel's own message ends only
        // that channel's notes); the pedals still hold them.
        if (noteId == -1)
            for (SFZLayer* v = m_groups.firstActive(k); v; v = v->activeNext)
                v->pedalHeld = v->eventId != -1;
        releaseKey(k);
    }
}

void SFZInstrument::pedal(float value, const SFZPedal& which, int32_t down, int32_t up)
{
    // A value equal to the threshold counts as down.
    const int32_t event = value >= which.threshold ? down : up;
    // Each key's own pedal state decides whether it releases now. The id -1 covers notes without
    // one, and releaseNote also ends the voices marked as held by a pedal.
    for (uint8_t k = 0; k < 128; ++k)
        if (keys[k].pedals.handle(event) == KeyPedalAction::Release)
            releaseNote(k, -1);
}

void SFZInstrument::sustainHandler(float value)
{
    if (m_file)
        pedal(value, m_file->sustain, SustainDown, SustainUp);
}

void SFZInstrument::sostenutoHandler(float value)
{
    if (m_file)
        pedal(value, m_file->sostenuto, SostenutoDown, SostenutoUp);
}

} // namespace tessiv::Vexa
