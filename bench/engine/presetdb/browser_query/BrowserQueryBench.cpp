// The preset browser source's reload over generated databases of 10,000 and 100,000
// presets (two products, folders of 100, two attributes and one sound type each):
// milliseconds per reload with no selection and with one product and one attribute
// selected, and the listing's query plan.
//
//   browser_query_bench [FOLDER]   (default: a folder below /tmp, removed at the end)
#include <DatabaseHandler.h>
#include <PresetBrowserDataSource.h>

#include <TVK/WorkerThread.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>

using namespace tessiv;
using namespace tessiv::Vexa;
namespace fs = std::filesystem;

namespace {

void fill(DatabaseHandler& db, int presets)
{
    db.insertProduct(ProductRow{"Tessiv", "Synth", 1, 1901, 0});
    db.insertProduct(ProductRow{"Tessiv", "Keys", 1, 1902, 0});
    db.insertBank(BankRow{1901, "Synth", "", "", 1, 0});
    db.insertBank(BankRow{1902, "Keys", "", "", 1, 0});
    db.reloadProductIds();
    db.reloadBankIds();
    // One transaction: the inserts join it instead of committing one by one.
    db.executeQueryNoResults("BEGIN");
    for (int i = 0; i < presets; ++i) {
        LinkedPresetRow row;
        row.productId = i % 2 ? 1902 : 1901;
        row.bankId = row.productId;
        row.name = "Preset " + std::to_string(i);
        row.filepath = "Folder" + std::to_string(i / 100) + "/Preset " + std::to_string(i) + ".castinex";
        row.author = "Author";
        row.comment = "A comment of some length for the preset";
        row.attributes = {1 + i % 19, 1 + (i / 7) % 19};
        if (row.attributes[0] == row.attributes[1])
            row.attributes.pop_back();
        row.soundTypes = {1 + i % 40};
        db.insertPreset(row);
    }
    db.executeQueryNoResults("COMMIT");
}

void printPlan(DatabaseHandler& db)
{
    const std::string sql = "EXPLAIN QUERY PLAN " + DatabaseHandler::filteredPresetsSql(1, 0, 1);
    std::printf("EXPLAIN QUERY PLAN (one product, one attribute):\n");
    db.executeQueryResults(
        sql.c_str(),
        [](void*, const DatabaseRow& row) { std::printf("  %s\n", row.text(3).c_str()); }, nullptr);
}

double msPerReload(PresetBrowserDataSource& source, int rounds)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        source.reload();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / rounds;
}

} // namespace

int main(int argc, char** argv)
{
    const bool own = argc < 2;
    const fs::path folder = own ? fs::temp_directory_path() / ("browser_query_bench." + std::to_string(getpid()))
                                : fs::path(argv[1]);
    fs::create_directories(folder);
    for (int presets : {10000, 100000}) {
        const fs::path file = folder / ("presets" + std::to_string(presets) + ".db");
        fs::remove(file);
        DatabaseHandler db;
        if (!db.initialize(file.string())) {
            std::fprintf(stderr, "browser_query_bench: cannot create %s\n", file.c_str());
            return 1;
        }
        fill(db, presets);
        std::vector<ProductRow> products;
        db.getProducts(products);
        {
            // Reloads run here on the main thread; the queued first one is dropped.
            PresetBrowserDataSource source(232, &db, {});
            WorkerThread::instance()->removeRequestsAndWait(&source);
            const int rounds = presets > 10000 ? 3 : 10;
            std::printf("%d presets: %.1f ms per reload (all products)\n", presets, msPerReload(source, rounds));
            source.setSelectedTags(PresetBrowserDataSource::kProduct, {products.front().id});
            source.setSelectedTags(PresetBrowserDataSource::kSoundAttribute, {3});
            WorkerThread::instance()->removeRequestsAndWait(&source);
            std::printf("%d presets: %.1f ms per reload (one product, one attribute), max depth %u\n", presets,
                        msPerReload(source, rounds), source.getMaxDepth());
        }
        if (presets == 100000)
            printPlan(db);
    }
    std::atomic<int32_t> stopped{0};
    WorkerThread::instance()->die(&stopped);
    WorkerThread::forget();
    if (own)
        fs::remove_all(folder);
    return 0;
}
