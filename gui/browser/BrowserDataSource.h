// The model side of the browser: a tree of items named by ids (item 0 is the top item)
// that a data source supplies, the filters that choose which items show, and the
// listeners told when a listing or a category of tags changed.
//
// Threads: sources fill or reload on the worker thread and notify there; the browser
// and the tag lists read on the user-interface thread. The listener lists guard
// themselves: a listener that leaves from another thread while a notification runs
// waits until it has ended, so it is never called once removeListener has returned;
// callbacks run without the list's lock held, so they may join or leave any source.
// A listener must not wait, inside its callback, for a thread that is leaving the
// same source.
#pragma once

#include <TVK/PrefsSource.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace browserdetail {

// Listeners in order, without duplicates. A notification calls those listed when it
// starts and still listed when their turn comes; removal from any thread but the
// notifying one waits for the notification to end.
template <typename Listener>
class ListenerList {
public:
    void add(Listener* listener)
    {
        std::lock_guard lock(m_mutex);
        if (listener && std::find(m_list.begin(), m_list.end(), listener) == m_list.end())
            m_list.push_back(listener);
    }
    void remove(Listener* listener)
    {
        std::unique_lock lock(m_mutex);
        waitForOthers(lock);
        const auto it = std::find(m_list.begin(), m_list.end(), listener);
        if (it != m_list.end())
            m_list.erase(it);
    }
    template <typename Call>
    void notify(Call call)
    {
        std::unique_lock lock(m_mutex);
        waitForOthers(lock);
        m_notifier = std::this_thread::get_id();
        ++m_depth;
        const std::vector<Listener*> snapshot = m_list;
        for (Listener* listener : snapshot) {
            if (std::find(m_list.begin(), m_list.end(), listener) == m_list.end())
                continue;
            lock.unlock();
            call(listener);
            lock.lock();
        }
        if (--m_depth == 0) {
            m_notifier = std::thread::id();
            m_idle.notify_all();
        }
    }

private:
    void waitForOthers(std::unique_lock<std::mutex>& lock)
    {
        m_idle.wait(lock, [this] { return m_depth == 0 || m_notifier == std::this_thread::get_id(); });
    }

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::vector<Listener*> m_list;
    std::thread::id m_notifier;
    int m_depth = 0;
};

} // namespace browserdetail

// The main text, then four info texts. The file listers write only the main text
// (an item's full path); the bank tree writes name, vendor, product, bank name and
// category; the preset source writes name, file path, author and comment.
struct BrowserItemInfo {
    std::array<std::string, 5> texts;
};

// One entry of a child list: the child's item id and its display name.
struct BrowserDataItem {
    uint64_t id = 0;
    std::string name;
};

class BrowserDataSource;

// Decides whether an item shows; sources call it from filtered child walks, on
// whichever thread asks for the children.
class BrowserDataSourceFilter {
public:
    virtual ~BrowserDataSourceFilter() = default;
    virtual bool accept(BrowserDataSource* source, uint64_t item) = 0;
};

class BrowserDataSourceListener {
public:
    virtual ~BrowserDataSourceListener() = default;
    // On the thread that filled or reloaded the source, the worker thread for a
    // browser's listing. The source stays busy until every listener has returned.
    virtual void dataSourceChanged(BrowserDataSource* source) = 0;
};

class BrowserDataSource {
public:
    explicit BrowserDataSource(uint64_t id) : m_id(id) {}
    // Tells no listener.
    virtual ~BrowserDataSource() = default;
    BrowserDataSource(const BrowserDataSource&) = delete;
    BrowserDataSource& operator=(const BrowserDataSource&) = delete;

    // True when the source has the item and it has at least one child.
    virtual bool hasChildren(uint64_t item) = 0;
    // False (list unchanged) when the source has no such item. Otherwise appends one
    // entry per child in the source's order without clearing the list, and answers
    // true even when it appended nothing. With a filter, a child with children is
    // appended when some item below it is accepted (depth first, folders themselves
    // never offered), any other child when the filter accepts it.
    virtual bool getChildren(uint64_t item, std::vector<BrowserDataItem>& children,
                             BrowserDataSourceFilter* filter) = 0;
    // False when the source has no such item; texts the source does not write keep
    // their contents.
    virtual bool getItemInfo(uint64_t item, BrowserItemInfo& info) = 0;
    // False (path unchanged) when the item has no file path, as folders do.
    virtual bool getFilePath(uint64_t item, std::string& path) = 0;
    // The largest number of path components below the top item met so far.
    virtual uint32_t getMaxDepth() = 0;
    // An item whose file could not be loaded (false), or was loaded after all (true):
    // a source that can mark its row says so there. Ignored by default.
    virtual void setItemReadable(uint64_t item, bool readable)
    {
        (void)item;
        (void)readable;
    }

    // Appends the listener once.
    virtual void addListener(BrowserDataSourceListener* listener);
    // Removes it when listed; the others keep their order.
    virtual void removeListener(BrowserDataSourceListener* listener);
    // dataSourceChanged(this) on every listener, in list order, on the calling thread.
    virtual void notifyListeners();
    // Not owned; the browser container stores a chosen root folder through it.
    virtual void setPrefsSource(tessiv::PrefsSource* prefs);
    virtual tessiv::PrefsSource* getPrefsSource();

    uint64_t getId() const { return m_id; }

private:
    const uint64_t m_id;
    browserdetail::ListenerList<BrowserDataSourceListener> m_listeners;
    tessiv::PrefsSource* m_prefs = nullptr;
};

class BrowserDataTagSource;

class BrowserDataTagSourceListener {
public:
    virtual ~BrowserDataTagSourceListener() = default;
    virtual void tagsChanged(uint32_t category, BrowserDataTagSource* source) = 0;
};

// Tag categories of a source (the preset source: 0 product, 1 bank, 2 sound
// attribute, 3 sound type). A category the source does not have answers false (0 for
// the name levels) and changes nothing.
class BrowserDataTagSource {
public:
    BrowserDataTagSource() = default;
    virtual ~BrowserDataTagSource() = default;
    BrowserDataTagSource(const BrowserDataTagSource&) = delete;
    BrowserDataTagSource& operator=(const BrowserDataTagSource&) = delete;

    // Category number -> name, by insertion over what the map holds.
    virtual bool getTagCategories(std::map<int32_t, std::string>& categories) = 0;
    // Tag id -> text; a key already in the map keeps its text.
    virtual bool getAllTags(uint32_t category, std::map<int64_t, std::string>& tags) = 0;
    // The tags as the tag lists show them.
    virtual bool getTags(uint32_t category, std::map<int64_t, std::string>& tags) = 0;
    // 2 when the category's texts hold a name and a subname joined by ";".
    virtual int32_t getTagNameLevels(uint32_t category) = 0;
    // The lists below replace the caller's list.
    virtual bool getAvailableTags(uint32_t category, std::vector<int64_t>& tags) = 0;
    virtual bool getCompatibleTags(uint32_t category, std::vector<int64_t>& tags) = 0;
    virtual bool setSelectedTags(uint32_t category, const std::vector<int64_t>& tags) = 0;
    virtual bool getSelectedTags(uint32_t category, std::vector<int64_t>& tags) = 0;

    // As the data source's listener operations, on the tag listener list.
    virtual void addTagListener(BrowserDataTagSourceListener* listener);
    virtual void removeTagListener(BrowserDataTagSourceListener* listener);
    virtual void notifyTagListeners(uint32_t category);

private:
    browserdetail::ListenerList<BrowserDataTagSourceListener> m_listeners;
};
