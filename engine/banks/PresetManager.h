// The process-wide catalogue of session files (".castine"), full presets
// (".castinex") and target presets (".castinep") below the factory, product, user
// and bank preset folders, grouped by their first sub-folder.
//
// Filled once by init at library start-up; afterwards it grows (bank imports,
// presets a slot saved) and follows the user folder when the preset database's
// synchronisation refreshes it. It never opens a preset to load it.
//
// Concurrency: one non-recursive mutex guards the members. Adding operations and
// the group lookups hold it for their whole run, scans included. Entries never
// move once added (a deque), so the pointers handed out stay valid after the lock
// is released, for the life of the catalogue. The folder lookups read the folder
// maps without the lock: callers run on the thread that drives the engine's
// control operations, never beside an adding operation.
#pragma once

#include <BoundaryRecords.h>

#include <TVK/Mutex.h>
#include <TVK/Singleton.h>
#include <TVK/Strings.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>

namespace tessiv {

struct PresetEntry {
    vktstring name;  // relative to the group folder, without extension; "/" for deeper files
    vktstring group; // first sub-folder; in the common user folder, extended by "." and a product name
    int32_t folderId = 0; // 0 factory, 1 user, a product id or a bank id
    int32_t kind = 0;     // 0 ".castine" (and anything else), 1 ".castinex", 2 ".castinep"
    int32_t productId = -1;
    bool inCommonFolder = false;
    // The first sub-folder as it lies on disk: the file path is built from it, since
    // the extended group of the common folder names no folder.
    vktstring groupFolder;
};

class PresetManager : public Singleton<PresetManager> {
public:
    // The folder below the user folder that presets of every product share.
    static constexpr const char* kCommonFolder = "com.Tessiv.Castine";
    static constexpr size_t kSniffBytes = 127;

    PresetManager();
    virtual ~PresetManager();

    // Factory, product and user folders. Called once.
    void init();
    // Registers the folder under the id (replacing an earlier registration) and adds
    // every preset file below it.
    void addSubPresets(const vktstring& folder, int32_t folderId, const vktstring& folderName);
    // A file a slot has just saved: false when it lies outside a group folder of the
    // user folder; added when new.
    bool addSavedPreset(const vktstring& path, bool isNew);
    // The user folder as it is on disk now: files new there are added, entries whose
    // file is gone leave their groups (the entry itself stays, so indexes hold).
    // Answers whether anything changed.
    bool refreshUserFolder();

    void getPresetGroups(std::map<vktstring, int64_t>& groups);
    // Adds index and entry of every entry of the group, in catalogue order.
    void getPresetsInGroup(std::map<int32_t, const PresetEntry*>& presets, const vktstring& group);
    // Null outside 0 .. entry count - 1.
    const PresetEntry* getPresetAt(int64_t index);
    // The first entry with the record's folder id and name in the group; null for a
    // null record or a version other than 1.
    const PresetEntry* findPreset(const castine::PresetListEntry* identifier, const vktstring& group);
    // The first entry of that name, in the group or, for "", in any group.
    const PresetEntry* findPresetByName(const vktstring& group, const vktstring& name);

    vktstring getPresetFilePath(const PresetEntry& entry) const;
    vktstring getFolderName(const PresetEntry& entry) const { return getFolderName(entry.folderId); }
    vktstring getFolderName(int32_t folderId) const;
    vktstring getFolderPath(int32_t folderId) const;

    std::map<vktstring, int64_t> groupCounts;
    std::multimap<vktstring, int32_t> groupIndex;
    std::deque<PresetEntry> entries;
    int32_t entryCount = 0;
    tessiv::Mutex mutex{"PresetManager", false};
    std::map<int32_t, vktstring> folderNames;
    std::map<int32_t, vktstring> folderPaths;

private:
    // Fills group, name and kind from the preset folder and the file path.
    void subFill(const vktstring& folder, const vktstring& path, PresetEntry& entry) const;
    // Callers hold the mutex.
    void append(PresetEntry&& entry);
    static vktstring userPresetFolder();
};

// The product id in the first bytes of a full preset, -1 when they hold none.
int32_t sniffProductId(const vktstring& path);

} // namespace tessiv
