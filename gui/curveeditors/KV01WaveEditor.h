// The wave editor: a panel (KV01WaveEditor, built from "KV01WaveEditorContainer") around
// a scrollable editing view (KV01WaveEditorEditor) that shows one instance of a sample
// pool. Every instance is a wave block of the engine (WaveDataBlock.h); one shared
// instance-state block records which file each instance holds. The panel binds its
// child controls by role, draws its tab and the two loop read-outs ("In: ", "Out: "),
// and takes the commands of the browser ("load") and of assignment maps ("load",
// "select", "unload", "unloadAll", "move", "load_multi_start", "load_multi_stop").
//
// Modes ("editorMode"): -1 display only, 0 sample start/end and loop editing, 1 slicing
// (onsets found by the detector, edited by hand).
//
// Coordinates: mouse points arrive in the parent's coordinates; the view subtracts its
// own left/top. waveArea is relative to the view. A wave x is measured from the scroll
// container's left edge (0 unscrolled, negative when scrolled right).
//
// Source files: KV01WaveEditor.cpp (panel: roles, read-outs, commands, custom data,
// drawing of the panel), KV01WaveEditorEditor.cpp (view model: instances, markers,
// pixels and frames, zoom, keys, loading, moves), KV01WaveEditorDraw.cpp (the view's
// drawRect), KV01WaveEditorMouse.cpp (the view's mouse, onset upkeep, the panel's
// click on a read-out). User-interface thread only; blocks are edited in place and
// every edit is announced with notifyChanged, naming the panel as sender.
#pragma once

#include "../editor/EditorListeners.h"
#include "AssignmentMap.h"
#include "BrowserTargetItemLoad.h"
#include "CControl.h"
#include "CScrollView.h"
#include "CViewContainer.h"
#include "CustomData.h"
#include "CustomDataText.h"
#include "VisibilityContainer.h"
#include "OnsetDetector.h"
#include "WaveDataBlock.h"

#include <TVK/WorkerThread.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CFontDesc;
class CNumEdit;
class CTextDisplay;
class WaveformPeaks;

struct AudioFileHandle;
struct AudioFileInfo;

// What the "KV01WaveEditorContainer" element gives the panel. Colours default to unset
// (255, 255, 255, 0), which draws nothing.
struct KV01WaveEditorContainerSettings {
    CFrame* frame = nullptr;
    CRect rect;
    CColor backgroundColor = kUnsetColor;
    std::string name;
    // Relative to the panel.
    CRect disabledRect;
    CColor disabledColor = kUnsetColor;
    CRect tabRect;
    // 1: a plain rectangle, no tab.
    int32_t tabType = 0;
    CRect loopInRect;
    CRect loopOutRect;
    // 0 left, 1 centre, 2 right.
    int32_t alignment = 1;
    // Not owned; null: the toolkit's 12-point font.
    CFontDesc* font = nullptr;
    CColor loopTextColor = kUnsetColor;
    CColor loopTextHighlightColor = kUnsetColor;
    CColor loopEditTextColor = kUnsetColor;
    CColor loopEditBackColor = kUnsetColor;
    CColor loopBackColor = kUnsetColor;
    float loopRoundedRatio = 0.0f;
    // -1 display only, 0 loop and region editing, 1 slicing.
    int32_t editorMode = -1;
    std::string poolName;
    // Integer printf formats; one that does not pass the checked-format rule falls
    // back to "%d" with a warning.
    std::string instanceLabelFormat = "%d";
    int32_t instanceLabelStartIndex = 0;
    std::string sizeLabelFormat = "%d";
    // The custom-data client key text; empty gives the fixed key.
    std::string keyText;
};

