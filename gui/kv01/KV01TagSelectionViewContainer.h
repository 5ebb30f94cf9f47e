// The tag list of the preset browser: the tags of one tag type of a tag data source
// as a flow of clickable words. A container (KV01TagSelectionViewContainer, optional
// frame) holds a scroll view (KV01TagSelection) around the inner view
// (KV01TagSelectionInnerView), which loads, lays out, draws and takes the clicks.
//
// Two layouts, as the source names them: one level (every tag, by id), or two levels
// (tags without ";" on top, then the second-level tags of the selected top-level tags,
// by text). The selection lives in the inner view only: the tags drawn as selected, and
// the tags reported to the change listeners after every click that reaches a tag (a
// selected top-level tag stands for itself and all its second-level tags).
//
// Threads: the tag tables are loaded on the worker thread (setTagSource queues the
// load) and refreshed there when the source calls tagsChanged. They are built aside and
// swapped in under the inner view's mutex as one immutable snapshot; drawing and clicks
// take the current snapshot under that mutex and read it without it. The worker's only
// signal to the user-interface thread is the view's dirty mark, kept apart in an atomic
// flag. The layout (cells) and the selection belong to the user-interface thread.
//
// Coordinates: cells are relative to the inner view's top-left corner, in the view's
// scaled units; the inner view's height follows the laid-out content.
#pragma once

#include "CScrollView.h"
#include "CView.h"
#include "CViewContainer.h"
#include "KV01TagSelectionChangeListener.h"

#include <BrowserDataSource.h>

#include <TVK/WorkerThread.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CFontDesc;

// What the "KV01TagSelectionViewContainer" element gives the list; the container, the
// scroll view and the inner view each keep a copy. Colours default to unset
// (255, 255, 255, 0), which draws nothing.
struct KV01TagSelectionSettings {
    // The container in its parent, and (0, 0, width, height) for the scroll view.
    CRect rect;
    CRect localRect;
    CFrame* frame = nullptr;
    bool frameDraw = false;
    CColor frameColor = kUnsetColor;
    double frameWidth = 0;
    CColor backgroundColor = kUnsetColor;
    // The inner view is that much narrower than the scroll view.
    int32_t scrollbarSize = 8;
    CColor scrollbarColor{255, 255, 255, 255};
    CColor scrollbarFrameColor = kUnsetColor;
    CColor scrollbarBackgroundColor = kUnsetColor;
    // The preset source's types: 0 product, 1 bank, 2 sound attribute, 3 sound type.
    int32_t tagType = 0;
    bool allowMultiple = true;
    // Not owned (the editor's font cache); null: the toolkit's 12-point font.
    CFontDesc* font = nullptr;
    CColor fontColor = kUnsetColor;
    CColor disabledFontColor = kUnsetColor;
    double marginTags_width = 0;
    double marginTags_height = 0;
    // The gap before the second level.
    double marginTagLevels_height = 0;
    CColor selectedTagFontColor = kUnsetColor;
    // 0 rectangle, 1 rounded rectangle (radius selectedTagOverlayShapeParam), else none.
    int32_t selectedTagOverlayShape = 0;
    double selectedTagOverlayShapeParam = 0;
    bool selectedTagOverlayFrameDraw = false;
    CColor selectedTagOverlayFrameColor = kUnsetColor;
    double selectedTagOverlayFrameWidth = 0;
    bool selectedTagOverlayFillDraw = false;
    CColor selectedTagOverlayFillColor = kUnsetColor;

    // Read from the element and kept; the list draws no level separator and has one
    // selection behaviour.
    int32_t multipleBehavior = 0;
    double marginTagLevels_width = 0;
    bool showDisabled = false;
    bool levelSeparatorDraw = false;
    bool levelSeparatorFrameDraw = false;
    bool levelSeparatorFillDraw = false;
    double levelSeparatorFrameWidth = 0;
    CColor levelSeparatorFrameColor = kUnsetColor;
    CColor levelSeparatorFillColor = kUnsetColor;
    int32_t levelSeparatorShape = 0;
    double levelSeparatorRoundedRectRatio = 0;
};

class KV01TagSelectionViewContainer : public CViewContainer {
public:
    class KV01TagSelection;

    explicit KV01TagSelectionViewContainer(const KV01TagSelectionSettings& settings);
    ~KV01TagSelectionViewContainer() override;

    // The children, then the frame (frameDraw: frameColor, frameWidth unscaled).
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    bool isTypeOf(const char* className) const override;

    // Not owned. Registers the list as the source's tag listener and queues the load of
    // its tags on the worker thread (started when there is none); a previous source
    // loses the listener.
    void setTagSource(BrowserDataTagSource* source);
    // Not owned; each listener once, told in registration order.
    void addChangeListener(KV01TagSelectionChangeListener* listener);
    void removeChangeListener(KV01TagSelectionChangeListener* listener);

    const KV01TagSelectionSettings& getSettings() const { return m_settings; }
    KV01TagSelection* getTagSelection() const { return m_tagSelection; }

private:
    KV01TagSelectionSettings m_settings;
    KV01TagSelection* m_tagSelection = nullptr;
};

class KV01TagSelectionViewContainer::KV01TagSelection : public CScrollView {
public:
    class KV01TagSelectionInnerView;

    explicit KV01TagSelection(const KV01TagSelectionSettings& settings);
    ~KV01TagSelection() override;

