// Scanner throughput on generated products: full scans of 1,000 and 10,000 preset
// files, an update scan with 1 % of the files changed, and the database's size per
// preset. The scanner's requests are handled here one after another, without the
// worker's pause between requests, so the figures are the scanner's own cost.
#include <BankManager.h>
#include <DatabaseHandler.h>
#include <DatabaseManager.h>
#include <PresetFileScanner.h>

#include <TVK/WorkerThread.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

using namespace tessiv;
using namespace tessiv::Vexa;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kProductId = 1901;

class DirectScanner : public PresetFileScanner {
public:
    using PresetFileScanner::PresetFileScanner;
    void drain()
    {
        while (!m_queue.empty()) {
            const int32_t request = m_queue.front();
            m_queue.pop_front();
            handleRequest(request, nullptr, nullptr);
        }
    }

protected:
    void post(int32_t request) override { m_queue.push_back(request); }

private:
    std::deque<int32_t> m_queue;
};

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
        root = fs::temp_directory_path() / ("presetdb-bench-" + std::to_string(count));
        fs::remove_all(root);
        const fs::path product = root / "system" / "Bench";
        presets = product / "Presets" / "com.Tessiv.Castine.Bench";
        fs::create_directories(presets);
        fs::create_directories(product / "Banks");
        fs::create_directories(root / "system" / "Tessiv" / "Bench");
        fs::create_directories(root / "home");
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
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("TESSIV_SYSTEM_ROOT", (root / "system").c_str(), 1);

        DatabaseManager* manager = DatabaseManager::instance();
        manager->initialize(false);
        handler = manager->getHandler();
        handler->insertProduct(ProductRow{"Tessiv", "Bench", 1, kProductId, 0});
        handler->insertBank(BankRow{kProductId, "", "", "", 1, 0});
        handler->reloadProductIds();
        handler->reloadBankIds();
        scanner = std::make_unique<DirectScanner>(handler);
    }
    ~Install()
    {
        scanner.reset();
        DatabaseManager::destroy();
        BankManager::destroy();
        fs::remove_all(root);
    }
    std::string path(int i) const { return (presets / ("p" + std::to_string(i) + ".castinex")).string(); }
    void scan(bool update)
    {
        if (update)
            scanner->addChangedProduct(kProductId);
        else
            scanner->addNewProduct(kProductId);
        scanner->queueProductScans();
        scanner->drain();
    }

    fs::path root;
    fs::path presets;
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
        install.handler->executeQueryResults("PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr);
        const auto bytes = fs::file_size(install.root / "home/.config/Tessiv/Castine/DBs/dbPresets.db");
        state.counters["bytes_per_preset"] = static_cast<double>(bytes) / count;
        state.ResumeTiming();
    }
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

void updateScan(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        Install install(count);
        install.scan(false);
        for (int i = 0; i < count; i += 100)
            writePreset(install.path(i), 2);
        state.ResumeTiming();
        install.scan(true);
    }
    state.counters["files_per_s"] = benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(fullScan)->Arg(1000)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(updateScan)->Arg(10000)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