// What the inner "KV01WaveEditor" element gives the editing view.
struct KV01WaveEditorSettings {
    // The view in the panel.
    CRect rect;
    // The wave's area, relative to the view.
    CRect waveArea;
    double leftMargin = 0;
    CColor backgroundColor = kUnsetColor;
    double curveWidth = 1;
    int32_t curveLineStyle = 0;
    CColor curveColor = kUnsetColor;
    CColor verticalLineColor = kUnsetColor;
    double verticalLineWidth = 1;
    int32_t verticalLineStyle = 0;
    double defaultZoomFactor = 1;
    bool loopingEnabled = false;
    CColor loopingSectionColor = kUnsetColor;
    CColor loopingCurveColor = kUnsetColor;
    CColor loopingVerticalLineColor = kUnsetColor;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarFrameColor = kUnsetColor;
    CColor scrollbarBackgroundColor = kUnsetColor;
    int32_t xAxisLineStyle = 0;
    CColor xAxisColor = kUnsetColor;
    double scrollbarHeight = 8;
    // 0 multiply by zoomFactor, 1 add it.
    int32_t zoomOperation = 0;
    double zoomFactor = 2;
    bool useLoopIndicators = false;
    CColor loopIndicatorLineColor = kUnsetColor;
    double loopIndicatorLineWidth = 1;
    int32_t loopIndicatorLineType = 0;
    // All bits set: no limit.
    uint64_t fileMaxFramesToDisplay = UINT64_MAX;
    bool fixedLoopSection = false;
    uint64_t defaultLoopStart = 0;
    uint64_t defaultLoopLength = 0;
    bool drawFades = false;
    int32_t fadesType = -1;
    double fadesAlpha = 0;
    bool supportsDrop = false;
    CColor inactiveSectionColor = kUnsetColor;
    CRect sectionIndicator;
    int32_t sectionIndicatorShape = 0;
    CColor sectionIndicatorFillColor = kUnsetColor;
    CColor sectionIndicatorFrameColor = kUnsetColor;
    double sectionIndicatorFrameWidth = 0;
    CColor sectionIndicatorLineColor = kUnsetColor;
    int32_t sectionIndicatorLineStyle = 1;
    double sectionIndicatorLineWidth = 0;
    CRect activeIndicator;
    int32_t activeIndicatorShape = 0;
    CColor activeIndicatorFillColor = kUnsetColor;
    CColor activeIndicatorFrameColor = kUnsetColor;
    double activeIndicatorFrameWidth = 0;
    CColor activeIndicatorLineColor = kUnsetColor;
    int32_t activeIndicatorLineStyle = 1;
    double activeIndicatorLineWidth = 0;
    bool adjustZoomFactorOnWaveChange = false;
    bool useTypeLabel = false;
    // Format word bits -> text for the type label; the first key (ascending) whose
    // bits are all set in the block's typeFlags is shown.
    std::map<int32_t, std::string> typeStrings;
};

