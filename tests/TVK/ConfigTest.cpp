/*
 * Exercises the configuration store against real files: getters, setters, removal, section lists,
 * key paths, the file lock and the nesting and size limits. A typical test writes a document byte
 * for byte, calls the store, then compares the result, the file's exact bytes or the log lines.
 * Outputs are preset to marker values, so a refused read can be shown to leave them alone. The
 * expected places come from HOME and TESSIV_SYSTEM_ROOT, which must be set before a test uses
 * them. Later tests bring in threads, processes and a held lock to check that changes are neither
 * torn nor lost.
 */
#include "AtOnce.h"
#include "LogCapture.h"
#include "TestEnv.h"

#include <TVK/Config.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using tessiv::CONFIG_SYSTEM;
using tessiv::CONFIG_USER;
using tessiv::test::LogCapture;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {
const char* const kDomain = "Tessiv/Castine";

std::string home() { return std::getenv("HOME"); }
// Spelled out by hand rather than asked of getJSONPath, so that a change of the path shows up as a
// failure.
std::string userFile() { return home() + "/.config/Tessiv/Castine/.config"; }
// ASSERT_TRUE returns from this helper only; the calling test goes on after a failed write.
void writeUserFile(const std::string& bytes) { ASSERT_TRUE(writeWholeFile(userFile(), bytes)); }
} // namespace

TEST(ConfigStore, PathsOfBothLevels)
{
    EXPECT_EQ(getJSONPath(kDomain, CONFIG_USER), home() + "/.config/Tessiv/Castine/.config");
    const std::string root = std::getenv("TESSIV_SYSTEM_ROOT");
    // With the root set, Tessiv/Castine keeps its file in the root itself, while Tessiv/Daskell
    // gets its own folders below it. Without the variable the path falls under /opt.
    EXPECT_EQ(getJSONPath(kDomain, CONFIG_SYSTEM), root + "/.config");
    EXPECT_EQ(getJSONPath("Tessiv/Daskell", CONFIG_SYSTEM), root + "/Tessiv/Daskell/.config");
    unsetenv("TESSIV_SYSTEM_ROOT");
    EXPECT_EQ(getJSONPath(kDomain, CONFIG_SYSTEM), "/opt/Tessiv/Castine/.config");
    EXPECT_EQ(getJSONPath(kDomain, static_cast<tessiv::CONFIG_LEVEL>(2)), "");
}

// A domain is exactly two safe names: anything else has no file, so nothing is
// read, written or created outside the configuration folders.
TEST(ConfigStore, UnsafeDomainsAreRefused)
{
    // The entries cover a step upwards, too many or too few parts, a dot name, an empty part, a
    // backslash and a newline.
    for (const char* domain : {"../x", "a/b/c", "Tessiv/..", "Tessiv/.", "Tessiv", "", "/Tessiv/Castine",
                               "Tessiv/", "a\\b/c", "Tes\nsiv/Castine"}) {
        SCOPED_TRACE(domain);
        for (auto level : {CONFIG_USER, CONFIG_SYSTEM})
            EXPECT_EQ(getJSONPath(domain, level), "");
        EXPECT_FALSE(setConfigInt(domain, "a", 1, CONFIG_USER));
        EXPECT_FALSE(setConfigStringAtPath(domain, {"a", "b"}, "x", CONFIG_USER));
        int32_t value = 7;
        EXPECT_FALSE(getConfigInt(domain, "a", value, CONFIG_USER));
        EXPECT_EQ(value, 7);
    }
    // Refusal has to come before folders are made: one created on the way would show here.
    EXPECT_TRUE(fs::is_empty(testDir() + "/home"));
    EXPECT_TRUE(fs::is_empty(testDir() + "/system"));
}

