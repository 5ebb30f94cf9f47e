/*
 * Connects the bound controls, the engine's curve block and the editing view. A user's change
 * arrives at valueChanged, which runs react and then passes the control to the main listener; a
 * value set by program arrives through m_valueTap and runs react alone. The block pointer is kept
 * here and handed to the view, which shares the same memory. Several bound controls and the block
 * may arrive before the view exists, so setEditorSettings repeats their current state to a new
 * view.
 */
#include "KV01CurveEditor.h"

#include "CDrawContext.h"
#include "CurveEnvelopeModels.h"
#include "CurveSegmentList.h"
#include "DummyCControl.h"
#include "EditorPanelLook.h"
#include "KV01CurveEditorEditor.h"

#include <cstdlib>
#include <cstring>

using tessiv::Vexa::CustomData;

namespace {

// drawRect uses this to leave out the background or the cover when its colour was not given.
bool isSet(const CColor& c) { return !(c == kUnsetColor); }

// A control value as the views take whole numbers: truncated, saturated, NaN as 0.
int32_t whole(float v) { return curvemodels::parameterInteger(double(v)); }

constexpr char kParameterPrefix[] = "curveParameter_";
// The subtraction removes the terminating null, which leaves 15 characters, so the role's number
// starts at index 15.
constexpr size_t kParameterPrefixLength = sizeof kParameterPrefix - 1;

} // namespace

// The scaled rectangles start as plain copies, which corresponds to a factor of 1 until
// setScaleFactor is called.
KV01CurveEditor::KV01CurveEditor(const KV01CurveEditorContainerSettings& settings, CControlListener* listener)
    : CViewContainer(settings.rect, settings.frame, nullptr), m_settings(settings), m_mainListener(listener),
      m_tabRectScaled(settings.tabRect), m_disabledRectScaled(settings.disabledRect)
{
    setTransparency(true);
    m_customDataKey.clear();
}

KV01CurveEditor::~KV01CurveEditor()
{
    // The children go while the container is whole and no longer pointed at.
    m_onOffControl = m_loopModeControl = m_parameterModeControl = nullptr;
    m_parameterControls.clear();
    m_onOffViews.clear();
    m_editingView = nullptr;
    removeAll(true);
    // The loop controls are not added as child views, so removeAll does not reach them and the
    // container gives up its own references here, for the current pair and then for the replaced
    // ones.
    for (DummyCControl* control : {m_loopStartControl, m_loopEndControl})
        if (control)
            control->dropReference();
    for (DummyCControl* control : m_retiredLoopControls)
        control->dropReference();
}

bool KV01CurveEditor::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01CurveEditor") == 0 || CViewContainer::isTypeOf(className);
}

// The conversion to the base class needs the complete view type, which the header only declares.
KV01CurveEditor::KV01CurveEditorEditorBase* KV01CurveEditor::view() const { return m_editingView; }

CControl* KV01CurveEditor::getRoleControl(const std::string& role) const
{
    // The table holds pointers to members rather than controls, so one static copy serves all
    // editors and is applied to this one at the end. The two text displays and the numbered
    // parameters are not in it, so their roles give null, as does a role that is in the table but
    // not yet bound.
    static const std::map<std::string, CControl* KV01CurveEditor::*> members = {
        {"onOff", &KV01CurveEditor::m_onOffControl},
        {"reverseMode", &KV01CurveEditor::m_reverseModeControl},
        {"loopMode", &KV01CurveEditor::m_loopModeControl},
        {"syncMode", &KV01CurveEditor::m_syncModeControl},
        {"speedScale", &KV01CurveEditor::m_speedScaleControl},
        {"recordMode", &KV01CurveEditor::m_recordModeControl},
        {"zoomIn", &KV01CurveEditor::m_zoomInControl},
        {"zoomOut", &KV01CurveEditor::m_zoomOutControl},
        {"copyToCB", &KV01CurveEditor::m_copyToClipboardControl},
        {"copyFromCB", &KV01CurveEditor::m_pasteFromClipboardControl},
        {"curveEditorMode", &KV01CurveEditor::m_curveEditorModeControl},
        {"curveParameter_mode", &KV01CurveEditor::m_parameterModeControl},
        {"clear", &KV01CurveEditor::m_clearControl},
        {"timesignum", &KV01CurveEditor::m_timeSigNumControl},
        {"timesigden", &KV01CurveEditor::m_timeSigDenControl},
        {"gridScale", &KV01CurveEditor::m_gridScaleControl},
    };
    const auto it = members.find(role);
    return it == members.end() ? nullptr : this->*(it->second);
}

