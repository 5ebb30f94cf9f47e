// castineOpcode: the engine library's one export. A thin dispatcher: check the
// opcode, test the handle where each row says, log, turn the scalars into engine
// calls or records and map the outcome onto 0/1/2/3/5. Holds no lock and no
// per-call state, so the audio thread (15/31/36/42) and the UI thread may enter at once.
#include <BoundaryRecords.h>
#include <Engine.h>
#include <EngineManager.h>
#include <HostCallbackManager.h>
#include <EditorView.h>
#include <XMLGUIBitmapLoader.h>
#include <XMLGUIEditor.h>

#include <TVK/Log.h>
#include <TVK/TimeUtil.h>

#include <xmmintrin.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

using tessiv::Vexa::Engine;
using tessiv::Vexa::EngineManager;
using tessiv::Vexa::EditorView;
using tessiv::Vexa::View;

namespace {

constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;
// Opcode 8 fills exactly this many bytes of the caller's buffer, zero-padded.
constexpr size_t kVersionTextBytes = sizeof(EngineInfoStrings::version);
constexpr size_t kDetailsTextBytes = sizeof(EngineInfoStrings::details);
// Opcode 40 addresses the instrument slot's file name (DID_FILENAME).
constexpr uint16_t kImportDataIndex = 0x92;

// An event block's count comes from the host; the block holds at most 1024.
std::atomic<bool> g_countReported{false};

// The opcode's log line: text then the handle as a pointer.
void logCall(const char* text, const void* handle)
{
    logInfo(text, handle);
}

// Pixman (under cairo) allocates its tables in a load-time constructor and never frees
// them: unloaded with the engine and loaded again it loses them each time. It stays.
__attribute__((constructor)) void keepPixmanLoaded()
{
    dlopen("libpixman-1.so.0", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

EngineManager& manager()
{
    // The editors live outside the engine's areas; the library hands them in here.
    static const bool editors = (tessiv::Vexa::setEditorFactory(&createXMLEditor),
                                 tessiv::Vexa::setEditorLifeHooks([] { XMLGUIBitmapLoader::instance(); },
                                                                  [] { XMLGUIBitmapLoader::destroy(); }),
                                 true);
    (void)editors;
    return *EngineManager::instance();
}

// Addressing of opcodes 16/17/35/37: kind and slot only when ptrB is the handle.
struct ParamAddress {
    uint16_t parameter;
    uint16_t slot;
    uint16_t kind;
};

ParamAddress addressOf(void* handle, void* ptrB, int32_t index, int32_t extra1, int32_t extra2)
{
    ParamAddress a{uint16_t(index & 0xFFFF), 0xFFFE, 0xFFFE};
    if (ptrB == handle) {
        a.kind = uint16_t(extra1 & 0xFFFF);
        a.slot = uint16_t(extra2 & 0xFFFF);
    }
    return a;
}

// Runs one block with FTZ and DAZ set, restoring the caller's register after.
// A plain block whose count overstates its 1024 entries is read through a copy
// capped at 1024, so neither we nor the engine read past it or write the host's block.
[[gnu::hot]] void processBlock(Engine* engine, EngineProcessRecord* record)
{
    // Restored on every way out, a throw included.
    struct SavedMode {
        unsigned int value = _mm_getcsr();
        ~SavedMode() { _mm_setcsr(value); }
    } saved;
    _mm_setcsr(saved.value | kFlushToZero | kDenormalsAreZero);
    const auto* block = static_cast<const EngineEventBlock*>(record->inEvents);
    if (block && !isEngineEventList(block) && block->count > kMaxBlockEvents) {
        if (!g_countReported.exchange(true))
            logError("castineOpcode: event block count ", block->count, " above ", kMaxBlockEvents,
                     ", the rest dropped");
        EngineEventBlock capped;
        std::memcpy(&capped, block, sizeof capped);
        capped.count = kMaxBlockEvents;
        EngineProcessRecord copy = *record;
        copy.inEvents = &capped;
        engine->process(copy);
    } else {
        engine->process(*record);
    }
}

} // namespace

namespace {

int32_t runOpcode(void* handle, int32_t opcode, void* ptr, void* ptrB, intptr_t value, int32_t index, float opt,
                  int32_t extra1, int32_t extra2)
{
    if (uint32_t(opcode - 8) > 36u)
        return 3;
    auto* engine = static_cast<Engine*>(handle);
    switch (opcode) {
    case KSE_ENGINE_INFO_STRING: {
        if (!ptr || (index != 0 && index != 1))
            return 2;
        const EngineInfoStrings& strings = EngineManager::infoStrings();
        if (index == 0)
            std::strncpy(static_cast<char*>(ptr), strings.version, kVersionTextBytes);
        else
            std::strncpy(static_cast<char*>(ptr), strings.details, kDetailsTextBytes);
        return 0;
    }
    case KSE_ENGINE_CREATE: {
        Engine* created = manager().createEngine(static_cast<const EngineOpenRecord*>(ptr),
                                                 reinterpret_cast<const void*>(value), index);
        if (!created)
            return 2;
        *static_cast<void**>(ptrB) = created;
        return 0;
    }
    case KSE_ENGINE_DESTROY:
        logCall("KSE_ENGINE_DESTROY:", handle);
        return manager().destroyEngine(engine);
    case KSE_ENGINE_SETTINGS_SET: {
        logCall("KSE_ENGINE_SETTINGS_SET:", handle);
        if (!engine)
            return 1;
        EngineSettingsRecord record;
        record.sampleRate = index;
        record.maxBlock = extra1;
        return engine->setSettings(record) ? 0 : 2;
    }
    case KSE_ENGINE_SUSPEND:
        logCall("KSE_ENGINE_SUSPEND:", handle);
        if (!engine)
            return 1;
        engine->suspend();
        return 0;
    case KSE_ENGINE_RESUME:
        logCall("KSE_ENGINE_RESUME:", handle);
        if (!engine)
            return 1;
        engine->resume(index > 0, ptr);
        return 0;
    case KSE_PRANDOM_OFF:
        logInfo("KSE_PRANDOM_OFF ", index);
        if (index == kPrandomOffGuard)
            disableRandomness();
        return 0;
    case KSE_ENGINE_PROCESS_ARGS: {
        if (!engine)
            return 1;
        EngineProcessRecord record;
        record.version = 1;
        record.inEvents = ptr;
        record.outputs = static_cast<float**>(ptrB);
        record.time = reinterpret_cast<HostTimeInfo*>(value);
        record.frames = index;
        processBlock(engine, &record);
        return 0;
    }
    case KSE_PARAM_GET: {
        if (!engine)
            return 1;
        const ParamAddress a = addressOf(handle, ptrB, index, extra1, extra2);
        *static_cast<float*>(ptr) = engine->hostParameterValue(a.parameter, a.slot, a.kind);
        return 0;
    }
    case KSE_PARAM_SET: {
        if (!engine)
            return 1;
        const ParamAddress a = addressOf(handle, ptrB, index, extra1, extra2);
        engine->postParameter(a.parameter, a.slot, a.kind, opt);
        return 0;
    }
    case KSE_ENGINE_CHUNK_SAVE: {
        logCall("KSE_ENGINE_CHUNK_SAVE:", handle);
        if (!engine)
            return 1;
        // Nowhere to put the answer: saving would only throw the text away.
        if (!ptr || !ptrB)
            return 2;
        const void* chunk = nullptr;
        uint64_t size = engine->getChunk(&chunk, index == kChunkWorkOnly);
        // The host reads the size as int32.
        if (size > uint64_t(INT32_MAX)) {
            chunk = nullptr;
            size = 0;
        }
        *static_cast<const void**>(ptr) = chunk;
        *static_cast<int32_t*>(ptrB) = int32_t(size);
        return chunk ? 0 : 2;
    }
    case KSE_ENGINE_CHUNK_LOAD:
        if (!ptr || index <= 0) {
            logError("KSE_ENGINE_CHUNK_LOAD: state chunk refused: ", !ptr ? "no data" : "0 bytes or fewer", " (",
                     index, ")");
            return 2;
        }
        logCall("KSE_ENGINE_CHUNK_LOAD:", handle);
        if (!engine)
            return 1;
        if (index < 0)
            return 2;
        if (ptrB && value > 0)
            *static_cast<char*>(ptrB) = 0;
        if (!engine->setChunk(ptr, uint64_t(index))) {
            // The host's own state was refused: a host that asks for the reason says it
            // itself; for the others the user is told here where the engine knows why.
            const std::string& why = engine->sessionRefusal;
            if (ptrB && value > 0) {
                const size_t n = std::min(why.size(), size_t(value) - 1);
                std::memcpy(ptrB, why.data(), n);
                static_cast<char*>(ptrB)[n] = 0;
            } else if (!why.empty()) {
                messageDialog(engine->key(), "Instrument", "The state was not loaded: " + why + ".", false);
            }
            return 2;
        }
        engine->sessionKnownToHost();
        return 0;
    case KSE_ENGINE_GET_VALUE:
        if (!engine)
            return 1;
        engine->changeCount(ptr);
        return 0;
    case KSE_ENGINE_ADD_VIEW:
        return manager().addView(engine, static_cast<EditorView*>(ptr), opt);
    case KSE_ENGINE_REMOVE_VIEW:
        return manager().removeView(engine, static_cast<EditorView*>(ptr));
    case KSE_VIEW_CREATE: {
        logCall("KSE_VIEW_CREATE:", handle);
        Engine* owner = value ? reinterpret_cast<Engine*>(value) : engine;
        View* view = manager().createView(owner, ptr ? static_cast<const char*>(ptr) : "", index, extra1);
        if (!view)
            return 2;
        *static_cast<void**>(ptrB) = static_cast<EditorView*>(view);
        return 0;
    }
    case KSE_VIEW_DESTROY:
        return manager().destroyView(static_cast<EditorView*>(handle));
    case KSE_VIEW_OPEN: {
        logCall("KSE_VIEW_OPEN:", handle);
        auto* editor = static_cast<EditorView*>(handle);
        if (!editor)
            return 1;
        if (extra2 & 2)
            editor->setZoomFactor(opt);
        return editor->open(ptr, &extra1, index == 0, extra2) ? 0 : 2;
    }
    case KSE_VIEW_IDLE:
        if (!handle)
            return 1;
        static_cast<EditorView*>(handle)->doIdle();
        return 0;
    case KSE_VIEW_GET_SIZE: {
        if (!handle)
            return 1;
        auto* editor = static_cast<EditorView*>(handle);
        // Bottom and right of a rectangle at 0,0, as 16-bit coordinates.
        *static_cast<int32_t*>(ptr) = int16_t(editor->height());
        *static_cast<int32_t*>(ptrB) = int16_t(editor->width());
        return 0;
    }
    case KSE_VIEW_DRAW:
        if (!handle)
            return 1;
        static_cast<EditorView*>(handle)->drawAll();
        return 0;
    case KSE_VIEW_FD_READY:
        if (!handle)
            return 1;
        static_cast<EditorView*>(handle)->onFileDescriptor(index);
        return 0;
    case KSE_VIEW_TIMER:
        if (!handle)
            return 1;
        static_cast<EditorView*>(handle)->onTimer(index);
        return 0;
    case KSE_VIEW_GETPLATFORMCONTROL:
        logCall("KSE_VIEW_GETPLATFORMCONTROL:", handle);
        return handle ? 3 : 1;
    case KSE_ENGINE_VENDOR_SPECIFIC:
        if (!engine)
            return 1;
        return engine->vendorSpecific(index, ptr, ptrB, opt) ? 0 : 2;
    case KSE_ENGINE_PROCESS:
    case KSE_ENGINE_PROCESS2:
        if (!engine)
            return 1;
        processBlock(engine, static_cast<EngineProcessRecord*>(ptr));
        return 0;
    case KSE_ENGINE_SET_HOST_CALLBACK: {
        logCall("KSE_ENGINE_SET_HOST_CALLBACK:", handle);
        if (!engine)
            return 1;
        HostCallbackRecord record;
        record.callback = reinterpret_cast<HostCallbackFn>(ptr);
        record.userData = ptrB;
        record.kindMask = index ? index : -1;
        return engine->vendorSpecific(0x10007, &record, nullptr, opt) ? 0 : 2;
    }
    case KSE_ENGINE_SETTINGS_EX_SET:
        logCall("KSE_ENGINE_SETTINGS_EX_SET: ", handle);
        if (!engine)
            return 1;
        return engine->setSettings(*static_cast<const EngineSettingsRecord*>(ptr)) ? 0 : 2;
    case KSE_ENGINE_REMOVE_HOST_CALLBACK: {
        logCall("KSE_ENGINE_REMOVE_HOST_CALLBACK: ", handle);
        if (!engine)
            return 1;
        HostCallbackRecord record;
        record.callback = reinterpret_cast<HostCallbackFn>(ptr);
        record.userData = ptrB;
        record.kindMask = -1;
        return engine->vendorSpecific(0x1000B, &record, nullptr, opt) ? 0 : 2;
    }
    case KSE_ENGINE_RESTART:
        if (!engine)
            return 1;
        engine->requestRestart();
        return 0;
    case KSE_PARAM_GET_NAME: {
        if (!engine)
            return 1;
        const ParamAddress a = addressOf(handle, ptrB, index, extra1, extra2);
        const ParameterInfo* info = engine->hostParameterInfo(a.parameter, a.slot, a.kind);
        if (!info)
            return 2;
        // The name pointer is the 64-bit word at byte 32 of the descriptor.
        std::memcpy(ptr, reinterpret_cast<const uint8_t*>(info) + 32, 8);
        return 0;
    }
    case KSE_PARAM_GET_INFO: {
        if (!engine)
            return 1;
        const ParamAddress a = addressOf(handle, ptrB, index, extra1, extra2);
        *static_cast<const ParameterInfo**>(ptr) = engine->hostParameterInfo(a.parameter, a.slot, a.kind);
        return 0;
    }
    case KSE_ENGINE_GET_LATENCY:
        if (!engine)
            return 1;
        if (ptr)
            engine->getLatencyInfo(ptr);
        return 0;
    case KSE_SLOT_GET_INFO:
        if (!engine)
            return 1;
        *static_cast<const void**>(ptr) = engine->slotInfoBlock(uint16_t(index & 0xFFFF));
        return 0;
    case KSE_ENGINE_IMPORT_FILE:
        if (!engine)
            return 1;
        if (!ptr)
            return 2;
        // A host import is a drop on the slot's file name.
        return engine->importFile(tessiv::Vexa::makeDataId(2, uint16_t(index & 0xFFFF), kImportDataIndex, 0),
                                  vktstring(static_cast<const char*>(ptr)), true)
                   ? 0
                   : 5;
    default: // 41
        return 3;
    }
}

#ifdef TESSIV_TEST_AIDS
// Test builds only: TESSIV_TEST_OPCODE_THROWS="<opcode>" makes that opcode throw a
// standard exception, "<opcode>:other" a value of no exception type, so a test can
// reach the catch-all below through the real export.
void throwForTest(int32_t opcode)
{
    static const char* const chosen = std::getenv("TESSIV_TEST_OPCODE_THROWS");
    if (!chosen || std::atoi(chosen) != opcode)
        return;
    if (std::strchr(chosen, ':'))
        throw opcode;
    throw std::runtime_error("thrown for the test");
}

// Test builds only: TESSIV_TEST_OPCODE_HOLDS="<opcode>:<hex address>" makes that opcode,
// given an engine, first run the function of this process at the address (void())
// with the engine mutex held: a test keeps the mutex taken by a main-thread call for
// as long as it likes. Read at each call, as the test sets it when it wants it.
void holdForTest(void* handle, int32_t opcode)
{
    // The audio thread's opcodes never read the environment a test may be changing.
    if (!handle || opcode == KSE_ENGINE_PROCESS || opcode == KSE_ENGINE_PROCESS2 ||
        opcode == KSE_ENGINE_PROCESS_ARGS || opcode == KSE_ENGINE_RESTART)
        return;
    const char* chosen = std::getenv("TESSIV_TEST_OPCODE_HOLDS");
    const char* colon = chosen ? std::strchr(chosen, ':') : nullptr;
    if (!colon || std::atoi(chosen) != opcode)
        return;
    auto* hook = reinterpret_cast<void (*)()>(std::strtoull(colon + 1, nullptr, 16));
    if (!hook)
        return;
    auto& mutex = static_cast<Engine*>(handle)->engineMutex();
    const bool locked = mutex.lock();
    hook();
    if (locked)
        mutex.unlock();
}
#endif

} // namespace

// A throw that left the library would end the host inside its own callback (its
// audio thread, its timer, its editor's X11 handler): it is a failed call here.
extern "C" __attribute__((visibility("default"), hot)) int32_t castineOpcode(void* handle, int32_t opcode,
                                                                             void* ptr, void* ptrB, intptr_t value,
                                                                             int32_t index, float opt, int32_t extra1,
                                                                             int32_t extra2)
{
    try {
#ifdef TESSIV_TEST_AIDS
        throwForTest(opcode);
        holdForTest(handle, opcode);
#endif
        return runOpcode(handle, opcode, ptr, ptrB, value, index, opt, extra1, extra2);
    } catch (const std::exception& e) {
        logError("castineOpcode ", opcode, ": ", e.what());
    } catch (...) {
        logError("castineOpcode ", opcode, ": an unknown exception");
    }
    return 2;
}
