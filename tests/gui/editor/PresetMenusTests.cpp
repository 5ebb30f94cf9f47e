// Preset menus, file menus, slot commands and the slot's program record of the product
// editor on an off-screen frame, over a catalogue made of test files.
#include "EditorTestBed.h"

#include "Bank.h"
#include "BankManager.h"
#include "BrowserDataSource.h"
#include "CFileMenu.h"
#include "CPopupOverlay.h"
#include "CTextLabel.h"
#include "LogCapture.h"
#include "PresetManager.h"

#include <TVK/Dialogs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <thread>

using tessiv::test::EditorTestBed;

namespace {

std::string readFile(const std::string& path)
{
    std::stringstream text;
    text << std::ifstream(path).rdbuf();
    return text.str();
}

void touch(const std::string& path)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << "<Preset/>\n";
}

// The menu's entries as "title:tag", sub-menus as "title/…", separators as "-".
std::string entries(COptionMenu1* menu, const std::string& prefix = "")
{
    std::string out;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
        CMenuItem1* item = menu->getEntry(i);
        if (item->isSeparator())
            out += prefix + "-|";
        else if (item->getSubmenu())
            out += entries(item->getSubmenu(), prefix + item->getTitle() + "/");
        else
            out += prefix + item->getTitle() + ":" + std::to_string(item->getTag()) + "|";
    }
    return out;
}

// A product editor over a catalogue: factory, user, own product (1999, "Bed") and
// another product (2001, "Other") presets of the part type "synth" and the
// whole-instrument type; HOME is the bed's folder; dialogs are the fake program.
class PresetMenus : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* home = std::getenv("HOME");
        oldHome = home ? home : "";
        ::setenv("HOME", (bed.folder() + "home").c_str(), 1);
        log = bed.folder() + "dialog";
        ::setenv("FAKE_DIALOG_LOG", log.c_str(), 1);
        setDialogProgramPaths(TESSIV_SOURCE_DIR "/tests/fixtures/dialogs/fake-dialog", "/nonexistent/kdialog");
        const std::string root = bed.folder() + "presets/";
        for (const char* file : {"factory/synth/Warm.castinep", "factory/com.Tessiv.Castine/Big.castinex",
                                 "own/synth/Own1.castinep", "other/synth/Far.castinep", "user/synth/Mine.castinep"})
            touch(root + file);
        // Whole-instrument presets in the shared user folder, of this product, any and another.
        for (const auto& [name, id] : {std::pair{"Ours", 1999}, std::pair{"Anyone", -1}, std::pair{"Theirs", 2001}}) {
            touch(root + "user/com.Tessiv.Castine/" + name + ".castinex");
            std::ofstream(root + "user/com.Tessiv.Castine/" + name + ".castinex")
                << "<Save productID=\"" << id << "\"/>\n";
        }
        auto* catalogue = tessiv::PresetManager::instance();
        catalogue->addSubPresets(root + "factory", 0, "system");
        catalogue->addSubPresets(root + "own", 1999, "Bed");
        catalogue->addSubPresets(root + "other", 2001, "Other");
        catalogue->addSubPresets(root + "user", 1, "user");
    }
    void TearDown() override
    {
        setDialogProgramPaths("", "");
        ::setenv("HOME", oldHome.c_str(), 1);
        for (const char* name : {"FAKE_DIALOG_LOG", "FAKE_DIALOG_ANSWER", "FAKE_DIALOG_STATUS"})
            ::unsetenv(name);
        bed.editor.reset();
        tessiv::PresetManager::destroy();
    }
    XMLGUIEditor* open(const std::string& body, int slots = 1, int effects = 0)
    {
        bed.write("gui.xml", R"(<GUI w="300" h="200" backgroundColor="#000000FF">)" + body + "</GUI>");
        editor = bed.openProduct("gui.xml", slots, effects);
        bed.engine.commands.clear();
        return editor;
    }
    CPresetMenu* presetMenu(size_t n = 0, DID did = makeDID(2, kActiveSlot, 149))
    {
        return dynamic_cast<CPresetMenu*>(bed.control(did, n));
    }
    // Chooses the entry of that tag, in the list or a sub-menu.
    static bool choose(COptionMenu1Wrapper* wrapper, int32_t tag, COptionMenu1* menu = nullptr)
    {
        menu = menu ? menu : wrapper->getMenu();
        for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
            CMenuItem1* item = menu->getEntry(i);
            if (item->getSubmenu() && choose(wrapper, tag, item->getSubmenu()))
                return true;
            if (!item->getSubmenu() && !item->isSeparator() && item->getTag() == tag) {
                wrapper->selectEntry(menu, float(i));
                return true;
            }
        }
        return false;
    }
    int32_t catalogueIndex(const std::string& name)
    {
        auto* catalogue = tessiv::PresetManager::instance();
        for (int32_t i = 0; i < catalogue->entryCount; ++i)
            if (catalogue->getPresetAt(i)->name == name)
                return i;
        return -100;
    }
    void answer(const std::string& text, int status = 0)
    {
        ::setenv("FAKE_DIALOG_ANSWER", text.c_str(), 1);
        ::setenv("FAKE_DIALOG_STATUS", std::to_string(status).c_str(), 1);
        std::filesystem::remove(log + ".args");
    }
    // Until the file dialog and any message its answer raised have ended: a message box
    // still starting would write its arguments over the next dialog's.
    void waitForDialog()
    {
        CFrame* frame = editor->getEditorFrame();
        for (int i = 0; i < 6000 && !(frame->canOpenDialog("", nullptr, "", nullptr) && frame->canOpenPopup("", "", nullptr));
             ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            editor->onTimer(kDialogTimer);
        }
    }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    std::string oldHome, log;
};

