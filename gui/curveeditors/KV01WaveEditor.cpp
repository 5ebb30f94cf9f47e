// The wave editor's panel: roles, read-outs, commands and the custom-data dispatch.
#include "KV01WaveEditor.h"

#include "CDrawContext.h"
#include "CFontDesc.h"
#include "CFrame.h"
#include "CNumEdit.h"
#include "CTextLabel.h"
#include "CheckedFormat.h"
#include "EditorPanelLook.h"
#include "StepEditorNumbers.h"

#include <TVK/Dialogs.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <cmath>
#include <cstring>

using tessiv::Vexa::CustomData;
using tessiv::Vexa::CustomDataKey;
using Editor = KV01WaveEditor::KV01WaveEditorEditor;

namespace {

// kUnsetColor marks a colour that was not given, and the drawing code skips the part that would
// use it.
bool isSet(const CColor& c) { return !(c == kUnsetColor); }

constexpr int32_t kKeyLeft = 11, kKeyUp = 12, kKeyRight = 13, kKeyDown = 14;

// Digits only, at most 9 of them: a "userparam_" number.
bool parseParamNumber(const std::string& text, uint32_t& out)
{
    // Nine digits give at most 999999999, which fits in 32 bits, so the sum below cannot overflow.
    // On failure out is left untouched.
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + uint32_t(c - '0');
    }
    out = v;
    return true;
}

// A label format from the GUI file: one integer conversion or the default.
std::string checkedLabelFormat(const std::string& format, const char* attribute)
{
    // These formats later reach formatCheckedInt with a single number, so a format that does not
    // take exactly that is replaced here, once, when the panel is constructed.
    if (isCheckedIntFormat(format))
        return format;
    logWarning("KV01WaveEditor: ", attribute, " \"", format, "\" is not a format for one number; \"%d\" is used");
    return "%d";
}

constexpr char kUserParamPrefix[] = "userparam_";
// The subtraction drops the terminating zero, leaving 10 characters, so substr on "userparam_7"
// yields "7".
constexpr size_t kUserParamPrefixLength = sizeof kUserParamPrefix - 1;

} // namespace

struct KV01WaveEditor::FileRequest {
    // The completion holds a weak copy: once this request is replaced or the panel is
    // gone, a late answer finds nothing to call.
    std::shared_ptr<KV01WaveEditor*> owner;
};

const std::string& KV01WaveEditor::defaultCustomDataKey()
{
    static const std::string key = "com.Tessiv.Castine.Wave";
    return key;
}

// The scaled rectangles start as copies of the ones in the settings, which amounts to a factor of
// 1 until setScaleFactor recomputes them.
KV01WaveEditor::KV01WaveEditor(const KV01WaveEditorContainerSettings& s, CControlListener* listener)
    : CViewContainer(s.rect, s.frame, nullptr), settings(s), editorListener(listener), tabScaled(s.tabRect),
      disabledScaled(s.disabledRect), loopInScaled(s.loopInRect), loopOutScaled(s.loopOutRect)
{
    // Any mode outside -1..1 becomes -1, so 5 is treated like -1. The loop read-outs are active in
    // mode 0 alone.
    if (settings.editorMode < -1 || settings.editorMode > 1)
        settings.editorMode = -1;
    settings.instanceLabelFormat = checkedLabelFormat(settings.instanceLabelFormat, "instanceLabelFormat");
    settings.sizeLabelFormat = checkedLabelFormat(settings.sizeLabelFormat, "sizeLabelFormat");
    setTransparency(true);
    m_customDataKey.clear();
}

KV01WaveEditor::~KV01WaveEditor()
{
    // The number edit goes first, while the frame and the child list can still be used to detach
    // it. Resetting the file request makes a late dialog answer find nothing. The pointers and
    // lists are then emptied before removeAll releases the children they refer to.
    releaseLoopValueEdit();
    pendingFileRequest.reset();
    onOffControl = loopModeEnablerControl = nullptr;
    userParamControls.clear();
    enabledByOnOff.clear();
    controllerList.clear();
    view = nullptr;
    removeAll(true);
}

