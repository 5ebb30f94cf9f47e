// The module's only export. Everything else stays local (exports.map).
#include "ClapDescriptor.h"

namespace {
bool CLAP_ABI entryInit(const char* pluginPath) { return clapmodule::clapEntryInit(pluginPath); }
void CLAP_ABI entryDeinit() { clapmodule::clapEntryDeinit(); }
const void* CLAP_ABI entryFactory(const char* factoryId) { return clapmodule::clapGetFactory(factoryId); }
} // namespace

extern "C" CLAP_EXPORT const clap_plugin_entry_t clap_entry = {
    clap_version_t{1, 1, 8},
    entryInit,
    entryDeinit,
    entryFactory,
};