TEST(ConfigStore, WritesCompactSortedUtf8)
{
    // Stored b before a, so the sorted output can't be mere insertion order.
    EXPECT_TRUE(setConfigString(kDomain, "b", "x", CONFIG_USER));
    EXPECT_TRUE(setConfigInt(kDomain, "a", 1, CONFIG_USER));
    EXPECT_EQ(readWholeFile(userFile()), R"({"a":1,"b":"x"})");

    // Replacing a value of another type; only what JSON requires is escaped.
    EXPECT_TRUE(setConfigString(kDomain, "a", "caf\xC3\xA9 \"q\" \\ \n\x01", CONFIG_USER));
    // B sorts before a because keys compare by byte, 0x42 against 0x61. The lowest int is written
    // as a difference because 2147483648 doesn't fit an int.
    EXPECT_TRUE(setConfigInt(kDomain, "B", -2147483647 - 1, CONFIG_USER));
    EXPECT_EQ(readWholeFile(userFile()), "{\"B\":-2147483648,\"a\":\"caf\xC3\xA9 \\\"q\\\" \\\\ \\n\\u0001\",\"b\":\"x\"}");

    std::string text;
    EXPECT_TRUE(getConfigString(kDomain, "a", text, CONFIG_USER));
    EXPECT_EQ(text, "caf\xC3\xA9 \"q\" \\ \n\x01");
    int32_t value = 0;
    EXPECT_TRUE(getConfigInt(kDomain, "B", value, CONFIG_USER));
    EXPECT_EQ(value, -2147483647 - 1);
}

TEST(ConfigStore, GettersConvertOrRefuseByType)
{
    writeUserFile(R"({"f":3.9,"neg":-3.9,"t":true,"no":false,"big":4294967297,"huge":1e20,"tiny":-1e20,)"
                  R"("u":18446744073709551615,"s":"txt","n":null,"o":{"x":1},"arr":[1]})");
    struct IntCase {
        const char* key;
        bool ok;
        int32_t value;
    };
    // Fractions are cut toward zero, so -3.9 gives -3. Integers keep their low 32 bits: 4294967297
    // is 2^32 + 1 and gives 1, and 2^64 - 1 gives -1. Floating values beyond the range stop at its
    // ends instead, and booleans count as 1 and 0.
    const IntCase ints[] = {
        {"f", true, 3},           {"neg", true, -3},       {"t", true, 1},
        {"no", true, 0},          {"big", true, 1},        {"u", true, -1},
        {"huge", true, 2147483647}, {"tiny", true, -2147483647 - 1},
        {"s", false, 0},          {"n", false, 0},         {"o", false, 0},
        {"arr", false, 0},        {"missing", false, 0},   {"", false, 0},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.key);
        // 77 appears in no expected result, so finding it shows that the getter didn't touch the
        // output.
        int32_t value = 77;
        EXPECT_EQ(getConfigInt(kDomain, c.key, value, CONFIG_USER), c.ok);
        EXPECT_EQ(value, c.ok ? c.value : 77);
    }

    struct TextCase {
        const char* key;
        bool ok;
        const char* value;
    };
    // Null reads as an empty text and succeeds, unlike in the integer getter; numbers and booleans
    // are not turned into text.
    const TextCase texts[] = {
        {"s", true, "txt"}, {"n", true, ""},        {"f", false, "keep"}, {"t", false, "keep"},
        {"o", false, "keep"}, {"missing", false, "keep"}, {"", false, "keep"},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.key);
        std::string value = "keep";
        EXPECT_EQ(getConfigString(kDomain, c.key, value, CONFIG_USER), c.ok);
        EXPECT_EQ(value, c.value);
    }
}

