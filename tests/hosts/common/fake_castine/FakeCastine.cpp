// The fake engine library (see FakeCastine.h). Test-only; its process path takes a
// short lock for its log and allocates nothing, so it can stand behind benchmarks.
#include "FakeCastine.h"

#include "EngineBoundary.h"

#include <TVK/ParameterInfo.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kParams = 256;
constexpr int kVoices = 64;
constexpr uint32_t kChunkSize = 4096;
constexpr char kChunkTag[4] = {'F', 'K', 'C', 'H'};
constexpr int32_t kTimerFast = 1998;
constexpr int32_t kTimerSlow = 2000;

struct Callback {
    HostCallbackFn fn;
    void* user;
    int32_t mask;
};

struct Voice {
    bool on = false;
    int key = 0;
    int32_t id = -1;
    double phase = 0.0;
};

struct Engine {
    int id = 0;
    int64_t ins = 0, outs = 2;
    double rate = 44100.0;
    int32_t maxBlock = 1024;
    std::vector<Callback> callbacks;
    float values[kParams] = {};
    Voice voices[kVoices];
    std::vector<uint8_t> chunk;
    int32_t changes = 0;
    std::string slotProgram;
    int32_t slotBank = -1;
    int32_t slotChannel = 0;
};

struct View {
    int id = 0;
    Engine* engine = nullptr;
    int pipe[2] = {-1, -1};
    bool opened = false;
    // With DISPLAY set: a 640x480 child of the host's window on the fake's own connection.
    Display* display = nullptr;
    Window window = 0;
    Atom xembed = 0;
};

std::mutex g_mutex; // engines, views, overrides, descriptors
std::vector<Engine*> g_engines;
std::vector<View*> g_views;
int g_nextId = 1;
std::map<int64_t, int32_t> g_overrides; // (opcode << 32 | sub) -> rc
std::map<int32_t, ParameterInfo> g_params;
std::atomic<bool> g_quiet{false};

std::mutex g_logMutex;
std::string g_log;
std::string g_logCopy;

void logLine(const char* format, ...)
{
    char line[600];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_logMutex);
    // Reserved once, so process calls append without allocating.
    if (g_log.capacity() < (16u << 20))
        g_log.reserve(16u << 20);
    if (g_log.size() + strlen(line) + 1 < g_log.capacity()) {
        g_log += line;
        g_log += '\n';
    }
    if (const char* file = getenv("FAKE_CASTINE_LOG")) {
        if (FILE* f = fopen(file, "a")) {
            fprintf(f, "%s\n", line);
            fclose(f);
        }
    }
}

int32_t overrideFor(int32_t opcode, int32_t sub)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_overrides.find((int64_t(opcode) << 32) | uint32_t(sub));
    if (it == g_overrides.end())
        it = g_overrides.find((int64_t(opcode) << 32) | uint32_t(-1));
    return it == g_overrides.end() ? -1 : it->second;
}

Engine* findEngine(void* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::find(g_engines.begin(), g_engines.end(), handle) != g_engines.end() ? static_cast<Engine*>(handle)
                                                                                     : nullptr;
}

View* findView(void* handle)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::find(g_views.begin(), g_views.end(), handle) != g_views.end() ? static_cast<View*>(handle) : nullptr;
}

int32_t kindOf(uint32_t code)
{
    switch (code) {
    case 0x1000: return 0x08;
    case 0x1001: case 0x1002: case 0x1003: return 0x02;
    case 0x2002: case 0x2005: case 0x2009: case 0x200A: case 0x200B: return 0x10;
    case 0x2003: case 0x2007: case 0x2008: return 0x20;
    case 0x2004: return 0x40;
    case 0x2006: case 0x200C: case 0x200D: case 0x200E: case 0x200F: return 0x80;
    default: return 0;
    }
}

// Calls the matching callbacks without holding any lock: they may call back in.
int32_t raise(Engine* only, uint32_t code, const void* p, void* q, int32_t a, int32_t b, int32_t c, float value)
{
    Callback matched[32];
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        for (Engine* e : g_engines)
            if (only == nullptr || e == only)
                for (const Callback& cb : e->callbacks)
                    if ((cb.mask & kindOf(code)) != 0 && count < 32)
                        matched[count++] = cb;
    }
    for (int i = 0; i < count; ++i)
        matched[i].fn(code, p, q, a, b, c, value, matched[i].user);
    return count;
}

