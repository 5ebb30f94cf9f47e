/*
 * Keeps settings as JSON objects in files whose path follows from a domain and a level, with no
 * cache between calls. Getters go through loadObject to loadConfig, which gives a non-empty object
 * or null and throws on text that does not parse; the getters turn both failures into false.
 * Setters go through modify, which holds the file's lock across load, edit and write, so that
 * programs using the same lock do not lose each other's changes. Nesting is checked on the text
 * before parsing and on the document before writing.
 */
#include <TVK/Config.h>

#include <TVK/Files.h>
#include <TVK/Log.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

using nlohmann::json;

// 16,777,216 bytes; a file of exactly this size still passes the size test in loadConfig.
constexpr std::uint64_t kMaxConfigBytes = 16u << 20;

// Counts open brackets outside strings in one pass, without recursion and without needing valid
// JSON. {"a":[1]} gives 2, and a bracket inside a string counts for nothing. Once the bound is
// passed the result is stopAbove + 1, not the full depth.
int jsonNestingDepth(const std::string& text, int stopAbove)
{
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            deepest = std::max(deepest, ++depth);
            if (deepest > stopAbove)
                break;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return deepest;
}

namespace {

// The nesting of a document in memory, walked without recursion.
int documentDepth(const json& document)
{
    // Each entry pairs a value with the number of containers around it. The pointers lead into the
    // caller's document, which must not change during the walk.
    std::vector<std::pair<const json*, int>> pending{{&document, 0}};
    int deepest = 0;
    while (!pending.empty()) {
        const auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured())
            continue;
        // A container counts itself, so an empty object at the top gives 1 and {"a":[1]} gives 2;
        // plain values add no level.
        deepest = std::max(deepest, depth + 1);
        if (deepest > kMaxConfigDepth)
            break;
        for (const json& child : *node)
            pending.emplace_back(&child, depth + 1);
    }
    return deepest;
}

// A user file is kept for the user to look at and no longer read; a system file
// is not ours to move, so it is named once per path and read as absent.
void refuseTooDeep(const vktstring& path, tessiv::CONFIG_LEVEL level)
{
    const std::string cause = "nests deeper than " + std::to_string(kMaxConfigDepth) + " levels";
    if (level == tessiv::CONFIG_USER) {
        const std::string aside = unreadableAsideName(path);
        // The new name only extends the old path, so the file stays in its folder. Afterwards the
        // path is free and the next access finds no file there.
        if (std::rename(path.c_str(), aside.c_str()) == 0)
            logError("The configuration file ", path, " ", cause, "; it is kept as ", aside);
        else
            logError("The configuration file ", path, " ", cause, " and cannot be set aside: ",
                     std::strerror(errno));
        return;
    }
    static std::mutex lock;
    static std::set<std::string> named;
    std::lock_guard<std::mutex> guard(lock);
    // insert reports false in second for a path already named, which keeps repeated reads from
    // filling the log.
    if (named.insert(path).second)
        logError("The configuration file ", path, " ", cause, "; it is not read");
}

// A file that is read as absent for a cause is named once per path, cause and
// version of the file (its size and change time): every access reads it anew.
void nameOnce(const vktstring& path, const std::string& cause)
{
    // Zeroed first: when stat fails, the version is simply "0 0.0" and the cause is still logged
    // once.
    struct stat info{};
    ::stat(path.c_str(), &info);
    const std::string version = std::to_string(info.st_size) + ' ' + std::to_string(info.st_mtim.tv_sec) + '.' +
                                std::to_string(info.st_mtim.tv_nsec);
    static std::mutex lock;
    static std::set<std::string> named;
    std::lock_guard<std::mutex> guard(lock);
    // A file that was edited but is still unreadable has a new version, so it is named again.
    if (named.insert(path + '\n' + cause + '\n' + version).second)
        logError("The configuration file ", path, " ", cause, "; it is read as absent");
}

// JSON has no form for these numbers, which other writers put in as bare words.
bool startsWithNonNumber(const std::string& text, std::size_t at)
{
    // A position equal to the text's length, an error at its very end, matches nothing here; a
    // position beyond it would make compare throw.
    for (const char* word : {"NaN", "Infinity", "-Infinity", "-NaN"})
        if (text.compare(at, std::strlen(word), word) == 0)
            return true;
    return false;
}

// The parser's message without its "[json.exception...] " tag.
std::string parserWords(const json::exception& e)
{
    std::string words = e.what();
    if (!words.empty() && words[0] == '[')
        if (const std::size_t end = words.find("] "); end != std::string::npos)
            words.erase(0, end + 2);
    return words;
}

} // namespace

