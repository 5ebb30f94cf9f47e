// The curve editor's scrollable editing view. It shows either the engine's
// breakpoint list (segment mode) or one chip-envelope model computed from parameter
// values ("curveType" MDCurve, EGSCurve or EGSPitchCurve), never both.
//
// Coordinates: events and drawing are in the view's own coordinates (its top-left
// is 0, 0). The curve area is kept relative to the view; time 0 lies at x =
// leftMargin + scroll x, where scroll x is 0 or negative when scrolled right.
// Draw order: background and scroll bar, zero line, curve segments with their
// vertical lines, handles, then the loop section and indicators (or the sustain
// line), then the time label. The drawing leaves the handle rects and segment
// starts behind for the mouse code.
//
// Source files: KV01CurveEditorEditor.cpp (data, settings, scales, clipboard),
// KV01CurveEditorMouse.cpp (mouse, wheel, typed values), KV01CurveEditorDraw.cpp
// (segment mode), KV01CurveEditorModelDraw.cpp (chip-envelope models).
#pragma once

#include "CScrollView.h"
#include "CurveEnvelopeModels.h"
#include "CurveSegment.h"
#include "KV01CurveEditor.h"

#include <array>
#include <climits>
#include <map>
#include <memory>
#include <vector>

class CNumEdit;

class KV01CurveEditor::KV01CurveEditorEditor : public CScrollView, public KV01CurveEditor::KV01CurveEditorEditorBase {
public:
    static constexpr int32_t kNone = INT_MAX; // loop index: none
    static constexpr uint32_t kMaxPoints = 256;

    // A chip-envelope handle as the last pass drew it: coinciding handles show as
    // widening, fainter rings around the last of them, which is filled.
    struct HandleShape {
        CRect rect;
        CColor colour;
        bool filled = true;
        double lineWidth = 1.0;
    };

    KV01CurveEditorEditor(CFrame* frame, const KV01CurveEditorSettings& settings, KV01CurveEditor* owner);
    ~KV01CurveEditorEditor() override;

    // KV01CurveEditorEditorBase
    void setSegmentList(tessiv::Vexa::CustomData* block) override;
    void setReadout(CTextDisplay* display) override { readout = display; }
    void zoom(bool in) override;
    bool pasteFromClipboard() override;
    void copyToClipboard() override;
    void setEditorActive(bool active) override { CViewContainer::setActive(active); }
    void setSustainMode(int32_t mode) override;
    void setParameter(uint8_t number, double value) override;
    void setTimeDisplay(CTextLabel* label) override { timeDisplay = label; }
    void setModelParameterMode(double value) override;
    void setParameters(const std::map<uint8_t, double>& values) override;
    void clearCurve() override;
    void setDataClient(tessiv::Vexa::CustomDataClient* client) override { dataClient = client; }
    void setLoopModeValue(int32_t value) override;
    void setMusicalTimeValue(int32_t value) override;
    void setTimeSigNumerator(int32_t n) override;
    void setTimeSigDenominator(int32_t n) override;
    void setGridScale(int32_t n) override { gridScale = n; }
    void setLoopStart(int32_t index) override;
    void setLoopEnd(int32_t index) override;

    // Toolkit
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode&) override { return -1; }
    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void applyProperties(const std::map<std::string, std::string>& properties) override;
    CView* getViewAt(const CPoint& where, bool deep = false, bool selfWhenNone = false) const override;
    void setDropListener(CDropListener* listener) override;

    // State the container, the drawing and the checks read.
    tessiv::Vexa::CustomData* getSegmentList() const { return segmentList; }
    double getTimeWidth() const { return timeWidth; }
    double getZeroY() const { return zeroY; }
    double getPixelsPerValue() const { return pixelsPerValue; }
    int32_t getLoopStartIndex() const { return loopStartIndex; }
    int32_t getLoopEndIndex() const { return loopEndIndex; }
    int32_t getSustainMode() const { return sustainMode; }
    bool getLoopIndicatorsShown() const { return loopIndicatorsShown; }
    bool getMusicalTime() const { return musicalTime; }
    int32_t getTimeSigNumerator() const { return timeSigNumerator; }
    int32_t getTimeSigDenominator() const { return timeSigDenominator; }
    int32_t getGridScale() const { return gridScale; }
    double getDisplayMin() const { return displayMin; }
    double getDisplayMax() const { return displayMax; }
    bool getMDDisplayEnabled() const { return mdDisplayEnabled; }
    const std::map<uint8_t, double>& getModelParameters() const { return modelParameters; }
    const curvemodels::MDCurveModel* getMDModel() const { return mdModel.get(); }
    const curvemodels::EGSCurveModel* getEGSModel() const { return egsModel.get(); }
    const curvemodels::EGSPitchCurveModel* getEGSPitchModel() const { return egsPitchModel.get(); }
    const CRect& getHandleRect(uint32_t i) const { return handleRects[i]; }
    int32_t getPointX(uint32_t i) const { return pointX[i]; }
    const CRect& getLoopStartHandleRect() const { return loopStartHandleRect; }
    const CRect& getLoopEndHandleRect() const { return loopEndHandleRect; }
    const CRect& getLoopBarRect() const { return loopBarRect; }
    bool isInLoop(uint32_t i) const { return inLoop[i]; }
    int32_t getSelectedIndex() const { return selectedIndex; }
    int32_t getLastHitIndex() const { return lastHitIndex; }
    int32_t getDraggedIndicator() const { return draggedIndicator; }
    CNumEdit* getValueEdit() const { return valueEdit; }
    const std::vector<HandleShape>& getModelHandleShapes() const { return modelHandleShapes; }
    size_t renderBufferSize() const { return renderBuffer.size(); }
    // The curve area and the scroll bar's height as the view uses them (scaled, relative to the view).
    const CRect& getCurveArea() const { return area; }
    double getScrollbarHeight() const { return scrollbarH; }
    // Breakpoints read from the block: never more than the 256 it holds.
    uint32_t pointCount() const;

    // Lower and upper bound of the time shown across the curve area: a width of 0
    // (or of a negative or absurd size) would divide the drawing by zero.
    static constexpr double kMinTimeWidth = 0.001;
    static constexpr double kMaxTimeWidth = 1e9;

