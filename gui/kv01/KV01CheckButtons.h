// STAND-IN until U9
// The check-button group over one integer value keeps its settings and items, takes
// its value from the editor and draws nothing.
#pragma once

#include "CControl.h"
#include "KV01ModulationTargetControl.h"

#include <cstring>
#include <vector>

// What the group keeps of each "OptionItem" child.
struct KV01CheckItem {
    CRect rect;
    int value = 0;
    bool exclusive = false;
};

struct KV01CheckButtonsSettings {
    CRect size;
    int vmin = 0;
    int vmax = 1;
    int vdefault = 0;
    std::vector<KV01CheckItem> items;
    bool wantsFocus = false;
};

class KV01CheckButtons : public CControl, public KV01ModulationTargetControl {
public:
    KV01CheckButtons(const KV01CheckButtonsSettings& s, CControlListener* l, std::int64_t t)
        : CControl(s.size, l, t), settings(s)
    {
        setMin(s.vmin);
        setMax(s.vmax);
        defaultValue = static_cast<float>(s.vdefault);
        value = defaultValue;
        setWantsFocus(s.wantsFocus);
    }
    void draw(CDrawContext*) override { setDirty(false); }
    bool isTypeOf(const char* className) const override
    {
        return std::strcmp(className, "KV01CheckButtons") == 0 || CControl::isTypeOf(className);
    }
    const std::vector<KV01CheckItem>& items() const { return settings.items; }

private:
    KV01CheckButtonsSettings settings;
};