class KV01WaveEditor : public CViewContainer,
                       public tessiv::Vexa::CustomDataClient,
                       public tessiv::Vexa::SlotListener,
                       public CControlListener,
                       public BrowserTargetItemLoad,
                       public AssignmentMapTarget,
                       public VisibilityBase {
public:
    class KV01WaveEditorEditor;

    // The client key when the settings give none.
    static const std::string& defaultCustomDataKey();
    // Four-character view attribute tags of the read-out edit.
    static constexpr uint32_t kLoopInTag = 0x6C696E20;  // 'lin '
    static constexpr uint32_t kLoopOutTag = 0x6C6F7574; // 'lout'
    // Audio files whose 16-bit planes would pass this are refused before loading.
    static constexpr uint64_t kMaxLoadBytes = 256ull << 20;

    // listener: the editor, which gets the forwarded role changes.
    KV01WaveEditor(const KV01WaveEditorContainerSettings& settings, CControlListener* listener);
    ~KV01WaveEditor() override;

    // ---- view (KV01WaveEditor.cpp) ----
    // Tab and body, read-outs (mode 0), children, the disabled cover while off.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    // The container itself over its read-outs (mode 0, a block with frames shown).
    CView* getViewAt(const CPoint& where, bool deep = false, bool selfWhenNone = false) const override;
    // Hover of the read-outs (mode 0).
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    // Arrow keys step the hovered read-out's loop point.
    std::int32_t onKeyDown(CKeyCode& key) override;
    // The read-out edit losing the focus applies its value.
    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    // Loop-point entry: a click on a read-out opens loopValueEdit
    // (KV01WaveEditorMouse.cpp).
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;

    // ---- building ----
    // Role binding (exact names); anything else binds nothing. "userparam_N" with N of
    // 16 or more binds nothing, with a warning.
    void bindRoleControl(const std::string& role, CControl* control);
    void addOnOffView(CView* view);
    // Builds the editing view from the settings (a second call replaces it) and wires
    // the controls, labels and pool listeners to it.
    void createEditingView(const KV01WaveEditorSettings& settings);
    void setEditorSettings(const KV01WaveEditorSettings& settings) { createEditingView(settings); }
    // The on/off control's value: exactly 1 on, exactly 0 off, else nothing.
    void updateOnOffState();
    void addPoolListener(KV01WaveEditorPoolListener* listener);
    void setMultiInstance(bool on);
    void setInstanceCount(int32_t count);
    // The custom-data keys in registration order: a wave block's instance is the
    // position of its key among the wave keys (0 for a single key); other types are
    // skipped.
    void addInstanceKey(const std::string& key);
    int32_t instanceOfKey(const tessiv::Vexa::CustomDataKey& key) const;

    // ---- state ----
    const std::string& getPoolName() const { return settings.poolName; }
    int32_t getCurrentMulti() const;
    // "select" with notify standing in for notifyOnSelect.
    void selectMulti(int32_t instance, bool notify);
    // The instance label's text for an instance.
    std::string instanceLabelText(int32_t instance) const;

    // ---- listeners ----
    // The role actions of a user change (KV01WaveEditor.cpp).
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    void controlLearnSelect(CControl* control, std::int32_t state) override;
    // A value set on a control (on/off, loop-mode enabler, visibility controllers).
    void valueChangedByValueListener(CControl* control);
    void slotChanged(EditorSlotState*) override { invalid(); }
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;
    const std::string& getCustomDataKey() const override;
    void attachController(CControl* control, const std::string& name) override;

    // ---- commands ----
    void loadItem(const std::string& command, const std::string& path, const std::string& browserName) override;
    void assignmentCommand(const std::string& command, int32_t index, const std::string& extra,
                           const std::string& mapName) override;
    void assignmentRowsCommand(const std::string& command, const std::vector<int32_t>& rows,
                               const std::vector<int32_t>& destinations, const std::string& extra,
                               const std::string& mapName) override;
    void assignmentBatch(const std::string& command, const std::string& mapName) override;
    // Opens the file dialog "Select an audio file"; a newer one replaces the pending
    // completion.
    void openFileDialog();
    // The dialog's completion (user-interface thread).
    void onAudioFilesChosen(const std::vector<std::string>& paths);

    // ---- read-outs for the builder, drawing, tests ----
    const KV01WaveEditorContainerSettings& getSettings() const { return settings; }
    KV01WaveEditorEditor* getEditingView() const { return view; }
    CControl* getRoleControl(const std::string& role) const;
    const std::map<uint32_t, CControl*>& getUserParamControls() const { return userParamControls; }
    const std::vector<CView*>& getOnOffViews() const { return enabledByOnOff; }
    const std::vector<KV01WaveEditorPoolListener*>& getPoolListeners() const { return poolListeners; }
    bool isMultiInstance() const { return multiInstance; }
    int32_t getInstanceCount() const { return instanceCount; }
    bool getLoopLabelsEnabled() const { return loopLabelsEnabled; }
    int32_t getHoveredReadout() const { return hoveredReadout; }
    CNumEdit* getLoopValueEdit() const { return loopValueEdit; }
    const std::string& getLastFolder() const { return lastFolder; }
    // The read-out texts as drawn ("In: n", "Out: n"; empty without a block).
    std::string loopInText() const;
    std::string loopOutText() const;
    // Scaled read-out rectangles, relative to the panel.
    const CRect& getLoopInRect() const { return loopInScaled; }
    const CRect& getLoopOutRect() const { return loopOutScaled; }
    // Marks the read-outs for redrawing (instance selection).
    void setReadoutsDirty() { readoutsDirty = true; }

private:
    friend class KV01WaveEditorEditor;
    struct ValueTap : CControlValueListener {
        explicit ValueTap(KV01WaveEditor& owner) : owner(owner) {}
        void valueChanged(CControl* control) override { owner.valueChangedByValueListener(control); }
        KV01WaveEditor& owner;
    };
    // The completion object of one file dialog; a newer dialog drops the older one.
    struct FileRequest;

    void forward(CControl* control);
    void reevaluateRules(CControl* control);
    bool isController(const CControl* control) const;
    void setInstanceLabel(int32_t instance);
    // One step of the hovered read-out's loop point (-1 or +1).
    void stepReadout(int32_t readout, int32_t step);
    // The open read-out edit's value to the loop point of its tag, then closes it.
    void applyLoopValueEdit(CNumEdit* edit);
    void releaseLoopValueEdit();
    bool readoutsActive() const;
    void attachRole(CControl* control);

    KV01WaveEditorContainerSettings settings;
    CControlListener* editorListener;
    KV01WaveEditorSettings viewSettings;
    KV01WaveEditorEditor* view = nullptr;

    CRect tabScaled, disabledScaled, loopInScaled, loopOutScaled;

    CControl* onOffControl = nullptr;
    CControl* reverseModeControl = nullptr;
    CControl* loopModeControl = nullptr;
    CControl* loopModeEnablerControl = nullptr;
    CControl* syncModeControl = nullptr;
    CControl* speedScaleControl = nullptr;
    CControl* zoomInControl = nullptr;
    CControl* zoomOutControl = nullptr;
    CControl* fileBrowserControl = nullptr;
    CControl* sensitivityControl = nullptr;
    CControl* instanceControl = nullptr;
    CControl* gainControl = nullptr;
    CControl* xfadeControl = nullptr;
    CTextDisplay* instanceLabel = nullptr;
    CTextDisplay* typeLabel = nullptr;
    CTextDisplay* sizeLabel = nullptr;
    std::map<uint32_t, CControl*> userParamControls;

    // Opened by onMouseDown over a read-out: added as a child, then given one more
    // reference of the container's; the container is its edit listener and its view
    // attribute kLoopInTag or kLoopOutTag is set. releaseLoopValueEdit drops both.
    CNumEdit* loopValueEdit = nullptr;
    std::vector<CView*> enabledByOnOff;
    std::vector<tessiv::Vexa::CustomDataKey> instanceKeys;
    std::vector<CControl*> controllerList;
    std::vector<KV01WaveEditorPoolListener*> poolListeners;

    bool multiInstance = false;
    bool loopLabelsEnabled = true;
    bool readoutsDirty = false;
    bool notifyOnSelect = true;
    int32_t instanceCount = 0;
    int32_t hoveredReadout = -1;

    std::string lastFolder;
    std::unique_ptr<FileRequest> pendingFileRequest;
    ValueTap valueTap{*this};
};

