/*
 * Finds the plug-in libraries in one folder, learns which plug-ins each contains and builds host
 * objects for them by identifier. The constructor does the whole scan: it filters the files, reads
 * two text caches, compares them with the folder, drops stale entries, rewrites the caches and
 * opens the new or changed libraries. One cache lists files with size and time, the other holds
 * the descriptions; they belong together, so a failed write of either removes both. After
 * construction, getPlugins and createPlugin only read the description map.
 */
#include "PluginFactory.h"

#include "LibraryFile.h"

#include "Plugin.h"

#include <EngineManager.h>

#include <TVK/Files.h>
#include <TVK/FolderScan.h>
#include <TVK/Libraries.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace tessiv::Vexa {

namespace {

// Size and time stay decimal text throughout, so findChanges can compare them with the cache
// fields without parsing.
std::string sizeText(const std::string& path)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(getFileSize(path)));
    return text;
}

std::string timeText(const std::string& path)
{
    char text[32];
    std::snprintf(text, sizeof text, "%ld", static_cast<long>(getFileModificationTime(path)));
    return text;
}

// Lines end in LF, CRLF or a lone CR; a cache that cannot be read has none.
std::vector<std::string> cacheLines(const std::string& path)
{
    std::vector<std::string> lines;
    if (!readLines(path, lines))
        lines.clear();
    return lines;
}

// Empty fields are kept, since the parser finds values by position: "a::b" gives three fields, and
// an empty line gives one empty field.
std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    size_t start = 0;
    while (true) {
        const size_t colon = line.find(':', start);
        if (colon == std::string::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, colon - start));
        start = colon + 1;
    }
}

// The cache is user-writable: every number must parse whole and fit its field.
bool parseUnsigned(const std::string& text, uint64_t max, uint64_t& out)
{
    // The largest 64-bit value has 20 digits, so longer texts cannot fit. Some 20-digit texts are
    // still too large; strtoull reports those through errno.
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    // strtoull leaves errno alone on success, so an older error would otherwise make a good number
    // fail.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > max)
        return false;
    out = v;
    return true;
}

bool parseSigned32(const std::string& text, int32_t& out)
{
    // The longest valid text is "-2147483648" with 11 characters. Any 11-character text fits a
    // long long, so the range test below needs no overflow check.
    if (text.empty() || text.size() > 11)
        return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size())
        return false;
    for (; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (v < INT32_MIN || v > INT32_MAX)
        return false;
    out = int32_t(v);
    return true;
}

// One cache line into a description; false for a line that does not hold exactly
// one well-formed entry.
bool parseInfoCacheLine(const std::vector<std::string>& f, PluginDescription& d, std::string& libraryPath)
{
    // Two layouts exist, told apart by the field count. With 8 chunk pairs midiMode is at index
    // 20, and 27 fields leave room for exactly one channel pair. With 40 chunk pairs it is at
    // index 84, and a line with k channel pairs has 89 + 2k fields.
    const bool legacy = f.size() == 27;
    const size_t entries = legacy ? 8 : 40;
    const size_t afterChunks = 4 + entries * 2; // index of midiMode
    if (f.size() < afterChunks + 5)
        return false;
    d = PluginDescription();
    d.id = f[0];
    d.name = f[1];
    d.menuPath = f[2];
    if (d.id.empty() || !parseSigned32(f[3], d.category))
        return false;
    uint64_t v = 0;
    d.numChunkTypes = 0;
    for (size_t i = 0; i < entries; ++i) {
        uint64_t type = 0, count = 0;
        if (!parseUnsigned(f[4 + 2 * i], UINT32_MAX, type) || !parseUnsigned(f[5 + 2 * i], UINT64_MAX, count))
            return false;
        d.chunkTypes[i] = {uint32_t(type), count};
        // Unused slots are written as type 0, so the number of types is recovered by counting the
        // others; the line has no field for it.
        if (type != 0)
            ++d.numChunkTypes;
    }
    if (!parseUnsigned(f[afterChunks], UINT32_MAX, v))
        return false;
    d.midiMode = uint32_t(v);
    if (!parseUnsigned(f[afterChunks + 1], UINT32_MAX, v))
        return false;
    d.version = uint32_t(v);
    if (!parseUnsigned(f[afterChunks + 2], UINT32_MAX, v))
        return false;
    d.sessionSize = uint32_t(v);
    uint64_t k = 0;
    if (!parseUnsigned(f[afterChunks + 3], kMaxIOConfigs, k))
        return false;
    // The count must match exactly, so a stray colon in a name or path, which adds a field, gets
    // the line rejected.
    if (f.size() != afterChunks + 4 + 2 * k + 1)
        return false;
    d.numIOConfigs = k;
    for (size_t i = 0; i < k; ++i) {
        uint64_t in = 0, out = 0;
        if (!parseUnsigned(f[afterChunks + 4 + 2 * i], UINT32_MAX, in)
            || !parseUnsigned(f[afterChunks + 5 + 2 * i], UINT32_MAX, out))
            return false;
        // Channel numbers are stored unsigned: -1 is written as 4294967295 and becomes -1 again
        // through these casts.
        d.ioConfigs[i] = {int32_t(uint32_t(in)), int32_t(uint32_t(out))};
    }
    libraryPath = f.back();
    return !libraryPath.empty();
}

