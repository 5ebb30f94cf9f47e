// Parameters: the engine's first 128 parameters as CLAP parameters, and the
// engine's own changes (its editor, programs) reported back as closed gestures.
#include "ClapPlugin.h"

#include <TVK/ParameterInfo.h>

#include <cstdio>
#include <cstring>

using namespace clapmodule;

namespace {

my_plug_t* self(const clap_plugin_t* p) { return my_plug_t::from(p); }

// Null both without an engine and when the engine refuses the index, so callers have one result to
// test.
const ParameterInfo* descriptorOf(my_plug_t* plug, int32_t index)
{
    const ParameterInfo* info = nullptr;
    if (!plug->wrapper || !plug->wrapper->getParameterInfo(static_cast<uint32_t>(index), &info))
        return nullptr;
    return info;
}

uint32_t CLAP_ABI paramsCount(const clap_plugin_t* p)
{
    my_plug_t* plug = self(p);
    // The list is built on first use, by whichever of count and get_info the host calls first.
    if (!plug->hostParamsBuilt)
        plug->prepHostParams();
    return plug->hostParamCount;
}

// The index is a position in the filtered list, while the id is the engine's own index. If engine
// parameters 0 and 2 are listed and 1 is not, index 1 yields id 2.
bool CLAP_ABI paramsGetInfo(const clap_plugin_t* p, uint32_t index, clap_param_info_t* out)
{
    my_plug_t* plug = self(p);
    if (!out)
        return false;
    if (!plug->hostParamsBuilt)
        plug->prepHostParams();
    if (index >= plug->hostParamCount)
        return false;
    // Zeroing first leaves the text fields as empty, terminated strings when nothing is written to
    // them.
    std::memset(out, 0, sizeof(*out));
    out->id = static_cast<clap_id>(plug->hostParams[index]);
    out->max_value = 1.0;
    const ParameterInfo* info = descriptorOf(plug, plug->hostParams[index]);
    if (!info)
        return false;
    // The cookie is the engine's own record; value events sent by flushHostEvents carry the same
    // pointer.
    out->cookie = const_cast<ParameterInfo*>(info);
    // Fields are copied, never bound: the record is packed.
    const uint8_t flags = info->flags;
    const uint32_t type = info->type;
    out->flags = CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_REQUIRES_PROCESS;
    // Bit 0x10 grants modulation both of the parameter as a whole and per note id.
    if (flags & 0x10)
        out->flags |= CLAP_PARAM_IS_MODULATABLE | CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID;
    if (type == ParameterInfo::TypeInt || type == ParameterInfo::TypeList)
        out->flags |= CLAP_PARAM_IS_STEPPED;
    // packSwitch gets a local copy, as it may change its argument and the record is const.
    float def = info->defaultValue;
    info->packSwitch(def);
    out->default_value = def;
    out->min_value = info->minValue;
    out->max_value = info->maxValue;
    const char* name = info->name;
    if (name)
        std::snprintf(out->name, sizeof(out->name), "%s", name);
    return true;
}

// The id goes straight to the engine, because ids are engine indices and not list positions.
// Without an engine the value reads as 0.
bool CLAP_ABI paramsGetValue(const clap_plugin_t* p, clap_id id, double* value)
{
    my_plug_t* plug = self(p);
    if (!value)
        return false;
    bool changed = false;
    *value = plug->wrapper ? plug->wrapper->getParameter(static_cast<uint32_t>(id), false, changed) : 0.0;
    return true;
}

bool CLAP_ABI paramsValueToText(const clap_plugin_t* p, clap_id id, double value, char* buffer, uint32_t capacity)
{
    my_plug_t* plug = self(p);
    if (!buffer || capacity == 0)
        return false;
    const ParameterInfo* info = descriptorOf(plug, static_cast<int32_t>(id));
    if (!info)
        return false;
    info->toString(buffer, static_cast<float>(value), capacity);
    return true;
}

// False tells the host that typed text cannot be turned into a value.
bool CLAP_ABI paramsTextToValue(const clap_plugin_t*, clap_id, const char*, double*) { return false; }

// Carries parameter traffic both ways outside process: the host's events go in first, then the
// queued edits go out. The queue is touched only under hostEventLock, because other threads may be
// adding to it.
void CLAP_ABI paramsFlush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
{
    my_plug_t* plug = self(p);
    plug->translateEvents(in, 0);
    if (plug->hostEventLock.lock()) {
        plug->flushHostEvents(out);
        plug->hostEventLock.unlock();
    }
}

} // namespace

const clap_plugin_params_t g_clapParams = {paramsCount, paramsGetInfo, paramsGetValue, paramsValueToText,
                                           paramsTextToValue, paramsFlush};