TEST_F(PresetMenus, ListsFollowTheMaskAndTheCatalogue)
{
    ASSERT_TRUE(open(""));
    const std::string warm = std::to_string(catalogueIndex("Warm")), own = std::to_string(catalogueIndex("Own1")),
                      far = std::to_string(catalogueIndex("Far")), mine = std::to_string(catalogueIndex("Mine"));
    struct Case {
        const char* type;
        uint32_t mask;
        std::string expected;
        bool hasPresets;
    };
    const Case cases[] = {
        {"synth", 115,
         "load:-4|reload:-5|save:-6|empty:-7|-|Warm:" + warm + "|-|Own1:" + own + "|-|Other/Far:" + far +
             "|Mine:" + mine + "|",
         true},
        {"synth", 0, "Warm:" + warm + "|-|Own1:" + own + "|Mine:" + mine + "|", true},
        {"synth", 0x40, "-|Warm:" + warm + "|-|Own1:" + own + "|-|Other/Far:" + far + "|Mine:" + mine + "|", true},
        {"synth", 0x1BF,
         "init:-2|init (template):-3|load:-4|reload:-5|save:-6|import:-11|export:-10|save as template:-9|empty:-7|-|"
         "Warm:" + warm + "|-|Own1:" + own + "|Mine:" + mine + "|",
         true},
        {"none", 115, "load:-4|reload:-5|save:-6|empty:-7|-|", false},
        // The shared folder's presets of this product and of none, whatever group the catalogue gave them.
        {"com.Tessiv.Castine", 0,
         "Big:" + std::to_string(catalogueIndex("Big")) + "|Anyone:" + std::to_string(catalogueIndex("Anyone")) +
             "|Ours:" + std::to_string(catalogueIndex("Ours")) + "|",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.mask));
        auto* list = new COptionMenu1(CRect(0, 0, 10, 10), nullptr, 0);
        bool hasPresets = !c.hasPresets;
        editor->fillPresetMenu(list, c.type, c.mask, hasPresets);
        EXPECT_EQ(entries(list), c.expected);
        EXPECT_EQ(hasPresets, c.hasPresets);
        list->dropReference();
    }
}

TEST_F(PresetMenus, ElementBuildsListAndMenuOnlyWithAType)
{
    ASSERT_TRUE(open(R"(<PresetMenu param="DID_PRESETNAME" x="0" y="0" w="100" h="20" target="osc"/>
<PresetMenu param="DID_PRESETNAME" type="synth" x="0" y="0" w="100" h="20" param_hi="70000" drawFrame="2" sendToArrows="2"
            save_target_as_type="2" entry_save="0"/>)"));
    CPresetMenu* menu = presetMenu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(presetMenu(1), nullptr);
    EXPECT_EQ(menu->type, "synth");
    EXPECT_EQ(menu->target, "?synth");
    EXPECT_EQ(menu->paramHi, 4464);
    EXPECT_EQ(menu->saveTargetAsType, 0);
    EXPECT_EQ(menu->getEntryMask(), 83);
    EXPECT_EQ(editor->getPresetMenuTypes().size(), 1u);
    // The list is a separate child of the same container, filled once.
    EXPECT_EQ(menu->getMenu()->getParentView(), editor->getEditorFrame());
    EXPECT_EQ(entries(menu->getMenu()).substr(0, 22), "load:-4|reload:-5|empt");
    // A menu without target loads the part preset's file whole, without range.
    ASSERT_TRUE(choose(menu, catalogueIndex("Warm")));
    ASSERT_EQ(bed.engine.commands.size(), 1u);
    EXPECT_EQ(bed.engine.commands[0].text, "load:castinep");
    EXPECT_EQ(bed.engine.commands[0].number, 0);
    EXPECT_EQ(bed.engine.commands[0].did, makeDID(2, 0, 149));
    EXPECT_EQ(editor->getSlotState(makeDID(2, 0, 149))->presetNames.at("?synth"), "Warm");
    EXPECT_EQ(menu->shownText(), "Warm");
    // A closed frame takes its menus along.
    editor->close();
    EXPECT_TRUE(editor->getPresetMenuTypes().empty());
}

TEST_F(PresetMenus, ChoicesSendCommandsAndKeepTheSlotsPresets)
{
    ASSERT_TRUE(open(R"(<PresetMenu param="DID_PRESETNAME" type="synth" target="osc" param_lo="3" param_hi="7" param_behaviour="2"
 entry_init="1" entry_import="1" entry_export="1" x="0" y="0" w="100" h="20"/>
<PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="main" entry_init="1" x="0" y="30" w="100" h="20"/>)",
                     4));
    CPresetMenu* part = presetMenu(0);
    CPresetMenu* whole = presetMenu(1);
    ASSERT_TRUE(part && whole);
    EditorSlotState* slot0 = editor->getSlotState(makeDID(2, 0, 149));
    const int64_t range = 3 | (7 << 16) | (int64_t(2) << 32);
    const std::string product = bed.folder();

    ASSERT_TRUE(choose(part, catalogueIndex("Warm")));
    EXPECT_EQ(bed.engine.commandTexts().back(),
              "load:castinep|osc " + bed.folder() + "presets/factory/synth/Warm.castinep " + std::to_string(range));
    EXPECT_EQ(slot0->presetPaths.at("osc"), bed.folder() + "presets/factory/synth/Warm.castinep");
    // Reload sends the remembered file again.
    ASSERT_TRUE(choose(part, -5));
    EXPECT_EQ(bed.engine.commandTexts().back(),
              "load:castinep|osc " + bed.folder() + "presets/factory/synth/Warm.castinep " + std::to_string(range));
    // Init loads the product's init file and shows "-".
    ASSERT_TRUE(choose(whole, -2));
    EXPECT_EQ(bed.engine.commandTexts().back(), "load:* " + product + "init.castinex 4294901760");
    EXPECT_EQ(slot0->presetNames.at("main"), "-");
    EXPECT_EQ(whole->shownText(), "-");

    // A path restored from someone's session is sent only when it is a preset file.
    bed.engine.commands.clear();
    for (const std::string& restored : {std::string("/etc/passwd"), bed.folder() + "presets/missing.castinex",
                                        bed.folder() + "presets"}) {
        slot0->presetPaths["main"] = restored;
        tessiv::test::LogCapture captured;
        ASSERT_TRUE(choose(whole, -5));
        EXPECT_EQ(captured.count("E:"), 1) << restored;
    }
    EXPECT_TRUE(bed.engine.commands.empty());

    // Empty on a whole-instrument menu empties the active slot and the ones after it.
    editor->setSlotActiveMain(makeDID(2, 2, 148), true);
    ASSERT_TRUE(choose(whole, -7));
    EXPECT_EQ(bed.engine.commandTexts(), (std::vector<std::string>{"empty  0", "empty  0"}));
    EXPECT_EQ(bed.engine.commands[0].did, makeDID(2, 2, 149));
    EXPECT_EQ(bed.engine.commands[1].did, makeDID(2, 3, 149));
    // ... and a part menu empties its target only.
    bed.engine.commands.clear();
    ASSERT_TRUE(choose(part, -7));
    EXPECT_EQ(bed.engine.commandTexts(), std::vector<std::string>{"empty osc 0"});

    // A tag the catalogue does not hold (it changed since the fill) is ignored.
    bed.engine.commands.clear();
    part->getMenu()->addEntry("gone", 5000, 0);
    ASSERT_TRUE(choose(part, 5000));
    EXPECT_TRUE(bed.engine.commands.empty());
}

