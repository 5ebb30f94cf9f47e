// Scene "controls": one of every value control on a 600x400 frame, with a listener
// that logs what each control tells it (by the control's name), images from the
// --images folder, and commands that set values, ranges, steps and styles.
#include "Scene.h"

#include "AEffGUIEditor.h"
#include "CAnimKnob.h"
#include "CBitmap.h"
#include "CKickButton.h"
#include "COnOffButton.h"
#include "CParamDisplay.h"
#include "CScrollbar.h"
#include "CSlider.h"
#include "CDigitKnob.h"
#include "CSplashScreen.h"
#include "CTextEdit.h"
#include "CTextLabel.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>

namespace harness {
namespace {

// Two hex digits per byte, so "Aé" in UTF-8 gives 41c3a9. Empty text gives "-", which keeps the
// field present in the space-separated lines that use it.
std::string hexBytes(const char* text)
{
    std::string out;
    char buffer[4];
    for (const char* p = text; *p; ++p) {
        // Without the unsigned char cast a byte above 7f could be sign-extended to ffffffc3 and be
        // cut off by the 4-byte buffer.
        std::snprintf(buffer, sizeof buffer, "%02x", static_cast<unsigned char>(*p));
        out += buffer;
    }
    return out.empty() ? "-" : out;
}

// Turns control callbacks into event log lines, which the events command prints. Controls are
// identified by looking their pointer up in the scene's name map.
class SceneListener : public CControlListener {
public:
    explicit SceneListener(SceneState& state) : m_state(state) {}

    void valueChanged(CControl* c) override
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(c->getValue()));
        logEvent("valueChanged " + name(c) + " " + buffer);
        // Text fields log a second line with their content, first as hex and then raw. The hex
        // form shows exact bytes where blanks or non-ASCII characters would be hard to tell apart.
        if (c->isTypeOf("CTextEdit")) {
            const char* text = static_cast<CTextEdit*>(c)->getTextBuffer();
            logEvent("text " + name(c) + " " + hexBytes(text) + " " + text);
        }
    }
    std::int32_t controlModifierClicked(CControl* c, std::int32_t buttons) override
    {
        logEvent("modifierClicked " + name(c) + " " + std::to_string(buttons));
        // The answer goes back to the control that asked. The modifier command sets it in advance,
        // so a test can try how a control reacts to different answers.
        return modifierAnswer;
    }
    void controlBeginEdit(CControl* c) override { logEvent("beginEdit " + name(c)); }
    void controlEndEdit(CControl* c) override { logEvent("endEdit " + name(c)); }
    void controlLearnSelect(CControl* c, std::int32_t) override { logEvent("learnSelect " + name(c)); }

    std::int32_t modifierAnswer = 0;

private:
    // Gives "?" for a control not in the map, which includes one that calls back before add() has
    // recorded it.
    std::string name(CControl* c) const
    {
        for (const auto& [n, v] : m_state.named)
            if (v == c)
                return n;
        return "?";
    }
    SceneState& m_state;
};

// Holds what the views use but do not own: the listener and the references on the images. It has
// to outlive the views, which state.release sees to.
struct ControlsScene {
    explicit ControlsScene(SceneState& s) : state(s), listener(s) {}
    ~ControlsScene()
    {
        for (CBitmap* b : bitmaps)
            b->dropReference();
    }
    // The reference from new stays with this object until its destructor; callers get a borrowed
    // pointer.
    CBitmap* image(const char* file)
    {
        bitmaps.push_back(new CBitmap(state.imagesDir + "/" + file));
        return bitmaps.back();
    }
    // Returns the view with its own type, so the caller can go on configuring it. The map holds a
    // plain pointer that is valid only while the frame keeps the view.
    template <typename T> T* add(const char* name, T* view)
    {
        state.frame->addView(view);
        state.named[name] = view;
        return view;
    }
    // Null both for an unknown name and for a named view that is not a control. The type test is
    // what makes the cast valid.
    CControl* control(const std::string& name) const
    {
        auto it = state.named.find(name);
        return it != state.named.end() && it->second->isTypeOf("CControl") ? static_cast<CControl*>(it->second) : nullptr;
    }
    bool command(const std::string& verb, const std::string& rest, std::ostream& out);

