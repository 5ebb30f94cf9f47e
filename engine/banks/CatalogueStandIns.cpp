/*
 * Supplies the catalogue with folder paths, message texts and preset registration by forwarding to
 * the path library, the plug-in factory and the preset manager. Folder getters overwrite their
 * argument and return false when it ends up empty.
 */
#include "CatalogueStandIns.h"

#include "PresetManager.h"

#include <PluginFactory.h>
#include <TVK/Log.h>
#include <TVK/Paths.h>

namespace tessiv::Vexa::standin {

bool getSystemPath(vktstring& folder)
{
    folder = getSystemFolder();
    return !folder.empty();
}

// Texts 24 and 26 carry one %s that has to be filled in before display; the others are complete as
// they are.
const char* messageText(int entry, int32_t)
{
    switch (entry) {
    case 23:
        return "This instrument bank is already registered to that same location";
    case 24:
        return "Another copy of this instrument bank exists here:\n%s\nPlease remove it and restart this "
               "program before installing it again.";
    case 25:
        return "This instrument bank is from a full CASTINE product, please run its installer";
    case 26:
        return "CASTINE will now register %s into the system.";
    case 27:
        return "You will be asked for the administrator's credentials";
    default:
        return "";
    }
}

bool getUserDataPath(vktstring& folder)
{
    folder = PluginFactory::getUserDataPath();
    return !folder.empty();
}

void addSubPresets(const vktstring& folder, int32_t bankId, const vktstring& name)
{
    // Without a preset manager the call does nothing.
    if (PresetManager* presets = PresetManager::instance())
        presets->addSubPresets(folder, bankId, name);
}

} // namespace tessiv::Vexa::standin
