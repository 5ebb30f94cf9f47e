// The assignment map: a container (KV01AssignmentMapContainer) with a header band and
// a scroll view (KV01AssignmentMap) around the rows view (KV01AssignmentMapInnerView)
// that lists the numbered entries of a pool or of an assignment target.
//
// The rows mirror an engine text block (type 0x7E87, a nested map: entry number ->
// "filename", "loaded", "command", ...) that the targets write. The map itself writes
// that block only for a rename; every other user action (select, load by file drop,
// unload, move or copy by row drag) becomes a text command handed to the selection
// handlers (the editor), which route it by the map's name to the targets.
//
// Rows geometry comes from the two column rectangles (unscaled in the settings, scaled
// copies in the views): R0 = column 0's right edge, B0 = its bottom, T0 = its top;
// row i is drawn from top + i * B0, and a point's row is (y - top) / (B0 - T0).
// Everything runs on the user-interface thread; the block is read and written in place.
#pragma once

#include "AssignmentMap.h"
#include "CControl.h"
#include "CScrollView.h"
#include "CView.h"
#include "CViewContainer.h"
#include "CustomData.h"
#include "DragDropSettings.h"
#include "../editor/EditorListeners.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

class CFontDesc;
class CTextEdit;

// One of the two columns: its cell in the rows (unscaled, relative to the rows view),
// the header text, a printf format (column 0: of the row number; column 1: of the
// name) and the alignment (0 left, 1 centre, 2 right).
struct KV01AssignmentMapColumn {
    CRect rect;
    std::string name;
    std::string format;
    int32_t alignment = 0;
};

// What the "KV01AssignmentMapContainer" element and its "KV01AssignmentMap" child give
// the map; the container, the scroll view and the rows view each keep a copy. Colours
// default to unset (255, 255, 255, 0), which draws nothing.
struct KV01AssignmentMapSettings {
    CFrame* frame = nullptr;
    // The container in its parent.
    CRect rect;
    // The scroll view, relative to the container.
    CRect mapRect;
    CColor backgroundColor = kUnsetColor;
    // Not owned (the editor's font cache); null: the toolkit's 12-point font.
    CFontDesc* font = nullptr;
    CColor fontColor = kUnsetColor;
    CColor fontErrorColor = kUnsetColor;
    double frameWidth = 0;
    CColor frameColor = kUnsetColor;
    bool drawFrame = false;
    std::array<KV01AssignmentMapColumn, 2> columns;
    int32_t numRows = 0;
    // Entry number of row 0.
    int32_t startIndex = 0;
    // Of its fields the map reads dropEnabled, multipleDrag, dragType, dropTypes and
    // operations (bit 0 move, bit 1 copy).
    DragDropSettings dragDrop = [] {
        DragDropSettings d;
        d.dragFontColor = kUnsetColor;
        d.itemsLimit = -1;
        d.operations = 1;
        return d;
    }();
    bool moveItemOnSelfDragDrop = false;
    int32_t scrollbarSize = 8;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarBackgroundColor = kUnsetColor;
    CColor scrollbarFrameColor = kUnsetColor;
    CColor dragOverOverlayColor = kUnsetColor;
    CColor currentSelectionOverlayColor = kUnsetColor;
    CColor currentSelectionFontColor = kUnsetColor;
    CColor activeSelectionOverlayColor = kUnsetColor;
    CColor activeSelectionFontColor = kUnsetColor;
    bool deleteIcon = true;
    CColor deleteIconColor = kUnsetColor;
    // Not owned; null: the toolkit's 12-point font.
    CFontDesc* deleteIconFont = nullptr;
    bool deleteMultiple = false;
    // Told of every control change of the container's bound controls (the editor).
    CControlListener* editorListener = nullptr;
    // "assignType" "preset": slot changes clear the active row.
    bool presetMode = false;
    bool supportsFileDrop = false;
    std::string assignmentMapName;
    // Added to the row number in column 0's label.
    int32_t startIndexDisplay = 0;
    bool rename = true;
    bool copyItemOnNotSelfDragDrop = false;
    bool outsideClearsSelection = false;
    bool useCommands = false;
    bool useArrowKeys = false;
};

// Told of changes of an assignment store; no store is attached to a map in this system.
class AssignmentMapListener {
public:
    virtual ~AssignmentMapListener() = default;
    virtual void assignmentsChanged() = 0;
};

