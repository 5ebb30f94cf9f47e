// The browser: a container (KV01BrowserContainer) that routes its text filter, base-folder,
// refresh, random-pick, info-field and product-filter controls and its tag lists to one
// scrollable tree view (KV01BrowserContainer::KV01Browser) of a BrowserDataSource.
//
// Threads. Everything here runs on the user-interface thread except what the worker
// thread runs for the view: its request 0 (a rebuild of the rows), its request 1 (a file
// lister's fill, queued by a draw that finds the lister without a listing) and the
// change notices sources send while they fill or reload. A rebuild builds its rows aside
// and hands them over; the user-interface thread's next idle (the frame's idle pass),
// or the view's next draw should that come first, takes them in under rowsLock,
// updates the content height and redraws. Only that
// thread reads the rows, and it changes them only under rowsLock; drawing merely tries
// the lock. The view never waits for the user-interface thread on the worker.
//
// View geometry (content coordinates, Sy the vertical scroll offset): row i spans
// rowSpacing + i * (rowHeight + rowSpacing) to that plus rowHeight and shows at that
// height less Sy; a point belongs to the row whose band, widened by half a spacing
// above and below, holds it. Text starts at (depth + 1) * indent, a folder's image box
// is centred on depth * indent + indent / 2. Draw order: background, scroll container
// and scrollbars, then the visible rows. Events: the scrollbars get each press first.
#pragma once

#include "BrowserContainer.h"
#include "BrowserDataSource.h"
#include "BrowserSelectionHandler.h"
#include "CControl.h"
#include "CScrollView.h"
#include "CViewContainer.h"
#include "KV01TagSelectionChangeListener.h"

#include <TVK/Dialogs.h>
#include <TVK/Mutex.h>
#include <TVK/WorkerThread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class CBitmap;
class CFontDesc;
class KV01TagSelectionViewContainer;

// What the "KV01Browser" element gives the view. Colours default to unset
// (255, 255, 255, 0), which draws nothing. Fonts and bitmaps are not owned (the
// editor's caches hold them); a null entries font draws with the toolkit's default.
struct KV01BrowserSettings {
    CRect size;
    CColor backgroundColor = kUnsetColor;
    int32_t scrollbarSize = 8;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarBackgroundColor = kUnsetColor;
    CColor scrollbarFrameColor = kUnsetColor;
    CFontDesc* entriesFont = nullptr;
    CColor entriesFontColor = kUnsetColor;
    double entriesIndent = 0;
    double entriesHeight = 0;
    double entriesHeightSpacing = 0;
    CColor selectedBackgroundColor = kUnsetColor;
    CColor selectedFontColor = kUnsetColor;
    // Both folder images are drawn at imageOpened's size; without it there is no box.
    CBitmap* imageOpened = nullptr;
    CBitmap* imageClosed = nullptr;
    // On: a click only selects an item; Return, Space or Enter chooses it.
    bool doubleClickSelection = false;
    std::string rootName = "Root";
    bool hovering = false;
    CColor hoveredBackgroundColor = kUnsetColor;
    CColor hoveredFontColor = kUnsetColor;
    // The command text handed with every chosen item.
    std::string target;
    bool dragEnabled = false;
    // Carried for the builder; the view takes no drops itself.
    bool dropEnabled = false;
    bool allowMultipleItemsDrag = false;
    // "FILE" drags the items' paths; any other type their ids as text.
    std::string dragType;
    std::vector<std::string> dropTypes;
    CFontDesc* dragFont = nullptr;
    CColor dragFontColor = kUnsetColor;
    // Most items one drag carries; -1 no limit.
    int32_t multipleItemsLimit = -1;
    // Bit 0 move, bit 1 copy.
    int32_t dndOperations = 1;
    bool allowMultipleItemsSelection = true;
    // Top-level folders of a several-roots lister listed open by each rebuild.
    std::vector<std::string> autoExpandSingleLevelRoots;
};

// What the "KV01BrowserContainer" element gives the container.
struct KV01BrowserContainerSettings {
    CFrame* frame = nullptr;
    CRect size;
    CColor backgroundColor = kUnsetColor;
    std::string browserName;
};

// One row of the view: item 0 is the root row (parent -1).
struct BrowserRow {
    static constexpr uint8_t kClosedFolder = 0;
    static constexpr uint8_t kOpenFolder = 1;
    static constexpr uint8_t kItem = 255;

    uint64_t id = 0;
    uint8_t state = kItem;
    uint8_t depth = 0;
    std::string name;
    int64_t parentId = -1;
};

// The text filter: an item passes when its main text (a lister's full path, the preset
// source's name) holds the text, both lower-cased byte by byte; an empty main text never
// passes. Immutable once made, so a rebuild on the worker may keep using it.
class BrowserDataSourceFilterItemName : public BrowserDataSourceFilter {
public:
    explicit BrowserDataSourceFilterItemName(std::string text);
    bool accept(BrowserDataSource* source, uint64_t item) override;
    const std::string& getText() const { return m_text; }

private:
    std::string m_text;
    std::string m_lowered;
};

