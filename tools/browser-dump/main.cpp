// browser-dump: builds a browser data source the way the editor's builder does, lists
// it as the browser would, and prints its tree.
//
//   browser-dump lister ROOT [EXTENSIONS [PATTERN]]
//   browser-dump lister03 PATH EXTENSIONS [PATH EXTENSIONS]...
//
// EXTENSIONS is written as the "sourceTypeExtra" attribute: filters joined by ";"
// (lister: absent or "-" means no filters, so PATTERN, "*" by default, chooses; an
// empty text is one empty filter, as an empty attribute value is). The roots
// of lister03 get the ids 1, 2, ... and the names "FOLDER 1", "FOLDER 2", ...
//
// Output: one "id depth name [path]" line per item below item 0, depth first in the
// source's order (path: the item's file path, when it has one), then "maxDepth N".
// Log lines go to standard error. Exit: 0 done, 1 usage.
#include "BrowserDataSourceFileLister.h"
#include "KV03BrowserDataSourceFileLister.h"

#include <TVK/Log.h>
#include <TVK/Strings.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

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
            if (source.getFilePath(child.id, path))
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
    const std::vector<std::string> filters = args.size() > 1 && args[1] != "-" ? splitFilters(args[1]) : std::vector<std::string>{};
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

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> all(argv + 1, argv + argc);
    const std::string command = all.empty() ? "" : all[0];
    const std::vector<std::string> args(all.empty() ? all.end() : all.begin() + 1, all.end());
    tvklog::setStream(&std::cerr);
    int result = 1;
    if (command == "lister")
        result = lister(args);
    else if (command == "lister03")
        result = lister03(args);
    tvklog::setStream(nullptr);
    if (result == 1)
        std::cerr << "usage: browser-dump lister ROOT [EXTENSIONS [PATTERN]]\n"
                     "       browser-dump lister03 PATH EXTENSIONS [PATH EXTENSIONS]...\n";
    return result;
}
