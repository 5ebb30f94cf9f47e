// Scanner throughput on generated products: full scans of 1,000 and 10,000 preset
// files, an update scan with 1 % of the files changed, and the database's size per
// preset. The scanner's requests are handled here one after another, without the
// worker's pause between requests, so the figures are the scanner's own cost.
// userSync: what an editor opening costs, on the library's own worker thread (its
// pause after each request included): the synchronisation of 10,000 user presets,
// first of all of them new, then of the folder unchanged.
#include <BankManager.h>
#include <DatabaseHandler.h>
#include <DatabaseManager.h>
#include <PresetBrowserDataSource.h>
#include <PresetFileScanner.h>

#include <TVK/WorkerThread.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace tessiv;
using namespace tessiv::Vexa;
namespace fs = std::filesystem;

namespace {

// The same id appears as literal text in the .config, Product.xml and bank files that Install
// writes, so a change here has to be made there too.
constexpr int32_t kProductId = 1901;

// Replaces the worker thread with a local queue: post only stores a request, and drain runs it on
// the calling thread. A scan therefore ends at a known point and can be timed directly.
class DirectScanner : public PresetFileScanner {
public:
    using PresetFileScanner::PresetFileScanner;
    void drain()
    {
        // The test is repeated after each request because handling one may post more. Those go to
        // the back of the queue and run in this same call.
        while (!m_queue.empty()) {
            const int32_t request = m_queue.front();
            // Taken off before it is handled, so requests posted meanwhile cannot disturb the one
            // being removed.
            m_queue.pop_front();
            handleRequest(request, nullptr, nullptr);
        }
    }

protected:
    void post(int32_t request) override { m_queue.push_back(request); }

private:
    std::deque<int32_t> m_queue;
};

// Writes a small preset whose only variable part is the version. Going from 1 to 2 keeps the file
// length the same, so a rewrite shows in the content and the modification time, not in the size.
void writePreset(const std::string& path, int version)
{
    std::ofstream(path) << "<?xml version=\"1.0\"?>\n<Save version=\"" << version << "\" productID=\"" << kProductId
                        << "\">\n  <Attribute name=\"Author\" value=\"Bench\"/>\n"
                           "  <Attribute name=\"SoundType\" value=\"Synth Pad;Airy Pad\"/>\n"
                           "  <Attribute name=\"SoundAttribute\" value=\"FM\"/>\n</Save>\n";
}

// A fresh home and system folder holding one product with `count` preset files.
struct Install {
    explicit Install(int count)
    {
        // Named by count alone, so a tree left by an earlier run with the same count is cleared
        // first, and two installs of equal count cannot exist side by side.
        root = fs::temp_directory_path() / ("presetdb-bench-" + std::to_string(count));
        fs::remove_all(root);
        const fs::path product = root / "system" / "Bench";
        presets = product / "Presets" / "com.Tessiv.Castine.Bench";
        fs::create_directories(presets);
        fs::create_directories(product / "Banks");
        fs::create_directories(root / "system" / "Tessiv" / "Bench");
        fs::create_directories(root / "home");
        // The lookup goes in steps: this file maps product id 1901 to vendor and product, the next
        // one maps those to base_dir, and Product.xml there names the default bank.
        std::ofstream(root / "system" / ".config")
            << "{\"Products\":{\"1901\":{\"vendor\":\"Tessiv\",\"product\":\"Bench\"}}}";
        std::ofstream(root / "system" / "Tessiv" / "Bench" / ".config")
            << "{\"base_dir\":\"" << product.string() << "\"}";
        std::ofstream(product / "Product.xml") << "<Setup><Property name=\"productID\" value=\"1901\"/>"
                                                  "<Property name=\"default_bank\" value=\"Banks/main.xml\"/></Setup>";
        std::ofstream(product / "Banks" / "main.xml")
            << "<Bank id=\"1901\" version=\"1\" name=\"Bench\" vendor=\"Tessiv\" product=\"Bench\">"
               "<Program name=\"Tone\"><Element id=\"0\" path=\"*Input\"/></Program></Bank>";
        for (int i = 0; i < count; ++i)
            writePreset(path(i), 1);
        // Both variables have to be set before the manager is initialised below, because the
        // database is created under this home.
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("TESSIV_SYSTEM_ROOT", (root / "system").c_str(), 1);

        DatabaseManager* manager = DatabaseManager::instance();
        manager->initialize(false);
        handler = manager->getHandler();
        // The rows go in before the id reloads, which can then pick up the product and bank that
        // the scan will refer to.
        handler->insertProduct(ProductRow{"Tessiv", "Bench", 1, kProductId, 0});
        handler->insertBank(BankRow{kProductId, "", "", "", 1, 0});
        handler->reloadProductIds();
        handler->reloadBankIds();
        scanner = std::make_unique<DirectScanner>(handler);
    }
    ~Install()
    {
        // The scanner was built on the manager's handler, so it goes first. The folder is removed
        // last, once the database in it is no longer in use.
        scanner.reset();
        DatabaseManager::destroy();
        BankManager::destroy();
        fs::remove_all(root);
    }
    std::string path(int i) const { return (presets / ("p" + std::to_string(i) + ".castinex")).string(); }
    void scan(bool update)
    {
        // The two calls only choose how the product is registered. Requests posted by
        // queueProductScans wait in the queue until drain runs them, so the whole scan is over
        // when this returns.
        if (update)
            scanner->addChangedProduct(kProductId);
        else
            scanner->addNewProduct(kProductId);
        scanner->queueProductScans();
        scanner->drain();
    }

