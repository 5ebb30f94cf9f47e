// One SFZ file turned into data the sample player runs. This holds the state that
// the section parsers read and raise while the regions are built: control values,
// format level, string pool, controllers used, summary, curves and velocity-curve
// cache. Opening, section splitting and the lookup indexes build on it.
#pragma once

#include "SFZCurves.h"
#include "SFZRegion.h"

#include <TVK/TextEncoding.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tessiv::Vexa {

// The numbers taken out of one opcode name.
struct OpcodeIndices {
    int32_t index[4] = {0, 0, 0, 0};
    uint64_t section = 0; // 0-based position of the section in the file
    int32_t count = 0;    // numbers the name held, 0 to 3
    uint16_t cc = 0;      // last number written right after a "c"
};

struct OpcodeEntry {
    OpcodeIndices indices;
    std::string value; // as written, trimmed
};

// Canonical name -> entries; equal names keep their order in the section.
using OpcodeMap = std::multimap<std::string, OpcodeEntry>;

struct SFZSection {
    std::string header; // between "<" and ">", as written
    std::string body;
    OpcodeMap opcodes;
};

// Offsets of the control section that note values are read with.
struct SFZControlValues {
    int32_t octave_offset = 0;
    int32_t sw_octave_offset = 0;
    int32_t note_offset = 0;
    int32_t sw_note_offset = 0;
    int32_t loop_end_offset = 0;
    int32_t seq_mode = 0;
    uint64_t hint_min_samplerate = 44100;
    uint8_t hint_max_channels = 2;
    std::map<int32_t, std::string> userLabels;
};

struct SFZFileSummary {
    int32_t opcodeLevel = 0;
    bool deprecatedOpcodes = false;
    std::set<std::string> sampleConfigNames;
    uint8_t highestOutput = 0;
    uint8_t mostChannels = 1;
    uint32_t sessionSize = 2048;
    uint8_t hasProgramCondition = 0;
    uint8_t hasChannelCondition = 0;
    uint8_t hasGlobalLFOs = 0;
    uint8_t hasGlobalEnvelopes = 0;
};

struct SFZRegionIndex {
    std::map<uint8_t, std::unique_ptr<SFZCurve>> curves; // numbers 7 to 255
};

class SFZFile {
public:
    explicit SFZFile(std::string filePath = std::string());
    virtual ~SFZFile() = default;

    // Raises the format level to at least `level`.
    void raiseLevel(int32_t level)
    {
        if (level > opcodeLevel)
            opcodeLevel = level;
    }
    // The pooled copy of a text; equal texts share one copy for the file's life.
    const char* pool(const std::string& text) { return stringPool.insert(text).first->c_str(); }

    uint8_t nextCurveIndex = 7;
    bool indexedCurves = false;
    std::map<std::map<uint8_t, double>, uint8_t> velcurveCache;
    TextEncoding textEncoding = UE_UNKNOWN_8BIT;
    SFZControlValues control;
    std::string path;
    std::string sampleFolder; // folder of path, with a trailing "/"
    std::vector<SFZRegion> regions;
    SFZRegionIndex index;
    SFZFileSummary summary;
    int32_t opcodeLevel = 0;
    bool deprecatedOpcodes = false;
    std::set<std::string> stringPool;
    std::set<uint16_t> controllersUsed;
};

} // namespace tessiv::Vexa
