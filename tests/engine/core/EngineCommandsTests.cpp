/*
 * Drives an engine through its text commands and file imports and checks what they leave behind:
 * host calls, queued flags, the change count, log lines, shown messages and saved files. The
 * product is written as XML into the test folder, and the engine opened on it gets a recording
 * host callback and a recording view, both owned by the fixture. Most tests open, issue commands
 * or imports, compare, then close, which unhooks both recorders while they still exist. The import
 * tests add staged converters and configuration. The last test opens a fixture product instead and
 * measures pitch in the rendered audio.
 */
#include "EngineFixture.h"
#include "SmallFileSystem.h"

#include "HostCallbackManager.h"
#include "DatabaseManager.h"
#include "View.h"

#include <TVK/Files.h>
#include <TVK/Paths.h>

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>

using namespace tessiv::Vexa;
using tessiv::test::EngineCase;
using tessiv::test::fixturePath;
using tessiv::test::LogCapture;
using tessiv::test::readWholeFile;
using tessiv::test::testDir;
using tessiv::test::writeWholeFile;

namespace {

struct HostCall {
    uint32_t code;
    int32_t a;
    int32_t b;
    bool operator==(const HostCall& o) const { return code == o.code && a == o.a && b == o.b; }
};

// The static callback finds its recorder through the user pointer that record() fills with this,
// so a recorder must stay alive at the same address while it is registered.
struct HostRecorder {
    std::vector<HostCall> calls;
    static int32_t callback(uint32_t code, const void*, void*, int32_t a, int32_t b, int32_t, float, void* user)
    {
        static_cast<HostRecorder*>(user)->calls.push_back({code, a, b});
        return 0;
    }
    HostCallbackRecord record() { return HostCallbackRecord{1, 0, &HostRecorder::callback, this, -1, 0}; }
};

struct Message {
    std::string title;
    std::string text;
};

// Keeps messages in the order shown; the two empty overrides leave parameter and engine data out
// of the record.
class MessageView : public View {
public:
    void setParameters(uint64_t, const float*, int32_t) override {}
    void onEngineData(uint64_t, const void*, const void*) override {}
    void showMessage(uint64_t, const vktstring& title, const vktstring& text) override
    {
        messages.push_back({title, text});
    }
    std::vector<Message> messages;
};

// The count sits in bytes 4 to 7 of the eight-byte record. Copying it out avoids reading an
// int32_t through a byte pointer. Callers compare two readings, since the count runs on through an
// engine's life.
int32_t changeCount(Engine& engine)
{
    uint8_t record[8] = {};
    engine.changeCount(record);
    int32_t n = 0;
    std::memcpy(&n, record + 4, sizeof n);
    return n;
}

// Popping takes the flags out of the queue, so each call sees what was raised since the previous
// one. Sorting makes the result comparable with a fixed list whatever the order of raising.
std::vector<int32_t> flags(Engine& engine)
{
    std::vector<int32_t> out;
    engine.messages().pop(out);
    std::sort(out.begin(), out.end());
    return out;
}

// Slot ids run from 0 to slots - 1, so open(4) gives 0 to 3 and slot 5 is out of range. The extra
// properties are pasted in as raw XML before the Multi element and must be complete elements.
std::string productXml(int slots, const std::string& extraProperties)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Setup>\n"
                      "  <Property name=\"vendor\" value=\"Tessiv\"/>\n"
                      "  <Property name=\"product\" value=\"ProbeSine\"/>\n"
                      "  <Property name=\"productID\" value=\"9901\"/>\n"
                      "  <Property name=\"supportURL\" value=\"https://example.invalid/support\"/>\n" +
                      extraProperties + "  <Multi>\n";
    for (int i = 0; i < slots; ++i)
        xml += "    <Slot id=\"" + std::to_string(i) + "\"/>\n";
    return xml + "  </Multi>\n</Setup>\n";
}

