/*
 * Holds a constant table of rooms and turns an entry into a self-contained RoomPreset.
 * builtInRoom() picks the entry; buildRoom() copies it and derives one controller event from each
 * value. Both accept any index, because one outside the table selects the first room. The table is
 * read-only and the caller supplies the record to fill, so calls on different records share
 * nothing that changes.
 */
#include "RoomPresets.h"

#include <cstring>

namespace hallmere {

namespace {

// Shortest decimals of the stored single-precision values.
constexpr RoomValues kRooms[kRoomCount] = {
    {"Ballroom 1", {0.482941f, 0.241807f, 0.297817f, 0.713002f, 0.173997f, 0.35f, 0.94f, 0.109545f, 0.103147f,
                    0.791667f, 0.897995f, 0.791667f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.5f}},
    {"Ballroom 2", {0.499972f, 0.241807f, 0.297817f, 0.449047f, 0.173997f, 0.35f, 0.9f, 0.2f, 0.103147f, 0.791667f,
                    0.897995f, 0.791667f, 0.059f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.0f}},
    {"Cathedral", {0.694005f, 0.0f, 0.297817f, 0.740007f, 0.173997f, 0.62f, 0.95f, 0.2f, 0.103147f, 0.791667f,
                   0.899003f, 0.791667f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014765f, 0.15f}},
    {"Church", {0.643006f, 0.0f, 0.297817f, 0.544977f, 0.173997f, 0.45f, 0.92f, 0.256905f, 0.103147f, 0.791667f,
                0.897995f, 0.791667f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.78f}},
    {"Concert Hall 1", {0.563991f, 0.0f, 0.297817f, 0.418018f, 0.173997f, 0.5f, 1.0f, 0.148324f, 0.103147f,
                        0.791667f, 0.586987f, 0.773431f, 0.024f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.0f}},
    {"Concert Hall 2", {0.518033f, 0.0f, 0.297817f, 0.418018f, 0.173997f, 0.71f, 0.98f, 0.167332f, 0.103147f,
                        0.791667f, 0.897995f, 0.791667f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.0f}},
    {"Jazz Club 1", {0.419056f, 0.23277f, 0.297817f, 0.713996f, 0.173997f, 0.35f, 0.94f, 0.0f, 0.103147f, 0.791667f,
                     0.899003f, 0.791667f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014765f, 0.5f}},
    {"Jazz Club 2", {0.394116f, 0.23277f, 0.297817f, 0.794012f, 0.173997f, 0.35f, 0.94f, 0.0f, 0.103147f, 0.791667f,
                     0.899003f, 0.791667f, 0.039f, 0.0f, 0.0f, 0.0f, 0.014765f, 0.5f}},
    {"Parlor", {0.263058f, 0.23277f, 0.297817f, 0.794012f, 0.0f, 0.12f, 0.88f, 0.1f, 0.103147f, 0.791667f, 0.897995f,
                0.791667f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.27f}},
    {"Piano Hall 1", {0.493038f, 0.23277f, 0.297817f, 0.418018f, 0.173997f, 0.5f, 0.94f, 0.161245f, 0.103147f,
                      0.791667f, 0.517997f, 0.782344f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.5f}},
    {"Piano Hall 2", {0.508964f, 0.0f, 0.297817f, 0.418995f, 0.173997f, 0.75f, 0.92f, 0.141421f, 0.103147f,
                      0.791667f, 0.899003f, 0.791667f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014765f, 0.5f}},
    {"Recital Hall 1", {0.405021f, 0.499805f, 0.306706f, 0.50003f, 0.173997f, 0.5f, 1.0f, 0.126491f, 0.20287f,
                        0.776594f, 0.779004f, 0.785464f, 0.024f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.0f}},
    {"Recital Hall 2", {0.392943f, 0.499805f, 0.306706f, 0.658017f, 0.173997f, 0.63f, 0.9f, 0.141421f, 0.20287f,
                        0.776594f, 0.779004f, 0.785464f, 0.0f, 0.0f, 0.0f, 0.0f, 0.014094f, 0.26f}},
};

} // namespace

// Returns a reference into the constant table, so there is nothing to free and the result stays
// valid while the library is loaded.
const RoomValues& builtInRoom(int32_t index)
{
    // Entry 0 doubles as the fallback: 2 gives Cathedral, while -1 and 13 both give Ballroom 1.
    return kRooms[index < 0 || index >= kRoomCount ? 0 : index];
}

// Overwrites name, values and events completely, so a record can be reused without clearing it
// first.
void buildRoom(int32_t index, RoomPreset& room)
{
    const RoomValues& source = builtInRoom(index);
    // Both name arrays are 24 bytes and the table's initialisers zero-fill what the text leaves
    // over, so the full copy brings the terminator along.
    std::memcpy(room.name, source.name, sizeof room.name);
    std::memcpy(room.values, source.values, sizeof room.values);
    // Clearing the whole block first makes the fields not set below, and any slots past the count,
    // read as zero.
    std::memset(&room.events, 0, sizeof room.events);
    room.events.count = kPresetParams;
    for (int32_t i = 0; i < kPresetParams; ++i) {
        // Event i carries parameter i: for Cathedral, event 5 gets number 5 and value 0.62, equal
        // to room.values[5].
        room.events.events[i].type = 0xB0;
        room.events.events[i].number = i;
        room.events.events[i].value = source.values[i];
    }
}

} // namespace hallmere