private:
    // Scales (KV01CurveEditorEditor.cpp)
    void computeValueScale();
    void computeIndicatorStrip();
    void updateScrollSize();
    double curveHeight() const { return area.bottom - area.top - scrollbarH; }
    double levelFromY(double y) const;
    double timeAtX(double x) const;
    double curveFromY(double y) const;
    double scrollX() const;
    void setTimeWidth(double width);
    bool hasModel() const { return mdModel || egsModel || egsPitchModel; }
    void recomputeModel();
    void announce();
    // Writes the loop indices that differ from the controls to them (none as -1),
    // start before end, each announced so that the engine hears it.
    void writeLoopControls(int32_t oldStart, int32_t oldEnd);
    bool inList(int32_t index) const { return index >= 0 && uint32_t(index) < pointCount(); }

    // Mouse (KV01CurveEditorMouse.cpp)
    int32_t hitHandle(double x, double y, uint32_t from) const;
    void insertPoint(double x, double y);
    void deletePoint(uint32_t index);
    void movePoint(double x, double y);
    void openValueEdit();
    void closeValueEdit(CNumEdit* edit);
    CMouseResult dragIndicator(double x);
    void resetCursor();
    double indicatorX(int32_t which) const;

    // Drawing (KV01CurveEditorDraw.cpp, KV01CurveEditorModelDraw.cpp)
    void drawSegments(CDrawContext* context);
    void drawHandles(CDrawContext* context, uint32_t count);
    void drawSustainIndicator(CDrawContext* context, double loopEndTime, double tStart, double tEnd);
    void drawLoopIndicators(CDrawContext* context, double loopStartTime, double loopEndTime, double tStart,
                            double tEnd, double x0);
    void placeIndicator(CRect& rect, double width, double height, int32_t alignment, double x);
    void drawModel(CDrawContext* context);
    void setTimeLabel(const CColor& colour, const char* text);

    KV01CurveEditorSettings settings;
    KV01CurveEditor* owner;
    tessiv::Vexa::CustomData* segmentList = nullptr;
    tessiv::Vexa::CustomDataClient* dataClient = nullptr;

    // Scaled lengths, relative to the view.
    CRect area;
    double leftMargin = 0, scrollbarH = 0, handleW = 0, handleH = 0;
    double curveWidth = 1, verticalLineWidth = 1, loopLineWidth = 1, sustainLineWidth = 1;
    CRect textEditRect;
    CPoint loopLeftSize, loopRightSize, sustainSize;
    double indicatorStripTop = 0, indicatorStripBottom = 0;

    double timeWidth = 2.6;
    std::vector<float> renderBuffer;
    double zeroY = -1;
    double pixelsPerValue = 0;
    int32_t loopStartIndex = kNone, loopEndIndex = kNone;
    int32_t sustainMode = 0;
    bool loopIndicatorsShown = false;
    bool musicalTime = false;
    int32_t timeSigNumerator = 1, timeSigDenominator = 16, gridScale = 32;
    double displayMin = 0, displayMax = 0;
    CTextDisplay* readout = nullptr;
    CTextLabel* timeDisplay = nullptr;
    bool mdDisplayEnabled = true;
    std::map<uint8_t, double> modelParameters;
    std::unique_ptr<curvemodels::MDCurveModel> mdModel;
    std::unique_ptr<curvemodels::EGSCurveModel> egsModel;
    std::unique_ptr<curvemodels::EGSPitchCurveModel> egsPitchModel;

    // Hit geometry of the last drawing pass.
    std::array<CRect, kMaxPoints> handleRects;
    std::array<int32_t, kMaxPoints + 1> pointX{};
    std::array<bool, kMaxPoints> inLoop{};
    std::array<bool, kMaxPoints> secondColour{}; // model entries drawn in the second colours
    CRect loopStartHandleRect, loopEndHandleRect, loopBarRect;
    // The polyline of one segment, kept so that drawing allocates nothing per pass.
    std::vector<CPoint> polyline;
    std::vector<HandleShape> modelHandleShapes;

    // Mouse state.
    int32_t selectedIndex = -1;
    bool pointGrabbed = false;
    bool dragging = false;
    int32_t draggedIndicator = -1;
    int32_t lastHitIndex = -1;
    int32_t cursorShown = 0;
    CNumEdit* valueEdit = nullptr;
};
