// The step editor's panel: construction, role binding, loop-point controls, on/off,
// its look, and the arrival of the block.
#include "KV01StepEditor.h"

#include "CDrawContext.h"
#include "COptionMenu2.h"
#include "CScrollView.h"
#include "CTextLabel.h"
#include "DummyCControl.h"
#include "EditorPanelLook.h"
#include "KV01ExpandingViewsContainer.h"
#include "StepEditorNumbers.h"

#include <cstring>

namespace {

// getCustomDataKey answers by reference, so the string has to outlive the call; the function-local
// static provides that.
const std::string& fixedKey()
{
    static const std::string key = "com.Tessiv.Castine.KVStepEditor";
    return key;
}

bool isSetColor(const CColor& c) { return !(c == kUnsetColor); }

// A loop point whose low 32 bits are -1 is neither written nor told.
bool pushable(uint64_t step) { return uint32_t(step) != 0xFFFFFFFFu; }

// Turns the panel's unset marker into the one the controls carry: kUnsetLoop gives -1, step 4
// gives 4. kUnsetLoop passes pushable, so clearing a loop point does reach the listeners.
int32_t loopControlValue(uint64_t step) { return step == KV01StepEditor::kUnsetLoop ? -1 : int32_t(step); }

} // namespace

// The two scaled rectangles start as plain copies, which is right for a factor of 1;
// setScaleFactor replaces them.
KV01StepEditor::KV01StepEditor(const KV01StepEditorContainerSettings& settings, CControlListener* listener)
    : CViewContainer(settings.size, settings.frame), m_settings(settings), m_listener(listener),
      m_tabScaled(settings.tabRect), m_disabledScaled(settings.disabledRect)
{
    // The panel paints its own look in drawRect.
    setTransparency(true);
}

KV01StepEditor::~KV01StepEditor()
{
    // The children go while the panel is whole and no longer pointed at.
    m_roles.clear();
    // These pointers are not owned through the fields: the children belong to the view tree.
    // Clearing them before removeAll means a callback from a dying child finds no role and no
    // editing view.
    m_displayUser = nullptr;
    m_enabledByOnOff.clear();
    m_frameSubMenus.clear();
    m_editor = nullptr;
    removeAll(true);
    // The loop-point controls were never added as children, so removeAll does not reach them and
    // the panel gives back its own reference.
    for (DummyCControl* control : {m_loopStart, m_loopEnd})
        if (control)
            control->dropReference();
    m_loopStart = m_loopEnd = nullptr;
}

bool KV01StepEditor::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01StepEditor") == 0 || CViewContainer::isTypeOf(className);
}

const std::string& KV01StepEditor::getCustomDataKey() const
{
    return m_settings.keyText.empty() ? fixedKey() : m_settings.keyText;
}

// The order gives the layers: panel look, children, then the cover, which has to come last to lie
// over the children while the panel is off.
void KV01StepEditor::drawRect(CDrawContext* context, const CRect& updateRect)
{
    const CRect s = getViewSize();
    const CColor& back = m_settings.backgroundColor;
    if (m_settings.tabType == 1) {
        if (isSetColor(back)) {
            context->setFillColor(back);
            context->drawRect(s, 1);
        }
    } else if (m_settings.tabType != 2) {
        // The strip behind the tab is painted even when the background colour is unset; the tab
        // and body then go over it.
        context->setFillColor(CColor{0x44, 0x44, 0x44, 255});
        context->drawRect(CRect(s.left, s.top, s.right, s.top + m_tabScaled.getHeight()), 1);
        if (isSetColor(back)) {
            context->setFillColor(back);
            editorpanel::drawTabAndBody(context, s, m_tabScaled);
        }
    }
    CViewContainer::drawRect(context, updateRect);
    if (!isActive() && isSetColor(m_settings.disabledColor))
        editorpanel::drawDisabledCover(*this, context, m_disabledScaled, m_settings.disabledColor);
}

void KV01StepEditor::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    // Scaled from the unscaled settings each time, so factors do not pile up: a tab 100 wide is
    // 150 at factor 1.5 and then 200 at factor 2, not 300.
    m_tabScaled = m_settings.tabRect.scaled(factor);
    m_disabledScaled = m_settings.disabledRect.scaled(factor);
}

