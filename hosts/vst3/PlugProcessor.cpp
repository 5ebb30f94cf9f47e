/*
 * Runs the engine as a VST3 audio processor: each block's notes and parameter changes become one
 * list of engine events ordered by offset, which the engine takes along with the host's time and
 * output buffers. process drives this. It first loads events left from earlier calls, then
 * collects the new ones into two pending arrays, thins them if they overflow, merges them and
 * calls the engine. The engine and time info live in a holder shared through a registered token,
 * which is how the controller reaches them. initialize must succeed first; without a client, setup
 * is refused and process gives silence. A restart leaves a flag that the next process call turns
 * into reports of controllers back at rest.
 */
#include "PlugProcessor.h"

#include "VEXAWrapper.h"
#include "Vst3Text.h"

#include <TVK/TimeUtil.h>

#include <TVK/Log.h>
#include <TVK/MidiText.h>

#include <pluginterfaces/base/ustring.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace vst3module {

const ProductDescriptor& vst3Product()
{
    static const ProductDescriptor product =
        makeInstrumentDescriptor(kVst2Id, kVendorFullName, kProductName, int32_t(kParameterCount));
    return product;
}

namespace {

// floor(v x 127 + 0.5), low seven bits; single precision like the host's values.
uint8_t sevenBits(float v)
{
    const float scaled = std::floor(v * 127.0f + 0.5f);
    // The test is negated so that NaN fails it too, and the upper bound keeps the cast to int
    // defined. In range, 0.5 gives 64 and 1.0 gives 127.
    if (!(scaled >= 0.0f && scaled < 1.0e6f))
        return 0;
    return static_cast<uint8_t>(static_cast<int>(scaled) & 0x7F);
}

// Bend of 2 x value - 1 as fourteen bits.
uint16_t bend14(double value)
{
    const double b = 2.0 * value - 1.0;
    // 0.5 lands exactly on the centre, 8192, and 0.75 on 12288. 1.0 would be 16384, one more than
    // fourteen bits hold, so it is capped at 16383 below.
    const double x = b * 8192.0 + 8192.0;
    if (!(x >= 0.0))
        return 0;
    if (x > 16383.0)
        return 16383;
    return static_cast<uint16_t>(std::floor(x + 0.5));
}

EngineEvent rawEvent(uint8_t status, uint8_t data1, uint8_t data2, int32 offset)
{
    EngineEvent e;
    e.status = status;
    e.data1 = data1;
    e.data2 = data2;
    e.flags = EngineEvent::RawFromHost;
    e.frame = offset;
    return e;
}

// Stable by offset (unsigned), through the scratch array: a block's proxy queues
// give thousands of points, interleaved, and host events come sorted.
void sortByOffset(EngineEvent* events, EngineEvent* scratch, uint32_t count)
{
    // Read as unsigned, a negative offset sorts behind all others. mergePending compares the same
    // way, and the two must agree.
    auto at = [](const EngineEvent& e) { return static_cast<uint32_t>(e.frame); };
    uint32_t i = 1;
    // Input already in order, the common case, costs one scan and no copying. Counts of 0 and 1
    // end here as well.
    while (i < count && at(events[i - 1]) <= at(events[i]))
        ++i;
    if (i >= count)
        return;
    // A bottom-up merge sort that swaps the two arrays after each pass, so nothing is allocated on
    // the audio thread. The scratch array must hold count events.
    EngineEvent* from = events;
    EngineEvent* to = scratch;
    for (uint32_t width = 1; width < count; width *= 2) {
        for (uint32_t lo = 0; lo < count; lo += 2 * width) {
            const uint32_t mid = std::min(lo + width, count);
            const uint32_t hi = std::min(lo + 2 * width, count);
            uint32_t a = lo, b = mid, k = lo;
            // The right run wins only when strictly earlier, so events with equal offsets keep
            // their order; two points of one controller on the same frame must not change places.
            while (a < mid && b < hi)
                to[k++] = at(from[b]) < at(from[a]) ? from[b++] : from[a++];
            while (a < mid)
                to[k++] = from[a++];
            while (b < hi)
                to[k++] = from[b++];
        }
        std::swap(from, to);
    }
    // After an odd number of passes the result sits in the scratch array: five events take widths
    // 1, 2 and 4, so they are copied back.
    if (from != events)
        std::copy(from, from + count, events);
}

// The ids a host's MIDI mapping gives controllers, channel pressure and pitch bend:
// each point of their queues is a MIDI message of its own, as raw MIDI would be.
bool isMidiProxy(ParamID id) { return id >= kControllerBase && id < kProgramChangeBase; }

// Ids whose changes become engine events.
bool makesEvent(ParamID id)
{
    // The remaining ids, bypass and engine parameters, act directly when they are collected.
    // thinPending's walks use this test to leave them alone.
    return (id >= kControllerBase && id < kProgramChangeEnd) || id == kAftertouchFirstChannelId ||
           id == kPitchBendFirstChannelId;
}

// The pedals a restart lifts: sustain and sostenuto.
constexpr uint32_t kSustain = 64;
constexpr uint32_t kSostenuto = 66;

} // namespace