// A damaged file is never overwritten, and every accessor answers false.
TEST(ConfigStore, SyntaxErrorsLeaveTheFileAlone)
{
    // A cut-off object, a trailing comma, a comment, text after the document, a byte that isn't
    // UTF-8, and an empty file.
    for (const char* bad : {"{", R"({"a":1,})", "// note\n{\"a\":1}", R"({"a":1} x)", "{\"a\":\"\xFF\"}", ""}) {
        SCOPED_TRACE(bad);
        writeUserFile(bad);
        int32_t value = 5;
        std::string text = "keep";
        std::vector<std::string> list;
        EXPECT_FALSE(getConfigInt(kDomain, "a", value, CONFIG_USER));
        EXPECT_FALSE(getConfigString(kDomain, "a", text, CONFIG_USER));
        EXPECT_FALSE(getConfigStringList(kDomain, "a", list, CONFIG_USER));
        EXPECT_FALSE(getConfigStringAtPath(kDomain, {"a"}, text, CONFIG_USER));
        EXPECT_FALSE(setConfigInt(kDomain, "a", 2, CONFIG_USER));
        EXPECT_FALSE(setConfigString(kDomain, "b", "x", CONFIG_USER));
        EXPECT_FALSE(setConfigStringAtPath(kDomain, {"p", "q"}, "x", CONFIG_USER));
        EXPECT_FALSE(removeConfigKey(kDomain, "a", CONFIG_USER));
        EXPECT_FALSE(saveConfigIfKeyExists(kDomain, "a", CONFIG_USER));
        EXPECT_EQ(value, 5);
        EXPECT_EQ(text, "keep");
        EXPECT_EQ(readWholeFile(userFile()), bad);
        // loadConfig lets the parse error out; the calls above turn the same error into false.
        EXPECT_THROW(loadConfig(kDomain, CONFIG_USER), nlohmann::json::parse_error);
    }
}

// Well-formed files without members count as missing; a setter then writes only its own.
TEST(ConfigStore, DocumentsWithoutMembersActAsMissing)
{
    // nullptr stands for no file at all; the other texts parse, yet none is an object with
    // members.
    const char* const contents[] = {"{}", "[]", "[{\"a\":1}]", "5", "\"s\"", "null", nullptr};
    for (const char* empty : contents) {
        SCOPED_TRACE(empty ? empty : "(no file)");
        // Removes what the previous round's setter wrote, or the no-file case would still find z.
        fs::remove_all(home() + "/.config");
        if (empty)
            writeUserFile(empty);
        EXPECT_TRUE(loadConfig(kDomain, CONFIG_USER).is_null());
        int32_t value = 5;
        std::vector<std::string> list;
        EXPECT_FALSE(getConfigInt(kDomain, "a", value, CONFIG_USER));
        EXPECT_FALSE(getConfigStringList(kDomain, "a", list, CONFIG_USER));
        EXPECT_FALSE(removeConfigKey(kDomain, "a", CONFIG_USER));
        EXPECT_TRUE(setConfigInt(kDomain, "z", 3, CONFIG_USER));
        EXPECT_EQ(readWholeFile(userFile()), R"({"z":3})");
    }
}

TEST(ConfigStore, FailedSavesAreReportedAndLoseNothing)
{
    // The domain's folder is a plain file: nothing can be written below it.
    ASSERT_TRUE(writeWholeFile(home() + "/.config/Tessiv/Castine", "not a folder"));
    EXPECT_FALSE(setConfigInt(kDomain, "a", 1, CONFIG_USER));
    EXPECT_FALSE(setConfigStringAtPath(kDomain, {"p", "q"}, "x", CONFIG_USER));
    EXPECT_EQ(readWholeFile(home() + "/.config/Tessiv/Castine"), "not a folder");
    fs::remove(home() + "/.config/Tessiv/Castine");

    // A text that is not UTF-8 cannot be serialised: the file stays as it was.
    writeUserFile(R"({"a":1})");
    EXPECT_FALSE(setConfigString(kDomain, "b", "bad \xFF", CONFIG_USER));
    // nlohmann refuses to serialise invalid UTF-8 with a type_error; saveConfig passes it on,
    // while the setter answers false.
    EXPECT_THROW(saveConfig(nlohmann::json{{"b", "bad \xFF"}}, kDomain, CONFIG_USER), nlohmann::json::type_error);
    EXPECT_EQ(readWholeFile(userFile()), R"({"a":1})");

    // The system level is written by installers: its folders are never created.
    EXPECT_FALSE(setConfigInt("Tessiv/Daskell", "a", 1, CONFIG_SYSTEM));
    EXPECT_FALSE(fs::exists(testDir() + "/system/Tessiv"));
    // This succeeds because the file for Tessiv/Castine lies straight in the existing system root,
    // with no folder to make.
    EXPECT_TRUE(setConfigInt(kDomain, "a", 1, CONFIG_SYSTEM));
    EXPECT_EQ(readWholeFile(testDir() + "/system/.config"), R"({"a":1})");
}