std::string canonical(const std::string& path)
{
    // realpath needs an existing file, so a missing one gives an empty string, which
    // isTrustedLibrary refuses.
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

} // namespace

// Writes the layout parseInfoCacheLine reads with 40 chunk pairs; a change to the order or number
// of fields must be made in both.
std::string formatInfoCacheLine(const PluginDescription& d, const std::string& libraryPath)
{
    std::string line = d.id + ":" + d.name + ":" + d.menuPath + ":" + std::to_string(d.category) + ":";
    // The whole array is written, unused slots included, so the fields after it keep fixed
    // positions.
    for (const ChunkTypeEntry& entry : d.chunkTypes)
        line += std::to_string(entry.type) + ":" + std::to_string(entry.count) + ":";
    line += std::to_string(d.midiMode) + ":" + std::to_string(d.version) + ":" + std::to_string(d.sessionSize) + ":";
    const uint64_t k = std::min<uint64_t>(d.numIOConfigs, kMaxIOConfigs);
    line += std::to_string(k) + ":";
    for (uint64_t i = 0; i < k; ++i)
        line += std::to_string(uint32_t(d.ioConfigs[i].inputs)) + ":" + std::to_string(uint32_t(d.ioConfigs[i].outputs))
                + ":";
    return line + libraryPath;
}

PluginFactory::PluginFactory(const std::string& folder) : m_folder(folder)
{
    // isTrustedLibrary compares against this path, so it must be set before the loop below.
    m_canonicalFolder = canonical(folder);
    std::set<std::string> found;
    findFilesWithExtension(folder, "*.so", found);
    logInfo("PluginFactory found ", found.size(), " files");

    // Only libraries we would trust to run take part; the rest are left alone.
    std::set<std::string> listing;
    for (const std::string& path : found)
        if (isTrustedLibrary(path))
            listing.insert(path);

    bool headerOnly = false;
    // Without the engine's per-user folder nothing is cached: every start probes.
    std::string dataPath;
    if (EngineManager::getUserDataPath(dataPath)) {
        m_infoCachePath = dataPath + "/plugins" + ".cache";
        m_fileListCachePath = dataPath + "/pluginsfilelist" + ".cache";
        if (!readInfoCache(listing)) {
            deleteCaches();
            headerOnly = true;
        } else {
            readFileListCache();
            // Files are listed before they are opened, descriptions only after a successful probe.
            // Fewer descriptions than files therefore means that at least one listed library has
            // none, for example because the process ended while probing it.
            if (m_descriptions.size() < m_fileList.size()) {
                logError("Plugin file list is larger than cached list??");
                deleteCaches();
                headerOnly = true;
            }
        }
    }

    std::vector<std::string> toAdd, toRemove;
    findChanges(listing, toAdd, toRemove);
    // When the folder matches the file list, no library is opened and no cache is written.
    if (toAdd.empty() && toRemove.empty())
        return;
    logInfo("PluginFactory ", toAdd.size(), " to add ", toRemove.size(), " to remove");
    // The order matters: stale entries go first so that they are not written back, and both files
    // must exist before probing, because the append methods do nothing without them.
    removeLibraries(toRemove);
    writeFileListCache();
    writeInfoCache(headerOnly);
    probeLibraries(toAdd);
}

bool PluginFactory::isTrustedLibrary(const std::string& path) const
{
    // Opening a library runs its constructors, so only files that belong here are
    // opened: regular, inside the folder, not writable by others, ours or root's.
    struct stat st;
    // Symbolic links are resolved first, so a link inside the folder is judged by the file it
    // points to.
    const std::string real = canonical(path);
    if (real.empty() || m_canonicalFolder.empty() || stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        logWarning(path, " is not a regular file, skipped");
        return false;
    }
    // The added slash keeps sibling folders out: "/opt/fxold/a.so" begins with "/opt/fx" but not
    // with "/opt/fx/".
    if (real.compare(0, m_canonicalFolder.size() + 1, m_canonicalFolder + "/") != 0) {
        logWarning(path, " lies outside the plugin folder, skipped");
        return false;
    }
    // Write permission for the group is enough to refuse a file: mode 0664 is skipped, 0755
    // passes.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != 0 && st.st_uid != geteuid())) {
        logWarning(path, " is writable by others or has a foreign owner, skipped");
        return false;
    }
    return true;
}

