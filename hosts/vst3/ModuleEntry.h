// The module's load and unload hooks behind the exported Linux entry points.
#pragma once

namespace vst3module {

// ModuleEntry: counts the calls; the first runs InitModule. [host's main thread]
bool moduleEntry(void* sharedLibraryHandle);
// ModuleExit: the last matching call runs DeinitModule.
bool moduleExit();

} // namespace vst3module
