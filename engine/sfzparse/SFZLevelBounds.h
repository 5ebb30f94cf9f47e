// The level opcodes of a region are held to the ranges SFZ gives them (volume
// -144 to +6 dB, amplitude 0 to 100 %, amp_velcurve points 0 to 1, their
// controller forms likewise; width -100 to 100 %; filter and equaliser gains -96
// to +24 dB, resonance up to 40 dB), so no file makes one note loud enough to harm a listener or a
// speaker. Each value brought into range gives one parse-log line.
#pragma once

#include "SFZFile.h"

#include <cstdint>
#include <string>

namespace tessiv::Vexa {

struct SFZRegion;
struct SFZLevelMapRange;

// Taken before an opcode's table parser writes the region: remembers the level
// field the opcode names, so that a value that is no number keeps the old one.
class LevelOpcodeHold {
public:
    LevelOpcodeHold(SFZRegion& region, const std::string& name, const OpcodeEntry& entry);
    // After the parser wrote the region: brings the written value into range.
    void apply(std::string& log, const std::string& name, const OpcodeEntry& entry);

private:
    SFZRegion& m_region;
    float* m_field = nullptr; // a plain level, or
    const SFZLevelMapRange* m_map = nullptr; // a controller form's depth
    uint16_t m_cc = 0;
    bool m_hadEntry = false;
    bool m_percent = false; // the line shows the bound as the file writes it
    float m_before = 0.0f;
    double m_low = 0.0, m_high = 0.0;
};

// An equaliser band's gain (eqN_gain) brought into -96 to +24 dB.
void holdBandGain(std::string& log, const std::string& name, const OpcodeEntry& entry, float& gain);

// The value an amp_velcurve point may take; false (and a line) for one that is no number.
bool holdVelcurvePoint(std::string& log, const std::string& name, const OpcodeEntry& entry, double& value);

// A key opcode (lokey, hikey, key, the key centres and keyswitches) whose text names
// a key outside 0-127 or no key at all gives one line; its value stays as read.
void checkKeyOpcode(std::string& log, const std::string& name, const OpcodeEntry& entry,
                    const SFZControlValues& control);

// The opcode's name as written: each "&" of the canonical name replaced by its number.
std::string writtenOpcodeName(const std::string& name, const OpcodeIndices& indices);

} // namespace tessiv::Vexa
