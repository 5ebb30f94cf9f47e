// lister_bench [FOLDER]: lists a generated folder of 100,000 empty files (1,000 folders
// of 100 .wav files, made below FOLDER or a temporary folder and removed afterwards)
// the way a browser does: a request on the worker thread runs the lister's refresh,
// and the rows can be read once the listener is told. Prints, per lister, the best and
// median of five listings: ms from queuing the request until the first rows were read,
// files per second, and the ratio to `find ROOT -type f | wc -l` (warm cache).
#include "BrowserDataSourceFileLister.h"
#include "KV03BrowserDataSourceFileLister.h"

#include <TVK/WorkerThread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kFolders = 1000, kFilesPerFolder = 100;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The browser's part: request 1 runs the listing; the notification lets the rows be read.
class BrowserStandIn : public tessiv::WorkerUnit, public BrowserDataSourceListener {
public:
    explicit BrowserStandIn(std::function<void(const std::atomic<int32_t>*)> run) : m_run(std::move(run)) {}
    // Runs on the worker thread. The die flag goes on to the lister's refresh unchanged.
    void handleRequest(int32_t, void*, const std::atomic<int32_t>* dieFlag) override { m_run(dieFlag); }
    void dataSourceChanged(BrowserDataSource*) override
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so a notification that comes before the wait begins is remembered
        // and not lost.
        m_told = true;
        m_changed.notify_all();
    }
    void waitUntilTold()
    {
        std::unique_lock lock(m_mutex);
        // The condition covers both a listing that was finished before this call and a wake-up
        // without cause.
        m_changed.wait(lock, [this] { return m_told; });
        // Cleared for the next wait. Several notifications before one wait count as a single one.
        m_told = false;
    }

private:
    std::function<void(const std::atomic<int32_t>*)> m_run;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_told = false;
};

struct Figures {
    double best = 0, median = 0;
};

// Takes its own copy to sort, and needs at least one value. The times 12, 10, 15, 11 and 13 give
// best 10 and median 12, the entry at index 5 / 2 = 2.
Figures summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

// Works for both lister classes, as long as they offer the calls used below. The expected count is
// that of the rows under id 0, the top level, not the number of files.
template <typename Lister>
Figures timeListings(const std::function<std::unique_ptr<Lister>()>& make, size_t expectedRows)
{
    std::vector<double> times;
    for (int run = 0; run < 5; ++run) {
        // A new lister for each run, so no run can be answered from rows an earlier one collected.
        // Making it is not part of the time.
        std::unique_ptr<Lister> lister = make();
        // Refers to lister by reference. Both objects live for one pass of the loop, and browser,
        // declared later, is destroyed first.
        BrowserStandIn browser([&](const std::atomic<int32_t>* die) { lister->refresh(nullptr, die); });
        lister->addListener(&browser);
        const Clock::time_point start = Clock::now();
        tessiv::WorkerThread::instance()->addToRequestQueue(&browser, 1, nullptr, nullptr, 0);
        browser.waitUntilTold();
        std::vector<BrowserDataItem> rows;
        lister->getChildren(0, rows, nullptr);
        times.push_back(msSince(start));
        // Checked after the clock is read. A wrong count is reported, but the run still enters the
        // figures.
        if (rows.size() != expectedRows)
            std::cerr << "unexpected row count " << rows.size() << "\n";
        // The notification can arrive while refresh is still running on the worker thread. Waiting
        // here keeps lister and browser alive until the worker has finished with them, and only
        // then is the listener taken off.
        while (lister->isBusy())
            std::this_thread::yield();
        lister->removeListener(&browser);
    }
    return summarise(times);
}

// Gives the median in milliseconds, the yardstick for the listers' medians. The time includes
// starting the shell and both programs.
double timeFind(const std::string& root)
{
    std::vector<double> times;
    const std::string command = "find '" + root + "' -type f | wc -l";
    for (int run = 0; run < 5; ++run) {
        const Clock::time_point start = Clock::now();
        FILE* pipe = popen(command.c_str(), "r");
        char line[64] = {};
        // wc prints its line only after find has ended, so this read waits for the whole walk. The
        // number itself is not looked at.
        if (!pipe || !fgets(line, sizeof line, pipe))
            std::cerr << "find failed\n";
        if (pipe)
            pclose(pipe);
        times.push_back(msSince(start));
    }
    return summarise(times).median;
}

// Rate and ratio both come from the median. A median of 50 ms gives 100,000 / 0.05 = 2,000,000
// files/s, and with find at 40 ms a ratio of 1.25, where more than 1 means slower than find.
void print(const char* name, const Figures& f, double findMs)
{
    const double files = double(kFolders) * kFilesPerFolder;
    std::printf("%-22s best %8.1f ms  median %8.1f ms  %10.0f files/s  %5.2f x find\n", name, f.best, f.median,
                files / (f.median / 1000.0), f.median / findMs);
}

} // namespace

int main(int argc, char** argv)
{
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const fs::path root = base / ("lister_bench_" + std::to_string(::getpid()));
    for (int f = 0; f < kFolders; ++f) {
        const fs::path folder = root / ("folder" + std::to_string(f));
        fs::create_directories(folder);
        for (int i = 0; i < kFilesPerFolder; ++i)
            std::ofstream(folder / ("sample" + std::to_string(i) + ".wav"));
    }
    const std::string rootText = root.string();
    // Timed before the listers, so the directory entries have already been read when their turn
    // comes.
    const double findMs = timeFind(rootText);
    std::printf("%d files in %d folders; find -type f | wc -l: %.1f ms\n", kFolders * kFilesPerFolder, kFolders,
                findMs);

    // The first two cases select the same files by different arguments: here the pattern takes
    // everything and the filter list narrows it, in the next the pattern does the work and the
    // list is empty. Both expect the 1,000 folders as top-level rows.
    print("single root (*.wav)",
          timeListings<BrowserDataSourceFileLister>(
              [&] {
                  return std::make_unique<BrowserDataSourceFileLister>(123, rootText, "*",
                                                                       std::vector<std::string>{"*.wav"}, true);
              },
              kFolders),
          findMs);
    print("single root (pattern)",
          timeListings<BrowserDataSourceFileLister>(
              [&] {
                  return std::make_unique<BrowserDataSourceFileLister>(123, rootText, "*.wav",
                                                                       std::vector<std::string>{}, true);
              },
              kFolders),
          findMs);
    // Here the root is itself the one top-level row, so a single row is expected.
    print("several roots (one)",
          timeListings<KV03BrowserDataSourceFileLister>(
              [&] {
                  return std::make_unique<KV03BrowserDataSourceFileLister>(
                      234, "", std::vector<FileListerRoot>{{1, rootText, "FOLDER 1", {"*.wav"}}}, true);
              },
              1),
          findMs);

    std::atomic<int32_t> done{0};
    // The worker is told to end before the folder tree it was listing is removed.
    tessiv::WorkerThread::instance()->die(&done);
    tessiv::WorkerThread::forget();
    fs::remove_all(root);
    return 0;
}