void addCallback(Engine* e, HostCallbackFn fn, void* user, int32_t mask)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    e->callbacks.push_back({fn, user, mask});
}

bool removeCallback(Engine* e, HostCallbackFn fn, void* user)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = std::find_if(e->callbacks.begin(), e->callbacks.end(),
                           [&](const Callback& cb) { return cb.fn == fn && cb.user == user; });
    if (it == e->callbacks.end())
        return false;
    e->callbacks.erase(it);
    return true;
}

uint32_t checksum(const uint8_t* bytes, size_t length)
{
    uint32_t sum = 2166136261u;
    for (size_t i = 0; i < length; ++i)
        sum = (sum ^ bytes[i]) * 16777619u;
    return sum;
}

// Tag, length, parameter values, a counting filler, checksum of all before it.
void makeChunk(Engine* e)
{
    e->chunk.assign(kChunkSize, 0);
    uint8_t* c = e->chunk.data();
    memcpy(c, kChunkTag, 4);
    memcpy(c + 4, &kChunkSize, 4);
    memcpy(c + 8, e->values, sizeof(e->values));
    for (uint32_t i = 8 + sizeof(e->values); i < kChunkSize - 4; ++i)
        c[i] = uint8_t(i * 7);
    const uint32_t sum = checksum(c, kChunkSize - 4);
    memcpy(c + kChunkSize - 4, &sum, 4);
}

bool acceptChunk(Engine* e, const uint8_t* c, int32_t length)
{
    uint32_t size = 0, sum = 0;
    if (length != int32_t(kChunkSize) || memcmp(c, kChunkTag, 4) != 0)
        return false;
    memcpy(&size, c + 4, 4);
    memcpy(&sum, c + kChunkSize - 4, 4);
    if (size != kChunkSize || sum != checksum(c, kChunkSize - 4))
        return false;
    memcpy(e->values, c + 8, sizeof(e->values));
    return true;
}

void noteOn(Engine* e, int key, int32_t id)
{
    for (Voice& v : e->voices)
        if (!v.on) {
            v = Voice{true, key, id, 0.0};
            return;
        }
}

void noteOff(Engine* e, int key, int32_t id)
{
    for (Voice& v : e->voices)
        if (v.on && (id >= 0 ? v.id == id : v.key == key)) {
            v.on = false;
            return;
        }
}

void applyEvent(Engine* e, const EngineEvent& ev)
{
    if (ev.flags & 0x03) {
        const int kind = ev.status & 0xF0;
        if (kind == 0x90 && ev.data2 > 0)
            noteOn(e, ev.data1, -1);
        else if (kind == 0x80 || kind == 0x90)
            noteOff(e, ev.data1, -1);
    } else if (ev.type == 0x390) {
        noteOn(e, ev.number, ev.noteId);
    } else if (ev.type == 0x480) {
        noteOff(e, ev.number, ev.noteId);
    }
}

void logEvent(const EngineEvent& ev)
{
    logLine("ev type=0x%X number=%d value=%g raw=%02X %02X %02X flags=%u ch=%u port=%u id=%d tuning=%g offset=%d",
            ev.type, ev.number, ev.value, ev.status, ev.data1, ev.data2, ev.flags, ev.channel, ev.kind, ev.noteId,
            ev.annex, ev.frame);
}

