// An invisible control that stands for an input or output of an editor view as a
// modulation destination; its modulation value and display go on to its owner.
#pragma once

#include "CControl.h"
#include "KV01ModulationTargetControl.h"

class DummyCControl : public CControl, public KV01ModulationTargetControl {
public:
    DummyCControl(CControlListener* listener, std::int64_t tag);

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext*) override {}
    bool isTypeOf(const char* className) const override;
    void setModValueShown(bool shown) override;
    void setModValue(float value) override;

    void setModValueListener(CControlModValueListener* listener) { modValueListener = listener; }
    // Without a container or frame: the parent container and the control's frame.
    void openModulationMenu(CViewContainer* container, CFrame* frame, const CPoint& where);

private:
    CControlModValueListener* modValueListener = nullptr;
};
