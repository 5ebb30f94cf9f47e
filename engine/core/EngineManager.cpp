/*
 * Runs the lifetime of engines and editor views behind one lock. The first engine to open brings
 * up the shared services through libraryInit, and closing the last one takes them down through
 * libraryShutdown, so that pair can run several times in one process. Views made by createView are
 * tied to their engine by a heap-allocated EngineReference, which addView, removeView, destroyView
 * and destroyEngine consult or clear so that neither side follows a pointer to the other after it
 * is gone. Status codes are 0 for success and nonzero otherwise.
 */
#include "EngineManager.h"

#include "Engine.h"
#include "HostCallbackManager.h"
#include "SampleBufferHeap.h"
#include "Streamer.h"
#include "StreamingCounters.h"
#include "EditorView.h"

#include <AudioFileFactory.h>
#include <BankManager.h>
#include <DatabaseManager.h>
#include <Factory.h>
#include <MixKernels.h>
#include <PluginDLLCache.h>
#include <PresetManager.h>
#include <SFZCurves.h>
#include <SharedTables.h>
#include <SourceManager.h>

#include <TVK/Desktop.h>
#include <TVK/Log.h>
#include <TVK/MIDIDevice.h>
#include <TVK/Paths.h>
#include <TVK/SystemReport.h>
#include <TVK/TimeUtil.h>
#include <TVK/WorkerThread.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace tessiv::Vexa {

namespace {

EngineInfoStrings makeInfoStrings()
{
    EngineInfoStrings strings{};
    std::snprintf(strings.version, sizeof strings.version, "%d", int(kCastineVersion));
    // The version is an integer in thousandths: a value of 6012 would give "6012" in the version
    // field and "v6.012" here. snprintf cuts off text that doesn't fit, so both fields stay
    // terminated.
    std::snprintf(strings.details, sizeof strings.details, "Castine Engine v%1.3f (%s)", kCastineVersion / 1000.0,
                  "linux x86_64");
    return strings;
}

const EngineInfoStrings g_infoStrings = makeInfoStrings();

// Waits for a self-deleting service thread to finish.
template <typename Service>
void stopThread(Service* service)
{
    if (!service)
        return;
    // The flag lives on this stack frame, so die() must have finished with its address by the time
    // it returns. The service deletes itself, hence forget() afterwards instead of a delete here.
    std::atomic<int32_t> done{0};
    service->die(&done);
    Service::forget();
}

// The log file's name part after "CastineEngine_": the host executable's file
// name up to its last ".".
vktstring hostLogSuffix(const vktstring& hostPath)
{
    vktstring name = getFileName(hostPath);
    // Searching from the end removes just the last extension: "/opt/my.host.bin" gives "my.host".
    // A name without a dot is kept whole.
    const size_t dot = name.rfind('.');
    return dot == vktstring::npos ? name : name.substr(0, dot);
}

int32_t editorProgress(uint32_t code, const void* subject, void* detail, int32_t count, int32_t, int32_t, float,
                       void* user)
{
    return static_cast<EditorView*>(user)->onProgress(code, subject, detail, count);
}

// Every editor the manager made hears its engine's progress: its bar is built only
// when it opens, after the host added it, so the editor itself decides whether to act.
HostCallbackRecord progressRecord(View* view)
{
    HostCallbackRecord record;
    record.callback = editorProgress;
    // The cast to EditorView* has to happen before the pointer becomes void*, because
    // editorProgress casts back to exactly that type. It is valid only for views that createView
    // made, which callers ensure by looking in m_viewEngines first.
    record.userData = static_cast<EditorView*>(view);
    record.kindMask = HostCallbackManager::KindProgress;
    return record;
}

// The views registered for progress, by their engine; changed under the manager's lock.
std::map<View*, const void*>& progressViews()
{
    static std::map<View*, const void*> views;
    return views;
}

void addProgressView(View* view, const void* engineKey)
{
    // emplace reports false for a view already in the map, so adding the same view twice registers
    // one callback and keeps the first engine key.
    if (progressViews().emplace(view, engineKey).second)
        HostCallbackManager::instance()->add(progressRecord(view), engineKey);
}

void removeProgressView(View* view)
{
    auto found = progressViews().find(view);
    if (found == progressViews().end())
        return;
    // Removal rebuilds an identical record and uses the key stored at registration, so it works
    // without touching the engine, which may already be deleted.
    HostCallbackManager::instance()->remove(progressRecord(view), found->second);
    progressViews().erase(found);
}

} // namespace

