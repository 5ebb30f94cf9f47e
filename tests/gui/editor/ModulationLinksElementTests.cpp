// The "KV01ModulationLinksContainer" element: what it reads into the matrix's settings,
// its role buttons, and what the editor hands it (the modulation lists, the links block,
// the links handle) — also across a per-slot page reload that destroys it.
#include "EditorTestBed.h"

#include "CGeometry.h"
#include "KV01Buttons.h"
#include "KV01ModulationLinksContainer.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

using tessiv::test::blackGui;
using tessiv::test::EditorTestBed;
using tessiv::test::firstOf;

namespace {

// One key has to match in three places: the "dataTarget" attribute, the engine block the tests
// write to, and the editor's registry text. Sharing the constant keeps them equal.
constexpr const char* kLinksKey = "com.Tessiv.Emulator.OPLL|0|30D3|00";

// The raw literal is interrupted so that the key can be put into the attribute; its first piece is
// a std::string because two character pointers cannot be added. The columns mix valid words with
// "x", "bogus" and left-out attributes to show the fallbacks, and the third button has a role the
// matrix does not know.
const std::string kMatrix = std::string(R"(
<KV01ModulationLinksContainer x="10" y="10" w="400" h="200" links_x="0" links_y="20" links_w="400" links_h="180"
    style="matrix" drawFrame="2" drawFill="1" fillColor="#405060FF" token0=";" token1="="
    addIconType="1" addIcon_w="20" addIcon_h="16" tabSelectionViewName="pages" tabSelectionIndex="3"
    rangeSlider_x="1" rangeSlider_y="8" rangeSlider_w="90" rangeSlider_h="4" dataTarget=")") + kLinksKey + R"(">
  <KV01ModulationLinksColumn x="0" y="0" w="80" h="20" name="SOURCE" controltype="dynamicMenu" entryType="string"
      keyword="SOURCE" keywords="A;B" dataSourceType="source" colChanged="1;x;3" alignment="center"/>
  <KV01ModulationLinksColumn w="80" h="20" name="DESTINATION" controltype="dynamicMenu" entryType="string"
      keyword="DESTINATION" dataSourceType="destination"/>
  <KV01ModulationLinksColumn w="200" h="20" name="AMOUNT" controltype="rangeSlider" entryType="double"
      keywords="OFFSET;AMOUNT" entryMin="-9" entryMax="9" entryDisplayString="%.2f" font="x" font_size="small"/>
  <KV01ModulationLinksColumn w="20" h="24" controltype="checkBox" keyword="INV" entryMax="1" entryDefault="1"/>
  <KV01ModulationLinksColumn w="20" h="20" controltype="bogus" entryType="deleteRow"/>
  <KV01Button param="20" x="0" y="180" w="20" h="20" role="addRow"/>
  <KV01Button param="21" x="30" y="180" w="20" h="20" role="close"/>
  <KV01Button param="22" x="60" y="180" w="20" h="20" role="nothing"/>
</KV01ModulationLinksContainer>)";

const std::string kStyle = R"(<Style name="matrix" color_text="#204060FF" frameWidth="2"/>)";
// This property makes the editor build its modulation lists and the links handle. A GUI without it
// has neither, as the second test checks.
const std::string kLists = R"(<Property name="modulationLinksDataSources" value="1"/>)";

// Passes a null editor on as a null matrix, so a test can open the GUI and check one pointer
// before it uses either.
KV01ModulationLinksContainer* matrixOf(XMLGUIEditor* editor)
{
    return editor ? firstOf<KV01ModulationLinksContainer>(editor->getEditorFrame()) : nullptr;
}

