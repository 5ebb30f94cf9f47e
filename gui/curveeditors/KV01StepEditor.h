// The step editor: a panel (KV01StepEditor) around an editing view (KV01StepEditorEditor)
// that paints, shapes, rotates, folds, copies and pastes the steps of one frame of a
// 16384-step ring held in an engine custom-data block (StepSequenceBlock.h), with an
// optional loop inside the frame whose ends travel to the engine as the values of two
// invisible loop-point controls.
//
// The panel's children take part by role ("onOff", "gridScale", "frameSelection",
// "loopMode", "copyToCB", ...): each bound control reports to the panel, which acts and
// then passes the control on to the editor's listener, so bound values still reach the
// engine. A fold-out panel of shape buttons (role "shapesExpandView") reports its
// controls by role name.
//
// Coordinates: the editing view's geometry (stepsArea, handle strip, hit rects) is in
// its parent's (the panel's) coordinates, scaled, like the points its mouse handlers
// receive. Drawing order: background, zero line, value and step grid, steps, bit-row
// names, loop lines and handles. Everything runs on the user-interface thread; the
// block is written in place without a lock (see StepSequenceBlock.h).
#pragma once

#include "../editor/EditorListeners.h"
#include "CControl.h"
#include "CViewContainer.h"
#include "CustomData.h"
#include "KV01ExpandViewButton.h"
#include "KV01ViewContainer1.h"
#include "StepSequenceBlock.h"

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CBitmap;
class CFontDesc;
class COptionMenu2;
class CTextDisplay;
class DummyCControl;
class KV01ExpandingViewsContainer01;

// What the "KV01StepEditorContainer" element gives the panel.
struct KV01StepEditorContainerSettings {
    CFrame* frame = nullptr;
    // "x", "y", "w", "h": the panel in its parent; also its size while switched on.
    CRect size;
    CColor backgroundColor = kUnsetColor;
    // Relative to the panel: the area covered while off, and the tab.
    CRect disabledRect;
    CColor disabledColor = kUnsetColor;
    CRect tabRect;
    // 1 a plain filled panel, 2 nothing drawn, anything else the tab look.
    int32_t tabType = 0;
    bool resizeOnOnOff = false;
    double resizeW = 0;
    double resizeH = 0;
    bool frameSelectionSubMenus = false;
    int32_t frameSelectionSubMenusDivider = -1;
    // The custom-data key the block is bound through ("target").
    std::string target;
    // The client key text; empty gives the panel's fixed key.
    std::string keyText;
};