    SceneState& state;
    SceneListener listener;
    std::vector<CBitmap*> bitmaps;
};

// Returns false only for a verb this scene does not know, and Session::command then reports it.
// Bad arguments return true with the error already written, so there is one error line and not
// two.
bool ControlsScene::command(const std::string& verb, const std::string& rest, std::ostream& out)
{
    std::istringstream in(rest);
    if (verb == "modifier" || verb == "mousemode") {
        int n = 0;
        if (!(in >> n)) {
            out << "error " << verb << " needs a number\n";
            return true;
        }
        if (verb == "modifier")
            listener.modifierAnswer = n;
        else
            state.frame->setMouseMode(n);
        out << "ok\n";
        return true;
    }
    static const char* const kTagged[] = {"set",      "range",       "steps",     "style",     "value",     "text",
                                          "learnable", "assigned", "transparent", "highlight", "backcolor", "scrollsize"};
    // A new tagged verb needs an entry in this list as well as a branch below. Listed without a
    // branch, it would just redraw the control and answer ok.
    if (std::find(std::begin(kTagged), std::end(kTagged), verb) == std::end(kTagged))
        return false;
    std::string tag;
    in >> tag;
    CControl* c = control(tag);
    if (!c) {
        out << "error no control " << tag << "\n";
        return true;
    }
    // Null when the control is not a parameter display. The style and backcolor branches rely on
    // that.
    auto* display = c->isTypeOf("CParamDisplay") ? static_cast<CParamDisplay*>(c) : nullptr;
    double a = 0, b = 0;
    bool ok = true;
    if (verb == "set") {
        ok = static_cast<bool>(in >> a);
        if (ok)
            c->setValue(static_cast<float>(a));
    } else if (verb == "range") {
        ok = static_cast<bool>(in >> a >> b);
        if (ok) {
            c->setMax(b);
            c->setMin(a);
        }
    } else if (verb == "steps") {
        // The type is tested before the cast; for a control that is not a knob the command ends in
        // the bad-arguments error.
        ok = static_cast<bool>(in >> a) && c->isTypeOf("CKnob");
        if (ok)
            static_cast<CKnob*>(c)->setSteps(static_cast<int>(a));
    } else if (verb == "style") {
        ok = static_cast<bool>(in >> a);
        if (ok && display)
            display->setStyle(static_cast<std::int32_t>(a));
        else if (ok && c->isTypeOf("COnOffButton"))
            static_cast<COnOffButton*>(c)->setStyle(static_cast<int>(a));
        else
            ok = false;
    } else if (verb == "value") {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.6f", static_cast<double>(c->getValue()));
        // The data line comes first and the shared "ok" follows, for example "value knob 0.500000"
        // and then "ok".
        out << "value " << tag << " " << buffer << "\n";
    } else if (verb == "text") {
        const char* text = c->isTypeOf("CTextEdit") ? static_cast<CTextEdit*>(c)->getTextBuffer() : nullptr;
        ok = text != nullptr;
        if (ok)
            out << "text " << tag << " " << hexBytes(text) << " " << text << "\n";
    } else if (verb == "learnable" || verb == "assigned") {
        ok = static_cast<bool>(in >> a);
        if (ok && verb == "learnable")
            c->setLearnable(a != 0);
        else if (ok)
            c->setLearnAssigned(a != 0);
    } else if (verb == "transparent") {
        ok = static_cast<bool>(in >> a);
        if (ok)
            c->setTransparency(a != 0);
    } else if (verb == "scrollsize") {
        // The new size keeps the width of 20 the scene gives its scrollbar and changes the length,
        // which starts at 400.
        ok = static_cast<bool>(in >> a) && c->isTypeOf("CScrollbar");
        if (ok)
            static_cast<CScrollbar*>(c)->setScrollSize(CRect(0, 0, 20, a));
    } else if (verb == "highlight") {
        ok = static_cast<bool>(in >> a);
        if (ok)
            c->setHighlightLightness(a);
    } else if (verb == "backcolor") {
        int r = 0, g = 0, bl = 0, al = 0;
        ok = display && static_cast<bool>(in >> r >> g >> bl >> al);
        if (ok)
            display->setBackColor(CColor{std::uint8_t(r), std::uint8_t(g), std::uint8_t(bl), std::uint8_t(al)});
    }
    if (!ok) {
        out << "error " << verb << ": bad arguments for " << tag << "\n";
        return true;
    }
    // Shared by all the successful verbs, so a changed property shows at the next paint.
    c->invalid();
    out << "ok\n";
    return true;
}

} // namespace

