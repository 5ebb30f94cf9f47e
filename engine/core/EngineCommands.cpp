// Text commands from editors and the engine, and file import.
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

void Engine::onCTRLCommand(const vktstring& command)
{
    logInfo(static_cast<const void*>(this), " Engine::onCTRLCommand ", command);
}

bool Engine::importFile(const vktstring& path, uint16_t slot)
{
    logInfo(static_cast<const void*>(this), " Engine::importFile ", path, " slot:", slot, " not built");
    return false;
}

} // namespace tessiv::Vexa
