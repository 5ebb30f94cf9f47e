// The thirteen built-in rooms: a name and the normalised values of parameters 0 to
// 17. Each instance copies them and builds each room's event block.
#pragma once

#include "Mappings.h"

#include <VexaPluginAbi.h>

#include <cstdint>

namespace hallmere {

constexpr int32_t kRoomCount = 13;

struct RoomValues {
    char name[24];
    float values[kPresetParams];
};

struct RoomPreset {
    char name[24];
    float values[kPresetParams];
    tessiv::Vexa::PluginEventBlock events;
};

const RoomValues& builtInRoom(int32_t index);
// The record an instance keeps: values as built in and their 18 controller events.
void buildRoom(int32_t index, RoomPreset& room);

} // namespace hallmere
