/*
 * Carries a plug-in object from creation to destruction and connects the host with the engine. The
 * host's calls enter through plain functions that recover the object from plugin_data and forward
 * to its methods. The engine's reports come back through hostCallback, which hands them to the
 * parameter, voice and editor handlers. The calls run in CLAP's order: init builds the engine
 * wrapper, activate configures it, start and stop bracket processing, and deactivate suspends it.
 * Work bound to the main thread waits in pending flags for onMainThread or deactivate.
 */
#include "ClapPlugin.h"

#include "ClapDescriptor.h"
#include "HostTimeInfo.h"

#include <TVK/Log.h>

#include <cstdio>
#include <cstring>
#include <new>

using namespace clapmodule;

namespace {


bool CLAP_ABI plugInit(const clap_plugin_t* p) { return my_plug_t::from(p)->init(); }
void CLAP_ABI plugDestroy(const clap_plugin_t* p) { my_plug_t::from(p)->destroy(); }
bool CLAP_ABI plugActivate(const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
{
    return my_plug_t::from(p)->activate(rate, minFrames, maxFrames);
}
void CLAP_ABI plugDeactivate(const clap_plugin_t* p) { my_plug_t::from(p)->deactivate(); }
// Start, stop and reset come on the host's audio thread too: their lines are queued.
bool CLAP_ABI plugStart(const clap_plugin_t* p)
{
    tvklog::AudioThreadScope audioThread;
    return my_plug_t::from(p)->startProcessing();
}
void CLAP_ABI plugStop(const clap_plugin_t* p)
{
    tvklog::AudioThreadScope audioThread;
    my_plug_t::from(p)->stopProcessing();
}
void CLAP_ABI plugReset(const clap_plugin_t* p)
{
    tvklog::AudioThreadScope audioThread;
    my_plug_t::from(p)->reset();
}
[[gnu::hot]] clap_process_status CLAP_ABI plugProcess(const clap_plugin_t* p, const clap_process_t* process)
{
    // The host's audio thread, for the whole call: this module's lines are queued.
    tvklog::AudioThreadScope audioThread;
    return my_plug_t::from(p)->process(process);
}
const void* CLAP_ABI plugExtension(const clap_plugin_t* p, const char* id)
{
    return my_plug_t::from(p)->getExtension(id);
}
void CLAP_ABI plugMainThread(const clap_plugin_t* p) { my_plug_t::from(p)->onMainThread(); }

// The cast is unchecked, so the id and T have to name the same extension. Null means the host
// lacks it, and users of the result test for that.
template <typename T>
const T* hostExtension(const clap_host_t* host, const char* id)
{
    if (!host || !host->get_extension)
        return nullptr;
    return static_cast<const T*>(host->get_extension(host, id));
}

} // namespace

// Only stores the host pointer; CLAP forbids calling the host before init, so its extensions are
// fetched there. An allocation failure returns null, because no exception may cross the C
// interface.
const clap_plugin_t* my_plug_t::create(const clap_host_t* host)
{
    auto* self = new (std::nothrow) my_plug_t();
    if (!self)
        return nullptr;
    self->host = host;
    self->mainThread = std::this_thread::get_id();
    self->clearEventList();
    self->plugin.desc = pluginDescriptor();
    self->plugin.plugin_data = self;
    self->plugin.init = plugInit;
    self->plugin.destroy = plugDestroy;
    self->plugin.activate = plugActivate;
    self->plugin.deactivate = plugDeactivate;
    self->plugin.start_processing = plugStart;
    self->plugin.stop_processing = plugStop;
    self->plugin.reset = plugReset;
    self->plugin.process = plugProcess;
    self->plugin.get_extension = plugExtension;
    self->plugin.on_main_thread = plugMainThread;
    return &self->plugin;
}

// Valid only for tables filled by create, which points plugin_data at the object.
my_plug_t* my_plug_t::from(const clap_plugin_t* plugin) { return static_cast<my_plug_t*>(plugin->plugin_data); }

// Frees the queues and the lock; the holder then frees the time info and the
// client, which destroys the engine and unloads the engine library.
my_plug_t::~my_plug_t() = default;

const ProductDescriptor& clapProduct()
{
    // Built once, on the first call. The four characters are packed with the first in the highest
    // byte: 'T', 'K', 'V', '0' give 0x544B5630.
    static const ProductDescriptor product = makeInstrumentDescriptor(
        ('T' << 24) | ('K' << 16) | ('V' << 8) | '0', kVendorName, kProductName, int32_t(kParameterCount));
    return product;
}

// Lines go through the engine's wrapper, so they are dropped while there is none.
void my_plug_t::logLine(const char* text)
{
    if (wrapper)
        wrapper->logMessage(text, 1);
}

bool my_plug_t::init()
{
    // Taken again, as init is sure to run on the main thread; onMainThreadNow falls back on this
    // id when the host has no thread check.
    mainThread = std::this_thread::get_id();
    hostLog = hostExtension<clap_host_log_t>(host, CLAP_EXT_LOG);
    hostThreadCheck = hostExtension<clap_host_thread_check_t>(host, CLAP_EXT_THREAD_CHECK);
    hostLatency = hostExtension<clap_host_latency_t>(host, CLAP_EXT_LATENCY);
    hostVoiceInfo = hostExtension<clap_host_voice_info_t>(host, CLAP_EXT_VOICE_INFO);
    hostState = hostExtension<clap_host_state_t>(host, CLAP_EXT_STATE);
    hostParamsExt = hostExtension<clap_host_params_t>(host, CLAP_EXT_PARAMS);
    hostGui = hostExtension<clap_host_gui_t>(host, CLAP_EXT_GUI);
    hostFd = hostExtension<clap_host_posix_fd_support_t>(host, CLAP_EXT_POSIX_FD_SUPPORT);
    hostTimerSupport = hostExtension<clap_host_timer_support_t>(host, CLAP_EXT_TIMER_SUPPORT);

    // A repeated init replaces the earlier wrapper; on the first call this deletes a null pointer,
    // which does nothing.
    delete wrapper;
    wrapper = new tessiv::VEXAWrapper(kHostClap, kCastineVersion, kParameterCount);
    // Registered before init_internal, so that reports made during the engine's start can reach
    // this object.
    wrapper->setHostCallback(&my_plug_t::hostCallback, this, kCallbackKinds);
    const bool ok = init_internal(wrapper, static_cast<double>(sampleRate), static_cast<int32_t>(maxFrames),
                                  clapProduct(), false);
    if (ok) {
        auto* info = new HostTimeInfo();
        info->update(256, nullptr, 1, 44100.0);
        delete timeInfo;
        timeInfo = info;
    }
    return ok;
}

// The callback is removed before the object is deleted, so the engine holds no pointer to freed
// memory. The log lines come first because they need the wrapper.
void my_plug_t::destroy()
{
    tellOverflows(true);
    if (wrapper) {
        logLine("close()");
        wrapper->removeHostCallback(&my_plug_t::hostCallback, this);
    }
    delete this;
}

bool my_plug_t::activate(double rate, uint32_t, uint32_t frames)
{
    active = true;
    // Truncated; a rate no host can mean (NaN, negative, absurd) becomes 0 and the engine refuses it.
    sampleRate = (rate > 0.0 && rate < 1.0e7) ? static_cast<uint64_t>(rate) : 0;
    maxFrames = frames;
    // A stop from an earlier activation asks for no restart here, since the engine is configured
    // and resumed below. If it refuses the configuration, it is not resumed and the host gets
    // false.
    restartOnStart.store(false);
    if (!wrapper)
        return false;
    logLine("activate()");
    // What waits or allocates is done here, on the main thread; start, stop and
    // reset on the audio thread only set flags.
    return wrapper->setAudioConfig(static_cast<double>(sampleRate), static_cast<int32_t>(maxFrames), 0, 2) &&
           wrapper->resumeOnly(false);
}

void my_plug_t::deactivate()
{
    active = false;
    started.store(false);
    tellOverflows(true);
    logLine("deactivate()");
    if (wrapper)
        wrapper->suspend();
    // The full rescan put off by applyProgramsChanged is allowed now that the plug-in is inactive.
    // The exchange clears the request, so it is sent once.
    if (rescanPending.exchange(false) && hostParamsExt)
        hostParamsExt->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_ALL);
}