bool KV01WaveEditor::isTypeOf(const char* className) const
{
    return std::strcmp(className, "KV01WaveEditor") == 0 || CViewContainer::isTypeOf(className);
}

const std::string& KV01WaveEditor::getCustomDataKey() const
{
    return settings.keyText.empty() ? defaultCustomDataKey() : settings.keyText;
}

// ---- building ----

void KV01WaveEditor::attachRole(CControl* control)
{
    control->setListener(this);
}

void KV01WaveEditor::bindRoleControl(const std::string& role, CControl* control)
{
    // Each role stores its control and also hands it to the editing view if there is one.
    // createEditingView hands over the stored controls again, so roles may be bound before or
    // after the view is made.
    if (!control)
        return;
    if (role == "onOff") {
        onOffControl = control;
        control->setValueListener(&valueTap);
    } else if (role == "loopMode") {
        loopModeControl = control;
    } else if (role == "reverseMode") {
        reverseModeControl = control;
    } else if (role == "syncMode") {
        syncModeControl = control;
    } else if (role == "speedScale") {
        speedScaleControl = control;
    } else if (role == "zoomIn") {
        zoomInControl = control;
    } else if (role == "zoomOut") {
        zoomOutControl = control;
    } else if (role == "fileBrowser") {
        fileBrowserControl = control;
    } else if (role == "instance") {
        instanceControl = control;
    } else if (role == "instanceLabel" || role == "typeLabel" || role == "sizeLabel") {
        // A control that is not a text display leaves the label null, and setInstanceLabel then
        // does nothing. The panel still becomes the control's listener.
        CTextDisplay* label = dynamic_cast<CTextDisplay*>(control);
        if (role == "instanceLabel") {
            instanceLabel = label;
        } else if (role == "typeLabel") {
            typeLabel = label;
            if (view)
                view->setTypeLabel(label);
        } else {
            sizeLabel = label;
            if (view)
                view->setSizeLabel(label, settings.sizeLabelFormat);
        }
    } else if (role == "sensitivity") {
        sensitivityControl = control;
        if (view)
            view->setSensitivityControl(control);
    } else if (role == "loopModeEnabler") {
        loopModeEnablerControl = control;
        control->setValueListener(&valueTap);
        if (view)
            view->setLoopModeEnablerControl(control);
    } else if (role.compare(0, kUserParamPrefixLength, kUserParamPrefix) == 0) {
        uint32_t n = 0;
        if (!parseParamNumber(role.substr(kUserParamPrefixLength), n))
            return;
        // Numbers from 16 on would share their marker kind and change bit with the
        // fixed markers or with other parameters.
        if (n >= wavedata::kMaxUserParams) {
            logWarning("KV01WaveEditor: role \"", role, "\" is beyond the 16 user parameters and binds nothing");
            return;
        }
        // Binding the same number twice keeps the later control. The view receives the whole map
        // each time, not just the new entry.
        userParamControls[n] = control;
        if (view)
            view->setUserParamControls(userParamControls);
    } else if (role == "gain") {
        gainControl = control;
        if (view)
            view->setGainControl(control);
    } else if (role == "xfade") {
        xfadeControl = control;
        if (view)
            view->setXfadeControl(control);
    } else {
        // An unknown role leaves before attachRole, so the control keeps the listener it had.
        return;
    }
    attachRole(control);
}

void KV01WaveEditor::addOnOffView(CView* v)
{
    // The list holds plain pointers that updateOnOffState follows later, so a view added here must
    // stay alive as long as the panel uses the list.
    if (v)
        enabledByOnOff.push_back(v);
}

