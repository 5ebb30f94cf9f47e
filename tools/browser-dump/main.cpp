// browser-dump: builds a browser data source the way the editor's builder does, lists
// it as the browser would, and prints its tree.
//
//   browser-dump lister ROOT [EXTENSIONS [PATTERN]]
//   browser-dump lister03 PATH EXTENSIONS [PATH EXTENSIONS]...
//   browser-dump presets [PRODUCT_ID]...
//   browser-dump banktree [OWN_BANK_ID [BANK_ID]...]
//
// EXTENSIONS is written as the "sourceTypeExtra" attribute: filters joined by ";"
// (lister: absent or "-" means no filters, so PATTERN, "*" by default, chooses; an
// empty text is one empty filter, as an empty attribute value is). The roots
// of lister03 get the ids 1, 2, ... and the names "FOLDER 1", "FOLDER 2", ...
//
// Output: one "id depth name [path]" line per item below item 0, depth first in the
// source's order (path: the item's file path, when it has one), then "maxDepth N".
// presets also prints each tag category as "tags N NAME" followed by one
// "tag ID TEXT" line per tag the tag lists show and "available ID..."; banktree lists
// the given banks (or every bank) as the editor's bank tree takes them.
// Log lines go to standard error. Exit: 0 done, 1 usage.
#include "BrowserDataSourceFileLister.h"
#include "KV03BrowserDataSourceFileLister.h"

#include <BankEncoder2.h>
#include <BankManager.h>
#include <DatabaseManager.h>
#include <PresetBrowserDataSource.h>

#include <TVK/WorkerThread.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>
#include "ToolHelp.h"

namespace {

std::vector<std::string> splitFilters(const std::string& text)
{
    std::vector<vktstring> parts;
    splitString(text, ";", parts);
    return {parts.begin(), parts.end()};
}

void printTree(BrowserDataSource& source, std::ostream& out)
{
    std::function<void(uint64_t, int)> visit = [&](uint64_t item, int depth) {
        std::vector<BrowserDataItem> children;
        source.getChildren(item, children, nullptr);
        for (const BrowserDataItem& child : children) {
            out << child.id << ' ' << depth << ' ' << child.name;
            std::string path;
            if (source.getFilePath(child.id, path) && !path.empty())
                out << ' ' << path;
            out << '\n';
            visit(child.id, depth + 1);
        }
    };
    visit(0, 1);
    out << "maxDepth " << source.getMaxDepth() << '\n';
}

int lister(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 3)
        return 1;
    std::vector<std::string> filters;
    if (args.size() > 1 && args[1] != "-")
        filters = splitFilters(args[1]);
    BrowserDataSourceFileLister source(123, args[0], args.size() > 2 ? args[2] : "*", filters, true);
    source.refresh(nullptr);
    printTree(source, std::cout);
    return 0;
}

int lister03(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() % 2 != 0)
        return 1;
    std::vector<FileListerRoot> roots;
    for (size_t i = 0; i < args.size(); i += 2) {
        const uint32_t id = static_cast<uint32_t>(roots.size() + 1);
        roots.push_back({id, args[i], "FOLDER " + std::to_string(id), splitFilters(args[i + 1])});
    }
    KV03BrowserDataSourceFileLister source(234, "", roots, true);
    source.refresh(nullptr);
    printTree(source, std::cout);
    return 0;
}

// ---- presets and banktree ----

// The preset database of $HOME, opened as the library opens it, through a preset
// source of the given products after its first reload.
int presets(const std::vector<std::string>& args)
{
    std::vector<int32_t> products;
    for (const std::string& arg : args)
        products.push_back(static_cast<int32_t>(std::strtol(arg.c_str(), nullptr, 10)));
    tessiv::WorkerThread::instance();
    auto* manager = tessiv::Vexa::DatabaseManager::instance();
    manager->initialize(false);
    auto* source = manager->createPresetBrowserDataSource(232, products);
    std::mutex lock;
    std::condition_variable reloaded;
    bool done = false;
    struct Marker : tessiv::WorkerUnit {
        std::function<void()> reached;
        void handleRequest(int32_t, void*, const std::atomic<int32_t>*) override { reached(); }
    } marker;
    marker.reached = [&] {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
        reloaded.notify_all();
    };
    // Behind the source's first reload in the worker's queue.
    tessiv::WorkerThread::instance()->addToRequestQueue(&marker, 0, nullptr, nullptr, 0);
    {
        std::unique_lock<std::mutex> guard(lock);
        reloaded.wait(guard, [&] { return done; });
    }
    tessiv::WorkerThread::instance()->removeRequestsAndWait(&marker);

    printTree(*source, std::cout);
    std::map<int32_t, std::string> categories;
    source->getTagCategories(categories);
    for (const auto& [category, name] : categories) {
        std::cout << "tags " << category << ' ' << name << '\n';
        std::map<int64_t, std::string> tags;
        source->getTags(static_cast<uint32_t>(category), tags);
        for (const auto& [id, text] : tags)
            std::cout << "tag " << id << ' ' << text << '\n';
        std::vector<int64_t> available;
        source->getAvailableTags(static_cast<uint32_t>(category), available);
        std::cout << "available";
        for (int64_t id : available)
            std::cout << ' ' << id;
        std::cout << '\n';
    }
    std::atomic<int32_t> stopped{0};
    tessiv::WorkerThread::instance()->die(&stopped);
    tessiv::WorkerThread::forget();
    tessiv::Vexa::DatabaseManager::destroy();
    return 0;
}

// The catalogue of $TESSIV_SYSTEM_ROOT's products; the first id given is the own bank.
int banktree(const std::vector<std::string>& args)
{
    auto* banks = tessiv::Vexa::BankManager::instance();
    std::vector<std::pair<tessiv::Vexa::Bank*, bool>> chosen;
    if (args.empty()) {
        std::map<int32_t, tessiv::Vexa::Bank*> all;
        banks->getAllBanks(all);
        for (const auto& [id, bank] : all)
            chosen.emplace_back(bank, false);
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        tessiv::Vexa::Bank* bank = banks->getBank(static_cast<int32_t>(std::strtol(args[i].c_str(), nullptr, 10)));
        if (!bank)
            std::cerr << "browser-dump: no bank " << args[i] << '\n';
        chosen.emplace_back(bank, i == 0);
    }
    BankEncoder2 source;
    for (const auto& [bank, own] : chosen)
        source.addBank(bank, own);
    printTree(source, std::cout);
    tessiv::Vexa::BankManager::destroy();
    return 0;
}

// ---- end of presets and banktree ----

} // namespace

constexpr const char* kUsage = "usage: browser-dump lister ROOT [EXTENSIONS [PATTERN]]\n"
                                "       browser-dump lister03 PATH EXTENSIONS [PATH EXTENSIONS]...\n"
                                "       browser-dump presets [PRODUCT_ID]...\n"
                                "       browser-dump banktree [OWN_BANK_ID [BANK_ID]...]\n";

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { std::cerr << kUsage; });
    const std::vector<std::string> all(argv + 1, argv + argc);
    const std::string command = all.empty() ? "" : all[0];
    const std::vector<std::string> args(all.empty() ? all.end() : all.begin() + 1, all.end());
    tvklog::setStream(&std::cerr);
    int result = 1;
    if (command == "lister")
        result = lister(args);
    else if (command == "lister03")
        result = lister03(args);
    else if (command == "presets")
        result = presets(args);
    else if (command == "banktree")
        result = banktree(args);
    tvklog::setStream(nullptr);
    if (result == 1)
        std::cerr << kUsage;
    return result;
}
