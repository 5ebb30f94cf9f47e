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
