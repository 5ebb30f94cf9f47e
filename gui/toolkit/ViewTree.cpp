/*
 * Prints a view hierarchy as text and describes the state of menus, scroll views and tab views.
 * The walk is depth first: a view's line, then its shapes, then its child views, each one level
 * deeper. Types are settled by asking isTypeOf with a class name, and that answer is what permits
 * each downcast. The caller's callbacks add text to a line, and number formatting goes through one
 * pair of helpers that shapes and state descriptions share.
 */
#include "ViewTree.h"

#include "CDataBrowser.h"
#include "CDrawShape.h"
#include "COptionMenu.h"
#include "CScrollView.h"
#include "CScrollbar.h"
#include "CTabView.h"
#include "CTextEdit.h"
#include "CViewContainer.h"

#include <cstdio>

namespace {

// Most derived first; classes answer isTypeOf for themselves and their ancestors.
// Some live in the controls above the toolkit; isTypeOf needs only their names.
const char* const kClassNames[] = {"CFrame",        "CDataBrowser",  "KV01CurveEditorEditor", "KV01ModulationLinks", "KV01WaveEditorEditor",
                                   "KV01AssignmentMap", "CScrollView",
                                   "CTabView",      "TabPane",       "KV01CurveEditor",
                                   "VisibilityContainer", "KV01ViewContainer1", "KV01ViewContainer", "KV01StepEditor",
                                   "KV01ModulatorsContainer", "KV01ModulatorContainer", "KV01ModulationLinksContainer", "KV01WaveEditor",
                                   "KV01AssignmentMapContainer",
                                   "CViewContainer", "COptionMenu1",  "CKSMenu",       "COptionMenu2",  "COptionMenu",   "CFileMenu",
                                   "CPresetMenu",    "COptionMenu1Wrapper",             "CPopupOverlay", "CTextEdit",
                                   "CTextLabel",     "CParamDisplay", "CAnimKnob",     "CKnob",         "CSlider",
                                   "CTabButton",     "COnOffButton",  "CKickButton",   "CSpecialDigitKnob",
                                   "CSplashScreen",  "CDefaultSplashScreenView",        "CScrollbar",    "KV01Knob",
                                   "KV03Knob",      "KV01CheckButtons", "KV01Slider", "KV03Slider", "KV01TextDisplay",
                                   "KV01OptionMenuPool", "KV01OptionMenuMIDIDevice",
                                   "KV01RadioButtons", "KV01MultiStateButton", "KV01Button", "KV01OnOffButton",
                                   "KV01TextButton", "KV01ModSourceTextButton", "KV01CloseButton", "KV01TransportButton",
                                   "KV01ExpandViewButton", "KV01Keyboard", "CTextEditor", "CPhonemeSequenceEditor",
                                   "CImageHolder", "COscilloscope", "CProgressBar", "CPictureData", "KV01ModulationLinksInnerView", "CControl",
                                   "KV01StepEditorEditor", "KV01AssignmentMapInnerView",
                                   "CView"};

std::string number(double v) { return treeNumber(v); }

std::string rect(const CRect& r) { return treeRect(r); }

// The order is red, green, blue, alpha: opaque red prints as #FF0000FF.
std::string colour(const CColor& c)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X%02X", c.red, c.green, c.blue, c.alpha);
    return buffer;
}

// The first part is the same for every shape; clip, ratio, points and colours appear only when
// they apply, so a reader of the output must look for the labels and not count fields.
void dumpShape(CDrawShape* shape, int depth, std::ostream& out)
{
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << "CDrawShape " << rect(shape->getBounds()) << " shape"
        << " type=" << shape->getShapeType() << " style=" << shape->getDrawStyle()
        << " width=" << number(shape->getLineWidth()) << " frame=" << colour(shape->getFrameColor())
        << " fill=" << colour(shape->getFillColor()) << " line=" << shape->getLineStyle();
    if (shape->hasClipArea())
        out << " clip=" << rect(shape->getClipArea());
    if (shape->getShapeType() == kShapeRoundedRect)
        out << " ratio=" << number(shape->getRoundedRectRatio());
    if (shape->getShapeType() == kShapePolygon) {
        out << " closed=" << (shape->getCloseShape() ? 1 : 0) << " points=";
        const auto& points = shape->getPoints();
        for (std::size_t i = 0; i < points.size(); ++i)
            out << (i ? ";" : "") << number(points[i].x) << "," << number(points[i].y);
    }
    // One name is enough to print the pair, so an empty family leaves the slash in front:
    // "colours=/name".
    if (!shape->familyName.empty() || !shape->colorName.empty())
        out << " colours=" << shape->familyName << "/" << shape->colorName;
    out << "\n";
}