void KV01WaveEditor::createEditingView(const KV01WaveEditorSettings& vs)
{
    // May be called again to replace the view. The old one is removed first, then everything the
    // panel has remembered is given to the new one. A setting that the panel stores for the view
    // must therefore also be handed over here, or it is lost on the next rebuild.
    viewSettings = vs;
    if (view) {
        removeView(view, true);
        view = nullptr;
    }
    // A panel that is not attached yet has no frame of its own, so the frame from the settings is
    // used.
    CFrame* f = getFrame() ? getFrame() : settings.frame;
    view = new KV01WaveEditorEditor(f, viewSettings, settings.editorMode, this);
    view->setSender(this);
    view->setSensitivityControl(sensitivityControl);
    view->setTypeLabel(typeLabel);
    view->setSizeLabel(sizeLabel, settings.sizeLabelFormat);
    view->setMultiInstance(multiInstance);
    view->setInstanceCount(instanceCount);
    view->setLoopModeEnablerControl(loopModeEnablerControl);
    view->setPoolListeners(poolListeners);
    view->setUserParamControls(userParamControls);
    view->setGainControl(gainControl);
    view->setXfadeControl(xfadeControl);
    // A view created while the panel is switched off must start inactive, since updateOnOffState
    // returns early when the state has not changed.
    if (!isActive())
        view->setActive(false);
    addView(view);
}

void KV01WaveEditor::updateOnOffState()
{
    if (!onOffControl)
        return;
    // Only exactly 0 and 1 count. A value in between, such as 0.5, leaves the state as it is.
    const float v = onOffControl->getValue();
    bool on;
    if (v == 1.0f)
        on = true;
    else if (v == 0.0f)
        on = false;
    else
        return;
    if (isActive() == on)
        return;
    // The qualified call sets the panel's own state without going through an override. The
    // registered views and the editing view are then switched one by one.
    CView::setActive(on);
    for (CView* v2 : enabledByOnOff)
        v2->setActive(on);
    if (view)
        view->setActive(on);
    invalid();
}

void KV01WaveEditor::addPoolListener(KV01WaveEditorPoolListener* listener)
{
    if (!listener)
        return;
    // The panel keeps its own list because the view may not exist yet or may be replaced.
    // Duplicates are not filtered, so a listener added twice is stored twice.
    poolListeners.push_back(listener);
    if (view)
        view->addPoolListener(listener);
}

void KV01WaveEditor::setMultiInstance(bool on)
{
    multiInstance = on;
    if (view)
        view->setMultiInstance(on);
}

void KV01WaveEditor::setInstanceCount(int32_t count)
{
    instanceCount = count;
    if (view)
        view->setInstanceCount(count);
}

void KV01WaveEditor::addInstanceKey(const std::string& key)
{
    // A key's position in instanceKeys is its instance number. With an unreadable key in second
    // place, the third key still becomes instance 2, because an empty key fills the gap.
    CustomDataKey parsed;
    parsed.type = wavedata::kWaveBlockType;
    if (!parsed.parse(key))
        instanceKeys.push_back(CustomDataKey{}); // keeps the positions of the keys after it
    else if (parsed.type == wavedata::kWaveBlockType)
        instanceKeys.push_back(parsed);
    // The instance-state key numbers no instance.
}

int32_t KV01WaveEditor::instanceOfKey(const CustomDataKey& key) const
{
    // A key matches when name, number, type and index all agree; its block pointer is not
    // compared. Without a match, a single-instance panel falls back to instance 0, while a
    // multi-instance panel returns -1 and onCustomData drops the block.
    for (size_t i = 0; i < instanceKeys.size(); ++i)
        if (instanceKeys[i].name == key.name && instanceKeys[i].number == key.number &&
            instanceKeys[i].type == key.type && instanceKeys[i].index == key.index)
            return int32_t(i);
    return multiInstance ? -1 : 0;
}

// ---- state ----

int32_t KV01WaveEditor::getCurrentMulti() const { return view ? view->getCurrentInstance() : 0; }

void KV01WaveEditor::selectMulti(int32_t instance, bool notify)
{
    // assignmentCommand has no parameter for notification, so the choice travels through this
    // member for the duration of the call. The previous value is put back afterwards, which also
    // keeps nested calls correct.
    const bool saved = notifyOnSelect;
    notifyOnSelect = notify;
    assignmentCommand("select", instance, std::string(), std::string());
    notifyOnSelect = saved;
}

