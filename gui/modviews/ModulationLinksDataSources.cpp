/*
 * Builds one complete set of lists plus handle and appends it, which makes it the current one. The
 * set is filled before it joins m_sets, so an exception on the way leaves the earlier sets and the
 * current one as they were.
 */
#include "ModulationLinksDataSources.h"

ModulationLinksDataSources& ModulationLinksDataSourceSets::create(const ModulationDestinationSettings& settings,
                                                                  bool withEnvelopes, const std::string& layersText)
{
    auto set = std::make_unique<ModulationLinksDataSources>();
    set->destinations =
        std::make_unique<KV01ModulationLinksDataSourceDestinations>("fake", settings.sortAlphabetically);
    set->destinations->applySettings(settings);
    set->sources = std::make_unique<KV01ModulationLinksDataSourceSources>("fake2", withEnvelopes);
    set->maths = std::make_unique<KV01ModulationLinksDataSourceMaths>("fake3");
    set->funcs = std::make_unique<KV01ModulationLinksDataSourceFuncs>("fake3");
    set->layers = std::make_unique<KV01ModulationLinksDataSourceLayers>("fake3", layersText);
    set->handle = std::make_unique<ModulationLinksHandle>();
    m_sets.push_back(std::move(set));
    // Each set is its own heap object, so this reference stays valid when m_sets grows.
    return *m_sets.back();
}