// The target element of a saved preset: (name, type), or empty texts.
std::pair<std::string, std::string> savedTarget(const std::string& path)
{
    // A file that does not load, a missing Target and absent attributes all come back as empty
    // texts, so a caller that needs to know whether a file exists has to check that separately.
    TiXmlDocument document;
    if (!document.LoadFile(path.c_str()))
        return {};
    const TiXmlElement* root = document.RootElement();
    const TiXmlElement* target = root ? root->FirstChildElement("Target") : nullptr;
    if (!target)
        return {};
    const char* name = target->Attribute("name");
    const char* type = target->Attribute("type");
    return {name ? name : "", type ? type : ""};
}

} // namespace

// An engine on a product made in the test folder, a host callback that records
// what the commands send, and a view that records messages.
class engine_commands : public EngineCase {
protected:
    // Answers null when the engine refuses the product, before anything is registered, so callers
    // assert the pointer first and need no close in that case.
    std::unique_ptr<Engine> open(int slots, const std::string& extraProperties = "")
    {
        // The path goes into a member because the open record keeps a bare pointer to its
        // characters, not a copy; a temporary string would leave that pointer dangling.
        m_product = testDir() + "/product";
        EXPECT_TRUE(writeWholeFile(m_product + "/Product.xml", productXml(slots, extraProperties)));
        auto engine = std::make_unique<Engine>();
        const EngineOpenRecord record = openRecord(m_product);
        if (!engine->open(&record, nullptr, 0))
            return nullptr;
        // Registration needs the engine's key and follows a successful open, so host calls made
        // while opening are not recorded.
        HostCallbackManager::instance()->add(m_host.record(), engine->key());
        engine->addView(&m_view);
        return engine;
    }
    // Call it before the test body ends. The callback manager is reached through a global instance
    // and was given a pointer to m_host, which dies with the fixture.
    void close(Engine& engine)
    {
        engine.removeView(&m_view);
        HostCallbackManager::instance()->remove(m_host.record(), engine.key());
    }
    static std::string userPresets() { return getHomeFolder() + "/.config/Tessiv/Castine/Presets"; }

    std::string m_product;
    HostRecorder m_host;
    MessageView m_view;
};

