// STAND-IN until Z3: curve, control, effect and midi sections are counted by the
// caller and left unparsed here; the crossfade checks change nothing.
#include "SFZSections.h"

namespace tessiv::Vexa {

void parseEffectSection(SFZFile&, std::string&, const SFZSection&, SFZEffectKind, uint64_t) {}

void parseCurveSection(SFZFile&, std::string&, const SFZSection&, uint8_t) {}

void parseControlSection(SFZFile&, std::string&, const SFZSection&, uint64_t) {}

void checkCrossfadeControllers(SFZFile&, SFZRegion&, std::string&) {}

} // namespace tessiv::Vexa
