// Fills as the browser runs them: a request on the worker thread calling refresh,
// listeners told there while the lister stays busy, and stops that end a walk early.
#include "BrowserDataSourceFileLister.h"
#include "KV03BrowserDataSourceFileLister.h"

#include "ListerTestSupport.h"

#include <TVK/WorkerThread.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace listertest;
using tessiv::WorkerThread;
using tessiv::test::eventually;

namespace {

using Lines = std::vector<std::string>;

// Stands in for the browser: its request 1 runs the listing.
class ListingUnit : public tessiv::WorkerUnit {
public:
    explicit ListingUnit(std::function<void(const std::atomic<int32_t>*)> run) : m_run(std::move(run)) {}
    void handleRequest(int32_t request, void*, const std::atomic<int32_t>* dieFlag) override
    {
        if (request == 1)
            m_run(dieFlag);
        done.store(true);
    }
    void queue() { WorkerThread::instance()->addToRequestQueue(this, 1, nullptr, nullptr, 0); }
    std::atomic<bool> done{false};

private:
    std::function<void(const std::atomic<int32_t>*)> m_run;
};

// Many empty files in many folders, so a walk takes a while.
std::string makeBigFolder(const std::string& name, int folders, int files)
{
    const std::string root = tessiv::test::testDir() + "/" + name;
    for (int f = 0; f < folders; ++f) {
        const std::string folder = root + "/f" + std::to_string(f);
        std::filesystem::create_directories(folder);
        for (int i = 0; i < files; ++i)
            std::ofstream(folder + "/s" + std::to_string(i) + ".wav");
    }
    return root;
}

class WorkerListing : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (auto* worker = WorkerThread::existing()) {
            std::atomic<int32_t> done{0};
            worker->die(&done);
            WorkerThread::forget();
        }
    }
};

TEST_F(WorkerListing, FillsRunOnTheWorkerAndTellThereWhileBusy)
{
    const std::string a = makeFolder("A", {"x.wav", "s/y.wav"});
    BrowserDataSourceFileLister single(123, a, "*", {"*.wav"}, true);
    KV03BrowserDataSourceFileLister multi(234, "", {{1, a, "A", {".wav"}}}, true);
    Recorder toldSingle([&] { return single.isBusy(); });
    Recorder toldMulti([&] { return multi.isBusy(); });
    single.addListener(&toldSingle);
    multi.addListener(&toldMulti);

    ListingUnit unit([&](const std::atomic<int32_t>* die) {
        single.refresh(nullptr, die);
        multi.refresh(nullptr, die);
    });
    unit.queue();
    ASSERT_TRUE(toldSingle.waitFor(1));
    ASSERT_TRUE(toldMulti.waitFor(1));
    ASSERT_TRUE(eventually([&] { return unit.done.load(); }));
    WorkerThread::instance()->removeRequests(&unit);

    for (Recorder* told : {&toldSingle, &toldMulti}) {
        EXPECT_NE(told->threads.at(0), std::this_thread::get_id());
        EXPECT_TRUE(told->busyWhenTold.at(0));
    }
    EXPECT_FALSE(single.isBusy());
    EXPECT_FALSE(multi.isBusy());
    EXPECT_EQ(walk(single), (Lines{"1 1 s", "2 2 y.wav", "3 1 x.wav"}));
    EXPECT_EQ(walk(multi), (Lines{"1 1 A", "2 2 s", "3 3 y.wav", "4 2 x.wav"}));
    single.removeListener(&toldSingle);
    multi.removeListener(&toldMulti);
}

