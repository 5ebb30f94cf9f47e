// How every host of this project opens the engine library: the plug-in modules'
// client, the standalone and castine-probe. The engine draws its editor with
// librsvg, pango and gio, which register GLib types, so the library stays resident
// once loaded: a host that unloads it with its last instance (as the modules do) and
// loads it again for a new one would otherwise abort in GLib. Libraries that use no
// GLib types (the tests' fake engine) still unload with their last close.
#pragma once

#include <string>

namespace tessiv {

// The library at path with immediate binding. resident tells whether it was loaded
// already (the handle then adds a reference). Null when the loader refused it;
// dlerror() then says why.
void* openEngineLibrary(const std::string& path, bool& resident);

} // namespace tessiv
