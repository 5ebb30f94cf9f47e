// The engine manager's two folders, kept apart from its other work: the catalogues,
// the plug-in host and their tools ask for them without linking the whole engine.
#include "EngineManager.h"

#include <TVK/Paths.h>

#include <mutex>

namespace tessiv::Vexa {

namespace {

// The folders outlive every stop; written by library start, read by any
// component that needs them.
std::mutex g_pathLock;
vktstring g_userDataPath;
vktstring g_systemPath;

} // namespace

void EngineManager::setStandardPaths()
{
    const vktstring user = getUserDataFolder("Tessiv", "Castine");
    const vktstring system = getSystemFolder();
    std::lock_guard<std::mutex> guard(g_pathLock);
    g_userDataPath = user;
    g_systemPath = system;
}

bool EngineManager::getSystemPath(vktstring& path)
{
    std::lock_guard<std::mutex> guard(g_pathLock);
    path = g_systemPath;
    return !path.empty();
}

bool EngineManager::getUserDataPath(vktstring& path)
{
    std::lock_guard<std::mutex> guard(g_pathLock);
    path = g_userDataPath;
    return !path.empty();
}

} // namespace tessiv::Vexa
