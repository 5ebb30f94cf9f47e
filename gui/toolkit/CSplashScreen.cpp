/*
 * Shows and hides a modal splash view through two objects that call each other.
 * CSplashScreen::onMouseDown makes splashView modal in the frame; a click on the default view goes
 * through tellListener to CSplashScreen::valueChanged, which calls unSplash and then passes the
 * event on to the outer listener. The splash view is held by reference and not added as a child,
 * so the disabled background and the active state are forwarded to it by hand.
 */
#include "CSplashScreen.h"

#include "CBitmap.h"
#include "CFrame.h"

#include <cstring>

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background,
                             const CRect& display, const CPoint& o)
    : CControl(size, l, t, background), toDisplay(display), offset(o)
{
    splashView = new CDefaultSplashScreenView(display, this, 0, background, o);
}

// The view's listener is not set here. For valueChanged to hide it, the view must be a control
// that reports to this screen; otherwise the owner has to call unSplash.
CSplashScreen::CSplashScreen(const CRect& size, CControlListener* l, std::int64_t t, CView* view)
    : CControl(size, l, t, nullptr), toDisplay(size), splashView(view)
{
}

CSplashScreen::~CSplashScreen()
{
    if (!splashView)
        return;
    unSplash();
    // A view still shown elsewhere must not report to a screen that is gone.
    if (splashView->isTypeOf("CControl") && static_cast<CControl*>(splashView)->getListener() == this)
        static_cast<CControl*>(splashView)->setListener(nullptr);
    splashView->dropReference();
}

bool CSplashScreen::removed(CView* parent)
{
    // Runs before the base call because unSplash needs m_parentFrame to end the modal state.
    unSplash();
    return CControl::removed(parent);
}

bool CSplashScreen::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CSplashScreen") == 0 || CControl::isTypeOf(className);
}

void CSplashScreen::draw(CDrawContext*) { setDirty(false); }

bool CSplashScreen::hitTest(const CPoint& where, const CMouseButtons& buttons)
{
    return CView::hitTest(where, buttons) && (buttons & kLButton);
}

void CSplashScreen::setDisabledBackground(CBitmap* bitmap)
{
    CView::setDisabledBackground(bitmap);
    if (splashView)
        splashView->setDisabledBackground(bitmap);
}

void CSplashScreen::setActive(bool active)
{
    CView::setActive(active);
    if (splashView)
        splashView->setActive(active);
}

CMouseResult CSplashScreen::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (value == 0.0f) {
        value = 1.0f;
        // The listener is told of the showing only when the frame accepts splashView as its modal
        // view.
        if (splashView && m_parentFrame && m_parentFrame->setModalView(splashView))
            tellListener();
    } else {
        value = 0.0f;
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CSplashScreen::unSplash()
{
    value = 0.0f;
    // A modal view other than splashView is left up; in that case just the value is reset.
    if (m_parentFrame && splashView && m_parentFrame->getModalView() == splashView) {
        splashView->invalid();
        m_parentFrame->setModalView(nullptr);
    }
}

void CSplashScreen::valueChanged(CControl* control)
{
    if (control != splashView)
        return;
    // Hiding comes first, so the listener already reads value 0 when it is called.
    unSplash();
    if (listener)
        listener->valueChanged(this);
}

CDefaultSplashScreenView::CDefaultSplashScreenView(const CRect& size, CControlListener* l, std::int64_t t, CBitmap* background,
                                                   const CPoint& o)
    : CControl(size, l, t, background), offset(o)
{
}

bool CDefaultSplashScreenView::isTypeOf(const char* className) const
{
    return std::strcmp(className, "CDefaultSplashScreenView") == 0 || CControl::isTypeOf(className);
}

void CDefaultSplashScreenView::draw(CDrawContext* context)
{
    if (CBitmap* bitmap = getDrawBackground())
        bitmap->draw(context, m_size, offset);
    setDirty(false);
}

CMouseResult CDefaultSplashScreenView::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!m_active || !(buttons & kLButton))
        return kMouseEventNotHandled;
    tellListener();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}