PlugProcessor::PlugProcessor() : m_holder(std::make_shared<Vst3Holder>())
{
    // -1 stands for no editor gesture. collectParameterChanges compares each incoming id with it.
    m_holder->holderEditParam.store(-1, std::memory_order_relaxed);
    m_holder->framePosition = 0;
    m_eventList.header.count = 0;
    m_eventList.header.form = 1;
    setControllerClass(kControllerUID);
}

PlugProcessor::~PlugProcessor()
{
    reportAudioProblems(true);
    // Controller and view find nothing under the token from here on; a use in
    // progress keeps the holder until it ends.
    unregisterHolder(m_token);
}

FUnknown* PlugProcessor::createInstance(void*)
{
    auto* processor = new (std::nothrow) PlugProcessor();
    // The class inherits FUnknown along more than one path, so the cast names the one to return.
    // The caller owns the first reference; a failed allocation gives null instead of an exception.
    return processor ? static_cast<IAudioProcessor*>(processor) : nullptr;
}

void PlugProcessor::logLine(const char* text, int level)
{
    if (client())
        client()->logMessage(text, level);
}

tresult PLUGIN_API PlugProcessor::initialize(FUnknown* context)
{
    // The base class goes first because it keeps the host context, which allocateMessage needs
    // later. If it refuses, the engine is not touched.
    const tresult base = AudioEffect::initialize(context);
    if (base != kResultOk)
        return base;

    FUnknownPtr<IHostApplication> app(context);
    if (app) {
        String128 name{};
        std::string utf8;
        // In the one host named here notes travel as plain MIDI bytes even if they carry an id. A
        // host that gives no readable name keeps note ids in use.
        m_noteIdsInUse = !(app->getName(name) == kResultOk && utf16ToUtf8(name, 128, utf8) && utf8 == "Reason");
    }

    // terminate leaves the engine in the holder, so a second initialize replaces it here. Holder
    // and token stay the same, and a controller that already has the token reaches the new engine.
    delete m_holder->wrapper;
    m_holder->wrapper = new tessiv::VEXAWrapper(kHostVst3, kCastineVersion, kParameterCount);

    // Gives the engine a usable tempo, meter and rate before the host has sent its first process
    // context.
    auto* info = new HostTimeInfo();
    info->tempo = 120.0;
    info->timeSigNumerator = 4;
    info->timeSigDenominator = 4;
    info->update(256, nullptr, 1, 44100.0);
    delete m_holder->timeInfo;
    m_holder->timeInfo = info;

    // This callback is registered only while init_internal runs and is removed with the same
    // function and context pair.
    client()->setHostCallback(&PlugProcessor::noopHostCallback, this, kProcessorCallbackKinds);
    if (!init_internal(client(), 44100.0, 1024, vst3Product(), false)) {
        // The failed engine is dropped and the pointer cleared, so that later calls which test
        // client() refuse or give silence instead of using it.
        delete m_holder->wrapper;
        m_holder->wrapper = nullptr;
        return kResultFalse;
    }
    client()->removeHostCallback(&PlugProcessor::noopHostCallback, this);

    // A processor initialised again after terminate declares its buses once.
    removeAudioBusses();
    removeEventBusses();
    if (vst3Product().hasAudioInput != 0)
        addAudioInput(STR16("Stereo Input"), SpeakerArr::kStereo);
    addAudioOutput(STR16("Stereo Output"), SpeakerArr::kStereo);
    addEventInput(STR16("MIDI Input"), 16);

    // Registered once, and only after the engine is up. Until then the token is 0, and that is
    // what sendHandle would send.
    if (m_token == 0)
        m_token = registerHolder(m_holder);
    return kResultOk;
}

