// The "KV01TagSelectionViewContainer" builder in a product editor: the attributes it
// reads into the tag list's settings, styles among them, its defaults, and the list it
// adds to its parent.
#include "EditorTestBed.h"

#include "CFontDesc.h"
#include "CFrame.h"
#include "KV01TagSelectionViewContainer.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

using tessiv::test::EditorTestBed;

namespace {

// The browser container's builder calls this one while the GUI is built, with the
// description's styles known; the test calls it the same way.
struct BuilderAccess : XMLGUIEditor {
    using XMLGUIEditor::createKV01TagSelection;
    using XMLGUIEditorBase::readStyle;
};

// Naming readStyle through BuilderAccess passes the access check, while the member pointer keeps
// the type of the base that declares it. So it can be called on a plain editor, and no
// BuilderAccess object is needed. The text must hold a root element.
void defineStyle(XMLGUIEditor* editor, const char* xml)
{
    TiXmlDocument document;
    document.Parse(xml);
    void (XMLGUIEditorBase::*read)(const TiXmlElement&) = &BuilderAccess::readStyle;
    (editor->*read)(*document.RootElement());
}

// Returns null when the text has no root element, when the builder returns null, and when it
// returns a view of another type. The XML document is gone once this returns, so the settings the
// tests read afterwards cannot lean on it.
KV01TagSelectionViewContainer* buildList(XMLGUIEditor* editor, CViewContainer* parent, const char* xml)
{
    TiXmlDocument document;
    document.Parse(xml);
    TiXmlElement* element = document.RootElement();
    if (!element)
        return nullptr;
    CView* (XMLGUIEditor::*build)(CViewContainer*, TiXmlElement&) = &BuilderAccess::createKV01TagSelection;
    return dynamic_cast<KV01TagSelectionViewContainer*>((editor->*build)(parent, *element));
}

TEST(TagSelectionElement, ReadsTheSettingsAndAddsTheListToItsParent)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(""));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    // The style must be known before the list is built, because the element refers to it by name.
    // It sets allowMultiple and selectedTagOverlayShape to values the element contradicts, and
    // leaves fontColor, marginTags_width and font_size to come from the style alone.
    defineStyle(editor, R"(<Style name="Tags" fontColor="#102030FF" marginTags_width="5" allowMultiple="1"
    font_size="big" selectedTagOverlayShape="2"/>)");
    CFrame* frame = editor->getEditorFrame();
    // Counted beforehand, so the check holds whatever views the frame already has.
    const int32_t before = frame->getNbViews();

    // The shape attribute must keep the spelling levelSeperatorShape, which the test pairs with
    // the field levelSeparatorShape.
    KV01TagSelectionViewContainer* list = buildList(editor, frame, R"(
<KV01TagSelectionViewContainer style="Tags" x="20" y="30" w="200" h="100" frameDraw="1" frameColor="#FF0000FF"
    frameWidth="1.5" backgroundColor="#000000FF" scrollbarSize="12" scrollbarColor="#010203FF" tagType="3"
    allowMultiple="0" multipleBehavior="2" disabledFontColor="#808080FF" marginTags_height="3"
    marginTagLevels_width="7" marginTagLevels_height="6" showDisabled="1" levelSeperatorShape="1"
    levelSeparatorRoundedRectRatio="0.5" selectedTagFontColor="#FFFFFFFF" selectedTagOverlayShape="1"
    selectedTagOverlayShapeParam="0.25" selectedTagOverlayFrameDraw="2" selectedTagOverlayFillDraw="1"
    selectedTagOverlayFillColor="#00FF00FF" selectedTagOverlayFrameWidth="2"/>)");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(frame->getNbViews(), before + 1);
    EXPECT_TRUE(frame->isChild(list));
    // The rectangle is stored as edges, not as a size: 20 + 200 = 220 and 30 + 100 = 130.
    EXPECT_EQ(list->getViewSize(), CRect(20, 30, 220, 130));

    const KV01TagSelectionSettings& s = list->getSettings();
    EXPECT_EQ(s.localRect, CRect(0, 0, 200, 100));
    EXPECT_EQ(s.frame, frame);
    EXPECT_TRUE(s.frameDraw);
    EXPECT_EQ(s.frameColor, (CColor{255, 0, 0, 255}));
    EXPECT_DOUBLE_EQ(s.frameWidth, 1.5);
    EXPECT_EQ(s.backgroundColor, (CColor{0, 0, 0, 255}));
    EXPECT_EQ(s.scrollbarSize, 12);
    EXPECT_EQ(s.scrollbarColor, (CColor{1, 2, 3, 255}));
    EXPECT_EQ(s.tagType, 3);
    EXPECT_FALSE(s.allowMultiple) << "the element's own value before the style's";
    EXPECT_EQ(s.multipleBehavior, 2);
    EXPECT_EQ(s.fontColor, (CColor{0x10, 0x20, 0x30, 255})) << "from the style";
    EXPECT_DOUBLE_EQ(s.marginTags_width, 5) << "from the style";
    EXPECT_DOUBLE_EQ(s.marginTags_height, 3);
    EXPECT_DOUBLE_EQ(s.marginTagLevels_width, 7);
    EXPECT_DOUBLE_EQ(s.marginTagLevels_height, 6);
    EXPECT_TRUE(s.showDisabled);
    EXPECT_EQ(s.levelSeparatorShape, 1);
    EXPECT_DOUBLE_EQ(s.levelSeparatorRoundedRectRatio, 0.5);
    EXPECT_EQ(s.selectedTagOverlayShape, 1) << "the element's own number before the style's";
    EXPECT_DOUBLE_EQ(s.selectedTagOverlayShapeParam, 0.25);
    EXPECT_FALSE(s.selectedTagOverlayFrameDraw) << "only 1 switches on";
    EXPECT_TRUE(s.selectedTagOverlayFillDraw);
    EXPECT_EQ(s.selectedTagOverlayFillColor, (CColor{0, 255, 0, 255}));
    EXPECT_DOUBLE_EQ(s.selectedTagOverlayFrameWidth, 2);
    ASSERT_NE(s.font, nullptr) << "the font is always read";
    // The style gives the size by the name "big". Its 14 differs from the 11 a list gets without a
    // style, so a lost style shows here.
    EXPECT_EQ(s.font->getSize(), 14) << "the font from the style";
    // The inner view gives up the scrollbar's width and keeps the full height: 200 - 12 = 188 by
    // 100.
    EXPECT_EQ(list->getTagSelection()->getInnerView()->getViewSize(), CRect(0, 0, 188, 100));
}