// What the inner "KV01StepEditor" element gives the editing view. Colours default to
// unset (255, 255, 255, 0), which draws nothing.
struct KV01StepEditorSettings {
    // The view in the panel.
    CRect size;
    // Where the steps lie, in the panel's coordinates (moved by the view's origin).
    CRect stepsArea;
    uint16_t minNumSteps = 8;
    uint16_t maxNumSteps = 32;
    uint16_t numSteps = 16;
    int16_t vmin = 0;
    int16_t vmax = 15;
    int16_t vdefault = 0;
    bool loopingEnabled = false;
    CColor backgroundColor = kUnsetColor;
    CColor xAxisColor = kUnsetColor;
    int32_t xAxisLineType = 0;
    bool valueLines = false;
    CColor valueLinesColor = kUnsetColor;
    int32_t valueLinesType = 0;
    bool stepLines = false;
    CColor stepLinesColor = kUnsetColor;
    int32_t stepLinesType = 0;
    CColor fillColor = kUnsetColor;
    CColor fillColorHint = kUnsetColor;
    CColor activeFillColor = kUnsetColor;
    CColor loopingSectionFillColor = kUnsetColor;
    // Every n-th step takes the hint colours; -1 (taken unsigned) marks step 0 only.
    int32_t stepDivisionHintCount = -1;
    double stepDivisionHintLuminanceChange = 0;
    bool useMouseWheel = true;
    bool useKeys = false;
    bool useLoopIndicators = false;
    CColor loopIndicatorLineColor = kUnsetColor;
    CColor loopIndicatorLineColorOut = kUnsetColor;
    double loopIndicatorLineWidth = 1.0;
    int32_t loopIndicatorLineType = 0;
    // Held by the editor's bitmap cache; the right one defaults to the left one.
    CBitmap* loopIndicatorHandleLeft = nullptr;
    CBitmap* loopIndicatorHandleRight = nullptr;
    // 0 left, 1 centre, 2 right: where a handle sits on its loop line.
    int32_t loopIndicatorHandleLeftAlignment = 1;
    int32_t loopIndicatorHandleRightAlignment = 1;
    std::vector<int32_t> loopIndicatorsInvisibleLoopModeValues;
    CColor stepMode0FillColor = kUnsetColor;
    CColor stepMode0LoopingSectionFillColor = kUnsetColor;
    CColor stepMode1FillColor = kUnsetColor;
    CColor stepMode1FillColorHint = kUnsetColor;
    CColor stepMode1LoopingSectionFillColor = kUnsetColor;
    bool bitMode = false;
    int32_t bitModeNumRows = 0;
    double bitModeRowHeight = 0;
    bool bitModeOffBorder = false;
    CColor bitModeOffBorderColor = kUnsetColor;
    CColor bitModeOffFillColor = kUnsetColor;
    CColor bitModeOffLoopingSectionFillColor = kUnsetColor;
    bool bitModeOnBorder = false;
    CColor bitModeOnBorderColor = kUnsetColor;
    CColor bitModeOnFillColor = kUnsetColor;
    CColor bitModeOnLoopingSectionFillColor = kUnsetColor;
    CColor bitModeFontColor = kUnsetColor;
    // Not owned; null: no row names.
    CFontDesc* bitModeFont = nullptr;
    bool bitModeExclusiveOffBorder = false;
    CColor bitModeExclusiveOffBorderColor = kUnsetColor;
    CColor bitModeExclusiveOffFillColor = kUnsetColor;
    CColor bitModeExclusiveOffLoopingSectionFillColor = kUnsetColor;
    bool bitModeExclusiveOnBorder = false;
    CColor bitModeExclusiveOnBorderColor = kUnsetColor;
    CColor bitModeExclusiveOnFillColor = kUnsetColor;
    CColor bitModeExclusiveOnLoopingSectionFillColor = kUnsetColor;
    CColor bitModeExclusiveFontColor = kUnsetColor;
    std::vector<int32_t> bitModeBitValuePerRow;
    std::vector<std::string> bitModeNamePerRow;
    std::vector<uint32_t> bitModeExclusiveRows;
    std::vector<uint32_t> bitModeExclusiveGroup;
    bool bitModeExclusiveOverwrite = false;
    bool bitModeExclusiveOverwriteReverse = false;
    bool drawRects = true;
};

// The shapes of the shape panel, by the role names of its buttons.
enum class StepShape : int32_t {
    RampUp = 0,
    RampDown,
    ConcaveUp,
    ConcaveDown,
    ConvexUp,
    ConvexDown,
    SwitchUp,
    SwitchDown,
    Triangle,
    Rand,
    Sine,
};