void KV01CurveEditor::fillDefaultCurve(CustomData* block)
{
    // Times are relative to the previous breakpoint, so the five points lie at 0, 0.4, 0.7, 1.0
    // and 2.0 seconds. The third segment holds the level 0.6 that the second one reached.
    block->version = 1;
    block->type = curveblock::kType;
    curveblock::clearPoints(block);
    // -10.3616 as the engine's presets store it: the float with bits 0xC125C91D.
    float bend;
    // Copying the bit pattern gives exactly this float, with no rounding from a decimal literal.
    const uint32_t bits = 0xC125C91Du;
    std::memcpy(&bend, &bits, sizeof bend);
    curveblock::writePoint(block, 0, 0.0f, 0.0f, 0.0f, tessiv::Vexa::kCurveHold);
    curveblock::writePoint(block, 1, 0.4f, 1.0f, 0.0f, tessiv::Vexa::kCurveLinear);
    curveblock::writePoint(block, 2, 0.3f, 0.6f, bend, tessiv::Vexa::kCurveExp10);
    curveblock::writePoint(block, 3, 0.3f, 0.6f, 0.0f, tessiv::Vexa::kCurveHold);
    curveblock::writePoint(block, 4, 1.0f, 0.0f, bend, tessiv::Vexa::kCurveExp10);
    // This also sets the size to 36 + 16 × 5 = 116, so the full size has to be assigned after it.
    curveblock::setCount(block, 5);
    // Clearing CDClaimed marks the block as filled: if the same block is announced again,
    // onCustomData keeps the user's curve instead of writing the default over it.
    block->flags = (block->flags & ~uint32_t(tessiv::Vexa::CDClaimed)) | tessiv::Vexa::CDToBeSaved;
    // The whole block: the engine's session reload writes 36 + 16 × count instead.
    block->size = curveblock::kFullSize;
}

// Takes over a block from the engine. Blocks of another type are ignored and leave the current one
// in place.
void KV01CurveEditor::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t, int32_t)
{
    CustomData* block = key.block;
    if (!block || block->type != kBlockType)
        return;
    m_segmentList = block;
    // The default goes in before the view receives the block, so the view does not see an unfilled
    // one.
    if (block->flags & tessiv::Vexa::CDClaimed)
        fillDefaultCurve(block);
    if (m_editingView)
        m_editingView->setSegmentList(block);
}

// Builds the view and then brings it up to date. bindRoleControl passes a control's state on only
// if a view is already there, so whatever was bound earlier is sent from here.
void KV01CurveEditor::setEditorSettings(const KV01CurveEditorSettings& settings)
{
    m_editorSettings = settings;
    if (m_editingView) {
        // The old view has to leave the container before the pointer is overwritten, since this
        // pointer is the only direct handle to it kept here.
        removeView(m_editingView, true);
        m_editingView = nullptr;
    }
    // The container may not be attached to a frame yet; the frame from the settings then stands
    // in.
    CFrame* frame = getFrame() ? getFrame() : m_settings.frame;
    m_editingView = new KV01CurveEditorEditor(frame, m_editorSettings, this);
    m_editingView->setDataClient(this);
    if (m_dropListener)
        m_editingView->setDropListener(m_dropListener);
    for (const auto& [number, control] : m_parameterControls)
        m_editingView->setParameter(number, control->getValue());
    if (m_parameterModeControl)
        m_editingView->setModelParameterMode(m_parameterModeControl->getValue());
    addView(m_editingView);
    if (m_readoutDisplay)
        m_editingView->setReadout(m_readoutDisplay);
    if (m_timeDisplayLabel)
        m_editingView->setTimeDisplay(m_timeDisplayLabel);
    if (m_syncModeControl)
        m_editingView->setMusicalTimeValue(whole(m_syncModeControl->getValue()));
    if (m_timeSigNumControl)
        m_editingView->setTimeSigNumerator(whole(m_timeSigNumControl->getValue()));
    if (m_timeSigDenControl)
        m_editingView->setTimeSigDenominator(whole(m_timeSigDenControl->getValue()));
    if (m_gridScaleControl)
        m_editingView->setGridScale(whole(m_gridScaleControl->getValue()));
    // A block that came before the view reaches it now.
    if (m_segmentList)
        m_editingView->setSegmentList(m_segmentList);
}

