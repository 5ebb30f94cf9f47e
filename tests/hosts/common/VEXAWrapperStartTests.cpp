// Start-up and teardown of the engine-library client against the fake engine.
#include "ClientTestSupport.h"
#include "ModuleLog.h"

#include <TVK/Config.h>
#include <TVK/Dialogs.h>

#include <climits>
#include <cstdio>
#include <dlfcn.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>
#include <sys/stat.h>
#include <sstream>

namespace {

int32_t ignoreCallback(uint32_t, const void*, void*, int32_t, int32_t, int32_t, float, void*) { return 0; }

// Index of the first fake log line starting with prefix, -1 when none.
int lineIndex(const std::vector<std::string>& lines, const std::string& prefix, int from = 0)
{
    for (int i = from; i < int(lines.size()); ++i)
        if (lines[i].compare(0, prefix.size(), prefix) == 0)
            return i;
    return -1;
}

// Each prefix must follow the one before it.
void expectOrder(const std::vector<std::string>& lines, const std::vector<std::string>& prefixes)
{
    int at = -1;
    for (const std::string& prefix : prefixes) {
        const int found = lineIndex(lines, prefix, at + 1);
        EXPECT_GT(found, at) << "missing or out of order: " << prefix;
        if (found > at)
            at = found;
    }
}

} // namespace

TEST_F(ClientTest, StartUpAndTeardownSendTheOpcodesInOrder)
{
    ASSERT_TRUE(start(ignoreCallback, 0xF0));
    EXPECT_TRUE(client->isReady());
    client->removeHostCallback(ignoreCallback, this);
    client.reset();

    const auto lines = fake->lines();
    char marker[32];
    std::snprintf(marker, sizeof(marker), "0x%llx", static_cast<unsigned long long>(kWrapperMarker));
    expectOrder(lines, {"8 index=1",
                        "9 ins=0 outs=2 kind=0xFA96 version=2124 folder=" + folder + " marker=" + marker +
                            " extra=/NOCLUE",
                        "30/0x10003", "30/0x10007 mask=0xF0", "30/0x10000", "11 rate=44100 block=1024", "34",
                        "10 engine="});
    EXPECT_EQ(lineIndex(lines, "32 "), -1) << "a stored callback replaces the client's own";
    EXPECT_EQ(fake->engineCount(), 0);

    const auto log = capture->text();
    // The test holds the library, so it is resident, as it is for every instance after
    // a process's first: ordinary use, not a warning.
    EXPECT_NE(log.find(" was already loaded: shared with this process's other instances"), std::string::npos);
    EXPECT_EQ(log.find("W:"), std::string::npos) << log;
    char resolved[PATH_MAX];
    ASSERT_NE(realpath(FakeCastine::path(), resolved), nullptr);
    EXPECT_NE(log.find(std::string("Engine library resolved to: ") + resolved), std::string::npos);
    EXPECT_NE(log.find(std::string("Trying to dlopen: *") + resolved + "*"), std::string::npos);
    EXPECT_NE(log.find("queried details: Fake Castine Engine v0.001 (test)"), std::string::npos);
    EXPECT_NE(log.find("ProductId:9902(Tessiv - quorvella Daskell) slots:1, url:https://fake.invalid/help"),
              std::string::npos);
    EXPECT_NE(log.find("VEXAWrapper::destroyEngine() calling dlclose(m_hEngineSO)"), std::string::npos);
}

TEST_F(ClientTest, WithoutAStoredCallbackTheClientRegistersItsOwnForMessagesAndProgress)
{
    ASSERT_TRUE(start());
    const auto lines = fake->lines();
    EXPECT_NE(lineIndex(lines, "32 mask=0xA"), -1);
    EXPECT_EQ(lineIndex(lines, "30/0x10007"), -1);

    // The engine's messages reach the client's own callback and its log.
    EXPECT_EQ(fake->raise(client->engineHandle(), 0x1000, "Title", const_cast<char*>("Body"), 1, 0, 0, 0.0f), 1);
    EXPECT_EQ(fake->raise(client->engineHandle(), 0x2003, nullptr, nullptr, 0, 0, 0, 0.0f), 0)
        << "parameter changes are not in the client's mask";
    EXPECT_GE(capture->indexOf("ENGINE WARNING: Title:"), 0);
    EXPECT_GT(capture->indexOf("Title Content:Body"), capture->indexOf("ENGINE WARNING: Title:"));
}

