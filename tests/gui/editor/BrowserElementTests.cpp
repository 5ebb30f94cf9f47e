// "KV01BrowserContainer" in the product editor: the container's and the view's
// attributes with their defaults, the source kinds, the listers' folders and patterns
// from preferences, children and their roles and preferences, the shared preset source
// and the owned listers, chosen items routed by name, and the base-folder dialog
// (fake dialog program) with the container gone before the dialog answers.
#include "EditorTestBed.h"

#include "BrowserDataSourceFileLister.h"
#include "CFrame.h"
#include "CTextEdit.h"
#include "CTextLabel.h"
#include "KV01BrowserContainer.h"
#include "KV01ExpandingViewsContainer.h"
#include "KV01Knob.h"
#include "KV01TagSelectionViewContainer.h"
#include "KV03BrowserDataSourceFileLister.h"
#include "PresetBrowserDataSource.h"
#include "TestEnv.h"

#include <TVK/Config.h>
#include <TVK/Dialogs.h>

#include <gtest/gtest.h>

#include <filesystem>

using tessiv::test::allOf;
using tessiv::test::EditorTestBed;
using Browser = KV01BrowserContainer::KV01Browser;

namespace {

// White with alpha 0 is what a colour attribute that was not given reads as. The alpha matters in
// the comparisons: opaque white, the scrollbar colour's default further down, is a different
// value.
constexpr CColor kUnset{255, 255, 255, 0};

std::string browserGui(const std::string& body)
{
    return EditorTestBed::gui(body);
}

// Lists the lister on this thread and lets the browser take the rows in.
bool listed(Browser* browser, BrowserDataSource* source, size_t rows)
{
    // A null source or one of another type makes the cast give null. The refresh is then skipped
    // and the function only waits for rows that something else has listed.
    if (auto* lister = dynamic_cast<BrowserDataSourceFileLister*>(source))
        lister->refresh(nullptr);
    // The browser takes rows in only when it is driven, so each try calls invalidateDirtyViews
    // before looking. The row count includes the root row: a folder with one matching file needs
    // rows = 2. Asking for no pending rows as well keeps a count that matches halfway through from
    // ending the wait.
    return tessiv::test::eventually([&] {
        browser->invalidateDirtyViews();
        return browser->getRows().size() == rows && !browser->hasPendingRows();
    });
}

// The helper returns void because ASSERT_TRUE leaves the function with a plain return. A failed
// write therefore ends only this helper and is recorded as a failure, while the calling test runs
// on. Values go to the user level, which the preference groups in the XML name with a 1.
void setEnginePref(const std::string& key, const std::string& value)
{
    ASSERT_TRUE(setConfigString("Tessiv/Castine", key, value, tessiv::CONFIG_USER));
}

TEST(BrowserElement, ContainerAndViewAttributesWithTheirDefaults)
{
    EditorTestBed bed;
    bed.writeImage("open.svg", 10, 8);
    // The browser takes its values from two places, the style "Rows" and its own attributes, and
    // both must end up in one settings object. Two of its own values are not usable as written:
    // "14x" for the height and "2" for doubleClickSelection. The second container gives nothing
    // but a rectangle, so it shows the defaults.
    bed.write("gui.xml", browserGui(R"(
  <Style name="Rows" entries_fontColor="#102030FF" selected_backgroundColor="#405060FF" dragType="FILE"
      dragEnabled="1" multipleItemsLimit="5" dndoperations="3" backgroundColor="#000000FF" entries_font_size="small"/>
  <KV01BrowserContainer x="20" y="30" w="200" h="160" backgroundColor="#112233FF" browserName="pool">
    <!-- a comment is skipped -->
    <KV01Browser style="Rows" x="0" y="20" w="180" h="120" scrollbarSize="6" entries_indent="12"
        entries_height="14x" entries_heightSpacing="2" image_opened="open.svg" doubleClickSelection="2" hovering="1"
        rootName="Samples" target="load" allowMultipleItemsSelection="0" autoExpandSingleLevelRoots="A|B|"
        dropTypes="X|Y"/>
  </KV01BrowserContainer>
  <KV01BrowserContainer x="0" y="0" w="10" h="10">
    <KV01Browser/>
  </KV01BrowserContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto containers = allOf<KV01BrowserContainer>(editor->getEditorFrame());
    // The containers are read by index below, in the order of the XML, so a wrong count has to
    // stop the test here.
    ASSERT_EQ(containers.size(), 2u);
    KV01BrowserContainer& a = *containers[0];
    // CRect holds edges, not a size: x 20 and w 200 give the right edge 220, y 30 and h 160 give
    // the bottom edge 190.
    EXPECT_EQ(a.getViewSize(), CRect(20, 30, 220, 190));
    EXPECT_EQ(a.getBackgroundColor(), (CColor{0x11, 0x22, 0x33, 0xFF}));
    EXPECT_FALSE(a.getTransparency());
    EXPECT_EQ(a.getBrowserName(), "pool");
    ASSERT_NE(a.getBrowser(), nullptr);
    // The container's own 20 and 30 are not added: y 20 and h 120 give 20 to 140.
    EXPECT_EQ(a.getBrowser()->getViewSize(), CRect(0, 20, 180, 140)) << "relative to the container";
    const KV01BrowserSettings& s = a.getBrowserSettings();
    EXPECT_EQ(s.backgroundColor, (CColor{0, 0, 0, 255})) << "from the style";
    EXPECT_EQ(s.entriesFontColor, (CColor{0x10, 0x20, 0x30, 0xFF}));
    EXPECT_EQ(s.selectedBackgroundColor, (CColor{0x40, 0x50, 0x60, 0xFF}));
    EXPECT_NE(s.entriesFont, nullptr);
    EXPECT_EQ(s.scrollbarSize, 6);
    EXPECT_DOUBLE_EQ(s.entriesIndent, 12);
    EXPECT_DOUBLE_EQ(s.entriesHeight, 0) << "the whole text must be a number";
    EXPECT_DOUBLE_EQ(s.entriesHeightSpacing, 2);
    EXPECT_NE(s.imageOpened, nullptr);
    EXPECT_EQ(s.imageClosed, nullptr);
    EXPECT_FALSE(s.doubleClickSelection) << "only 1";
    EXPECT_TRUE(s.hovering);
    EXPECT_EQ(s.rootName, "Samples");
    EXPECT_EQ(s.target, "load");
    EXPECT_TRUE(s.dragEnabled);
    EXPECT_EQ(s.dragType, "FILE");
    EXPECT_EQ(s.multipleItemsLimit, 5);
    EXPECT_EQ(s.dndOperations, 3);
    // Lists are split at the bar. A bar at the end counts too: "A|B|" gives three entries, the
    // last one empty, as the check of autoExpandSingleLevelRoots below shows.
    EXPECT_EQ(s.dropTypes, (std::vector<std::string>{"X", "Y"}));
    EXPECT_FALSE(s.allowMultipleItemsSelection);
    EXPECT_EQ(s.autoExpandSingleLevelRoots, (std::vector<std::string>{"A", "B", ""}));

    KV01BrowserContainer& b = *containers[1];
    EXPECT_TRUE(b.getTransparency()) << "an unset colour has alpha 0";
    EXPECT_EQ(b.getBackgroundColor(), kUnset);
    EXPECT_TRUE(b.getBrowserName().empty());
    // This browser element has no attribute and no style at all, so each value from here on is a
    // default.
    const KV01BrowserSettings& d = b.getBrowserSettings();
    EXPECT_EQ(d.size, CRect(0, 0, 0, 0));
    EXPECT_EQ(d.backgroundColor, kUnset);
    EXPECT_EQ(d.scrollbarColor, (CColor{255, 255, 255, 255}));
    EXPECT_EQ(d.scrollbarSize, 8);
    EXPECT_EQ(d.entriesFont, nullptr);
    EXPECT_NE(d.dragFont, nullptr) << "the default font";
    EXPECT_EQ(d.dragFontColor, kUnset);
    EXPECT_EQ(d.rootName, "Root");
    EXPECT_EQ(d.multipleItemsLimit, -1);
    EXPECT_EQ(d.dndOperations, 1);
    EXPECT_TRUE(d.allowMultipleItemsSelection);
    EXPECT_FALSE(d.dragEnabled);
    EXPECT_EQ(b.getDataSource(), nullptr) << "no source kind";
    EXPECT_TRUE(b.getSelectionHandlers().empty());
}

// Checks which pairs of sourceType and browser give a data source, and that the container, its
// browser and the editor agree on it.
TEST(BrowserElement, SourceKinds)
{
    // One row is one container: attributes goes into its start tag, browser is the markup of its
    // child and may be empty, and id is what the source must report.
    struct Case {
        const char* attributes;
        const char* browser;
        uint64_t id; // 0: no data source
    };
    // A file lister needs a target on the browser: the fifth row has the right kind but no target
    // and gets no source. Presets need neither a target nor a browser. The kind is compared with
    // its case, so "FileLister" is unknown.
    const Case cases[] = {
        {R"(sourceType="fileLister")", R"(<KV01Browser target="load"/>)", 123},
        {R"(sourceType="fileLister03")", R"(<KV01Browser target="load"/>)", 234},
        {R"(sourceType="presets")", R"(<KV01Browser/>)", 232},
        {R"(sourceType="presets")", "", 232},
        {R"(sourceType="fileLister")", R"(<KV01Browser/>)", 0},
        {R"(sourceType="FileLister")", R"(<KV01Browser target="load"/>)", 0},
        {"", R"(<KV01Browser target="load"/>)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attributes) + " " + c.browser);
        // A new test bed and editor for each row, so the counts of sources and handlers below
        // belong to that row alone.
        EditorTestBed bed;
        bed.write("gui.xml", browserGui(std::string("<KV01BrowserContainer x=\"0\" y=\"0\" w=\"90\" h=\"90\" ") +
                                        c.attributes + ">" + c.browser + "</KV01BrowserContainer>"));
        XMLGUIEditor* editor = bed.openProduct("gui.xml");
        ASSERT_NE(editor, nullptr);
        auto* container = tessiv::test::firstOf<KV01BrowserContainer>(editor->getEditorFrame());
        ASSERT_NE(container, nullptr);
        BrowserDataSource* source = container->getDataSource();
        // A missing source is turned into 0, the table's mark for none, so one comparison covers
        // both outcomes.
        EXPECT_EQ(source ? source->getId() : 0u, c.id);
        const bool presets = c.id == 232;
        // Only the preset source also serves as a tag source. A selection handler, in contrast,
        // comes with a source of either sort and is absent without one.
        EXPECT_EQ(container->getTagSource() != nullptr, presets);
        EXPECT_EQ(container->getSelectionHandlers().size(), source ? 1u : 0u);
        if (presets) {
            EXPECT_EQ(source, editor->getPresetBrowserSource());
        }
        // The editor's list holds the file listers made for single containers. The shared preset
        // source is not in it and is reached through getPresetBrowserSource instead.
        EXPECT_EQ(editor->getBrowserDataSources().size(), source && !presets ? 1u : 0u);
        // The fourth row has no browser element, so there is nothing to compare there.
        if (container->getBrowser()) {
            EXPECT_EQ(container->getBrowser()->getDataSource(), source);
        }
    }
}

TEST(BrowserElement, ListersTakeTheirFoldersAndPatternsFromPreferences)
{
    EditorTestBed bed;
    const std::string samples = tessiv::test::testDir() + "/samples";
    // The files are empty because only their names are matched. The three endings let each pattern
    // below pick a different set.
    for (const char* name : {"a.wav", "b.aif", "c.txt"})
        ASSERT_TRUE(tessiv::test::writeWholeFile(samples + "/" + name, ""));
    setEnginePref("rootA", samples);
    setEnginePref("rootB", "/elsewhere");
    setEnginePref("pattern", ".txt");
    // A group in sourceTypePrefs has four parts: kind, level, domain and key. Kind 1 names the
    // folder and kind 2 the pattern, so "1;1;0;rootA" takes the folder from the user preference
    // rootA. For fileLister03 a bar separates the groups of its several roots, and sourceTypeExtra
    // must then have as many groups.
    bed.write("gui.xml", browserGui(R"(
  <KV01BrowserContainer x="0" y="0" w="90" h="90" sourceType="fileLister"
      sourceTypePrefs="1;1;0;rootA;2;1;0;pattern;3;1;0;rootB" sourceTypeExtra="*.wav;*.aif">
    <KV01Browser target="load"/>
  </KV01BrowserContainer>
  <KV01BrowserContainer x="0" y="0" w="90" h="90" sourceType="fileLister" sourceTypePrefs="1;1;0;rootA;2;1;0;pattern">
    <KV01Browser target="load"/>
  </KV01BrowserContainer>
  <KV01BrowserContainer x="0" y="0" w="90" h="90" sourceType="fileLister" sourceTypePrefs="1;1;0;rootA;2;1">
    <KV01Browser target="load"/>
  </KV01BrowserContainer>
  <KV01BrowserContainer x="0" y="0" w="90" h="90" sourceType="fileLister03" sourceTypePrefs="1;1;0;rootA|1;0;0;rootB"
      sourceTypeExtra=".wav|.aif" rootNames="Mine">
    <KV01Browser target="load"/>
  </KV01BrowserContainer>
  <KV01BrowserContainer x="0" y="0" w="90" h="90" sourceType="fileLister03" sourceTypePrefs="1;1;0;rootA|1;1;0;rootB"
      sourceTypeExtra=".wav">
    <KV01Browser target="load"/>
  </KV01BrowserContainer>
  <KV01BrowserContainer x="0" y="0" w="90" h="90" sourceType="fileLister03">
    <KV01Browser target="load"/>
  </KV01BrowserContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto containers = allOf<KV01BrowserContainer>(editor->getEditorFrame());
    ASSERT_EQ(containers.size(), 6u);
    EXPECT_EQ(editor->getBrowserDataSources().size(), 6u) << "a lister of its own per container";

    // The extensions replace the pattern a preference gave; a group with kind 3 is skipped.
    auto names = [&](size_t i) {
        // Returning the empty list for a wrong type makes the comparison fail with a readable
        // message instead of dereferencing null.
        auto* lister = dynamic_cast<BrowserDataSourceFileLister*>(containers[i]->getDataSource());
        std::vector<std::string> out;
        if (!lister)
            return out;
        // Filling directly on this thread means the children can be read on the next line without
        // waiting for a worker.
        lister->fill(nullptr);
        std::vector<BrowserDataItem> items;
        lister->getChildren(0, items, nullptr);
        for (const BrowserDataItem& item : items)
            out.push_back(item.name);
        return out;
    };
    // Of the three files "*.wav;*.aif" lets two through. The preference's ".txt" would have given
    // c.txt, which is what the next container gets without sourceTypeExtra.
    EXPECT_EQ(names(0), (std::vector<std::string>{"a.wav", "b.aif"}));
    EXPECT_EQ(names(1), (std::vector<std::string>{"c.txt"})) << "the pattern from its preference";
    auto* plain = dynamic_cast<BrowserDataSourceFileLister*>(containers[2]->getDataSource());
    ASSERT_NE(plain, nullptr);
    // The list is refused as a whole: its first group, "1;1;0;rootA", is complete and still sets
    // no folder.
    EXPECT_TRUE(plain->rootPath().empty()) << "six parts are no multiple of four";

    auto* multi = dynamic_cast<KV03BrowserDataSourceFileLister*>(containers[3]->getDataSource());
    ASSERT_NE(multi, nullptr);
    std::string path;
    // Roots are numbered from 1. The call also returns true for a root whose path is empty, so the
    // return value alone does not say that a folder is set.
    EXPECT_TRUE(multi->getRootPath(1, path));
    EXPECT_EQ(path, samples);
    EXPECT_TRUE(multi->getRootPath(2, path));
    // The variable still held the samples folder from the call before, so an empty text shows that
    // the second call wrote to it.
    EXPECT_TRUE(path.empty()) << "rootB is an engine preference at the system level, which has none";
    std::vector<BrowserDataItem> roots;
    multi->getChildren(0, roots, nullptr);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0].name, "Mine");
    // rootNames gives one name for two roots. The root without one is called after its number,
    // which starts at 1.
    EXPECT_EQ(roots[1].name, "FOLDER 2");

    auto* mismatched = dynamic_cast<KV03BrowserDataSourceFileLister*>(containers[4]->getDataSource());
    ASSERT_NE(mismatched, nullptr);
    // The vector still holds the two roots of the container before. It is emptied so that whatever
    // is found next came from this lister.
    roots.clear();
    mismatched->getChildren(0, roots, nullptr);
    EXPECT_TRUE(roots.empty()) << "two folder groups, one extension group";
    auto* bare = dynamic_cast<KV03BrowserDataSourceFileLister*>(containers[5]->getDataSource());
    ASSERT_NE(bare, nullptr);
    roots.clear();
    bare->getChildren(0, roots, nullptr);
    // Without any preferences or extensions there is still one root, number 1, and its path is
    // empty.
    ASSERT_EQ(roots.size(), 1u);
    EXPECT_EQ(roots[0].id, 1u);
    EXPECT_TRUE(bare->getRootPath(1, path) && path.empty());
}

TEST(BrowserElement, ChildrenRolesAndPreferences)
{
    EditorTestBed bed;
    // Some roles carry a number after the name, which is kept with the control, while the
    // infofield roles use theirs as a position. The prefs values are a mix of good and refused
    // ones. The tag list stands before the browser in the XML, so joining the two cannot depend on
    // the browser being built first.
    bed.write("gui.xml", browserGui(R"(
  <KV01BrowserContainer x="10" y="10" w="280" h="180" sourceType="presets">
    <TextBox x="0" y="0" w="80" h="16" role="textFilter" prefs="1;1;filterKey"/>
    <KV01OnOffButton x="90" y="0" w="16" h="16" role="productFilter_-2"/>
    <KV01OnOffButton x="110" y="0" w="16" h="16" role="productFilter_0"/>
    <KV01TextButton x="130" y="0" w="40" h="16" role="setBaseDirSource_3" prefs="1;0;base"/>
    <KV01TextButton x="180" y="0" w="40" h="16" role="refresh" prefs="2;0;key"/>
    <StaticText x="0" y="160" w="80" h="16" role="infofield1" prefs="1;0;"/>
    <StaticText x="90" y="160" w="80" h="16" role="infofield2" prefs="1;0"/>
    <StaticText x="180" y="160" w="80" h="16" role="other" prefs="0;1;k;x"/>
    <KV01Knob x="0" y="0" w="10" h="10" role="refresh"/>
    <KV01ExpandingViews x="0" y="100" w="50" h="50"/>
    <KV01TagSelectionViewContainer x="0" y="120" w="100" h="30" tagType="3"/>
    <KV01Browser x="0" y="20" w="280" h="90"/>
  </KV01BrowserContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto* c = tessiv::test::firstOf<KV01BrowserContainer>(editor->getEditorFrame());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(dynamic_cast<CTextEdit*>(c->getTextFilterControl()), nullptr);
    // Two buttons have a productFilter role, but the one with number 0 is not registered. A
    // negative number is accepted and keeps its sign.
    ASSERT_EQ(c->getProductFilterControls().size(), 1u);
    EXPECT_EQ(c->getProductFilterControls().begin()->second, -2);
    ASSERT_EQ(c->getBaseDirRootControls().size(), 1u);
    EXPECT_EQ(c->getBaseDirRootControls().begin()->second, 3u);
    // The roles count from 1 and the array from 0, so infofield1 is entry 0.
    EXPECT_NE(dynamic_cast<CTextLabel*>(c->getInfoFieldControls()[0]), nullptr);
    EXPECT_NE(c->getRefreshControl(), nullptr);
    EXPECT_TRUE(allOf<KV01Knob>(c).empty()) << "a knob is no child of a browser container";
    EXPECT_EQ(allOf<KV01ExpandingViewsContainer>(c).size(), 1u);

    // "prefs": flags 0 or 1 and a key, exactly three parts.
    std::map<std::string, std::string> bound;
    // Level and domain are written side by side to compare them as one text: "1;1;filterKey"
    // becomes "11" and "1;0;base" becomes "10". Refused are "2;0;key" for its flag, "1;0;" for its
    // empty key, "1;0" for two parts and "0;1;k;x" for four.
    for (const auto& [control, binding] : c->getPrefsBindings())
        bound[binding.key] = std::to_string(binding.level) + std::to_string(binding.domain);
    EXPECT_EQ(bound, (std::map<std::string, std::string>{{"base", "10"}, {"filterKey", "11"}}));

    // The tag list joins the browser and the shared preset source.
    ASSERT_EQ(c->getTagViews().size(), 1u);
    KV01TagSelectionViewContainer* tags = c->getTagViews()[0];
    EXPECT_EQ(tags->getTagSelection()->getInnerView()->getTagSource(), editor->getPresetBrowserSource());
    // The browser is the only listener, so a change of the selected tags is reported to it
    // directly.
    EXPECT_EQ(tags->getTagSelection()->getInnerView()->getChangeListeners(),
              (std::vector<KV01TagSelectionChangeListener*>{c->getBrowser()}));
    // The container has no browserName, and its one handler is the editor itself.
    EXPECT_EQ(c->getSelectionHandlers(), (std::vector<BrowserSelectionHandler*>{editor}));
}

TEST(BrowserElement, OnePresetSourcePerEditorAndListersOwnedUntilClose)
{
    EditorTestBed bed;
    // Two preset containers, one of them without a browser, and two listers, one of them nested in
    // a panel. Between them they show what is shared, what is owned for each container and that
    // the search goes below the top level.
    bed.write("gui.xml", browserGui(R"(
  <KV01BrowserContainer x="0" y="0" w="90" h="90" sourceType="presets"><KV01Browser/></KV01BrowserContainer>
  <KV01BrowserContainer x="100" y="0" w="90" h="90" sourceType="presets"/>
  <KV01BrowserContainer x="0" y="100" w="90" h="90" sourceType="fileLister"><KV01Browser target="a"/></KV01BrowserContainer>
  <KV01ViewContainer1 x="100" y="100" w="90" h="90">
    <KV01BrowserContainer x="0" y="0" w="90" h="90" sourceType="fileLister"><KV01Browser target="b"/></KV01BrowserContainer>
  </KV01ViewContainer1>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto containers = allOf<KV01BrowserContainer>(editor->getEditorFrame());
    ASSERT_EQ(containers.size(), 4u) << "also inside a KV01ViewContainer1";
    tessiv::Vexa::PresetBrowserDataSource* presets = editor->getPresetBrowserSource();
    // Without this check the two comparisons below would also hold if no source existed, as null
    // equals null.
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(containers[0]->getDataSource(), presets);
    EXPECT_EQ(containers[1]->getDataSource(), presets) << "an empty container gets the source too";
    EXPECT_EQ(containers[1]->getSelectionHandlers().size(), 1u);
    ASSERT_EQ(editor->getBrowserDataSources().size(), 2u);
    // The editor keeps its listers in the order in which their containers were built, the nested
    // one last.
    EXPECT_EQ(containers[2]->getDataSource(), editor->getBrowserDataSources()[0].get());
    EXPECT_EQ(containers[3]->getDataSource(), editor->getBrowserDataSources()[1].get());
    EXPECT_EQ(containers[3]->getViewSize(), CRect(0, 0, 90, 90)) << "relative to its panel";

    // From here on only the editor is asked. The containers and the preset source taken above must
    // not be used after the close.
    editor->close();
    EXPECT_EQ(editor->getPresetBrowserSource(), nullptr);
    EXPECT_TRUE(editor->getBrowserDataSources().empty());
}

TEST(BrowserElement, ChosenItemsOfANamedBrowserReachTheTargetsOfItsName)
{
    // Records each call as one text, "command path name", so that the order and all three
    // arguments are checked in a single comparison.
    struct Target : BrowserTargetItemLoad {
        std::vector<std::string> loads;
        void loadItem(const std::string& command, const std::string& path, const std::string& name) override
        {
            loads.push_back(command + " " + path + " " + name);
        }
    } pool, other;
    // Declared after the two targets and so destroyed before them. The editor is given plain
    // pointers to pool and other, and they have to outlive it.
    EditorTestBed bed;
    const std::string samples = tessiv::test::testDir() + "/chosen";
    ASSERT_TRUE(tessiv::test::writeWholeFile(samples + "/kick.wav", ""));
    setEnginePref("chosenRoot", samples);
    // Both containers list the same folder with the same extension. They differ in the browser's
    // target and in browserName, which only the first one has, and that name decides where a
    // chosen item goes.
    bed.write("gui.xml", browserGui(R"(
  <KV01BrowserContainer x="0" y="0" w="200" h="100" sourceType="fileLister" browserName="pool"
      sourceTypePrefs="1;1;0;chosenRoot" sourceTypeExtra=".wav">
    <KV01Browser x="0" y="0" w="200" h="100" target="load" entries_height="14"/>
  </KV01BrowserContainer>
  <KV01BrowserContainer x="0" y="100" w="200" h="100" sourceType="fileLister" sourceTypePrefs="1;1;0;chosenRoot"
      sourceTypeExtra=".wav">
    <KV01Browser x="0" y="0" w="200" h="100" target="load_sample" entries_height="14"/>
  </KV01BrowserContainer>)"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    editor->addBrowserTarget("pool", &pool);
    editor->addBrowserTarget("other", &other);
    auto containers = allOf<KV01BrowserContainer>(editor->getEditorFrame());
    ASSERT_EQ(containers.size(), 2u);
    // Opening the editor may already have sent commands. They are dropped so that the count of one
    // below comes from the chosen rows alone.
    bed.engine.commands.clear();
    for (KV01BrowserContainer* c : containers) {
        // Two rows are the root and kick.wav, so row 1 is the file. Choosing before the rows have
        // arrived would find no such row.
        ASSERT_TRUE(listed(c->getBrowser(), c->getDataSource(), 2));
        c->getBrowser()->chooseRow(1);
    }
    // The last part is the name of the browser, not of the file. The first is the browser's target
    // attribute.
    EXPECT_EQ(pool.loads, (std::vector<std::string>{"load " + samples + "/kick.wav pool"}));
    // This target was registered under a name that no container here uses.
    EXPECT_TRUE(other.loads.empty());
    // The unnamed browser's item runs as a slot command.
    ASSERT_EQ(bed.engine.commands.size(), 1u);
    EXPECT_EQ(bed.engine.commands[0].text, "load_sample");
    EXPECT_EQ(bed.engine.commands[0].argument, samples + "/kick.wav");
}

// The base-folder button of a one-root lister under the fake dialog program.
class BrowserFolderDialog : public ::testing::Test {
protected:
    // Prepares the environment, the files and the stored root before the editor opens, because the
    // lister gets its folder from the preference while it is built. A failed ASSERT in here keeps
    // the test body from running.
    void SetUp() override
    {
        // This is only the front part of a path: the tests look for the arguments of a started
        // dialog in this name with ".args" added.
        log = bed.folder() + "dialog";
        ::setenv("FAKE_DIALOG_LOG", log.c_str(), 1);
        // The second path does not exist, which leaves the fake as the only program that can be
        // started.
        setDialogProgramPaths(TESSIV_SOURCE_DIR "/tests/fixtures/dialogs/fake-dialog", "/nonexistent/kdialog");
        first = tessiv::test::testDir() + "/first";
        chosen = tessiv::test::testDir() + "/chosen";
        ASSERT_TRUE(tessiv::test::writeWholeFile(first + "/one.wav", ""));
        // The file lies one level down, so the chosen folder itself shows the row "sub" and not
        // the file.
        ASSERT_TRUE(tessiv::test::writeWholeFile(chosen + "/sub/two.wav", ""));
        setEnginePref("browserRoot", first);
        // The lister's group and the button's prefs name the same preference, browserRoot. The
        // lister starts from it and a choice made with the button is stored in it, which is what
        // storedRoot reads back.
        bed.write("gui.xml", browserGui(R"(
  <KV01BrowserContainer x="0" y="0" w="200" h="150" sourceType="fileLister" browserName="pool"
      sourceTypePrefs="1;1;0;browserRoot" sourceTypeExtra=".wav">
    <KV01Browser x="0" y="20" w="200" h="130" target="load" entries_height="14"/>
    <KV01TextButton x="0" y="0" w="40" h="16" role="setBaseDirSource" prefs="1;0;browserRoot"/>
  </KV01BrowserContainer>)"));
        editor = bed.openProduct("gui.xml");
        ASSERT_NE(editor, nullptr);
        container = tessiv::test::firstOf<KV01BrowserContainer>(editor->getEditorFrame());
        ASSERT_NE(container, nullptr);
        lister = dynamic_cast<BrowserDataSourceFileLister*>(container->getDataSource());
        ASSERT_NE(lister, nullptr);
        // The tests start from a browser that has the root row and one.wav, so a later change in
        // the rows comes from the dialog.
        ASSERT_TRUE(listed(container->getBrowser(), lister, 2));
    }
    // The program paths and the environment variables hold for the whole process, so they are put
    // back for the tests that follow.
    void TearDown() override
    {
        setDialogProgramPaths("", "");
        for (const char* name : {"FAKE_DIALOG_LOG", "FAKE_DIALOG_ANSWER", "FAKE_DIALOG_SLEEP"})
            ::unsetenv(name);
    }
    // Has to be called before press, since the dialog program gets its environment when it starts.
    // An empty text stands for a cancelled dialog. The sleep is in seconds, and leaving it out
    // also removes the one from an earlier call.
    void answer(const std::string& text, const char* sleep = nullptr)
    {
        ::setenv("FAKE_DIALOG_ANSWER", text.c_str(), 1);
        if (sleep)
            ::setenv("FAKE_DIALOG_SLEEP", sleep, 1);
        else
            ::unsetenv("FAKE_DIALOG_SLEEP");
    }
    // Reports the button's change to the container directly, so no mouse events are needed.
    void press() { container->valueChanged(container->getBaseDirControl()); }
    // The frame refuses a new dialog while one is running, and that refusal is the sign used here.
    // It needs the editor's frame and so cannot be asked after close.
    bool dialogRunning() { return !editor->getEditorFrame()->canOpenDialog("", nullptr, "", nullptr); }
    // Ticks the dialog timer until the frame's dialog has answered.
    bool waitForDialog()
    {
        return tessiv::test::eventually([&] {
            // The answer is taken in on this timer, so without the tick the dialog would count as
            // running even after the program has ended.
            editor->onTimer(kDialogTimer);
            return !dialogRunning();
        });
    }
    std::string storedRoot()
    {
        std::string value;
        getConfigString("Tessiv/Castine", "browserRoot", value, tessiv::CONFIG_USER);
        return value;
    }

    EditorTestBed bed;
    XMLGUIEditor* editor = nullptr;
    // Neither this pointer nor the lister's owns anything. The lister belongs to the editor and
    // stays valid when the container is removed, but not after the editor has closed.
    KV01BrowserContainer* container = nullptr;
    BrowserDataSourceFileLister* lister = nullptr;
    std::string log, first, chosen;
};

TEST_F(BrowserFolderDialog, AListerWithoutAFolderStartsTheDialogAtHome)
{
    // Takes away the folder that SetUp gave the lister, so there is no root for the dialog to
    // start in.
    ASSERT_TRUE(lister->setRootPath("", false));
    answer("");
    press();
    ASSERT_TRUE(waitForDialog());
    const std::string args = tessiv::test::readWholeFile(log + ".args");
    EXPECT_NE(args.find(std::string(::getenv("HOME")) + "/"), std::string::npos) << args;
}

TEST_F(BrowserFolderDialog, AChosenFolderBecomesTheRootAndThePreferenceACancelChangesNothing)
{
    Browser* browser = container->getBrowser();
    // The root row is named with the full path of the folder, which lets the name show later that
    // the root has changed.
    EXPECT_EQ(browser->getRows()[0].name, first);
    answer("");
    press();
    // The container holds the pending choice from the press until the answer, and a cancel
    // releases it as well.
    EXPECT_TRUE(container->hasFolderChoice());
    ASSERT_TRUE(waitForDialog());
    const std::string args = tessiv::test::readWholeFile(log + ".args");
    EXPECT_NE(args.find("--title=Set base folder"), std::string::npos) << args;
    EXPECT_NE(args.find(first), std::string::npos) << "starts in the lister's root: " << args;
    EXPECT_FALSE(container->hasFolderChoice()) << "released after the answer";
    EXPECT_EQ(lister->rootPath(), first);
    EXPECT_EQ(storedRoot(), first);
    EXPECT_EQ(browser->getRows().size(), 2u);

    // The program ends its answer with a line break, which must be gone from the root and from the
    // stored preference below.
    answer(chosen + "\n");
    press();
    ASSERT_TRUE(waitForDialog());
    EXPECT_FALSE(container->hasFolderChoice());
    EXPECT_EQ(lister->rootPath(), chosen);
    EXPECT_EQ(storedRoot(), chosen);
    ASSERT_EQ(browser->getRows().size(), 1u) << "back to the root row";
    EXPECT_EQ(browser->getRows()[0].name, chosen);
    EXPECT_FALSE(lister->hasContents()) << "the next draw lists the new folder";
    // Listing the new folder gives the root and "sub". The file two.wav inside it adds no row, as
    // the folder is not expanded.
    ASSERT_TRUE(listed(browser, lister, 2));
    EXPECT_EQ(browser->getRows()[1].name, "sub");
}

TEST_F(BrowserFolderDialog, ASecondPressWhileTheDialogRunsOpensNone)
{
    // The delay keeps the first dialog open long enough for the second press to happen while it
    // runs.
    answer(chosen + "\n", "0.5");
    press();
    ASSERT_TRUE(dialogRunning());
    // The dialog has started once it wrote its arguments; it answers half a second later.
    ASSERT_TRUE(tessiv::test::eventually([&] { return std::filesystem::exists(log + ".args"); }));
    // The first dialog has written this file already. Once it is removed, only another start could
    // bring it back, so its absence later shows that none took place.
    std::filesystem::remove(log + ".args");
    press();
    EXPECT_TRUE(container->hasFolderChoice());
    ASSERT_TRUE(waitForDialog());
    EXPECT_FALSE(std::filesystem::exists(log + ".args")) << "no second dialog was started";
    // The first dialog's answer still counts.
    EXPECT_EQ(lister->rootPath(), chosen);
    EXPECT_FALSE(container->hasFolderChoice());
}

TEST_F(BrowserFolderDialog, AContainerGoneBeforeTheAnswerIsNotReached)
{
    answer(chosen + "\n", "0.3");
    press();
    ASSERT_TRUE(dialogRunning());
    // The frame stays and keeps the dialog; the container and its browser go.
    CFrame* frame = editor->getEditorFrame();
    // Only the container leaves the frame. The timer still reaches the dialog through the editor,
    // so its answer does arrive, with nobody left to take it.
    frame->removeView(container);
    // Cleared at once, because the container may no longer exist and the fixture's press would use
    // it.
    container = nullptr;
    ASSERT_TRUE(waitForDialog());
    // The lister can still be read here, as the editor owns it and not the container.
    EXPECT_EQ(lister->rootPath(), first);
    EXPECT_EQ(storedRoot(), first);
}

TEST_F(BrowserFolderDialog, AnEditorClosedWithTheDialogOpenTakesNoAnswer)
{
    answer(chosen + "\n", "0.3");
    press();
    ASSERT_TRUE(dialogRunning());
    editor->close();
    // The frame has gone with the editor, so waitForDialog cannot be used. The static call needs
    // no frame and is repeated until it reports true.
    EXPECT_TRUE(tessiv::test::eventually([] { return CFrame::reapOrphanedDialogs(); }));
    // Only the preference is checked, because the lister went with the editor.
    EXPECT_EQ(storedRoot(), first);
}

} // namespace
