// The process-wide plug-in registry: which plug-in identifiers exist, their
// descriptions, and the provider (one per plug-in folder) that creates each.
// Changes happen at library start-up and teardown only; lookups may then run
// from several threads at once. [no lock]
#pragma once

#include "Plugin.h"
#include "PluginFactory.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tessiv::Vexa {

class PluginRegistryListener {
public:
    virtual ~PluginRegistryListener() = default;
    // The list belongs to the registry and lives only during the call.
    virtual void pluginsAdded(const std::vector<PluginDescription>& added) = 0;
    virtual void pluginsRemoved(const std::vector<PluginDescription>& removed) = 0;
};

class Factory {
public:
    // Created empty on first use; destroy() ends it so the next use starts afresh.
    static Factory& instance();
    static void destroy();
    virtual ~Factory();

    // A new plug-in object for the identifier (the caller owns it); null when no
    // provider serves it.
    Plugin* createPlugin(const std::string& identifier);
    bool isPluginRegistered(const std::string& identifier);
    bool getPluginInfo(const std::string& identifier, PluginDescription& out);
    void getPlugins(std::vector<PluginDescription>& out);

    // Scans the folder and enters what it holds; the registry owns the scanner.
    void addPluginFolder(const std::string& folder);
    // Takes ownership of the provider and enters its descriptions (no notice).
    void addProvider(VexaPluginFactory* provider);
    void registerPlugins(VexaPluginFactory* provider);
    void addPlugins(VexaPluginFactory* provider);
    void removePlugins(VexaPluginFactory* provider);
    void addPlugin(VexaPluginFactory* provider, const PluginDescription& description);
    void removePlugin(const PluginDescription& description);
    void updatePlugins(VexaPluginFactory* provider, const std::vector<PluginDescription>& earlier,
                       const std::vector<PluginDescription>& later);
    void refreshPlugins();
    void refreshFolderPlugins();
    void rescanPlugins();

    void addListener(PluginRegistryListener* listener);
    void removeListener(PluginRegistryListener* listener);

    // In-process units under an identifier, for tests that drive graphs without
    // loading plug-in files. A later registration of the same identifier replaces it;
    // they are looked up before the providers.
    using Maker = std::function<Plugin*()>;
    void registerInProcess(const std::string& identifier, Maker maker);
    void unregisterInProcess(const std::string& identifier);

private:
    void enter(VexaPluginFactory* provider, const PluginDescription& description);
    void withdraw(const PluginDescription& description);
    VexaPluginFactory* providerOf(const std::string& identifier);
    template <typename Hook>
    void refreshWith(bool foldersOnly, Hook hook);

    std::map<PluginDescription, VexaPluginFactory*, DescriptionKeyLess> m_providerMap;
    std::map<std::string, PluginDescription> m_identifierMap;
    std::vector<std::unique_ptr<VexaPluginFactory>> m_providers;
    std::vector<PluginRegistryListener*> m_listeners;
    std::map<std::string, Maker> m_inProcess;
};

} // namespace tessiv::Vexa