const EngineInfoStrings& EngineManager::infoStrings()
{
    return g_infoStrings;
}

EngineManager::EngineManager() = default;

// Frees the references and the log, but not the views or engines, which are released through
// destroyView and destroyEngine.
EngineManager::~EngineManager()
{
    for (auto& entry : m_viewEngines)
        delete entry.second;
    delete m_log;
}

bool EngineManager::isLive(const Engine* engine)
{
    // Compares addresses without dereferencing the argument, so a pointer to a deleted engine can
    // be asked about. The const_cast is needed just because the set's keys are non-const.
    return m_engines.count(const_cast<Engine*>(engine)) != 0;
}

Engine* EngineManager::createEngine(const EngineOpenRecord* record, const void* chunk, int32_t chunkSize)
{
    if (!record)
        return nullptr;
    m_lock.lock();
    const uint16_t kind = record->hostKind;
    if (kind == kHostTvkTest) {
        if (PluginDLLCache* cache = PluginDLLCache::instance())
            cache->setFullUnload(true);
    }
    // An empty set means the shared services are down, so they must be started before an Engine is
    // constructed. The host kind of this first engine also decides whether a log is opened; later
    // engines share that choice.
    if (m_engines.empty() && !libraryInit(kind != kHostNoLogTest)) {
        logError("MAJOR ENGINE INIT ISSUE!!");
        m_lock.unlock();
        return nullptr;
    }
    auto* engine = new Engine();
    if (engine->open(record, chunk, size_t(uint32_t(chunkSize)))) {
        m_engines.insert(engine);
    } else {
        // close() is safe on a half-opened engine and frees what open built.
        engine->close();
        delete engine;
        engine = nullptr;
        // If this was the attempt that started the library, no engine is left to trigger the
        // shutdown later, so it is undone here.
        if (m_engines.empty())
            libraryShutdown();
    }
    m_lock.unlock();
    return engine;
}

// Returns 1 for null, 2 for an engine not in the set, 5 when the last engine is gone but the
// shutdown found leaked bytes, and 0 otherwise.
int32_t EngineManager::destroyEngine(Engine* engine)
{
    if (!engine)
        return 1;
    m_lock.lock();
    for (auto& entry : m_viewEngines)
        if (entry.second && entry.second->listener == static_cast<ControllerListener*>(engine))
            entry.second->listener = nullptr;
    if (!m_engines.count(engine)) {
        logError("ENGINE: ", static_cast<const void*>(engine), " NOT FOUND!!!");
        m_lock.unlock();
        return 2;
    }
    logInfo("KSE_ENGINE_DESTROY1");
    engine->close();
    logInfo("KSE_ENGINE_DESTROY2");
    delete engine;
    logInfo("KSE_ENGINE_DESTROY3");
    m_engines.erase(engine);
    int32_t result = 0;
    if (m_engines.empty() && !libraryShutdown())
        result = 5;
    m_lock.unlock();
    return result;
}

// Returns null on failure. A choice of 1 opens at zoom 1.0 and 0 restores the engine's saved zoom
// and expanded views; other values build nothing and end in the error message. A null engine is
// accepted and gets default settings.
View* EngineManager::createView(Engine* engine, const vktstring& path, int32_t choice, int32_t number)
{
    m_lock.lock();
    if (m_log)
        logInfo("KSE_VIEW_CREATE");
    // The factory is handed the address of the listener inside this object, so the reference must
    // outlive the editor's use of it. That is why the failure path deletes the editor first and
    // the reference second.
    auto* reference = new EngineReference{engine};
    EditorView* editor = nullptr;
    // Runs before the factory, while no view exists yet. It is balanced by runLastEditorHook,
    // either below when creation fails or in destroyView when the last view goes.
    if (m_views.empty())
        runFirstEditorHook();
    const EditorFactory factory = editorFactory();
    if (factory && choice == 1)
        editor = factory(path, &reference->listener, choice, number, 1.0);
    if (factory && choice == 0) {
        // The product editor starts from what the engine's previous editor left.
        const UserSettings settings = engine ? engine->editorSettings() : UserSettings{};
        editor = factory(path, &reference->listener, choice, number, settings.zoomRatio);
        if (editor)
            editor->restoreExpandedViews(settings.visibilityChangers);
    }
    if (!editor || !editor->hasDocument()) {
        showInfoMessage(nullptr, "Castine Engine", "Unable to build the UI for this product, please reinstall");
        // The request fails, so no host will ever destroy this view.
        delete editor;
        editor = nullptr;
    }
    if (editor) {
        m_views.insert(editor);
        m_viewEngines[editor] = reference;
    } else {
        delete reference;
        if (m_views.empty())
            runLastEditorHook();
    }
    m_lock.unlock();
    return editor;
}

