// STAND-IN until SFZ: every envelope, LFO and variable opcode is
// reported as unknown; the modulator parsers replace this file.
#include "SFZRegionOpcodes.h"

#include "SFZValueReaders.h"

namespace tessiv::Vexa {

bool parseModulatorOpcode(SFZFile&, std::string& log, SFZRegion&, const std::string& name, const OpcodeEntry& entry,
                          const std::string& value)
{
    static const char* const kPrefixes[] = {"fileg_", "ampeg_", "pitcheg_", "eg",      "lfo",
                                            "var",    "fillfo_", "amplfo_", "pitchlfo_"};
    for (const char* prefix : kPrefixes)
        if (name.rfind(prefix, 0) == 0) {
            logUnknown(log, entry.indices.section, name, value);
            return true;
        }
    return false;
}

} // namespace tessiv::Vexa
