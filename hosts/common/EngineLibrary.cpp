/*
 * Opens the engine library and reports whether this process had it loaded already.
 */
#include "EngineLibrary.h"

#include <TVK/Libraries.h>

#include <dlfcn.h>

namespace tessiv {

void* openEngineLibrary(const std::string& path, bool& resident)
{
    // RTLD_NOLOAD maps nothing: it yields a handle just for a library already loaded.
    void* handle = dlopen(path.c_str(), RTLD_NOLOAD | RTLD_NOW);
    resident = handle != nullptr;
    if (handle == nullptr)
        handle = dlopen(path.c_str(), RTLD_NOW);
    if (handle != nullptr)
        keepResidentIfUsingGLibTypes(handle);
    return handle;
}

} // namespace tessiv
