// A panel whose child controls carry roles: "onOff" (or "onOffReversed") switches the
// panel and a chosen set of children on and off, "colorChange" picks a colour and
// image set for the editor's colour manager, and any other role is reported by name
// to a role listener and can be filled from a nested-map custom-data block.
#pragma once

#include "CControl.h"
#include "CViewContainer.h"
#include "CustomData.h"
#include "KV01ColorChangeListener.h"

#include <cfloat>
#include <map>
#include <string>
#include <utility>
#include <vector>

class KV01RoleControlListener {
public:
    virtual ~KV01RoleControlListener() = default;
    // The role control's value changed; the listener reads it from the control.
    virtual void roleControlChanged(const char* role, CControl* control) = 0;
    virtual void roleControlAction(const char* role, CControl* control) = 0;
};

class KV01RoleControlContainer {
public:
    virtual ~KV01RoleControlContainer() = default;
    // Null detaches.
    virtual void setRoleControlListener(KV01RoleControlListener* listener) = 0;
};

struct KV01ViewContainer1Settings {
    CFrame* frame = nullptr;
    CRect size;
    CColor backgroundColor{255, 255, 255, 0};
    CRect disabledRect; // relative to the panel
    CColor disabledColor{255, 255, 255, 0};
    CRect disabled2Rect; // empty when not given
    std::string target;  // custom-data key
};

class KV01ViewContainer1 : public CViewContainer,
                           public CControlListener,
                           public KV01RoleControlContainer,
                           public tessiv::Vexa::CustomDataClient {
public:
    // Colour or image sets by (family name, name).
    using NameKey = std::pair<std::string, std::string>;
    using ColorSets = std::map<NameKey, std::map<std::string, CColor>>;
    using ImageSets = std::map<NameKey, std::map<std::string, std::string>>;
    // Ordered by minimum, then maximum.
    using Range = std::pair<double, double>;

    KV01ViewContainer1(const KV01ViewContainer1Settings& settings, CControlListener* parentListener);
    ~KV01ViewContainer1() override;

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    bool isTypeOf(const char* className) const override;
    void setActive(bool state) override;
    void setScaleFactor(double factor) override;

    // CControlListener: an edit of a child, passed on to the editor as one gesture.
    void valueChanged(CControl* control) override;
    // What the children's value listener hears.
    void controlValueChanged(CControl* control);
    void setRoleControlListener(KV01RoleControlListener* listener) override;
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    const std::string& getCustomDataKey() const override { return settings.target; }

    // "onOff", "onOffReversed", "colorChange", or any other name (the first control of a name stays).
    void bindRoleControl(const std::string& role, CControl* control);
    void addEnabledByOnOff(CView* view);
    void addColorChange(double minimum, double maximum, const ColorSets& sets);
    void addImageChange(double minimum, double maximum, const ImageSets& sets);
    void setColorChangeManager(KV01ColorChangeManager* manager) { colorChangeManager = manager; }
    // Brings the active state and the colour sets in line with their controls once.
    void finishSetup();
    void applyOnOff();
    void applyColorChange();

    const KV01ViewContainer1Settings& getSettings() const { return settings; }
    CControlListener* getParentListener() const { return parentListener; }
    CControl* getOnOffControl() const { return onOffControl; }
    bool isOnOffReversed() const { return onOffReversed; }
    CControl* getColorChangeControl() const { return colorChangeControl; }
    const std::map<std::string, CControl*>& getRoleControls() const { return roleControls; }
    const std::vector<CView*>& getEnabledByOnOff() const { return enabledByOnOff; }
    const std::map<Range, ColorSets>& getColorChanges() const { return colorChanges; }
    const std::map<Range, ImageSets>& getImageChanges() const { return imageChanges; }
    KV01ColorChangeManager* getColorChangeManager() const { return colorChangeManager; }

private:
    struct ValueTap : CControlValueListener {
        explicit ValueTap(KV01ViewContainer1& owner) : owner(owner) {}
        void valueChanged(CControl* control) override { owner.controlValueChanged(control); }
        KV01ViewContainer1& owner;
    };

    void onOffValues(float& on, float& off) const;
    void tellRoleListener(CControl* control);

    KV01ViewContainer1Settings settings;
    CControlListener* parentListener;
    CControl* onOffControl = nullptr;
    CControl* colorChangeControl = nullptr;
    bool onOffReversed = false;
    std::vector<CView*> enabledByOnOff;
    CRect disabledRectScaled, disabled2RectScaled;
    std::map<std::string, CControl*> roleControls;
    KV01RoleControlListener* roleControlListener = nullptr;
    KV01ColorChangeManager* colorChangeManager = nullptr;
    std::map<Range, ColorSets> colorChanges;
    std::map<Range, ImageSets> imageChanges;
    double lastColorChangeValue = DBL_MAX;
    ValueTap valueTap{*this};
};
