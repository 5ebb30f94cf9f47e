// "KV01TagSelectionViewContainer": a tag list inside a browser container. The builder
// fills the settings (styled attributes), adds the list to the parent and answers it;
// the browser-container builder links it to its browser, which hands it its tag source.
#include "XMLGUIEditor.h"

#include "KV01TagSelectionViewContainer.h"

#include <tinyxml.h>

// Reads one element and its styles into a settings object, then constructs the list from it. Small
// lambdas bind the element and its styles, so that each line below just pairs an attribute with
// the field it fills. The fields have to be complete before the constructor runs, as nothing is
// set on the list afterwards. The result is null just when there is no parent, and nothing is
// registered here for values or custom data.
CView* XMLGUIEditor::createKV01TagSelection(CViewContainer* parent, TiXmlElement& element)
{
    if (!parent)
        return nullptr;
    StyleList styles;
    collectStyles(element, styles);
    // These readers write through a reference straight into the settings, so each field already
    // holds its default when its attribute is looked up.
    auto colour = [&](const char* name, CColor& out) { readColorAttribute(element, styles, name, out); };
    auto flag = [&](const char* name, bool& out) { readStyledFlag(element, styles, name, out, false); };
    auto number = [&](const char* name, double& out) { getStyledDoubleAttribute(element, styles, name, out); };
    auto integer = [&](const char* name, int32_t& out) { getStyledIntAttribute(element, styles, name, out); };

    KV01TagSelectionSettings s;
    s.rect = readRect(element, styles);
    // The same size moved to the origin: a rect of (30, 40, 230, 140) gives (0, 0, 200, 100). It
    // depends on rect and has to follow it.
    s.localRect = CRect(0, 0, s.rect.getWidth(), s.rect.getHeight());
    // A parent that is not attached yet has no frame, in which case the builder's own is used.
    s.frame = parent->getFrame() ? parent->getFrame() : frame;
    flag("frameDraw", s.frameDraw);
    colour("frameColor", s.frameColor);
    number("frameWidth", s.frameWidth);
    colour("backgroundColor", s.backgroundColor);
    integer("scrollbarSize", s.scrollbarSize);
    colour("scrollbarBackgroundColor", s.scrollbarBackgroundColor);
    colour("scrollbarFrameColor", s.scrollbarFrameColor);
    colour("scrollbarColor", s.scrollbarColor);
    integer("tagType", s.tagType);
    flag("allowMultiple", s.allowMultiple);
    integer("multipleBehavior", s.multipleBehavior);
    // Unlike the fields around it, the font is assigned whatever the reader returns, without
    // regard to a default in the settings.
    s.font = getStyledFont(element, styles);
    colour("fontColor", s.fontColor);
    colour("disabledFontColor", s.disabledFontColor);
    number("marginTags_width", s.marginTags_width);
    number("marginTags_height", s.marginTags_height);
    number("marginTagLevels_width", s.marginTagLevels_width);
    number("marginTagLevels_height", s.marginTagLevels_height);
    flag("showDisabled", s.showDisabled);
    flag("levelSeparatorDraw", s.levelSeparatorDraw);
    flag("levelSeparatorFrameDraw", s.levelSeparatorFrameDraw);
    flag("levelSeparatorFillDraw", s.levelSeparatorFillDraw);
    number("levelSeparatorFrameWidth", s.levelSeparatorFrameWidth);
    colour("levelSeparatorFrameColor", s.levelSeparatorFrameColor);
    colour("levelSeparatorFillColor", s.levelSeparatorFillColor);
    // The GUI files spell the shape attribute so.
    integer("levelSeperatorShape", s.levelSeparatorShape);
    number("levelSeparatorRoundedRectRatio", s.levelSeparatorRoundedRectRatio);
    colour("selectedTagFontColor", s.selectedTagFontColor);
    integer("selectedTagOverlayShape", s.selectedTagOverlayShape);
    number("selectedTagOverlayShapeParam", s.selectedTagOverlayShapeParam);
    flag("selectedTagOverlayFrameDraw", s.selectedTagOverlayFrameDraw);
    flag("selectedTagOverlayFillDraw", s.selectedTagOverlayFillDraw);
    colour("selectedTagOverlayFrameColor", s.selectedTagOverlayFrameColor);
    colour("selectedTagOverlayFillColor", s.selectedTagOverlayFillColor);
    number("selectedTagOverlayFrameWidth", s.selectedTagOverlayFrameWidth);

    // The settings are local to this call, so the list must not keep a reference to them.
    auto* list = new KV01TagSelectionViewContainer(s);
    parent->addView(list);
    return list;
}