// Stores the control under its role, gives the view its current value where the role has one to
// pass on, and finally attaches the listeners. Binding a role again replaces the stored pointer.
void KV01CurveEditor::bindRoleControl(const std::string& role, CControl* control)
{
    if (!control)
        return;
    // Roles that set this also get m_valueTap, so they react to values set by program and to
    // modulation; the others report through the control listener only.
    bool valueListener = false;
    if (role == "onOff") {
        m_onOffControl = control;
        valueListener = true;
    } else if (role == "loopMode") {
        m_loopModeControl = control;
        valueListener = true;
    } else if (role == "curveParameter_mode") {
        // This exact match has to come before the prefix test below: strtol finds no digits in
        // "mode" and returns 0, so the control would otherwise be filed as parameter 0.
        m_parameterModeControl = control;
        valueListener = true;
    } else if (role.compare(0, kParameterPrefixLength, kParameterPrefix) == 0) {
        // "curveParameter_12" gives key 12. A second control with the same number replaces the
        // first in the map.
        const long n = std::strtol(role.c_str() + kParameterPrefixLength, nullptr, 10);
        m_parameterControls[uint8_t(n)] = control;
        valueListener = true;
    } else if (role == "displayUser") {
        // A control of another class leaves the pointer null, and the view is then not told about
        // it.
        m_readoutDisplay = dynamic_cast<CTextDisplay*>(control);
        if (m_editingView && m_readoutDisplay)
            m_editingView->setReadout(m_readoutDisplay);
    } else if (role == "curveTimeDisplay") {
        m_timeDisplayLabel = dynamic_cast<CTextLabel*>(control);
        if (m_editingView && m_timeDisplayLabel)
            m_editingView->setTimeDisplay(m_timeDisplayLabel);
    } else if (role == "syncMode") {
        m_syncModeControl = control;
        if (m_editingView)
            m_editingView->setMusicalTimeValue(whole(control->getValue()));
    } else if (role == "timesignum") {
        m_timeSigNumControl = control;
        if (m_editingView)
            m_editingView->setTimeSigNumerator(whole(control->getValue()));
    } else if (role == "timesigden") {
        m_timeSigDenControl = control;
        if (m_editingView)
            m_editingView->setTimeSigDenominator(whole(control->getValue()));
    } else if (role == "gridScale") {
        m_gridScaleControl = control;
        if (m_editingView)
            m_editingView->setGridScale(whole(control->getValue()));
    } else if (role == "reverseMode") {
        m_reverseModeControl = control;
    } else if (role == "speedScale") {
        m_speedScaleControl = control;
    } else if (role == "recordMode") {
        m_recordModeControl = control;
    } else if (role == "zoomIn") {
        m_zoomInControl = control;
    } else if (role == "zoomOut") {
        m_zoomOutControl = control;
    } else if (role == "copyToCB") {
        m_copyToClipboardControl = control;
    } else if (role == "copyFromCB") {
        m_pasteFromClipboardControl = control;
    } else if (role == "curveEditorMode") {
        m_curveEditorModeControl = control;
    } else if (role == "clear") {
        m_clearControl = control;
    } else {
        // Returning here skips the listener calls below, so a control with an unknown role keeps
        // the listeners it had.
        return;
    }
    control->setListener(this);
    if (valueListener)
        control->setValueListener(&m_valueTap);
}

