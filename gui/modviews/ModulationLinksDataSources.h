// The five modulation lists and the links handle that the editor makes for a
// "modulationLinksDataSources" property, and what keeps them alive. Controls built
// after one such property keep raw pointers to its lists and handle, so a later
// property must not free them: every set lives until the editor goes (or its whole
// GUI is rebuilt), and only the newest one is handed to controls built from then on.
#pragma once

#include "KV01ModulationLinksDataSourceDestinations.h"
#include "KV01ModulationLinksDataSourceLists.h"
#include "ModulationLinksHandle.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct ModulationLinksDataSources {
    std::unique_ptr<KV01ModulationLinksDataSourceDestinations> destinations;
    std::unique_ptr<KV01ModulationLinksDataSourceSources> sources;
    std::unique_ptr<KV01ModulationLinksDataSourceMaths> maths;
    std::unique_ptr<KV01ModulationLinksDataSourceFuncs> funcs;
    std::unique_ptr<KV01ModulationLinksDataSourceLayers> layers;
    std::unique_ptr<ModulationLinksHandle> handle;
};

class ModulationLinksDataSourceSets {
public:
    // Makes a set that becomes the current one: destinations "fake" with the
    // settings, sources "fake2" (with envelopes when asked), maths, funcs and layers
    // "fake3", and a handle without container. Earlier sets stay.
    ModulationLinksDataSources& create(const ModulationDestinationSettings& destinationSettings, bool withEnvelopes,
                                       const std::string& layersText);
    // The newest set; null before the first.
    ModulationLinksDataSources* current() const { return m_sets.empty() ? nullptr : m_sets.back().get(); }
    std::size_t count() const { return m_sets.size(); }
    // Every set, oldest first.
    const std::vector<std::unique_ptr<ModulationLinksDataSources>>& all() const { return m_sets; }
    // Frees every set; only once no control or view points at them.
    void clear() { m_sets.clear(); }

private:
    std::vector<std::unique_ptr<ModulationLinksDataSources>> m_sets;
};
