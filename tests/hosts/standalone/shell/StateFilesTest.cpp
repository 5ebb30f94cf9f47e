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
#include <zlib.h>

#include <chrono>
#include <cstring>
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

// A state chunk holding the session text.
std::vector<uint8_t> packed(const std::string& text)
{
    uLongf size = compressBound(uLong(text.size() + 1));
    std::vector<uint8_t> chunk(8 + size);
    std::memcpy(chunk.data(), "CEXK", 4);
    const uint32_t n = uint32_t(text.size() + 1);
    for (int i = 0; i < 4; ++i)
        chunk[4 + i] = uint8_t(n >> (8 * i));
    compress(chunk.data() + 8, &size, reinterpret_cast<const Bytef*>(text.c_str()), n);
    chunk.resize(8 + size);
    return chunk;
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
        app.setMessageSink([this](const std::string& title, const std::string& text) {
            EXPECT_EQ(title, "quorvella Daskell");
            messages.push_back(text);
        });
        host.chunk = {'S', 'T', 0, 1, 2, 0xFF, '\n', 'e'};
    }
    void TearDown() override { setDialogProgramPaths("", ""); }
    void choose(const std::string& answer) { setenv("FAKE_DIALOG_ANSWER", answer.c_str(), 1); }

    std::string dir;
    ScriptedHost host;
    PollingManager manager;
    SamplerApplication app;
    std::vector<std::string> messages; // what the application showed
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
    // The log may sit on the same full disk: the screen says it too.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].rfind("The session could not be saved to " + target + ": ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("as it was"), std::string::npos) << messages[0];
}

TEST_F(StateFilesTest, FailedSaveAsDefaultAndAStatelessInstrumentSaySo)
{
    // The user data folder is a file: the default cannot be written.
    const std::string config = std::string(getenv("HOME")) + "/.config/Tessiv";
    fs::create_directories(config);
    test::writeWholeFile(config + "/quorvella Daskell", "not a folder");
    app.saveAsDefault();
    ASSERT_EQ(messages.size(), 1u);
    const std::string target = config + "/quorvella Daskell/default.castine";
    EXPECT_EQ(messages[0].rfind("The session could not be saved to " + target + ": ", 0), 0u) << messages[0];
    EXPECT_NE(messages[0].find("Not a directory"), std::string::npos) << messages[0];
    fs::remove(config + "/quorvella Daskell");

    messages.clear();
    host.answer = [](int32_t opcode) { return opcode == KE_ENGINE_INSTRUMENT_CHUNK_SAVE ? 1 : -1; };
    app.onSaveCompleted({dir + "/none.castine"});
    EXPECT_FALSE(fs::exists(dir + "/none.castine"));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "The session could not be saved to " + dir +
                               "/none.castine: the instrument gave no state to save.");
}