// The worker dying ends a fill before its next entry: nothing changes, no one is told,
// and the listing is asked for again later.
TEST_F(WorkerListing, AFillStoppedByTheWorkerChangesNothing)
{
    const std::string a = makeFolder("A", {"x.wav"});
    BrowserDataSourceFileLister single(123, a, "*", {"*.wav"}, true);
    KV03BrowserDataSourceFileLister multi(234, "", {{1, a, "A", {".wav"}}}, true);
    Recorder told;
    single.addListener(&told);
    multi.addListener(&told);
    const std::atomic<int32_t> dying{1};
    single.refresh(nullptr, &dying);
    multi.refresh(nullptr, &dying);
    multi.fill(1, nullptr, &dying);
    EXPECT_EQ(told.count(), 0u);
    EXPECT_FALSE(single.hasContents());
    EXPECT_FALSE(multi.hasContents());
    EXPECT_FALSE(single.isBusy() || multi.isBusy());

    const std::atomic<int32_t> alive{0};
    single.refresh(nullptr, &alive);
    multi.refresh(nullptr, &alive);
    EXPECT_EQ(told.count(), 2u);
    EXPECT_EQ(walk(single), (Lines{"1 1 x.wav"}));
    EXPECT_EQ(walk(multi), (Lines{"1 1 A", "2 2 x.wav"}));
    single.removeListener(&told);
    multi.removeListener(&told);
}

// Destroying a lister whose fill runs on the worker returns once the fill has let go
// of it (the stop is looked at per entry); the request then ends normally.
TEST_F(WorkerListing, DestroyingAListerMidFill)
{
    const std::string big = makeBigFolder("big", 40, 100);
    for (int kind = 0; kind < 2; ++kind) {
        SCOPED_TRACE(kind == 0 ? "single root" : "several roots");
        std::unique_ptr<BrowserDataSourceFileLister> single;
        std::unique_ptr<KV03BrowserDataSourceFileLister> multi;
        if (kind == 0)
            single = std::make_unique<BrowserDataSourceFileLister>(123, big, "*", std::vector<std::string>{".wav"}, true);
        else
            multi = std::make_unique<KV03BrowserDataSourceFileLister>(
                234, "", std::vector<FileListerRoot>{{1, big, "a", {".wav"}}, {2, big, "b", {".wav"}}}, true);
        std::atomic<bool> entered{false};
        ListingUnit unit([&](const std::atomic<int32_t>* die) {
            entered.store(true);
            if (single)
                single->refresh(nullptr, die);
            else
                multi->refresh(nullptr, die);
        });
        unit.queue();
        // The fill must have begun before the lister goes.
        ASSERT_TRUE(eventually([&] {
            return unit.done.load() || (entered.load() && (single ? single->isBusy() : multi->isBusy()));
        }));
        single.reset();
        multi.reset();
        EXPECT_TRUE(eventually([&] { return unit.done.load(); }));
        WorkerThread::instance()->removeRequests(&unit);
    }
}

// A new path for one root while the worker lists: the fill stops, the call returns,
// and the next listing brings every root that still needs one.
TEST_F(WorkerListing, NewRootPathDuringAFill)
{
    const std::string big = makeBigFolder("big", 20, 100);
    const std::string small = makeFolder("small", {"q.wav"});
    KV03BrowserDataSourceFileLister multi(234, "", {{1, big, "a", {".wav"}}, {2, big, "b", {".wav"}}}, true);
    std::atomic<bool> entered{false};
    ListingUnit unit([&](const std::atomic<int32_t>* die) {
        entered.store(true);
        multi.refresh(nullptr, die);
    });
    unit.queue();
    ASSERT_TRUE(eventually([&] { return unit.done.load() || (entered.load() && multi.isBusy()); }));
    EXPECT_TRUE(multi.setRootPath(2, small, false));
    EXPECT_FALSE(multi.isBusy());
    EXPECT_FALSE(multi.hasContents());
    ASSERT_TRUE(eventually([&] { return unit.done.load(); }));
    WorkerThread::instance()->removeRequests(&unit);

    multi.refresh(nullptr);
    const Lines tree = walk(multi);
    ASSERT_EQ(tree.size(), 1u + 20u + 20u * 100u + 1u + 1u);
    EXPECT_EQ(tree.at(tree.size() - 2), "2 1 b");
    EXPECT_EQ(tree.back().substr(tree.back().find(' ')), " 2 q.wav");
}

} // namespace
