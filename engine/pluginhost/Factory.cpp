#include "Factory.h"

#include <TVK/Log.h>

#include <algorithm>
#include <set>

namespace tessiv::Vexa {

namespace {
Factory* g_registry = nullptr;
}

Factory& Factory::instance()
{
    if (!g_registry)
        g_registry = new Factory();
    return *g_registry;
}

void Factory::destroy()
{
    Factory* doomed = g_registry;
    g_registry = nullptr;
    delete doomed;
}

Factory::~Factory()
{
    m_listeners.clear();
    // Providers go in the order they were added.
    for (auto& provider : m_providers)
        provider.reset();
    m_providers.clear();
}

VexaPluginFactory* Factory::providerOf(const std::string& identifier)
{
    auto id = m_identifierMap.find(identifier);
    if (id == m_identifierMap.end())
        return nullptr;
    auto entry = m_providerMap.find(id->second);
    return entry == m_providerMap.end() ? nullptr : entry->second;
}

Plugin* Factory::createPlugin(const std::string& identifier)
{
    auto inProcess = m_inProcess.find(identifier);
    if (inProcess != m_inProcess.end())
        return inProcess->second();
    VexaPluginFactory* provider = providerOf(identifier);
    return provider ? provider->createPlugin(identifier) : nullptr;
}

bool Factory::isPluginRegistered(const std::string& identifier)
{
    return m_inProcess.count(identifier) != 0 || providerOf(identifier) != nullptr;
}

bool Factory::getPluginInfo(const std::string& identifier, PluginDescription& out)
{
    auto id = m_identifierMap.find(identifier);
    if (id == m_identifierMap.end())
        return false;
    out = id->second;
    return true;
}

void Factory::getPlugins(std::vector<PluginDescription>& out)
{
    for (const auto& [description, provider] : m_providerMap)
        out.push_back(description);
}

void Factory::addPluginFolder(const std::string& folder)
{
    logInfo("Factory init PluginFactory basedir*", folder, "*");
    addProvider(new PluginFactory(folder));
    logInfo("Factory init out");
}

void Factory::addProvider(VexaPluginFactory* provider)
{
    if (!provider)
        return;
    m_providers.emplace_back(provider);
    registerPlugins(provider);
}

void Factory::enter(VexaPluginFactory* provider, const PluginDescription& description)
{
    m_identifierMap[description.id] = description;
    auto entry = m_providerMap.find(description);
    if (entry != m_providerMap.end())
        entry->second = provider;
    else
        m_providerMap.emplace(description, provider);
}

void Factory::withdraw(const PluginDescription& description)
{
    auto id = m_identifierMap.find(description.id);
    if (id == m_identifierMap.end())
        return;
    m_identifierMap.erase(id);
    m_providerMap.erase(description);
}

void Factory::registerPlugins(VexaPluginFactory* provider)
{
    std::vector<PluginDescription> list;
    provider->getPlugins(list);
    for (const PluginDescription& d : list)
        enter(provider, d);
}

void Factory::addPlugins(VexaPluginFactory* provider)
{
    std::vector<PluginDescription> list;
    provider->getPlugins(list);
    for (const PluginDescription& d : list)
        enter(provider, d);
    for (PluginRegistryListener* listener : m_listeners)
        listener->pluginsAdded(list);
}

void Factory::removePlugins(VexaPluginFactory* provider)
{
    std::vector<PluginDescription> list;
    provider->getPlugins(list);
    for (const PluginDescription& d : list)
        withdraw(d);
    for (PluginRegistryListener* listener : m_listeners)
        listener->pluginsRemoved(list);
}

void Factory::addPlugin(VexaPluginFactory* provider, const PluginDescription& description)
{
    enter(provider, description);
    const std::vector<PluginDescription> one{description};
    for (PluginRegistryListener* listener : m_listeners)
        listener->pluginsAdded(one);
}

void Factory::removePlugin(const PluginDescription& description)
{
    withdraw(description);
    const std::vector<PluginDescription> one{description};
    for (PluginRegistryListener* listener : m_listeners)
        listener->pluginsRemoved(one);
}

void Factory::updatePlugins(VexaPluginFactory* provider, const std::vector<PluginDescription>& earlier,
                            const std::vector<PluginDescription>& later)
{
    const std::set<PluginDescription, DescriptionKeyLess> before(earlier.begin(), earlier.end());
    const std::set<PluginDescription, DescriptionKeyLess> after(later.begin(), later.end());
    for (const PluginDescription& d : before)
        if (!after.count(d))
            removePlugin(d);
    for (const PluginDescription& d : after)
        if (!before.count(d))
            addPlugin(provider, d);
}

template <typename Hook>
void Factory::refreshWith(bool foldersOnly, Hook hook)
{
    for (auto& owned : m_providers) {
        VexaPluginFactory* provider = owned.get();
        if (foldersOnly && !dynamic_cast<PluginFactory*>(provider))
            continue;
        std::vector<PluginDescription> earlier, later;
        provider->getPlugins(earlier);
        hook(provider);
        provider->getPlugins(later);
        updatePlugins(provider, earlier, later);
    }
}

void Factory::refreshPlugins()
{
    refreshWith(false, [](VexaPluginFactory* p) { p->refresh(); });
}

void Factory::refreshFolderPlugins()
{
    refreshWith(true, [](VexaPluginFactory* p) { p->refresh(); });
}

void Factory::rescanPlugins()
{
    refreshWith(false, [](VexaPluginFactory* p) { p->rescan(); });
}

void Factory::addListener(PluginRegistryListener* listener)
{
    if (listener && std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
        m_listeners.push_back(listener);
}

void Factory::removeListener(PluginRegistryListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

} // namespace tessiv::Vexa