std::string KV01WaveEditor::instanceLabelText(int32_t instance) const
{
    // Widened before the addition so that a large instance number plus the start index cannot
    // overflow 32 bits.
    const long long n = (long long)instance + settings.instanceLabelStartIndex;
    // For "%c" the number is wrapped into 0..255, negatives included: -1 becomes 255 and 300
    // becomes 44. For other formats the number is used as it is, and a longer result is cut from
    // the right, so "1000" shows as "100".
    std::string text = settings.instanceLabelFormat == "%c"
                           ? formatCheckedInt("%c", ((n % 256) + 256) % 256)
                           : formatCheckedInt(settings.instanceLabelFormat, n);
    // The label holds at most three characters.
    if (text.size() > 3)
        text.resize(3);
    return text;
}

void KV01WaveEditor::setInstanceLabel(int32_t instance)
{
    if (instanceLabel)
        instanceLabel->setText(instanceLabelText(instance).c_str());
}

// ---- listeners ----

void KV01WaveEditor::forward(CControl* control)
{
    if (editorListener)
        editorListener->valueChanged(control);
}

bool KV01WaveEditor::isController(const CControl* control) const
{
    for (const CControl* c : controllerList)
        if (c == control)
            return true;
    return false;
}

void KV01WaveEditor::reevaluateRules(CControl* control)
{
    // Controls that were not registered through attachController have no rules to trigger and are
    // ignored.
    if (isController(control))
        evaluateRules(control, false);
}

void KV01WaveEditor::valueChanged(CControl* control)
{
    // Needed for more than the dereference below: a null control would compare equal to any role
    // pointer that is still unbound.
    if (!control)
        return;
    const float value = control->getValue();
    // Sends the value to the view as an integer if the control is bound to a user parameter. It
    // reports true even without a view, so the answer says whether the control is bound, not
    // whether anything was stored.
    auto asUserParam = [&]() -> bool {
        for (const auto& [n, c] : userParamControls)
            if (c == control) {
                if (view)
                    view->setUserParam(n, stepnumbers::toInt32(value));
                return true;
            }
        return false;
    };
    if (control == onOffControl) {
        updateOnOffState();
        forward(control);
    } else if (control == reverseModeControl || control == loopModeControl || control == syncModeControl ||
               control == speedScaleControl) {
        forward(control);
    } else if (control == zoomInControl) {
        if (view)
            view->zoomStep(true);
        forward(control);
    } else if (control == zoomOutControl) {
        if (view)
            view->zoomStep(false);
        forward(control);
    } else if (control == fileBrowserControl) {
        openFileDialog();
        forward(control);
    } else if (control == sensitivityControl) {
        // The view gets the position within the control's range, from 0 to 1: 15 in a range of
        // 10..20 gives 0.5. A range of zero width gives 0 and avoids the division.
        const double range = control->getMax() - control->getMin();
        if (view)
            view->setSensitivity(range != 0 ? float((value - control->getMin()) / range) : 0.0f);
    } else if (control == instanceControl) {
        const int32_t i = stepnumbers::toInt32(value);
        // The label is updated even when there is no view to select the instance in.
        setInstanceLabel(i);
        if (view)
            view->selectInstance(i, true);
    } else if (control == loopModeEnablerControl) {
        const bool on = value == 1.0f;
        if (view)
            view->setLoopModeOn(on);
        loopLabelsEnabled = on;
        invalid();
    } else if (control == gainControl || control == xfadeControl) {
        // A gain or crossfade control can also be bound as a user parameter. In that case the
        // value goes to the view through asUserParam, and the control is not forwarded to the
        // outer listener as well.
        if (view) {
            if (control == gainControl)
                view->refreshGain();
            else
                view->refreshXfade();
        }
        if (!asUserParam())
            forward(control);
    } else {
        asUserParam();
    }
    // Runs after the role action, so the rules see the state that the action has just set.
    reevaluateRules(control);
}

void KV01WaveEditor::valueChangedByValueListener(CControl* control)
{
    // Handles value changes that arrive through the value listener. It updates the panel's state
    // and the rules but does not forward the control to editorListener.
    if (control == onOffControl)
        updateOnOffState();
    else if (control == loopModeEnablerControl)
        loopLabelsEnabled = control->getValue() == 1.0f;
    reevaluateRules(control);
}

void KV01WaveEditor::controlBeginEdit(CControl* control)
{
    if (editorListener)
        editorListener->controlBeginEdit(control);
}

