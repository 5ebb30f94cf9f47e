// Scene "frame": logging probes that show the frame's routing. An overlapping pair,
// a nested container, two focusable views, a drop target, and an overlay and a
// modal view kept aside for the overlay and modal commands.
#include "Scene.h"

#include "CDrawContext.h"

#include <cstdio>
#include <sstream>

namespace harness {

// Builds the toolkit test scenes by name and supplies views that record the input they get as
// text. The probes and the mouse observer format a line in their handlers and hand it to logEvent,
// which appends it to one list shared by the whole process. buildScene needs state.frame set
// beforehand; it either forwards to another builder or fills the frame itself, recording views by
// name in the state. releaseScene must run while the frame still exists, because it detaches the
// observer, modal view and overlay before dropping the references kept in the state.
std::vector<std::string>& eventLog()
{
    static std::vector<std::string> log;
    return log;
}

void logEvent(const std::string& line) { eventLog().push_back(line); }

// One flag for all probes, read at draw time, so views that are not repainted keep their old
// colours on screen.
static bool g_inverted = false;

// Flips the flag, so a second call brings the plain colours back. It requests no repaint itself.
void invertProbeColours() { g_inverted = !g_inverted; }

namespace {

std::string at(const CPoint& p)
{
    std::ostringstream s;
    s << "x=" << p.x << " y=" << p.y;
    return s.str();
}

std::string hex(std::int32_t v)
{
    // Sixteen bytes are enough: a 32-bit value needs at most "0x", eight digits and the
    // terminator, 11 in all. The cast makes -1 print as 0xffffffff.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%x", static_cast<unsigned>(v));
    return buffer;
}

// Reports enter and exit as the frame's observer sees them, next to the lines the probes log for
// themselves, so the log shows the order of the two.
class ProbeObserver : public IMouseObserver {
public:
    void onMouseEntered(CView* view, CFrame*) override { logEvent("observer entered " + nameOf(view)); }
    void onMouseExited(CView* view, CFrame*) override { logEvent("observer exited " + nameOf(view)); }
    void onMouseDown(CFrame*, const CPoint&) override {}

private:
    static std::string nameOf(CView* view)
    {
        // The cast gives null for a null view as well as for one that is not a probe; viewName
        // then handles both, so c1 is logged as "container".
        auto* probe = dynamic_cast<ProbeView*>(view);
        return probe ? probe->name() : viewName(view);
    }
    static std::string viewName(CView* view) { return view && view->isTypeOf("CViewContainer") ? "container" : "view"; }
};

// Has static lifetime because the frame is given its bare address; releaseScene unregisters it and
// nothing deletes it.
ProbeObserver g_observer;

} // namespace

ProbeView::ProbeView(const std::string& name, const CRect& size, const CColor& color, bool focusable)
    : CView(size), m_name(name), m_color(color)
{
    setWantsFocus(focusable);
}

void ProbeView::draw(CDrawContext* context)
{
    // Inverts each colour channel and forces alpha to 255: v1's 200,60,60 becomes 55,195,195.
    const CColor c = g_inverted ? CColor{std::uint8_t(255 - m_color.red), std::uint8_t(255 - m_color.green),
                                         std::uint8_t(255 - m_color.blue), 255}
                                : m_color;
    context->setFillColor(c);
    context->drawRect(getViewSize(), 1);
    setDirty(false);
}

CMouseResult ProbeView::onMouseDown(CPoint& where, const CMouseButtons& buttons)
{
    // The "result=1" is fixed text, not taken from the returned constant, so a change to the
    // return value needs a change here too.
    logEvent("mouseDown view=" + m_name + " " + at(where) + " buttons=" + hex(buttons) + " result=1");
    return kMouseEventHandled;
}

CMouseResult ProbeView::onMouseUp(CPoint& where, const CMouseButtons& buttons)
{
    logEvent("mouseUp view=" + m_name + " " + at(where) + " buttons=" + hex(buttons));
    return kMouseEventHandled;
}

CMouseResult ProbeView::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    // Moves while a button is held are the drag; hover moves would flood the log.
    if (buttons & (kLButton | kMButton | kRButton))
        logEvent("mouseMoved view=" + m_name + " " + at(where) + " buttons=" + hex(buttons));
    return kMouseEventHandled;
}

CMouseResult ProbeView::onMouseEntered(CPoint&, const CMouseButtons&)
{
    logEvent(m_name + " entered");
    return kMouseEventHandled;
}

CMouseResult ProbeView::onMouseExited(CPoint&, const CMouseButtons&)
{
    logEvent(m_name + " exited");
    return kMouseEventHandled;
}

std::int32_t ProbeView::onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons)
{
    std::ostringstream s;
    s << "wheel view=" << m_name << " " << at(where) << " axis=" << axis << " distance=" << distance << " buttons=" << hex(buttons);
    logEvent(s.str());
    return 1;
}

static std::string keyText(const char* what, const std::string& name, const CKeyCode& key, std::int32_t result)
{
    std::ostringstream s;
    s << what << " view=" << name << " char=" << key.character << " vkey=" << key.virt << " mods=" << key.modifier
      << " result=" << result;
    return s.str();
}