TEST(ConfigStore, RemoveAndRewrite)
{
    // The spaces are a marker: they survive as long as the file isn't rewritten and vanish once it
    // is, even when saveConfigIfKeyExists changes no value.
    writeUserFile(R"({ "a" : 1, "b" : 2 })");
    EXPECT_FALSE(saveConfigIfKeyExists(kDomain, "c", CONFIG_USER));
    EXPECT_FALSE(removeConfigKey(kDomain, "c", CONFIG_USER));
    EXPECT_FALSE(deleteConfigKey(kDomain, "", CONFIG_USER));
    EXPECT_EQ(readWholeFile(userFile()), R"({ "a" : 1, "b" : 2 })");

    EXPECT_TRUE(saveConfigIfKeyExists(kDomain, "a", CONFIG_USER));
    EXPECT_EQ(readWholeFile(userFile()), R"({"a":1,"b":2})");
    EXPECT_TRUE(removeConfigKey(kDomain, "a", CONFIG_USER));
    EXPECT_EQ(readWholeFile(userFile()), R"({"b":2})");
    EXPECT_TRUE(deleteConfigKey(kDomain, "b", CONFIG_USER));
    EXPECT_EQ(readWholeFile(userFile()), "{}");
}

TEST(ConfigStore, SectionLists)
{
    // Only members that are objects count as sections: P yields a and c in sorted order, without
    // the number b. For an array the positions of its objects are listed, here 1 and 3.
    writeUserFile(R"({"P":{"c":{"x":1},"b":1,"a":{}},"A":[1,{},"s",{"k":2}],"S":"text"})");
    std::vector<std::string> list{"kept"};
    EXPECT_TRUE(getConfigStringList(kDomain, "P", list, CONFIG_USER));
    // The function appends; what the list held stays in front.
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "a", "c"}));

    list.clear();
    EXPECT_TRUE(getConfigStringList(kDomain, "A", list, CONFIG_USER));
    EXPECT_EQ(list, (std::vector<std::string>{"1", "3"}));
    list.clear();
    // A text or a missing key has no sections, which counts as success with nothing added.
    EXPECT_TRUE(getConfigStringList(kDomain, "S", list, CONFIG_USER));
    EXPECT_TRUE(getConfigStringList(kDomain, "missing", list, CONFIG_USER));
    EXPECT_TRUE(list.empty());

    // Exactly one key name is the same as a list; more are not supported.
    EXPECT_TRUE(listConfigKeys(kDomain, {"P"}, list, CONFIG_USER));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "c"}));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(listConfigKeys(kDomain, {"P", "c"}, list, CONFIG_USER));
    EXPECT_FALSE(listConfigStringKeys(kDomain, "P", list, CONFIG_SYSTEM));
    // The levels appear as numbers, 0 for user and 1 for system, and the two lines differ in
    // wording, so they are compared whole.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "NOT IMPLEMENTED listConfigKeys(Tessiv/Castine, keyNames, keys, level:0\n"
              "NOT IMPLEMENTED! listConfigStringKeys(Tessiv/Castine, P, level:1\n");
    EXPECT_EQ(list, (std::vector<std::string>{"a", "c"}));
}