TEST_F(PresetMenus, DialogsOfLoadSaveImportAndExport)
{
    ASSERT_TRUE(open(R"(<PresetMenu param="DID_PRESETNAME" type="synth" target="osc" entry_import="1" entry_export="1" x="0" y="0" w="100" h="20"/>
<PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="main" x="0" y="30" w="100" h="20"/>)"));
    CPresetMenu* part = presetMenu(0);
    CPresetMenu* whole = presetMenu(1);
    ASSERT_TRUE(part && whole);
    EditorSlotState* slot0 = editor->getSlotState(makeDID(2, 0, 149));
    // No "param_hi": the range word holds 65535 in its second quarter.
    const std::string range = " 4294901760";
    const std::string presets = bed.folder() + "home/.config/Tessiv/Castine/Presets/com.Tessiv.Castine/";

    // Save starts in the user's own folder ("User") of the type's presets, made when missing.
    answer(bed.folder() + "saved/Bright.castinex\n");
    ASSERT_TRUE(choose(whole, -6));
    waitForDialog();
    EXPECT_NE(readFile(log + ".args").find("--filename=" + presets + "User/\n"), std::string::npos)
        << readFile(log + ".args");
    EXPECT_TRUE(std::filesystem::is_directory(presets + "User"));
    EXPECT_EQ(bed.engine.commandTexts().back(), "save:castinex " + bed.folder() + "saved/Bright.castinex" + range);
    EXPECT_EQ(slot0->presetNames.at("main"), "Bright");
    EXPECT_EQ(whole->shownText(), "Bright");
    EXPECT_EQ(editor->getLastPresetFolder(), bed.folder() + "saved/");
    // A saved preset's whole path is kept, so that "reload" reads that file.
    answer(bed.folder() + "saved/deep/Dark.castinex\n");
    ASSERT_TRUE(choose(whole, -6));
    waitForDialog();
    EXPECT_EQ(slot0->presetPaths.at("main"), bed.folder() + "saved/deep/Dark.castinex");
    // A save the engine could not write leaves the menu on the preset it had.
    bed.engine.refusedCommand = "save:castinex";
    answer(bed.folder() + "full/Lost.castinex\n");
    ASSERT_TRUE(choose(whole, -6));
    waitForDialog();
    EXPECT_EQ(bed.engine.commandTexts().back(), "save:castinex " + bed.folder() + "full/Lost.castinex" + range);
    EXPECT_EQ(slot0->presetNames.at("main"), "Dark");
    EXPECT_EQ(slot0->presetPaths.at("main"), bed.folder() + "saved/deep/Dark.castinex");
    EXPECT_EQ(whole->shownText(), "Dark");
    bed.engine.refusedCommand.clear();

    // Load: the command follows the file's kind.
    answer(bed.folder() + "x/Pad.castinep\n");
    ASSERT_TRUE(choose(part, -4));
    waitForDialog();
    EXPECT_NE(readFile(log + ".args").find("--title=load castine preset"), std::string::npos) << readFile(log + ".args");
    EXPECT_EQ(bed.engine.commandTexts().back(), "load:castinep|osc " + bed.folder() + "x/Pad.castinep" + range);
    EXPECT_EQ(part->shownText(), "Pad");
    answer(bed.folder() + "x/Song.castine\n");
    ASSERT_TRUE(choose(whole, -4));
    waitForDialog();
    EXPECT_EQ(bed.engine.commandTexts().back(), "load:* " + bed.folder() + "x/Song.castine" + range);

    // A preset or a state dropped on the editor is loaded and named as the dialog's
    // answer is, and "reload" reads that file again; other files are imports.
    std::filesystem::create_directories(bed.folder() + "drop");
    for (const char* name : {"Drop44.castinex", "Tune.castine", "Wave.wav"})
        std::ofstream(bed.folder() + "drop/" + name) << "x";
    const std::string dropped = bed.folder() + "drop/Drop44.castinex";
    editor->onFilesDropped({dropped}, 10, 10, 0);
    EXPECT_EQ(bed.engine.commandTexts().back(), "load:* " + dropped + range);
    EXPECT_EQ(whole->shownText(), "Drop44");
    EXPECT_EQ(slot0->presetNames.at("main"), "Drop44");
    EXPECT_EQ(slot0->presetPaths.at("main"), dropped);
    ASSERT_TRUE(choose(whole, -5));
    EXPECT_EQ(bed.engine.commandTexts().back(), "load:* " + dropped + range);
    editor->onFilesDropped({bed.folder() + "drop/Tune.castine"}, 10, 10, 0);
    EXPECT_EQ(whole->shownText(), "Tune");
    EXPECT_EQ(part->shownText(), "Pad") << "a part's menu keeps its part";
    editor->onFilesDropped({bed.folder() + "drop/Wave.wav"}, 10, 10, 0);
    EXPECT_EQ(bed.engine.commandTexts().back(), "dropFILE " + bed.folder() + "drop/Wave.wav 0");
    EXPECT_EQ(whole->shownText(), "Tune");
    answer(bed.folder() + "x/Song.castine\n");
    ASSERT_TRUE(choose(whole, -4));
    waitForDialog();

    // Import and export start in the last folder; only part menus have them.
    answer("/i/Wave.wav\n");
    ASSERT_TRUE(choose(part, -11));
    waitForDialog();
    EXPECT_NE(readFile(log + ".args").find("--filename=" + bed.folder() + "x/\n"), std::string::npos);
    EXPECT_EQ(bed.engine.commandTexts().back(), "load:file|osc /i/Wave.wav" + range);
    answer("/e/Out.txt\n");
    ASSERT_TRUE(choose(part, -10));
    waitForDialog();
    EXPECT_EQ(bed.engine.commandTexts().back(), "save:file|osc /e/Out.txt" + range);

    // A cancelled dialog changes nothing; a preset folder that cannot be made is logged
    // and the dialog starts nowhere.
    std::filesystem::remove_all(bed.folder() + "home/.config/Tessiv/Castine/Presets");
    std::ofstream(bed.folder() + "home/.config/Tessiv/Castine/Presets") << "a file";
    bed.engine.commands.clear();
    answer("", 1);
    tessiv::test::LogCapture captured;
    ASSERT_TRUE(choose(whole, -6));
    waitForDialog();
    EXPECT_EQ(captured.count("E:"), 1);
    EXPECT_EQ(captured.count("error creating preset folder *" + bed.folder() +
                             "home/.config/Tessiv/Castine/Presets/com.Tessiv.Castine/User*"),
              1)
        << captured.text();
    EXPECT_EQ(readFile(log + ".args").find("--filename="), std::string::npos) << readFile(log + ".args");
    EXPECT_TRUE(bed.engine.commands.empty());
    EXPECT_EQ(whole->shownText(), "Song");
}

// Names that would be lost, hidden or mistaken for a factory preset are refused on screen
// before anything is written; a backslash is part of a name.
TEST_F(PresetMenus, SaveRefusesNamesThatCannotBeToldApart)
{
    ASSERT_TRUE(open(R"(<PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="main" x="0" y="0" w="100" h="20"/>)"));
    CFrame* frame = editor->getEditorFrame();
    auto* overlay = new CPopupOverlay(nullptr, frame, 0, nullptr, CRect(0, 0, 300, 200));
    frame->addView(overlay);
    editor->setMessageOverlay(overlay);
    CPresetMenu* whole = presetMenu();
    ASSERT_TRUE(whole);
    EditorSlotState* slot0 = editor->getSlotState(makeDID(2, 0, 149));
    const std::string folder = bed.folder() + "saved/";
    std::filesystem::create_directories(folder);
    struct Case {
        std::string file;
        const char* refusal; // none: saved
    };
    const Case cases[] = {
        {"back\\slash.castinex", nullptr},
        {".castinex", "A preset needs a name"},
        {" \t .castinex", "A preset needs a name"},
        {std::string(246, 'n') + ".castinex", nullptr},
        {std::string(247, 'n') + ".castinex", "is too long: with its extension it takes 256 bytes"},
        {"Big.castinex", "A factory preset is named \"Big\""},
        // Names compare as the lists show them.
        {"Big Band.castinex", nullptr},
        {"Big .castinex", "A factory preset is named \"Big\""},
        {" Big\t.castinex", "A factory preset is named \"Big\""},
        {"Big\xC2\xA0.castinex", "A factory preset is named \"Big\""},
        {"\xE2\x80\x83" "Big\xE3\x80\x80.castinex", "A factory preset is named \"Big\""},
        {"\xC2\xA0\xE2\x80\xAF.castinex", "A preset needs a name"},
        // A user preset of that name is the user's to replace; one that only reads the
        // same would sit beside it in its folder.
        {"Ours\xC2\xA0.castinex", nullptr}, // in another folder than the user's "Ours"
        {"Ours.castinex", nullptr},
        {"../presets/user/com.Tessiv.Castine/Ours\xC2\xA0.castinex", "A preset that reads \"Ours\" is there already"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string before = whole->shownText();
        bed.engine.commands.clear();
        tessiv::test::LogCapture captured;
        answer(folder + c.file + "\n");
        ASSERT_TRUE(choose(whole, -6));
        waitForDialog();
        if (!c.refusal) {
            ASSERT_EQ(bed.engine.commandTexts(),
                      std::vector<std::string>{"save:castinex " + folder + c.file + " 4294901760"});
            EXPECT_EQ(whole->shownText(), c.file.substr(0, c.file.size() - 9));
            EXPECT_EQ(slot0->presetPaths.at("main"), folder + c.file);
            continue;
        }
        EXPECT_TRUE(bed.engine.commands.empty());
        EXPECT_EQ(whole->shownText(), before);
        EXPECT_NE(captured.text().find(c.refusal), std::string::npos) << captured.text();
        EXPECT_TRUE(overlay->isShowing());
    }
    // "sub/dir" names a folder that is not there: the engine writes nothing, and the
    // message says so.
    bed.engine.refusedCommand = "save:castinex";
    tessiv::test::LogCapture captured;
    answer(folder + "sub/dir.castinex\n");
    ASSERT_TRUE(choose(whole, -6));
    waitForDialog();
    EXPECT_EQ(whole->shownText(), "Ours");
    EXPECT_NE(captured.text().find("The preset \"dir\" was not saved: there is no folder " + folder + "sub"),
              std::string::npos)
        << captured.text();
}

// The program entries of a menu (tags from 0) as "sub-menu/title:tag".
std::vector<std::string> programEntries(COptionMenu1* menu, const std::string& prefix = "")
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i) {
        CMenuItem1* item = menu->getEntry(i);
        const std::string title = item->getTitle() ? item->getTitle() : "";
        if (item->getSubmenu()) {
            for (const std::string& inner : programEntries(item->getSubmenu(), prefix + title + "/"))
                out.push_back(inner);
        } else if (!item->isSeparator() && item->getTag() >= 0) {
            out.push_back(prefix + title + ":" + std::to_string(item->getTag()));
        }
    }
    return out;
}

