// STAND-IN until P1: the registry knows only in-process units; the plug-in folder
// scan and loader join it here.
#include "Factory.h"

namespace tessiv::Vexa {

Factory& Factory::instance()
{
    static Factory factory;
    return factory;
}

Plugin* Factory::createPlugin(const std::string& identifier)
{
    auto it = m_inProcess.find(identifier);
    return it == m_inProcess.end() ? nullptr : it->second();
}

bool Factory::isPluginRegistered(const std::string& identifier)
{
    return m_inProcess.count(identifier) != 0;
}

void Factory::registerInProcess(const std::string& identifier, Maker maker)
{
    m_inProcess[identifier] = std::move(maker);
}

void Factory::unregisterInProcess(const std::string& identifier)
{
    m_inProcess.erase(identifier);
}

} // namespace tessiv::Vexa