TEST_F(StateFilesTest, BadOpensSayWhichFileAndWhyAndKeepTheSession)
{
    app.initEngine();
    const std::vector<uint8_t> session = host.chunk;
    // Like the engine: only its own chunks load.
    host.accepts = [](const std::vector<uint8_t>& data) { return data.size() > 2 && data[0] == 'S' && data[1] == 'T'; };
    const std::string random = [] {
        std::string bytes(4096, '\0');
        uint32_t x = 12345;
        for (char& c : bytes)
            c = char((x = x * 1103515245u + 12345u) >> 24);
        return bytes;
    }();
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* cause;
    };
    const auto write = [](std::string bytes) {
        return [bytes](const std::string& p) { test::writeWholeFile(p, bytes); };
    };
    const std::string notSession = "it is not a session file (sessions are .castine files)";
    const Case cases[] = {
        {"damaged.castine", write(std::string("CEXK\x10\0\0\0broken", 14)),
         "it is damaged, or not a session of this instrument"},
        {"empty.castine", write(""), "the file is empty"},
        {"random.castine", write(random), "it is damaged, or not a session of this instrument"},
        {"huge.castine",
         [](const std::string& p) {
             test::writeWholeFile(p, "ST");
             ASSERT_EQ(truncate(p.c_str(), (64ll << 20) + 1), 0);
         },
         "it is larger than 67108864 bytes"},
        {"missing.castine", [](const std::string&) {}, "No such file or directory"},
        {"folder.castine", [](const std::string& p) { fs::create_directories(p); }, "it is a folder, not a regular file"},
        {"fifo.castine", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file"},
        {"drums.sfz", write("<region> sample=a.wav\n"), notSession.c_str()},
        {"song.vgm", write(std::string("Vgm \0\0\0\0", 8)), notSession.c_str()},
        {"take.wav", write(std::string("RIFF\0\0\0\0WAVE", 12)), notSession.c_str()},
        {"lead.castinex", write("CEXK"), notSession.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/" + c.name;
        c.make(path);
        messages.clear();
        host.requests.clear();
        EXPECT_FALSE(app.innerLoadChunk(path));
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0], "Cannot open " + path + ": " + c.cause + ".\nThe current session is kept.");
        EXPECT_EQ(host.chunk, session);
        EXPECT_FALSE(app.hasUnsavedChanges());
    }
    // The engine's own reason, when it gives one, is the cause shown.
    host.refusal = "its program \"Gone\" is not in the bank";
    const std::string other = dir + "/other.castine";
    test::writeWholeFile(other, "XY-other-product");
    messages.clear();
    EXPECT_FALSE(app.innerLoadChunk(other));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Cannot open " + other + ": its program \"Gone\" is not in the bank.\nThe current "
                           "session is kept.");
    EXPECT_EQ(app.sessionFile(), "") << "no file was opened";
}

TEST_F(StateFilesTest, WhatTheEditorAsksAsItOpensIsNoEditButTheFirstEditIsOne)
{
    host.edits = 3;
    // The editor opens inside the start and counts its own requests there.
    host.answer = [this](int32_t opcode) {
        if (opcode == KE_ENGINE_INSTRUMENT_GUI_SHOW)
            host.edits = 5;
        return -1;
    };
    app.initEngine();
    host.chunk.back() = 'x'; // a value the playing instrument moved
    EXPECT_FALSE(app.hasUnsavedChanges());
    // An edit at once after the start stays one, however often it is asked.
    host.edits = 6;
    host.chunk.back() = 'y';
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_TRUE(app.hasUnsavedChanges());
}