// A bank of the catalogue with programs of both types and a superseded one.
tessiv::Vexa::Bank* addStrings()
{
    auto* bank = new tessiv::Vexa::Bank;
    bank->id = 4321;
    bank->name = "Strings";
    bank->folder = "/b";
    tessiv::Vexa::ProgramInternal cello, violin, old;
    violin.programType = 2;
    violin.category = "Bowed";
    violin.guiTargets["*VEXA_CONTROLS"] = "gui\\fx.xml";
    old.programType = 2;
    old.olderThanBank = 1;
    bank->programs.emplace("Cello", cello);
    bank->programs.emplace("Old", old);
    bank->programs.emplace("Violin", violin);
    tessiv::Vexa::BankManager::instance()->registerBank(bank);
    return bank;
}

TEST_F(PresetMenus, FileMenusListTheirKindAndSendTheChosenEntry)
{
    ASSERT_TRUE(open(R"(<FileMenu eslot="1" param="DID_EFILENAME" entry_import="1" x="0" y="0" w="100" h="20"/>
<FileMenu eslot="1" param="DID_EFILENAME" x="0" y="30" w="40" h="20"/>
<FileMenu eslot="1" param="DID_EFILENAME" max_chars="4" x="0" y="60" w="100" h="20"/>
<FileMenu param="DID_FILENAME" x="0" y="90" w="100" h="20"/>)",
                     1, 2));
    // The bank joins the list when the bank list changes: the effect program only in
    // the effect menus, the instrument program only in the instrument menu, the
    // superseded program in neither.
    addStrings();
    editor->rebuildFileMenus();
    auto* menu = dynamic_cast<CFileMenu*>(bed.control(makeDID(5, 1, 3)));
    auto* instrument = dynamic_cast<CFileMenu*>(bed.control(makeDID(2, kActiveSlot, 146)));
    ASSERT_TRUE(menu && instrument);
    const ProgramList* list = editor->getProgramList();
    ASSERT_NE(list, nullptr);
    int32_t violin = -100, cello = -100;
    for (const auto& [number, entry] : list->entries) {
        if (entry.bankId == 4321 && entry.key == "Violin")
            violin = number;
        if (entry.bankId == 4321 && entry.key == "Cello")
            cello = number;
    }
    ASSERT_GE(violin, 0);
    ASSERT_GE(cello, 0);
    EXPECT_EQ(programEntries(menu->getMenu()), (std::vector<std::string>{"Strings/Violin:" + std::to_string(violin)}));
    const std::vector<std::string> instruments = programEntries(instrument->getMenu());
    EXPECT_EQ(std::count(instruments.begin(), instruments.end(), "Strings/Cello:" + std::to_string(cello)), 1);
    for (const std::string& entry : instruments) {
        EXPECT_EQ(entry.find("Violin"), std::string::npos) << entry;
        EXPECT_EQ(entry.find("Old"), std::string::npos) << entry;
    }

    ASSERT_TRUE(choose(menu, violin));
    ASSERT_EQ(bed.engine.commandTexts(), std::vector<std::string>{"load Violin 4321"});
    EXPECT_EQ(bed.engine.commands[0].did, makeDID(5, 1, 3));
    // The engine reports the program: the slot's record takes the listed one whole,
    // its GUI files resolved against the bank's folder.
    editor->updateFileName(makeDID(5, 1, 3), "Violin", 4321);
    EditorSlotState* slot = editor->getSlotState(makeDID(5, 1, 3));
    EXPECT_EQ(slot->programPath, "Violin");
    EXPECT_EQ(slot->bankId, 4321);
    EXPECT_EQ(slot->programIndex, 1) << "the superseded program takes no index";
    EXPECT_EQ(slot->listKind, 2);
    EXPECT_EQ(slot->programText, "Bowed");
    EXPECT_EQ(slot->containerPaths, (std::map<vktstring, vktstring>{{"*VEXA_CONTROLS", "/b/gui/fx.xml"}}));
    // Each menu shows as much of the name as it holds.
    std::vector<std::string> shown;
    for (size_t i = 0; i < 3; ++i)
        if (auto* m = dynamic_cast<CFileMenu*>(bed.control(makeDID(5, 1, 3), i)))
            shown.push_back(m->shownText());
    EXPECT_EQ(shown, (std::vector<std::string>{"Violin", "Vi...", "V..."}));
    // Empty and reload; a tag the list does not hold sends nothing.
    bed.engine.commands.clear();
    ASSERT_TRUE(choose(menu, -2));
    ASSERT_TRUE(choose(menu, -4));
    menu->getMenu()->addEntry("stale", 300, 0);
    tessiv::test::LogCapture captured;
    ASSERT_TRUE(choose(menu, 300));
    EXPECT_EQ(captured.count("E:"), 1);
    EXPECT_EQ(captured.count("Major FileMenu error1!"), 1);
    EXPECT_EQ(bed.engine.commandTexts(), (std::vector<std::string>{"empty  0", "reload  0"}));
    // A name the bank does not list (the superseded one) is kept as given, without files.
    editor->updateFileName(makeDID(5, 1, 3), "Old", 4321);
    EXPECT_EQ(slot->programPath, "Old");
    EXPECT_EQ(slot->programIndex, -1);
    EXPECT_TRUE(slot->containerPaths.empty());
    editor->updateFileName(makeDID(5, 1, 3), "", 4321);
    EXPECT_EQ(menu->shownText(), "empty");
    bed.editor.reset();
    tessiv::Vexa::BankManager::destroy();
}

