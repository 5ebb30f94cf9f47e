// presetdb-tool: opens the preset database the way the engine library does (the
// catalogue of installed products, then initialize without replay) and drives it.
//
//   presetdb-tool [--busy-ms N] sync ID... [--timeout S] | replay [--timeout S] | dump | check
//
// Log lines go to standard error, results to standard output.
// Exit: 0 done, 1 usage, 2 no database (for sync and replay also one only read from a
// copy, the file having no room to be written), 3 a batch did not end in time or a check failed.
#include <BankManager.h>
#include <DatabaseHandler.h>
#include <DatabaseManager.h>
#include <PresetBrowserDataSource.h>
#include <PresetFileScanner.h>

#include <TVK/Log.h>
#include <TVK/WorkerThread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "ToolHelp.h"

using namespace tessiv;
using namespace tessiv::Vexa;

namespace {

struct Usage {};

// Counts the reloads of a browser source.
class ReloadCounter : public BrowserDataSourceListener {
public:
    void dataSourceChanged(BrowserDataSource*) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_count;
        m_changed.notify_all();
    }
    bool waitFor(uint64_t count, int seconds)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        return m_changed.wait_for(guard, std::chrono::seconds(seconds), [&] { return m_count >= count; });
    }
    uint64_t count()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    uint64_t m_count = 0;
};

// Returns once every request queued on the worker before the call has run.
void drainWorker()
{
    struct Marker : WorkerUnit {
        std::mutex lock;
        std::condition_variable done;
        bool reached = false;
        void handleRequest(int32_t, void*, const std::atomic<int32_t>*) override
        {
            std::lock_guard<std::mutex> guard(lock);
            reached = true;
            done.notify_all();
        }
    } marker;
    WorkerThread::instance()->addToRequestQueue(&marker, 0, nullptr, nullptr, 0);
    std::unique_lock<std::mutex> guard(marker.lock);
    marker.done.wait(guard, [&] { return marker.reached; });
    guard.unlock();
    WorkerThread::instance()->removeRequestsAndWait(&marker);
}

using Table = std::vector<std::vector<std::string>>;

void collect(void* table, const DatabaseRow& row)
{
    std::vector<std::string>& out = static_cast<Table*>(table)->emplace_back();
    for (int column = 0; column < row.columns(); ++column)
        out.push_back(row.text(column));
}

Table query(DatabaseHandler& db, const char* sql)
{
    Table table;
    db.executeQueryResults(sql, collect, &table);
    return table;
}

int64_t count(DatabaseHandler& db, const char* sql)
{
    Table table = query(db, sql);
    return table.empty() ? -1 : std::atoll(table[0][0].c_str());
}

void printCounts(DatabaseHandler& db, uint64_t reloads)
{
    std::cout << "products=" << count(db, "SELECT count(*) FROM product") << "\n"
              << "banks=" << count(db, "SELECT count(*) FROM bank_preset") << "\n"
              << "presets=" << count(db, "SELECT count(*) FROM preset") << "\n"
              << "journal=" << count(db, "SELECT count(*) FROM preset_scanningoperation") << "\n"
              << "reloads=" << reloads << "\n";
}

// Runs a synchronisation and waits for the reload of every batch it queued.
template <typename Sync>
int runBatch(DatabaseManager& manager, int timeoutSeconds, Sync sync)
{
    ReloadCounter reloads;
    PresetBrowserDataSource* source = manager.createPresetBrowserDataSource(232, {});
    source->addListener(&reloads);
    // The source's own first reload is not a batch's, nor is the reload after the
    // synchronisation of the user's folders that its creation asks for.
    drainWorker();
    drainWorker();
    const uint64_t baseline = reloads.count();
    const uint64_t before = manager.getScanner()->batchesQueued();
    sync();
    const uint64_t batches = manager.getScanner()->batchesQueued() - before;
    const bool ended = reloads.waitFor(baseline + batches, timeoutSeconds);
    printCounts(*manager.getHandler(), reloads.count() - baseline);
    source->removeListener(&reloads);
    manager.destroyPresetBrowserDataSource(source);
    if (!ended) {
        std::cerr << "presetdb-tool: the batch did not end within " << timeoutSeconds << " s\n";
        return 3;
    }
    return 0;
}

std::string joined(std::vector<std::string> items)
{
    std::sort(items.begin(), items.end());
    std::string out;
    for (const std::string& item : items)
        out += (out.empty() ? "" : ",") + item;
    return "[" + out + "]";
}