class KV01WaveEditor::KV01WaveEditorEditor : public CScrollView, public tessiv::WorkerUnit {
public:
    // A slice point. handleRect and lineX are written by drawing (-1 when not drawn).
    struct Onset {
        int64_t position = 0;
        CRect handleRect{-1, -1, -1, -1};
        double lineX = -1;
        // The detector's grade in (0, 1], or exactly kUserStrength for an onset placed
        // by hand or taken from the file's markers.
        float strength = 0;
        bool enabled = false;
    };
    static constexpr float kUserStrength = 10.0f;
    static constexpr size_t kMaxOnsets = 128;
    // Frames a detection looks at, at most, counted at 44,100 Hz (the detector's rate).
    static constexpr uint64_t kMaxDetectFrames = 8388608;
    // Block size of the overview.
    static constexpr uint32_t kPeakBlock = 32;

    // Stronger first, then earlier.
    static bool onsetOrder(const Onset& a, const Onset& b);
    static bool onsetPositionOrder(const Onset& a, const Onset& b);
    // Enables the user onsets and those whose strength is among the
    // floor(|D| x sensitivity + 0.5) largest distinct other strengths D; disables the rest.
    static void enableBySensitivity(std::vector<Onset>& onsets, float sensitivity);
    // Removes whole groups of equal strength (user onsets never), weakest first, until
    // at most max remain.
    static void trimWeakest(std::vector<Onset>& onsets, size_t max);