void process(Engine* e, int32_t opcode, const EngineProcessRecord& record)
{
    const int32_t frames = record.frames;
    EngineEvent events[EngineEventListRecord::kCapacity];
    uint32_t count = 0;
    if (record.inEvents != nullptr) {
        uint32_t form = 0;
        memcpy(&form, static_cast<const uint8_t*>(record.inEvents) + 4, 4);
        if (record.version == 2 && (form & 1) != 0) {
            const auto* list = static_cast<const EngineEventListRecord*>(record.inEvents);
            count = std::min(list->header.count, EngineEventListRecord::kCapacity);
            for (uint32_t i = 0; i < count; ++i)
                events[i] = list->events[i];
        } else {
            const auto* block = static_cast<const EngineEventBlock*>(record.inEvents);
            count = uint32_t(std::min<uint64_t>(block->count, kMaxBlockEvents));
            for (uint32_t i = 0; i < count; ++i) {
                const HostMIDIEvent& h = block->events[i];
                EngineEvent ev;
                ev.status = h.status;
                ev.data1 = h.data1;
                ev.data2 = h.data2;
                ev.flags = 1;
                ev.frame = int32_t(h.frame);
                events[i] = ev;
            }
        }
    }
    if (!g_quiet) {
        const HostTimeInfo* t = record.time;
        if (t != nullptr)
            logLine("%d frames=%d events=%u time=1 pos=%g ppq=%g tempo=%g bar=%g loop=%g,%g sig=%d/%d play=%u rec=%u "
                    "cycle=%u",
                    opcode, frames, count, t->samplePosition, t->ppqPosition, t->tempo, t->barStartPosition,
                    t->loopStart, t->loopEnd, t->timeSigNumerator, t->timeSigDenominator, t->playing, t->recording,
                    t->loopActive);
        else
            logLine("%d frames=%d events=%u time=0", opcode, frames, count);
        for (uint32_t i = 0; i < count; ++i)
            logEvent(events[i]);
    }
    if (frames < 0 || frames > e->maxBlock || record.outputs == nullptr)
        return;
    const int channels = int(std::min<int64_t>(e->outs, 2));
    uint32_t next = 0;
    for (int32_t f = 0; f < frames; ++f) {
        while (next < count && events[next].frame <= f) {
            uint32_t annex = 0;
            memcpy(&annex, &events[next].annex, 4);
            if (annex != 0x7F800000u)
                applyEvent(e, events[next]);
            ++next;
        }
        double sample = 0.0;
        for (Voice& v : e->voices)
            if (v.on) {
                sample += 0.5 * std::sin(v.phase);
                v.phase += 2.0 * M_PI * 440.0 * std::pow(2.0, (v.key - 69) / 12.0) / e->rate;
                if (v.phase > 2.0 * M_PI)
                    v.phase -= 2.0 * M_PI;
            }
        for (int c = 0; c < channels; ++c)
            if (record.outputs[c] != nullptr)
                record.outputs[c][f] = float(sample);
    }
    for (; next < count; ++next)
        applyEvent(e, events[next]);
}

// --- Vendor requests ----------------------------------------------------------------

struct FakeBank {
    int32_t id;
    const char* name;
    std::vector<const char*> programs;
};
const std::vector<FakeBank>& fakeBanks()
{
    static const std::vector<FakeBank> banks = {{1, "Fake Bank A", {"Fake Piano", "Fake Bass", "Fake Organ"}},
                                                {2, "Fake Bank B", {"Fake Bell"}}};
    return banks;
}
struct FakeGroup {
    const char* name;
    std::vector<const char*> presets;
};
const std::vector<FakeGroup>& fakeGroups()
{
    static const std::vector<FakeGroup> groups = {{"Factory", {"Warm Pad", "Bright Lead"}}, {"User", {"Mine"}}};
    return groups;
}

void copyText(char* destination, size_t size, const char* text)
{
    strncpy(destination, text, size - 1);
    destination[size - 1] = 0;
}