vktstring getJSONPath(const vktstring& domain, tessiv::CONFIG_LEVEL level)
{
    switch (level) {
    case tessiv::CONFIG_USER:
        return getUserConfigPath(domain);
    case tessiv::CONFIG_SYSTEM:
        return getSystemConfigPath(domain);
    }
    // An empty path stands for a level that is neither of the two; the callers test for it before
    // touching a file.
    return "";
}

// Gives a non-empty object or null, so callers need just one test. Parse and range errors are
// logged and thrown on, which lets modify tell an unparsable file from an absent one and leave it
// alone.
json loadConfig(const vktstring& domain, tessiv::CONFIG_LEVEL level)
{
    const vktstring path = getJSONPath(domain, level);
    if (path.empty())
        return json();
    std::string text;
    if (!fileExists(path))
        return json();
    DocumentLines lines("configuration file " + path);
    // By its size, before anything of it is read: every access reads the file anew.
    if (struct stat info{}; ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                            std::uint64_t(info.st_size) > kMaxConfigBytes) {
        nameOnce(path, "is larger than " + std::to_string(kMaxConfigBytes) + " bytes");
        return json();
    }
    if (!readRegularFile(path, text, kMaxConfigBytes, "configuration file"))
        return json();
    // Measured on the raw text, so nothing of a document that nests too deep is ever built.
    if (jsonNestingDepth(text) > kMaxConfigDepth) {
        refuseTooDeep(path, level);
        return json();
    }
    json document;
    try {
        // No callback, exceptions on, comments not ignored: a comment in the file is a parse
        // error.
        document = json::parse(text, nullptr, true, false);
    } catch (const json::parse_error& e) {
        // The byte the parser stopped at is 1-based; a bare NaN stops it at its first letter.
        const std::size_t at = e.byte > 0 ? std::size_t(e.byte - 1) : 0;
        // In {"a":NaN} the parser stops at byte 6, so index 5 is the N and the cause names NaN.
        // The index before is tried too, which finds a word whose minus sign lies just ahead of
        // the stop.
        nameOnce(path, startsWithNonNumber(text, at) || (at > 0 && startsWithNonNumber(text, at - 1))
                           ? "holds NaN or Infinity at byte " + std::to_string(e.byte) + ", which JSON has no number for"
                           : "is not valid JSON: " + parserWords(e));
        throw;
    } catch (const json::out_of_range& e) {
        // A number past the double range ("1e999"): the parser names it in quotes.
        const std::string words = e.what();
        // The text between the first two quotes is the number, 1e999 for instance. With fewer than
        // two quotes it stays empty and the line is logged without it.
        const std::size_t open = words.find('\'');
        const std::size_t close = open == std::string::npos ? open : words.find('\'', open + 1);
        const std::string number =
            close == std::string::npos ? std::string() : words.substr(open + 1, close - open - 1);
        nameOnce(path, "holds the number " + number + ", too large for any number a setting can hold");
        throw;
    }
    // An empty object falls through to null without a log line; other types are named first.
    if (document.is_object() && !document.empty())
        return document;
    if (!document.is_object())
        nameOnce(path, std::string("is a JSON ") + document.type_name() + ", not an object");
    return json();
}

namespace {
// The document's path, its folder made for a user's file (where its lock lies too).
vktstring configPathWithFolder(const vktstring& domain, tessiv::CONFIG_LEVEL level)
{
    const vktstring path = getJSONPath(domain, level);
    if (!path.empty() && level == tessiv::CONFIG_USER) {
        const vktstring folder = getParentFolder(path);
        if (!folderExists(folder))
            createFolder(folder);
    }
    return path;
}

// The write itself; the caller holds the file's lock.
bool writeConfigDocument(const json& document, const vktstring& domain, tessiv::CONFIG_LEVEL level)
{
    const vktstring path = configPathWithFolder(domain, level);
    if (path.empty())
        return false;
    // The writer recurses once per level.
    if (documentDepth(document) > kMaxConfigDepth) {
        logError("Could not save the configuration ", path, ": it would nest deeper than ", kMaxConfigDepth,
                 " levels");
        return false;
    }
    // Serialise first: a document that cannot be written leaves the file alone.
    const std::string text = document.dump();
    std::string reason;
    if (!writeFile(path, text.data(), text.size(), &reason)) {
        logError("Could not save the configuration ", path, ": ", reason);
        return false;
    }
    return true;
}
} // namespace