// The list only refers to the views and does not own them; updateOnOffState switches them together
// with the editor.
void KV01CurveEditor::addOnOffView(CView* view)
{
    if (view)
        m_onOffViews.push_back(view);
}

DummyCControl* KV01CurveEditor::setModulationDummy(int64_t tag, bool isEnd)
{
    // The container holds the reference from this new and gives it up in the destructor, even if
    // the control has been replaced by then.
    auto* control = new DummyCControl(this, tag);
    control->setValueListener(&m_valueTap);
    // A reference to the member, so that the code below replaces the start or the end control in
    // place.
    DummyCControl*& place = isEnd ? m_loopEndControl : m_loopStartControl;
    // The former control stays registered with the editor under its binding: it is
    // detached here and goes with the container, never while the editor can reach it.
    if (place) {
        place->setListener(nullptr);
        place->setValueListener(nullptr);
        m_retiredLoopControls.push_back(place);
    }
    place = control;
    return control;
}

void KV01CurveEditor::updateOnOffState()
{
    // Without an on/off control the editor counts as switched on.
    bool on = true;
    if (m_onOffControl) {
        // Only exactly 1 and exactly 0 switch; a value in between, such as 0.5, leaves the state
        // as it is.
        const float v = m_onOffControl->getValue();
        if (v == 1.0f)
            on = true;
        else if (v == 0.0f)
            on = false;
        else
            return;
    }
    // Nothing is switched or redrawn when the state stays the same.
    if (isActive() == on)
        return;
    // The qualified call goes directly to CView, past any override in CViewContainer; the views to
    // be switched are the registered ones and the editing view.
    CView::setActive(on);
    for (CView* v : m_onOffViews)
        v->setActive(on);
    if (m_editingView)
        m_editingView->setEditorActive(on);
    // The cover over a switched-off panel is painted in drawRect, so a change of state needs a
    // redraw.
    invalid();
}

void KV01CurveEditor::refreshModelParameters()
{
    if (!m_editingView || m_parameterControls.empty())
        return;
    // The values are gathered first so that the view receives the whole set in one call, not one
    // call per parameter.
    std::map<uint8_t, double> values;
    for (const auto& [number, control] : m_parameterControls)
        values[number] = control->getValue();
    m_editingView->setParameters(values);
}

// Finds the role by comparing pointers. Roles that are not bound are null and so match no control.
void KV01CurveEditor::react(CControl* control, bool user)
{
    KV01CurveEditorEditorBase* v = view();
    // Handled ahead of the check for a view, because switching also concerns the container and the
    // registered views.
    if (control == m_onOffControl) {
        updateOnOffState();
        return;
    }
    if (control == m_loopStartControl || control == m_loopEndControl) {
        // The user side of a loop-point control is the engine's: only its values count.
        if (!user && v) {
            if (control == m_loopStartControl)
                v->setLoopStart(whole(control->getValue()));
            else
                v->setLoopEnd(whole(control->getValue()));
        }
        return;
    }
    if (!v)
        return;
    // The first match wins. The clear role acts only at exactly 1, so a button's return to 0 does
    // not clear again. Zoom, clipboard and curve editor mode need a user's action; the same
    // controls set by program fall through to the parameter search and find nothing there.
    const float value = control->getValue();
    if (control == m_loopModeControl)
        v->setLoopModeValue(whole(value));
    else if (control == m_syncModeControl)
        v->setMusicalTimeValue(whole(value));
    else if (control == m_parameterModeControl)
        v->setModelParameterMode(value);
    else if (control == m_clearControl && value == 1.0f)
        v->clearCurve();
    else if (control == m_timeSigNumControl)
        v->setTimeSigNumerator(whole(value));
    else if (control == m_timeSigDenControl)
        v->setTimeSigDenominator(whole(value));
    else if (control == m_gridScaleControl)
        v->setGridScale(whole(value));
    else if (user && control == m_zoomInControl)
        v->zoom(true);
    else if (user && control == m_zoomOutControl)
        v->zoom(false);
    else if (user && control == m_copyToClipboardControl)
        v->copyToClipboard();
    else if (user && control == m_pasteFromClipboardControl)
        v->pasteFromClipboard();
    else if (user && control == m_curveEditorModeControl)
        v->setSustainMode(whole(value));
    else
        for (const auto& [number, c] : m_parameterControls)
            if (c == control)
                v->setParameter(number, value);
}