int dump(DatabaseHandler& db)
{
    std::vector<std::string> lines;
    for (const auto& r : query(db, "SELECT productid, name, vendor, version FROM product"))
        lines.push_back("product " + r[0] + " name=\"" + r[1] + "\" vendor=\"" + r[2] + "\" version=" + r[3]);
    for (const auto& r : query(db, "SELECT bankid, name, version FROM bank_preset"))
        lines.push_back("bank " + r[0] + " name=\"" + r[1] + "\" version=" + r[2]);

    std::map<std::string, std::map<std::string, std::vector<std::string>>> links;
    const auto link = [&](const char* kind, const char* sql) {
        for (const auto& r : query(db, sql))
            links[r[0]][kind].push_back(r.size() > 2 && !r[2].empty() ? r[1] + ";" + r[2] : r[1]);
    };
    link("products", "SELECT preset_id, product.productid FROM preset_product "
                     "JOIN product ON product.id = preset_product.product_id");
    link("banks", "SELECT preset_id, bank_preset.bankid FROM preset_bank "
                  "JOIN bank_preset ON bank_preset.id = preset_bank.bank_preset_id");
    link("soundtypes", "SELECT preset_id, soundtype.name, soundtype.subname FROM preset_soundtype "
                       "JOIN soundtype ON soundtype.id = preset_soundtype.soundtype_id");
    link("attributes", "SELECT preset_id, attribute.name FROM preset_attribute "
                       "JOIN attribute ON attribute.id = preset_attribute.attribute_id");
    for (const auto& r : query(db, "SELECT id, filepath, name, factory, version, author, comment FROM preset")) {
        std::string line = "preset \"" + r[1] + "\" name=\"" + r[2] + "\" factory=" + r[3] + " version=" + r[4] +
                           " author=\"" + r[5] + "\" comment=\"" + r[6] + "\"";
        for (const char* kind : {"products", "banks", "soundtypes", "attributes"})
            line += std::string(" ") + kind + "=" + joined(links[r[0]][kind]);
        lines.push_back(line);
    }
    for (const auto& r : query(db, "SELECT operation, varI, varS FROM preset_scanningoperation"))
        lines.push_back("journal " + r[0] + " " + r[1] + " \"" + r[2] + "\"");
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        std::cout << line << "\n";
    return 0;
}

int check(DatabaseHandler& db)
{
    const Table version = query(db, "SELECT valueI FROM database_information WHERE name='version'");
    const Table integrity = query(db, "PRAGMA integrity_check");
    const Table foreign = query(db, "PRAGMA foreign_key_check");
    const std::string integrityText = integrity.empty() ? "" : integrity[0][0];
    std::cout << "version=" << (version.empty() ? "" : version[0][0]) << "\n"
              << "integrity_check=" << integrityText << "\n"
              << "foreign_key_check=" << foreign.size() << "\n";
    return integrityText == "ok" && foreign.empty() ? 0 : 3;
}

int run(const std::vector<std::string>& args, DatabaseManager& manager)
{
    const std::string& command = args[0];
    int timeout = 120;
    std::vector<int32_t> ids;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--timeout" && i + 1 < args.size())
            timeout = std::atoi(args[++i].c_str());
        else if (command == "sync" && args[i].find_first_not_of("-0123456789") == std::string::npos)
            ids.push_back(std::atoi(args[i].c_str()));
        else
            throw Usage{};
    }
    if (command == "sync") {
        if (ids.empty())
            throw Usage{};
        return runBatch(manager, timeout, [&] {
            if (ids.size() == 1)
                manager.syncProduct(ids[0]);
            else
                manager.syncProducts(ids);
        });
    }
    if (command == "replay")
        return runBatch(manager, timeout, [&] { manager.replayScanningOperations(); });
    if (command == "dump")
        return dump(*manager.getHandler());
    return check(*manager.getHandler());
}

} // namespace

void usage()
{
    std::cerr << "usage: presetdb-tool [--busy-ms N] sync ID... [--timeout S] | replay [--timeout S] | dump | check\n";
}

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer(usage);
    std::vector<std::string> args(argv + 1, argv + argc);
    int busyMs = DatabaseHandler::kDefaultBusyTimeoutMs;
    if (args.size() >= 2 && args[0] == "--busy-ms") {
        busyMs = std::atoi(args[1].c_str());
        args.erase(args.begin(), args.begin() + 2);
    }
    static const std::vector<std::string> commands = {"sync", "replay", "dump", "check"};
    if (args.empty() || std::find(commands.begin(), commands.end(), args[0]) == commands.end() ||
        ((args[0] == "dump" || args[0] == "check") && args.size() > 1)) {
        usage();
        return 1;
    }

    tvklog::setStream(&std::cerr);
    WorkerThread::instance();
    BankManager::instance();
    DatabaseManager::setBusyTimeoutMs(busyMs);
    DatabaseManager* manager = DatabaseManager::instance();
    manager->initialize(false);

    int result = 2;
    try {
        // A database read from a copy (no room to write it) is dumped and checked all the same.
        const bool reads = args[0] == "dump" || args[0] == "check";
        if (manager->hasDatabase() || (reads && manager->getHandler()->isOpen()))
            result = run(args, *manager);
        // The library goes on in memory where the file cannot be written; for this tool,
        // whose sync and replay are there to write it, that is a failure.
        if (!reads && result == 0 && manager->getHandler()->readOnly()) {
            std::cerr << "presetdb-tool: the database file was not written: it is held in memory for this run\n";
            result = 2;
        }
    } catch (const Usage&) {
        std::cerr << "presetdb-tool: bad arguments\n";
        result = 1;
    }

    // The library's order: the worker stops before the database goes.
    std::atomic<int32_t> done{0};
    WorkerThread::instance()->die(&done);
    WorkerThread::forget();
    DatabaseManager::destroy();
    BankManager::destroy();
    tvklog::setStream(nullptr);
    return result;
}
