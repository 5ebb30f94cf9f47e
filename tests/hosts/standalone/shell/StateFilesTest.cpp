// State files: the file-menu commands through the dialog seam (a fake zenity that
// prints the chosen path), and the start-up state of the instrument module against
// the fake engine.
#include "FakeCastine.h"
#include "ScriptedHost.h"

#include <SMPLModule.h>
#include <SamplerApplication.h>

#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Config.h>
#include <TVK/Dialogs.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace tessiv {
namespace {

using samplerapp::SamplerApplication;
using test::ScriptedHost;
namespace fs = std::filesystem;

const std::string kDomain = "Tessiv/quorvella DaskellSA";

// Polls the one running dialog as the instrument module's timer does.
struct PollingManager : PFileDialogManager {
    DialogProcess* running = nullptr;
    FileDialogCompletion completion;
    bool canOpenDialog(const vktstring&, const void*, const vktstring&, void*) override { return running == nullptr; }
    void setRunningDialog(DialogProcess* dialog, const FileDialogCompletion& c) override
    {
        running = dialog;
        completion = c;
    }
    void dialogFinished() override
    {
        running = nullptr;
        completion = nullptr;
    }
    void finish()
    {
        std::vector<vktstring> paths;
        for (int i = 0; running != nullptr && i < 12000; ++i) { // up to 60 s
            if (pollFileDialog(running, paths) == 0) {
                auto c = std::move(completion);
                dialogFinished();
                c(paths);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the dialog never ended";
    }
};

std::string lastPath()
{
    vktstring path;
    getConfigString(kDomain, "lastPath", path, CONFIG_USER);
    return path;
}

class StateFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = test::testDir();
        setDialogProgramPaths(TESSIV_FAKE_DIALOG, "");
        setenv("FAKE_DIALOG_LOG", (dir + "/dialog").c_str(), 1);
        unsetenv("FAKE_DIALOG_SLEEP");
        setenv("FAKE_DIALOG_STATUS", "0", 1);
        app.setFileDialogManager(&manager);
        host.chunk = {'S', 'T', 0, 1, 2, 0xFF, '\n', 'e'};
    }
    void TearDown() override { setDialogProgramPaths("", ""); }
    void choose(const std::string& answer) { setenv("FAKE_DIALOG_ANSWER", answer.c_str(), 1); }

