// The standalone's settings file: one small JSON object in the user level of the
// configuration store's folder, read and written whole.
//
// One bound serves reading and writing and is met before anything is parsed: a
// larger file is not read, and a change that would make the file larger is not
// written (a line, the file on disk kept). A file that cannot be read (too large,
// not JSON, too deep, not an object, not a regular file) is renamed beside itself
// before anything is written, never written over. Every change takes the lock file
// beside it (".config.lock", ConfigFileLock, as every configuration writer does), re-reads the file as it is on disk now and
// writes it back through a temporary file renamed over it, so keys another instance
// or program wrote meanwhile stay, even when both write at once. Main thread only.
#pragma once

#include <TVK/Config.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessiv::samplerapp {

class SettingsFile {
public:
    // Real files hold a few hundred bytes: about twenty keys, device names of at
    // most 255 bytes, one folder path. Even a hundred remembered MIDI inputs stay
    // under 40 kB; a megabyte parses in milliseconds at every launch.
    static constexpr uint64_t kMaxBytes = 1u << 20;
    // The file is one flat object: far deeper nesting is no file of ours, and a
    // writer walking it would run out of stack; the engine's configuration files keep
    // the same bound.
    static constexpr int kMaxDepth = kMaxConfigDepth;

    explicit SettingsFile(const std::string& domain);

    // "" when the domain has no user-level file (no home folder).
    const std::string& path() const { return filePath; }

    // Renames a file that cannot be read beside itself ("<name>.unreadable-<date>-
    // <time>"), with a W line. Returns that line for the user, "" when the file is
    // absent or readable.
    std::string setAsideIfUnreadable();

    // The file as it is now: its object, or an empty object when it is absent or
    // cannot be read.
    nlohmann::json read() const;
    // Integers are also read from booleans (0/1) and floating numbers (truncated).
    bool getInt(const std::string& key, int32_t& out) const;
    // A JSON null reads as "".
    bool getString(const std::string& key, std::string& out) const;

    // Re-reads the file, sets every member of `changes` and removes `removals`, and
    // writes it back. False, with an E line, when it was not written: the result
    // would pass kMaxBytes or cannot be written (the file on disk stays as it was).
    // Nothing to change writes nothing.
    bool update(const nlohmann::json& changes, const std::vector<std::string>& removals = {});
    // The same, with `defaults` set only where the file has no value of their kind.
    bool update(const nlohmann::json& changes, const nlohmann::json& defaults,
                const std::vector<std::string>& removals);
    bool setInt(const std::string& key, int32_t value) { return update({{key, value}}); }
    bool setString(const std::string& key, const std::string& value) { return update({{key, value}}); }
    // False when there was no such key.
    bool remove(const std::string& key);

    // The lock file beside the settings: every change holds it (flock, exclusive)
    // from its read to its rename.
    std::string lockPath() const { return configLockPath(filePath); }
    // From here on the changes share one wait for a lock another program holds
    // (a start's writes wait at most `ms` in all), until endSharedWait.
    void shareWait(int ms) { sharedWait = ConfigLockWait{ms}; }
    // What the shared wait came to; each change waits on its own again.
    ConfigLockWait endSharedWait()
    {
        const ConfigLockWait spent = sharedWait.value_or(ConfigLockWait{0});
        sharedWait.reset();
        return spent;
    }

    // Keeps `values` as what this instance had in effect at launch, for storeChanged.
    void rememberInEffect(const nlohmann::json& values) { inEffect = values; }
    // These values are stored: storeChanged counts them as no change of this instance.
    void storedInEffect(const nlohmann::json& values) { inEffect.update(values); }
    // Why the last update failed ("" after one that succeeded).
    const std::string& lastFailure() const { return failure; }
    // These keys count as changed by this instance at storeChanged, whatever they hold.
    void forgetInEffect(const std::vector<std::string>& keys)
    {
        for (const std::string& key : keys)
            inEffect.erase(key);
    }
    // The quit's merge, in one locked write over the file as it is on disk now: a
    // member of `values` that differs from what rememberInEffect was given is this
    // instance's change and is written; the others only where the file has no value
    // of their kind (absent, or of another type: then a W line names what it held).
    // A fallback in effect since launch is no change, and one instance's quit never
    // undoes what another instance or program stored meanwhile.
    bool storeChanged(const nlohmann::json& values);

private:
    struct Reading {
        bool absent = true;
        std::string cause; // why it cannot be read; "" when it can
        nlohmann::json document = nlohmann::json::object();
    };
    // `fresh` parses the file even when its stamp is the one cached.
    Reading load(bool fresh = false) const;
    // Renames the file aside with a W line (given back in `line`); false when it
    // could not be moved.
    bool setAside(const std::string& cause, bool atLaunch, std::string& line);

    struct Stamp {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };

    std::string filePath;
    mutable std::optional<Reading> cached; // the last parse, for the file as stamped
    mutable Stamp cachedStamp;
    nlohmann::json inEffect = nlohmann::json::object();
    std::optional<ConfigLockWait> sharedWait;
    std::string failure;
};

} // namespace tessiv::samplerapp