    KV01WaveEditorEditor(CFrame* frame, const KV01WaveEditorSettings& settings, int32_t editorMode,
                         KV01WaveEditor* container);
    ~KV01WaveEditorEditor() override;

    // ---- toolkit ----
    // KV01WaveEditorDraw.cpp.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // KV01WaveEditorMouse.cpp.
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    // KV01WaveEditorEditor.cpp.
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    CView* getViewAt(const CPoint& where, bool deep = false, bool selfWhenNone = false) const override;
    // "supportsDrop": dropped files go to loadFiles.
    std::int32_t acceptsFiles() override;
    void onFilesDropped(const std::set<std::string>& files, std::int32_t x, std::int32_t y,
                        std::int32_t operation) override;

    // ---- instances (KV01WaveEditorEditor.cpp) ----
    void selectInstance(int32_t instance, bool notify);
    void unloadInstance(int32_t instance);
    void unloadAll();
    void setMultiLoadActive(bool on);
    void onWaveData(tessiv::Vexa::CustomData* block, uint32_t state, int32_t mask, int32_t instance);
    void onInstanceState(tessiv::Vexa::CustomData* block, uint32_t state);
    // The instance number a wave block belongs to, -1 when unknown: the order of the
    // panel's keys; the block is remembered under it.
    void addInstanceBlock(int32_t instance, tessiv::Vexa::CustomData* block);

    // ---- markers ----
    bool setLoopPoints(int64_t start, int64_t end);
    // which: 0 start, 1 end, 2 both.
    void commitBoundaries(int32_t which);
    void commitLoop(int32_t which);
    void setLoopModeOn(bool on);
    void setUserParam(uint32_t n, int32_t value);
    // Sample start (0 when absent), sample end (frameCount - 1 when absent), loop
    // start and end (left alone when absent); false without a block.
    bool getMarkers(int64_t& sampleStart, int64_t& sampleEnd, int64_t& loopStart, int64_t& loopEnd) const;

