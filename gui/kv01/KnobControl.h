// What the KV01 and KV03 knobs share: the value range or the option items they step
// through, positions and angles on the 320-degree travel, the value texts, and the
// gestures (drag, wheel, keys, typed entry, assign menu). The two knobs differ in how
// they draw, in a few sensitivity rules and in where the typed entry opens.
#pragma once

#include "CControl.h"
#include "CGeometry.h"
#include "KV01ModulationTargetControl.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CFontDesc;
class CNumEdit;

struct KnobOptionItem {
    std::string name;
    double value = 0.0;
};

// Settings both knobs read the same way.
struct KnobCommonSettings {
    CRect size;
    double vmin = 0.0;
    double vmax = 1.0;
    double vdefault = 0.5;
    bool unipolar = true;
    bool stepped = false;
    double offset = 0.0;
    double factor = 1.0;
    std::string format;
    std::int32_t formatKind = 0;
    bool hasOptionItems = false;
    std::vector<KnobOptionItem> optionItems;
    // Item value -> index of the item that stands for it.
    std::map<double, unsigned> optionIndex;
    bool textEditEnabled = true;
    CColor textEditBackColor = kUnsetColor;
    CColor textEditFontColor = kUnsetColor;
    CFontDesc* textEditFont = nullptr;
    // -1: none. A value of 0 or below counts as none.
    double mouseIncrement = -1.0;
    bool wantsFocus = false;
};

// Ties go to the lower whole number.
double roundHalfDown(double x);

class KnobControl : public CControl, public KV01ModulationTargetControl {
public:
    KnobControl(const KnobCommonSettings& settings, CControlListener* listener, std::int64_t tag);
    ~KnobControl() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    void looseFocus() override;
    void takeFocus() override;
    void setModValue(float m) override;

    // The numeric field over the knob; the knob shows no text of its own while it is open.
    void openTypedEntry();
    CNumEdit* getTypedEntry() const { return typedEntry; }
    bool typedEntryOpen() const;

    // Position 0..1 of a number on the travel; 0 for an empty range or a number that
    // is not finite.
    double position(double x) const;
    // The arc angle of a number's position on a unipolar knob.
    double endAngle(double x) const;
    // The item standing for a number (the nearest, the lower on a tie); 0 without items.
    unsigned nearestItem(double x) const;
    // The start angle of a bipolar arc for v (the end is the top, 0), or -1 for the mark at the top.
    double bipolarAngle(double v) const;

    double getDisplayMin() const { return displayMin; }
    double getDisplayMax() const { return displayMax; }
    bool isStepped() const { return common.stepped; }
    bool isUnipolar() const { return common.unipolar; }
    std::int32_t getFormatKind() const { return common.formatKind; }
    const std::vector<KnobOptionItem>& getOptionItems() const { return common.optionItems; }
    double getMouseIncrement() const { return common.mouseIncrement; }
    double getValuePerPixel() const { return valuePerPixel; }
    // The settings that decide the drawing, for the view tree.
    virtual std::string describe() const;

protected:
    bool emptyRange() const;
    // The value text of x into 16 bytes; continuous is the kind-0 format of a knob without steps.
    void valueText(double x, char* out, const char* continuous) const;
    // Press step 7 for the button state: pixelSpan, fineMultiplier, valuePerPixel.
    virtual void computeSensitivity(const CMouseButtons& buttons);
    // A new number from a drag without option items (the value before is given).
    virtual void applyDragNumber(double number, double delta, const CPoint& where);
    virtual void pressStarted() {}
    virtual void released() {}
    // The wheel's edit ends with a release of the focus.
    virtual bool wheelReleasesFocus() const { return true; }
    virtual std::int64_t menuTag() const { return tag; }
    // The typed entry's rectangle in the view's own coordinates (before the move to the frame).
    virtual CRect typedEntryRect() const = 0;
    void applyStep(double distance, bool fine);

    KnobCommonSettings common;
    double displayMin = 0.0;
    double displayMax = 1.0;
    double fineMultiplier = 10.0;
    double pixelSpan = 200.0;
    double valuePerPixel = 0.0;
    double dragStartValue = 0.0;
    CPoint pressPoint;
    CPoint lastPoint{-1, -1};
    CMouseButtons dragButtons = 0;
    CNumEdit* typedEntry = nullptr;
};
