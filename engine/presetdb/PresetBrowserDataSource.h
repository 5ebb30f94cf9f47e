// The preset database as the browser, the tag lists and assignment maps see it: a
// tree "Presets" › product+folders › presets, four tag categories (0 product, 1 bank,
// 2 sound attribute, 3 sound type) and the user's tag selection, which narrows it.
//
// The tree is rebuilt on the worker thread (request 0) after construction, after
// every selection change and after every scan batch, and renumbers its item ids
// each time. A reload builds the new listing aside and swaps it in under the
// source's lock; readers on any thread take the current listing under that lock and
// read it without it, so a reload never changes what a reader is looking at.
// Listeners are told on the worker thread after the swap.
//
// Created, owned and destroyed by the DatabaseManager. The destructor drops the
// source's queued reloads and waits for a running one.
#pragma once

#include "DatabaseRows.h"

#include <AssignmentDataSource.h>
#include <BrowserDataSource.h>

#include <TVK/WorkerThread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace tessiv {
class TreeNode;
}

namespace tessiv::Vexa {

class DatabaseHandler;

class PresetBrowserDataSource : public BrowserDataSource,
                                public BrowserDataTagSource,
                                public AssignmentDataSource,
                                public tessiv::WorkerUnit {
public:
    enum Category : uint32_t { kProduct = 0, kBank = 1, kSoundAttribute = 2, kSoundType = 3, kCategories = 4 };

    // Queues the first reload. The handler may be null: the tree is then the root alone.
    PresetBrowserDataSource(uint64_t identifier, DatabaseHandler* handler, const std::vector<int64_t>& productRowIds);
    ~PresetBrowserDataSource() override;

    bool hasChildren(uint64_t item) override;
    bool getChildren(uint64_t item, std::vector<BrowserDataItem>& children, BrowserDataSourceFilter* filter) override;
    // Text 0 the node's name; for a preset also 1 its file, 2 its author, 3 its comment.
    bool getItemInfo(uint64_t item, BrowserItemInfo& info) override;
    bool getFilePath(uint64_t item, std::string& path) override;
    // Never lowered by a reload.
    uint32_t getMaxDepth() override;
    // A preset whose file could not be read or loaded lists as such (by its path,
    // through reloads, DatabaseManager::setPresetReadable) until it loads; the
    // listeners of every source are told.
    void setItemReadable(uint64_t item, bool readable) override;
    static constexpr const char* kUnreadableMark = " (cannot be read)";

    bool getItemName(uint64_t item, std::string& name) override;

    bool getTagCategories(std::map<int32_t, std::string>& categories) override;
    bool getAllTags(uint32_t category, std::map<int64_t, std::string>& tags) override;
    bool getTags(uint32_t category, std::map<int64_t, std::string>& tags) override;
    int32_t getTagNameLevels(uint32_t category) override;
    bool getAvailableTags(uint32_t category, std::vector<int64_t>& tags) override;
    bool getCompatibleTags(uint32_t category, std::vector<int64_t>& tags) override;
    // Selecting attributes empties the sound-type selection and the other way round.
    // Queues a reload; reloads are not merged.
    bool setSelectedTags(uint32_t category, const std::vector<int64_t>& tags) override;
    bool getSelectedTags(uint32_t category, std::vector<int64_t>& tags) override;

    // Any request: reload.
    void handleRequest(int32_t request, void* data, const std::atomic<int32_t>* dieFlag) override;

    // Worker thread: rebuilds the listing from the database, swaps it in, then tells
    // the listeners and the tag listeners (categories 0 to 3).
    void reload();
    // Deletes the first selected product from the database and synchronises it again,
    // so that it is scanned anew.
    void syncFirstProduct();

private:
    struct Listing;

    std::shared_ptr<const Listing> currentListing() const;
    const tessiv::TreeNode* findNode(const Listing& listing, uint64_t item) const;
    void queueReload();

    DatabaseHandler* const m_handler;
    std::atomic<uint32_t> m_maxDepth{0};
    mutable std::mutex m_lock;
    // Under m_lock.
    std::array<std::vector<int64_t>, kCategories> m_selected;
    std::shared_ptr<const Listing> m_listing;
};

} // namespace tessiv::Vexa