// Lists the engine parameters worth showing and keeps their engine indices in order. The closing
// rereadParameters call stores the baseline in seenParams and its two answers are ignored; without
// it the first program change would be compared with empty records and look like a new
// description.
void my_plug_t::prepHostParams()
{
    logLine("prepHostParams()");
    hostParamsBuilt = true;
    hostParamCount = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(kParameterCount); ++i) {
        const ParameterInfo* info = descriptorOf(this, i);
        if (!info)
            continue;
        const char* name = info->name;
        const uint8_t flags = info->flags;
        // A listed parameter needs a non-empty name and at least one of the two lowest flag bits:
        // flags 0x02 pass, 0x10 alone do not.
        if (name && name[0] && (flags & 0x03))
            hostParams[hostParamCount++] = i;
    }
    bool described = false, values = false;
    rereadParameters(described, values);
}

// Compares each listed parameter with what was seen last time, then stores the new state as the
// next baseline. The two results are only ever raised, so a caller starts them at false. The list
// itself stays as prepHostParams made it.
void my_plug_t::rereadParameters(bool& described, bool& values)
{
    for (uint32_t i = 0; i < hostParamCount; ++i) {
        // Zeroed, so a parameter whose record has gone compares as nameless with a range of 0 to
        // 0, which counts as a changed description.
        SeenParameter now{};
        if (const ParameterInfo* info = descriptorOf(this, hostParams[i])) {
            if (const char* name = info->name)
                std::snprintf(now.name, sizeof now.name, "%s", name);
            now.minValue = info->minValue;
            now.maxValue = info->maxValue;
            now.defaultValue = info->defaultValue;
            now.flags = info->flags;
            now.type = info->type;
        }
        bool moved = false;
        now.value = wrapper ? wrapper->getParameter(static_cast<uint32_t>(hostParams[i]), false, moved) : 0.0;
        SeenParameter& seen = seenParams[i];
        described = described || std::strcmp(seen.name, now.name) != 0 || seen.minValue != now.minValue ||
                    seen.maxValue != now.maxValue || seen.defaultValue != now.defaultValue ||
                    seen.flags != now.flags || seen.type != now.type;
        values = values || seen.value != now.value;
        seen = now;
    }
}

// Sends the queue in the order it was filled and leaves it empty. The caller holds hostEventLock,
// as paramsFlush does. Entries are dropped, not kept for later, when their parameter has no record
// or the host gave no output list. The zeroed headers place each event at time 0.
[[gnu::hot]] void my_plug_t::flushHostEvents(const clap_output_events_t* out)
{
    for (uint32_t i = 0; i < pendingCount; ++i) {
        const PendingHostEvent& rec = pendingHostEvents[i];
        const ParameterInfo* info = descriptorOf(this, rec.param);
        if (!info || !out || !out->try_push)
            continue;
        if (rec.kind == CLAP_EVENT_PARAM_VALUE) {
            clap_event_param_value_t e{};
            e.header.size = sizeof(e);
            e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            e.header.type = CLAP_EVENT_PARAM_VALUE;
            e.param_id = static_cast<clap_id>(rec.param);
            e.cookie = const_cast<ParameterInfo*>(info);
            // In CLAP -1 is the wildcard: the value holds for all notes, ports, channels and keys.
            e.note_id = -1;
            e.port_index = -1;
            e.channel = -1;
            e.key = -1;
            e.value = rec.value;
            out->try_push(out, &e.header);
        } else {
            clap_event_param_gesture_t e{};
            e.header.size = sizeof(e);
            e.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
            // The queued kind is already the CLAP event type, gesture begin or end, so it needs no
            // mapping.
            e.header.type = static_cast<uint16_t>(rec.kind);
            e.param_id = static_cast<clap_id>(rec.param);
            out->try_push(out, &e.header);
        }
    }
    pendingCount = 0;
}

// The audio thread must not wait for another thread, so it only tries the lock. On false the
// callers leave without queueing anything.
bool my_plug_t::lockHostEvents()
{
    if (onAudioThreadNow())
        return hostEventLock.tryLock();
    return hostEventLock.lock();
}

// Call with hostEventLock held. A full queue refuses the new entry and keeps the older ones in
// order.
bool my_plug_t::queueLocked(int32_t kind, int32_t param, float value)
{
    if (pendingCount >= kMaxPendingHostEvents)
        return false;
    pendingHostEvents[pendingCount++] = PendingHostEvent{kind, param, value};
    return true;
}

// Called once hostEventLock is released, so a host that answers by calling paramsFlush at once can
// take the lock.
void my_plug_t::requestFlush()
{
    // The audio thread never asks: process sends the queue at the next block anyway.
    if (hostParamsExt && hostParamsExt->request_flush && !onAudioThreadNow())
        hostParamsExt->request_flush(host);
}

