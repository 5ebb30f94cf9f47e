#include "ViewTree.h"

#include "CViewContainer.h"

namespace {

// Most derived first; classes answer isTypeOf for themselves and their ancestors.
const char* const kClassNames[] = {"CFrame",        "CDataBrowser",     "CScrollView",       "CTabView",
                                   "CViewContainer", "COptionMenu1", "COptionMenu",      "CTextEdit",         "CTextLabel",
                                   "CParamDisplay",  "CAnimKnob",        "CKnob",             "CSlider",
                                   "COnOffButton",   "CKickButton",      "CSpecialDigitKnob", "CSplashScreen",
                                   "CDefaultSplashScreenView", "CScrollbar", "CControl",       "CView"};

void dump(CView* view, int depth, std::ostream& out, const std::function<std::string(CView*)>& extra)
{
    const CRect r = view->getViewSize();
    out << std::string(static_cast<std::size_t>(depth) * 2, ' ') << viewClassName(view) << " " << r.left << "," << r.top
        << "," << r.right << "," << r.bottom << (view->isVisible() ? " visible" : " hidden")
        << (view->isActive() ? " active" : " inactive");
    if (extra) {
        const std::string more = extra(view);
        if (!more.empty())
            out << " " << more;
    }
    out << "\n";
    if (view->isTypeOf("CViewContainer")) {
        auto* c = static_cast<CViewContainer*>(view);
        for (std::int32_t i = 0; i < c->getNbViews(); ++i)
            dump(c->getView(i), depth + 1, out, extra);
    }
}

} // namespace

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