class KV01StepEditor : public CViewContainer,
                       public tessiv::Vexa::CustomDataClient,
                       public tessiv::Vexa::SlotListener,
                       public CControlListener,
                       public KV01RoleControlListener,
                       public KV01ExpandViewParent,
                       public CControlModValueListener {
public:
    class KV01StepEditorEditor;

    // The loop-point value that means "no loop point".
    static constexpr uint64_t kUnsetLoop = INT_MAX;

    // listener: the editor, which every control change is passed on to.
    KV01StepEditor(const KV01StepEditorContainerSettings& settings, CControlListener* listener);
    ~KV01StepEditor() override;

    // ---- view ----
    // The panel look, the children, then the disabled cover while off.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    // The engine's custom properties go to the editing view.
    void applyProperties(const std::map<std::string, std::string>& properties) override;

    // ---- building ----
    // Binds a child by role (exact names); another name binds nothing.
    void setRoleControl(const std::string& role, CControl* control);
    // Controls whose "enabledByOnOff" is 1 follow the on/off state, in order.
    void addEnabledByOnOff(CView* view);
    // Creates the editing view from the settings (once) as a child.
    void createEditor(const KV01StepEditorSettings& settings);
    // A loop-point control for the loop's end (isEnd) or start, replacing and
    // destroying the previous one of that point; owned, not a child.
    DummyCControl* createLoopPointControl(int64_t binding, bool isEnd);
    // Remembers the stack and joins it.
    void setExpandingContainer(KV01ExpandingViewsContainer01* container);
    // The frame menu from page 0, then the on/off state.
    void rebuildFrameMenu();

    // ---- state and actions ----
    // Follows the onOff control (1 on, 0 off, anything else nothing).
    void applyOnOff();
    // Ticks the chosen frame in the frame submenus.
    void syncFrameSubMenus(CControl* control);
    // The loop-point push of both points; kUnsetLoop for an unset point.
    void setLoopPointControls(uint64_t start, uint64_t end);
    void pushLoopStart(uint64_t start);
    void pushLoopEnd(uint64_t end);
    // The assign menu of the start (isStart) or end loop-point control at rect.
    void openLoopPointModulationMenu(bool isStart, const CRect& rect);
    void setShapesExpandViewVisible(bool visible);
    void setFoldModeControlVisible(bool visible);
    void setFoldModeControlValue(bool on);
    // Pages of the frame menu: entries for page numbers, from page on.
    void buildFrameMenu(int64_t page);
    void onFrameMenuChosen(CControl* control);
    void syncStepCountControl(uint64_t count);
    void syncLoopModeControl(int32_t mode);
    // The count the "gridScale" control shows (a menu without the asked count shows
    // its nearest entry); fallback without that control.
    uint32_t shownStepCount(uint32_t fallback) const;

    // ---- listeners ----
    // The role actions of a bound control, then the control is passed on.
    void valueChanged(CControl* control) override;
    // The role actions of a value change made by a program (engine values, setValue).
    void valueChangedByValueListener(CControl* control);
    // A modulated frame selection shows the modulated frame.
    void modValueChanged(CControl* control);
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    void controlLearnSelect(CControl* control, std::int32_t state) override;
    void slotChanged(EditorSlotState*) override {}
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    const std::string& getCustomDataKey() const override;
    // The shape panel's controls, both alike.
    void roleControlChanged(const char* role, CControl* control) override;
    void roleControlAction(const char* role, CControl* control) override { roleControlChanged(role, control); }
    void showExpandedView(CView* view) override { view->setVisible(true); }
    void hideExpandedView(CView* view) override { view->setVisible(false); }
    void modValueChanged(CControl* control, float value) override;
    void modValueShownChanged(CControl* control, bool shown) override;

    // ---- read-outs ----
    const KV01StepEditorContainerSettings& getSettings() const { return m_settings; }
    const KV01StepEditorSettings& getEditorSettings() const { return m_editorSettings; }
    KV01StepEditorEditor* getStepsView() const { return m_editor; }
    DummyCControl* getLoopStartControl() const { return m_loopStart; }
    DummyCControl* getLoopEndControl() const { return m_loopEnd; }
    CControl* getRoleControl(const std::string& role) const;
    const std::vector<CView*>& getEnabledByOnOff() const { return m_enabledByOnOff; }
    const std::vector<COptionMenu2*>& getFrameSubMenus() const { return m_frameSubMenus; }
    KV01ExpandingViewsContainer01* getExpandingContainer() const { return m_expandingContainer; }
    CControlListener* getParentListener() const { return m_listener; }
    tessiv::Vexa::CustomData* getBlock() const { return m_block; }
    double getAmplitude() const { return m_amplitude; }
    CTextDisplay* getValueDisplay() const { return m_displayUser; }

private:
    struct ValueTap : CControlValueListener {
        explicit ValueTap(KV01StepEditor& owner) : owner(owner) {}
        void valueChanged(CControl* control) override { owner.valueChangedByValueListener(control); }
        void modValueChanged(CControl* control) override { owner.modValueChanged(control); }
        KV01StepEditor& owner;
    };

    // The role a control is bound under, or null.
    const char* roleOf(const CControl* control) const;
    void passOn(CControl* control);
    // A value-listened role control set to the view's value without hearing it back,
    // then passed on.
    void syncRoleControl(const char* role, float value);
    // The gridScale change shared by both listeners; answers the old step count.
    uint64_t applyGridScale(CControl* control, int64_t& page);
    // A loop-point control's value from the engine, as the view's loop point.
    void applyLoopPointValue(CControl* control);
    void setFrameFromSelection(double value);

    KV01StepEditorContainerSettings m_settings;
    CControlListener* m_listener;
    std::map<std::string, CControl*> m_roles;
    CTextDisplay* m_displayUser = nullptr;
    std::vector<CView*> m_enabledByOnOff;
    KV01StepEditorEditor* m_editor = nullptr;
    KV01StepEditorSettings m_editorSettings;
    DummyCControl* m_loopStart = nullptr;
    DummyCControl* m_loopEnd = nullptr;
    std::vector<COptionMenu2*> m_frameSubMenus;
    KV01ExpandingViewsContainer01* m_expandingContainer = nullptr;
    tessiv::Vexa::CustomData* m_block = nullptr;
    CRect m_tabScaled;
    CRect m_disabledScaled;
    double m_amplitude = 1.0;
    ValueTap m_valueTap{*this};
};

