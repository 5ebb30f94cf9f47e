// The plug-in object: construction, initialisation, parameter tables and the
// configuration operations the engine calls off the audio thread.
#include "ChipWrap.h"

#include "Daskell_ctrl.h"
#include "socket/DaskellEmu.h"

#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace rira {

using namespace tessiv::Vexa;

namespace {

// Below this the chip block would grow without bound; the render cap covers the rest.
constexpr double kLowestSizedRate = 8000.0;
// Room for tuning the fastest clock up by half an octave before a render needs rounds.
constexpr double kTuningRoom = 1.4142135623730951;
constexpr double kDefaultHighPass = 5.0;
constexpr uint32_t kControlDefaults[] = {11, 2, 3, 4, 5, 6, 19};

} // namespace

ChipWrap::ChipWrap(PluginHostCallback* host, const char* chipName)
    : InstrumentPlugin(host), m_chipName(chipName ? chipName : ""), m_mutex("ChipWrapMutex", false)
{
    m_values = std::make_unique<PluginEventBlock>();
    std::memset(m_values.get(), 0, sizeof(PluginEventBlock));
    m_descriptions = std::make_unique<ParameterInfo[]>(kValueCount);
    m_canvas = std::make_unique<PixelCanvas>();

    m_capabilityFlags = 4;
    m_inputCount = 0;
    m_outputCount = 1;
    m_thirdCount = 1;
    m_fourthCount = 1;

    try {
        if (m_chipName == "OPLL") {
            for (int i = 0; i < 4; ++i) {
                m_chips.push_back(nullptr);
                m_chips.back() = new Daskell_emu();
            }
            m_daskell = new Daskell_ctrl(&m_chips, this);
            m_controller = m_daskell;
        }
    } catch (...) {
        delete m_daskell;
        m_daskell = nullptr;
        m_controller = nullptr;
        for (ChipEmu* c : m_chips)
            delete c;
        m_chips.clear();
        throw;
    }

    for (ChipEmu* c : m_chips) {
        if (!c)
            continue;
        m_chipInfo = c->getInfo();
        break;
    }
    if (m_chipInfo) {
        for (uint32_t i = 0; i < kMaxOutputs; ++i)
            m_gains[i] = m_chipInfo->outputGains[i];
        m_inputCount = static_cast<int32_t>(std::clamp<int64_t>(m_chipInfo->inputCount, 0, 64));
        m_outputCount = static_cast<int32_t>(std::clamp<int64_t>(m_chipInfo->outputCount, 0, kMaxOutputs));
    }
    m_master = m_daskell;
    // Our own generator: reseeding rand() would change the host's random numbers.
    m_random.seed(static_cast<uint32_t>(std::fmod(getTimeMilliseconds(), 4294967296.0)));
}

ChipWrap::~ChipWrap()
{
    m_provider.reset();
    m_converter.reset();
    Daskell_ctrl* controller = m_daskell;
    m_daskell = nullptr;
    m_controller = nullptr;
    delete controller;
    m_canvas.reset();
    if (!m_imagePath.empty())
        deleteFile(m_imagePath);
    for (ChipEmu* c : m_chips)
        delete c;
    m_chips.clear();
}

double ChipWrap::randomUnit()
{
    return std::generate_canonical<double, 32>(m_random);
}

