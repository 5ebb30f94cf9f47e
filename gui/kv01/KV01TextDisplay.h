// One parameter value as text through a printf format from the GUI file; a left click
// opens a numeric field over the whole display for a typed value.
#pragma once

#include "CControl.h"
#include "CGeometry.h"
#include "KV01ModulationTargetControl.h"

#include <cstdint>
#include <string>

class CFontDesc;
class CNumEdit;

struct KV01TextDisplaySettings {
    CRect viewRect;
    // Borrowed: the builder's font lookup keeps them. Null: the 11-point font.
    CFontDesc* font = nullptr;
    CColor textColor{255, 255, 255, 0};
    CColor textColorHL{255, 255, 255, 0};
    CColor textColorDisabled{255, 255, 255, 0};
    // 0 left, 1 centre, 2 right.
    std::int32_t alignment = 1;
    std::string formatText;
    bool stepped = false;
    // Null: font.
    CFontDesc* textEdit_font = nullptr;
    CColor textEdit_fontColor{255, 255, 255, 0};
    CColor textEdit_backColor{255, 255, 255, 0};
    double vmin = 0.0;
    double vmax = 1.0;
    double vdefault = 0.0;
};

class KV01TextDisplay : public CControl, public KV01ModulationTargetControl {
public:
    KV01TextDisplay(const KV01TextDisplaySettings& settings, CControlListener* listener, std::int64_t tag);
    ~KV01TextDisplay() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext* context) override;
    void invalid() override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;

    // The text drawn for the current value.
    std::string text() const;
    CNumEdit* getValueEditor() const { return valueEditor; }
    bool valueEditorOpen() const;
    const KV01TextDisplaySettings& settings() const { return display; }

private:
    KV01TextDisplaySettings display;
    CNumEdit* valueEditor = nullptr;
};
