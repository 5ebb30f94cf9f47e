// The file-level tables a sample instrument builds when it loads a file: the
// controller listener entries its voices attach to, and the user wavetables, step
// blocks and custom curves taken from the slot's custom data and the file.
// Loader thread, under the slot's lock.
#pragma once

#include <cstdint>

namespace tessiv::Vexa {

class CustomDataClient;
class CustomDataProvider;
class SFZFile;
class SFZMIDIManager;
struct SFZRegionIndex;

// Custom-data type of user wavetables and step blocks.
inline constexpr int32_t kSFZWaveBlockType = 0x5759;

// Listener entries for the pedals, bend, tempo and every controller the file uses;
// logs each controller. instrument: the address the log lines carry.
void setupExtCC(SFZMIDIManager& ctx, const SFZRegionIndex& index, const void* instrument);

// Binds user wavetables (LFO waves 8 to 11) and "*step0" step blocks of the
// provider, copies the file's curves into the manager, and sets or clears the
// owner mark on every block. Payload of a wavetable block: divisor (int32), value
// count (uint32), then the values (int32). Returns the number of tables bound.
uint64_t setupCustomData(SFZMIDIManager& ctx, CustomDataProvider* provider, CustomDataClient* client,
                         const SFZFile& file, bool markBlocks, const void* instrument);

} // namespace tessiv::Vexa