bool my_plug_t::startProcessing()
{
    if (!wrapper)
        return false;
    logLine("start_processing()");
    // Processing on again after a stop starts from a fresh state, as after activate.
    if (restartOnStart.exchange(false)) {
        carry.clear();
        wrapper->requestRestart();
    }
    started.store(true);
    return true;
}

// Only leaves notes for later: the engine itself is suspended in deactivate, and the restart is
// requested by the next startProcessing.
void my_plug_t::stopProcessing()
{
    if (!wrapper)
        return;
    logLine("stop_processing()");
    started.store(false);
    restartOnStart.store(true);
}

void my_plug_t::reset()
{
    if (!wrapper)
        return;
    logLine("reset()");
    // The engine's next block starts from a new instance's processing state; what
    // waits here from before is dropped with what waits there.
    carry.clear();
    wrapper->requestRestart();
}

// Identifiers are compared by content, not by pointer, as the host passes its own strings. An
// unknown one yields null, which in CLAP means unsupported. The tables are static and shared by
// all instances.
const void* my_plug_t::getExtension(const char* id)
{
    if (!id)
        return nullptr;
    struct Entry {
        const char* id;
        const void* table;
    };
    static const Entry entries[] = {
        {CLAP_EXT_LATENCY, &g_clapLatency},
        {CLAP_EXT_AUDIO_PORTS, &g_clapAudioPorts},
        {CLAP_EXT_NOTE_PORTS, &g_clapNotePorts},
        {CLAP_EXT_PARAMS, &g_clapParams},
        {CLAP_EXT_GUI, &g_clapGui},
        {CLAP_EXT_STATE, &g_clapState},
        {CLAP_EXT_VOICE_INFO, &g_clapVoiceInfo},
        {CLAP_EXT_POSIX_FD_SUPPORT, &g_clapFdSupport},
        {CLAP_EXT_TIMER_SUPPORT, &g_clapTimerSupport},
    };
    for (const Entry& e : entries)
        if (std::strcmp(id, e.id) == 0)
            return e.table;
    return nullptr;
}

