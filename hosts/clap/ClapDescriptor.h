// The module's one plug-in: its descriptor and the plug-in factory that creates it.
//
// The descriptor is static and filled by clapEntryInit(); it stays valid until the
// module is unloaded. Every create_plugin call makes an independent plug-in object;
// the factory keeps no list of them.
#pragma once

#include <clap/entry.h>
#include <clap/plugin-factory.h>

namespace clapmodule {

// Fills the descriptor (again, with the same values, on a repeated call). True.
// [main thread]
bool clapEntryInit(const char* pluginPath);
void clapEntryDeinit();
// The plug-in factory for "clap.plugin-factory" (exact bytes), otherwise null.
const void* clapGetFactory(const char* factoryId);

const clap_plugin_descriptor_t* pluginDescriptor();

} // namespace clapmodule
