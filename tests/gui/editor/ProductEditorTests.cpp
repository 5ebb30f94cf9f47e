// The Daskell product editor on an off-screen frame: built from the product's own GUI
// file, and a knob drag reaches the engine as one bracketed edit.
#include "EditorTestBed.h"

#include "CTextLabel2.h"
#include "KV01Knob.h"
#include "OffscreenPlatformFrame.h"
#include "ViewTree.h"

#include <TVK/ParameterInfo.h>
#include <WorkerDrain.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

using tessiv::test::EditorTestBed;

namespace {

// Slot 0 plays the user patch on layer 1: the descriptors the panels' rules name, and a
// block with layer 1 on at instrument 0 and the modulator's level at 39.
void playUserPatch(XMLGUIEditor& editor, std::vector<float>& block)
{
    static ParameterInfo infos[2048];
    infos[512] = ParameterInfo("L01 Active", ParameterInfo::TypeBool, 3, 0, 0.0f, 1.0f, 1.0f);
    infos[774] = ParameterInfo("Mod Level", ParameterInfo::TypeFloat, 3, 0x0541, 0.0f, 63.0f, 39.0f);
    infos[796] = ParameterInfo("L01 Instrument", ParameterInfo::TypeFloat, 3, 0x0441, 0.0f, 15.0f, 0.0f);
    for (std::uint16_t n : {512, 774, 796})
        infos[n].index = n;
    editor.onEngineData(makeDID(2, 0, 146), "User.dsk", nullptr);
    editor.onEngineData(makeDID(2, 0, 153), infos, "");
    block.assign(1024, 0.0f);
    block[512] = 1.0f;
    block[774] = 39.0f;
    editor.setParameters(makeDID(0, 0, 0), block.data(), int32_t(block.size()));
}

TEST(ProductEditor, DaskellModLevelDragIsOneEditReachingTheEngine)
{
    EditorTestBed bed;
    XMLGUIEditor editor(TESSIV_SOURCE_DIR "/products/quorvella-Daskell/Product.xml", &bed.cell, 0, 1.0);
    ASSERT_TRUE(editor.hasDocument());
    EXPECT_EQ(editor.width(), 560);
    EXPECT_EQ(editor.height(), 600);
    editor.platformFactory = [](const CRect& r) {
        return std::make_unique<OffscreenPlatformFrame>(int(r.getWidth()), int(r.getHeight()));
    };
    uint64_t window = 0;
    int32_t top = 0;
    const std::string treeFile = bed.folder() + "tree.txt";
    ::setenv("TESSIV_GUI_TREE_FILE", treeFile.c_str(), 1);
    ASSERT_TRUE(editor.open(&window, &top, true, 0));
    ::unsetenv("TESSIV_GUI_TREE_FILE");
    std::stringstream tree;
    tree << std::ifstream(treeFile).rdbuf();
    EXPECT_NE(tree.str().find("did=0,65535,774 value=39"), std::string::npos) << tree.str();
    EXPECT_NE(tree.str().find("did=0,65535,774 value=39 text=\"39\""), std::string::npos) << tree.str();

    // Each view holds its creator's reference beside its container's, nested ones too.
    CFrame* built = editor.getEditorFrame();
    int32_t views = 0;
    std::function<void(CViewContainer*)> walk = [&](CViewContainer* container) {
        for (int32_t i = 0; i < container->getNbViews(); ++i) {
            CView* view = container->getView(i);
            ++views;
            EXPECT_EQ(view->getNbReference(), 2) << viewClassName(view) << " " << i;
            if (auto* inner = dynamic_cast<CViewContainer*>(view))
                walk(inner);
        }
    };
    walk(built);
    EXPECT_GT(views, 40);

    std::vector<float> block;
    playUserPatch(editor, block);
    const DID modLevel = makeDID(0, kActiveSlot, 774);
    std::vector<CControl*> controls;
    ASSERT_TRUE(editor.findControls(modLevel, controls));
    ASSERT_EQ(controls.size(), 2u);
    auto* knob = dynamic_cast<KV01Knob*>(controls[0]);
    auto* label = dynamic_cast<CTextLabel2*>(controls[1]);
    ASSERT_TRUE(knob && label);
    EXPECT_EQ(knob->getValue(), 39);
    EXPECT_EQ(knob->getViewSize().getWidth(), 48);
    EXPECT_EQ(knob->getViewSize().getHeight(), 48);

    CFrame* frame = editor.getEditorFrame();
    const CRect r = knob->getViewSize();
    CPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    frame->onMouseDown(at, kLButton);
    for (int dy = 5; dy <= 30; dy += 5) {
        CPoint p(at.x, at.y + dy);
        frame->onMouseMoved(p, kLButton);
    }
    CPoint end(at.x, at.y + 30);
    frame->onMouseUp(end, kLButton);

    // The engine hears of the active slot by its index, never as 0xFFFF.
    const DID slotZero = makeDID(0, 0, 774);
    ASSERT_GE(bed.engine.gestures.size(), 2u);
    EXPECT_EQ(bed.engine.gestures.front(), "begin " + std::to_string(slotZero));
    EXPECT_EQ(bed.engine.gestures.back(), "end " + std::to_string(slotZero));
    ASSERT_FALSE(bed.engine.values.empty());
    EXPECT_EQ(bed.engine.values.back().first, slotZero);
    // 30 px down on a 64-step knob: one step a pixel.
    EXPECT_EQ(bed.engine.values.back().second, 9.0f);
    EXPECT_EQ(label->getValue(), knob->getValue());

    // A block for slot 0 reaches the controls bound to the active slot.
    block[774] = 20.0f;
    editor.setParameters(makeDID(0, 0, 0), block.data(), int32_t(block.size()));
    EXPECT_EQ(knob->getValue(), 20.0f);
    EXPECT_EQ(label->getValue(), 20.0f);
    editor.setParameters(makeDID(0, 1, 0), std::vector<float>(1024, 5.0f).data(), 1024);
    EXPECT_EQ(knob->getValue(), 20.0f);
    controls.clear();
    ASSERT_TRUE(editor.findControls(slotZero, controls));
    EXPECT_EQ(controls.size(), 2u);
    editor.removeHostWatches();
}

// The engine pushes its blocks at every idle: repeated values must leave nothing to
// paint, and a changed value only the rectangles of the controls that show it.
TEST(ProductEditor, ValueBlocksRepaintOnlyTheControlsWhoseValueChanged)
{
    EditorTestBed bed;
    XMLGUIEditor editor(TESSIV_SOURCE_DIR "/products/quorvella-Daskell/Product.xml", &bed.cell, 0, 1.0);
    ASSERT_TRUE(editor.hasDocument());
    editor.platformFactory = [](const CRect& r) {
        return std::make_unique<OffscreenPlatformFrame>(int(r.getWidth()), int(r.getHeight()));
    };
    uint64_t window = 0;
    int32_t top = 0;
    ASSERT_TRUE(editor.open(&window, &top, true, 0));
    CFrame* frame = editor.getEditorFrame();
    // Layer 1 plays the user patch, as in every melodic program: the operator panels show.
    std::vector<float> block;
    playUserPatch(editor, block);
    block[774] = 0.0f;
    const DID slotZero = makeDID(0, 0, 0);
    // What the editor shows once after it opened (the preset browser's listing from the
    // worker, the preset menu's state) is painted before the blocks are counted.
    for (int i = 0; i < 2; ++i) {
        // The listing notice may queue the browser's own rebuild behind it.
        ASSERT_TRUE(tessiv::test::drainWorker());
        editor.setParameters(slotZero, block.data(), int32_t(block.size()));
        frame->idle();
        frame->paintDirtyRects();
    }
    ASSERT_TRUE(frame->getDirtyRects().empty());

    editor.setParameters(slotZero, block.data(), int32_t(block.size()));
    frame->idle();
    EXPECT_TRUE(frame->getDirtyRects().empty());

    block[774] = 20.0f;
    editor.setParameters(slotZero, block.data(), int32_t(block.size()));
    frame->idle();
    std::vector<CControl*> controls;
    ASSERT_TRUE(editor.findControls(makeDID(0, kActiveSlot, 774), controls));
    CRect shown = controls.front()->getViewSize();
    for (CControl* c : controls)
        shown.unionWith(c->getViewSize());
    ASSERT_FALSE(frame->getDirtyRects().empty());
    for (const CRect& r : frame->getDirtyRects())
        EXPECT_TRUE(shown.rectInside(r)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    frame->paintDirtyRects();
    frame->idle();
    EXPECT_TRUE(frame->getDirtyRects().empty());
    editor.removeHostWatches();
}

// The tree file costs more to write than the rest of an idle: it is written again
// only after a view changed.
TEST(ProductEditor, TreeFileIsWrittenAgainOnlyAfterAViewChanged)
{
    EditorTestBed bed;
    XMLGUIEditor editor(TESSIV_SOURCE_DIR "/products/quorvella-Daskell/Product.xml", &bed.cell, 0, 1.0);
    ASSERT_TRUE(editor.hasDocument());
    editor.platformFactory = [](const CRect& r) {
        return std::make_unique<OffscreenPlatformFrame>(int(r.getWidth()), int(r.getHeight()));
    };
    uint64_t window = 0;
    int32_t top = 0;
    const std::string treeFile = bed.folder() + "tree.txt";
    ::setenv("TESSIV_GUI_TREE_FILE", treeFile.c_str(), 1);
    ASSERT_TRUE(editor.open(&window, &top, true, 0));
    CFrame* frame = editor.getEditorFrame();
    std::vector<float> block(1024, 0.0f);
    const DID slotZero = makeDID(0, 0, 0);
    // The preset browser's listing comes from the worker once after the open (and may
    // queue the browser's own rebuild behind it).
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(tessiv::test::drainWorker());
        editor.setParameters(slotZero, block.data(), int32_t(block.size()));
        editor.idle();
        frame->paintDirtyRects();
    }
    editor.idle();
    auto written = [&] { return std::ifstream(treeFile).good(); };
    ASSERT_TRUE(written());

    std::remove(treeFile.c_str());
    for (int i = 0; i < 5; ++i) {
        editor.setParameters(slotZero, block.data(), int32_t(block.size()));
        editor.idle();
        frame->paintDirtyRects();
    }
    EXPECT_FALSE(written());

    block[774] = 20.0f;
    editor.setParameters(slotZero, block.data(), int32_t(block.size()));
    editor.idle();
    ::unsetenv("TESSIV_GUI_TREE_FILE");
    std::stringstream tree;
    tree << std::ifstream(treeFile).rdbuf();
    EXPECT_NE(tree.str().find("did=0,65535,774 value=20"), std::string::npos) << tree.str();
    editor.removeHostWatches();
}

} // namespace
