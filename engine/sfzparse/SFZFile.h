// One SFZ file turned into data the sample player runs: the regions in file order,
// the lookup indexes the instrument finds them by (key and trigger kind, keyswitch,
// start and stop controller, group), the keyswitch table, the curves and the
// file-wide summary. `open` preprocesses the text, splits it into sections, cleans
// their opcodes, registers the samples with the shared source registry and builds
// every region by global, master and group inheritance.
//
// Parse problems never throw: they go to the parse log with fixed wordings. Only a
// preprocessor failure, a splitting problem, a file without sections or an
// exhausted address space fail a load.
#pragma once

#include "SFZCurves.h"
#include "SFZRegion.h"
#include "SubstituteDefines.h"

#include <TVK/TextEncoding.h>

#include <array>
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

// One <effect> or <midi> section: the plug-in it loads, its bus and levels (as
// written, no percent conversion) and the opcodes left for the plug-in itself.
struct SFZEffect {
    float dry = 0.0f;
    float wet = 100.0f;
    float input = 100.0f;
    float gain = 0.0f;
    float returnLevel = 0.0f;
    int32_t param_offset = 0;
    SFZCCModMap dryCC, wetCC, inputCC, gainCC, returnCC;
    std::string type;
    std::string bus;
    std::string vendor_specific;
    OpcodeMap otherOpcodes; // values lower-cased
};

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

// The keys one keyswitch selects, and its label.
struct SFZKeyswitch {
    std::array<bool, 128> keys{};
    std::string label;
};

struct SFZFileSummary {
    uint8_t sw_default = 255; // 255: none
    uint8_t sw_lowest = 255;  // lowest sw_lokey
    uint8_t sw_highest = 0;   // highest sw_hikey
    std::map<uint8_t, SFZKeyswitch> keyswitches;
    int32_t opcodeLevel = 0;
    bool deprecatedOpcodes = false;
    uint64_t textSize = 0; // bytes of the preprocessed text
    uint64_t regions = 0;
    uint64_t groups = 0, masters = 0, globals = 0, effects = 0, midis = 0, controls = 0;
    uint64_t sampleFiles = 0; // names the slot holds after the load
    uint8_t curves = 0;       // <curve> sections; wraps like the curve ordinal
    std::set<int32_t> lfoWaves;
    std::set<std::string> sampleConfigNames;
    uint8_t highestOutput = 0;
    uint8_t mostChannels = 1;
    uint32_t sessionSize = 2048;
    uint8_t hasProgramCondition = 0;
    uint8_t hasChannelCondition = 0;
    uint8_t hasGlobalLFOs = 0;
    uint8_t hasGlobalEnvelopes = 0;
};

// One polyphony group's settings, taken from the first region of the group. The
// voice counts are the group manager's, zero in the file's table.
struct VoiceGroup {
    std::array<int32_t, 128> noteCounts{};
    uint32_t group = 0;
    uint32_t polyphony = 0; // all ones: unlimited
    uint32_t voiceCount = 0;
    uint32_t offBy = 0xFFFFFFFFu;
    uint32_t notePolyphony = 0; // 0: unlimited
    uint32_t noteSelfmask = 1;
    uint8_t stealing = 16;
};

// How a controller is shown and where it starts.
struct ControllerInfo {
    float defaultValue = 0.0f;
    bool hasDefault = false;
    bool highResolution = false;
    std::string label;
    int32_t displayMode = 0;
    std::string displayFormat;
    float displayOffset = 0.0f;
    float displayFactor = 1.0f;
};

// Regions by what selects them. Equal keys keep file order; regions are owned by
// the file.
struct SFZRegionIndex {
    using KeyMap = std::multimap<uint8_t, SFZRegion*>;
    using ControllerMap = std::multimap<uint16_t, SFZRegion*>;
    std::array<KeyMap, 5> triggers; // attack, first, legato, release, release_key
    KeyMap keyswitchRange;
    ControllerMap startCC;
    ControllerMap stopCC;
    std::map<uint32_t, VoiceGroup> groups;
    std::map<uint16_t, ControllerInfo> controllers;
    std::map<uint8_t, std::unique_ptr<SFZCurve>> curves; // numbers 7 to 255

    void clear();
};

struct SFZPedal {
    bool used = false;
    uint8_t controller = 64;
    float threshold = 0.5f;
};

struct SourceRefList;
class SFZLoadContext;

class SFZFile {
public:
    explicit SFZFile(std::string filePath = std::string(), SFZDefines fileDefines = SFZDefines());
    virtual ~SFZFile();
    SFZFile(const SFZFile&) = delete;
    SFZFile& operator=(const SFZFile&) = delete;

    // Parses the file once. `refs` is the slot's list of held samples: names the
    // file still needs stay held, the others are released, new ones are loaded.
    // `parseLog` receives every message of the load; true when the file is usable.
    bool open(SourceRefList& refs, SFZLoadContext& context, std::string& parseLog);
    // Frees the regions, effects and indexes; the slot keeps its sample references.
    void close();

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
    std::map<uint64_t, uint8_t> crossfadeCurveCache; // packed crossfade spec -> curve
    TextEncoding textEncoding = UE_UNKNOWN_8BIT;
    SFZControlValues control;
    std::string path;
    std::string sampleFolder; // folder of path, with a trailing "/"
    SFZDefines defines;       // the caller's, plus the file's own after open
    std::vector<std::unique_ptr<SFZRegion>> regions;
    std::vector<SFZEffect> effects; // file order
    SFZRegionIndex index;
    SFZFileSummary summary;
    std::array<double, 7> stageTimes{}; // seconds of open's stages 0 to 5, and the total
    int32_t opcodeLevel = 0;
    bool deprecatedOpcodes = false;
    std::set<std::string> stringPool;
    std::set<uint16_t> controllersUsed;
    std::set<const SFZSource*> unplayableSources; // named once in the log, their regions left out
    SFZPedal sustain{false, 64, 0.5f};
    SFZPedal sostenuto{false, 66, 0.5f};
    std::map<uint16_t, SFZLFODef> globalLFOs;
    std::map<uint16_t, SFZEGDef> globalEnvelopes;
    bool opened = false;

private:
    bool load(SourceRefList& refs, SFZLoadContext& context, std::string& parseLog);
    void finishRegions(std::string& log);
};

} // namespace tessiv::Vexa