class LogFileTest : public ClientTest {
protected:
    bool captureLog() const override { return false; }
};

TEST_F(LogFileTest, TheModuleLogIsNamedAfterProductHostKindAndProgram)
{
    // The module opens its log once per process and an earlier case's capture may
    // hold the lines: look in a process of its own (which inherits the parent's log
    // descriptor, hence the whole path).
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const char* home = std::getenv("HOME");
            const std::string path = std::string(home ? home : "") + "/.config/Tessiv/quorvella Daskell/quorvella Daskell_CLAP_hosts_common_tests.log";
            if (!start())
                std::_Exit(2);
            const std::string text = tessiv::test::openFileText(path);
            const bool ok = text.find("Trying to dlopen: *") != std::string::npos &&
                            text.find("queried details: ") != std::string::npos &&
                            text.find("ProductId:") != std::string::npos;
            if (!ok)
                std::fprintf(stderr, "%s holds:\n%s\n", path.c_str(), text.c_str());
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ClientTest, ALibraryNotYetResidentIsLoadedAndUnloaded)
{
    fake.reset();
    // The loader may keep a closed library mapped (unique symbols pin it); then the
    // "not yet resident" path cannot be reached from this process.
    if (void* still = dlopen(FakeCastine::path(), RTLD_NOLOAD | RTLD_NOW)) {
        dlclose(still);
        GTEST_SKIP() << "the fake engine stays mapped after its last close";
    }
    ASSERT_TRUE(start());
    client.reset();
    EXPECT_GE(capture->indexOf(" Was not yet in memory"), 0);
    EXPECT_EQ(capture->indexOf(" was already loaded"), -1);
}