int32_t vendor(Engine* e, int32_t sub, void* ptr)
{
    static uint64_t s_programList[4] = {1, 0, 0, 0};
    switch (sub) {
    case VEXA_ENGINE_GET_CURRENT_PRODUCT: {
        auto* r = static_cast<ProductInfoRecord*>(ptr);
        r->version = 1000;
        r->productId = 9902;
        r->slotCount = 1;
        copyText(r->productName, 64, "quorvella Daskell");
        copyText(r->vendorName, 64, "Tessiv");
        copyText(r->supportURL, 512, "https://fake.invalid/help");
        return 0;
    }
    case VEXA_ENGINE_INFO: {
        auto* r = static_cast<EngineInfoRecord*>(ptr);
        r->engineVersion = 1;
        copyText(r->versionText, 32, "0001");
        copyText(r->details, 128, "Fake Castine Engine");
        return 0;
    }
    case VEXA_ENGINE_LIST_PROGRAMS_DEPRECATED:
        *static_cast<void**>(ptr) = s_programList;
        return 0;
    case VEXA_ENGINE_HOST_CALLBACK_ADD: {
        auto* r = static_cast<HostCallbackRecord*>(ptr);
        logLine("30/0x10007 mask=0x%X", uint32_t(r->kindMask));
        addCallback(e, r->callback, r->userData, r->kindMask);
        return 0;
    }
    case VEXA_ENGINE_HOST_CALLBACK_REMOVE: {
        auto* r = static_cast<HostCallbackRecord*>(ptr);
        return removeCallback(e, r->callback, r->userData) ? 0 : 2;
    }
    case VEXA_ENGINE_SLOT_GET: {
        auto* r = static_cast<SlotInfoRecord*>(ptr);
        r->status = r->slot != 0 ? 1 : e->slotProgram.empty() ? 2 : 3;
        if (r->status == 3) {
            copyText(r->programName, 512, e->slotProgram.c_str());
            r->bankId = e->slotBank;
        }
        return 0;
    }
    case VEXA_ENGINE_SLOT_SET: {
        auto* r = static_cast<SlotInfoRecord*>(ptr);
        for (const FakeBank& b : fakeBanks())
            for (const char* p : b.programs)
                if (r->slot == 0 && (r->bankId == -1 || r->bankId == b.id) && strcmp(p, r->programName) == 0) {
                    e->slotProgram = p;
                    e->slotBank = b.id;
                    return 0;
                }
        return 2;
    }
    case VEXA_ENGINE_SLOT_EMPTY:
        if (static_cast<SlotInfoRecord*>(ptr)->slot != 0)
            return 2;
        e->slotProgram.clear();
        return 0;
    case VEXA_ENGINE_BANKS_LIST: {
        auto* r = static_cast<BankListRecord*>(ptr);
        const auto& banks = fakeBanks();
        if (r->entries == nullptr) {
            r->count = uint32_t(banks.size());
            return 0;
        }
        r->count = std::min<uint32_t>(r->count, uint32_t(banks.size()));
        for (uint32_t i = 0; i < r->count; ++i) {
            r->entries[i].bankId = banks[i].id;
            r->entries[i].programCount = uint32_t(banks[i].programs.size());
            copyText(r->entries[i].bankName, 512, banks[i].name);
        }
        return 0;
    }
    case VEXA_ENGINE_BANK_PROGRAM_LIST: {
        auto* r = static_cast<ProgramListRecord*>(ptr);
        for (const FakeBank& b : fakeBanks())
            if (b.id == r->bankId && r->entries != nullptr) {
                r->count = std::min<uint32_t>(r->count, uint32_t(b.programs.size()));
                for (uint32_t i = 0; i < r->count; ++i)
                    copyText(r->entries[i].programName, 512, b.programs[i]);
                return 0;
            }
        return 2;
    }
    case VEXA_ENGINE_PRESETS_LIST: {
        auto* r = static_cast<PresetGroupListRecord*>(ptr);
        const auto& groups = fakeGroups();
        if (r->entries == nullptr || r->count == 0) {
            r->count = uint32_t(groups.size());
            return 0;
        }
        if (r->count != groups.size())
            return 2;
        for (uint32_t i = 0; i < r->count; ++i) {
            r->entries[i].presetCount = uint32_t(groups[i].presets.size());
            copyText(r->entries[i].groupName, 128, groups[i].name);
        }
        return 0;
    }
    case VEXA_ENGINE_PRESET_INFO: {
        auto* r = static_cast<PresetListRecord*>(ptr);
        for (const FakeGroup& g : fakeGroups())
            if (strncmp(g.name, r->groupName, 128) == 0 && r->entries != nullptr && r->count == g.presets.size()) {
                for (uint32_t i = 0; i < r->count; ++i)
                    copyText(r->entries[i].presetName, 512, g.presets[i]);
                return 0;
            }
        return 2;
    }
    case VEXA_ENGINE_PRESET_LOAD: {
        auto* r = static_cast<PresetLoadRecord*>(ptr);
        for (const FakeGroup& g : fakeGroups())
            if (r->group == nullptr || strncmp(r->group->groupName, g.name, 128) == 0)
                for (const char* p : g.presets)
                    if (strncmp(p, r->presetName, 128) == 0) {
                        e->slotProgram = p;
                        e->slotBank = -1;
                        return 0;
                    }
        return 2;
    }
    case VEXA_ENGINE_METADATA_SET:
    case VEXA_ENGINE_METADATA_GET: {
        auto* r = static_cast<SlotMetadataRecord*>(ptr);
        if (r->key != 0x1001 || r->slot != 0) {
            r->status = r->key != 0x1001 ? 2 : 3;
            return 2;
        }
        if (sub == VEXA_ENGINE_METADATA_SET) {
            e->slotChannel = r->value;
        } else {
            r->value = e->slotChannel;
            r->read = 1;
        }
        r->status = 1;
        return 0;
    }
    default:
        return 2;
    }
}

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// The host may hand any number as its window: X errors must not end the test.
void openXChild(View* view, unsigned long parent)
{
    const char* display = getenv("DISPLAY");
    if (display == nullptr || *display == 0 || parent == 0)
        return;
    view->display = XOpenDisplay(nullptr);
    if (view->display == nullptr)
        return;
    auto* previous = XSetErrorHandler(&ignoreXError);
    view->xembed = XInternAtom(view->display, "_XEMBED", False);
    view->window = XCreateSimpleWindow(view->display, parent, 0, 0, 640, 480, 0, 0, 0);
    XSync(view->display, False);
    XSetErrorHandler(previous);
}

