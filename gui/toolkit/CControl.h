// CControl: base of every view that holds a value.
//
// A control keeps a float value in a double range, a default, and the value last
// drawn (oldValue: a control is due for redrawing while the two differ). A user
// gesture is bracketed: beginEdit, the listener's valueChanged for each accepted
// value, endEdit; while editing, setValue (also from the engine) is ignored. A
// second, lighter value listener hears every accepted setValue and modulation change.
#pragma once

#include "CView.h"

#include <cstdint>

class CControl;

class CControlListener {
public:
    virtual ~CControlListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    // Non-zero: the modifier click is consumed and the control sees nothing.
    virtual std::int32_t controlModifierClicked(CControl*, std::int32_t) { return 0; }
    virtual void controlBeginEdit(CControl*) {}
    virtual void controlEndEdit(CControl*) {}
    virtual void controlLearnSelect(CControl*, std::int32_t) {}
    virtual bool isApplyingParameters() { return applyingParameters; }
    virtual float getPendingParameterValue(unsigned) { return 3.4028235e38f; }

    // Set by the editor while it applies a block of parameter values.
    bool applyingParameters = false;
};

class CControlValueListener {
public:
    virtual ~CControlValueListener() = default;
    virtual void valueChanged(CControl* control) = 0;
    virtual void modValueChanged(CControl*) {}
};

// The owner of a stand-in control hears its modulation value and display switch.
class CControlModValueListener {
public:
    virtual ~CControlModValueListener() = default;
    virtual void modValueChanged(CControl* control, float value) = 0;
    virtual void modValueShownChanged(CControl* control, bool shown) = 0;
};

// Controls that draw from a vertical film strip of equally tall images.
class IMultiBitmapControl {
public:
    virtual ~IMultiBitmapControl() = default;
    virtual void setHeightOfOneImage(const CCoord& height)
    {
        heightOfOneImage = unscaledHeightOfOneImage = scaledHeightOfOneImage = height;
    }
    virtual CCoord getHeightOfOneImage() const { return heightOfOneImage; }
    virtual void autoComputeHeightOfOneImage();

protected:
    CCoord heightOfOneImage = 0;
    CCoord unscaledHeightOfOneImage = 0;
    CCoord scaledHeightOfOneImage = 0;
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener = nullptr, std::int64_t tag = 0, CBitmap* background = nullptr);

    void draw(CDrawContext* context) override = 0;
    bool isDirty() const override;
    void setDirty(bool dirty = true) override;
    CMouseResult onModeMouseDown(CPoint& where, const CMouseButtons& buttons, std::int32_t mode) override;
    CMouseResult onModeMouseUp(CPoint& where, const CMouseButtons& buttons, std::int32_t mode) override;
    CMouseResult onModeMouseMoved(CPoint& where, const CMouseButtons& buttons, std::int32_t mode) override;
    bool isTypeOf(const char* className) const override;

    virtual void doIdleStuff();
    // Ignored while editing and when unchanged; a NaN stores the minimum.
    virtual void setValue(float value);
    virtual float getValue() const { return value; }
    virtual void setMin(double v) { vmin = v; }
    virtual double getMin() const { return vmin; }
    virtual void setMax(double v) { vmax = v; }
    virtual double getMax() const { return vmax; }
    virtual void setStep(double v) { step = v; }
    virtual double getStep() const { return step; }
    virtual double normalizedToPlain(double x) const { return vmin + x * (vmax - vmin); }
    // An empty range, or a NaN, normalises to 0.
    virtual double plainToNormalized(double x) const;
    virtual void setInverseBitmap(bool inverse) { inverseBitmap = inverse; }
    bool getInverseBitmap() const { return inverseBitmap; }
    virtual void setOldValue(float v) { oldValue = v; }
    virtual float getOldValue() const { return oldValue; }
    virtual void setDefaultValue(float v) { defaultValue = v; }
    virtual float getDefaultValue() const { return defaultValue; }
    // Clamps into [vmin, vmax]; a NaN becomes vmin.
    virtual void bounceValue();
    // Left button with Control and nothing else: the default value, told as one edit.
    virtual bool checkDefaultValue(std::int32_t buttons);
    virtual void setTag(std::int64_t t) { tag = t; }
    virtual std::int64_t getTag() const { return tag; }
    virtual void beginEdit();
    virtual void endEdit(bool releaseFocus = true);
    virtual CControlListener* getListener() const { return listener; }
    virtual void setListener(CControlListener* l) { listener = l; }
    virtual void setValueListener(CControlValueListener* l) { valueListener = l; }
    virtual void setWheelInc(double v) { wheelInc = v; }
    virtual double getWheelInc() const { return wheelInc; }
    virtual void setFineFactor(double v) { fineFactor = v; }
    virtual double getFineFactor() const { return fineFactor; }
    virtual bool isLearnable() const { return learnable; }
    virtual bool isLearnSelected() const { return learnSelected; }
    virtual bool isLearnAssigned() const { return learnAssigned; }
    virtual void setLearnable(bool v) { learnable = v; }
    virtual void setLearnSelected(bool v);
    virtual void setLearnAssigned(bool v);
    virtual void setModValueShown(bool shown);
    virtual void setModValue(float m);
    virtual float getModValue() const { return modValue; }
    virtual void setModMax(double v);
    virtual double getModMax() const { return modMaxSet ? modMax : vmax; }
    virtual void setModMin(double v);
    virtual double getModMin() const { return modMinSet ? modMin : vmin; }

    void setValueDirect(float v) { value = v; }
    // beginEdit, valueChanged, endEdit when a listener is set.
    void notifyValueChanged();
    void setValueInt(std::int32_t v) { value = static_cast<float>(v); }
    bool isEditing() const { return editing; }
    bool isModValueShown() const { return modValueShown; }

protected:
    // The listener's valueChanged when one is set.
    void tellListener();
    // Begin, valueChanged, end: a wheel or key change reported as one gesture.
    void tellListenerAsEdit();
    // A wheel notch or arrow key: added, bounced, and reported as one edit when it changed anything.
    void addToValue(double delta);

    CControlListener* listener = nullptr;
    std::int64_t tag = 0;
    float oldValue = 1.0f;
    float defaultValue = 0.5f;
    float value = 0.0f;
    double step = 0.0;
    double vmin = 0.0;
    double vmax = 1.0;
    double wheelInc = 0.1;
    double fineFactor = 0.1;
    bool editing = false;
    bool inverseBitmap = false;
    CControlValueListener* valueListener = nullptr;
    bool learnable = false;
    bool learnSelected = false;
    bool learnAssigned = false;
    bool modValueShown = false;
    float modValue = 0.0f;
    double modMin = 0.0;
    double modMax = 1.0;
    bool modMinSet = false;
    bool modMaxSet = false;
};