int32_t EngineManager::addView(Engine* engine, View* view, float)
{
    if (!engine)
        return 1;
    m_lock.lock();
    if (m_log)
        logInfo("KSE_ENGINE_ADD_VIEW");
    if (!view) {
        m_lock.unlock();
        return 1;
    }
    engine->addView(view);
    engine->editorSettings().apply(view);
    // Only views from createView are EditorViews, so others are attached to the engine without
    // progress callbacks.
    if (m_viewEngines.count(view))
        addProgressView(view, engine->key());
    m_lock.unlock();
    return 0;
}

// Detaches the view without deleting it: it stays in m_views until destroyView, which then finds
// no m_viewEngines entry and skips this cleanup.
int32_t EngineManager::removeView(Engine* engine, View* view)
{
    if (!engine || !view)
        return 1;
    m_lock.lock();
    if (m_log)
        logInfo("KSE_ENGINE_REMOVE_VIEW");
    auto found = m_viewEngines.find(view);
    if (found != m_viewEngines.end()) {
        auto* editor = static_cast<EditorView*>(view);
        editor->removeHostWatches();
        editor->detachEngine();
        auto* owner = static_cast<Engine*>(found->second->listener);
        // The owner comes from the reference, not from the engine argument. It is null once
        // destroyEngine has run, and the set lookup confirms it is still open before it is called.
        if (owner && m_engines.count(owner))
            owner->removeView(view);
        removeProgressView(view);
        // Freed only after detachEngine(), since the editor was given an address inside this
        // object.
        delete found->second;
        m_viewEngines.erase(found);
    }
    // Saves the view's current settings in the engine, where createView and addView pick them up
    // for the next editor. The lookup skips engines that are no longer open.
    if (m_engines.count(engine))
        engine->editorSettings().read(view);
    m_lock.unlock();
    return 0;
}

int32_t EngineManager::destroyView(View* view)
{
    m_lock.lock();
    if (m_log)
        logInfo("KSE_VIEW_DESTROY1");
    if (!view) {
        m_lock.unlock();
        return 1;
    }
    // A view freed without op 22 must not stay registered with its engine.
    auto found = m_viewEngines.find(view);
    if (found != m_viewEngines.end()) {
        // All of this needs a living view, so it comes before the delete; afterwards the pointer
        // serves only as a lookup key.
        static_cast<EditorView*>(view)->removeHostWatches();
        static_cast<EditorView*>(view)->detachEngine();
        auto* owner = static_cast<Engine*>(found->second->listener);
        if (owner && m_engines.count(owner))
            owner->removeView(view);
        removeProgressView(view);
        delete found->second;
        m_viewEngines.erase(found);
    }
    delete view;
    if (m_log)
        logInfo("KSE_VIEW_DESTROY2");
    // erase returns 0 for a view that createView didn't make, so destroying such a view never
    // triggers the last-editor hook.
    if (m_views.erase(view) && m_views.empty())
        runLastEditorHook();
    m_lock.unlock();
    return 0;
}

