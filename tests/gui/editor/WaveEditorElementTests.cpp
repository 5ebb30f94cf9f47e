// "KV01WaveEditorContainer" in the product editor: the panel's and the editing view's
// attributes, the instance keys, roles and controllers, the named tables, pool
// listeners that wait for their wave editor, and the wave editors' states.
#include "EditorTestBed.h"

#include "KV01WaveEditor.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

using tessiv::test::allOf;
using tessiv::test::EditorTestBed;

namespace {

// Builds editors from GUI markup and checks what their wave editors took from it. The first test
// reads parsed attributes back from the panels and editing views. The second drives a named wave
// editor through its editor: listeners attach by pool name, filled blocks arrive, and states are
// restored, read and saved. The log capture has to exist before the editor opens, because the
// counted messages arise while the markup is being built.
struct PoolListener : KV01WaveEditorPoolListener {
    void onPoolEntryName(int32_t, const std::string&) override {}
};

TEST(WaveEditorElement, PanelAndViewAttributes)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <Style name="Wave" waveArea_x="5" waveArea_y="10" waveArea_w="200" waveArea_h="100" curveColor="#102030FF"
      defaultZoomFactor="8" x="99" y="99" w="9" h="9"/>
  <KV01WaveEditorContainer x="20" y="30" w="260" h="160" editorMode="2" tabType="1" loopIn_x="200" loopIn_y="5"
      loopIn_w="50" loopIn_h="12" loop_color_text="#808080FF" instanceLabelFormat="%s%n"
      targets="w|0|BA73|00;w|0|BA73|01;w|0|BA73|02" target="w|0|BA73|09">
    <KV01WaveEditor style="Wave" x="10" y="20" w="220" h="130" fileMaxFramesToDisplay="10000" loopingEnabled="2"
        useLoopIndicators="2" typeStrings="65536;WAV;131072;AIFF" activeIndicator_w="8" activeIndicator_h="10"/>
    <KV01Button x="0" y="140" w="20" h="16" roles="zoomIn;controller" controller_name="zoom"/>
    <KV01Button x="30" y="140" w="20" h="16" role="userparam_3"/>
  </KV01WaveEditorContainer>
  <KV01WaveEditorContainer x="0" y="0" w="10" h="10" targets_multi="m|0|BA73|0;1;4">
    <KV01WaveEditor typeStrings="1;one;2"/>
  </KV01WaveEditorContainer>)"));
    tessiv::test::LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    auto panels = allOf<KV01WaveEditor>(editor->getEditorFrame());
    ASSERT_EQ(panels.size(), 2u);
    KV01WaveEditor& a = *panels[0];
    // CRect takes edges, so the size is added to the origin: 20 + 260 = 280 and 30 + 160 = 190.
    EXPECT_EQ(a.getViewSize(), CRect(20, 30, 280, 190));
    EXPECT_EQ(a.getSettings().editorMode, -1) << "2 is no mode";
    // 200 + 50 = 250 and 5 + 12 = 17; the panel's own origin of 20, 30 is not added.
    EXPECT_EQ(a.getSettings().loopInRect, CRect(200, 5, 250, 17)) << "relative to the panel";
    // The file's "%s%n" is not usable as a number format, so "%d" takes its place and the log
    // names the attribute.
    EXPECT_EQ(a.getSettings().instanceLabelFormat, "%d");
    EXPECT_GE(log.count("instanceLabelFormat"), 1);
    EXPECT_FALSE(a.getSettings().loopTextHighlightColor == kUnsetColor);
    EXPECT_TRUE(a.isMultiInstance());
    EXPECT_EQ(a.getInstanceCount(), 3) << "\"targets\" wins over \"target\"";
    ASSERT_NE(a.getEditingView(), nullptr);
    const KV01WaveEditorSettings& s = a.getEditingView()->getSettings();
    // The style also carries x, y, w and h, all of them 9 or 99. The element's own attributes win:
    // 10 + 220 = 230 and 20 + 130 = 150.
    EXPECT_EQ(s.rect, CRect(10, 20, 230, 150)) << "the view's rectangle is its element's own";
    // These four values come from the style alone: 5 + 200 = 205 and 10 + 100 = 110.
    EXPECT_EQ(s.waveArea, CRect(5, 10, 205, 110));
    EXPECT_EQ(s.curveColor, (CColor{0x10, 0x20, 0x30, 0xFF}));
    // The markup gives no looping colour, so the curve colour stands in for it.
    EXPECT_EQ(s.loopingCurveColor, s.curveColor);
    EXPECT_DOUBLE_EQ(s.defaultZoomFactor, 8);
    EXPECT_EQ(s.fileMaxFramesToDisplay, 10000u);
    EXPECT_FALSE(s.loopingEnabled) << "only 1";
    EXPECT_TRUE(s.useLoopIndicators) << "above 0";
    EXPECT_EQ(s.typeStrings, (std::map<int32_t, std::string>{{65536, "WAV"}, {131072, "AIFF"}}));
    ASSERT_NE(a.getRoleControl("zoomIn"), nullptr);
    EXPECT_EQ(a.getControllers().count("zoom"), 1u) << "one control, two roles";
    EXPECT_EQ(a.getUserParamControls().size(), 1u);

    KV01WaveEditor& m = *panels[1];
    // The last two numbers are the first and last instance, both included: 1 to 4 makes four.
    EXPECT_EQ(m.getInstanceCount(), 4) << "m|0|BA73|01 to 04";
    // "1;one;2" leaves 2 without a name. The whole list is dropped, including the complete pair 1
    // and "one".
    EXPECT_TRUE(m.getEditingView()->getSettings().typeStrings.empty()) << "an odd list gives none";
    EXPECT_NE(bed.engine.block("m|0|BA73|04"), nullptr);
}