TEST(ConfigStore, MergedListPutsSystemSectionsFirst)
{
    const std::string systemFile = testDir() + "/system/.config";
    writeUserFile(R"({"Products":{"y":{},"z":{},"n":0}})");
    std::vector<std::string> list;
    EXPECT_TRUE(getConfigStringListMerged(kDomain, "Products", list)); // no system file: the user's
    EXPECT_EQ(list, (std::vector<std::string>{"y", "z"}));

    ASSERT_TRUE(writeWholeFile(systemFile, R"({"Products":{"x":{},"y":{}}})"));
    list.clear();
    EXPECT_TRUE(getConfigStringListMerged(kDomain, "Products", list));
    // x and y come from the system file; of the user's y and z only z is new, so y appears once.
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y", "z"}));

    fs::remove(userFile());
    list.clear();
    EXPECT_TRUE(getConfigStringListMerged(kDomain, "Products", list));
    EXPECT_EQ(list, (std::vector<std::string>{"x", "y"}));
}

TEST(ConfigStore, NestedStrings)
{
    // vendor goes in first and name second, yet the file shows name first: nested objects are
    // sorted too.
    EXPECT_TRUE(setConfigStringAtPath(kDomain, {"Products", "Daskell", "vendor"}, "Tessiv", CONFIG_USER));
    EXPECT_TRUE(setConfigStringAtPath(kDomain, {"Products", "Daskell", "name"}, "D", CONFIG_USER));
    EXPECT_TRUE(setConfigInt(kDomain, "p", 5, CONFIG_USER));
    EXPECT_TRUE(setConfigStringAtPath(kDomain, {"p", "q"}, "v", CONFIG_USER)); // a number becomes an object
    EXPECT_TRUE(setConfigStringAtPath(kDomain, {"top"}, "t", CONFIG_USER));
    EXPECT_EQ(readWholeFile(userFile()),
              R"({"Products":{"Daskell":{"name":"D","vendor":"Tessiv"}},"p":{"q":"v"},"top":"t"})");

    struct Case {
        std::vector<std::string> keys;
        bool ok;
        const char* value;
    };
    const Case cases[] = {
        {{"Products", "Daskell", "vendor"}, true, "Tessiv"},
        {{"top"}, true, "t"},
        {{"top", "x"}, false, "keep"},            // a middle key naming a string
        {{"Products", "Daskell"}, false, "keep"}, // an object, not a text
        {{"Products", "Other", "vendor"}, false, "keep"},
        {{}, false, "keep"},
    };
    for (const Case& c : cases) {
        std::string value = "keep";
        EXPECT_EQ(getConfigStringAtPath(kDomain, c.keys, value, CONFIG_USER), c.ok);
        EXPECT_EQ(value, c.value);
    }
    EXPECT_FALSE(setConfigStringAtPath(kDomain, {}, "x", CONFIG_USER));
}

// Readers never see a half-written document while others rewrite it.
TEST(ConfigStore, ConcurrentWritersNeverLeaveATornFile)
{
    // Must be written before the reader starts, since a missing file loads as null and would count
    // as torn. The 20000 bytes make a partly written file easier to catch.
    ASSERT_TRUE(setConfigString(kDomain, "pad", std::string(20000, 'p'), CONFIG_USER));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!done.load()) {
            try {
                if (loadConfig(kDomain, CONFIG_USER).is_null())
                    ++torn;
            } catch (...) {
                // A half-written document would fail to parse and throw; an exception leaving the
                // thread would end the process.
                ++torn;
            }
        }
    });
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([w] {
            for (int i = 0; i < 25; ++i)
                EXPECT_TRUE(setConfigInt(kDomain, "w" + std::to_string(w), i, CONFIG_USER));
        });
    for (std::thread& t : writers)
        t.join();
    // Set only after the writers have ended, so the reader goes on loading until their last write.
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    int32_t value = 0;
    EXPECT_TRUE(getConfigInt(kDomain, "w0", value, CONFIG_USER) || getConfigInt(kDomain, "w1", value, CONFIG_USER));
    std::string pad;
    EXPECT_TRUE(getConfigString(kDomain, "pad", pad, CONFIG_USER));
    EXPECT_EQ(pad.size(), 20000u);
    // No temporary files are left beside the document; its lock file stays.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(home() + "/.config/Tessiv/Castine"))
        entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{".config", ".config.lock"}));
}

