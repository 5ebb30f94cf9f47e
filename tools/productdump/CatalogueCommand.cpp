// productdump catalogue: fills the preset catalogue from the factory, product and
// user folders as the engine's start-up does and prints one line per entry:
//   index <TAB> group <TAB> name <TAB> kind <TAB> folder id <TAB> path
//   catalogue [--check-paths]
// --check-paths: exit 1 when the path of an entry does not exist. Entries the
// catalogue itself could not place (a file lying directly in a preset folder,
// named "error") have no path and are skipped.
#include "Commands.h"

#include <EngineManager.h>
#include <PresetManager.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

bool isRegularFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

int runCatalogue(int argc, char** argv)
{
    bool checkPaths = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--check-paths")) {
            checkPaths = true;
        } else {
            logError("catalogue: unexpected argument ", argv[i]);
            return 2;
        }
    }

    // The folders a started library would give the catalogue.
    tessiv::Vexa::EngineManager::setStandardPaths();
    tessiv::PresetManager* presets = tessiv::PresetManager::instance();
    presets->init();
    int missing = 0;
    for (int64_t index = 0;; ++index) {
        const tessiv::PresetEntry* entry = presets->getPresetAt(index);
        if (!entry)
            break;
        const std::string path = presets->getPresetFilePath(*entry);
        std::printf("%" PRId64 "\t%s\t%s\t%" PRId32 "\t%" PRId32 "\t%s\n", index, entry->group.c_str(),
                    entry->name.c_str(), entry->kind, entry->folderId, path.c_str());
        if (!checkPaths)
            continue;
        const bool unplaced =
            entry->name == "error" && isRegularFile(presets->getFolderPath(entry->folderId) + "/" + entry->group);
        if (!unplaced && !fileExists(path)) {
            std::fprintf(stderr, "missing: %s\n", path.c_str());
            ++missing;
        }
    }
    tessiv::PresetManager::destroy();
    return missing ? 1 : 0;
}