    // ---- onset detection (KV01WaveEditorEditor.cpp) ----
    // A load in slice mode detects on the worker thread; the view stays usable and the
    // onsets come in at the next idle pass: those of the shown block become the view's
    // onsets, those of a block no longer shown go straight into its markers. A newer
    // load into the same block, emptying or moving it, or the view's end cancels it.
    // Whether the shown block (or the view without one) is being analysed.
    bool isAnalysing() const;
    // Takes finished onsets in (user-interface thread); true when some came in.
    bool takeDetectedOnsets();
    bool isDirty() const override;
    bool invalidateDirtyViews() override;
    // Worker thread.
    void handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag) override;

    // ---- onsets (KV01WaveEditorMouse.cpp) ----
    // The enabled onsets as MarkerOnset markers in position order (mode 1 only), then
    // the block is announced with -1.
    void writeOnsets();
    void setSensitivity(float value);

    // ---- frames and pixels ----
    // F: the overview's frame count (0 without one).
    uint64_t overviewFrames() const;
    double frameToX(int64_t frame) const;
    int64_t xToFrame(double x) const;
    int64_t xToStartFrame(double x) const;
    int64_t xToEndFrame(double x) const;
    void fitZoom();
    // out: towards more frames per pixel.
    void zoomStep(bool out);
    void relayout(bool redraw);
    // The scroll container's left edge: 0 or negative.
    double scrollLeft() const;

    // ---- loading (KV01WaveEditorEditor.cpp) ----
    void loadFiles(const std::set<std::string>& paths);
    void loadFilesIntoInstances(const std::set<std::string>& paths);
    void setInstanceFile(int32_t instance, const std::string& path, bool notify);
    void moveInstances(const std::vector<int32_t>& sources, const std::vector<int32_t>& destinations);

    // ---- wiring ----
    void setSender(tessiv::Vexa::CustomDataClient* client) { sender = client; }
    void setMultiInstance(bool on) { multiInstance = on; }
    void setInstanceCount(int32_t count) { instanceCount = count; }
    void setSensitivityControl(CControl* control) { sensitivityControl = control; }
    void setTypeLabel(CTextDisplay* label) { typeLabel = label; }
    void setSizeLabel(CTextDisplay* label, const std::string& format);
    void setLoopModeEnablerControl(CControl* control) { loopModeEnablerControl = control; }
    void setGainControl(CControl* control) { gainControl = control; }
    void setXfadeControl(CControl* control) { xfadeControl = control; }
    void setUserParamControls(const std::map<uint32_t, CControl*>& controls);
    void setPoolListeners(const std::vector<KV01WaveEditorPoolListener*>& listeners) { poolListeners = listeners; }
    void addPoolListener(KV01WaveEditorPoolListener* listener) { poolListeners.push_back(listener); }
    void refreshGain();
    void refreshXfade();
    // The size label from the state block's "size" of the current instance.
    void refreshSizeLabel();

    // ---- read-outs ----
    bool hasFrames() const;
    // Frames of the shown block (bounded), 0 without one.
    uint32_t getFrameCount() const;
    int32_t getCurrentInstance() const { return currentInstance; }
    int32_t getEditorMode() const { return editorMode; }
    bool getMultiInstance() const { return multiInstance; }
    int32_t getInstanceCount() const { return instanceCount; }
    bool getMultiLoadActive() const { return multiLoadActive; }
    bool getLoadSucceeded() const { return loadSucceeded; }
    tessiv::Vexa::CustomData* getShownBlock() const { return shownBlock; }
    tessiv::Vexa::CustomData* getInstanceBlock(int32_t instance) const;
    tessiv::Vexa::CustomData* getInstanceState() const { return instanceState; }
    const WaveformPeaks* getOverview() const { return overview.get(); }
    // blockSamples when set, else samples16; null without frames.
    const int16_t* shownFrames() const { return blockSamples ? blockSamples : samples16; }
    double getZoom() const { return zoom; }
    void setZoom(double frames) { zoom = frames; }
    double getWaveWidth() const { return waveWidth; }
    double getCentreY() const { return centreY; }
    int64_t getSampleStart() const { return sampleStart; }
    int64_t getSampleEnd() const { return sampleEnd; }
    int64_t getLoopStart() const { return loopStart; }
    int64_t getLoopEnd() const { return loopEnd; }
    bool getLoopModeOn() const { return loopModeOn; }
    int64_t getCursorFrame() const { return cursorFrame; }
    int32_t getBoundaryDrag() const { return boundaryDrag; }
    int32_t getLoopDrag() const { return loopDrag; }
    int32_t getDraggedOnset() const { return draggedOnset; }
    int32_t getCursorKind() const { return cursorKind; }
    const std::vector<Onset>& getOnsets() const { return onsets; }
    std::vector<Onset>& editOnsets() { return onsets; }
    float getSensitivity() const { return sensitivity; }
    double getDisplayGain() const { return displayGain; }
    double getXfadeAmount() const { return xfadeAmount; }
    double getStartIndicatorX() const { return startIndicatorX; }
    double getEndIndicatorX() const { return endIndicatorX; }
    double getLoopStartLineX() const { return loopStartLineX; }
    double getLoopEndLineX() const { return loopEndLineX; }
    const KV01WaveEditorSettings& getSettings() const { return s; }
    // Scaled geometry, relative to the view.
    const CRect& getWaveArea() const { return waveArea; }
    double getLeftMargin() const { return leftMargin; }
    double getScrollbarHeight() const { return scrollbarHeight; }
    // A line for the view tree: instance, frames, zoom, markers, onsets.
    std::string describe() const;

