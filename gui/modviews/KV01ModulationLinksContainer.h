// The modulation matrix: three nested views built from one settings record.
//
//   KV01ModulationLinksContainer          the element's rectangle; draws the column
//     KV01ModulationLinks                 titles above its "links" rectangle, holds the
//       KV01ModulationLinksInnerView      role buttons and is the links block's client
//                                         and the links handle's host
//
// The scroll view (both scroll bars) sits at "links" in the container; the inner view
// is its only child, at the origin of the scrolled area, so the header's columns line
// up with the cells. The inner view owns the ModulationLinkList and draws one row per
// link (height: the first column's bottom) and an add button below the last row; it
// edits cells by mouse, wheel and keyboard and opens a text edit, a number edit or a
// list menu over a cell. Every change made here is written to the engine at once.
//
// Coordinates: every view's rectangle is in its parent's coordinates; the inner view
// keeps the horizontal extents of its cells view-local (x = 0 at its left edge) as
// they were last drawn, and the hit tests use those. All geometry of the settings is
// unscaled; the scale factor is applied at drawing time.
//
// User-interface thread only.
#pragma once

#include "CControl.h"
#include "CScrollView.h"
#include "CViewContainer.h"
#include "CustomData.h"
#include "KV01ModulationLinksSettings.h"
#include "ModulationLinkList.h"
#include "ModulationLinksHandle.h"

#include <cstdint>
#include <map>
#include <string>

class CDrawContext;
class CNumEdit;
class CTextLabel;
class COptionMenu2;
class KV01ModulationLinksDataSourceDestinations;
class KV01ModulationLinksDataSourceFuncs;
class KV01ModulationLinksDataSourceLayers;
class KV01ModulationLinksDataSourceMaths;
class KV01ModulationLinksDataSourceSources;

class KV01ModulationLinksContainer : public CViewContainer,
                                     public CControlListener,
                                     public tessiv::Vexa::CustomDataClient,
                                     public ModulationLinksHost {
public:
    class KV01ModulationLinks;

    explicit KV01ModulationLinksContainer(const KV01ModulationLinksSettings& settings);
    ~KV01ModulationLinksContainer() override;

    // The children, then the header on top.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    bool isTypeOf(const char* className) const override;
    // The highlight lightness offset, passed to the scroll view and the inner view.
    void setHighlightLightness(double delta) override;
    void setScaleFactor(double factor) override;
    // Role buttons start their command on the value 1 exactly; every change goes on to
    // the settings' control listener.
    void valueChanged(CControl* control) override;
    // The same commands for a control this container is the value listener of; not
    // passed on.
    void controlValueChanged(CControl* control, float value);
    CControlValueListener* getValueListener() { return &m_valueTap; }
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t argument) override;
    ModulationLinkList* getModulationLinkList() override;

    // "addRow", "deleteAll", "tabSelection" (the container becomes the control's
    // listener), "close" (the listener stays) and "causeLine" (a text label that reads
    // the first row that cannot act and why); other roles bind nothing.
    void bindRoleControl(const std::string& role, CControl* control);
    // The cause line follows the rows and their destinations' states.
    void updateCauseLine();

    // Passed to the inner view's link list.
    void setDestinationsDataSource(KV01ModulationLinksDataSourceDestinations* list);
    void setSourcesDataSource(KV01ModulationLinksDataSourceSources* list);
    void setMathsDataSource(KV01ModulationLinksDataSourceMaths* list);
    void setFuncsDataSource(KV01ModulationLinksDataSourceFuncs* list);
    void setLayersDataSource(KV01ModulationLinksDataSourceLayers* list);

    KV01ModulationLinks* getScrollView() const { return m_scrollView; }
    const KV01ModulationLinksSettings& getSettings() const { return m_settings; }
    CControl* getAddRowControl() const { return m_addRowControl; }
    CControl* getDeleteAllControl() const { return m_deleteAllControl; }
    CControl* getTabSelectionControl() const { return m_tabSelectionControl; }
    CControl* getCloseControl() const { return m_closeControl; }

private:
    struct ValueTap : CControlValueListener {
        explicit ValueTap(KV01ModulationLinksContainer& owner) : owner(owner) {}
        void valueChanged(CControl* control) override { owner.controlValueChanged(control, control->getValue()); }
        KV01ModulationLinksContainer& owner;
    };
    void runCommand(CControl* control);
    void drawHeader(CDrawContext* context);

    KV01ModulationLinksSettings m_settings;
    KV01ModulationLinks* m_scrollView = nullptr; // a child, kept by the child list
    double m_scaleFactor = 1.0;
    CControl* m_addRowControl = nullptr;
    CControl* m_deleteAllControl = nullptr;
    CControl* m_tabSelectionControl = nullptr;
    CControl* m_closeControl = nullptr;
    CTextLabel* m_causeLine = nullptr;
    ValueTap m_valueTap{*this};
};

