// The engine's side of the session: what the settings part asks of the editor,
// and the settings part's construction and end.
#include "Engine.h"

#include <TVK/Config.h>
#include <TVK/Log.h>

namespace tessiv::Vexa {

void Engine::readEditorLayout() { userSettings.readLayout(getView(0)); }

Engine::SessionLifetime::SessionLifetime(EngineSettings& owner) : settings(owner)
{
    logInfo("EngineSetting::EngineSetting()");
    int32_t verbose = 0;
    settings.verboseSerialize =
        getConfigInt("Tessiv/Castine", "verbosePresetSerialize", verbose, tessiv::CONFIG_USER) && verbose != 0;
}

Engine::SessionLifetime::~SessionLifetime()
{
    const void* self = &settings;
    logInfo(self, " ~EngineSettings() in");
    std::vector<uint8_t>().swap(settings.chunkBuffer);
    logInfo(self, " ~EngineSettings() out");
}

} // namespace tessiv::Vexa
