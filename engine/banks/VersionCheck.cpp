#include "ProductSettings.h"

#include <EngineManager.h>

namespace tessiv::Vexa {

vktstring getVersionCheckExtraText(const Setup&)
{
    // The editor's version check may run before any engine exists.
    EngineManager::instance();
    return vktstring();
}

} // namespace tessiv::Vexa