tresult PLUGIN_API PlugProcessor::terminate()
{
    reportAudioProblems(true);
    return AudioEffect::terminate();
}

tresult PLUGIN_API PlugProcessor::connect(IConnectionPoint* other)
{
    // The base class stores the peer first; sendMessage has nowhere to deliver before that.
    const tresult result = AudioEffect::connect(other);
    sendHandle();
    return result;
}

// Whatever the text says, the answer is the handle once more, so a controller can ask for it again
// at any time after connecting.
tresult PlugProcessor::receiveText(const char8*)
{
    sendHandle();
    return kResultOk;
}

void PlugProcessor::sendHandle()
{
    IMessage* message = allocateMessage();
    if (message == nullptr)
        return;
    message->setMessageID("CastineHandle");
    if (IAttributeList* attributes = message->getAttributes())
        attributes->setInt("No", static_cast<int64>(m_token));
    sendMessage(message);
    // allocateMessage hands over a reference, which must be given back whether or not the peer
    // took the message.
    message->release();
}

// Accepts one input and one output of the same width, mono or stereo, and refuses the rest before
// the engine hears of it. The call carries neither rate nor block size, so the engine gets the
// ones held from setupProcessing.
tresult PLUGIN_API PlugProcessor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                     SpeakerArrangement* outputs, int32 numOuts)
{
    if (!client() || numIns != 1 || numOuts != 1 || inputs == nullptr || outputs == nullptr ||
        inputs[0] != outputs[0])
        return kResultFalse;
    int32_t channels = 0;
    if (outputs[0] == SpeakerArr::kStereo) {
        logLine("setBusArrangements kStereo");
        channels = 2;
    } else if (outputs[0] == SpeakerArr::kMono) {
        logLine("setBusArrangements kMono");
        channels = 1;
    } else {
        logLine("setBusArrangements other");
        return kResultFalse;
    }
    client()->setAudioConfig(static_cast<double>(m_sampleRate), static_cast<int32_t>(m_maxBlock), channels, channels);
    return AudioEffect::setBusArrangements(inputs, 1, outputs, 1);
}

uint32 PLUGIN_API PlugProcessor::getLatencySamples()
{
    if (!client())
        return 0;
    EngineLatencyRecord latency{};
    client()->getLatency(&latency);
    return latency.frames;
}

tresult PLUGIN_API PlugProcessor::setupProcessing(ProcessSetup& setup)
{
    if (!client())
        return kResultFalse;
    // Truncated; a rate no host can mean becomes 0 and the engine refuses it.
    m_sampleRate = (setup.sampleRate > 0.0 && setup.sampleRate < 1.0e7) ? static_cast<uint64_t>(setup.sampleRate) : 0;
    m_maxBlock = setup.maxSamplesPerBlock;
    logLine("setupProcessing");
    EngineLatencyRecord latency{};
    // Anything but realtime counts as offline, prefetch included. The value is kept because
    // restartEngine resumes in the same mode.
    m_offline = setup.processMode != kRealtime;
    if (!client()->resume(static_cast<double>(m_sampleRate), static_cast<int32_t>(m_maxBlock), m_offline, &latency))
        return kResultFalse;
    // The engine has just been resumed, so an earlier stop no longer calls for a restart at the
    // next setProcessing.
    m_stopped = false;
    return AudioEffect::setupProcessing(setup);
}

// On the audio thread the engine is only asked to restart; elsewhere it is suspended and resumed
// on the spot. Both ways set m_restarted, and the next process call then tells the host which
// controllers went back to rest.
void PlugProcessor::restartEngine(bool audioThread)
{
    if (!client())
        return;
    if (audioThread) {
        client()->requestRestart();
    } else {
        client()->suspend();
        client()->resumeOnly(m_offline);
    }
    m_stopped = false;
    m_restarted.store(true, std::memory_order_release);
}

namespace {

// A queue without points does not count, since it brings no value that could replace the one at
// rest.
bool hasQueue(IParameterChanges* changes, ParamID id)
{
    if (changes == nullptr)
        return false;
    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue != nullptr && queue->getParameterId() == id && queue->getPointCount() > 0)
            return true;
    }
    return false;
}