class KV01AssignmentMapContainer : public CViewContainer,
                                   public tessiv::Vexa::SlotListener,
                                   public CControlListener,
                                   public AssignmentMap,
                                   public KV01WaveEditorPoolListener,
                                   public tessiv::Vexa::CustomDataClient {
public:
    class KV01AssignmentMap;

    explicit KV01AssignmentMapContainer(const KV01AssignmentMapSettings& settings);
    ~KV01AssignmentMapContainer() override;

    // ---- view ----
    // The children, then the header band above the scroll view.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // A press nothing inside takes empties the selection with outsideClearsSelection.
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;

    // ---- building ----
    // "clearAll" binds the clear-all button (the container listens to it); other roles
    // bind nothing.
    void bindRoleControl(const std::string& role, CControl* control);
    // Not owned; registered with the container, the scroll view and the rows view.
    void addSelectionHandler(AssignmentMapSelectionHandler* handler);

    // ---- GUI state ----
    // Appends the selected rows in selection order.
    void getSelection(std::vector<int32_t>& rows) const;
    // Replaces the selection; sends nothing.
    void setSelection(const std::vector<int32_t>& rows);

    // ---- listeners ----
    std::string getAssignmentMapName() const override;
    void slotChanged(EditorSlotState* state) override;
    // With presetMode the active row is cleared.
    void onSlotState(EditorSlotState* state);
    // The clear-all button clears the rows; every control is passed to editorListener.
    void valueChanged(CControl* control) override;
    void onPoolEntryName(int32_t entry, const std::string& name) override;
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, uint32_t kind, int32_t argument) override;

    // ---- read-outs ----
    const KV01AssignmentMapSettings& getSettings() const { return m_settings; }
    const std::array<KV01AssignmentMapColumn, 2>& getHeaderColumns() const { return m_headerColumns; }
    KV01AssignmentMap* getScrollView() const { return m_scrollView; }
    CControl* getClearAllControl() const { return m_clearAllControl; }
    const std::vector<AssignmentMapSelectionHandler*>& getHandlers() const { return m_handlers; }

private:
    KV01AssignmentMapSettings m_settings;
    std::array<KV01AssignmentMapColumn, 2> m_headerColumns;
    KV01AssignmentMap* m_scrollView = nullptr;
    CControl* m_clearAllControl = nullptr;
    std::vector<AssignmentMapSelectionHandler*> m_handlers;
};

class KV01AssignmentMapContainer::KV01AssignmentMap : public CScrollView {
public:
    class KV01AssignmentMapInnerView;

    KV01AssignmentMap(const KV01AssignmentMapSettings& settings, AssignmentMap* assignmentMap);
    ~KV01AssignmentMap() override;

    void setScaleFactor(double factor) override;
    bool isTypeOf(const char* className) const override;

    void addSelectionHandler(AssignmentMapSelectionHandler* handler);
    KV01AssignmentMapInnerView* getRowsView() const { return m_rowsView; }
    const std::vector<AssignmentMapSelectionHandler*>& getHandlers() const { return m_handlers; }

private:
    KV01AssignmentMapSettings m_settings;
    KV01AssignmentMapInnerView* m_rowsView = nullptr;
    std::vector<AssignmentMapSelectionHandler*> m_handlers;
};

