// productdump saveheader FILE [--version-only | --product-only]
// Prints the header of a sound save file as the preset database reads it: one
// "key value" line per field, lists one item per line.
#include "Commands.h"

#include <Save.h>
#include <TVK/Log.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Reads a save file in one of three ways: two short modes ask a static call of Save for a single
// number, and the full mode opens a Save object and prints what its getters return. The short
// modes exit with 0 whatever number comes back; only the full mode turns a failed open into exit
// code 1.
int runSaveHeader(int argc, char** argv)
{
    const char* path = nullptr;
    // When both mode options are given the last one wins, since each overwrites mode.
    enum class Mode { Full, VersionOnly, ProductOnly } mode = Mode::Full;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version-only") == 0)
            mode = Mode::VersionOnly;
        else if (std::strcmp(argv[i], "--product-only") == 0)
            mode = Mode::ProductOnly;
        else if (!path)
            path = argv[i];
        else {
            logError("saveheader: unexpected argument ", argv[i]);
            return 2;
        }
    }
    if (!path) {
        std::fprintf(stderr, "usage: productdump saveheader FILE [--version-only | --product-only]\n");
        return 2;
    }
    if (mode == Mode::VersionOnly) {
        std::printf("%d\n", tessiv::Vexa::Save::openVersionOnly(path));
        return 0;
    }
    if (mode == Mode::ProductOnly) {
        std::printf("%d\n", tessiv::Vexa::Save::openProductIdOnly(path));
        return 0;
    }

    tessiv::Vexa::Save save;
    // The result is kept rather than acted on at once, so the fields are printed even after a
    // failed open.
    const bool opened = save.open(path);
    std::printf("version %d\n", save.getVersion());
    std::printf("productID %d\n", save.getProductId());
    std::printf("author %s\n", save.getAuthor().c_str());
    std::printf("comment %s\n", save.getComment().c_str());
    std::vector<std::string> items;
    for (const std::string& item : save.getSoundTypes(items))
        std::printf("soundType %s\n", item.c_str());
    for (const std::string& item : save.getSoundAttributes(items))
        std::printf("soundAttribute %s\n", item.c_str());
    for (const auto& [name, value] : save.getAttributes())
        std::printf("attribute %s=%s\n", name.c_str(), value.c_str());
    return opened ? 0 : 1;
}