// The proxy behind bit of the away-from-rest mask, and its value at rest.
ParamID restProxy(uint32_t bit, ParamValue& rest)
{
    // Bits 0 to 15 are pitch bend by channel, 16 the single bend id, 17 to 32 sustain and 33 to 48
    // sostenuto. Bit 19 is sustain on channel 2, id kControllerBase + 320. Bends rest at 0.5,
    // pedals at 0. collectParameterChanges sets the bits by the same numbering.
    rest = bit <= 16 ? 0.5 : 0.0;
    if (bit < 16)
        return kPitchBendBase + bit;
    if (bit == 16)
        return kPitchBendFirstChannelId;
    if (bit < 33)
        return kControllerBase + 128 * (bit - 17) + kSustain;
    return kControllerBase + 128 * (bit - 33) + kSostenuto;
}

// 16 + 1 + 16 + 16 bits, which fit the 64-bit mask.
constexpr uint32_t kRestBits = 49;

} // namespace

void PlugProcessor::noteRest(uint32_t bit, bool atRest)
{
    if (atRest)
        m_awayFromRest &= ~(uint64_t(1) << bit);
    else
        m_awayFromRest |= uint64_t(1) << bit;
}

// After a restart the engine's pedals are up and its bends centred, while the host may still show
// a pedal held down. For each controller that was away from rest this writes its rest value to the
// output changes.
void PlugProcessor::reportAtRest(IParameterChanges* changes, IParameterChanges* incoming)
{
    // The exchange takes the flag and clears it in one step, so several restarts between two calls
    // give one report.
    if (!m_restarted.exchange(false, std::memory_order_acq_rel))
        return;
    // The mask is emptied even when the host gives no output changes, because the engine's
    // controllers are at rest either way.
    const uint64_t away = m_awayFromRest;
    m_awayFromRest = 0;
    if (changes == nullptr)
        return;
    for (uint32_t bit = 0; bit < kRestBits; ++bit) {
        if ((away & (uint64_t(1) << bit)) == 0)
            continue;
        ParamValue rest = 0.0;
        const ParamID id = restProxy(bit, rest);
        // A value the host sends in this very call is the engine's from now on.
        if (hasQueue(incoming, id))
            continue;
        int32 index = 0;
        IParamValueQueue* queue = changes->addParameterData(id, index);
        int32 point = 0;
        if (queue != nullptr)
            queue->addPoint(0, rest, point);
    }
}

// A first start does not restart the engine, since only a stop sets m_stopped. As the calling
// thread is not known, the restart takes the audio-thread path and is only requested.
tresult PLUGIN_API PlugProcessor::setProcessing(TBool state)
{
    // Some hosts call it on their audio thread: its lines are queued.
    tvklog::AudioThreadScope audioThread;
    if (client()) {
        reportAudioProblems(!state);
        logLine("setProcessing");
        // Processing on again after a stop starts from a fresh state, as the
        // standard's reset asks.
        if (!state)
            m_stopped = true;
        else if (m_stopped)
            restartEngine(true);
    }
    return kResultOk;
}

tresult PLUGIN_API PlugProcessor::setActive(TBool state)
{
    reportAudioProblems(!state);
    // Activating restarts directly and clears m_stopped, so the setProcessing(true) that usually
    // follows does not restart a second time.
    if (state)
        restartEngine(false);
    return AudioEffect::setActive(state);
}

// A field of the context means something only when its flag is set. Without the flag the engine
// gets a neutral value: tempo 120, meter 4/4, positions 0.
void PlugProcessor::applyContext(const ProcessContext& c, int32 frames)
{
    HostTimeInfo* info = m_holder->timeInfo;
    if (info == nullptr)
        return;
    info->samplePosition = static_cast<double>(c.projectTimeSamples);
    info->sampleRate = c.sampleRate;
    info->systemTimeNs = (c.state & ProcessContext::kSystemTimeValid) ? static_cast<double>(c.systemTime) : 0.0;
    info->ppqPosition = (c.state & ProcessContext::kProjectTimeMusicValid) ? c.projectTimeMusic : 0.0;
    info->tempo = (c.state & ProcessContext::kTempoValid) ? c.tempo : 120.0;
    info->barStartPosition = (c.state & ProcessContext::kBarPositionValid) ? c.barPositionMusic : 0.0;
    const bool cycle = (c.state & ProcessContext::kCycleValid) != 0;
    info->loopStart = cycle ? c.cycleStartMusic : 0.0;
    info->loopEnd = cycle ? c.cycleEndMusic : 0.0;
    const bool sig = (c.state & ProcessContext::kTimeSigValid) != 0;
    info->timeSigNumerator = sig ? c.timeSigNumerator : 4;
    info->timeSigDenominator = sig ? c.timeSigDenominator : 4;
    info->smpteOffset = 0xFFFFFF;
    info->smpteFrameRate = 0;
    info->samplesToNextClock = (c.state & ProcessContext::kClockValid) ? c.samplesToNextClock : 0;
    info->playing = (c.state & ProcessContext::kPlaying) ? 1 : 0;
    info->recording = (c.state & ProcessContext::kRecording) ? 1 : 0;
    info->loopActive = (c.state & ProcessContext::kCycleActive) ? 1 : 0;
    info->diffFlag = 0;
    if (frames > 0) {
        // update takes the block length as 16 bits; 40000 frames would turn negative, so longer
        // blocks are capped at 32767.
        const int32 f = frames > 0x7FFF ? 0x7FFF : frames;
        info->update(static_cast<int16_t>(f), nullptr, 1, c.sampleRate);
    }
}