class KV01AssignmentMapContainer::KV01AssignmentMap::KV01AssignmentMapInnerView : public CView,
                                                                                 public AssignmentMapListener {
public:
    // Tag of the attribute that marks a rename edit as this view's: 'own '.
    static constexpr uint32_t kOwnerAttribute = 0x6f776e20;
    // Virtual keys the view reacts to.
    static constexpr int32_t kKeyBackspace = 1;
    static constexpr int32_t kKeyDelete = 22;
    static constexpr int32_t kKeyLeft = 11;
    static constexpr int32_t kKeyUp = 12;
    static constexpr int32_t kKeyRight = 13;
    static constexpr int32_t kKeyDown = 14;

    KV01AssignmentMapInnerView(const CRect& size, const KV01AssignmentMapSettings& settings, AssignmentMap* assignmentMap);
    ~KV01AssignmentMapInnerView() override;

    // ---- view ----
    // Ends a rename ("LooseFocus" from this view's edit).
    int32_t notify(CBaseObject* sender, CMessage message) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    // Starts row drags.
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    void onDragEnter(CDragContainer* drag, const CPoint& where) override;
    void onDragLeave(CDragContainer* drag, const CPoint& where) override;
    void onDragMove(CDragContainer* drag, const CPoint& where) override;
    int32_t acceptsFiles() override { return m_settings.supportsFileDrop ? 1 : 0; }
    int32_t acceptsText() override { return 1; }
    // dropEnabled and the type is one of dropTypes.
    bool acceptsDragType(const std::string& type) const;
    void onFilesDropped(const std::set<std::string>& files, int32_t x, int32_t y, int32_t operation) override;
    void onTextDropped(const std::string& text, int32_t x, int32_t y, int32_t operation) override;
    int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    void assignmentsChanged() override {}

    // ---- data ----
    // A delivery of the entry block: kind 1 replaces the rows, kind 2 merges changes.
    void readEntryBlock(const tessiv::Vexa::CustomDataKey& key, uint32_t kind);
    // The clear-all button: "unloadAll", then the rows and the selection are emptied.
    void clearAll();
    void setSelection(const std::vector<int32_t>& rows);
    void getSelection(std::vector<int32_t>& rows) const;
    void onPoolEntryName(int32_t entry, const std::string& name);
    // The sender named when the map announces its rename of the block.
    void setNotifyClient(tessiv::Vexa::CustomDataClient* client) { m_notifyClient = client; }
    void addSelectionHandler(AssignmentMapSelectionHandler* handler);
    void setActiveRow(int32_t row) { m_activeRow = row; }

    // ---- commands ----
    void sendAssignmentCommand(const std::string& command, int32_t index, const std::string& extra);
    // "unloadMulti" with the rows.
    void sendRowsCommand(const std::vector<int32_t>& rows);
    // "copy" with copy set, else "move".
    void sendTransfer(const std::vector<int32_t>& sources, const std::vector<int32_t>& destinations, bool copy,
                      const std::string& extra);
    // "load_multi_start" or "load_multi_stop".
    void sendBatch(bool start);

    // ---- geometry and read-outs ----
    // The row under a point in the parent's coordinates; -1 for none (above the rows,
    // or a column 0 without height).
    int32_t hitTestRow(const CPoint& where) const;
    // Column 0's label of row i.
    std::string rowLabel(int32_t row) const;
    // Column 1's text for a name.
    std::string nameText(const std::string& name) const;
    const std::map<uint64_t, std::string>& getEntryNames() const { return m_entryNames; }
    const std::map<uint64_t, bool>& getLoadErrors() const { return m_loadErrors; }
    const std::deque<int32_t>& getSelectionQueue() const { return m_selection; }
    int32_t getActiveRow() const { return m_activeRow; }
    int32_t getDragOverRow() const { return m_dragOverRow; }
    int32_t getAnchorRow() const { return m_anchorRow; }
    uint8_t getExtendDirection() const { return m_extendDirection; }
    int32_t getDraggedRow() const { return m_draggedRow; }
    const std::vector<int32_t>& getDraggedRows() const { return m_draggedRows; }
    bool getDropAccepted() const { return m_dropAccepted; }
    bool getForcedOperation() const { return m_forcedOperation; }
    const CRect& getDeleteIconRect() const { return m_deleteIconRect; }
    CTextEdit* getRenameEdit() const { return m_renameEdit; }
    tessiv::Vexa::CustomData* getEntryBlock() const { return m_entryBlock; }
    const std::array<CRect, 2>& getScaledColumns() const { return m_columns; }
    // For the test tree dump: " rows=N selection=2;3; active=R names=0:kick|1:snare!"
    // (a "!" marks a load error).
    std::string describeState() const;

private:
    bool isSelected(int32_t row) const;
    void extendRange(int32_t row);
    void openRename(int32_t row);
    // Writes the edited name into the block and announces it.
    void writeNameToBlock(int32_t row, const std::string& name);
    // The drag's first item decides whether this view takes it.
    void evaluateDragEntry(CDragContainer* drag);
    void followDragPoint(const CPoint& where);
    void endDrop();
    void redraw();

    KV01AssignmentMapSettings m_settings;
    std::array<CRect, 2> m_columns;
    std::map<uint64_t, std::string> m_entryNames;
    std::map<uint64_t, bool> m_loadErrors;
    std::deque<int32_t> m_selection;
    int32_t m_activeRow = -1;
    int32_t m_dragOverRow = -1;
    int32_t m_anchorRow = -1;
    // 0 none, 1 forward, 255 backward.
    uint8_t m_extendDirection = 0;
    int32_t m_draggedRow = -1;
    std::vector<int32_t> m_draggedRows;
    bool m_dragTried = false;
    bool m_dropAccepted = false;
    bool m_forcedOperation = false;
    int32_t m_savedOperation = 0;
    CRect m_deleteIconRect;
    CTextEdit* m_renameEdit = nullptr;
    tessiv::Vexa::CustomData* m_entryBlock = nullptr;
    tessiv::Vexa::CustomDataClient* m_notifyClient = nullptr;
    std::vector<AssignmentMapSelectionHandler*> m_handlers;
    AssignmentMap* m_assignmentMap = nullptr;
};

// The map's printf formats come from GUI files: one conversion of the expected kind
// passes, anything else falls back to "%d" (column 0) or "%s" (column 1).
std::string formatAssignmentRowLabel(const std::string& format, long long value);
std::string formatAssignmentName(const std::string& format, const std::string& name);
