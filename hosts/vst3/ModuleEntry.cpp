#include "ModuleEntry.h"

#include <mutex>

namespace vst3module {

namespace {
std::mutex g_entryMutex;
int g_entryCount = 0;
void* g_libraryHandle = nullptr;

// Nothing to set up or tear down per load; the hooks exist for the host's protocol.
bool InitModule() { return true; }
bool DeinitModule() { return true; }
} // namespace

bool moduleEntry(void* sharedLibraryHandle)
{
    std::lock_guard<std::mutex> lock(g_entryMutex);
    if (++g_entryCount > 1)
        return true;
    g_libraryHandle = sharedLibraryHandle;
    if (!InitModule()) {
        --g_entryCount;
        g_libraryHandle = nullptr;
        return false;
    }
    return true;
}

bool moduleExit()
{
    std::lock_guard<std::mutex> lock(g_entryMutex);
    if (g_entryCount <= 0)
        return false;
    if (--g_entryCount == 0) {
        DeinitModule();
        g_libraryHandle = nullptr;
    }
    return true;
}

} // namespace vst3module
