/*
 * Lets child controls steer their own panel according to the role each was bound under. A bound
 * control reports by two routes, the value tap into controlValueChanged and the control listener
 * into valueChanged; both end in applyOnOff, applyColorChange or the role listener, and only the
 * second also passes the edit to the parent listener. Values can also come the other way, from a
 * custom-data block into the role controls. Bindings and ranges are merely stored when added, so
 * finishSetup has to follow them to bring the panel in line with its controls.
 */
#include "KV01ViewContainer1.h"

#include "CDrawContext.h"
#include "CTextLabel.h"
#include "CustomDataText.h"
#include "KV01Buttons.h"

#include <TVK/Strings.h>

#include <cstring>

namespace {

// A text block holding a nested string map.
constexpr int32_t kRoleTextBlockType = 32391;

} // namespace

KV01ViewContainer1::KV01ViewContainer1(const KV01ViewContainer1Settings& settings, CControlListener* parentListener)
    : CViewContainer(settings.size, settings.frame), settings(settings), parentListener(parentListener),
      disabledRectScaled(settings.disabledRect), disabled2RectScaled(settings.disabled2Rect)
{
    setBackgroundColor(settings.backgroundColor);
    setDisabledBackgroundColor(settings.backgroundColor);
}

KV01ViewContainer1::~KV01ViewContainer1()
{
    // The children go while the panel is whole, no longer pointed at.
    onOffControl = colorChangeControl = nullptr;
    enabledByOnOff.clear();
    roleControls.clear();
    // Left to the base destructor, this would run after valueTap and the maps are destroyed, while
    // the children still hold pointers to the tap.
    removeAll(true);
}

bool KV01ViewContainer1::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01ViewContainer1") == 0 || CViewContainer::isTypeOf(className);
}

void KV01ViewContainer1::bindRoleControl(const std::string& role, CControl* control)
{
    if (role.empty() || !control)
        return;
    // The two onOff roles share one slot, so the last control bound decides both the control and
    // the direction.
    if (role == "onOff" || role == "onOffReversed") {
        onOffControl = control;
        onOffReversed = role == "onOffReversed";
    } else if (role == "colorChange") {
        colorChangeControl = control;
    } else {
        roleControls.emplace(role, control);
    }
    control->setValueListener(&valueTap);
    control->setListener(this);
}

void KV01ViewContainer1::addEnabledByOnOff(CView* view)
{
    if (view)
        enabledByOnOff.push_back(view);
}

void KV01ViewContainer1::addColorChange(double minimum, double maximum, const ColorSets& sets)
{
    // Sets for a range already present are merged into it, and insert keeps the colours of a key
    // that is there: adding 0 to 0.5 twice leaves one range, with the first colours for a shared
    // key.
    ColorSets& range = colorChanges[{minimum, maximum}];
    for (const auto& entry : sets)
        range.insert(entry);
}

void KV01ViewContainer1::addImageChange(double minimum, double maximum, const ImageSets& sets)
{
    ImageSets& range = imageChanges[{minimum, maximum}];
    for (const auto& entry : sets)
        range.insert(entry);
}

void KV01ViewContainer1::finishSetup()
{
    if (onOffControl)
        applyOnOff();
    if (colorChangeControl)
        applyColorChange();
}

void KV01ViewContainer1::setRoleControlListener(KV01RoleControlListener* listener) { roleControlListener = listener; }

void KV01ViewContainer1::onOffValues(float& on, float& off) const
{
    // The button brings its own pair of values; other controls are read as 1 for on and 0 for off,
    // or swapped when the role was onOffReversed, which a KV01OnOffButton ignores.
    if (auto* button = dynamic_cast<KV01OnOffButton*>(onOffControl)) {
        on = float(button->getOnValue());
        off = float(button->getOffValue());
        return;
    }
    on = onOffReversed ? 0.0f : 1.0f;
    off = onOffReversed ? 1.0f : 0.0f;
}

void KV01ViewContainer1::applyOnOff()
{
    if (!onOffControl)
        return;
    float on = 1, off = 0;
    onOffValues(on, off);
    const float v = onOffControl->getValue();
    // Exact comparison: a control standing at 0.5 between off 0 and on 1 changes nothing.
    const bool isOn = v == on, isOff = v == off;
    if (!isOn && !isOff)
        return;
    // Already in the wanted state: stopping here avoids a needless repaint when both listener
    // routes report the same change.
    if ((isOff && !isOn && !isActive()) || (isOn && !isOff && isActive()))
        return;
    // The panel's own flag only: its other children keep theirs.
    CView::setActive(isOn);
    for (CView* view : enabledByOnOff)
        view->setActive(isOn);
    invalid();
}

