// A value label that edits: dragging right or up changes the value by the whole
// range over 200 pixels (1.5 times that with Shift), the wheel and arrow keys step
// it, and a small circle on the label opens a numeric edit over it.
#pragma once

#include "CTextLabel2.h"

class CNumEdit;

// The attribute under which a numeric edit names the label that opened it.
inline constexpr std::uint32_t kOwnerAttribute = 0x6f776e20; // 'own '

class CDragLabel : public CTextLabel2 {
public:
    CDragLabel(const CRect& size, CControlListener* listener, std::int64_t tag, const char* text,
               const std::string& format, float factor, float offset, float power, CBitmap* background = nullptr,
               std::int32_t style = 0);
    ~CDragLabel() override;

    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;

    // In the parent's coordinates, like the view; the text keeps left of it.
    void setEditCircle(const CRect& rect);
    void setEditCircleColors(const CColor& frame, const CColor& fill);
    bool hasEditCircle() const { return editCircleSet; }
    const CRect& getEditCircle() const { return editCircleRect; }
    CNumEdit* getNumEdit() const { return numEdit; }

private:
    void openNumEdit();
    void closeNumEdit();
    // The value per pixel for the buttons; 0 for an empty or unusable range.
    double perPixel(const CMouseButtons& buttons) const;

    CPoint mouseDownPoint;
    CPoint lastPoint{-1, -1};
    double startValue = 0.0;
    double valuePerPixel = 0.0;
    double zoom = 1.5;
    std::int32_t lastButtons = 0;
    bool editCircleSet = false;
    CRect editCircleRect;
    CColor editCircleFrameColor{0, 0, 0, 255};
    CColor editCircleFillColor{0, 0, 0, 255};
    CNumEdit* numEdit = nullptr;
};