// Tab is left to the frame, which moves the focus with it.
std::int32_t ProbeView::onKeyDown(CKeyCode& key)
{
    // Worked out before logging so that the line shows exactly what the caller receives.
    const std::int32_t result = key.virt == 2 ? -1 : 1;
    logEvent(keyText("keyDown", m_name, key, result));
    return result;
}

std::int32_t ProbeView::onKeyUp(CKeyCode& key)
{
    // Same rule as onKeyDown, so both halves of a key press get the same answer.
    const std::int32_t result = key.virt == 2 ? -1 : 1;
    logEvent(keyText("keyUp", m_name, key, result));
    return result;
}

static std::string dragText(const char* what, const std::string& name, CDragContainer* drag, const CPoint& where)
{
    std::ostringstream s;
    s << what << " view=" << name << " " << at(where) << " count=" << drag->getCount();
    // first and next fill in size and type for the item they return, and a null item ends the
    // walk. The string is built from the size because an item need not end in a zero byte.
    std::int32_t size = 0, type = 0;
    for (void* item = drag->first(size, type); item; item = drag->next(size, type))
        s << " item=" << type << ":\"" << std::string(static_cast<const char*>(item), static_cast<std::size_t>(size)) << "\"";
    return s.str();
}

void ProbeView::onDragEnter(CDragContainer* drag, const CPoint& where) { logEvent(dragText("onDragEnter", m_name, drag, where)); }

void ProbeView::onDragMove(CDragContainer* drag, const CPoint& where) { logEvent(dragText("onDragMove", m_name, drag, where)); }

std::int32_t ProbeView::onDrop(CDragContainer* drag, const CPoint& where)
{
    logEvent(dragText("onDrop", m_name, drag, where));
    return 1;
}

void ProbeView::takeFocus() { logEvent("takeFocus view=" + m_name); }

void ProbeView::looseFocus() { logEvent("looseFocus view=" + m_name); }

// Attaches the probe and records it under its own name. Names must be unique within a scene, since
// a repeated one replaces the earlier map entry.
static void add(SceneState& state, CViewContainer* parent, ProbeView* probe)
{
    parent->addView(probe);
    state.named[probe->name()] = probe;
}

CRect sceneSize(const std::string& name)
{
    // Keep these names in step with buildScene: a name known only there would get an empty frame
    // size.
    if (name == "frame")
        return CRect(0, 0, 400, 300);
    if (name == "controls" || name == "menus")
        return CRect(0, 0, 600, 400);
    return CRect();
}

bool buildScene(const std::string& name, SceneState& state)
{
    if (name == "controls")
        return buildControlsScene(state);
    if (name == "menus")
        return buildMenusScene(state);
    if (name != "frame")
        return false;
    CFrame* frame = state.frame;
    frame->setBackgroundColor(CColor{240, 240, 240, 255});
    add(state, frame, new ProbeView("v1", CRect(5, 5, 110, 80), CColor{200, 60, 60, 255}));
    // Overlaps v1 where x is 90 to 110 and y is 40 to 80, so a press at 100,60 shows which of the
    // two the frame picks.
    add(state, frame, new ProbeView("v2", CRect(90, 40, 190, 110), CColor{60, 160, 60, 255}));
    auto* box = new CViewContainer(CRect(200, 10, 390, 150));
    box->setBackgroundColor(CColor{180, 180, 220, 255});
    frame->addView(box);
    state.named["c1"] = box;
    // The rectangle counts from the box's corner: 10,10 inside c1 at 200,10 is 210,20 on the
    // frame.
    add(state, box, new ProbeView("v3", CRect(10, 10, 90, 70), CColor{60, 60, 200, 255}));
    add(state, frame, new ProbeView("f1", CRect(10, 200, 90, 240), CColor{220, 180, 60, 255}, true));
    add(state, frame, new ProbeView("f2", CRect(110, 200, 190, 240), CColor{220, 120, 60, 255}, true));
    add(state, frame, new ProbeView("drop", CRect(210, 200, 390, 290), CColor{120, 120, 120, 255}));
    // Neither this view nor the modal one is added to the frame or to the named map; the state
    // holds their creation references until releaseScene drops them.
    state.overlay = new ProbeView("overlay", CRect(50, 120, 150, 180), CColor{255, 0, 255, 255});
    state.modal = new ProbeView("modal", CRect(150, 100, 250, 160), CColor{0, 200, 200, 255});
    frame->setMouseObserver(&g_observer);
    frame->invalid();
    return true;
}

void releaseScene(SceneState& state)
{
    // The scene's own cleanup goes first, while the frame and the views it refers to are still
    // there.
    if (state.release)
        state.release();
    if (state.frame) {
        state.frame->setMouseObserver(nullptr);
        state.frame->setModalView(nullptr);
        state.frame->removeOverlayView(state.overlay);
    }
    // Iterates over the addresses of the fields, so that the state's own pointers are cleared and
    // not copies of them.
    for (CView** v : {&state.overlay, &state.modal})
        if (*v) {
            (*v)->dropReference();
            *v = nullptr;
        }
}

} // namespace harness