void KV01WaveEditor::controlEndEdit(CControl* control)
{
    if (editorListener)
        editorListener->controlEndEdit(control);
}

void KV01WaveEditor::controlLearnSelect(CControl* control, std::int32_t state)
{
    if (editorListener)
        editorListener->controlLearnSelect(control, state);
}

void KV01WaveEditor::attachController(CControl* control, const std::string&)
{
    if (!control)
        return;
    // A role control keeps its role's value listener; the rules are re-evaluated
    // after its role action too.
    if (control != onOffControl && control != loopModeEnablerControl)
        control->setValueListener(&valueTap);
    control->setListener(this);
    // A control may drive several rules and be attached once for each, but it is listed once.
    if (!isController(control))
        controllerList.push_back(control);
}

void KV01WaveEditor::onCustomData(const CustomDataKey& key, uint32_t kind, int32_t argument)
{
    CustomData* block = key.block;
    if (!view || !block)
        return;
    view->setSender(this);
    // Kind 0 (a block made empty) counts as a block set.
    const uint32_t state = kind == 2 ? 2 : 1;
    // The block's own type decides where it goes, not the type in the key. Types other than these
    // two are ignored.
    if (block->type == wavedata::kInstanceStateType) {
        view->onInstanceState(block, state);
    } else if (block->type == wavedata::kWaveBlockType) {
        const int32_t instance = instanceOfKey(key);
        if (instance >= 0)
            view->onWaveData(block, state, argument, instance);
    }
}

// ---- commands ----

void KV01WaveEditor::loadItem(const std::string& command, const std::string& path, const std::string&)
{
    if (view && command == "load")
        view->loadFiles({path});
}

void KV01WaveEditor::assignmentCommand(const std::string& command, int32_t index, const std::string& extra,
                                       const std::string&)
{
    if (!view)
        return;
    if (command == "unload") {
        view->unloadInstance(index);
    } else if (command == "unloadAll") {
        view->unloadAll();
    } else if (command == "load" || command == "select") {
        // "load" does all that "select" does and then loads, so the target instance is already
        // selected when loadFiles runs. The instance control is set directly, and the label and
        // the view are then updated by explicit calls.
        if (instanceControl) {
            instanceControl->setValueDirect(float(index));
            instanceControl->invalid();
        }
        setInstanceLabel(index);
        view->selectInstance(index, notifyOnSelect);
        if (command == "load")
            view->loadFiles({extra});
    }
}

void KV01WaveEditor::assignmentRowsCommand(const std::string& command, const std::vector<int32_t>& rows,
                                           const std::vector<int32_t>& destinations, const std::string&,
                                           const std::string&)
{
    if (!view || command != "move")
        return;
    view->moveInstances(rows, destinations);
    if (destinations.empty())
        return;
    // After a move, the last destination becomes the selected instance: destinations 4 and 5 leave
    // 5 selected. An empty list has returned above with the selection unchanged.
    const int32_t t = destinations.back();
    if (instanceControl) {
        instanceControl->setValueDirect(float(t));
        instanceControl->invalid();
    }
    setInstanceLabel(t);
    view->selectInstance(t, true);
}

void KV01WaveEditor::assignmentBatch(const std::string& command, const std::string&)
{
    if (!view)
        return;
    // The two commands bracket a batch of loads, so each start needs its stop or the view stays in
    // multi-load mode.
    if (command == "load_multi_start")
        view->setMultiLoadActive(true);
    else if (command == "load_multi_stop")
        view->setMultiLoadActive(false);
}

void KV01WaveEditor::openFileDialog()
{
    auto request = std::make_unique<FileRequest>();
    request->owner = std::make_shared<KV01WaveEditor*>(this);
    std::weak_ptr<KV01WaveEditor*> weak = request->owner;
    // Storing the new request destroys the previous one and with it the sole lasting owner
    // pointer, so an answer to an earlier dialog can no longer reach the panel.
    pendingFileRequest = std::move(request);
    CFrame* f = getFrame() ? getFrame() : settings.frame;
    if (!f)
        return;
    FileDialogCompletion completion = [weak](const std::vector<vktstring>& paths) {
        // The locked pointer lives until the call returns, so onAudioFilesChosen may reset
        // pendingFileRequest while it is still running.
        if (auto owner = weak.lock())
            (*owner)->onAudioFilesChosen(std::vector<std::string>(paths.begin(), paths.end()));
    };
    selectFileToOpen("Select an audio file", nullptr, lastFolder, nullptr, FileDialogRequest{f, completion}, true);
}