// Needs a non-null view; dumpViewTree checks the root before the first call. The recursion passes
// `extra` on unchanged, so the callback runs for a view before it runs for that view's children.
void dump(CView* view, int depth, std::ostream& out, const std::function<std::string(CView*)>& extra)
{
    const CRect r = view->getViewSize();
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << viewClassName(view) << " " << r.left << "," << r.top
        << "," << r.right << "," << r.bottom << (view->isVisible() ? " visible" : " hidden")
        << (view->isActive() ? " active" : " inactive");
    // An empty function is skipped, as calling it would throw. An empty answer adds no space, so
    // the line ends without a trailing blank.
    if (extra) {
        const std::string more = extra(view);
        if (!more.empty())
            out << " " << more;
    }
    out << "\n";
    // The cast relies on this answer: a class that claims the name must really derive from
    // CViewContainer.
    if (view->isTypeOf("CViewContainer")) {
        auto* c = static_cast<CViewContainer*>(view);
        for (CDrawShape* shape : c->getDrawShapes())
            dumpShape(shape, depth + 1, out);
        for (std::int32_t i = 0; i < c->getNbViews(); ++i)
            dump(c->getView(i), depth + 1, out, extra);
    }
}

} // namespace

// The first match wins, so the table's order decides the result: a data browser also answers to
// CScrollView, and is named correctly because CDataBrowser stands earlier. A new class belongs
// before its ancestors in the table, otherwise the ancestor's name is returned.
const char* viewClassName(CView* view)
{
    for (const char* name : kClassNames)
        if (view->isTypeOf(name))
            return name;
    return "CView";
}

void dumpViewTree(CView* root, std::ostream& out, const std::function<std::string(CView*)>& extra)
{
    if (root)
        dump(root, 0, out, extra);
}

// The view must not be null. The branches exclude each other, and a view of another kind gives an
// empty string.
std::string describeViewState(CView* v, const std::function<std::string(CView*, std::int32_t)>& entryValue)
{
    std::string out;
    if (v->isTypeOf("COptionMenu")) {
        auto* m = static_cast<COptionMenu*>(v);
        out = " index=" + std::to_string(m->getCurrentIndex(true)) + " entries=";
        for (std::int32_t i = 0; i < m->getNbEntries(); ++i) {
            const CMenuItem* item = m->getEntry(i);
            // A null title becomes an empty one, since building a std::string from a null pointer
            // is undefined. Titles are not escaped, so a "|" inside one looks like a divider.
            out += (i ? "|" : "") + std::string(item->isSeparator() ? "-" : item->getTitle() ? item->getTitle() : "");
            if (entryValue)
                out += ":" + entryValue(v, i);
        }
    } else if (v->isTypeOf("CScrollView")) {
        auto* s = static_cast<CScrollView*>(v);
        const CPoint off = s->getScrollOffset();
        out = " offset=" + number(off.x) + "," + number(off.y);
        // Each bar prints its value and its rectangle, for example " vbar=0.5@90,0,100,200"; a
        // null bar prints "none".
        for (auto [label, bar] : {std::pair{" vbar=", s->getVerticalScrollbar()}, std::pair{" hbar=", s->getHorizontalScrollbar()}})
            out += label + (bar ? number(bar->getValue()) + "@" + rect(bar->getViewSize()) : std::string("none"));
        // Nested here because a data browser is a scroll view too: its line keeps the offset and
        // bars and gains these parts.
        if (v->isTypeOf("CDataBrowser")) {
            auto* b = static_cast<CDataBrowser*>(v);
            out += " selected=" + std::to_string(b->getSelectedRow()) + " cells=" + rect(b->getDataView()->getViewSize());
            if (b->getHeader())
                out += " header=" + rect(b->getHeader()->getViewSize());
            // The edit field can exist without being on screen; it is listed only while attached.
            if (b->getTextEdit() && b->getTextEdit()->isAttached())
                out += " edit=" + rect(b->getTextEdit()->getViewSize());
        }
    } else if (v->isTypeOf("CTabView")) {
        out = " tab=" + std::to_string(static_cast<CTabView*>(v)->getCurrentTab());
    }
    return out;
}

std::string treeNumber(double v)
{
    char buffer[32];
    // "%g" keeps six significant digits and drops trailing zeros: 12.50 prints as 12.5 and 1234567
    // as 1.23457e+06, so close large values can look equal.
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

std::string treeRect(const CRect& r)
{
    return treeNumber(r.left) + "," + treeNumber(r.top) + "," + treeNumber(r.right) + "," + treeNumber(r.bottom);
}