// Only what a later open would restore counts: the values the instrument sets for
// itself (its chip rate, once the audio runs it) are left out of the engine's work
// form, whenever they come: before the first edit, with an edit (the sink resumed
// while the knob moved), after a save or an open. The file still holds them.
TEST_F(StateFilesTest, WhatTheInstrumentSetsForItselfIsNeverAChange)
{
    const std::string start = "<?xml version=\"1.0\" ?>\n<Save>\n    <Slot id=\"0\" name=\"User\">\n";
    const std::string end = "    </Slot>\n</Save>\n";
    auto state = [&](int level, const std::string& rate) {
        const std::string work = start + "        <Main id=\"0\" value=\"" + std::to_string(level) + "\" />\n";
        host.chunk = packed(work + (rate.empty() ? "" : "        <Param id=\"262\" value=\"" + rate + "\" />\n") + end);
        host.work = packed(work + end);
    };
    struct Step {
        int edits, level; // a knob turned that many steps, to that level
        const char* rate; // the chip rate the session holds then; "": not set yet
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool asks;
    };
    const Case cases[] = {
        {"undone, the rate comes with the last step", {{3, 2, ""}, {3, 1, "894886.25"}}, false},
        {"undone, the rate came first", {{0, 1, "894886.25"}, {3, 2, "894886.25"}, {3, 1, "894886.25"}}, false},
        {"undone, the rate comes after", {{3, 2, ""}, {3, 1, ""}, {0, 1, "894886.25"}}, false},
        {"kept, the rate comes with it", {{3, 2, "894886.25"}}, true},
        {"kept, no rate yet", {{3, 2, ""}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.edits = 3;
        state(1, ""); // the sound server holds the device suspended
        SamplerApplication fresh;
        fresh.initEngine();
        for (const Step& s : c.steps) {
            host.edits += s.edits;
            state(s.level, s.rate);
        }
        EXPECT_EQ(fresh.hasUnsavedChanges(), c.asks);
    }

    // Saved: the file keeps the rate; another rate later, an edit undone: no change.
    host.edits = 20;
    state(1, "894886.25");
    app.initEngine();
    host.edits = 23;
    state(2, "894886.25");
    app.onSaveCompleted({dir + "/rate.castine"});
    EXPECT_EQ(test::readWholeFile(dir + "/rate.castine"), std::string(host.chunk.begin(), host.chunk.end()));
    host.edits = 26;
    state(3, "447443.12");
    host.edits = 29;
    state(2, "447443.12");
    EXPECT_FALSE(app.hasUnsavedChanges());
    // Opened: its work is the one to compare with.
    host.accepts = [](const std::vector<uint8_t>&) { return true; };
    state(5, "");
    test::writeWholeFile(dir + "/other.castine", std::string(host.chunk.begin(), host.chunk.end()));
    ASSERT_TRUE(app.innerLoadChunk(dir + "/other.castine"));
    host.edits = 32;
    state(6, "894886.25");
    EXPECT_TRUE(app.hasUnsavedChanges());
    host.edits = 35;
    state(5, "894886.25");
    EXPECT_FALSE(app.hasUnsavedChanges());
}

TEST_F(StateFilesTest, ChangesSinceTheLastOpenOrSave)
{
    EXPECT_FALSE(app.hasUnsavedChanges()) << "nothing to compare before the engine starts";
    app.initEngine();
    EXPECT_FALSE(app.hasUnsavedChanges());
    host.chunk.back() = 'f'; // an edit
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_FALSE(app.saveToSessionFile()) << "no file yet";
    app.onSaveCompleted({dir + "/a.castine"});
    EXPECT_FALSE(app.hasUnsavedChanges());
    EXPECT_EQ(app.sessionFile(), dir + "/a.castine");
    host.chunk.back() = 'g';
    EXPECT_TRUE(app.hasUnsavedChanges());
    EXPECT_TRUE(app.saveToSessionFile());
    EXPECT_EQ(test::readWholeFile(dir + "/a.castine"), std::string(host.chunk.begin(), host.chunk.end()));
    EXPECT_FALSE(app.hasUnsavedChanges());

    // Opening a file makes it the session to compare with.
    host.accepts = [](const std::vector<uint8_t>&) { return true; };
    test::writeWholeFile(dir + "/b.castine", "other session");
    EXPECT_TRUE(app.innerLoadChunk(dir + "/b.castine"));
    EXPECT_EQ(app.sessionFile(), dir + "/b.castine");
    EXPECT_FALSE(app.hasUnsavedChanges());

    // What the editor keeps of itself is no change of the session.
    const std::string slot = "<Save><Slot id=\"0\" name=\"Sine\"/>";
    host.chunk = packed(slot + "<UserSettings viewZoomRatio=\"1\" /><GUI id=\"0\"></GUI></Save>");
    test::writeWholeFile(dir + "/c.castine", std::string(host.chunk.begin(), host.chunk.end()));
    ASSERT_TRUE(app.innerLoadChunk(dir + "/c.castine"));
    host.chunk = packed(slot + "<UserSettings viewZoomRatio=\"2\" /><GUI id=\"0\"><PresetMenu text=\"Sine\" />"
                               "</GUI></Save>");
    EXPECT_FALSE(app.hasUnsavedChanges());
    host.chunk = packed("<Save><Slot id=\"0\" name=\"Brass\"/><GUI id=\"0\"></GUI></Save>");
    EXPECT_TRUE(app.hasUnsavedChanges());

    // An instrument that counts its edits: values its units move while it plays are
    // no change without an edit.
    host.edits = 7;
    ASSERT_TRUE(app.innerLoadChunk(dir + "/c.castine"));
    host.chunk = packed(slot + "<Param id=\"262\" value=\"894886.25\" /></Save>");
    EXPECT_FALSE(app.hasUnsavedChanges());
    host.edits = 8;
    EXPECT_TRUE(app.hasUnsavedChanges());
    app.onSaveCompleted({dir + "/d.castine"});
    EXPECT_FALSE(app.hasUnsavedChanges());
    host.edits = 9; // an edit undone: the session is what was saved
    EXPECT_FALSE(app.hasUnsavedChanges());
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
