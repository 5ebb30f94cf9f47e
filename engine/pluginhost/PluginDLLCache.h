// Keeps each plug-in library open while any instance made from it lives.
// [control thread only; no lock]
#pragma once

#include <TVK/Singleton.h>

#include <cstdint>
#include <map>
#include <string>

namespace tessiv {

class PluginDLLCache : public Singleton<PluginDLLCache> {
public:
    // Teardown forgets the maps without closing what is still open: instances that
    // outlive the cache may still be running code from those libraries.
    virtual ~PluginDLLCache() = default;

    // Opens the library on the first request for this exact path text and counts
    // one more user per call; null (and an error line) when it cannot be opened.
    void* load(const std::string& path);
    // One user less; the last release closes the library. Unknown paths are ignored.
    void release(const std::string& path);
    // Kept for the engine manager; the last release always closes regardless.
    void setFullUnload(bool flag);

    bool fullUnload() const { return m_fullUnload; }
    int64_t useCount(const std::string& path) const;
    bool isOpen(const std::string& path) const { return m_libraries.count(path) != 0; }

private:
    std::map<std::string, void*> m_libraries;
    std::map<std::string, int64_t> m_useCounts;
    bool m_fullUnload = false;
};

} // namespace tessiv