// Two processes changing the one file at once (two tvk-cli runs, the engine and the
// editor's host) keep every key: each change holds the file's lock from its read to
// its rename.
TEST(ConfigStore, TwoProcessesWritingAtOnceKeepEveryKey)
{
    constexpr int kKeys = 100;
    const auto writer = [](const std::string prefix) {
        return [prefix] {
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = setConfigInt(kDomain, prefix + std::to_string(i), i, CONFIG_USER) && ok;
            return ok;
        };
    };
    EXPECT_TRUE(tessiv::test::writeAtOnce({writer("a"), writer("b")}));
    EXPECT_EQ(tessiv::test::missingKeys(loadConfig(kDomain, CONFIG_USER), {"a", "b"}, kKeys), 0);
}

// A lock held all along: writes sharing a wait spend it once, then try once each;
// the change is written all the same, with a line per write.
TEST(ConfigStore, AHeldLockIsWaitedForOnceByWritesSharingAWait)
{
    // Also creates the lock file, which the open below needs because it doesn't pass O_CREAT.
    ASSERT_TRUE(setConfigInt(kDomain, "a", 1, CONFIG_USER));
    const int held = ::open(configLockPath(userFile()).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock belongs to the open file description, so this lock also holds off a ConfigFileLock
    // that opens the file anew in the same process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    LogCapture log;
    ConfigLockWait wait{100};
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(ConfigFileLock(userFile(), &wait).held());
    // steps is counted over the three locks together: had each waited its own 100 ms, it would be
    // three times as high.
    EXPECT_EQ(wait.steps, 100 / kConfigLockStepMs);
    EXPECT_EQ(wait.passed, 3);
    EXPECT_EQ(log.count("is written without its lock"), 3) << log.text();
    ::close(held);
    // The wait is used up by now, so success shows that the lock is tried at least once even then.
    EXPECT_TRUE(ConfigFileLock(userFile(), &wait).held()) << "a free lock is taken without waiting";
}

// The writer recurses once per level: a file nested past the bound is never parsed.
// A user file is set aside once with a line and the next change starts afresh; a
// system file stays and is named once. In memory the bound holds for saves too.
TEST(ConfigStore, FilesNestedPastTheBoundAreSetAside)
{
    const auto nested = [](int levels) {
        // One object and levels - 1 arrays around a string, so 64 levels are 1 + 63. The string
        // holds brackets of its own, which a counter must not take for nesting.
        std::string text = "{\"skin\":\"x\",\"deep\":";
        text += std::string(levels - 1, '[') + "\"]}[{\"" + std::string(levels - 1, ']') + "}";
        return text;
    };
    ASSERT_EQ(jsonNestingDepth(nested(kMaxConfigDepth)), kMaxConfigDepth);
    ASSERT_EQ(jsonNestingDepth(nested(100000), 1 << 30), 100000);

    writeUserFile(nested(kMaxConfigDepth));
    vktstring skin;
    EXPECT_TRUE(getConfigString(kDomain, "skin", skin, CONFIG_USER));
    EXPECT_EQ(skin, "x");

    const std::string deep = nested(100000);
    writeUserFile(deep);
    {
        LogCapture log;
        int32_t value = 7;
        EXPECT_FALSE(getConfigInt(kDomain, "skin", value, CONFIG_USER));
        EXPECT_EQ(log.count("E:"), 1);
        EXPECT_EQ(log.count(userFile() + " nests deeper than 64 levels; it is kept as " + userFile() +
                            ".unreadable-"),
                  1);
        EXPECT_TRUE(setConfigString(kDomain, "skin", "dark", CONFIG_USER));
        // Still one: the deep file was moved away by the read, so the setter finds none and has
        // nothing to report.
        EXPECT_EQ(log.count("E:"), 1);
    }
    // Nothing of the old file is carried over, not even its own skin.
    EXPECT_EQ(readWholeFile(userFile()), "{\"skin\":\"dark\"}");
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(fs::path(userFile()).parent_path()))
        if (entry.path().filename().string().rfind(".config.unreadable-", 0) == 0)
            aside.push_back(readWholeFile(entry.path().string()));
    EXPECT_EQ(aside, std::vector<std::string>{deep});

    const std::string system = getJSONPath(kDomain, CONFIG_SYSTEM);
    // 65 levels, the smallest depth that is refused.
    ASSERT_TRUE(writeWholeFile(system, nested(kMaxConfigDepth + 1)));
    {
        LogCapture log;
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(getConfigString(kDomain, "skin", skin, CONFIG_SYSTEM));
        EXPECT_EQ(log.count(system + " nests deeper than 64 levels; it is not read"), 1);
    }
    EXPECT_EQ(readWholeFile(system), nested(kMaxConfigDepth + 1));

    // A path of keys that would nest past the bound is refused before any writing.
    LogCapture log;
    EXPECT_FALSE(setConfigStringAtPath(kDomain, std::vector<vktstring>(kMaxConfigDepth + 1, "k"), "v", CONFIG_USER));
    EXPECT_EQ(log.count("would nest deeper than 64 levels"), 1);
    // Each key opens one object, so 64 keys nest exactly 64 deep and pass, while 65 don't.
    EXPECT_TRUE(setConfigStringAtPath(kDomain, std::vector<vktstring>(kMaxConfigDepth, "k"), "v", CONFIG_USER));
    EXPECT_EQ(jsonNestingDepth(readWholeFile(userFile())), kMaxConfigDepth);
}