uint32_t ChipWrap::init(const char* name, const char* folder, int32_t)
{
    // The record's own number is the owner's initialisation value, not a version.
    const int32_t hostVersion = pluginHostVersion();
    (void)name;

    m_mutex.lock();
    m_hostVersion = hostVersion;
    const double rate = std::clamp(std::isfinite(m_info.sampleRate) ? m_info.sampleRate : 44100.0,
                                   kLowestSizedRate, 1.0e6);
    // A render asks for one slice of host frames at most, whatever the engine's block,
    // so the chips never run more than a slice at the fastest clock of their table. A
    // larger ask (a far higher tuning, a lower rate set later) is served in rounds,
    // never beyond the buffers.
    double fastest = 0.0;
    if (m_chipInfo)
        for (double clock : m_chipInfo->clocks)
            if (std::isfinite(clock))
                fastest = std::max(fastest, clock);
    const double divider = m_chipInfo ? double(std::max<int64_t>(m_chipInfo->clockDivider, 1)) : 1.0;
    const double chipRate = std::clamp(fastest * kTuningRoom / divider, rate, 1.0e8);
    const auto sized = static_cast<uint64_t>(std::ceil(chipRate / rate * kSliceFrames));
    m_maxChipBlock = (sized + 16) & ~uint64_t(15);

    // The emulators look in the plug-in folder for their optional resources.
    const uint32_t version = static_cast<uint32_t>(std::max(hostVersion, 0));
    for (ChipEmu* c : m_chips)
        if (c)
            c->initialize(m_maxChipBlock, folder ? folder : "", version);

    for (uint32_t c = 0; c < kMaxOutputs; ++c) {
        m_lowPass[c].setCutoff(m_info.sampleRate * 0.5);
        m_lowPass[c].update();
        m_highPass[c].setCutoff(kDefaultHighPass);
        m_highPass[c].update();
    }

    m_converter.reset();
    m_provider = std::make_unique<SpeexProvider>();
    m_provider->setIdleSkipping(m_idleShortcut);
    m_converter = std::make_unique<Repackager<float>>(kMaxOutputs, m_maxChipBlock, this);
    // New buffers: nothing is known to be clear in them.
    std::fill(std::begin(m_zeroStart), std::end(m_zeroStart), nullptr);
    if (!m_converter->valid())
        logError("ChipWrap: no memory for ", m_maxChipBlock, " chip frames");

    m_outputEvents.reserve(kMaxEvents);
    m_inputEvents.reserve(kMaxEvents);
    m_slices.reserve(kMaxEvents * 2 + 64);
    m_pendingEvents.reserve(kMaxEvents);
    m_deferredMidi.reserve(kMaxEvents);

    m_clockIndex = m_chipInfo ? static_cast<uint64_t>(std::max<int64_t>(m_chipInfo->defaultClockIndex, 0)) : 0;
    m_lastClock = -1.0;
    rateUpdate(false);

    int result = 1;
    if (m_daskell)
        result = m_daskell->initialise(folder, version);
    m_synthBase = m_daskell;
    m_params = m_daskell;
    m_synth = m_daskell;
    m_layers = m_daskell ? &m_daskell->layerManager() : nullptr;
    buildParameterTables();
    // The rate report of the set-up is no answer to any engine block.
    m_outputEvents.clear();
    m_initialised = true;
    m_mutex.unlock();
    return static_cast<uint32_t>(result) & 0xFF;
}