void my_plug_t::onMainThread()
{
    tellOverflows(false);
    // The exchange clears the flag before the work starts, so a report arriving meanwhile raises
    // it again and is not lost.
    if (programsChangedPending.exchange(false))
        applyProgramsChanged();
    if (voiceChangedPending.exchange(false) && hostVoiceInfo)
        hostVoiceInfo->changed(host);
}

bool my_plug_t::onMainThreadNow() const
{
    // The host's own answer comes first, as it knows its threads; the stored id serves only when
    // it offers no check.
    if (hostThreadCheck && hostThreadCheck->is_main_thread)
        return hostThreadCheck->is_main_thread(host);
    return std::this_thread::get_id() == mainThread;
}

bool my_plug_t::onAudioThreadNow() const
{
    if (hostThreadCheck && hostThreadCheck->is_audio_thread)
        return hostThreadCheck->is_audio_thread(host);
    // Both conditions are needed: the recorded thread counts as the audio thread only while
    // processing is set.
    return processing.load() && std::this_thread::get_id() == audioThread.load();
}

// Runs on whichever thread the engine reports from, so the handlers sort out threads themselves.
// It returns 0 for a code it takes and 2 for an unknown code or a null user. A change report has
// the parameter in b and the origin in c: code 0x2003 with a 0, b 7, c 1 is the host's own change
// of parameter 7 and queues nothing.
int32_t my_plug_t::hostCallback(uint32_t code, const void* p, void*, int32_t a, int32_t b, int32_t c, float value, void* user)
{
    auto* self = static_cast<my_plug_t*>(user);
    if (!self)
        return 2;
    switch (code) {
    case 0x2002:
        self->onProgramsChanged();
        return 0;
    case 0x2003:
        self->onParameterChanged(static_cast<const ParameterInfo*>(p), a, b, c, value);
        return 0;
    // These two are acknowledged without any action, unlike unknown codes, which get 2.
    case 0x2004:
    case 0x2005:
        return 0;
    case 0x2007:
        self->onEditBegin(b);
        return 0;
    case 0x2008:
        self->onEditEnd(b);
        return 0;
    case 0x2009:
        self->onVoiceCount(b);
        return 0;
    case 0x2006:
    case 0x200C:
    case 0x200D:
    case 0x200E:
    case 0x200F:
        self->onViewNotification(code, a, b);
        return 0;
    default:
        return 2;
    }
}
