// Vendor-specific requests (opcode 30).
#include "Engine.h"

#include "HostCallbackManager.h"

#include <BoundaryRecords.h>
#include <ESlotDetails.h>
#include <ISlotDetails.h>
#include <Setup.h>

#include <TVK/Log.h>

#include <tinyxml.h>

#include <cstring>

namespace tessiv::Vexa {

bool Engine::vendorSpecific(int32_t subOpcode, void* ptr, void* v, float opt)
{
    (void)v, (void)opt;
    logInfo(static_cast<const void*>(this), " Engine::vendorSpecific: ", subOpcode);
    if (!m_setup) {
        logError(static_cast<const void*>(this), " VEXA_ENGINE_GET_CURRENT_PRODUCT setup is nullptr");
        return false;
    }
    if (subOpcode < 0x10000 || subOpcode > 0x10010) {
        logError(static_cast<const void*>(this), " vendorSpecific received unknown id:", subOpcode);
        return true;
    }
    HostCallbackManager* manager = HostCallbackManager::instance();
    switch (subOpcode) {
    case 0x10007:
        if (!ptr || !manager)
            return false;
        manager->add(*static_cast<const HostCallbackRecord*>(ptr), key());
        return true;
    case 0x1000B:
        if (!ptr || !manager)
            return false;
        manager->remove(*static_cast<const HostCallbackRecord*>(ptr), key());
        return true;
    default:
        logError(static_cast<const void*>(this), " vendorSpecific ", subOpcode, " not built");
        return false;
    }
}

} // namespace tessiv::Vexa