class KV01BrowserContainer : public CViewContainer, public CControlListener, public BrowserContainer {
public:
    class KV01Browser;

    // A control's preference, handed as it stands to the editor's string preference:
    // level 1 user, 0 system; domain 0 the engine's, 1 the product's.
    struct PrefsBinding {
        int32_t level = 0;
        int32_t domain = 0;
        std::string key;
    };
    // The folder dialog started last: its owner (the frame) and what runs when it ends.
    struct FolderChoice {
        PFileDialogManager* dialogOwner = nullptr;
        FileDialogCompletion completion;
    };

    KV01BrowserContainer(const KV01BrowserContainerSettings& settings, CControlListener* editorListener);
    // Cancels a pending folder choice, so its completion never reaches this container.
    ~KV01BrowserContainer() override;

    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    bool isTypeOf(const char* className) const override;

    // ---- building (the editor's builder, in this order) ----
    void createBrowser(const KV01BrowserSettings& settings);
    void addTagSelectionView(KV01TagSelectionViewContainer* tagView);
    void bindRoleControl(const std::string& role, CControl* control);
    // A control keeps its first binding.
    void bindPrefsControl(CControl* control, int32_t level, int32_t domain, const std::string& key);
    // Either may be null; handed to the browser now or when it is created.
    void setDataSource(BrowserDataSource* dataSource, BrowserDataTagSource* tagSource);
    void addSelectionHandler(BrowserSelectionHandler* handler);

    // ---- listeners ----
    // The role-bound controls steer the browser; every other change goes on to the editor.
    void valueChanged(CControl* control) override;
    const std::string& getBrowserName() const override { return m_browserName; }
    void setInfoText(int32_t n, const std::string& text) override;

    // ---- read-outs ----
    KV01Browser* getBrowser() const { return m_browser; }
    BrowserDataSource* getDataSource() const { return m_dataSource; }
    BrowserDataTagSource* getTagSource() const { return m_tagSource; }
    const KV01BrowserSettings& getBrowserSettings() const { return m_browserSettings; }
    const std::vector<BrowserSelectionHandler*>& getSelectionHandlers() const { return m_selectionHandlers; }
    CControl* getTextFilterControl() const { return m_textFilterControl; }
    CControl* getBaseDirControl() const { return m_baseDirControl; }
    CControl* getRefreshControl() const { return m_refreshControl; }
    CControl* getRandomFileControl() const { return m_randomFileControl; }
    const std::array<CControl*, 4>& getInfoFieldControls() const { return m_infoFieldControls; }
    const std::map<CControl*, int32_t>& getProductFilterControls() const { return m_productFilterControls; }
    const std::map<CControl*, uint32_t>& getBaseDirRootControls() const { return m_baseDirRootControls; }
    const std::map<CControl*, PrefsBinding>& getPrefsBindings() const { return m_prefsBindings; }
    const std::vector<KV01TagSelectionViewContainer*>& getPendingTagViews() const { return m_pendingTagViews; }
    const std::vector<KV01TagSelectionViewContainer*>& getTagViews() const { return m_tagViews; }
    bool hasFolderChoice() const { return m_folderChoice != nullptr; }

private:
    CFrame* m_frame = nullptr;
    CColor m_backgroundColor;
    std::string m_browserName;
    KV01BrowserSettings m_browserSettings;
    KV01Browser* m_browser = nullptr;
    BrowserDataSource* m_dataSource = nullptr;
    BrowserDataTagSource* m_tagSource = nullptr;
    std::vector<BrowserSelectionHandler*> m_selectionHandlers;
    CControl* m_textFilterControl = nullptr;
    CControl* m_baseDirControl = nullptr;
    CControl* m_refreshControl = nullptr;
    CControl* m_randomFileControl = nullptr;
    std::array<CControl*, 4> m_infoFieldControls{};
    std::map<CControl*, int32_t> m_productFilterControls;
    std::vector<KV01TagSelectionViewContainer*> m_pendingTagViews;
    std::vector<KV01TagSelectionViewContainer*> m_tagViews;
    std::map<CControl*, uint32_t> m_baseDirRootControls;
    std::map<CControl*, PrefsBinding> m_prefsBindings;
    CControlListener* m_editorListener = nullptr;
    std::unique_ptr<FolderChoice> m_folderChoice;

