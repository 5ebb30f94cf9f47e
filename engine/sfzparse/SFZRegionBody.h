// Region bodies applied outside a file: each body is cleaned as one section of the
// given header, sample values are rewritten and, when asked, registered with the
// source registry, and the opcodes are applied to a copy of the default region.
// The developer tools and the fuzz target read regions this way.
#pragma once

#include "SFZFile.h"

#include <string>
#include <vector>

namespace tessiv::Vexa {

struct SourceRefList;

// Body i becomes section i. With `refs`, the samples are registered and held
// there; the caller releases them with SourceManager::removeRefs.
std::vector<SFZRegion> applyRegionBodies(SFZFile& file, const std::string& header,
                                         const std::vector<std::string>& bodies, std::string& log,
                                         SourceRefList* refs);

} // namespace tessiv::Vexa