void KV01WaveEditor::onAudioFilesChosen(const std::vector<std::string>& paths)
{
    if (!paths.empty()) {
        // The folder of the first file is remembered and offered when the dialog is next opened.
        // The set passed to the view drops repeated paths and orders them by name, not by the
        // order of selection.
        lastFolder = getParentFolder(paths.front()) + "/";
        if (view)
            view->loadFiles(std::set<std::string>(paths.begin(), paths.end()));
    }
    // An empty answer loads nothing and keeps the last folder, but it still ends the request.
    pendingFileRequest.reset();
}

// ---- read-outs ----

bool KV01WaveEditor::readoutsActive() const
{
    return settings.editorMode == 0 && view && view->hasFrames() && loopLabelsEnabled;
}

std::string KV01WaveEditor::loopInText() const
{
    if (!view || !loopLabelsEnabled || !view->getShownBlock())
        return std::string();
    // Starts at 0, which is the number shown unless findMarker writes another.
    uint32_t v = 0;
    wavedata::findMarker(view->getShownBlock(), wavedata::MarkerLoopStart, v);
    return "In: " + std::to_string(v);
}

std::string KV01WaveEditor::loopOutText() const
{
    if (!view || !loopLabelsEnabled || !view->getShownBlock())
        return std::string();
    uint32_t v = 0;
    wavedata::findMarker(view->getShownBlock(), wavedata::MarkerLoopEnd, v);
    return "Out: " + std::to_string(v);
}

CView* KV01WaveEditor::getViewAt(const CPoint& where, bool deep, bool selfWhenNone) const
{
    if (!getFrame() || !isVisible())
        return nullptr;
    // Children come first. When none is hit and the read-outs are active, the panel reports itself
    // even if selfWhenNone is false, because onMouseMoved needs the events to track which read-out
    // is hovered.
    if (CView* v = CViewContainer::getViewAt(where, deep, false))
        return v;
    if (readoutsActive())
        return const_cast<KV01WaveEditor*>(this);
    return selfWhenNone ? const_cast<KV01WaveEditor*>(this) : nullptr;
}

CMouseResult KV01WaveEditor::onMouseMoved(CPoint& where, const CMouseButtons& buttons)
{
    int32_t hovered = -1;
    if (readoutsActive()) {
        // The read-out boxes are relative to the panel's corner: with the panel at left 100, a
        // pointer at 130 is tested as 30.
        const CPoint p(where.x - getViewSize().left, where.y - getViewSize().top);
        // Bounds included.
        auto inside = [&](const CRect& r) {
            // The empty test is needed because the bounds are inclusive, so a box of zero size
            // would otherwise still match a single point.
            return !r.isEmpty() && p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
        };
        if (inside(loopInScaled))
            hovered = 0;
        else if (inside(loopOutScaled))
            hovered = 1;
    }
    // Redraws only when the hovered read-out changes, not on each mouse move.
    if (hovered != hoveredReadout) {
        hoveredReadout = hovered;
        invalid();
    }
    if (hovered >= 0)
        return kMouseEventHandled;
    return CViewContainer::onMouseMoved(where, buttons);
}

CMouseResult KV01WaveEditor::onMouseExited(CPoint& where, const CMouseButtons& buttons)
{
    if (hoveredReadout != -1) {
        hoveredReadout = -1;
        invalid();
    }
    return CViewContainer::onMouseExited(where, buttons);
}