// Runs one command per row against a single engine and compares four effects: the growth of the
// change count, the exact host calls, the exact flags and chosen log text.
TEST_F(engine_commands, CommandTable)
{
    auto engine = open(4);
    ASSERT_TRUE(engine);
    ASSERT_EQ(createFolder(userPresets() + "/Pads"), 0);
    const std::string newPreset = userPresets() + "/Pads/Saved.castinep";
    const std::string barePreset = userPresets() + "/Pads/Bare.castinep";
    const std::string neverSaved = userPresets() + "/Pads/Never.castinep";
    const std::string missing = testDir() + "/missing.castinep";
    // The first argument picks the kind of target and the second the slot: the rows below use 2
    // for instrument slots and 3 for effect slots, while 7 leads to no slot at all.
    const uint64_t slot0 = makeDataId(2, 0, 0);

    struct Row {
        const char* label;
        uint64_t dataId;
        // A command word, then for presets a colon, the file type and further fields. In
        // "savetargetastype:castinep$A$B" the target name is A and its type is B; with one $ the
        // type is missing and no file is written.
        std::string text;
        // The command's second text: a file path for presets, or a number written as text. With
        // value "600" and number 800 the host receives 800 and 600; the text "x" reaches it as 0.
        std::string value;
        int64_t number;
        // Expected growth of the change count. An unknown command still adds 1, while a malformed
        // save or a missing slot adds 0.
        int counted;
        std::vector<HostCall> calls;
        std::vector<int32_t> raised;
        const char* logged;    // a line holding this, or null
        const char* notLogged; // no line holding this, or null
    };
    // The order of the rows matters. The first creates Saved.castinep and raises the preset list
    // flag; the second writes the same path again and must raise nothing, which holds just because
    // the file is already there.
    const Row rows[] = {
        {"save with target A, type B", slot0, "savetargetastype:castinep$A$B", newPreset, 0, 1, {},
         {ASYNCM_PRESET_LIST_DIRTY}, nullptr, nullptr},
        {"overwrite is not a new preset", slot0, "savetargetastype:castinep$A$B", newPreset, 0, 1, {}, {}, nullptr,
         nullptr},
        {"one $ saves nothing, not counted", slot0, "savetargetastype:castinep$A", neverSaved, 0, 0, {}, {}, nullptr,
         nullptr},
        {"empty word still saves", slot0, "save:castinep|", barePreset, 0, 1, {}, {ASYNCM_PRESET_LIST_DIRTY},
         nullptr, nullptr},
        {"missing instrument slot", makeDataId(2, 5, 0), "reload", "", 0, 0, {}, {}, " >= _maxISlots:4", nullptr},
        {"missing effect slot", makeDataId(3, 0, 0), "reload", "", 0, 0, {}, {}, " >= _maxESlots:0", nullptr},
        {"height not a number", 0, "viewSizeChanged", "x", 800, 1, {{0x2006, 800, 0}}, {}, nullptr, nullptr},
        {"view size", 0, "viewSizeChanged", "600", 800, 1, {{0x2006, 800, 600}}, {}, nullptr, nullptr},
        {"state dirty is not logged", 0, "stateDirty", "", 0, 1, {{0x200B, 0, 0}}, {}, nullptr,
         "Engine::onCTRLCommand"},
        {"timer", 0, "timeradd", "16", 1998, 1, {{0x200E, 1998, 16}}, {}, "Engine::onCTRLCommand (0,0,0,timeradd,16,1998)",
         nullptr},
        {"timer removed", 0, "timerremove", "", 1999, 1, {{0x200F, 1999, 0}}, {}, nullptr, nullptr},
        {"descriptor watched", 0, "fdlisteneradd", "", 7, 1, {{0x200C, 7, 0}}, {}, nullptr, nullptr},
        {"descriptor dropped", 0, "fdlistenerremove", "", 7, 1, {{0x200D, 7, 0}}, {}, nullptr, nullptr},
        {"empty word loads nothing", slot0, "load:castinep|", missing, 0, 1, {}, {}, nullptr, "Preset::open"},
        {"a word loads", slot0, "load:castinep|Root", missing, 0, 1, {}, {}, "Cannot open preset file ", nullptr},
        {"bank list", 0, "banklistdirty", "", 0, 1, {}, {ASYNCM_BANK_LIST_DIRTY}, nullptr, nullptr},
        {"unknown still counts", slot0, "nonsense", "", 0, 1, {}, {}, nullptr, nullptr},
        {"slot command without a slot", makeDataId(7, 0, 0), "reload", "", 0, 1, {}, {}, nullptr,
         "ISlotDetails::reload"},
    };
    // Throws away flags raised while opening, which would otherwise be charged to the first row.
    flags(*engine);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        // A capture per row keeps the counts below to the lines this command logged, so an
        // expected count of 1 also catches a line logged twice.
        LogCapture log;
        m_host.calls.clear();
        const int32_t before = changeCount(*engine);
        engine->onCTRLCommand(row.dataId, row.text, row.value, row.number);
        EXPECT_EQ(changeCount(*engine) - before, row.counted);
        EXPECT_EQ(m_host.calls, row.calls);
        EXPECT_EQ(flags(*engine), row.raised);
        if (row.logged) {
            EXPECT_EQ(log.count(row.logged), 1) << log.text();
        }
        if (row.notLogged) {
            EXPECT_EQ(log.count(row.notLogged), 0) << log.text();
        }
    }
    // A target whose name and type differ is written with its type alone.
    EXPECT_EQ(savedTarget(newPreset), std::make_pair(std::string(""), std::string("B")));
    // The empty word after the bar still produced a file, but one with no target name or type to
    // read back.
    EXPECT_EQ(savedTarget(barePreset), std::make_pair(std::string(""), std::string("")));
    EXPECT_FALSE(fileExists(neverSaved));
    close(*engine);
}