    // A new folder dialog for the control; several roots: completion B, else A.
    void startFolderChoice(CControl* control, const std::string& startPath, bool severalRoots);
    void finishFolderChoice(BrowserDataSource* source, CControl* control, bool severalRoots,
                            const std::vector<vktstring>& paths);
    // The frame keeps its own copy of a dialog's completion and is not told when the
    // container goes: that copy reaches the container only while this lives.
    std::shared_ptr<bool> m_lifetime = std::make_shared<bool>(true);
};

// The tree view. Its public operations run on the user-interface thread unless marked.
class KV01BrowserContainer::KV01Browser : public CScrollView,
                                          public KV01TagSelectionChangeListener,
                                          public BrowserDataSourceListener,
                                          public tessiv::WorkerUnit {
public:
    // Worker requests.
    static constexpr int32_t kRebuildRequest = 0;
    static constexpr int32_t kListingRequest = 1;
    // Virtual keys the view reacts to.
    static constexpr int32_t kKeyReturn = 4;
    static constexpr int32_t kKeySpace = 7;
    static constexpr int32_t kKeyEnd = 9;
    static constexpr int32_t kKeyHome = 10;
    static constexpr int32_t kKeyLeft = 11;
    static constexpr int32_t kKeyUp = 12;
    static constexpr int32_t kKeyRight = 13;
    static constexpr int32_t kKeyDown = 14;
    static constexpr int32_t kKeyPageUp = 15;
    static constexpr int32_t kKeyPageDown = 16;
    static constexpr int32_t kKeyEnter = 19;

    // What the last drag of the view carried: the frame's drag shows no caption, so the
    // caption is kept here with the rest.
    struct Drag {
        bool files = false;
        std::string text;
        std::vector<std::string> paths;
        std::string caption;
        std::vector<uint64_t> ids;
    };

    KV01Browser(CFrame* frame, const KV01BrowserSettings& settings, BrowserContainer* container);
    // Stops a running fill of its lister before the next entry, leaves its data source,
    // drops the view's queued requests and waits for one that runs.
    ~KV01Browser() override;

    // ---- view ----
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseUp(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseMoved(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseEntered(CPoint& where, const CMouseButtons& buttons) override;
    CMouseResult onMouseExited(CPoint& where, const CMouseButtons& buttons) override;
    int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    void setScaleFactor(double factor) override;
    CView* getViewAt(const CPoint& where, bool deep = false, bool selfWhenNone = false) const override;
    // Rows handed over by a rebuild make the view dirty; the idle pass takes them in.
    bool isDirty() const override;
    bool invalidateDirtyViews() override;

    // ---- listing (the container's calls) ----
    // The root row, the view joins the source and a rebuild is queued on the worker. A
    // later source replaces the earlier one, its rows and its pending rebuilds.
    void setDataSource(BrowserDataSource* dataSource, BrowserDataTagSource* tagSource);
    // Empty text: no filter. Every folder is listed open while a filter is set.
    void setTextFilter(const std::string& text);
    // The product category of the tag source.
    void setProductFilter(const std::vector<int64_t>& productIds);
    // The root row alone, nothing selected; the next rebuild lists again.
    void resetToRoot();
    void setRootText(const std::string& text);
    // Chooses an item row at random, listing the whole tree open first; none, nothing.
    void selectRandomFile();
    void addSelectionHandler(BrowserSelectionHandler* handler);

    // ---- rows ----
    void expandRow(size_t row);
    void collapseRow(size_t row);
    // Lists the tree aside and hands it to the idle pass (any thread).
    void rebuildRows();
    void showItemInfo(size_t row);
    void chooseRow(size_t row);
    void updateContentHeight();

    // ---- listeners ----
    void tagSelectionChanged(int32_t tagType, const std::vector<int64_t>& tags) override;
    // Any thread: the source's own notices rebuild, others are ignored.
    void dataSourceChanged(BrowserDataSource* source) override;
    // Worker thread.
    void handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag) override;

    // ---- geometry and read-outs ----
    // The row under a content height; -1 for none.
    int64_t rowAtContentY(double y) const;
    // The row under a point in the parent's coordinates; -1 for none.
    int64_t rowAt(const CPoint& where) const;
    double rowTop(size_t row) const;
    // The folder image box of a row, in content coordinates.
    CRect folderImageBox(size_t row) const;
    const std::vector<BrowserRow>& getRows() const { return m_rows; }
    const std::deque<uint64_t>& getSelection() const { return m_selection; }
    const KV01BrowserSettings& getSettings() const { return m_settings; }
    BrowserDataSource* getDataSource() const { return m_dataSource; }
    BrowserDataTagSource* getTagSource() const { return m_tagSource; }
    const std::vector<BrowserSelectionHandler*>& getSelectionHandlers() const { return m_selectionHandlers; }
    const CRect& getContentSize() const { return m_contentSize; }
    int64_t getHoveredRow() const { return m_hoveredRow; }
    bool isExpandAll() const { return m_expandAll.load(std::memory_order_acquire); }
    bool hasNameFilter() const;
    bool isRebuilding() const { return m_rebuilding.load(std::memory_order_acquire) > 0; }
    bool hasPendingRows() const { return m_rowsPending.load(std::memory_order_acquire); }
    const Drag& getLastDrag() const { return m_lastDrag; }
    double getRowHeight() const { return m_rowHeight; }
    double getRowSpacing() const { return m_rowSpacing; }
    double getIndent() const { return m_indent; }
    double getScrollbarWidth() const { return m_scrollbarWidth; }

private:
    // How one listing walks the source: the filter it holds on to, folders listed open,
    // the top-level folders to open and the states of folders opened before.
    struct ListingOptions {
        std::shared_ptr<BrowserDataSourceFilterItemName> filter;
        bool openAll = false;
        bool autoExpand = false;
        const std::map<uint64_t, uint8_t>* folderStates = nullptr;
    };
    void listChildren(uint64_t parent, uint8_t depth, std::vector<BrowserRow>& out, const ListingOptions& options);
    ListingOptions currentOptions(bool openAll) const;
    // Keeps the rows of the newest rebuild for the idle pass; older ones are dropped.
    void handOverRows(std::vector<BrowserRow>&& rows, uint64_t generation);
    // The idle pass: the handed-over rows replace the list.
    void takePendingRows();
    // Rows handed over so far and rebuilds still running are never taken in.
    void dropPendingRows();
    // Every folder is listed open while a name filter is set or tags are selected among
    // the sound attributes (2) or types (3). A category about to change may be given
    // with its new tags, which then stand for what the tag source holds.
    bool wantsExpandAll(int32_t changingType = -1, const std::vector<int64_t>* changingTags = nullptr) const;
    void resetSelectionState();
    void queueRequest(int32_t request);
    void runListingTrigger();
    void rowsChanged();
    int64_t findRowOfItem(uint64_t item) const;
    bool isSelected(size_t row) const;
    void selectRange(size_t row);
    std::vector<uint64_t> collectSelectedIds() const;
    void restoreSelection(const std::vector<uint64_t>& ids);
    void scrollRowIntoView(size_t row);
    void keyStep(size_t row);
    bool typeAhead(int64_t character);
    bool collectDrag(Drag& drag);
    void collectFolderItems(uint64_t folder, Drag& drag, std::set<uint64_t>& seen, const ListingOptions& options);
    void addDragItem(uint64_t item, const std::string& name, const std::string& path, Drag& drag,
                     std::set<uint64_t>& seen);
    bool dragLimitReached(const Drag& drag) const;
    void startDrag(const CPoint& where, const Drag& drag);
    void applyScale(double factor);
    double visibleHeight() const;

    KV01BrowserSettings m_settings;
    BrowserDataSource* m_dataSource = nullptr;
    BrowserDataTagSource* m_tagSource = nullptr;
    // Worker rebuilds running; the view draws no rows meanwhile.
    std::atomic<int32_t> m_rebuilding{0};
    tessiv::Mutex m_rowsLock{"browserItems"};
    std::vector<BrowserRow> m_rows;
    int64_t m_pressedRow = -1;
    CRect m_contentSize;
    std::map<uint64_t, uint8_t> m_savedFolderStates;
    int64_t m_hoveredRow = -1;
    std::vector<BrowserSelectionHandler*> m_selectionHandlers;
    BrowserContainer* m_container = nullptr;
    // Replaced whole by setTextFilter; a rebuild copies the pointer under the mutex.
    mutable std::mutex m_filterMutex;
    std::shared_ptr<BrowserDataSourceFilterItemName> m_nameFilter;
    bool m_dragStarted = false;
    std::deque<uint64_t> m_selection;
    int64_t m_anchorRow = -1;
    int8_t m_rangeDirection = 0;
    std::atomic<bool> m_expandAll{false};
    uint64_t m_fullListRowCount = 0;
    double m_scrollbarWidth = 0;
    double m_indent = 0;
    double m_rowHeight = 0;
    double m_rowSpacing = 0;
    double m_folderImageWidth = 0;
    double m_folderImageHeight = 0;

    // Rows a rebuild handed over. Each rebuild takes a generation when it starts; one
    // that ends after a newer one was handed over or taken in hands over nothing.
    std::mutex m_pendingMutex;
    std::vector<BrowserRow> m_pendingRows;
    uint64_t m_pendingGeneration = 0;
    uint64_t m_takenGeneration = 0;
    std::atomic<uint64_t> m_nextGeneration{1};
    std::atomic<bool> m_rowsPending{false};
    // One listing request at a time: redraws before it runs queue no more.
    std::atomic<bool> m_listingQueued{false};
    // Passed to the lister's fill as its stop flag; set when the view goes.
    std::atomic<int32_t> m_stopFill{0};
    Drag m_lastDrag;
};
