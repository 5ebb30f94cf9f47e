/*
 * Each check casts the list to the one kind it understands, looks up the entry's flags by code and
 * tests them against the mask set at construction. Modulation flags and mode bits must share a bit
 * with their mask, whereas extra flags must share none, so a mask of 0 rejects every entry in the
 * first case but no source in the second.
 */
#include "KV01ModulationLinksDataSourceFilter.h"

#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceLists.h"

namespace {

// A code the list has no flags for counts as flags 0.
std::uint16_t sourceModFlags(const KV01ModulationLinksDataSourceSources& sources, std::uint32_t code)
{
    std::uint16_t flags = 0;
    sources.getModFlags(code, flags);
    return flags;
}

// True when the source has extra flags and none of them is in the mask.
bool passesExMask(const KV01ModulationLinksDataSourceSources& sources, std::uint32_t code, std::uint16_t exMask)
{
    std::uint16_t extra = 0;
    // A source for which getExFlags reports nothing passes whatever the mask.
    if (exMask == 0 || !sources.getExFlags(code, extra))
        return true;
    // With exMask 33 (1 | 32), extra flags 16 pass since 16 & 33 is 0, while 48 fail on bit 32.
    return (extra & exMask) == 0;
}

} // namespace

bool KV01ModulationLinksDataSourceSourcesModFlagsFilter::check(const KV01ModulationLinksDataSource* list,
                                                               std::uint32_t code) const
{
    // The cast gives null for a null list or another kind, so it must be tested before the
    // reference is formed.
    const auto* sources = dynamic_cast<const KV01ModulationLinksDataSourceSources*>(list);
    return sources && (sourceModFlags(*sources, code) & mask) != 0;
}

bool KV01ModulationLinksDataSourceSourcesExFilter::check(const KV01ModulationLinksDataSource* list,
                                                         std::uint32_t code) const
{
    const auto* sources = dynamic_cast<const KV01ModulationLinksDataSourceSources*>(list);
    return sources && passesExMask(*sources, code, exMask);
}

bool KV01ModulationLinksDataSourceSourcesModFlagsExFilter::check(const KV01ModulationLinksDataSource* list,
                                                                 std::uint32_t code) const
{
    const auto* sources = dynamic_cast<const KV01ModulationLinksDataSourceSources*>(list);
    if (!sources || (sourceModFlags(*sources, code) & mask) == 0)
        return false;
    return passesExMask(*sources, code, exMask);
}

bool KV01ModulationLinksDataSourceDestinationsModFlagsFilter::check(const KV01ModulationLinksDataSource* list,
                                                                    std::uint32_t code) const
{
    const auto* destinations = dynamic_cast<const KV01ModulationLinksDataSourceDestinations*>(list);
    if (!destinations)
        return false;
    std::uint16_t flags = 0;
    // The result is ignored: flags left at 0 match no mask, so the entry is rejected.
    destinations->getModFlags(code, flags);
    return (flags & mask) != 0;
}

bool KV01ModulationLinksDataSourceMathsFlagsFilter::check(const KV01ModulationLinksDataSource* list,
                                                          std::uint32_t code) const
{
    const auto* maths = dynamic_cast<const KV01ModulationLinksDataSourceMaths*>(list);
    if (!maths)
        return false;
    std::uint8_t bits = 0;
    maths->getModeFlags(code, bits);
    // One common bit is enough: bits 6 pass a mask of 4.
    return (bits & mask) != 0;
}
