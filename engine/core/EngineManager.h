// The process-wide registry of engines and editor views, and the library's life:
// the first engine created starts the library's services, the destruction of the
// last one stops them. Reached through the opcode entry (opcodes 9, 10, 21-24).
//
// Every engine and view operation holds the "EngineManager" lock for its whole run,
// engine open/close and library start/stop included. [host UI thread]
#pragma once

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/Strings.h>

#include <BoundaryRecords.h>

#include <map>
#include <set>

class ConsoleLogger;

namespace tessiv::Vexa {

class ControllerListener;
class Engine;
class View;

// The shared cell through which an editor finds its engine; null once the engine is gone.
struct EngineReference {
    ControllerListener* listener = nullptr;
};

class EngineManager : public Singleton<EngineManager> {
public:
    EngineManager();
    virtual ~EngineManager();

    // The new, opened engine, or null (null record, failed start, failed open).
    Engine* createEngine(const EngineOpenRecord* record, const void* chunk, int32_t chunkSize);
    // 0 done; 1 null; 2 not a live engine; 5 done but the stop found leaked sample memory.
    int32_t destroyEngine(Engine* engine);

    // Editors: choices 0 and 1 build an editor (also when its description is
    // missing, after a message); any other choice gives null.
    View* createView(Engine* engine, const vktstring& path, int32_t choice, int32_t number);
    int32_t addView(Engine* engine, View* view, float zoom);
    int32_t removeView(Engine* engine, View* view);
    int32_t destroyView(View* view);

    // The folders set by library start; false while empty. Take no manager lock
    // (EnginePaths.cpp).
    static bool getSystemPath(vktstring& path);
    static bool getUserDataPath(vktstring& path);
    // Sets both folders as library start does, for the catalogues when a tool or
    // test drives them without a started library.
    static void setStandardPaths();

    // Only createEngine and destroyEngine call these, under the lock.
    bool libraryInit(bool openLog);
    bool libraryShutdown();

    // Opcode 8's texts, filled once when the library is loaded.
    static const EngineInfoStrings& infoStrings();

    bool isLive(const Engine* engine);

private:
    Mutex m_lock{"EngineManager"};
    std::set<Engine*> m_engines;
    std::map<View*, EngineReference*> m_viewEngines;
    std::set<View*> m_views;
    ConsoleLogger* m_log = nullptr;
};

} // namespace tessiv::Vexa
