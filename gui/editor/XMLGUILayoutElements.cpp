// Shapes, scroll views and tab views: elements that shape the layout and carry no value.
#include "XMLGUIEditorBase.h"

#include "BuilderReading.h"
#include "CDrawShape.h"
#include "CFrame.h"
#include "CScrollView.h"
#include "CTabView.h"
#include "TabPane.h"

#include <TVK/Log.h>

#include <map>

using namespace tessiv::editor;

namespace {

// An unknown name gives a rectangle instead of an error. The table is built once, at the first
// call.
int32_t shapeType(const std::string& name)
{
    static const std::map<std::string, int32_t> types = {{"Line", kShapeLine},       {"Rect", kShapeRect},
                                                         {"RoundedRect", kShapeRoundedRect}, {"Ellipse", kShapeEllipse},
                                                         {"Shape", kShapePolygon},   {"Cubic", kShapeCubic},
                                                         {"Quad", kShapeQuad}};
    auto found = types.find(name);
    return found == types.end() ? kShapeRect : found->second;
}

// Has to list the same names as the table in shapeType. A name added only here would be drawn as a
// rectangle, and one added only there would not be recognised as a shape.
bool isShapeName(const std::string& name)
{
    return name == "Line" || name == "Rect" || name == "RoundedRect" || name == "Ellipse" || name == "Shape" ||
           name == "Cubic" || name == "Quad";
}

} // namespace

bool XMLGUIEditorBase::isShapeElement(const std::string& name) { return isShapeName(name); }

// The type and the draw mode decide which attributes are read: border settings only with a border,
// fill colour only with a fill, and the rest by type.
CDrawShape* XMLGUIEditorBase::createShape(CViewContainer* parent, TiXmlElement& element)
{
    const int32_t type = shapeType(element.ValueStr());
    StyleList list;
    collectStyles(element, list);
    auto* shape = new CDrawShape(readRect(element, list));
    shape->setShapeType(type);
    shape->setClipArea(readRect(element, list, "clip"));

    int32_t drawStyle = 0;
    bool border = true, fill = false;
    // A line has no inside, so drawMode is not read for it and it keeps style 0 with a border. For
    // other types "filled" gives style 1 without a border and "strokedFilled" style 2 with both;
    // anything else draws the border alone.
    if (type != kShapeLine) {
        const std::string* mode = getStyledAttribute(element, list, "drawMode");
        if (mode && *mode == "filled")
            drawStyle = 1, border = false, fill = true;
        else if (mode && *mode == "strokedFilled")
            drawStyle = 2, fill = true;
    }
    if (type == kShapeCubic || type == kShapeQuad) {
        // All six numbers start at 0, so a coordinate that is not given counts as 0. Quad curves
        // pass through here too and hand over all three points, including cp2.
        double v[6] = {};
        const char* names[6] = {"cp1_x", "cp1_y", "cp2_x", "cp2_y", "dst_x", "dst_y"};
        for (int i = 0; i < 6; ++i)
            leadingDouble(getStyledAttribute(element, list, names[i]), v[i]);
        shape->setCurvePoints(CPoint(v[0], v[1]), CPoint(v[2], v[3]), CPoint(v[4], v[5]));
    }
    shape->setDrawStyle(drawStyle);
    if (border) {
        CColor frameColor{0, 0, 0, 255};
        if (const std::string* text = getStyledAttribute(element, list, "border_color"))
            parseColor(*text, frameColor);
        shape->setFrameColor(frameColor);
        int width = 1;
        getStyledIntAttribute(element, list, "frameWidth", width);
        shape->setLineWidth(double(width));
    }
    if (fill) {
        // The fill starts with alpha 0, so it is not opaque white unless fill_color says so.
        CColor fillColor{255, 255, 255, 0};
        if (const std::string* text = getStyledAttribute(element, list, "fill_color"))
            parseColor(*text, fillColor);
        shape->setFillColor(fillColor);
    }
    // Without the attribute the shape's own line style stays. Any text other than "dash" sets 0.
    if (const std::string* line = getStyledAttribute(element, list, "lineStyle"))
        shape->setLineStyle(*line == "dash" ? 1 : 0);
    if (type == kShapeLine) {
        int reverse = 0;
        getStyledIntAttribute(element, list, "reversePoints", reverse);
        shape->setReversePoints(reverse == 1);
    } else if (type == kShapeRoundedRect) {
        double ratio = 0.5;
        getStyledDoubleAttribute(element, list, "roundedRectRatio", ratio);
        shape->setRoundedRectRatio(float(ratio));
    } else if (type == kShapePolygon) {
        // Polygons are closed by default; any number but 1 leaves them open.
        int close = 1;
        getStyledIntAttribute(element, list, "closeShape", close);
        shape->setCloseShape(close == 1);
        // Points are the shape's own coordinates: neither the rectangle nor the origin moves them.
        std::vector<CPoint> points;
        for (const TiXmlElement* p = element.FirstChildElement(); p; p = p->NextSiblingElement()) {
            if (p->ValueStr() != "Point")
                continue;
            // -1 marks a coordinate that was not given, and a point missing either one is dropped.
            // A written -1 counts the same way: x="-1" y="5" adds no point, while x="-2" y="5"
            // does.
            int x = -1, y = -1;
            scanInt(attr(*p, "x"), x);
            scanInt(attr(*p, "y"), y);
            if (x != -1 && y != -1)
                points.emplace_back(x, y);
        }
        // Set even if no point was found, in which case the list is empty.
        shape->setPoints(points);
    }
    // Unlike the knobs, shapes can get these names from a style as well as from the element.
    const std::string* family = getStyledAttribute(element, list, "familyName");
    const std::string* name = getStyledAttribute(element, list, "name");
    if (family)
        shape->familyName = *family;
    if (name)
        shape->colorName = *name;
    if (family || name)
        addColorChangeListener(shape);
    parent->addDrawShape(shape);
    return shape;
}