class KV01StepEditor::KV01StepEditorEditor : public CView {
public:
    KV01StepEditorEditor(const KV01StepEditorSettings& settings, KV01StepEditor* container);

    // ---- view ----
    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void applyProperties(const std::map<std::string, std::string>& properties) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    // Always answers not handled.
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;

    // ---- the sequence ----
    uint64_t getNumSteps() const { return numSteps; }
    void setNumSteps(uint32_t count, bool fitLoop);
    int32_t getFrameOffset() const { return frameOffset; }
    // A change resets the drag position and redraws.
    void setFrameOffset(int32_t offset);
    void setValueRange(int16_t lo, int16_t hi, bool storeInBlock);
    void clearSteps();
    void fitLoopToSteps(uint64_t oldCount);
    void setLoopMode(int32_t mode);
    // -1 unsets.
    void setLoopStart(int32_t step);
    void setLoopEnd(int32_t step);
    void setLoopStartModShown(bool shown) { loopStartModShown = shown; }
    void setLoopEndModShown(bool shown) { loopEndModShown = shown; }
    void setLoopStartModValue(float value);
    void setLoopEndModValue(float value);
    // The loop-point controls' values as loop points, without a push.
    void takeLoopStart(uint64_t step);
    void takeLoopEnd(uint64_t step);
    void setValueDisplay(CTextDisplay* display) { valueDisplay = display; }
    // -1 the short text, any other value the extended text with that loop mode.
    void copyToClipboard(int32_t loopMode);
    void pasteFromClipboard();
    // Pasting from a text, as the clipboard would give it.
    void pasteText(const std::string& text);
    // 0 left, 1 right.
    void rotateSteps(int32_t direction);
    void applyShape(int32_t code, double amplitude);
    void foldRange(bool on);
    void setFoldMode(bool on);
    bool getFoldMode() const { return foldMode; }
    void attachSequence(tessiv::Vexa::CustomData* block);
    tessiv::Vexa::CustomData* getSequence() const { return block.data(); }
    bool isBitMode() const { return bitMode; }
    void resetHover() { hoverStep = -1; }

    // ---- geometry ----
    void layoutSteps();
    void layoutHandleArea();

    // ---- read-outs ----
    int16_t getVmin() const { return vmin; }
    int16_t getVmax() const { return vmax; }
    int16_t getFullVmin() const { return fullVmin; }
    int16_t getFullVmax() const { return fullVmax; }
    int16_t getVdefault() const { return vdefault; }
    uint64_t getLoopStart() const { return loopStart; }
    uint64_t getLoopEnd() const { return loopEnd; }
    uint64_t getLoopStartMod() const { return loopStartMod; }
    uint64_t getLoopEndMod() const { return loopEndMod; }
    bool getLoopIndicatorsShown() const { return loopIndicatorsShown; }
    int32_t getHoverStep() const { return hoverStep; }
    int32_t getCursorStep() const { return cursorStep; }
    int32_t getDragMode() const { return dragMode; }
    int32_t getValueLinesModulus() const { return valueLinesMod; }
    const CColor& getBackgroundColor() const { return backgroundColor; }
    bool isStepModesView() const { return stepModesView; }
    int32_t getBitModeNumRows() const { return bitModeNumRows; }
    const std::vector<int32_t>& getBitValues() const { return bitValues; }
    const CRect& getStepsArea() const { return stepsArea; }
    const CRect& getHandleArea() const { return handleArea; }
    const CRect& getLoopStartHandleRect() const { return loopStartHandleRect; }
    const CRect& getLoopEndHandleRect() const { return loopEndHandleRect; }
    double getStepWidth() const { return stepWidth; }
    double getValueUnit() const { return valueUnit; }
    double getZeroY() const { return zeroY; }
    bool getHasZeroLine() const { return hasZeroLine; }
    // The step value that drawing shows for step i of the frame.
    int32_t shownValue(uint64_t i) const;
    // A line for the view tree: steps, frame, range, loop, cursor.
    std::string describe() const;

private:
    struct Colors {
        CColor fillHint, activeHint, loopHint;
        CColor stepMode0Hint, stepMode1Hint, stepMode0LoopHint, stepMode1LoopHint;
        CColor bitOnHint, bitOffHint, bitOnLoopHint, bitOffLoopHint;
        CColor bitExclusiveOnHint, bitExclusiveOffHint, bitExclusiveOnLoopHint, bitExclusiveOffLoopHint;
    };

