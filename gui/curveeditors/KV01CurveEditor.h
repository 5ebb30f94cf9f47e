// The curve editor: a container ("KV01CurveEditorContainer") holding one scrollable
// editing view of an envelope curve, the controls that drive it (bound by their
// "role") and up to two invisible loop-point controls whose values carry the loop's
// breakpoint indices to and from the engine.
//
// The curve is an engine custom-data block (CurveSegmentList.h) shared in place: the
// container is the block's client, fills a new block with the default curve and
// hands every block on to its view; the view edits the block and announces each edit
// with notifyChanged. Role controls report user changes through the container's
// control listener (reaction, then the editor's listener writes the control's own
// parameter) and programmatic changes through its value listener (reaction only).
// User-interface thread only.
#pragma once

#include "../editor/EditorListeners.h"
#include "CControl.h"
#include "CTextLabel.h"
#include "CViewContainer.h"
#include "CustomData.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class CBitmap;
class CFontDesc;
class DummyCControl;

struct KV01CurveEditorContainerSettings {
    CFrame* frame = nullptr;
    CRect rect;
    CColor backgroundColor{255, 255, 255, 0};
    std::string name;
    CRect disabledRect; // relative to the container
    CColor disabledColor{255, 255, 255, 0};
    CRect tabRect; // relative to the container
    int32_t tabType = 0;
};

// The editing view's settings as the "KV01CurveEditor" element gives them. The curve
// area is in the container's coordinates, like the view rect.
struct KV01CurveEditorSettings {
    CRect viewRect;
    CRect curveArea;
    double leftMargin = 6.0;
    double vmin = 0.0, vmax = 1.0;
    double vminDisplay = 0.0, vmaxDisplay = 0.0;
    double unused = 0.0;
    double timeWidthDefault = 2.6;
    double timeMax = 10.0;
    bool loopingEnabled = false;
    bool pointsAddingEnabled = false;
    bool lineShapeChangeEnabled = false;
    bool pointsMovingEnabled = false;
    int32_t zoomOperation = 0; // 0 multiply, 1 add
    double zoomFactor = 2.0;
    double zoomMaxTime = 20.0;
    double zoomMinTime = 0.01;
    CColor backgroundColor{255, 255, 255, 0};
    CColor frameColor{255, 255, 255, 0};
    double frameWidth = 0.0;
    CColor xAxisColor{255, 255, 255, 0};
    int32_t xAxisLineStyle = 0;
    double curveWidth = 1.0;
    CColor curveColor{255, 255, 255, 0};
    int32_t curveLineStyle = 0;
    int32_t handleType = 0; // 1 squares, else ellipses
    CRect handle;           // only its size counts
    double handleHitMargin = 2.0;
    CColor handleColor{255, 255, 255, 0};
    CColor verticalLineColor{255, 255, 255, 0};
    double verticalLineWidth = 1.0;
    int32_t verticalLineStyle = 0;
    CColor loopingSectionColor{255, 255, 255, 0};
    CColor loopingCurveColor{255, 255, 255, 0};
    CColor loopingHandleColor{255, 255, 255, 0};
    CColor loopingVerticalLineColor{255, 255, 255, 0};
    double scrollbarHeight = 8.0;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarBackgroundColor{255, 255, 255, 0};
    CColor scrollbarFrameColor{255, 255, 255, 0};
    bool useLoopIndicators = false;
    CColor loopIndicatorLineColor{255, 255, 255, 0};
    double loopIndicatorLineWidth = 1.0;
    int32_t loopIndicatorLineType = 0;
    std::vector<int32_t> loopIndicatorsInvisibleLoopModeValues;
    CBitmap* loopIndicatorHandleLeft = nullptr; // not owned here: the view keeps its own reference
    CBitmap* loopIndicatorHandleRight = nullptr;
    int32_t loopIndicatorHandleLeftAlignment = 1; // 0 left, 1 centre, 2 right edge on the line
    int32_t loopIndicatorHandleRightAlignment = 1;
    CColor sustainPointIndicatorLineColor{255, 255, 255, 0};
    double sustainPointIndicatorLineWidth = 1.0;
    int32_t sustainPointIndicatorLineType = 0;
    CBitmap* sustainPointIndicatorHandle = nullptr;
    int32_t sustainPointIndicatorHandleAlignment = 1;
    std::string curveType; // "MDCurve", "EGSCurve", "EGSPitchCurve" or a breakpoint list
    bool useScrollbar = false;
    CColor curveColor1{255, 255, 255, 0};
    CColor handleColor1{255, 255, 255, 0};
    bool mouseEnabled = true;
    std::vector<int32_t> useMusicalTimeValues;
    CRect textEditRect; // relative to the view
    CColor textEditBackColor{255, 255, 255, 0};
    CColor textEditFontColor{255, 255, 255, 0};
    CFontDesc* textEditFont = nullptr; // null: the toolkit's 12-point font
};