    std::string dir;
    ScriptedHost host;
    PollingManager manager;
    SamplerApplication app;
};

TEST_F(StateFilesTest, SaveAsWritesTheChunkAndRemembersTheFolder)
{
    fs::create_directories(dir + "/songs");
    choose(dir + "/songs/take.castine");
    app.onSaveChunk();
    manager.finish();
    EXPECT_EQ(test::readWholeFile(dir + "/songs/take.castine"), std::string(host.chunk.begin(), host.chunk.end()));
    EXPECT_EQ(lastPath(), dir + "/songs/");
    EXPECT_TRUE(host.wasSent(KE_ENGINE_INSTRUMENT_CHUNK_SAVE_END));

    // A bare name (the dialog gives absolute paths, other callers may not) is kept
    // as typed and remembered as "./".
    const fs::path here = fs::current_path();
    fs::current_path(dir);
    app.onSaveCompleted({"bare"});
    fs::current_path(here);
    EXPECT_EQ(test::readWholeFile(dir + "/bare"), std::string(host.chunk.begin(), host.chunk.end()));
    EXPECT_EQ(lastPath(), "./");

    // Cancelling changes nothing.
    choose("");
    setenv("FAKE_DIALOG_STATUS", "1", 1);
    host.requests.clear();
    app.onSaveChunk();
    manager.finish();
    EXPECT_EQ(lastPath(), "./");
    EXPECT_FALSE(host.wasSent(KE_ENGINE_INSTRUMENT_CHUNK_SAVE));
}

TEST_F(StateFilesTest, SaveAsDefaultWritesTheSameBytes)
{
    app.saveAsDefault();
    const std::string path = std::string(getenv("HOME")) + "/.config/Tessiv/quorvella Daskell/default.castine";
    EXPECT_EQ(test::readWholeFile(path), std::string(host.chunk.begin(), host.chunk.end()));
}

TEST_F(StateFilesTest, FailedSaveKeepsTheOldFileAndSaysSo)
{
    // A folder where the file should go: the rename fails after the data was written.
    const std::string target = dir + "/busy.castine";
    fs::create_directories(target);
    test::writeWholeFile(target + "/inside", "old");
    test::LogCapture log;
    choose(target);
    app.onSaveChunk();
    manager.finish();
    EXPECT_EQ(test::readWholeFile(target + "/inside"), "old");
    EXPECT_EQ(log.count("E:"), 1) << log.text();
    EXPECT_EQ(log.count("failed to save chunk to : " + target), 1);
    for (const auto& e : fs::directory_iterator(dir))
        EXPECT_EQ(e.path().filename().string().find("busy.castine."), std::string::npos) << "temporary file left";
}

TEST_F(StateFilesTest, OpenLoadsTheFileAndDoesNothingWhileADialogRuns)
{
    const std::string path = dir + "/state.castine";
    test::writeWholeFile(path, "abcdef");
    app.initEngine();
    setenv("FAKE_DIALOG_SLEEP", "0.3", 1);
    choose(path);
    app.onLoadChunk();
    ASSERT_NE(manager.running, nullptr);
    DialogProcess* first = manager.running;
    app.onLoadChunk(); // refused by the manager
    app.onSaveChunk();
    EXPECT_EQ(manager.running, first);
    manager.finish();
    EXPECT_EQ(std::string(host.loaded.begin(), host.loaded.end()), "abcdef");
    EXPECT_EQ(host.sent(KE_ENGINE_INSTRUMENT_CHUNK_LOAD).size(), 1u);
}

TEST_F(StateFilesTest, LoadingErrors)
{
    test::LogCapture log;
    const std::string empty = dir + "/empty.castine";
    test::writeWholeFile(empty, "");
    app.innerLoadChunk(empty);
    EXPECT_EQ(log.count("innerLoadChunk init Engine"), 1) << "the engine starts before the first load";
    EXPECT_EQ(log.count("load chunk cannot read file : " + empty), 1);
    EXPECT_FALSE(host.wasSent(KE_ENGINE_INSTRUMENT_CHUNK_LOAD));
    ASSERT_TRUE(host.wasSent(KE_ENGINE_INSTRUMENT_ADD));
    EXPECT_TRUE(host.wasSent(KE_ENGINE_INSTRUMENT_GUI_SHOW));

    const std::string huge = dir + "/huge.castine";
    test::writeWholeFile(huge, "");
    ASSERT_EQ(truncate(huge.c_str(), 100ll << 20), 0);
    app.innerLoadChunk(huge);
    app.innerLoadChunk(dir); // a folder
    EXPECT_EQ(log.count("already init"), 0);
    // Each refused file: the opener's reason, then the load's own line.
    EXPECT_EQ(log.count("E:"), 5) << log.text();
    EXPECT_EQ(log.count("Cannot open state file " + huge + ": is larger than"), 1);
    EXPECT_EQ(log.count("Cannot open state file " + dir + ": is a folder"), 1);
    EXPECT_FALSE(host.wasSent(KE_ENGINE_INSTRUMENT_CHUNK_LOAD));
}

// --- Start-up state of the instrument module ------------------------------------

struct StartCase {
    const char* name;
    const char* argument;  // file named on the command line ("" for none)
    const char* make;      // "chunk", "huge", "none"
    bool userDefault, productDefault;
    const char* expect;    // "19 <file>", "40", or "" for nothing loaded
};

void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartStateTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartStateTest, LoadsWhatTheCommandLineOrTheDefaultsGive)
{
    const StartCase& c = GetParam();
    unsetenv("DISPLAY");
    const std::string dir = test::testDir();
    const std::string product = dir + "/product";
    FakeCastine::stage("quorvella Daskell", product);
    FakeCastine fake;
    Instance instance;
    instance.init();
    auto module = std::make_unique<SMPLModule>();
    ASSERT_TRUE(module->init(&instance, instance.getDSPInfo()));
    void* bytes = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(module->saveChunk(&bytes, &size));
    const std::string chunk(static_cast<const char*>(bytes), size);
    // Defaults differ in one byte, so the log tells which one loaded.
    const std::string userFolder = std::string(getenv("HOME")) + "/.config/Tessiv/quorvella Daskell";
    if (c.userDefault) {
        fs::create_directories(userFolder);
        test::writeWholeFile(userFolder + "/default.castine", chunk);
    }
    if (c.productDefault)
        test::writeWholeFile(product + "/default.castine", chunk.substr(0, size - 1));

    ScriptedHost host;
    host.arguments = {"standalone"};
    const std::string argument = *c.argument ? dir + "/" + c.argument : "";
    if (!argument.empty()) {
        host.arguments.push_back(argument);
        if (std::string(c.make) == "chunk") {
            test::writeWholeFile(argument, chunk);
        } else if (std::string(c.make) == "huge") {
            test::writeWholeFile(argument, "");
            ASSERT_EQ(truncate(argument.c_str(), 100ll << 20), 0);
        }
    }
    test::LogCapture log;
    fake.clearLog();
    module->loadInitialState();
    const auto loads = fake.lines("19 ");
    const auto imports = fake.lines("40 ");
    const std::string expect = c.expect;
    if (expect == "40") {
        ASSERT_EQ(imports.size(), 1u);
        EXPECT_EQ(imports[0], "40 path=" + argument + " index=0");
        EXPECT_TRUE(loads.empty());
    } else if (expect.empty()) {
        EXPECT_TRUE(loads.empty());
        EXPECT_TRUE(imports.empty());
    } else {
        ASSERT_EQ(loads.size(), 1u);
        EXPECT_EQ(loads[0], expect == "19 user" ? "19 length=4096 accepted" : "19 length=4095 refused");
        EXPECT_TRUE(imports.empty());
    }
    const bool fellBack = argument.empty() || std::string(c.make) == "none";
    EXPECT_EQ(log.count("no user default.castine found, check in app dataPath"),
              fellBack && !c.userDefault ? 1 : 0);
    if (std::string(c.make) == "huge") {
        // The opener's reason and the load's own line.
        EXPECT_EQ(log.count("E:"), 2);
        EXPECT_EQ(log.count("Cannot open state file "), 1);
    }
    module.reset();
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartStateTest,
    ::testing::Values(StartCase{"castine_argument", "x.castine", "chunk", true, true, "19 user"},
                      StartCase{"mid_argument", "x.mid", "chunk", true, true, "40"},
                      StartCase{"upper_case_extension", "X.CASTINE", "chunk", true, true, "40"},
                      StartCase{"missing_uses_user_default", "gone.castine", "none", true, true, "19 user"},
                      StartCase{"missing_uses_product_default", "gone.castine", "none", false, true, "19 product"},
                      StartCase{"missing_and_no_default", "gone.castine", "none", false, false, ""},
                      StartCase{"no_argument", "", "none", true, false, "19 user"},
                      StartCase{"huge_argument", "x.castine", "huge", false, true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tessiv