void KV01CurveEditor::valueChanged(CControl* control)
{
    // The view is brought up to date before the main listener hears of the change. For a loop
    // control react does nothing on this path, so the change just goes on to the listener.
    react(control, true);
    if (m_mainListener)
        m_mainListener->valueChanged(control);
}

// Edit begin, edit end and learn selection have no reaction of their own and are only relayed, if
// there is a main listener.
void KV01CurveEditor::controlBeginEdit(CControl* control)
{
    if (m_mainListener)
        m_mainListener->controlBeginEdit(control);
}

void KV01CurveEditor::controlEndEdit(CControl* control)
{
    if (m_mainListener)
        m_mainListener->controlEndEdit(control);
}

void KV01CurveEditor::controlLearnSelect(CControl* control, int32_t state)
{
    if (m_mainListener)
        m_mainListener->controlLearnSelect(control, state);
}

// The main listener is left out on purpose of direction: it handles changes made by the user, and
// a value that came from the engine would otherwise be written back.
void KV01CurveEditor::valueChangedFromEngine(CControl* control) { react(control, false); }

// Modulation reaches only the model's mode and its numbered parameters. The view gets the
// modulated value here, where react passes the control's own value.
void KV01CurveEditor::modValueChanged(CControl* control)
{
    if (!m_editingView)
        return;
    if (control == m_parameterModeControl) {
        m_editingView->setModelParameterMode(control->getModValue());
        return;
    }
    for (const auto& [number, c] : m_parameterControls)
        if (c == control)
            m_editingView->setParameter(number, control->getModValue());
}

void KV01CurveEditor::drawRect(CDrawContext* context, const CRect& updateRect)
{
    const CRect& r = getViewSize();
    if (isSet(m_settings.backgroundColor)) {
        context->setFillColor(m_settings.backgroundColor);
        // Type 1 fills the whole rectangle, type 2 paints no background, and any other type draws
        // the tab with the body below it.
        if (m_settings.tabType == 1)
            context->drawRect(r, 1);
        else if (m_settings.tabType != 2)
            editorpanel::drawTabAndBody(context, r, m_tabRectScaled);
    }
    // The order sets the layers: background first, then the children, and the cover last so that
    // it lies over them.
    CViewContainer::drawRect(context, updateRect);
    if (!isActive() && isSet(m_settings.disabledColor))
        editorpanel::drawDisabledCover(*this, context, m_disabledRectScaled, m_settings.disabledColor);
}

void KV01CurveEditor::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    // Scaling starts from the unscaled settings each time, so factors do not build up: 1.5
    // followed by 2 gives twice the size, not three times.
    m_tabRectScaled = m_settings.tabRect.scaled(factor);
    m_disabledRectScaled = m_settings.disabledRect.scaled(factor);
}

void KV01CurveEditor::applyProperties(const std::map<std::string, std::string>& properties)
{
    // Properties go to the editing view alone; before it exists they have no effect.
    if (m_editingView)
        m_editingView->applyProperties(properties);
}

CView* KV01CurveEditor::getViewAt(const CPoint& where, bool deep, bool selfWhenNone) const
{
    if (!getFrame() || !isVisible())
        return nullptr;
    // Children take precedence. Passing false keeps the base class from answering with the
    // container itself, which is decided below.
    if (CView* v = CViewContainer::getViewAt(where, deep, false))
        return v;
    // Once there is a view with a block, the container answers for itself even if the caller did
    // not ask for that. The cast is needed because this const method returns a mutable view.
    if (m_editingView && m_segmentList)
        return const_cast<KV01CurveEditor*>(this);
    return selfWhenNone ? const_cast<KV01CurveEditor*>(this) : nullptr;
}
