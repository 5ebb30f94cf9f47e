/*
 * Builds the song: a record per chip, holding a list of commands that each carry the ticks since
 * that chip's previous one. Callers gather elapsed ticks per chip id in PendingDeltas; adding a
 * command or marker takes the chip's share and sets it back to zero. Records are made on first
 * use, so a command may name a chip that was not added before.
 */
#include "SongModel.h"

#include <algorithm>

namespace VGM {

ChipRecord::ChipRecord(const ChipRecord& other)
{
    // Room is reserved before the assignment, so filling the list needs no second allocation.
    commands.reserve(std::max(kReservedCommands, other.commands.size()));
    *this = other;
}

// Keeps the room the target already has: a record in a song reserved it when it was made.
ChipRecord& ChipRecord::operator=(const ChipRecord& other)
{
    if (this == &other)
        return *this;
    // The copy constructor relies on this list too: a field left out here is lost in every copy.
    version = other.version;
    metadata = other.metadata;
    commands.assign(other.commands.begin(), other.commands.end());
    id = other.id;
    variant = other.variant;
    reserved = other.reserved;
    clock = other.clock;
    rate = other.rate;
    usesRegister = other.usesRegister;
    usesPort = other.usesPort;
    name = other.name;
    alias = other.alias;
    loopIndex = other.loopIndex;
    totalTicks = other.totalTicks;
    return *this;
}

// Only the song is copied; the other members start as in a new VGMX.
VGMX::VGMX(const VGMX& other) : song(other.song) {}

ChipRecord& VGMX::chipFor(int32_t id)
{
    auto it = song.chips.find(id);
    if (it == song.chips.end()) {
        it = song.chips.emplace(id, ChipRecord()).first;
        // reserve never shrinks, so commandReservation matters only above the room the record
        // already has.
        it->second.commands.reserve(commandReservation);
    }
    return it->second;
}

// Replaces a record that already has this id, commands included; the optional start marker then
// becomes the last command, with no wait.
void VGMX::addChip(const ChipRecord& record, bool withStartMarker)
{
    ChipRecord& chip = chipFor(record.id);
    chip = record;
    if (withStartMarker)
        chip.commands.push_back({0, 'S', 0, 0, 0});
}

void VGMX::appendCommand(int32_t id, uint32_t dt, uint8_t value, uint8_t port, uint8_t reg, char kind)
{
    ChipRecord& chip = chipFor(id);
    chip.totalTicks += dt;
    // The two flags are only ever set here: one nonzero port or register marks the chip, and later
    // zeros leave it marked.
    if (port)
        chip.usesPort = true;
    if (reg)
        chip.usesRegister = true;
    // The command's field order differs from the parameter order: register comes before value, and
    // port is last.
    chip.commands.push_back({dt, kind, reg, value, port});
}

void VGMX::addCommand(int32_t id, PendingDeltas& pending, uint8_t value, uint8_t port, uint8_t reg, char kind)
{
    uint32_t dt = 0;
    if (id >= 0 && id < kChipIds) {
        dt = static_cast<uint32_t>(pending[id]);
        // Cleared so the wait counts once: with 735 ticks pending, three commands in a row get
        // 735, 0 and 0. An id outside the array gets 0.
        pending[id] = 0;
    }
    appendCommand(id, dt, value, port, reg, kind);
}

// Each chip spends its own pending ticks, so markers meet at one moment despite different waits:
// 500 ticks plus 100 pending and 0 plus 600 both end at 600.
void VGMX::addMarkerToAll(PendingDeltas& pending, char kind)
{
    for (auto& [id, chip] : song.chips) {
        uint32_t dt = 0;
        if (id >= 0 && id < kChipIds) {
            dt = static_cast<uint32_t>(pending[id]);
            pending[id] = 0;
        }
        chip.totalTicks += dt;
        chip.commands.push_back({dt, kind, 0, 0, 0});
    }
}

// The pointer leads into the song's first data block and is not a copy, so it lasts only while
// that block is unchanged. Without a first DAC channel the result is null and nothing is logged.
const uint8_t* VGMX::opn2PCMData(uint64_t& size)
{
    size = 0;
    if (!song.chips.count(kFirstDACChannel))
        return nullptr;
    if (song.dataBlocks.empty() || song.dataBlocks[0].type != 0 || song.dataBlocks[0].bytes.empty()) {
        parseLog += "OPN2 Data needed but no PCM data in file?\n";
        return nullptr;
    }
    size = song.dataBlocks[0].bytes.size();
    return song.dataBlocks[0].bytes.data();
}

bool VGMX::checkComplete()
{
    // Sets the flag but never clears it: a song already marked loaded stays so even without chips.
    if (!song.chips.empty())
        song.loaded = true;
    return song.loaded;
}

const std::map<std::string, int32_t>& chipTypeTable()
{
    // Several names may share a number, as YM2413 and OPLL share 4, so a number does not lead back
    // to one name.
    static const std::map<std::string, int32_t> table = {
        {"YM2413", 4},   {"OPLL", 4},     {"YM2420", 30},  {"YMF271", 29},   {"YM2612", 5},   {"OPN2", 5},
        {"YM2151", 6},   {"OPM", 6},      {"YM3526", 12},  {"YM3812", 11},   {"YMF262", 15},  {"YM2203", 7},
        {"YM2608", 8},   {"YM2610", 9},   {"YM2610B", 10}, {"Y8950", 13},    {"YMF278B", 28}, {"YMZ280B", 14},
        {"OPSEGS", 71},  {"YM2164", 69},  {"OPP", 69},     {"YM2414B", 70},  {"OPZ", 70},     {"YM7129", 60},
        {"OPK2", 60},    {"YMXXXX", 6},   {"SN76489", 0},  {"DCSG", 0},      {"PSSJ", 72},    {"AY8910", 31},
        {"AY-3-8910", 31}, {"PSG", 31},   {"AY8930", 68},  {"EPSG", 68},     {"SAA1099", 53}, {"RP2A0X", 44},
        {"NESAPU", 44},  {"RP2C33", 41},  {"FDS", 41},     {"POKEY", 36},    {"TIA", 38},     {"MIKEY", 39},
        {"VIC1", 77},    {"AMY", 40},     {"SCC", 59},     {"GBDMG", 48},    {"D1771C", 61},  {"SDSP", 62},
        {"TMS51XX", 64}, {"TMS5200", 65}, {"6581", 77},    {"SID", 77},      {"CEM3394", 81}, {"CEM3396", 82},
        {"DAC", 84},     {"L431C", 83},   {"6526", 102},   {"CIA", 102},
    };
    return table;
}

int32_t chipTypeForName(const std::string& name)
{
    const auto& table = chipTypeTable();
    const auto it = table.find(name);
    // The match is exact, including case: YM2612 gives 5, while ym2612 gives 100, which no table
    // entry uses.
    return it == table.end() ? 100 : it->second;
}

} // namespace VGM
