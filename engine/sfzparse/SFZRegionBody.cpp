/*
 * Turns section texts into regions by cleaning them, registering their samples when asked, then
 * parsing each one into its own copy of the default region.
 */
#include "SFZRegionBody.h"

#include "SFZCleaning.h"
#include "SFZRegionOpcodes.h"
#include "SourceManager.h"

namespace tessiv::Vexa {

std::vector<SFZRegion> applyRegionBodies(SFZFile& file, const std::string& header,
                                         const std::vector<std::string>& bodies, std::string& log,
                                         SourceRefList* refs)
{
    std::vector<SFZSection> sections(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        sections[i].header = header;
        sections[i].body = bodies[i];
    }
    cleanSectionOpcodes(file, sections, log);
    SourceFileSet set;
    collectSampleFiles(file, sections, set);
    // Has to come before the parse loop, because a region's sample opcode is resolved by looking
    // its name up in the source manager.
    if (refs && !set.m_uniqueFiles.empty())
        SourceManager::instance()->addRefs(set, *refs);

    std::vector<SFZRegion> regions;
    regions.reserve(sections.size());
    for (const SFZSection& section : sections) {
        regions.push_back(SFZRegion::defaultRegion());
        parseRegionOpcodes(file, log, regions.back(), section.opcodes);
    }
    return regions;
}

} // namespace tessiv::Vexa
