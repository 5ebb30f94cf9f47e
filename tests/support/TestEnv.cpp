/*
 * Supplies the test program's main and the helpers its tests share. main fixes one base folder
 * from the TMPDIR it was started with, then registers a listener that gives each test case its own
 * folders and points HOME, TMPDIR and TESSIV_SYSTEM_ROOT at them. The base must be set before the
 * tests run, because the listener overwrites TMPDIR at every test start. testDir is useful only
 * once a case has started, processDir once main has set the base.
 */
#include "TestEnv.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace tessiv::test {
namespace {

std::string g_base;
std::string g_current;

// Gives every test case its own HOME, TMPDIR and system folder, so no case sees
// another's files; the folders of a passing case are removed.
class FreshFolders : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& info) override
    {
        std::string name = std::string(info.test_suite_name()) + "." + info.name();
        // Parameterized tests have slashes in their names; "Suite/0.Reads/1" becomes the single
        // folder name "Suite_0.Reads_1".
        for (char& c : name)
            if (c == '/')
                c = '_';
        // The process id keeps two programs running the same case at once out of each other's
        // folders.
        g_current = g_base + "/" + name + "-" + std::to_string(getpid());
        fs::remove_all(g_current);
        for (const char* sub : {"home", "tmp", "system"})
            fs::create_directories(g_current + "/" + sub);
        setenv("HOME", (g_current + "/home").c_str(), 1);
        setenv("TMPDIR", (g_current + "/tmp").c_str(), 1);
        setenv("TESSIV_SYSTEM_ROOT", (g_current + "/system").c_str(), 1);
    }

    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (info.result() && info.result()->Passed()) {
            std::error_code ec;
            fs::remove_all(g_current, ec);
        }
    }

    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        std::error_code ec;
        fs::remove_all(processFolder(), ec);
    }

public:
    static std::string processFolder() { return g_base + "/process-" + std::to_string(getpid()); }
};

} // namespace

std::string fixturePath(const std::string& name) { return std::string(TESSIV_FIXTURES_DIR) + "/" + name; }

std::string testDir() { return g_current; }

std::string processDir()
{
    const std::string dir = FreshFolders::processFolder();
    fs::create_directories(dir);
    return dir;
}

bool eventually(const std::function<bool()>& done, int seconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        // Tested only after done() has failed, so the condition is tried at least once even with
        // zero seconds.
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string repeated(const std::string& part, int times)
{
    std::string out;
    // A negative count is clamped before the cast, which would otherwise turn it into a huge size
    // and make reserve throw.
    out.reserve(part.size() * size_t(times > 0 ? times : 0));
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

bool writeWholeFile(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Closing flushes the buffer, so a write that fails only then still shows in the stream state
    // returned below.
    out.close();
    return static_cast<bool>(out);
}

} // namespace tessiv::test

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const char* tmp = getenv("TMPDIR");
    tessiv::test::g_base = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/tessiv-tests";
    fs::create_directories(tessiv::test::g_base);
    ::testing::UnitTest::GetInstance()->listeners().Append(new tessiv::test::FreshFolders);
    return RUN_ALL_TESTS();
}