void closeXChild(View* view)
{
    if (view->display == nullptr)
        return;
    auto* previous = XSetErrorHandler(&ignoreXError);
    if (view->window != 0)
        XDestroyWindow(view->display, view->window);
    XSync(view->display, False);
    XSetErrorHandler(previous);
    XCloseDisplay(view->display);
    view->display = nullptr;
    view->window = 0;
}

// Reads the child's events; the embedding notice is logged.
void readXEvents(View* view)
{
    if (view->display == nullptr)
        return;
    while (XPending(view->display) > 0) {
        XEvent event;
        XNextEvent(view->display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == view->xembed &&
            event.xclient.data.l[1] == 0)
            logLine("xembed embedder=0x%lX version=%ld", (unsigned long)event.xclient.data.l[3],
                    event.xclient.data.l[4]);
    }
}

int32_t dispatch(void* handle, int32_t opcode, void* ptr, void* ptrB, intptr_t value, int32_t index, float opt,
                 int32_t extra1, int32_t extra2)
{
    Engine* e = findEngine(handle);
    View* view = findView(handle);
    switch (opcode) {
    case KSE_ENGINE_INFO_STRING:
        logLine("8 index=%d", index);
        if (ptr == nullptr || index < 0 || index > 1)
            return 2;
        if (index == 0)
            strncpy(static_cast<char*>(ptr), "0001", 32);
        else
            strncpy(static_cast<char*>(ptr), "Fake Castine Engine v0.001 (test)", 128);
        return 0;
    case KSE_ENGINE_CREATE: {
        const auto* r = static_cast<const EngineOpenRecord*>(ptr);
        logLine("9 ins=%lld outs=%lld kind=0x%X version=%u folder=%s marker=0x%llx extra=%s", (long long)r->inputs,
                (long long)r->outputs, r->hostKind, r->hostVersion, r->productPath ? r->productPath : "(null)",
                (unsigned long long)r->marker, r->wrapperPath ? r->wrapperPath : "(null)");
        if (ptrB == nullptr)
            return 2;
        if (int32_t rc = overrideFor(opcode, -1); rc >= 0)
            return rc;
        auto* created = new Engine;
        created->ins = r->inputs;
        created->outs = r->outputs;
        std::lock_guard<std::mutex> lock(g_mutex);
        created->id = g_nextId++;
        g_engines.push_back(created);
        *static_cast<void**>(ptrB) = created;
        return 0;
    }
    case KSE_ENGINE_DESTROY: {
        logLine("10 engine=%d", e ? e->id : 0);
        if (e == nullptr)
            return 1;
        std::lock_guard<std::mutex> lock(g_mutex);
        g_engines.erase(std::find(g_engines.begin(), g_engines.end(), e));
        delete e;
        return 0;
    }
    case KSE_ENGINE_SETTINGS_SET:
        logLine("11 rate=%d block=%d", index, extra1);
        if (e == nullptr)
            return 1;
        e->rate = index;
        e->maxBlock = extra1;
        return 0;
    case KSE_ENGINE_SUSPEND:
        logLine("12");
        return e ? 0 : 1;
    case KSE_ENGINE_RESUME:
        logLine("13 offline=%d latency=%d", index, ptr != nullptr);
        if (e != nullptr && ptr != nullptr)
            static_cast<EngineLatencyRecord*>(ptr)->frames = 0;
        return e ? 0 : 1;
    case KSE_ENGINE_RESTART:
        logLine("36");
        return e ? 0 : 1;
    case KSE_PRANDOM_OFF:
        logLine("14 index=0x%X", index);
        return 0;
    case KSE_ENGINE_PROCESS_ARGS:
    case KSE_ENGINE_PROCESS:
    case KSE_ENGINE_PROCESS2: {
        if (e == nullptr)
            return 1;
        EngineProcessRecord record;
        if (opcode == KSE_ENGINE_PROCESS_ARGS) {
            record.version = 1;
            record.inEvents = ptr;
            record.outputs = static_cast<float**>(ptrB);
            record.time = reinterpret_cast<HostTimeInfo*>(value);
            record.frames = index;
        } else {
            record = *static_cast<const EngineProcessRecord*>(ptr);
        }
        process(e, opcode, record);
        return 0;
    }
    case KSE_PARAM_GET:
        logLine("16 index=%d%s", index & 0xFFFF, ptrB == handle ? " slot" : "");
        if (e == nullptr)
            return 1;
        *static_cast<float*>(ptr) = (index & 0xFFFF) < kParams ? e->values[index & 0xFFFF] : 0.0f;
        return 0;
    case KSE_PARAM_SET:
        logLine("17 index=%d value=%g", index & 0xFFFF, opt);
        if (e == nullptr)
            return 1;
        if ((index & 0xFFFF) < kParams)
            e->values[index & 0xFFFF] = opt;
        ++e->changes;
        return 0;
    case KSE_ENGINE_CHUNK_SAVE:
        logLine("18");
        if (e == nullptr)
            return 1;
        makeChunk(e);
        *static_cast<void**>(ptr) = e->chunk.data();
        *static_cast<uint32_t*>(ptrB) = uint32_t(e->chunk.size());
        return 0;
    case KSE_ENGINE_CHUNK_LOAD: {
        if (ptr == nullptr || index == 0) {
            logLine("19 length=%d refused", index);
            return 2;
        }
        if (e == nullptr)
            return 1;
        const bool ok = acceptChunk(e, static_cast<const uint8_t*>(ptr), index);
        logLine("19 length=%d %s", index, ok ? "accepted" : "refused");
        return ok ? 0 : 2;
    }
    case KSE_ENGINE_GET_VALUE:
        if (e == nullptr)
            return 1;
        memcpy(static_cast<uint8_t*>(ptr) + 4, &e->changes, 4);
        return 0;
    case KSE_ENGINE_ADD_VIEW:
    case KSE_ENGINE_REMOVE_VIEW: {
        View* v = findView(ptr);
        logLine("%d view=%d", opcode, v ? v->id : 0);
        return e ? 0 : 1;
    }
    case KSE_VIEW_CREATE: {
        Engine* owner = findEngine(value != 0 ? reinterpret_cast<void*>(value) : handle);
        logLine("23 path=%s engine=%d", ptr ? static_cast<const char*>(ptr) : "(null)", owner ? owner->id : 0);
        if (owner == nullptr || ptr == nullptr || ptrB == nullptr)
            return 2;
        if (int32_t rc = overrideFor(opcode, -1); rc >= 0)
            return rc;
        auto* created = new View;
        created->engine = owner;
        if (pipe(created->pipe) == 0)
            fcntl(created->pipe[0], F_SETFL, O_NONBLOCK);
        std::lock_guard<std::mutex> lock(g_mutex);
        created->id = g_nextId++;
        g_views.push_back(created);
        *static_cast<void**>(ptrB) = created;
        return 0;
    }
    case KSE_VIEW_DESTROY: {
        logLine("24 view=%d", view ? view->id : 0);
        if (view == nullptr)
            return 1;
        if (view->opened) {
            raise(view->engine, 0x200D, nullptr, nullptr, view->pipe[0], 0, 0, 0.0f);
            raise(view->engine, 0x200F, nullptr, nullptr, kTimerFast, 0, 0, 0.0f);
            raise(view->engine, 0x200F, nullptr, nullptr, kTimerSlow, 0, 0, 0.0f);
        }
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            g_views.erase(std::find(g_views.begin(), g_views.end(), view));
        }
        closeXChild(view);
        close(view->pipe[0]);
        if (view->pipe[1] >= 0)
            close(view->pipe[1]);
        delete view;
        return 0;
    }
    case KSE_VIEW_OPEN: {
        const unsigned long long window = ptr ? *static_cast<const uint64_t*>(ptr) : 0;
        logLine("25 view=%d window=0x%llX extra1=%d extra2=%d", view ? view->id : 0, window, extra1, extra2);
        if (view == nullptr)
            return 1;
        if (int32_t rc = overrideFor(opcode, -1); rc >= 0)
            return rc;
        view->opened = true;
        openXChild(view, (unsigned long)window);
        raise(view->engine, 0x200C, nullptr, nullptr, view->pipe[0], 0, 0, 0.0f);
        raise(view->engine, 0x200E, nullptr, nullptr, kTimerFast, 40, 0, 0.0f);
        raise(view->engine, 0x200E, nullptr, nullptr, kTimerSlow, 100, 0, 0.0f);
        return 0;
    }
    case KSE_VIEW_IDLE:
        logLine("26 view=%d", view ? view->id : 0);
        return view ? 0 : 1;
    case KSE_VIEW_GET_SIZE:
        logLine("27 view=%d", view ? view->id : 0);
        if (view == nullptr)
            return 1;
        *static_cast<int32_t*>(ptr) = 480;
        *static_cast<int32_t*>(ptrB) = 640;
        return 0;
    case KSE_ENGINE_VENDOR_SPECIFIC:
        if (index != VEXA_ENGINE_HOST_CALLBACK_ADD)
            logLine("30/0x%X", uint32_t(index));
        if (e == nullptr)
            return 1;
        if (int32_t rc = overrideFor(opcode, index); rc >= 0)
            return rc;
        return vendor(e, index, ptr);
    case KSE_ENGINE_SET_HOST_CALLBACK:
        logLine("32 mask=0x%X", uint32_t(index));
        if (e == nullptr)
            return 1;
        if (int32_t rc = overrideFor(opcode, -1); rc >= 0)
            return rc;
        addCallback(e, reinterpret_cast<HostCallbackFn>(ptr), ptrB, index == 0 ? -1 : index);
        return 0;
    case KSE_ENGINE_SETTINGS_EX_SET: {
        const auto* r = static_cast<const EngineSettingsRecord*>(ptr);
        logLine("33 ins=%lld outs=%lld flags=%u rate=%lld block=%lld", (long long)r->inputs,
                (long long)r->outputs, r->flags, (long long)r->sampleRate, (long long)r->maxBlock);
        if (e == nullptr)
            return 1;
        e->rate = double(r->sampleRate);
        e->maxBlock = int32_t(r->maxBlock);
        if (r->flags & 1) {
            e->ins = r->inputs;
            e->outs = r->outputs;
        }
        return 0;
    }
    case KSE_ENGINE_REMOVE_HOST_CALLBACK:
        logLine("34");
        if (e == nullptr)
            return 1;
        return removeCallback(e, reinterpret_cast<HostCallbackFn>(ptr), ptrB) ? 0 : 2;
    case KSE_PARAM_GET_NAME:
    case KSE_PARAM_GET_INFO: {
        logLine("%d index=%d%s", opcode, index & 0xFFFF, ptrB == handle ? " slot" : "");
        if (e == nullptr)
            return 1;
        std::lock_guard<std::mutex> lock(g_mutex);
        auto it = g_params.find(index & 0xFFFF);
        if (opcode == KSE_PARAM_GET_INFO) {
            *static_cast<const void**>(ptr) = it != g_params.end() ? &it->second : nullptr;
            return 0;
        }
        if (it == g_params.end())
            return 2;
        *static_cast<const char**>(ptr) = it->second.name;
        return 0;
    }
    case KSE_ENGINE_GET_LATENCY:
        logLine("38");
        if (e != nullptr && ptr != nullptr)
            static_cast<EngineLatencyRecord*>(ptr)->frames = 0;
        return e ? 0 : 1;
    case KSE_SLOT_GET_INFO: {
        static uint8_t s_block[kSlotInfoBlockSize] = {'F', 'K', 'S', 'L'};
        logLine("39 index=%d", index);
        if (e == nullptr)
            return 1;
        *static_cast<void**>(ptr) = (index & 0xFFFF) == 0 ? s_block : nullptr;
        return 0;
    }
    case KSE_ENGINE_IMPORT_FILE: {
        logLine("40 path=%s index=%d", ptr ? static_cast<const char*>(ptr) : "(null)", index);
        if (e == nullptr)
            return 1;
        struct stat info {};
        if (ptr == nullptr)
            return 2;
        return stat(static_cast<const char*>(ptr), &info) == 0 ? 0 : 5;
    }
    case KSE_VIEW_FD_READY: {
        logLine("43 view=%d fd=%d", view ? view->id : 0, index);
        if (view == nullptr)
            return 1;
        char drain[64];
        while (read(view->pipe[0], drain, sizeof(drain)) > 0) {
        }
        readXEvents(view);
        return 0;
    }
    case KSE_VIEW_TIMER:
        logLine("44 view=%d timer=%d", view ? view->id : 0, index);
        if (view != nullptr)
            readXEvents(view);
        return view ? 0 : 1;
    default:
        logLine("%d", opcode);
        return 3;
    }
}

} // namespace