void KV01ViewContainer1::setActive(bool state)
{
    CViewContainer::setActive(state);
    if (!state) {
        for (CView* view : enabledByOnOff)
            view->setActive(false);
    } else if (onOffControl) {
        // An enclosing activation never switches on what the onOff control holds off.
        float on = 1, off = 0;
        onOffValues(on, off);
        if (onOffControl->getValue() == off) {
            for (CView* view : enabledByOnOff)
                view->setActive(false);
            CView::setActive(false);
        }
    }
    invalid();
}

void KV01ViewContainer1::applyColorChange()
{
    if (!colorChangeControl)
        return;
    const double v = colorChangeControl->getValue();
    if (v == lastColorChangeValue)
        return;
    // Remembered even when there is no manager, so the manager has to be set before finishSetup
    // for the initial value to take effect. The starting DBL_MAX lets the first real value
    // through.
    lastColorChangeValue = v;
    if (!colorChangeManager)
        return;
    // Only the first range that holds the value.
    for (const auto& [range, sets] : colorChanges)
        if (range.first <= v && v <= range.second) {
            for (const auto& [key, colours] : sets)
                colorChangeManager->applyColorMap(key.first, key.second, colours);
            // With ranges 0 to 0.5 and 0.5 to 1, both ends inclusive, 0.5 takes the first, which
            // has the lower minimum.
            break;
        }
    for (const auto& [range, sets] : imageChanges)
        if (range.first <= v && v <= range.second) {
            for (const auto& [key, images] : sets)
                colorChangeManager->applyImageMap(key.first, key.second, images);
            break;
        }
}

void KV01ViewContainer1::tellRoleListener(CControl* control)
{
    if (!roleControlListener)
        return;
    // A control bound under two names is reported under the one that sorts first.
    for (const auto& [role, bound] : roleControls)
        if (bound == control) {
            roleControlListener->roleControlChanged(role.c_str(), control);
            return;
        }
}

void KV01ViewContainer1::valueChanged(CControl* control)
{
    if (control == onOffControl)
        applyOnOff();
    else if (control == colorChangeControl)
        applyColorChange();
    // The parent hears begin, change and end in one go, after the panel's own state is up to date
    // and before the role listener is told.
    if (parentListener) {
        parentListener->controlBeginEdit(control);
        parentListener->valueChanged(control);
        parentListener->controlEndEdit(control);
    }
    tellRoleListener(control);
}

void KV01ViewContainer1::controlValueChanged(CControl* control)
{
    if (control == onOffControl)
        applyOnOff();
    else if (control == colorChangeControl)
        applyColorChange();
    else
        tellRoleListener(control);
}

void KV01ViewContainer1::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t)
{
    const tessiv::Vexa::CustomData* block = key.block;
    if (!block || block->type != kRoleTextBlockType || (kind != 1 && kind != 2))
        return;
    tessiv::Vexa::NestedMap map;
    tessiv::Vexa::readNestedMap(block, map, false);
    bool textSet = false;
    for (const auto& [line, inner] : map) {
        for (const auto& [name, value] : inner) {
            if (value.empty() || value == "-         ")
                continue;
            const auto bound = roleControls.find(name);
            if (bound == roleControls.end())
                continue;
            if (auto* label = dynamic_cast<CTextLabel*>(bound->second)) {
                label->setText(value.c_str());
                textSet = true;
                break;
            }
            float number = 0;
            if (stringToFloat(value.c_str(), &number))
                bound->second->setValue(number);
        }
    }
    // A block that names no label resets every role, the values just set included.
    if (textSet)
        return;
    for (const auto& [name, control] : roleControls) {
        if (auto* label = dynamic_cast<CTextLabel*>(control))
            label->setText("");
        else
            control->setValue(0);
    }
}

void KV01ViewContainer1::drawRect(CDrawContext* context, const CRect& updateRect)
{
    CViewContainer::drawRect(context, updateRect);
    if (isActive())
        return;
    // The clip is kept here and put back last, so the one set for the overlay does not reach what
    // is drawn next.
    const CRect entryClip = context->getClipRect();
    CDrawContextState saved;
    CRect clip;
    enterLocal(context, updateRect, saved, clip);
    context->setClipRect(clip);
    context->setFillColor(settings.disabledColor);
    context->drawRect(disabledRectScaled, 1);
    if (!settings.disabled2Rect.isEmpty())
        context->drawRect(disabled2RectScaled, 1);
    restoreDrawContext(context, saved);
    context->setClipRect(entryClip);
}

void KV01ViewContainer1::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    // Scaled from the settings, not from the last result, so factors do not pile up: a width of
    // 100 at factor 2 and then 1.5 ends at 150, not 300.
    disabledRectScaled = settings.disabledRect.scaled(factor);
    disabled2RectScaled = settings.disabled2Rect.scaled(factor);
}