// All collected events pass through here, and m_emitMode decides what becomes of them. Direct
// appends and, once the array is full, only raises m_pendingFull; the event is not lost, because
// thinPending then collects the whole call again.
void PlugProcessor::emit(EngineEvent* pending, uint32_t& count, const EngineEvent& e, uint64_t stream)
{
    EventClass c;
    switch (m_emitMode) {
    case Emit::Direct:
        if (count < kMaxPendingEvents)
            pending[count++] = e;
        else
            m_pendingFull = true;
        return;
    case Emit::Count:
    case Emit::Keep:
        // Both walks must classify an event the same way, or the plan made from the counts would
        // not fit what the second walk brings. Mixing in the stream keeps equal messages from two
        // queues apart.
        c = classifyEvent(e);
        // Each proxy queue is a stream of its own: every queue keeps its last point.
        if (c.role != EventClass::Whole)
            c.key = c.key * 0x100000001B3ull + stream;
        if (m_emitMode == Emit::Count) {
            m_thinner.count(c);
            return;
        }
        switch (m_thinner.keep(c)) {
        case EventThinner::Take:
            if (count < kMaxPendingEvents)
                pending[count++] = e;
            return;
        case EventThinner::Carry: m_carry.add(e, c); return;
        case EventThinner::Fold: ++m_folded; return;
        }
        return;
    // Older events are still waiting, so new ones line up behind them and do not overtake.
    case Emit::Wait: m_carry.add(e); return;
    }
}

