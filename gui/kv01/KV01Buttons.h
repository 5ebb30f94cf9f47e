// The drawn KV01 buttons: push, on/off, text, modulation-source text, close and
// transport. Their faces are filled shapes in colours from the GUI file, no bitmaps
// but a text button's optional image.
#pragma once

#include "CCommandControl.h"
#include "CControl.h"
#include "KV01ColorChangeListener.h"
#include "KV01ModulationSourceControl.h"
#include "KV01ModulationTargetControl.h"

#include <TVK/PrefsSource.h>

#include <cstdint>
#include <limits>
#include <string>

// The settings hold only pointers to these two, so a declaration is enough here and the full
// headers are needed only where the pointers are used.
class CBitmap;
class CFontDesc;

// A line of state for the test tree dump.
class KV01StateText {
public:
    // Virtual, so that a control can be destroyed through a pointer to this interface.
    virtual ~KV01StateText() = default;
    virtual std::string describeState() const = 0;
};

// Plain values that the button copies, so later changes to the caller's struct have no effect. The
// HL colours are used under the pointer.
struct KV01ButtonSettings {
    CRect size;
    float roundedRatio = 0.5f;
    CColor offColor{0, 0, 0, 255};
    CColor pushedColor{255, 0, 0, 255};
    CColor disabledColor{127, 127, 127, 255};
    // When set, the return to 0 after a click is sent as well, so one click gives two value
    // changes.
    bool fireValueChanged0 = false;
    CColor offColorHL{0, 0, 0, 255};
    CColor pushedColorHL{255, 0, 0, 255};
};

// A momentary button: its value is 1 only while the listener is being told of the release and is 0
// otherwise.
class KV01Button : public CControl, public CCommandControl, public KV01StateText {
public:
    KV01Button(const KV01ButtonSettings& settings, CControlListener* listener, std::int64_t tag);
    void draw(CDrawContext* context) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    std::string describeState() const override;
    // Refers to the button's own copy, so the reference must not outlive the button.
    const KV01ButtonSettings& settings() const { return s; }
    bool isPressed() const { return pressed; }

private:
    KV01ButtonSettings s;
    CRect scaledSize;
    // Affects only the colour. Set by a left press and cleared on release, after the first value
    // has been sent.
    bool pressed = false;
};

// Rectangles are given unscaled; the control applies the scale factor itself. An empty button
// rectangle is replaced by one covering the whole control.
struct KV01OnOffButtonSettings {
    // Relative to the control's top-left.
    CRect button;
    CRect size;
    float roundedRatio = 0.5f;
    // Serves both as the starting value and as the control's default value.
    float vdefault = 0.0f;
    CColor offColor{0, 0, 0, 255};
    CColor onColor{255, 255, 255, 255};
    CColor pushedColor{255, 0, 0, 255};
    CColor disabledColor{127, 127, 127, 255};
    CColor offColorHL{0, 0, 0, 255};
    CColor onColorHL{255, 255, 255, 255};
    CColor pushedColorHL{255, 0, 0, 255};
    // Shows the pushed colours while the left button is down. It does not affect when the value
    // changes.
    bool pushedMode = false;
    // The two values that toggle switches between. They need not be 0 and 1: with 2 and 5, isOn
    // takes 4 as on because it lies nearer to 5.
    double offValue = 0.0;
    double onValue = 1.0;
    // Flips the value on the press instead of the release.
    bool changeOnDown = false;
    // Matters only together with changeOnDown: the edit then stays open until the button is
    // released.
    bool holdMode = false;
    bool wheelEnabled = true;
    // When false, the control refuses keys and the wheel too, since every input handler asks
    // usable first.
    bool mouseEnabled = true;
    CColor modOnColor = kUnsetColor;
    CColor modOnColorHL = kUnsetColor;
    CColor modOffColor = kUnsetColor;
    CColor modOffColorHL = kUnsetColor;
    // Unscaled inset of the modulation layer from the edge of the button; draw multiplies it by
    // the scale factor.
    double modMargin = 0.0;
    // Null: the toolkit's default font. Not owned.
    CFontDesc* labelFont = nullptr;
    CColor labelColorOff = kUnsetColor;
    CColor labelColorOn = kUnsetColor;
    CColor labelColorDisabled = kUnsetColor;
    CColor labelColorOffHL = kUnsetColor;
    CColor labelColorOnHL = kUnsetColor;
    // Relative to the control's top-left.
    CRect label;
    std::string labelText;
    // Keeps the focus after a key press and lets the button show its focus under tab navigation.
    bool wantsFocus = false;
    // A preference is written only when this is set and prefs is not null. Level, domain and name
    // together address the entry.
    bool prefBound = false;
    tessiv::PrefsSource* prefs = nullptr;
    std::int32_t prefLevel = -1;
    std::int32_t prefDomain = -1;
    std::string prefName;
};