// Every failure gives false, an E line with the reason and no engine left behind.
TEST_F(ClientTest, StartUpFailuresAreReportedAndLeaveNoEngine)
{
    const std::string textFile = tessiv::test::testDir() + "/not-a-library.so";
    tessiv::test::writeWholeFile(textFile, "this is text\n");
    const std::string missing = tessiv::test::testDir() + "/missing/libCastine.so";
    struct Case {
        const char* name;
        std::string enginePath; // "" leaves the "path" key out
        bool withProduct;
        std::string errorLine;  // "" expects no E line at all
    } cases[] = {
        {"no base_dir", FakeCastine::path(), false, ""},
        {"no path", "", true, "init_internal*Tessiv Engine configuration engine path is empty!*"},
        {"missing library", missing, true, "The engine was not found: " + missing},
        {"text file as library", textFile, true, "dlopen(" + textFile + ") failed!dlerror :"},
        {"relative library path", "fake_castine.so", true, "The engine path is not absolute: fake_castine.so"},
        {"folder as library", tessiv::test::testDir(), true, "The engine is not a regular file: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        removeConfigKey("Tessiv/Castine", "path", tessiv::CONFIG_SYSTEM);
        removeConfigKey("Tessiv/quorvella Daskell", "base_dir", tessiv::CONFIG_SYSTEM);
        FakeCastine::stage("quorvella Daskell", c.withProduct ? folder : "", c.enginePath);
        fake->reset();
        recapture();

        EXPECT_FALSE(start());
        EXPECT_FALSE(client->hasEngine());
        EXPECT_FALSE(client->setAudioConfig(48000, 512, 0, 2));
        client.reset();
        EXPECT_EQ(fake->engineCount(), 0);
        EXPECT_TRUE(fake->lines().empty()) << "nothing was sent to the engine";
        if (c.errorLine.empty()) {
            EXPECT_EQ(capture->count("E:"), 0);
        } else {
            EXPECT_GE(capture->indexOf(c.errorLine), 0) << capture->text();
            EXPECT_GE(capture->indexOf("E:"), 0);
        }
    }
}

// The start-up failures of modules are boxes with no frame: each waits for the one
// shown to close, none ends another, and they come in the order raised.
TEST_F(ClientTest, StartUpFailureBoxesAreShownInTurn)
{
    const std::string dir = tessiv::test::testDir();
    const std::string shown = dir + "/shown", release = dir + "/release", program = dir + "/holding-dialog";
    std::remove(release.c_str());
    tessiv::test::writeWholeFile(program, "#!/bin/bash\nfor a; do [[ $a == --text=* ]] && printf '%s\\n' \"${a#--text=}\" >> " +
                                              shown + "; done\nwhile [[ ! -e " + release + " ]]; do sleep 0.05; done\n");
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    // Boxes an earlier case left waiting go first, quickly.
    testing::internal::CaptureStdout();
    setDialogProgramPaths("/bin/true", "");
    for (int i = 0; i < 3000 && pendingDetachedBoxes() != 0; ++i)
        usleep(10000);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(pendingDetachedBoxes(), 0u);
    setDialogProgramPaths(program, "");
    struct Reset {
        std::string release;
        ~Reset()
        {
            std::ofstream(release) << "";
            for (int i = 0; i < 3000 && pendingDetachedBoxes() != 0; ++i)
                usleep(10000);
            setDialogProgramPaths("", "");
        }
    } reset{release};
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(tessiv::test::readWholeFile(shown));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    const std::string missing = dir + "/missing/libCastine.so";
    testing::internal::CaptureStdout();
    for (const std::string& engine : {std::string(), missing}) {
        removeConfigKey("Tessiv/quorvella Daskell", "base_dir", tessiv::CONFIG_SYSTEM);
        FakeCastine::stage("quorvella Daskell", engine.empty() ? "" : folder, engine);
        EXPECT_FALSE(start());
        client.reset();
    }
    for (int i = 0; i < 3000 && lines().empty(); ++i)
        usleep(10000);
    EXPECT_EQ(lines(), std::vector<std::string>{"Can't find install directory, please reinstall"})
        << "the next waits while the first is shown";
    EXPECT_EQ(pendingDetachedBoxes(), 2u);
    std::ofstream(release) << "";
    for (int i = 0; i < 3000 && pendingDetachedBoxes() != 0; ++i)
        usleep(10000);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_NE(lines()[1].find(missing), std::string::npos) << lines()[1];
}

TEST_F(ClientTest, EngineAnswersDecideWhetherStartUpGoesOn)
{
    struct Case {
        int32_t opcode, sub;
        bool ok;
        const char* errorLine;
    } cases[] = {
        {9, -1, false, "engine error:2"},
        {30, 0x10003, true, "engine error:2"},
        {32, -1, false, "engine error:2"},
        {30, 0x10000, false, "ENGINE_GET_CURRENT_PRODUCT engine error:2"},
        {11, -1, false, "engine error:2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << "/" << c.sub);
        fake->reset();
        fake->setResult(c.opcode, c.sub, 2);
        recapture();
        EXPECT_EQ(start(), c.ok);
        EXPECT_GE(capture->indexOf(c.errorLine), 0);
        client.reset();
        EXPECT_EQ(fake->engineCount(), 0) << "a half-started engine is destroyed with its client";
    }
}

TEST_F(ClientTest, HolderOwnsItsClientAndIsKnownWhileAlive)
{
    auto holder = std::make_unique<tessiv::VEXAWrapperHolder>();
    const tessiv::VEXAWrapperHolder* address = holder.get();
    EXPECT_TRUE(tessiv::VEXAWrapperHolder::isLive(address));
    EXPECT_EQ(holder->holderEditParam.load(), -1);
    holder->wrapper = new tessiv::VEXAWrapper(0xFA96, 2124, 128);
    ASSERT_TRUE(init_internal(holder->wrapper, 44100, 1024, kTestProduct, false));
    holder->timeInfo = new HostTimeInfo;
    EXPECT_EQ(fake->engineCount(), 1);
    holder.reset();
    EXPECT_FALSE(tessiv::VEXAWrapperHolder::isLive(address));
    EXPECT_EQ(fake->engineCount(), 0);
}
