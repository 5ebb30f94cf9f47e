// Finds the engine plug-ins of one folder. The scan happens once, at construction:
// the folder listing is compared with the file-list cache and only new or changed
// libraries are opened and asked for their descriptions; the rest come from the
// description cache. Afterwards the object only reads its maps.
// [built on the thread that adds the folder; no lock]
#pragma once

#include "PluginDescription.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tessiv::Vexa {

class Plugin;

// Orders descriptions by identifier followed by menu path, byte by byte.
struct DescriptionKeyLess {
    bool operator()(const PluginDescription& a, const PluginDescription& b) const { return a.key() < b.key(); }
};

// An abstract provider of plug-in descriptions.
class VexaPluginFactory {
public:
    virtual ~VexaPluginFactory() = default;
    // Appends (does not clear) a copy of every description, in key order.
    virtual void getPlugins(std::vector<PluginDescription>& out) = 0;
    // A new object (the caller's) for the identifier, or null.
    virtual Plugin* createPlugin(const std::string& identifier) = 0;
    virtual void refresh() {}
    virtual void rescan() {}
};

class PluginFactory : public VexaPluginFactory {
public:
    explicit PluginFactory(const std::string& folder);
    ~PluginFactory() override = default;

    void getPlugins(std::vector<PluginDescription>& out) override;
    Plugin* createPlugin(const std::string& identifier) override;
    void refresh() override {}
    void rescan() override {}

    const std::string& infoCachePath() const { return m_infoCachePath; }
    const std::string& fileListCachePath() const { return m_fileListCachePath; }
    // The library each known plug-in lives in; for tools and tests.
    const std::map<PluginDescription, std::string, DescriptionKeyLess>& descriptions() const { return m_descriptions; }

private:
    using FileEntry = std::pair<std::string, std::string>; // size text, time text

    bool isTrustedLibrary(const std::string& path) const;
    bool readInfoCache(const std::set<std::string>& listing);
    void readFileListCache();
    void findChanges(const std::set<std::string>& listing, std::vector<std::string>& toAdd,
                     std::vector<std::string>& toRemove);
    void removeLibraries(const std::vector<std::string>& paths);
    void writeFileListCache();
    void writeInfoCache(bool headerOnly);
    void probeLibraries(const std::vector<std::string>& paths);
    void appendFileListEntry(const std::string& path);
    void appendInfoCacheEntry(const PluginDescription& description, const std::string& path);
    void deleteCaches();
    // Replaces a cache file whole; on failure a line, both caches removed and no
    // further cache write in this run.
    bool storeCache(const std::string& path, const std::string& text);

    std::string m_folder;
    std::string m_canonicalFolder;
    std::map<PluginDescription, std::string, DescriptionKeyLess> m_descriptions;
    std::map<std::string, FileEntry> m_fileList;
    std::string m_infoCachePath;
    std::string m_fileListCachePath;
    // What each cache file holds, so that an added line rewrites it whole.
    std::string m_infoCacheText;
    std::string m_fileListText;
    bool m_cacheWriteFailed = false;
    int32_t m_cacheVersion = PLUGIN_INTERFACE_VERSION;
};

// One description-cache line without its line end; exposed for the tools.
std::string formatInfoCacheLine(const PluginDescription& description, const std::string& libraryPath);

} // namespace tessiv::Vexa