// Replaces the whole document without reading the old one. It takes the lock itself, so it must
// not be called while the caller holds a ConfigFileLock on the same path: each object opens the
// lock file separately, and the second would wait for the first even on one thread. An exception
// from serialising, such as for a string that is not UTF-8, reaches the caller.
bool saveConfig(const json& document, const vktstring& domain, tessiv::CONFIG_LEVEL level)
{
    const vktstring path = configPathWithFolder(domain, level);
    if (path.empty())
        return false;
    const ConfigFileLock lock(path);
    return writeConfigDocument(document, domain, level);
}

// A file of its own, because a lock on the settings file would move away with it when
// refuseTooDeep renames it. An empty path stays empty, which makes ConfigFileLock do nothing.
std::string configLockPath(const std::string& filePath) { return filePath.empty() ? filePath : filePath + ".lock"; }

// Waiting is bounded and failure is not fatal: without the lock a warning is logged, locked is not
// set and the caller goes on. Passing shared makes several locks draw on one waiting budget, so a
// row of held files does not cost the full wait for each.
ConfigFileLock::ConfigFileLock(const std::string& filePath, ConfigLockWait* shared)
{
    const std::string path = configLockPath(filePath);
    if (path.empty())
        return;
    // O_CLOEXEC keeps a program started meanwhile from inheriting the descriptor and holding the
    // lock on. O_NOFOLLOW makes the open fail when the lock's name is a symbolic link. The file is
    // left in place after use.
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        logWarning("The file ", filePath, " is written without its lock ", path, ": ", std::strerror(errno));
        return;
    }
    ConfigLockWait own;
    ConfigLockWait& wait = shared != nullptr ? *shared : own;
    for (int waited = 0;; waited += kConfigLockStepMs) {
        // Non-blocking, because a plain LOCK_EX could wait without end; the loop sleeps between
        // tries instead.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            return;
        }
        // An interrupted call counts as a busy lock and is tried again after one step.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            logWarning("The file ", filePath, " is written without its lock ", path, ": ", std::strerror(errno));
            return;
        }
        // Tested before sleeping, so the budget never drops below zero: with 25 ms left and a step
        // of 10, it would sleep twice and give up with 5 left. waited counts this object's sleeps
        // alone, while the budget may have been partly spent by others.
        if (wait.remainingMs < kConfigLockStepMs) {
            ++wait.passed;
            logWarning("The file ", filePath, " is written without its lock ", path,
                       ": another program holds it (waited ", waited, " ms)");
            return;
        }
        ::usleep(kConfigLockStepMs * 1000);
        wait.remainingMs -= kConfigLockStepMs;
        ++wait.steps;
    }
}

ConfigFileLock::~ConfigFileLock()
{
    if (fd >= 0)
        ::close(fd); // lets go of the lock
}

namespace {
// Loads a document that is a non-empty object, or fails; keeps the getters short.
bool loadObject(const vktstring& domain, tessiv::CONFIG_LEVEL level, json& document)
{
    document = loadConfig(domain, level);
    // Enough as a test, since loadConfig returns nothing but null or a non-empty object.
    return !document.is_null();
}

// Loads (null when absent or empty), lets `change` edit the document and saves it,
// all under the file's lock. A file that fails to parse is never overwritten: the
// parse error ends it here.
template <typename Change>
bool modify(const vktstring& domain, tessiv::CONFIG_LEVEL level, Change change)
{
    // Setters report every failure as false; no exception from loading, editing or serialising
    // gets past this point.
    try {
        const vktstring path = getJSONPath(domain, level);
        if (path.empty())
            return false;
        if (level == tessiv::CONFIG_USER) {
            // The lock file lives beside the file.
            const vktstring folder = getParentFolder(path);
            if (!folderExists(folder))
                createFolder(folder);
        }
        // Lives until the return, after the write. Letting go between load and write would allow
        // another program's change to be overwritten by the older copy held here. The write goes
        // through writeConfigDocument because saveConfig would wait for this very lock.
        const ConfigFileLock lock(path);
        json document = loadConfig(domain, level);
        // A change that answers false ends the call with the file untouched.
        if (!change(document))
            return false;
        return writeConfigDocument(document, domain, level);
    } catch (...) {
        return false;
    }
}
} // namespace