void KV01StepEditor::applyProperties(const std::map<std::string, std::string>& properties)
{
    if (m_editor)
        m_editor->applyProperties(properties);
}

// ---- building -----------------------------------------------------------------------

void KV01StepEditor::setRoleControl(const std::string& role, CControl* control)
{
    static const char* const kRoles[] = {
        "onOff",    "reverseMode", "loopMode",   "syncMode",   "gridScale",        "speedScale", "resetMode",
        "displayUser", "frameSelection", "minValue", "maxValue", "copyToCB", "copyFromCB", "copyToCBEx",
        "shapesExpandView", "shiftLeft", "shiftRight", "clear", "foldMode"};
    static const char* const kValueListened[] = {"onOff", "loopMode", "gridScale", "frameSelection"};
    if (!control)
        return;
    bool known = false;
    for (const char* name : kRoles)
        known = known || role == name;
    // An unknown name returns before any listener is set, so that control goes on reporting to
    // whoever it reported to before.
    if (!known)
        return;
    m_roles[role] = control;
    control->setListener(this);
    // These roles are also heard through m_valueTap, which carries value changes made by a program
    // as well as the modulation of the frame selection.
    for (const char* name : kValueListened)
        if (role == name)
            control->setValueListener(&m_valueTap);
    if (role == "displayUser") {
        // A control that is no text display gives null here, which leaves the panel without a
        // value display. If the editing view does not exist yet, createEditor hands the display
        // over later.
        m_displayUser = dynamic_cast<CTextDisplay*>(control);
        if (m_editor)
            m_editor->setValueDisplay(m_displayUser);
    } else if (role == "shapesExpandView") {
        if (auto* button = dynamic_cast<KV01ExpandViewButton*>(control))
            button->addRoleControlListener(this);
    }
}

CControl* KV01StepEditor::getRoleControl(const std::string& role) const
{
    const auto found = m_roles.find(role);
    return found == m_roles.end() ? nullptr : found->second;
}

// Searches by control instead of by name. A control bound under several roles answers the
// alphabetically first, as the map is sorted. The text belongs to the map key and is valid as long
// as that entry exists.
const char* KV01StepEditor::roleOf(const CControl* control) const
{
    for (const auto& [role, bound] : m_roles)
        if (bound == control)
            return role.c_str();
    return nullptr;
}

void KV01StepEditor::addEnabledByOnOff(CView* view)
{
    // The pointer is kept without a reference, so the view has to live as long as the panel may
    // switch it on or off.
    if (view)
        m_enabledByOnOff.push_back(view);
}

// Bindings and the block may arrive before the editing view, so whatever is already there is
// handed over here: loop mode, value display, then the block. A second call changes nothing, not
// even the stored settings.
void KV01StepEditor::createEditor(const KV01StepEditorSettings& settings)
{
    if (m_editor)
        return;
    m_editorSettings = settings;
    m_editor = new KV01StepEditorEditor(m_editorSettings, this);
    addView(m_editor);
    if (CControl* loopMode = getRoleControl("loopMode"))
        m_editor->setLoopMode(stepnumbers::toInt32(loopMode->getValue()));
    if (m_displayUser)
        m_editor->setValueDisplay(m_displayUser);
    if (m_block)
        m_editor->attachSequence(m_block);
}

DummyCControl* KV01StepEditor::createLoopPointControl(int64_t binding, bool isEnd)
{
    auto* control = new DummyCControl(this, binding);
    DummyCControl*& slot = isEnd ? m_loopEnd : m_loopStart;
    // The panel holds one reference per slot, so the control being replaced is released before the
    // slot is overwritten.
    if (slot)
        slot->dropReference();
    slot = control;
    // The two listeners split the work: plain values come in through m_valueTap, modulation values
    // and their visibility through the panel itself.
    control->setValueListener(&m_valueTap);
    control->setModValueListener(this);
    return control;
}

