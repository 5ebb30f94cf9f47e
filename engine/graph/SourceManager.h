// The process-wide cache of sample sources: every sample file, generator, live
// input or plug-in source that a program plays is opened once and shared by all
// holders (SFZ instruments in any engine's slots, audio-file loopers), counted per
// holder, and destroyed when the last holder lets it go.
//
// Entries are keyed by name and load mode, so a holder that needs a file whole in
// memory never gets a streamed one opened earlier for someone else. Sample files
// are opened with the largest pitch allowance, so a cached file serves any holder's
// playback ratio.
//
// Sources are opened outside "SourceMapMutex"; a second loader of a name being
// loaded yields until the first one finishes. Nothing here runs on the audio thread.
#pragma once

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct EngineSettings;

namespace tessiv::Vexa {

class SFZSource;

// How one name is to be opened.
struct SourceFileInfo {
    int32_t loadMode = 0; // 0 default, 1 whole file in memory, 2 and 3 further file modes
    double maxPitch = 1.0; // highest playback ratio any user of the name needs
    std::string text;      // not used by the cache
};

// The sources one load needs.
struct SourceFileSet {
    std::map<std::string, SourceFileInfo> m_uniqueFiles;
    const EngineSettings* settings = nullptr; // sample rate and streaming size of the loading engine
    std::string path;                         // not used by the cache
};

// One held reference: the name and the load mode it was opened with.
struct SourceName {
    std::string name;
    int32_t loadMode = 0;

    bool operator==(const SourceName& o) const { return name == o.name && loadMode == o.loadMode; }
    bool operator<(const SourceName& o) const
    {
        return name != o.name ? name < o.name : loadMode < o.loadMode;
    }
};

// What one holder references.
struct SourceRefList {
    std::vector<SourceName> names;                           // one reference each
    std::map<int32_t, std::vector<std::string>> failures;    // result code -> names
};

// Result codes of loadSource (also the keys of SourceRefList::failures).
enum SourceLoadResult : int32_t {
    SourceReferenced = 1,
    SourceNotCreated = 3,
    SourceNameTooShort = 5,
    SourceNotInSet = 7,
    SourceMemoryLow = 8,
};

class SourceManager : public Singleton<SourceManager> {
public:
    SourceManager();
    ~SourceManager();

    // The cached source, or null when absent or still loading. Without a load mode,
    // the entry of the name with the lowest mode.
    SFZSource* find(const std::string& name);
    SFZSource* find(const std::string& name, int32_t loadMode);

    // References every name of the set, loading the missing ones; the number of
    // names the list holds afterwards.
    int addRefs(SourceFileSet& set, SourceRefList& refs);
    // Drops one reference per entry, destroying sources that reach 0; empties the list.
    void removeRefs(std::vector<SourceName>& names);
    // Before a holder reloads: names the new set still needs stay held (and leave
    // the set); the others go to `release`. Clears the failures. Uses no cache state.
    static void releaseListedFiles(SourceFileSet& set, SourceRefList& refs, std::vector<SourceName>& release);
    // The per-name step of addRefs; a code of SourceLoadResult or the open's own code.
    int loadSource(const std::string& name, SourceFileSet& set, SourceRefList& refs);

    // The mode a name is cached under: 1 for "*reverse|...", 0 for other '*' names,
    // the requested mode for files.
    static int32_t keyMode(const std::string& name, int32_t loadMode);
    // Reference count of a cached entry; 0 when absent. For checks and tests.
    int32_t referenceCount(const std::string& name, int32_t loadMode);
    size_t size();

    // A new, unopened source of the kind the name stands for (the caller owns it);
    // null when no source can play the name.
    SFZSource* createSource(const std::string& name);

private:

    tessiv::Mutex m_mutex{"SourceMapMutex"};
    std::map<SourceName, SFZSource*> m_sources; // null: being loaded by some thread
};

} // namespace tessiv::Vexa
