// Scene "menus": option menus with their drawn popups, a list menu, two scroll views,
// a tab view and a data browser on a 600x400 frame. The listener and the browser's
// data source log what they hear; `tree` describes menus, popups, offsets, tabs and
// the selection.
#include "Scene.h"

#include "CDataBrowser.h"
#include "CDrawContext.h"
#include "COptionMenu.h"
#include "COptionMenu1.h"
#include "CScrollView.h"
#include "CScrollbar.h"
#include "CTabView.h"
#include "CTextEdit.h"
#include "OptionMenuDrawn.h"
#include "ViewTree.h"

#include <cstdio>
#include <memory>
#include <sstream>

namespace harness {
namespace {

// Fills a frame with menus, scroll views, tabs and a data browser, and answers text commands about
// them. One heap object acts as control listener, owns the browser's data source and is shared by
// the callbacks stored in the scene state. Commands look views up by name, act on them and print a
// reply; control and browser callbacks write to the event log, and describe turns current view
// state into words. The views hold plain pointers to that object, so the release callback removes
// them before letting it go.
std::string number(double v) { return treeNumber(v); }

std::string rect(const CRect& r) { return treeRect(r); }

// Returns words with a leading space, ready to append to a view's line. The submenu is described
// one level deep and only while it has a browser of its own.
std::string describePopup(OptionMenuDrawn* p)
{
    // A popup object without a browser has nothing on screen to measure, so it counts as none.
    if (!p || !p->getBrowser())
        return " popup=none";
    std::string out = " popup=" + rect(p->getBrowser()->getViewSize()) + " rows=" + std::to_string(p->dbGetNumRows(nullptr)) +
                      " rowheight=" + number(p->dbGetRowHeight(nullptr)) + " hovered=" + std::to_string(p->getHoveredRow());
    if (CScrollbar* bar = p->getBrowser()->getVerticalScrollbar())
        out += " popupbar=" + number(bar->getValue());
    if (OptionMenuDrawn* sub = p->getSubMenu(); sub && sub->getBrowser())
        out += " sub=" + rect(sub->getBrowser()->getViewSize());
    return out;
}

// Data source with fixed contents of five rows and two columns; the column widths are its only
// changing state. Cells show their own position, so row 3, column 1 reads "3:1".
class Table : public IDataBrowser {
public:
    std::int32_t dbGetNumRows(CDataBrowser*) override { return 5; }
    std::int32_t dbGetNumColumns(CDataBrowser*) override { return 2; }
    bool dbGetColumnDescription(std::int32_t, CCoord& lo, CCoord& hi, CDataBrowser*) override
    {
        // Every column gets the same limits of 20 to 60. They are only reported here;
        // dbSetCurrentColumnWidth stores whatever width it is given.
        lo = 20;
        hi = 60;
        return true;
    }
    // The index check keeps a column outside 0 and 1 from reading past the array; such a column
    // has width 0.
    CCoord dbGetCurrentColumnWidth(std::int32_t c, CDataBrowser*) override { return c >= 0 && c < 2 ? widths[c] : 0; }
    void dbSetCurrentColumnWidth(std::int32_t c, const CCoord& w, CDataBrowser*) override
    {
        // Logged before the index check, so a call with an unknown column still shows in the log
        // although nothing is stored.
        logEvent("db setColumnWidth " + std::to_string(c) + " " + number(w));
        if (c >= 0 && c < 2)
            widths[c] = w;
    }
    CCoord dbGetRowHeight(CDataBrowser*) override { return 20; }
    bool dbGetLineWidthAndColor(CCoord& w, CColor& c, CDataBrowser*) override
    {
        w = 1;
        c = CColor{0, 0, 0, 255};
        return true;
    }
    void dbDrawHeader(CDrawContext* context, const CRect& r, std::int32_t c, std::int32_t, CDataBrowser*) override
    {
        context->setFillColor(CColor{200, 200, 160, 255});
        context->drawRect(r, 1);
        context->setFontColor(CColor{0, 0, 0, 255});
        context->drawString(("col " + std::to_string(c)).c_str(), r, 0, true, 1);
    }
    void dbDrawCell(CDrawContext* context, const CRect& r, std::int32_t row, std::int32_t c, std::int32_t flags,
                    CDataBrowser*) override
    {
        // Cells whose flags contain the value 2 are filled blue, the others white.
        context->setFillColor(flags & 2 ? CColor{120, 160, 240, 255} : CColor{255, 255, 255, 255});
        context->drawRect(r, 1);
        context->setFontColor(CColor{0, 0, 0, 255});
        context->drawString((std::to_string(row) + ":" + std::to_string(c)).c_str(), r, 0, true, 1);
    }
    CMouseResult dbOnMouseDown(const CPoint&, const CMouseButtons& b, std::int32_t row, std::int32_t c, CDataBrowser*) override
    {
        logEvent("db mouseDown " + std::to_string(row) + " " + std::to_string(c) + " buttons=" + std::to_string(b));
        // Claims the press but asks for no move or release events to follow it.
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
    CMouseResult dbOnMouseMoved(const CPoint&, const CMouseButtons&, std::int32_t, std::int32_t, CDataBrowser*) override
    {
        return kMouseEventNotHandled;
    }
    void dbSelectionChanged(CDataBrowser* b) override { logEvent("db selectionChanged " + std::to_string(b->getSelectedRow())); }
    void dbCellTextChanged(std::int32_t row, std::int32_t c, const char* text, CDataBrowser*) override
    {
        logEvent("db cellTextChanged " + std::to_string(row) + " " + std::to_string(c) + " " + text);
    }
    void dbCellSetupTextEdit(std::int32_t row, std::int32_t c, CTextEdit*, CDataBrowser*) override
    {
        logEvent("db setupTextEdit " + std::to_string(row) + " " + std::to_string(c));
    }
    CCoord widths[2] = {50, 50};
};

// Listener, data source holder and command handler in one object. Controls and browser keep its
// address, so it must stay at one place in memory and outlive them.
struct MenusScene : CControlListener {
    explicit MenusScene(SceneState& s) : state(s) {}
    // Covers the case where the object goes away while the popup opened by the command is still
    // showing.
    ~MenusScene() override { OptionMenuDrawn::close(rightPopup); }

