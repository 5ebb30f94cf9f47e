#include "Factory.h"

namespace tessiv::Vexa {

// In-process units come first so tests can stand in for plug-in files.
void Factory::registerInProcess(const std::string& identifier, Maker maker)
{
    m_inProcess[identifier] = std::move(maker);
}

void Factory::unregisterInProcess(const std::string& identifier)
{
    m_inProcess.erase(identifier);
}

} // namespace tessiv::Vexa
