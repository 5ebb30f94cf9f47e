// The product editor's preferences in the JSON store, the entry switches of file and
// preset menus, the shared file menus of the "FileMenu" element and the generated
// generic controls page.
#include "EditorTestBed.h"

#include "CFileMenu.h"
#include "COptionMenu2.h"
#include "CFrame.h"
#include "CommandButtons.h"
#include "GUIContainer.h"
#include "CViewContainer.h"

#include <TVK/Dialogs.h>
#include <TVK/ParameterInfo.h>

#include <gtest/gtest.h>

#include <tinyxml.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <chrono>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using tessiv::test::EditorTestBed;

namespace {

// HOME and the system root below the bed's folder for the test's duration.
class ScopedHome {
public:
    // The old value is saved before it is overwritten, with nullopt for a variable that was not
    // set, so the destructor can tell "unset" from "set but empty". The folder must end in a
    // slash, because "home" and "root" are appended to it directly. Tests declare this after the
    // bed, so it is destroyed first.
    explicit ScopedHome(const std::string& folder)
    {
        for (const char* name : {"HOME", "TESSIV_SYSTEM_ROOT"}) {
            // The value is copied into a string at once, since the setenv calls below may
            // invalidate the pointer that getenv returns.
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        const std::string home = folder + "home", root = folder + "root";
        mkdir(home.c_str(), 0755);
        mkdir(root.c_str(), 0755);
        setenv("HOME", home.c_str(), 1);
        setenv("TESSIV_SYSTEM_ROOT", root.c_str(), 1);
    }
    ~ScopedHome()
    {
        // A variable that was absent before is removed again rather than set to an empty string.
        for (const auto& [name, value] : m_saved)
            value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// The file through jq, compact; "" when jq finds no file.
std::string jq(const std::string& file)
{
    // The path stands between single quotes in a shell command, so it must not contain one itself.
    // Output ends with jq's newline, which is why expected texts end in \n. Errors go to
    // /dev/null, so a missing or unreadable file shows up as an empty string instead of a message.
    std::string out;
    if (FILE* p = popen(("jq -c . '" + file + "' 2>/dev/null").c_str(), "r")) {
        char buffer[256];
        // Lines longer than the buffer arrive in pieces and are joined here.
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        pclose(p);
    }
    return out;
}

// Any failure of stat counts as absent, including a missing parent folder.
bool exists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// A page without child elements, for tests that need an open editor but no controls.
const char kPlainGui[] = R"(<GUI w="300" h="200" backgroundColor="#000000FF"/>)";

TEST(Preferences, ValuesGoToTheFileOfTheirLevelAndDomain)
{
    EditorTestBed bed;
    // HOME has to point into the bed before the first preference call, because the user level
    // files are looked for below it.
    ScopedHome home(bed.folder());
    bed.write("gui.xml", kPlainGui);
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    const std::string user = bed.folder() + "home/.config/";
    // This runs while no file exists yet, so the check below can show that a rejected level
    // creates nothing.
    EXPECT_FALSE(editor->setIntPref(2, 0, "k", 1));
    EXPECT_FALSE(exists(user + "Tessiv/Castine/.config")) << "an unknown level makes no file";

    EXPECT_TRUE(editor->setIntPref(1, 0, "k", 5));
    EXPECT_EQ(jq(user + "Tessiv/Castine/.config"), "{\"k\":5}\n");
    EXPECT_TRUE(editor->setStringPref(1, 1, "s", "text"));
    EXPECT_EQ(jq(user + "Tessiv/Bed/.config"), "{\"s\":\"text\"}\n") << "vendor and product of Product.xml";
    // The same key and domain as above but another level and value: if both levels shared a file,
    // the reads below could not return 5 and 7.
    EXPECT_TRUE(editor->setIntPref(0, 0, "k", 7));

    int32_t value = -1;
    EXPECT_TRUE(editor->getIntPref(1, 0, "k", value));
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(editor->getIntPref(0, 0, "k", value));
    EXPECT_EQ(value, 7) << "the system level has its own file";
    vktstring text = "default";
    EXPECT_TRUE(editor->getStringPref(1, 1, "s", text));
    EXPECT_EQ(text, "text");

    // Bad flags, missing keys and keys of another type: false, the out value kept.
    struct Bad {
        // Each row spoils one thing: level 2 and level -1 are out of range, domain 2 is unknown,
        // the key is empty, the key is absent, and the last row names a key that exists but holds
        // a string.
        int32_t level, domain;
        const char* key;
    } const bad[] = {{2, 0, "k"}, {-1, 0, "k"}, {1, 2, "k"}, {1, 0, ""}, {1, 0, "absent"}, {1, 1, "s"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(std::to_string(b.level) + "," + std::to_string(b.domain) + "," + b.key);
        // -1 is stored nowhere in this test, so any write to the out value by a failing read is
        // noticed.
        value = -1;
        EXPECT_FALSE(editor->getIntPref(b.level, b.domain, b.key, value));
        EXPECT_EQ(value, -1);
    }
    EXPECT_FALSE(editor->setIntPref(2, 0, "other", 1));
    EXPECT_FALSE(editor->setIntPref(1, 5, "other", 1));
    // Comparing the whole file shows that the rejected writes added no "other" key and left 5 in
    // place.
    EXPECT_EQ(jq(user + "Tessiv/Castine/.config"), "{\"k\":5}\n");
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(exists(user + "Tessiv/Bed/.config.tmp"));
}

TEST(Preferences, AConfigSwitchMenuWritesTheProductsUserFile)
{
    EditorTestBed bed;
    ScopedHome home(bed.folder());
    bed.write("gui.xml", R"(<GUI w="300" h="200" backgroundColor="#000000FF">
  <OptionMenu command="config|onOff" data0="1;1;showTips" x="10" y="10" w="80" h="20">
    <OptionItem name="Off" value="0"/>
    <OptionItem name="On" value="1"/>
  </OptionMenu>
</GUI>
)");
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // The menu element has no param attribute; the control is found under this id instead. Both
    // leading numbers of its data0 are 1, matching the level and domain of the read further down.
    auto* menu = dynamic_cast<COptionMenu2*>(bed.control(makeDID(9, kActiveSlot, 0)));
    ASSERT_NE(menu, nullptr);
    const std::string file = bed.folder() + "home/.config/Tessiv/Bed/.config";
    // The first round creates the key and the later two replace it in both directions, so each
    // round must change the file.
    for (const char* choice : {"On", "Off", "On"}) {
        SCOPED_TRACE(choice);
        const bool on = std::string(choice) == "On";
        // An item's position and its value attribute agree here (Off is 0, On is 1). The test then
        // calls valueChanged itself, in the role of the control's listener.
        menu->setValue(on ? 1.0f : 0.0f);
        editor->valueChanged(menu);
        EXPECT_EQ(jq(file), on ? "{\"showTips\":1}\n" : "{\"showTips\":0}\n");
        int32_t value = -1;
        EXPECT_TRUE(editor->getIntPref(1, 1, "showTips", value));
        EXPECT_EQ(value, on ? 1 : 0);
    }
}

// Each switch owns one bit, and an attribute sets or clears only its own. From 115, entry_save="0"
// takes away 0x20 and gives 83, while entry_export="1" adds 0x100 and gives 371. A negative number
// clears: reload -1 turns 71 into 69. Text that does not start with a number, such as "x1", leaves
// the incoming bit alone, but " 2x" reads as 2 and sets it. Bits above 0x1FF are dropped, even
// without attributes.
TEST(MenuEntrySwitches, AttributesRebuildTheBitSet)
{
    struct Case {
        const char* attributes;
        uint32_t incoming;
        uint32_t preset, file; // after the preset reader and after the file reader
    } const cases[] = {
        {"", 115, 115, 115},
        {"entry_save=\"0\"", 115, 83, 83},
        {"entry_export=\"1\"", 115, 371, 371},
        {"entry_reload=\"-1\"", 71, 69, 69},
        {"", 0xFFFF, 0x1FF, 0x1FF},
        {"entry_init=\"x1\"", 0x80, 0x80, 0x80},
        {"entry_init=\" 2x\" entry_empty=\"0\"", 1, 0x80, 0x80},
        {"entry_load=\"1\" entry_whitelisted=\"0\"", 71, 0x17, 0x17},
    };
    EditorTestBed bed;
    bed.write("gui.xml", kPlainGui);
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        TiXmlDocument doc;
        doc.Parse((std::string("<PresetMenu ") + c.attributes + "/>").c_str());
        ASSERT_NE(doc.RootElement(), nullptr);
        uint32_t bits = c.incoming;
        editor->readPresetMenuEntries(bits, *doc.RootElement(), {});
        EXPECT_EQ(bits, c.preset);
        // The first reader changed the bits in place, so the second must start from the incoming
        // value again.
        bits = c.incoming;
        XMLGUIEditor::readFileMenuEntries(bits, *doc.RootElement());
        EXPECT_EQ(bits, c.file);
    }
}

// A preset menu's switches may come from its styles; its own attribute wins, even
// one that is not a number.
TEST(MenuEntrySwitches, PresetMenusReadThemThroughStyles)
{
    EditorTestBed bed;
    bed.write("gui.xml", R"(<GUI w="300" h="200" backgroundColor="#000000FF">
  <Style name="few" entry_save="0" entry_export="1" entry_init="1"/>
  <PresetMenu style="few" type="t1" target="a" param="DID_PRESETNAME" x="0" y="0" w="80" h="16"/>
  <PresetMenu style="few" type="t2" target="b" param="DID_PRESETNAME" entry_init="x" x="0" y="20" w="80" h="16"/>
</GUI>
)");
    ASSERT_NE(bed.openProduct("gui.xml"), nullptr);
    std::vector<int32_t> masks;
    CFrame* frame = bed.editor->getEditorFrame();
    for (int32_t i = 0; i < frame->getNbViews(); ++i)
        if (auto* menu = dynamic_cast<CPresetMenu*>(frame->getView(i)))
            masks.push_back(menu->getEntryMask());
    // Both menus start from 115. The style clears save (0x20) and sets export (0x100) and init
    // (0x80), giving 467. In the second menu the unreadable "x" hides the style's "1", so init
    // keeps its starting state, which is off in 115, and the result is 339. The vector also fixes
    // the order of the views, which follows the document.
    EXPECT_EQ(masks, (std::vector<int32_t>{115 - 0x20 + 0x100 + 0x80, 115 - 0x20 + 0x100}));
}

// Writes one level of a menu as "title:tag" pairs joined by commas, with "-" as the title of a
// separator. Submenus appear only as their own entry, so a test calls this again for each level it
// checks.
std::string titles(const COptionMenu1* m)
{
    std::string out;
    for (int32_t i = 0; i < m->getNbEntries(); ++i) {
        const CMenuItem1* e = m->getEntry(i);
        out += std::string(i ? "," : "") + (e->isSeparator() ? "-" : e->getTitle()) + ":" +
               std::to_string(e->getTag());
    }
    return out;
}

// The first element of a kind decides the entries for all that follow. Starting from 71 (0x47),
// its entry_reload="0" clears bit 2 and import is already on, giving 0x45. The opposite switches
// of the second element have no effect.
TEST(FileMenus, ElementsOfOneKindShareOneMenuAndTheFirstSwitches)
{
    EditorTestBed bed;
    bed.write("gui.xml", R"(<GUI w="300" h="200" backgroundColor="#000000FF">
  <FileMenu param="DID_FILENAME" x="0" y="0" w="100" h="16" entry_import="1" entry_reload="0" max_chars="12"/>
  <FileMenu param="DID_FILENAME" x="0" y="20" w="100" h="16" entry_import="0" entry_reload="1" preventIdle="1"/>
  <FileMenu param="DID_EFILENAME" x="0" y="40" w="100" h="16"/>
  <FileMenu eslot="0" param="2" x="0" y="60" w="100" h="16"/> <!-- category 3 -->
  <FileMenu param="DID_BPM" x="0" y="60" w="100" h="16"/>
  <FileMenu x="0" y="80" w="100" h="16"/>
</GUI>
)");
    XMLGUIEditor* editor = bed.openProduct("gui.xml", 2, 2);
    ASSERT_NE(editor, nullptr);
    const DID fileName = makeDID(2, kActiveSlot, 146), effectFileName = makeDID(5, kActiveSlot, 3);
    // Two controls carry the same id, so the second argument picks between them, counting from 0.
    auto* a = dynamic_cast<CFileMenu*>(bed.control(fileName, 0));
    auto* b = dynamic_cast<CFileMenu*>(bed.control(fileName, 1));
    auto* e = dynamic_cast<CFileMenu*>(bed.control(effectFileName, 0));
    ASSERT_TRUE(a && b && e);
    EXPECT_EQ(a->getMenu(), b->getMenu());
    EXPECT_EQ(a->getMenu(), editor->getFileMenu(1));
    EXPECT_NE(e->getMenu(), a->getMenu());
    EXPECT_EQ(editor->getFileMenuEntries(1), 0x45u);
    EXPECT_EQ(titles(a->getMenu()), "empty:-2,import:-3");
    EXPECT_EQ(titles(e->getMenu()), "empty:-2,import:-3,reload:-4") << "71 when the editor starts";
    // Only the menu is shared: the character limit and the idle switch belong to the single
    // control, so a and b may differ in them.
    EXPECT_EQ(a->getMaxChars(), 12u);
    EXPECT_FALSE(a->getPreventIdle());
    EXPECT_TRUE(b->getPreventIdle());
    EXPECT_EQ(a->getListener(), editor);
    // The other bindings built nothing.
    int fileMenus = 0;
    // Six elements are declared, but those with the eslot binding, with DID_BPM and without any
    // param must leave no control behind, not even an unbound one.
    for (int32_t i = 0; i < editor->getFrame()->getNbViews(); ++i)
        fileMenus += editor->getFrame()->getView(i)->isTypeOf("CFileMenu") ? 1 : 0;
    EXPECT_EQ(fileMenus, 3);
}

// The part after the last slash becomes the entry, and the parts before it name submenus that are
// created on first use. "Bank/Sub/y" and "Bank/z" therefore go into the "Bank" made for "Bank/x".
// Entries keep the order in which they came, and one that opens a submenu carries tag -1.
TEST(FileMenus, EntriesGoUnderTheirPath)
{
    EditorTestBed bed;
    bed.write("gui.xml", kPlainGui);
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* menu = new COptionMenu1(CRect(0, 0, 10, 10), nullptr, 77);
    addMenuEntryByPath(editor, menu, "Bank/x", 0);
    addMenuEntryByPath(editor, menu, "top", 1);
    addMenuEntryByPath(editor, menu, "Bank/Sub/y", 2);
    addMenuEntryByPath(editor, menu, "Bank/z", 3);
    EXPECT_EQ(titles(menu), "Bank:-1,top:1");
    COptionMenu1* bank = menu->getSubMenu(0);
    ASSERT_NE(bank, nullptr);
    EXPECT_EQ(bank->getName(), "Bank");
    // A new submenu takes over the tag of the menu it hangs in.
    EXPECT_EQ(bank->getTag(), 77);
    EXPECT_EQ(titles(bank), "x:0,Sub:-1,z:3");
    EXPECT_EQ(titles(bank->getSubMenu(0)), "y:2");
    // The menu was never added to a frame, so the test gives up its own reference here.
    menu->dropReference();
}

// Of the flagged parameters, 7 and 10 are skipped because they are volume and pan without a label,
// and 4 because its flags are only 1. The remaining four fill columns 110 apart at x 20, 130 and
// 240; the fourth starts a new row, at x 20 and y 60.
TEST(GenericControls, PageListsTheQualifyingParametersInRows)
{
    std::vector<ParameterInfo> infos(2048);
    for (int i : {3, 5, 7, 9, 10, 12})
        infos[size_t(i)].flags = 3;
    infos[4].flags = 1; // from the description but not host-visible
    infos[3] = ParameterInfo("Cutoff", ParameterInfo::TypeFloat, 0, 0, 0, 10, 0);
    // The assignment above replaced the whole record, including the flags set in the loop, so they
    // have to be set again.
    infos[3].flags = 3;
    // The returned element belongs to the caller, and deleting it deletes its children too.
    std::unique_ptr<TiXmlElement> page(XMLGUIEditor::GUIContainer::createGenericControlsXML(400, 0, 0, 0, infos.data()));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->ValueStr(), "TEMP");
    std::vector<std::string> labels;
    for (const TiXmlElement* e = page->FirstChildElement(); e; e = e->NextSiblingElement()) {
        if (e->ValueStr() != "StaticText")
            continue;
        // A parameter without a title is labelled by its index padded to four digits, so 5 becomes
        // "param0005".
        labels.push_back(std::string(e->Attribute("text")) + "@" + e->Attribute("x") + "," + e->Attribute("y"));
        // Each caption is followed directly by its value control, 18 units lower.
        const TiXmlElement* drag = e->NextSiblingElement();
        ASSERT_NE(drag, nullptr);
        EXPECT_EQ(drag->ValueStr(), "DragLabel");
        EXPECT_EQ(std::stoi(drag->Attribute("y")), std::stoi(e->Attribute("y")) + 18);
        EXPECT_STREQ(drag->Attribute("format"), "%3.f%%");
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Cutoff@20,20", "param0005@130,20", "param0009@240,20",
                                                "param0012@20,60"}));
    const TiXmlElement* firstDrag = page->FirstChildElement("DragLabel");
    EXPECT_STREQ(firstDrag->Attribute("param"), "3");
    EXPECT_STREQ(firstDrag->Attribute("vmax"), "10");
    EXPECT_STREQ(firstDrag->Attribute("vdefault"), "5");
    EXPECT_STREQ(firstDrag->Attribute("factor"), "100");
}

TEST(GenericControls, PageWithoutControlsSaysSo)
{
    // Only volume and pan, which the slot owns while unlabelled.
    std::vector<ParameterInfo> infos(2048);
    // Both carry the same flags as the listed parameters of the previous test, so their index and
    // missing label alone keep them off the page.
    infos[7].flags = 3;
    infos[10].flags = 3;
    std::unique_ptr<TiXmlElement> page(XMLGUIEditor::GUIContainer::createGenericControlsXML(400, 0, 0, 0, infos.data()));
    ASSERT_NE(page, nullptr);
    const TiXmlElement* line = page->FirstChildElement();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->ValueStr(), "StaticText");
    EXPECT_STREQ(line->Attribute("text"), "This program has no controls of its own.");
    // The notice must be the only element: no empty rows and no second line.
    EXPECT_EQ(line->NextSiblingElement(), nullptr);
    EXPECT_EQ(page->FirstChildElement("DragLabel"), nullptr);
}

