// productdump: reads product descriptions, presets, sound-save headers and the
// preset catalogue the way the engine does. Results go to standard output, log
// lines to standard error.
//
//   productdump did --count | did '<attribute=value ...>' [--offset N] [--default-slot N]
//   productdump setup <Product.xml> [--set-language N] [--set-skin N]
//   productdump preset <file.castinep> [--target NAME] [--save <file> [--product-id N]]
//   productdump saveheader <file> [--version-only | --product-only]
//   productdump catalogue [--check-paths]
#include "Commands.h"

#include <TVK/Log.h>

#include <cstring>
#include <iostream>
#include "ToolHelp.h"

namespace {

struct Command {
    const char* name;
    int (*run)(int, char**);
    const char* usage;
};

const Command kCommands[] = {
    {"did", runDid, "did --count | did '<attribute=value ...>' [--offset N] [--default-slot N]"},
    {"setup", runSetup, "setup <Product.xml> [--set-language N] [--set-skin N]"},
    {"preset", runPreset, "preset <file.castinep> [--save <file>] ..."},
    {"saveheader", runSaveHeader, "saveheader <file> [--product-only]"},
    {"catalogue", runCatalogue, "catalogue [--check-paths]"},
};

int usage()
{
    std::cerr << "usage: productdump <command> ...\n";
    for (const Command& c : kCommands)
        std::cerr << "  productdump " << c.usage << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (toolhelp::asked(argc, argv))
        return toolhelp::answer([] { usage(); });
    if (argc < 2)
        return usage();
    for (const Command& c : kCommands) {
        if (std::strcmp(argv[1], c.name) != 0)
            continue;
        tvklog::setStream(&std::cerr);
        const int result = c.run(argc - 1, argv + 1);
        std::cout.flush();
        tvklog::setStream(nullptr);
        return result;
    }
    return usage();
}
