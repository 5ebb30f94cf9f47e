// Services of neighbours that the catalogue needs before they exist. Each block
// names what replaces it.
#pragma once

#include <TVK/Strings.h>

#include <cstdint>

namespace tessiv::Vexa::standin {

// STAND-IN until E1: EngineManager::getSystemPath. The core's system folder.
bool getSystemPath(vktstring& folder);

// STAND-IN until E1: entries 23-27 of the engine's message table, English for
// every language until the table exists. "" for any other entry.
const char* messageText(int entry, int32_t language);

// STAND-IN until E1: EngineManager::getUserDataPath. The engine's per-user data
// folder, as the plug-in host already finds it; false when it is empty.
bool getUserDataPath(vktstring& folder);

// The preset catalogue's PresetManager::addSubPresets, under the name the bank
// import calls.
void addSubPresets(const vktstring& folder, int32_t bankId, const vktstring& name);

} // namespace tessiv::Vexa::standin