class KV01ModulationLinksContainer::KV01ModulationLinks : public CScrollView, public tessiv::Vexa::CustomDataClient {
public:
    class KV01ModulationLinksInnerView;

    explicit KV01ModulationLinks(const KV01ModulationLinksSettings& settings);

    bool isTypeOf(const char* className) const override;
    void setHighlightLightness(double delta) override;
    // Scales, then sizes the scrolled area for the rows held now.
    void setScaleFactor(double factor) override;
    // With "wantsFocus", Tab moves through the inner view's cells.
    bool advanceNextFocusView(CView* current, bool reverse = false) override;
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t argument) override;

    KV01ModulationLinksInnerView* getInnerView() const { return m_innerView; }

private:
    KV01ModulationLinksSettings m_settings;
    KV01ModulationLinksInnerView* m_innerView = nullptr; // the only child
};

class KV01ModulationLinksContainer::KV01ModulationLinks::KV01ModulationLinksInnerView
    : public CView,
      public tessiv::Vexa::CustomDataClient,
      private ModulationLinkListObserver {
public:
    // focusPart of a range cell.
    enum FocusPart : std::int32_t { kNoPart = -1, kLowText = 0, kLowKnob = 1, kBar = 2, kHighKnob = 3, kHighText = 4 };
    // Attributes an edit control carries (four-byte integers): its row, column and,
    // for the value of a range end, the part (0 low, 2 high).
    static constexpr std::uint32_t kRowAttribute = 0x726F7720;    // "row "
    static constexpr std::uint32_t kColumnAttribute = 0x636F6C20; // "col "
    static constexpr std::uint32_t kPartAttribute = 0x636F6C78;   // "colx"

    KV01ModulationLinksInnerView(const CRect& size, const KV01ModulationLinksSettings& settings,
                                 KV01ModulationLinks* scrollView);
    ~KV01ModulationLinksInnerView() override;

    // "LooseFocus" from the edit control: its value lands in the cell.
    std::int32_t notify(CBaseObject* sender, CMessage message) override;
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    std::int32_t onWheel(const CPoint& where, std::int32_t axis, float distance, const CMouseButtons& buttons) override;
    std::int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    // "addLink|" and "removeLink|" with a source code name.
    void handleViewCommand(const std::string& message, bool propagate) override;
    // Stores the state only: single cells are redrawn by the view itself.
    void setMouseOver(bool over) override;
    void setScaleFactor(double factor) override;
    void onCustomData(const tessiv::Vexa::CustomDataKey& key, std::uint32_t kind, std::int32_t argument) override;

    std::int32_t getRowCount() const { return m_links.getRowCount(); }

    // The value as the cell shows it, drawn in rect with the cell's alignment.
    void drawNumber(CDrawContext* context, const ModulationLinkCell& cell, const CRect& rect, double value);
    // What drawNumber draws: through the cell's display format (a checked printf
    // format of one double), else automatically ("-" for no value, "%.1f" integral,
    // "%.16e" very large or small, else "%.2f").
    static std::string numberText(const ModulationLinkCell& cell, double value);

    // Tab: the next available cell (parts of "rangeSliderEdit" cells one by one), the
    // add button after the last row, then the first row again.
    void advanceFocus(bool reverse);
    // A number edit over extent (view-local) for a value in [lo, hi] (display units:
    // times the cell's display scale).
    void openNumberEdit(const CRect& extent, std::int32_t row, std::int32_t column, const ModulationLinkCell& cell,
                        double lo, double hi, double value, std::int32_t part);
    // A list menu over the cell, filled from the column's list.
    void openListMenu(std::int32_t row, std::int32_t column);

    ModulationLinkList& getLinks() { return m_links; }
    const ModulationLinkList& getLinks() const { return m_links; }
    const KV01ModulationLinksSettings& getSettings() const { return m_settings; }
    std::int32_t getFocusRow() const { return m_focusRow; }
    std::int32_t getFocusColumn() const { return m_focusColumn; }
    std::int32_t getFocusPart() const { return m_focusPart; }
    bool isDragging() const { return m_dragging; }
    CView* getEditControl() const { return m_editControl; }
    const CRect& getAddButtonRect() const { return m_addButtonRect; }
    // Horizontal extents (left, right) as last drawn, view-local.
    const std::map<std::int32_t, CRect>& getCellRects() const { return m_cellRects; }
    const std::map<std::int32_t, std::map<std::int32_t, CRect>>& getPartRects() const { return m_partRects; }
    // Pixels per row at the current scale; 0 without columns.
    double rowHeight() const;
    // Rows, focus and drag state for the view tree.
    std::string describe() const;

private:
    struct Geometry {
        CRect rangeSliderDisplayRect;
        double rangeSliderSpacing = 0.0;
        CRect rangeSliderRect;
        CRect rangeSliderKnobRect;
        CRect checkBoxRect;
    };

    // ModulationLinkListObserver
    void linkRowsResized() override;
    void linkTableInvalid() override;
    void linkRowAppendedForEditing() override;
    void linkCellsChanged() override;
    void linkRowsEdited() override { causesMayHaveChanged(); }
    void causesMayHaveChanged();

    // ---- layout and drawing ----
    double tableLeft() const;
    double tableWidth() const;
    std::int32_t lastColumn() const { return static_cast<std::int32_t>(m_settings.columns.size()) - 1; }
    CRect rowRect(std::int32_t row) const; // view's parent coordinates
    void drawRow(CDrawContext* context, std::int32_t row);
    void drawCell(CDrawContext* context, const ModulationLinkCell& cell, std::int32_t controlType,
                  std::int32_t column, const CRect& r, bool focused);
    void drawDeleteIcon(CDrawContext* context, const CRect& r, bool focused);
    void drawRange(CDrawContext* context, const ModulationLinkCell& cell, std::int32_t column, const CRect& r,
                   bool focused);
    void drawAddButton(CDrawContext* context);
    // A range cell's parts in the coordinates of its rectangle r: the value texts, the
    // track and the knobs. The high text follows the high knob, so each row has its own.
    struct RangeParts {
        CRect lowText, track, highText, lowKnob, highKnob;
    };
    RangeParts rangeParts(const ModulationLinkCell& cell, const CRect& r) const;
    // Where the knobs start, from the track's left and width: a range without width
    // (min = max, or not finite) keeps both at the left.
    static void knobPositions(const ModulationLinkCell& cell, double trackLeft, double trackWidth, double& low,
                              double& high);

    // ---- hit tests and redraws ----
    std::int32_t rowAt(double y) const; // -1 above, INT32_MAX far below
    std::int32_t columnAt(double x) const;
    // The range part (0 low text, 1 track, 2 high text) of the row's cell under x, with
    // 2 pixels (scaled) to spare; -1 for none.
    std::int32_t partAt(std::int32_t row, std::int32_t column, double x);
    // View-local extents: a column's as last drawn (empty before), a range part's in
    // that row.
    CRect cellExtent(std::int32_t column) const;
    CRect partExtent(std::int32_t row, std::int32_t column, std::int32_t part);
    ModulationLinkCell* cellAt(std::int32_t row, std::int32_t column);
    std::int32_t controlTypeAt(std::int32_t row, std::int32_t column) const;
    bool refusedByOrder(std::int32_t row, std::int32_t column, double value) const;
    void redrawCell(std::int32_t row, std::int32_t column);
    void redrawRow(std::int32_t row);
    void redrawAddButton();
    void clearFocus();

    // ---- editing ----
    CMouseResult hover(const CPoint& where);
    CMouseResult drag(const CPoint& where, const CMouseButtons& buttons);
    void startDrag(const CPoint& where, std::int32_t row, std::int32_t column, std::int32_t part, double start,
                   double start2, const ModulationLinkCell& cell);
    void clearDragState();
    // Writes when something changed and leaves every gesture.
    void endEdit();
    // The gesture's cell, or null (and the gesture dropped) when the rows went.
    ModulationLinkCell* dragCell();
    std::int32_t arrowKey(ModulationLinkCell& cell, bool down);
    void openTextEdit(std::int32_t row, std::int32_t column, const ModulationLinkCell& cell);
    void placeEditControl(CView* control, std::int32_t row, std::int32_t column, std::int32_t part);
    // Drops this view's hold on the edit control; detached, it leaves its container too
    // (not while the views are torn down: the container drops it then).
    void releaseEditControl(bool detach = true);
    void fillListMenu(COptionMenu2* menu, const CRect& rect, std::int32_t row, std::int32_t column);
    void applyMenuChoice(COptionMenu2* menu, std::int32_t row, std::int32_t column);
    void applyNumber(CNumEdit* edit, std::int32_t row, std::int32_t column, std::int32_t part);

    KV01ModulationLinksSettings m_settings;
    ModulationLinkList m_links;
    KV01ModulationLinks* m_scrollView;
    double m_scaleFactor = 1.0;
    CView* m_editControl = nullptr; // retained
    CRect m_addButtonRect;
    Geometry m_scaled;
    CPoint m_dragStart;
    CPoint m_dragLast{-1, -1};
    double m_dragStartValue = 0.0;
    double m_dragStartValue2 = 0.0;
    double m_unitsPerPixel = 0.0;
    std::int32_t m_dragRow = -1;
    std::int32_t m_dragColumn = -1;
    std::int32_t m_dragPart = -1;
    bool m_dragging = false;
    bool m_changed = false;
    bool m_checkPressed = false;
    std::int32_t m_focusRow = -1;
    std::int32_t m_focusColumn = -1;
    std::int32_t m_focusPart = kNoPart;
    std::map<std::int32_t, CRect> m_cellRects;
    std::map<std::int32_t, std::map<std::int32_t, CRect>> m_partRects;
    bool m_wheelNeedsShift = true;
    // Set while an edit control's end is being handled: clearing the focus tells it again.
    bool m_endingEdit = false;
};
