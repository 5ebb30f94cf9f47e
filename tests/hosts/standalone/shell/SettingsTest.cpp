// Device settings at launch and quit, against a scripted engine host.
#include "../MessageKeepingHost.h"
#include "ScriptedHost.h"

#include <SamplerApplication.h>
#include <SettingsFile.h>

#include <AtOnce.h>
#include <LogCapture.h>
#include <TestEnv.h>

#include <TVK/Config.h>

#include <TVK/Dialogs.h>
#include <TVK/Files.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <latch>
#include <optional>
#include <thread>

namespace tessiv {
namespace {

using samplerapp::SamplerApplication;
using test::ScriptedHost;

constexpr auto kUser = CONFIG_USER;
const std::string kDomain = "Tessiv/quorvella DaskellSA";

struct Launch {
    const char* name;
    nlohmann::json settings; // stored before the launch; null: first launch
    std::vector<std::pair<int32_t, int32_t>> midiEnabled; // (id, remember)
    int32_t audioId;
    int32_t rate, size;
    const char* logged; // a line the launch must log, or ""
};

void PrintTo(const Launch& launch, std::ostream* os) { *os << launch.name; }

class SettingsTest : public ::testing::TestWithParam<Launch> {
protected:
    void SetUp() override
    {
        host.addAudio(0, 20, "pulse");
        host.addAudio(1, 21, "default");
        host.addAudio(2, 20, "default");
        host.addMidi(0, "Midi Through Port-0(in)");
        host.addMidi(1, "quorvella-Daskell MIDI 1(in)");
        host.addMidi(2, "quorvella_Daskell MIDI 1(in)");
        host.addMidi(3, "Quorvella daskell MIDI(in)");
    }
    std::vector<std::pair<int32_t, int32_t>> enabled() const
    {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const auto& r : host.sent(KE_ENGINE_MIDIDEVICE_ENABLE))
            out.emplace_back(r.value, r.extra);
        return out;
    }
    ScriptedHost host;
};

TEST_P(SettingsTest, LaunchRestoresDevices)
{
    const Launch& c = GetParam();
    if (!c.settings.is_null()) {
        ASSERT_TRUE(saveConfig(c.settings, kDomain, kUser));
    }
    test::LogCapture log;
    testing::internal::CaptureStdout();
    SamplerApplication app;
    EXPECT_TRUE(app.loadDeviceSettings());
    const std::string out = testing::internal::GetCapturedStdout();

    ASSERT_EQ(host.sent(KE_ENGINE_AUDIODEVICE_SET).size(), 1u);
    EXPECT_EQ(host.sent(KE_ENGINE_AUDIODEVICE_SET)[0].value, c.audioId);
    EXPECT_EQ(host.rate, c.rate);
    EXPECT_EQ(host.size, c.size);
    EXPECT_EQ(enabled(), c.midiEnabled);
    if (*c.logged) {
        EXPECT_EQ(log.count(c.logged), 1) << log.text();
    }
    EXPECT_EQ(out.find("This is the first time") != std::string::npos, c.settings.is_null() || !c.settings.contains("firstUse"));
    // The markers never survive a finished launch.
    vktstring marker;
    EXPECT_FALSE(getConfigString(kDomain, "listingaudiodevices", marker, kUser));
    EXPECT_FALSE(getConfigString(kDomain, "listingmididevices", marker, kUser));
    int32_t firstUse = 1;
    EXPECT_TRUE(getConfigInt(kDomain, "firstUse", firstUse, kUser));
    EXPECT_EQ(firstUse, 0);
    EXPECT_TRUE(host.wasSent(KE_ENGINE_INSTRUMENT_ADD));
    EXPECT_TRUE(host.wasSent(KE_ENGINE_INSTRUMENT_GUI_SHOW));
}

const nlohmann::json kSeen = {{"firstUse", 0}};

nlohmann::json with(nlohmann::json base, const nlohmann::json& more)
{
    base.update(more);
    return base;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsTest,
    ::testing::Values(
        Launch{"first", nullptr, {{1, 1}, {2, 1}}, 0, 48000, 512,
               "found a driver whose name matches the Castine product: quorvella-Daskell MIDI 1(in)"},
        Launch{"other_api", with(kSeen, {{"audiodevice", "default"}, {"audiodeviceapi", 22}, {"nbmididevice", 0}}), {}, 0, 48000, 512,
               "Device :default is gone from this system, using default"},
        Launch{"same_name_api", with(kSeen, {{"audiodevice", "default"}, {"audiodeviceapi", 20}, {"nbmididevice", 0}}),
               {}, 2, 48000, 512, ""},
        Launch{"no_midi", with(kSeen, {{"nbmididevice", 0}}), {}, 0, 48000, 512, ""},
        Launch{"repeat_entry",
               with(kSeen, {{"nbmididevice", 3}, {"mididevice00", "quorvella_Daskell MIDI 1(in)"}}),
               {{2, 1}, {2, 1}, {2, 1}}, 0, 48000, 512, ""},
        Launch{"first_entry_missing", with(kSeen, {{"nbmididevice", 1}}), {{0, 1}}, 0, 48000, 512, ""},
        Launch{"gone_midi", with(kSeen, {{"nbmididevice", 1}, {"mididevice00", "Unplugged(in)"}}), {{0, 0}}, 0, 48000,
               512, "Device :Unplugged(in) is gone from this system, using default"},
        Launch{"stale_marker", with(kSeen, {{"listingaudiodevices", "listing"}, {"nbmididevice", 0}}), {}, 0, 48000,
               512, "Last audio devices listing failed or is not finished yet!"},
        Launch{"size_zero", with(kSeen, {{"buffersize", 0}, {"nbmididevice", 0}}), {}, 0, 48000, 512,
               "stored buffer size 0"},
        Launch{"size_negative", with(kSeen, {{"buffersize", -5}, {"nbmididevice", 0}}), {}, 0, 48000, 512,
               "stored buffer size -5"},
        Launch{"size_huge", with(kSeen, {{"buffersize", 999999}, {"nbmididevice", 0}}), {}, 0, 48000, 512,
               "stored buffer size 999999"},
        Launch{"rate_odd", with(kSeen, {{"samplerate", 12345}, {"buffersize", 256}, {"nbmididevice", 0}}), {}, 0,
               48000, 256, "stored sample rate 12345"},
        Launch{"count_huge", with(kSeen, {{"nbmididevice", 1000000000}}), {{0, 1}, {0, 1}, {0, 1}, {0, 1}}, 0, 48000,
               512, "stored MIDI device count 1000000000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsQuit, StoresWhatIsInUse)
{
    ScriptedHost host;
    host.addAudio(0, 20, "pulse");
    host.addMidi(4, "quorvella Daskell MIDI 1(in)");
    host.addMidi(5, "Other(in)");
    SamplerApplication app;
    testing::internal::CaptureStdout();
    app.loadDeviceSettings();
    testing::internal::GetCapturedStdout();
    host.used.push_back({5, 0}); // a fallback device: counted, no entry key
    ASSERT_TRUE(app.saveDeviceSettings());

    const nlohmann::json stored = loadConfig(kDomain, kUser);
    EXPECT_EQ(stored["audiodevice"], "pulse");
    EXPECT_EQ(stored["audiodeviceapi"], 20);
    EXPECT_EQ(stored["samplerate"], 48000);
    EXPECT_EQ(stored["buffersize"], 512);
    EXPECT_EQ(stored["audiodevicestereopair"], 0);
    EXPECT_EQ(stored["nbmididevice"], 2);
    EXPECT_EQ(stored["mididevice00"], "quorvella Daskell MIDI 1(in)");
    EXPECT_FALSE(stored.contains("mididevice01"));
    EXPECT_EQ(stored["firstUse"], 0);
    EXPECT_FALSE(stored.contains("listingaudiodevices"));
    const auto& r = host.requests;
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[r.size() - 2].opcode, KE_ENGINE_AUDIO_STOP);
    EXPECT_EQ(r.back().opcode, KE_ENGINE_SHUTDOWN);
}

// The messages checked here are printed only when no dialog program is found.
struct NoDialogProgram {
    NoDialogProgram() { setDialogProgramPaths("/nonexistent/zenity", "/nonexistent/kdialog"); }
    ~NoDialogProgram() { setDialogProgramPaths("", ""); }
};

TEST(SettingsLaunch, AFailedAudioStartNamesItsCauseAndStillCreatesTheInstrument)
{
    NoDialogProgram noDialogProgram;
    struct Case {
        int32_t cause;
        const char* text;
        bool shell = false; // the shell's messages take it
    } const cases[] = {
        {1, "No audio output device was found."},
        {2, "The audio device is busy: another program is using it."},
        {3, "The audio device refused the sample rate of 96000 Hz."},
        {4, "The audio device could not be started."},
        {0, "The audio device could not be started."}, // a host that names no cause
        {1, "No audio output device was found.", true},
    };
    for (const auto& [cause, text, withShell] : cases) {
        std::optional<tessiv::test::MessageKeepingHost> shell;
        if (withShell)
            shell.emplace();
        ScriptedHost host;
        host.rate = 96000;
        host.startFailure = cause;
        if (cause == 0)
            host.answer = [](int32_t opcode) { return opcode == KE_ENGINE_AUDIO_START ? 7 : -1; };
        ASSERT_TRUE(saveConfig(kSeen, kDomain, kUser));
        SamplerApplication app;
        testing::internal::CaptureStdout();
        app.loadDeviceSettings();
        const std::string out = testing::internal::GetCapturedStdout();
        if (shell) {
            ASSERT_EQ(shell->messages.size(), 1u);
            EXPECT_EQ(shell->messages[0].rfind(std::string("init: Audio Engine Start Error: ") + text, 0), 0u)
                << shell->messages[0];
            EXPECT_EQ(out.find("Tessiv Info:"), std::string::npos) << "no box of its own: " << out;
        } else
            EXPECT_NE(out.find(std::string("Tessiv Info:init: Audio Engine Start Error:") + text), std::string::npos)
                << cause << ": " << out;
        EXPECT_EQ(out.find("Please check sample rate"), std::string::npos) << out;
        EXPECT_FALSE(host.wasSent(KE_ENGINE_AUDIODEVICE_SET));
        EXPECT_TRUE(host.wasSent(KE_ENGINE_INSTRUMENT_ADD));
        EXPECT_TRUE(host.wasSent(KE_ENGINE_INSTRUMENT_GUI_SHOW));
    }
}

TEST(SettingsLaunch, InstrumentThatCannotBeMadeShutsTheHostDownAndStoresNothing)
{
    ScriptedHost host;
    host.answer = [](int32_t opcode) { return opcode == KE_ENGINE_INSTRUMENT_ADD ? 1 : -1; };
    SamplerApplication app;
    testing::internal::CaptureStdout();
    app.loadDeviceSettings();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(app.startFailed());
    EXPECT_FALSE(host.wasSent(KE_ENGINE_INSTRUMENT_GUI_SHOW));
    ASSERT_GE(host.requests.size(), 2u);
    EXPECT_EQ(host.requests[host.requests.size() - 2].opcode, KE_ENGINE_AUDIO_STOP);
    EXPECT_EQ(host.requests.back().opcode, KE_ENGINE_SHUTDOWN);
    EXPECT_EQ(out.find("This is the first time"), std::string::npos);
    host.requests.clear();
    app.saveDeviceSettings();
    EXPECT_TRUE(host.requests.empty()) << "no quit-time save after a failed start";
}

// A settings file the launch cannot read is set aside as it was, never written over,
// and the launch says so once: in the log and in its start message.
TEST(SettingsLaunch, AnUnreadableFileIsKeptAsideAndNamed)
{
    NoDialogProgram noDialogProgram;
    const std::string path = getJSONPath(kDomain, kUser);
    const std::string folder = getParentFolder(path);
    const std::string valid = nlohmann::json(with(kSeen, {{"samplerate", 96000}, {"nbmididevice", 0}})).dump();
    std::string nested;
    for (int i = 0; i < 100000; ++i)
        nested += "{\"a\":";
    nested += "1" + std::string(100000, '}');
    struct Case {
        const char* name;
        std::string bytes;
        const char* cause; // null: a readable file, used as it is
    };
    const Case cases[] = {
        {"empty", "", "it is empty"},
        {"junk", std::string("\x89PNG\r\n\x1a\n\0\0junk", 14), "it is not JSON (error at byte 1)"},
        {"truncated", valid.substr(0, valid.size() / 2), "it ends before its JSON document does"},
        {"deeply nested", nested, "it nests deeper than 64 levels"},
        {"an array", "[1,2]", "it holds a JSON array, not an object"},
        // The reader throws these as out of range, not as parse errors.
        {"a number past a double", "{\"firstUse\": 1e400}", "it holds a number out of range"},
        {"a number below a double", "{\"firstUse\": -1e400}", "it holds a number out of range"},
        {"a nested number past a double", "{\"a\": {\"b\": [1, 1e999]}}", "it holds a number out of range"},
        {"an empty object", "{}", nullptr},
    };
    auto asideFiles = [&] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (const std::string name = entry.path().filename().string(); name.rfind(".config.unreadable-", 0) == 0)
                names.push_back(name);
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        createFolder(folder);
        ASSERT_TRUE(writeFile(path, c.bytes.data(), c.bytes.size()));
        ScriptedHost host;
        host.addAudio(0, 20, "pulse");
        host.addMidi(0, "Midi Through Port-0(in)");
        test::LogCapture log;
        testing::internal::CaptureStdout();
        SamplerApplication app;
        EXPECT_TRUE(app.loadDeviceSettings());
        const std::string out = testing::internal::GetCapturedStdout();
        const std::vector<std::string> aside = asideFiles();
        EXPECT_EQ(host.rate, 48000);
        EXPECT_TRUE(host.wasSent(KE_ENGINE_INSTRUMENT_GUI_SHOW));
        if (!c.cause) {
            EXPECT_TRUE(aside.empty());
            EXPECT_EQ(log.count("could not be read"), 0) << log.text();
            continue;
        }
        ASSERT_EQ(aside.size(), 1u);
        std::string kept;
        EXPECT_TRUE(readRegularFile(folder + "/" + aside[0], kept, 64u << 20, "kept settings"));
        EXPECT_TRUE(kept == c.bytes) << "the file is kept as it was";
        const std::string line = "The settings file " + path + " could not be read (" + c.cause + "); it is kept as " +
                                 folder + "/" + aside[0];
        EXPECT_EQ(log.count(line), 1) << log.text();
        EXPECT_EQ(log.count("could not be read"), 1) << log.text();
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_EQ(out.find("This is the first time"), std::string::npos) << out;
        // The launch's own settings go to a new file beside the kept one.
        int32_t firstUse = 1;
        EXPECT_TRUE(getConfigInt(kDomain, "firstUse", firstUse, kUser));
        EXPECT_EQ(firstUse, 0);
        deleteFile(folder + "/" + aside[0]);
    }
    deleteFile(path);
}

// A valid object padded to exactly `bytes` with one long string.
std::string paddedSettings(const nlohmann::json& base, size_t bytes)
{
    nlohmann::json document = base;
    document["pad"] = "";
    const size_t bare = document.dump().size();
    document["pad"] = std::string(bytes - bare, 'p');
    return document.dump();
}

struct OneLaunch {
    ScriptedHost host;
    OneLaunch()
    {
        host.addAudio(0, 20, "pulse");
        host.addAudio(1, 21, "default");
    }
};

std::string asideFileIn(const std::string& folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (const std::string name = entry.path().filename().string(); name.rfind(".config.unreadable-", 0) == 0)
            return folder + "/" + name;
    return "";
}

// Reading and writing share one bound. A file over it is set aside whole before
// anything is written (also one that fitted the store's far larger bound), and the
// quit's keys go to a new small file beside it.
TEST(SettingsBound, AFileOverTheBoundIsSetAsideNeverReplaced)
{
    NoDialogProgram noDialogProgram;
    const std::string path = getJSONPath(kDomain, kUser);
    const std::string folder = getParentFolder(path);
    const nlohmann::json base = with(kSeen, {{"samplerate", 96000}, {"nbmididevice", 0}});
    const struct {
        size_t bytes;
        bool setAside;
    } cases[] = {
        {samplerapp::SettingsFile::kMaxBytes - 1, false},
        {samplerapp::SettingsFile::kMaxBytes, false},
        {samplerapp::SettingsFile::kMaxBytes + 1, true},
        {16777116, true}, // valid, and under the store's own 16 MiB
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        createFolder(folder);
        const std::string bytes = paddedSettings(base, c.bytes);
        ASSERT_EQ(bytes.size(), c.bytes);
        ASSERT_TRUE(writeFile(path, bytes.data(), bytes.size()));
        OneLaunch launch;
        test::LogCapture log;
        testing::internal::CaptureStdout();
        {
            SamplerApplication app;
            app.loadDeviceSettings();
            app.saveDeviceSettings();
        }
        testing::internal::GetCapturedStdout();
        const std::string aside = asideFileIn(folder);
        if (!c.setAside) {
            EXPECT_EQ(launch.host.rate, 96000) << "a file inside the bound is used";
            EXPECT_TRUE(aside.empty());
            continue;
        }
        EXPECT_EQ(launch.host.rate, 48000);
        ASSERT_FALSE(aside.empty());
        std::string kept;
        EXPECT_TRUE(readRegularFile(aside, kept, 64u << 20, "kept settings"));
        EXPECT_TRUE(kept == bytes) << "the file is kept whole";
        EXPECT_EQ(log.count("it is larger than 1048576 bytes); it is kept as " + aside), 1) << log.text();
        const nlohmann::json stored = loadConfig(kDomain, kUser);
        EXPECT_EQ(stored["buffersize"], 512);
        EXPECT_FALSE(stored.contains("pad"));
        deleteFile(aside);
    }
    deleteFile(path);
}

// A change that would take the file past the bound is refused with a line, and the
// file on disk stays byte for byte.
TEST(SettingsBound, AWritePastTheBoundKeepsTheOldFile)
{
    const std::string path = getJSONPath(kDomain, kUser);
    createFolder(getParentFolder(path));
    const std::string bytes = paddedSettings(with(kSeen, {{"nbmididevice", 0}}), samplerapp::SettingsFile::kMaxBytes - 8);
    ASSERT_TRUE(writeFile(path, bytes.data(), bytes.size()));
    OneLaunch launch;
    test::LogCapture log;
    testing::internal::CaptureStdout();
    {
        SamplerApplication app;
        app.loadDeviceSettings();
        app.saveDeviceSettings();
    }
    testing::internal::GetCapturedStdout();
    std::string now;
    EXPECT_TRUE(readRegularFile(path, now, 64u << 20, "settings"));
    EXPECT_TRUE(now == bytes);
    EXPECT_GE(log.count("more than its bound of 1048576; the file is kept as it was"), 1) << log.text();
    EXPECT_EQ(log.count("could not be read"), 0) << log.text();
    deleteFile(path);
}

// Two instances started from one file: each quit stores only what that instance
// changed, merged into the file as it is then.
TEST(SettingsQuit, ASecondInstanceKeepsWhatTheFirstStored)
{
    const nlohmann::json start = with(kSeen, {{"audiodevice", "pulse"}, {"audiodeviceapi", 20},
                                              {"audiodevicestereopair", 0}, {"samplerate", 48000},
                                              {"buffersize", 512}, {"nbmididevice", 0}});
    ASSERT_TRUE(saveConfig(start, kDomain, kUser));
    OneLaunch launch;
    ScriptedHost& host = launch.host;
    testing::internal::CaptureStdout();
    SamplerApplication first, second;
    first.loadDeviceSettings();
    second.loadDeviceSettings();
    testing::internal::GetCapturedStdout();

    host.currentAudio = 1; // the first instance's user picks another device
    host.rate = 96000;
    first.saveDeviceSettings();
    host.currentAudio = 0; // the second one only changes its buffer size
    host.rate = 48000;
    host.size = 256;
    // Another program's key written meanwhile stays too.
    ASSERT_TRUE(setConfigString(kDomain, "lastPath", "/music/", kUser));
    second.saveDeviceSettings();

    const nlohmann::json stored = loadConfig(kDomain, kUser);
    EXPECT_EQ(stored["audiodevice"], "default");
    EXPECT_EQ(stored["audiodeviceapi"], 21);
    EXPECT_EQ(stored["samplerate"], 96000);
    EXPECT_EQ(stored["buffersize"], 256);
    EXPECT_EQ(stored["lastPath"], "/music/");
}

// A file made unreadable while the program ran is set aside at the quit, not
// written over.
TEST(SettingsQuit, AFileSpoiledMeanwhileIsSetAside)
{
    const std::string path = getJSONPath(kDomain, kUser);
    const std::string folder = getParentFolder(path);
    ASSERT_TRUE(saveConfig(with(kSeen, {{"nbmididevice", 0}}), kDomain, kUser));
    OneLaunch launch;
    testing::internal::CaptureStdout();
    SamplerApplication app;
    app.loadDeviceSettings();
    testing::internal::GetCapturedStdout();
    const std::string junk = "{\"samplerate\": 4";
    ASSERT_TRUE(writeFile(path, junk.data(), junk.size()));
    test::LogCapture log;
    app.saveDeviceSettings();
    const std::string aside = asideFileIn(folder);
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(test::readWholeFile(aside), junk);
    EXPECT_EQ(log.count("it ends before its JSON document does); it is kept as " + aside), 1) << log.text();
    EXPECT_EQ(loadConfig(kDomain, kUser)["samplerate"], 48000);
    deleteFile(aside);
}

// Keys another program writes while the standalone runs survive its quit, whether
// the standalone found them at launch or not; only what it changed is written.
TEST(SettingsQuit, AnOutsideWriteDuringTheRunSurvives)
{
    ASSERT_TRUE(saveConfig(with(kSeen, {{"nbmididevice", 0}, {"samplerate", 48000}}), kDomain, kUser));
    OneLaunch launch;
    testing::internal::CaptureStdout();
    SamplerApplication app;
    app.loadDeviceSettings();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(setConfigInt(kDomain, "buffersize", 256, kUser));   // absent at launch
    ASSERT_TRUE(setConfigInt(kDomain, "samplerate", 96000, kUser)); // there at launch
    launch.host.pair = 1;                                             // this instance's change
    app.saveDeviceSettings();
    const nlohmann::json stored = loadConfig(kDomain, kUser);
    EXPECT_EQ(stored["buffersize"], 256);
    EXPECT_EQ(stored["samplerate"], 96000);
    EXPECT_EQ(stored["audiodevicestereopair"], 1);
    EXPECT_EQ(stored["audiodevice"], "pulse") << "absent keys are filled in";
}

// A stored value of the wrong type starts from the default and is replaced at the
// quit, each with a line naming it.
TEST(SettingsQuit, AValueOfTheWrongTypeIsReplacedWithALine)
{
    ASSERT_TRUE(saveConfig(with(kSeen, {{"nbmididevice", 0}, {"buffersize", "big"}, {"audiodevice", {1, 2}}}), kDomain,
                           kUser));
    OneLaunch launch;
    test::LogCapture log;
    testing::internal::CaptureStdout();
    SamplerApplication app;
    app.loadDeviceSettings();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(launch.host.size, 512);
    EXPECT_EQ(log.count("stored buffersize is not a number, using 512"), 1) << log.text();
    app.saveDeviceSettings();
    const std::string path = getJSONPath(kDomain, kUser);
    EXPECT_EQ(log.count("The settings file " + path +
                        " held \"buffersize\" as text (\"big\"), not a number: it is replaced with 512"),
              1)
        << log.text();
    EXPECT_EQ(log.count("held \"audiodevice\" as an array ([1,2]), not text: it is replaced with \"pulse\""), 1)
        << log.text();
    const nlohmann::json stored = loadConfig(kDomain, kUser);
    EXPECT_EQ(stored["buffersize"], 512);
    EXPECT_EQ(stored["audiodevice"], "pulse");
}

// A stored device that is not plugged in is named on screen, and the quit keeps the
// stored choice (the fallback is no change), so the next start with it back uses it.
// A device the musician chooses replaces it, the fallback itself too.
TEST(SettingsLaunch, AMissingDeviceIsNamedAndKeptUntilAnotherIsChosen)
{
    NoDialogProgram noDialogProgram;
    const nlohmann::json stored = with(kSeen, {{"audiodevice", "USB Interface"}, {"audiodeviceapi", 20},
                                               {"buffersize", 256}, {"nbmididevice", 1},
                                               {"mididevice00", "Keyboard(in)"}});
    enum Choice { kNone, kAnother, kTheStandIn };
    for (const Choice choice : {kNone, kAnother, kTheStandIn}) {
        SCOPED_TRACE(choice == kNone ? "nothing chosen" : choice == kAnother ? "another chosen" : "the fallback chosen");
        ASSERT_TRUE(saveConfig(stored, kDomain, kUser));
        {
            OneLaunch launch;
            launch.host.addMidi(0, "Midi Through Port-0(in)");
            testing::internal::CaptureStdout();
            SamplerApplication app;
            app.loadDeviceSettings();
            const std::string out = testing::internal::GetCapturedStdout();
            EXPECT_EQ(launch.host.currentAudio, 0);
            EXPECT_NE(out.find("The audio device USB Interface is not here now; pulse plays instead."),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("The MIDI input Keyboard(in) is not here now; Midi Through Port-0(in) is used instead."),
                      std::string::npos)
                << out;
            EXPECT_NE(out.find("Your choice is kept"), std::string::npos) << out;
            if (choice == kAnother)
                launch.host.currentAudio = 1;
            if (choice != kNone) // Preferences tells each choice the engine host took
                app.choiceMade(samplerapp::AudioChoice::Device);
            app.saveDeviceSettings();
        }
        const nlohmann::json after = loadConfig(kDomain, kUser);
        const char* device = choice == kNone ? "USB Interface" : choice == kAnother ? "default" : "pulse";
        EXPECT_EQ(after["audiodevice"], device);
        EXPECT_EQ(after["audiodeviceapi"], choice == kAnother ? 21 : 20);
        EXPECT_EQ(after["mididevice00"], "Keyboard(in)");
        EXPECT_EQ(after["nbmididevice"], 1);
        EXPECT_EQ(after["buffersize"], 256);
        if (choice != kNone)
            continue;
        // Plugged in again: the next start takes it and says nothing.
        OneLaunch back;
        back.host.addAudio(7, 20, "USB Interface");
        back.host.addMidi(3, "Keyboard(in)");
        testing::internal::CaptureStdout();
        SamplerApplication app;
        app.loadDeviceSettings();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(back.host.currentAudio, 7);
        ASSERT_EQ(back.host.used.size(), 1u);
        EXPECT_EQ(back.host.used[0].id, 3);
        EXPECT_EQ(out.find("is not here now"), std::string::npos) << out;
    }
}

// Two instances writing at once (each its own file object and descriptor, as two
// processes have) keep each other's keys, their quits too: every change holds the
// lock file beside the settings from its read to its rename.
TEST(SettingsLock, TwoWritersAtOnceKeepEachOthersKeys)
{
    constexpr int kUpdates = 200;
    EXPECT_EQ(samplerapp::SettingsFile(kDomain).lockPath(), getJSONPath(kDomain, kUser) + ".lock");
    std::latch start(2);
    auto run = [&start](const std::string& prefix) {
        samplerapp::SettingsFile file(kDomain);
        start.arrive_and_wait();
        file.rememberInEffect(nlohmann::json::object());
        for (int i = 0; i < kUpdates; ++i)
            file.setInt(prefix + std::to_string(i), i);
        file.storeChanged({{prefix + "quit", 1}});
    };
    std::thread a(run, "a"), b(run, "b");
    a.join();
    b.join();
    const nlohmann::json stored = loadConfig(kDomain, kUser);
    int missing = 0;
    for (const char* prefix : {"a", "b"}) {
        for (int i = 0; i < kUpdates; ++i)
            missing += stored.value(prefix + std::to_string(i), -1) != i;
        missing += stored.value(std::string(prefix) + "quit", -1) != 1;
    }
    EXPECT_EQ(missing, 0);
}

// Two processes writing the one file at once, through the standalone's writer or the
// configuration store's (the engine and tvk-cli write the same way), keep every key.
TEST(SettingsLock, TwoProcessesAtOnceKeepEveryKey)
{
    constexpr int kKeys = 100;
    enum Writer { kSettings, kStore };
    const auto writer = [](Writer kind, const std::string prefix) {
        return [kind, prefix] {
            samplerapp::SettingsFile file(kDomain);
            bool ok = true;
            for (int i = 0; i < kKeys; ++i)
                ok = (kind == kSettings ? file.setInt(prefix + std::to_string(i), i)
                                        : setConfigInt(kDomain, prefix + std::to_string(i), i, kUser)) &&
                     ok;
            return ok;
        };
    };
    for (const Writer second : {kSettings, kStore}) {
        SCOPED_TRACE(second == kSettings ? "two settings writers" : "a settings writer and the store");
        std::filesystem::remove(getJSONPath(kDomain, kUser));
        EXPECT_TRUE(test::writeAtOnce({writer(kSettings, "a"), writer(second, "b")}));
        EXPECT_EQ(test::missingKeys(samplerapp::SettingsFile(kDomain).read(), {"a", "b"}, kKeys), 0);
    }
}

// A lock another program holds all along costs the start a second at most, not a
// wait per write, and the start says so, in the log and on screen; the writes go
// on without it and keep what the file held.
TEST(SettingsLock, AHeldLockDelaysTheStartBySecondAtMostAndIsSaid)
{
    NoDialogProgram noDialogProgram;
    ASSERT_TRUE(saveConfig(with(kSeen, {{"nbmididevice", 0}, {"other", 7}}), kDomain, kUser));
    const std::string lockPath = configLockPath(getJSONPath(kDomain, kUser));
    const int held = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    OneLaunch launch;
    test::LogCapture log;
    testing::internal::CaptureStdout();
    SamplerApplication app;
    app.loadDeviceSettings();
    const std::string out = testing::internal::GetCapturedStdout();
    ::close(held);
    const std::string said = "the start went on without the settings' lock " + lockPath + " after ";
    ASSERT_EQ(log.count(said), 1) << log.text();
    const std::string text = log.text();
    const int waited = std::atoi(text.c_str() + text.find(said) + said.size());
    EXPECT_GT(waited, 0);
    EXPECT_LE(waited, SamplerApplication::kStartLockWaitMs);
    EXPECT_NE(out.find("Another program holds the lock of the settings file"), std::string::npos) << out;
    const nlohmann::json stored = loadConfig(kDomain, kUser);
    EXPECT_EQ(stored.value("other", 0), 7);
    EXPECT_FALSE(stored.contains("listingaudiodevices"));
    // Once started, a change waits its own bound again: free now, it takes the lock.
    test::LogCapture after;
    EXPECT_TRUE(samplerapp::SettingsFile(kDomain).setInt("later", 1));
    EXPECT_EQ(after.count("without its lock"), 0) << after.text();
}

// A choice made in Preferences is stored at once on its own key over the file as it
// is on disk: choosing a rate keeps the buffer size another program stored, also
// at the quit; two instances choosing one each keep both.
TEST(SettingsChoice, EachChoiceIsStoredOnItsOwnKey)
{
    ASSERT_TRUE(saveConfig(with(kSeen, {{"nbmididevice", 0}, {"samplerate", 48000}, {"buffersize", 512}}), kDomain,
                           kUser));
    OneLaunch launch;
    testing::internal::CaptureStdout();
    SamplerApplication first, second;
    first.loadDeviceSettings();
    second.loadDeviceSettings();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(setConfigInt(kDomain, "buffersize", 1024, kUser)); // another program
    launch.host.rate = 44100;
    first.choiceMade(samplerapp::AudioChoice::Rate);
    EXPECT_EQ(loadConfig(kDomain, kUser)["samplerate"], 44100) << "stored when chosen";
    EXPECT_EQ(loadConfig(kDomain, kUser)["buffersize"], 1024);
    launch.host.size = 256; // the second instance (one host here) chooses its size
    second.choiceMade(samplerapp::AudioChoice::Size);
    first.saveDeviceSettings();
    launch.host.rate = 48000; // what the second runs at, unchosen
    second.saveDeviceSettings();
    const nlohmann::json stored = loadConfig(kDomain, kUser);
    EXPECT_EQ(stored["samplerate"], 44100);
    EXPECT_EQ(stored["buffersize"], 256);
}

// Makes `folder` read-only for this process alone: a private read-only bind mount
// where the test runs as root (which a mode does not stop), else its mode.
bool makeReadOnly(const std::string& folder)
{
    if (::geteuid() != 0)
        return ::chmod(folder.c_str(), 0555) == 0;
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

// A choice that cannot be kept (a read-only settings folder) is said on screen.
TEST(SettingsChoice, AChoiceThatCannotBeKeptIsSaid)
{
    NoDialogProgram noDialogProgram;
    ASSERT_TRUE(saveConfig(with(kSeen, {{"nbmididevice", 0}, {"samplerate", 48000}}), kDomain, kUser));
    const std::string folder = getParentFolder(getJSONPath(kDomain, kUser));
    OneLaunch launch;
    testing::internal::CaptureStdout();
    SamplerApplication app;
    app.loadDeviceSettings();
    testing::internal::GetCapturedStdout();
    // In a child: the mount namespace is the child's alone, and it has one thread.
    const std::string outFile = test::testDir() + "/told.txt";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (!makeReadOnly(folder))
            ::_exit(77);
        const int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        launch.host.rate = 44100;
        app.choiceMade(samplerapp::AudioChoice::Rate);
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = -1;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::chmod(folder.c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no way to make a folder read-only here";
    const std::string out = test::readWholeFile(outFile);
    EXPECT_NE(out.find("Your choice of the sample rate of 44100 Hz could not be kept for the next start: the "
                       "settings file " + getJSONPath(kDomain, kUser) + " cannot be written ("),
              std::string::npos)
        << out;
    EXPECT_EQ(loadConfig(kDomain, kUser)["samplerate"], 48000);
}

TEST(SettingsKeys, MidiEntryKeys)
{
    EXPECT_EQ(SamplerApplication::midiEntryKey(0), "mididevice00");
    EXPECT_EQ(SamplerApplication::midiEntryKey(3), "mididevice03");
    EXPECT_EQ(SamplerApplication::midiEntryKey(12), "mididevice12");
}

} // namespace
} // namespace tessiv
