// The suffix readers of the modulator opcodes: the version-1 envelope set (ampeg_,
// fileg_, pitcheg_), the version-1 LFO set (amplfo_, fillfo_, pitchlfo_) and the
// target words of egN_, lfoN_ and varN_ opcodes. Names are canonical ("&" for
// numbers); each returns false for a suffix it does not know, for the caller to log.
#pragma once

#include "SFZFile.h"

#include <string>

namespace tessiv::Vexa {

// `depth` receives the depth forms; the file takes levels and pseudo-controllers.
bool parseEGOpcode(SFZEGDef& eg, const std::string& suffix, const std::string& value, const OpcodeIndices& indices,
                   SFZModRoute& depth, SFZFile& file);
// Makes sub-oscillator 0 a sine first, whatever the suffix.
bool parseLFOOpcode(SFZLFODef& lfo, const std::string& suffix, const std::string& value,
                    const OpcodeIndices& indices, SFZModRoute& depth, SFZFile& file);
// The longest target word the name starts with decides; a shorter one is never tried.
bool parseModTargetOpcode(SFZModRoutes& routes, const std::string& name, const OpcodeIndices& indices, float value);

// Highest point number of a point envelope: the sustain and loop indices are bytes.
inline constexpr uint32_t kMaxEGPoint = 255;
// Highest modulator number of egN, lfoN and varN.
inline constexpr uint32_t kMaxModulatorNumber = 4095;

} // namespace tessiv::Vexa