private:
    // The settings' geometry and line widths times factor.
    void scaleGeometry(double factor);
    // Reads the shown block's markers, labels, overview, onsets and user parameters.
    void readShownBlock();
    // Forgets the overview, drags, drawn positions, the four frames, onsets and the
    // sample memory; what selection, unloading and emptying share.
    void resetShown();
    // resetShown for a block that lost its frames, with the sensitivity control off,
    // loop mode off, gain and crossfade back to neutral.
    void forgetShownWave();
    // The shown block's onset markers as onsets placed by hand, strongest first.
    void readMarkerOnsets();
    // User parameter n as the shown block holds it, else the control's default.
    float storedUserParam(uint32_t n, const CControl* control) const;
    // The instance-state map; empty without the block.
    tessiv::Vexa::NestedMap readInstanceMap() const;
    // Writes map back into the state block (when there is one), announced when notify.
    void storeInstanceMap(const tessiv::Vexa::NestedMap& map, bool notify);
    // Clears instance a's block and drops its entry from map; the shown block also
    // leaves the view, and with resetParams the user-parameter controls go back to
    // their defaults.
    void emptyInstance(int32_t a, tessiv::Vexa::CustomData* block, tessiv::Vexa::NestedMap& map,
                       bool resetParams);
    void buildOverview(const int16_t* frames, uint64_t count);
    void dropOverview();
    void closeSampleFile();
    void announce(tessiv::Vexa::CustomData* block, int32_t mask);
    void announceState(int32_t mask);
    void redrawContainer();
    void setTypeLabelFromFlags(uint32_t flags);
    // A user-parameter control shows value (an option menu through its translator).
    void showUserParamValue(CControl* control, float value);
    void resetUserParamControls();
    void clampMarkersToFrames();
    // Loads the first path that opens; false when none did.
    bool loadOneFile(const std::set<std::string>& paths);
    // Queues the detection for block (null: the view without one) over the first
    // frames of samples (copied); see isAnalysing.
    void startDetection(tessiv::Vexa::CustomData* block, const int16_t* samples, uint64_t frames,
                        int32_t sampleRate);
    void cancelDetection(tessiv::Vexa::CustomData* block);
    void cancelAllDetections();
    // The detected points as onsets: trimmed, sorted, enabled by the sensitivity.
    std::vector<Onset> onsetsOf(const std::vector<OnsetPoint>& found) const;
    // The enabled onsets of list as block's MarkerOnset markers, announced.
    void writeOnsetsTo(tessiv::Vexa::CustomData* block, const std::vector<Onset>& list);
    void deactivateSensitivity();
    void scrollTo(double left);
    // Drawing helpers (KV01WaveEditorDraw.cpp).
    void drawWaveform(CDrawContext* context, double L);
    void drawLoopMarkers(CDrawContext* context, double L);
    void drawOnsets(CDrawContext* context, double L);
    void drawIndicators(CDrawContext* context, double L);
    // Mouse helpers (KV01WaveEditorMouse.cpp).
    int32_t onsetAt(double px, double py) const;
    void dragBoundary(double wx, double py);
    void dragLoop(double wx, double py, bool release);
    void dragOnset(double wx);
    void autoScroll(double x, bool loopDragging);
    void setCursorKind(int32_t kind);

    KV01WaveEditorSettings s;
    KV01WaveEditor* container;
    CFrame* editorFrame;
    int32_t editorMode;

    // Scaled geometry, relative to the view.
    CRect waveArea;
    double leftMargin = 0;
    double scrollbarHeight = 8;
    double curveWidth = 1, verticalLineWidth = 1, loopIndicatorLineWidth = 1;
    double sectionIndicatorFrameWidth = 0, sectionIndicatorLineWidth = 0;
    double activeIndicatorFrameWidth = 0, activeIndicatorLineWidth = 0;
    CRect sectionIndicator, activeIndicator;

    double zoom = 1;
    double waveWidth = 0;
    double centreY = -1;
    std::unique_ptr<WaveformPeaks> overview;
    tessiv::Vexa::CustomData* shownBlock = nullptr;
    const int16_t* blockSamples = nullptr;
    const int16_t* samples16 = nullptr;
    AudioFileHandle* sampleFile = nullptr;
    std::map<int32_t, tessiv::Vexa::CustomData*> instances;
    tessiv::Vexa::CustomData* instanceState = nullptr;
    tessiv::Vexa::CustomDataClient* sender = nullptr;
    bool multiInstance = false;
    int32_t instanceCount = 0;
    int32_t currentInstance = 0;
    bool multiLoadActive = false;
    bool loadSucceeded = false;

    int64_t sampleStart = -1, sampleEnd = -1, loopStart = -1, loopEnd = -1;
    bool loopModeOn = true;

    // Interaction state (KV01WaveEditorMouse.cpp).
    int64_t cursorFrame = -1;
    int32_t boundaryDrag = -1;
    int32_t loopDrag = -1;
    int32_t draggedOnset = -1;
    double pressY = -1;
    int32_t cursorKind = 0;
    // Written by drawing.
    double loopStartLineX = -1, loopEndLineX = -1;
    double loopBoxLeft = 0, loopBoxRight = 0;
    double loopBoxTop = 0, loopBoxBottom = 0;
    double startIndicatorX = -1, endIndicatorX = -1;
    std::vector<Onset> onsets;

    CControl* sensitivityControl = nullptr;
    CTextDisplay* typeLabel = nullptr;
    CTextDisplay* sizeLabel = nullptr;
    std::string sizeLabelFormat = "%d";
    CControl* loopModeEnablerControl = nullptr;
    CControl* gainControl = nullptr;
    CControl* xfadeControl = nullptr;
    std::map<uint32_t, CControl*> userParamControls;
    bool hasUserParams = false;
    std::vector<KV01WaveEditorPoolListener*> poolListeners;

    double displayGain = 1.0;
    double xfadeAmount = 0;
    float sensitivity = 0.5f;

    // Two points per pixel column of the waveArea, reused by every drawing.
    std::vector<CPoint> pointBuffer;

    // Onset detection on the worker, one job at most per block. A job carries its block,
    // generation and cancel flag; a finished one leaves its points in `finished` under
    // detectLock and sets detectReady. Only the user-interface thread touches running.
    struct DetectJob;
    struct Running {
        uint64_t generation = 0;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    struct Finished {
        tessiv::Vexa::CustomData* block = nullptr;
        uint64_t generation = 0;
        std::vector<OnsetPoint> points;
    };
    std::map<tessiv::Vexa::CustomData*, Running> running;
    uint64_t detectGeneration = 0;
    mutable std::mutex detectLock;
    // Queued jobs stay the view's until the worker takes one; those the queue drops
    // go with the view.
    std::vector<std::unique_ptr<DetectJob>> queuedJobs;
    std::vector<Finished> finished;
    std::atomic<bool> detectReady{false};
};
