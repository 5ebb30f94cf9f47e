#include "KV01ExpandViewButton.h"

#include "CBitmap.h"
#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CViewContainer.h"
#include "KV01ViewContainer1.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

KV01ExpandViewButton::KV01ExpandViewButton(const KV01ExpandViewButtonSettings& settings, CView* view,
                                           KV01ExpandViewParent* parent)
    : CControl(settings.size, nullptr, 0), s(settings), scaledSize(settings.size), expanded(view),
      expandParent(parent)
{
    if (!s.font)
        s.font = kFont12;
    if (expanded)
        expanded->addReference();
    setHoverTracking(true);
}

KV01ExpandViewButton::~KV01ExpandViewButton()
{
    if (expanded)
        expanded->dropReference();
}

bool KV01ExpandViewButton::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ExpandViewButton") == 0 || CControl::isTypeOf(className);
}

void KV01ExpandViewButton::invalid()
{
    invalidRect(getViewSize());
    setDirty(false);
}

void KV01ExpandViewButton::draw(CDrawContext* context)
{
    const bool over = isMouseOver();
    CColor face = over ? s.offColorHL : s.offColor;
    if (!isActive())
        face = s.disabledColor;
    else if (pressed)
        face = over ? s.pushedColorHL : s.pushedColor;
    const CRect r = getViewSize();
    context->setFillColor(face);
    context->drawRoundRect(r, 1, s.roundedRatio);
    if (!s.text.empty()) {
        context->setFont(s.font);
        context->setFontColor(over ? s.textColorHL : s.textColor);
        context->drawTextInRect(s.text.c_str(), r);
    } else if (s.image) {
        CBitmap* image = over && s.imageHL ? s.imageHL : s.image;
        const double k = getScaleFactor() / (image->getScale() > 0 ? image->getScale() : 1.0);
        const double w = image->getWidth() * k, h = image->getHeight() * k;
        const double x = r.left + (r.getWidth() - w) / 2, y = r.top + (r.getHeight() - h) / 2;
        image->draw(context, CRect(x, y, x + w, y + h), CPoint());
    }
    setDirty(false);
}

void KV01ExpandViewButton::show()
{
    if (expandParent) {
        expandParent->showExpandedView(expanded);
    } else if (CFrame* frame = expanded->getFrame()) {
        frame->addOverlayView(expanded);
    }
}

void KV01ExpandViewButton::collapseTarget()
{
    if (!expanded)
        return;
    if (expandParent) {
        expandParent->hideExpandedView(expanded);
    } else if (CFrame* frame = expanded->getFrame()) {
        frame->removeOverlayView(expanded);
        // A panel shown some other way is hidden all the same.
        expanded->setVisible(false);
    }
}

void KV01ExpandViewButton::expandTarget()
{
    if (expanded && !expanded->isVisible())
        show();
}

void KV01ExpandViewButton::sendToTarget(const std::string& text)
{
    if (expanded)
        expanded->handleViewCommand(text, true);
}

void KV01ExpandViewButton::addRoleControlListener(KV01RoleControlListener* listener)
{
    if (auto* roles = dynamic_cast<KV01RoleControlContainer*>(expanded)) {
        roles->setRoleControlListener(listener);
        return;
    }
    auto* panel = dynamic_cast<CViewContainer*>(expanded);
    if (!panel)
        return;
    for (int32_t i = 0; i < panel->getNbViews(); ++i)
        if (auto* roles = dynamic_cast<KV01RoleControlContainer*>(panel->getView(i))) {
            roles->setRoleControlListener(listener);
            return;
        }
}

void KV01ExpandViewButton::valueChanged(CControl*) { collapseTarget(); }

CMouseResult KV01ExpandViewButton::onMouseDown(CPoint&, const CMouseButtons& buttons)
{
    if (!isActive() || !(buttons & kLButton))
        return kMouseEventNotHandled;
    if (s.hasPushedColor) {
        pressed = true;
        invalid();
    }
    return kMouseEventHandled;
}

CMouseResult KV01ExpandViewButton::onMouseUp(CPoint&, const CMouseButtons&)
{
    if (!isActive())
        return kMouseEventNotHandled;
    if (expanded) {
        if (expanded->isVisible())
            collapseTarget();
        else
            show();
    }
    if (s.hasPushedColor)
        pressed = false;
    invalid();
    return kMouseEventHandled;
}

CMouseResult KV01ExpandViewButton::onMouseMoved(CPoint&, const CMouseButtons&)
{
    return isActive() ? kMouseEventHandled : kMouseEventNotHandled;
}

bool KV01ExpandViewButton::removed(CView* parent)
{
    if (s.contractOnRemove && expanded && expanded->isVisible() && expanded->getFrame())
        collapseTarget();
    return CControl::removed(parent);
}

void KV01ExpandViewButton::placeFirstChild()
{
    auto* container = dynamic_cast<CViewContainer*>(expanded);
    if (!container || container->getNbViews() == 0)
        return;
    CView* child = container->getView(0);
    const double k = getScaleFactor();
    CRect r = child->getViewSize();
    const double w = r.getWidth(), h = r.getHeight();
    r = CRect(expandX * k, expandY * k, expandX * k + w, expandY * k + h);
    child->setViewSize(r, true);
    child->setMouseableArea(r);
}

void KV01ExpandViewButton::applyConfiguration(const std::map<std::string, std::string>& parameters)
{
    const auto x = parameters.find("EXPANDX");
    if (x == parameters.end())
        return;
    expandX = std::strtod(x->second.c_str(), nullptr);
    const auto y = parameters.find("EXPANDY");
    if (y == parameters.end())
        return;
    expandY = std::strtod(y->second.c_str(), nullptr);
    placeFirstChild();
}

void KV01ExpandViewButton::setScaleFactor(double factor)
{
    CControl::setScaleFactor(factor);
    scaledSize = getViewSize();
    if (expandX != -1.0 && expandY != -1.0)
        placeFirstChild();
}

std::string KV01ExpandViewButton::describeState() const
{
    return isExpanded() ? "expanded=1" : "expanded=0";
}
