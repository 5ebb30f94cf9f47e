/*
 * Builds the list of presets from folder scans and answers lookups on it. init hands the root
 * folders to addSubPresets, where subFill splits each path into group, name and kind and append
 * records the entry in entries, groupIndex and groupCounts. addSavedPreset and refreshUserFolder
 * use the same two steps for folder id 1. An entry keeps its index for good, so a file that
 * vanished is taken out of the group maps alone. Methods that take the mutex must not call one
 * another, since it is not recursive.
 */
#include "PresetManager.h"

#include "CatalogueInternal.h"
#include "ProductSettings.h"
#include "Setup.h"

#include <EngineManager.h>

#include <TVK/Config.h>
#include <TVK/Files.h>
#include <TVK/FolderScan.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cstring>
#include <fstream>
#include <set>
#include <string_view>
#include <vector>

namespace tessiv {

namespace {

constexpr const char* kEngineDomain = "Tessiv/Castine";

vktstring forward(const vktstring& path)
{
    vktstring out;
    toForwardSlashes(path, out);
    return out;
}

// Product keys of the engine's configuration are product ids; 0 and 1 are the
// factory and user folders and must not be replaced by a product.
bool productKeyId(const vktstring& key, int32_t& id)
{
    // Ten digits at most keep the sum below far within 64 bits. "2147483648" passes this test and
    // is refused by the INT32_MAX check. On refusal the id is not written.
    if (key.empty() || key.size() > 10)
        return false;
    int64_t value = 0;
    for (char c : key) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value <= 1 || value > INT32_MAX)
        return false;
    id = int32_t(value);
    return true;
}

} // namespace

// Looks for the attribute in the raw leading bytes instead of parsing the document, which keeps a
// scan of the common folder cheap.
int32_t sniffProductId(const vktstring& path)
{
    FILE* file = openRegularStream(path, "preset file");
    if (!file)
        return -1;
    char bytes[PresetManager::kSniffBytes];
    const size_t count = std::fread(bytes, 1, sizeof(bytes), file);
    std::fclose(file);
    const std::string_view head(bytes, count);
    static constexpr std::string_view kWord = "productID";
    const size_t at = head.find(kWord);
    // The value starts after the word, the equals sign and the quote; only bytes
    // that were read are looked at.
    const size_t start = at == std::string_view::npos ? count : at + kWord.size() + 2;
    // Also covers a missing word, for which start equals count. A word found at 40 puts the value
    // at 40 + 9 + 2 = 51; one found at 116 in 127 bytes gives 127 and is refused.
    if (start >= count)
        return -1;
    // The copy supplies the terminating zero that a view into the buffer lacks.
    vktstring digits(head.substr(start, 4));
    int32_t id = -1;
    Vexa::readLeadingInt(digits.c_str(), id);
    return id;
}

PresetManager::PresetManager() = default;

PresetManager::~PresetManager() { logInfo("PresetManager destroyed"); }

vktstring PresetManager::userPresetFolder()
{
    vktstring folder;
    Vexa::EngineManager::getUserDataPath(folder);
    return forward(folder + "/Presets");
}

