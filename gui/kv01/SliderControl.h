// What the KV01 and KV03 vertical sliders share: the value range or option items,
// the knob's travel along a track, the value texts, and the gestures (grab and drag,
// track clicks, wheel, keys, typed entry, assign menu). The two differ in where the
// track and the knob lie, in how they draw and in a few rules of keys and focus.
#pragma once

#include "CControl.h"
#include "CGeometry.h"
#include "KV01ModulationTargetControl.h"
#include "KnobControl.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CFontDesc;
class CNumEdit;

struct SliderCommonSettings {
    CRect viewRect;
    double vmin = 0.0;
    double vmax = 1.0;
    double vdefault = 0.5;
    bool stepped = false;
    bool enable_mousewheel = true;
    bool enable_keys = true;
    bool spring_mode = false;
    bool hasOptionItems = false;
    std::vector<KnobOptionItem> optionItems;
    // Option value -> index of the last item with that value.
    std::map<double, unsigned> optionIndexByValue;
    std::string formatText;
    std::int32_t formatKind = 0;
    bool textEdit_enabled = true;
    CColor textEdit_backColor = kUnsetColor;
    CColor textEdit_fontColor = kUnsetColor;
    // Null: the toolkit's 9-point font.
    CFontDesc* textEdit_font = nullptr;
    double offset = 0.0;
    double factor = 1.0;
    double knob_pickingTolerance = 0.0;
    bool clickOnTrack = false;
    double keysMultiplier = 1.0;
};

class SliderControl : public CControl, public KV01ModulationTargetControl {
public:
    SliderControl(const SliderCommonSettings& settings, CControlListener* listener, std::int64_t tag);
    ~SliderControl() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    void setModValue(float m) override;

    // Position 0..1 of v in the control's range; 0 for an empty range or a number
    // that is not finite.
    double norm(double v) const;
    // The knob's top for v on the drag track (the formula of the grab and the drag).
    double knobTop(double v) const;
    virtual void getKnobRect(CRect& out) const = 0;
    void roundStepped();
    // The option item nearest to x (the lower on a tie); 0 without items.
    unsigned nearestOption(double x) const;
    // The value text of x (16 bytes at most, with the zero).
    std::string valueText(double x) const;

    void openValueEditor();
    CNumEdit* getValueEditor() const { return valueEditor; }
    bool valueEditorOpen() const;

    bool isStepped() const { return common.stepped; }
    std::int32_t getFormatKind() const { return common.formatKind; }
    double getDisplayMin() const { return displayMin; }
    double getDisplayMax() const { return displayMax; }
    // The settings that decide the drawing and the current text, for the view tree.
    std::string describe() const;

protected:
    // The drag track's bottom and height and the knob's size, scaled and in the
    // parent's coordinates.
    virtual double trackBottom() const = 0;
    virtual double trackHeight() const = 0;
    virtual CPoint knobSize() const = 0;
    // A click beside the knob: true with the value it jumps to; handled tells whether
    // a click that jumps nowhere still counts as handled.
    virtual bool trackClick(const CPoint& where, double& jumped, bool& handled) const;
    // The editor's rect in the view's coordinates and the font size it takes.
    virtual CRect valueEditorRect() const = 0;
    virtual bool keepsFocus() const { return false; }
    virtual bool returnOpensEditor() const { return true; }
    // The kind-0 text of a continuous value (KV03 prints the bare value).
    virtual double continuousNumber(double x) const;
    // Redraw for the text that depends on the editor.
    virtual void editorClosed() {}
    double fillFraction() const;
    // The change a gesture made: listener told, redrawn.
    void changed(float before, bool wrapInEdit, bool endRelease);
    bool emptyTravel() const;

    SliderCommonSettings common;
    double displayMin = 0.0;
    double displayMax = 1.0;
    double optionMin = 0.0;
    double optionMax = 0.0;
    bool firstMove = false;
    double grabOffset = 0.0;
    double pickingTolerance = 0.0;
    CNumEdit* valueEditor = nullptr;
};