// The fake dialog program as "zenity" first on PATH (or no dialog program at all),
// the programs looked up there.
class DialogsOnPath : public ::testing::Test {
protected:
    // Empty program paths leave the lookup to PATH. The bin folder starts out empty, and each test
    // then decides through fakeFirst or noProgram what is found there.
    void SetUp() override
    {
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        bin = bed.folder() + "bin";
        mkdir(bin.c_str(), 0755);
        setDialogProgramPaths("", "");
        setenv("FAKE_DIALOG_LOG", (bed.folder() + "fake").c_str(), 1);
    }
    // The environment belongs to the whole process, so anything left set would reach the tests
    // that run later.
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        for (const char* name : {"FAKE_DIALOG_LOG", "FAKE_DIALOG_ANSWER", "FAKE_DIALOG_STATUS"})
            unsetenv(name);
    }
    void fakeFirst()
    {
        // The link's name makes the lookup take the fake for zenity. Its folder goes in front of
        // the old PATH, so it wins over an installed zenity while other programs can still be
        // found.
        symlink(TESSIV_SOURCE_DIR "/tests/fixtures/dialogs/fake-dialog", (bin + "/zenity").c_str());
        setenv("PATH", (bin + ":" + oldPath).c_str(), 1);
    }
    // Only the empty folder: neither zenity nor kdialog.
    void noProgram() { setenv("PATH", bin.c_str(), 1); }
    // Ticks the dialog timer until no dialog runs; false after a generous bound.
    bool waitForDialog()
    {
        // canOpenDialog serves as the question "is a dialog still running?". The timer is ticked
        // by hand before each check, so at least one poll takes place. The sleep gives the dialog
        // process time to finish; 6000 rounds of 10 ms make a limit of at least 60 seconds.
        CFrame* frame = bed.editor->getEditorFrame();
        for (int i = 0; i < 6000; ++i) {
            bed.editor->onTimer(kDialogTimer);
            if (frame->canOpenDialog("", nullptr, "", nullptr))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // One line per argument, from the latest run of the fake: a later dialog replaces what an
    // earlier one logged.
    std::vector<std::string> fakeArguments() const
    {
        std::ifstream in(bed.folder() + "fake.args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    EditorTestBed bed;
    std::string oldPath, bin;
};

TEST_F(DialogsOnPath, FileSelectorOffersTheTypesFromTheLastFolder)
{
    fakeFirst();
    bed.write("gui.xml", kPlainGui);
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    editor->setLastPresetFolder("/start/");
    setenv("FAKE_DIALOG_ANSWER", "/a/b.wav\n", 1);
    // A marker that no dialog returns, so an uncalled callback can be told from one called with an
    // empty list.
    std::vector<vktstring> answer{"(not called)"};
    // This captures answer by reference, so the test has to wait for the dialog before it returns.
    auto keep = [&](const std::vector<vktstring>& paths) { answer = paths; };
    EXPECT_EQ(editor->showFileSelector("Pick", {"wav", ""}, false, keep), "");
    EXPECT_TRUE(waitForDialog());
    EXPECT_EQ(answer, std::vector<vktstring>{"(not called)"}) << "nothing without the run flag";

    // The call returns an empty string at once; the chosen path reaches the callback while
    // waitForDialog ticks the timer. The newline of the fake's answer is removed on the way.
    EXPECT_EQ(editor->showFileSelector("Pick", {"wav", ""}, true, keep), "");
    ASSERT_TRUE(waitForDialog());
    EXPECT_EQ(answer, std::vector<vktstring>{"/a/b.wav"});
    // The filters keep the order of the given types, with the catch-all last. An empty type is not
    // skipped: it gives a blank name and the pattern "*.".
    EXPECT_EQ(fakeArguments(), (std::vector<std::string>{"--file-selection", "--title=Pick", "--filename=/start/",
                                                         "--file-filter=WAV File | *.wav", "--file-filter= File | *.",
                                                         "--file-filter=Any Type (*.*) | *"}));
    editor->showFileSelector("Pick", {"sfz"}, true, keep, "/given/");
    ASSERT_TRUE(waitForDialog());
    // A folder passed to the call takes precedence over the last preset folder, which is still
    // "/start/" or whatever the previous choice made it.
    EXPECT_EQ(fakeArguments().at(2), "--filename=/given/");
}

TEST_F(DialogsOnPath, WithoutADialogProgramALoadCommandEndsAsCancelled)
{
    noProgram();
    ASSERT_NE(bed.openGui(R"(<CommandButton command="loadX" data0="wav" data1="Pick" x="0" y="0" w="20" h="20"
      image_on="back.svg" image_off="back.svg"/>
<Label param="5" x="30" y="0" w="50" h="16"/>
)"), nullptr);
    CFrame* frame = bed.editor->getEditorFrame();
    CControl* button = nullptr;
    for (int32_t i = 0; i < frame->getNbViews() && !button; ++i)
        button = dynamic_cast<CKickButtonCommand*>(frame->getView(i));
    ASSERT_NE(button, nullptr);
    // Commands sent while the page was opened are dropped, so the check for an empty list covers
    // only the button.
    bed.engine.commands.clear();
    bed.editor->valueChanged(button);
    EXPECT_FALSE(frame->canOpenDialog("", nullptr, "", nullptr)) << "the dialog record waits for its poll";
    // A single tick must be enough here, so the test does not use waitForDialog, which would hide
    // a late end.
    bed.editor->onTimer(kDialogTimer);
    EXPECT_TRUE(frame->canOpenDialog("", nullptr, "", nullptr)) << "ended at its first poll";
    EXPECT_TRUE(bed.engine.commands.empty());
    // The editor goes on idling: a value block still reaches its label.
    bed.engine.pendingBlocks.push_back({makeDID(0, kActiveSlot, 0), std::vector<float>(8, 0.25f)});
    bed.editor->onTimer(kIdleTimer);
    CControl* label = bed.control(makeDID(0, kActiveSlot, 5));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getValue(), 0.25f);
}

} // namespace