// A whole-instrument preset saved from a preset menu keeps the tags of the session
// (those of the preset loaded last), so that the browser lists it under them.
TEST_F(engine_commands, ASavedWholeInstrumentPresetKeepsItsTags)
{
    auto engine = open(4);
    ASSERT_TRUE(engine);
    ASSERT_EQ(createFolder(userPresets() + "/Mine"), 0);
    const std::string path = userPresets() + "/Mine/Tagged.castinex";
    // Set directly to stand for the tags a loaded preset would have left in the session.
    engine->userAttributes = {{"SoundType", "Bass"}};
    engine->onCTRLCommand(makeDataId(2, 0, 0), "save:castinex", path, 0);
    const std::string text = readWholeFile(path);
    // The text is matched exactly as printed, including the space before the closing slash.
    EXPECT_NE(text.find("<Attribute name=\"SoundType\" value=\"Bass\" />"), std::string::npos) << text;
    EXPECT_EQ(text.find("UserSettings"), std::string::npos) << "still a compact session";
    close(*engine);
}

// Whatever road loads a preset, the browser's mark for its file follows the outcome: a
// refused load marks it, a load of the mended file takes the mark away.
TEST_F(engine_commands, APresetsMarkFollowsEveryLoad)
{
    auto engine = open(4);
    ASSERT_TRUE(engine);
    DatabaseManager* database = DatabaseManager::instance();
    ASSERT_EQ(createFolder(userPresets() + "/Mine"), 0);
    const std::string path = userPresets() + "/Mine/Mended.castinex";
    const uint64_t slot0 = makeDataId(2, 0, 0);
    // The engine writes its own sample file, so the later refusals come from the changes made to
    // it here and not from a file it could never load.
    ASSERT_TRUE(engine->onCTRLCommand(slot0, "save:castinex", path, 0));
    const std::string good = readWholeFile(path);
    // Cut off inside a tag, so the XML cannot be parsed.
    ASSERT_TRUE(writeWholeFile(path, "<Save><Slot"));
    EXPECT_FALSE(engine->onCTRLCommand(slot0, "load:*", path, 0));
    EXPECT_TRUE(database->isPresetUnreadable(path));
    ASSERT_TRUE(writeWholeFile(path, good));
    EXPECT_TRUE(engine->onCTRLCommand(slot0, "load:*", path, 0));
    EXPECT_FALSE(database->isPresetUnreadable(path));
    // A file refused for the program it names was read: it is refused, not marked.
    const size_t end = good.rfind("</Save>");
    // The last closing tag is that of the root. Inserting the extra Slot just before it keeps the
    // document well formed, so the load gets past parsing and fails on the program name instead.
    ASSERT_NE(end, std::string::npos) << good;
    std::string lacking = good;
    lacking.insert(end, "<Slot id=\"0\" name=\"NoSuchProgram\" bankId=\"-1\" />\n");
    ASSERT_TRUE(writeWholeFile(path, lacking));
    EXPECT_FALSE(engine->onCTRLCommand(slot0, "load:*", path, 0));
    // Checks the reason as well as the refusal; a parse failure would also have answered false.
    EXPECT_NE(engine->commandRefusal().find("is not in this instrument"), std::string::npos);
    EXPECT_FALSE(database->isPresetUnreadable(path));
    close(*engine);
    // The database is shared by the whole process, so its marks would otherwise still be there for
    // later tests.
    DatabaseManager::destroy();
}