// At most one gesture is open at a time, and gestureParam names it, with -1 for none. Beginning 5
// while 3 is open queues end 3, begin 5; beginning 5 again queues nothing.
void my_plug_t::onEditBegin(int32_t param)
{
    if (!lockHostEvents())
        return;
    bool queued = false;
    if (gestureParam != param) {
        if (gestureParam != -1)
            queueLocked(CLAP_EVENT_PARAM_GESTURE_END, gestureParam, 0.0f);
        queueLocked(CLAP_EVENT_PARAM_GESTURE_BEGIN, param, 0.0f);
        gestureParam = param;
        queued = true;
    }
    hostEventLock.unlock();
    if (queued)
        requestFlush();
}

void my_plug_t::onEditEnd(int32_t param)
{
    if (!lockHostEvents())
        return;
    bool queued = false;
    // An end for a parameter that is not open is ignored, for instance after onParameterChanged
    // has already closed its gesture.
    if (gestureParam == param) {
        queueLocked(CLAP_EVENT_PARAM_GESTURE_END, param, 0.0f);
        gestureParam = -1;
        queued = true;
    }
    hostEventLock.unlock();
    if (queued)
        requestFlush();
}

// Turns an engine change into a complete gesture. With 7 open, a change of 7 queues value 7, end
// 7; with 3 open it queues end 3, begin 7, value 7, end 7. Either way no gesture is left open.
void my_plug_t::onParameterChanged(const ParameterInfo* info, int32_t a, int32_t param, int32_t origin, float value)
{
    if (a != 0)
        return;
    // Adjusted before it is stored and queued, so gestureValue and the host get the same number.
    if (info)
        info->packSwitch(value);
    gestureValue.store(value);
    // The engine applying one of the host's own events: nothing goes back, and an
    // edit the user still holds in the editor stays open.
    if (origin == 1)
        return;
    if (!lockHostEvents())
        return;
    if (gestureParam == param) {
        queueLocked(CLAP_EVENT_PARAM_VALUE, param, value);
        queueLocked(CLAP_EVENT_PARAM_GESTURE_END, param, 0.0f);
    } else {
        if (gestureParam != -1)
            queueLocked(CLAP_EVENT_PARAM_GESTURE_END, gestureParam, 0.0f);
        queueLocked(CLAP_EVENT_PARAM_GESTURE_BEGIN, param, 0.0f);
        queueLocked(CLAP_EVENT_PARAM_VALUE, param, value);
        queueLocked(CLAP_EVENT_PARAM_GESTURE_END, param, 0.0f);
    }
    gestureParam = -1;
    hostEventLock.unlock();
    requestFlush();
}

void my_plug_t::onProgramsChanged()
{
    if (onMainThreadNow()) {
        applyProgramsChanged();
        return;
    }
    // mark_dirty and rescan belong to the main thread.
    programsChangedPending.store(true);
    // The pending flag is already set here, so onMainThread finds it however soon the host calls
    // back.
    if (host && host->request_callback)
        host->request_callback(host);
}

void my_plug_t::applyProgramsChanged()
{
    // The engine reports loads the host has not heard of: the session changed.
    if (hostState && hostState->mark_dirty)
        hostState->mark_dirty(host);
    bool queued = false;
    if (hostEventLock.lock()) {
        // A gesture still open is closed before the host is told to read the values again.
        if (gestureParam != -1) {
            queueLocked(CLAP_EVENT_PARAM_GESTURE_END, gestureParam, 0.0f);
            gestureParam = -1;
            queued = true;
        }
        hostEventLock.unlock();
    }
    if (queued)
        requestFlush();
    // Only what changed is rescanned, and a restart is never asked for: latency and
    // ports do not follow programs. A new description needs a rescan of all, which
    // waits for deactivate while active.
    bool described = false, values = false;
    // If the host never asked for the list there is no baseline to compare with, and both answers
    // stay false, so no rescan follows.
    if (hostParamsBuilt)
        rereadParameters(described, values);
    if (!hostParamsExt || !hostParamsExt->rescan)
        return;
    // CLAP allows a full rescan only while the plug-in is inactive. The flag leaves that to
    // deactivate, and the host refreshes values, texts and info now.
    if (described && active.load()) {
        rescanPending.store(true);
        hostParamsExt->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO);
    } else if (described) {
        hostParamsExt->rescan(host, CLAP_PARAM_RESCAN_VALUES | CLAP_PARAM_RESCAN_ALL);
    } else if (values) {
        hostParamsExt->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    }
}
