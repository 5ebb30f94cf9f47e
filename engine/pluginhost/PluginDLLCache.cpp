/*
 * Shares one open handle per library path among the instances that use it. load opens a path on
 * its first request and later only raises its count; release lowers the count and closes the
 * library at the last user. Each successful load therefore needs one release with the same path
 * text.
 */
#include "PluginDLLCache.h"

#include "LibraryFile.h"

#include <TVK/Libraries.h>
#include <TVK/Log.h>

#include <dlfcn.h>

namespace tessiv {

void* PluginDLLCache::load(const std::string& path)
{
    auto found = m_libraries.find(path);
    if (found != m_libraries.end()) {
        ++m_useCounts[path];
        return found->second;
    }
    // A failed load stores nothing, so the next request for this path tries the file again.
    if (!libraryFileIsComplete(path)) {
        logError("dlopen(", path, ") failed! the file is cut short");
        return nullptr;
    }
    void* handle = dlopen(path.c_str(), RTLD_NOW);
    if (!handle) {
        std::string text = "dlopen(" + path + ") failed! ";
        if (const char* error = dlerror())
            text += std::string("dlerror :") + error;
        logError(text);
        return nullptr;
    }
    // A plug-in that brings GLib types along must survive its release.
    keepResidentIfUsingGLibTypes(handle);
    m_libraries[path] = handle;
    m_useCounts[path] = 1;
    return handle;
}

void PluginDLLCache::release(const std::string& path)
{
    auto found = m_libraries.find(path);
    if (found == m_libraries.end())
        return;
    auto& count = m_useCounts[path];
    // After two loads the count is 2: the first release leaves 1, the second closes the library
    // and drops both map entries.
    if (count <= 1) {
        if (found->second)
            dlclose(found->second);
        m_libraries.erase(found);
        m_useCounts.erase(path);
        return;
    }
    --count;
}

void PluginDLLCache::setFullUnload(bool flag)
{
    logInfo("PluginDLLCache::setFullUnload(", flag ? 1 : 0, ")");
    m_fullUnload = flag;
}

int64_t PluginDLLCache::useCount(const std::string& path) const
{
    auto found = m_useCounts.find(path);
    return found == m_useCounts.end() ? 0 : found->second;
}

} // namespace tessiv