// Turns queued points into events, or sets bypass and engine parameters at once. Only the Direct
// and Wait walks do the latter, so thinning a call does not apply a value twice.
void PlugProcessor::collectParameterChanges(IParameterChanges* changes)
{
    if (changes == nullptr)
        return;
    const int32 queues = changes->getParameterCount();
    const int32 editing = m_holder->holderEditParam.load(std::memory_order_relaxed);
    // The walks that thin the call only look at the points that become events.
    const bool direct = m_emitMode == Emit::Direct || m_emitMode == Emit::Wait;

    for (int32 q = 0; q < queues; ++q) {
        IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr)
            continue;
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;
        const ParamID id = queue->getParameterId();
        if (!direct && !makesEvent(id))
            continue;
        // Every point of a MIDI proxy becomes an event; of the other ids only the last.
        const int32 first = isMidiProxy(id) ? 0 : points - 1;
        auto push = [&](const EngineEvent& e) { emit(m_paramEvents, m_paramCount, e, id); };
        for (int32 p = first; p < points; ++p) {
            // Only the last point tells where a pedal or bend ends up, and only the first walk
            // notes it, so the mask is written once per queue.
            const bool last = p == points - 1 && direct;
            int32 offset = 0;
            ParamValue value = 0.0;
            if (queue->getPoint(p, offset, value) != kResultOk)
                continue;
            const float v = static_cast<float>(value);
            if (id >= kControllerBase && id < kChannelPressureBase) {
                // The inverse of the id layout: an offset of 320 is channel 2, controller 64, sent
                // with status 0xB2.
                const uint32_t n = id - kControllerBase;
                const uint8_t controller = static_cast<uint8_t>(n % 128);
                const uint8_t seven = sevenBits(v);
                if (last && controller == kSustain)
                    noteRest(17 + n / 128, seven == 0);
                else if (last && controller == kSostenuto)
                    noteRest(33 + n / 128, seven == 0);
                push(rawEvent(static_cast<uint8_t>(0xB0 + n / 128), controller, seven, offset));
            } else if (id >= kChannelPressureBase && id < kPitchBendBase) {
                push(rawEvent(static_cast<uint8_t>(0xD0 + (id - kChannelPressureBase)), sevenBits(v), 0, offset));
            } else if (id >= kPitchBendBase && id < kProgramChangeBase) {
                const uint16_t b = bend14(value);
                if (last)
                    noteRest(id - kPitchBendBase, b == 8192);
                // MIDI sends the low seven bits first: the centre, 8192, goes out as 0 and 64.
                push(rawEvent(static_cast<uint8_t>(0xE0 + (id - kPitchBendBase)), b & 0x7F, (b >> 7) & 0x7F, offset));
            } else if (id >= kProgramChangeBase && id < kProgramChangeEnd) {
                push(rawEvent(static_cast<uint8_t>(0xC0 + (id - kProgramChangeBase)), sevenBits(v), 0, offset));
            } else if (id == kAftertouchFirstChannelId) {
                push(rawEvent(0xD0, sevenBits(v), 0, offset));
            } else if (id == kPitchBendFirstChannelId) {
                const uint16_t b = bend14(value);
                // No test for the last point is needed: this id is no MIDI proxy, so the loop sees
                // just the final one.
                if (direct)
                    noteRest(16, b == 8192);
                push(rawEvent(0xE0, b & 0x7F, (b >> 7) & 0x7F, offset));
            } else if (id == kBypassId) {
                m_bypassed.store(value > 0.5, std::memory_order_relaxed);
            } else if (static_cast<int32>(id) == editing) {
                // The controller is in an editor gesture on it.
            } else if (client()) {
                // Set before the block runs and without the point's offset, so of a ramp inside
                // the block only the end value reaches the engine.
                client()->setParameter(id & 0xFFFF, true, v);
            }
        }
    }
}

void PlugProcessor::collectHostEvents(IEventList* events)
{
    if (events == nullptr)
        return;
    const int32 count = events->getEventCount();
    for (int32 i = 0; i < count; ++i) {
        Event in{};
        if (events->getEvent(i, in) != kResultOk)
            continue;
        EngineEvent e;
        bool keep = true;
        // A note with a host id travels as the engine's id kind, else as MIDI bytes.
        auto note = [&](int32_t idKind, uint8_t status, int16 channel, int16 pitch, float velocity, int32 noteId,
                        float tuning) {
            // -1 is VST3's mark for a note without an id. Such a note has nothing for later
            // expressions to refer to and goes as MIDI bytes.
            if (m_noteIdsInUse && noteId != -1) {
                e.type = idKind;
                e.number = pitch;
                e.value = velocity;
                e.channel = static_cast<uint16_t>(channel);
                e.noteId = noteId;
                e.annex = tuning;
            } else {
                e = rawEvent(static_cast<uint8_t>(status + (channel & 15)), static_cast<uint8_t>(pitch & 0x7F),
                             sevenBits(velocity), 0);
            }
        };
        switch (in.type) {
        case Event::kNoteOnEvent: {
            const auto& n = in.noteOn;
            // A note-on with velocity 0 is a release. The id form must say so in its kind; as MIDI
            // bytes 0x90 with velocity 0 already means that.
            note(n.velocity > 0.0f ? EngineEvent::NoteOnId : EngineEvent::NoteOffId, 0x90, n.channel, n.pitch,
                 n.velocity, n.noteId, n.tuning);
            break;
        }
        case Event::kNoteOffEvent: {
            const auto& n = in.noteOff;
            note(EngineEvent::NoteOffId, 0x80, n.channel, n.pitch, n.velocity, n.noteId, n.tuning);
            break;
        }
        case Event::kPolyPressureEvent: {
            const auto& p = in.polyPressure;
            e = rawEvent(static_cast<uint8_t>(0xA0 + (p.channel & 15)), static_cast<uint8_t>(p.pitch & 0x7F),
                         sevenBits(p.pressure), 0);
            break;
        }
        case Event::kNoteExpressionValueEvent: {
            const auto& x = in.noteExpressionValue;
            e.type = EngineEvent::NoteExpression;
            int32_t number = static_cast<int32_t>(x.typeId);
            // Two ids from VST3's custom range get engine numbers of their own; the other type ids
            // pass unchanged.
            if (x.typeId == 100000)
                number = 6;
            else if (x.typeId == 100001)
                number = 7;
            e.number = number;
            // Tuning is normalized over 240 semitones with 0.5 as no change, and the engine gets
            // cents: 1.0 becomes 12000, and a step of 1/240 is 100 cents.
            e.value = x.typeId == kTuningTypeID ? static_cast<float>((x.value - 0.5) * 240.0 * 100.0)
                                                : static_cast<float>(x.value);
            e.noteId = x.noteId;
            break;
        }
        default:
            keep = false;
            break;
        }
        if (!keep)
            continue;
        // Set here for every kind, since the raw forms above were built with offset 0.
        e.frame = in.sampleOffset;
        // Raised even if the event then waits, folds or finds the array full; process needs to
        // know that the host sent some, not where they went.
        m_hostEventsSeen = true;
        emit(m_hostEvents, m_hostCount, e, 0);
    }
}

