// Every field of a region as "name=value" lines, in declaration order: maps as
// "ccRanges[64].hi", sub-records as "filter[1].cutoffCC[7].depth" or "ampeg.decay",
// labels as their texts, the source by name, numbers in shortest round-trip form.
// Used by the sfz-dump tool and by tests that compare regions field by field.
#pragma once

#include "SFZRegion.h"

#include <string>
#include <utility>
#include <vector>

namespace tessiv::Vexa {

using FieldLines = std::vector<std::pair<std::string, std::string>>;

FieldLines regionFields(const SFZRegion& region);
// One LFO definition, names under `name` ("globalLFO[1].freq").
FieldLines lfoDefinitionFields(const std::string& name, const SFZLFODef& lfo);
// The lines of `region` whose name is absent from `base` or whose value differs.
FieldLines changedFields(const SFZRegion& region, const SFZRegion& base);

} // namespace tessiv::Vexa
