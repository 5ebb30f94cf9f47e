// Libraries opened at run time.
#pragma once

namespace tessiv {

// GLib's type registry lives as long as the process. A library that registered types
// in it and is unloaded leaves them behind, and loaded again it registers them anew,
// which GLib answers by aborting the process. So a library that uses GLib's types,
// itself or through anything it links, stays resident once loaded. True when the
// library behind handle is kept so.
bool keepResidentIfUsingGLibTypes(void* handle);

} // namespace tessiv
