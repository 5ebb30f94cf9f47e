// Path tests, path text and the well-known folders of the user and the system.
//
// Paths are UTF-8 byte strings with "/" as separator. Nothing here resolves ".",
// ".." or links. Folders derived from the environment are only trusted when the
// variable holds an absolute path: a relative HOME would otherwise make paths
// relative to whatever the current folder happens to be.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>
#include <vector>

// stat-based tests; links are followed. The flag of fileExists has no effect.
bool fileExists(const vktstring& path, bool flag = true);
bool folderExists(const vktstring& path); // true for files too
std::int64_t getFileModificationTime(const vktstring& path); // seconds since the epoch; 0 on failure
std::uint64_t getFileSize(const vktstring& path);            // bytes; 0 on failure

// Path text, no file-system access.
bool isRelativePath(const vktstring& path);          // "" or first byte not "/"
vktstring getFileExtension(const vktstring& path);   // after the last "."; "" without one
vktstring removeFileExtension(const vktstring& path); // before the last "."; whole text without one
vktstring getFileName(const vktstring& path);        // after the last "/" (a "\" is a name's byte)
vktstring getParentFolder(const vktstring& path);    // before the last "/"; "." without one
vktstring toNativePath(const vktstring& path);

// One safe path component: not "", "." or "..", no "/", "\" or control bytes.
// Maker, product and domain texts come from files and must pass before they
// become part of a path.
bool isSafePathName(const vktstring& name);
// A domain "maker/product": exactly two safe components.
bool isSafeDomain(const vktstring& domain);

// $TMPDIR when it is absolute, else "/tmp".
vktstring getTempFolder();
// Creates a new empty file (mode 0600) ending in `suffix` inside this process's
// private folder below the temporary folder and returns its path; "" on failure.
vktstring makeTempFilePath(const vktstring& suffix);
// $HOME when it is absolute, else "".
vktstring getHomeFolder();
vktstring getDesktopFolder(); // home + "/Desktop"; "" without a home
vktstring getUserName();      // $USER, else "NO_USER"
vktstring getExecutablePath(); // target of /proc/self/exe, whole; "" when unreadable
// The maker's full company name; configuration domains and per-product folders
// use the short name in its place.
inline constexpr const char* kMakerFullName = "Tessiv Instruments, Inc";
inline constexpr const char* kMakerShortName = "Tessiv";

// "$HOME/.config/<maker>/<product>", created with its parents. The maker
// "Tessiv Instruments, Inc" becomes "Tessiv". "" without a home, for an unsafe
// maker or product, or when the folder cannot be created.
vktstring getUserDataFolder(const vktstring& maker, const vktstring& product);
vktstring getPlatformFolderStub(); // "/NOCLUE"
int getSystemLanguages(std::vector<vktstring>& languages); // leaves the list alone, 0

// $TESSIV_SYSTEM_ROOT when it is absolute (tests and staging installs), else
// "/opt/Tessiv/Castine".
vktstring getSystemFolder();
// The system-level configuration file of a domain: "/opt/<domain>/.config"; with
// TESSIV_SYSTEM_ROOT set, "<root>/.config" for "Tessiv/Castine" and
// "<root>/<domain>/.config" for other domains. "" for an unsafe domain.
vktstring getSystemConfigPath(const vktstring& domain);
// The user-level configuration file of a domain: "$HOME/.config/<domain>/.config".
// "" without a home or for an unsafe domain. Nothing is created.
vktstring getUserConfigPath(const vktstring& domain);