void PluginFactory::deleteCaches()
{
    if (!m_infoCachePath.empty())
        std::remove(m_infoCachePath.c_str());
    if (!m_fileListCachePath.empty())
        std::remove(m_fileListCachePath.c_str());
}

bool PluginFactory::readInfoCache(const std::set<std::string>& listing)
{
    if (m_infoCachePath.empty() || !fileExists(m_infoCachePath) || getFileSize(m_infoCachePath) <= 31)
        return false;
    const std::vector<std::string> lines = cacheLines(m_infoCachePath);
    uint64_t version = 0;
    // A missing or different version in the first line rejects the whole cache, so a new line
    // layout needs a new m_cacheVersion.
    if (lines.empty() || !parseUnsigned(lines[0], UINT32_MAX, version) || int64_t(version) != m_cacheVersion)
        return false;
    std::set<std::string> ids;
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = splitFields(lines[i]);
        if (fields.size() < 11)
            continue;
        // Only the identifier counts here, even if the menu paths differ. It is noted before the
        // line is parsed, so a malformed line also takes its identifier.
        if (ids.count(fields[0])) {
            logError("Duplicate entry found in cache!! (", fields[0], ")");
            m_descriptions.clear();
            return false;
        }
        ids.insert(fields[0]);
        PluginDescription d;
        std::string libraryPath;
        if (!parseInfoCacheLine(fields, d, libraryPath)) {
            logWarning("plugins cache: malformed line ", i + 1, " skipped");
            continue;
        }
        // A cached path is only as good as the listing we just made.
        if (!listing.count(libraryPath)) {
            logWarning("plugins cache: ", libraryPath, " is not in the plugin folder, skipped");
            continue;
        }
        m_descriptions.emplace(d, libraryPath);
        logInfo("cached:", d.id);
    }
    // A cache without one usable entry counts as unreadable, and the constructor then starts again
    // from empty lists.
    return !m_descriptions.empty();
}

void PluginFactory::readFileListCache()
{
    if (m_fileListCachePath.empty() || !fileExists(m_fileListCachePath))
        return;
    for (const std::string& line : cacheLines(m_fileListCachePath)) {
        const std::vector<std::string> fields = splitFields(line);
        if (fields.size() != 3)
            continue;
        m_fileList.emplace(fields[0], FileEntry{fields[1], fields[2]});
    }
}

void PluginFactory::findChanges(const std::set<std::string>& listing, std::vector<std::string>& toAdd,
                                std::vector<std::string>& toRemove)
{
    std::set<std::string> seen;
    for (const std::string& path : listing) {
        auto entry = m_fileList.find(path);
        if (entry == m_fileList.end()) {
            toAdd.push_back(path);
            continue;
        }
        seen.insert(path);
        // A changed library goes into both lists: removal drops its old descriptions, and probing
        // reads the new ones.
        if (entry->second.first != sizeText(path) || entry->second.second != timeText(path)) {
            toRemove.push_back(path);
            toAdd.push_back(path);
        }
    }
    // Whatever the file list names but the listing did not confirm is gone from the folder or no
    // longer accepted.
    for (const auto& [path, entry] : m_fileList)
        if (!seen.count(path))
            toRemove.push_back(path);
}

void PluginFactory::removeLibraries(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        // One library can hold several plug-ins, so the whole map is walked instead of stopping at
        // the first match.
        for (auto it = m_descriptions.begin(); it != m_descriptions.end();)
            it = it->second == path ? m_descriptions.erase(it) : std::next(it);
        m_fileList.erase(path);
    }
}

bool PluginFactory::storeCache(const std::string& path, const std::string& text)
{
    // After one failed write nothing more is stored by this object; otherwise a later append would
    // bring back one of the two removed files.
    if (m_cacheWriteFailed)
        return false;
    // The whole file through a temporary one: a full disk keeps the old file whole,
    // never a line cut in two. The other cache would then describe another folder,
    // so both go and the next start probes every library again.
    if (writeFile(path, text.data(), text.size()))
        return true;
    m_cacheWriteFailed = true;
    logError("Plugin caches not written; both are removed and the next start probes every library again");
    deleteCaches();
    return false;
}

void PluginFactory::writeFileListCache()
{
    if (m_fileListCachePath.empty())
        return;
    std::ostringstream out;
    for (const auto& [path, entry] : m_fileList)
        out << path << ':' << entry.first << ':' << entry.second << '\n';
    // The text is kept because each append extends it and writes the whole file again.
    m_fileListText = out.str();
    storeCache(m_fileListCachePath, m_fileListText);
}