void PlugProcessor::thinPending(ProcessData& data)
{
    // More of one kind than the pending arrays hold: the call's events walked twice
    // more in the order they are collected, once counted and once taken, carried or
    // folded as the plan allows, behind what the list holds.
    m_thinner.begin();
    // The order is fixed: count all, plan for the room left in the list, then walk again in the
    // same sequence and follow the plan.
    m_emitMode = Emit::Count;
    collectHostEvents(data.inputEvents);
    collectParameterChanges(data.inputParameterChanges);
    m_thinner.plan(kMaxListEvents - m_eventList.header.count);
    // Drops what the first walk had gathered before it ran full; the second walk collects those
    // events anew, and keeping both would play them twice.
    m_paramCount = 0;
    m_hostCount = 0;
    m_emitMode = Emit::Keep;
    collectHostEvents(data.inputEvents);
    collectParameterChanges(data.inputParameterChanges);
    m_emitMode = Emit::Direct;
}

// Parameter events first on equal offsets, then host events, into the list behind
// what it already holds (bypassed calls' events, then those that waited); what does
// not fit its room waits for the next call.
void PlugProcessor::mergePending()
{
    sortByOffset(m_paramEvents, m_sortScratch, m_paramCount);
    sortByOffset(m_hostEvents, m_sortScratch, m_hostCount);
    uint32_t p = 0, h = 0, n = 0;
    while (p < m_paramCount || h < m_hostCount) {
        // <= lets the parameter event go first on a tie, so a pedal or bend on the same frame as a
        // note is in place before the note starts.
        const bool takeParam =
            h >= m_hostCount || (p < m_paramCount && static_cast<uint32_t>(m_paramEvents[p].frame) <=
                                                         static_cast<uint32_t>(m_hostEvents[h].frame));
        m_merged[n++] = takeParam ? m_paramEvents[p++] : m_hostEvents[h++];
    }
    m_paramCount = 0;
    m_hostCount = 0;
    // A reference to the list's own count: the lambda below appends through it, behind the events
    // already there.
    uint32_t& count = m_eventList.header.count;
    m_folded += takeCallEvents(
        m_thinner, m_carry, kMaxListEvents, count, n,
        [this](uint64_t i, EngineEvent& e) {
            e = m_merged[i];
            return true;
        },
        [this, &count](const EngineEvent& e) { m_eventList.events[count++] = e; }, [](uint64_t) {});
}

void PlugProcessor::clearEventList()
{
    // Only the entries in use are wiped, so the cost follows the number of events and not the size
    // of the array.
    const uint32_t used = m_eventList.header.count < kMaxListEvents ? m_eventList.header.count : kMaxListEvents;
    std::memset(static_cast<void*>(m_eventList.events), 0, used * sizeof(EngineEvent));
    m_eventList.header.count = 0;
    m_eventList.header.form = 1;
}

