/*
 * Checks how data sources and tag sources keep and tell their listeners: order, duplicates, null,
 * strangers, and removal during a callback. The two source classes supply next to no data, because
 * the registration and notification under test come from their base classes. Listeners write into
 * a log that both sources can share, so a test clears it between steps and compares it with the
 * names it expects. An optional function on a listener runs inside the callback, which lets a test
 * change the list while it is being told.
 */
#include "BrowserDataSource.h"

#include "ListerTestSupport.h"

#include <gtest/gtest.h>

namespace {

// The smallest source: item 0 alone.
class EmptySource : public BrowserDataSource {
public:
    EmptySource() : BrowserDataSource(123) {}
    bool hasChildren(uint64_t) override { return false; }
    // Item 0 exists but has no children, so it answers true and adds nothing; other ids answer
    // false.
    bool getChildren(uint64_t item, std::vector<BrowserDataItem>&, BrowserDataSourceFilter*) override { return item == 0; }
    bool getItemInfo(uint64_t, BrowserItemInfo&) override { return false; }
    bool getFilePath(uint64_t, std::string&) override { return false; }
    uint32_t getMaxDepth() override { return 0; }
};

class EmptyTags : public BrowserDataTagSource {
public:
    bool getTagCategories(std::map<int32_t, std::string>&) override { return true; }
    bool getAllTags(uint32_t, std::map<int64_t, std::string>&) override { return false; }
    bool getTags(uint32_t, std::map<int64_t, std::string>&) override { return false; }
    int32_t getTagNameLevels(uint32_t) override { return 0; }
    bool getAvailableTags(uint32_t, std::vector<int64_t>&) override { return false; }
    bool getCompatibleTags(uint32_t, std::vector<int64_t>&) override { return false; }
    bool setSelectedTags(uint32_t, const std::vector<int64_t>&) override { return false; }
    bool getSelectedTags(uint32_t, std::vector<int64_t>&) override { return false; }
};

// Writes its name into a shared log; optionally runs something inside the callback.
struct Named : BrowserDataSourceListener, BrowserDataTagSourceListener {
    // The log is held by reference and must outlive the listener.
    Named(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    void dataSourceChanged(BrowserDataSource*) override
    {
        log.push_back(name);
        if (during)
            during();
    }
    void tagsChanged(uint32_t category, BrowserDataTagSource*) override
    {
        // The category number goes behind the name, so c told of category 3 logs "c3".
        log.push_back(name + std::to_string(category));
        if (during)
            during();
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> during;
};

TEST(BrowserDataSource, ListenersAreToldOnceEachInOrder)
{
    EmptySource source;
    EXPECT_EQ(source.getId(), 123u);
    EXPECT_EQ(source.getPrefsSource(), nullptr);
    source.notifyListeners(); // nobody there

    std::vector<std::string> log;
    Named a("a", log), b("b", log), c("c", log), stranger("x", log);
    source.addListener(&a);
    source.addListener(&b);
    // Adding a again must neither move it behind b nor have it told twice; the null below must
    // leave no entry.
    source.addListener(&a);
    source.addListener(&c);
    source.addListener(nullptr);
    source.removeListener(&stranger);
    source.notifyListeners();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c"}));

    log.clear();
    source.removeListener(&b);
    source.notifyListeners();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));

    EmptyTags tags;
    log.clear();
    tags.addTagListener(&c);
    tags.addTagListener(&a);
    tags.addTagListener(&c);
    tags.removeTagListener(&stranger);
    tags.notifyTagListeners(3);
    tags.removeTagListener(&c);
    tags.notifyTagListeners(0);
    // Here c registered before a and so comes first. Its second registration counts for nothing,
    // so one removal is enough to leave a alone for category 0.
    EXPECT_EQ(log, (std::vector<std::string>{"c3", "a3", "a0"}));
}

// A listener may leave (itself or another) while being told: the one that left is not
// called afterwards, and nothing is skipped or called twice.
TEST(BrowserDataSource, ListenersLeavingDuringANotification)
{
    EmptySource source;
    EmptyTags tags;
    std::vector<std::string> log;
    Named a("a", log), b("b", log), c("c", log);
    a.during = [&] {
        // Both sources drop b, whichever of them is telling. When the tag source calls this later,
        // b is already gone, so a repeated removal has to be harmless.
        source.removeListener(&b);
        tags.removeTagListener(&b);
    };
    c.during = [&] {
        source.removeListener(&c);
        tags.removeTagListener(&c);
    };
    for (Named* l : {&a, &b, &c}) {
        source.addListener(l);
        tags.addTagListener(l);
    }
    source.notifyListeners();
    tags.notifyTagListeners(2);
    // During the first round a removes b before its turn, and c then removes itself from both
    // sources. That leaves a alone for the tag round, hence a single "a2".
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "a2"}));
    log.clear();
    source.notifyListeners();
    EXPECT_EQ(log, (std::vector<std::string>{"a"}));
}

} // namespace