// On false, out keeps its value.
bool configValueToInt(const json& value, int32_t& out)
{
    if (value.is_boolean()) {
        out = value.get<bool>() ? 1 : 0;
    } else if (value.is_number_unsigned()) {
        // Keeps the low 32 bits: 4294967295 becomes -1 and 4294967296 becomes 0. The unsigned test
        // must come before the integer one, which is true for unsigned numbers as well.
        out = static_cast<int32_t>(static_cast<uint32_t>(value.get<uint64_t>()));
    } else if (value.is_number_integer()) {
        out = static_cast<int32_t>(static_cast<uint32_t>(value.get<int64_t>()));
    } else if (value.is_number_float()) {
        // A float beyond the 32-bit range (or no number at all) would make the
        // conversion undefined: saturate.
        const double t = std::trunc(value.get<double>());
        // Written as a negation so that a NaN lands here too and gives the maximum. 1e10 also
        // gives the maximum, -1e10 the minimum, and -2.9 was cut to -2.
        if (!(t < 2147483647.0))
            out = std::numeric_limits<int32_t>::max();
        else if (t <= -2147483648.0)
            out = std::numeric_limits<int32_t>::min();
        else
            out = static_cast<int32_t>(t);
    } else {
        return false;
    }
    return true;
}

// A null reads as an empty string and succeeds; numbers and booleans are refused, not turned into
// text, and leave out as it was.
bool configValueToString(const json& value, std::string& out)
{
    if (value.is_string())
        out = value.get<std::string>();
    else if (value.is_null())
        out.clear();
    else
        return false;
    return true;
}

// Builds path.unreadable-YYYYMMDD-HHMMSS in local time. The name is only looked up, not reserved.
std::string unreadableAsideName(const std::string& path)
{
    char stamp[32] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const std::string base = path + ".unreadable-" + stamp;
    std::string name = base;
    // lstat: a dangling link holds its name too.
    struct stat info{};
    // Two files set aside within the same second get the plain name and then the one ending in -2.
    for (int n = 2; ::lstat(name.c_str(), &info) == 0 && n < 1000; ++n)
        name = base + "-" + std::to_string(n);
    return name;
}

// False covers an empty key, a missing file or key, an unfit type and a file that does not parse.
// out is then unchanged, so a caller can put its default there first.
bool getConfigInt(const vktstring& domain, const vktstring& key, int32_t& out, tessiv::CONFIG_LEVEL level)
{
    if (key.empty())
        return false;
    try {
        json document;
        if (!loadObject(domain, level, document))
            return false;
        // Looks at top-level members only; a key is one name and is never split into a path.
        const auto it = document.find(key);
        return it != document.end() && configValueToInt(*it, out);
    } catch (...) {
        return false;
    }
}

bool getConfigString(const vktstring& domain, const vktstring& key, vktstring& out, tessiv::CONFIG_LEVEL level)
{
    if (key.empty())
        return false;
    try {
        json document;
        if (!loadObject(domain, level, document))
            return false;
        const auto it = document.find(key);
        return it != document.end() && configValueToString(*it, out);
    } catch (...) {
        return false;
    }
}

bool setConfigInt(const vktstring& domain, const vktstring& key, int32_t value, tessiv::CONFIG_LEVEL level)
{
    if (key.empty())
        return false;
    return modify(domain, level, [&](json& document) {
        // An absent or empty file arrives as null, and indexing a null by key turns it into an
        // object.
        document[key] = value;
        return true;
    });
}

bool setConfigString(const vktstring& domain, const vktstring& key, const vktstring& value,
                     tessiv::CONFIG_LEVEL level)
{
    if (key.empty())
        return false;
    return modify(domain, level, [&](json& document) {
        document[key] = value;
        return true;
    });
}

bool removeConfigKey(const vktstring& domain, const vktstring& key, tessiv::CONFIG_LEVEL level)
{
    if (key.empty())
        return false;
    // Erasing by key from a null would throw, hence the type test first. A missing key gives false
    // and no write. Removing the last key writes {}, which loadConfig later reads as null.
    return modify(domain, level, [&](json& document) { return document.is_object() && document.erase(key) > 0; });
}

bool deleteConfigKey(const vktstring& domain, const vktstring& key, tessiv::CONFIG_LEVEL level)
{
    return removeConfigKey(domain, key, level);
}

bool saveConfigIfKeyExists(const vktstring& domain, const vktstring& key, tessiv::CONFIG_LEVEL level)
{
    // Changes no value; with the key present, the file is rewritten in the serialiser's compact
    // form.
    return modify(domain, level, [&](json& document) { return document.is_object() && document.contains(key); });
}