// Silence in every output the host gave, flagged so the host may skip it.
void PlugProcessor::zeroOutputs(ProcessData& data)
{
    if (data.outputs == nullptr)
        return;
    for (int32 b = 0; b < data.numOutputs; ++b) {
        AudioBusBuffers& bus = data.outputs[b];
        // A host may leave a bus or a single channel without a buffer, so each pointer is tested.
        if (data.numSamples > 0 && bus.channelBuffers32 != nullptr)
            for (int32 c = 0; c < bus.numChannels; ++c)
                if (bus.channelBuffers32[c] != nullptr)
                    std::memset(bus.channelBuffers32[c], 0, sizeof(float) * static_cast<size_t>(data.numSamples));
        // One bit per channel: stereo gives 3. Shifting by 64 would be undefined, so from 64
        // channels on all bits are set.
        bus.silenceFlags = bus.numChannels >= 64 ? ~uint64(0) : ((uint64(1) << bus.numChannels) - 1);
    }
}

tresult PLUGIN_API PlugProcessor::process(ProcessData& data)
{
    // The host's audio thread, for the whole call: this module's lines are queued.
    tvklog::AudioThreadScope audioThread;
    // A negative count is treated as 0, which still lets events and parameter changes through.
    const int32 frames = data.numSamples > 0 ? data.numSamples : 0;
    if (!client()) {
        zeroOutputs(data);
        return kResultOk;
    }
    if (data.processContext)
        applyContext(*data.processContext, frames);
    m_holder->framePosition += frames;

    // Must come before collecting: the mask still describes the time before the restart, and
    // collecting writes this block's pedals and bends into it.
    reportAtRest(data.outputParameterChanges, data.inputParameterChanges);
    // What waits from earlier calls goes first, behind what bypassed calls left.
    const bool waited = !m_carry.empty();
    EngineEvent e;
    // The room is tested before the pop, so an event is taken out of the carry only when the list
    // has a place for it.
    while (m_eventList.header.count < kMaxListEvents && m_carry.pop(e))
        m_eventList.events[m_eventList.header.count++] = e;
    m_pendingFull = false;
    m_hostEventsSeen = false;
    m_folded = 0;
    // The list is full and older events still wait, so this call's events have to queue behind
    // them; thinning is then left out.
    if (!m_carry.empty())
        m_emitMode = Emit::Wait;
    collectHostEvents(data.inputEvents);
    collectParameterChanges(data.inputParameterChanges);
    const bool hostEventsAdded = m_hostEventsSeen;
    if (m_emitMode == Emit::Wait)
        m_emitMode = Emit::Direct;
    else if (m_pendingFull)
        thinPending(data);
    mergePending();
    m_folded += m_carry.takeFolded();
    const uint64_t carried = m_carry.takeCarried(), lost = m_carry.takeLost();
    // Told later, off the audio thread.
    if (waited || carried || m_folded || lost)
        m_holder->eventOverflows.note(carried, m_folded, lost, getSteadyClockSeconds());

    EngineProcessRecord record;
    // The record starts out as an events-only call, with no time and 0 frames; the audio path
    // below fills in the rest.
    record.version = 2;
    record.inEvents = &m_eventList;
    record.outEvents = nullptr;
    record.inputs = (data.numInputs > 0 && data.inputs) ? data.inputs[0].channelBuffers32 : nullptr;
    AudioBusBuffers* out = (data.numOutputs > 0 && data.outputs) ? &data.outputs[0] : nullptr;
    record.outputs = (frames > 0 && out && out->channelBuffers32) ? out->channelBuffers32 : nullptr;
    record.time = nullptr;
    record.frames = 0;

    // Read after collecting, so a bypass change at any offset in this call holds for the whole
    // block.
    if (!m_bypassed.load(std::memory_order_relaxed) && frames > 0) {
        if (record.outputs != nullptr) {
            // The engine is about to write sound here; a silence flag left by the host could make
            // it skip the output.
            out->silenceFlags = 0;
            record.frames = frames;
            record.time = m_holder->timeInfo;
        }
        // Without an output bus the engine still takes the events, with 0 frames.
        client()->process(&record);
        // Only emptied once the engine has taken the events.
        clearEventList();
        return kResultOk;
    }

    zeroOutputs(data);
    // Reached when bypassed or with 0 frames. No audio is rendered, so no offset inside a block
    // makes sense and all events move to its start.
    for (uint32_t i = 0; i < m_eventList.header.count; ++i)
        m_eventList.events[i].frame = 0;
    // If the host sent events in this call, the engine is not called and the list stays filled;
    // the next call appends behind it. Otherwise the engine takes what is there without outputs
    // and with 0 frames.
    if (!hostEventsAdded) {
        record.outputs = nullptr;
        client()->process(&record);
        clearEventList();
    }
    return kResultOk;
}

} // namespace vst3module