TEST(WaveEditorElement, NamesPoolsAndStates)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(R"(
  <KV01WaveEditorContainer x="0" y="0" w="100" h="50" waveEditorPoolName="pool" assignmentMapTarget="pool"
      targets_multi="p|0|BA73|0;0;3" target="p|0|7E87|00">
    <KV01WaveEditor x="0" y="0" w="100" h="40"/>
  </KV01WaveEditorContainer>
  <KV01WaveEditorContainer x="0" y="60" w="100" h="50" targets_multi="q|0|BA73|0;3;1">
    <KV01WaveEditor x="0" y="0" w="100" h="40"/>
  </KV01WaveEditorContainer>)"));
    tessiv::test::LogCapture log;
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->getWaveEditors().size(), 1u) << "only wave editors with a pool name";
    KV01WaveEditor* wave = editor->getWaveEditors()[0];
    // Instances 0 to 3. The separate "target" key with its other type adds none to the count.
    EXPECT_EQ(wave->getInstanceCount(), 4);
    EXPECT_EQ(editor->getAssignmentMapTargets().count("pool"), 1u);
    auto panels = allOf<KV01WaveEditor>(editor->getEditorFrame());
    ASSERT_EQ(panels.size(), 2u);
    EXPECT_EQ(panels[1]->getInstanceCount(), 1) << "an ending before the start leaves one instance";
    EXPECT_GE(log.count("ends before it starts"), 1);

    PoolListener early, late;
    // The editor is already open here, so a listener that registers late must be attached at once
    // to the wave editor of that name.
    editor->addPoolListener("pool", &late);
    EXPECT_EQ(wave->getPoolListeners(), (std::vector<KV01WaveEditorPoolListener*>{&late}));
    // No wave editor is called "other", so the list of "pool" must stay as it was.
    editor->addPoolListener("other", &early);
    EXPECT_EQ(wave->getPoolListeners().size(), 1u);

    // A state block and two filled instances, as the engine hands them over.
    for (int i : {0, 2}) {
        tessiv::Vexa::CustomData* b = bed.engine.block("p|0|BA73|0" + std::to_string(i));
        ASSERT_NE(b, nullptr);
        wavedata::writeU32(b, wavedata::kFrameCountOffset, 100);
        b->size = 704 + 200;
        tessiv::Vexa::CustomDataKey key;
        key.type = wavedata::kWaveBlockType;
        key.parse("p|0|BA73|0" + std::to_string(i));
        key.block = b;
        wave->onCustomData(key, 1, 0);
    }
    std::map<std::string, int32_t> states;
    // "none" matches no wave editor. It is ignored and must not show up in the states read back.
    editor->restoreWaveEditorStates({{"pool", 2}, {"none", 1}});
    editor->getWaveEditorStates(states);
    EXPECT_EQ(states, (std::map<std::string, int32_t>{{"pool", 2}}));
    // Both filled blocks hold 100 frames, so this shows that the view reads a filled instance; the
    // state compared above tells which one.
    EXPECT_EQ(wave->getEditingView()->getFrameCount(), 100u);

    TiXmlElement gui("GUI");
    ASSERT_TRUE(editor->saveState(&gui, 0));
    const TiXmlElement* child = gui.FirstChildElement("KV01WaveEditor");
    ASSERT_NE(child, nullptr);
    EXPECT_STREQ(child->Attribute("name"), "pool");
    EXPECT_STREQ(child->Attribute("currentMulti"), "2");

    TiXmlElement back("GUI");
    TiXmlElement entry("KV01WaveEditor");
    entry.SetAttribute("name", "pool");
    entry.SetAttribute("currentMulti", "x");
    back.InsertEndChild(entry);
    editor->restoreState(&back);
    EXPECT_EQ(wave->getCurrentMulti(), 2) << "a value that is no number changes nothing";
    // InsertEndChild stored a copy of the entry, so the value has to be changed on the tree's own
    // child.
    back.FirstChildElement("KV01WaveEditor")->SetAttribute("currentMulti", "0");
    editor->restoreState(&back);
    EXPECT_EQ(wave->getCurrentMulti(), 0);
}

} // namespace