// The bank tree takes the file menus' banks; a changed bank list refills it between
// the two notices its listeners get.
TEST_F(PresetMenus, BankTreeFollowsTheBankList)
{
    const auto addBank = [](int32_t id, const char* name, const char* program) {
        auto* bank = new tessiv::Vexa::Bank;
        bank->id = id;
        bank->name = name;
        bank->programs.emplace(program, tessiv::Vexa::ProgramInternal{});
        tessiv::Vexa::BankManager::instance()->registerBank(bank);
    };
    addBank(4321, "Strings", "Solo/Violin");
    // The editor makes its tree with the file menus' banks.
    ASSERT_TRUE(open(R"(<FileMenu eslot="1" param="DID_EFILENAME" x="0" y="0" w="100" h="20"/>)", 1, 2));
    BankEncoder2* tree = editor->getBankBrowserSource();
    ASSERT_NE(tree, nullptr);
    const auto names = [tree] {
        std::vector<std::string> out;
        std::function<void(uint32_t)> visit = [&](uint32_t id) {
            for (uint32_t i = 0; i < tree->getChildCount(id); ++i) {
                std::string name;
                tree->getName(tree->getChildId(id, i), name);
                out.push_back(name);
                visit(tree->getChildId(id, i));
            }
        };
        visit(0);
        return out;
    };
    const std::vector<std::string> before = names();
    ASSERT_GE(before.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(before.end() - 3, before.end()),
              (std::vector<std::string>{"Strings", "Solo", "Violin"}));

    struct Notices : TreeDataSourceListener {
        std::vector<uint32_t> rootChildren;
        BankEncoder2* tree = nullptr;
        void treeWillChange(TreeDataSource*) override { rootChildren.push_back(tree->getChildCount(0)); }
        void treeChanged(TreeDataSource*) override { rootChildren.push_back(tree->getChildCount(0)); }
        void treeSourceDestroyed(TreeDataSource*) override {}
    } notices;
    notices.tree = tree;
    tree->addListener(&notices);
    const uint32_t banksBefore = tree->getChildCount(0);
    addBank(4322, "Winds", "Flute");
    editor->onEngineData(makeDID(9, 0, 4), nullptr, nullptr);
    // Empty while it refills, one bank more after.
    EXPECT_EQ(notices.rootChildren, (std::vector<uint32_t>{0, banksBefore + 1}));
    tree->removeListener(&notices);
    bed.editor.reset();
    tessiv::Vexa::BankManager::destroy();
}