// A two-state switch whose truth is the inherited value; pressed only affects the look. Input goes
// through toggle, which changes the value, then to the listener, and then to a redraw.
class KV01OnOffButton : public CControl,
                        public CCommandControl,
                        public KV01ColorChangeListener,
                        public KV01ModulationTargetControl,
                        public KV01StateText {
public:
    KV01OnOffButton(const KV01OnOffButtonSettings& settings, CControlListener* listener, std::int64_t tag);

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    void looseFocus() override;
    void takeFocus() override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void applyColorMap(const std::map<std::string, CColor>& colors) override;
    std::string describeState() const override;

    // These return the configured ends, not the current state, which isOn works out from value.
    double getOnValue() const { return s.onValue; }
    double getOffValue() const { return s.offValue; }
    bool isOn() const;
    bool isPressed() const { return pressed; }
    const KV01OnOffButtonSettings& settings() const { return s; }
    CRect absoluteButton() const { return absButton; }

private:
    // The common gate for input and the learn display: the control must be active and not a mere
    // indicator.
    bool usable() const { return isActive() && s.mouseEnabled; }
    void toggle();
    void send(bool releaseFocus);

    KV01OnOffButtonSettings s;
    bool pressed = false;
    // Already scaled and in the same coordinates as the view size. It has to be recomputed
    // whenever the scale changes.
    CRect absButton;
    // Scaled but still relative to the control, unlike absButton; draw moves it into place.
    CRect scaledLabel;
};

// Shared by both text buttons. An image, if there is one, is drawn in place of the text.
struct KV01TextButtonSettings {
    CRect size;
    float roundedRatio = 0.5f;
    CColor offColor{0, 0, 0, 255};
    CColor pushedColor{255, 0, 0, 255};
    CColor disabledColor{127, 127, 127, 255};
    CColor offColorHL{0, 0, 0, 255};
    CColor pushedColorHL{255, 0, 0, 255};
    // Null: kFont12. Not owned.
    CFontDesc* font = nullptr;
    CColor textColor = kUnsetColor;
    CColor textColorHL = kUnsetColor;
    std::string text;
    // Without it a press is not tracked at all, so the face stays the same while the button is
    // held.
    bool hasPushedColor = true;
    // Zero draws the text with the font. Any other value draws a text of + or X as line strokes,
    // and a different text is then not drawn.
    std::int32_t drawTextHint = 0;
    // Held by the bitmap cache.
    CBitmap* textImage = nullptr;
    // Used under the pointer; when null, textImage is used there as well.
    CBitmap* textImageHL = nullptr;
    bool fireValueChanged0 = false;
    bool keysEnabled = false;
    // Compared with the key's virtual code, and only when keysEnabled is set.
    std::int32_t virtualKey = -1;
    CColor modOnColor{255, 0, 0, 255};
    CColor modPushedColorHL{255, 0, 0, 255};
    CColor modOffColor{0, 0, 0, 255};
    CColor modOffColorHL{0, 0, 0, 255};
    double modMargin = 0.0;
};

// The face both text buttons share.
class KV01TextButtonFace : public CControl, public KV01StateText {
public:
    KV01TextButtonFace(const KV01TextButtonSettings& settings, CControlListener* listener, std::int64_t tag);
    void draw(CDrawContext* context) override;
    void drawBoundaries(CDrawContext* context, const CRect& updateRect, std::int32_t mode) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    void setScaleFactor(double factor) override;
    // Hiding also forgets the last drawn value, so that showing the layer again always draws it.
    void setModValueShown(bool shown) override;
    std::string describeState() const override;
    const KV01TextButtonSettings& settings() const { return s; }
    bool isPressed() const { return pressed; }

protected:
    // The left-button release of a push: 1 sent, then 0 (sent with the fire-zero flag).
    void push();