    void valueChanged(CControl* c) override { logEvent("valueChanged " + name(c) + " " + number(c->getValue())); }
    void controlBeginEdit(CControl* c) override { logEvent("beginEdit " + name(c)); }
    void controlEndEdit(CControl* c) override { logEvent("endEdit " + name(c)); }

    std::string name(CView* v) const
    {
        // Searches by pointer. If one view had two names, the alphabetically first would be
        // returned, as the map is sorted. Views without a name, such as the blue lower half of the
        // scrolled content, give "?".
        for (const auto& [n, view] : state.named)
            if (view == v)
                return n;
        return "?";
    }
    // Without a parent the view goes on the frame. The concrete type is returned so that callers
    // can go on configuring the new view without a cast.
    template <typename T> T* add(const char* n, T* view, CViewContainer* parent = nullptr)
    {
        (parent ? parent : state.frame)->addView(view);
        state.named[n] = view;
        return view;
    }
    CView* find(const std::string& n) const
    {
        auto it = state.named.find(n);
        return it == state.named.end() ? nullptr : it->second;
    }
    std::string describe(CView* v) const;
    bool command(const std::string& verb, const std::string& rest, std::ostream& out);

    // Held by reference, so the state must outlive this object; the release callback depends on
    // the same rule.
    SceneState& state;
    Table table;
    OptionMenuDrawn* rightPopup = nullptr;
};

std::string MenusScene::describe(CView* v) const
{
    std::string out = describeViewState(v);
    if (v->isTypeOf("COptionMenu")) {
        auto* m = static_cast<COptionMenu*>(v);
        // Starts at -1 so that a menu with no result yet has a defined index to print.
        std::int32_t index = -1;
        // The result can belong to a submenu, hence the name: picking S2 under "menu" can read
        // "last=sub:1".
        COptionMenu* last = m->getLastResult(index);
        out += " last=" + (last ? name(last) : std::string("none")) + ":" + std::to_string(index);
        // The popup that the open command makes for "right" is held here and not by the menu, so
        // it takes precedence over the menu's own.
        out += describePopup(v == find("right") && rightPopup ? rightPopup : m->getPopup());
    } else if (v->isTypeOf("COptionMenu1")) {
        // The list menu lives above the toolkit: its entries are told here.
        auto* m = static_cast<COptionMenu1*>(v);
        out += " index=" + std::to_string(m->getCurrent()) + " entries=";
        for (std::int32_t i = 0; i < m->getNbEntries(); ++i) {
            const CMenuItem1* item = m->getEntry(i);
            // Entries are joined with bars and separators shown as a dash; the list as built gives
            // "0|1|2|X|Y".
            out += (i ? "|" : "") + std::string(item->isSeparator() ? "-" : item->getTitle());
        }
        out += " last=" + std::to_string(m->getLastResultIndex());
        out += describePopup(m->getPopup());
    }
    return out;
}

// Returns true once the verb is recognised, even when it answers with an error line; false means
// the verb belongs to someone else and nothing was printed.
bool MenusScene::command(const std::string& verb, const std::string& rest, std::ostream& out)
{
    std::istringstream in(rest);
    if (verb == "select-tab") {
        int n = 0;
        auto* tabs = static_cast<CTabView*>(find("tabs"));
        if (!(in >> n) || !tabs) {
            out << "error select-tab needs N\n";
            return true;
        }
        // A refused tab number is a normal answer, "false" followed by "ok"; the error line is
        // kept for a missing number or missing view.
        out << (tabs->selectTab(n) ? "true" : "false") << "\nok\n";
        return true;
    }
    if (verb == "edit-cell") {
        int r = 0, c = 0;
        std::string text;
        auto* b = static_cast<CDataBrowser*>(find("browser"));
        if (!(in >> r >> c) || !b) {
            out << "error edit-cell needs R C TEXT\n";
            return true;
        }
        // Takes the rest of the line with its inner spaces: "1 0 two words" edits row 1, column 0
        // with "two words". Without text the edit starts empty.
        std::getline(in >> std::ws, text);
        b->beginTextEdit(r, c, text.c_str());
        out << "ok\n";
        return true;
    }
    if (verb != "open" && verb != "close" && verb != "destroy")
        return false;
    std::string tag;
    in >> tag;
    CView* v = find(tag);
    // This check is what makes the static casts below valid, as after it the view is one of the
    // two menu classes.
    if (!v || !(v->isTypeOf("COptionMenu") || v->isTypeOf("COptionMenu1"))) {
        out << "error no menu " << tag << "\n";
        return true;
    }
    // The two menu classes are cast and closed differently, so the kind is settled once here.
    const bool list = v->isTypeOf("COptionMenu1");
    if (verb == "open" && tag == "right") {
        // Opened to the left of its own left edge when it does not fit to the right.
        OptionMenuDrawn::close(rightPopup);
        // Any earlier popup has been closed by now, since rightPopup is the only handle to it and
        // is about to be overwritten.
        const CRect r = v->getViewSize();
        rightPopup = new OptionMenuDrawn(static_cast<COptionMenu*>(v), nullptr, nullptr, CPoint(), r.getTopLeft(), false);
    } else if (verb == "open") {
        // The other menus open their popup themselves when they take the focus.
        v->takeFocus();
    } else if (verb == "close" && tag == "right") {
        OptionMenuDrawn::close(rightPopup);
    } else if (verb == "close") {
        // As a press far outside the popup.
        const CPoint outside(-1000, -1000);
        if (list)
            static_cast<COptionMenu1*>(v)->closeIfOutside(outside);
        else
            static_cast<COptionMenu*>(v)->onObservedMouseDown(state.frame, outside);
    } else {
        // The popup was built from this menu, so it has to go before the menu does.
        if (tag == "right")
            OptionMenuDrawn::close(rightPopup);
        // The name goes before the view, so that no later lookup can return a deleted menu.
        state.named.erase(tag);
        // A menu without a container as parent only loses its name here.
        if (auto* parent = dynamic_cast<CViewContainer*>(v->getParentView()))
            parent->removeView(v, true, true);
    }
    state.frame->invalid();
    out << "ok\n";
    return true;
}

CViewContainer* colored(const CRect& r, const CColor& c)
{
    auto* box = new CViewContainer(r);
    box->setBackgroundColor(c);
    return box;
}

} // namespace

bool buildMenusScene(SceneState& state)
{
    CFrame* frame = state.frame;
    frame->setBackgroundColor(CColor{240, 240, 240, 255});
    // Shared because the three callbacks below each keep a copy; together they hold the object
    // after this function returns.
    auto scene = std::make_shared<MenusScene>(state);
    MenusScene& s = *scene;

    auto* menu = s.add("menu", new COptionMenu(CRect(20, 20, 120, 40), &s, 1));
    menu->setFontColor(CColor{0, 0, 0, 255});
    menu->setBackColor(CColor{220, 220, 220, 255});
    menu->addEntry("A");
    menu->addEntry("-");
    menu->addEntry("B");
    menu->addEntry("C", -1, CMenuItem::kDisabled);
    menu->addEntry("Title", -1, CMenuItem::kTitle);
    menu->addEntry("Checked")->setChecked(true);
    // Has no listener, unlike the menus placed on the frame.
    auto* sub = new COptionMenu(CRect(0, 0, 100, 20), nullptr, 2);
    for (const char* t : {"S1", "S2", "S3"})
        sub->addEntry(t);
    menu->addSubMenuEntry(sub, "Sub");
    state.named["sub"] = sub;
    // Gives up the creation reference; the entry in the parent menu now keeps the submenu alive,
    // while the named map holds only a plain pointer.
    sub->dropReference();

    // The places and lengths put pressure on popup placement: "ten" and "three" end 20 above the
    // bottom of the 400 high frame, "right" touches its right edge at 600, and "long" has 30
    // entries.
    for (auto [name, r, n] : {std::tuple{"ten", CRect(20, 360, 120, 380), 10}, std::tuple{"three", CRect(140, 360, 240, 380), 3},
                              std::tuple{"right", CRect(560, 60, 600, 80), 3}, std::tuple{"long", CRect(20, 320, 120, 340), 30}}) {
        auto* m = s.add(name, new COptionMenu(r, &s, 3));
        m->setFontColor(CColor{0, 0, 0, 255});
        m->setBackColor(CColor{220, 220, 220, 255});
        for (int i = 0; i < n; ++i)
            m->addEntry("Entry " + std::to_string(i));
    }

    auto* list = s.add("list", new COptionMenu1(CRect(140, 20, 240, 40), &s, 4));
    list->addEntry("0", 0);
    list->addEntry("1", 1);
    list->addEntry("2", 2);
    list->addEntry("X", -3);
    list->addEntry("Y", -2);

    // A 200 by 200 window on 400 by 400 content. The content is red above y=200 and blue below, so
    // scrolling down from the top brings blue into view.
    auto* scroll = s.add("scroll", new CScrollView(CRect(260, 20, 460, 220), CRect(0, 0, 400, 400), frame, 2 | 4, nullptr, 16));
    auto* content = colored(CRect(0, 0, 400, 400), CColor{200, 60, 60, 255});
    auto* lower = colored(CRect(0, 200, 400, 400), CColor{60, 60, 200, 255});
    content->addView(lower);
    s.add("content", content, scroll);
    // The counterpart: 100 by 100 content in a 120 by 120 view, which fits even beside a bar 16
    // wide.
    auto* scroll2 = s.add("scroll2", new CScrollView(CRect(470, 100, 590, 220), CRect(0, 0, 100, 100), frame, 2 | 4, nullptr, 16));
    s.add("content2", colored(CRect(0, 0, 100, 100), CColor{60, 180, 60, 255}), scroll2);

    auto* tabs = s.add("tabs", new CTabView(CRect(260, 240, 460, 340), frame, CRect(0, 0, 40, 40)));
    tabs->setBackgroundColor(CColor{210, 210, 210, 255});
    const CColor tabColors[3] = {{230, 120, 40, 255}, {40, 160, 160, 255}, {160, 40, 160, 255}};
    for (int i = 0; i < 3; ++i) {
        auto* page = colored(CRect(0, 20, 200, 100), tabColors[i]);
        // Pages are handed to the tab view and not to add, so their names page1 to page3 are
        // entered by hand.
        state.named["page" + std::to_string(i + 1)] = page;
        tabs->addTab(page, ("T" + std::to_string(i + 1)).c_str());
    }
    tabs->setMargin(10);
    tabs->alignTabs(CTabView::kAlignCenter);

    const std::int32_t style = CDataBrowser::kDrawRowLines | CDataBrowser::kDrawColumnLines | CDataBrowser::kDrawHeader | 2 | 4;
    // The browser is 80 by 80, but the table needs 2 x 50 = 100 across and 5 x 20 = 100 down
    // before the header, so it overflows both ways.
    s.add("browser", new CDataBrowser(CRect(20, 100, 100, 180), frame, &s.table, style, nullptr, 10));

    state.command = [scene](const std::string& verb, const std::string& rest, std::ostream& out) {
        return scene->command(verb, rest, out);
    };
    state.describe = [scene](CView* v) { return scene->describe(v); };
    // Order matters: popup and views go while their listener and data source still exist, then the
    // two callbacks drop their copies, and the reset frees the object. The lambda is mutable
    // because reset changes its captured copy. It leaves state.release set, since clearing that
    // would destroy the closure while it runs.
    state.release = [&state, scene]() mutable {
        OptionMenuDrawn::close(scene->rightPopup);
        state.frame->removeAll(true);
        state.command = nullptr;
        state.describe = nullptr;
        scene.reset();
    };
    frame->invalid();
    return true;
}

} // namespace harness