void PluginFactory::writeInfoCache(bool headerOnly)
{
    if (m_infoCachePath.empty())
        return;
    std::ostringstream out;
    out << m_cacheVersion << '\n';
    // With headerOnly the file starts with just the version line, and probeLibraries adds the
    // entries one by one.
    if (!headerOnly)
        for (const auto& [description, path] : m_descriptions)
            out << formatInfoCacheLine(description, path) << '\n';
    m_infoCacheText = out.str();
    storeCache(m_infoCachePath, m_infoCacheText);
}

void PluginFactory::appendFileListEntry(const std::string& path)
{
    if (m_fileListCachePath.empty() || m_cacheWriteFailed || !fileExists(m_fileListCachePath))
        return;
    // Size and time are taken before the library is opened, so they describe the file as the probe
    // found it.
    const std::string size = sizeText(path), time = timeText(path);
    m_fileListText += path + ':' + size + ':' + time + '\n';
    // On disk before the library is opened: one that crashes the process is known.
    storeCache(m_fileListCachePath, m_fileListText);
    m_fileList[path] = FileEntry{size, time};
}

void PluginFactory::appendInfoCacheEntry(const PluginDescription& description, const std::string& path)
{
    if (m_infoCachePath.empty() || m_cacheWriteFailed || !fileExists(m_infoCachePath))
        return;
    m_infoCacheText += formatInfoCacheLine(description, path) + '\n';
    storeCache(m_infoCachePath, m_infoCacheText);
}

void PluginFactory::probeLibraries(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        logInfo("investigating:", path);
        appendFileListEntry(path);
        // Probing opens the library directly, not through PluginDLLCache, so it leaves no use
        // count there, and each path out of this loop body closes what it opened.
        void* library = libraryFileIsComplete(path) ? dlopen(path.c_str(), RTLD_NOW) : nullptr;
        if (!library) {
            logError(path, " is not a loadable library!");
            continue;
        }
        keepResidentIfUsingGLibTypes(library);
        auto getNum = reinterpret_cast<GetNumVexaPluginsFn>(dlsym(library, "getNumVexaPlugins"));
        auto fill = reinterpret_cast<FillVexaPluginInfoFn>(dlsym(library, "fillVexaPluginInfo"));
        if (!getNum || !fill) {
            logError(path, " is not a plugin meant for this engine! ");
            dlclose(library);
            continue;
        }
        std::vector<PluginDescription> kept;
        const int32_t count = getNum();
        auto record = std::make_unique<PluginInfoRecord>();
        for (int32_t index = 0; index < count; ++index) {
            // The record is reused for each index; without this, fields written by one plug-in
            // would show up in the next one's description.
            preparePluginInfoRecord(*record);
            // An error skips this index only; the library's other plug-ins are still kept.
            if (fill(index, record.get()) != 0) {
                logError(path, " pFillPluginInfo error ");
                continue;
            }
            PluginDescription d = PluginDescription::fromRecord(*record, path);
            char versionText[64];
            if (d.version == 0 && d.midiMode == 0)
                std::snprintf(versionText, sizeof versionText, " (v1.0)");
            else
                std::snprintf(versionText, sizeof versionText, " Version:%u midiMode:%u", d.version, d.midiMode);
            logInfo("Plugin found. Category:", d.category, " ", d.id, versionText);
            kept.push_back(std::move(d));
        }
        for (const PluginDescription& d : kept) {
            m_descriptions.emplace(d, path);
            appendInfoCacheEntry(d, path);
        }
        // The descriptions hold copies of the record's texts, so they stay valid after the library
        // is closed.
        dlclose(library);
    }
}

void PluginFactory::getPlugins(std::vector<PluginDescription>& out)
{
    logInfo("PluginFactory size : ", m_descriptions.size());
    // Descriptions are appended, and what the caller already has in the list stays.
    out.reserve(out.size() + m_descriptions.size());
    for (const auto& [description, path] : m_descriptions)
        out.push_back(description);
}

Plugin* PluginFactory::createPlugin(const std::string& identifier)
{
    // The map is ordered by identifier plus menu path, so an identifier alone needs this walk; the
    // first match of a known category wins.
    for (const auto& [description, path] : m_descriptions) {
        if (description.id != identifier)
            continue;
        switch (description.category) {
        case SOURCE_PLUGIN:
            return new SourcePlugin(description, path, m_folder);
        case INSTRUMENT_PLUGIN:
            return new InstrumentPlugin(description, path, m_folder);
        case PROCESSOR_PLUGIN:
            return new ProcessorPlugin(description, path, m_folder);
        default:
            // This leaves only the switch: an entry of another category is passed over and the
            // search goes on, ending in null if nothing else matches.
            break;
        }
    }
    return nullptr;
}

} // namespace tessiv::Vexa
