// Shared by the lister suites: listing folders made per test, a tree walk that prints
// one "id depth name" line per item, listeners that record notifications, filters.
#pragma once

#include "BrowserDataSource.h"

#include "TestEnv.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace listertest {

// Empty files (and the folders on their way) below a fresh folder of the test's own.
inline std::string makeFolder(const std::string& name, const std::vector<std::string>& files)
{
    const std::string root = tessiv::test::testDir() + "/" + name;
    for (const std::string& file : files)
        tessiv::test::writeWholeFile(root + "/" + file, "");
    return root;
}

// Depth first in child order, item 0 left out: "id depth name".
inline std::vector<std::string> walk(BrowserDataSource& source, BrowserDataSourceFilter* filter = nullptr)
{
    std::vector<std::string> lines;
    std::function<void(uint64_t, int)> visit = [&](uint64_t item, int depth) {
        std::vector<BrowserDataItem> children;
        source.getChildren(item, children, filter);
        for (const BrowserDataItem& child : children) {
            lines.push_back(std::to_string(child.id) + " " + std::to_string(depth) + " " + child.name);
            visit(child.id, depth + 1);
        }
    };
    visit(0, 1);
    return lines;
}

// Counts notifications, noting whether the source was busy and which thread told it.
class Recorder : public BrowserDataSourceListener {
public:
    explicit Recorder(std::function<bool()> busy = {}) : m_busy(std::move(busy)) {}
    void dataSourceChanged(BrowserDataSource* source) override
    {
        std::lock_guard lock(m_mutex);
        sources.push_back(source);
        threads.push_back(std::this_thread::get_id());
        busyWhenTold.push_back(m_busy ? m_busy() : false);
        m_told.notify_all();
    }
    size_t count()
    {
        std::lock_guard lock(m_mutex);
        return sources.size();
    }
    // Waits (bounded) for the n-th notification.
    bool waitFor(size_t n)
    {
        std::unique_lock lock(m_mutex);
        return m_told.wait_for(lock, std::chrono::seconds(60), [&] { return sources.size() >= n; });
    }
    std::vector<BrowserDataSource*> sources;
    std::vector<std::thread::id> threads;
    std::vector<bool> busyWhenTold;

private:
    std::function<bool()> m_busy;
    std::mutex m_mutex;
    std::condition_variable m_told;
};

// Accepts the listed ids; every call is recorded.
class IdFilter : public BrowserDataSourceFilter {
public:
    explicit IdFilter(std::set<uint64_t> ids) : m_ids(std::move(ids)) {}
    bool accept(BrowserDataSource*, uint64_t item) override
    {
        asked.push_back(item);
        return m_ids.count(item) > 0;
    }
    std::vector<uint64_t> asked;

private:
    std::set<uint64_t> m_ids;
};

} // namespace listertest