// A session or preset saved over an old one: on success the session is the bytes
// TinyXML prints for the document; onto a full file system or into a read-only folder
// the old file stays byte for byte and the command answers false with one line
// naming the file.
TEST_F(engine_commands, ASaveThatFailsKeepsTheOldFile)
{
    auto engine = open(4);
    ASSERT_TRUE(engine);
    const std::string folder = testDir() + "/small";
    const std::string session = folder + "/Song.castinex";
    const std::string preset = folder + "/Tone.castinep";
    const uint64_t slot0 = makeDataId(2, 0, 0);

    // The long tag gives the session a known bulk: about 3000 bytes now, which fits, and over 6000
    // later, which cannot fit in the 4096 bytes left free.
    engine->userAttributes = {{"Author", std::string(3000, 'a')}};
    const std::string printed = testDir() + "/printed.castinex";
    TiXmlDocument document;
    // Serialized from the same engine state that the first save will see and printed outside the
    // small file system, as the reference for the byte comparison.
    ASSERT_TRUE(engine->serializeSession(document, engine->verboseSerialize, true));
    ASSERT_TRUE(document.SaveFile(printed.c_str()));

    // The work inside answers with text instead of using test macros: either a setup failure or a
    // report, compared as a whole at the end. An empty answer means the small file system could
    // not be provided.
    const std::optional<std::string> answer = tessiv::test::inSmallFileSystem(folder, 64 << 10, [&] {
        if (!engine->runCommand(slot0, "save:castinex", session, 0) ||
            !engine->runCommand(slot0, "save:castinep|", preset, 0))
            return std::string("the first saves failed");
        if (readWholeFile(session) != readWholeFile(printed))
            return std::string("the saved session is not the printed document");
        // The new tags make the next session differ from the old one, so a file that was replaced
        // or partly overwritten cannot pass as kept.
        engine->userAttributes = {{"Author", std::string(6000, 'b')}};
        const std::string oldSession = readWholeFile(session), oldPreset = readWholeFile(preset);
        std::string report;
        // Adds one report line per failed save: the answer, whether the old bytes survived, the
        // number of error lines and the number of lines naming this path after the given prefix.
        auto attempt = [&](const std::string& label, const char* command, const std::string& path,
                           const std::string& old, const std::string& line) {
            LogCapture log;
            const bool answered = engine->runCommand(slot0, command, path, 0);
            report += label + ": answer=" + (answered ? "true" : "false") +
                      " old=" + (readWholeFile(path) == old ? "kept" : "lost") +
                      " errors=" + std::to_string(log.count("E:")) +
                      " named=" + std::to_string(log.count(line + path + ": ")) + "\n";
        };
        // Shows that a failed save leaves no extra file behind. Directory order is unspecified,
        // hence the sort; it compares bytes, so capitals come first and filler ends up last.
        auto listing = [&] {
            std::vector<std::string> names;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
                names.push_back(entry.path().filename().string());
            std::sort(names.begin(), names.end());
            for (const std::string& name : names)
                report += name + " ";
            report += "\n";
        };
        // Room for part of the new session; none at all for the small preset.
        if (!tessiv::test::fillFileSystem(folder, 4096))
            return std::string("cannot fill the file system");
        attempt("full session", "save:castinex", session, oldSession, "Could not write ");
        if (!tessiv::test::fillFileSystem(folder))
            return std::string("cannot fill the file system");
        attempt("full preset", "save:castinep|", preset, oldPreset, "Preset::save cannot write ");
        listing();
        ::unlink((folder + "/filler").c_str());
        // The filler has been deleted by now, so the next two saves have room and fail because of
        // the folder's permissions alone.
        if (!tessiv::test::makeReadOnly(folder))
            return std::string("cannot make the folder read-only");
        attempt("read-only session", "save:castinex", session, oldSession, "Could not write ");
        attempt("read-only preset", "save:castinep|", preset, oldPreset, "Preset::save cannot write ");
        listing();
        return report;
    });
    // Must come before the skip, which returns from the test.
    close(*engine);
    if (!answer)
        GTEST_SKIP() << "no mount namespace for a small file system here";
    EXPECT_EQ(*answer, "full session: answer=false old=kept errors=1 named=1\n"
                       "full preset: answer=false old=kept errors=1 named=1\n"
                       "Song.castinex Tone.castinep filler \n"
                       "read-only session: answer=false old=kept errors=1 named=1\n"
                       "read-only preset: answer=false old=kept errors=1 named=1\n"
                       "Song.castinex Tone.castinep \n");
}