class KV01CurveEditor : public CViewContainer,
                        public tessiv::Vexa::CustomDataClient,
                        public tessiv::Vexa::SlotListener,
                        public CControlListener {
public:
    class KV01CurveEditorEditor;

    // What the container asks of its editing view.
    class KV01CurveEditorEditorBase {
    public:
        virtual ~KV01CurveEditorEditorBase() = default;
        virtual void setSegmentList(tessiv::Vexa::CustomData* block) = 0;
        virtual void setReadout(CTextDisplay* display) = 0;
        virtual void zoom(bool in) = 0;
        virtual bool pasteFromClipboard() = 0;
        virtual void copyToClipboard() = 0;
        virtual void setEditorActive(bool active) = 0;
        virtual void setSustainMode(int32_t mode) = 0;
        virtual void setParameter(uint8_t number, double value) = 0;
        virtual void setTimeDisplay(CTextLabel* label) = 0;
        virtual void setModelParameterMode(double value) = 0;
        virtual void setParameters(const std::map<uint8_t, double>& values) = 0;
        virtual void clearCurve() = 0;
        virtual void setDataClient(tessiv::Vexa::CustomDataClient* client) = 0;
        virtual void setLoopModeValue(int32_t value) = 0;
        virtual void setMusicalTimeValue(int32_t value) = 0;
        virtual void setTimeSigNumerator(int32_t n) = 0;
        virtual void setTimeSigDenominator(int32_t n) = 0;
        virtual void setGridScale(int32_t n) = 0;
        virtual void setLoopStart(int32_t index) = 0;
        virtual void setLoopEnd(int32_t index) = 0;
    };

    static constexpr int32_t kBlockType = 0xC665;

    // listener: the editor's own control listener, which writes a control's parameter.
    KV01CurveEditor(const KV01CurveEditorContainerSettings& settings, CControlListener* listener);
    ~KV01CurveEditor() override;

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    void setScaleFactor(double factor) override;
    void applyProperties(const std::map<std::string, std::string>& properties) override;
    CView* getViewAt(const CPoint& where, bool deep = false, bool selfWhenNone = false) const override;
    bool isTypeOf(const char* className) const override;

    // The user moved a child: the role's reaction, then the editor's listener.
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    void controlLearnSelect(CControl* control, int32_t state) override;
    // A child's value was set (the engine, a preset): the role's reaction only.
    void valueChangedFromEngine(CControl* control);
    void modValueChanged(CControl* control);

    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    const std::string& getCustomDataKey() const override { return m_customDataKey; }
    void setCustomDataKey(const std::string& key) { m_customDataKey = key; }
    void slotChanged(EditorSlotState*) override {}

    // Copies the settings and creates the editing view from them (once: a second
    // "KV01CurveEditor" element replaces the view).
    void setEditorSettings(const KV01CurveEditorSettings& settings);
    // Roles outside the table leave the control unattached.
    void bindRoleControl(const std::string& role, CControl* control);
    void addOnOffView(CView* view);
    // The loop's start (isEnd false) or end control, replacing the former one of that
    // end, which is detached and kept until the container goes (the editor may still
    // hold it under its binding); owned by the container.
    DummyCControl* setModulationDummy(int64_t tag, bool isEnd);
    void updateOnOffState();
    // The parameter controls' current values to the view's chip-envelope model.
    void refreshModelParameters();

    KV01CurveEditorEditor* getEditingView() const { return m_editingView; }
    tessiv::Vexa::CustomData* getSegmentList() const { return m_segmentList; }
    DummyCControl* getLoopStartControl() const { return m_loopStartControl; }
    DummyCControl* getLoopEndControl() const { return m_loopEndControl; }
    const std::vector<CView*>& getOnOffViews() const { return m_onOffViews; }
    const std::map<uint8_t, CControl*>& getParameterControls() const { return m_parameterControls; }
    const KV01CurveEditorSettings& getEditorSettings() const { return m_editorSettings; }
    const KV01CurveEditorContainerSettings& getSettings() const { return m_settings; }
    CControl* getRoleControl(const std::string& role) const;

    // The default curve a new block gets: five breakpoints, 4132 bytes.
    static void fillDefaultCurve(tessiv::Vexa::CustomData* block);

private:
    struct ValueTap : CControlValueListener {
        explicit ValueTap(KV01CurveEditor& owner) : owner(owner) {}
        void valueChanged(CControl* control) override { owner.valueChangedFromEngine(control); }
        void modValueChanged(CControl* control) override { owner.modValueChanged(control); }
        KV01CurveEditor& owner;
    };
    // What both value paths do for a role; user is true on the listener path.
    void react(CControl* control, bool user);
    KV01CurveEditorEditorBase* view() const;

    KV01CurveEditorContainerSettings m_settings;
    CControlListener* m_mainListener;
    tessiv::Vexa::CustomData* m_segmentList = nullptr;
    KV01CurveEditorEditor* m_editingView = nullptr;
    KV01CurveEditorSettings m_editorSettings;
    CRect m_tabRectScaled, m_disabledRectScaled;

    CControl* m_onOffControl = nullptr;
    CControl* m_reverseModeControl = nullptr;
    CControl* m_loopModeControl = nullptr;
    CControl* m_syncModeControl = nullptr;
    CControl* m_speedScaleControl = nullptr;
    CControl* m_recordModeControl = nullptr;
    CControl* m_zoomInControl = nullptr;
    CControl* m_zoomOutControl = nullptr;
    CControl* m_copyToClipboardControl = nullptr;
    CControl* m_pasteFromClipboardControl = nullptr;
    CTextDisplay* m_readoutDisplay = nullptr;
    CControl* m_curveEditorModeControl = nullptr;
    CTextLabel* m_timeDisplayLabel = nullptr;
    CControl* m_parameterModeControl = nullptr;
    std::map<uint8_t, CControl*> m_parameterControls;
    CControl* m_clearControl = nullptr;
    CControl* m_timeSigNumControl = nullptr;
    CControl* m_timeSigDenControl = nullptr;
    CControl* m_gridScaleControl = nullptr;
    std::vector<CView*> m_onOffViews;
    DummyCControl* m_loopStartControl = nullptr;
    DummyCControl* m_loopEndControl = nullptr;
    std::vector<DummyCControl*> m_retiredLoopControls;
    ValueTap m_valueTap{*this};
};