bool EngineManager::libraryInit(bool openLog)
{
    const vktstring userPath = getUserDataFolder("Tessiv", "Castine");
    const vktstring hostPath = getExecutablePath();
    if (openLog) {
        // For a host at "/usr/bin/studio.bin" the file is "CastineEngine_studio.log" in the user
        // data folder. A log that can't be opened produces a message but doesn't stop the startup.
        vktstring logPath = userPath + "/CastineEngine";
        if (!hostPath.empty())
            logPath += "_" + hostLogSuffix(hostPath);
        logPath += ".log";
        delete m_log;
        m_log = new ConsoleLogger();
        if (!m_log->open(logPath))
            showInfoMessage(nullptr, "Castine Engine", "Unable to create Castine Log file in " + logPath);
    }
    setStandardPaths();
    if (g_pluginStream.load()) {
        logInfo(g_infoStrings.details, " BUILT:", __DATE__);
        if (!hostPath.empty())
            logInfo("Host path: ", hostPath);
        logInfo("User name: ", getUserName());
        logInfo("User path: ", getHomeFolder());
        logInfo("Temp path: ", getTempFolder());
    }
    static std::once_flag reportOnce;
    // The system report is written once per process, even though this function runs again whenever
    // an engine opens after all others were closed.
    std::call_once(reportOnce, [] { logSystemInfo(); });

    initMixKernels();
    initSharedTables();
    initSFZCurveTables();
    // Zeroing the RAM counters makes the leak check in libraryShutdown cover this session alone,
    // without bytes carried over from an earlier one.
    SampleBufferHeap::ramBytes.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    SampleBufferHeap::ramLoopBytes.store(0, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (MIDIDevice::Factory* midi = MIDIDevice::Factory::instance())
        midi->enumerateDevices();
    WorkerThread::instance();
    tessiv::Streamer::instance();
    SampleBufferHeap* heap = SampleBufferHeap::instance();
    // Failing to set the sample memory limit is logged and startup carries on.
    if (!heap || !heap->setMaximumAllocMB(EngineSettings::maxStreamRAM()))
        logError("initial SampleBufferHeap::instance().setMaximumAllocMB faliure");
    BankManager::instance();
    if (PresetManager* presets = PresetManager::instance())
        presets->init();
    SourceManager::instance();
    HostCallbackManager::instance();
    Factory::instance().addPluginFolder(getSystemFolder() + "/Plugins");
    if (DatabaseManager* database = DatabaseManager::instance())
        database->initialize(0);
    seedRandom(static_cast<unsigned int>(getSteadyClockSeconds()));
    QUDA::Factory* files = QUDA::Factory::instance();
    // The audio file factory alone decides the result; when it can't initialise, createEngine
    // gives up and returns null.
    return files && files->init("libsndfile.so.1");
}

bool EngineManager::libraryShutdown()
{
    logInfo("Factory::destroy() in");
    Factory::destroy();
    logInfo("Factory::destroy() out");
    HostCallbackManager::destroy();

    // Catalogues may still have jobs queued on the worker; it stops first so none
    // runs against a freed catalogue.
    logInfo("WorkerThread::instance().die() in");
    stopThread(WorkerThread::instance());
    logInfo("WorkerThread::instance().die() out");

    SourceManager::destroy();
    PresetManager::destroy();
    BankManager::destroy();
    PluginDLLCache::destroy();

    logInfo("MIDIDeviceFactory::instance().die() in");
    stopThread(MIDIDevice::Factory::instance());
    logInfo("MIDIDeviceFactory::instance().die() out");
    DatabaseManager::destroy();

    logInfo("Streamer::instance().die() in");
    // The thread deletes the streamer once it has served everything queued.
    std::atomic<uint32_t> streamerDone{0};
    if (tessiv::Streamer* streamer = tessiv::Streamer::instance())
        streamer->die(streamerDone);
    logInfo("Streamer::instance().die() out");
    tessiv::Streamer::forget();
    SampleBufferHeap::destroy();

    bool clean = true;
    const struct {
        const char* text;
        const std::atomic<int64_t>& counter;
    } leaks[] = {
        {"Alloc stream leak:", tessiv::streamAllocBytes},
        {"Alloc streamX leak:", tessiv::streamXAllocBytes},
        {"Alloc ram leak:", SampleBufferHeap::ramBytes},
        {"Alloc ram loop leak:", SampleBufferHeap::ramLoopBytes},
    };
    // Counters are read here, after the streamer and the sample heap have been shut down, so what
    // remains was never released. With 4096 bytes left in ramBytes, "Alloc ram leak:" is logged
    // with 4096 and destroyEngine returns 5.
    for (const auto& leak : leaks) {
        const int64_t bytes = leak.counter.load();
        if (bytes != 0) {
            logError(leak.text, bytes);
            clean = false;
        }
    }

    QUDA::Factory::destroy();
    // The log closes last so that the leak messages above still reach it. Resetting the pointer
    // matters because createView and the other view methods test m_log before logging.
    delete m_log;
    m_log = nullptr;
    return clean;
}

} // namespace tessiv::Vexa