FAKE_EXPORT int32_t castineOpcode(void* handle, int32_t opcode, void* ptr, void* ptrB, intptr_t value, int32_t index,
                                  float opt, int32_t extra1, int32_t extra2)
{
    const int32_t rc = dispatch(handle, opcode, ptr, ptrB, value, index, opt, extra1, extra2);
    // Overrides of opcodes without a dedicated hook replace the answer after the call.
    if (opcode != KSE_VIEW_OPEN && opcode != KSE_ENGINE_VENDOR_SPECIFIC && opcode != KSE_ENGINE_SET_HOST_CALLBACK)
        if (int32_t forced = overrideFor(opcode, -1); forced >= 0)
            return forced;
    return rc;
}

FAKE_EXPORT void fakeCastineSetResult(int32_t opcode, int32_t subOperation, int32_t rc)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    const int64_t key = (int64_t(opcode) << 32) | uint32_t(subOperation);
    if (rc < 0)
        g_overrides.erase(key);
    else
        g_overrides[key] = rc;
}

FAKE_EXPORT void fakeCastineSetParameter(int32_t index, const ParameterInfo* info)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (info == nullptr)
        g_params.erase(index);
    else
        g_params[index] = *info;
}

FAKE_EXPORT const ParameterInfo* fakeCastineParameterInfo(int32_t index)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_params.find(index);
    return it != g_params.end() ? &it->second : nullptr;
}