void PresetManager::init()
{
    logInfo("PresetManager created");
    // append uses this as the index of the next entry, so zero is right only while entries is
    // empty: init has to come before any call that adds.
    entryCount = 0;
    // Entries live in a deque, which never moves them; the figure is the reservation
    // the catalogue is sized for.
    logInfo("Preset vec prealloc:", 81920);

    vktstring systemFolder;
    if (Vexa::EngineManager::getSystemPath(systemFolder))
        addSubPresets(forward(systemFolder + "/" + "Presets"), 0, "system");

    std::vector<vktstring> keys;
    getConfigStringList(kEngineDomain, "Products", keys, tessiv::CONFIG_SYSTEM);
    for (const vktstring& key : keys) {
        int32_t productId = 0;
        if (!productKeyId(key, productId)) {
            logWarning("PresetManager::addAllPresets product key is not a product id, skipped: ", key);
            continue;
        }
        vktstring vendor;
        vktstring product;
        getConfigStringAtPath(kEngineDomain, {"Products", key, "vendor"}, vendor, tessiv::CONFIG_SYSTEM);
        getConfigStringAtPath(kEngineDomain, {"Products", key, "product"}, product, tessiv::CONFIG_SYSTEM);
        if (vendor.empty() && product.empty())
            continue;
        const vktstring domain = Vexa::productConfigDomain(vendor, product);
        vktstring folder;
        getConfigString(domain, "preset_dir", folder, tessiv::CONFIG_SYSTEM);
        // preset_dir is used as it stands; otherwise "/Presets" is added to base_dir, or to
        // install_dir when that is empty too. With none set, the empty folder still goes to
        // addSubPresets, which records the product's name.
        if (folder.empty()) {
            vktstring base;
            getConfigString(domain, "base_dir", base, tessiv::CONFIG_SYSTEM);
            if (base.empty())
                getConfigString(domain, "install_dir", base, tessiv::CONFIG_SYSTEM);
            if (!base.empty())
                folder = base + "/Presets";
        }
        folder = forward(folder);
        logInfo("PresetManager::addAllPresets list PresetDir: ", folder);
        addSubPresets(folder, productId, product);
    }

    // The user folder comes last because subFill looks up product names in folderNames for the
    // common folder, and the loop above has to have filled them.
    const vktstring user = userPresetFolder();
    if (folderExists(user)) {
        logInfo("PresetManager::addAllPresets list UserPresetDir: ", user);
        addSubPresets(user, 1, "user");
    }
}

void PresetManager::addSubPresets(const vktstring& folder, int32_t folderId, const vktstring& folderName)
{
    Vexa::catalogue::Lock lock(mutex, "addSubPresets", "PresetManager");
    if (!lock.held())
        return;
    // Recorded even when the folder does not exist, so the name can be looked up for a product
    // without presets on disk.
    folderNames[folderId] = folderName;
    folderPaths[folderId] = folder;
    logInfo("PresetManager::addSubPresets *", folder, "*");

    std::set<vktstring> paths;
    if (folderExists(folder))
        listFilesWithExtension(folder, {"*.castine", "*.castinex", "*.castinep"}, paths);
    logInfo("PresetManager::addSubPresets found", paths.size(), " files");

    // No check for entries already listed: a second call for the same folder would list its files
    // again.
    for (const vktstring& path : paths) {
        PresetEntry entry;
        entry.folderId = folderId;
        // Reads entry.folderId to recognise the common user folder, so the id must be set before
        // the call.
        subFill(folder, path, entry);
        append(std::move(entry));
    }
}

// Keeps entryCount equal to entries.size(), which makes the number stored in groupIndex the
// entry's position. The group is read for both maps before the entry is moved from.
void PresetManager::append(PresetEntry&& entry)
{
    groupIndex.emplace(entry.group, entryCount);
    ++groupCounts[entry.group];
    entries.push_back(std::move(entry));
    ++entryCount;
}

// For folder "/u/Presets", the path "/u/Presets/Pads/soft/a.castinex" gives group "Pads", name
// "soft/a" and kind 1.
void PresetManager::subFill(const vktstring& folder, const vktstring& path, PresetEntry& entry) const
{
    // Guards the substr, which throws when its start lies beyond the end of the path.
    bool tooShort = path.size() < folder.size() + 1;
    const vktstring relative = tooShort ? vktstring() : path.substr(folder.size() + 1);
    const size_t slash = relative.find('/');
    entry.group = relative.substr(0, slash);
    entry.groupFolder = entry.group;
    // A file directly in the folder has no group: its file name lands in `group` and its name
    // becomes "error" below.
    if (slash == vktstring::npos)
        tooShort = true;
    else
        entry.name = relative.substr(slash + 1);

    // Splits the shared folder by product: an id registered as "X" gives the group
    // "com.Tessiv.Castine.X". An id without a registered name leaves the bare dot at the end.
    // groupFolder keeps the plain name, from which the file path is built.
    if (!tooShort && entry.folderId == 1 && entry.group == kCommonFolder) {
        const int32_t productId = sniffProductId(path);
        if (productId != -1)
            entry.productId = productId;
        const auto found = folderNames.find(entry.productId);
        entry.group += "." + (found == folderNames.end() ? vktstring() : found->second);
        entry.inCommonFolder = true;
    }
    if (tooShort) {
        logError("subFill error: *", folder, "*", path);
        entry.name = "error";
    }

    // The last dot counts, so "a.b.castine" becomes "a.b". An unknown extension is cut off too and
    // leaves kind at 0.
    const size_t dot = entry.name.rfind('.');
    if (dot == vktstring::npos)
        return;
    const vktstring extension = entry.name.substr(dot + 1);
    entry.name.erase(dot);
    if (extension == "castine")
        entry.kind = 0;
    else if (extension == "castinex")
        entry.kind = 1;
    else if (extension == "castinep")
        entry.kind = 2;
}

