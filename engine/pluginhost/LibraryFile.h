// A shared object cut short (an interrupted copy or download) maps pages past the
// end of its file, and the loader dies with SIGBUS on touching them. Check the ELF
// program headers against the file's size before handing it to dlopen.
#pragma once

#include <string>

namespace tessiv {

// False for an ELF file whose header, program headers or loadable segments reach
// past its end. Anything that is not ELF (or cannot be read) answers true, so that
// dlopen reports it in its own words.
bool libraryFileIsComplete(const std::string& path);

} // namespace tessiv