void KV01WaveEditor::stepReadout(int32_t readout, int32_t step)
{
    int64_t ss = 0, se = 0, ls = 0, le = 0;
    if (!view || !view->getMarkers(ss, se, ls, le))
        return;
    // Readout 1 moves the loop end and any other the loop start, one step at a time. The end may
    // not pass se and must stay above ls: with ls 100 and le 101, a step down is refused because
    // 100 < 100 fails. The -1 handed to setLoopPoints fills the place of the point that is not
    // being moved.
    if (readout == 1) {
        if (step > 0 ? se >= le + 1 : ls < le - 1)
            view->setLoopPoints(-1, le + step);
    } else {
        // The start must stay below the end and may not go under ss: with ls 99 and le 100, a step
        // up is refused because 100 < 100 fails.
        if (step > 0 ? ls + 1 < le : ls - 1 >= ss)
            view->setLoopPoints(ls + step, -1);
    }
}

std::int32_t KV01WaveEditor::onKeyDown(CKeyCode& key)
{
    // readoutsActive is asked again because hoveredReadout is updated by mouse events alone and
    // may be out of date. A handled key returns 1 even if stepReadout refuses the step, so it does
    // not go on to the container.
    if (hoveredReadout >= 0 && readoutsActive()) {
        if (key.virt == kKeyLeft || key.virt == kKeyDown) {
            stepReadout(hoveredReadout, -1);
            return 1;
        }
        if (key.virt == kKeyUp || key.virt == kKeyRight) {
            stepReadout(hoveredReadout, 1);
            return 1;
        }
    }
    return CViewContainer::onKeyDown(key);
}

void KV01WaveEditor::releaseLoopValueEdit()
{
    CNumEdit* edit = loopValueEdit;
    if (!edit)
        return;
    // Cleared before anything else, because taking away the focus or removing the view can send a
    // focus message back to notify. With the pointer null, notify no longer treats the edit as its
    // own and cannot apply or release it a second time.
    loopValueEdit = nullptr;
    edit->setEditListener(nullptr);
    if (CFrame* f = getFrame(); f && f->getFocusView() == edit)
        f->setFocusView(nullptr);
    if (isChild(edit))
        removeView(edit, true, true);
    // Gives back the panel's own reference. It comes last because the calls above still use the
    // edit.
    edit->dropReference();
}

void KV01WaveEditor::applyLoopValueEdit(CNumEdit* edit)
{
    uint32_t one = 0;
    int32_t size = 0;
    const double v = edit->getDoubleValue();
    // An attribute on the edit tells which loop point it was opened for, and the start wins if
    // both are set.
    const bool isIn = edit->getAttribute(kLoopInTag, sizeof one, &one, size) && one == 1;
    const bool isOut = !isIn && edit->getAttribute(kLoopOutTag, sizeof one, &one, size) && one == 1;
    // Infinity and NaN have no integer value, so they are refused before the casts. Fractions are
    // cut off: 12.9 becomes 12.
    if (view && std::isfinite(v)) {
        // A start of -1 is skipped, because setLoopPoints is given -1 for a point that is not
        // being changed.
        if (isIn && view->getShownBlock() && v != -1)
            view->setLoopPoints(int64_t(v), -1);
        else if (isOut)
            view->setLoopPoints(-1, int64_t(v));
    }
}

std::int32_t KV01WaveEditor::notify(CBaseObject* sender, CMessage message)
{
    if (message == kMsgLooseFocus && sender && loopValueEdit && sender == static_cast<CBaseObject*>(loopValueEdit)) {
        // The value must be read before the release, which may destroy the edit.
        applyLoopValueEdit(loopValueEdit);
        releaseLoopValueEdit();
        invalid();
        return 1;
    }
    return CViewContainer::notify(sender, message);
}

// ---- drawing ----