TEST(ModulationLinksElement, ReadsTheMatrixAndItsColumns)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(kStyle + kLists + kMatrix, R"( highlight_Luminance="0.2")"));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    KV01ModulationLinksContainer* matrix = matrixOf(editor);
    ASSERT_NE(matrix, nullptr);
    const KV01ModulationLinksSettings& s = matrix->getSettings();
    // Position and size become edges: 10 + 400 = 410 and 10 + 200 = 210. The links area below ends
    // at 20 + 180 = 200.
    EXPECT_EQ(s.rect, CRect(10, 10, 410, 210));
    EXPECT_EQ(s.links, CRect(0, 20, 400, 200));
    EXPECT_FALSE(s.drawFrame) << "on only at 1";
    EXPECT_TRUE(s.drawFill);
    EXPECT_EQ(s.frameWidth, 2) << "from the style";
    CColor shifted{0x20, 0x40, 0x60, 0xFF};
    // The expected highlight colour is worked out with the same luminance that the GUI sets. The
    // function changes its argument in place, so the unshifted colour is written out again for the
    // next check.
    adjustColorLightness(shifted, 0.2);
    EXPECT_EQ(s.textColor, (CColor{0x20, 0x40, 0x60, 0xFF}));
    EXPECT_EQ(s.textColorHL, shifted);
    EXPECT_EQ(s.fillColorHL.alpha, 0xFF);
    EXPECT_EQ(s.scrollbarWidth, 8.0);
    EXPECT_EQ(s.dataTarget, kLinksKey);
    EXPECT_EQ(s.tabSelectionViewName, "pages");
    EXPECT_EQ(s.tabSelectionIndex, 3u);
    EXPECT_NE(s.tabSelector, nullptr);
    EXPECT_EQ(s.rangeSliderRect, CRect(1, 8, 91, 12));
    // The size must hold before the columns are indexed below, so a mismatch ends the test here.
    ASSERT_EQ(s.columns.size(), 5u);
    const auto& source = s.columns[0];
    EXPECT_EQ(source.controltype, KV01ModulationLinksColumn::kDynamicMenu);
    EXPECT_EQ(source.entryType, KV01ModulationLinksColumn::kString);
    EXPECT_EQ(source.keyword, "SOURCE");
    EXPECT_TRUE(source.keywords.empty()) << "keyword wins";
    // The part "x" is no number and becomes 0. It is not dropped, so the 3 keeps its place in the
    // list.
    EXPECT_EQ(source.colChanged, (std::vector<std::int32_t>{1, 0, 3}));
    EXPECT_EQ(source.alignment, 1);
    const auto& range = s.columns[2];
    EXPECT_EQ(range.keywords, (std::vector<std::string>{"OFFSET", "AMOUNT"}));
    EXPECT_EQ(range.entryMin, -9);
    EXPECT_EQ(range.entryDefault, DBL_MAX) << "no default";
    EXPECT_EQ(range.entryDisplayString, "%.2f");
    // The column asks for a font and a size, but it gets one only if the container has a font too.
    // The next test gives the container a size and finds the font set.
    EXPECT_EQ(range.font, nullptr) << "the container gives no font of its own";
    // This column names no entry type, and its bounds are available as integers.
    EXPECT_EQ(s.columns[3].intEntryMax, 1);
    EXPECT_EQ(s.columns[3].intEntryDefault, 1);
    // An unknown control type falls back to kOtherControl and the column is kept, so its entry
    // type still takes effect.
    EXPECT_EQ(s.columns[4].controltype, KV01ModulationLinksColumn::kOtherControl);
    EXPECT_EQ(s.columns[4].entryType, KV01ModulationLinksColumn::kDelete);

    // Role buttons: "addRow" reports to the matrix, "close" keeps the editor.
    ASSERT_NE(matrix->getAddRowControl(), nullptr);
    EXPECT_EQ(matrix->getAddRowControl()->getListener(), matrix);
    ASSERT_NE(matrix->getCloseControl(), nullptr);
    // The cast turns the editor pointer into its listener base, so that both sides of the
    // comparison refer to the same base object.
    EXPECT_EQ(matrix->getCloseControl()->getListener(), static_cast<CControlListener*>(editor));
    // The button with the unknown role must not be taken for one of the known ones, and no button
    // here asks for this role.
    EXPECT_EQ(matrix->getDeleteAllControl(), nullptr);

    // The editor's lists, its handle and the links block.
    auto* inner = matrix->getScrollView()->getInnerView();
    const ModulationLinksDataSources* lists = editor->getModulationLinksSets().current();
    ASSERT_NE(lists, nullptr);
    // Compared by address: the table works on the very lists the editor owns, not on copies of its
    // own.
    EXPECT_EQ(inner->getLinks().getSourcesDataSource(), lists->sources.get());
    EXPECT_EQ(inner->getLinks().getLayersDataSource(), lists->layers.get());
    EXPECT_EQ(editor->getModulationLinksHandle()->getContainer(), matrix);
    EXPECT_EQ(matrix->getHighlightLightness(), 0.2);
    EXPECT_NE(editor->describeRegistry().find(kLinksKey), std::string::npos) << editor->describeRegistry();
}

TEST(ModulationLinksElement, AColumnFontFollowsTheContainersAndWithoutListsTheMatrixStaysEmpty)
{
    EditorTestBed bed;
    std::string matrix = kMatrix;
    // The 14 characters replaced are exactly the style attribute, quotes included. The matrix thus
    // loses its style and gains a font size, and the GUI written below contains neither the style
    // nor the lists property.
    matrix.replace(matrix.find("style=\"matrix\""), 14, "font_size=\"big\"");
    bed.write("gui.xml", EditorTestBed::gui(matrix));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    KV01ModulationLinksContainer* found = matrixOf(editor);
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found->getSettings().columns[2].font, nullptr);
    EXPECT_EQ(found->getSettings().columns[0].font, nullptr) << "list columns have none";
    EXPECT_EQ(found->getScrollView()->getInnerView()->getLinks().getSourcesDataSource(), nullptr);
    EXPECT_EQ(editor->getModulationLinksHandle(), nullptr);
}

