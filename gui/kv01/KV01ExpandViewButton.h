// A drawn button that shows and hides a panel: a frame overlay, or a view its
// expand parent knows how to show. Close controls in the panel hold the button as
// their listener, so any of them hides the panel. The button never sends a value.
#pragma once

#include "CControl.h"
#include "KV01Buttons.h"

#include <map>
#include <string>

class CBitmap;
class CFontDesc;
class KV01RoleControlListener;

// A container that shows expanded panels itself in place of the frame's overlays.
class KV01ExpandViewParent {
public:
    virtual ~KV01ExpandViewParent() = default;
    virtual void showExpandedView(CView* view) = 0;
    virtual void hideExpandedView(CView* view) = 0;
};

struct KV01ExpandViewButtonSettings {
    CRect size;
    float roundedRatio = 0.5f;
    CColor offColor{0, 0, 0, 255};
    CColor pushedColor{255, 0, 0, 255};
    CColor disabledColor{127, 127, 127, 255};
    CColor offColorHL{0, 0, 0, 255};
    CColor pushedColorHL{255, 0, 0, 255};
    bool contractOnRemove = false;
    bool hasPushedColor = true;
    // Null: kFont12. Not owned.
    CFontDesc* font = nullptr;
    CColor textColor = kUnsetColor;
    CColor textColorHL = kUnsetColor;
    std::string text;
    // Held by the bitmap cache.
    CBitmap* image = nullptr;
    CBitmap* imageHL = nullptr;
};

class KV01ExpandViewButton : public CControl, public CControlListener, public KV01StateText {
public:
    // Retains the expanded view; parent null means the frame shows it as an overlay.
    KV01ExpandViewButton(const KV01ExpandViewButtonSettings& settings, CView* expandedView,
                         KV01ExpandViewParent* parent);
    ~KV01ExpandViewButton() override;

    void draw(CDrawContext* context) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    bool removed(CView* parent) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    // A configuration set's parameters: "EXPANDX" and "EXPANDY" place the panel's first child.
    void applyConfiguration(const std::map<std::string, std::string>& parameters);
    std::string describeState() const override;

    virtual void collapseTarget();
    void expandTarget();
    void sendToTarget(const std::string& text);
    // Hands the listener to the panel when it is a role-control container, else to the
    // panel's first child that is one; nothing otherwise.
    void addRoleControlListener(KV01RoleControlListener* listener);
    // Any control the button listens to hides the panel.
    void valueChanged(CControl* control) override;

    CView* getExpandedView() const { return expanded; }
    bool isExpanded() const { return expanded && expanded->isVisible(); }

private:
    void show();
    void placeFirstChild();

    KV01ExpandViewButtonSettings s;
    CRect scaledSize;
    CView* expanded = nullptr;
    KV01ExpandViewParent* expandParent = nullptr;
    bool pressed = false;
    double expandX = -1.0;
    double expandY = -1.0;
};