// Lists only members that are objects themselves: {"x":{},"y":3} gives x, and the array [{},1,{}]
// gives the indices "0" and "2". Names are appended; out is not cleared.
bool getConfigStringList(const vktstring& domain, const vktstring& key, std::vector<vktstring>& out,
                         tessiv::CONFIG_LEVEL level)
{
    try {
        json document;
        if (!loadObject(domain, level, document))
            return false;
        const auto it = document.find(key);
        // A missing key in an existing document is an empty list and a success, unlike a missing
        // document.
        if (it == document.end())
            return true;
        if (it->is_object()) {
            for (const auto& [name, value] : it->items())
                if (value.is_object())
                    out.push_back(name);
        } else if (it->is_array()) {
            for (std::size_t i = 0; i < it->size(); ++i)
                if ((*it)[i].is_object())
                    out.push_back(std::to_string(i));
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool getConfigStringListMerged(const vktstring& domain, const vktstring& key, std::vector<vktstring>& out)
{
    // False here means the system document could not be had, so the user's list alone decides the
    // result.
    if (!getConfigStringList(domain, key, out, tessiv::CONFIG_SYSTEM))
        return getConfigStringList(domain, key, out, tessiv::CONFIG_USER);
    std::vector<vktstring> user;
    // System names keep their places at the front and user names not yet present follow. For
    // arrays the names are indices, so entry "0" of both levels appears once. A user document that
    // cannot be had leaves the system list as the result.
    if (getConfigStringList(domain, key, user, tessiv::CONFIG_USER))
        for (const vktstring& name : user)
            if (std::find(out.begin(), out.end(), name) == out.end())
                out.push_back(name);
    return true;
}

bool listConfigKeys(const vktstring& domain, const std::vector<vktstring>& keyNames, std::vector<vktstring>& out,
                    tessiv::CONFIG_LEVEL level)
{
    if (keyNames.size() == 1)
        return getConfigStringList(domain, keyNames.front(), out, level);
    std::fprintf(stderr, "NOT IMPLEMENTED listConfigKeys(%s, keyNames, keys, level:%d\n", domain.c_str(),
                 static_cast<int>(level));
    return false;
}

bool listConfigStringKeys(const vktstring& domain, const vktstring& key, std::vector<vktstring>&,
                          tessiv::CONFIG_LEVEL level)
{
    std::fprintf(stderr, "NOT IMPLEMENTED! listConfigStringKeys(%s, %s, level:%d\n", domain.c_str(), key.c_str(),
                 static_cast<int>(level));
    return false;
}

bool getConfigStringAtPath(const vktstring& domain, const std::vector<vktstring>& keys, vktstring& out,
                           tessiv::CONFIG_LEVEL level)
{
    if (keys.empty())
        return false;
    try {
        json document;
        if (!loadObject(domain, level, document))
            return false;
        // Points into document, which must outlive the walk. With the keys a and b,
        // {"a":{"b":"x"}} gives x; a missing member or a non-object on the way gives false.
        const json* current = &document;
        for (const vktstring& key : keys) {
            if (!current->is_object())
                return false;
            const auto it = current->find(key);
            if (it == current->end())
                return false;
            current = &*it;
        }
        if (current->is_string())
            out = current->get<std::string>();
        else if (current->is_null())
            out.clear();
        else
            return false;
        return true;
    } catch (...) {
        return false;
    }
}

bool setConfigStringAtPath(const vktstring& domain, const std::vector<vktstring>& keys, const vktstring& value,
                           tessiv::CONFIG_LEVEL level)
{
    if (keys.empty())
        return false;
    return modify(domain, level, [&](json& document) {
        json* node = &document;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            // Indexing creates a missing member as null, which then becomes an object. Any other
            // value in the way is replaced and lost: setting a, b in {"a":5} leaves a as an object
            // holding only b.
            json& member = (*node)[keys[i]];
            if (!member.is_object())
                member = json::object();
            node = &member;
        }
        (*node)[keys.back()] = value;
        return true;
    });
}

// Comes from calloc, so it goes back through memFree, not delete.
void* memAllocZeroed(std::size_t size) { return std::calloc(size, 1); }

void memFree(void* pointer) { std::free(pointer); }

// On failure the result is null and the old block is still the caller's, so keep the old pointer
// until the result is tested. Bytes gained by growing are not zeroed.
void* memRealloc(void* pointer, std::size_t size) { return std::realloc(pointer, size); }
