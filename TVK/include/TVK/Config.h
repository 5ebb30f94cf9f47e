// The JSON configuration store: one small document per domain ("maker/product")
// and level. Every access loads the whole file, reads or changes one value and,
// for a change, writes the whole file back under the file's lock (ConfigFileLock),
// so two writers at once keep each other's keys; nothing is cached.
//
// Files are nlohmann-json's compact form with members in byte order of their
// names. Setters never overwrite a file that fails to parse. A domain that is not
// exactly two safe names has no path, and every accessor on it returns false.
#pragma once

#include <TVK/Paths.h>

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tessiv {
enum CONFIG_LEVEL { CONFIG_USER = 0, CONFIG_SYSTEM = 1 };
}

// Our configuration documents are a few levels deep; a file nesting deeper than
// this is no file of ours and is never parsed (nlohmann's writer recurses per
// level). The standalone's settings file keeps the same bound.
constexpr int kMaxConfigDepth = 64;
// The deepest nesting of objects and arrays in a JSON text, strings skipped; the
// count stops once it passes `stopAbove`.
int jsonNestingDepth(const std::string& text, int stopAbove = kMaxConfigDepth);

// User: "$HOME/.config/<domain>/.config"; system: the system configuration file
// of the domain. "" for an unsafe domain, a missing home or an unknown level.
vktstring getJSONPath(const vktstring& domain, tessiv::CONFIG_LEVEL level);

// The document, or null when the file is absent or not a non-empty object.
// Throws nlohmann::json::parse_error for a file with a syntax error. A file nesting
// deeper than kMaxConfigDepth reads as absent with a line: a user file is first set
// aside as "<path>.unreadable-<date>-<time>", a system file is left where it is. A
// file larger than 16 MiB (refused by its size, unread), one that is no valid JSON
// (a NaN or Infinity word named as such) or whose document is no object is named in
// one error line with its cause, once while the file stays as it is.
nlohmann::json loadConfig(const vktstring& domain, tessiv::CONFIG_LEVEL level);
// Replaces the file as a whole under its lock (creating the folder chain at the user level);
// false, with the old file intact, when it cannot be written or the document
// nests deeper than kMaxConfigDepth. Throws
// nlohmann::json::type_error for a string that is not valid UTF-8.
bool saveConfig(const nlohmann::json& document, const vktstring& domain, tessiv::CONFIG_LEVEL level);

// The lock file beside a settings or configuration file ("<file>.lock"): every
// writer of the file, in this process or another, holds it (flock, exclusive) from
// its read to its rename. A holder that never lets go (a frozen program) must not
// hang its writer: past the wait the change is written without the lock, with a
// line naming the file.
constexpr int kConfigLockStepMs = 10;
// What one write waits when no budget is shared.
constexpr int kConfigLockWaitMs = 10000;
// A wait shared by several writes (a start's): together they wait at most
// `remainingMs`; once it is spent each later write tries the lock once.
struct ConfigLockWait {
    int remainingMs = kConfigLockWaitMs;
    int steps = 0;  // waits of kConfigLockStepMs taken
    int passed = 0; // writes that went on without the lock another program held
};
std::string configLockPath(const std::string& filePath);
class ConfigFileLock {
public:
    explicit ConfigFileLock(const std::string& filePath, ConfigLockWait* shared = nullptr);
    ~ConfigFileLock();
    ConfigFileLock(const ConfigFileLock&) = delete;
    ConfigFileLock& operator=(const ConfigFileLock&) = delete;
    bool held() const { return locked; }

private:
    int fd = -1;
    bool locked = false;
};

// A member read as an integer: booleans as 0/1, floating numbers truncated and held to
// the 32-bit range; false, `out` untouched, for any other kind.
bool configValueToInt(const nlohmann::json& value, int32_t& out);
// A member read as text: a JSON null reads as ""; false, `out` untouched, for any
// other kind than a string.
bool configValueToString(const nlohmann::json& value, std::string& out);
// A free name beside a file that is set aside: "<path>.unreadable-<date>-<time>",
// numbered on a clash.
std::string unreadableAsideName(const std::string& path);

// The accessors below never throw. Getters leave `out` untouched on false.
// Integers are also read from booleans (0/1) and floating numbers (truncated).
bool getConfigInt(const vktstring& domain, const vktstring& key, int32_t& out, tessiv::CONFIG_LEVEL level);
bool setConfigInt(const vktstring& domain, const vktstring& key, int32_t value, tessiv::CONFIG_LEVEL level);
// A JSON null reads as "".
bool getConfigString(const vktstring& domain, const vktstring& key, vktstring& out, tessiv::CONFIG_LEVEL level);
bool setConfigString(const vktstring& domain, const vktstring& key, const vktstring& value,
                     tessiv::CONFIG_LEVEL level);
// Removes a top-level member and saves; false when there was none.
bool removeConfigKey(const vktstring& domain, const vktstring& key, tessiv::CONFIG_LEVEL level);
bool deleteConfigKey(const vktstring& domain, const vktstring& key, tessiv::CONFIG_LEVEL level);
// Writes the document back unchanged when it has the member; false otherwise.
bool saveConfigIfKeyExists(const vktstring& domain, const vktstring& key, tessiv::CONFIG_LEVEL level);

// Appends (never clears) the names of the object members under `key` whose values
// are objects, in name order; for an array, the indices of its object elements.
bool getConfigStringList(const vktstring& domain, const vktstring& key, std::vector<vktstring>& out,
                         tessiv::CONFIG_LEVEL level);
// The system level's list followed by the user level's names it lacks.
bool getConfigStringListMerged(const vktstring& domain, const vktstring& key, std::vector<vktstring>& out);
// Only a single key name is supported; otherwise a line on stderr and false.
bool listConfigKeys(const vktstring& domain, const std::vector<vktstring>& keyNames, std::vector<vktstring>& out,
                    tessiv::CONFIG_LEVEL level);
// Not supported: a line on stderr and false.
bool listConfigStringKeys(const vktstring& domain, const vktstring& key, std::vector<vktstring>& out,
                          tessiv::CONFIG_LEVEL level);

// Through nested objects named by `keys`; the setter creates (or replaces with)
// objects on the way.
bool getConfigStringAtPath(const vktstring& domain, const std::vector<vktstring>& keys, vktstring& out,
                           tessiv::CONFIG_LEVEL level);
bool setConfigStringAtPath(const vktstring& domain, const std::vector<vktstring>& keys, const vktstring& value,
                           tessiv::CONFIG_LEVEL level);

// Plain buffers of the engine: zero-filled allocation, release and resize. Memory
// from memAllocZeroed and memRealloc goes back through memFree, never delete.
void* memAllocZeroed(std::size_t size);
void memFree(void* pointer);
void* memRealloc(void* pointer, std::size_t size);
