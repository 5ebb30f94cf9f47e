// bank-tool: looks at bank and program files the way the engine reads them.
// Log lines go to standard error, results to standard output.
//
//   bank-tool dump <bank file | program file .castineg>
//   bank-tool catalogue [product id ...]
//   bank-tool defines
//   bank-tool resolve <bank id, -1 for a file> <name> <version>
#include "Commands.h"

#include <TVK/Log.h>

#include <cstring>
#include <iostream>
#include "ToolHelp.h"

namespace {

struct Command {
    const char* name;
    int (*run)(const std::vector<std::string>&);
    const char* usage;
};

const Command kCommands[] = {
    {"dump", dumpCommand, "dump <bank file | program file .castineg>"},
    {"catalogue", catalogueCommand, "catalogue [product id ...]"},
    {"defines", definesCommand, "defines"},
    {"resolve", resolveCommand, "resolve <bank id, -1 for a file> <name> <version>"},
};

int usage()
{
    std::cerr << "usage: bank-tool <command> ...\n";
    for (const Command& c : kCommands)
        std::cerr << "  bank-tool " << c.usage << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    if (argc < 2)
        return usage();
    tvklog::setStream(&std::cerr);
    std::vector<std::string> args(argv + 2, argv + argc);
    int result = -1;
    for (const Command& c : kCommands)
        if (!std::strcmp(argv[1], c.name))
            result = c.run(args);
    tvklog::setStream(nullptr);
    return result < 0 ? usage() : result;
}