TEST(ModulationLinksElement, TheLinksBlockReachesTheMatrixAndItsEditsReachTheBlock)
{
    EditorTestBed bed;
    bed.write("gui.xml", blackGui(kLists + kMatrix, 500, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    KV01ModulationLinksContainer* matrix = matrixOf(editor);
    ASSERT_NE(matrix, nullptr);
    auto* inner = matrix->getScrollView()->getInnerView();
    auto* block = bed.engine.block(kLinksKey);
    ASSERT_NE(block, nullptr);
    // One line is one row; ";" parts the fields and "=" parts name from value, the two tokens
    // given in the markup. The text has to be in the block before idle() handles the message
    // queued next.
    std::strcpy(reinterpret_cast<char*>(block->payload()), "SOURCE=CC1;INV=1\nSOURCE=PB\n");
    bed.engine.queueCustomData(makeDID(2, 0, 152), nullptr, kLinksKey, 1);
    editor->idle();
    // Must hold before row 1 is read in the next line.
    ASSERT_EQ(inner->getRowCount(), 2);
    // The block stores the short code PB, while the cell shows the readable name.
    EXPECT_EQ(inner->getLinks().getRows()[1].cells[0].text, "Pitch Bend");
    // A row deleted in the table: the rest (no destination, so no link) goes out.
    inner->getLinks().deleteRow(0);
    EXPECT_EQ(block->version, 2068);
    // Only this bit is tested, so other flags in the block may change freely.
    EXPECT_EQ(block->flags & 0x08u, 0x08u);
    // The remaining row names a source but no destination, so it is not written. The payload
    // becomes an empty text, and its first byte is 0 where an "S" stood before.
    EXPECT_EQ(reinterpret_cast<const char*>(block->payload())[0], 0);
}

TEST(ModulationLinksElement, APageReloadThatDestroysTheMatrixLeavesTheHandleWithout)
{
    EditorTestBed bed;
    bed.write("page.xml", blackGui(kMatrix, 500, 300));
    bed.write("empty.xml", blackGui("", 500, 300));
    // "*PAGE" is a placeholder that gets its file later through assignContainerFiles, so the
    // editor opens here without a matrix.
    bed.write("gui.xml", blackGui(kLists + R"(<GUIContainer path="*PAGE"/>)", 500, 300));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // The handle comes from the lists property and exists before any matrix does. This one pointer
    // is used through all the reloads below; what changes is the container it refers to.
    ModulationLinksHandle* handle = editor->getModulationLinksHandle();
    ASSERT_NE(handle, nullptr);
    const DID slot0 = makeDID(2, 0, 146);
    editor->assignContainerFiles(slot0, {{"*PAGE", bed.folder() + "page.xml"}});
    KV01ModulationLinksContainer* first = matrixOf(editor);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(handle->getContainer(), first);
    // The same page again: a new matrix, and the handle follows it.
    editor->assignContainerFiles(slot0, {{"*PAGE", bed.folder() + "page.xml"}});
    // From here on "first" points to a destroyed object and must not be used. The two pointers are
    // not compared either, since a new matrix may be given the same address.
    KV01ModulationLinksContainer* second = matrixOf(editor);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(handle->getContainer(), second);
    // A page without a matrix: the handle is left without one, and its calls do nothing.
    editor->assignContainerFiles(slot0, {{"*PAGE", bed.folder() + "empty.xml"}});
    EXPECT_EQ(matrixOf(editor), nullptr);
    EXPECT_EQ(handle->getContainer(), nullptr);
    const ModulationLinksDataSources* lists = editor->getModulationLinksSets().current();
    std::uint32_t cc1 = 0;
    // The lists belong to the editor and outlive the matrix, so a source name can still be turned
    // into its code.
    ASSERT_TRUE(lists->sources->codeForName("CC1", cc1));
    // With no container behind the handle these calls have to return without effect, and the query
    // must leave the result vector empty.
    handle->addLink(cc1, 1);
    handle->setRowFilterFlag(true);
    std::vector<std::uint32_t> found;
    handle->getDestinationsOf(cc1, found);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(editor->describeRegistry().find(kLinksKey), std::string::npos) << "the block's client went too";
}

} // namespace