// Reads the element's own attributes only, as no styles are collected here. The children are built
// into the view before the view itself joins the parent.
CView* XMLGUIEditorBase::createScrollView(CViewContainer* parent, TiXmlElement& element)
{
    const CRect r = readRectPlain(element);
    int internalWidth = 0, internalHeight = 0, scrollbarWidth = 16, showScrollbars = 1;
    scanInt(attr(element, "internalwidth"), internalWidth);
    scanInt(attr(element, "internalheight"), internalHeight);
    scanInt(attr(element, "scrollbarwidth"), scrollbarWidth);
    scanInt(attr(element, "showScrollbars"), showScrollbars);
    // The frame is suppressed only when scrollbars are switched off, because the branch below
    // starts again from 0.
    int32_t style = CScrollView::kDontDrawFrame;
    if (showScrollbars == 1) {
        style = 0;
        // A scrollbar is added only where the content is larger than the view. With a width of
        // 200, an internalwidth of 300 gets a horizontal bar and one of 200 gets none.
        if (r.getWidth() < internalWidth)
            style |= CScrollView::kHorizontalScrollbar;
        if (r.getHeight() < internalHeight)
            style |= CScrollView::kVerticalScrollbar;
    }
    CBitmap* image = loadBitmap(attr(element, "image"));
    auto* view = new CScrollView(r, CRect(0, 0, internalWidth, internalHeight), frame, style, image, scrollbarWidth, 2);
    // An empty name is treated like a missing one and is not entered.
    if (const char* name = element.Attribute("name"); name && *name)
        namedScrollViews.emplace(name, view);
    if (const char* text = element.Attribute("backgroundColor"); text && *text) {
        CColor back{0, 0, 0, 0};
        parseColor(text, back);
        view->setBackgroundColor(back);
        view->setTransparency(true);
    }
    view->setScrollbarColor(getScrollbarColor());
    view->setScrollbarBackgroundColor(getScrollbarBackgroundColor());
    view->setScrollbarFrameColor(getScrollbarFrameColor());
    createChildren(&element, view);
    view->setTransparency(true);
    parent->addView(view);
    return view;
}