void KV01StepEditor::setExpandingContainer(KV01ExpandingViewsContainer01* container)
{
    m_expandingContainer = container;
    if (container)
        container->addChildView(this);
}

void KV01StepEditor::rebuildFrameMenu()
{
    buildFrameMenu(0);
    applyOnOff();
}

// ---- state ---------------------------------------------------------------------------

void KV01StepEditor::applyOnOff()
{
    CControl* onOff = getRoleControl("onOff");
    if (!onOff)
        return;
    const float v = onOff->getValue();
    // Nothing happens when the panel already agrees with the control or when the value is neither
    // exactly 0 nor 1, so repeated calls do not lay out again.
    if ((v == 1.0f && isActive()) || (v == 0.0f && !isActive()) || (v != 1.0f && v != 0.0f))
        return;
    const bool on = v == 1.0f;
    // The panel's own flag: its children follow through the list below.
    m_active = on;
    setDirty(true);
    if (m_settings.resizeOnOnOff) {
        const double f = getScaleFactor();
        const CRect r = getViewSize();
        const double w = on ? m_settings.size.getWidth() : m_settings.resizeW;
        const double h = on ? m_settings.size.getHeight() : m_settings.resizeH;
        // The top left corner stays and the unscaled size is multiplied by the factor: 200 by 100
        // at factor 1.5 becomes 300 by 150.
        setLayoutRect(this, CRect(r.left, r.top, r.left + w * f, r.top + h * f), true);
        if (m_expandingContainer)
            m_expandingContainer->layoutViews();
        // A shrinking panel uncovers part of its parent, which a redraw of the panel's own new
        // area would not reach.
        if (CView* parent = getParentView())
            parent->invalid();
    }
    for (CView* view : m_enabledByOnOff)
        view->setActive(on);
    if (m_editor)
        m_editor->setActive(on);
    invalid();
}

// Without a start control nothing is sent, not even the end. Each point is checked on its own, so
// one can be left out while the other goes through.
void KV01StepEditor::setLoopPointControls(uint64_t start, uint64_t end)
{
    if (!m_loopStart)
        return;
    // Both values are in place before either is told.
    if (pushable(start))
        m_loopStart->setValueInt(loopControlValue(start));
    if (m_loopEnd && pushable(end))
        m_loopEnd->setValueInt(loopControlValue(end));
    if (pushable(start))
        m_loopStart->notifyValueChanged();
    if (m_loopEnd && pushable(end))
        m_loopEnd->notifyValueChanged();
}

void KV01StepEditor::pushLoopStart(uint64_t start)
{
    if (!m_loopStart || !pushable(start))
        return;
    m_loopStart->setValueInt(loopControlValue(start));
    m_loopStart->notifyValueChanged();
}

void KV01StepEditor::pushLoopEnd(uint64_t end)
{
    // Loop points travel only while the panel has its loop-point controls.
    if (!m_loopStart || !m_loopEnd || !pushable(end))
        return;
    m_loopEnd->setValueInt(loopControlValue(end));
    m_loopEnd->notifyValueChanged();
}

void KV01StepEditor::openLoopPointModulationMenu(bool isStart, const CRect& rect)
{
    DummyCControl* control = isStart ? m_loopStart : m_loopEnd;
    if (control)
        control->openModulationMenu(this, getFrame(), rect.getTopLeft());
}

void KV01StepEditor::setShapesExpandViewVisible(bool visible)
{
    if (CControl* button = getRoleControl("shapesExpandView"))
        button->setVisible(visible);
}

void KV01StepEditor::setFoldModeControlVisible(bool visible)
{
    if (CControl* fold = getRoleControl("foldMode"))
        fold->setVisible(visible);
}

void KV01StepEditor::setFoldModeControlValue(bool on)
{
    if (CControl* fold = getRoleControl("foldMode"))
        fold->setValueDirect(on ? 1.0f : 0.0f);
}

// ---- block ---------------------------------------------------------------------------

