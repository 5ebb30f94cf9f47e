// The process-wide plug-in registry: creates plug-in objects by identifier.
#pragma once

#include "Plugin.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace tessiv::Vexa {

class Factory {
public:
    static Factory& instance();

    // A new plug-in object for the identifier (the caller owns it); null when the
    // registry knows no such identifier.
    Plugin* createPlugin(const std::string& identifier);
    bool isPluginRegistered(const std::string& identifier);

    // In-process units under an identifier, for tests that drive graphs without
    // loading plug-in files. A later registration of the same identifier replaces it.
    using Maker = std::function<Plugin*()>;
    void registerInProcess(const std::string& identifier, Maker maker);
    void unregisterInProcess(const std::string& identifier);

private:
    std::map<std::string, Maker> m_inProcess;
};

} // namespace tessiv::Vexa