bool PresetManager::addSavedPreset(const vktstring& path, bool isNew)
{
    Vexa::catalogue::Lock lock(mutex, "addSavedPreset", "PresetManager");
    if (!lock.held())
        return false;
    const vktstring user = userPresetFolder();
    // Set here as well, because init skips the registration when the user folder does not exist at
    // start-up.
    folderPaths[1] = user;
    folderNames[1] = "user";
    if (!folderExists(user))
        return true;
    // A file's own path as it is: a backslash is part of a name.
    const vktstring& file = path;
    const vktstring parent = getParentFolder(file);
    // The length test refuses a file directly in the user folder, whose parent equals it.
    if (parent.find(user) == vktstring::npos || parent.size() <= user.size())
        return false;

    PresetEntry entry;
    entry.folderId = 1;
    subFill(user, file, entry);
    // The folder's refresh may have seen the new file first.
    const auto range = groupIndex.equal_range(entry.group);
    // Kind is compared too, so "a.castine" and "a.castinex" are two entries. When the caller
    // passes isNew as false the loop does not run, nothing is added and the result is still true.
    for (auto it = range.first; it != range.second && isNew; ++it) {
        const PresetEntry& listed = entries[size_t(it->second)];
        isNew = !(listed.folderId == 1 && listed.kind == entry.kind && listed.name == entry.name);
    }
    if (isNew)
        append(std::move(entry));
    return true;
}

// Works in two passes: the first drops the user's entries whose file is gone and notes those still
// present, the second adds the files that no entry matched.
bool PresetManager::refreshUserFolder()
{
    Vexa::catalogue::Lock lock(mutex, "refreshUserFolder", "PresetManager");
    if (!lock.held())
        return false;
    const vktstring user = userPresetFolder();
    std::set<vktstring> paths;
    if (folderExists(user))
        listFilesWithExtension(user, {"*.castine", "*.castinex", "*.castinep"}, paths);
    // A file beside the groups belongs to none.
    for (auto it = paths.begin(); it != paths.end();)
        it = it->find('/', user.size() + 1) == vktstring::npos ? paths.erase(it) : std::next(it);
    // The folder lookups read these without the lock: written only when new.
    if (getFolderPath(1) != user)
        folderPaths[1] = user;
    if (getFolderName(1) != "user")
        folderNames[1] = "user";
    bool changed = false;
    // The user's entries still listed, by their file.
    std::set<vktstring> listed;
    // Walks the index rather than entries, so entries dropped earlier are not seen again. A file
    // that comes back is added as a new entry with a new index.
    for (auto it = groupIndex.begin(); it != groupIndex.end();) {
        const PresetEntry& entry = entries[size_t(it->second)];
        if (entry.folderId != 1) {
            ++it;
            continue;
        }
        // Built from folderPaths[1], which therefore has to be current by now; with an outdated
        // path no entry would match the scan and all would be dropped.
        const vktstring path = getPresetFilePath(entry);
        // The insert fails for a second entry of the same file, so a duplicate falls through and
        // is dropped.
        if (paths.count(path) && listed.insert(path).second) {
            ++it;
            continue;
        }
        // Done before the erase, which ends the life of the key read here. A count that reaches
        // zero goes, so getPresetGroups lists no empty group.
        if (--groupCounts[it->first] <= 0)
            groupCounts.erase(it->first);
        it = groupIndex.erase(it);
        changed = true;
    }
    for (const vktstring& path : paths) {
        if (listed.count(path))
            continue;
        PresetEntry entry;
        entry.folderId = 1;
        subFill(user, path, entry);
        append(std::move(entry));
        changed = true;
    }
    return changed;
}