void KV01StepEditor::onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t, int32_t)
{
    tessiv::Vexa::CustomData* block = key.block;
    // Blocks of another type are ignored and the one already held stays in use.
    if (!block || block->type != stepblock::kType)
        return;
    // Remembered even without an editing view, so that createEditor can attach it later.
    m_block = block;
    StepSequenceBlock steps(block);
    // Default contents are written to a block that is new and was not loaded; a loaded one keeps
    // its steps. The step count comes from the editing view if there is one, otherwise from the
    // settings.
    if ((block->flags & stepblock::kFlagNew) && !(block->flags & stepblock::kFlagLoaded)) {
        const KV01StepEditorSettings& s = m_editorSettings;
        steps.initialise(s.vmin, s.vmax, m_editor ? uint32_t(m_editor->getNumSteps()) : s.numSteps);
    }
    // Whatever a saved state, the engine or another client left there: a count of 0
    // would divide the view by zero, a highest index past the ring would size the
    // block past its end.
    steps.repair();
    if (m_editor)
        m_editor->attachSequence(block);
}

// ---- modulation ------------------------------------------------------------------------

void KV01StepEditor::modValueChanged(CControl* control, float value)
{
    // Modulation of a loop point goes straight to the editing view; the control's own value is
    // left alone.
    if (!m_editor || !control)
        return;
    if (control == m_loopStart)
        m_editor->setLoopStartModValue(value);
    else if (control == m_loopEnd)
        m_editor->setLoopEndModValue(value);
}

void KV01StepEditor::modValueShownChanged(CControl* control, bool shown)
{
    if (!m_editor || !control)
        return;
    if (control == m_loopStart)
        m_editor->setLoopStartModShown(shown);
    else if (control == m_loopEnd)
        m_editor->setLoopEndModShown(shown);
}

// Turns a modulated frame number into a step offset. The number is cut to a whole frame before the
// multiplication, so the view lands on a frame's first step: 2.7 with 16 steps gives 2 * 16 = 32,
// where 2.7 * 16 would give 43.
void KV01StepEditor::modValueChanged(CControl* control)
{
    CControl* grid = getRoleControl("gridScale");
    if (!m_editor || !grid || !control || control != getRoleControl("frameSelection"))
        return;
    // Single precision, as the engine's frame arithmetic.
    const float m = std::trunc(control->getModValue());
    const float offset = std::trunc(m * grid->getValue());
    const int32_t frame = stepnumbers::toInt32(offset);
    // The comparison matters because setting a new offset resets the drag position and redraws.
    if (frame != m_editor->getFrameOffset())
        m_editor->setFrameOffset(frame);
}

// ---- listeners ---------------------------------------------------------------------------

void KV01StepEditor::controlBeginEdit(CControl* control)
{
    if (m_listener)
        m_listener->controlBeginEdit(control);
}

void KV01StepEditor::controlEndEdit(CControl* control)
{
    if (m_listener)
        m_listener->controlEndEdit(control);
}

void KV01StepEditor::controlLearnSelect(CControl* control, std::int32_t state)
{
    if (m_listener)
        m_listener->controlLearnSelect(control, state);
}

void KV01StepEditor::passOn(CControl* control)
{
    if (m_listener)
        m_listener->valueChanged(control);
}

void KV01StepEditor::roleControlChanged(const char* role, CControl* control)
{
    // In the order of the shape codes.
    static const char* const kShapes[] = {"rampUp",     "rampDown", "concaveUp", "concaveDown",
                                          "convexUp",   "convexDown", "switchUp", "switchDown",
                                          "triangle",   "rand",     "sine"};
    if (!role || !control)
        return;
    const float value = control->getValue();
    const std::string name = role;
    // A shape is applied when its button reports 1; other values, such as the 0 of a release, do
    // nothing. The position in kShapes is the code given to applyShape, so the list has to keep
    // the order of StepShape.
    if (value == 1.0f) {
        for (int32_t code = 0; code < int32_t(std::size(kShapes)); ++code)
            if (name == kShapes[code]) {
                if (m_editor)
                    m_editor->applyShape(code, m_amplitude);
                return;
            }
    }
    // The amplitude is stored for the next shape and does not change steps already drawn. A value
    // of 1 gets here too, since no shape has this name.
    if (name == "amplitude")
        m_amplitude = double(value);
}