    bool isTypeOf(const char* className) const override;
    // Lays the inner view out before the dirty views are invalidated, so that a view
    // grown by a load is invalidated, and painted, at its new size.
    bool invalidateDirtyViews() override;

    // As the container's.
    void setTagSource(BrowserDataTagSource* source);
    void addChangeListener(KV01TagSelectionChangeListener* listener);
    void removeChangeListener(KV01TagSelectionChangeListener* listener);

    KV01TagSelectionInnerView* getInnerView() const { return m_innerView; }

private:
    KV01TagSelectionSettings m_settings;
    KV01TagSelectionInnerView* m_innerView = nullptr;
};

// One laid-out tag: its rectangle relative to the inner view's top-left corner.
struct TagCell {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    int64_t tag = 0;
};

class KV01TagSelectionViewContainer::KV01TagSelection::KV01TagSelectionInnerView : public CView,
                                                                                   public BrowserDataTagSourceListener,
                                                                                   public tessiv::WorkerUnit {
public:
    KV01TagSelectionInnerView(const CRect& size, const KV01TagSelectionSettings& settings, KV01TagSelection* scrollView);
    // Leaves the source's tag listeners, drops its queued loads and waits for a running one.
    ~KV01TagSelectionInnerView() override;

    // Draws the tags and the selected ones' overlays; lays out first only when nothing
    // did so before the painting.
    void drawRect(CDrawContext* context, const CRect& updateRect) override;
    // Lays out when the cells are empty or stale, or older than the loaded tables.
    void layoutIfStale();
    // Left button on a tag: applies the selection rules and tells the listeners.
    CMouseResult onMouseDown(CPoint& where, const CMouseButtons& buttons) override;
    int32_t onKeyDown(CKeyCode& key) override;
    bool isTypeOf(const char* className) const override;
    // The margins follow the factor.
    void setScaleFactor(double factor) override;
    // The worker's load marks the view through its own flag.
    bool isDirty() const override;
    void setDirty(bool dirty = true) override;

    // Any thread (the worker for the preset source): the available tags of this list's
    // type and source are read again; the next drawing colours the tags by them.
    void tagsChanged(uint32_t category, BrowserDataTagSource* source) override;
    // Worker thread: loads the tags of the current source.
    void handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag) override;

    void setTagSource(BrowserDataTagSource* source);
    void addChangeListener(KV01TagSelectionChangeListener* listener);
    void removeChangeListener(KV01TagSelectionChangeListener* listener);

    // ---- read-outs (user-interface thread) ----
    // The text shown for a tag; empty when the list does not know it.
    std::string tagText(int64_t tag) const;
    int32_t getLayoutKind() const;
    std::vector<int64_t> getAvailableTags() const;
    const std::vector<TagCell>& getCells() const { return m_cells; }
    const std::vector<int64_t>& getSelectedTags() const { return m_selectedTags; }
    const std::vector<int64_t>& getReportedTags() const { return m_reportedTags; }
    const std::vector<KV01TagSelectionChangeListener*>& getChangeListeners() const { return m_changeListeners; }
    BrowserDataTagSource* getTagSource() const { return m_tagSource.load(); }
    double getTagMarginWidth() const { return m_tagMarginWidth; }
    double getTagMarginHeight() const { return m_tagMarginHeight; }
    double getLevelMarginHeight() const { return m_levelMarginHeight; }

private:
    // One load of the source: replaced whole, never changed once published.
    struct TagTables {
        std::map<int64_t, std::string> tagNames;
        int32_t layoutKind = 0;
        std::vector<int64_t> topLevelTags;
        std::multimap<int64_t, int64_t> childTags;
    };
    struct Snapshot {
        std::shared_ptr<const TagTables> tables;
        std::shared_ptr<const std::vector<int64_t>> available;
        uint64_t generation = 0;
    };

    Snapshot snapshot() const;
    // Worker side: publishes and marks the view for the user-interface thread.
    void publish(std::shared_ptr<const TagTables> tables, std::shared_ptr<const std::vector<int64_t>> available);
    void markFromWorker();
    void layout(const Snapshot& current);
    void applyClick(int64_t tag, bool control, const Snapshot& current);

    KV01TagSelectionSettings m_settings;
    std::vector<KV01TagSelectionChangeListener*> m_changeListeners;
    std::vector<int64_t> m_selectedTags;
    std::vector<int64_t> m_reportedTags;
    std::vector<TagCell> m_cells;
    // The generation the cells were laid out from; stale after a zoom or a change of
    // the second level's parents.
    uint64_t m_cellsGeneration = 0;
    bool m_layoutStale = false;
    std::atomic<BrowserDataTagSource*> m_tagSource{nullptr};
    KV01TagSelection* m_scrollView = nullptr;
    double m_tagMarginWidth = 0;
    double m_tagMarginHeight = 0;
    double m_levelMarginHeight = 0;

    // Guards the three below; held only to read or swap them.
    mutable std::mutex m_tablesMutex;
    std::shared_ptr<const TagTables> m_tables;
    std::shared_ptr<const std::vector<int64_t>> m_available;
    // Moves on with every load of the tables: the cells of an older one are laid out
    // again. A change of availability alone leaves it, as it changes colours only.
    uint64_t m_generation = 0;
    std::atomic<bool> m_workerDirty{false};
};