FAKE_EXPORT int32_t fakeCastineRaise(void* engine, uint32_t code, const void* p, void* q, int32_t a, int32_t b,
                                     int32_t c, float value)
{
    return raise(static_cast<Engine*>(engine), code, p, q, a, b, c, value);
}

FAKE_EXPORT const char* fakeCastineLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_logCopy = g_log;
    return g_logCopy.c_str();
}

FAKE_EXPORT void fakeCastineClearLog()
{
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_log.clear();
}

FAKE_EXPORT void fakeCastineReset()
{
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        g_log.clear();
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_overrides.clear();
    g_params.clear();
    g_quiet = false;
    for (Engine* e : g_engines)
        std::fill(std::begin(e->values), std::end(e->values), 0.0f);
}

FAKE_EXPORT void fakeCastineSetQuiet(int32_t quiet)
{
    g_quiet = quiet != 0;
}

FAKE_EXPORT int32_t fakeCastinePokeView()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (View* v : g_views)
        if (v->opened && v->pipe[1] >= 0)
            return write(v->pipe[1], "x", 1) == 1 ? 0 : -1;
    return -1;
}

FAKE_EXPORT int32_t fakeCastineCloseViewPipe()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (View* v : g_views)
        if (v->opened && v->pipe[1] >= 0) {
            close(v->pipe[1]);
            v->pipe[1] = -1;
            return 0;
        }
    return -1;
}

FAKE_EXPORT int32_t fakeCastineEngineCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return int32_t(g_engines.size());
}

FAKE_EXPORT int32_t fakeCastineViewCount()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return int32_t(g_views.size());
}
