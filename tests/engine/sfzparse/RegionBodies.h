// Regions made from opcode bodies for the parser tests, read back field by field in
// the form the sfz-dump tool prints.
#pragma once

#include "SFZRegionBody.h"
#include "SFZRegionDump.h"
#include "SourceManager.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessiv::test {

struct ParsedBodies {
    std::unique_ptr<Vexa::SFZFile> file = std::make_unique<Vexa::SFZFile>();
    std::vector<Vexa::SFZRegion> regions;
    std::string log;
    Vexa::SourceRefList refs;

    ParsedBodies() = default;
    ParsedBodies(ParsedBodies&&) = default;
    ~ParsedBodies()
    {
        if (!refs.names.empty())
            Vexa::SourceManager::instance()->removeRefs(refs.names);
    }

    // Every field of region i, by its dump name.
    std::map<std::string, std::string> fields(size_t i = 0) const
    {
        std::map<std::string, std::string> out;
        for (auto& [name, value] : Vexa::regionFields(regions.at(i)))
            out.emplace(name, value);
        return out;
    }
    std::string field(const std::string& name, size_t i = 0) const
    {
        const auto all = fields(i);
        const auto it = all.find(name);
        return it == all.end() ? std::string("<absent>") : it->second;
    }
};

inline ParsedBodies parseBodies(const std::vector<std::string>& bodies, const Vexa::SFZControlValues& control = {},
                                bool registerSamples = false, const std::string& folder = std::string())
{
    ParsedBodies p;
    p.file->control = control;
    p.file->sampleFolder = folder;
    p.regions = Vexa::applyRegionBodies(*p.file, "region", bodies, p.log, registerSamples ? &p.refs : nullptr);
    return p;
}

} // namespace tessiv::test