// A file read as absent says why, once while it stays as it is; one past the size
// bound is refused by its size, before anything of it is read.
TEST(ConfigStore, UnreadFilesAreNamedWithTheirCause)
{
    // Column and byte numbers count from 1. The first text is 11 characters long, so the parser
    // fails at column 12; NaN starts at byte 9, and for -Infinity the word after the sign is
    // reported, at byte 10.
    const std::string path = userFile();
    const struct {
        std::string text;
        std::string line;
    } cases[] = {
        {R"({"a":1,"b":)", path + " is not valid JSON: parse error at line 1, column 12: syntax error while parsing value"},
        {R"({"gain":1e999})", path + " holds the number 1e999, too large for any number a setting can hold"},
        {R"({"gain":-2e400,"a":1})", path + " holds the number -2e400, too large for any number a setting can hold"},
        {R"({"gain":NaN})", path + " holds NaN or Infinity at byte 9, which JSON has no number for"},
        {R"({"gain":-Infinity})", path + " holds NaN or Infinity at byte 10, which JSON has no number for"},
        {R"([1,2,3])", path + " is a JSON array, not an object"},
        {"{\"a\":\"" + std::string((16u << 20) - 7, 'x') + "\"}", path + " is larger than 16777216 bytes"},
    };
    // The one past the bound by a byte, and one at the bound that is read.
    writeUserFile("{\"a\":\"" + std::string((16u << 20) - 8, 'x') + "\"}");
    {
        LogCapture log;
        std::string at;
        EXPECT_TRUE(getConfigString(kDomain, "a", at, CONFIG_USER));
        // The frame around the filler takes 8 bytes, so this file is 16777216 bytes long, exactly
        // the limit; the case with one x more has 16777217.
        EXPECT_EQ(at.size(), (16u << 20) - 8);
        EXPECT_EQ(log.count("E:"), 0);
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        writeUserFile(c.text);
        // A fresh capture for each case, taken after the file is written, so the count covers this
        // file's reads only.
        LogCapture log;
        int32_t value = 5;
        for (int i = 0; i < 3; ++i)
            EXPECT_FALSE(getConfigInt(kDomain, "a", value, CONFIG_USER));
        EXPECT_EQ(value, 5);
        EXPECT_EQ(log.count(c.line), 1) << log.text().substr(0, 2000);
        EXPECT_EQ(log.count("E:"), 1);
    }
}