void KV01WaveEditor::drawRect(CDrawContext* context, const CRect& updateRect)
{
    const CRect& r = getViewSize();
    if (isSet(settings.backgroundColor)) {
        context->setFillColor(settings.backgroundColor);
        // Tab type 1 fills the whole panel as one rectangle. Other types draw the tab and the body
        // separately, using the scaled tab rectangle.
        if (settings.tabType == 1) {
            context->drawRect(r, 1);
        } else {
            editorpanel::drawTabAndBody(context, r, tabScaled);
        }
    }
    const bool readouts = view && settings.editorMode == 0;
    if (readouts && loopLabelsEnabled && (!loopInScaled.isEmpty() || !loopOutScaled.isEmpty()) &&
        view->getShownBlock()) {
        // The boxes are drawn relative to the panel between this change of the context and its
        // restoration. The restore must come before the container draws its children below.
        CDrawContextState saved;
        modifyDrawContext(saved, context);
        if (isSet(settings.loopBackColor)) {
            context->setFillColor(settings.loopBackColor);
            for (const CRect& box : {loopInScaled, loopOutScaled}) {
                // A ratio of exactly 0 selects plain rectangles.
                if (settings.loopRoundedRatio != 0.0f)
                    context->drawRoundRect(box, 1, settings.loopRoundedRatio);
                else
                    context->drawRect(box, 1);
            }
        }
        context->setFont(settings.font ? settings.font : kFont12);
        const std::string texts[2] = {loopInText(), loopOutText()};
        const CRect boxes[2] = {loopInScaled, loopOutScaled};
        for (int i = 0; i < 2; ++i) {
            context->setFontColor(hoveredReadout == i ? settings.loopTextHighlightColor : settings.loopTextColor);
            context->drawString(texts[i].c_str(), boxes[i], settings.alignment);
        }
        restoreDrawContext(context, saved);
    }
    // The children are drawn after the background and the read-outs and so appear on top of them.
    CViewContainer::drawRect(context, updateRect);
    if (readouts && readoutsDirty) {
        // Moves the boxes to the coordinates of updateRect. The dirty flag is cleared only if this
        // update covered both boxes. After a partial update the panel marks itself dirty again, so
        // that the rest is still drawn.
        CRect in = loopInScaled, out = loopOutScaled;
        in.offset(r.left, r.top);
        out.offset(r.left, r.top);
        if (updateRect.rectInside(in) && updateRect.rectInside(out))
            readoutsDirty = false;
        else
            setDirty(true);
    }
    // Drawn last so that it covers the children as well. A panel without an on/off control gets no
    // cover even when it is inactive.
    if (!isActive() && onOffControl && isSet(settings.disabledColor))
        editorpanel::drawDisabledCover(*this, context, disabledScaled, settings.disabledColor);
}

void KV01WaveEditor::setScaleFactor(double factor)
{
    CViewContainer::setScaleFactor(factor);
    // Each rectangle is scaled from the settings and not from its last scaled form, so factors do
    // not build up: 2 followed by 1.5 ends at 1.5.
    tabScaled = settings.tabRect.scaled(factor);
    disabledScaled = settings.disabledRect.scaled(factor);
    loopInScaled = settings.loopInRect.scaled(factor);
    loopOutScaled = settings.loopOutRect.scaled(factor);
}

CControl* KV01WaveEditor::getRoleControl(const std::string& role) const
{
    // The table is built on the first call and shared by all panels, since it holds pointers to
    // members and not the controls themselves. A listed role that is still unbound returns null,
    // just like an unknown one. The labels and the user parameters are not listed, so asking for
    // them also returns null.
    static const std::map<std::string, CControl* KV01WaveEditor::*> members = {
        {"onOff", &KV01WaveEditor::onOffControl},
        {"reverseMode", &KV01WaveEditor::reverseModeControl},
        {"loopMode", &KV01WaveEditor::loopModeControl},
        {"loopModeEnabler", &KV01WaveEditor::loopModeEnablerControl},
        {"syncMode", &KV01WaveEditor::syncModeControl},
        {"speedScale", &KV01WaveEditor::speedScaleControl},
        {"zoomIn", &KV01WaveEditor::zoomInControl},
        {"zoomOut", &KV01WaveEditor::zoomOutControl},
        {"fileBrowser", &KV01WaveEditor::fileBrowserControl},
        {"sensitivity", &KV01WaveEditor::sensitivityControl},
        {"instance", &KV01WaveEditor::instanceControl},
        {"gain", &KV01WaveEditor::gainControl},
        {"xfade", &KV01WaveEditor::xfadeControl},
    };
    const auto it = members.find(role);
    return it == members.end() ? nullptr : this->*(it->second);
}