    fs::path root;
    fs::path presets;
    // Borrowed from DatabaseManager and not deleted here. It must not be used after
    // DatabaseManager::destroy.
    DatabaseHandler* handler = nullptr;
    std::unique_ptr<DirectScanner> scanner;
};

void fullScan(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Install install(count);
        state.ResumeTiming();
        install.scan(false);
        state.PauseTiming();
        // Moves the write-ahead log into the main database file. Without it the size read next
        // could miss rows that are still in the log.
        install.handler->executeQueryResults("PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr);
        const auto bytes = fs::file_size(install.root / "home/.config/Tessiv/Castine/DBs/dbPresets.db");
        // Total file size over presets, so fixed overhead is spread over them: 600,000 bytes with
        // 1,000 presets would give 600.
        state.counters["bytes_per_preset"] = static_cast<double>(bytes) / count;
        state.ResumeTiming();
    }
    // kIsRate divides by the elapsed time. count is the files of one pass, which fits the single
    // iteration set at registration.
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

void updateScan(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Install install(count);
        // Brings the database up to date with version 1 of each file while the timer is paused, so
        // the timed scan meets only the rewritten files as changes.
        install.scan(false);
        // Rewrites files 0, 100, 200 and so on: 100 of 10,000, which is the 1 %.
        for (int i = 0; i < count; i += 100)
            writePreset(install.path(i), 2);
        state.ResumeTiming();
        install.scan(true);
    }
    // Counts all the files the update has to look through, not just the 1 % rewritten.
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

// A browser source's reloads: each synchronisation ends with one, after its files.
struct Reloads : BrowserDataSourceListener {
    // Atomic because the reload may be reported on the worker thread while the benchmark thread
    // polls the value.
    std::atomic<int> count{0};
    void dataSourceChanged(BrowserDataSource*) override { ++count; }
};

// Counts the items without children below the given one, by recursion. Folders add only what they
// hold, and an item with an empty child list gives 0.
size_t leaves(BrowserDataSource* source, uint64_t item)
{
    std::vector<BrowserDataItem> children;
    source->getChildren(item, children, nullptr);
    size_t n = 0;
    for (const BrowserDataItem& child : children)
        n += source->hasChildren(child.id) ? leaves(source, child.id) : 1;
    return n;
}

void waitUntil(const std::function<bool()>& done)
{
    // Polls with no time limit, so a condition that never comes true hangs the benchmark. The 2 ms
    // sleep is also the rough resolution of the times measured through it.
    while (!done())
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

void userSync(benchmark::State& state)
{
    const size_t count = static_cast<size_t>(state.range(0));
    const bool unchanged = state.range(1) != 0;
    for (auto _ : state) {
        state.PauseTiming();
        // No factory presets, so the browser's leaves are the user presets alone and can be
        // compared with count.
        Install install(0);
        const fs::path user = install.root / "home/.config/Tessiv/Castine/Presets/com.Tessiv.Castine.Bench/User";
        fs::create_directories(user);
        for (size_t i = 0; i < count; ++i)
            writePreset((user / ("u" + std::to_string(i) + ".castinex")).string(), 1);
        // Asked for in each iteration, because the end of the previous one stopped the worker and
        // forgot it.
        WorkerThread::instance();
        DatabaseManager* manager = DatabaseManager::instance();
        Reloads reloads;
        if (!unchanged)
            state.ResumeTiming();
        // An opening: the browser lists every preset once its synchronisation is done.
        PresetBrowserDataSource* source = manager->createPresetBrowserDataSource(1, {kProductId});
        source->addListener(&reloads);
        // Waits for the listing itself and not for a notification, since a reload may already have
        // happened before the listener was added.
        waitUntil([&] { return leaves(source, 0) == count; });
        if (unchanged) {
            // Read before the request is queued, so the reload it causes cannot be missed. The
            // number of leaves would not help here: it is already equal to count.
            const int before = reloads.count.load();
            state.ResumeTiming();
            manager->getScanner()->queueUserSync();
            waitUntil([&] { return reloads.count.load() > before; });
        }
        state.PauseTiming();
        manager->destroyPresetBrowserDataSource(source);
        std::atomic<int32_t> done{0};
        // The source is destroyed and the worker told to stop while install still exists, because
        // leaving the scope destroys the database manager they use.
        WorkerThread::instance()->die(&done);
        WorkerThread::forget();
        state.ResumeTiming();
    }
    state.counters["presets"] = static_cast<double>(count);
}

} // namespace

// The second argument selects the case: 0 times the first synchronisation, 1 times a repeat over
// the same folder. Real time is used because the work happens on another thread.
BENCHMARK(userSync)->Args({10000, 0})->Args({10000, 1})->ArgNames({"presets", "unchanged"})->Iterations(1)
    ->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fullScan)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(updateScan)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
