// Recursive folder scans by extension.
//
// An extension is written with its dot (".sfz"); a leading "*" is dropped, so
// "*.sfz" means the same. Texts of one character or none are ignored, and ".*"
// takes every entry. Extensions compare case-sensitively, and folders are entries
// too. Directory symlinks are not followed, so link loops cannot trap the walk.
//
// A file-system error (missing folder, unreadable subfolder) ends the walk with an
// "fs::filesystem_error ... on <folder>" error line; what was found until then
// stays in the set.
#pragma once

#include <TVK/Strings.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <vector>

// Inserts the full path (folder joined with the entry's relative path) of every
// matching entry below the folder.
void scanFolderForExtension(const vktstring& folder, const vktstring& extension,
                            std::set<vktstring>& paths);
// The same operation under the name other callers know it by.
void findFilesWithExtension(const vktstring& folder, const vktstring& extension,
                            std::set<vktstring>& paths);
// One walk for several extensions; an entry matching any of them is inserted.
void listFilesWithExtension(const vktstring& folder, const std::vector<vktstring>& extensions,
                            std::set<vktstring>& paths);

// Stop flags a long walk looks at before each entry: the worker's die flag (non-zero
// stops), a caller's own flag (true stops) and the flag of whoever asked for the walk
// (non-zero stops); any may be null.
struct FolderScanStop {
    const std::atomic<int32_t>* dieFlag = nullptr;
    const std::atomic<bool>* stopFlag = nullptr;
    const std::atomic<int32_t>* ownerFlag = nullptr;

    bool requested() const
    {
        return (dieFlag && dieFlag->load(std::memory_order_acquire) != 0)
               || (stopFlag && stopFlag->load(std::memory_order_acquire))
               || (ownerFlag && ownerFlag->load(std::memory_order_acquire) != 0);
    }
};

// As above, ending the walk once a stop flag is set, before the next entry; what was
// inserted until then stays. False when the walk ended on a stop flag.
bool scanFolderForExtension(const vktstring& folder, const vktstring& extension,
                            std::set<vktstring>& paths, const FolderScanStop& stop);
bool listFilesWithExtension(const vktstring& folder, const std::vector<vktstring>& extensions,
                            std::set<vktstring>& paths, const FolderScanStop& stop);
