// Per-product settings: the configuration domain a product's preferences live in,
// and (through Setup) the preset request a product describes for files dropped on
// a slot.
#pragma once

#include <PresetRequest.h>
#include <TVK/Strings.h>

#include <cstdint>

namespace tessiv::Vexa {

class Setup;

// "<vendor>/<product>", the maker's full company name shortened to "Tessiv".
vktstring productConfigDomain(const vktstring& vendor, const vktstring& product);

// Extra text of the editor's version-check line; always empty (VersionCheck.cpp,
// apart, since it makes the engine manager and so links the whole engine).
vktstring getVersionCheckExtraText(const Setup& setup);

} // namespace tessiv::Vexa