void ChipWrap::buildParameterTables()
{
    PluginEventBlock& values = *m_values;
    std::memset(&values, 0, sizeof values);
    values.count = kValueCount;
    for (uint32_t i = 0; i < kValueCount; ++i) {
        values.events[i].type = 0xB0;
        values.events[i].number = static_cast<int32_t>(i);
    }
    auto place = [this](uint32_t entry, const ParameterInfo& info) {
        if (entry >= kValueCount)
            return false;
        m_descriptions[entry] = info;
        m_descriptions[entry].index = static_cast<uint16_t>(entry);
        return true;
    };

    if (m_params) {
        for (const ParameterInfo& info : m_params->parameters()) {
            const uint16_t n = info.index;
            const float fallback = info.defaultValue;
            if (n != 0xFFFF && place(768u + n, info))
                values.events[768 + n].value = fallback;
        }
    }
    std::vector<ParameterInfo> list;
    if (m_synth) {
        m_synth->collectVoiceManagers(list);
        // The voice targets have no setting of their own: they stand at their base, the
        // description's default, which the editor reads to know a level at its top.
        for (size_t i = 0; i < list.size() && i < 3; ++i)
            if (place(416 + static_cast<uint32_t>(i), list[i]))
                values.events[416 + i].value = list[i].defaultValue;
    }
    if (m_layers) {
        list.clear();
        m_layers->describeParameters(list);
        for (const ParameterInfo& info : list) {
            const uint16_t n = info.index;
            place(512u + n, info);
        }
        for (uint32_t L = 0; L < 16; ++L)
            for (uint32_t i = 0; i < 16; ++i)
                values.events[512 + 16 * L + i].value = m_layers->getParameter(L, i);
    }

    // The chip rate follows from the clock and the host's rate: it is reported, never
    // the musician's work.
    ParameterInfo chipRate;
    chipRate.flags = ParameterInfo::FlagSetByInstrument;
    place(256 + kChipRateSetting, chipRate);
    values.events[256].value = static_cast<float>(m_chipInfo ? m_chipInfo->defaultClockIndex : 0);
    values.events[257].value = static_cast<float>(m_highPass[0].cutoff());
    values.events[258].value = static_cast<float>(m_lowPass[0].cutoff());
    for (uint32_t c = 0; c < m_chips.size() && c < 4; ++c) {
        const ChipInfo* info = m_chips[c] ? m_chips[c]->getInfo() : nullptr;
        if (!info)
            continue;
        for (size_t k = 0; k < info->options.size() && k < 16; ++k) {
            const float fallback = info->options[k].defaultValue;
            values.events[1024 + 16 * c + k].value = fallback;
        }
    }
    if (m_controller)
        for (uint32_t k : kControlDefaults)
            values.events[384 + k].value = static_cast<float>(m_controller->getControl(k));

    if (m_synth) {
        list.clear();
        m_synth->collectAutomSlots(list);
        for (const ParameterInfo& info : list) {
            const uint16_t n = info.index;
            place(1280u + n, info);
        }
        for (uint32_t s = 0; s < 32; ++s)
            for (uint32_t i = 0; i < 16; ++i)
                values.events[1280 + 16 * s + i].value = m_synth->automSlotParameter(s, i);
    }
}

void ChipWrap::resume()
{
    if (!m_mutex.tryLock()) {
        m_pendingReset.fetch_or(kResetRestart);
        return;
    }
    applyPendingReset();
    restartRunning();
    m_mutex.unlock();
}

void ChipWrap::suspend(void*)
{
    if (!m_daskell)
        return;
    if (!m_mutex.tryLock()) {
        m_pendingReset.fetch_or(kResetRelease);
        return;
    }
    applyPendingReset();
    releaseHeld();
    m_mutex.unlock();
}

void ChipWrap::applyPendingReset()
{
    const uint8_t pending = m_pendingReset.exchange(0);
    if (pending & kResetRelease)
        releaseHeld();
    if (pending & kResetRestart)
        restartRunning();
}

void ChipWrap::restartRunning()
{
    // A resume starts the sound where a new instance starts it: whatever ran free
    // while the host was stopped or rendering silence (chip counters, the resampler's
    // history and phase, filter states) is forgotten. Values and patches stay.
    if (m_daskell)
        m_daskell->restartRunningState();
    for (ChipEmu* chip : m_chips)
        if (chip)
            static_cast<Daskell_emu*>(chip)->restartGenerators();
    if (m_provider)
        m_provider->restart();
    if (m_converter)
        m_converter->discard();
    for (uint32_t c = 0; c < kMaxOutputs; ++c) {
        m_lowPass[c].clearState();
        m_highPass[c].clearState();
    }
    std::fill(std::begin(m_zeroStart), std::end(m_zeroStart), nullptr);
    std::fill(std::begin(m_zeroFrames), std::end(m_zeroFrames), 0);
    m_heldStill = false;
    m_chipsHeld = false;
    m_renderedFrames = 0;
    m_renderedChipFrames = 0;
}

void ChipWrap::releaseHeld()
{
    if (!m_daskell)
        return;
    m_daskell->releaseAll();
    // A host's reset leaves every channel's bend at rest as it leaves the pedals: a
    // render after it must start where a new instance starts.
    for (uint8_t channel = 0; channel < 16; ++channel)
        m_daskell->midiMessage(static_cast<uint8_t>(0xE0 | channel), 0x00, 0x40);
}