    // Open to the derived classes because their mouse and key handlers read the settings and clear
    // the pressed flag.
    KV01TextButtonSettings s;
    CRect scaledSize;
    bool pressed = false;
    // The modulation value last drawn. The largest float stands for none yet, so the first
    // ordinary value counts as a change.
    float lastModValue = std::numeric_limits<float>::max();
};

// A left release or the configured key performs the push; releasing another button opens the menu
// for this control's tag.
class KV01TextButton : public KV01TextButtonFace, public CCommandControl, public KV01ModulationTargetControl {
public:
    using KV01TextButtonFace::KV01TextButtonFace;
    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
};

// Here the left button opens the menu of sources, and only the configured key performs the push.
class KV01ModSourceTextButton : public KV01TextButtonFace, public KV01ModulationSourceControl {
public:
    using KV01TextButtonFace::KV01TextButtonFace;
    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
};

// A frame or background colour left unset drops that part from the drawing.
struct KV01CloseButtonSettings {
    CRect size;
    // Relative to the control's top-left.
    CRect cross;
    CColor crossOff = kUnsetColor;
    CColor backgroundOff = kUnsetColor;
    CColor frameOff = kUnsetColor;
    CColor crossPushed = kUnsetColor;
    CColor backgroundPushed = kUnsetColor;
    CColor framePushed = kUnsetColor;
    CColor crossDisabled = kUnsetColor;
    CColor backgroundDisabled = kUnsetColor;
    CColor frameDisabled = kUnsetColor;
    CColor crossHL = kUnsetColor;
    CColor backgroundHL = kUnsetColor;
    CColor frameHL = kUnsetColor;
    double crossWidth = 0.0;
    double frameWidth = 0.0;
    // Values 1 and 2 both select line cap 1 for the cross; any other value keeps the cap the
    // context already has.
    std::int32_t lineEnd = 0;
    // 1 is a rectangle, 2 a rounded rectangle using roundedRatio, 3 an ellipse; anything else
    // gives no surround.
    std::int32_t frameType = 0;
    float roundedRatio = 0.0f;
};

class KV01CloseButton : public CControl, public KV01StateText {
public:
    KV01CloseButton(const KV01CloseButtonSettings& settings, CControlListener* listener, std::int64_t tag);
    void draw(CDrawContext* context) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    std::string describeState() const override;
    const KV01CloseButtonSettings& settings() const { return s; }

private:
    KV01CloseButtonSettings s;
    // Scaled but relative to the control's top-left, so draw moves it by the view's position each
    // time.
    CRect scaledCross;
    double scaledCrossWidth = 0.0;
    double scaledFrameWidth = 0.0;
    bool pressed = false;
};

struct KV01TransportButtonSettings {
    CRect size;
    // Chooses the symbol and, for kLoop, the behaviour. The default 9 has no symbol, so a button
    // left at it draws nothing.
    std::int32_t type = 9;
    CColor offColor = kUnsetColor;
    CColor offColorHL = kUnsetColor;
    CColor onColor = kUnsetColor;
    CColor onColorHL = kUnsetColor;
    CColor disabledColor = kUnsetColor;
};

// One class for all the transport symbols. The loop type latches its value between 0 and 1, the
// others are momentary.
class KV01TransportButton : public CControl, public CCommandControl, public KV01StateText {
public:
    // A compile-time constant because draw uses it as a case label next to the plain numbers of
    // the other types.
    static constexpr std::int32_t kLoop = 7;

    KV01TransportButton(const KV01TransportButtonSettings& settings, CControlListener* listener, std::int64_t tag);
    void draw(CDrawContext* context) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    std::string describeState() const override;
    const KV01TransportButtonSettings& settings() const { return s; }
    // The colour the next draw uses.
    CColor faceColor() const;

private:
    KV01TransportButtonSettings s;
    // Never true for the loop type, which shows its state through value.
    bool pressed = false;
};