TEST(TagSelectionElement, DefaultsWithoutAttributes)
{
    EditorTestBed bed;
    bed.write("gui.xml", EditorTestBed::gui(""));
    XMLGUIEditor* editor = bed.openProduct("gui.xml");
    ASSERT_NE(editor, nullptr);
    KV01TagSelectionViewContainer* list =
        buildList(editor, editor->getEditorFrame(), R"(<KV01TagSelectionViewContainer x="0" y="0" w="80" h="40"/>)");
    ASSERT_NE(list, nullptr);
    const KV01TagSelectionSettings& s = list->getSettings();
    EXPECT_EQ(s.scrollbarSize, 8);
    EXPECT_TRUE(s.allowMultiple);
    EXPECT_EQ(s.tagType, 0);
    EXPECT_FALSE(s.frameDraw);
    EXPECT_EQ(s.scrollbarColor, (CColor{255, 255, 255, 255}));
    // A missing font colour stays marked as unset, whereas a missing scrollbar colour becomes
    // opaque white.
    EXPECT_EQ(s.fontColor, kUnsetColor);
    EXPECT_EQ(s.selectedTagOverlayShape, 0);
    ASSERT_NE(s.font, nullptr);
    EXPECT_EQ(s.font->getSize(), 11) << "the editor's default font";
    // This element is well formed, so the null comes from the builder: without a parent it yields
    // no list.
    EXPECT_EQ(buildList(editor, nullptr, R"(<KV01TagSelectionViewContainer w="10" h="10"/>)"), nullptr);
}

} // namespace