// A program leaf of the tree goes into the first free slot, or a given one; the editor
// is the tree's slot destination.
TEST_F(PresetMenus, BankTreeLoadsItsProgramsIntoSlots)
{
    auto* bank = new tessiv::Vexa::Bank;
    bank->id = 4321;
    bank->name = "Strings";
    bank->programs.emplace("Solo/Violin", tessiv::Vexa::ProgramInternal{});
    tessiv::Vexa::BankManager::instance()->registerBank(bank);
    ASSERT_TRUE(open("", 3, 2));
    BankEncoder2* tree = editor->getBankBrowserSource();
    ASSERT_NE(tree, nullptr);
    // The leaf's id: the bank node among the root's children, its folder, the leaf.
    uint32_t strings = 0;
    for (uint32_t i = 0; i < tree->getChildCount(0); ++i) {
        std::string name;
        tree->getName(tree->getChildId(0, i), name);
        if (name == "Strings")
            strings = tree->getChildId(0, i);
    }
    ASSERT_NE(strings, 0u);
    const uint32_t solo = tree->getChildId(strings, 0);
    const uint32_t violin = tree->getChildId(solo, 0);
    ASSERT_NE(violin, 0u);
    TreeSlotDestination& slots = *editor;
    EXPECT_EQ(slots.getSlotCount(3), 5u);

    struct Step {
        std::function<void()> act;
        std::vector<std::string> sent;
        DID to;
        uint16_t activeInstrument, activeEffect;
    };
    const std::vector<Step> steps = {
        // Slot 0 holds a file: slot 1 is the first free one and becomes active.
        {[&] {
             editor->updateFileName(makeDID(2, 0, 146), "/x/a.sfz", -1);
             slots.loadIntoEmptySlot(1, violin);
         },
         {"load Solo/Violin 4321"}, makeDID(2, 1, 0), 1, 0},
        // A slot past the count is the active one; no switch.
        {[&] { slots.loadIntoSlot(2, 7, violin); }, {"load Solo/Violin 4321"}, makeDID(5, 0, 0), 1, 0},
        {[&] { slots.loadIntoSlot(1, 2, violin); }, {"load Solo/Violin 4321"}, makeDID(2, 2, 0), 2, 0},
        // Every slot full: the active one gets it and stays active.
        {[&] {
             editor->updateFileName(makeDID(2, 1, 146), "/x/b.sfz", -1);
             editor->updateFileName(makeDID(2, 2, 146), "/x/c.sfz", -1);
             editor->setSlotActiveMain(makeDID(2, 1, 148), true);
             slots.loadIntoEmptySlot(1, violin);
         },
         {"load Solo/Violin 4321"}, makeDID(2, 1, 0), 1, 0},
        // A folder node, an unknown id and an unknown kind load nothing.
        {[&] {
             slots.loadIntoEmptySlot(1, solo);
             slots.loadIntoSlot(1, 0, 99999);
             slots.loadIntoSlot(3, 0, violin);
         },
         {}, 0, 1, 0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        bed.engine.commands.clear();
        steps[i].act();
        std::vector<std::string> loads;
        for (const auto& c : bed.engine.commands)
            if (c.text == "load") {
                loads.push_back(c.text + " " + c.argument + " " + std::to_string(c.number));
                EXPECT_EQ(c.did, steps[i].to);
            }
        EXPECT_EQ(loads, steps[i].sent);
        EXPECT_EQ(editor->getActiveInstrumentSlot(), steps[i].activeInstrument);
        EXPECT_EQ(editor->getActiveEffectSlot(), steps[i].activeEffect);
    }
    bed.editor.reset();
    tessiv::Vexa::BankManager::destroy();
}

class Items : public BrowserDataSource {
public:
    Items() : BrowserDataSource(232) {}
    bool hasChildren(uint64_t) override { return false; }
    bool getChildren(uint64_t, std::vector<BrowserDataItem>&, BrowserDataSourceFilter*) override { return false; }
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override
    {
        if (item != 7)
            return false;
        info.texts = {"Bright", "/p/Bright.castinex", "", "", ""};
        return true;
    }
    bool getFilePath(uint64_t, std::string&) override { return false; }
    uint32_t getMaxDepth() override { return 0; }
    void setItemReadable(uint64_t item, bool readable) override { told.emplace_back(item, readable); }
    std::vector<std::pair<uint64_t, bool>> told;
};

class Target : public BrowserTargetItemLoad {
public:
    void loadItem(const std::string& command, const std::string& path, const std::string& name) override
    {
        seen.push_back(command + " " + path + " " + name);
    }
    std::vector<std::string> seen;
};

TEST_F(PresetMenus, SlotCommandsFromBrowsersAndSlotLookups)
{
    ASSERT_TRUE(open(R"(<PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="main" x="0" y="0" w="100" h="20"/>)", 3, 2));
    Items items;
    editor->handleSlotCommand("", "load:*;com.Tessiv.Castine", &items, 7);
    ASSERT_EQ(bed.engine.commandTexts(), std::vector<std::string>{"load:* /p/Bright.castinex 1"});
    EXPECT_EQ(items.told, (std::vector<std::pair<uint64_t, bool>>{{7, true}}));
    EXPECT_EQ(bed.engine.commands[0].did, makeDID(2, 0, 154));
    EditorSlotState* slot0 = editor->getSlotState(makeDID(2, 0, 0));
    EXPECT_EQ(slot0->presetNames.at("com.Tessiv.Castine"), "Bright");
    EXPECT_EQ(slot0->presetPaths.at("com.Tessiv.Castine"), "/p/Bright.castinex");
    // Without a type the command goes whole with the item's text; a named browser
    // feeds its targets only.
    Target target;
    editor->addBrowserTarget("waves", &target);
    bed.engine.commands.clear();
    editor->handleSlotCommand("", "load:*", &items, 7);
    editor->handleSlotCommand("waves", "load:*", &items, 7);
    EXPECT_EQ(bed.engine.commandTexts(), std::vector<std::string>{"load:* Bright 1"});
    EXPECT_EQ(target.seen, std::vector<std::string>{"load:* Bright waves"});

    struct Lookup {
        DID did;
        bool found;
        DID resolved;
    };
    editor->setSlotActiveMain(makeDID(2, 1, 148), true);
    for (const Lookup& l : {Lookup{makeDID(9, 0xFFFF, 0), true, makeDID(9, 1, 0)},
                            Lookup{makeDID(6, 0, 0), false, makeDID(6, 0, 0)},
                            Lookup{makeDID(4, 2, 5), false, makeDID(4, 2, 5)},
                            Lookup{makeDID(4, 1, 5), true, makeDID(4, 1, 5)}}) {
        DID resolved = 0;
        EXPECT_EQ(editor->getSlotState(l.did, &resolved) != nullptr, l.found) << std::hex << l.did;
        EXPECT_EQ(resolved, l.resolved);
    }
    // Slots 0 and 2 hold no program.
    editor->updateFileName(makeDID(2, 1, 146), "/x/file.sfz", -1);
    std::vector<uint16_t> empty{9};
    editor->getEmptySlots(1, empty);
    EXPECT_EQ(empty, (std::vector<uint16_t>{9, 0, 2}));
    editor->getEmptySlots(3, empty);
    EXPECT_EQ(empty.size(), 3u);
}

// A load the engine refuses leaves every menu on the preset it named, from the menu, its
// commands and the browser alike, and the message says why; an emptied slot names none.
TEST_F(PresetMenus, RefusedLoadsKeepTheShownPresetAndEmptySlotsNameNone)
{
    ASSERT_TRUE(open(R"(<PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="com.Tessiv.Castine"
 entry_init="1" x="0" y="0" w="100" h="20"/>)"));
    CFrame* frame = editor->getEditorFrame();
    auto* overlay = new CPopupOverlay(nullptr, frame, 0, nullptr, CRect(0, 0, 300, 200));
    frame->addView(overlay);
    editor->setMessageOverlay(overlay);
    CPresetMenu* menu = presetMenu();
    ASSERT_TRUE(menu);
    EditorSlotState* slot0 = editor->getSlotState(makeDID(2, 0, 149));
    const std::string target = "com.Tessiv.Castine";
    const std::string big = bed.folder() + "presets/factory/com.Tessiv.Castine/Big.castinex";
    ASSERT_TRUE(choose(menu, catalogueIndex("Big")));
    ASSERT_EQ(menu->shownText(), "Big");

    bed.engine.refusedCommand = "load:*";
    Items items;
    struct Case {
        const char* what;
        std::function<void()> act;
        std::string cause;
        bool sent = true; // the engine was asked, and refused
    };
    const Case cases[] = {
        {"a listed preset whose file is damaged", [&] { choose(menu, catalogueIndex("Anyone")); },
         "\"Anyone\" was not loaded: its file cannot be read or is damaged"},
        {"a browser row whose file is gone", [&] { editor->handleSlotCommand("", "load:*;" + target, &items, 7); },
         "\"Bright\" was not loaded: its file is gone (/p/Bright.castinex)"},
        {"init", [&] { choose(menu, -2); }, "\"init\" was not loaded: its file is gone"},
        {"a file chosen in the load dialog", [&] {
             answer(bed.folder() + "x/Gone.castinex\n");
             choose(menu, -4);
             waitForDialog();
         },
         "\"Gone\" was not loaded: its file is gone"},
        // The engine's words, where it has them, are the reason.
        {"a listed preset naming a program the instrument lacks", [&] {
             bed.engine.refusal = "its program \"NoSuchProgram\" is not in this instrument";
             choose(menu, catalogueIndex("Ours"));
             bed.engine.refusal.clear();
         },
         "\"Ours\" was not loaded: its program \"NoSuchProgram\" is not in this instrument (" + bed.folder() +
             "presets/user/com.Tessiv.Castine/Ours.castinex)."},
        {"a browser row naming a program the instrument lacks", [&] {
             bed.engine.refusal = "its program \"NoSuchProgram\" is not in this instrument";
             editor->handleSlotCommand("", "load:*;" + target, &items, 7);
             bed.engine.refusal.clear();
         },
         "\"Bright\" was not loaded: its file is gone"},
        // A drop takes the preset menu's road: the same box, the same record kept.
        {"a damaged preset dropped on the editor", [&] {
             std::filesystem::create_directories(bed.folder() + "x");
             std::ofstream(bed.folder() + "x/Dropped.castinex") << "damaged";
             editor->onFilesDropped({bed.folder() + "x/Dropped.castinex"}, 10, 10, 0);
         },
         "\"Dropped\" was not loaded: its file cannot be read or is damaged (" + bed.folder() + "x/Dropped.castinex)."},
        {"a state dropped on the editor naming a program the instrument lacks", [&] {
             std::ofstream(bed.folder() + "x/Song.castine") << "state";
             bed.engine.refusal = "its program \"NoSuchProgram\" is not in this instrument";
             editor->onFilesDropped({bed.folder() + "x/Song.castine"}, 10, 10, 0);
             bed.engine.refusal.clear();
         },
         "\"Song\" was not loaded: its program \"NoSuchProgram\" is not in this instrument"},
        {"a folder chosen in the load dialog", [&] {
             std::filesystem::create_directories(bed.folder() + "x/Folder");
             answer(bed.folder() + "x/Folder\n");
             choose(menu, -4);
             waitForDialog();
         },
         "\"Folder\" was not loaded: it is not a file (" + bed.folder() + "x/Folder).", false},
        {"reload of a preset file deleted since", [&] {
             std::filesystem::remove(big);
             std::ofstream(big) << "damaged";
             choose(menu, -5);
         },
         "\"Big\" was not loaded: its file cannot be read or is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tessiv::test::LogCapture captured;
        const size_t sent = bed.engine.commands.size();
        c.act();
        EXPECT_EQ(bed.engine.commands.size(), sent + (c.sent ? 1 : 0));
        EXPECT_EQ(menu->shownText(), "Big");
        EXPECT_EQ(slot0->presetNames.at(target), "Big");
        EXPECT_EQ(slot0->presetPaths.at(target), big);
        EXPECT_TRUE(slot0->presetLoadsPending.empty());
        EXPECT_EQ(captured.count("E:"), 1) << captured.text();
        EXPECT_NE(captured.text().find(c.cause), std::string::npos) << captured.text();
        EXPECT_TRUE(overlay->isShowing());
    }
    // The browser's row was told that its file cannot be read; not so for a file that
    // was read and names a missing program.
    EXPECT_EQ(items.told, (std::vector<std::pair<uint64_t, bool>>{{7, false}, {7, true}}));
    // No pending flag is left behind to swallow the name of the next program loaded.
    editor->updateFileName(makeDID(2, 0, 146), "Piano", 1);
    EXPECT_EQ(menu->shownText(), "Piano");

    // The slot emptied by any road: the menu names no preset, and remembers none.
    editor->updateFileName(makeDID(2, 0, 146), "", -1);
    EXPECT_EQ(menu->shownText(), "-");
    EXPECT_EQ(slot0->presetNames.count(target), 0u);
    EXPECT_EQ(slot0->presetPaths.count(target), 0u);
}

// Without an overlay the messages are boxes of the dialog program: one raised while
// another is open waits and is shown when that one closes, each in turn; the same
// message again while it waits is not shown twice.
TEST_F(PresetMenus, MessagesRaisedWhileABoxIsOpenAreShownInTurn)
{
    ASSERT_TRUE(open(R"(<PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="main" x="0" y="0" w="100" h="20"/>)"));
    // A box that writes its text to the list and stays open until it is let go.
    const std::string shown = bed.folder() + "shown", release = bed.folder() + "release";
    const std::string program = bed.folder() + "waiting-dialog";
    std::ofstream(program) << "#!/bin/bash\nfor a; do [[ $a == --text=* ]] && printf '%s\\n' \"${a#--text=}\" >> " << shown
                           << "; done\nwhile [[ ! -e " << release << " ]]; do sleep 0.05; done\nrm -f " << release << "\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    setDialogProgramPaths(program, "/nonexistent/kdialog");
    CFrame* frame = editor->getEditorFrame();
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(readFile(shown));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    auto waitFor = [&](size_t count) {
        for (int i = 0; i < 6000 && lines().size() < count; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            editor->onTimer(kDialogTimer);
        }
        return lines();
    };
    auto letGo = [&] {
        std::ofstream(release) << "";
        for (int i = 0; i < 6000 && std::filesystem::exists(release); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    // A damaged preset from the menu, then a blank-name save, then the first again.
    bed.engine.refusedCommand = "load:*";
    CPresetMenu* menu = presetMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(choose(menu, catalogueIndex("Anyone")));
    const std::string damaged = "The preset \"Anyone\" was not loaded: its file cannot be read or is damaged (" +
                                bed.folder() + "presets/user/com.Tessiv.Castine/Anyone.castinex).";
    ASSERT_EQ(waitFor(1), std::vector<std::string>{damaged});
    editor->showMessage(0, "Preset", "A preset needs a name: an empty or blank one is not saved.");
    ASSERT_TRUE(choose(menu, catalogueIndex("Anyone")));
    ASSERT_TRUE(choose(menu, catalogueIndex("Anyone")));
    EXPECT_EQ(frame->waitingPopups(), 2u);
    letGo();
    EXPECT_EQ(waitFor(2), (std::vector<std::string>{damaged, "A preset needs a name: an empty or blank one is not saved."}));
    letGo();
    EXPECT_EQ(waitFor(3).size(), 3u);
    EXPECT_EQ(lines().back(), damaged);
    letGo();
    for (int i = 0; i < 6000 && !frame->canOpenPopup("", "", nullptr); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        editor->onTimer(kDialogTimer);
    }
    EXPECT_TRUE(frame->canOpenPopup("", "", nullptr));
    EXPECT_EQ(lines().size(), 3u);
    EXPECT_EQ(frame->waitingPopups(), 0u);
}

// 40 refused drops while the first box is open: the boxes the frame keeps come in
// order, then one that counts the rest, so none goes without a word.
TEST_F(PresetMenus, AFloodOfRefusedDropsEndsInACountOfTheRest)
{
    ASSERT_TRUE(open(R"(<PresetMenu param="DID_PRESETNAME" type="com.Tessiv.Castine" target="main" x="0" y="0" w="100" h="20"/>)"));
    // A box that writes its text to the list; the first stays open until it is let go.
    const std::string shown = bed.folder() + "shown", release = bed.folder() + "release";
    const std::string program = bed.folder() + "flood-dialog";
    std::ofstream(program) << "#!/bin/bash\nfor a; do [[ $a == --text=* ]] && printf '%s\\n' \"${a#--text=}\" >> " << shown
                           << "; done\nwhile [[ ! -e " << release << " ]]; do sleep 0.05; done\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    setDialogProgramPaths(program, "/nonexistent/kdialog");
    bed.engine.refusedCommand = "load:*";
    std::filesystem::create_directories(bed.folder() + "bad");
    for (int i = 0; i < 40; ++i) {
        const std::string path = bed.folder() + "bad/Bad" + std::to_string(10 + i) + ".castinex";
        std::ofstream(path) << "<Save productID=";
        editor->onFilesDropped({path}, 10, 10, 0);
    }
    auto lines = [&] {
        std::vector<std::string> out;
        std::istringstream in(readFile(shown));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    };
    CFrame* frame = editor->getEditorFrame();
    EXPECT_EQ(frame->waitingPopups(), 32u);
    EXPECT_EQ(frame->uncountedPopups(), 7u);
    std::ofstream(release) << "";
    for (int i = 0; i < 6000 && !(lines().size() >= 34 && frame->canOpenPopup("", "", nullptr)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        editor->onTimer(kDialogTimer);
    }
    const std::vector<std::string> texts = lines();
    ASSERT_EQ(texts.size(), 34u);
    for (int i = 0; i < 33; ++i)
        EXPECT_EQ(texts[size_t(i)].rfind("The preset \"Bad" + std::to_string(10 + i) + "\" was not loaded: ", 0), 0u)
            << texts[size_t(i)];
    EXPECT_EQ(texts.back(), "7 more messages came while these were shown; the log holds them.");
    EXPECT_EQ(frame->uncountedPopups(), 0u);
}

TEST_F(PresetMenus, MessagesGoToTheOverlayWhenThereIsOne)
{
    ASSERT_TRUE(open(""));
    CFrame* frame = editor->getEditorFrame();
    auto* overlay = new CPopupOverlay(nullptr, frame, 0, nullptr, CRect(0, 0, 300, 200));
    frame->addView(overlay);
    editor->setMessageOverlay(overlay);
    // A parser's trace of tens of kilobytes is cut as a box's text is.
    editor->showMessage(0, "Title", std::string(80000, 'x'));
    editor->showMessage(0, "Title", "second");
    EXPECT_TRUE(overlay->isShowing());
    ASSERT_TRUE(overlay->getTextLabel());
    EXPECT_LE(std::strlen(overlay->getTextLabel()->getText()), kMostBoxText + 1) << "with the line the overlay ends it with";
    EXPECT_EQ(overlay->waitingMessages(), 1u);
    EXPECT_FALSE(std::filesystem::exists(log + ".args"));
}

} // namespace