void ChipWrap::setProcessInfo(const PluginProcessInfo* info)
{
    if (!info)
        return;
    PluginProcessInfo copy;
    std::memcpy(&copy, info, sizeof copy);
    const double rate = copy.sampleRate;
    if (!std::isfinite(rate) || rate < 1000.0 || rate > 1.0e6 || copy.blockSize <= 0) {
        logWarning("ChipWrap: set-up with rate ", rate, " and block ", copy.blockSize, " ignored");
        return;
    }
    if (copy.sampleRateInt <= 0)
        copy.sampleRateInt = static_cast<int32_t>(std::lround(rate));
    m_mutex.lock();
    EffectPlugin::setProcessInfo(&copy);
    if (m_initialised)
        rateUpdate(false);
    m_mutex.unlock();
}

const void* ChipWrap::getParameterInfos(uint64_t* count)
{
    if (count)
        *count = kValueCount;
    return m_descriptions.get();
}

void ChipWrap::acceptsChannelConfig(const PluginIOConfigQuery* pair, int32_t* answer)
{
    if (!answer)
        return;
    // The chips always fill four buffers; 0 would let the engine fall back to two.
    *answer = pair && pair->outputs == m_outputCount && m_outputCount == int32_t(kMaxOutputs) ? 1 : 2;
}

void ChipWrap::getParameterValues(PluginEventBlock* block)
{
    if (block)
        std::memcpy(block, m_values.get(), sizeof(PluginEventBlock));
}

void ChipWrap::onMidiDeviceMessage(const PluginMidiMessage* message)
{
    // The controller keeps the chip controller's do-nothing device hooks, so MIDI
    // from engine devices has no effect; only short channel messages would qualify.
    (void)message;
}

void ChipWrap::setHostText(const char* text)
{
    if (m_controller && text) {
        m_mutex.lock();
        m_controller->setPluginText(text);
        m_mutex.unlock();
    }
}

bool ChipWrap::openIndexedFile(int32_t index, const char* path)
{
    (void)index;
    if (!m_daskell || !path)
        return false;
    m_mutex.lock();
    // The import itself opens without blocking and reads only regular files of the
    // two instrument sizes.
    const bool ok = m_daskell->importInstrumentFile(path);
    m_mutex.unlock();
    return ok;
}

void ChipWrap::onInstrumentMessage(const InstrumentMessage* message)
{
    if (!message || !m_master)
        return;
    InstrumentMessage m;
    std::memcpy(&m, message, sizeof m);
    const double real = std::isfinite(m.realValue) ? m.realValue : 0.0;
    auto locked = [this](auto&& f) {
        m_mutex.lock();
        f();
        m_mutex.unlock();
    };
    switch (m.type) {
    case 1: m_master->setBendRange(real == -1.0 ? 200.0f : static_cast<float>(real)); break;
    case 2: locked([&] { m_master->setMasterTune(static_cast<float>(real)); }); break;
    case 3: locked([&] { m_master->setVoiceCountAll(static_cast<uint64_t>(m.intValue)); }); break;
    case 4: m_master->setVelocitySensitivity(static_cast<float>(real)); break;
    case 6: m_master->setMonoRetrigger(m.intValue != 0); break;
    case 7: locked([&] { m_master->setMidiMode(static_cast<int32_t>(m.intValue)); }); break;
    case 9: m_master->setMonoKeyChange(m.intValue != 0); break;
    case 10: m_master->setTuningSource(static_cast<QSB::NoteTuningSource*>(this)); break;
    case 11: m_master->setFixedKey(static_cast<uint8_t>(m.intValue & 0xFF)); break;
    default:
        if (m.type >= 0x20000)
            m_master->productSettingB(m.type - 0x20000, &m_mutex, real);
        else if (m.type >= 0x10000)
            m_master->productSettingA(m.type - 0x10000, &m_mutex, real);
        break;
    }
}

} // namespace rira
