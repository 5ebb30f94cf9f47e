/*
 * Turns one JSON object on disk into typed reads and merged writes. Reads go through load(), which
 * checks the file step by step, remembers the parse under the file's stamp and reports an unusable
 * file as a cause, not an exception. Writes meet in the three-argument update(): it parses afresh,
 * applies changes, then defaults, then removals to its own copy, and replaces the file only if
 * something differs. storeChanged() splits its values against what was in effect at launch and
 * hands both halves to that update().
 */
#include "SettingsFile.h"

#include <TVK/Config.h>
#include <TVK/Files.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

namespace tessiv::samplerapp {

using nlohmann::json;

namespace {

// Whether a stored value can be read as ours is: the readers take numbers from
// booleans and text from null.
bool sameKind(const json& stored, const json& ours)
{
    // The test follows `ours`: a stored true passes for our 1 and a stored null for our text, but
    // a stored "3" does not pass for a number.
    if (ours.is_string())
        return stored.is_string() || stored.is_null();
    if (ours.is_number() || ours.is_boolean())
        return stored.is_number() || stored.is_boolean();
    return stored.type() == ours.type();
}

std::string kindName(const json& value)
{
    if (value.is_string())
        return "text";
    if (value.is_number())
        return "a number";
    if (value.is_boolean())
        return "a boolean";
    if (value.is_array())
        return "an array";
    if (value.is_object())
        return "an object";
    return "null";
}

std::string shortDump(const json& value)
{
    // Bytes that are not UTF-8 are replaced, because a plain dump would throw in the middle of a
    // warning. At most 60 bytes come back: a dump of 61 is cut to 57 and three dots.
    std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (text.size() > 60)
        text = text.substr(0, 57) + "...";
    return text;
}

} // namespace

SettingsFile::SettingsFile(const std::string& domain) : filePath(getJSONPath(domain, tessiv::CONFIG_USER)) {}

SettingsFile::Reading SettingsFile::load(bool fresh) const
{
    Reading r;
    if (filePath.empty())
        return r;
    struct stat info {};
    if (::stat(filePath.c_str(), &info) != 0) {
        // Only a missing file counts as absent with no cause. Another stat failure, such as a
        // folder that may not be searched, is a cause, so update() tries to set the file aside
        // instead of treating it as empty.
        if (errno != ENOENT)
            r.cause = std::string("cannot look at it: ") + std::strerror(errno);
        r.absent = errno == ENOENT;
        return r;
    }
    r.absent = false;
    // A launch asks for a dozen keys: the file is parsed again only once it changed
    // (every write of ours renames a new file over it).
    const Stamp stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    if (cached && stamp == cachedStamp && !fresh)
        return *cached;
    cached.reset();
    // The size is looked at before a byte is read.
    if (!S_ISREG(info.st_mode)) {
        r.cause = "it is not a regular file";
        return r;
    }
    if (uint64_t(info.st_size) > kMaxBytes) {
        r.cause = "it is larger than " + std::to_string(kMaxBytes) + " bytes";
        return r;
    }
    std::string text, reason;
    if (!readRegularFile(filePath, text, kMaxBytes, "settings file", &reason)) {
        r.cause = reason;
        return r;
    }
    if (text.empty()) {
        r.cause = "it is empty";
        return r;
    }
    if (jsonNestingDepth(text, kMaxDepth) > kMaxDepth) {
        r.cause = "it nests deeper than " + std::to_string(kMaxDepth) + " levels";
        return r;
    }
    try {
        json document = json::parse(text, nullptr, true, false);
        if (!document.is_object())
            r.cause = std::string("it holds a JSON ") + document.type_name() + ", not an object";
        else
            r.document = std::move(document);
    } catch (const json::parse_error& e) {
        // An error position at or past the text's length is told as a document cut short: `{"a":`
        // has 5 bytes and fails at byte 6.
        r.cause = e.byte >= text.size() ? "it ends before its JSON document does"
                                        : "it is not JSON (error at byte " + std::to_string(e.byte) + ")";
    } catch (const json::out_of_range&) {
        // A number such as 1e400 that no double holds.
        r.cause = "it holds a number out of range";
    } catch (const std::exception& e) {
        r.cause = std::string("it cannot be read as JSON (") + e.what() + ")";
    } catch (...) {
        r.cause = "it cannot be read as JSON";
    }
    // A failed parse is remembered too, with its cause. The stamp was taken before the read, so a
    // file replaced in between no longer matches it and is parsed again.
    cached = r;
    cachedStamp = stamp;
    return r;
}

bool SettingsFile::setAside(const std::string& cause, bool atLaunch, std::string& line)
{
    const std::string aside = unreadableAsideName(filePath);
    const std::string start = "The settings file " + filePath + " could not be read (" + cause + ")";
    // The rename keeps the old bytes and frees the name for a new file. When it fails the name is
    // still taken, and update() gives up.
    const bool moved = std::rename(filePath.c_str(), aside.c_str()) == 0;
    if (moved)
        line = start + "; it is kept as " + aside +
               (atLaunch ? " and the audio and MIDI devices start from their defaults." : "; new settings are written.");
    else
        line = start + " and could not be set aside (" + std::strerror(errno) + "); " +
               (atLaunch ? "the audio and MIDI devices start from their defaults." : "it is not written over.");
    logWarning(line);
    return moved;
}

std::string SettingsFile::setAsideIfUnreadable()
{
    const Reading r = load();
    std::string line;
    if (!r.cause.empty())
        setAside(r.cause, true, line);
    return line;
}

// The result is an object even for an absent or unreadable file, so callers can use find() and
// contains() without checking its type.
json SettingsFile::read() const { return load().document; }

bool SettingsFile::getInt(const std::string& key, int32_t& out) const
{
    const json document = read();
    const auto it = document.find(key);
    return it != document.end() && configValueToInt(*it, out);
}

bool SettingsFile::getString(const std::string& key, std::string& out) const
{
    const json document = read();
    const auto it = document.find(key);
    return it != document.end() && configValueToString(*it, out);
}

bool SettingsFile::update(const json& changes, const std::vector<std::string>& removals)
{
    return update(changes, json::object(), removals);
}

bool SettingsFile::update(const json& changes, const json& defaults, const std::vector<std::string>& removals)
{
    failure.clear();
    if (changes.empty() && defaults.empty() && removals.empty())
        return true;
    if (filePath.empty()) {
        failure = "there is no home folder for it";
        return false;
    }
    const std::string folder = getParentFolder(filePath);
    if (!folderExists(folder))
        createFolder(folder);
    // From the read to the rename: another instance's change in between would be lost.
    const ConfigFileLock lock(filePath, sharedWait ? &*sharedWait : nullptr);
    // Read again whatever the stamp says: a file renamed over ours within the clock's
    // step may reuse its inode and size.
    Reading now = load(true);
    bool modified = false;
    if (!now.cause.empty()) {
        // Not ours to write over: whatever it holds is kept for the user.
        std::string line;
        if (!setAside(now.cause, false, line)) {
            failure = "it cannot be read (" + now.cause + ") and is not written over";
            return false;
        }
        // Starts over from an empty object; `modified` makes sure a new file is written even when
        // the call only removes keys.
        now.document = json::object();
        modified = true;
    }
    // Moves out of this call's own reading. The cached one is a separate copy, so a change that
    // then fails to be written does not show up in read().
    json document = std::move(now.document);
    auto put = [&](const std::string& key, const json& value) {
        const auto it = document.find(key);
        if (it != document.end() && *it == value)
            return;
        if (it != document.end() && !sameKind(*it, value))
            logWarning("The settings file ", filePath, " held \"", key, "\" as ", kindName(*it), " (", shortDump(*it),
                       "), not ", kindName(value), ": it is replaced with ", shortDump(value));
        document[key] = value;
        modified = true;
    };
    for (const auto& [key, value] : changes.items())
        put(key, value);
    // A stored 5 stays against a default of 2, while a stored "5" is replaced by the 2.
    for (const auto& [key, value] : defaults.items())
        if (const auto it = document.find(key); it == document.end() || !sameKind(*it, value))
            put(key, value);
    // erase() stands left of the ||: the other way round, a `modified` already true would skip it
    // and the key would stay.
    for (const std::string& key : removals)
        modified = document.erase(key) > 0 || modified;
    if (!modified)
        return true;
    std::string text;
    try {
        text = document.dump();
    } catch (const json::type_error&) {
        failure = "a value is text that is not UTF-8";
        logError("The settings file ", filePath, " was not written: ", failure);
        return false;
    }
    if (text.size() > kMaxBytes) {
        failure = "it would pass its bound of " + std::to_string(kMaxBytes) + " bytes";
        logError("The settings file ", filePath, " was not written: it would be ", text.size(),
                 " bytes, more than its bound of ", kMaxBytes, "; the file is kept as it was");
        return false;
    }
    std::string reason;
    if (!writeFile(filePath, text.data(), text.size(), &reason)) {
        failure = reason;
        logError("The settings file ", filePath, " was not written: ", reason);
        return false;
    }
    return true;
}

bool SettingsFile::remove(const std::string& key)
{
    // Looking first spares the lock and the second parse when the key is not there. False also
    // comes back when the key exists but update() fails.
    if (!read().contains(key))
        return false;
    return update(json::object(), {key});
}

bool SettingsFile::storeChanged(const json& values)
{
    // With 3 in effect for `a` and 5 for `b`, values of 3 and 7 put `a` in kept and `b` in
    // changed. A key never remembered, or forgotten since, counts as changed.
    json changed = json::object(), kept = json::object();
    for (const auto& [key, value] : values.items()) {
        const auto it = inEffect.find(key);
        (it == inEffect.end() || *it != value ? changed : kept)[key] = value;
    }
    return update(changed, kept, {});
}

} // namespace tessiv::samplerapp
