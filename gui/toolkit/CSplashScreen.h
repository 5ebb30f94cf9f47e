// CSplashScreen: an invisible click area; a left click shows the splash view as the
// frame's modal view, and the splash view's own click (it reports to this screen as
// its listener) hides it again. Value 1 while shown, 0 otherwise.
#pragma once

#include "CControl.h"

class CSplashScreen : public CControl, public CControlListener {
public:
    // The default splash view: the background drawn over toDisplay (frame coordinates).
    CSplashScreen(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background, const CRect& toDisplay,
                  const CPoint& offset = CPoint());
    // The given view, whose reference passes to the splash screen.
    CSplashScreen(const CRect& size, CControlListener* listener, std::int64_t tag, CView* splashView);
    ~CSplashScreen() override;

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    bool hitTest(const CPoint& where, const CMouseButtons& buttons) override;
    void setDisabledBackground(CBitmap* bitmap) override;
    void setActive(bool active) override;
    // Taken out of the tree: the splash view goes too.
    bool removed(CView* parent) override;
    bool isTypeOf(const char* className) const override;

    virtual void unSplash();
    virtual void setDisplayArea(const CRect& rect) { toDisplay = rect; }
    virtual CRect getDisplayArea() const { return toDisplay; }
    void valueChanged(CControl* control) override;

    CView* getSplashView() const { return splashView; }

private:
    CRect toDisplay;
    CPoint offset;
    CView* splashView = nullptr;
};

// Draws its bitmap and reports every left click to its listener.
class CDefaultSplashScreenView : public CControl {
public:
    CDefaultSplashScreenView(const CRect& size, CControlListener* listener, std::int64_t tag, CBitmap* background,
                             const CPoint& offset);

    void draw(CDrawContext* context) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;

private:
    CPoint offset;
};