// Builds the panes first and sets alignment, font and colours afterwards. With a null parent the
// finished tab view is added to the owner frame.
CView* XMLGUIEditorBase::createTabView(CFrame* owner, TiXmlElement& element, CViewContainer* parent)
{
    const CRect r = readRectPlain(element);
    CBitmap* image = loadBitmap(attr(element, "image"));
    CBitmap* hover = loadBitmap(attr(element, "imageHL"));
    double margin = 0;
    const std::string marginText = attr(element, "margin_x");
    leadingDouble(&marginText, margin);
    const std::string position = attr(element, "position");
    // A missing or unknown position puts the tabs at the bottom.
    const int32_t where = position == "left"    ? CTabView::kPositionLeft
                          : position == "right" ? CTabView::kPositionRight
                          : position == "top"   ? CTabView::kPositionTop
                                                : CTabView::kPositionBottom;
    const std::string alignment = attr(element, "alignment");
    // "left" and "top" both mean the start and "right" and "bottom" the end, so the words work for
    // tabs in a row or in a column. Everything else is centred.
    const int32_t align = alignment == "left" || alignment == "top"      ? CTabView::kAlignStart
                          : alignment == "right" || alignment == "bottom" ? CTabView::kAlignEnd
                                                                         : CTabView::kAlignCenter;
    auto* tabs = new CTabView(r, owner, image, nullptr, where, hover);
    tabs->setMargin(margin);
    for (TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling()) {
        // Comments and text between the panes are nodes too; ToElement gives null for them, and
        // they are skipped without a log entry.
        TiXmlElement* e = child->ToElement();
        if (!e)
            continue;
        if (e->ValueStr() == "Pane")
            createTabPane(tabs, *e);
        else
            logInfo("TabView child->Type()==1 ", e->ValueStr());
    }
    // Runs after the loop, when all panes have their tabs.
    tabs->alignTabs(align);
    StyleList list;
    collectStyles(element, list);
    CColor selected{255, 255, 255, 255}, deselected{127, 127, 127, 255};
    if (const std::string* text = getStyledAttribute(element, list, "color_selected"))
        parseColor(*text, selected);
    if (const std::string* text = getStyledAttribute(element, list, "color_deselected"))
        parseColor(*text, deselected);
    tabs->setTabFontAndColors(getStyledFont(element, list), selected, deselected);
    tabs->setTransparency(true);
    (parent ? parent : static_cast<CViewContainer*>(owner))->addView(tabs);
    return tabs;
}

// The tab gets its look from one of three sources: a name or an "imageb" button, else an on and
// off pair of bitmaps, else nothing. Each way hands the pane to the tab view exactly once.
void XMLGUIEditorBase::createTabPane(CTabView* tabs, TiXmlElement& element)
{
    const std::string name = attr(element, "name");
    // The pane takes its size from the tab view, not from attributes of its own, so the tab view
    // must exist with its final size and tab position.
    CRect size;
    tabs->getTabViewSize(size);
    auto* pane = new TabPane(size, frame, loadBitmap(attr(element, "image")));
    createChildren(&element, pane);
    pane->setTransparency(true);
    CBitmap* button = loadBitmap(attr(element, "imageb"));
    CBitmap* hover = nullptr;
    if (button) {
        const std::string hl = attr(element, "imagebHL");
        // Without a hover image of its own, the button's bitmap is loaded again with
        // highlightLuminance. An "imagebHL" is looked at only if the button itself was loaded.
        hover = hl.empty() ? loadBitmap(attr(element, "imageb"), highlightLuminance) : loadBitmap(hl);
    }
    // The tab takes the pane's creator reference.
    if (!name.empty() || button) {
        tabs->addTab(pane, name.c_str(), button, hover);
        return;
    }
    // Reached only without a name and without a button bitmap. Both bitmaps are needed: if one is
    // missing the other is not used, and the pane still gets a tab, with an empty title.
    CBitmap* on = loadBitmap(attr(element, "imageb_on"));
    CBitmap* off = loadBitmap(attr(element, "imageb_off"));
    if (on && off)
        tabs->addTab(pane, on, off);
    else
        tabs->addTab(pane, "", nullptr, nullptr);
}

// emplace leaves names that are already in the map as they are, so the caller should pass an empty
// map to get the current state of every view.
void XMLGUIEditorBase::getExpandedViews(std::map<std::string, bool>& shown) const
{
    for (const auto& [name, view] : expandableViews)
        shown.emplace(name, view->isVisible());
}