// Returns false before touching the frame when no image folder was given. On success it leaves two
// closures in state: command serves the scene's verbs and release takes the scene down.
bool buildControlsScene(SceneState& state)
{
    if (state.imagesDir.empty())
        return false;
    CFrame* frame = state.frame;
    // The editor sets the knob mode the product's editor sets: linear drags.
    if (auto* editor = dynamic_cast<AEffGUIEditor*>(frame->getEditor()))
        editor->setKnobMode(2);
    frame->setBackgroundColor(CColor{240, 240, 240, 255});
    // Shared because both closures need it after this function has returned, and a std::function
    // can store only copyable captures.
    auto scene = std::make_shared<ControlsScene>(state);
    ControlsScene& s = *scene;
    CControlListener* l = &s.listener;

    s.add("onoff", new COnOffButton(CRect(90, 20, 140, 70), l, 2, s.image("onoff.png"), 0));
    s.add("kick", new CKickButton(CRect(160, 20, 210, 70), l, 3, 50.0, s.image("kick.png")));
    s.add("display", new CParamDisplay(CRect(90, 90, 190, 120)));
    s.add("display2", new CParamDisplay(CRect(90, 140, 190, 170)));
    // Low enough that a drag 200 px up stays on the screen.
    s.add("knob", new CAnimKnob(CRect(20, 210, 70, 260), l, 1, s.image("knob.png")));
    s.add("slider", new CVerticalSlider(CRect(230, 20, 250, 220), l, 4, CPoint(0, 0), 200, s.image("handle.png"),
                                        s.image("track.png"), CPoint(), kSliderMinBottom));
    // Two digit knobs with the same tag and images; they differ in position and in the flag
    // derived from the name, which is true for "zeros".
    for (const char* name : {"digits", "zeros"}) {
        const bool zeros = name[0] == 'z';
        const CRect r = zeros ? CRect(360, 150, 430, 180) : CRect(270, 150, 340, 180);
        auto* digits = s.add(name, new CSpecialDigitKnob(r, l, 5, 0, 3, 20, 30, -99, 99, 1, zeros, 2, s.image("digits.png"),
                                                          nullptr, s.image("minus.png")));
        digits->setMax(99);
        digits->setMin(0);
    }
    s.add("splash", new CSplashScreen(CRect(360, 20, 380, 40), l, 6, s.image("splash.png"), CRect(300, 100, 500, 250)));
    s.add("scroll", new CScrollbar(CRect(560, 20, 580, 220), l, 7, CScrollbar::kVertical, CRect(0, 0, 20, 400)));
    auto* url = s.add("url", new CTextLabel(CRect(20, 300, 120, 320), "link"));
    url->setURL("https://example.org/x");
    auto* label = s.add("label", new CTextLabel(CRect(140, 300, 240, 320), "told"));
    label->setURL("https://example.org/y");
    // Only this label reports to the listener. The one named "url" has none, so the two cases can
    // be compared.
    label->setListener(l);
    s.add("edit", new CTextEdit(CRect(260, 300, 460, 320), l, 8, ""));
    s.add("edit2", new CTextEdit(CRect(260, 340, 460, 360), l, 9, ""));

    // Capturing the pointer by value keeps the scene alive for as long as this handler is set.
    state.command = [scene](const std::string& verb, const std::string& rest, std::ostream& out) {
        return scene->command(verb, rest, out);
    };
    // The views go with the frame; the images and the listener after them.
    state.release = [&state, scene]() mutable {
        // The modal view is cleared before the views are removed, so the frame is not left with a
        // modal view that is gone.
        state.frame->setModalView(nullptr);
        state.frame->removeAll(true);
        // Drops the handler's share of the scene. The reset after it gives up the last one, which
        // releases the images and destroys the listener now that no view uses them.
        state.command = nullptr;
        scene.reset();
    };
    frame->invalid();
    return true;
}

} // namespace harness