// Import: a staged system configuration with converters, a converted-files folder
// in the user configuration, and the import fixtures.
class engine_commands_import : public engine_commands {
protected:
    // Writes the system and user configuration before the test body opens an engine, and points
    // the converter's argument log into the test folder.
    void SetUp() override
    {
        engine_commands::SetUp();
        const std::string system = getSystemFolder();
        m_converter = system + "/converters/fake-converter";
        // Only the contents are copied, so the execute permission has to be set afterwards.
        ASSERT_TRUE(writeWholeFile(m_converter, readWholeFile(fixturePath("converters/fake-converter"))));
        ::chmod(m_converter.c_str(), 0755);
        // Deliberately left without execute permission, for the row that expects the converter to
        // be refused on that ground.
        ASSERT_TRUE(writeWholeFile(system + "/converters/not-executable", "#!/bin/sh\n"));
        // Maps a file type to its converter: an absolute program path for xyz, a name starting
        // with * for a plugin importer, a file that cannot be run for nox and a relative path for
        // rel.
        ASSERT_TRUE(writeWholeFile(system + "/.config",
                                   "{\"Converters\":{\"xyz\":\"" + m_converter +
                                       "\",\"mod\":\"*Tessiv.ProbeSine\",\"nox\":\"" + system +
                                       "/converters/not-executable\",\"rel\":\"converters/fake-converter\"}}"));
        m_converted = testDir() + "/converted";
        ASSERT_EQ(createFolder(m_converted), 0);
        ASSERT_TRUE(writeWholeFile(getUserConfigPath("Tessiv/Castine"), "{\"Converted_path\":\"" + m_converted + "\"}"));
        m_argvLog = testDir() + "/converter-argv.txt";
        ::setenv("FAKE_CONVERTER_LOG", m_argvLog.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("FAKE_CONVERTER_LOG");
        engine_commands::TearDown();
    }
    // A copy of an import fixture in the test folder under the given name.
    std::string staged(const std::string& fixture, const std::string& name)
    {
        // The extension comes from the given name and not from the fixture, so the same x.qqq
        // contents can pose as LOUD.SFZ, junk.scl or a.nox.
        const std::string path = testDir() + "/in/" + name;
        EXPECT_TRUE(writeWholeFile(path, readWholeFile(fixturePath("import/" + fixture))));
        return path;
    }

    std::string m_converter;
    std::string m_converted;
    std::string m_argvLog;
};

// The product allows SFZ files but not bank files, and each row checks the answer, the log and the
// message on screen for one kind of file.
TEST_F(engine_commands_import, ByExtension)
{
    auto engine = open(1, "  <Property name=\"import_sfz\" value=\"1\"/>\n");
    ASSERT_TRUE(engine);
    struct Row {
        const char* label;
        std::string path;
        bool taken;
        std::string logged;
        std::string shownTitle; // "" : no message
        // Left empty beside a title, it means that a message must appear but its wording is not
        // compared.
        std::string shownText;
    };
    const std::string song = staged("mod.song", "mod.song");
    const std::string upper = staged("x.qqq", "LOUD.SFZ");
    // In mod.song the type is taken from the part before the dot: song is not registered, mod is.
    // For bad.xyz the converter's own words follow the file name in the message; quiet.xyz gets a
    // general text because the converter said nothing.
    const Row rows[] = {
        {"bank without import_bank", staged("bank.xml", "bank.xml"), false,
         "CASTINE Import: this product installs no bank files: " + testDir() + "/in/bank.xml", "", ""},
        {"nothing registered", staged("x.qqq", "x.qqq"), false, "CASTINE Import nothing registered to read this format",
         "CASTINE Import", "Nothing registered to read files with extension 'qqq'"},
        {"module type before the dot", song, true, "using plugin based importer: *Tessiv.ProbeSine|" + song, "", ""},
        // Read as an SFZ (the program load names it), whose text the slot then refuses.
        {"upper-case sfz", upper, false, " Engine::setProgram(" + upper + ", bankID:-1", "", ""},
        // A load the slot refuses is a failed import, whatever the kind.
        {"refused preset", staged("x.qqq", "junk.castinep"), false, "Cannot read preset file", "", ""},
        {"refused tuning", staged("x.qqq", "junk.scl"), false, "junk.scl refused: it has no pitch count", "", ""},
        {"converter refuses", staged("bad.xyz", "bad.xyz"), false, "CASTINE Import: Cannot import bad.xyz",
         "CASTINE Import", "Cannot import bad.xyz\nbad file"},
        {"converter answers nothing", staged("x.qqq", "quiet.xyz"), false, "Converter was unsuccessful.",
         "CASTINE Import", "Cannot import quiet.xyz\nConverter was unsuccessful."},
        {"converter not executable", staged("x.qqq", "a.nox"), false, "Converter is not an executable file",
         "CASTINE Import", ""},
        {"relative converter", staged("x.qqq", "a.rel"), false, "Converter not found at converters/fake-converter",
         "CASTINE Import", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        LogCapture log;
        m_view.messages.clear();
        EXPECT_EQ(engine->importFile(row.path, 0), row.taken);
        if (!row.logged.empty()) {
            // At least one line, not exactly one: these rows do not fix how often the text is
            // logged.
            EXPECT_GE(log.count(row.logged), 1) << log.text();
        }
        if (row.shownTitle.empty()) {
            EXPECT_TRUE(m_view.messages.empty());
        } else {
            // An assertion that stops the test, because the next lines index the first message.
            ASSERT_EQ(m_view.messages.size(), 1u);
            EXPECT_EQ(m_view.messages[0].title, row.shownTitle);
            if (!row.shownText.empty()) {
                EXPECT_EQ(m_view.messages[0].text, row.shownText);
            }
        }
    }
    close(*engine);
}

// A product that plays no SFZ refuses one with a line, not in silence.
TEST_F(engine_commands_import, SfzWithoutImportSfzIsRefusedWithALine)
{
    // Opened without the import_sfz property, the one setting that separates this product from the
    // one used for the table of extensions.
    auto engine = open(1, "");
    ASSERT_TRUE(engine);
    const std::string path = staged("x.qqq", "a.sfz");
    LogCapture log;
    EXPECT_FALSE(engine->importFile(path, 0));
    EXPECT_EQ(log.count("CASTINE Import: this product plays no SFZ files: " + path), 1) << log.text();
    close(*engine);
}

// A bank file that cannot be read is refused with its reason in the log and on screen.
TEST_F(engine_commands_import, UnreadableBankFilesAreRefusedWithALine)
{
    auto engine = open(1, "  <Property name=\"import_bank\" value=\"1\"/>\n");
    ASSERT_TRUE(engine);
    // Three ways to fail: an empty file, bytes that are not XML, and well-formed XML with the
    // wrong root. The hex escape ends at j, which is not a hex digit, so the first byte is 1.
    for (const char* content : {"", "\x01junk<<", "<NoBank/>"}) {
        SCOPED_TRACE(content);
        const std::string path = testDir() + "/in/bank.xml";
        ASSERT_TRUE(writeWholeFile(path, content));
        LogCapture log;
        m_view.messages.clear();
        EXPECT_FALSE(engine->importFile(path, 0));
        // The colon and space after the path are part of the match, so the line has to go on to
        // the place where the reason stands.
        EXPECT_EQ(log.count("CASTINE Bank Installer: cannot install " + path + ": "), 1) << log.text();
        ASSERT_EQ(m_view.messages.size(), 1u);
        EXPECT_EQ(m_view.messages[0].title, "CASTINE Bank Installer");
    }
    close(*engine);
}

TEST_F(engine_commands_import, ConverterGetsFourAbsolutePathsAndItsSFZLoadsFromTheConvertedBank)
{
    // No import_sfz property here: a file that came out of a converter loads even though the
    // product does not list SFZ import.
    auto engine = open(1);
    ASSERT_TRUE(engine);
    const std::string good = staged("good.xyz", "good.xyz");
    LogCapture log;
    // Empties the queue so that the single bank list flag counted below belongs to the import.
    flags(*engine);
    EXPECT_TRUE(engine->importFile(good, 0));
    EXPECT_EQ(log.count(" Engine::setProgram(xyz/good, bankID:4000"), 1) << log.text();
    const std::vector<int32_t> raised = flags(*engine);
    // Counts one kind of flag and leaves others free, since loading a program may raise more.
    EXPECT_EQ(std::count(raised.begin(), raised.end(), ASYNCM_BANK_LIST_DIRTY), 1);

    std::ifstream argvFile(m_argvLog);
    std::string line;
    ASSERT_TRUE(std::getline(argvFile, line));
    // ["<converter>", "<file>", "<destination>", "<result file>"]
    std::vector<std::string> argv;
    // Steps from one opening quote to the next. For ["a", "b"] it starts at 1, closes at 3 and
    // takes one character, then continues at 6. An escaped quote inside a path would split the
    // argument.
    for (size_t at = line.find('"'); at != std::string::npos; at = line.find('"', line.find('"', at + 1) + 1))
        argv.push_back(line.substr(at + 1, line.find('"', at + 1) - at - 1));
    ASSERT_EQ(argv.size(), 4u) << line;
    EXPECT_EQ(argv[0], m_converter);
    // The destination is the converted folder from the user configuration plus a subfolder named
    // after the extension.
    EXPECT_EQ(argv[2], m_converted + "/xyz");
    for (const std::string& a : argv)
        EXPECT_EQ(a.rfind('/', 0), 0u) << a;
    // The result file is the engine's own and gone afterwards.
    EXPECT_FALSE(fileExists(argv[3]));
    close(*engine);
}

TEST_F(engine_commands_import, ScalaFileRetunesTheSlot)
{
    // Uses the shared fixture's product and not open(), so no recorder is attached and no close is
    // needed.
    auto engine = openProduct("probe-sine", 128, 48000);
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->importFile(fixturePath("tuning/edo17.scl"), 0));
    // Lets the level ramps finish and clears m_rendered, so sample 0 of the recording is the start
    // of the block that carries the note.
    settle(*engine);
    play(*engine, 128, block({midi(0x90, 69, 127, 0)}));
    for (int i = 0; i < 100; ++i)
        play(*engine, 128);
    // Rising zero crossings, interpolated, over the steady part.
    const std::vector<float>& s = m_rendered;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    // Skips the first 2400 samples, 50 ms at 48000, to leave the onset out. The 101 blocks of 128
    // give 12928 samples, so about 10500 remain.
    for (size_t i = 2400; i + 1 < s.size(); ++i) {
        // One side includes zero and the other does not, so a sample of exactly 0 is counted once.
        if (s[i] <= 0.0f && s[i + 1] > 0.0f) {
            // Places the crossing on the straight line between the samples: from -0.1 to 0.3 it
            // lies a quarter of a sample after i.
            const double at = double(i) + double(-s[i]) / double(s[i + 1] - s[i]);
            // The first crossing just opens the span, so crossings counts whole periods between
            // first and last, not points.
            if (first < 0.0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    // Rejects silence or a short burst before the division, where first and last could be equal.
    ASSERT_GT(crossings, 10);
    const double hz = crossings * 48000.0 / (last - first);
    // Nine steps of seventeen to the octave above middle C: 261.63 * 2^(9/17) is about 377.61. In
    // ordinary tuning note 69 would sound at 440, far outside the tolerance.
    EXPECT_NEAR(hz, 377.61, 0.5);
}