    // Step under x (0 when left of the area); unbounded above.
    uint64_t stepAt(double x) const;
    uint32_t ringIndexOf(uint64_t step) const;
    // The block's step at ring position (signed), 0 without a block.
    int32_t stepValue(uint32_t ringIndex) const;
    void showValue(int32_t value);
    void clearValueDisplay();
    void redraw();
    // The block changed: other clients hear of it.
    void announce();
    bool inStepModeBand(double y) const;
    // Painting, step-mode toggling and bit editing of a left-button move.
    CMouseResult paint(const CPoint& where, const CMouseButtons& buttons);
    CMouseResult editBits(const CPoint& where, uint64_t step);
    // The handle drag of a left-button move or release.
    void dragHandles(double x, bool release);
    // The shift-drag loop: from the anchor step to step, either way round.
    void selectRangeTo(uint64_t step);
    // The bit mask of row r; false for a row past the bit-value list.
    bool rowBits(int32_t row, int32_t& bits) const;
    bool rowExclusive(int32_t row) const;
    void toggleStepBit(uint32_t ringIndex, int32_t bits);
    bool hintStep(uint64_t i) const;
    bool inLoop(uint64_t i) const;
    double stepX(double i) const;
    double rowTop(int32_t row) const;
    void drawValueBars(CDrawContext* context);
    void drawStepModes(CDrawContext* context);
    void drawBitRows(CDrawContext* context);
    void drawRowNames(CDrawContext* context);
    void drawLoopIndicators(CDrawContext* context);
    void makeHintColors();

    KV01StepEditorSettings s;
    KV01StepEditor* container;
    StepSequenceBlock block;
    CTextDisplay* valueDisplay = nullptr;
    Colors hints;

    // Sequence state.
    uint64_t numSteps = 16;
    int32_t frameOffset = 0;
    int16_t vmin = 0, vmax = 15, vdefault = 0;
    int16_t fullVmin = 0, fullVmax = 15;
    uint64_t loopStart = kUnsetLoop, loopEnd = kUnsetLoop;
    uint64_t loopStartMod = 0, loopEndMod = 0;
    bool loopStartModShown = false, loopEndModShown = false;
    bool loopIndicatorsShown = false;
    int32_t hoverStep = -1;
    int32_t cursorStep = -1;
    bool foldMode = false;
    bool stepModesView = false;
    bool bitMode = false;
    int32_t valueLinesMod = 10;
    CColor backgroundColor = kUnsetColor;
    std::vector<int32_t> bitValues;
    std::vector<std::string> rowNames;
    std::vector<uint32_t> exclusiveRows;
    std::vector<uint32_t> exclusiveGroup;
    int32_t bitModeNumRows = 0;
    double bitModeRowHeight = 0;
    bool exclusiveOverwrite = false;
    bool exclusiveOverwriteReverse = false;

    // Geometry, scaled, in the parent's coordinates.
    CRect stepsArea;
    CRect handleArea;
    double stepWidth = 0;
    double valueUnit = 0;
    double zeroY = 0;
    bool hasZeroLine = false;
    double modeBandTop = 0, modeBandBottom = 0;
    double bitBandTop = 0, bitBandBottom = 0;
    double handleW = 0, handleH = 0;
    CRect loopStartHandleRect, loopEndHandleRect, loopStripRect;

    // Mouse state.
    int32_t dragMode = -1;
    double grabOffset = 0;
    int16_t dragAnchorStep = 0;
    int32_t rangeAnchorStep = 0;
    // The one-pixel outline's points, kept between draws.
    std::vector<CPoint> outline;
};
