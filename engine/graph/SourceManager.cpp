#include "SourceManager.h"

#include "EngineSettings.h"
#include "Factory.h"
#include "InputSource.h"
#include "SFZFileSource.h"
#include "SFZGenerators.h"

#include <TVK/Log.h>
#include <TVK/ThreadDetached.h>
#include <TVK/TimeUtil.h>

namespace tessiv::Vexa {

namespace {
constexpr uint64_t kLowMemory = 33554431;

struct SplitName {
    std::string kind;     // up to the first '|'
    std::string argument; // after it; empty without '|'
};

SplitName splitName(const std::string& name)
{
    const size_t bar = name.find('|');
    if (bar == std::string::npos)
        return {name, std::string()};
    return {name.substr(0, bar), name.substr(bar + 1)};
}

bool isReversed(const std::string& name) { return name.compare(0, 8, "*reverse") == 0; }
bool isSampleFile(const std::string& name) { return name.empty() || name[0] != '*' || isReversed(name); }
} // namespace

SourceManager::SourceManager() { logInfo("Source manager created"); }

SourceManager::~SourceManager()
{
    // Holders have released everything before the library tears the cache down.
    logInfo("Source manager destroyed");
    m_sources.clear();
}

int32_t SourceManager::keyMode(const std::string& name, int32_t loadMode)
{
    if (isReversed(name))
        return 1;
    if (!name.empty() && name[0] == '*')
        return 0;
    return loadMode;
}

SFZSource* SourceManager::find(const std::string& name)
{
    m_mutex.lock();
    SFZSource* found = nullptr;
    for (auto it = m_sources.lower_bound(SourceName{name, INT32_MIN}); it != m_sources.end() && it->first.name == name;
         ++it) {
        if (it->second) {
            found = it->second;
            break;
        }
    }
    m_mutex.unlock();
    return found;
}

SFZSource* SourceManager::find(const std::string& name, int32_t loadMode)
{
    m_mutex.lock();
    auto it = m_sources.find(SourceName{name, keyMode(name, loadMode)});
    SFZSource* found = it == m_sources.end() ? nullptr : it->second;
    m_mutex.unlock();
    return found;
}

int32_t SourceManager::referenceCount(const std::string& name, int32_t loadMode)
{
    m_mutex.lock();
    auto it = m_sources.find(SourceName{name, keyMode(name, loadMode)});
    const int32_t count = it == m_sources.end() || !it->second ? 0 : it->second->referenceCount;
    m_mutex.unlock();
    return count;
}

size_t SourceManager::size()
{
    m_mutex.lock();
    const size_t n = m_sources.size();
    m_mutex.unlock();
    return n;
}

int SourceManager::addRefs(SourceFileSet& set, SourceRefList& refs)
{
    std::vector<std::string> toLoad;
    toLoad.reserve(set.m_uniqueFiles.size());
    m_mutex.lock();
    for (const auto& [name, info] : set.m_uniqueFiles) {
        const SourceName key{name, keyMode(name, info.loadMode)};
        auto it = m_sources.find(key);
        if (it != m_sources.end() && it->second) {
            ++it->second->referenceCount;
            refs.names.push_back(key);
        } else {
            toLoad.push_back(name);
        }
    }
    m_mutex.unlock();

    if (toLoad.empty()) {
        logInfo("SourceManager: All files needed are already cached elsewhere");
        return static_cast<int>(refs.names.size());
    }
    for (const std::string& name : toLoad) {
        const int r = loadSource(name, set, refs);
        if (r == SourceReferenced)
            continue;
        logError("PROC_INIT_RESULT:", r);
        if (r == 8 || r == 12) {
            logError("barking out...");
            break;
        }
    }
    return static_cast<int>(refs.names.size());
}

SFZSource* SourceManager::createSource(const std::string& name)
{
    if (name[0] != '*')
        return new SFZAudioFile(name, std::string(), false);
    const SplitName split = splitName(name);
    const std::string& kind = split.kind;
    if (kind == "*sine")
        return new SFZSineSource(kind, split.argument);
    if (kind == "*noise")
        return new SFZNoiseSource(kind, split.argument);
    if (kind == "*silence")
        return new SFZSilenceSource(kind, split.argument);
    if (kind == "*triangle" || kind == "*tri" || kind == "*square" || kind == "*saw" || kind == "*oscillator")
        return new SFZAsOSCSource(kind, split.argument);
    if (name.compare(0, 3, "*in") == 0)
        return new InputSource(name, std::string());
    if (isReversed(name))
        return new SFZAudioFile(split.argument, std::string(), true);

    Plugin* plugin = Factory::instance().createPlugin(kind.substr(1));
    if (!plugin) {
        logError(kind, " not found!");
        return nullptr;
    }
    auto* source = dynamic_cast<SourcePlugin*>(plugin);
    if (!source) {
        // Created for us and of no use: the caller owns a created plug-in.
        delete plugin;
        return nullptr;
    }
    source->setArgumentText(split.argument);
    return source;
}

int SourceManager::loadSource(const std::string& name, SourceFileSet& set, SourceRefList& refs)
{
    if (getAvailableMemory() <= kLowMemory) {
        logError("Memory Too low to load ", name);
        refs.failures[SourceMemoryLow].push_back(name);
        return SourceMemoryLow;
    }
    if (name.size() <= 2) {
        logError("source name too small: ", name);
        refs.failures[SourceNameTooShort].push_back(name);
        return SourceNameTooShort;
    }
    auto entry = set.m_uniqueFiles.find(name);
    if (entry == set.m_uniqueFiles.end()) {
        logError("missing file in m_uniqueFiles", name);
        refs.failures[SourceNotInSet].push_back(name);
        return SourceNotInSet;
    }
    const SourceFileInfo info = entry->second;
    const SourceName key{name, keyMode(name, info.loadMode)};

    // Reserve the name, or wait for whoever is loading it.
    bool waited = false;
    for (;;) {
        m_mutex.lock();
        auto it = m_sources.find(key);
        if (it == m_sources.end())
            break;
        if (it->second) {
            ++it->second->referenceCount;
            refs.names.push_back(key);
            m_mutex.unlock();
            return SourceReferenced;
        }
        m_mutex.unlock();
        waited = true;
        yieldThread();
    }
    if (waited) {
        // The entry vanished while we waited: the other load failed; don't retry it.
        refs.failures[SourceNotCreated].push_back(name);
        m_mutex.unlock();
        return SourceNotCreated;
    }
    m_sources.emplace(key, nullptr);
    m_mutex.unlock();

    SFZSource* source = createSource(name);
    if (!source) {
        m_mutex.lock();
        refs.failures[SourceNotCreated].push_back(name);
        m_sources.erase(key);
        m_mutex.unlock();
        return SourceNotCreated;
    }

    SourceOpenParams params;
    if (set.settings) {
        params.sampleRate = set.settings->sampleRate;
        params.streaming = set.settings->streaming;
    }
    // A file is opened with the cap, so every later holder's ratio fits.
    params.maxPitch = isSampleFile(name) ? SFZAudioFile::kMaxStepCap : info.maxPitch;
    params.loadMode = key.loadMode;
    const int r = source->open(params, 0);

    m_mutex.lock();
    if (r == SourceReferenced) {
        source->referenceCount = 1;
        m_sources[key] = source;
        refs.names.push_back(key);
        m_mutex.unlock();
        logInfo("SourceManager add:", name);
        return SourceReferenced;
    }
    m_sources.erase(key);
    refs.failures[r].push_back(name);
    m_mutex.unlock();
    delete source;
    return r;
}

void SourceManager::removeRefs(std::vector<SourceName>& names)
{
    if (!names.empty())
        logInfo("SourceManager::removeRefs with ", names.size(), " entries");
    m_mutex.lock();
    for (const SourceName& key : names) {
        auto it = m_sources.find(key);
        if (it == m_sources.end() || !it->second)
            continue;
        if (--it->second->referenceCount > 0)
            continue;
        delete it->second;
        logInfo("SourceManager rem:", key.name);
        m_sources.erase(it);
    }
    m_mutex.unlock();
    names.clear();
}

void SourceManager::releaseListedFiles(SourceFileSet& set, SourceRefList& refs, std::vector<SourceName>& release)
{
    std::vector<SourceName> kept;
    for (const SourceName& held : refs.names) {
        auto it = set.m_uniqueFiles.find(held.name);
        if (it != set.m_uniqueFiles.end() && keyMode(held.name, it->second.loadMode) == held.loadMode) {
            set.m_uniqueFiles.erase(it);
            kept.push_back(held);
        } else {
            release.push_back(held);
        }
    }
    refs.names = std::move(kept);
    refs.failures.clear();
}

} // namespace tessiv::Vexa