void PresetManager::getPresetGroups(std::map<vktstring, int64_t>& groups)
{
    Vexa::catalogue::Lock lock(mutex, "getPresetGroups", "PresetManager");
    // Replaces the caller's map; without the lock the map stays as it was.
    if (lock.held())
        groups = groupCounts;
}

void PresetManager::getPresetsInGroup(std::map<int32_t, const PresetEntry*>& presets, const vktstring& group)
{
    Vexa::catalogue::Lock lock(mutex, "getPresetsInGroup", "PresetManager");
    if (!lock.held())
        return;
    const auto range = groupIndex.equal_range(group);
    for (auto it = range.first; it != range.second; ++it)
        presets[it->second] = &entries[size_t(it->second)];
}

const PresetEntry* PresetManager::getPresetAt(int64_t index)
{
    Vexa::catalogue::Lock lock(mutex, "getPresetAt", "PresetManager");
    // Bounded by the entries, not by the groups, so the index of an entry that left its group
    // still answers.
    if (!lock.held() || index < 0 || index >= int64_t(entries.size()))
        return nullptr;
    return &entries[size_t(index)];
}

const PresetEntry* PresetManager::findPreset(const castine::PresetListEntry* identifier, const vktstring& group)
{
    if (!identifier || identifier->version != 1)
        return nullptr;
    // A name that fills its field is read up to the field's end.
    const vktstring name(identifier->presetName, strnlen(identifier->presetName, sizeof(identifier->presetName)));
    const auto folderId = int32_t(identifier->folderId);
    Vexa::catalogue::Lock lock(mutex, "findPreset", "PresetManager");
    if (!lock.held())
        return nullptr;
    // Kind is not compared: when a group holds both "a.castine" and "a.castinex", the one listed
    // earlier is returned, and in a single scan that is "a.castine".
    for (const PresetEntry& entry : entries)
        if (entry.folderId == folderId && entry.group == group && entry.name == name)
            return &entry;
    return nullptr;
}

const PresetEntry* PresetManager::findPresetByName(const vktstring& group, const vktstring& name)
{
    Vexa::catalogue::Lock lock(mutex, "findPresetByName", "PresetManager");
    if (!lock.held())
        return nullptr;
    // Factory entries come before product and user ones from start-up, so they win when names are
    // equal.
    for (const PresetEntry& entry : entries)
        if ((group.empty() || entry.group == group) && entry.name == name)
            return &entry;
    return nullptr;
}

// Puts back together what subFill took apart: folder path, groupFolder, name and the extension for
// the kind. refreshUserFolder compares the result with scanned paths, so the spelling must match
// theirs exactly.
vktstring PresetManager::getPresetFilePath(const PresetEntry& entry) const
{
    vktstring path = getFolderPath(entry.folderId) + "/";
    switch (entry.kind) {
    case 0:
        return path + entry.groupFolder + "/" + entry.name + ".castine";
    case 1:
        return path + entry.groupFolder + "/" + entry.name + ".castinex";
    case 2:
        return path + entry.groupFolder + "/" + entry.name + ".castinep";
    default:
        return path;
    }
}

vktstring PresetManager::getFolderName(int32_t folderId) const
{
    // Uses find because operator[] would insert an unknown id, and this read runs without the
    // lock.
    const auto found = folderNames.find(folderId);
    return found == folderNames.end() ? vktstring() : found->second;
}

vktstring PresetManager::getFolderPath(int32_t folderId) const
{
    const auto found = folderPaths.find(folderId);
    return found == folderPaths.end() ? vktstring() : found->second;
}

} // namespace tessiv
